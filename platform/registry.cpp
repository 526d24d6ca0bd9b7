/*
 * Presents one odbc.ini section as a read-only key: open() copies the section's values into
 * memory, and enumValue() then answers from that copy by index, so later changes to the file show
 * only after another open().
 */
#include "platform/registry.h"

#include <strings.h>

#include <cstring>

#include "platform/installer.h"

namespace {

constexpr char kDataSources[] = "Software\\ODBC\\ODBC.INI\\";

}  // namespace

bool RegistryKey::open(RegistryRoot root, const std::string& path) {
  const size_t prefix = sizeof kDataSources - 1;
  // Cleared before the checks, so a refused path leaves nothing of an earlier open().
  values_.clear();
  if (path.size() <= prefix || strncasecmp(path.c_str(), kDataSources, prefix) != 0) return false;
  std::string section = path.substr(prefix);
  if (section.find('\\') != std::string::npos) return false;
  return sectionValuesInScope(root == RegistryRoot::CurrentUser ? DsnScope::User : DsnScope::System,
                              section.c_str(), &values_);
}

bool RegistryKey::enumValue(uint32_t index, char* name, uint32_t nameCapacity, char* data,
                            uint32_t dataCapacity) const {
  if (index >= values_.size()) return false;
  const auto& [key, text] = values_[index];
  // A 4-byte name needs a capacity of 5.
  if (key.size() >= nameCapacity || text.size() >= dataCapacity) return false;
  std::memcpy(name, key.c_str(), key.size() + 1);
  std::memcpy(data, text.c_str(), text.size() + 1);
  return true;
}

// The list of configured systems: the [System <name>] sections of the
// configuration file, in file order.
#include <strings.h>

#include <cstring>
#include <string>
#include <vector>

#include "platform/zelcore_system.h"
#include "zelcore/config.h"

namespace zelcore {

// The names are copied when the list is opened, so a walk under way keeps its own snapshot, and
// next is the index of the name to hand out next.
struct SystemList {
  std::vector<std::string> names;
  size_t next = 0;
};

namespace {

std::vector<std::string> configuredSystems() {
  static const char kPrefix[] = "system ";
  std::vector<std::string> names;
  for (const std::string& section : loadConfig().sectionOrder) {
    // sizeof counts the terminating zero, hence the minus 1: the prefix is 7 characters, compared
    // without regard to case. A section of exactly those 7 characters has no name and is skipped.
    if (section.size() <= sizeof kPrefix - 1 || strncasecmp(section.c_str(), kPrefix, sizeof kPrefix - 1) != 0)
      continue;
    std::string name = section.substr(sizeof kPrefix - 1);
    size_t start = name.find_first_not_of(' ');
    // Leading blanks are dropped and trailing ones stay; a name made up of blanks alone is left
    // out.
    if (start != std::string::npos) names.push_back(name.substr(start));
  }
  return names;
}

uint32_t copyName(const std::string& name, char* out, size_t capacity) {
  // An equal size is refused too, because the terminating zero needs a byte: a 7-character name
  // takes a capacity of 8.
  if (!out || name.size() >= capacity) return kRcInvalidArgument;
  std::memcpy(out, name.c_str(), name.size() + 1);
  return 0;
}

}  // namespace

uint32_t openSystemList(SystemList** out) {
  if (!out) return kRcInvalidArgument;
  *out = new SystemList{configuredSystems(), 0};
  return 0;
}

uint32_t nextSystemName(SystemList* list, char* out, size_t capacity) {
  if (!list) return kRcInvalidHandle;
  if (list->next >= list->names.size()) return kRcNoMoreSystems;
  uint32_t rc = copyName(list->names[list->next], out, capacity);
  // The position moves on after a successful copy, so a caller whose buffer was too small can ask
  // again and get the same name.
  if (rc == 0) ++list->next;
  return rc;
}

void closeSystemList(SystemList* list) { delete list; }

uint32_t defaultSystemName(char* out, size_t capacity) {
  std::vector<std::string> names = configuredSystems();
  if (names.empty()) return kRcInvalidArgument;
  return copyName(names.front(), out, capacity);
}

bool singleSignOnChoiceAvailable() { return false; }

}  // namespace zelcore

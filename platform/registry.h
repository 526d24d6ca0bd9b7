// The registry keys of data sources, on the installer's odbc.ini files:
// "Software\ODBC\ODBC.INI\<dsn>" under the current user is the section
// [dsn] of the user's odbc.ini, under the machine the same section of the
// system odbc.ini. Keys open for reading only, and only when the section
// exists in that file; nothing is ever created.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

enum class RegistryRoot : uint8_t { CurrentUser, LocalMachine };

class RegistryKey {
 public:
  // False when the path names no data source section of that root's file.
  bool open(RegistryRoot root, const std::string& path);
  // Value `index` in file order, as RegEnumValue hands it out: false past
  // the last value, and for a name or text that does not fit its buffer
  // (capacities in bytes, the terminator included).
  bool enumValue(uint32_t index, char* name, uint32_t nameCapacity, char* data, uint32_t dataCapacity) const;

 private:
  std::vector<std::pair<std::string, std::string>> values_;
};

// Helpers of the data source setup tests: SQLConfigDataSource and the
// installer's error stack, ConfigDSN called directly, and a data source
// read back with `odbcinst -q -s -n`.
#pragma once

#include <odbcinst.h>
#include <stdio.h>

#include <map>
#include <string>

#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

namespace setuptest {

// "k=v\0k=v\0\0" from "k=v;k=v" (no pair holds a ';').
inline std::string attributes(const std::string& pairs) {
  std::string out;
  size_t start = 0;
  while (start < pairs.size()) {
    size_t end = pairs.find(';', start);
    if (end == std::string::npos) end = pairs.size();
    out.append(pairs, start, end - start);
    out.push_back('\0');
    start = end + 1;
  }
  out.push_back('\0');
  return out;
}

inline BOOL configure(WORD request, const std::string& pairs, HWND window = nullptr) {
  std::string list = attributes(pairs);
  return SQLConfigDataSource(window, request, "zelodbc", list.c_str());
}

// The code of the installer's first error; 0 when there is none.
inline DWORD installerError() {
  DWORD code = 0;
  char text[SQL_MAX_MESSAGE_LENGTH] = {};
  WORD length = 0;
  RETCODE rc = SQLInstallerError(1, &code, text, sizeof text, &length);
  return rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO ? code : 0;
}

// The driver's ConfigDSN, reached as the installer reaches it.
using ConfigDsnFn = BOOL (*)(HWND, WORD, LPCSTR, LPCSTR);
inline ConfigDsnFn configDsnExport(const zeltest::DriverLib& lib) { return lib.fn<BOOL(HWND, WORD, LPCSTR, LPCSTR)>("ConfigDSN"); }

// The values of a data source as `odbcinst -q -s -n` lists them (the
// user's file first); empty when it lists none.
inline std::map<std::string, std::string> dsnValues(const std::string& name) {
  std::map<std::string, std::string> values;
  std::string command = "odbcinst -q -s -n '" + name + "' 2>/dev/null";
  FILE* pipe = popen(command.c_str(), "r");
  if (!pipe) return values;
  char line[4096];
  while (fgets(line, sizeof line, pipe)) {
    std::string text(line);
    while (!text.empty() && (text.back() == '\n' || text.back() == '\r')) text.pop_back();
    size_t eq = text.find('=');
    if (text.empty() || text[0] == '[' || eq == std::string::npos) continue;
    values[text.substr(0, eq)] = text.substr(eq + 1);
  }
  pclose(pipe);
  return values;
}

}  // namespace setuptest

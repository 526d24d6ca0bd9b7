#include "tests/support/testenv.h"

#include <stdlib.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zeltest {

TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zelodbc-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream out(file(name), std::ios::binary);
  out << text;
}

std::string TempDir::read(const std::string& name) const { return readFile(file(name)); }

std::string readFile(const std::string& path) {
  std::ifstream in(path, std::ios::binary);
  std::stringstream ss;
  ss << in.rdbuf();
  return ss.str();
}

PrivateOdbcIni::PrivateOdbcIni(const std::string& dataSources) {
  dir_.write("odbcinst.ini", "[ODBC]\nTrace = No\n\n[zelodbc]\nDescription = zelodbc test driver\nDriver = " +
                                 std::string(driverPath()) + "\nSetup = " + driverPath() + "\nThreading = 0\n");
  dir_.write("odbc.ini", dataSources);
  setenv("ODBCSYSINI", dir_.path().c_str(), 1);
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  setenv("ODBCINI", dir_.file("odbc.ini").c_str(), 1);
}

PrivateOdbcIni::~PrivateOdbcIni() {
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINSTINI");
  unsetenv("ODBCINI");
}

}  // namespace zeltest

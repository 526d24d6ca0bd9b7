// Helpers shared by the tests: temporary folders, private ODBC ini files
// and the paths of the built driver.
#pragma once

#include <string>

namespace zeltest {

// A folder under the system's temporary folder, removed with its contents
// when the object goes.
class TempDir {
 public:
  TempDir();
  ~TempDir();
  TempDir(const TempDir&) = delete;
  TempDir& operator=(const TempDir&) = delete;

  const std::string& path() const { return path_; }
  std::string file(const std::string& name) const { return path_ + "/" + name; }
  void write(const std::string& name, const std::string& text) const;
  std::string read(const std::string& name) const;

 private:
  std::string path_;
};

std::string readFile(const std::string& path);

// Private ini files for the Driver Manager: odbcinst.ini registers the
// driver (Threading = 0) under the name "zelodbc", odbc.ini holds the data
// sources given; ODBCSYSINI, ODBCINSTINI and ODBCINI point at them.
class PrivateOdbcIni {
 public:
  explicit PrivateOdbcIni(const std::string& dataSources = {});
  ~PrivateOdbcIni();
  const TempDir& dir() const { return dir_; }

 private:
  TempDir dir_;
};

inline const char* driverPath() { return ZEL_DRIVER_PATH; }
inline const char* libDir() { return ZEL_LIB_DIR; }
inline const char* binDir() { return ZEL_BIN_DIR; }

}  // namespace zeltest

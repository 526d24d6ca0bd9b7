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
  // The machine's data sources in odbc.ini and the current user's in a
  // file of their own (user/odbc.ini, which ODBCINI names).
  PrivateOdbcIni(const std::string& systemDataSources, const std::string& userDataSources);
  ~PrivateOdbcIni();
  const TempDir& dir() const { return dir_; }
  std::string systemIni() const { return dir_.file("odbc.ini"); }
  std::string userIni() const { return userIni_; }

 private:
  TempDir dir_;
  std::string userIni_;
};

// The two odbc.ini files of the ODBC installer (the machine's and the
// current user's) for unit tests that read and write data source values
// through the installer library. The installer keeps the system folder it
// first saw for the whole process and caches what it read until the
// process writes, so one folder serves the whole process: each object
// rewrites the files and makes the installer read them afresh (which has
// the installer write the user's file back in its own layout). ODBCSYSINI,
// ODBCINSTINI and ODBCINI stay pointed at the folder once set, so that no
// later installer call of the process reaches the machine's real files.
// Not for a process that also uses PrivateOdbcIni.
class InstallerIniFiles {
 public:
  InstallerIniFiles(const std::string& systemDataSources, const std::string& userDataSources = {});
  ~InstallerIniFiles();
  InstallerIniFiles(const InstallerIniFiles&) = delete;
  InstallerIniFiles& operator=(const InstallerIniFiles&) = delete;

  // Replaces both files' contents.
  void rewrite(const std::string& systemDataSources, const std::string& userDataSources);
  std::string systemFile() const;
  std::string userFile() const;
  std::string readSystem() const { return readFile(systemFile()); }
  std::string readUser() const { return readFile(userFile()); }
};

// Trace of a test: runTracedChild() runs the current test again in a child
// process whose trace, detail lines included, goes to a file, and answers
// that file's text (*passed tells whether the child's test passed). In the
// child inTracedChild() is true, and the test does the work to be traced
// there and returns.
bool inTracedChild();
std::string runTracedChild(bool* passed);

inline const char* driverPath() { return ZEL_DRIVER_PATH; }
inline const char* libDir() { return ZEL_LIB_DIR; }
inline const char* binDir() { return ZEL_BIN_DIR; }

}  // namespace zeltest

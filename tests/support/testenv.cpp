/*
 * Gives tests throwaway folders, points the ODBC environment variables at ini files inside them,
 * and runs a test again in a child process to collect its trace. Both ini classes write through
 * TempDir but differ in lifetime: PrivateOdbcIni owns its folder and unsets the variables when it
 * goes, while InstallerIniFiles objects share one static folder and leave the variables set. The
 * environment belongs to the whole process, so the object set up last decides which files are
 * found.
 */
#include "tests/support/testenv.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <gtest/gtest.h>
#include <stdlib.h>
#include <sys/wait.h>
#include <unistd.h>

#include <filesystem>
#include <fstream>
#include <sstream>
#include <stdexcept>

namespace zeltest {

// An empty TMPDIR counts as unset. mkdtemp replaces the X's in place, so tmpl holds the real
// folder name afterwards.
TempDir::TempDir() {
  const char* base = getenv("TMPDIR");
  std::string tmpl = std::string(base && *base ? base : "/tmp") + "/zelodbc-test-XXXXXX";
  if (!mkdtemp(tmpl.data())) throw std::runtime_error("mkdtemp failed");
  path_ = tmpl;
}

// The error_code overload keeps a failed removal from throwing out of the destructor.
TempDir::~TempDir() {
  std::error_code ec;
  std::filesystem::remove_all(path_, ec);
}

// Replaces an existing file. A folder inside `name` must already exist, because ofstream creates
// none.
void TempDir::write(const std::string& name, const std::string& text) const {
  std::ofstream out(file(name), std::ios::binary);
  out << text;
}

std::string TempDir::read(const std::string& name) const { return readFile(file(name)); }

// A file that cannot be opened reads as an empty string.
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
  userIni_ = dir_.file("odbc.ini");
  setenv("ODBCSYSINI", dir_.path().c_str(), 1);
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  setenv("ODBCINI", userIni_.c_str(), 1);
}

// The delegated constructor has already written the system files and set all three variables, so
// only ODBCINI has to move to the user's file.
PrivateOdbcIni::PrivateOdbcIni(const std::string& systemDataSources, const std::string& userDataSources)
    : PrivateOdbcIni(systemDataSources) {
  std::filesystem::create_directories(dir_.file("user"));
  userIni_ = dir_.file("user/odbc.ini");
  dir_.write("user/odbc.ini", userDataSources);
  setenv("ODBCINI", userIni_.c_str(), 1);
}

// Values the variables had before construction are not restored. This body runs before dir_ is
// destroyed, so the variables go before the folder does.
PrivateOdbcIni::~PrivateOdbcIni() {
  unsetenv("ODBCSYSINI");
  unsetenv("ODBCINSTINI");
  unsetenv("ODBCINI");
}

namespace {

// The process's one installer folder: system odbc.ini and odbcinst.ini in
// it, the user's odbc.ini in user/.
const TempDir& installerDir() {
  static TempDir dir;
  // Runs once per process. The user folder must exist before rewrite() writes into it.
  static bool made = [] {
    std::filesystem::create_directories(dir.path() + "/user");
    dir.write("odbcinst.ini", "[ODBC]\nTrace = No\n");
    setenv("ODBCSYSINI", dir.path().c_str(), 1);
    setenv("ODBCINSTINI", "odbcinst.ini", 1);
    setenv("ODBCINI", (dir.path() + "/user/odbc.ini").c_str(), 1);
    return true;
  }();
  (void)made;
  return dir;
}

// Any write through the installer drops what it has cached. Deleting an
// entry of a section that does not exist changes no value, though the
// installer writes the user's file back in its own layout.
void refreshInstallerCache() {
  using Write = int (*)(const char*, const char*, const char*, const char*);
  // Looked up once; without the library or the symbol the pointer stays null and the refresh does
  // nothing.
  static Write write = [] {
    void* module = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
    return module ? reinterpret_cast<Write>(dlsym(module, "SQLWritePrivateProfileString")) : nullptr;
  }();
  if (write) write("zeltest refresh", "refresh", nullptr, "zeltest-refresh.ini");
}

}  // namespace

InstallerIniFiles::InstallerIniFiles(const std::string& systemDataSources, const std::string& userDataSources) {
  installerDir();
  rewrite(systemDataSources, userDataSources);
}

InstallerIniFiles::~InstallerIniFiles() { rewrite({}, {}); }

// Both files are written before the refresh, so that what the installer reads next is the new
// text.
void InstallerIniFiles::rewrite(const std::string& systemDataSources, const std::string& userDataSources) {
  installerDir().write("odbc.ini", systemDataSources);
  installerDir().write("user/odbc.ini", userDataSources);
  refreshInstallerCache();
}

std::string InstallerIniFiles::systemFile() const { return installerDir().file("odbc.ini"); }
std::string InstallerIniFiles::userFile() const { return installerDir().file("user/odbc.ini"); }

bool inTracedChild() {
  const char* mark = getenv("ZELTEST_TRACED_CHILD");
  return mark && *mark == '1';
}

// The test must ask inTracedChild() first: a child that came here again would start a child of its
// own, without end.
std::string runTracedChild(bool* passed) {
  *passed = false;
  const ::testing::TestInfo* test = ::testing::UnitTest::GetInstance()->current_test_info();
  if (!test) return {};
  std::string filter = std::string("--gtest_filter=") + test->test_suite_name() + "." + test->name();
  TempDir dir;
  std::string traceFile = dir.file("trace.log");
  pid_t child = fork();
  if (child < 0) return {};
  if (child == 0) {
    // Set after the fork, so the parent's environment stays as it was.
    setenv("ZELCORE_TRACE", traceFile.c_str(), 1);
    setenv("ZELCORE_TRACE_DETAIL", "1", 1);
    setenv("ZELTEST_TRACED_CHILD", "1", 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, STDOUT_FILENO);
    execl("/proc/self/exe", "/proc/self/exe", filter.c_str(), static_cast<char*>(nullptr));
    // Reached only when execl fails; _exit skips destructors, so the child does not remove the
    // parent's folder.
    _exit(127);
  }
  int status = 0;
  if (waitpid(child, &status, 0) != child) return {};
  *passed = WIFEXITED(status) && WEXITSTATUS(status) == 0;
  // The text is read before dir goes, and is returned even when the child's test failed.
  return readFile(traceFile);
}

}  // namespace zeltest

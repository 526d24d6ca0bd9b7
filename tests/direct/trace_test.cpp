// Trace lines as the driver writes them, in a child process whose
// environment switches tracing on before the driver is loaded.
#include <gtest/gtest.h>
#include <sys/wait.h>
#include <unistd.h>

#include <sstream>
#include <string>

#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

namespace {

// Runs a short session in a child with the given trace settings; answers
// the trace file's content.
std::string traceOfSession(bool on, bool detail) {
  zeltest::TempDir dir;
  std::string file = dir.file("trace.log");
  pid_t pid = fork();
  if (pid == 0) {
    if (on) setenv("ZELCORE_TRACE", file.c_str(), 1);
    else unsetenv("ZELCORE_TRACE");
    if (detail) setenv("ZELCORE_TRACE_DETAIL", "1", 1);
    else unsetenv("ZELCORE_TRACE_DETAIL");
    zeltest::DriverLib lib(zeltest::driverPath());
    SQLHANDLE env = nullptr;
    lib.AllocHandle(SQL_HANDLE_ENV, nullptr, &env);
    lib.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(uintptr_t{42}), 0);
    lib.FreeHandle(SQL_HANDLE_ENV, env);
    _exit(0);
  }
  int status = 0;
  waitpid(pid, &status, 0);
  EXPECT_TRUE(WIFEXITED(status) && WEXITSTATUS(status) == 0);
  return zeltest::readFile(file);
}

int count(const std::string& text, const std::string& what) {
  int n = 0;
  for (size_t at = text.find(what); at != std::string::npos; at = text.find(what, at + 1)) ++n;
  return n;
}

}  // namespace

TEST(Trace, OffWritesNothing) { EXPECT_EQ(traceOfSession(false, false), ""); }

TEST(Trace, ActiveWritesOneEntryAndOneExitPerTracedFunction) {
  std::string t = traceOfSession(true, false);
  EXPECT_EQ(count(t, "ENTER odbcapi.SQLSetEnvAttr"), 1) << t;
  EXPECT_EQ(count(t, "EXIT  odbcapi.SQLSetEnvAttr"), 1) << t;
  EXPECT_NE(t.find("EXIT  odbcapi.SQLSetEnvAttr h=0x80 rc=-1"), std::string::npos) << t;
  EXPECT_EQ(count(t, "ENTER odbchandle.allocEnv"), 1);
  EXPECT_EQ(count(t, "DETL"), 0) << t;
}

TEST(Trace, DetailLinesOnlyWithDetailOn) {
  std::string t = traceOfSession(true, true);
  EXPECT_NE(t.find("DETL  err: [Nimbrel][ODBC Driver]"), std::string::npos) << t;
}

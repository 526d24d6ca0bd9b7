// zeldemo: registers the driver in a private odbcinst.ini, goes through the
// unixODBC Driver Manager, and shows what the driver answers.
#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <stdlib.h>
#include <unistd.h>

#include <cstdio>
#include <fstream>
#include <string>

namespace {

void showDiag(const char* what, SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[1024] = {};
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i)
    std::printf("  %s: SQLSTATE %s, native %d: %s\n", what, state, static_cast<int>(native), text);
}

std::string narrow(const SQLWCHAR* w, SQLSMALLINT n) {
  std::string s;
  for (SQLSMALLINT i = 0; i < n; ++i) s += w[i] < 0x80 ? static_cast<char>(w[i]) : '?';
  return s;
}

}  // namespace

int main() {
  char dir[] = "/tmp/zeldemo-XXXXXX";
  if (!mkdtemp(dir)) return 1;
  std::string base = dir;
  std::ofstream(base + "/odbcinst.ini") << "[zelodbc]\nDescription = zelodbc\nDriver = " ZEL_DRIVER_PATH
                                           "\nThreading = 0\n";
  std::ofstream(base + "/odbc.ini") << "";
  setenv("ODBCSYSINI", dir, 1);
  setenv("ODBCINSTINI", "odbcinst.ini", 1);
  setenv("ODBCINI", (base + "/odbc.ini").c_str(), 1);
  std::printf("zelodbc demo: driver %s registered as {zelodbc} in %s/odbcinst.ini\n", ZEL_DRIVER_PATH, dir);

  // Through the Driver Manager.
  SQLHENV env = nullptr;
  SQLHDBC dbc = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::printf("Driver Manager: environment and connection allocated; connecting with DRIVER={zelodbc}\n");
  SQLCHAR out[256];
  SQLSMALLINT outLen = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DRIVER={zelodbc};", SQL_NTS, out, sizeof out, &outLen,
                                  SQL_DRIVER_NOPROMPT);
  std::printf("  SQLDriverConnect returned %d\n", rc);
  showDiag("connection", SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);

  // The driver's own diagnostics, through its exports.
  void* lib = dlopen(ZEL_DRIVER_PATH, RTLD_NOW | RTLD_LOCAL);
  if (!lib) {
    std::printf("cannot load the driver: %s\n", dlerror());
    return 1;
  }
  using Alloc = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
  using SetEnv = SQLRETURN (*)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  using DiagRec = SQLRETURN (*)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                                SQLSMALLINT*);
  auto alloc = reinterpret_cast<Alloc>(dlsym(lib, "SQLAllocHandle"));
  auto setEnv = reinterpret_cast<SetEnv>(dlsym(lib, "SQLSetEnvAttr"));
  auto diagRec = reinterpret_cast<DiagRec>(dlsym(lib, "SQLGetDiagRecW"));
  SQLHANDLE denv = nullptr;
  alloc(SQL_HANDLE_ENV, nullptr, &denv);
  std::printf("Driver: environment handle %p; asking for ODBC version 99\n", denv);
  rc = setEnv(denv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(uintptr_t{99}), 0);
  SQLWCHAR state[6], text[512];
  SQLINTEGER native = 0;
  SQLSMALLINT len = 0;
  if (diagRec(SQL_HANDLE_ENV, denv, 1, state, &native, text, 512, &len) == SQL_SUCCESS)
    std::printf("  SQLSetEnvAttr returned %d: SQLSTATE %s, native %d: %s\n", rc, narrow(state, 5).c_str(),
                static_cast<int>(native), narrow(text, len).c_str());

  std::string cleanup = "rm -rf '" + base + "'";
  if (std::system(cleanup.c_str()) != 0) return 1;
  return 0;
}

// zeldemo: a session through the unixODBC Driver Manager with the data
// source the demo script registered: connect, show what the driver answers
// of the connection (SQLGetInfo, the host job, the connection probe) and
// what SQLNativeSql makes of each statement given as an argument, and
// disconnect.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstdlib>
#include <string>

namespace {

// Diagnostic records count from 1, and the loop ends at the first answer other than SQL_SUCCESS,
// normally SQL_NO_DATA after the last record.
void showDiag(SQLSMALLINT type, SQLHANDLE h) {
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[1024] = {};
  SQLSMALLINT len = 0;
  for (SQLSMALLINT i = 1; SQLGetDiagRec(type, h, i, state, &native, text, sizeof text, &len) == SQL_SUCCESS; ++i)
    std::printf("  SQLSTATE %s, native %d: %s\n", state, static_cast<int>(native), text);
}

// A variable that is set but empty counts as not set, so the fallback is used for it too.
const char* env(const char* name, const char* fallback) {
  const char* v = std::getenv(name);
  return v && *v ? v : fallback;
}

}  // namespace

int main(int argc, char** argv) {
  std::string dsn = env("ZEL_DEMO_DSN", "DEMO");
  std::string user = env("ZEL_DEMO_USER", "DEMO");
  std::string password = env("ZEL_DEMO_PASSWORD", "");

  SQLHENV henv = nullptr;
  SQLHDBC dbc = nullptr;
  SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &henv);
  // The ODBC version has to be set before a connection handle is allocated from the environment;
  // the Driver Manager refuses the allocation otherwise.
  SQLSetEnvAttr(henv, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  SQLAllocHandle(SQL_HANDLE_DBC, henv, &dbc);
  std::string in = "DSN=" + dsn + ";UID=" + user + ";PWD=" + password;
  SQLCHAR out[512] = {};
  SQLSMALLINT outLen = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)in.c_str(), SQL_NTS, out, sizeof out, &outLen,
                                  SQL_DRIVER_NOPROMPT);
  std::printf("SQLDriverConnect to data source %s as %s: %s\n", dsn.c_str(), user.c_str(),
              SQL_SUCCEEDED(rc) ? "connected" : "failed");
  // Shown after a success as well, since a connection can come with warnings, and before any
  // further call on the handle replaces its records.
  showDiag(SQL_HANDLE_DBC, dbc);
  if (!SQL_SUCCEEDED(rc)) return 1;

  struct {
    SQLUSMALLINT type;
    const char* name;
  } texts[] = {
      {SQL_DRIVER_NAME, "SQL_DRIVER_NAME"},     {SQL_DRIVER_VER, "SQL_DRIVER_VER"},
      {SQL_DBMS_NAME, "SQL_DBMS_NAME"},         {SQL_DBMS_VER, "SQL_DBMS_VER"},
      {SQL_SERVER_NAME, "SQL_SERVER_NAME"},     {SQL_DATABASE_NAME, "SQL_DATABASE_NAME"},
      {SQL_USER_NAME, "SQL_USER_NAME"},         {SQL_CATALOG_TERM, "SQL_CATALOG_TERM"},
      {SQL_IDENTIFIER_QUOTE_CHAR, "SQL_IDENTIFIER_QUOTE_CHAR"},
  };
  for (const auto& t : texts) {
    SQLCHAR value[256] = {};
    SQLSMALLINT len = 0;
    SQLGetInfo(dbc, t.type, value, sizeof value, &len);
    std::printf("  %-26s %s\n", t.name, value);
  }
  // This item is answered as a 32-bit number, not as text, so it is asked for apart from the table
  // above.
  SQLUINTEGER maxStatement = 0;
  SQLGetInfo(dbc, SQL_MAX_STATEMENT_LEN, &maxStatement, sizeof maxStatement, nullptr);
  std::printf("  %-26s %u\n", "SQL_MAX_STATEMENT_LEN", static_cast<unsigned>(maxStatement));

  SQLWCHAR job[64] = {};
  SQLINTEGER jobLen = 0;
  if (SQL_SUCCEEDED(SQLGetConnectAttrW(dbc, 2148, job, sizeof job, &jobLen))) {
    std::string text;
    // The W call counts the length in bytes while the loop goes by UTF-16 units: 20 bytes make 10
    // characters.
    for (SQLINTEGER i = 0; i < jobLen / 2; ++i) text += static_cast<char>(job[i]);
    std::printf("  %-26s %s\n", "host job", text.c_str());
  }
  SQLUINTEGER dead = 0;
  SQLGetConnectAttr(dbc, SQL_ATTR_CONNECTION_DEAD, &dead, sizeof dead, nullptr);
  std::printf("  %-26s %s\n", "SQL_ATTR_CONNECTION_DEAD", dead == SQL_CD_TRUE ? "true" : "false");

  // Remembers a failed translation without stopping the loop, so the remaining arguments are still
  // shown and the exit status tells of the failure.
  bool translated = true;
  for (int i = 1; i < argc; ++i) {
    SQLCHAR native[2048] = {};
    SQLINTEGER nativeLen = 0;
    // SQLNativeSql only translates the text; the statement is not run, so no statement handle is
    // needed.
    rc = SQLNativeSql(dbc, reinterpret_cast<SQLCHAR*>(argv[i]), SQL_NTS, native, sizeof native, &nativeLen);
    std::printf("SQLNativeSql\n  in   %s\n", argv[i]);
    if (SQL_SUCCEEDED(rc)) {
      std::printf("  out  %s\n", reinterpret_cast<const char*>(native));
    } else {
      std::printf("  failed\n");
      showDiag(SQL_HANDLE_DBC, dbc);
      translated = false;
    }
  }

  // A connection handle can be freed only once it is disconnected, and the environment only after
  // its connections are freed, hence this order.
  rc = SQLDisconnect(dbc);
  std::printf("SQLDisconnect: %s\n", SQL_SUCCEEDED(rc) ? "signed off" : "failed");
  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, henv);
  // The exit status is 0 only when the disconnect succeeded and every argument was translated, so
  // a script can test it.
  return SQL_SUCCEEDED(rc) && translated ? 0 : 1;
}

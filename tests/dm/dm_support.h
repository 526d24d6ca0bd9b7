// Helpers of the Driver Manager tests: a connection handle through the
// unixODBC Driver Manager, its diagnostic records, and the connection
// strings and data sources that reach a host simulator.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

#include "tests/support/hostsim_fixture.h"

namespace dmtest {

struct Record {
  std::string state;
  SQLINTEGER native = 0;
  std::string text;
};

inline std::vector<Record> records(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<Record> out;
  for (SQLSMALLINT i = 1;; ++i) {
    SQLCHAR state[6] = {};
    SQLINTEGER native = 0;
    SQLCHAR text[1024] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLGetDiagRec(type, handle, i, state, &native, text, sizeof text, &length);
    if (rc != SQL_SUCCESS && rc != SQL_SUCCESS_WITH_INFO) break;
    out.push_back({reinterpret_cast<char*>(state), native, reinterpret_cast<char*>(text)});
  }
  return out;
}

inline std::string firstState(SQLSMALLINT type, SQLHANDLE handle) {
  std::vector<Record> r = records(type, handle);
  return r.empty() ? std::string() : r[0].state;
}

inline std::string systemOf(const zeltest::HostSim& sim) { return "127.0.0.1:" + std::to_string(sim.port()); }

// A DSN-less connection string to the simulator's default test user.
inline std::string connectString(const zeltest::HostSim& sim, const std::string& more = {}) {
  return "DRIVER={zelodbc};SYSTEM=" + systemOf(sim) + ";UID=TESTUSER;PWD=test-pass-1;" + more;
}

// One environment (ODBC 3 unless said) and connection through the
// Driver Manager; disconnected and freed at the end.
class Connection {
 public:
  explicit Connection(SQLINTEGER version = SQL_OV_ODBC3) {
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    EXPECT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(static_cast<intptr_t>(version)), 0),
              SQL_SUCCESS);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  }
  ~Connection() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  SQLRETURN driverConnect(const std::string& text, std::string* out = nullptr) {
    SQLCHAR buffer[2048] = {};
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, buffer, sizeof buffer, &length,
                                    SQL_DRIVER_NOPROMPT);
    if (out) *out = reinterpret_cast<char*>(buffer);
    return rc;
  }
  std::vector<Record> diag() const { return records(SQL_HANDLE_DBC, dbc); }
  std::string state() const { return firstState(SQL_HANDLE_DBC, dbc); }

  SQLUINTEGER getU32(SQLINTEGER attribute) {
    SQLUINTEGER value = 0xDEADBEEF;
    SQLRETURN rc = SQLGetConnectAttr(dbc, attribute, &value, sizeof value, nullptr);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << attribute << " " << state();
    return value;
  }
  SQLRETURN setU32(SQLINTEGER attribute, SQLUINTEGER value) {
    return SQLSetConnectAttr(dbc, attribute, reinterpret_cast<SQLPOINTER>(static_cast<uintptr_t>(value)),
                             SQL_IS_UINTEGER);
  }
  std::string getInfoText(SQLUSMALLINT type) {
    SQLCHAR value[512] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLGetInfo(dbc, type, value, sizeof value, &length), SQL_SUCCESS) << type << " " << state();
    return reinterpret_cast<char*>(value);
  }

  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
};

// The events of one name in the simulator's wire log, as their "command",
// "level" or other text field.
inline std::vector<std::string> eventTexts(const zeltest::HostSim& sim, const std::string& event,
                                           const std::string& field) {
  std::vector<std::string> out;
  for (const zeltest::Json& e : sim.events(event)) out.push_back(e[field].str());
  return out;
}

// Items of the requests with a given id that the simulator received.
inline std::vector<zeltest::Json> requestItems(const zeltest::HostSim& sim, const std::string& request,
                                               const std::string& codePoint) {
  std::vector<zeltest::Json> out;
  for (const zeltest::Json& f : sim.frames("in", request))
    for (const zeltest::Json& item : f["items"].elements())
      if (item["cp"].str() == codePoint) out.push_back(item);
  return out;
}

}  // namespace dmtest

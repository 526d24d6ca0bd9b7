// Helpers of the fetch tests through the Driver Manager: a simulator with
// its SQL settings, a connected statement, tables of numbered rows, and
// what the wire log says of the FETCH requests.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <vector>

#include "tests/dm/dm_support.h"
#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace fetchdm {

inline std::u16string wide(const std::string& s) {
  std::u16string out;
  for (size_t i = 0; i < s.size();) {
    // UTF-8 to UTF-16, enough for the tests' texts.
    uint32_t c = static_cast<uint8_t>(s[i]);
    int n = c < 0x80 ? 1 : c < 0xE0 ? 2 : c < 0xF0 ? 3 : 4;
    if (n > 1) c &= (1u << (7 - n)) - 1;
    for (int k = 1; k < n && i + k < s.size(); ++k) c = c << 6 | (static_cast<uint8_t>(s[i + k]) & 0x3F);
    i += n;
    if (c >= 0x10000) {
      c -= 0x10000;
      out += static_cast<char16_t>(0xD800 + (c >> 10));
      out += static_cast<char16_t>(0xDC00 + (c & 0x3FF));
    } else {
      out += static_cast<char16_t>(c);
    }
  }
  return out;
}

inline zeltest::HostSimOptions simOptions(const std::string& sql = {}) {
  zeltest::HostSimOptions o;
  if (!sql.empty()) o.extra = "[sql]\n" + sql;
  return o;
}

// A connection to the simulator and one statement on it.
class FetchDm : public ::testing::Test {
 protected:
  explicit FetchDm(const zeltest::HostSimOptions& options = {}, SQLINTEGER version = SQL_OV_ODBC3)
      : sim(options), c(version) {}
  void SetUp() override {
    ASSERT_TRUE(sim.ok()) << sim.error();
    ASSERT_TRUE(SQL_SUCCEEDED(c.driverConnect(dmtest::connectString(sim, connectMore())))) << c.state();
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt), SQL_SUCCESS);
  }
  void TearDown() override {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  virtual std::string connectMore() const { return {}; }

  std::string state(SQLHSTMT s = nullptr) const { return dmtest::firstState(SQL_HANDLE_STMT, s ? s : stmt); }
  std::vector<dmtest::Record> diag() const { return dmtest::records(SQL_HANDLE_STMT, stmt); }

  SQLRETURN exec(const std::string& sql, SQLHSTMT s = nullptr) {
    std::u16string w = wide(sql);
    return SQLExecDirectW(s ? s : stmt, reinterpret_cast<SQLWCHAR*>(w.data()), static_cast<SQLINTEGER>(w.size()));
  }
  // Prepared and executed: a query's first block comes with its open.
  SQLRETURN prepareExec(const std::string& sql, SQLHSTMT s = nullptr) {
    std::u16string w = wide(sql);
    SQLRETURN rc = SQLPrepareW(s ? s : stmt, reinterpret_cast<SQLWCHAR*>(w.data()), static_cast<SQLINTEGER>(w.size()));
    return SQL_SUCCEEDED(rc) ? SQLExecute(s ? s : stmt) : rc;
  }
  // A statement that must succeed; its cursor is closed.
  void run(const std::string& sql) {
    SQLHSTMT s = nullptr;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &s), SQL_SUCCESS);
    SQLRETURN rc = exec(sql, s);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << state(s);
    SQLFreeHandle(SQL_HANDLE_STMT, s);
  }
  // Table `name` (N INTEGER, T VARCHAR(20)) with rows 1..n of (i, 'R<i>').
  void numbered(const std::string& name, int n) {
    run("CREATE TABLE " + name + " (N INTEGER NOT NULL, T VARCHAR(20))");
    for (int first = 1; first <= n; first += 200) {
      std::string sql = "INSERT INTO " + name + " VALUES ";
      for (int i = first; i < first + 200 && i <= n; ++i)
        sql += (i > first ? "," : "") + std::string("(") + std::to_string(i) + ", 'R" + std::to_string(i) + "')";
      run(sql);
    }
  }
  SQLRETURN setAttr(SQLINTEGER attribute, SQLLEN value) {
    return SQLSetStmtAttr(stmt, attribute, reinterpret_cast<SQLPOINTER>(value), 0);
  }
  // FETCH requests (0x180B) the simulator has received so far.
  size_t fetches() const { return sim.frames("in", "0x180B").size(); }
  // The items of the FETCH requests, in order: code point -> value text.
  std::vector<zeltest::Json> fetchFrames() const { return sim.frames("in", "0x180B"); }

  zeltest::HostSim sim;
  zeltest::PrivateOdbcIni ini;
  dmtest::Connection c;
  SQLHSTMT stmt = nullptr;
};

}  // namespace fetchdm

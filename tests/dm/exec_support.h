// Helpers of the execution tests through the Driver Manager: a host
// simulator serving a database file of the test's own, a connection with
// one statement, statement text in UTF-16, the values the database file
// holds, and the requests of the wire log.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "tests/dm/dm_support.h"
#include "tests/support/testenv.h"

namespace exectest {

inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }

inline zeltest::HostSimOptions withDatabase(const zeltest::TempDir& dir, std::string host = {},
                                            std::string extra = {}) {
  zeltest::HostSimOptions o;
  o.host = "database = " + dir.file("sample.db") + "\n" + host;
  o.extra = std::move(extra);
  return o;
}

// A simulator on a database file (the sample, created afresh), a
// connection to it and one statement.
class Session {
 public:
  explicit Session(const std::string& host = {}, const std::string& extra = {}, const std::string& more = {},
                   SQLINTEGER version = SQL_OV_ODBC3)
      : sim(withDatabase(dir, host, extra)), c(version) {
    if (!sim.ok()) return;
    connected = SQL_SUCCEEDED(c.driverConnect(dmtest::connectString(sim, more)));
    if (connected) SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
  }
  ~Session() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    // A test may end in manual-commit mode with a unit of work open; the
    // disconnect would then refuse (25000) and the connection stay behind.
    if (connected) SQLEndTran(SQL_HANDLE_DBC, c.dbc, SQL_ROLLBACK);
  }
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  bool ready() const { return sim.ok() && connected && stmt; }

  SQLRETURN exec(const std::string& sql, SQLHSTMT s = nullptr) {
    std::u16string text = wide(sql);
    return SQLExecDirectW(s ? s : stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
  }
  SQLRETURN prepare(const std::string& sql, SQLHSTMT s = nullptr) {
    std::u16string text = wide(sql);
    return SQLPrepareW(s ? s : stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
  }
  // Runs the statement and fails the test when it does not succeed.
  void run(const std::string& sql) {
    SQLRETURN rc = exec(sql);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << rc << " " << state();
    SQLFreeStmt(stmt, SQL_CLOSE);
  }
  SQLLEN rowCount(SQLHSTMT s = nullptr) {
    SQLLEN n = -99;
    EXPECT_EQ(SQLRowCount(s ? s : stmt, &n), SQL_SUCCESS);
    return n;
  }
  std::vector<dmtest::Record> diag(SQLHSTMT s = nullptr) const {
    return dmtest::records(SQL_HANDLE_STMT, s ? s : stmt);
  }
  std::string state(SQLHSTMT s = nullptr) const { return dmtest::firstState(SQL_HANDLE_STMT, s ? s : stmt); }
  SQLINTEGER native(SQLHSTMT s = nullptr) const {
    std::vector<dmtest::Record> r = diag(s);
    return r.empty() ? 0 : r[0].native;
  }

  // The rows the database file holds, read by the simulator's own
  // connection (committed work only).
  zeltest::Json rows(const std::string& sql) const {
    bool ok = false;
    std::string error;
    zeltest::Json j = sim.query(sql, &ok, &error);
    EXPECT_TRUE(ok) << sql << ": " << error;
    return j;
  }
  size_t count(const std::string& table) const {
    return static_cast<size_t>(rows("SELECT COUNT(*) FROM " + table)[0][0].num());
  }

  // The requests of one id the simulator received so far.
  size_t requests(const std::string& id) const { return sim.frames("in", id).size(); }
  // Every request id the test's sessions sent so far, in order, from the
  // n-th on. The simulator's control sessions, which read the database
  // file for rows(), are left out: the sign-off of one may reach the log
  // after the read has returned.
  std::vector<std::string> requestIds(size_t from = 0) const {
    const std::vector<zeltest::Json> log = sim.wireLog();
    std::set<int64_t> control;
    for (const zeltest::Json& line : log)
      if (line.has("event") && line["event"].str() == "signon" && line["user"].str() == "SIMCTL")
        control.insert(line["session"].num());
    std::vector<std::string> out;
    for (const zeltest::Json& line : log)
      if (line["dir"].str() == "in" && line.has("request") && !control.count(line["session"].num()))
        out.push_back(line["request"].str());
    if (from > out.size()) from = out.size();
    return std::vector<std::string>(out.begin() + static_cast<long>(from), out.end());
  }

  // Requests without a reply are logged when the simulator has read them:
  // waits (at most 3 s) until `count` requests are in the log.
  std::vector<std::string> waitForRequests(size_t from, size_t count) const {
    for (int i = 0; i < 300; ++i) {
      std::vector<std::string> ids = requestIds(from);
      if (ids.size() >= count) return ids;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return requestIds(from);
  }

  zeltest::TempDir dir;
  zeltest::PrivateOdbcIni ini;
  zeltest::HostSim sim;
  dmtest::Connection c;
  bool connected = false;
  SQLHSTMT stmt = SQL_NULL_HANDLE;
};

}  // namespace exectest

// Transactions and cancel through the Driver Manager: commit and rollback
// on a connection and on an environment, the rows that are there after
// each, statements that change no row, what autocommit sends, the refused
// disconnect, and SQLCancel of an execute another thread is waiting in (the host answers
// it with -952, reported as HY008).
#include <gtest/gtest.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "tests/dm/exec_support.h"

using exectest::Session;

TEST(ExecTransactions, RollbackAndCommitOnConnectionAndEnvironment) {
  Session s;
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE T (ID INTEGER)");
  ASSERT_EQ(s.c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  struct Case {
    SQLSMALLINT handleType;
    SQLSMALLINT completion;
    size_t rows;
  } cases[] = {{SQL_HANDLE_DBC, SQL_ROLLBACK, 0},
               {SQL_HANDLE_DBC, SQL_COMMIT, 1},
               {SQL_HANDLE_ENV, SQL_ROLLBACK, 1},
               {SQL_HANDLE_ENV, SQL_COMMIT, 2}};
  for (const Case& c : cases) {
    s.run("INSERT INTO T VALUES (1)");
    EXPECT_EQ(SQLDisconnect(s.c.dbc), SQL_ERROR);
    EXPECT_EQ(s.c.state(), "25000");
    EXPECT_EQ(SQLEndTran(c.handleType, c.handleType == SQL_HANDLE_DBC ? s.c.dbc : s.c.env, c.completion),
              SQL_SUCCESS);
    EXPECT_EQ(s.count("T"), c.rows) << c.handleType << " " << c.completion;
  }
  EXPECT_EQ(s.requests("0x1808"), 2u);
  EXPECT_EQ(s.requests("0x1807"), 2u);
  SQLFreeHandle(SQL_HANDLE_STMT, s.stmt);
  s.stmt = SQL_NULL_HANDLE;
  EXPECT_EQ(SQLDisconnect(s.c.dbc), SQL_SUCCESS);
}

// An UPDATE or DELETE that changes no row answers SQL_NO_DATA with the
// row count 0 under ODBC 3 and SQL_SUCCESS under ODBC 2, whether the host
// reports it as a row count of 0 or as SQLCODE +100; an INSERT ... SELECT
// of no row succeeds.
TEST(ExecTransactions, StatementsThatChangeNoRow) {
  for (const char* sqlcode : {"0", "100"}) {
    for (SQLINTEGER version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
      Session s("", std::string("[sql]\nno_row_sqlcode = ") + sqlcode + "\n", "", version);
      ASSERT_TRUE(s.ready());
      const SQLRETURN none = version == SQL_OV_ODBC3 ? SQL_NO_DATA : SQL_SUCCESS;
      for (const char* sql : {"UPDATE EMPTYT SET NAME = 'x'", "DELETE FROM EMPTYT WHERE ID = 1"}) {
        EXPECT_EQ(s.exec(sql), none) << sql << " " << sqlcode << " " << version << " " << s.state();
        EXPECT_EQ(s.rowCount(), 0) << sql;
        ASSERT_EQ(s.prepare(sql), SQL_SUCCESS);
        EXPECT_EQ(SQLExecute(s.stmt), none) << sql << " prepared " << sqlcode << " " << s.state();
        EXPECT_EQ(s.rowCount(), 0) << sql;
      }
      EXPECT_EQ(s.exec("INSERT INTO EMPTYT SELECT ID, NAME FROM EMPTYT"), SQL_SUCCESS) << sqlcode << s.state();
    }
  }
}

// With autocommit on at host level 52, TrueAutoCommit 0 and CommitMode 0
// the host runs without commitment control: a rollback sends nothing.
TEST(ExecTransactions, RollbackUnderAutocommitAtLevel52SendsNothing) {
  Session s("version = 5\nrelease = 2\n", "", "CMT=0;TRUEAUTOCOMMIT=0;");
  ASSERT_TRUE(s.ready());
  const size_t mark = s.requestIds().size();
  EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.c.dbc, SQL_ROLLBACK), SQL_SUCCESS);
  EXPECT_EQ(s.requestIds().size(), mark);
}

namespace {

// An execute held on the host by a delay, and SQLCancel from a second
// thread: the execute ends well before the delay with HY008 (-952), the
// cancel goes over a second session of the same user, and the connection
// runs its next statement.
void cancelHeldExecute(Session& s) {
  s.run("CREATE TABLE C (ID INTEGER)");
  bool armed = false;
  s.sim.control("fault 0x1805 delay_ms=5000 times=1", &armed);
  ASSERT_TRUE(armed);
  ASSERT_EQ(s.prepare("INSERT INTO C VALUES (1)"), SQL_SUCCESS);
  SQLRETURN cancelled = 99;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled = SQLCancel(s.stmt);
  });
  const auto start = std::chrono::steady_clock::now();
  SQLRETURN rc = SQLExecute(s.stmt);
  const auto waited = std::chrono::steady_clock::now() - start;
  canceller.join();
  EXPECT_EQ(cancelled, SQL_SUCCESS);
  EXPECT_EQ(rc, SQL_ERROR);
  EXPECT_EQ(s.state(), "HY008");
  std::vector<zeltest::Json> answers = s.sim.frames("out", "0x1805");
  ASSERT_FALSE(answers.empty());
  EXPECT_EQ(answers.back()["rc"].num(), -952);
  EXPECT_LT(waited, std::chrono::seconds(4));
  std::vector<zeltest::Json> cancels = s.sim.frames("in", "0x1818");
  ASSERT_EQ(cancels.size(), 1u);
  std::vector<zeltest::Json> executes = s.sim.frames("in", "0x1805");
  ASSERT_FALSE(executes.empty());
  EXPECT_NE(cancels[0]["session"].num(), executes.back()["session"].num());
  EXPECT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.state();
  EXPECT_EQ(s.count("C"), 1u);
}

}  // namespace

TEST(ExecCancel, CancelEndsAHeldExecute) {
  Session s;
  ASSERT_TRUE(s.ready());
  // An idle statement's cancel sends nothing.
  const size_t mark = s.requestIds().size();
  EXPECT_EQ(SQLCancel(s.stmt), SQL_SUCCESS);
  EXPECT_EQ(s.requestIds().size(), mark);
  cancelHeldExecute(s);
}

// The second connection of the cancel signs on with a password no
// connection string could carry (the application gave it to SQLConnectW).
TEST(ExecCancel, CancelWithAPasswordHoldingASeparator) {
  zeltest::TempDir dir;
  zeltest::HostSimOptions o = exectest::withDatabase(dir);
  o.users.push_back({"SEMI", "pa;ss", ""});
  zeltest::HostSim sim(o);
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini("[CANCEL]\nDriver = zelodbc\nSystem = " + dmtest::systemOf(sim) + "\n");
  dmtest::Connection c;
  std::u16string dsn = u"CANCEL", user = u"SEMI", password = u"pa;ss";
  ASSERT_EQ(SQLConnectW(c.dbc, reinterpret_cast<SQLWCHAR*>(dsn.data()), SQL_NTS,
                        reinterpret_cast<SQLWCHAR*>(user.data()), SQL_NTS,
                        reinterpret_cast<SQLWCHAR*>(password.data()), SQL_NTS),
            SQL_SUCCESS)
      << c.state();
  SQLHSTMT st = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &st), SQL_SUCCESS);
  std::u16string sql = u"INSERT INTO ONEROW VALUES (2)";
  ASSERT_EQ(SQLPrepareW(st, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  bool armed = false;
  sim.control("fault 0x1805 delay_ms=5000 times=1", &armed);
  ASSERT_TRUE(armed);
  SQLRETURN cancelled = 99;
  std::thread canceller([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(300));
    cancelled = SQLCancel(st);
  });
  EXPECT_EQ(SQLExecute(st), SQL_ERROR);
  canceller.join();
  EXPECT_EQ(cancelled, SQL_SUCCESS);
  EXPECT_EQ(dmtest::firstState(SQL_HANDLE_STMT, st), "HY008");
  EXPECT_EQ(sim.frames("in", "0x1818").size(), 1u);
  size_t semi = 0;
  for (const zeltest::Json& e : sim.events("signon")) semi += e["user"].str() == "SEMI";
  EXPECT_EQ(semi, 2u);
  SQLFreeHandle(SQL_HANDLE_STMT, st);
}

// A cursor open over a commit: with hold (the default) it is still open on
// the host and the fetch goes on; with hold off (connection attribute
// 1204 = 0) the host closes it, the statement starts again from state 1
// and closing it sends nothing.
TEST(ExecTransactions, CursorAcrossACommitWithAndWithoutHold) {
  for (bool hold : {true, false}) {
    Session s("", "[sql]\nmax_block_rows = 1\n");
    ASSERT_TRUE(s.ready());
    s.run("CREATE TABLE H (ID INTEGER)");
    s.run("INSERT INTO H VALUES (1), (2), (3)");
    if (!hold) {
      ASSERT_EQ(SQLSetConnectAttr(s.c.dbc, 1204, reinterpret_cast<SQLPOINTER>(0), 0), SQL_SUCCESS);
    }
    ASSERT_EQ(s.c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    SQLUINTEGER behaviour = 99;
    ASSERT_EQ(SQLGetInfo(s.c.dbc, SQL_CURSOR_COMMIT_BEHAVIOR, &behaviour, sizeof behaviour, nullptr), SQL_SUCCESS);
    EXPECT_EQ(behaviour, hold ? SQL_CB_PRESERVE : SQL_CB_DELETE);
    SQLINTEGER id = 0;
    ASSERT_EQ(s.exec("SELECT ID FROM H ORDER BY ID"), SQL_SUCCESS) << s.state();
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_SLONG, &id, 0, nullptr), SQL_SUCCESS);
    ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS);
    EXPECT_EQ(id, 1);
    ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.c.dbc, SQL_COMMIT), SQL_SUCCESS);
    std::vector<zeltest::Json> commits = s.sim.frames("in", "0x1807");
    ASSERT_FALSE(commits.empty());
    EXPECT_EQ(commits.back()["items"][0]["value"].num(), hold ? 1 : 0) << hold;
    const size_t mark = s.requestIds().size();
    if (hold) {
      size_t held = 0;
      for (const zeltest::Json& e : s.sim.events("cursor")) held += e["action"].str() == "held";
      EXPECT_EQ(held, 1u);
      ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << s.state();
      EXPECT_EQ(id, 2);
      EXPECT_EQ(s.requestIds(mark), (std::vector<std::string>{"0x180B"}));
      // The unit of work the query began ends, or the disconnect is refused.
      EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.c.dbc, SQL_ROLLBACK), SQL_SUCCESS);
      continue;
    }
    // The statement is back in state 1: a fetch is out of sequence, and
    // closing it has nothing to close.
    EXPECT_EQ(SQLFetch(s.stmt), SQL_ERROR);
    EXPECT_EQ(s.state(), "HY010");
    EXPECT_EQ(SQLFreeStmt(s.stmt, SQL_CLOSE), SQL_SUCCESS);
    EXPECT_EQ(s.requestIds(mark), std::vector<std::string>{});
    // The one close of the cursor is the commit's.
    size_t closes = 0;
    for (const zeltest::Json& e : s.sim.events("cursor")) closes += e["action"].str() == "close";
    EXPECT_EQ(closes, 1u);
    // The statement runs again.
    EXPECT_EQ(s.exec("SELECT ID FROM H ORDER BY ID"), SQL_SUCCESS) << s.state();
    EXPECT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.c.dbc, SQL_ROLLBACK), SQL_SUCCESS);
  }
}

// A row another session holds locked: the statement waits the host's
// lock wait, then fails with -913, its message and HY000.
TEST(ExecTransactions, LockHeldByAnotherSessionTimesOut) {
  Session s("", "[sql]\nbusy_timeout_ms = 200\n");
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE L (ID INTEGER)");
  dmtest::Connection other;
  ASSERT_TRUE(SQL_SUCCEEDED(other.driverConnect(dmtest::connectString(s.sim))));
  ASSERT_EQ(other.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  SQLHSTMT holder = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, other.dbc, &holder), SQL_SUCCESS);
  ASSERT_EQ(s.exec("INSERT INTO L VALUES (1)", holder), SQL_SUCCESS) << s.state(holder);
  EXPECT_EQ(s.exec("INSERT INTO L VALUES (2)"), SQL_ERROR);
  std::vector<dmtest::Record> r = s.diag();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].state, "HY000");
  EXPECT_EQ(r[0].native, -913);
  EXPECT_NE(r[0].text.find("SQL0913"), std::string::npos) << r[0].text;
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, other.dbc, SQL_ROLLBACK), SQL_SUCCESS);
  SQLFreeHandle(SQL_HANDLE_STMT, holder);
  EXPECT_EQ(s.exec("INSERT INTO L VALUES (3)"), SQL_SUCCESS) << s.state();
  EXPECT_EQ(s.count("L"), 1u);
}

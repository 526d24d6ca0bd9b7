// The SQL package through the Driver Manager against the simulator, with
// ExtendedDynamic on: the first connection creates the package and
// prepares on the host; a later connection finds the package, downloads
// it once and runs the same statements under their package names without
// a prepare; the error actions of a failed create; descriptors of found
// statements; and two threads preparing at once.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>
#include <thread>
#include <vector>

#include "tests/dm/fetch_support.h"

namespace {

using fetchdm::wide;

// The fourth and fifth comma fields of DefaultPackage are the ones the tests vary.
// packageString(1, 0) yields A/DEFAULT(ORV),2,0,1,0,512; so errorAction is 1 and download is 0,
// while the other fields stay the same for every connection.
std::string packageString(int errorAction, int download) {
  return "ExtendedDynamic=1;DefaultPkgLibrary=QGPL;DefaultPackage=A/DEFAULT(ORV),2,0," + std::to_string(errorAction) +
         "," + std::to_string(download) + ",512;";
}

// One more connection and statement to the same simulator.
struct Session {
  // Destroyed after the destructor body has run, so the statement handle is freed while its
  // connection still exists.
  dmtest::Connection c;
  SQLHSTMT stmt = nullptr;
  // EXPECT is used because a constructor cannot hold gtest's ASSERT macros. After a failed connect
  // the object still exists, with stmt possibly null, and the calls that follow report failures of
  // their own.
  Session(const zeltest::HostSim& sim, const std::string& more) {
    EXPECT_TRUE(SQL_SUCCEEDED(c.driverConnect(dmtest::connectString(sim, more)))) << c.state();
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt), SQL_SUCCESS);
  }
  ~Session() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  // A null s stands for the session's own statement, so a test can prepare on a second handle of
  // the same connection. SQL_NTS relies on the terminating zero of w, which lives until the call
  // returns.
  SQLRETURN prepare(const std::string& sql, SQLHSTMT s = nullptr) {
    std::u16string w = wide(sql);
    return SQLPrepareW(s ? s : stmt, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS);
  }
  std::string state() const { return dmtest::firstState(SQL_HANDLE_STMT, stmt); }

  // The query: its rows as text.
  std::vector<std::string> query(int maxId) {
    std::vector<std::string> out;
    SQLINTEGER id = maxId;
    SQLLEN idLen = 0;
    // The text must stay the same from call to call: a later connection finds the packaged
    // statement by its exact text, case included.
    EXPECT_EQ(prepare("SELECT ID, C_VARCHAR, C_DEC15 FROM ALLTYPES WHERE ID <= ? ORDER BY ID"), SQL_SUCCESS) << state();
    // Binding stores the addresses of id and idLen and SQLExecute reads them later, so both must
    // outlive the execute below.
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLen), SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
    // Anything but SQL_SUCCESS ends the loop, an error as well as the end of the rows, so a fetch
    // that fails shows up as rows missing from the result.
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      std::string row;
      for (SQLUSMALLINT k = 1; k <= 3; ++k) {
        char buffer[64] = {};
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, k, SQL_C_CHAR, buffer, sizeof buffer, &ind)));
        // Each column ends in a bar and a null becomes the word NULL, so values 1, abc and null
        // give 1|abc|NULL|. That makes rows of two sessions comparable as plain strings.
        row += (ind == SQL_NULL_DATA ? std::string("NULL") : std::string(buffer)) + "|";
      }
      out.push_back(row);
    }
    // Closing the cursor lets the same handle be prepared again, and resetting the parameters
    // drops the addresses of locals that end with this method.
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return out;
  }
  // {?=call QGPL.ADDONE(?)}: the return value and the INOUT value.
  std::pair<int, int> addOne(int n) {
    SQLINTEGER ret = 0, value = n;
    SQLLEN retLen = 0, valueLen = 0;
    EXPECT_EQ(prepare("{?=call QGPL.ADDONE(?)}"), SQL_SUCCESS) << state();
    EXPECT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ret, 0, &retLen),
              SQL_SUCCESS);
    // The same buffer is input and output: SQLExecute sends n from it and the procedure's new
    // value is written back into it.
    EXPECT_EQ(SQLBindParameter(stmt, 2, SQL_PARAM_INPUT_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &valueLen),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    return {ret, value};
  }
};

// Counts over the simulator's whole log, not per connection. Tests therefore compare with a count
// taken earlier when an older session has already sent such requests.
size_t count(const zeltest::HostSim& sim, const std::string& dir, const std::string& request) {
  return sim.frames(dir, request).size();
}

// The statement names the request parameter blocks of the log carry.
std::vector<std::string> statementNames(const zeltest::HostSim& sim) {
  std::vector<std::string> out;
  // The names come out grouped by request code, not in the order they were sent, and include those
  // of earlier connections.
  for (const char* request : {"0x1D00", "0x1D03"})
    for (const zeltest::Json& f : sim.frames("in", request))
      for (const zeltest::Json& item : f["items"].elements())
        if (item["cp"].str() == "0x3806") out.push_back(item["value"].str());
  return out;
}

zeltest::HostSimOptions withAddOne() {
  zeltest::HostSimOptions o;
  // The parameter is raised first and then returned, so 41 comes back as 42 both in the INOUT
  // parameter and as the return value.
  o.extra = "[procedure QGPL.ADDONE]\nparameter = INOUT N INTEGER\nstep = set N = :N + 1\nstep = return :N\n";
  return o;
}

class PackageDm : public ::testing::Test {
 protected:
  // gtest builds a new fixture for each test, so every test starts with its own simulator, an
  // empty log and no package left by another test.
  zeltest::HostSim sim{withAddOne()};
  zeltest::PrivateOdbcIni ini;
  void SetUp() override { ASSERT_TRUE(sim.ok()) << sim.error(); }
};

TEST_F(PackageDm, ALaterConnectionRunsThePackagedStatementsWithoutAPrepare) {
  std::vector<std::string> rowsA;
  std::pair<int, int> callA;
  {
    // The inner scope ends this session before the next one connects, so what the second
    // connection knows of the statements must come from the package.
    Session a(sim, packageString(0, 1));
    rowsA = a.query(2);
    callA = a.addOne(41);
    ASSERT_EQ(count(sim, "in", "0x180F"), 1u);
    std::vector<zeltest::Json> created = sim.frames("out", "0x180F");
    ASSERT_EQ(created.size(), 1u);
    EXPECT_EQ(created[0]["class"].num(), 0);
    // One prepare for the query and one for the call. The package is new, so there is nothing to
    // download and 0x1815 is not sent.
    EXPECT_EQ(count(sim, "in", "0x1803"), 2u);
    EXPECT_EQ(count(sim, "in", "0x1815"), 0u);
  }
  EXPECT_EQ(rowsA.size(), 2u);
  EXPECT_EQ(callA, std::make_pair(42, 42));

  // The log keeps the first session's requests, so this is the base for the later checks: 2 here,
  // still 2 after both statements run again, 3 after the text in other case.
  const size_t prepares = count(sim, "in", "0x1803");
  Session b(sim, packageString(0, 1));
  EXPECT_EQ(b.query(2), rowsA);
  std::vector<zeltest::Json> created = sim.frames("out", "0x180F");
  ASSERT_EQ(created.size(), 2u);
  // The second connection sends the create as well. The answer, class 1 with -601, tells that the
  // package already exists, and it leads to the single download instead of an error.
  EXPECT_EQ(created[1]["class"].num(), 1);
  EXPECT_EQ(created[1]["rc"].num(), -601);
  EXPECT_EQ(count(sim, "in", "0x1815"), 1u);
  EXPECT_EQ(b.addOne(9), std::make_pair(10, 10));
  // Neither statement was prepared on the host; both ran under their
  // package names.
  EXPECT_EQ(count(sim, "in", "0x1803"), prepares);
  size_t packaged = 0;
  // rfind with position 0 can match only at the start of the name, which makes this a prefix test.
  for (const std::string& name : statementNames(sim))
    if (name.rfind("QZPKG", 0) == 0) ++packaged;
  EXPECT_GE(packaged, 2u);
  std::vector<zeltest::Json> used;
  for (const zeltest::Json& e : sim.events("package"))
    if (e["action"].str() == "entry_used") used.push_back(e);
  EXPECT_GE(used.size(), 2u);

  // A text that differs only in case is prepared on the host.
  SQLINTEGER id = 1;
  SQLLEN idLen = 0;
  // Only the word select differs from the text in query().
  ASSERT_EQ(b.prepare("select ID, C_VARCHAR, C_DEC15 FROM ALLTYPES WHERE ID <= ? ORDER BY ID"), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(b.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, &idLen), SQL_SUCCESS);
  EXPECT_EQ(count(sim, "in", "0x1803"), prepares + 1);
  SQLFreeStmt(b.stmt, SQL_RESET_PARAMS);

  // A second statement of B creates and downloads nothing again.
  SQLHSTMT second = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, b.c.dbc, &second), SQL_SUCCESS);
  ASSERT_EQ(b.prepare("{?=call QGPL.ADDONE(?)}", second), SQL_SUCCESS);
  EXPECT_EQ(count(sim, "in", "0x180F"), 2u);
  EXPECT_EQ(count(sim, "in", "0x1815"), 1u);
  // Still one above the base: that one is the lower-case text, so the call on the second statement
  // was found in the package already downloaded for this connection.
  EXPECT_EQ(count(sim, "in", "0x1803"), prepares + 1);
  SQLFreeHandle(SQL_HANDLE_STMT, second);
}

TEST_F(PackageDm, WithCachingOffAnExistingPackageIsNotDownloaded) {
  // The temporary session lives only to the end of this statement, so it has created the package,
  // prepared and disconnected before the next line counts.
  Session(sim, packageString(0, 0)).query(1);
  const size_t prepares = count(sim, "in", "0x1803");
  Session b(sim, packageString(0, 0));
  b.query(1);
  EXPECT_EQ(count(sim, "in", "0x180F"), 2u);
  EXPECT_EQ(count(sim, "in", "0x1815"), 0u);
  // The text is already in the package, yet it is prepared again, because with download 0 the
  // connection never fetched the entries it could match.
  EXPECT_EQ(count(sim, "in", "0x1803"), prepares + 1);
}

TEST_F(PackageDm, TheErrorActionsOfAFailedCreate) {
  struct {
    int action;
    int rc;
    // With -901 the result depends on the action alone: 0 fails the prepare, 1 lets it succeed
    // with a warning, 2 lets it succeed silently. The last case checks the message text for
    // another return code.
    SQLRETURN expected;
  } cases[] = {{0, -901, SQL_ERROR}, {1, -901, SQL_SUCCESS_WITH_INFO}, {2, -901, SQL_SUCCESS}, {0, -999999, SQL_ERROR}};
  for (const auto& k : cases) {
    SCOPED_TRACE(std::to_string(k.action) + " " + std::to_string(k.rc));
    bool ok = false;
    // The fault must be in place before the session prepares, since the create it is meant to hit
    // is sent for that connection's first prepare.
    sim.control("fault 0x180F class=1 rc=" + std::to_string(k.rc), &ok);
    ASSERT_TRUE(ok);
    // A new connection in each round is needed because a failed create switches the package off
    // for the connection that met it.
    Session s(sim, packageString(k.action, 1));
    EXPECT_EQ(s.prepare("SELECT ID FROM ALLTYPES WHERE ID = ?"), k.expected) << s.state();
    // Read before the second prepare below, because an ODBC call on a statement discards the
    // records of the call before it.
    std::vector<dmtest::Record> records = dmtest::records(SQL_HANDLE_STMT, s.stmt);
    if (k.rc == -999999) {
      ASSERT_FALSE(records.empty());
      EXPECT_NE(records[0].text.find("SQL package could not be created"), std::string::npos) << records[0].text;
    }
    if (k.expected != SQL_ERROR) {
      // The package is off from then on: the next prepare creates nothing.
      const size_t creates = count(sim, "in", "0x180F");
      EXPECT_EQ(s.prepare("SELECT ID FROM ALLTYPES WHERE ID = ?"), SQL_SUCCESS) << s.state();
      EXPECT_EQ(count(sim, "in", "0x180F"), creates);
    }
    sim.control("fault 0x180F off", &ok);
  }
}

TEST_F(PackageDm, FoundStatementsAreDescribedAsTheHostDescribesThem) {
  struct Column {
    std::u16string name;
    SQLSMALLINT type, digits, nullable;
    SQLULEN size;
  };
  // Puts columns and parameters into one list, parameters last and with empty names. The query
  // below gives 13 columns and 2 parameters, so 15 entries are compared by index.
  auto describe = [](SQLHSTMT stmt) {
    std::vector<Column> out;
    SQLSMALLINT n = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &n), SQL_SUCCESS);
    for (SQLUSMALLINT k = 1; k <= n; ++k) {
      SQLWCHAR name[64] = {};
      SQLSMALLINT length = 0;
      Column c{};
      EXPECT_EQ(SQLDescribeColW(stmt, k, name, 64, &length, &c.type, &c.size, &c.digits, &c.nullable), SQL_SUCCESS);
      c.name.assign(reinterpret_cast<char16_t*>(name), static_cast<size_t>(length));
      out.push_back(c);
    }
    SQLSMALLINT params = 0;
    EXPECT_EQ(SQLNumParams(stmt, &params), SQL_SUCCESS);
    for (SQLUSMALLINT k = 1; k <= params; ++k) {
      Column c{};
      EXPECT_EQ(SQLDescribeParam(stmt, k, &c.type, &c.size, &c.digits, &c.nullable), SQL_SUCCESS);
      out.push_back(c);
    }
    return out;
  };
  const std::string query =
      "SELECT ID, C_SMALLINT, C_BIGINT, C_DOUBLE, C_DEC15, C_NUMERIC, C_CHAR, C_VARCHAR, C_VARGRAPHIC, C_DATE, "
      "C_TIME, C_TIMESTAMP, C_VARBINARY FROM ALLTYPES WHERE ID = ? AND C_VARCHAR <> ?";
  std::vector<Column> host, found;
  {
    Session a(sim, packageString(0, 1));
    ASSERT_EQ(a.prepare(query), SQL_SUCCESS) << a.state();
    // The descriptions are copied values and stay usable after this session and its statement are
    // gone.
    host = describe(a.stmt);
  }
  Session b(sim, packageString(0, 1));
  const size_t prepares = count(sim, "in", "0x1803");
  ASSERT_EQ(b.prepare(query), SQL_SUCCESS) << b.state();
  EXPECT_EQ(count(sim, "in", "0x1803"), prepares);
  found = describe(b.stmt);
  // Must be fatal, as the loop indexes both lists by the size of host.
  ASSERT_EQ(found.size(), host.size());
  for (size_t i = 0; i < host.size(); ++i) {
    SCOPED_TRACE(i);
    EXPECT_TRUE(found[i].name == host[i].name);
    EXPECT_EQ(found[i].type, host[i].type);
    EXPECT_EQ(found[i].size, host[i].size);
    EXPECT_EQ(found[i].digits, host[i].digits);
    EXPECT_EQ(found[i].nullable, host[i].nullable);
  }

  // A found {?=call}: its return value is INTEGER output record 1.
  Session(sim, packageString(0, 1)).addOne(1);
  Session c(sim, packageString(0, 1));
  ASSERT_EQ(c.prepare("{?=call QGPL.ADDONE(?)}"), SQL_SUCCESS);
  SQLSMALLINT type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  // The marker before the equals sign counts as parameter 1, so the procedure's own argument is
  // number 2.
  ASSERT_EQ(SQLDescribeParam(c.stmt, 1, &type, &size, &digits, &nullable), SQL_SUCCESS);
  EXPECT_EQ(type, SQL_INTEGER);
  EXPECT_EQ(c.addOne(5), std::make_pair(6, 6));
}

TEST_F(PackageDm, TwoThreadsPreparingAtOnceCreateThePackageOnce) {
  Session s(sim, packageString(0, 1));
  SQLHSTMT other = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.c.dbc, &other), SQL_SUCCESS);
  SQLRETURN first = SQL_ERROR, second = SQL_ERROR;
  // Each thread has its own statement and its own result variable; only the connection is shared.
  // The results are read after both joins, so the test itself has no race on them.
  std::thread t1([&] { first = s.prepare("SELECT ID FROM ALLTYPES WHERE ID = ?"); });
  std::thread t2([&] { second = s.prepare("SELECT C_CHAR FROM ALLTYPES WHERE ID = ?", other); });
  t1.join();
  t2.join();
  EXPECT_EQ(first, SQL_SUCCESS);
  EXPECT_EQ(second, SQL_SUCCESS);
  EXPECT_EQ(count(sim, "in", "0x180F"), 1u);
  SQLFreeHandle(SQL_HANDLE_STMT, other);
}

}  // namespace

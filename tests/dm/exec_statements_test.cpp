// Statements through the Driver Manager against the host simulator on a
// database file: DDL and DML with their row counts, the host's errors,
// statement states and cursor names, the requests each road sends, and
// the limits of a statement's length and markers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dm/exec_support.h"

using exectest::Session;
using exectest::wide;

TEST(ExecStatements, DdlAndDmlReportTheirRowCounts) {
  Session s;
  ASSERT_TRUE(s.ready()) << s.sim.error() << s.c.state();
  struct Step {
    const char* sql;
    SQLRETURN rc;
    SQLLEN rows;
  } steps[] = {
      {"CREATE TABLE T1 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20))", SQL_SUCCESS, 0},
      {"INSERT INTO T1 VALUES (1, 'one')", SQL_SUCCESS, 1},
      {"INSERT INTO T1 VALUES (2, 'two')", SQL_SUCCESS, 1},
      {"INSERT INTO T1 SELECT ID + 10, NAME FROM T1", SQL_SUCCESS, 2},
      {"UPDATE T1 SET NAME = 'many' WHERE ID > 1", SQL_SUCCESS, 3},
      // An escape clause is translated before the host sees it.
      {"UPDATE T1 SET NAME = {fn UCASE('x')} WHERE ID = 1", SQL_SUCCESS, 1},
      {"DELETE FROM T1 WHERE ID >= 11", SQL_SUCCESS, 2},
      {"DELETE FROM T1 WHERE ID = 99", SQL_NO_DATA, 0},
  };
  for (const Step& step : steps) {
    EXPECT_EQ(s.exec(step.sql), step.rc) << step.sql << " " << s.state();
    EXPECT_EQ(s.rowCount(), step.rows) << step.sql;
  }
  EXPECT_EQ(s.rows("SELECT ID, NAME FROM T1 ORDER BY ID").size(), 2u);
  EXPECT_EQ(s.rows("SELECT NAME FROM T1 WHERE ID = 1")[0][0].str(), "X");
  EXPECT_EQ(s.exec("DROP TABLE T1"), SQL_SUCCESS);
  EXPECT_EQ(s.rows("SELECT COUNT(*) FROM sqlite_master WHERE name = 'T1'")[0][0].num(), 0);
}

// Each failure carries the host's message (SQLnnnn - text) and its
// SQLCODE as the native error.
TEST(ExecStatements, HostErrorsCarryTheirMessageAndSqlcode) {
  Session s("", "[fault 0x1806]\nclass = 1\nrc = -438\nstatement = 3\nsqlstate = 75001\n");
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE T2 (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(20) NOT NULL)");
  s.run("INSERT INTO T2 VALUES (1, 'one')");
  struct Case {
    const char* sql;
    const char* state;
    SQLINTEGER native;
    const char* text;
  } cases[] = {
      {"DELETE FROM NOSUCH", "42S02", -204, "SQL0204 - "},
      {"DELETE FROM T2 WHERE NOSUCH = 1", "42S22", -206, "SQL0206 - "},
      {"UPDATE T2 SET = 1", "42000", -104, "SQL0104 - "},
      {"CREATE TABLE T2 (A INTEGER)", "42S01", -601, "SQL0601 - "},
      {"INSERT INTO T2 VALUES (1, 'again')", "23000", -803, "SQL0803 - "},
      {"INSERT INTO T2 (ID) VALUES (5)", "23000", -407, "SQL0407 - "},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(s.exec(c.sql), SQL_ERROR) << c.sql;
    std::vector<dmtest::Record> r = s.diag();
    ASSERT_FALSE(r.empty()) << c.sql;
    EXPECT_EQ(r[0].state, c.state) << c.sql;
    EXPECT_EQ(r[0].native, c.native) << c.sql;
    EXPECT_NE(r[0].text.find(c.text), std::string::npos) << r[0].text;
  }
  // A condition raised with -438 is reported from its SQLCA: its SQLSTATE
  // and SQLCODE.
  SQLHSTMT other = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.c.dbc, &other), SQL_SUCCESS);
  EXPECT_EQ(s.exec("DELETE FROM T2 WHERE ID = 1", other), SQL_ERROR);
  std::vector<dmtest::Record> r = s.diag(other);
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].state, "75001") << r[0].text;
  EXPECT_EQ(r[0].native, -438) << r[0].text;
  EXPECT_NE(r[0].text.find("SQL0438"), std::string::npos) << r[0].text;
  SQLFreeHandle(SQL_HANDLE_STMT, other);
  EXPECT_EQ(s.count("T2"), 1u);
}

// The conditions an application raises in its own SQL, on the execute of
// a prepared INSERT: the negative codes fail with the SQLCA's SQLSTATE and
// SQLCODE, the positive one warns after the row went in and counts it.
TEST(ExecStatements, UserRaisedConditionsOnExecute) {
  struct Case {
    int code;
    SQLRETURN rc;
    size_t rows;
  } cases[] = {{-438, SQL_ERROR, 0}, {-443, SQL_ERROR, 0}, {438, SQL_SUCCESS_WITH_INFO, 1}};
  for (const Case& c : cases) {
    Session s("", "[fault 0x1805]\nclass = 1\nrc = " + std::to_string(c.code) + "\nsqlstate = 75001\n");
    ASSERT_TRUE(s.ready());
    s.run("CREATE TABLE U (ID INTEGER)");
    ASSERT_EQ(s.prepare("INSERT INTO U VALUES (?)"), SQL_SUCCESS) << s.state();
    SQLINTEGER id = 1;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &id, 0, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(s.stmt), c.rc) << c.code;
    std::vector<dmtest::Record> r = s.diag();
    ASSERT_EQ(r.size(), 1u) << c.code;
    EXPECT_EQ(r[0].state, "75001") << c.code << " " << r[0].text;
    EXPECT_EQ(r[0].native, c.code) << r[0].text;
    EXPECT_NE(r[0].text.find("SQL0" + std::to_string(c.code < 0 ? -c.code : c.code)), std::string::npos) << r[0].text;
    if (c.rc != SQL_ERROR) {
      EXPECT_EQ(s.rowCount(), 1) << c.code;
    }
    EXPECT_EQ(s.count("U"), c.rows) << c.code;
  }
}

TEST(ExecStatements, StatesCursorNamesAndParameterDescriptions) {
  Session s;
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE T3 (I INTEGER, D DECIMAL(15,2), V VARCHAR(40), TS TIMESTAMP)");
  EXPECT_EQ(SQLCloseCursor(s.stmt), SQL_ERROR);
  EXPECT_EQ(s.state(), "24000");
  EXPECT_EQ(SQLFreeStmt(s.stmt, SQL_CLOSE), SQL_SUCCESS);
  std::u16string empty = u"SELECT 1 FROM T3";
  EXPECT_EQ(SQLPrepareW(s.stmt, reinterpret_cast<SQLWCHAR*>(empty.data()), 0), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY090");

  // Markers inside literals and comments are none.
  ASSERT_EQ(s.prepare("SELECT 'a?b', ? FROM T3 -- ?"), SQL_SUCCESS) << s.state();
  SQLSMALLINT markers = -1;
  EXPECT_EQ(SQLNumParams(s.stmt, &markers), SQL_SUCCESS);
  EXPECT_EQ(markers, 1);

  ASSERT_EQ(s.prepare("INSERT INTO T3 VALUES (?, ?, ?, ?)"), SQL_SUCCESS) << s.state();
  struct Described {
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits;
  } expected[] = {{SQL_INTEGER, 10, 0}, {SQL_DECIMAL, 15, 2}, {SQL_VARCHAR, 40, 0}, {SQL_TYPE_TIMESTAMP, 26, 6}};
  for (SQLUSMALLINT n = 1; n <= 4; ++n) {
    Described d{};
    SQLSMALLINT nullable = -1;
    ASSERT_EQ(SQLDescribeParam(s.stmt, n, &d.type, &d.size, &d.digits, &nullable), SQL_SUCCESS) << n;
    EXPECT_EQ(d.type, expected[n - 1].type) << n;
    EXPECT_EQ(d.size, expected[n - 1].size) << n;
    EXPECT_EQ(d.digits, expected[n - 1].digits) << n;
    EXPECT_EQ(nullable, SQL_NULLABLE) << n;
  }
  for (SQLUSMALLINT n : {0, 5}) {
    SQLSMALLINT type = 0;
    EXPECT_EQ(SQLDescribeParam(s.stmt, n, &type, nullptr, nullptr, nullptr), SQL_ERROR) << n;
    EXPECT_EQ(s.state(), "07009") << n;
  }

  // Cursor names are folded unless delimited, and unique on the connection.
  auto setName = [&](SQLHSTMT st, const std::u16string& name) {
    return SQLSetCursorNameW(st, reinterpret_cast<SQLWCHAR*>(const_cast<char16_t*>(name.data())), SQL_NTS);
  };
  auto getName = [&](SQLHSTMT st, SQLSMALLINT chars, SQLSMALLINT* length, SQLRETURN* rc) {
    SQLWCHAR buffer[200] = {};
    *rc = SQLGetCursorNameW(st, buffer, chars, length);
    std::string out;
    for (SQLWCHAR* p = buffer; *p; ++p) out += static_cast<char>(*p);
    return out;
  };
  SQLSMALLINT length = 0;
  SQLRETURN rc = 0;
  EXPECT_EQ(getName(s.stmt, 100, &length, &rc).substr(0, 7), "SQL_CUR");
  EXPECT_EQ(length, 15);
  EXPECT_EQ(getName(s.stmt, 4, &length, &rc), "SQL");
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(s.state(), "01004");
  EXPECT_EQ(length, 15);
  SQLWCHAR buffer[4];
  EXPECT_EQ(SQLGetCursorNameW(s.stmt, buffer, -1, &length), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY090");

  ASSERT_EQ(setName(s.stmt, u"abc"), SQL_SUCCESS);
  EXPECT_EQ(getName(s.stmt, 100, &length, &rc), "ABC");
  ASSERT_EQ(setName(s.stmt, u"\"Abc\""), SQL_SUCCESS);
  EXPECT_EQ(getName(s.stmt, 100, &length, &rc), "Abc");
  SQLHSTMT second = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.c.dbc, &second), SQL_SUCCESS);
  EXPECT_EQ(setName(second, u"\"Abc\""), SQL_ERROR);
  EXPECT_EQ(s.state(second), "3C000");
  SQLFreeHandle(SQL_HANDLE_STMT, second);
}

// Below host level 55 a cursor name holds 18 characters.
TEST(ExecStatements, LongCursorNameIsCutBelowLevel55) {
  Session s("version = 5\nrelease = 4\n");
  ASSERT_TRUE(s.ready());
  std::u16string name = u"ABCDEFGHIJKLMNOPQRST";
  EXPECT_EQ(SQLSetCursorNameW(s.stmt, reinterpret_cast<SQLWCHAR*>(name.data()), SQL_NTS), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(s.state(), "01004");
  SQLWCHAR buffer[64] = {};
  SQLSMALLINT length = 0;
  EXPECT_EQ(SQLGetCursorNameW(s.stmt, buffer, 64, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 18);
}

// What each road sends: a statement that needs no description runs as an
// execute immediate at prepare time; a prepared one is described, then
// executed; a second prepare changes the request block and drops the old
// marker descriptor; a freed statement closes and deletes what it has on
// the host without waiting.
TEST(ExecStatements, RequestsOfEachRoad) {
  Session s;
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE T4 (ID INTEGER)");
  size_t mark = s.requestIds().size();
  EXPECT_EQ(s.exec("DELETE FROM T4"), SQL_NO_DATA);
  EXPECT_EQ(s.requestIds(mark), (std::vector<std::string>{"0x1D03", "0x1806"}));

  SQLHSTMT p = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.c.dbc, &p), SQL_SUCCESS);
  mark = s.requestIds().size();
  ASSERT_EQ(s.prepare("DELETE FROM T4", p), SQL_SUCCESS);
  EXPECT_EQ(s.requestIds(mark), (std::vector<std::string>{"0x1D00", "0x1803"}));
  mark = s.requestIds().size();
  EXPECT_EQ(SQLExecute(p), SQL_NO_DATA);
  EXPECT_EQ(s.requestIds(mark), (std::vector<std::string>{"0x1805"}));

  SQLINTEGER value = 7;
  ASSERT_EQ(SQLBindParameter(p, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, nullptr),
            SQL_SUCCESS);
  ASSERT_EQ(s.prepare("INSERT INTO T4 VALUES (?)", p), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(p), SQL_SUCCESS);
  mark = s.requestIds().size();
  ASSERT_EQ(s.prepare("INSERT INTO T4 VALUES (?)", p), SQL_SUCCESS);
  EXPECT_EQ(s.requestIds(mark), (std::vector<std::string>{"0x1D03", "0x1E01", "0x1803"}));
  mark = s.requestIds().size();
  EXPECT_EQ(SQLExecute(p), SQL_SUCCESS);
  EXPECT_EQ(s.requestIds(mark), (std::vector<std::string>{"0x1E00", "0x1805"}));
  EXPECT_EQ(s.count("T4"), 2u);

  // An open cursor is closed as its statement goes.
  ASSERT_EQ(s.exec("SELECT ID FROM T4", p), SQL_SUCCESS) << s.state(p);
  mark = s.requestIds().size();
  const size_t answers = s.sim.frames("out", "").size();
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_STMT, p), SQL_SUCCESS);
  EXPECT_EQ(s.waitForRequests(mark, 4), (std::vector<std::string>{"0x180A", "0x1E01", "0x1F01", "0x1D02"}));
  std::vector<zeltest::Json> close = s.sim.frames("in", "0x180A");
  ASSERT_FALSE(close.empty());
  EXPECT_EQ(close.back()["items"][0]["value"].num(), 0xF0);
  EXPECT_EQ(s.sim.frames("out", "").size(), answers);
}

TEST(ExecStatements, ExecuteWithAnOpenCursorSendsNothing) {
  Session s;
  ASSERT_TRUE(s.ready());
  ASSERT_EQ(s.prepare("SELECT X FROM ONEROW"), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.state();
  const size_t mark = s.requestIds().size();
  EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
  EXPECT_EQ(s.state(), "24000");
  EXPECT_EQ(s.requestIds().size(), mark);
}

// What a connection allows: a read-only connection refuses an UPDATE and
// runs a SELECT; ConnectionType 1 refuses an UPDATE. Nothing is sent for
// a refused statement.
TEST(ExecStatements, AccessModeAndConnectionTypeRefuseChanges) {
  {
    Session s;
    ASSERT_TRUE(s.ready());
    ASSERT_EQ(s.c.setU32(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY), SQL_SUCCESS);
    const size_t mark = s.requestIds().size();
    EXPECT_EQ(s.exec("UPDATE ONEROW SET X = 2"), SQL_ERROR);
    EXPECT_EQ(s.state(), "42000");
    EXPECT_EQ(s.requestIds().size(), mark);
    EXPECT_EQ(s.exec("SELECT X FROM ONEROW"), SQL_SUCCESS) << s.state();
  }
  {
    Session s("", "", "CONNTYPE=1;");
    ASSERT_TRUE(s.ready());
    const size_t mark = s.requestIds().size();
    EXPECT_EQ(s.exec("UPDATE ONEROW SET X = 2"), SQL_ERROR);
    EXPECT_EQ(s.state(), "42000");
    EXPECT_EQ(s.requestIds().size(), mark);
  }
}

// A statement of the length limit goes; one character more, or more
// markers than a descriptor holds, is refused before any request.
TEST(ExecStatements, LengthAndMarkerLimits) {
  Session s("version = 5\nrelease = 1\n");  // 32767 characters
  ASSERT_TRUE(s.ready());
  const std::string head = "DELETE FROM ONEROW WHERE 'x' = '";
  auto statementOf = [&](size_t chars) { return head + std::string(chars - head.size() - 1, 'a') + "'"; };
  EXPECT_EQ(s.exec(statementOf(32767)), SQL_NO_DATA) << s.state();
  size_t mark = s.requestIds().size();
  EXPECT_EQ(s.exec(statementOf(32768)), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY090");
  EXPECT_EQ(s.requestIds().size(), mark);

  Session wide54("version = 5\nrelease = 4\n");
  ASSERT_TRUE(wide54.ready());
  std::string many = "SELECT ?";
  for (int i = 1; i < 40000; ++i) many += ",?";
  mark = wide54.requestIds().size();
  EXPECT_EQ(wide54.prepare(many + " FROM ONEROW"), SQL_ERROR);
  EXPECT_EQ(wide54.state(), "HY090");
  EXPECT_EQ(wide54.requestIds().size(), mark);
}

// A prepared one-row query costs one round trip per execution: the open
// carries the parameter data and brings the row with the end of data, so
// neither a FETCH nor a close follows it; the marker descriptor goes once
// after the prepare.
TEST(ExecStatements, PreparedOneRowQueryIsOneRoundTrip) {
  for (const char* end : {"700", "701", "plus700"}) {
    Session s("", std::string("[sql]\nend_of_data = ") + end + "\n");
    ASSERT_TRUE(s.ready());
    ASSERT_EQ(s.prepare("SELECT CAST(? AS INTEGER) FROM ONEROW"), SQL_SUCCESS) << s.state();
    SQLINTEGER in = 0, out = 0;
    SQLLEN outLength = 0;
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindCol(s.stmt, 1, SQL_C_SLONG, &out, 0, &outLength), SQL_SUCCESS);
    for (int i = 0; i < 3; ++i) {
      in = 1000 + i;
      const size_t mark = s.requestIds().size();
      ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << end << " " << s.state();
      EXPECT_TRUE(s.diag().empty()) << end;
      ASSERT_EQ(SQLFetch(s.stmt), SQL_SUCCESS) << end << " " << s.state();
      EXPECT_EQ(out, in);
      EXPECT_EQ(SQLFetch(s.stmt), SQL_NO_DATA) << end;
      ASSERT_EQ(SQLFreeStmt(s.stmt, SQL_CLOSE), SQL_SUCCESS);
      const std::vector<std::string> once = {"0x1E00", "0x180E"}, then = {"0x180E"};
      EXPECT_EQ(s.requestIds(mark), i == 0 ? once : then) << end << " iteration " << i;
    }
  }
}

// CALL through the Driver Manager against the simulator's procedure
// registry: IN, OUT and INOUT parameters with {call} and {?=call}, output
// values with their lengths (a CLOB output over 32 KB through its
// locator), result sets walked with SQLMoreResults, and the errors of a
// CALL.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

#include "tests/dm/fetch_support.h"

namespace {

using fetchdm::wide;

// Describes four demo procedures to the host simulator and calls them through the Driver Manager.
// The CallDm fixture hands this text to its base class, and its tests prepare a CALL, bind
// parameters, execute, and check the buffers or walk the result sets. The Mixed struct holds the
// buffers for QGPL.MIXED, bindMixed attaches them in marker order and expectMixedOutputs checks
// the values the steps below compute. Bindings are addresses, so a Mixed must outlive each execute
// that uses it. Some tests also read the recorded requests to see what the driver sent.
const char* kProcedures =
    "[procedure QGPL.MIXED]\n"
    "parameter = IN A INTEGER\n"
    "parameter = OUT D DECIMAL(10,2)\n"
    "parameter = INOUT V VARCHAR(20)\n"
    "parameter = OUT TS TIMESTAMP\n"
    "parameter = OUT C CLOB(100K)\n"
    "parameter = OUT NOTHING INTEGER\n"
    "step = set D = :A * 1.5\n"
    "step = set V = :V || '!'\n"
    "step = set TS = '2024-03-05 13:05:09.123456'\n"
    "step = set C = replace(hex(zeroblob(20000)), '0', 'x')\n"
    "step = return :A + 100\n"
    "[procedure QGPL.THREESETS]\n"
    "parameter = IN N INTEGER\n"
    "result_sets = 3\n"
    "step = result SELECT X FROM ONEROW\n"
    "step = result SELECT ID, C_VARCHAR FROM ALLTYPES WHERE ID <= :N ORDER BY ID\n"
    "step = result SELECT C_INTEGER, C_CHAR, C_DATE FROM ALLTYPES WHERE ID = 1\n"
    "[procedure QGPL.NOSETS]\n"
    "step = exec UPDATE ONEROW SET X = 1\n"
    "[procedure QGPL.FAILS]\n"
    "step = signal -302 The value is out of range for the demo\n";

zeltest::HostSimOptions callOptions() {
  zeltest::HostSimOptions o;
  o.extra = kProcedures;
  return o;
}

class CallDm : public fetchdm::FetchDm {
 protected:
  CallDm() : fetchdm::FetchDm(callOptions()) {}
  std::string connectMore() const override { return "CCSID=1208;"; }

  SQLRETURN prepare(const std::string& sql) {
    // A local copy, because SQLPrepareW takes a non-const pointer; it need only live for the call.
    std::u16string w = wide(sql);
    return SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(w.data()), SQL_NTS);
  }

  // The bound parameters of QGPL.MIXED, after a return value when `rv`.
  struct Mixed {
    // The starting values tell written from untouched: -1 must become the return value, while 5
    // must survive a NULL output.
    SQLINTEGER ret = -1, a = 7, nothing = 5;
    // v is both input and output: it has room for VARCHAR(20) and a NUL, and vLen starts as
    // SQL_NTS so that "abc" is read up to its NUL.
    char d[16] = {}, v[21] = "abc", ts[32] = {};
    // Larger than the 40000 characters expected, so that the CLOB arrives uncut with its NUL.
    std::vector<char> c = std::vector<char>(50000, 0);
    SQLLEN retLen = 0, aLen = 0, dLen = 0, vLen = SQL_NTS, tsLen = 0, cLen = 0, nothingLen = 0;
  };
  // n numbers the markers, so a return value moves each later parameter up by one. vBuffer is the
  // size claimed for m.v; a smaller one forces truncation. A failed ASSERT leaves only this
  // helper, and the calling test goes on.
  void bindMixed(Mixed& m, bool rv, SQLLEN vBuffer = 21) {
    SQLUSMALLINT n = 1;
    if (rv) {
      ASSERT_EQ(SQLBindParameter(stmt, n++, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &m.ret, 0, &m.retLen),
                SQL_SUCCESS);
    }
    ASSERT_EQ(SQLBindParameter(stmt, n++, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &m.a, 0, &m.aLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, n++, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_DECIMAL, 10, 2, m.d, sizeof m.d, &m.dLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, n++, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, m.v, vBuffer,
                               &m.vLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, n++, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_TYPE_TIMESTAMP, 26, 6, m.ts, sizeof m.ts,
                               &m.tsLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, n++, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_LONGVARCHAR, 102400, 0, m.c.data(),
                               static_cast<SQLLEN>(m.c.size()), &m.cLen),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(stmt, n++, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &m.nothing, 0,
                               &m.nothingLen),
              SQL_SUCCESS);
  }
  // Expects the input a = 7 and v = "abc". 7 * 1.5 is 10.5, shown as "10.50" at scale 2, five
  // characters. Appending '!' makes four characters. 20000 zero bytes are 40000 hex digits, each
  // turned into 'x'.
  void expectMixedOutputs(const Mixed& m) {
    EXPECT_STREQ(m.d, "10.50");
    EXPECT_EQ(m.dLen, 5);
    EXPECT_STREQ(m.v, "abc!");
    EXPECT_EQ(m.vLen, 4);
    EXPECT_STREQ(m.ts, "2024-03-05 13:05:09.123456");
    EXPECT_EQ(m.tsLen, 26);
    EXPECT_EQ(m.cLen, 40000);
    EXPECT_EQ(std::string(m.c.data()), std::string(40000, 'x'));
    // A NULL output: SQL_NULL_DATA, the buffer as it was.
    EXPECT_EQ(m.nothingLen, SQL_NULL_DATA);
    EXPECT_EQ(m.nothing, 5);
  }

  // Reads the current result set as text, a NULL as the word "NULL". The column count is taken
  // afresh because it changes from one set to the next. The loop ends at the first fetch that is
  // not SQL_SUCCESS, and a cell holds at most 127 characters.
  std::vector<std::vector<std::string>> fetchAll() {
    std::vector<std::vector<std::string>> rows;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    while (SQLFetch(stmt) == SQL_SUCCESS) {
      std::vector<std::string> row;
      for (SQLSMALLINT k = 1; k <= columns; ++k) {
        char buffer[128] = {};
        SQLLEN ind = 0;
        EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, k, SQL_C_CHAR, buffer, sizeof buffer, &ind))) << state();
        row.push_back(ind == SQL_NULL_DATA ? "NULL" : buffer);
      }
      rows.push_back(row);
    }
    return rows;
  }
};

TEST_F(CallDm, OutputParametersComeBackWithTheirLengthsUnderBothForms) {
  for (bool rv : {false, true}) {
    SCOPED_TRACE(rv ? "{?=call}" : "{call}");
    Mixed m;
    ASSERT_EQ(prepare(rv ? "{?=call QGPL.MIXED(?,?,?,?,?,?)}" : "{call QGPL.MIXED(?,?,?,?,?,?)}"), SQL_SUCCESS)
        << state();
    bindMixed(m, rv);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
    if (rv) {
      // The procedure returns :A + 100, with a = 7.
      EXPECT_EQ(m.ret, 107);
      EXPECT_EQ(m.retLen, 4);
    }
    expectMixedOutputs(m);
    // The execute asked for the output row.
    std::vector<zeltest::Json> executes = sim.frames("in", "0x1805");
    ASSERT_FALSE(executes.empty());
    // Requests of both rounds pile up in the simulator, so the last one belongs to this execute.
    EXPECT_NE(std::stoul(executes.back()["bitmap"].str(), nullptr, 16) & 0x04000000u, 0u);
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    // No result set: SQLMoreResults ends, SQLFetch has no cursor (the
    // Driver Manager answers that itself, with HY010).
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
    EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
    EXPECT_TRUE(state() == "24000" || state() == "HY010") << state();
    // Drops the addresses of this round's m before it goes out of scope; the next round also
    // numbers its parameters differently.
    ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  }
}

TEST_F(CallDm, AShortBufferCutsAnOutputAndAnUnboundInoutIsLeftAlone) {
  Mixed m;
  ASSERT_EQ(prepare("{call QGPL.MIXED(?,?,?,?,?,?)}"), SQL_SUCCESS) << state();
  // Three bytes hold "ab" and the NUL, while the length still reports the four characters of
  // "abc!".
  bindMixed(m, false, 3);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS_WITH_INFO) << state();
  EXPECT_EQ(state(), "01004");
  EXPECT_STREQ(m.v, "ab");
  EXPECT_EQ(m.vLen, 4);

  // The INOUT parameter bound without a buffer (a NULL input): its
  // indicator is not touched, the others get their values.
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  Mixed n;
  // The statement stays prepared after the reset, so only the parameters are bound again; the call
  // for parameter 3 below then replaces one of them.
  bindMixed(n, false);
  SQLLEN inputLen = SQL_NULL_DATA;
  ASSERT_EQ(SQLBindParameter(stmt, 3, SQL_PARAM_INPUT_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, nullptr, 0, &inputLen),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
  EXPECT_EQ(inputLen, SQL_NULL_DATA);
  EXPECT_STREQ(n.d, "10.50");
}

TEST_F(CallDm, ThreeResultSetsAreWalkedWithMoreResults) {
  SQLINTEGER n = 2;
  SQLLEN nLen = 0;
  ASSERT_EQ(prepare("{call QGPL.THREESETS(?)}"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, &nLen), SQL_SUCCESS);
  // The second round shows that the statement can be executed again, without a new prepare or
  // bind, once SQLMoreResults has reported the end.
  for (int round = 0; round < 2; ++round) {
    SCOPED_TRACE(round);
    ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
    SQLLEN count = 0;
    EXPECT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
    // The row count of a result set is not known in advance, hence -1.
    EXPECT_EQ(count, -1);

    SQLSMALLINT columns = 0;
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 1);
    EXPECT_EQ(fetchAll(), (std::vector<std::vector<std::string>>{{"1"}}));

    // Counted first because requests from earlier sets and rounds are still listed; SQLMoreResults
    // must add a new one.
    const size_t closes = sim.frames("in", "0x180A").size();
    ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << state();
    std::vector<zeltest::Json> close = sim.frames("in", "0x180A");
    ASSERT_GT(close.size(), closes);
    EXPECT_EQ(close.back()["items"][0]["value"].num(), 0xF2);
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 2);
    SQLWCHAR name[32] = {};
    SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_EQ(SQLDescribeColW(stmt, 2, name, 32, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name), nameLength), u"C_VARCHAR");
    // The description must be that of the second set: the row with ID 2 fills all 40 characters.
    EXPECT_EQ(size, 40u);
    EXPECT_EQ(fetchAll(), (std::vector<std::vector<std::string>>{{"1", "Hello, world"}, {"2", "0123456789012345678901234567890123456789"}}));

    ASSERT_EQ(SQLMoreResults(stmt), SQL_SUCCESS) << state();
    ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
    EXPECT_EQ(columns, 3);
    ASSERT_EQ(SQLDescribeColW(stmt, 3, name, 32, &nameLength, &type, &size, &digits, &nullable), SQL_SUCCESS);
    EXPECT_EQ(type, SQL_TYPE_DATE);
    // CHAR data keeps its trailing blanks up to the column's ten characters.
    EXPECT_EQ(fetchAll(), (std::vector<std::vector<std::string>>{{"123456", "Hello     ", "2024-03-05"}}));
    EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
  }
}

TEST_F(CallDm, TheErrorsOfACall) {
  // An unknown procedure.
  EXPECT_EQ(exec("CALL QGPL.NOSUCH(1)"), SQL_ERROR);
  EXPECT_EQ(state(), "42S02");
  // An execute reply without the output row.
  Mixed m;
  ASSERT_EQ(prepare("{call QGPL.MIXED(?,?,?,?,?,?)}"), SQL_SUCCESS) << state();
  bindMixed(m, false);
  bool ok = false;
  // The fault replaces the reply to one 0x1805 request. It reports success, but without the output
  // row the execute cannot fill the bound buffers and has to fail.
  sim.control("fault 0x1805 class=0 rc=0 times=1", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(SQLExecute(stmt), SQL_ERROR);
  EXPECT_EQ(state(), "HY000");
  // m is gone before the fixture is torn down, so its addresses are unbound here.
  ASSERT_EQ(SQLFreeStmt(stmt, SQL_RESET_PARAMS), SQL_SUCCESS);

  // A signalled error: its SQLSTATE and its text, over a connection that
  // reports the host's own SQLSTATEs.
  dmtest::Connection vex;
  // A second connection to the same simulator, so the option leaves the fixture's own connection
  // as it was.
  ASSERT_TRUE(SQL_SUCCEEDED(vex.driverConnect(dmtest::connectString(sim, "VEXSQLStates=1;")))) << vex.state();
  SQLHSTMT s = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, vex.dbc, &s), SQL_SUCCESS);
  std::u16string call = wide("CALL QGPL.FAILS");
  EXPECT_EQ(SQLExecDirectW(s, reinterpret_cast<SQLWCHAR*>(call.data()), SQL_NTS), SQL_ERROR);
  std::vector<dmtest::Record> records = dmtest::records(SQL_HANDLE_STMT, s);
  ASSERT_FALSE(records.empty());
  EXPECT_EQ(records[0].state, "22023");
  // The native error is the code signalled by the procedure's step, with its sign.
  EXPECT_EQ(records[0].native, -302);
  EXPECT_NE(records[0].text.find("The value is out of range for the demo"), std::string::npos) << records[0].text;
  SQLFreeHandle(SQL_HANDLE_STMT, s);
}

TEST_F(CallDm, ACallWithoutResultSetsIsExecutedAndEnds) {
  // The procedure's UPDATE gives the caller no result to walk: the call succeeds and the first
  // SQLMoreResults already ends.
  ASSERT_EQ(exec("CALL QGPL.NOSETS"), SQL_SUCCESS) << state();
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
  EXPECT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_TRUE(state() == "24000" || state() == "HY010") << state();
}

}  // namespace

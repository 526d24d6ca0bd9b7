// Describing results through the Driver Manager against the simulator:
// SQLDescribeColW and SQLColAttributeW for every host type of the sample,
// the options that change what is reported (ODBC 2, ConvertDateTimeToChar,
// MapDecimalFloatDescribe, DelimitNames, ExtendedColInfo), name buffers
// that are too short; SQLNumResultCols, SQLRowCount, SQLMoreResults,
// SQLSetPos and SQLBulkOperations.
#include <cstring>

#include "tests/dm/fetch_support.h"

using fetchdm::FetchDm;

namespace {

// One column as SQLDescribeColW answers it. The zero defaults are what a test compares against
// when the call fails and writes nothing.
struct Described {
  std::string name;
  SQLSMALLINT type = 0;
  SQLULEN size = 0;
  SQLSMALLINT digits = 0;
  SQLSMALLINT nullable = 0;
};

class Describe : public FetchDm {
 protected:
  // Columns count from 1. The call is checked with EXPECT, so a failure is recorded and the caller
  // still gets a Described. Only SQL_SUCCESS passes: a cut name, which comes with
  // SQL_SUCCESS_WITH_INFO, fails here.
  Described describe(SQLUSMALLINT column) {
    Described d;
    SQLWCHAR name[130] = {};
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLDescribeColW(stmt, column, name, 130, &length, &d.type, &d.size, &d.digits, &d.nullable),
              SQL_SUCCESS)
        << column << " " << state();
    // Keeps the low byte of each UTF-16 unit, which is enough for the ASCII names used here.
    for (SQLSMALLINT i = 0; i < length; ++i) d.name += static_cast<char>(name[i]);
    return d;
  }
  SQLLEN number(SQLUSMALLINT column, SQLUSMALLINT field) {
    // No expected value in these tests is -7777, so a call that reports success without writing
    // the number still fails the comparison.
    SQLLEN v = -7777;
    EXPECT_EQ(SQLColAttributeW(stmt, column, field, nullptr, 0, nullptr, &v), SQL_SUCCESS) << field << " " << state();
    return v;
  }
  std::string text(SQLUSMALLINT column, SQLUSMALLINT field) {
    SQLWCHAR buffer[130] = {};
    SQLSMALLINT length = 0;
    // SQLColAttributeW measures the buffer in bytes where SQLDescribeColW counts characters, hence
    // sizeof here and 130 in describe(). The length comes back in bytes too: "C_INTEGER" gives 18,
    // and the loop below takes 18 / 2 = 9 units.
    EXPECT_EQ(SQLColAttributeW(stmt, column, field, buffer, sizeof buffer, &length, nullptr), SQL_SUCCESS)
        << field << " " << state();
    std::string s;
    for (SQLSMALLINT i = 0; i < length / 2; ++i) s += static_cast<char>(buffer[i]);
    return s;
  }
};

// A connection with options of its own.
class DescribeWith : public Describe {
 protected:
  // Hands FetchDm the extra connection keywords. The derived fixtures fill `more` in their
  // constructors because GoogleTest runs SetUp only after construction, so the text is there by
  // then.
  std::string connectMore() const override { return more; }
  std::string more;
};

class DescribeDateTimeAsChar : public DescribeWith {
 protected:
  DescribeDateTimeAsChar() { more = "ConvertDateTimeToChar=7;MapDecimalFloatDescribe=3"; }
};
class DescribeDelimited : public DescribeWith {
 protected:
  DescribeDelimited() { more = "DelimitNames=1;ExtendedColInfo=1"; }
};

}  // namespace

// Every column of ALLTYPES: SQLDescribeColW's type, size, digits and
// nullability, and SQLColAttributeW's octet length, display size,
// precision, scale, unsigned and updatable.
TEST_F(Describe, EveryHostTypeOfTheSample) {
  // SELECT * makes the order of ALLTYPES' columns the order of the table below: a column added to
  // the sample needs its line at the same place.
  ASSERT_EQ(exec("SELECT * FROM ALLTYPES"), SQL_SUCCESS) << state();
  struct Column {
    const char* name;
    SQLSMALLINT type;
    SQLULEN size;
    SQLSMALLINT digits, nullable;
    // Expected from SQLColAttributeW. DECIMAL(15,2) has octet length 17: 15 digits, a sign and a
    // point. Binary columns display two hex digits a byte, so 8 bytes show as 16. The graphic
    // types count characters in size and display but bytes in octet length and precision: 10
    // characters are 20. A date or timestamp has the octet length of its C structure, 6 or 16, and
    // its display size is that of its text. C_CHARBIT and C_BINARY share a type and differ in
    // unsigned.
    SQLLEN octet, display, precision, scale, unsignedness, updatable;
  } columns[] = {
      {"ID", SQL_INTEGER, 10, 0, 0, 4, 11, 10, 0, 0, 1},
      {"C_SMALLINT", SQL_SMALLINT, 5, 0, 1, 2, 6, 5, 0, 0, 1},
      {"C_INTEGER", SQL_INTEGER, 10, 0, 1, 4, 11, 10, 0, 0, 1},
      {"C_BIGINT", SQL_BIGINT, 20, 0, 1, 8, 20, 20, 0, 0, 1},
      {"C_REAL", SQL_REAL, 7, 0, 1, 4, 13, 7, 0, 0, 1},
      {"C_DOUBLE", SQL_DOUBLE, 15, 0, 1, 8, 22, 15, 0, 0, 1},
      {"C_DEC15", SQL_DECIMAL, 15, 2, 1, 17, 17, 15, 2, 0, 1},
      {"C_DEC31", SQL_DECIMAL, 31, 10, 1, 33, 33, 31, 10, 0, 1},
      {"C_NUMERIC", SQL_NUMERIC, 9, 3, 1, 11, 11, 9, 3, 0, 1},
      {"C_DECFLOAT16", SQL_VARCHAR, 16, 0, 1, 8, 23, 16, 0, 0, 1},
      {"C_DECFLOAT34", SQL_VARCHAR, 34, 0, 1, 16, 42, 34, 0, 0, 1},
      {"C_CHAR", SQL_CHAR, 10, 0, 1, 10, 10, 10, 0, 1, 1},
      {"C_VARCHAR", SQL_VARCHAR, 40, 0, 1, 40, 40, 40, 0, 1, 1},
      {"C_CHARBIT", SQL_BINARY, 8, 0, 1, 8, 16, 8, 0, 1, 1},
      {"C_BINARY", SQL_BINARY, 8, 0, 1, 8, 16, 8, 0, 0, 1},
      {"C_VARBINARY", SQL_VARBINARY, 16, 0, 1, 16, 32, 16, 0, 0, 1},
      {"C_GRAPHIC", SQL_WCHAR, 10, 0, 1, 20, 10, 20, 0, 1, 1},
      {"C_VARGRAPHIC", SQL_WVARCHAR, 40, 0, 1, 80, 40, 80, 0, 1, 1},
      {"C_DATE", SQL_TYPE_DATE, 10, 0, 1, 6, 10, 10, 0, 1, 1},
      {"C_TIME", SQL_TYPE_TIME, 8, 0, 1, 6, 8, 8, 0, 1, 1},
      {"C_TIMESTAMP", SQL_TYPE_TIMESTAMP, 26, 6, 1, 16, 26, 26, 6, 1, 1},
      {"C_DATALINK", SQL_VARCHAR, 200, 0, 1, 200, 200, 200, 0, 1, 1},
      {"C_ROWID", SQL_VARBINARY, 40, 0, 1, 40, 80, 40, 0, 1, 1},
  };
  SQLSMALLINT count = 0;
  ASSERT_EQ(SQLNumResultCols(stmt, &count), SQL_SUCCESS);
  // ASSERT, because the loop runs to `count` and indexes `columns` with it: a larger count would
  // read past the table.
  ASSERT_EQ(count, static_cast<SQLSMALLINT>(std::size(columns)));
  for (SQLUSMALLINT i = 1; i <= count; ++i) {
    const Column& e = columns[i - 1];
    Described d = describe(i);
    EXPECT_EQ(d.name, e.name);
    EXPECT_EQ(d.type, e.type) << e.name;
    EXPECT_EQ(d.size, e.size) << e.name;
    EXPECT_EQ(d.digits, e.digits) << e.name;
    EXPECT_EQ(d.nullable, e.nullable) << e.name;
    EXPECT_EQ(number(i, SQL_DESC_OCTET_LENGTH), e.octet) << e.name;
    EXPECT_EQ(number(i, SQL_DESC_DISPLAY_SIZE), e.display) << e.name;
    EXPECT_EQ(number(i, SQL_DESC_PRECISION), e.precision) << e.name;
    EXPECT_EQ(number(i, SQL_DESC_SCALE), e.scale) << e.name;
    EXPECT_EQ(number(i, SQL_DESC_UNSIGNED), e.unsignedness) << e.name;
    EXPECT_EQ(number(i, SQL_DESC_UPDATABLE), e.updatable) << e.name;
    // The concise type has to agree with SQLDescribeColW, for dates and times too, where
    // SQL_DESC_TYPE would give the general SQL_DATETIME.
    EXPECT_EQ(number(i, SQL_DESC_CONCISE_TYPE), e.type) << e.name;
    EXPECT_EQ(text(i, SQL_DESC_NAME), e.name);
  }
  // Columns that are not there.
  SQLWCHAR name[8];
  SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  // One past the last column: 24 for the 23 of ALLTYPES.
  EXPECT_EQ(SQLDescribeColW(stmt, count + 1, name, 8, &length, &type, &size, &digits, &nullable), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
  SQLLEN v = 0;
  EXPECT_EQ(SQLColAttributeW(stmt, count + 1, SQL_DESC_TYPE, nullptr, 0, nullptr, &v), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
}

TEST_F(Describe, ANameTooLongForItsBuffer) {
  ASSERT_EQ(exec("SELECT N AS ABCDEFGH FROM (SELECT 1 AS N)"), SQL_SUCCESS) << state();
  SQLWCHAR name[8];
  // Fills each unit with 0x7F7F, so that what the driver leaves alone can be told from what it
  // writes, the terminator included.
  std::memset(name, 0x7F, sizeof name);
  SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
  SQLULEN size = 0;
  // Room for five characters holds four letters and the terminator. The length reported is still
  // that of the whole name, 8, from which an application can size its next buffer.
  EXPECT_EQ(SQLDescribeColW(stmt, 1, name, 5, &length, &type, &size, &digits, &nullable), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01004");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(name)), u"ABCD");
  // No room at all: nothing is copied, the length is still whole.
  std::memset(name, 0x7F, sizeof name);
  // The pointer is valid but the buffer length is 0, so even a terminator would be too much:
  // name[0] must keep its fill.
  EXPECT_EQ(SQLDescribeColW(stmt, 1, name, 0, &length, &type, &size, &digits, &nullable), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01004");
  EXPECT_EQ(length, 8);
  EXPECT_EQ(name[0], 0x7F7F);
}

TEST_F(DescribeDateTimeAsChar, DatesAndTimesAsCharAndDecimalFloatAsDouble) {
  ASSERT_EQ(exec("SELECT C_DATE, C_TIME, C_TIMESTAMP, C_DECFLOAT16 FROM ALLTYPES"), SQL_SUCCESS) << state();
  // The sizes are those of the date, time and timestamp types themselves; the option changes the
  // type alone.
  const SQLULEN sizes[] = {10, 8, 26};
  for (SQLUSMALLINT i = 1; i <= 3; ++i) {
    Described d = describe(i);
    EXPECT_EQ(d.type, SQL_CHAR) << d.name;
    EXPECT_EQ(d.size, sizes[i - 1]) << d.name;
  }
  // Without the option this column is SQL_VARCHAR. As SQL_DOUBLE it keeps the 16 digits of the
  // DECFLOAT as its size, not the 15 of a real DOUBLE column.
  EXPECT_EQ(describe(4).type, SQL_DOUBLE);
  EXPECT_EQ(describe(4).size, 16u);
}

TEST_F(DescribeDelimited, DelimitedNamesAndExtendedColumnInformation) {
  // Three cases: an alias that needs its quotes, for its blank and small letters, one that does
  // not, and an expression without an alias.
  std::u16string sql = fetchdm::wide("SELECT C_INTEGER AS \"my col\", C_CHAR AS LABELLED, C_INTEGER + 1 FROM ALLTYPES");
  // Prepared and never executed, so names and base columns have to be known from the prepare
  // alone.
  ASSERT_EQ(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS) << state();
  // The quotes are part of the reported name. LABELLED, an ordinary identifier, comes back bare
  // under the same option.
  EXPECT_EQ(describe(1).name, "\"my col\"");
  EXPECT_EQ(describe(2).name, "LABELLED");
  EXPECT_EQ(text(1, SQL_DESC_BASE_COLUMN_NAME), "C_INTEGER");
  EXPECT_EQ(text(2, SQL_DESC_BASE_COLUMN_NAME), "C_CHAR");
  EXPECT_EQ(text(2, SQL_DESC_BASE_TABLE_NAME), "ALLTYPES");
  EXPECT_EQ(text(2, SQL_DESC_LABEL), "LABELLED");
  // An expression has no base column.
  EXPECT_EQ(text(3, SQL_DESC_BASE_COLUMN_NAME), "");
  EXPECT_EQ(number(3, SQL_DESC_UNNAMED), SQL_UNNAMED);
}

// Sets up its own simulator and connection in place of the fixture, because the ODBC version
// belongs to the environment and has to be set before connecting.
TEST(DescribeOdbc2App, WideTypesAreReportedNarrow) {
  zeltest::HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  dmtest::Connection c(SQL_OV_ODBC2);
  ASSERT_TRUE(SQL_SUCCEEDED(c.driverConnect(dmtest::connectString(sim)))) << c.state();
  SQLHSTMT stmt = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt), SQL_SUCCESS);
  std::u16string sql = fetchdm::wide("SELECT C_GRAPHIC, C_VARGRAPHIC, C_VARCHAR FROM ALLTYPES");
  ASSERT_EQ(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(sql.data()), SQL_NTS), SQL_SUCCESS);
  // ODBC 2 has no wide character types, so the two graphic columns, SQL_WCHAR and SQL_WVARCHAR to
  // an ODBC 3 application, take their narrow counterparts. C_VARCHAR is the control: its type is
  // the same in both.
  const SQLSMALLINT expected[] = {SQL_CHAR, SQL_VARCHAR, SQL_VARCHAR};
  for (SQLUSMALLINT i = 1; i <= 3; ++i) {
    SQLWCHAR name[32];
    SQLSMALLINT length = 0, type = 0, digits = 0, nullable = 0;
    SQLULEN size = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLDescribeColW(stmt, i, name, 32, &length, &type, &size, &digits, &nullable)));
    EXPECT_EQ(type, expected[i - 1]) << i;
  }
  // Freed while the connection still exists; `c` is destroyed only at the end of the scope.
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

TEST_F(Describe, RowCountsMoreResultsSetPosAndBulkOperations) {
  numbered("R", 5);
  SQLLEN count = 0;
  // R holds N from 1 to 5, so the condition takes exactly three rows.
  ASSERT_EQ(exec("UPDATE R SET T = 'x' WHERE N <= 3"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 3);
  // Starts at 7 so that the 0 of a statement without a result set has to be written by the call.
  SQLSMALLINT columns = 7;
  ASSERT_EQ(SQLNumResultCols(stmt, &columns), SQL_SUCCESS);
  EXPECT_EQ(columns, 0);

  // A forward-only query: no count before its end.
  ASSERT_EQ(exec("SELECT N FROM R ORDER BY N"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, -1);
  // SQLSetPos and SQLGetData need a current row, which this fetch provides. The rowset has its
  // default size of one.
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLSetPos(stmt, 1, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << state();
  // Neither positioning nor refreshing moves the cursor or uses up a column: SQLGetData below
  // still reads N = 1.
  EXPECT_EQ(SQLSetPos(stmt, 1, SQL_REFRESH, SQL_LOCK_NO_CHANGE), SQL_SUCCESS) << state();
  SQLINTEGER n = 0;
  SQLLEN ind = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 4, &ind), SQL_SUCCESS);
  EXPECT_EQ(n, 1);
  for (SQLUSMALLINT op : {SQL_UPDATE, SQL_DELETE}) {
    EXPECT_EQ(SQLSetPos(stmt, 1, op, SQL_LOCK_NO_CHANGE), SQL_ERROR) << op;
    EXPECT_EQ(state(), "HYC00") << op;
  }
  // Row 2 lies outside a rowset of one row.
  EXPECT_EQ(SQLSetPos(stmt, 2, SQL_POSITION, SQL_LOCK_NO_CHANGE), SQL_ERROR);
  const std::string s = state();
  EXPECT_TRUE(s == "HYC00" || s == "HY107") << s;  // the Driver Manager may answer first
  EXPECT_EQ(SQLBulkOperations(stmt, SQL_ADD), SQL_ERROR);
  EXPECT_EQ(state(), "HYC00");

  // SQLMoreResults ends the query's results; the statement runs again.
  EXPECT_EQ(SQLMoreResults(stmt), SQL_NO_DATA);
  // No SQLCloseCursor comes before this: SQLMoreResults has closed the cursor, and an open one
  // would make the execution fail.
  ASSERT_EQ(exec("SELECT N FROM R ORDER BY N"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &n, 4, &ind), SQL_SUCCESS);
  EXPECT_EQ(n, 1);
}

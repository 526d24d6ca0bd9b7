// Parameters through the Driver Manager: a value of every C type class
// into a column of every host type of the sample, read back from the
// database file; the marker descriptor's field lengths; arrays of
// parameters with their statuses; data at execution; and hostile input.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "tests/dm/exec_support.h"

using exectest::Session;

namespace {

// The field lengths of the last marker descriptor the host received.
std::vector<int64_t> lastFieldLengths(const Session& s) {
  std::vector<int64_t> out;
  std::vector<zeltest::Json> pmd = s.sim.frames("in", "0x1E00");
  if (pmd.empty()) return out;
  for (const zeltest::Json& f : pmd.back()["items"][0]["value"]["fields"].elements()) out.push_back(f["length"].num());
  return out;
}

// The text a column of the sample holds, as SQLite gives it: numbers as
// their text, blobs as hex, NULL as "null".
std::string stored(const zeltest::Json& v) {
  switch (v.kind()) {
    case zeltest::Json::Kind::Null: return "null";
    case zeltest::Json::Kind::String: return v.str();
    case zeltest::Json::Kind::Number: {
      if (v.real() == static_cast<double>(v.num())) return std::to_string(v.num());
      char text[64];
      std::snprintf(text, sizeof text, "%.17g", v.real());
      return text;
    }
    default: return "?";
  }
}

}  // namespace

// One row of ALLTYPES per pair of C type and host type; each value is read
// back from the database file.
TEST(ExecParams, EveryCTypeClassIntoEveryHostType) {
  Session s;
  ASSERT_TRUE(s.ready());
  signed char tiny = -5;
  unsigned char bit = 1;
  short shortValue = 1234;
  SQLINTEGER longValue = 123456;
  SQLBIGINT big = 1234567890123;
  SQLUBIGINT ubig = 9000000000000000000ull;
  float real = 1.5f;
  double dbl = 3.25;
  SQL_NUMERIC_STRUCT numeric{};
  numeric.precision = 15;
  numeric.scale = 2;
  numeric.sign = 1;
  numeric.val[0] = 0x87;  // 1234567 = 0x12D687, little-endian
  numeric.val[1] = 0xD6;
  numeric.val[2] = 0x12;
  SQL_DATE_STRUCT date{2024, 3, 5};
  SQL_TIME_STRUCT time{13, 5, 9};
  SQL_TIMESTAMP_STRUCT stamp{2024, 3, 5, 13, 5, 9, 123456000};
  char text[] = "Hello";
  char decimalText[] = "-12.300";
  char dateText[] = "2024-03-05";
  const char16_t wideText[] = u"Gr\u00fc\u00dfe";
  const char16_t wideVaried[] = u"\u00dcn\u00efc\u00f6d\u00e9";
  const char16_t cafe[] = u"Caf\u00e9";
  unsigned char bytes[] = {0x01, 0x02, 0xFF};
  struct Case {
    const char* column;
    SQLSMALLINT cType, sqlType;
    SQLULEN size;
    SQLSMALLINT digits;
    void* value;
    SQLLEN length;
    const char* expected;
  } cases[] = {
      {"C_SMALLINT", SQL_C_STINYINT, SQL_SMALLINT, 0, 0, &tiny, 0, "-5"},
      {"C_SMALLINT", SQL_C_SSHORT, SQL_SMALLINT, 0, 0, &shortValue, 0, "1234"},
      {"C_SMALLINT", SQL_C_BIT, SQL_SMALLINT, 0, 0, &bit, 0, "1"},
      {"C_INTEGER", SQL_C_SLONG, SQL_INTEGER, 0, 0, &longValue, 0, "123456"},
      {"C_BIGINT", SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &big, 0, "1234567890123"},
      {"C_DEC31", SQL_C_UBIGINT, SQL_DECIMAL, 31, 10, &ubig, 0, "9000000000000000000.0000000000"},
      {"C_REAL", SQL_C_FLOAT, SQL_REAL, 0, 0, &real, 0, "1.5"},
      {"C_DOUBLE", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &dbl, 0, "3.25"},
      {"C_DEC15", SQL_C_NUMERIC, SQL_DECIMAL, 15, 2, &numeric, 0, "12345.67"},
      {"C_NUMERIC", SQL_C_CHAR, SQL_NUMERIC, 9, 3, decimalText, SQL_NTS, "-12.300"},
      {"C_DECFLOAT16", SQL_C_CHAR, SQL_DECIMAL, 16, 0, decimalText, SQL_NTS, "-12.300"},
      {"C_DECFLOAT34", SQL_C_DOUBLE, SQL_DOUBLE, 0, 0, &dbl, 0, "3.25"},
      {"C_CHAR", SQL_C_CHAR, SQL_CHAR, 10, 0, text, SQL_NTS, "Hello"},
      {"C_VARCHAR", SQL_C_WCHAR, SQL_VARCHAR, 40, 0, const_cast<char16_t*>(cafe), SQL_NTS, "Caf\xc3\xa9"},
      {"C_GRAPHIC", SQL_C_WCHAR, SQL_WCHAR, 10, 0, const_cast<char16_t*>(wideText), SQL_NTS, "Gr\xc3\xbc\xc3\x9f" "e"},
      {"C_VARGRAPHIC", SQL_C_WCHAR, SQL_WVARCHAR, 40, 0, const_cast<char16_t*>(wideVaried), SQL_NTS,
       "\xc3\x9cn\xc3\xaf" "c\xc3\xb6" "d\xc3\xa9"},
      {"C_VARBINARY", SQL_C_BINARY, SQL_VARBINARY, 16, 0, bytes, 3, "0102FF"},
      // CHAR FOR BIT DATA is padded with the EBCDIC blank.
      {"C_CHARBIT", SQL_C_BINARY, SQL_BINARY, 8, 0, bytes, 3, "0102FF4040404040"},
      {"C_DATE", SQL_C_TYPE_DATE, SQL_TYPE_DATE, 0, 0, &date, 0, "2024-03-05"},
      {"C_TIME", SQL_C_TYPE_TIME, SQL_TYPE_TIME, 0, 0, &time, 0, "13:05:09"},
      {"C_TIMESTAMP", SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &stamp, 0, "2024-03-05 13:05:09.123456"},
      // A DATE marker bound as SQL_CHAR travels as text.
      {"C_DATE", SQL_C_CHAR, SQL_CHAR, 10, 0, dateText, SQL_NTS, "2024-03-05"},
      {"C_VARCHAR", SQL_C_CHAR, SQL_VARCHAR, 40, 0, text, SQL_NULL_DATA, "null"},
  };
  int id = 100;
  for (const Case& c : cases) {
    SQLHSTMT st = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, s.c.dbc, &st), SQL_SUCCESS);
    ASSERT_EQ(s.prepare(std::string("INSERT INTO ALLTYPES (ID, ") + c.column + ") VALUES (?, ?)", st), SQL_SUCCESS)
        << c.column << " " << s.state(st);
    SQLINTEGER key = ++id;
    SQLLEN length = c.length;
    ASSERT_EQ(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &key, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(st, 2, SQL_PARAM_INPUT, c.cType, c.sqlType, c.size, c.digits, c.value, 64, &length),
              SQL_SUCCESS);
    EXPECT_EQ(SQLExecute(st), SQL_SUCCESS) << c.column << " " << c.cType << " " << s.state(st);
    SQLFreeHandle(SQL_HANDLE_STMT, st);
    zeltest::Json row = s.rows("SELECT " + std::string(c.column) + " FROM ALLTYPES WHERE ID = " + std::to_string(key));
    ASSERT_EQ(row.size(), 1u) << c.column;
    EXPECT_EQ(stored(row[0][0]), c.expected) << c.column << " " << c.cType;
  }
}

// Long varying parameters follow their data once the host described 500
// bytes or more, and the descriptor goes again at each execution; shorter
// ones always travel at their declared length.
TEST(ExecParams, MarkerDescriptorFollowsLongVaryingData) {
  Session s;
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE V (LONGV VARCHAR(1000), SHORTV VARCHAR(100))");
  ASSERT_EQ(s.prepare("INSERT INTO V VALUES (?, ?)"), SQL_SUCCESS);
  char longValue[1001] = "abc";
  char shortValue[101] = "xy";
  SQLLEN nts = SQL_NTS;
  ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 1000, 0, longValue, 1001, &nts),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 100, 0, shortValue, 101, &nts),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.state();
  EXPECT_EQ(lastFieldLengths(s), (std::vector<int64_t>{5, 102}));
  std::strcpy(longValue, "abcdefgh");
  ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.state();
  EXPECT_EQ(s.requests("0x1E00"), 2u);
  EXPECT_EQ(lastFieldLengths(s), (std::vector<int64_t>{10, 102}));
  EXPECT_EQ(s.rows("SELECT LONGV FROM V ORDER BY rowid DESC LIMIT 1")[0][0].str(), "abcdefgh");
}

TEST(ExecParams, ArraysColumnWiseAndRowWise) {
  for (bool rowWise : {false, true}) {
    Session s;
    ASSERT_TRUE(s.ready());
    s.run("CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)");
    struct Row {
      SQLINTEGER id;
      SQLLEN indicator;
    } rows[3] = {{1, 0}, {2, 0}, {3, 0}};
    SQLINTEGER ids[3] = {1, 2, 3};
    SQLUSMALLINT status[3] = {9, 9, 9};
    SQLULEN processed = 0;
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0), SQL_SUCCESS);
    ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0), SQL_SUCCESS);
    if (rowWise) {
      ASSERT_EQ(SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0),
                SQL_SUCCESS);
      ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0,
                                 &rows[0].indicator),
                SQL_SUCCESS);
    } else {
      ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
                SQL_SUCCESS);
    }
    EXPECT_EQ(s.exec("INSERT INTO A VALUES (?)"), SQL_SUCCESS) << s.state();
    EXPECT_EQ(s.rowCount(), 3);
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 3), (std::vector<SQLUSMALLINT>{0, 0, 0}));
    EXPECT_EQ(processed, 3u);
    std::vector<zeltest::Json> data = dmtest::requestItems(s.sim, "0x1805", "0x381F");
    ASSERT_EQ(data.size(), 1u);
    EXPECT_EQ(data[0]["ll"].num(), 6 + 38) << rowWise;
    EXPECT_EQ(data[0]["value"]["rows"].num(), 3);
    EXPECT_EQ(s.count("A"), 3u);
  }
}

// Row-wise rows packed as some applications lay them out (pyodbc's
// executemany among them): lengths and indicators on no 8-byte boundary are
// read whole, and a NULL among them is sent as NULL.
TEST(ExecParams, RowWiseArrayWithUnalignedLengths) {
  Session s;
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE P (ID INTEGER, NAME VARCHAR(10))");
#pragma pack(push, 1)
  struct Row {
    SQLINTEGER id;
    SQLLEN idIndicator;
    char name[6];
    SQLLEN nameLength;
  } rows[3] = {{1, 0, "one", 3}, {2, 0, "two", SQL_NULL_DATA}, {3, 0, "three", SQL_NTS}};
#pragma pack(pop)
  SQLUSMALLINT status[3] = {9, 9, 9};
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0);
  SQLLEN* idIndicator = &rows[0].idIndicator;
  SQLLEN* nameLength = &rows[0].nameLength;
  ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &rows[0].id, 0, idIndicator),
            SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, rows[0].name, 6, nameLength),
            SQL_SUCCESS);
  EXPECT_EQ(s.exec("INSERT INTO P VALUES (?, ?)"), SQL_SUCCESS) << s.state();
  EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 3), (std::vector<SQLUSMALLINT>{0, 0, 0}));
  zeltest::Json stored = s.rows("SELECT ID, NAME FROM P ORDER BY ID");
  ASSERT_EQ(stored.size(), 3u);
  EXPECT_EQ(stored[0][1].str(), "one");
  EXPECT_TRUE(stored[1][1].isNull());
  EXPECT_EQ(stored[2][1].str(), "three");
}

// A failing row of an array: the rows before it succeeded, it failed, the
// rest were not used; the work before it stays in the open transaction.
TEST(ExecParams, ArrayFailingInItsSecondRow) {
  Session s;
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE A (ID INTEGER NOT NULL PRIMARY KEY)");
  s.run("INSERT INTO A VALUES (2)");
  ASSERT_EQ(s.c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
  SQLINTEGER ids[3] = {1, 2, 3};
  SQLUSMALLINT status[3] = {9, 9, 9};
  SQLULEN processed = 0;
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(3), 0);
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(s.exec("INSERT INTO A VALUES (?)"), SQL_ERROR);
  EXPECT_EQ(s.state(), "23000");
  EXPECT_EQ(s.native(), -803);
  EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 3),
            (std::vector<SQLUSMALLINT>{SQL_PARAM_SUCCESS, SQL_PARAM_ERROR, SQL_PARAM_UNUSED}));
  EXPECT_EQ(processed, 2u);
  EXPECT_EQ(s.count("A"), 1u);  // row 1 waits in the open transaction
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.c.dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(s.count("A"), 2u);

  // An UPDATE cannot take an array: nothing is sent.
  const size_t mark = s.requestIds().size();
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(2), 0);
  ASSERT_EQ(s.prepare("UPDATE A SET ID = ID + 100 WHERE ID = ?"), SQL_SUCCESS);
  const size_t afterPrepare = s.requestIds().size();
  EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
  EXPECT_EQ(s.state(), "HYC00");
  EXPECT_EQ(s.requestIds().size(), afterPrepare);
  EXPECT_GT(afterPrepare, mark);
  // Nor can data at execution inside an array.
  SQLLEN atExec[2] = {SQL_DATA_AT_EXEC, SQL_DATA_AT_EXEC};
  ASSERT_EQ(s.prepare("INSERT INTO A VALUES (?)"), SQL_SUCCESS);
  ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, atExec),
            SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
  EXPECT_EQ(s.state(), "HYC00");
  ASSERT_EQ(SQLEndTran(SQL_HANDLE_DBC, s.c.dbc, SQL_COMMIT), SQL_SUCCESS);
  EXPECT_EQ(s.rows("SELECT ID FROM A ORDER BY ID").size(), 2u);
}

// A blocked INSERT whose fourth row fails: in autocommit the three rows
// before it stay and the call warns, with four rows processed; without
// autocommit the call fails with the statuses filled.
TEST(ExecParams, BlockedInsertFailingInItsFourthRow) {
  for (bool autocommit : {true, false}) {
    Session s;
    ASSERT_TRUE(s.ready());
    s.run("CREATE TABLE B (ID INTEGER NOT NULL PRIMARY KEY, NAME VARCHAR(10))");
    if (!autocommit) {
      ASSERT_EQ(s.c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    }
    SQLINTEGER ids[6] = {1, 2, 3, 1, 5, 6};
    char names[6][10] = {"a", "b", "c", "d", "e", "f"};
    SQLLEN nts[6] = {SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS, SQL_NTS};
    SQLUSMALLINT status[6] = {9, 9, 9, 9, 9, 9};
    SQLULEN processed = 0;
    SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(6), 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status, 0);
    SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
    ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, ids, 0, nullptr),
              SQL_SUCCESS);
    ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, names, 10, nts),
              SQL_SUCCESS);
    SQLRETURN rc = s.exec("INSERT INTO B ? ROWS VALUES (?, ?)");
    EXPECT_EQ(processed, 4u) << autocommit;
    const std::vector<SQLUSMALLINT> expected = {0, 0, 0, SQL_PARAM_ERROR, SQL_PARAM_UNUSED, SQL_PARAM_UNUSED};
    EXPECT_EQ(std::vector<SQLUSMALLINT>(status, status + 6), expected) << autocommit;
    if (autocommit) {
      EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
      EXPECT_EQ(s.count("B"), 3u);
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      EXPECT_EQ(s.state(), "23000");
      SQLEndTran(SQL_HANDLE_DBC, s.c.dbc, SQL_ROLLBACK);
    }
  }
}

namespace {

// A statement with one VARCHAR(2000) parameter sent at execution.
struct AtExecution {
  explicit AtExecution(Session& s, SQLSMALLINT cType = SQL_C_CHAR, SQLSMALLINT sqlType = SQL_VARCHAR) : s(s) {
    s.run("CREATE TABLE D (ID INTEGER, V VARCHAR(2000))");
    EXPECT_EQ(s.prepare("INSERT INTO D VALUES (1, ?)"), SQL_SUCCESS);
    EXPECT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, cType, sqlType, 2000, 0, token, 0, &indicator),
              SQL_SUCCESS);
  }
  SQLRETURN paramData(SQLPOINTER* handed = nullptr) {
    SQLPOINTER local = nullptr;
    return SQLParamData(s.stmt, handed ? handed : &local);
  }
  std::string stored() {
    zeltest::Json r = s.rows("SELECT V FROM D WHERE ID = 1");
    return r.size() ? stored_(r[0][0]) : "(no row)";
  }
  static std::string stored_(const zeltest::Json& v) { return v.isNull() ? "null" : v.str(); }
  // Empties the table on a statement of its own.
  void clear() {
    SQLHSTMT other = SQL_NULL_HANDLE;
    SQLAllocHandle(SQL_HANDLE_STMT, s.c.dbc, &other);
    EXPECT_TRUE(SQL_SUCCEEDED(s.exec("DELETE FROM D", other)));
    SQLFreeHandle(SQL_HANDLE_STMT, other);
  }

  Session& s;
  char token[8] = "token";
  SQLLEN indicator = SQL_LEN_DATA_AT_EXEC(0);
};

}  // namespace

TEST(ExecDataAtExecution, PiecesOfCharacterAndWideText) {
  {
    Session s;
    ASSERT_TRUE(s.ready());
    AtExecution d(s);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    SQLPOINTER handed = nullptr;
    ASSERT_EQ(d.paramData(&handed), SQL_NEED_DATA);
    EXPECT_EQ(handed, d.token);
    std::string first(600, 'a'), second(700, 'b');
    ASSERT_EQ(SQLPutData(s.stmt, first.data(), 600), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(s.stmt, second.data(), 700), SQL_SUCCESS);
    ASSERT_EQ(d.paramData(), SQL_SUCCESS) << s.state();
    EXPECT_EQ(d.stored(), first + second);
  }
  {
    // The wide value ends exactly at its last character.
    Session s;
    ASSERT_TRUE(s.ready());
    AtExecution d(s, SQL_C_WCHAR, SQL_WVARCHAR);
    ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
    ASSERT_EQ(d.paramData(), SQL_NEED_DATA);
    std::u16string piece = u"wide \u00e9";
    ASSERT_EQ(SQLPutData(s.stmt, piece.data(), SQL_NTS), SQL_SUCCESS);
    ASSERT_EQ(SQLPutData(s.stmt, piece.data(), static_cast<SQLLEN>(piece.size() * 2)), SQL_SUCCESS);
    ASSERT_EQ(d.paramData(), SQL_SUCCESS) << s.state();
    EXPECT_EQ(d.stored(), "wide \xc3\xa9wide \xc3\xa9");
  }
}

// The indicator and the octet-length pointer set apart: the indicator
// says the value comes at execution, and that is the parameter asked for.
TEST(ExecDataAtExecution, IndicatorApartFromOctetLength) {
  Session s;
  ASSERT_TRUE(s.ready());
  AtExecution d(s);
  SQLHDESC apd = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLGetStmtAttr(s.stmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
  SQLLEN octets = SQL_NTS;
  SQLLEN atExec = SQL_DATA_AT_EXEC;
  ASSERT_EQ(SQLSetDescFieldW(apd, 1, SQL_DESC_OCTET_LENGTH_PTR, &octets, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescFieldW(apd, 1, SQL_DESC_INDICATOR_PTR, &atExec, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescFieldW(apd, 1, SQL_DESC_DATA_PTR, d.token, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA) << s.state();
  SQLPOINTER handed = nullptr;
  ASSERT_EQ(d.paramData(&handed), SQL_NEED_DATA);
  EXPECT_EQ(handed, d.token);
  ASSERT_EQ(SQLPutData(s.stmt, const_cast<char*>("apart"), 5), SQL_SUCCESS);
  ASSERT_EQ(d.paramData(), SQL_SUCCESS) << s.state();
  EXPECT_EQ(d.stored(), "apart");
}

TEST(ExecDataAtExecution, OutOfSequenceAndInvalidPieces) {
  Session s;
  ASSERT_TRUE(s.ready());
  AtExecution d(s);
  // After a plain execute there is nothing to ask for, and nothing runs again.
  SQLLEN plain = 3;
  char value[4] = "abc";
  ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 2000, 0, value, 4, &plain),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS);
  const size_t executes = s.requests("0x1805");
  EXPECT_EQ(d.paramData(), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY010");
  EXPECT_EQ(s.requests("0x1805"), executes);
  d.clear();

  // SQLParamData twice without SQLPutData: refused, and the sequence goes on.
  ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 2000, 0, d.token, 0, &d.indicator),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
  ASSERT_EQ(d.paramData(), SQL_NEED_DATA);
  EXPECT_EQ(d.paramData(), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY010");
  // A null pointer with a length is refused; one with 0 puts NULL.
  EXPECT_EQ(SQLPutData(s.stmt, nullptr, 5), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY009");
  ASSERT_EQ(SQLPutData(s.stmt, nullptr, 0), SQL_SUCCESS);
  ASSERT_EQ(d.paramData(), SQL_SUCCESS) << s.state();
  EXPECT_EQ(d.stored(), "null");
  d.clear();
  // A piece after NULL is refused; the Driver Manager then ends the
  // sequence (as after every refused piece).
  ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
  ASSERT_EQ(d.paramData(), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(s.stmt, nullptr, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(s.stmt, value, 3), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY020");
  EXPECT_EQ(d.paramData(), SQL_ERROR);
  EXPECT_EQ(d.stored(), "(no row)");

  // NULL after a piece is refused (the Driver Manager answers for the
  // driver here); a length that takes the collected data past 2^31 - 1
  // bytes is refused before a byte is read, and the Driver Manager then
  // ends the sequence.
  ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
  ASSERT_EQ(d.paramData(), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(s.stmt, value, 3), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(s.stmt, nullptr, SQL_NULL_DATA), SQL_ERROR);
  EXPECT_EQ(SQLPutData(s.stmt, value, 2147483647), SQL_ERROR);
  EXPECT_EQ(s.state(), "22001");
  EXPECT_EQ(d.paramData(), SQL_ERROR);
  EXPECT_EQ(d.stored(), "(no row)");
  ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
  ASSERT_EQ(d.paramData(), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(s.stmt, value, 3), SQL_SUCCESS);
  ASSERT_EQ(d.paramData(), SQL_SUCCESS);
  EXPECT_EQ(d.stored(), "abc");

  // SQLCancel ends a sequence: SQLPutData is then out of sequence and the
  // statement executes afresh.
  ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
  ASSERT_EQ(d.paramData(), SQL_NEED_DATA);
  const size_t mark = s.requestIds().size();
  EXPECT_EQ(SQLCancel(s.stmt), SQL_SUCCESS);
  EXPECT_EQ(s.requestIds().size(), mark);
  EXPECT_EQ(SQLPutData(s.stmt, value, 3), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY010");
  ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);

  // SQL_RESET_PARAMS drops the bindings: the next execute lacks them.
  EXPECT_EQ(SQLCancel(s.stmt), SQL_SUCCESS);
  ASSERT_EQ(SQLFreeStmt(s.stmt, SQL_RESET_PARAMS), SQL_SUCCESS);
  EXPECT_EQ(SQLExecute(s.stmt), SQL_ERROR);
  EXPECT_EQ(s.state(), "07002");
}

TEST(ExecDataAtExecution, SecondPieceOfAFixedSizeType) {
  Session s;
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE F (N INTEGER)");
  ASSERT_EQ(s.prepare("INSERT INTO F VALUES (?)"), SQL_SUCCESS);
  SQLLEN atExec = SQL_DATA_AT_EXEC;
  SQLINTEGER token = 0, value = 42;
  ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &token, 0, &atExec),
            SQL_SUCCESS);
  ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
  SQLPOINTER handed = nullptr;
  ASSERT_EQ(SQLParamData(s.stmt, &handed), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(s.stmt, &value, 0), SQL_SUCCESS);
  EXPECT_EQ(SQLPutData(s.stmt, &value, 0), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY019");
  // The Driver Manager ends the sequence after the refusal; the statement
  // runs afresh.
  ASSERT_EQ(SQLExecute(s.stmt), SQL_NEED_DATA);
  ASSERT_EQ(SQLParamData(s.stmt, &handed), SQL_NEED_DATA);
  ASSERT_EQ(SQLPutData(s.stmt, &value, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLParamData(s.stmt, &handed), SQL_SUCCESS) << s.state();
  EXPECT_EQ(s.rows("SELECT N FROM F")[0][0].num(), 42);
}

// Input the application got wrong gives a clear error, loses nothing and
// reads nothing outside its buffers.
TEST(ExecParams, HostileInput) {
  Session s("", "[fault 0x1803]\nclass = 0\nrc = 0\ntimes = 1\n");
  ASSERT_TRUE(s.ready());
  // A query whose describe reply lacks its data format.
  EXPECT_EQ(s.prepare("SELECT X FROM ONEROW"), SQL_ERROR);
  EXPECT_EQ(s.state(), "HY000");
  EXPECT_EQ(s.native(), 30187);
  EXPECT_EQ(s.exec("CREATE TABLE H (V VARCHAR(10))"), SQL_SUCCESS) << s.state();
  // Text without a terminator and without a length: as long as its buffer.
  struct {
    char text[4];
    char beyond[8];
  } buffer = {{'a', 'b', 'c', 'd'}, {'X', 'X', 'X', 'X', 'X', 'X', 'X', 'X'}};
  ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 10, 0, buffer.text, 4, nullptr),
            SQL_SUCCESS);
  EXPECT_EQ(s.exec("INSERT INTO H VALUES (?)"), SQL_SUCCESS) << s.state();
  EXPECT_EQ(s.rows("SELECT V FROM H")[0][0].str(), "abcd");
}

// A loader's array: six columns of different types, row-wise, many rows.
TEST(ExecParams, WideArrayOfEveryColumnKind) {
  Session s;
  ASSERT_TRUE(s.ready());
  s.run("CREATE TABLE W (ID INTEGER, BIG BIGINT, AMT DECIMAL(15,2), NAME VARCHAR(32), D DATE, TS TIMESTAMP)");
  struct Row {
    SQLINTEGER id;
    SQLLEN idLength;
    SQLBIGINT big;
    SQLLEN bigLength;
    char amount[24];
    SQLLEN amountLength;
    char name[33];
    SQLLEN nameLength;
    SQL_DATE_STRUCT date;
    SQLLEN dateLength;
    SQL_TIMESTAMP_STRUCT stamp;
    SQLLEN stampLength;
  };
  constexpr SQLULEN kRows = 1000;
  std::vector<Row> rows(kRows);
  for (SQLULEN i = 0; i < kRows; ++i) {
    Row& r = rows[i];
    r.id = static_cast<SQLINTEGER>(i);
    r.big = static_cast<SQLBIGINT>(i) * 1000003;
    std::snprintf(r.amount, sizeof r.amount, "%llu.%02llu", static_cast<unsigned long long>(i),
                  static_cast<unsigned long long>(i % 100));
    r.amountLength = SQL_NTS;
    r.nameLength = std::snprintf(r.name, sizeof r.name, "name-%08llu", static_cast<unsigned long long>(i));
    r.date = {static_cast<SQLSMALLINT>(2000 + i % 25), static_cast<SQLUSMALLINT>(1 + i % 12),
              static_cast<SQLUSMALLINT>(1 + i % 28)};
    r.stamp = {2024, 3, 5, static_cast<SQLUSMALLINT>(i % 24), static_cast<SQLUSMALLINT>(i % 60),
               static_cast<SQLUSMALLINT>(i % 60), static_cast<SQLUINTEGER>(i * 1000)};
    r.idLength = r.bigLength = r.dateLength = r.stampLength = 0;
  }
  ASSERT_EQ(s.prepare("INSERT INTO W VALUES (?, ?, ?, ?, ?, ?)"), SQL_SUCCESS);
  std::vector<SQLUSMALLINT> status(kRows, 9);
  SQLULEN processed = 0;
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kRows), 0);
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);
  SQLSetStmtAttr(s.stmt, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0);
  Row& r = rows[0];
  ASSERT_EQ(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &r.id, 0, &r.idLength), 0);
  ASSERT_EQ(SQLBindParameter(s.stmt, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &r.big, 0, &r.bigLength), 0);
  ASSERT_EQ(SQLBindParameter(s.stmt, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 15, 2, r.amount, sizeof r.amount,
                             &r.amountLength),
            0);
  ASSERT_EQ(SQLBindParameter(s.stmt, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 32, 0, r.name, sizeof r.name,
                             &r.nameLength),
            0);
  ASSERT_EQ(SQLBindParameter(s.stmt, 5, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &r.date, 0,
                             &r.dateLength),
            0);
  ASSERT_EQ(SQLBindParameter(s.stmt, 6, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6, &r.stamp, 0,
                             &r.stampLength),
            0);
  for (int time = 0; time < 3; ++time) {
    ASSERT_EQ(SQLExecute(s.stmt), SQL_SUCCESS) << s.state();
    EXPECT_EQ(processed, kRows);
    EXPECT_EQ(std::count(status.begin(), status.end(), SQL_PARAM_SUCCESS), static_cast<long>(kRows));
  }
  EXPECT_EQ(s.count("W"), 3 * kRows);
  zeltest::Json last = s.rows("SELECT ID, BIG, AMT, NAME, D, TS FROM W WHERE ID = 999 LIMIT 1");
  ASSERT_EQ(last.size(), 1u);
  EXPECT_EQ(last[0][1].num(), 999LL * 1000003);
  EXPECT_EQ(last[0][2].str(), "999.99");
  EXPECT_EQ(last[0][3].str(), "name-00000999");
  EXPECT_EQ(last[0][4].str(), "2024-04-20");
  EXPECT_EQ(last[0][5].str(), "2024-03-05 15:39:39.000999");
}

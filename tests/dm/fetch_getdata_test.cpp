// SQLGetData through the Driver Manager against the simulator: pieces
// and their end, values that come whole, NULL, empty and trimmed values,
// length queries, fixed-size C types, numeric precision and scale, UTF-16
// pairs at every buffer size, and a rowset of two rows.
#include <cstring>

#include "tests/dm/fetch_support.h"

using fetchdm::FetchDm;

namespace {

const std::string kLetters = "abcdefghijklmnopqrstuvwxyz";

class GetDataDm : public FetchDm {
 protected:
  void SetUp() override {
    FetchDm::SetUp();
    run("CREATE TABLE G (ID INTEGER, V VARCHAR(40), L VARCHAR(100), C CHAR(10), D DECIMAL(15,2), "
        "U GRAPHIC(10) CCSID 1200, E VARCHAR(10))");
    run("INSERT INTO G VALUES (1, '" + kLetters + "', '1234', 'abc', 123.45, 'A\xF0\x9D\x84\x9E" "B\xF0\x9F\x98\x80" "C', '')");
    run("INSERT INTO G VALUES (2, NULL, NULL, NULL, NULL, NULL, NULL)");
  }
  // Row `id` of G fetched.
  void row(int id) {
    SQLCloseCursor(stmt);
    ASSERT_EQ(exec("SELECT ID, V, L, C, D, U, E FROM G WHERE ID = " + std::to_string(id)), SQL_SUCCESS) << state();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
  }
};

}  // namespace

TEST_F(GetDataDm, CharacterDataInPieces) {
  struct Case {
    SQLSMALLINT cType;
    std::vector<SQLLEN> indicators;
  } cases[] = {{SQL_C_CHAR, {26, 17, 8}}, {SQL_C_WCHAR, {52, 44, 36, 28, 20, 12, 4}}};
  for (const Case& c : cases) {
    row(1);
    std::string got;
    for (size_t i = 0; i < c.indicators.size(); ++i) {
      uint8_t buffer[10] = {};
      SQLLEN ind = 0;
      const bool last = i + 1 == c.indicators.size();
      EXPECT_EQ(SQLGetData(stmt, 2, c.cType, buffer, sizeof buffer, &ind), last ? SQL_SUCCESS : SQL_SUCCESS_WITH_INFO)
          << c.cType << " piece " << i;
      if (!last) {
        EXPECT_EQ(state(), "01004");
      }
      EXPECT_EQ(ind, c.indicators[i]) << c.cType << " piece " << i;
      for (size_t j = 0; j < sizeof buffer && buffer[j]; j += c.cType == SQL_C_WCHAR ? 2 : 1) got += char(buffer[j]);
    }
    EXPECT_EQ(got, kLetters);
    char buffer[4];
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 2, c.cType, buffer, sizeof buffer, &ind), SQL_NO_DATA) << c.cType;
  }
}

TEST_F(GetDataDm, ValuesThatComeWhole) {
  struct Case {
    const char* what;
    int id;
    SQLUSMALLINT column;
    SQLSMALLINT cType;
    SQLLEN buffer;
    SQLLEN indicator;
  } cases[] = {
      {"INTEGER", 1, 1, SQL_C_SLONG, 4, 4},
      {"INTEGER, buffer length 0", 1, 1, SQL_C_SLONG, 0, 4},
      {"a long VARCHAR as SQL_C_SLONG", 1, 3, SQL_C_SLONG, 4, 4},
      {"DECIMAL as SQL_C_DOUBLE, buffer length 0", 1, 5, SQL_C_DOUBLE, 0, 8},
      {"an empty VARCHAR", 1, 7, SQL_C_CHAR, 8, 0},
      {"NULL with an indicator", 2, 2, SQL_C_CHAR, 8, SQL_NULL_DATA},
  };
  for (const Case& c : cases) {
    row(c.id);
    uint8_t buffer[16];
    SQLLEN ind = 77;
    EXPECT_EQ(SQLGetData(stmt, c.column, c.cType, buffer, c.buffer, &ind), SQL_SUCCESS) << c.what << " " << state();
    EXPECT_EQ(ind, c.indicator) << c.what;
    if (c.cType == SQL_C_SLONG) {
      SQLINTEGER v;
      std::memcpy(&v, buffer, 4);
      EXPECT_EQ(v, c.column == 1 ? 1 : 1234) << c.what;
    }
    EXPECT_EQ(SQLGetData(stmt, c.column, c.cType, buffer, c.buffer, &ind), SQL_NO_DATA) << c.what;
  }
  // NULL without an indicator.
  row(2);
  char buffer[8];
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buffer, sizeof buffer, nullptr), SQL_ERROR);
  EXPECT_EQ(state(), "22002");
}

TEST_F(GetDataDm, ALengthQueryTakesNothingOfTheValue) {
  row(1);
  char buffer[40];
  SQLLEN ind = 0;
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buffer, 0, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01004");
  EXPECT_EQ(ind, 26);
  EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS);
  EXPECT_EQ(std::string(buffer), kLetters);
}

TEST_F(GetDataDm, TrimmedCharWithConnectionAttribute2109) {
  for (SQLUINTEGER trim : {0u, 1u}) {
    ASSERT_EQ(c.setU32(2109, trim), SQL_SUCCESS) << c.state();
    row(1);
    char buffer[16];
    SQLLEN ind = 0;
    EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS) << trim;
    EXPECT_EQ(ind, trim ? 3 : 10);
    EXPECT_EQ(SQLGetData(stmt, 4, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_NO_DATA) << trim;
  }
}

TEST_F(GetDataDm, NumericTakesTheDefaultsOrTheArdRecord) {
  row(1);
  SQL_NUMERIC_STRUCT n{};
  SQLLEN ind = 0;
  EXPECT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 5, SQL_C_NUMERIC, &n, sizeof n, &ind))) << state();
  EXPECT_EQ(n.precision, 31);
  EXPECT_EQ(n.scale, 0);
  EXPECT_EQ(n.val[0], 123);
  // SQL_ARD_TYPE with the column's ARD record at precision 15, scale 2.
  row(1);
  SQLHDESC ard = nullptr;
  SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
  ASSERT_EQ(SQLSetDescField(ard, 5, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_NUMERIC), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 5, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(15), 0), SQL_SUCCESS);
  ASSERT_EQ(SQLSetDescField(ard, 5, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(2), 0), SQL_SUCCESS);
  n = {};
  ASSERT_EQ(SQLGetData(stmt, 5, SQL_ARD_TYPE, &n, sizeof n, &ind), SQL_SUCCESS) << state();
  EXPECT_EQ(n.precision, 15);
  EXPECT_EQ(n.scale, 2);
  EXPECT_EQ(n.val[0] | n.val[1] << 8, 12345);
}

// The UTF-16 values of the sample's row 5 (A, U+1D11E, B) read at every
// buffer size that holds a pair and its terminator: no piece ends on the
// first half of a pair and the pieces make the value, in GRAPHIC (1200)
// and VARGRAPHIC (13488).
TEST_F(GetDataDm, UnicodePiecesNeverSplitAPair) {
  const std::u16string value = u"A\U0001D11EB";
  for (const char* column : {"G1200", "G13488"}) {
    for (SQLLEN buffer = 6; buffer <= 12; ++buffer) {
      SQLCloseCursor(stmt);
      ASSERT_EQ(exec(std::string("SELECT ") + column + " FROM TEXTS WHERE ID = 5"), SQL_SUCCESS) << state();
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
      std::u16string got;
      SQLRETURN rc = SQL_SUCCESS_WITH_INFO;
      for (int pieces = 0; rc == SQL_SUCCESS_WITH_INFO && pieces < 40; ++pieces) {
        char16_t piece[7] = {};
        SQLLEN ind = 0;
        rc = SQLGetData(stmt, 1, SQL_C_WCHAR, piece, buffer, &ind);
        ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << buffer << " " << state();
        std::u16string p(piece);
        if (!p.empty()) {
          EXPECT_FALSE(p.back() >= 0xD800 && p.back() <= 0xDBFF) << column << " buffer " << buffer;
        }
        got += p;
      }
      EXPECT_EQ(got.substr(0, value.size()), value) << column << " buffer " << buffer;
    }
  }
}

TEST_F(GetDataDm, ARowsetOfTwoRowsHasNoRowForSqlGetData) {
  ASSERT_EQ(setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 2), SQL_SUCCESS);
  ASSERT_EQ(exec("SELECT ID FROM G ORDER BY ID"), SQL_SUCCESS) << state();
  SQLINTEGER ids[2];
  SQLLEN inds[2];
  SQLBindCol(stmt, 1, SQL_C_SLONG, ids, 0, inds);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  SQLINTEGER v = 0;
  SQLLEN ind = 0;
  EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &v, 4, &ind), SQL_ERROR);
  EXPECT_EQ(state(), "HYC00");
}

// A UTF-16 parameter whose pair does not fit its VARGRAPHIC field is
// refused whole rather than sent with half a pair; one that fits comes
// back as it went.
TEST_F(GetDataDm, AUnicodeParameterKeepsItsPairs) {
  run("CREATE TABLE P (ID INTEGER, W VARGRAPHIC(2) CCSID 1200)");
  std::u16string value = u"A\U0001D11E";
  SQLLEN length = static_cast<SQLLEN>(value.size() * 2);
  std::u16string text = fetchdm::wide("INSERT INTO P VALUES (1, ?)");
  ASSERT_EQ(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_WCHAR, SQL_WVARCHAR, 3, 0, value.data(), length, &length),
            SQL_SUCCESS);
  SQLRETURN rc = SQLExecute(stmt);
  if (SQL_SUCCEEDED(rc)) {
    // What went is read back whole: never a lone half of a pair.
    SQLFreeStmt(stmt, SQL_RESET_PARAMS);
    ASSERT_EQ(exec("SELECT W FROM P"), SQL_SUCCESS) << state();
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
    char16_t back[8] = {};
    SQLLEN ind = 0;
    ASSERT_TRUE(SQL_SUCCEEDED(SQLGetData(stmt, 1, SQL_C_WCHAR, back, sizeof back, &ind)));
    std::u16string b(back);
    EXPECT_TRUE(b == u"A" || b == value) << "a pair was cut";
  } else {
    EXPECT_EQ(state(), "22001");
  }
}

// A prepared query executed again starts every column afresh: what
// SQLGetData delivered of the last result, read whole or in part, is not
// carried into the new one (a one-row result, whose row comes with the
// open, and a result closed before its end alike).
TEST_F(GetDataDm, APreparedQueryExecutedAgainReadsEveryColumnAfresh) {
  std::u16string text = fetchdm::wide("SELECT ID, V FROM G WHERE ID <= ? ORDER BY ID");
  ASSERT_EQ(SQLPrepareW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS), SQL_SUCCESS) << state();
  SQLINTEGER upTo = 0;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &upTo, 0, nullptr), SQL_SUCCESS);
  for (SQLINTEGER rows : {1, 2, 1}) {
    for (bool partly : {false, true}) {
      upTo = rows;
      ASSERT_EQ(SQLExecute(stmt), SQL_SUCCESS) << state();
      ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
      SQLINTEGER id = 0;
      SQLLEN ind = 0;
      EXPECT_EQ(SQLGetData(stmt, 1, SQL_C_SLONG, &id, sizeof id, &ind), SQL_SUCCESS) << rows << " " << state();
      EXPECT_EQ(id, 1);
      char v[64] = {};
      EXPECT_EQ(SQLGetData(stmt, 2, SQL_C_CHAR, v, partly ? 5 : sizeof v, &ind),
                partly ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS) << rows << " " << state();
      EXPECT_EQ(std::string(v), partly ? kLetters.substr(0, 4) : kLetters) << rows;
      ASSERT_EQ(SQLFreeStmt(stmt, SQL_CLOSE), SQL_SUCCESS);
    }
  }
}

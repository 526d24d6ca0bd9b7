// Rowsets and the end of data through the Driver Manager against the
// simulator: a rowset spanning blocks, row-wise binding, row statuses,
// MAX_ROWS, and how many FETCH requests each form of the end of data
// costs (counted in the wire log).
#include <cstring>

#include "tests/dm/fetch_support.h"

using fetchdm::FetchDm;

namespace {

class Rowsets : public FetchDm {
 protected:
  Rowsets() : FetchDm(fetchdm::simOptions("max_block_rows = 7\n")) {}
};

class EndOfData : public FetchDm {};

}  // namespace

// 23 rows in blocks of at most 7, a rowset of 10 bound column-wise with
// status and rows-fetched pointers: 10, 10, 3, then SQL_NO_DATA.
TEST_F(Rowsets, ARowsetSpansBlocks) {
  numbered("T23", 23);
  SQLUSMALLINT status[10];
  SQLULEN fetched = 0;
  ASSERT_EQ(setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 10), SQL_SUCCESS);
  setAttr(SQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<SQLLEN>(status));
  setAttr(SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<SQLLEN>(&fetched));
  ASSERT_EQ(exec("SELECT N, T FROM T23 ORDER BY N"), SQL_SUCCESS) << state();
  SQLINTEGER n[10];
  SQLLEN nInd[10];
  char t[10][21];
  SQLLEN tInd[10];
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, n, 0, nInd), SQL_SUCCESS);
  ASSERT_EQ(SQLBindCol(stmt, 2, SQL_C_CHAR, t, 21, tInd), SQL_SUCCESS);
  int next = 1;
  for (SQLULEN expected : {10u, 10u, 3u}) {
    std::memset(n, 0x5A, sizeof n);
    ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
    ASSERT_EQ(fetched, expected);
    for (SQLULEN i = 0; i < fetched; ++i, ++next) {
      EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
      EXPECT_EQ(n[i], next);
      EXPECT_EQ(std::string(t[i]), "R" + std::to_string(next));
    }
  }
  for (int i = 3; i < 10; ++i) {
    EXPECT_EQ(status[i], SQL_ROW_NOROW);
    EXPECT_EQ(n[i], 0x5A5A5A5A);
  }
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
  EXPECT_EQ(next, 24);
}

TEST_F(Rowsets, RowWiseBindingWithAnOffsetAndSeparateLengths) {
  numbered("T3", 3);
  struct Row {
    SQLINTEGER n;
    char pad1[4];
    char t[8];
    SQLLEN tLength;
    SQLLEN tInd;
    char pad2[8];
  } rows[4];
  std::memset(rows, 0x33, sizeof rows);
  SQLLEN offset = sizeof(Row);
  ASSERT_EQ(setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 3), SQL_SUCCESS);
  ASSERT_EQ(setAttr(SQL_ATTR_ROW_BIND_TYPE, sizeof(Row)), SQL_SUCCESS);
  ASSERT_EQ(setAttr(SQL_ATTR_ROW_BIND_OFFSET_PTR, reinterpret_cast<SQLLEN>(&offset)), SQL_SUCCESS);
  ASSERT_EQ(exec("SELECT N, T, N FROM T3 ORDER BY N"), SQL_SUCCESS) << state();
  // Column 1 without an indicator, column 2 with a length and an indicator
  // apart, column 3 not bound.
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, &rows[0].n, 0, nullptr), SQL_SUCCESS);
  SQLHDESC ard = nullptr;
  SQLGetStmtAttr(stmt, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
  ASSERT_EQ(SQLSetDescRec(ard, 2, SQL_C_CHAR, 0, 8, 0, 0, rows[0].t, &rows[0].tLength, &rows[0].tInd), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << state();
  EXPECT_EQ(rows[0].n, 0x33333333);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(rows[i].n, i);
    EXPECT_EQ(std::string(rows[i].t), "R" + std::to_string(i));
    EXPECT_EQ(rows[i].tLength, 2);
    EXPECT_EQ(rows[i].tInd, 0);
    EXPECT_EQ(rows[i].pad1[0], 0x33);
    EXPECT_EQ(rows[i].pad2[7], 0x33);
  }
}

TEST_F(Rowsets, RowStatusesOfConversionErrorsAndNullsWithoutIndicators) {
  run("CREATE TABLE V (N INTEGER, T VARCHAR(10))");
  run("INSERT INTO V VALUES (1, '1'), (2, '2'), (3, 'abc'), (4, '4'), (5, NULL)");
  SQLUSMALLINT status[5];
  ASSERT_EQ(setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 4), SQL_SUCCESS);
  setAttr(SQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<SQLLEN>(status));
  ASSERT_EQ(exec("SELECT T FROM V ORDER BY N"), SQL_SUCCESS) << state();
  SQLINTEGER v[5];
  SQLLEN ind[5];
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, v, 0, ind), SQL_SUCCESS);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(status[2], SQL_ROW_ERROR);
  EXPECT_EQ(status[3], SQL_ROW_SUCCESS);
  // (The Driver Manager answers the column number itself once it has
  // read the records, or without a length pointer: ask for it first.)
  SQLLEN row = 0;
  SQLINTEGER column = 0;
  SQLSMALLINT length = 0;
  SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_ROW_NUMBER, &row, 0, &length);
  SQLGetDiagFieldW(SQL_HANDLE_STMT, stmt, 1, SQL_DIAG_COLUMN_NUMBER, &column, 0, &length);
  EXPECT_EQ(row, 3);
  EXPECT_EQ(column, 1);
  std::vector<dmtest::Record> d = diag();
  ASSERT_EQ(d.size(), 1u);
  EXPECT_EQ(d[0].state, "22018");
  // The NULL of row 5, bound without an indicator: 22002 and status 5;
  // the rowset's only row failed, and so did the call.
  SQLBindCol(stmt, 1, SQL_C_SLONG, v, 0, nullptr);
  ASSERT_EQ(SQLFetch(stmt), SQL_ERROR);
  EXPECT_EQ(status[0], SQL_ROW_ERROR);
  EXPECT_EQ(status[1], SQL_ROW_NOROW);
  EXPECT_EQ(state(), "22002");
}

TEST_F(Rowsets, MaxRowsCutsTheLastRowset) {
  numbered("T20", 20);
  SQLULEN fetched = 0;
  ASSERT_EQ(setAttr(SQL_ATTR_MAX_ROWS, 5), SQL_SUCCESS);
  ASSERT_EQ(setAttr(SQL_ATTR_ROW_ARRAY_SIZE, 3), SQL_SUCCESS);
  setAttr(SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<SQLLEN>(&fetched));
  ASSERT_EQ(exec("SELECT N FROM T20 ORDER BY N"), SQL_SUCCESS) << state();
  SQLINTEGER n[3];
  SQLLEN ind[3];
  SQLBindCol(stmt, 1, SQL_C_SLONG, n, 0, ind);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(n[1], 5);
  EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA);
}

// The end of data in each of the host's forms: the rows that came with the
// open need no FETCH when their block ended the result; without an end
// code one FETCH is answered 100. None of them is a warning, and once the
// end was answered nothing more goes to the host.
TEST_F(EndOfData, EachFormCostsWhatItShould) {
  numbered("T3", 3);
  run("CREATE TABLE E (N INTEGER)");
  struct Case {
    const char* mode;
    size_t fetches;
  } cases[] = {{"700", 0}, {"701", 0}, {"plus700", 0}, {"none", 1}};
  for (const Case& m : cases) {
    bool ok = false;
    sim.control(std::string("set end_of_data ") + m.mode, &ok);
    ASSERT_TRUE(ok) << m.mode;
    for (const char* sql : {"SELECT N FROM T3", "SELECT N FROM E"}) {
      const bool empty = std::strstr(sql, " E") != nullptr;
      const size_t before = fetches();
      ASSERT_EQ(prepareExec(sql), SQL_SUCCESS) << m.mode << " " << state();
      for (int i = 0; i < (empty ? 0 : 3); ++i) ASSERT_EQ(SQLFetch(stmt), SQL_SUCCESS) << m.mode << " " << state();
      EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA) << m.mode << " " << sql;
      EXPECT_EQ(SQLFetch(stmt), SQL_NO_DATA) << m.mode << " " << sql;
      EXPECT_EQ(fetches() - before, empty ? 0u : m.fetches) << m.mode << " " << sql;
      EXPECT_EQ(SQLCloseCursor(stmt), SQL_SUCCESS) << m.mode;
    }
  }
}

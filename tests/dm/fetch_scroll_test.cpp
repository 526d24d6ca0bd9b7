// Scrolling a static cursor through the Driver Manager against the
// simulator: SQLFetchScroll in every orientation, SQLExtendedFetch with
// ODBC 2 statuses, the cut offset, a forward-only cursor that cannot go
// back, and the positioning requests the wire log shows.
#include <cstring>

#include "tests/dm/fetch_support.h"

using fetchdm::FetchDm;

namespace {

// The statement keeps the addresses of this fixture's arrays and of `fetched`, and each fetch
// writes through them, so they are members and not locals of open().
class Scrolling : public FetchDm {
 protected:
  // A static cursor over T<n> with a rowset of `rowset` rows bound.
  void open(int n, SQLULEN rowset) {
    numbered("T" + std::to_string(n), n);
    // The cursor type has to be set before the query runs; it cannot change under an open cursor.
    // A failed ASSERT here leaves only open(), and the test body goes on.
    ASSERT_EQ(setAttr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS) << state();
    ASSERT_EQ(setAttr(SQL_ATTR_ROW_ARRAY_SIZE, rowset), SQL_SUCCESS);
    setAttr(SQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<SQLLEN>(status));
    setAttr(SQL_ATTR_ROWS_FETCHED_PTR, reinterpret_cast<SQLLEN>(&fetched));
    ASSERT_EQ(exec("SELECT N FROM T" + std::to_string(n) + " ORDER BY N"), SQL_SUCCESS) << state();
    ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, nums, 0, inds), SQL_SUCCESS);
  }
  // The first and last number of the current rowset: with `fetched` 6 after ABSOLUTE 95 it reads
  // nums[0] and nums[5] and gives "95-100". It relies on a rowset of at most ten rows, the size of
  // the arrays.
  std::string got() const {
    if (fetched == 0) return "";
    return std::to_string(nums[0]) + "-" + std::to_string(nums[fetched - 1]);
  }
  // The FETCH requests since `from`, as the orientations they carry:
  // "block 0", "7 -19" (relative -19), ...
  std::vector<std::string> fetchesSince(size_t from) const {
    std::vector<std::string> out;
    // `from` is a count taken with fetches() before the calls of interest, used here as the index
    // of the first frame after them.
    std::vector<zeltest::Json> frames = fetchFrames();
    for (size_t i = from; i < frames.size(); ++i) {
      // The bitmap is logged as hexadecimal text; this bit is what marks a request as "block".
      const bool block = (std::stoul(frames[i]["bitmap"].str(), nullptr, 16) & 0x04000000) != 0;
      std::string where;
      for (const zeltest::Json& item : frames[i]["items"].elements())
        if (item["cp"].str() == "0x380E") {
          where = std::to_string(item["value"].num());
          // The offset is added only where the request carries one, so "block 0" has an
          // orientation alone and "7 -19" has both.
          if (item.has("offset")) where += " " + std::to_string(item["offset"].num());
        }
      out.push_back(std::string(block ? "block " : "") + where);
    }
    return out;
  }

  SQLINTEGER nums[10] = {};
  SQLLEN inds[10] = {};
  SQLUSMALLINT status[10] = {};
  SQLULEN fetched = 0;
};

}  // namespace

// The steps form one walk: each starts where the one before it left the cursor, so they cannot be
// reordered or dropped singly. A step that ends in SQL_NO_DATA moves too. After LAST and NEXT the
// cursor is behind row 100 and PRIOR gives 91-100 again; after ABSOLUTE 0 it is before row 1 and
// NEXT gives 1-10. Both RELATIVE steps that pass the start aim below row 1: -15 from row 11
// exceeds the rowset size and finds nothing, while -8 from row 5 is within it and is cut to 1-10
// with 01S06.
TEST_F(Scrolling, EveryOrientationOverAHundredRows) {
  open(100, 10);
  struct Step {
    SQLSMALLINT orientation;
    SQLLEN offset;
    SQLRETURN rc;
    std::string rows;
    std::string state;
  } steps[] = {
      {SQL_FETCH_FIRST, 0, SQL_SUCCESS, "1-10", ""},
      {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "11-20", ""},
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, "1-10", ""},
      {SQL_FETCH_PRIOR, 0, SQL_NO_DATA, "", ""},
      {SQL_FETCH_LAST, 0, SQL_SUCCESS, "91-100", ""},
      {SQL_FETCH_NEXT, 0, SQL_NO_DATA, "", ""},
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, "91-100", ""},
      {SQL_FETCH_ABSOLUTE, 95, SQL_SUCCESS, "95-100", ""},
      {SQL_FETCH_ABSOLUTE, 0, SQL_NO_DATA, "", ""},
      {SQL_FETCH_NEXT, 0, SQL_SUCCESS, "1-10", ""},
      {SQL_FETCH_ABSOLUTE, -1, SQL_SUCCESS, "100-100", ""},
      {SQL_FETCH_ABSOLUTE, 101, SQL_NO_DATA, "", ""},
      {SQL_FETCH_ABSOLUTE, 11, SQL_SUCCESS, "11-20", ""},
      {SQL_FETCH_RELATIVE, -5, SQL_SUCCESS, "6-15", ""},
      {SQL_FETCH_ABSOLUTE, 11, SQL_SUCCESS, "11-20", ""},
      {SQL_FETCH_RELATIVE, 0, SQL_SUCCESS, "11-20", ""},
      {SQL_FETCH_RELATIVE, -15, SQL_NO_DATA, "", ""},
      {SQL_FETCH_ABSOLUTE, 5, SQL_SUCCESS, "5-14", ""},
      {SQL_FETCH_RELATIVE, -8, SQL_SUCCESS_WITH_INFO, "1-10", "01S06"},
      // Cut to 32767 (01S02, which the Driver Manager does not pass on
      // with SQL_NO_DATA).
      {SQL_FETCH_ABSOLUTE, 40000, SQL_NO_DATA, "", ""},
  };
  for (const Step& st : steps) {
    // Cleared so that a count left by the previous step cannot pass for this one's.
    fetched = 0;
    const SQLRETURN rc = SQLFetchScroll(stmt, st.orientation, st.offset);
    const std::string what = std::to_string(st.orientation) + " " + std::to_string(st.offset);
    EXPECT_EQ(rc, st.rc) << what << " " << state();
    // Without data the bound buffers hold nothing to compare.
    if (rc != SQL_NO_DATA) {
      EXPECT_EQ(got(), st.rows) << what;
    }
    // Checked for successes too: an empty state means that no warning came with the rows.
    EXPECT_EQ(state(), st.state) << what;
  }
  // ABSOLUTE 95: six rows, the other four have none.
  SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 95);
  EXPECT_EQ(fetched, 6u);
  EXPECT_EQ(status[5], SQL_ROW_SUCCESS);
  EXPECT_EQ(status[6], SQL_ROW_NOROW);
  EXPECT_EQ(status[9], SQL_ROW_NOROW);
}

TEST_F(Scrolling, PriorAfterTheSecondRowsetMovesTheHostCursorBack) {
  open(100, 10);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_FIRST, 0), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  const size_t before = fetches();
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_SUCCESS);
  EXPECT_EQ(got(), "1-10");
  std::vector<std::string> moves = fetchesSince(before);
  ASSERT_EQ(moves.size(), 3u);
  // The second rowset ended at row 20. Relative -19 leads to row 1 and relative -1 to the place
  // before it, so that the block request, which reads forward, begins with row 1.
  EXPECT_EQ(moves[0], "7 -19");
  EXPECT_EQ(moves[1], "7 -1");
  EXPECT_EQ(moves[2], "block 0");
}

TEST_F(Scrolling, TheLastRowsetOfASevenRowResultIsAllOfIt) {
  open(7, 10);
  // Ten rows back from the end would start before row 1; the rowset starts at row 1 instead and is
  // left partly filled.
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_LAST, 0), SQL_SUCCESS) << state();
  EXPECT_EQ(got(), "1-7");
  EXPECT_EQ(status[7], SQL_ROW_NOROW);
}

TEST_F(Scrolling, ExtendedFetchGivesOdbc2Statuses) {
  numbered("T100", 100);
  ASSERT_EQ(setAttr(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), SQL_SUCCESS);
  // SQLExtendedFetch takes its rowset size from SQL_ROWSET_SIZE and returns count and statuses
  // through its arguments. open() sets the ODBC 3 attributes, so the set-up is written out here.
  ASSERT_EQ(setAttr(SQL_ROWSET_SIZE, 10), SQL_SUCCESS);
  ASSERT_EQ(exec("SELECT N FROM T100 ORDER BY N"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, nums, 0, inds), SQL_SUCCESS);
  SQLULEN rows = 0;
  SQLUSMALLINT statuses[10];
  struct Step {
    SQLUSMALLINT orientation;
    SQLLEN offset;
    SQLRETURN rc;
    SQLULEN rows;
    int first;
  } steps[] = {
      {SQL_FETCH_FIRST, 0, SQL_SUCCESS, 10, 1},     {SQL_FETCH_NEXT, 0, SQL_SUCCESS, 10, 11},
      {SQL_FETCH_PRIOR, 0, SQL_SUCCESS, 10, 1},     {SQL_FETCH_LAST, 0, SQL_SUCCESS, 10, 91},
      {SQL_FETCH_ABSOLUTE, 95, SQL_SUCCESS, 6, 95}, {SQL_FETCH_RELATIVE, -5, SQL_SUCCESS, 10, 90},
  };
  for (const Step& st : steps) {
    rows = 0;
    EXPECT_EQ(SQLExtendedFetch(stmt, st.orientation, st.offset, &rows, statuses), st.rc)
        << st.orientation << " " << state();
    EXPECT_EQ(rows, st.rows) << st.orientation;
    EXPECT_EQ(nums[0], st.first) << st.orientation;
    // Checks all ten statuses in each step: after ABSOLUTE 95 the first six are successes and the
    // last four have no row.
    for (SQLULEN i = 0; i < 10; ++i) EXPECT_EQ(statuses[i], i < rows ? SQL_ROW_SUCCESS : SQL_ROW_NOROW);
  }
}

TEST_F(Scrolling, AForwardOnlyCursorDoesNotGoBack) {
  numbered("T5", 5);
  // No cursor type is set, so the statement has the default, forward-only, with one row to a
  // rowset.
  ASSERT_EQ(exec("SELECT N FROM T5 ORDER BY N"), SQL_SUCCESS) << state();
  ASSERT_EQ(SQLBindCol(stmt, 1, SQL_C_SLONG, nums, 0, inds), SQL_SUCCESS);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  // The Driver Manager may refuse before the driver does (HY106); the
  // driver's own answer is HY011.
  EXPECT_EQ(SQLFetchScroll(stmt, SQL_FETCH_PRIOR, 0), SQL_ERROR);
  const std::string s = state();
  EXPECT_TRUE(s == "HY011" || s == "HY106") << s;
  // The refused PRIOR must leave the position alone: the next row is 2, neither 1 again nor 3.
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_NEXT, 0), SQL_SUCCESS);
  EXPECT_EQ(nums[0], 2);
}

TEST_F(Scrolling, RowCountOfAStaticCursorIsItsTotal) {
  open(37, 10);
  SQLLEN count = 0;
  // The total is there before the first fetch, where a forward-only query answers -1.
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 37);
  SQLFetchScroll(stmt, SQL_FETCH_LAST, 0);
  ASSERT_EQ(SQLRowCount(stmt, &count), SQL_SUCCESS);
  EXPECT_EQ(count, 37);  // no FETCH reply changes it
}

TEST_F(Scrolling, AnOffsetBeyond32767IsCutWithAWarning) {
  // Enough rows for 32767 and the nine after it to exist. With rows to return, the warning reaches
  // the application, unlike the same offset over a hundred rows.
  open(33000, 10);
  ASSERT_EQ(SQLFetchScroll(stmt, SQL_FETCH_ABSOLUTE, 40000), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01S02");
  EXPECT_EQ(got(), "32767-32776");
}

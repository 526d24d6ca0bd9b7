// Scrolling a static cursor over a scripted host that keeps a cursor
// position over N rows as the host does: every orientation of
// SQLFetchScroll and SQLExtendedFetch, the positioning requests each one
// sends, the warnings, and what a forward-only cursor refuses.
#include <cstring>

#include "tests/unit/statement/fetch_fixture.h"

using namespace fetchtest;

namespace {

constexpr uint16_t kFetch = 0x180B;

// The host's cursor: position p over 0 (before the first row), 1..N, N+1.
struct HostCursor {
  int64_t rows = 0;
  int64_t p = 0;
  std::vector<std::string> log;  // "relative -19", "block next 10", ...

  // Plays one fetch request: reads orientation, offset and row count, logs them, moves p and
  // answers. A request without the rows flag only positions; one with it gets a block of rows.
  Bytes answer(const Bytes& request) {
    bool wantsRows = (wire::get32(&request[20]) & 0x04000000) != 0;
    uint16_t orientation = 0;
    int32_t offset = 0;
    // A request without the matching items counts as "next" for one row, since orientation starts
    // at 0.
    uint32_t count = 1;
    for (const auto& [cp, data] : itemsOf(request)) {
      if (cp == 0x380E) {
        orientation = wire::get16(data.data());
        // The offset follows the two orientation bytes and is read only if the item is long enough
        // to hold it.
        if (data.size() >= 6) offset = static_cast<int32_t>(wire::get32(data.data() + 2));
      }
      if (cp == 0x380C) count = wire::get32(data.data());
    }
    // Indexed by the orientation code, so it covers 0 to 8. The empty names are codes for which
    // the switch below has no case, leaving the target at p.
    static const char* kNames[] = {"next", "", "", "last", "before", "after", "", "relative", "absolute"};
    std::string entry = std::string(wantsRows ? "block " : "") + kNames[orientation];
    if (orientation == 7 || orientation == 8) entry += " " + std::to_string(offset);
    if (wantsRows) entry += " " + std::to_string(count);
    log.push_back(entry);
    int64_t target = p;
    switch (orientation) {
      case 0: target = p + 1; break;
      case 3: target = rows; break;
      case 4: target = 0; break;
      case 5: target = rows + 1; break;
      // Counts from p, which after a block is the block's last row, not its first.
      case 7: target = p + offset; break;
      case 8: target = offset; break;
    }
    if (!wantsRows) {
      if (orientation == 0) target = p + 1;
      if (target < 1 || target > rows) {
        // However far the move overshoots, the cursor stops just outside the result, so a "next"
        // after falling off the front gives row 1.
        p = target < 1 ? 0 : rows + 1;
        return reply(kFetch, 1, 100, {});
      }
      p = target;
      return reply(kFetch, 0, 0, {});
    }
    // A block: rows from the target on; the cursor stays on the last.
    if (orientation == 3) target = rows;
    if (target < 1 || target > rows) {
      p = target < 1 ? 0 : rows + 1;
      return reply(kFetch, 1, 100, {});
    }
    // The block is cut at the end of the result: from row 95 with a count of 10 the last row is
    // min(100, 104) = 100, which makes six rows.
    int64_t last = std::min<int64_t>(rows, target + count - 1);
    p = last;
    return blockReply(kFetch, 0, 0, fetchtest::rows(static_cast<int32_t>(target), static_cast<int32_t>(last)));
  }
};

class Scroll : public FetchTest {
 protected:
  Bytes answer(const Bytes& r) override {
    // The same lock guards takeLog, as both touch the cursor's log.
    std::lock_guard<std::mutex> g(cursorLock);
    // A request whose word at 20 is zero gets an empty answer and reaches neither the position nor
    // the log.
    if (wire::get32(&r[20]) == 0) return {};
    return cursor.answer(r);
  }

  // A static cursor over n rows, opened (no block comes with its open).
  void open(int64_t n, uint32_t rowset) {
    cursor.rows = n;
    cursor.p = 0;
    openQuery(intAndText(), reply(0x1804, 0, 0, {}), true);
    stmt->rowCount = static_cast<uint32_t>(n);
    this->rowset(rowset);
    nums.assign(rowset, 0);
    inds.assign(rowset, 0);
    status.assign(rowset, 0);
    // Bound only after the assigns above, which may move the vectors' storage and would leave an
    // earlier binding pointing at the old one.
    bind(1, SQL_C_SLONG, nums.data(), 4, inds.data());
    stmt->ird.arrayStatusPtr = status.data();
    stmt->ird.rowsProcessedPtr = &fetched;
  }
  // The rows of the rowset just returned, as "first-last" ("" for none).
  std::string got() const {
    if (fetched == 0) return "";
    // Column 1 holds the row's own number, so the first and last values name the rows. The empty
    // case must return first, as fetched - 1 would wrap.
    return std::to_string(nums[0]) + "-" + std::to_string(nums[fetched - 1]);
  }
  // Also empties the log, so the next call shows only the requests sent since this one.
  std::vector<std::string> takeLog() {
    std::lock_guard<std::mutex> g(cursorLock);
    std::vector<std::string> l = cursor.log;
    cursor.log.clear();
    return l;
  }

  std::mutex cursorLock;
  HostCursor cursor;
  std::vector<int32_t> nums;
  std::vector<int64_t> inds;
  std::vector<uint16_t> status;
  uint64_t fetched = 0;
};

}  // namespace

TEST_F(Scroll, EveryOrientationOverAHundredRows) {
  open(100, 10);
  // The steps depend on each other, each starting from the rowset before it. RELATIVE counts from
  // the rowset's first row: -5 from 11 gives 6. Before the first row, -8 from 5 is within the
  // rowset size and gives 1-10 with 01S06, but -15 from 11 is beyond it and gives no data.
  struct Step {
    uint16_t orientation;
    int64_t offset;
    int rc;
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
      {SQL_FETCH_ABSOLUTE, 40000, SQL_NO_DATA, "", "01S02"},
  };
  for (const Step& st : steps) {
    // Clears the numbers of the step before, so that they cannot pass for rows of this one.
    std::memset(nums.data(), 0, nums.size() * 4);
    const int rc = scroll(st.orientation, st.offset);
    const std::string what = std::to_string(st.orientation) + " " + std::to_string(st.offset);
    EXPECT_EQ(rc, st.rc) << what << " " << state();
    EXPECT_EQ(got(), st.rows) << what;
    EXPECT_EQ(state(), st.state) << what;
  }
}

TEST_F(Scroll, TheHostCursorMovesAsTheOrientationsSay) {
  open(100, 10);
  scroll(SQL_FETCH_FIRST);
  scroll(SQL_FETCH_NEXT);
  // Drops the requests of the first two fetches; the host's cursor now stands on row 20.
  takeLog();
  ASSERT_EQ(scroll(SQL_FETCH_PRIOR), SQL_SUCCESS);
  // From 20, -19 reaches row 1 and -1 then goes before it, so that the block's "next" starts at
  // row 1.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"relative -19", "relative -1", "block next 10"}));
  // ABSOLUTE on a static cursor: the block itself goes there.
  ASSERT_EQ(scroll(SQL_FETCH_ABSOLUTE, 95), SQL_SUCCESS);
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"block absolute 95 10"}));
  EXPECT_EQ(status[5], SQL_ROW_SUCCESS);
  // Rows 95 to 100 fill places 0 to 5, and the places after them must be marked as having no row.
  EXPECT_EQ(status[6], SQL_ROW_NOROW);
  EXPECT_EQ(status[9], SQL_ROW_NOROW);
  EXPECT_EQ(fetched, 6u);
  ASSERT_EQ(scroll(SQL_FETCH_LAST), SQL_SUCCESS);
  // From row 100, -10 leaves the cursor on 90, so the next ten rows are 91 to 100.
  EXPECT_EQ(takeLog(), (std::vector<std::string>{"last", "relative -10", "block next 10"}));
}

TEST_F(Scroll, TheLastRowsetOfAShortResultIsAllOfIt) {
  open(7, 10);
  ASSERT_EQ(scroll(SQL_FETCH_LAST), SQL_SUCCESS);
  // Ten rows back from row 7 would lie before the result, so the rowset begins at row 1 and is
  // short at its end instead.
  EXPECT_EQ(got(), "1-7");
  EXPECT_EQ(status[7], SQL_ROW_NOROW);
  EXPECT_EQ(scroll(SQL_FETCH_PRIOR), SQL_NO_DATA);
}

TEST_F(Scroll, ExtendedFetchGivesOdbc2Statuses) {
  open(100, 10);
  // SQLExtendedFetch has its own rowset size in ODBC, separate from the array size that
  // SQLFetchScroll uses.
  stmt->attributes.rowsetSize = 10;
  uint16_t statuses[10];
  uint64_t rows = 0;
  ASSERT_EQ(call([&] { return extendedFetch(*stmt, SQL_FETCH_ABSOLUTE, 95, &rows, statuses); }), SQL_SUCCESS);
  EXPECT_EQ(rows, 6u);
  EXPECT_EQ(nums[0], 95);
  EXPECT_EQ(statuses[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(statuses[6], SQL_ROW_NOROW);
  ASSERT_EQ(call([&] { return extendedFetch(*stmt, SQL_FETCH_PRIOR, 0, &rows, statuses); }), SQL_SUCCESS);
  // PRIOR steps back a full rowset from 95, although the fetch before it returned only six rows.
  EXPECT_EQ(nums[0], 85);
  EXPECT_EQ(rows, 10u);
  // The offset is not cut: far beyond the result there is no row.
  EXPECT_EQ(call([&] { return extendedFetch(*stmt, SQL_FETCH_ABSOLUTE, 40000, &rows, statuses); }), SQL_NO_DATA);
  // SQLFetchScroll warns with 01S02 for the same offset; here no diagnostic may appear.
  EXPECT_EQ(stmt->diag.count(), 0u);
  EXPECT_EQ(statuses[0], SQL_ROW_NOROW);
}

TEST_F(Scroll, AForwardOnlyCursorGoesForwardOnly) {
  // Unlike the other tests, the open itself brings a block, with rows 1 to 3, so the first fetch
  // of two leaves row 3 waiting.
  openQuery(intAndText(), blockReply(0x180E, 0, 0, rows(1, 3)));
  rowset(2);
  int32_t n[2];
  int64_t ind[2];
  bind(1, SQL_C_SLONG, n, 4, ind);
  ASSERT_EQ(scroll(SQL_FETCH_NEXT), SQL_SUCCESS);
  EXPECT_EQ(n[1], 2);
  for (uint16_t o : {SQL_FETCH_PRIOR, SQL_FETCH_FIRST, SQL_FETCH_LAST, SQL_FETCH_ABSOLUTE, SQL_FETCH_RELATIVE}) {
    EXPECT_EQ(scroll(o, 1), SQL_ERROR) << o;
    EXPECT_EQ(state(), "HY011") << o;
    // The refusal must not disturb the open cursor: the statement keeps its state, and the NEXT
    // after the loop goes on with row 3.
    EXPECT_EQ(stmt->state, kStmtScrolled);
  }
  ASSERT_EQ(scroll(SQL_FETCH_NEXT), SQL_SUCCESS);
  EXPECT_EQ(n[0], 3);
}

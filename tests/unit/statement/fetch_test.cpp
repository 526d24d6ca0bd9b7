// Block fetch, rowsets and rowset binding over a scripted conversation:
// the open's block walked without a FETCH, the three forms of the end of
// data, rowsets that span blocks, row statuses, MAX_ROWS, row-wise
// binding, and FETCH replies that lie about their blocks.
#include <cstring>

#include "tests/unit/statement/fetch_fixture.h"

using namespace fetchtest;

namespace {

constexpr uint16_t kFetch = 0x180B;
constexpr uint16_t kOpenFetch = 0x180E;

}  // namespace

TEST_F(FetchTest, TheOpensBlockIsWalkedWithoutAFetchAndTheEndOfDataIsNoWarning) {
  struct Case {
    const char* what;
    uint16_t errorClass;
    int32_t returnCode;
    size_t fetches;  // FETCH requests after the open's rows
  } cases[] = {
      {"class 2, 700", 2, 700, 0},
      {"class 2, 701", 2, 701, 0},
      {"class 1, +700", 1, 700, 0},
      {"no end code: one FETCH answered 100", 0, 0, 1},
  };
  for (const Case& c : cases) {
    script.requests.clear();
    openQuery(intAndText(), blockReply(kOpenFetch, c.errorClass, c.returnCode, rows(1, 3)));
    int32_t n = 0;
    int64_t ind = 0;
    ASSERT_EQ(bind(1, SQL_C_SLONG, &n, 4, &ind), SQL_SUCCESS);
    for (int32_t expected = 1; expected <= 3; ++expected) {
      ASSERT_EQ(fetch(), SQL_SUCCESS) << c.what << " row " << expected;
      EXPECT_EQ(n, expected) << c.what;
    }
    EXPECT_EQ(fetch(), SQL_NO_DATA) << c.what;
    EXPECT_EQ(fetch(), SQL_NO_DATA) << c.what;  // and nothing more is asked
    EXPECT_EQ(script.fetches().size(), c.fetches) << c.what;
    EXPECT_EQ(stmt->diag.count(), 0u) << c.what;
  }
}

TEST_F(FetchTest, AnEmptyResultAsksForNothing) {
  openQuery(intAndText(), reply(kOpenFetch, 1, 100, {}));
  EXPECT_EQ(fetch(), SQL_NO_DATA);
  EXPECT_EQ(fetch(), SQL_NO_DATA);
  EXPECT_TRUE(script.fetches().empty());
}

TEST_F(FetchTest, AForwardFetchEndingWithPlus700IsUsedWithoutWarningOrAnotherFetch) {
  openQuery(intAndText(), blockReply(kOpenFetch, 0, 0, rows(1, 2)));
  script.push(blockReply(kFetch, 1, 700, rows(3, 4)));
  int32_t n = 0;
  int64_t ind = 0;
  bind(1, SQL_C_SLONG, &n, 4, &ind);
  for (int32_t expected = 1; expected <= 4; ++expected) {
    ASSERT_EQ(fetch(), SQL_SUCCESS) << expected;
    EXPECT_EQ(n, expected);
  }
  EXPECT_EQ(fetch(), SQL_NO_DATA);
  EXPECT_EQ(script.fetches().size(), 1u);
  // The FETCH names the statement and asks for a rowset's rows.
  const Bytes f = script.fetches()[0];
  EXPECT_EQ(wire::get32(&f[20]), 0x86000000u);
  EXPECT_EQ(wire::get16(&f[34]), stmt->hostStatementId);
  const auto items = itemsOf(f);
  ASSERT_EQ(items.size(), 1u);
  EXPECT_EQ(items[0].first, 0x380C);
  EXPECT_EQ(wire::get32(items[0].second.data()), 1u);
}

// 23 rows in blocks of 7, a rowset of 10 bound column-wise: 10, 10 and 3
// rows, no row repeated or skipped, the last rowset's missing rows marked
// and their buffers untouched.
TEST_F(FetchTest, ARowsetSpansBlocks) {
  openQuery(intAndText(), blockReply(kOpenFetch, 0, 0, rows(1, 7)));
  script.push(blockReply(kFetch, 0, 0, rows(8, 14)));
  script.push(blockReply(kFetch, 0, 0, rows(15, 21)));
  script.push(blockReply(kFetch, 2, 700, rows(22, 23)));
  rowset(10);
  int32_t n[10];
  int64_t nInd[10];
  char text[10][11];
  int64_t textInd[10];
  uint16_t status[10];
  uint64_t fetched = 0;
  stmt->ird.arrayStatusPtr = status;
  stmt->ird.rowsProcessedPtr = &fetched;
  bind(1, SQL_C_SLONG, n, 4, nInd);
  bind(2, SQL_C_CHAR, text, 11, textInd);
  std::vector<int32_t> seen;
  for (uint64_t expected : {10u, 10u, 3u}) {
    std::memset(n, 0x55, sizeof n);
    ASSERT_EQ(fetch(), SQL_SUCCESS);
    ASSERT_EQ(fetched, expected);
    for (uint64_t i = 0; i < fetched; ++i) {
      seen.push_back(n[i]);
      EXPECT_EQ(status[i], SQL_ROW_SUCCESS);
      EXPECT_EQ(std::string(text[i]), "R" + std::to_string(n[i]));
      EXPECT_EQ(textInd[i], static_cast<int64_t>(std::string(text[i]).size()));
    }
  }
  for (int i = 3; i < 10; ++i) {
    EXPECT_EQ(status[i], SQL_ROW_NOROW);
    EXPECT_EQ(n[i], 0x55555555) << "untouched after the last row";
  }
  for (int32_t i = 0; i < 23; ++i) EXPECT_EQ(seen[i], i + 1);
  EXPECT_EQ(fetch(), SQL_NO_DATA);
  EXPECT_EQ(fetched, 0u);
  EXPECT_EQ(script.fetches().size(), 3u);
  // Each FETCH of a spanning rowset asks for the rows still missing.
  EXPECT_EQ(wire::get32(itemsOf(script.fetches()[0])[0].second.data()), 3u);
}

TEST_F(FetchTest, RowWiseBindingWithAnOffsetLeavesThePaddingAlone) {
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, rows(1, 3)));
  struct Row {
    int32_t n;
    int64_t nInd;
    char text[6];
    char pad[2];
    int64_t textLength;
    int64_t textInd;
  };
  Row buffer[4];
  std::memset(buffer, 0x77, sizeof buffer);
  rowset(3);
  stmt->activeArd->bindType = sizeof(Row);
  int64_t offset = sizeof(Row);  // the rowset goes to rows 1..3 of the buffer
  stmt->activeArd->bindOffsetPtr = &offset;
  bind(1, SQL_C_SLONG, &buffer[0].n, 4, &buffer[0].nInd);
  // Separate length and indicator buffers.
  ASSERT_EQ(call([&] {
              return setRec(stmt->activeArd, 2, SQL_C_CHAR, 0, 6, 0, 0, buffer[0].text, &buffer[0].textLength,
                            &buffer[0].textInd);
            }),
            SQL_SUCCESS);
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(buffer[0].n, 0x77777777);
  for (int i = 1; i <= 3; ++i) {
    EXPECT_EQ(buffer[i].n, i);
    EXPECT_EQ(std::string(buffer[i].text), "R" + std::to_string(i));
    EXPECT_EQ(buffer[i].textLength, 2);
    EXPECT_EQ(buffer[i].textInd, 0);
    EXPECT_EQ(buffer[i].pad[0], 0x77);
    EXPECT_EQ(buffer[i].pad[1], 0x77);
  }
}

TEST_F(FetchTest, AnUnboundColumnIsSkipped) {
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, rows(1, 1)));
  char text[11] = {};
  int64_t ind = 0;
  bind(2, SQL_C_CHAR, text, 11, &ind);
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_STREQ(text, "R1");
}

TEST_F(FetchTest, ARowThatFailsToConvertFailsAloneAndAllFailedFailsTheCall) {
  std::vector<std::vector<Cell>> r = {row(1, "1"), row(2, "2"), row(3, "abc"), row(4, "4")};
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, r));
  rowset(4);
  int32_t n[4];
  int64_t ind[4];
  uint16_t status[4];
  stmt->ird.arrayStatusPtr = status;
  bind(2, SQL_C_SLONG, n, 4, ind);
  ASSERT_EQ(fetch(), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(status[0], SQL_ROW_SUCCESS);
  EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(status[2], SQL_ROW_ERROR);
  EXPECT_EQ(status[3], SQL_ROW_SUCCESS);
  ASSERT_EQ(stmt->diag.count(), 1u);
  EXPECT_EQ(state(), "22018");
  EXPECT_EQ(rowOf(), 3);
  EXPECT_EQ(columnOf(), 2);

  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, {row(1, "x"), row(2, "y")}));
  rowset(2);
  EXPECT_EQ(fetch(), SQL_ERROR);
  EXPECT_EQ(status[0], SQL_ROW_ERROR);
  EXPECT_EQ(status[1], SQL_ROW_ERROR);
}

TEST_F(FetchTest, ANullWithoutAnIndicatorFailsItsRow) {
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, {{integer(1), nullOf(12)}, row(2, "b")}));
  rowset(2);
  char text[2][11];
  std::memset(text, 'x', sizeof text);
  uint16_t status[2];
  stmt->ird.arrayStatusPtr = status;
  bind(2, SQL_C_CHAR, text, 11, nullptr);
  ASSERT_EQ(fetch(), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(status[0], SQL_ROW_ERROR);
  EXPECT_EQ(status[1], SQL_ROW_SUCCESS);
  EXPECT_EQ(text[0][0], 0);  // a NULL empties a character buffer
  EXPECT_STREQ(text[1], "b");
  EXPECT_EQ(state(), "22002");
  EXPECT_EQ(rowOf(), 1);
  EXPECT_EQ(columnOf(), 2);

  // With an indicator, NULL is -1; a number's buffer is left alone.
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, {{nullOf(4), nullOf(12)}}));
  rowset(1);
  int32_t n = 7;
  int64_t ind = 0;
  bind(1, SQL_C_SLONG, &n, 4, &ind);
  bind(2, SQL_C_CHAR, text, 1, &ind);  // a one-byte buffer takes the terminator
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(ind, SQL_NULL_DATA);
  EXPECT_EQ(n, 7);
}

TEST_F(FetchTest, MaxRowsCutsTheRowsets) {
  openQuery(intAndText(), blockReply(kOpenFetch, 0, 0, rows(1, 10)));
  stmt->attributes.maxRows = 5;
  rowset(3);
  int32_t n[3];
  int64_t ind[3];
  uint64_t fetched = 0;
  stmt->ird.rowsProcessedPtr = &fetched;
  bind(1, SQL_C_SLONG, n, 4, ind);
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(fetched, 3u);
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(fetched, 2u);
  EXPECT_EQ(n[1], 5);
  EXPECT_EQ(fetch(), SQL_NO_DATA);
  EXPECT_TRUE(script.fetches().empty());
}

TEST_F(FetchTest, FixedSizeCTypesIgnoreTheBufferLength) {
  // INTEGER and a DECIMAL(5,2) text "12.50" as SQL_C_NUMERIC, bound with
  // a buffer length of 0.
  openQuery({{497, 4, "N"}, {449, 12, "T"}}, blockReply(kOpenFetch, 2, 700, {row(42, "12.50")}));
  int32_t n = 0;
  SQL_NUMERIC_STRUCT num{};
  int64_t ind[2];
  bind(1, SQL_C_SLONG, &n, 0, &ind[0]);
  bind(2, SQL_C_NUMERIC, &num, 0, &ind[1]);
  ASSERT_EQ(fetch(), SQL_SUCCESS) << state();
  EXPECT_EQ(n, 42);
  EXPECT_EQ(ind[0], 4);
  EXPECT_EQ(ind[1], static_cast<int64_t>(sizeof num));
  EXPECT_EQ(num.val[0], 12);  // precision 31, scale 0
}

TEST_F(FetchTest, BindingColumnZeroFails) {
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, rows(1, 1)));
  ASSERT_EQ(setCount(stmt->activeArd, 1, &stmt->diag), 0u);
  int32_t n = 0;
  stmt->activeArd->columns.at(0)->dataPtr = &n;
  EXPECT_EQ(fetch(), SQL_ERROR);
  EXPECT_EQ(state(), "07009");
}

// FETCH replies that lie about their block: refused with 30187, nothing
// read outside the reply, and the statement keeps no block of it.
TEST_F(FetchTest, FetchRepliesUnlikeTheirResultAreRefused) {
  auto withBlock = [](Bytes b) { return reply(kFetch, 0, 0, {b}); };
  Bytes threeColumns = block({{integer(1), varchar("a", 10), integer(2)}}, 20);
  Bytes oneByteIndicators = formats::resultData(1, 2, 1, 16, Bytes(2 + 16, 0));
  Bytes otherRowLength = formats::resultData(1, 2, 2, 17, Bytes(4 + 17, 0));
  Bytes rowsPastTheItem = formats::resultData(3, 2, 2, 16, Bytes(4 + 16, 0));
  Bytes variableRowsPastTheItem = formats::resultData(1, 2, 0, 0, Bytes{0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 0, 1, 0, 9});
  struct Case {
    const char* what;
    Bytes reply;
    std::string state;
  } cases[] = {
      {"a block of another column count", withBlock(threeColumns), "HY000"},
      {"one-byte indicators", withBlock(oneByteIndicators), "HY000"},
      {"another row length", withBlock(otherRowLength), "HY000"},
      {"more rows than the item holds", withBlock(rowsPastTheItem), "HY000"},
      {"no result data", reply(kFetch, 0, 0, {}), "HY000"},
  };
  // The binding outlives the loop: the last case below fetches into it.
  int32_t n = 0;
  int64_t ind = 0;
  for (const Case& c : cases) {
    openQuery(intAndText(), blockReply(kOpenFetch, 0, 0, rows(1, 1)));
    bind(1, SQL_C_SLONG, &n, 4, &ind);
    ASSERT_EQ(fetch(), SQL_SUCCESS) << c.what;
    script.push(c.reply);
    EXPECT_EQ(fetch(), SQL_ERROR) << c.what;
    EXPECT_EQ(state(), c.state) << c.what;
    EXPECT_EQ(stmt->fetch.rowsInBlock, 0u) << c.what;
  }
  // Variable-length rows whose VARCHAR claims more than the item holds.
  openQuery(intAndText(), blockReply(kOpenFetch, 0, 0, rows(1, 1)));
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  Bytes lying = withBlock(variableRowsPastTheItem);
  lying[21] |= 0x01;
  script.push(lying);
  EXPECT_EQ(fetch(), SQL_ERROR);
  EXPECT_EQ(state(), "HY000");
}

TEST_F(FetchTest, AHostErrorOnFetchIsReported) {
  openQuery(intAndText(), blockReply(kOpenFetch, 0, 0, rows(1, 1)));
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  script.push(reply(kFetch, 1, -501, {}));
  EXPECT_EQ(fetch(), SQL_ERROR);
  EXPECT_EQ(stmt->diag.records[0]->native, -501);
  // A positive SQLCODE that does not end the result is a warning; its rows
  // are used.
  openQuery(intAndText(), blockReply(kOpenFetch, 0, 0, rows(1, 1)));
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  script.push(blockReply(kFetch, 1, 445, rows(2, 2)));
  EXPECT_EQ(fetch(), SQL_SUCCESS_WITH_INFO);
}

TEST_F(FetchTest, NoCursorNoFetch) {
  openQuery(intAndText(), blockReply(kOpenFetch, 2, 700, rows(1, 1)));
  stmt->state = kStmtPrepared;
  EXPECT_EQ(fetch(), SQL_ERROR);
  EXPECT_EQ(state(), "24000");
}

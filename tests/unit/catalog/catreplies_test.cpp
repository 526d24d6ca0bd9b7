// The catalog functions against a scripted host: the requests they send,
// their replies turned into rows, and replies that are short or lie about
// themselves refused with 30187 without a read past their items.
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "catalog/odbccat.h"
#include "tests/unit/statement/fetch_fixture.h"

namespace {

using fetchtest::Cell;
using formats::Bytes;
using formats::Field;

// Pads with 0x40, the EBCDIC blank, to the full field width, since a CHAR field in a reply row has
// no length of its own. A longer text is cut at the width, so the cell never shifts the fields
// after it.
Cell charCell(const std::string& text, uint32_t width) {
  Bytes b(width, 0x40);
  Bytes e = formats::ebcdic(text);
  std::copy(e.begin(), e.begin() + std::min<size_t>(e.size(), width), b.begin());
  return {b};
}
Cell smallint(int16_t v) {
  Bytes b(2);
  wire::put16(b.data(), static_cast<uint16_t>(v));
  return {b};
}

// Builds a prepared argument directly, without prepareCatalogArg. The flags are therefore what the
// test says, even where they don't fit the text, such as "%" as an exact name.
CATALOG_ARG arg(const std::string& text, uint8_t flags = 0) {
  CATALOG_ARG a;
  a.text = text;
  a.flags = flags;
  return a;
}

// The primary-key reply fields: library, table, column, key sequence, key name.
std::vector<Field> keyFields() {
  return {{452, 10, "LIB"}, {452, 128, "TAB"}, {452, 128, "COL"}, {500, 2, "SEQ"}, {452, 128, "NAME"}};
}
// The cells follow the order and widths of keyFields, and their sum is kKeyRowLength. A change to
// one of the three needs the other two changed as well.
std::vector<Cell> keyRow(const std::string& column, int16_t seq) {
  return {charCell("MYLIB", 10), charCell("T1", 128), charCell(column, 128), smallint(seq), charCell("T1_PK", 128)};
}
// 396 bytes in all. The tests subtract from it or add to it to describe records that don't fit
// their fields.
constexpr uint32_t kKeyRowLength = 10 + 128 + 128 + 2 + 128;

// The row length of the data and the record length of the format are separate parameters, so that
// a test can make the two items contradict each other.
Bytes catalogReply(const std::vector<Field>& fields, const std::vector<std::vector<Cell>>& rows, uint32_t rowLength,
                   uint32_t formatRecordLength) {
  return fetchtest::reply(0x180A, 0, 0,
                          {formats::extendedFormat(0x380C, fields, formatRecordLength), fetchtest::block(rows, rowLength)});
}

// The tests push a scripted reply first, then call the catalog function, then look at the rows or
// at the request that was sent. A call without a pushed reply would have nothing to read.
class CatalogReplies : public fetchtest::FetchTest {
 protected:
  // The text of column c of the current row.
  std::string text(uint16_t c) {
    // Room for the widest field, 128 characters, with its terminator. A cut value would not return
    // SQL_SUCCESS and so fails the expectation below.
    char buffer[300] = {};
    int64_t length = 0;
    EXPECT_EQ(getData(c, SQL_C_CHAR, buffer, sizeof buffer, &length), SQL_SUCCESS) << c << " " << state();
    // NULL gets a text of its own, so that it can't pass for an empty string.
    return length == SQL_NULL_DATA ? "<null>" : std::string(buffer);
  }
  // The items of the last request sent.
  std::vector<std::pair<uint16_t, Bytes>> lastItems() {
    // The lock is held while the last request is taken apart. The items are returned by value, so
    // the caller needs no lock to use them.
    std::lock_guard<std::mutex> g(script.lock);
    return fetchtest::itemsOf(script.requests.back());
  }
  std::vector<uint16_t> lastCodePoints() {
    std::vector<uint16_t> out;
    for (const auto& [cp, data] : lastItems()) out.push_back(cp);
    return out;
  }
  // Returns the data of the first item with this code point. A missing item gives empty bytes,
  // which fails a comparison with the expected data.
  Bytes itemData(uint16_t cp) {
    for (const auto& [c, data] : lastItems())
      if (c == cp) return data;
    return {};
  }
};

TEST_F(CatalogReplies, PrimaryKeysFromTheirReply) {
  script.push(catalogReply(keyFields(), {keyRow("ID", 1), keyRow("ID2", 2)}, kKeyRowLength, kKeyRowLength));
  ASSERT_EQ(primaryKeys(*stmt, arg("MYLIB"), arg("T1")), 0u) << state();
  // The schema item 0x380E comes first and is the only one that depends on the schema; the next
  // test shows the list without it.
  EXPECT_EQ(lastCodePoints(), (std::vector<uint16_t>{0x380E, 0x3810, 0x3827, 0x382A}));
  // 0xBC is 10111100 in binary: five bits set, as many as the reply has fields.
  EXPECT_EQ(itemData(0x3827), (Bytes{0xBC, 0, 0, 0}));
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  // The five reply fields land in columns 2 to 6 of a result that has six columns; the library,
  // field one, is column 2.
  EXPECT_EQ(text(2) + "." + text(3) + "." + text(4) + " " + text(5) + " " + text(6), "MYLIB.T1.ID 1 T1_PK");
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(text(4) + " " + text(5), "ID2 2");
  EXPECT_EQ(fetch(), SQL_NO_DATA);
}

TEST_F(CatalogReplies, NothingFoundIsAnEmptyResult) {
  // A reply without any items, with 1 as its third value where a reply with rows has 0. It must
  // not be taken for a reply that lacks its format.
  script.push(fetchtest::reply(0x180A, 0, 1, {}));
  ASSERT_EQ(primaryKeys(*stmt, arg(""), arg("T1")), 0u) << state();
  // An empty schema sends only the table.
  EXPECT_EQ(lastCodePoints(), (std::vector<uint16_t>{0x3810, 0x3827, 0x382A}));
  // The result is described in full although no format arrived, so an application can bind columns
  // before it finds no rows.
  EXPECT_EQ(stmt->ird.columns.count, 6u);
  EXPECT_EQ(fetch(), SQL_NO_DATA);
}

TEST_F(CatalogReplies, BelowLevel44KeysHaveNoName) {
  // The level is kept in both the connection and the statement, and the test lowers both so that
  // they agree.
  k.conn->serverLevel = 43;
  stmt->serverLevel = 43;
  std::vector<Field> fields = keyFields();
  fields.pop_back();
  std::vector<Cell> row = keyRow("ID", 1);
  row.pop_back();
  // Without the 128 bytes of the name, row and record are 268 bytes long, so this shorter reply is
  // consistent and must be accepted.
  script.push(catalogReply(fields, {row}, kKeyRowLength - 128, kKeyRowLength - 128));
  ASSERT_EQ(primaryKeys(*stmt, arg("MYLIB"), arg("T1")), 0u) << state();
  // 0xB8 is 0xBC with one bit cleared: four bits for the four fields left. The key name column
  // still exists and reads as NULL.
  EXPECT_EQ(itemData(0x3827), (Bytes{0xB8, 0, 0, 0}));
  ASSERT_EQ(fetch(), SQL_SUCCESS);
  EXPECT_EQ(text(4) + " " + text(6), "ID <null>");
}

TEST_F(CatalogReplies, LyingRepliesAreRefused) {
  struct Case {
    const char* what;
    Bytes reply;
  };
  std::vector<Field> fourFields = keyFields();
  fourFields.pop_back();
  std::vector<Field> wideSeq = keyFields();
  wideSeq[3].length = 3;
  // Each reply is spoiled in one respect. For example, a record of 386 bytes can't hold fields
  // that add up to 396, and the row with the 3-byte sequence is 397 bytes everywhere, so that only
  // the field's width is wrong.
  std::vector<Case> cases = {
      {"a field fewer than asked", catalogReply(fourFields, {}, kKeyRowLength - 128, kKeyRowLength - 128)},
      {"rows longer than the format says", catalogReply(keyFields(), {keyRow("ID", 1)}, kKeyRowLength, kKeyRowLength - 1)},
      {"fields past the record", catalogReply(keyFields(), {}, kKeyRowLength - 10, kKeyRowLength - 10)},
      {"a key sequence of 3 bytes",
       catalogReply(wideSeq, {{charCell("MYLIB", 10), charCell("T1", 128), charCell("ID", 128), Cell{Bytes(3, 0)},
                                charCell("K", 128)}},
                    kKeyRowLength + 1, kKeyRowLength + 1)},
      {"no data format", fetchtest::reply(0x180A, 0, 0, {fetchtest::block({keyRow("ID", 1)}, kKeyRowLength)})},
  };
  // More rows than the item holds.
  Bytes shortBlock = fetchtest::block({keyRow("ID", 1)}, kKeyRowLength);
  // The count is overwritten after the block is built: it now claims two rows while the bytes
  // still hold one.
  wire::put32(shortBlock.data() + 10, 2);
  cases.push_back({"more rows than the item holds",
                   fetchtest::reply(0x180A, 0, 0, {formats::extendedFormat(0x380C, keyFields()), shortBlock})});
  // A field count beyond the item.
  Bytes format = formats::extendedFormat(0x380C, keyFields());
  // The format describes five fields but claims 1000, so a reader that trusted the count would run
  // past the item.
  wire::put32(format.data() + 10, 1000);
  cases.push_back({"a field count beyond the format",
                   fetchtest::reply(0x180A, 0, 0, {format, fetchtest::block({keyRow("ID", 1)}, kKeyRowLength)})});
  for (const Case& c : cases) {
    script.push(c.reply);
    // Drops what the previous case posted, so that each call starts with empty diagnostics.
    clearErrors(&stmt->diag);
    EXPECT_EQ(primaryKeys(*stmt, arg("MYLIB"), arg("T1")), 30187u) << c.what;
    // A refused reply must leave no half-open result: the statement is back in its allocated
    // state, and the next case runs on it.
    EXPECT_EQ(stmt->state, kStmtAllocated) << c.what;
  }
}

TEST_F(CatalogReplies, EveryConverterChecksItsFieldCount) {
  // One CHAR field: too few for every catalog-server reply.
  const std::vector<Field> one = {{452, 10, "LIB"}};
  // Row and record are both 10 bytes, so the reply agrees with itself and the field count is the
  // only thing left to refuse.
  const Bytes reply = catalogReply(one, {{charCell("MYLIB", 10)}}, 10, 10);
  struct Case {
    const char* what;
    std::function<uint32_t()> call;
  };
  const Case cases[] = {
      {"columns", [&] { return columns(*stmt, arg("MYLIB"), arg("T1"), arg("%", kArgWildcard | kArgLikeSearch | kArgMatchAll)); }},
      {"foreign keys", [&] { return foreignKeys(*stmt, arg("MYLIB"), arg("T1"), arg(""), arg("")); }},
      {"special columns", [&] { return specialColumns(*stmt, SQL_BEST_ROWID, arg("MYLIB"), arg("T1"), 0, 1); }},
      {"statistics", [&] {
         // Set when the case runs, not when the table is built, and it stays set for the tables
         // case after it.
         stmt->connection->options.catalogOptions = 11;
         return statistics(*stmt, arg("MYLIB"), arg("T1"), SQL_INDEX_ALL);
       }},
      {"tables", [&] {
         const std::u16string schema = u"MYLIB";
         return tables(*stmt, nullptr, 0, schema.c_str(), 5, u"%", 1, nullptr, 0);
       }},
  };
  for (const Case& c : cases) {
    script.push(reply);
    clearErrors(&stmt->diag);
    EXPECT_EQ(c.call(), 30187u) << c.what;
  }
}

TEST_F(CatalogReplies, ColumnRequestsLeaveOutWhatMatchesEverything) {
  const CATALOG_ARG all = arg("%", kArgWildcard | kArgLikeSearch | kArgMatchAll);
  script.push(fetchtest::reply(0x1807, 0, 1, {}));
  ASSERT_EQ(columns(*stmt, all, arg("T1"), all), 0u) << state();
  // Five items: the schema pair 0x3801 and 0x3816 and the column pair 0x380C and 0x381B are left
  // out, because both arguments match everything.
  EXPECT_EQ(lastCodePoints(), (std::vector<uint16_t>{0x3802, 0x3817, 0x382A, 0x3824, 0x382E}));
  // 0xF0 and 0xF1 are the EBCDIC digits 0 and 1. The table name T1 is exact and gets 0; the
  // pattern I% further down gets 1.
  EXPECT_EQ(itemData(0x3817), Bytes{0xF0});
  EXPECT_EQ(itemData(0x382E), (Bytes{0, 2}));
  EXPECT_EQ(stmt->ird.columns.count, 18u);

  // A pattern goes with its LIKE byte; an identifier "%" is a name.
  script.push(fetchtest::reply(0x1807, 0, 1, {}));
  ASSERT_EQ(columns(*stmt, arg("MYLIB"), arg("T1"), arg("I%", kArgWildcard | kArgLikeSearch)), 0u);
  EXPECT_EQ(lastCodePoints(), (std::vector<uint16_t>{0x3801, 0x3816, 0x3802, 0x3817, 0x382A, 0x380C, 0x381B, 0x3824,
                                                     0x382E}));
  EXPECT_EQ(itemData(0x381B), Bytes{0xF1});
  script.push(fetchtest::reply(0x1807, 0, 1, {}));
  // The table is "%" without flags, so it is sent like any other name: the match-all shortcut
  // follows the flags, not the text.
  ASSERT_EQ(columns(*stmt, arg("MYLIB"), arg("%"), arg("ID")), 0u);
  EXPECT_EQ(lastCodePoints(), (std::vector<uint16_t>{0x3801, 0x3816, 0x3802, 0x3817, 0x382A, 0x380C, 0x381B, 0x3824,
                                                     0x382E}));
}

TEST_F(CatalogReplies, StatisticsAndSpecialColumnsRequests) {
  stmt->connection->options.catalogOptions = 11;
  for (uint16_t unique : {SQL_INDEX_ALL, SQL_INDEX_UNIQUE}) {
    script.push(fetchtest::reply(0x1808, 0, 1, {}));
    ASSERT_EQ(statistics(*stmt, arg("MYLIB"), arg("T1"), unique), 0u) << state();
    EXPECT_EQ(lastCodePoints(), (std::vector<uint16_t>{0x3801, 0x3802, 0x382A, 0x380D, 0x3825}));
    // The second byte tells the two requests apart: 4 asks for all indexes, 1 for unique ones
    // only.
    EXPECT_EQ(itemData(0x380D), (Bytes{0, static_cast<uint8_t>(unique == SQL_INDEX_ALL ? 4 : 1)}));
    EXPECT_EQ(itemData(0x3825), (Bytes{0xBD, 0xC0, 0, 0}));
    EXPECT_EQ(stmt->ird.columns.count, 13u);
  }
  struct Case {
    uint16_t type;
    uint8_t level;
    Bytes selection;
  };
  // The 0x80 in the second byte needs both SQL_ROWVER and level 55. Level 54 lacks it, and so does
  // SQL_BEST_ROWID even at level 71.
  const Case cases[] = {{SQL_ROWVER, 55, {0x1F, 0x80, 0, 0}}, {SQL_ROWVER, 54, {0x1F, 0, 0, 0}},
                        {SQL_BEST_ROWID, 71, {0x1F, 0, 0, 0}}};
  for (const Case& c : cases) {
    // Only the statement's level changes here, so the selection bytes must follow it and not the
    // connection's.
    stmt->serverLevel = c.level;
    script.push(fetchtest::reply(0x180B, 0, 1, {}));
    ASSERT_EQ(specialColumns(*stmt, c.type, arg("MYLIB"), arg("T1"), 0, 0), 0u) << state();
    EXPECT_EQ(itemData(0x3828), c.selection);
    EXPECT_EQ(itemData(0x3814), Bytes{0xF0});
    EXPECT_EQ(stmt->ird.columns.count, 8u);
  }
}

}  // namespace

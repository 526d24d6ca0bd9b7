// The implementation records of results built from fixture items: the
// rows of a block, the fixed result tables, the catalog server's formats,
// name quoting and the extended column information of a prepare, with
// items that lie about their lengths.
#include <algorithm>
#include <string>

#include "host/wire/hostreply.h"
#include "tests/unit/statement/desc_fixture.h"

using desctest::Bytes;
using desctest::Descriptors;
using desctest::put16;
using desctest::put32;

namespace {

// A reply holding one result data item (0x380E) after its 40-byte header;
// the reply owns its buffer as a received one does.
struct ReplyWithRows {
  // The head takes 26 bytes and the body follows as given: the indicators first, then the rows.
  // The body is never checked against the counts and lengths in the head, so a test can make the
  // two disagree.
  ReplyWithRows(uint32_t rows, uint16_t columns, uint16_t indicatorSize, uint32_t rowLength, const Bytes& body,
                bool variableRows = false) {
    Bytes item(26, 0);
    put16(item, 4, 0x380E);
    put32(item, 10, rows);
    put16(item, 14, columns);
    put16(item, 16, indicatorSize);
    put32(item, 22, rowLength);
    item.insert(item.end(), body.begin(), body.end());
    // The item's length is written last because it covers the body appended just above.
    put32(item, 0, static_cast<uint32_t>(item.size()));
    reply.size = 40 + item.size();
    reply.replyBuffer = new uint8_t[reply.size]();
    // The mark for variable-length rows lies in the reply's own header, ahead of the item at byte
    // 40, so it can't be set through the item's bytes.
    if (variableRows) reply.replyBuffer[21] = 0x01;
    std::copy(item.begin(), item.end(), reply.replyBuffer + 40);
    reply.resultData = reply.replyBuffer + 40;
  }
  ~ReplyWithRows() { releaseReply(&reply); }
  // The caller passes the size of the whole indicator area, rows times columns times indicator
  // size, so two rows of two columns with 2-byte indicators give 8.
  uint8_t* rows(uint64_t indicatorBytes) const { return reply.resultData + 26 + indicatorBytes; }
  HOST_REPLY reply;
};

// Needs a block that updateColumnInfoForFetch has already walked as variable-length, since that
// walk provides the table. The index isn't checked. Copying the bytes avoids assuming that the
// buffer is aligned for a 32-bit read.
uint32_t offsetAt(const HOST_REPLY& reply, size_t i) {
  uint32_t v = 0;
  std::memcpy(&v, reply.ownedBuffers[kRowOffsetTableSlot] + i * 4, 4);
  return v;
}

// A character outside ASCII becomes '?', so it can't be cut down to a byte that happens to match
// the expected text.
std::string narrow(const BoundedWStr& s) {
  std::string out;
  for (char16_t c : s.view()) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

}  // namespace

TEST_F(Descriptors, RecordsPointIntoTheRowsOfABlock) {
  // INTEGER at place 0, CHAR(3) at place 4: rows of 7 bytes, 2 rows.
  describe(2, SQL_INTEGER, 496);
  // describe() gives both columns the same INTEGER type, so the CHAR's place and length are set by
  // hand. The row length of 7 is 4 + 3 and has to equal the one in the block's head, or the block
  // is refused.
  stmt.ird.hostRowLength = 7;
  stmt.ird.columns.at(2)->place = 4;
  stmt.ird.columns.at(2)->hostLength = 3;
  Bytes body(2 * 2 * 2 + 2 * 7, 0);
  ReplyWithRows block(2, 2, 2, 7, body);
  ASSERT_EQ(updateColumnInfoForFetch(&stmt.ird, &block.reply), 0u);
  DESCRIPTOR_RECORD* first = stmt.ird.columns.at(1);
  DESCRIPTOR_RECORD* second = stmt.ird.columns.at(2);
  // The indicators of the whole block come before the first row: 2 rows * 2 columns * 2 bytes puts
  // the data 8 bytes after the head.
  EXPECT_EQ(first->dataPtr, block.rows(8));
  EXPECT_EQ(second->dataPtr, block.rows(8) + 4);
  EXPECT_EQ(first->rowLength, 7u);
  EXPECT_EQ(first->hostIndicatorPtr, block.reply.resultData + 26);
  EXPECT_EQ(second->hostIndicatorPtr, block.reply.resultData + 28);
  // Indicators are stored row by row, so a column's next one is a full row of them away: 2 columns
  // * 2 bytes = 4.
  EXPECT_EQ(second->indicatorStride, 4u);

  // A block without indicators clears the indicator pointers.
  ReplyWithRows bare(2, 2, 0, 7, Bytes(14, 0));
  // The records still hold the first block's pointers here, so this call has to overwrite them,
  // not merely leave the indicators unset.
  ASSERT_EQ(updateColumnInfoForFetch(&stmt.ird, &bare.reply), 0u);
  EXPECT_EQ(first->hostIndicatorPtr, nullptr);
  EXPECT_EQ(first->indicatorStride, 0u);
  EXPECT_EQ(first->dataPtr, bare.rows(0));
}

// A block that does not fit what the format described is refused, not
// walked: 30187, for the caller to post.
TEST_F(Descriptors, ABlockUnlikeItsDescriptionIsRefused) {
  describe(2, SQL_INTEGER, 496);
  stmt.ird.hostRowLength = 8;
  struct Case {
    const char* what;
    uint16_t columns;
    uint16_t indicatorSize;
    uint32_t rowLength;
  };
  // Each case departs in one respect from the accepted shape of two columns, 2-byte indicators and
  // 8-byte rows.
  const Case cases[] = {
      {"more columns than records", 3, 2, 8},
      {"one-byte indicators", 2, 1, 8},
      {"another row length", 2, 2, 9},
  };
  for (const Case& c : cases) {
    // The body is sized from the case's own numbers, 3 * 2 + 8 = 14 bytes for the first, so the
    // refusal comes from the mismatch with the records and not from a short item.
    ReplyWithRows block(1, c.columns, c.indicatorSize, c.rowLength, Bytes(c.columns * c.indicatorSize + c.rowLength));
    EXPECT_EQ(updateColumnInfoForFetch(&stmt.ird, &block.reply), 30187u) << c.what;
    EXPECT_EQ(stmt.diag.count(), 0u) << c.what;
  }
}

TEST_F(Descriptors, VariableLengthRowsGetAnOffsetTable) {
  // VARCHAR(10) then INTEGER; row 1 "abc", row 2 "x".
  describe(2, SQL_VARCHAR, 448);
  stmt.ird.columns.at(2)->hostType = 496;
  stmt.ird.columns.at(2)->hostLength = 4;
  Bytes rows = {0, 0, 0, 0, 0, 0, 0, 0,          // ahead of the first field
                0, 3, 'a', 'b', 'c', 0, 0, 0, 1,  // row 1
                0, 1, 'x', 0, 0, 0, 2};           // row 2
  {
    ReplyWithRows block(2, 2, 0, 0, rows, true);
    ASSERT_EQ(updateColumnInfoForFetch(&stmt.ird, &block.reply), 0u);
    EXPECT_EQ(stmt.ird.columns.at(1)->dataPtr, block.rows(0) + 8);
    // One offset per field, row by row, counted from the first field at byte 8. "abc" takes 2 + 3
    // bytes, so its INTEGER is at 5; that takes 4, so row 2 starts at 9; "x" takes 2 + 1, which
    // puts the last INTEGER at 12.
    const uint32_t expected[] = {0, 5, 9, 12};
    for (size_t i = 0; i < 4; ++i) EXPECT_EQ(offsetAt(block.reply, i), expected[i]) << i;
  }
  // A length prefix that reaches past the item, or a prefix cut by the
  // item's end, stops the walk with 30187.
  Bytes lying = rows;
  // Byte 18 is the low half of row 2's length prefix, after 8 leading bytes, 9 of row 1 and the
  // high half. The prefix now claims 200 bytes where 5 remain.
  lying[18] = 200;
  ReplyWithRows block(2, 2, 0, 0, lying, true);
  EXPECT_EQ(updateColumnInfoForFetch(&stmt.ird, &block.reply), 30187u);
  // Eighteen bytes end after the first half of row 2's two-byte prefix, so even reading the length
  // would pass the end of the item.
  Bytes cut(rows.begin(), rows.begin() + 18);
  ReplyWithRows shortBlock(2, 2, 0, 0, cut, true);
  EXPECT_EQ(updateColumnInfoForFetch(&stmt.ird, &shortBlock.reply), 30187u);
}

TEST_F(Descriptors, AFixedTableNamesTheCountedRecordsOnly) {
  static const char16_t* kNames[] = {u"TABLE_CAT", u"TABLE_SCHEM", u"TABLE_NAME", u"COLUMN_NAME", u"DATA_TYPE",
                                     u"TYPE_NAME", u"COLUMN_SIZE", u"BUFFER_LENGTH", u"DECIMAL_DIGITS"};
  RESULT_COLUMN_DEF table[9];
  for (int i = 0; i < 9; ++i) {
    const uint32_t bytes = static_cast<uint32_t>(std::char_traits<char16_t>::length(kNames[i]) * 2);
    // Nullability alternates with the index, so column 2, at index 1, is nullable. A fill that was
    // off by one entry would show up in that check.
    table[i] = {kNames[i], bytes, SQL_VARCHAR, 128, 0, 0, 256, 128, static_cast<uint8_t>(i % 2), 0, 0};
  }
  // The count is raised to 9 and then lowered to 8, which leaves a ninth record that can still be
  // reached. The table has nine entries too, so the name "KEPT" survives only if the fill stops at
  // the descriptor's count.
  ASSERT_EQ(setCount(&stmt.ird, 9, &stmt.diag), 0u);
  stmt.ird.columns.at(9)->name.assign(u"KEPT");
  stmt.ird.columns.at(3)->place = 77;
  ASSERT_EQ(setCount(&stmt.ird, 8, &stmt.diag), 0u);
  odbcDescSetColumnNames(&stmt.ird, table);
  EXPECT_EQ(narrow(stmt.ird.columns.at(1)->name), "TABLE_CAT");
  EXPECT_EQ(narrow(stmt.ird.columns.at(8)->name), "BUFFER_LENGTH");
  EXPECT_EQ(stmt.ird.columns.at(2)->nullable, 1);
  EXPECT_EQ(stmt.ird.columns.at(4)->iOctetLength_, 256);
  EXPECT_EQ(stmt.ird.columns.at(3)->place, 77u);  // the open's layout stays
  EXPECT_EQ(narrow(stmt.ird.columns.at(9)->name), "KEPT");
}

TEST_F(Descriptors, CatalogServerFormatsGivePlacesAndHostLengths) {
  struct Field {
    uint16_t hostType;
    uint32_t length;
    uint32_t hostLength;
  };
  // The expected host length drops the length prefix: 22 becomes 20 for type 449, and 12 becomes 8
  // and 100 becomes 96 where the prefix has four bytes. For type 988, a length of 3 is too short
  // for such a prefix and stays as it is, while 0 becomes 0x7FFFFFFB.
  const Field fields[] = {{449, 22, 20}, {496, 4, 4}, {988, 0, 0x7FFFFFFB}, {988, 3, 3}, {988, 12, 8}, {404, 100, 96}};
  const uint32_t n = 6;
  // The number of entries written and the number claimed in the head are separate arguments, so an
  // item can promise more descriptions than it holds.
  auto format = [](const Field* f, uint32_t count, uint32_t describedCount) {
    Bytes item(22 + 64 * count, 0);
    put32(item, 0, static_cast<uint32_t>(item.size()));
    put16(item, 4, 0x380C);
    put32(item, 10, describedCount);
    for (uint32_t i = 0; i < count; ++i) {
      put16(item, 22 + 64 * i, 64);
      put16(item, 24 + 64 * i, f[i].hostType);
      put32(item, 26 + 64 * i, f[i].length);
      put16(item, 34 + 64 * i, 37);
    }
    return item;
  };
  Bytes item = format(fields, n, n);
  ASSERT_EQ(setCount(&stmt.ird, n, &stmt.diag), 0u);
  stmt.ird.columns.at(1)->type = SQL_CHAR;
  ASSERT_EQ(odbcDescBldFromColumnTable(&stmt.ird, n, item.data()), 0u);
  for (uint32_t i = 0; i < n; ++i) {
    const DESCRIPTOR_RECORD* r = stmt.ird.columns.at(i + 1);
    EXPECT_EQ(r->hostType, fields[i].hostType & ~1) << i;
    // The described length serves as the place unchanged, prefix included; only hostLength is
    // reduced. The low bit of the host type is dropped as well, so 449 is stored as 448.
    EXPECT_EQ(r->place, fields[i].length) << i;
    EXPECT_EQ(r->hostLength, fields[i].hostLength) << i;
    EXPECT_EQ(r->ccsid, 37) << i;
  }
  EXPECT_EQ(stmt.ird.columns.at(1)->type, 0);  // described afresh

  // Lying lengths: more descriptions than the item holds, a VARCHAR
  // shorter than its length prefix.
  EXPECT_EQ(odbcDescBldFromColumnTable(&stmt.ird, n, format(fields, n - 1, n).data()), 30187u);
  // Unlike updateColumnInfoForFetch, this builder posts the diagnostic itself.
  EXPECT_EQ(takeState(), "HY000");
  // Taking the two-byte prefix from a length of 1 would go below zero, so the format is refused.
  const Field shortVarchar[] = {{448, 1, 0}};
  EXPECT_EQ(odbcDescBldFromColumnTable(&stmt.ird, 1, format(shortVarchar, 1, 1).data()), 30187u);
  EXPECT_EQ(takeState(), "HY000");
}

TEST_F(Descriptors, NamesThatAreNotOrdinaryIdentifiersAreQuoted) {
  struct Case {
    uint8_t level;
    std::u16string name;
    std::u16string expected;
  };
  const std::u16string fills(126, u'a');  // quoted it fills the 256-byte name exactly
  // With its quotes this name would need 129 characters, or 258 bytes, so it is left unquoted
  // instead of being cut.
  const std::u16string overflows(127, u'a');
  // A leading underscore is ordinary from level 55 on but not at 54. Lower case and blanks call
  // for quotes, while a name already in quotes or an empty one is left alone.
  const Case cases[] = {
      {72, u"ABC1", u"ABC1"},
      {72, u"A$#@_9", u"A$#@_9"},
      {72, u"My", u"\"My\""},
      {72, u"MY COL", u"\"MY COL\""},
      {72, u"\"x y\"", u"\"x y\""},
      {54, u"_ABC", u"\"_ABC\""},
      {55, u"_ABC", u"_ABC"},
      {72, u"", u""},
      {72, fills, u"\"" + fills + u"\""},
      {72, overflows, overflows},
  };
  for (const Case& c : cases) {
    stmt.serverLevel = c.level;
    BoundedWString<256> name;
    name.assign(c.name);
    checkOrdinaryIdentifier(stmt, name);
    EXPECT_TRUE(name.view() == c.expected) << c.name.size() << " at level " << int(c.level);
  }
}

namespace {

// An extended column information item: the head, one entry per column,
// then each column's sub-items.
struct ExtendedColumnInfo {
  struct Column {
    uint8_t updatable = 0, searchable = 0, flags = 0;
    Bytes subItems;
  };
  std::vector<Column> columns;

  // The length counts the 6-byte head too, so "BASECOL" makes a sub-item of 13 bytes.
  static Bytes subItem(uint16_t codePoint, const Bytes& data) {
    Bytes s(6, 0);
    put32(s, 0, static_cast<uint32_t>(6 + data.size()));
    put16(s, 4, codePoint);
    s.insert(s.end(), data.begin(), data.end());
    return s;
  }
  // A label's text follows a two-byte CCSID, which the other name sub-items don't have.
  static Bytes label(uint16_t ccsid, const Bytes& text) {
    Bytes data(2, 0);
    put16(data, 0, ccsid);
    data.insert(data.end(), text.begin(), text.end());
    return subItem(0x3902, data);
  }
  Bytes build() const {
    Bytes item(16 * (columns.size() + 1), 0);
    put16(item, 4, 0x3811);
    put32(item, 6, static_cast<uint32_t>(columns.size()));
    for (size_t i = 0; i < columns.size(); ++i) {
      // Head and entries share a 16-byte grid with the head in slot 0, so column i starts at 16 *
      // (i + 1).
      const size_t e = 16 * (i + 1);
      item[e] = columns[i].updatable;
      item[e + 1] = columns[i].searchable;
      item[e + 2] = columns[i].flags;
      if (!columns[i].subItems.empty()) {
        // The offset is the item's size before the sub-items are appended, so it has to be taken
        // ahead of the insert. With four columns the first area starts at 80. A column without
        // sub-items keeps zero for both offset and length.
        put32(item, e + 4, static_cast<uint32_t>(item.size()));
        put32(item, e + 8, static_cast<uint32_t>(columns[i].subItems.size()));
        item.insert(item.end(), columns[i].subItems.begin(), columns[i].subItems.end());
      }
    }
    put32(item, 0, static_cast<uint32_t>(item.size()));
    return item;
  }
};

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes out;
  for (const Bytes& p : parts) out.insert(out.end(), p.begin(), p.end());
  return out;
}

}  // namespace

TEST_F(Descriptors, ExtendedColumnInformationFillsTheNameBlocks) {
  describe(4, SQL_VARCHAR, 448);
  stmt.statementType = 85;
  stmt.ird.columns.at(3)->hostType = 396;  // DATALINK
  for (uint32_t i = 1; i <= 4; ++i) stmt.ird.columns.at(i)->name.assign(u"C");
  // Quoting happens while the names are being stored, so the option must be set before the build.
  conn.options.delimitNames = 1;
  using X = ExtendedColumnInfo;
  X info;
  const Bytes utf16Label = {0x00, 'S', 0x00, 0xFC, 0x00, 0xDF};  // "Süß" in CCSID 13488
  // Column 1 carries two sub-items with the code point 0x3999, one of them a bare head. Both must
  // be stepped over by their length, or the table name and label behind them would be lost.
  info.columns = {
      {0xF1, 0xF3, 0x80,
       cat({X::subItem(0x3900, host("BASECOL")), X::subItem(0x3901, host("BASETAB")),
            X::subItem(0x3904, host("MySchema")), Bytes{0, 0, 0, 6, 0x39, 0x99},
            X::subItem(0x3999, host("SKIPPED")), X::subItem(0x3905, host("TAB")), X::label(37, host("Total"))})},
      {0xF0, 0xF0, 0, {}},
      {0, 0, 0, {}},
      {0, 0, 0, X::label(13488, utf16Label)},
  };
  Bytes item = info.build();
  ASSERT_EQ(odbcDescBldExtColInfoDescr(&stmt, item.data()), 0u);
  EXPECT_EQ(takeState(), "");

  DESCRIPTOR_RECORD* r = stmt.ird.columns.at(1);
  EXPECT_EQ(narrow(*r->baseColumnName), "BASECOL");
  EXPECT_EQ(narrow(*r->baseTableName), "BASETAB");
  EXPECT_EQ(narrow(*r->schemaName), "\"MySchema\"");  // under DelimitNames
  EXPECT_EQ(narrow(*r->tableName), "TAB");
  EXPECT_EQ(getText(&stmt.ird, 1, SQL_DESC_LABEL), "Total");
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_UPDATABLE), SQL_ATTR_WRITE);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_SEARCHABLE), SQL_SEARCHABLE);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_AUTO_UNIQUE_VALUE), SQL_TRUE);

  // An expression: empty base names and unnamed; a DATALINK stays named.
  EXPECT_EQ(get(&stmt.ird, 2, SQL_DESC_UNNAMED), SQL_UNNAMED);
  EXPECT_EQ(getText(&stmt.ird, 2, SQL_DESC_BASE_COLUMN_NAME), "");
  // Without a label of its own, the column reports the name given to it above.
  EXPECT_EQ(getText(&stmt.ird, 2, SQL_DESC_LABEL), "C");
  EXPECT_EQ(stmt.ird.columns.at(2)->baseTableName, nullptr);
  EXPECT_EQ(get(&stmt.ird, 3, SQL_DESC_UNNAMED), SQL_NAMED);
  // A label in a CCSID of its own.
  EXPECT_TRUE(stmt.ird.columns.at(4)->label->view() == u"S\u00FC\u00DF");
}

TEST_F(Descriptors, ExtendedColumnInformationThatLiesIsRefused) {
  describe(2, SQL_VARCHAR, 448);
  using X = ExtendedColumnInfo;
  X info;
  info.columns = {{0xF1, 0, 0, X::subItem(0x3900, host("BASECOL"))}, {0xF2, 0, 0, {}}};
  const Bytes good = info.build();

  struct Case {
    const char* what;
    Bytes item;
    uint32_t rc;
  };
  std::vector<Case> cases;
  {
    Bytes b = good;
    // Five entries and the head would need 96 bytes, but the item has 61.
    put32(b, 6, 5);  // five entries in an item that holds two
    cases.push_back({"entry count", b, 30187});
    b = good;
    put32(b, 16 + 8, 4000);  // a name area past the item
    cases.push_back({"area length", b, 30187});
    b = good;
    put32(b, 16 + 4, 0xFFFFFFF0);
    cases.push_back({"area offset", b, 30187});
    X labelled;
    labelled.columns = {{0, 0, 0, Bytes{0, 0, 0, 7, 0x39, 0x02, 0x25}}};  // a label without its CCSID
    cases.push_back({"short label", labelled.build(), 30187});
    X broken;
    // A length of 3 can't cover the 6-byte head, so there is no reliable next position. The walk
    // stops without an error and the well-formed table name behind it stays unread.
    broken.columns = {{0, 0, 0, cat({Bytes{0, 0, 0, 3, 0x39, 0x00}, X::subItem(0x3901, host("T"))})}};
    cases.push_back({"sub-item below its head ends the walk", broken.build(), 0});
    // The item ends at byte 6, just where the entry count would begin, so it counts as having no
    // entries.
    Bytes tiny(6, 0);
    put32(tiny, 0, 6);
    put16(tiny, 4, 0x3811);
    cases.push_back({"no entries at all", tiny, 0});
  }
  for (const Case& c : cases) {
    for (uint32_t i = 1; i <= 2; ++i) {
      // Names and codes left by an earlier case would upset the null checks below, so the records
      // are emptied before each call.
      releaseRecordBuffers(stmt.ird.columns.at(i));
      stmt.ird.columns.at(i)->updatableCode = 0;
    }
    EXPECT_EQ(odbcDescBldExtColInfoDescr(&stmt, c.item.data()), c.rc) << c.what;
    EXPECT_EQ(takeState(), c.rc ? "HY000" : "") << c.what;
    if (c.rc == 0) {
      EXPECT_EQ(stmt.ird.columns.at(1)->baseColumnName, nullptr) << c.what;
      EXPECT_EQ(stmt.ird.columns.at(1)->baseTableName, nullptr) << c.what;
    }
  }
  // The undamaged item still builds after the refusals. The codes were zeroed in the loop, so 0xF2
  // can only come from this call.
  EXPECT_EQ(odbcDescBldExtColInfoDescr(&stmt, good.data()), 0u);
  EXPECT_EQ(narrow(*stmt.ird.columns.at(1)->baseColumnName), "BASECOL");
  EXPECT_EQ(stmt.ird.columns.at(2)->updatableCode, 0xF2);
}

// Implementation records from the host's data formats, built from fixture
// items: places, host lengths, SQL types and sizes, names, the return
// value of {?=call}, the blocked-INSERT date rule, XML flags, DECFLOAT,
// the statement's date and time codes, rows given with the format, and
// formats that lie about their counts, names, sub-items and rows.
#include <string>

#include "statement/sqlclassify.h"
#include "tests/unit/statement/desc_fixture.h"
#include "tests/unit/statement/format_items.h"

using desctest::Descriptors;
using formats::Bytes;
using formats::Field;

namespace {

// Feeds hand-built format items to odbcDescBldDescrFromDtaFmtStrm and compares the records it
// leaves in the statement's IRD or IPD. The helpers of the formats namespace lay out the bytes, a
// test may then damage single fields, and build passes them on; its answer is 0 or an error code,
// with the SQLSTATE in the statement's diagnostics. Records are numbered from 1 and stay on the
// statement between builds, so several tests build twice to show what a second format clears or
// keeps. Code points 0x380C and 0x3812 describe result columns, 0x380D and 0x3813 parameter
// markers.
std::string narrow(const BoundedWStr& s) {
  std::string out;
  for (char16_t c : s.view()) out += c < 0x80 ? static_cast<char>(c) : '?';
  return out;
}

class Formats : public Descriptors {
 protected:
  void SetUp() override { stmt.state = kStmtPrepared; }
  uint32_t build(const Bytes& format, DESCRIPTOR_INFO* d = nullptr, const Bytes* rows = nullptr) {
    return odbcDescBldDescrFromDtaFmtStrm(&stmt, d ? d : &stmt.ird, format.data(), rows ? rows->data() : nullptr);
  }
  DESCRIPTOR_RECORD* ird(uint64_t n) { return stmt.ird.columns.at(n); }
  DESCRIPTOR_RECORD* ipd(uint64_t n) { return stmt.ipd.columns.at(n); }
};

}  // namespace

// Places add up the whole field lengths, prefixes included: REMARK starts at 14 and takes 22
// bytes, so AMOUNT starts at 36, though REMARK's host length is 20. An odd host type marks a
// nullable field.
TEST_F(Formats, PlacesLengthsAndSizesOfAnExtendedDataFormat) {
  const std::vector<Field> fields = {
      {452, 10, "NAME"},  {496, 4, ""},    {449, 22, "REMARK"},   {485, 8, "AMOUNT", 2, 15, 0},
      {480, 4, "R"},      {480, 8, "D"},   {492, 8, "BIG"},       {384, 10, "DAY"},
      {392, 26, "TS"},    {469, 20, "G", 0, 0, 13488},            {912, 6, "BIN"},
      {909, 12, "VB"},    {996, 8, "DF"},
  };
  ASSERT_EQ(build(formats::extendedFormat(0x380C, fields)), 0u);
  ASSERT_EQ(stmt.ird.columns.count, fields.size());
  EXPECT_EQ(stmt.ird.hostRowLength, formats::recordLengthOf(fields));
  // hostLength is the bytes of data in the row and length the size in the SQL type's own terms: G
  // has 20 bytes and 10 characters, the date 10 bytes and the 6 of its C structure. Display size
  // doubles for binary, 6 bytes giving 12 digits; the DECIMAL's 17 is its 15 digits plus sign and
  // point.
  struct Expect {
    uint32_t place, hostLength;
    int16_t type;
    int64_t precision, scale;
    uint64_t length;
    int64_t display;
    uint8_t nullable;
  } expected[] = {
      {0, 10, SQL_CHAR, 10, 0, 10, 10, 0},
      {10, 4, SQL_INTEGER, 10, 0, 4, 11, 0},
      {14, 20, SQL_VARCHAR, 20, 0, 20, 20, 1},
      {36, 8, SQL_DECIMAL, 15, 2, 17, 17, 1},
      {44, 4, SQL_REAL, 7, 0, 4, 13, 0},
      {48, 8, SQL_DOUBLE, 15, 0, 8, 22, 0},
      {56, 8, SQL_BIGINT, 20, 0, 8, 20, 0},
      {64, 10, SQL_TYPE_DATE, 10, 0, 6, 10, 0},
      {74, 26, SQL_TYPE_TIMESTAMP, 26, 6, 16, 26, 0},
      {100, 20, SQL_WCHAR, 20, 0, 10, 10, 1},
      {120, 6, SQL_BINARY, 6, 0, 6, 12, 0},
      {126, 10, SQL_VARBINARY, 10, 0, 10, 20, 1},
      // A decimal float has no length prefix and keeps its byte length.
      {138, 8, SQL_VARCHAR, 8, 0, 8, 8, 0},
  };
  for (size_t i = 0; i < fields.size(); ++i) {
    const DESCRIPTOR_RECORD* r = ird(i + 1);
    const Expect& e = expected[i];
    EXPECT_EQ(r->place, e.place) << i;
    EXPECT_EQ(r->hostLength, e.hostLength) << i;
    EXPECT_EQ(r->type, e.type) << i;
    EXPECT_EQ(r->precision, e.precision) << i;
    EXPECT_EQ(r->scale, e.scale) << i;
    EXPECT_EQ(r->length, e.length) << i;
    EXPECT_EQ(r->displaySize, e.display) << i;
    EXPECT_EQ(r->nullable, e.nullable) << i;
    EXPECT_EQ(r->dataPtr, nullptr) << i;
  }
  EXPECT_EQ(ird(10)->graphic, 1);
  EXPECT_EQ(ird(10)->iOctetLength_, 20);
  EXPECT_EQ(ird(11)->ccsid, 37);  // CCSID 37 is kept as the entry gave it
  EXPECT_EQ(narrow(ird(1)->name), "NAME");
  EXPECT_EQ(narrow(ird(2)->name), "_COLUMN_2");
  EXPECT_EQ(narrow(ird(3)->name), "REMARK");
  // What SQLDescribeCol reports of the decimal float comes from it.
  EXPECT_EQ(get(&stmt.ird, 13, SQL_DESC_PRECISION), 16);
}

// The host length of a field is its data: the length prefix that the
// conversions read in front of it is left out, whatever SQL type the field
// is described as; a code that names no host type keeps its bytes and
// converts nothing.
TEST_F(Formats, TheHostLengthLeavesTheLengthPrefixOut) {
  // The prefix is two bytes for 101, 905 and 397, as in 22 - 2 = 20, and four for 405 and 988, as
  // in 104 - 4 = 100.
  struct Case {
    uint16_t hostType;
    uint32_t length;
    uint32_t hostLength;
    int16_t type;
  } cases[] = {
      {101, 22, 20, SQL_CHAR},        // UTF-16 VARGRAPHIC counting bytes
      {905, 42, 40, SQL_VARBINARY},   // ROWID
      {397, 202, 200, SQL_VARCHAR},   // DATALINK
      {405, 104, 100, SQL_LONGVARBINARY},
      {988, 104, 100, -370},          // inline XML
      {997, 16, 16, SQL_VARCHAR},     // DECFLOAT: no prefix
      {450, 12, 12, SQL_CHAR},        // no such host type
  };
  for (const Case& c : cases) {
    ASSERT_EQ(build(formats::extendedFormat(0x380C, {{c.hostType, c.length, "X", 0, 0, 13488}})), 0u) << c.hostType;
    EXPECT_EQ(ird(1)->hostLength, c.hostLength) << c.hostType;
    EXPECT_EQ(ird(1)->type, c.type) << c.hostType;
  }
}

TEST_F(Formats, TimestampsFromHostLevel72TakeTheirDigitsFromTheFormat) {
  const std::vector<Field> fields = {{392, 29, "TS", 29, 9}};
  for (uint8_t level : {71, 72}) {
    // The same format is read twice and just the level differs: below 72 the fixed 26 and 6 apply,
    // whatever the item says.
    stmt.serverLevel = level;
    ASSERT_EQ(build(formats::extendedFormat(0x380C, fields)), 0u);
    EXPECT_EQ(ird(1)->precision, level < 72 ? 26 : 29) << level;
    EXPECT_EQ(ird(1)->scale, level < 72 ? 6 : 9) << level;
    EXPECT_EQ(ird(1)->displaySize, level < 72 ? 26 : 29) << level;
  }
}

TEST_F(Formats, NamesAreDelimitedOnlyWhenTheyAreNotOrdinaryIdentifiers) {
  conn.options.delimitNames = 1;
  ASSERT_EQ(build(formats::extendedFormat(0x380C, {{452, 1, "MY COL"}, {452, 1, "ABC"}})), 0u);
  EXPECT_EQ(narrow(ird(1)->name), "\"MY COL\"");
  EXPECT_EQ(narrow(ird(2)->name), "ABC");
}

TEST_F(Formats, LocatorsTakeTheLobMaximumAndFourBytesOfTheRow) {
  const std::vector<Field> fields = {
      {969, 4, "DOC", 0, 0, 13488, 1000},
      {965, 4, "TXT", 0, 0, 37, 0xFFFFFFFF},
      {961, 4, "BIN", 0, 0, 65535, 0x90000000},
      {496, 4, "N"},
  };
  ASSERT_EQ(build(formats::extendedFormat(0x380C, fields)), 0u);
  // The maximum counts characters of two bytes here, so 1000 becomes 2000. The single-byte locator
  // keeps 0xFFFFFFFF undoubled. In the row each takes 4 bytes, which puts N at 3 * 4 = 12.
  EXPECT_EQ(ird(1)->hostLength, 2000u);
  EXPECT_EQ(ird(1)->type, SQL_WLONGVARCHAR);
  EXPECT_EQ(ird(2)->hostLength, 0xFFFFFFFFu);
  EXPECT_EQ(ird(2)->place, 4u);
  EXPECT_EQ(ird(4)->place, 12u);
  EXPECT_EQ(stmt.fetch.lobLocatorCount, 3u);
  // A DBCLOB locator's maximum doubled in 64 bits stays below 2 GB.
  ASSERT_EQ(build(formats::extendedFormat(0x380C, {{969, 4, "DOC", 0, 0, 13488, 0xC0000000}})), 0u);
  // Doubling 0xC0000000 gives 0x180000000, which 32 bits would cut to 0x80000000; the result is
  // capped instead. The locator count starts afresh with each build: 3 before, 1 now.
  EXPECT_EQ(ird(1)->hostLength, 0x7FFFFFFFu);
  EXPECT_EQ(stmt.fetch.lobLocatorCount, 1u);
}

TEST_F(Formats, AReturnValueCallGetsItsOutputRecordFirst) {
  stmt.statementType = kStmtTypeCall;
  // The flag puts the return value in record 1, so field n of the format lands in record n + 1.
  // The return value takes no room in the row: A still starts at 0 and B at 4.
  stmt.parserFlags = kParseReturnValue;
  Field in{497, 4, "A"};
  Field inOut{449, 12, "B"};
  inOut.direction = 0xC2;
  ASSERT_EQ(build(formats::sxFormat(0x3813, {in, inOut}), &stmt.ipd), 0u);
  ASSERT_EQ(stmt.ipd.columns.count, 3u);
  EXPECT_EQ(ipd(1)->type, SQL_INTEGER);
  EXPECT_EQ(ipd(1)->parameterType, SQL_PARAM_OUTPUT);
  EXPECT_EQ(ipd(1)->precision, 10);
  EXPECT_EQ(ipd(1)->hostLength, 4u);
  EXPECT_EQ(ipd(2)->place, 0u);
  EXPECT_EQ(ipd(2)->parameterType, SQL_PARAM_INPUT);
  EXPECT_EQ(narrow(ipd(2)->name), "A");
  EXPECT_EQ(ipd(3)->place, 4u);
  EXPECT_EQ(ipd(3)->parameterType, SQL_PARAM_INPUT_OUTPUT);
  EXPECT_EQ(ipd(3)->hostLength, 10u);
  EXPECT_EQ(stmt.fetch.hasOutputParameters, 1);

  // A marker format of no fields with the flag yields the return value alone.
  stmt.fetch.hasOutputParameters = 0;
  ASSERT_EQ(build(formats::sxFormat(0x3813, {}), &stmt.ipd), 0u);
  EXPECT_EQ(stmt.ipd.columns.count, 1u);
  EXPECT_EQ(stmt.fetch.hasOutputParameters, 1);
}

TEST_F(Formats, BlockedInsertsSendCharacterParametersOfDateColumnsAsCharacters) {
  struct Case {
    const char* what;
    uint16_t codePoint;
    uint16_t statementType;
    uint32_t flags;
    int16_t bound;
    int16_t expected;
  } cases[] = {
      {"blocked INSERT bound as CHAR", 0x380D, kStmtTypeInsert, kParseBlockedInsert, SQL_CHAR, SQL_CHAR},
      {"blocked INSERT bound as VARCHAR (SX)", 0x3813, kStmtTypeInsert, kParseBlockedInsert, SQL_VARCHAR,
       SQL_VARCHAR},
      {"an INSERT of one row", 0x380D, kStmtTypeInsert, 0, SQL_CHAR, SQL_TYPE_DATE},
      {"bound as a date", 0x380D, kStmtTypeInsert, kParseBlockedInsert, SQL_TYPE_DATE, SQL_TYPE_DATE},
      {"blocked MERGE, SX", 0x3813, kStmtTypeMerge, kParseBlockedMerge, SQL_CHAR, SQL_CHAR},
      {"blocked MERGE, extended", 0x380D, kStmtTypeMerge, kParseBlockedMerge, SQL_CHAR, SQL_TYPE_DATE},
  };
  for (const Case& c : cases) {
    stmt.statementType = c.statementType;
    stmt.parserFlags = c.flags;
    ASSERT_EQ(setCount(&stmt.ipd, 1, &stmt.diag), 0u);
    // The bound type has to be in the IPD before the build, which either keeps it or replaces it
    // with the column's. Among these cases it is kept for a character type in a blocked statement,
    // except for the MERGE whose format is not SX.
    ipd(1)->type = c.bound;
    const std::vector<Field> fields = {{384, 10, "D"}};
    const Bytes f = c.codePoint == 0x380D ? formats::extendedFormat(0x380D, fields) : formats::sxFormat(0x3813, fields);
    ASSERT_EQ(build(f, &stmt.ipd), 0u) << c.what;
    EXPECT_EQ(ipd(1)->type, c.expected) << c.what;
  }
}

TEST_F(Formats, SxNamesComeFromTheVariableFieldInformation) {
  Field first{449, 12, "FIRST"};
  first.secondName = "FIRST_LONG_NAME";
  first.extraCodePoint = 0x3899;  // skipped
  Field second{497, 4, "SECOND"};
  ASSERT_EQ(build(formats::sxFormat(0x3812, {first, second})), 0u);
  EXPECT_EQ(narrow(ird(1)->name), "FIRST");
  ASSERT_NE(ird(1)->secondName, nullptr);
  EXPECT_EQ(narrow(*ird(1)->secondName), "FIRST_LONG_NAME");
  EXPECT_EQ(ird(2)->place, 12u);
  // Built again without the second name: the block is emptied.
  first.secondName.clear();
  first.name.clear();
  ASSERT_EQ(build(formats::sxFormat(0x3812, {first, second})), 0u);
  EXPECT_TRUE(ird(1)->secondName->empty());
  EXPECT_EQ(narrow(ird(1)->name), "_COLUMN_1");
}

TEST_F(Formats, XmlOptionBitsSetOneFlag) {
  struct Case {
    uint16_t hostType;
    uint8_t options;
    uint16_t ccsid;
    int flag;  // index of the one flag set, -1 none
  } cases[] = {
      {988, 0x00, 1208, 2},  {988, 0x10, 1208, 3}, {988, 0x14, 1208, 1}, {988, 0x08, 1208, 0},
      {988, 0x0C, 1208, -1}, {2452, 0x00, 1208, 6}, {2452, 0x10, 1208, 7}, {2452, 0x14, 1208, 5},
      {2452, 0x08, 1208, 4}, {2452, 0x08, 1200, 5},
  };
  // Inline fields use flags 0 to 3 and locators 4 to 7 for the same options: 0x10 gives 3 or 7.
  // With CCSID 1200 the locator's 0x08 moves from flag 4 to 5, and 0x0C on an inline field sets
  // none.
  for (const Case& c : cases) {
    Field f{c.hostType, c.hostType == 988 ? 104u : 4u, "X", 0, 0, c.ccsid, 100};
    f.xmlOptions = c.options;
    ASSERT_EQ(build(formats::sxFormat(0x3812, {f})), 0u) << c.hostType << " " << int(c.options);
    for (int i = 0; i < 8; ++i)
      EXPECT_EQ(ird(1)->xmlFlags[i], i == c.flag ? 1 : 0) << c.hostType << " " << int(c.options) << " flag " << i;
  }
  // The inline field's host length is its data without the 4-byte prefix;
  // a locator takes its LOB maximum, doubled for double-byte text.
  Field xml{988, 104, "X", 0, 0, 1208};
  Field wide{2452, 4, "L", 0, 0, 1200, 100};
  wide.xmlOptions = 0x10;
  ASSERT_EQ(build(formats::sxFormat(0x3812, {xml, wide})), 0u);
  EXPECT_EQ(ird(1)->hostLength, 100u);
  EXPECT_EQ(ird(1)->type, -370);
  EXPECT_EQ(ird(2)->hostLength, 200u);
  EXPECT_EQ(stmt.fetch.lobLocatorCount, 1u);
}

TEST_F(Formats, DecfloatOfFourBytesAsCharacterDataIsRefused) {
  ASSERT_EQ(build(formats::sxFormat(0x3812, {{496, 4, "A"}, {996, 4, "DF"}})), 30206u);
  EXPECT_EQ(takeState(), "HY000");
  EXPECT_EQ(ird(1)->type, SQL_INTEGER);  // what was built before stays
  // A decimal float of 16 bytes in an SX format.
  ASSERT_EQ(build(formats::sxFormat(0x3812, {{996, 16, "DF"}})), 0u);
  EXPECT_EQ(ird(1)->hostLength, 16u);
  EXPECT_EQ(get(&stmt.ird, 1, SQL_DESC_PRECISION), 34);
}

TEST_F(Formats, TheDateAndTimeCodesOfACallResultComeFromItsFormat) {
  uint8_t codes[4] = {1, 2, 3, 4};
  conn.options.dateFormat = 5;
  conn.options.dateSeparator = 1;
  stmt.serverLevel = 55;
  stmt.statementType = kStmtTypeCall;
  stmt.callResultSets = 1;
  // The four codes go to date format, time format, date separator and time separator in that
  // order. They count for a CALL that has result sets; the SELECT below reads the same format and
  // takes the connection's 5 and 1.
  ASSERT_EQ(build(formats::sxFormat(0x3812, {{496, 4, "A"}}, 4, codes)), 0u);
  EXPECT_EQ(stmt.dateFormat, 1);
  EXPECT_EQ(stmt.timeFormat, 2);
  EXPECT_EQ(stmt.dateSeparator, 3);
  EXPECT_EQ(stmt.timeSeparator, 4);
  stmt.statementType = kStmtTypeSelect;
  ASSERT_EQ(build(formats::sxFormat(0x3812, {{496, 4, "A"}}, 4, codes)), 0u);
  EXPECT_EQ(stmt.dateFormat, 5);
  EXPECT_EQ(stmt.dateSeparator, 1);
}

TEST_F(Formats, RowsGivenWithTheFormatArePointedAtDirectly) {
  // INTEGER then CHAR(2), two rows, indicators.
  Bytes body = {0, 0, 0xFF, 0xFF, 0, 0, 0, 0,  // indicators of rows 1 and 2
                0, 0, 0, 7, 0xC1, 0xC2, 0, 0, 0, 8, 0xC3, 0xC4};
  // Two rows, two columns, two-byte indicators and rows of 6 bytes. The body starts at 26, so data
  // starts at 26 + 8 = 34 and column 2 at 34 + 4 = 38. Its first indicator is at 26 + 2 = 28, and
  // the next row's lies 2 * 2 = 4 bytes on. The records point into rows, which must outlive their
  // use.
  Bytes rows = formats::resultData(2, 2, 2, 6, body);
  ASSERT_EQ(build(formats::extendedFormat(0x380C, {{497, 4, "N"}, {453, 2, "C"}}), nullptr, &rows), 0u);
  EXPECT_EQ(ird(1)->dataPtr, rows.data() + 34);
  EXPECT_EQ(ird(2)->dataPtr, rows.data() + 38);
  EXPECT_EQ(ird(2)->hostIndicatorPtr, rows.data() + 28);
  EXPECT_EQ(ird(1)->indicatorStride, 4u);
  EXPECT_EQ(ird(1)->rowLength, 6u);
}

TEST_F(Formats, UnknownItemsAndEmptyFormatsLeaveTheDescriptorAlone) {
  ASSERT_EQ(build(formats::extendedFormat(0x380C, {{497, 4, "N"}})), 0u);
  ASSERT_EQ(build(formats::item(0x3899, Bytes(30, 0))), 0u);
  ASSERT_EQ(build(formats::extendedFormat(0x380C, {})), 0u);
  EXPECT_EQ(stmt.ird.columns.count, 1u);
  EXPECT_EQ(narrow(ird(1)->name), "N");
}

// Formats that lie: every one is refused with 30187 and nothing is read
// outside the item (the sanitizer build watches that).
TEST_F(Formats, FormatsThatDoNotHoldTogetherAreRefused) {
  using formats::put32;
  auto countBeyondItem = [] {
    Bytes f = formats::extendedFormat(0x380C, {{497, 4, "N"}, {497, 4, "M"}});
    put32(f, 10, 3);
    return f;
  };
  // Multiplied by an entry size in 32 bits this count would wrap, and a check on the product could
  // pass.
  auto hugeCount = [] {
    Bytes f = formats::extendedFormat(0x380C, {{497, 4, "N"}});
    put32(f, 10, 0xFFFFFFFF);
    return f;
  };
  // After the 22-byte head comes one entry of 48 bytes, then its sub-items. A length of 0 would
  // keep a walk over them from moving on.
  auto subItemOfLengthZero = [] {
    Bytes f = formats::sxFormat(0x3812, {{497, 4, "NAME"}});
    put32(f, 22 + 48, 0);  // the first sub-item's LL
    return f;
  };
  auto subItemPastItsRun = [] {
    Bytes f = formats::sxFormat(0x3812, {{497, 4, "NAME"}});
    put32(f, 22 + 48, 64);
    return f;
  };
  // The entry keeps the place of its run of sub-items at 32 and the run's length at 36.
  auto runOutsideTheItem = [] {
    Bytes f = formats::sxFormat(0x3812, {{497, 4, "NAME"}});
    put32(f, 22 + 32, 0x7FFFFFF0);
    return f;
  };
  auto runLongerThanTheItem = [] {
    Bytes f = formats::sxFormat(0x3812, {{497, 4, "NAME"}});
    put32(f, 22 + 36, 4096);
    return f;
  };
  // The item's own length is raised along with the run, so the three bytes lie inside both and the
  // one thing wrong is that they are too few for a sub-item.
  auto runWithAShortTail = [] {
    Bytes f = formats::sxFormat(0x3812, {{497, 4, "NAME"}});
    put32(f, 22 + 36, 12 + 3);  // the name sub-item and 3 bytes of nothing
    f.resize(f.size() + 3, 0);
    put32(f, 0, static_cast<uint32_t>(f.size()));
    return f;
  };
  struct Case {
    const char* what;
    Bytes format;
  } cases[] = {
      {"a count beyond the item", countBeyondItem()},
      {"a count of 2^32 - 1", hugeCount()},
      {"a field past the record length", formats::extendedFormat(0x380C, {{497, 4, "N"}, {452, 8, "C"}}, 10)},
      {"an inline XML field of length 0", formats::sxFormat(0x3812, {{988, 0, "X"}, {497, 4, "N"}}, 8)},
      {"a VARCHAR shorter than its prefix", formats::extendedFormat(0x380C, {{448, 1, "V"}})},
      {"a CLOB shorter than its prefix", formats::extendedFormat(0x380C, {{408, 3, "V"}})},
      {"a sub-item of length 0", subItemOfLengthZero()},
      {"a sub-item past its run", subItemPastItsRun()},
      {"variable field information outside the item", runOutsideTheItem()},
      {"a run longer than the item", runLongerThanTheItem()},
      {"a run ending in a cut sub-item", runWithAShortTail()},
      {"a head shorter than 22 bytes", formats::item(0x380C, Bytes(10, 0))},
      {"a marker format for the result columns", formats::extendedFormat(0x380D, {{497, 4, "N"}})},
      {"an SX marker format for the result columns", formats::sxFormat(0x3813, {{497, 4, "N"}})},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build(c.format), 30187u) << c.what;
    EXPECT_EQ(takeState(), "HY000") << c.what;
  }

  // More records than SQL_DESC_COUNT holds: 32767 fields and the return
  // value of a {?=call}.
  stmt.parserFlags = kParseReturnValue;
  // SQL_DESC_COUNT is a signed 16-bit field, so 32767 is the most it can tell. The return value
  // makes 32768 and is refused; without the flag the same item passes.
  std::vector<Field> many(32767, Field{497, 4, ""});
  Bytes big = formats::extendedFormat(0x380D, many);
  EXPECT_EQ(build(big, &stmt.ipd), 30187u);
  EXPECT_EQ(takeState(), "HY000");
  stmt.parserFlags = 0;
  EXPECT_EQ(build(big, &stmt.ipd), 0u);
  EXPECT_EQ(stmt.ipd.columns.count, 32767u);
}

TEST_F(Formats, AnInlineNameIsAtMostThirtyBytes) {
  Bytes f = formats::extendedFormat(0x380C, {{452, 1, std::string(30, 'A')}, {452, 1, "B"}});
  // The name's length is at 30 in the entry, after the 22-byte head. 0xFFFF is cut to 30 rather
  // than refused, and the next entry still reads as B.
  formats::put16(f, 22 + 30, 0xFFFF);  // the first name's length
  ASSERT_EQ(build(f), 0u);
  EXPECT_EQ(narrow(ird(1)->name), std::string(30, 'A'));
  EXPECT_EQ(narrow(ird(2)->name), "B");
}

TEST_F(Formats, RowsUnlikeTheirFormatAreRefused) {
  const Bytes format = formats::extendedFormat(0x380C, {{497, 4, "N"}, {453, 2, "C"}});
  // The first three are consistent in themselves, such as 3 * 2 + 6 = 12 bytes, and differ from
  // the format. The fourth claims 1000 rows of 10 bytes and has 10. In the last, the row count
  // times 6 is 0x5FFFFFFFA, which 32 bits would cut to 0xFFFFFFFA.
  struct Case {
    const char* what;
    Bytes rows;
  } cases[] = {
      {"another column count", formats::resultData(1, 3, 2, 6, Bytes(12, 0))},
      {"one-byte indicators", formats::resultData(1, 2, 1, 6, Bytes(8, 0))},
      {"another row length", formats::resultData(1, 2, 2, 7, Bytes(11, 0))},
      {"more rows than the item holds", formats::resultData(1000, 2, 2, 6, Bytes(10, 0))},
      {"rows far beyond the item", formats::resultData(0xFFFFFFFF, 2, 0, 6, Bytes(6, 0))},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(build(format, nullptr, &c.rows), 30187u) << c.what;
    EXPECT_EQ(takeState(), "HY000") << c.what;
  }
}

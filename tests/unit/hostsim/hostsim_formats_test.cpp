// The simulator's descriptive items against byte vectors written by hand
// from the wire tables: every row of the type table as a field
// description and as row bytes, data and marker formats in both families,
// result blocks with NULLs, extended column information, and the
// parameter-marker descriptor and parameter data with every refusal.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/hscells.h"
#include "hostsim/hscodec.h"
#include "hostsim/hsformats.h"
#include "hostsim/hstypes.h"
#include "tests/unit/hostsim/hostsim_test_bytes.h"

namespace hostsim {
namespace {

// Checks the descriptive items in both directions against fixed byte vectors. Going out,
// readDeclaredType turns a declaration into a HostField, encodeCell writes a value into a row of
// that field's length, and buildFormat, BlockWriter and buildExtendedColumnInfo lay out the items.
// Coming in, decodeMarkerDescriptor has to run first, because decodeParameterData compares sizes
// with the descriptor and decodeCell needs its fields and places. The level, job CCSID and date
// format in the TypeContext decide lengths, slots and CCSIDs, so a row is encoded with the same
// formats its field was read with.
TypeContext context(unsigned level = 71, uint8_t dateFormat = 5) {
  TypeContext ctx;
  ctx.jobCcsid = 37;
  ctx.level = level;
  ctx.formats.dateFormat = dateFormat;
  return ctx;
}

CellValue text(const char* t) { return CellValue::ofText(t); }

TEST(HostsimTypeTable, EveryRowAsFieldAndBytes) {
  struct Case {
    const char* declared;
    unsigned level;
    // The even, not-null code, as HostField keeps it. Nullability is held apart and shows only on
    // the wire, where a nullable 484 goes out as 485.
    uint16_t type;
    // Bytes the field takes in a row, any length prefix included: VARCHAR(40) is 2 + 40 = 42,
    // VARGRAPHIC(40) is 2 + 2 * 40 = 82 and CLOB(64K) is 4 + 65536 = 65540.
    uint32_t length;
    // The two 16-bit slots at offsets 8 and 10 of a field description. Decimals put the scale in
    // the first and the precision in the second. A timestamp puts its length and fraction digits
    // there at level 72 but leaves both zero at level 71.
    uint16_t at8, at10, ccsid;
    CellValue value;
    const char* bytes;  // the field in the row; "" to skip the value
  };
  const Bytes blob = hexBytes("0102");
  // Prefixes count units of the field's own kind: the VARGRAPHIC value has 3, as its second
  // character is a surrogate pair, while the UTF-8 CLOB counts 2 bytes for one character. Digits
  // are aligned to the scale, so 12.3 in NUMERIC(9,3) becomes 000012300. TIMESTAMP(0) drops the .9
  // instead of rounding up, and DECFLOAT keeps the trailing zero of 1.0. A type name that is empty
  // or unknown falls back to a UTF-8 VARCHAR of 256 bytes, hence 258.
  const Case cases[] = {
      {"SMALLINT", 71, 500, 2, 0, 0, 0, CellValue::ofInteger(12), "000C"},
      {"INTEGER", 71, 496, 4, 0, 0, 0, CellValue::ofInteger(-2), "FFFFFFFE"},
      {"int", 71, 496, 4, 0, 0, 0, text("7"), "00000007"},
      {"BIGINT", 71, 492, 8, 0, 0, 0, CellValue::ofInteger(1234567890123), "0000011F71FB04CB"},
      {"REAL", 71, 480, 4, 0, 0, 0, CellValue::ofReal(1.5), "3FC00000"},
      {"FLOAT(24)", 71, 480, 4, 0, 0, 0, CellValue::ofReal(-2), "C0000000"},
      {"DOUBLE", 71, 480, 8, 0, 0, 0, CellValue::ofReal(3.25), "400A000000000000"},
      {"FLOAT", 71, 480, 8, 0, 0, 0, CellValue::ofInteger(1), "3FF0000000000000"},
      {"DECIMAL(15,2) TEXT", 71, 484, 8, 2, 15, 0, text("12345.67"), "000000001234567F"},
      {"DEC", 71, 484, 3, 0, 5, 0, CellValue::ofInteger(-42), "00042D"},
      {"DECIMAL(5,2)", 71, 484, 3, 2, 5, 0, CellValue::ofReal(1.255), "00125F"},  // 1.2549999999999999
      {"NUMERIC(9,3) TEXT", 71, 488, 9, 3, 9, 0, text("12.3"), "F0F0F0F0F1F2F3F0F0"},
      {"DECFLOAT(16) TEXT", 71, 996, 8, 0, 16, 0, text("1.0"), "2234000000000010"},
      {"DECFLOAT", 71, 996, 16, 0, 34, 0, text("1"), "22080000000000000000000000000001"},
      {"CHAR(10)", 71, 452, 10, 0, 0, 37, text("Hello"), "C885939396 4040404040"},
      {"CHAR(4) CCSID 273", 71, 452, 4, 0, 0, 273, text("[a]"), "6381FC40"},
      {"VARCHAR(40)", 71, 448, 42, 0, 0, 37, text("ab"), "0002 8182"},
      {"LONG VARCHAR", 71, 456, 32741, 0, 0, 37, text("a"), "0001 81"},
      {"CHAR(8) FOR BIT DATA", 71, 452, 8, 0, 0, 65535, CellValue::ofBlob(blob.data(), 2), "0102 404040404040"},
      {"BINARY(8)", 71, 912, 8, 0, 0, 65535, CellValue::ofBlob(blob.data(), 2), "0102 000000000000"},
      {"VARCHAR(16) FOR BIT DATA", 71, 448, 18, 0, 0, 65535, CellValue::ofBlob(blob.data(), 2), "0002 0102"},
      {"VARBINARY(16)", 71, 908, 18, 0, 0, 65535, CellValue::ofBlob(blob.data(), 2), "0002 0102"},
      {"GRAPHIC(4) CCSID 1200 TEXT", 71, 468, 8, 0, 0, 1200, text("A\xC3\xA9"), "0041 00E9 0020 0020"},
      {"GRAPHIC(2)", 71, 468, 4, 0, 0, 1200, text("x"), "0078 0020"},
      {"VARGRAPHIC(40) CCSID 13488 TEXT", 71, 464, 82, 0, 0, 13488, text("A\xF0\x9D\x84\x9E"), "0003 0041 D834 DD1E"},
      {"LONG VARGRAPHIC", 71, 472, 32740, 0, 0, 1200, text(""), "0000"},
      {"DATE", 71, 384, 10, 0, 0, 37, text("2024-03-05"), "F2F0F2F4 60 F0F3 60 F0F5"},
      {"TIME", 71, 388, 8, 0, 0, 37, text("13:05:09"), "F1F3 7A F0F5 7A F0F9"},
      {"TIMESTAMP", 71, 392, 26, 0, 0, 37, text("2024-03-05 13:05:09.5"),
       "F2F0F2F4 60 F0F3 60 F0F5 60 F1F3 4B F0F5 4B F0F9 4B F5F0F0F0F0F0"},
      {"TIMESTAMP", 72, 392, 26, 26, 6, 37, text(""), ""},
      {"TIMESTAMP(0)", 72, 392, 19, 19, 0, 37, text("2024-03-05 13:05:09.9"),
       "F2F0F2F4 60 F0F3 60 F0F5 60 F1F3 4B F0F5 4B F0F9"},
      {"TIMESTAMP(12)", 72, 392, 32, 32, 12, 37, text(""), ""},
      {"TIMESTAMP(12)", 71, 392, 26, 0, 0, 37, text(""), ""},
      {"CLOB(64K)", 71, 408, 65540, 0, 0, 37, text("ab"), "00000002 8182"},
      {"CLOB(1K) CCSID 1208", 71, 408, 1028, 0, 0, 1208, text("\xC3\xA9"), "00000002 C3A9"},
      {"BLOB(64K)", 71, 404, 65540, 0, 0, 65535, CellValue::ofBlob(blob.data(), 2), "00000002 0102"},
      {"DBCLOB(16K) CCSID 1200", 71, 412, 32772, 0, 0, 1200, text("A\xC3\xA9"), "00000002 0041 00E9"},
      {"XML TEXT", 71, 988, 32772, 0, 0, 1208, text("<a/>"), "00000004 3C612F3E"},
      {"DATALINK(200) TEXT", 71, 396, 202, 0, 0, 37, text("a"), "0001 81"},
      {"DATALINK", 71, 396, 202, 0, 0, 37, text(""), ""},
      {"ROWID", 71, 904, 42, 0, 0, 65535, CellValue::ofBlob(blob.data(), 2), "0002 0102"},
      {"TEXT", 71, 448, 258, 0, 0, 1208, text("\xC3\xA9"), "0002 C3A9"},
      {"", 71, 448, 258, 0, 0, 1208, text(""), ""},
      {"WHATEVER(3)", 71, 448, 258, 0, 0, 1208, text(""), ""},
  };
  for (const Case& c : cases) {
    // The context is made anew for each row because the level changes the result: TIMESTAMP(12) is
    // 32 bytes at level 72 and falls back to 26 at level 71.
    TypeContext ctx = context(c.level);
    HostField f;
    ASSERT_TRUE(readDeclaredType(c.declared, ctx, f)) << c.declared;
    EXPECT_EQ(f.type, c.type) << c.declared;
    EXPECT_EQ(f.length, c.length) << c.declared;
    uint16_t at8, at10;
    formatSlots(f, c.level, at8, at10);
    EXPECT_EQ(at8, c.at8) << c.declared;
    EXPECT_EQ(at10, c.at10) << c.declared;
    EXPECT_EQ(f.ccsid, c.ccsid) << c.declared;
    if (!*c.bytes) continue;
    // encodeCell is given no buffer size, so the row must hold at least f.length bytes. Starting
    // from zero makes the unused tail predictable: "ab" in VARCHAR(40) fills 4 bytes and leaves 38
    // zero.
    std::vector<uint8_t> row(f.length, 0);
    ASSERT_EQ(encodeCell(f, c.value, ctx.formats, row.data()), kValueOk) << c.declared;
    Bytes expect = hexBytes(c.bytes);
    // The table lists only the bytes up to the end of the value, and the rest is expected to be
    // zero. Fixed-length fields therefore have to spell out their padding, which is 40 for CHAR
    // and 00 for BINARY.
    expect.resize(f.length, 0);
    EXPECT_EQ(row, expect) << c.declared;
  }
  // DATE takes its length from the date format.
  HostField f;
  // Format 1 needs 8 bytes and format 0 needs 6, against 10 under the default format 5 used in the
  // table above.
  ASSERT_TRUE(readDeclaredType("DATE", context(71, 1), f));
  EXPECT_EQ(f.length, 8u);
  ASSERT_TRUE(readDeclaredType("DATE", context(71, 0), f));
  EXPECT_EQ(f.length, 6u);
  // Lengths and scales that are no type.
  for (const char* bad : {"DECIMAL(0)", "DECIMAL(5,6)", "DECIMAL(64,0)", "DECFLOAT(20)", "VARCHAR(0)", "CHAR(40000)",
                          "TIMESTAMP(13)", "VARCHAR(20", "CHAR(8) CCSID 0"})
    EXPECT_FALSE(readDeclaredType(bad, context(), f)) << bad;
}

// A value that doesn't fit gets a return code naming the reason: too long for strings, out of
// range for numbers, a bad value for what can't be converted and a bad date for dates and times.
// Only trailing blanks and the fraction of a number bound for an integer may be lost with
// kValueOk.
TEST(HostsimCells, NothingIsCutSilently) {
  TypeContext ctx = context();
  struct Case {
    const char* declared;
    CellValue value;
    int32_t rc;
  };
  // The limits are the field's own. DECIMAL(5,2) leaves 5 - 2 = 3 digits before the point, so 1000
  // is out of range, and 9223372036854775808 is one more than a BIGINT holds. An integer that
  // reads like a date, 20240305, is still refused for DATE.
  const Case cases[] = {
      {"VARCHAR(4)", text("abcde"), kTooLong},
      {"VARCHAR(4)", text("abcd   "), kValueOk},  // trailing blanks give way
      {"CHAR(2)", text("abc"), kTooLong},
      {"GRAPHIC(1)", text("ab"), kTooLong},
      {"VARGRAPHIC(1)", text("\xF0\x9D\x84\x9E"), kTooLong},  // a surrogate pair is two units
      {"BINARY(2)", text("abc"), kTooLong},
      {"SMALLINT", CellValue::ofInteger(40000), kOutOfRange},
      {"INTEGER", CellValue::ofReal(3e9), kOutOfRange},
      {"INTEGER", text("12.9"), kValueOk},  // the fraction goes, as the host assigns
      {"INTEGER", text("abc"), kBadValue},
      {"BIGINT", text("9223372036854775808"), kOutOfRange},
      {"REAL", CellValue::ofReal(1e39), kOutOfRange},
      {"DECIMAL(5,2)", text("1000"), kOutOfRange},
      {"DECFLOAT(16)", text("1E+400"), kOutOfRange},
      {"NUMERIC(3)", text("x"), kBadValue},
      {"DATE", text("garbage"), kBadDate},
      {"DATE", text("2024-02-30"), kBadDate},
      {"DATE", CellValue::ofInteger(20240305), kBadDate},
      {"TIME", text("25:00:00"), kBadDate},
      {"TIMESTAMP", text("2024-03-05 13:05"), kValueOk},
      {"INTEGER", CellValue::ofBlob(nullptr, 0), kBadValue},
  };
  for (const Case& c : cases) {
    HostField f;
    ASSERT_TRUE(readDeclaredType(c.declared, ctx, f)) << c.declared;
    std::vector<uint8_t> row(f.length, 0);
    // The value's kind is printed too, since several cases share one declared type and the type
    // alone wouldn't tell which one failed.
    EXPECT_EQ(encodeCell(f, c.value, ctx.formats, row.data()), c.rc) << c.declared << " " << int(c.value.kind);
  }
  // A two-digit-year format cannot show 1939.
  HostField date;
  // Two-digit years stand for 1940 to 2039, so 1939 is the nearest year below the range. Writing
  // it as 39 would read back as 2039.
  TypeContext mdy = context(71, 1);
  ASSERT_TRUE(readDeclaredType("DATE", mdy, date));
  std::vector<uint8_t> row(date.length);
  // The formats passed here must be those that sized the field: the row has 8 bytes, and a date
  // with a four-digit year would write 10.
  EXPECT_EQ(encodeCell(date, text("1939-12-31"), mdy.formats, row.data()), kBadDate);
}

TEST(HostsimFormats, DataAndMarkerFormatLayout) {
  TypeContext ctx = context();
  HostField a, b;
  ASSERT_TRUE(readDeclaredType("INTEGER", ctx, a));
  // Fields read from a declaration are nullable until told otherwise. Clearing the flag gives the
  // even code 01F0 below, while b keeps the default and goes out odd.
  a.nullable = false;
  a.name = "ID";
  ASSERT_TRUE(readDeclaredType("DECIMAL(7,2)", ctx, b));
  b.name = "AMOUNT";
  FormatContext fc;
  fc.jobCcsid = 37;
  fc.formats.dateFormat = 1;
  fc.formats.dateSeparator = 2;
  fc.formats.timeFormat = 3;
  fc.formats.timeSeparator = 1;
  Bytes data = buildFormat(kCpDataFormat, {a, b}, fc);
  ASSERT_EQ(data.size(), 22u + 2 * 64);
  // The head gives the total length, 22 + 128 = 150 = 0x96, then the code point, the field count
  // and the four format bytes. The time format (3) stands before the date separator (2), unlike
  // the order of the assignments above. The last word is the record length, 4 bytes of INTEGER
  // plus 4 of packed DECIMAL(7,2).
  EXPECT_EQ(Bytes(data.begin(), data.begin() + 22), hexBytes("00000096 380C 00000000 00000002 01 03 02 01 00000008"));
  Bytes first = hexBytes(
      "0040 01F0 00000004 0000 0000 0000 00 0000 00000000 0000000000 00000000 0002 0025 C9C4"
      "4040404040404040404040404040404040404040404040404040 4040");
  EXPECT_EQ(Bytes(data.begin() + 22, data.begin() + 86), first);
  // The nullable DECIMAL(7,2): type 485, length 4, scale 2, precision 7.
  EXPECT_EQ(Bytes(data.begin() + 86, data.begin() + 98), hexBytes("0040 01E5 00000004 0002 0007"));
  // The second description starts at 22 + 64 = 86, and its name part sits 30 bytes in: the length
  // 6, CCSID 37, then the name in that CCSID.
  EXPECT_EQ(Bytes(data.begin() + 116, data.begin() + 126), hexBytes("0006 0025 C1D4D6E4D5E3"));

  // A marker format carries the direction at 14.
  b.direction = 0xF0;
  Bytes marker = buildFormat(kCpMarkerFormat, {b}, fc);
  EXPECT_EQ(be16(&marker[4]), 0x380D);
  EXPECT_EQ(marker[22 + 14], 0xF0);

  // The extended family: 48-byte entries, names as 0x3840 sub-items after
  // the entries, found by an offset from each entry's start.
  Bytes sx = buildFormat(kCpSxDataFormat, {a, b}, fc);
  // Each name costs an 8-byte sub-item head plus its characters, unlike the data format above,
  // where the name is padded with blanks inside the 64 bytes.
  ASSERT_EQ(sx.size(), 22u + 2 * 48 + (8 + 2) + (8 + 6));
  EXPECT_EQ(be16(&sx[4]), 0x3812);
  EXPECT_EQ(Bytes(sx.begin() + 22, sx.begin() + 34), hexBytes("0030 01F0 00000004 0000 0000"));
  uint32_t offset = be32(&sx[22 + 32]), length = be32(&sx[22 + 36]);
  EXPECT_EQ(offset, 2u * 48);  // the first entry's names follow both entries
  EXPECT_EQ(length, 10u);
  EXPECT_EQ(Bytes(sx.begin() + 22 + offset, sx.begin() + 22 + offset + length), hexBytes("0000000A 3840 0000 C9C4"));
  // The second entry starts at 22 + 48 = 70. Its name lies behind the first one, at 22 + 96 + 10 =
  // 128, so the offset read here comes to 58. Taking it from the start of the entries instead
  // would land in the wrong place.
  uint32_t second = be32(&sx[70 + 32]);
  EXPECT_EQ(Bytes(sx.begin() + 70 + second, sx.begin() + 70 + second + 14), hexBytes("0000000E 3840 0000 C1D4D6E4D5E3"));
}

TEST(HostsimFormats, BlockOfThreeRowsWithNulls) {
  // INTEGER, VARCHAR(2) CCSID 37: (1, 'a'), (NULL, 'bc'), (3, NULL).
  BlockWriter w;
  // Two columns and a record of 8 bytes: 4 for the INTEGER, 2 for the VARCHAR's length and 2 for
  // its characters.
  w.start(2, 8);
  int16_t* ind;
  uint8_t* row = w.row(ind);
  // row[7] is left alone although the VARCHAR has room for it. The expected 8100 shows that a new
  // row starts out zeroed.
  putBe32(row, 1), putBe16(row + 4, 1), row[6] = 0x81;
  w.commit();
  row = w.row(ind);
  // A NULL is told by its indicator alone. The value's bytes stay in the record as zeros, so the
  // columns behind it keep their places.
  ind[0] = -1;
  putBe16(row + 4, 2), row[6] = 0x82, row[7] = 0x83;
  w.commit();
  row = w.row(ind);
  putBe32(row, 3);
  ind[1] = -1;
  w.commit();
  w.row(ind);  // a row not committed is not sent
  // The size is 26 bytes of head, 3 * 2 indicators of 2 bytes and 3 records of 8, which is 62 or
  // 0x3E. The indicators of all rows come first and the records follow, so neither part can be
  // read row by row from a single place.
  Bytes item(w.itemSize());
  w.write(item.data());
  EXPECT_EQ(item, hexBytes("0000003E 380E 00000000 00000003 0002 0002 00000000 00000008"
                           "0000 0000  FFFF 0000  0000 FFFF"
                           "00000001 0001 8100  00000000 0002 8283  00000003 0000 0000"));
}

TEST(HostsimFormats, ExtendedColumnInformation) {
  ColumnOrigin id;
  id.expression = false;
  id.updatable = true;
  id.rowidAlias = true;
  id.baseColumn = "ID";
  id.baseTable = "T";
  id.schema = "QGPL";
  id.table = "T";
  id.label = "K";
  ColumnOrigin sum;  // an expression: no sub-items
  Bytes b = buildExtendedColumnInfo({id, sum}, 37);
  // Entries at 16 and 32, sub-items from 48.
  EXPECT_EQ(Bytes(b.begin() + 4, b.begin() + 16), hexBytes("3811 00000002 000000000000"));
  // The entry points to its sub-items by an offset from the item's start, 0x30 = 48, and their
  // total length, 0x29 = 41, which is 8 + 7 + 9 + 10 + 7.
  EXPECT_EQ(Bytes(b.begin() + 16, b.begin() + 32), hexBytes("F1F3 8000 00000030 00000029 00000000"));
  EXPECT_EQ(Bytes(b.begin() + 32, b.begin() + 48), hexBytes("F0F3 0000 00000000 00000000 00000000"));
  // The label under 3902 is the only sub-item here with a CCSID before its text, so its length is
  // 4 + 2 + 2 + 1 = 9 for one character.
  EXPECT_EQ(Bytes(b.begin() + 48, b.end()),
            hexBytes("00000008 3900 C9C4  00000007 3901 E3  00000009 3902 0025 D2  0000000A 3904 D8C7D7D3"
                     "00000007 3905 E3"));
  EXPECT_EQ(be32(&b[0]), b.size());
}

// A descriptor: INTEGER nullable, VARCHAR(10) CCSID 37, DECIMAL(5,2);
// each field's first 15 bytes, the rest of its 64 zero.
Bytes descriptor() {
  // The head is 16 bytes: the field count at 4 and the record length at 12. 0x13 is 19, the sum of
  // the field lengths 4 + 12 + 3.
  Bytes d = hexBytes("00000000 00000003 00000000 00000013");
  for (const char* head : {"0040 01F1 00000004 0000 0000 0000 F0", "0040 01C0 0000000C 0000 0000 0025 F0",
                           "0040 01E4 00000003 0002 0005 0000 F0"}) {
    Bytes f = hexBytes(head);
    f.resize(64, 0);
    d.insert(d.end(), f.begin(), f.end());
  }
  return d;
}

TEST(HostsimParameters, MarkerDescriptorAndItsRefusals) {
  Bytes d = descriptor();
  ASSERT_EQ(d.size(), 16u + 3 * 64);
  MarkerDescriptor md;
  std::string error;
  ASSERT_TRUE(decodeMarkerDescriptor(d.data(), d.size(), md, error)) << error;
  ASSERT_EQ(md.fields.size(), 3u);
  // The wire says 01F1, which is 497. The odd bit moves into nullable and the type is kept even,
  // as readDeclaredType leaves it.
  EXPECT_EQ(md.fields[0].type, 496);
  EXPECT_TRUE(md.fields[0].nullable);
  EXPECT_EQ(md.fields[1].type, 448);
  EXPECT_FALSE(md.fields[1].nullable);
  EXPECT_EQ(md.fields[1].ccsid, 37);
  EXPECT_EQ(md.fields[2].precision, 5);
  EXPECT_EQ(md.fields[2].scale, 2);
  // Each place is the sum of the lengths before it: 0, then 4, then 4 + 12 = 16.
  EXPECT_EQ(md.places, (std::vector<uint32_t>{0, 4, 16}));
  EXPECT_EQ(md.recordLength, 19u);

  // One change to a good descriptor: bytes are written over it at the offset, and a cut other than
  // 0 then shortens it to that size.
  struct Refusal {
    const char* name;
    size_t at;
    Bytes bytes;
    size_t cut;
  };
  // Offsets are built as 16 for the head, 64 for each description passed over and the slot within
  // it, so 16 + 128 + 10 is the precision of the third field. A count of 4 would need 16 + 256 =
  // 272 bytes where only 208 are there.
  const Refusal refusals[] = {
      {"shorter than its head", 0, {}, 12},
      {"more fields than bytes", 4, hexBytes("00000004"), 0},
      {"description length not 64", 16, hexBytes("0030"), 0},
      {"record length not the sum", 12, hexBytes("00000014"), 0},
      {"an integer of 3 bytes", 16 + 4, hexBytes("00000003"), 0},
      {"a decimal of precision 0", 16 + 128 + 10, hexBytes("0000"), 0},
      {"a decimal of the wrong length", 16 + 128 + 4, hexBytes("00000004"), 0},
  };
  for (const Refusal& r : refusals) {
    Bytes b = descriptor();
    std::copy(r.bytes.begin(), r.bytes.end(), b.begin() + static_cast<long>(r.at));
    if (r.cut) b.resize(r.cut);
    EXPECT_FALSE(decodeMarkerDescriptor(b.data(), b.size(), md, error)) << r.name;
    EXPECT_FALSE(error.empty()) << r.name;
  }
}

TEST(HostsimParameters, ParameterDataAndItsRefusals) {
  Bytes d = descriptor();
  MarkerDescriptor md;
  std::string error;
  ASSERT_TRUE(decodeMarkerDescriptor(d.data(), d.size(), md, error));
  // Two rows: (7, 'ab', 123.45) and (NULL, 'x', default).
  Bytes data = hexBytes(
      "00000000 00000002 0003 0002 00000000 00000013"
      "0000 0000 0000  FFFF 0000 FFFB"
      "00000007 0002 8182 0000000000000000 12345F"
      "00000000 0001 A7 000000000000000000 00000C");
  // A head of 20 bytes, then for each of the two rows 3 indicators of 2 bytes and a record of 19,
  // 70 in all.
  ASSERT_EQ(data.size(), (19u + 2 * 3) * 2 + 20);
  ParameterRows rows;
  ASSERT_TRUE(decodeParameterData(data.data(), data.size(), md, rows, error)) << error;
  EXPECT_EQ(rows.rows, 2u);
  EXPECT_EQ(rows.indicator(1, 0), kIndNull);
  EXPECT_EQ(rows.indicator(1, 2), kIndDefault);
  DateTimeFormats fm;
  BindValue v;
  // The first record starts at rows.data, so a field's place is enough to find it. A later row
  // would need its number times the record length added.
  ASSERT_EQ(decodeCell(md.fields[0], rows.data + md.places[0], fm, v), kValueOk);
  EXPECT_EQ(v.integer, 7);
  ASSERT_EQ(decodeCell(md.fields[1], rows.data + md.places[1], fm, v), kValueOk);
  EXPECT_EQ(v.text, "ab");
  ASSERT_EQ(decodeCell(md.fields[2], rows.data + md.places[2], fm, v), kValueOk);
  // Packed values come back as text with the point set by the field's scale: the digits 12345 with
  // scale 2 read as 123.45.
  EXPECT_EQ(v.text, "123.45");

  struct Refusal {
    const char* name;
    size_t at;
    Bytes bytes;
    int grow;
  };
  // The indicators begin at 20, so 22 is the second one of the first row. FFFD is -3, which is
  // neither the NULL value FFFF nor the default value FFFB used above.
  const Refusal refusals[] = {
      {"a count unlike the descriptor's", 8, hexBytes("0002"), 0},
      {"a record length unlike the descriptor's", 16, hexBytes("00000014"), 0},
      {"indicator size 4", 10, hexBytes("0004"), 0},
      {"no rows", 4, hexBytes("00000000"), 0},
      {"a size unlike the rows", 0, {}, 1},
      {"a size unlike the rows", 0, {}, -1},
      {"indicator -3", 22, hexBytes("FFFD"), 0},
  };
  for (const Refusal& r : refusals) {
    Bytes b = data;
    std::copy(r.bytes.begin(), r.bytes.end(), b.begin() + static_cast<long>(r.at));
    if (r.grow > 0) b.push_back(0);
    if (r.grow < 0) b.pop_back();
    EXPECT_FALSE(decodeParameterData(b.data(), b.size(), md, rows, error)) << r.name;
  }
  // Values that are no value of their field.
  struct Bad {
    const char* declared;
    const char* bytes;
    int32_t rc;
  };
  // DECIMAL fails on the digit A, NUMERIC on the zone 9 in its last byte and DECFLOAT because the
  // bytes are a NaN. The TIMESTAMP has a blank, 40, where the host form wants the hyphen 60
  // between date and time.
  const Bad bad[] = {
      {"VARCHAR(4)", "0005 8182838485", kBadValue},  // a prefix past its field
      {"VARGRAPHIC(2)", "0003 004100420043", kBadValue},
      {"CLOB(4)", "00000005 8182838485", kBadValue},
      {"DECIMAL(3,0)", "1A3C", kBadValue},
      {"NUMERIC(2,0)", "F192", kBadValue},
      {"DECFLOAT(16)", "7C00000000000000", kBadValue},
      {"DATE", "F2F0F2F4 60 F1F3 60 F0F1", kBadDate},    // month 13
      {"DATE", "F2F0F2F3 60 F0F2 60 F2F9", kBadDate},    // 29 February 2023
      {"TIME", "F2F5 7A F0F0 7A F0F0", kBadDate},
      {"TIMESTAMP", "F2F0F2F4 60 F0F3 60 F0F5 40 F1F3 4B F0F5 4B F0F9 4B F0F0F0F0F0F0", kBadDate},
  };
  TypeContext ctx = context();
  for (const Bad& b : bad) {
    HostField f;
    ASSERT_TRUE(readDeclaredType(b.declared, ctx, f)) << b.declared;
    Bytes in = hexBytes(b.bytes);
    // decodeCell takes no size and may read the whole field, so the input is brought to exactly
    // f.length. The overlong VARCHAR loses its last byte here, but its prefix still says 5 in a
    // field of 4.
    in.resize(f.length, 0);
    EXPECT_EQ(decodeCell(f, in.data(), ctx.formats, v), b.rc) << b.declared;
  }
}

}  // namespace
}  // namespace hostsim

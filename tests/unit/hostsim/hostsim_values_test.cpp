// The simulator's value encodings against byte vectors written by hand
// from the wire tables: packed and zoned decimals, DECFLOAT, floats,
// dates and times in every format and separator, timestamps, and text by
// CCSID with substitution.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/hscells.h"
#include "hostsim/hstext.h"
#include "hostsim/hsvalues.h"
#include "tests/unit/hostsim/hostsim_test_bytes.h"

namespace hostsim {
namespace {

// Checks value encoders against byte vectors built by hexBytes, or against literal text for dates,
// times and timestamps. The zoned, DECFLOAT, date and time loops then feed the expected form, not
// the encoder's own output, to the matching decoder, so a fault shared by both directions can't
// cancel itself out. Decoded decimals are compared as text, because text shows sign and scale as
// well as value. The packed, zoned and DECFLOAT calls report through codes such as kValueOk,
// kOutOfRange and kBadValue, while the parsers return a bool. The tests share no state.
std::string exact(const Decimal& d) { return decimalToText(d); }

TEST(HostsimDecimal, ParsesTextExactly) {
  struct Case {
    const char* text;
    bool ok;
    const char* back;
  };
  // Scale is part of the parsed value: 000012.30 loses its leading zeros but keeps the trailing
  // one, and 0.000 keeps all three decimals. An exponent is worked into the digits, so 1.5E3 comes
  // back as 1500 and 12e-2 as 0.12. Blanks around the number are dropped.
  const Case cases[] = {
      {"123.45", true, "123.45"},       {" -0.50 ", true, "-0.50"},     {"+7", true, "7"},
      {".5", true, "0.5"},              {"5.", true, "5"},              {"1.5E3", true, "1500"},
      {"12e-2", true, "0.12"},          {"000012.30", true, "12.30"},   {"0.000", true, "0.000"},
      {"", false, ""},                  {"-", false, ""},               {"1.2.3", false, ""},
      {"12a", false, ""},               {"NaN", false, ""},             {"Infinity", false, ""},
      {"1E", false, ""},
  };
  for (const Case& c : cases) {
    Decimal d;
    EXPECT_EQ(parseDecimal(c.text, d), c.ok) << c.text;
    // A refused text leaves nothing to compare, so back is read for accepted cases alone.
    if (c.ok) {
      EXPECT_EQ(exact(d), c.back) << c.text;
    }
  }
  // 31 digits keep every one of them.
  Decimal d;
  // There are 21 digits before the point and 10 after it, more than a 64-bit integer or a double
  // can hold exactly.
  ASSERT_TRUE(parseDecimal("999999999999999999999.9999999999", d));
  EXPECT_EQ(exact(d), "999999999999999999999.9999999999");
}

TEST(HostsimDecimal, PackedCases) {
  struct Case {
    const char* value;
    int precision, scale;
    const char* bytes;  // "" when out of range
  };
  // Each digit takes a nibble and the sign takes the last one, F for plus and D for minus. 123.45
  // as (5,2) becomes digits 12345 and F, three full bytes. 12.3 as (4,2) is 1230 and F, five
  // nibbles, hence the zero in front.
  const Case cases[] = {
      {"123.45", 5, 2, "12345F"},
      {"-1.25", 5, 2, "00125D"},
      {"0", 1, 0, "0F"},
      {"12.3", 4, 2, "01230F"},      // even precision: a leading zero digit
      {"-0.004", 3, 2, "000F"},    // rounds to a zero, which is positive
      {"0.005", 3, 2, "001F"},     // half away from zero
      {"999.995", 5, 2, ""},         // 1000.00 needs six digits
      {"1234", 3, 0, ""},
  };
  for (const Case& c : cases) {
    Decimal d;
    ASSERT_TRUE(parseDecimal(c.value, d));
    uint8_t out[32] = {};
    int32_t rc = encodePacked(d, c.precision, c.scale, out);
    // An empty vector marks a value that doesn't fit the precision. The check runs on the rounded
    // value: 999.995 has three digits before the point until rounding gives it a fourth.
    if (!*c.bytes) {
      EXPECT_EQ(rc, kOutOfRange) << c.value;
      continue;
    }
    ASSERT_EQ(rc, kValueOk) << c.value;
    // Only the first packedLength bytes are compared, since out is larger than any case needs.
    // Precisions 4 and 5 both fill three bytes.
    EXPECT_EQ(Bytes(out, out + packedLength(c.precision)), hexBytes(c.bytes)) << c.value;
  }
  // Reading takes every sign nibble the host writes.
  struct Read {
    const char* bytes;
    int precision, scale;
    int32_t rc;
    const char* text;
  };
  // A, C, E and F are read as plus, B and D as minus, although the cases above are written with F
  // and D only. The last row shows that the padding nibble of an even precision must be zero: 1
  // before 1230 is refused, not ignored.
  const Read reads[] = {
      {"12345F", 5, 2, kValueOk, "123.45"}, {"12345C", 5, 2, kValueOk, "123.45"}, {"12345A", 5, 2, kValueOk, "123.45"},
      {"12345E", 5, 2, kValueOk, "123.45"}, {"00125D", 5, 2, kValueOk, "-1.25"},  {"00125B", 5, 2, kValueOk, "-1.25"},
      {"12345 9", 5, 2, kBadValue, ""},     // a digit where the sign goes
      {"1A345F", 5, 2, kBadValue, ""},      // a sign where a digit goes
      {"11230F", 4, 2, kBadValue, ""},      // a digit beyond the precision
  };
  for (const Read& r : reads) {
    Bytes b = hexBytes(r.bytes);
    Decimal d;
    ASSERT_EQ(decodePacked(b.data(), r.precision, r.scale, d), r.rc) << r.bytes;
    if (r.rc == kValueOk) {
      std::string text;
      // The text is produced at the declared precision and scale, so 00125D at (5,2) must give
      // -1.25 without its leading zeros.
      ASSERT_TRUE(decimalToFixed(d, r.precision, r.scale, text));
      EXPECT_EQ(text, r.text) << r.bytes;
    }
  }
}

TEST(HostsimDecimal, ZonedCases) {
  struct Case {
    const char* value;
    int precision, scale;
    const char* bytes;
  };
  // One byte holds one digit, with zone F, and the zone of the last byte carries the sign: -12.5
  // as (4,1) is 0125 with D5 at the end. A zero entered as -0.0 keeps its minus here as D0, while
  // the packed case -0.004, which becomes zero by rounding, ends in F.
  const Case cases[] = {
      {"12.30", 4, 2, "F1F2F3F0"},
      {"-0.0", 3, 1, "F0F0D0"},
      {"-12.5", 4, 1, "F0F1F2D5"},
      {"7", 1, 0, "F7"},
  };
  for (const Case& c : cases) {
    Decimal d;
    ASSERT_TRUE(parseDecimal(c.value, d));
    uint8_t out[16] = {};
    ASSERT_EQ(encodeZoned(d, c.precision, c.scale, out), kValueOk) << c.value;
    Bytes b = hexBytes(c.bytes);
    EXPECT_EQ(Bytes(out, out + c.precision), b) << c.value;
    Decimal back;
    ASSERT_EQ(decodeZoned(b.data(), c.precision, c.scale, back), kValueOk);
    std::string text;
    // The case values are written with exactly as many decimals as their scale, so each value is
    // also the text expected back.
    ASSERT_TRUE(decimalToFixed(back, c.precision, c.scale, text));
    EXPECT_EQ(text, c.value[0] == '7' ? "7" : c.value) << c.bytes;
  }
  for (const char* bad : {"F1C2F3", "F1F2FA", "F1F293"}) {  // zone C inside, digit A, zone 9 last
    Bytes b = hexBytes(bad);
    Decimal d;
    EXPECT_EQ(decodeZoned(b.data(), 3, 0, d), kBadValue) << bad;
  }
  // Zone B in the last byte is read as minus too, although the encoder cases above write D.
  Bytes minus = hexBytes("F1F2B3");
  Decimal d;
  ASSERT_EQ(decodeZoned(minus.data(), 3, 0, d), kValueOk);
  EXPECT_EQ(exact(d), "-123");
}

TEST(HostsimDecfloat, Decimal64AndDecimal128) {
  struct Case {
    const char* value;
    size_t bytes;
    const char* wire;
  };
  // Exponent and coefficient are stored apart, so equal numbers can differ on the wire: 1.0 is
  // coefficient 10 with exponent -1, and 1 is coefficient 1 with exponent 0. The sign has its own
  // bit, which lets -0 differ from 0. Trailing zeros therefore have to survive encoding, as 0.00
  // does in 16 bytes.
  const Case cases[] = {
      {"1.0", 8, "2234000000000010"},
      {"1", 8, "2238000000000001"},
      {"-0", 8, "A238000000000000"},
      {"9.999999999999999E+384", 8, "77FCFF3FCFF3FCFF"},  // the largest decimal64
      {"123", 8, "22380000000000A3"},                     // declet of 1,2,3
      {"0.00", 16, "22078000000000000000000000000000"},
  };
  for (const Case& c : cases) {
    Decimal d;
    ASSERT_TRUE(parseDecimal(c.value, d)) << c.value;
    uint8_t out[16] = {};
    ASSERT_EQ(encodeDecfloat(d, c.bytes, out), kValueOk) << c.value;
    Bytes w = hexBytes(c.wire);
    EXPECT_EQ(Bytes(out, out + c.bytes), w) << c.value;
    Decimal back;
    ASSERT_EQ(decodeDecfloat(w.data(), c.bytes, back), kValueOk) << c.value;
    // The case text can't be compared directly, because exact writes exponents out in full:
    // 9.999999999999999E+384 becomes a long row of digits. Parsing it again puts both sides
    // through the same formatting.
    Decimal expect;
    parseDecimal(c.value, expect);
    EXPECT_EQ(exact(back), exact(expect)) << c.value;
  }
  // More digits than the format holds round half even; a larger exponent
  // than it holds is out of range.
  Decimal d;
  ASSERT_TRUE(parseDecimal("1.00000000000000050", d));  // 18 digits, ...5|0 ties to even
  uint8_t out[8];
  ASSERT_EQ(encodeDecfloat(d, 8, out), kValueOk);
  Decimal back;
  ASSERT_EQ(decodeDecfloat(out, 8, back), kValueOk);
  // Rounding half away from zero, as the packed case 0.005 does, would end in 1 here instead of 0.
  EXPECT_EQ(exact(back), "1.000000000000000");
  ASSERT_TRUE(parseDecimal("1E+384", d));
  EXPECT_EQ(encodeDecfloat(d, 8, out), kValueOk);  // a coefficient padded with 15 zeros
  // A 16-digit coefficient reaches at most exponent 369, so 1E+384 needs 15 added zeros. 1E+385
  // would need 16 of them, 17 digits in all, one more than fits.
  ASSERT_TRUE(parseDecimal("1E+385", d));
  EXPECT_EQ(encodeDecfloat(d, 8, out), kOutOfRange);
  // NaN and infinity are refused.
  for (const char* special : {"7C00000000000000", "7800000000000000", "F800000000000000", "7E00000000000000"}) {
    // These are a quiet NaN, infinity, minus infinity and a signaling NaN, so neither the sign bit
    // nor the signaling bit may let one through.
    Bytes w = hexBytes(special);
    EXPECT_EQ(decodeDecfloat(w.data(), 8, back), kBadValue) << special;
  }
}

TEST(HostsimBinaryNumbers, FloatsAndIntegers) {
  uint8_t b[8];
  putFloat(b, 1.5f);
  EXPECT_EQ(Bytes(b, b + 4), hexBytes("3FC00000"));
  putDouble(b, -2.0);
  EXPECT_EQ(Bytes(b, b + 8), hexBytes("C000000000000000"));
  // The comparison is exact, with no tolerance, because the literal names the very double those
  // eight bytes hold. The temporary from hexBytes lives until the full expression ends, so its
  // pointer is still valid during the call.
  EXPECT_EQ(getDouble(hexBytes("400921FB54442D18").data()), 3.141592653589793);
  EXPECT_EQ(getFloat(hexBytes("7F7FFFFF").data()), 3.4028234663852886e+38f);
  // With only the top bit set, the byte order shows at once: the other order would put 80 last.
  putBe64(b, 0x8000000000000000ull);
  EXPECT_EQ(Bytes(b, b + 8), hexBytes("8000000000000000"));
}

TEST(HostsimDates, EveryFormatAndSeparator) {
  struct Case {
    uint8_t format, separator;
    const char* text;
  };
  // 2024-03-05 in every date format, with each separator once.
  const Case dates[] = {
      {0, 0, "24/065"},     {1, 1, "03-05-24"},   {2, 2, "05.03.24"}, {3, 3, "24,03,05"},
      {4, 4, "03 05 2024"}, {5, 1, "2024-03-05"}, {6, 2, "05.03.2024"}, {7, 0, "2024/03/05"},
  };
  for (const Case& c : dates) {
    DateTimeFormats f;
    f.dateFormat = c.format;
    f.dateSeparator = c.separator;
    char out[10];
    ASSERT_TRUE(formatHostDate({2024, 3, 5}, f, out));
    // The formatter's output is taken by length, not up to a terminator: 6 characters for 24/065,
    // 8 with a two-digit year and month, and 10 with a four-digit year, which fills out
    // completely. Day 065 is 31 + 29 + 5 in a leap year.
    EXPECT_EQ(std::string(out, dateTextLength(c.format)), c.text) << int(c.format);
    CivilDate back;
    ASSERT_TRUE(parseHostDate(c.text, f, back)) << c.text;
    EXPECT_EQ(isoDate(back), "2024-03-05") << c.text;
  }
  // Two-digit years: below 40 is 20yy; 1940-2039 are the years such
  // formats hold.
  DateTimeFormats mdy;
  mdy.dateFormat = 1;
  mdy.dateSeparator = 0;
  char out[10];
  ASSERT_TRUE(formatHostDate({1940, 1, 1}, mdy, out));
  EXPECT_EQ(std::string(out, 8), "01/01/40");
  ASSERT_TRUE(formatHostDate({2039, 12, 31}, mdy, out));
  EXPECT_EQ(std::string(out, 8), "12/31/39");
  // Writing these years would lose the century: 1939 would become 39 and read back as 2039, and
  // 2040 would read back as 1940. The formatter refuses them instead.
  EXPECT_FALSE(formatHostDate({1939, 12, 31}, mdy, out));
  EXPECT_FALSE(formatHostDate({2040, 1, 1}, mdy, out));
  CivilDate d;
  ASSERT_TRUE(parseHostDate("12/31/39", mdy, d));
  EXPECT_EQ(isoDate(d), "2039-12-31");
  ASSERT_TRUE(parseHostDate("01/01/40", mdy, d));
  EXPECT_EQ(isoDate(d), "1940-01-01");
  DateTimeFormats jul;
  jul.dateFormat = 0;
  jul.dateSeparator = 2;
  // Year 00 is below 40 and so means 2000, a leap year, where day 60 is 31 + 29, the last of
  // February.
  ASSERT_TRUE(parseHostDate("00.060", jul, d));
  EXPECT_EQ(isoDate(d), "2000-02-29");
  // Wrong forms and fields out of range are refused.
  DateTimeFormats iso;
  // Some of these are well formed but not in the calendar, such as February 29 in 2023. Others
  // have the wrong shape: another separator, a month without its leading zero, a two-digit year or
  // a letter among the digits.
  for (const char* bad : {"2024-13-01", "2023-02-29", "2024-02-30", "2024/03/05", "2024-3-05", "24-03-05",
                          "2024-03-0x", "0000-01-01"})
    EXPECT_FALSE(parseHostDate(bad, iso, d)) << bad;
  EXPECT_FALSE(parseHostDate("23.366", jul, d));  // 2023 has 365 days
}

TEST(HostsimTimes, EveryFormatAndSeparator) {
  struct Case {
    uint8_t format, separator;
    int h, m, s;
    const char* text;
  };
  // Separator numbers differ from those of dates: 1 is a point here but a dash there. Format 1 is
  // the 12-hour clock and has no seconds, so its cases use zero seconds to survive the round trip.
  // Half past midnight is 12.30 AM and noon is 12:00 PM.
  const Case cases[] = {
      {0, 0, 13, 5, 9, "13:05:09"}, {2, 1, 13, 5, 9, "13.05.09"}, {3, 2, 13, 5, 9, "13,05,09"},
      {4, 3, 13, 5, 9, "13 05 09"}, {1, 0, 13, 5, 0, "01:05 PM"}, {1, 1, 0, 30, 0, "12.30 AM"},
      {1, 0, 12, 0, 0, "12:00 PM"}, {0, 0, 24, 0, 0, "24:00:00"},
  };
  for (const Case& c : cases) {
    DateTimeFormats f;
    f.timeFormat = c.format;
    f.timeSeparator = c.separator;
    char out[8];
    formatHostTime({c.h, c.m, c.s}, f, out);
    EXPECT_EQ(std::string(out, 8), c.text);
    CivilTime back;
    ASSERT_TRUE(parseHostTime(c.text, f, back)) << c.text;
    // Counted in seconds, 24:00:00 is 86400, so a parser that folded it to 00:00:00 would fail
    // here.
    EXPECT_EQ(back.hour * 3600 + back.minute * 60 + back.second, c.h * 3600 + c.m * 60 + c.s) << c.text;
  }
  DateTimeFormats hms;
  CivilTime t;
  // Hour 24 is accepted above with zero minutes and seconds, but one second more is refused.
  for (const char* bad : {"25:00:00", "12:60:00", "24:00:01", "12:00", "12-00-00", "1a:00:00"})
    EXPECT_FALSE(parseHostTime(bad, hms, t)) << bad;
  DateTimeFormats usa;
  usa.timeFormat = 1;
  // The 12-hour clock runs from 1 to 12, so both 13 and 00 are refused even with a valid AM or PM.
  for (const char* bad : {"13:00 PM", "00:30 AM", "12:30 XM"}) EXPECT_FALSE(parseHostTime(bad, usa, t)) << bad;
}

TEST(HostsimTimestamps, TwentySixAndThirtyTwoCharacters) {
  Timestamp ts;
  ASSERT_TRUE(parseHostTimestamp("2024-03-05-13.05.09.123456", ts));
  EXPECT_EQ(isoTimestamp(ts, 6), "2024-03-05 13:05:09.123456");
  ASSERT_TRUE(parseHostTimestamp("2024-03-05-13.05.09.123456789012", ts));
  EXPECT_EQ(isoTimestamp(ts, 12), "2024-03-05 13:05:09.123456789012");
  ASSERT_TRUE(parseHostTimestamp("2024-03-05-13.05.09", ts));
  EXPECT_EQ(isoTimestamp(ts, 0), "2024-03-05 13:05:09");
  // The first text is the stored form, with a blank and colons, which this parser doesn't take. A
  // point needs at least one digit after it, and 13 fraction digits are one too many.
  for (const char* bad : {"2024-03-05 13:05:09.123456", "2024-03-05-13.05.09.", "2024-02-30-00.00.00.000000",
                          "2024-03-05-25.00.00.000000", "2024-03-05-13.05.09.1234567890123"})
    EXPECT_FALSE(parseHostTimestamp(bad, ts)) << bad;
  char out[32];
  // The fraction is read from the left: .5 is half a second and is written as 500000, not as
  // 000005.
  ASSERT_TRUE(parseStoredTimestamp("2024-03-05 13:05:09.5", ts));
  formatHostTimestamp(ts, 6, out);
  EXPECT_EQ(std::string(out, 26), "2024-03-05-13.05.09.500000");
  formatHostTimestamp(ts, 0, out);
  EXPECT_EQ(std::string(out, 19), "2024-03-05-13.05.09");
  ASSERT_TRUE(parseStoredTimestamp("2024-03-05", ts));  // a date alone is midnight
  EXPECT_EQ(isoTimestamp(ts, 0), "2024-03-05 00:00:00");
}

TEST(HostsimText, ValuesByCcsidWithSubstitution) {
  struct Case {
    uint16_t ccsid;
    const char* utf8;
    const char* bytes;
  };
  // CCSIDs 37 and 273 get the same twelve characters and place them on different bytes. Literals
  // are split before A and B because a hex escape would otherwise take those letters as further
  // digits. A character the CCSID lacks costs one substitute, not one for each of its UTF-8 bytes.
  const Case cases[] = {
      {37, "[]{}!|~^@#$\\", "BABBC0D05A4FA1B07C7B5BE0"},
      {273, "[]{}!|~^@#$\\", "63FC43DC4FBB595FB57B5BEC"},
      {37, "\xE4\xB8\xAD" "A", "3FC1"},                               // a CJK character substituted
      {937, "A\xE6\xBC\xA2\xE5\xAD\x97" "B", "C1 0E 5EC6 4DF2 0F C2"},  // shift-out, two DBCS, shift-in
      {937, "\xF0\x9D\x84\x9E", "0E FEFE 0F"},                        // beyond the BMP: DBCS substitute
      {1208, "\xC3\xA9", "C3A9"},
      {1200, "A\xF0\x9D\x84\x9E", "0041 D834 DD1E"},
      {13488, "\xC3\xA9", "00E9"},
  };
  for (const Case& c : cases) {
    uint8_t out[64];
    size_t written = 0;
    ASSERT_TRUE(encodeValueText(c.ccsid, c.utf8, out, sizeof out, written)) << c.ccsid;
    EXPECT_EQ(Bytes(out, out + written), hexBytes(c.bytes)) << c.ccsid << " " << c.utf8;
  }
  uint8_t small[3];
  size_t written = 0;
  // The call returns true even though four bytes don't fit in three. The shortage shows only in
  // written, so a caller must compare it with kNoRoom before using it as a length.
  ASSERT_TRUE(encodeValueText(37, "ABCD", small, sizeof small, written));
  EXPECT_EQ(written, kNoRoom);
  EXPECT_EQ(blankByte(37), 0x40);
  EXPECT_EQ(blankByte(937), 0x40);
  EXPECT_EQ(blankByte(1208), 0x20);
  std::string back;
  Bytes b = hexBytes("C1 0E 5EC6 0F C2");
  // The shift bytes 0E and 0F switch between single and double bytes and leave nothing in the
  // text.
  ASSERT_TRUE(decodeValueText(937, b.data(), b.size(), back));
  EXPECT_EQ(back, "A\xE6\xBC\xA2" "B");
  back.clear();
  Bytes lone = hexBytes("0041 D800");
  // Half a surrogate pair doesn't make the decode fail; it is replaced and the call still returns
  // true.
  ASSERT_TRUE(decodeValueText(1200, lone.data(), lone.size(), back));
  EXPECT_EQ(back, "A\xEF\xBF\xBD");  // a lone surrogate becomes U+FFFD
  // A takes one unit and the character beyond the BMP takes a surrogate pair, so five UTF-8 bytes
  // count as 3.
  EXPECT_EQ(utf16Units("A\xF0\x9D\x84\x9E"), 3u);
}

}  // namespace
}  // namespace hostsim

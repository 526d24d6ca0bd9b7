// Numeric text: the scanner, moving the point, host decimals,
// SQL_NUMERIC_STRUCT and the text-to-integer family.
#include <gtest/gtest.h>

#include <cmath>
#include <cstring>
#include <string>
#include <vector>

#include "convert/numtext.h"
#include "convfixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// The scanner reduces text to a canonical form and reports the rest in counts and flags. Outer
// zeros and a bare trailing point go, so " \t+00123.4500 " becomes "123.45" with 3 and 2 digits.
// The sign of a zero survives in the flag alone: "-0.0" gives "0" with negative set. Malformed
// text still yields its usable start, "1.2.3" giving "1.2" with status 2, while "12 34" ends at
// the blank and counts as valid.
TEST(NumberScanner, NormalisesTextAndCounts) {
  struct Case {
    std::string in;
    const char* text;
    // Digits are counted after the outer zeros are dropped, and exponent digits are left out:
    // "0.50" counts 0 and 1, "1.2300e-04" counts 1 and 2.
    uint32_t integerDigits, fractionDigits, status;
    uint8_t zero, negative;
  };
  const Case cases[] = {
      {" \t+00123.4500 ", "123.45", 3, 2, 0, 0, 0},
      {"-0.0", "0", 0, 0, 0, 1, 1},
      {"", "0", 0, 0, 2, 1, 0},
      {"-", "0", 0, 0, 2, 1, 1},
      {"1.2.3", "1.2", 1, 1, 2, 0, 0},
      {"12 34", "12", 2, 0, 0, 0, 0},
      {"0.50", ".5", 0, 1, 0, 0, 0},
      {"5.", "5", 1, 0, 0, 0, 0},
      {"12.E5", "12E5", 2, 0, 0, 0, 0},
      {".E5", "0", 0, 0, 0, 1, 0},
      {"1.2300e-04", "1.23e-04", 1, 2, 0, 0, 0},
      {"1,5", "1,5", 1, 1, 0, 0, 0},
      {"100", "100", 3, 0, 0, 0, 0},
      {"- 7", "-7", 1, 0, 0, 0, 1},
      {"1e", "1e", 1, 0, 2, 0, 0},
      {"abc", "0", 0, 0, 2, 1, 0},
      {"12a", "12", 2, 0, 2, 0, 0},
  };
  for (const Case& c : cases) {
    NUMBER_TEXT r = numberTextFromString(c.in.c_str());
    EXPECT_STREQ(r.text, c.text) << c.in;
    EXPECT_EQ(r.integerDigits, c.integerDigits) << c.in;
    EXPECT_EQ(r.fractionDigits, c.fractionDigits) << c.in;
    EXPECT_EQ(r.status, c.status) << c.in;
    EXPECT_EQ(r.zero, c.zero) << c.in;
    EXPECT_EQ(r.negative, c.negative) << c.in;
    EXPECT_EQ(r.textLength, std::strlen(r.text)) << c.in;
  }
}

TEST(NumberScanner, DigitsPastTheCapacityAreCountedNotStored) {
  // 400 integer digits: the text cannot hold the value, so it is out of range.
  NUMBER_TEXT big = numberTextFromString(std::string(400, '7').c_str());
  // Integer digits that cannot be stored change the magnitude, so the value is out of range;
  // fraction digits past the capacity leave it valid, as the next input shows.
  EXPECT_EQ(big.status, kNumberOutOfRange);
  EXPECT_EQ(big.integerDigits, 400u);
  EXPECT_LT(std::strlen(big.text), kNumberTextCapacity);
  // 400 fraction digits ending in a 1: the stored ones keep their zeros.
  std::string tiny = "0." + std::string(399, '0') + "1";
  NUMBER_TEXT t = numberTextFromString(tiny.c_str());
  EXPECT_EQ(t.status, kNumberValid);
  EXPECT_EQ(t.fractionDigits, 400u);
  // The one nonzero digit comes last of 400, so this flag has to follow the digits read and not
  // the digits stored.
  EXPECT_EQ(t.zero, 0);
  EXPECT_LT(std::strlen(t.text), kNumberTextCapacity);
  // Trailing zeros past the capacity are only zeros.
  std::string zeros = "1." + std::string(500, '0');
  NUMBER_TEXT z = numberTextFromString(zeros.c_str());
  EXPECT_STREQ(z.text, "1");
  EXPECT_EQ(z.fractionDigits, 0u);
}

// A positive n moves the point left and a negative n moves it right, filling with zeros: "123" by
// 2 is "1.23", by -2 it is "12300". The exponent stays as it is, so "1E5" by 2 becomes ".01E5",
// which is 1000. No zero is put before a leading point.
TEST(NumberText, ShiftPoint) {
  struct Case {
    const char* in;
    int32_t n;
    char separator;
    const char* out;
  };
  const Case cases[] = {
      {"123", 2, '.', "1.23"},   {"12345", 2, ',', "123,45"}, {"0.05", 1, '.', ".005"}, {"-12.5", 3, '.', "-.0125"},
      {"123", -2, '.', "12300"}, {"12.345", -2, '.', "1234.5"}, {"1E5", 2, '.', ".01E5"}, {"0", 3, '.', "0"},
  };
  for (const Case& c : cases) {
    NUMBER_TEXT r = numberTextFromString(c.in);
    numberTextShiftPoint(&r, c.n, c.separator);
    EXPECT_STREQ(r.text, c.out) << c.in << " " << c.n;
  }
  NUMBER_TEXT r = numberTextFromString("1");
  numberTextShiftPoint(&r, -400, '.');
  EXPECT_EQ(r.status, kNumberOutOfRange);
}

// The exponent ends up as a move of the point: "25e-3" goes three places left to ".025", "1e3"
// gains three zeros.
TEST(NumberText, ApplyExponentInDecimalText) {
  struct Case {
    const char* in;
    const char* out;
    uint32_t status;
  };
  const Case cases[] = {
      {"1.5E2", "150", 0},        {"25e-3", ".025", 0},  {"1e3", "1000", 0},
      {"-1.2345E+2", "-123.45", 0}, {"1E999999", "", kNumberOutOfRange},
  };
  for (const Case& c : cases) {
    NUMBER_TEXT r = numberTextFromString(c.in);
    numberTextApplyExponent(&r);
    EXPECT_EQ(r.status, c.status) << c.in;
    if (c.status == 0) {
      EXPECT_STREQ(r.text, c.out) << c.in;
    }
  }
}

// Unlike the scanner, shiftDecimalText works on a bare buffer and keeps surplus zeros: "12345" by
// 2 gives "00123.45", "123.45" by -2 gives "12345.00". A shift of 0 still appends a point, and a
// comma in the input comes out as a point.
TEST(NumberText, ShiftPlainText) {
  struct Case {
    const char* in;
    int32_t n;
    const char* out;
  };
  const Case cases[] = {{"12345", 2, "00123.45"}, {"5", 3, "0.005"},      {"12345", 0, "12345."},
                        {"123", -2, "12300"},     {"123.45", -2, "12345.00"}, {"12,5", -1, "125.0"},
                        {"-5", 2, "-0.05"}};
  for (const Case& c : cases) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(shiftDecimalText(buf, sizeof buf, c.n), 0u) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
  char small[6] = "12345";
  // Five digits and the NUL fill the buffer, while "00123.45" needs nine bytes. The call must
  // answer 30125 and leave the input as it was.
  EXPECT_EQ(shiftDecimalText(small, sizeof small, 2), 30125u);
  EXPECT_STREQ(small, "12345");
}

// Here a zero keeps its sign in the text, "-0.0" giving "-0", and a lone "-" is read the same way.
// Empty text stays empty without an error, and "12x" yields its valid start together with 30019.
TEST(NumberText, NormaliseAndFit) {
  struct Norm {
    const char* in;
    const char* out;
    uint32_t answer;
  };
  const Norm norms[] = {{" +007.50 ", "7.5", 0}, {"-", "-0", 0},       {"-0.0", "-0", 0},
                        {"", "", 0},            {"12x", "12", 30019}, {",25", ",25", 0}};
  for (const Norm& c : norms) {
    char out[16];
    EXPECT_EQ(normalizeNumericText(c.in, out, sizeof out), c.answer) << c.in;
    EXPECT_STREQ(out, c.out) << c.in;
  }
  // Source and target are one buffer and the result is longer than the input, so the input must be
  // read before its NUL is overwritten.
  char inPlace[8] = "-";
  normalizeNumericText(inPlace, inPlace, sizeof inPlace);
  EXPECT_STREQ(inPlace, "-0");

  // Short fractions are padded and long ones cut: "12" at 3 is "12.000", "12.345" at 2 is "12.34".
  // The answer -1 says that a nonzero digit was lost, so "12.300" at 1 answers 0. Scale 0 removes
  // the point too, and a plain "0" is not padded.
  struct Fit {
    const char* in;
    int32_t scale;
    const char* out;
    int32_t answer;
  };
  const Fit fits[] = {{"12", 3, "12.000", 0}, {"12,5", 3, "12,500", 0}, {"12.345", 2, "12.34", -1},
                      {"12.5", 0, "12", -1},  {"0", 4, "0", 0},         {"12.300", 1, "12.3", 0}};
  for (const Fit& c : fits) {
    char buf[32];
    std::strcpy(buf, c.in);
    EXPECT_EQ(fitFractionToScale(buf, sizeof buf, c.scale), c.answer) << c.in;
    EXPECT_STREQ(buf, c.out) << c.in;
  }
}

// Packed fields hold two digits a byte with the sign in the last low nibble, zoned fields one
// digit a byte with the sign in the last high nibble. B and D both mean minus: 00 12 5D at scale 2
// is -1.25, F0 F4 B2 is -42. A positive zero is "0" at scales 0 and 3 alike, but a negative zero
// keeps its sign and places.
TEST(HostDecimals, FieldsToText) {
  struct Case {
    Bytes field;
    bool packed;
    uint32_t scale;
    const char* text;
  };
  const Case cases[] = {
      {{0x12, 0x34, 0x5F}, true, 2, "123.45"},       {{0x00, 0x12, 0x5D}, true, 2, "-1.25"},
      {{0x00, 0x00, 0x0F}, true, 0, "0"},            {{0x00, 0x00, 0x0F}, true, 3, "0"},
      {{0x00, 0x0D}, true, 1, "-0.0"},               {{0x12, 0x3B}, true, 0, "-123"},
      {{0xF1, 0xF2, 0xF3, 0xF0}, false, 2, "12.30"}, {{0xF0, 0xF0, 0xD0}, false, 1, "-0.0"},
      {{0xF0, 0xF4, 0xB2}, false, 0, "-42"},         {{0x12, 0x3F}, true, 9, ".123"},  // scale clamped to the digits
  };
  for (const Case& c : cases) {
    char out[64];
    size_t n = c.packed ? packedToText(c.field.data(), out, sizeof out, static_cast<uint32_t>(c.field.size()), c.scale)
                        : zonedToText(c.field.data(), out, sizeof out, static_cast<uint32_t>(c.field.size()), c.scale);
    EXPECT_STREQ(out, c.text);
    EXPECT_EQ(n, std::strlen(c.text));
  }
  char tiny[4];
  const uint8_t field[] = {0x12, 0x34, 0x5F};
  EXPECT_EQ(packedToText(field, tiny, sizeof tiny, 3, 2), 3u);
  EXPECT_STREQ(tiny, "123");
}

class TextToDecimal : public ConvFixture {};

// Fraction digits may be lost, integer digits may not. "1.256" at (5,2) is cut to 1.25 and written
// along with 30126; "12345" needs five integer digits where (5,2) has three, so it answers 30160
// and leaves the field alone. Rounding "99.999" would give 100.00 and overflow (4,2), so it is cut
// as well.
TEST_F(TextToDecimal, WritesPackedAndZonedWithTheirRules) {
  context.position.column = 4;
  struct Case {
    const char* text;
    bool packed;
    uint32_t precision;
    int32_t scale;
    Bytes field;  // empty: nothing written
    uint32_t answer;
  };
  const Case cases[] = {
      {"123.45", true, 5, 2, {0x12, 0x34, 0x5F}, 0},
      {"-1.25", true, 5, 2, {0x00, 0x12, 0x5D}, 0},
      {"123", true, 6, 2, {0x00, 0x12, 0x30, 0x0F}, 0},
      {"1.256", true, 5, 2, {0x00, 0x12, 0x5F}, 30126},
      {"12345", true, 5, 2, {}, 30160},
      {"abc", true, 5, 2, {}, 30019},
      {"1e3", true, 7, 2, {0x01, 0x00, 0x00, 0x0F}, 0},  // the exponent is applied in decimal text
      {"1e3", true, 5, 2, {}, 30160},
      {"-7", false, 3, 0, {0xF0, 0xF0, 0xD7}, 0},
      {"-0", false, 3, 1, {0xF0, 0xF0, 0xD0}, 0},
      {"99.999", false, 4, 2, {0xF9, 0xF9, 0xF9, 0xF9}, 30126},
      {"0", true, 1, 0, {0x0F}, 0},
  };
  for (const Case& c : cases) {
    clearPosted();
    uint8_t field[16];
    std::memset(field, 0xEE, sizeof field);
    // Packed needs a nibble for each digit and one for the sign, in whole bytes: 5 digits take 3
    // bytes and 6 take 4, with a spare zero nibble in front.
    size_t size = c.packed ? c.precision / 2 + 1 : c.precision;
    uint32_t rc = c.packed ? textToPacked(c.text, field, size, c.precision, c.scale, &context)
                           : textToZoned(c.text, field, size, c.precision, c.scale, &context);
    EXPECT_EQ(rc, c.answer) << c.text;
    if (!c.field.empty()) {
      EXPECT_EQ(Bytes(field, field + size), c.field) << c.text;
    }
    if (c.field.empty()) {
      EXPECT_EQ(field[0], 0xEE) << c.text;
    }
    EXPECT_EQ(field[size], 0xEE) << "wrote past the field: " << c.text;
    EXPECT_EQ(posted(), c.answer ? Posted{std::to_string(c.answer)} : Posted{}) << c.text;
  }
  // A precision that the field cannot hold is cut to the field.
  uint8_t small[2];
  // Two packed bytes hold three digits, so precision 9 acts as 3: five digits are too many and
  // "123" just fits.
  EXPECT_EQ(textToPacked("12345", small, 2, 9, 0, &context), 30160u);
  EXPECT_EQ(textToPacked("123", small, 2, 9, 0, &context), 0u);
  EXPECT_EQ(Bytes(small, small + 2), (Bytes{0x12, 0x3F}));
}

class NumericStruct : public ConvFixture {};

// Builds the 19 expected bytes: precision, scale, sign (1 for plus, 0 for minus) and a 16-byte
// magnitude, lowest byte first. The magnitude is unscaled, so 123.45 at scale 2 is 12345.
Bytes numericStruct(uint8_t precision, int8_t scale, uint8_t sign, unsigned __int128 magnitude) {
  Bytes s(19, 0);
  s[0] = precision;
  s[1] = static_cast<uint8_t>(scale);
  s[2] = sign;
  for (int k = 0; k < 16; ++k) s[3 + static_cast<size_t>(k)] = static_cast<uint8_t>(magnitude >> (8 * k));
  return s;
}

// Exact up to 10^38, the largest power of ten below 2^128. The loop ends when k reaches 0, so k
// must not be negative.
unsigned __int128 pow10(int k) {
  unsigned __int128 v = 1;
  while (k--) v *= 10;
  return v;
}

// Precision limits the integer that is left after scaling: "1200" at scale -2 is 12 and fits
// precision 3, though it has four digits. A lost fraction is only a warning here: "123.456" at
// scale 2 stores 12345, answers 0 and posts 30074w.
TEST_F(NumericStruct, FromTextAtTheThirtyEightDigitEdge) {
  context.position.column = 2;
  struct Case {
    std::string text;
    uint32_t precision;
    int32_t scale;
    uint32_t answer;
    Posted posted;
    Bytes expect;
  };
  const Case cases[] = {
      {"123.456", 10, 2, 0, {"30074w"}, numericStruct(10, 2, 1, 12345)},
      {"123456", 5, 0, 30160, {"30160"}, {}},
      {std::string(38, '9'), 38, 0, 0, {}, numericStruct(38, 0, 1, pow10(38) - 1)},
      {std::string(39, '9'), 38, 0, 30160, {"30160"}, {}},
      {"-" + std::string(37, '9') + ".5", 38, 1, 0, {}, numericStruct(38, 1, 0, pow10(38) - 5)},
      {"1", 39, 0, 30160, {"30160"}, {}},  // a precision above 38 is out of range, not 0
      {"12x", 10, 0, 30019, {"30019"}, {}},
      {"-0", 5, 0, 0, {}, numericStruct(5, 0, 0, 0)},
      {"1.5E1", 5, 0, 0, {}, numericStruct(5, 0, 1, 15)},
      {"1200", 3, -2, 0, {}, numericStruct(3, -2, 1, 12)},
  };
  for (const Case& c : cases) {
    clearPosted();
    Bytes s(20, 0xEE);
    EXPECT_EQ(textToNumericStruct(c.text.c_str(), s.data(), c.precision, c.scale, &context), c.answer) << c.text;
    EXPECT_EQ(posted(), c.posted) << c.text;
    if (!c.expect.empty()) {
      EXPECT_EQ(Bytes(s.begin(), s.begin() + 19), c.expect) << c.text;
    }
    if (c.expect.empty()) {
      EXPECT_EQ(s[0], 0xEE) << "untouched: " << c.text;
    }
    EXPECT_EQ(s[19], 0xEE);
  }
}

// A negative scale appends zeros, 7 at -3 giving "7000". A magnitude of 10^38 has 39 digits and is
// refused with empty text, whereas text too long for the buffer is cut: capacity 4 leaves "123"
// and answers 30125.
TEST(NumericStructText, ToText) {
  struct Case {
    Bytes structure;
    uint64_t capacity;
    char separator;
    const char* text;
    uint32_t answer;
  };
  const Case cases[] = {
      {numericStruct(10, 2, 1, 12345), 16, '.', "123.45", 0},
      {numericStruct(10, 2, 0, 12345), 16, ',', "-123,45", 0},
      {numericStruct(10, 2, 1, 12345), 4, '.', "123", 30125},
      {numericStruct(38, 0, 1, pow10(38) - 1), 40, '.', "99999999999999999999999999999999999999", 0},
      {numericStruct(38, 0, 1, pow10(38)), 40, '.', "", 30160},
      {numericStruct(5, -3, 1, 7), 16, '.', "7000", 0},
      {numericStruct(5, 4, 1, 7), 16, '.', ".0007", 0},
  };
  for (const Case& c : cases) {
    char out[48];
    std::memset(out, 'x', sizeof out);
    EXPECT_EQ(numericStructToText(c.structure.data(), out, c.capacity, c.separator), c.answer) << c.text;
    EXPECT_STREQ(out, c.text);
  }
}

class TextToInteger : public ConvFixture {};

// A fraction is treated in two ways. textToS8 drops that of "127.9", answers 0 and posts 30074w;
// textToHostSmallint and textToInt32Checked also write the whole part but answer 30126. Values out
// of range and bad text write nothing.
TEST_F(TextToInteger, RangeFractionAndBadText) {
  context.position.column = 3;
  using Fn = uint32_t (*)(const char*, void*, CONV_CONTEXT*);
  struct Case {
    Fn fn;
    const char* text;
    uint32_t answer;
    Posted posted;
    Bytes expect;  // bytes written (native order, or big-endian for the host forms)
  };
  // Lowest byte first. Negative values are passed as two's complement bits, so -128 in one byte is
  // 0x80.
  auto le = [](uint64_t v, size_t n) {
    Bytes b;
    for (size_t k = 0; k < n; ++k) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return b;
  };
  auto be = [](uint64_t v, size_t n) {
    Bytes b;
    for (size_t k = n; k-- > 0;) b.push_back(static_cast<uint8_t>(v >> (8 * k)));
    return b;
  };
  const Case cases[] = {
      {textToS8, "127.9", 0, {"30074w"}, le(127, 1)},
      {textToS8, "128", 30160, {"30160"}, {}},
      {textToS8, "abc", 30019, {"30019"}, {}},
      {textToS8, "-128", 0, {}, le(0x80, 1)},
      {textToU8, "-1", 30160, {"30160"}, {}},
      {textToU8, "255", 0, {}, le(255, 1)},
      {textToS16, "-32768", 0, {}, le(0x8000, 2)},
      {textToU16, "65536", 30160, {"30160"}, {}},
      {textToS32, "2147483648.5", 30160, {"30160"}, {}},  // range wins over the fraction
      {textToS32, "-2147483648", 0, {}, le(0x80000000u, 4)},
      {textToU32, "4294967295", 0, {}, le(0xFFFFFFFFu, 4)},
      {textToUInt64Checked, "18446744073709551615", 0, {}, le(~0ull, 8)},
      {textToUInt64Checked, "18446744073709551616", 30160, {"30160"}, {}},
      {textToUInt64Checked, "-1", 30160, {"30160"}, {}},
      {textToInt64Checked, "-9223372036854775808", 0, {}, le(0x8000000000000000ull, 8)},
      {textToInt64Checked, "9223372036854775808", 30160, {"30160"}, {}},
      {textToHostSmallint, "12.5", 30126, {"30126"}, be(12, 2)},
      {textToHostSmallint, "99999", 30160, {"30160"}, {}},
      {textToHostSmallint, "-2", 0, {}, be(0xFFFE, 2)},
      {textToInt32Checked, "2147483647.5", 30126, {"30126"}, be(0x7FFFFFFF, 4)},
      {textToHostBigint, "1E3", 0, {}, be(1000, 8)},  // the exponent is applied
      {textToHostBigint, "", 30019, {"30019"}, {}},
      {textToS32, "  42  ", 0, {}, le(42, 4)},
      {textToS32, "0.000", 0, {}, le(0, 4)},
  };
  for (const Case& c : cases) {
    clearPosted();
    uint8_t target[9];
    std::memset(target, 0xEE, sizeof target);
    EXPECT_EQ(c.fn(c.text, target, &context), c.answer) << c.text;
    EXPECT_EQ(posted(), c.posted) << c.text;
    if (c.expect.empty()) {
      EXPECT_EQ(target[0], 0xEE) << "nothing written: " << c.text;
    } else {
      EXPECT_EQ(Bytes(target, target + c.expect.size()), c.expect) << c.text;
      EXPECT_EQ(target[c.expect.size()], 0xEE) << c.text;
    }
  }
  EXPECT_EQ(states(), "");
}

class FloatingPoint : public ConvFixture {};

// Narrowing fails at both ends: 1e300 exceeds the largest float, and 1e-50 lies below the smallest
// one above zero and would become 0.
TEST_F(FloatingPoint, NarrowingAndHelpers) {
  float f;
  EXPECT_EQ(doubleToFloatChecked(1.5, &f, &context), 0u);
  EXPECT_EQ(f, 1.5f);
  EXPECT_EQ(doubleToFloatChecked(1e300, &f, &context), 30018u);
  EXPECT_EQ(doubleToFloatChecked(1e-50, &f, &context), 30018u);
  EXPECT_EQ(posted(), (Posted{"30018", "30018"}));
  uint8_t unaligned[5];
  // The target may start at an address unfit for a float, so the result is read back with memcpy
  // and not through a float pointer.
  EXPECT_EQ(doubleToFloatCheckedTo(2.0, unaligned + 1, &context), 0u);
  float g;
  std::memcpy(&g, unaligned + 1, 4);
  EXPECT_EQ(g, 2.0f);

  EXPECT_DOUBLE_EQ(atofAnySeparator("1,5"), 1.5);
  EXPECT_DOUBLE_EQ(atofAnySeparator("-2.25e1"), -22.5);
  EXPECT_DOUBLE_EQ(scaleDoubleByPow10(1234, 2), 12.34);
  EXPECT_DOUBLE_EQ(scaleDoubleByPow10(1.5, -2), 150);
  // EBCDIC F1 and F2 and ASCII 33 carry their digit in the low nibble, so mixed input reads as
  // 123. The literal is split because a hex escape would take the following 3 as one more hex
  // digit.
  EXPECT_EQ(digitsToInt("\xF1\xF2" "3", 3), 123u);

  struct Format {
    double value;
    char conversion;
    int32_t precision;
    size_t capacity;
    uint32_t answer;
    const char* text;
  };
  const Format formats[] = {
      {1.005, 'f', 2, 16, 0, "1.00"},  // the double nearest 1.005 lies below it
      {1234567.0, 'G', 6, 16, 0, "1.23457E+06"},
      {-0.5, 'E', 3, 16, 0, "-5.000E-01"},
      {1e300, 'f', 2, 64, 30125, ""},  // the magnitude does not fit: no text
      {1.0, 'f', 60000, 200, 0, nullptr},  // the places are clamped
      {INFINITY, 'f', 2, 16, 30019, ""},
      {NAN, 'G', 2, 16, 30019, ""},
  };
  for (const Format& c : formats) {
    char buf[200];
    EXPECT_EQ(formatDoubleText(c.value, c.conversion, c.precision, buf, c.capacity), c.answer) << c.value;
    if (c.text) {
      EXPECT_STREQ(buf, c.text);
    } else {
      EXPECT_EQ(std::strlen(buf), 2u + kMaxFormatPrecision);
    }
  }

  char a[] = "1.2300000E+005";
  // The second argument marks the E, and the exponent moves left over the zeros. Stripping ends at
  // the point, which stays: "1.E+000" below.
  stripMantissaZeros(a, std::strchr(a, 'E'));
  EXPECT_STREQ(a, "1.23E+005");
  char b[] = "1.0000000E+000";
  stripMantissaZeros(b, std::strchr(b, 'E'));
  EXPECT_STREQ(b, "1.E+000");
  char16_t w[] = u"2.500E-003";
  stripMantissaZerosWide(w, w + 5);
  EXPECT_EQ(std::u16string(w), u"2.5E-003");

  uint8_t wide[9];
  std::memset(wide, 0xEE, sizeof wide);
  // The capacity is in bytes and the answer in characters: 8 bytes take three 16-bit characters
  // and the NUL, so 12345 is cut to 123.
  EXPECT_EQ(formatWide(wide + 1, 8, "%d", 12345), 3u);
  const char16_t expect[] = {u'1', u'2', u'3', 0};
  EXPECT_EQ(std::memcmp(wide + 1, expect, 8), 0);
  EXPECT_EQ(wide[0], 0xEE);

  options().decimal = 1;
  EXPECT_EQ(decimalSeparator(&context), ',');
  options().decimal = 0;
  EXPECT_EQ(decimalSeparator(&context), '.');
}

}  // namespace

// DECFLOAT: zelcore's conversion checked against the decimal library and
// known encodings, and the driver's answer maps with a scripted service.
#include <bid_conf.h>
#include <bid_functions.h>
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <cstring>
#include <random>
#include <string>
#include <vector>

#include "convert/convdispatch.h"
#include "convert/convout.h"
#include "convert/convtables.h"
#include "convert/convtypes.h"
#include "convert/decfloat.h"
#include "convfixture.h"
#include "core/descinfo.h"
#include "platform/decfloat.h"
#include "platform/zelcore_decfloat.h"

namespace {

using Bytes = std::vector<uint8_t>;
using namespace zelcore;

// Puts the high byte first whatever the machine's own order: k = 0 shifts by 56, so
// 0x2238000000000001 starts with 0x22 and ends with 0x01. Expected fields can then be written as
// plain hexadecimal numbers.
Bytes be64(uint64_t v) {
  Bytes b(8);
  for (int k = 0; k < 8; ++k) b[static_cast<size_t>(k)] = static_cast<uint8_t>(v >> (56 - 8 * k));
  return b;
}

// The field the library makes of a text in one of its rounding directions.
// DECFLOAT(16) goes through the 34-digit form and its narrowing, since the
// library's own text reader rounds values that become subnormal to nearest
// whatever the direction.
Bytes libraryField(const std::string& text, size_t length, _IDEC_round rnd) {
  _IDEC_flags f = 0;
  // The library's reader takes a non-const char pointer, so it gets a copy of the text.
  std::string copy = text;
  BID_UINT128 wide = bid128_from_string(copy.data(), rnd, &f);
  // Both steps round in the same direction. A text of more than 34 digits is rounded twice on this
  // path, so a new vector of that length must not become an exact tie in the first step, or the
  // nearest modes would differ from a single rounding.
  if (length == 8) return be64(bid_to_dpd64(bid128_to_bid64(wide, rnd, &f)));
  BID_UINT128 v = bid_to_dpd128(wide);
  // w[1] is the high half of the 128-bit value and has to come first in the field.
  Bytes b = be64(v.w[1]);
  Bytes lo = be64(v.w[0]);
  b.insert(b.end(), lo.begin(), lo.end());
  return b;
}

struct Into {
  uint32_t code;
  Bytes field;
};
// Converts a text into a field of 8 or 16 bytes, which picks DECFLOAT(16) or DECFLOAT(34). The
// field starts as zeros, and the caller judges the code, since many tests expect one that is not
// 0.
Into textInto(const std::string& text, size_t length, int32_t mode) {
  Into r{0, Bytes(length)};
  uint64_t returned = 0;
  r.code = convertDecfloat(kDecfloatText, kDecfloatField, text.size(), length, text.data(), r.field.data(), &returned,
                           mode, 0, 0);
  // The returned length is checked on success and for codes above 31012. For the other codes it is
  // left open, so a test that cares about it there must look for itself.
  if (r.code == 0 || r.code > 31012) {
    EXPECT_EQ(returned, length);
  }
  return r;
}

// Turns a field back into text so that expectations can be read. It expects answer 0, so it suits
// fields that convert without any notice; 64 bytes leave room for 34 digits with sign, point and
// exponent. The returned length does not count the terminator.
std::string fieldText(const Bytes& field, uint16_t separator = 0) {
  char out[64];
  uint64_t returned = 0;
  uint32_t code = convertDecfloat(kDecfloatField, kDecfloatText, field.size(), sizeof out, field.data(), out,
                                  &returned, 0, separator, 0);
  EXPECT_EQ(code, 0u);
  EXPECT_EQ(returned, std::strlen(out));
  return out;
}

TEST(Decfloat, KnownEncodings) {
  // These constants do not come from the library, so they hold the byte layout by themselves.
  // Between "1" and "-1.5" the top bit changes for the sign (0x22 to 0xA2), the exponent is one
  // lower (0x38 to 0x34) and the last byte holds the coefficient 15.
  EXPECT_EQ(textInto("1", 8, 0).field, be64(0x2238000000000001ull));
  EXPECT_EQ(textInto("-1.5", 8, 0).field, be64(0xA234000000000015ull));
  Bytes one34 = be64(0x2208000000000000ull);
  Bytes lo = be64(1);
  one34.insert(one34.end(), lo.begin(), lo.end());
  EXPECT_EQ(textInto("1", 16, 0).field, one34);
  EXPECT_EQ(fieldText(be64(0x2238000000000001ull)), "1");
  EXPECT_EQ(fieldText(be64(0xA234000000000015ull)), "-1.5");
  // Separator 1 writes a decimal comma in place of the point.
  EXPECT_EQ(fieldText(be64(0xA234000000000015ull), 1), "-1,5");
}

// The rounding directions of the library that five of the seven modes are.
struct LibraryMode {
  int32_t mode;
  _IDEC_round rnd;
};
// Half-down and away-from-zero have no entry here: the library offers no such direction. The first
// has its own table of cases, the second is put together from up and down by the sign.
constexpr LibraryMode kLibraryModes[] = {{kRoundHalfEven, BID_ROUNDING_TO_NEAREST},
                                         {kRoundHalfUp, BID_ROUNDING_TIES_AWAY},
                                         {kRoundDown, BID_ROUNDING_TO_ZERO},
                                         {kRoundCeiling, BID_ROUNDING_UP},
                                         {kRoundFloor, BID_ROUNDING_DOWN}};

// Chosen around the places where modes part: ties at the 17th digit with an even and an odd digit
// before them, a carry through sixteen nines, values at and below 1E-398, and more digits than the
// 34 of the larger format. Each vector goes through both sizes, so none may overflow the smaller
// one.
const char* const kVectors[] = {
    "1.2345678901234565",  "1.2345678901234575",   "-1.2345678901234565", "1.23456789012345651",
    "9999999999999999.5",  "-9999999999999999.5",  "12345678901234567890", "0.1",
    "1E-398",              "1.5E-398",             "2.5E-398",             "-1.50000000000000000001E-398",
    "1.234567890123456789012345678901234567", "123456789012345678901234567890123450",
    "-123456789012345678901234567890123451", "1E+369", "1.000000000000000000000000000000000001E-6143",
    "0.000", "-0", "5E-399",
};

TEST(Decfloat, RoundingModesMatchTheLibrary) {
  for (size_t length : {size_t{8}, size_t{16}}) {
    for (const char* v : kVectors) {
      for (const LibraryMode& m : kLibraryModes) {
        Into got = textInto(v, length, m.mode);
        // An overflow leaves no field worth comparing, so a vector that causes one stops the test
        // here.
        ASSERT_NE(got.code, kDecfloatOverflow) << v;
        EXPECT_EQ(got.field, libraryField(v, length, m.rnd)) << v << " mode " << m.mode << " length " << length;
      }
      // Away from zero is the ceiling of a positive and the floor of a
      // negative value.
      bool negative = v[0] == '-';
      // "-0" counts as negative here, which does no harm because an exact value is the same in
      // both directions.
      EXPECT_EQ(textInto(v, length, kRoundUp).field,
                libraryField(v, length, negative ? BID_ROUNDING_DOWN : BID_ROUNDING_UP))
          << v;
    }
  }
}

TEST(Decfloat, HalfDownAndItsNeighbours) {
  struct Case {
    const char* text;
    int32_t mode;
    const char* expect;
    uint32_t code;
  };
  // The digits past the rounding place all count: half-down takes 1.2345678901234565 to ...456,
  // but a further 1 behind the 5 lifts it to ...457. 1E+384 is held as 1000000000000000 times 10
  // to the 369; 1E+385 would need a seventeenth digit and overflows. A zero has no digits to lose,
  // so 0E+999 just takes the exponent 369.
  const Case cases[] = {
      {"1.2345678901234565", kRoundHalfDown, "1.234567890123456", kDecfloatRounded},
      {"1.23456789012345651", kRoundHalfDown, "1.234567890123457", kDecfloatRounded},
      {"-1.2345678901234565", kRoundHalfDown, "-1.234567890123456", kDecfloatRounded},
      {"1.2345678901234565", kRoundHalfEven, "1.234567890123456", kDecfloatRounded},
      {"1.2345678901234575", kRoundHalfEven, "1.234567890123458", kDecfloatRounded},
      {"1.2345678901234565", kRoundHalfUp, "1.234567890123457", kDecfloatRounded},
      {"1.2345678901234561", kRoundUp, "1.234567890123457", kDecfloatRounded},
      {"-1.2345678901234561", kRoundUp, "-1.234567890123457", kDecfloatRounded},
      {"9999999999999999.5", kRoundHalfUp, "1.000000000000000E+16", kDecfloatRounded},
      {"1.234567890123456", kRoundUp, "1.234567890123456", 0},
      {"5E-399", kRoundHalfDown, "0E-398", kDecfloatUnderflow},
      {"5E-399", kRoundHalfUp, "1E-398", kDecfloatUnderflow},
      {"1E-398", kRoundHalfEven, "1E-398", 0},  // exact subnormal: no underflow
      {"1E+385", kRoundHalfEven, "", kDecfloatOverflow},
      {"1E+384", kRoundHalfEven, "1.000000000000000E+384", 0},  // padded down to the largest exponent
      {"0E+999", kRoundHalfEven, "0E+369", 0},
  };
  for (const Case& c : cases) {
    Into got = textInto(c.text, 8, c.mode);
    EXPECT_EQ(got.code, c.code) << c.text << " mode " << c.mode;
    if (c.code != kDecfloatOverflow) {
      EXPECT_EQ(fieldText(got.field), c.expect) << c.text << " mode " << c.mode;
    }
  }
}

TEST(Decfloat, TextRoundTripsOfBothFormats) {
  // The fixed seed gives the same texts on each run, so a failure can be repeated.
  std::mt19937_64 rng(3);
  for (size_t length : {size_t{8}, size_t{16}}) {
    int digits = length == 8 ? 16 : 34;
    // These are the exponents of a whole-number coefficient, not of a number with one digit before
    // the point: 369 is 384 - 15 and 6111 is 6144 - 33. With at most 16 or 34 digits each
    // generated value is exact, which is why the code must be 0.
    int emax = length == 8 ? 369 : 6111, emin = length == 8 ? -398 : -6176;
    for (int i = 0; i < 500; ++i) {
      std::string coefficient;
      int n = 1 + static_cast<int>(rng() % static_cast<uint64_t>(digits));
      for (int k = 0; k < n; ++k) coefficient += static_cast<char>('0' + rng() % 10);
      // The + 1 makes both ends of the exponent range reachable.
      long long e = emin + static_cast<long long>(rng() % static_cast<uint64_t>(emax - emin + 1));
      std::string text = (rng() & 1 ? "-" : "") + coefficient + "E" + std::to_string(e);
      Into in = textInto(text, length, kRoundHalfEven);
      ASSERT_EQ(in.code, 0u) << text;
      ASSERT_EQ(in.field, libraryField(text, length, BID_ROUNDING_TO_NEAREST)) << text;
      std::string shown = fieldText(in.field);
      Into back = textInto(shown, length, kRoundHalfEven);
      ASSERT_EQ(back.code, 0u) << shown;
      // The field is compared byte by byte and not by value, so the text must carry the exponent
      // too: 1 and 1.0 are equal numbers but different fields. The library check above covers the
      // reader, this one the writer.
      ASSERT_EQ(back.field, in.field) << text << " shown as " << shown;
    }
  }
}

TEST(Decfloat, TextForms) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Trailing zeros and the sign of zero survive. An exponent above 0 forces the exponent form, so
  // "12E2" shows as "1.2E+3"; small values stay plain as long as the first digit is near enough,
  // "0.000123" but "1E-7". Blanks around the number and a decimal comma are accepted on input even
  // with separator 0.
  const Case cases[] = {{"123.45", "123.45"},      {"0.000123", "0.000123"}, {"1E-7", "1E-7"},
                        {"1.23E+10", "1.23E+10"},  {"-0", "-0"},             {"0.00", "0.00"},
                        {"inf", "Infinity"},       {"-Infinity", "-Infinity"}, {"nan", "NaN"},
                        {"sNaN", "sNaN"},          {" +7 ", "7"},            {"1,5", "1.5"},
                        {"12E2", "1.2E+3"},        {"0.0000001", "1E-7"}};
  for (const Case& c : cases) EXPECT_EQ(fieldText(textInto(c.in, 16, 0).field), c.out) << c.in;
  // Blanks are allowed around a number but not inside it, and a coefficient needs a digit, as does
  // an exponent once "E" is written.
  for (const char* bad : {"", " ", "1.2.3", "E5", "1E", "--1", "1 2", "Infx", "0x10"})
    EXPECT_EQ(textInto(bad, 8, 0).code, kDecfloatNotANumber) << bad;
}

struct Fetched {
  uint32_t code;
  Bytes bytes;
  uint64_t returned;
};
// Gives the target one byte more than the conversion is told about. That byte must still be 0xEE
// afterwards, and it is cut off again so that callers compare the target alone.
Fetched fetchAs(const Bytes& field, uint32_t kind, size_t targetLength, int32_t mode = 0, uint16_t scale = 0) {
  Fetched f{0, Bytes(targetLength + 1, 0xEE), 0};
  f.code = convertDecfloat(kDecfloatField, kind, field.size(), targetLength, field.data(), f.bytes.data(),
                           &f.returned, mode, 0, scale);
  EXPECT_EQ(f.bytes[targetLength], 0xEE) << "wrote past the target";
  f.bytes.resize(targetLength);
  return f;
}

// Copies the bytes out instead of casting the pointer, which keeps clear of alignment and aliasing
// rules. The vector must hold at least sizeof(T) bytes.
template <typename T>
T as(const Bytes& b) {
  T v;
  std::memcpy(&v, b.data(), sizeof v);
  return v;
}

TEST(Decfloat, FetchIntoEveryKind) {
  Bytes oneHalf = textInto("1.5", 8, 0).field;
  Bytes big = textInto("300", 16, 0).field;
  Bytes minus = textInto("-2.75", 16, 0).field;
  Bytes inf = textInto("-inf", 8, 0).field;
  Bytes nan = textInto("nan", 16, 0).field;

  // A bit takes 1.5 as 1 and reports the dropped fraction. A negative value is out of range even
  // where cutting its fraction would leave 0, as -0.5 shows below.
  EXPECT_EQ(fetchAs(oneHalf, kDecfloatBit, 1).code, kDecfloatFractionDropped);
  EXPECT_EQ(fetchAs(oneHalf, kDecfloatBit, 1).bytes, Bytes{1});
  EXPECT_EQ(fetchAs(big, kDecfloatBit, 1).code, kDecfloatOutOfRange);
  EXPECT_EQ(fetchAs(textInto("-0.5", 8, 0).field, kDecfloatBit, 1).code, kDecfloatOutOfRange);
  EXPECT_EQ(fetchAs(big, kDecfloatS8, 1).code, kDecfloatOutOfRange);
  EXPECT_EQ(fetchAs(big, kDecfloatU8, 1).code, kDecfloatOutOfRange);
  EXPECT_EQ(as<int16_t>(fetchAs(big, kDecfloatS16, 2).bytes), 300);
  Fetched m = fetchAs(minus, kDecfloatS32, 4);
  EXPECT_EQ(m.code, kDecfloatFractionDropped);
  // Integers are cut toward zero: -2.75 gives -2, where a floor would give -3.
  EXPECT_EQ(as<int32_t>(m.bytes), -2);
  EXPECT_EQ(m.returned, 4u);
  EXPECT_EQ(fetchAs(minus, kDecfloatU32, 4).code, kDecfloatOutOfRange);
  EXPECT_EQ(as<uint64_t>(fetchAs(textInto("18446744073709551615", 16, 0).field, kDecfloatU64, 8).bytes),
            18446744073709551615ull);
  EXPECT_EQ(fetchAs(textInto("18446744073709551616", 16, 0).field, kDecfloatU64, 8).code, kDecfloatOutOfRange);
  EXPECT_EQ(as<int64_t>(fetchAs(textInto("-9223372036854775808", 16, 0).field, kDecfloatS64, 8).bytes), INT64_MIN);
  // Integer targets have no infinity and refuse it, while the floating types further down receive
  // it together with kDecfloatSpecialValue.
  EXPECT_EQ(fetchAs(inf, kDecfloatS64, 8).code, kDecfloatOutOfRange);
  EXPECT_EQ(fetchAs(big, kDecfloatS32, 3).code, kDecfloatBufferTooSmall);

  EXPECT_EQ(as<double>(fetchAs(minus, kDecfloatDouble, 8).bytes), -2.75);
  EXPECT_EQ(as<float>(fetchAs(oneHalf, kDecfloatFloat, 4).bytes), 1.5f);
  Fetched fi = fetchAs(inf, kDecfloatDouble, 8);
  EXPECT_EQ(fi.code, kDecfloatSpecialValue);
  EXPECT_TRUE(std::isinf(as<double>(fi.bytes)) && as<double>(fi.bytes) < 0);
  EXPECT_TRUE(std::isnan(as<float>(fetchAs(nan, kDecfloatFloat, 4).bytes)));
  // 1E+6000 and 1E+39 exceed the largest double and float. 1E-330 lies below the smallest
  // subnormal double, about 4.9E-324, and counts as underflow, not as out of range.
  EXPECT_EQ(fetchAs(textInto("1E+6000", 16, 0).field, kDecfloatDouble, 8).code, kDecfloatOutOfRange);
  EXPECT_EQ(fetchAs(textInto("1E-330", 16, 0).field, kDecfloatDouble, 8).code, kDecfloatUnderflow);
  EXPECT_EQ(fetchAs(textInto("1E+39", 16, 0).field, kDecfloatFloat, 4).code, kDecfloatOutOfRange);

  // SQL_NUMERIC_STRUCT with the scale asked for.
  Fetched n = fetchAs(minus, kDecfloatNumeric, 19, 0, 1);
  EXPECT_EQ(n.code, kDecfloatFractionDropped);
  EXPECT_EQ(n.bytes[1], 1);
  EXPECT_EQ(n.bytes[2], 0);
  EXPECT_EQ(n.bytes[3], 27);
  // 1E+38 has 39 digits. It would still fit the sixteen value bytes, so the limit that refuses it
  // is the 38 digits of the type.
  EXPECT_EQ(fetchAs(textInto("1E+38", 16, 0).field, kDecfloatNumeric, 19).code, kDecfloatOutOfRange);
  EXPECT_EQ(fetchAs(minus, kDecfloatNumeric, 18).code, kDecfloatBufferTooSmall);

  // The field's own bytes.
  Fetched raw = fetchAs(big, kDecfloatBinary, 16);
  EXPECT_EQ(raw.bytes, big);
  Fetched cut = fetchAs(big, kDecfloatBinary, 10);
  EXPECT_EQ(cut.code, kDecfloatBinaryTruncated);
  // The returned length tells the size of the whole field, not the ten bytes that were copied.
  EXPECT_EQ(cut.returned, 16u);
  EXPECT_EQ(cut.bytes, Bytes(big.begin(), big.begin() + 10));
}

TEST(Decfloat, TextTargetsThatAreTooSmall) {
  // The text "-123.4567" has nine characters, so ten bytes are the smallest target that takes it
  // with its terminator.
  Bytes v = textInto("-123.4567", 8, 0).field;
  Fetched whole = fetchAs(v, kDecfloatText, 10);
  EXPECT_EQ(whole.code, 0u);
  EXPECT_EQ(whole.returned, 9u);
  Fetched cut = fetchAs(v, kDecfloatText, 7);
  EXPECT_EQ(cut.code, kDecfloatTextTruncated);
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(cut.bytes.data())), "-123.4");
  EXPECT_EQ(cut.returned, 9u);
  Fetched point = fetchAs(v, kDecfloatText, 6);  // never ends in the point
  EXPECT_EQ(std::string(reinterpret_cast<const char*>(point.bytes.data())), "-123");
  // Three characters would be "-12", a different number, so this is an error and not a truncation.
  // The same holds for 1E+20, whose exponent cannot be cut.
  EXPECT_EQ(fetchAs(v, kDecfloatText, 4).code, kDecfloatOutOfRange);  // integer digits lost
  EXPECT_EQ(fetchAs(textInto("1E+20", 8, 0).field, kDecfloatText, 4).code, kDecfloatOutOfRange);
  // A target of no bytes measures the text: nothing is written, and the returned length is the
  // nine characters needed.
  Fetched measure = fetchAs(v, kDecfloatText, 0);
  EXPECT_EQ(measure.code, kDecfloatTextTruncated);
  EXPECT_EQ(measure.returned, 9u);

  Fetched wide = fetchAs(v, kDecfloatWideText, 20);
  EXPECT_EQ(wide.code, 0u);
  // Wide lengths count bytes: nine units make 18, and with the two-byte terminator the target of
  // 20 is just full.
  EXPECT_EQ(wide.returned, 18u);
  std::u16string w(9, 0);
  std::memcpy(w.data(), wide.bytes.data(), 18);
  EXPECT_EQ(w, u"-123.4567");
  EXPECT_EQ(fetchAs(v, kDecfloatWideText, 1).code, kDecfloatTextTruncated);
}

TEST(Decfloat, IntoDecfloatFromEveryKind) {
  auto into = [](uint32_t kind, const void* v, size_t n, size_t length = 8, int32_t mode = 0) {
    Into r{0, Bytes(length)};
    // Nothing sets or reads this length here; these cases judge the code and the field alone.
    uint64_t returned;
    r.code = convertDecfloat(kind, kDecfloatField, n, length, v, r.field.data(), &returned, mode, 0, 0);
    return r;
  };
  int8_t s8 = -7;
  EXPECT_EQ(fieldText(into(kDecfloatS8, &s8, 1).field), "-7");
  uint16_t u16 = 65535;
  EXPECT_EQ(fieldText(into(kDecfloatU16, &u16, 2).field), "65535");
  int64_t s64 = INT64_MIN;
  Into r64 = into(kDecfloatS64, &s64, 8);
  EXPECT_EQ(r64.code, kDecfloatRounded);  // 19 digits into 16
  // 9223372036854775808 has 19 digits; the dropped 808 lift the sixteenth digit from 5 to 6.
  EXPECT_EQ(fieldText(r64.field), "-9.223372036854776E+18");
  EXPECT_EQ(into(kDecfloatS64, &s64, 8, 16).code, 0u);
  uint8_t bit = 7;
  EXPECT_EQ(fieldText(into(kDecfloatBit, &bit, 1).field), "1");
  double tenth = 0.1;
  Into d = into(kDecfloatDouble, &tenth, 8);
  // The double is taken by its short decimal text, not by its exact binary value, which has far
  // more than sixteen digits and would have to answer kDecfloatRounded.
  EXPECT_EQ(d.code, 0u);
  EXPECT_EQ(fieldText(d.field), "0.1");
  float f = 3.25f;
  EXPECT_EQ(fieldText(into(kDecfloatFloat, &f, 4).field), "3.25");
  double inf = -INFINITY;
  Into di = into(kDecfloatDouble, &inf, 8);
  EXPECT_EQ(di.code, kDecfloatSpecialValue);
  EXPECT_EQ(fieldText(di.field), "-Infinity");
  double huge = -1.7976931348623157e308;
  EXPECT_EQ(fieldText(into(kDecfloatDouble, &huge, 8, 16).field), "-1.7976931348623157E+308");
  // The 17 digits ending in 3157 fit the larger format above but not sixteen places, where they
  // become 316.
  Into rounded = into(kDecfloatDouble, &huge, 8, 8);
  EXPECT_EQ(rounded.code, kDecfloatRounded);
  EXPECT_EQ(fieldText(rounded.field), "-1.797693134862316E+308");
  // Precision 10, scale 2 and sign 0 for negative, then the value with its low byte first: 0x3039
  // is 12345, so two places give -123.45.
  uint8_t numeric[19] = {10, 2, 0, 0x39, 0x30};  // -123.45
  EXPECT_EQ(fieldText(into(kDecfloatNumeric, numeric, 19).field), "-123.45");
  const char16_t wide[] = u"  -4.5e1 ";
  // The 2 taken off leaves out the terminating unit, since the length must cover the text alone.
  EXPECT_EQ(fieldText(into(kDecfloatWideText, wide, sizeof wide - 2).field), "-45");
  // U+0665 is a digit in Unicode, but only ASCII digits make a number here.
  const char16_t notAscii[] = u"4\u0665";
  EXPECT_EQ(into(kDecfloatWideText, notAscii, 4).code, kDecfloatNotANumber);

  Bytes field = textInto("42", 8, 0).field;
  EXPECT_EQ(into(kDecfloatBinary, field.data(), 8).field, field);
  // A binary source has to be a complete field: seven bytes are refused as a bad length, and nine
  // bytes into a field of eight answer as truncated.
  EXPECT_EQ(into(kDecfloatBinary, field.data(), 7).code, kDecfloatBadLength);
  uint8_t nine[9] = {};
  EXPECT_EQ(into(kDecfloatBinary, nine, 9).code, kDecfloatBinaryTruncated);

  // The answers of wrong calls.
  EXPECT_EQ(into(kDecfloatS8, &s8, 1, 12).code, kDecfloatBadLength);
  EXPECT_EQ(into(kDecfloatS64, &s64, 4).code, kDecfloatBufferTooSmall);
  EXPECT_EQ(into(77, &s64, 8).code, kDecfloatUnsupported);
  EXPECT_EQ(into(kDecfloatS8, &s8, 1, 8, 7).code, kDecfloatBadRoundingMode);
  uint64_t returned;
  uint8_t out[8];
  // One side must be the field and the other a host kind; a field on both sides is refused. The
  // next call shows that a source field of nine bytes is refused as well.
  EXPECT_EQ(convertDecfloat(kDecfloatField, kDecfloatField, 8, 8, field.data(), out, &returned, 0, 0, 0),
            kDecfloatUnsupported);
  EXPECT_EQ(convertDecfloat(kDecfloatField, kDecfloatS8, 9, 8, field.data(), out, &returned, 0, 0, 0),
            kDecfloatBadLength);
}

TEST(Decfloat, FetchIntoBinaryFloatEachMode) {
  // 0.1 lies between two doubles; the modes pick one or the other.
  Bytes tenth = textInto("0.1", 16, 0).field;
  // The double closest to 0.1 lies slightly above it, so the literal itself is the upper neighbour
  // and the lower one has to be looked up.
  double down = std::nextafter(0.1, 0.0), up = 0.1;
  ASSERT_LT(down, up);
  struct Case {
    int32_t mode;
    double expect;
  };
  const Case cases[] = {{kRoundHalfEven, 0.1}, {kRoundHalfUp, 0.1}, {kRoundHalfDown, 0.1},  {kRoundDown, down},
                        {kRoundUp, up},        {kRoundCeiling, up}, {kRoundFloor, down}};
  for (const Case& c : cases) EXPECT_EQ(as<double>(fetchAs(tenth, kDecfloatDouble, 8, c.mode).bytes), c.expect);
  // An exact tie between two floats: 1 + 2^-24 lies midway between 1 and
  // 1 + 2^-23.
  Bytes tie = textInto("1.000000059604644775390625", 16, 0).field;
  EXPECT_EQ(as<float>(fetchAs(tie, kDecfloatFloat, 4, kRoundHalfDown).bytes), 1.0f);
  EXPECT_EQ(as<float>(fetchAs(tie, kDecfloatFloat, 4, kRoundHalfUp).bytes), std::nextafter(1.0f, 2.0f));
  // Of the two neighbours 1.0f has the even last bit, so half-even goes down here just as
  // half-down does.
  EXPECT_EQ(as<float>(fetchAs(tie, kDecfloatFloat, 4, kRoundHalfEven).bytes), 1.0f);
  Bytes aboveTie = textInto("1.000000059604644775390626", 16, 0).field;
  // The last digit is one higher than in the tie. A double cannot hold that difference, so a
  // conversion that went through double would see a tie and give 1.0f; the decision has to be made
  // on the decimal digits.
  EXPECT_EQ(as<float>(fetchAs(aboveTie, kDecfloatFloat, 4, kRoundHalfDown).bytes), std::nextafter(1.0f, 2.0f));
}

// ---------------------------------------------------------------------------
// The driver's side: the answer maps and the routines
// ---------------------------------------------------------------------------

class ScriptedDecfloat : public DecfloatService {
 public:
  uint32_t answer = 0;
  uint32_t sourceKind = 0, targetKind = 0;
  uint64_t targetLength = 0;
  int32_t mode = 0;
  uint16_t separator = 0, scale = 0;
  // Converts nothing: it records what the driver handed over and gives the scripted answer. The
  // length of 5 it reports matches none of the sizes expected later, so a test can tell whether
  // the driver puts its own length in its place.
  uint32_t convert(uint32_t sk, uint32_t tk, uint64_t, uint64_t tl, const void*, void* target, uint64_t* returned,
                   int32_t rm, uint16_t sep, uint16_t sc) override {
    sourceKind = sk;
    targetKind = tk;
    targetLength = tl;
    mode = rm;
    separator = sep;
    scale = sc;
    *returned = 5;
    // The driver still writes the precision into this structure afterwards, so the other bytes are
    // given a defined value.
    if (tk == kDecfloatNumeric && tl >= 19) std::memset(target, 0, 19);
    return answer;
  }
};

class DecfloatRoutines : public ConvFixture {
 protected:
  ScriptedDecfloat scripted;
  void SetUp() override { setDecfloatService(&scripted); }
  // The service is set for the whole process and points into this fixture, so it must be taken
  // back before the fixture is destroyed.
  void TearDown() override { setDecfloatService(nullptr); }
};

TEST_F(DecfloatRoutines, AnswerMapsOfBothDirections) {
  context.position.column = 3;
  struct Case {
    uint32_t code;
    uint32_t paramResult;
    const char* paramPosted;
    uint32_t fetchResult;
    const char* fetchPosted;
  };
  // The two directions differ in two rows. A target too small (31003) is an error for a parameter,
  // but a warning with result 0 for a fetch; 31010 is 30121 for a parameter and 30204 for a fetch.
  // 31014, 31020 and 31021 post a message and still let the conversion go on with 0. A code
  // without a row of its own, such as 4711, ends in 30204.
  const Case cases[] = {
      {0, 0, "", 0, ""},
      {31001, 30002, "30002", 30002, "30002"},
      {31002, 30009, "30009", 30009, "30009"},
      {31003, 30016, "30016", 0, "30016w"},
      {31005, 30019, "30019", 30019, "30019"},
      {31007, 0, "30074w", 0, "30074w"},
      {31010, 30121, "30121", 30204, "30204"},
      {31011, 30125, "30125", 30125, "30125"},
      {31012, 30160, "30160", 30160, "30160"},
      {31014, 0, "30209", 0, "30209"},
      {31020, 0, "30210", 0, "30210"},
      {31021, 0, "30208", 0, "30208"},
      {31004, 30204, "30204", 30204, "30204"},
      {31015, 30204, "30204", 30204, "30204"},
      {4711, 30204, "30204", 30204, "30204"},
  };
  for (const Case& c : cases) {
    clearPosted();
    EXPECT_EQ(mapDecfloatParamError(&context, c.code), c.paramResult) << c.code;
    EXPECT_EQ(posted(), *c.paramPosted ? Posted{c.paramPosted} : Posted{}) << c.code;
    clearPosted();
    EXPECT_EQ(mapDecfloatFetchError(&context, c.code), c.fetchResult) << c.code;
    EXPECT_EQ(posted(), *c.fetchPosted ? Posted{c.fetchPosted} : Posted{}) << c.code;
  }
}

TEST_F(DecfloatRoutines, CellsPassKindsModeSeparatorAndScale) {
  options().decFloatRoundMode = 5;
  options().decimal = 1;
  DESCRIPTOR_RECORD app, host;
  host.hostType = kHostTypeDecfloat;
  host.hostLength = 16;
  host.scale = 0;
  uint8_t field[16];
  int32_t value = 7;
  uint64_t returned = 0;
  EXPECT_EQ(convertParameterValue(&context, SQL_C_LONG, kHostTypeDecfloat, &value, field, 4, 16, &app, &host, &returned),
            0u);
  EXPECT_EQ(scripted.sourceKind, kDecfloatS32);
  EXPECT_EQ(scripted.targetKind, kDecfloatField);
  // Mode 5 and separator 1 are the connection's options set above, passed on unchanged.
  EXPECT_EQ(scripted.mode, 5);
  EXPECT_EQ(scripted.separator, 1);
  // host.scale is 0, so a scale of 4 reaching the service can only come from the application's
  // record.
  app.scale = 4;
  app.precision = 12;
  uint8_t numeric[19];
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeDecfloat, SQL_C_NUMERIC, field, numeric, 16, 19, &host, &app,
                                &returned),
            0u);
  EXPECT_EQ(scripted.targetKind, kDecfloatNumeric);
  EXPECT_EQ(scripted.scale, 4);  // the application's places
  EXPECT_EQ(numeric[0], 12);     // and its precision
  EXPECT_EQ(returned, 19u);      // the post-step's size of the C type
  // A number is delivered in one call, and 9999 in the host record is the count that marks this.
  EXPECT_EQ(host.bytesReturned, 9999u);
}

TEST_F(DecfloatRoutines, TextLengthsUnderMapDecimalFloatDescribe) {
  struct Case {
    uint16_t map;
    uint32_t hostLength;
    int16_t cType;
    uint64_t buffer;
    uint64_t handedOn;
    int16_t precision;
  };
  // Under map 1 a text target is capped and the precision set: 24 bytes hold sign, 16 digits,
  // point, "E", exponent sign, three exponent digits and a terminator, and 43 do the same for 34
  // digits and four exponent digits. Wide text doubles the cap, and a smaller buffer keeps its own
  // length, as 20 does. Under maps 2 and 4 the length passes through, and a double is untouched
  // even under map 1.
  const Case cases[] = {
      {1, 8, SQL_C_CHAR, 100, 24, 16},   {1, 16, SQL_C_CHAR, 100, 43, 34}, {1, 8, SQL_C_WCHAR, 100, 48, 16},
      {1, 16, SQL_C_CHAR, 20, 20, 34},   {3, 8, SQL_C_CHAR, 100, 16, 0},   {3, 16, SQL_C_WCHAR, 100, 32, 0},
      {2, 8, SQL_C_CHAR, 100, 100, 0},   {4, 16, SQL_C_WCHAR, 100, 100, 0}, {1, 8, SQL_C_DOUBLE, 8, 8, 0},
  };
  for (const Case& c : cases) {
    options().mapDecimalFloatDescribe = c.map;
    DESCRIPTOR_RECORD app, host;
    host.hostType = kHostTypeDecfloat;
    host.hostLength = c.hostLength;
    app.type = c.cType;
    uint8_t field[16] = {};
    uint8_t buffer[100];
    uint64_t returned = 0;
    // The result is not looked at, because the service converts nothing; what counts is the length
    // it was handed and the precision set in the application's record.
    convertFetchedValue(&context, kHostTypeDecfloat, c.cType, field, buffer, c.hostLength, c.buffer, &host, &app,
                        &returned);
    EXPECT_EQ(scripted.targetLength, c.handedOn) << c.map << " " << c.cType;
    EXPECT_EQ(app.precision, c.precision) << c.map << " " << c.cType;
  }
}

}  // namespace

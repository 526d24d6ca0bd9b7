// The writers of the common parameter pairs against the general road: for
// every value, plain or not, a conversion chosen once writes the same
// bytes, reports the same length and posts the same messages as the entry
// point does value by value.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/convdispatch.h"
#include "convert/convtypes.h"
#include "convert/datetext.h"
#include "core/descinfo.h"
#include "tests/unit/convert/convfixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

class Writers : public ConvFixture {
 protected:
  // Holds everything a caller can see of one conversion. Anything added to what
  // convertParameterValue gives back needs a field here and a line in same(), or the two roads
  // could differ there unnoticed.
  struct Result {
    Bytes field;
    uint64_t returned = 0;
    uint32_t rc = 0;
    Posted posted;
  };

  // One value both ways into a field of `fieldLength` bytes (plus room for
  // a length prefix), the field first filled with `fill`.
  void same(int16_t cType, uint16_t hostType, const void* value, uint64_t length, uint64_t fieldLength,
            const std::string& what, uint8_t fill = 0xEE) {
    // Both runs start from the same fill, so bytes that a writer leaves alone compare equal too,
    // and a road that writes more or fewer bytes than the other shows up as a difference.
    Result general = run(cType, hostType, value, length, fieldLength, fill, false);
    Result chosen = run(cType, hostType, value, length, fieldLength, fill, true);
    EXPECT_EQ(chosen.field, general.field) << what;
    EXPECT_EQ(chosen.returned, general.returned) << what;
    EXPECT_EQ(chosen.rc, general.rc) << what;
    EXPECT_EQ(chosen.posted, general.posted) << what;
  }

  Result run(int16_t cType, uint16_t hostType, const void* value, uint64_t length, uint64_t fieldLength, uint8_t fill,
             bool chosen) {
    Result r;
    // The whole buffer is compared, including the four extra bytes, so a stray write just behind
    // the field by one road alone is also found.
    r.field.assign(fieldLength + 4, fill);
    uint64_t returned = 0;
    if (chosen) {
      // The choice is made from the descriptors and the field length as they stand now, so
      // describe() and any option must be set before this. Below, the same field length goes to
      // the conversion again, as the choice was made for it.
      PARAM_CONVERSION c = chooseParamConversion(&context, cType, hostType, &app, &host, fieldLength);
      r.rc = convertParameterWith(c, &context, value, r.field.data(), length, fieldLength, &app, &host, &returned);
    } else {
      r.rc = convertParameterValue(&context, cType, hostType, value, r.field.data(), length, fieldLength, &app, &host,
                                   &returned);
    }
    r.returned = returned;
    // The messages are taken before they are cleared, and cleared before returning, so the second
    // run in same() starts with none left from the first.
    r.posted = posted();
    clearPosted();
    return r;
  }

  // Whether the pair has a writer of its own (else every value takes the
  // general road and the comparison says nothing).
  bool ownWriter(int16_t cType, uint16_t hostType, uint64_t fieldLength) {
    PARAM_CONVERSION c = chooseParamConversion(&context, cType, hostType, &app, &host, fieldLength);
    return c.write != c.general;
  }

  // Sets all four attributes on each call, the last two to zero by default, so no precision or
  // scale from an earlier case carries over.
  void describe(uint16_t hostType, uint16_t ccsid, int16_t precision = 0, int16_t scale = 0) {
    host.hostType = hostType;
    host.ccsid = ccsid;
    host.precision = precision;
    host.scale = scale;
  }

  DESCRIPTOR_RECORD app;
  DESCRIPTOR_RECORD host;
};

}  // namespace

TEST_F(Writers, TextIntoSingleByteFields) {
  app.ccsid = 1208;
  // Forty characters fill the field exactly and forty-one are one too many. The literal with the
  // NUL makes a string of just two characters, since construction from a C string stops there.
  const std::string texts[] = {"",          "a",   "Hello world", std::string(40, 'x'), "[]{}!|~^@#$\\",
                               "caf\xc3\xa9", "ab\0", "tab\tend",     std::string(41, 'y')};
  for (uint16_t ccsid : {37, 273, 500, 1208}) {
    for (uint16_t hostType : {kHostTypeChar, kHostTypeVarchar}) {
      describe(hostType, ccsid);
      EXPECT_EQ(ownWriter(SQL_C_CHAR, hostType, 40), ccsid != 1208) << ccsid;
      for (const std::string& t : texts) {
        // The comparison stops at the NUL as well, so it matches the two-character string. Length
        // 3 then takes in the string's own terminator, which gives a value ending in a NUL.
        const uint64_t n = t == "ab\0" ? 3 : t.size();
        same(SQL_C_CHAR, hostType, t.data(), n, 40, std::to_string(ccsid) + " " + std::to_string(hostType) + " " + t);
      }
    }
  }
}

TEST_F(Writers, DecimalTextIntoPackedFields) {
  app.ccsid = 1208;
  // Covers signs, a missing digit on either side of the point, an exponent, blanks, a comma, a
  // lone sign, empty text and more fraction digits than any of the scales below.
  const char* texts[] = {"12345.67", "-12345.67", "+1.5",    "0",     "-0.00",    ".5",     "5.",    "999999999999.99",
                         "1000000000000", "1.234",  "1e3",     " 12",   "12 ",      "1,5",    "-",     "",
                         "00012.10", "-.01",      "abc",     "12.345678901234567890"};
  // A packed field takes half a byte for each digit and one for the sign: 15 digits need 8 bytes,
  // 31 need 16 and 4 need 3. With scale 2, 13 digits remain before the point, which the text
  // 1000000000000 fills exactly.
  describe(kHostTypeDecimal, 0, 15, 2);
  EXPECT_TRUE(ownWriter(SQL_C_CHAR, kHostTypeDecimal, 8));
  for (const char* t : texts) same(SQL_C_CHAR, kHostTypeDecimal, t, std::strlen(t), 8, t);
  describe(kHostTypeDecimal, 0, 31, 10);
  for (const char* t : texts) same(SQL_C_CHAR, kHostTypeDecimal, t, std::strlen(t), 16, std::string("31,10 ") + t);
  // Four digits and no scale make 12345.67 too long before the point and leave 1.5 with a fraction
  // that has no place.
  describe(kHostTypeDecimal, 0, 4, 0);
  for (const char* t : texts) same(SQL_C_CHAR, kHostTypeDecimal, t, std::strlen(t), 3, std::string("4,0 ") + t);
}

TEST_F(Writers, DatesAndTimestampsIntoHostText) {
  // Years 0 and 10000 lie just outside 1 to 9999, a fraction of 1000000000 is one more than nine
  // digits can hold, and month 100 does not fit in two digits.
  const TIMESTAMP_VALUE stamps[] = {{2024, 3, 5, 13, 5, 9, 123456789}, {1, 1, 1, 0, 0, 0, 0},
                                    {9999, 12, 31, 23, 59, 59, 999999999}, {0, 1, 1, 0, 0, 0, 0},
                                    {10000, 1, 1, 0, 0, 0, 0},            {2024, 13, 40, 25, 61, 61, 5},
                                    {2024, 1, 1, 0, 0, 0, 1000000000},    {2024, 100, 1, 0, 0, 0, 0}};
  for (uint16_t ccsid : {37, 1208}) {
    describe(kHostTypeTimestamp, ccsid);
    EXPECT_TRUE(ownWriter(SQL_C_TYPE_TIMESTAMP, kHostTypeTimestamp, 26));
    // Host timestamp text takes 19 characters without a fraction, 26 with six fraction digits and
    // 32 with twelve. A writer of its own is asserted for 26 only; at the other lengths the
    // results just have to agree.
    for (uint64_t length : {26, 19, 27, 32, 40})
      for (const TIMESTAMP_VALUE& ts : stamps)
        same(SQL_C_TYPE_TIMESTAMP, kHostTypeTimestamp, &ts, sizeof ts, length,
             std::to_string(ts.year) + " in " + std::to_string(length));
  }
  const DATE_VALUE dates[] = {{2024, 3, 5}, {1, 1, 1}, {9999, 12, 31}, {0, 1, 1}, {2024, 13, 45}, {2024, 100, 1}};
  for (uint16_t format : {5, 4, 6, 7, 1}) {
    for (uint16_t separator : {1, 0, 2}) {
      // Set before the conversion is chosen, so that both roads work under the same date options.
      options().dateFormat = format;
      options().dateSeparator = separator;
      for (uint16_t ccsid : {37, 1208}) {
        describe(kHostTypeDate, ccsid);
        EXPECT_EQ(ownWriter(SQL_C_TYPE_DATE, kHostTypeDate, 10), format != 1);
        // A date with a four-digit year and two separators takes ten characters: it fits 10
        // exactly, is too long for 8 and leaves two bytes over in 12.
        for (uint64_t length : {10, 8, 12})
          for (const DATE_VALUE& d : dates)
            same(SQL_C_TYPE_DATE, kHostTypeDate, &d, sizeof d, length,
                 std::to_string(format) + "/" + std::to_string(separator) + " " + std::to_string(d.year));
      }
    }
  }
}

TEST_F(Writers, IntegersOfTheHostsWidth) {
  const int64_t values[] = {0, 1, -1, 0x7FFFFFFF, INT64_MIN};
  describe(kHostTypeInteger, 0);
  EXPECT_TRUE(ownWriter(SQL_C_SLONG, kHostTypeInteger, 4));
  // The field length takes part in the choice: two bytes cannot hold a four-byte integer, so no
  // writer of its own is given.
  EXPECT_FALSE(ownWriter(SQL_C_SLONG, kHostTypeInteger, 2));
  for (int64_t v : values) {
    // The cast keeps the low 32 bits, so INT64_MIN is tested here as 0, though the failure text
    // shows the uncut number.
    int32_t l = static_cast<int32_t>(v);
    same(SQL_C_SLONG, kHostTypeInteger, &l, 4, 4, "long " + std::to_string(v));
    // A field narrower than its type is refused by every value.
    same(SQL_C_SLONG, kHostTypeInteger, &l, 4, 2, "narrow long " + std::to_string(v));
  }
  describe(kHostTypeBigint, 0);
  for (int64_t v : values) same(SQL_C_SBIGINT, kHostTypeBigint, &v, 8, 8, "bigint " + std::to_string(v));
  describe(kHostTypeSmallint, 0);
  for (int64_t v : values) {
    // Only the low 16 bits are left: 0x7FFFFFFF becomes -1 and INT64_MIN becomes 0.
    int16_t s = static_cast<int16_t>(v);
    same(SQL_C_SSHORT, kHostTypeSmallint, &s, 2, 2, "short " + std::to_string(v));
  }
}

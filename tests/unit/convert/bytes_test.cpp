// Hexadecimal text and the plain narrow/wide copies.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "convert/bytes.h"
#include "convfixture.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Copies the range into a vector so that a failed comparison prints the bytes.
Bytes bytesOf(const void* p, size_t n) { return Bytes(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }

// The value table takes lower case and EBCDIC digits as well as ASCII ones; 0xFF marks a byte that
// is no digit.
TEST(HexTables, PairsAndValues) {
  EXPECT_EQ(std::string(kHexPairs[0x0A], 2), "0A");
  EXPECT_EQ(std::string(kHexPairs[0xFF], 2), "FF");
  EXPECT_EQ(kHexValues[static_cast<uint8_t>('f')], 15);
  EXPECT_EQ(kHexValues[0xF7], 7);  // an EBCDIC digit
  EXPECT_EQ(kHexValues[0xB3], 3);
  EXPECT_EQ(kHexValues[static_cast<uint8_t>('G')], 0xFF);
}

class HexIn : public ConvFixture {};

// Only whole pairs count. "0A1B2" gives 0x0A and 0x1B, drops the lone 2, reports 2 bytes and fills
// the other two of its 4 with 0x00; without zeroFill the filler is 0x40, the EBCDIC blank. A bad
// digit answers 30019.
TEST_F(HexIn, PairsBecomeBytesAndTheRestIsFilled) {
  struct Case {
    const char* text;
    size_t targetLength;
    uint8_t zeroFill;
    Bytes expect;
    uint64_t count;
    uint32_t answer;
  };
  const Case cases[] = {
      {"0A1B2", 4, 1, {0x0A, 0x1B, 0x00, 0x00}, 2, 0},
      {"0a1b", 3, 0, {0x0A, 0x1B, 0x40}, 2, 0},
      {"0A1B2C", 2, 1, {0x0A, 0x1B}, 2, 0},  // what does not fit is dropped
      {"0G", 1, 1, {0x00}, 1, 30019},
      {"A", 2, 1, {0x00, 0x00}, 0, 0},
  };
  for (const Case& c : cases) {
    clearPosted();
    uint8_t target[8];
    // The longest target in the table is 4 bytes, so the 0xEE after it reveals any write past the
    // stated length.
    std::memset(target, 0xEE, sizeof target);
    uint64_t count = 99;
    EXPECT_EQ(hexToBinary(c.text, std::strlen(c.text), target, c.targetLength, &count, &context, c.zeroFill), c.answer)
        << c.text;
    EXPECT_EQ(count, c.count) << c.text;
    // After a bad digit only the count and the posted error are compared, not the contents.
    if (c.answer == 0) {
      EXPECT_EQ(bytesOf(target, c.targetLength), c.expect) << c.text;
    }
    EXPECT_EQ(target[c.targetLength], 0xEE) << "wrote past the target: " << c.text;
    EXPECT_EQ(posted(), c.answer ? Posted{"30019"} : Posted{}) << c.text;
  }
  // UTF-16 text: a unit above 0xFF is no digit.
  const char16_t wide[] = {u'0', u'A', u'\u0131', u'1'};
  uint8_t t[2];
  uint64_t count;
  clearPosted();
  // The low byte of U+0131 is 0x31, the digit 1, so a conversion that cut units to a byte would
  // wrongly accept it. The length is given in bytes, 8 for the four units.
  EXPECT_EQ(hexToBinaryWide(wide, sizeof wide, t, 2, &count, &context, 1), 30019u);
  EXPECT_EQ(t[0], 0x0A);
}

// binaryToHexWide2 writes narrow digits despite its name. Three bytes need 6 characters, and a NUL
// is added only if there is room for a seventh.
TEST(HexOut, NarrowAndWide) {
  const uint8_t src[] = {0x01, 0xAB, 0xFF};
  char narrow[8];
  std::memset(narrow, 'x', sizeof narrow);
  EXPECT_EQ(binaryToHexWide2(src, 3, narrow, 7), 6u);
  EXPECT_EQ(std::string(narrow), "01ABFF");
  std::memset(narrow, 'x', sizeof narrow);
  EXPECT_EQ(binaryToHexWide2(src, 3, narrow, 6), 6u);  // no room for the NUL
  EXPECT_EQ(narrow[6], 'x');

  uint8_t wide[12];
  std::memset(wide, 0xEE, sizeof wide);
  // Ten bytes hold five units, one of them kept for the terminator. Only two source bytes fit, as
  // four digits, and the answer is their 8 bytes without the terminator.
  EXPECT_EQ(binaryToHexW(src, 3, wide + 1, 10), 8u);  // unaligned target
  const char16_t expect[] = {u'0', u'1', u'A', u'B', 0};
  EXPECT_EQ(std::memcmp(wide + 1, expect, sizeof expect), 0);
  EXPECT_EQ(wide[11], 0xEE);
  EXPECT_EQ(binaryToHexW(src, 0, wide, 2), 0u);
  // A single byte cannot hold even one UTF-16 unit, so nothing is produced.
  EXPECT_EQ(binaryToHexW(src, 3, wide, 1), 0u);
}

TEST(NarrowWide, TheFourCopies) {
  uint8_t wide[10];
  std::memset(wide, 0xEE, sizeof wide);
  // Three characters fill the 6 bytes exactly, yet the answer is 30125 because the terminator
  // found no room; with 8 bytes the same text succeeds.
  EXPECT_EQ(narrowToWide("abc", 3, wide, 6), 30125u);  // fills the target: no terminator
  EXPECT_EQ(wide[6], 0xEE);
  EXPECT_EQ(narrowToWide("abc", 3, wide, 8), 0u);
  const char16_t abc[] = {u'a', u'b', u'c', 0};
  EXPECT_EQ(std::memcmp(wide, abc, 8), 0);
  EXPECT_EQ(narrowToWide("abc", 3, wide, 1), 30125u);

  uint8_t be[6];
  EXPECT_EQ(asciiToUtf16BEPadded("ab", 2, be, 6), 0u);
  // The rest of the field is padded with big-endian UTF-16 blanks, 0x0020, rather than terminated.
  EXPECT_EQ(bytesOf(be, 6), (Bytes{0, 'a', 0, 'b', 0, 0x20}));
  EXPECT_EQ(asciiToUtf16BEPadded("abcd", 4, be, 6), 30125u);

  char narrow[4];
  const uint8_t beText[] = {0, 'x', 0, 'y', 0, 'z'};
  EXPECT_EQ(utf16BEToNarrow(beText, 6, narrow, 4), 0u);
  EXPECT_EQ(std::string(narrow, 4), std::string("xyz\0", 4));
  EXPECT_EQ(utf16BEToNarrow(beText, 6, narrow, 2), 30016u);
  // Source lengths are in bytes, so 6 stands for three units and leaves the terminator of abc out.
  EXPECT_EQ(wideLowBytes(abc, 6, narrow, 4), 0u);
  EXPECT_EQ(std::string(narrow, 3), "abc");
  EXPECT_EQ(wideLowBytes(abc, 6, narrow, 2), 30016u);
  EXPECT_EQ(wideToStdString(u"\u00e9t\u00e9"), "\xc3\xa9t\xc3\xa9");
  EXPECT_EQ(wideToStdString(nullptr), "");
}

}  // namespace

// Byte order, the fixed ASCII/EBCDIC tables and host blanks.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"

namespace {

using Bytes = std::vector<uint8_t>;

Bytes bytesOf(const void* p, size_t n) { return Bytes(static_cast<const uint8_t*>(p), static_cast<const uint8_t*>(p) + n); }

TEST(EbcdicTables, AreInversesWithTheCcsid277Positions) {
  // Both directions are checked for all 256 bytes. A change to one table therefore needs the
  // matching change in the other, or text would not survive a round trip.
  for (int i = 0; i < 256; ++i) {
    EXPECT_EQ(kEbcdicToAscii[kAsciiToEbcdic[i]], i);
    EXPECT_EQ(kAsciiToEbcdic[kEbcdicToAscii[i]], i);
  }
  // The characters that CCSID 277 places away from CCSID 500.
  const std::pair<uint8_t, uint8_t> moved[] = {{'#', 0x4A},  {'$', 0x67},  {'@', 0x80},  {'[', 0x9E},  {']', 0x9F},
                                               {'{', 0x9C},  {'}', 0x47},  {'~', 0xDC},  {0xA4, 0x5A}, {0xA6, 0x70},
                                               {0xC5, 0x5B}, {0xC6, 0x7B}, {0xD8, 0x7C}, {0xE5, 0xD0}, {0xE6, 0xC0},
                                               {0xF8, 0x6A}, {0xFC, 0xA1}};
  for (auto [ascii, ebcdic] : moved) EXPECT_EQ(kAsciiToEbcdic[ascii], ebcdic) << int(ascii);
  EXPECT_EQ(kAsciiToEbcdic[static_cast<uint8_t>('0')], 0xF0);
  EXPECT_EQ(kAsciiToEbcdic[static_cast<uint8_t>('A')], 0xC1);
  EXPECT_EQ(kAsciiToEbcdic[static_cast<uint8_t>(' ')], 0x40);
}

TEST(Ebcdic, PaddedWritesAndBoundedReads) {
  uint8_t field[12];
  // Ten characters in a field of twelve leave two bytes, filled with the EBCDIC blank 0x40.
  EXPECT_EQ(asciiToEbcdicPadded("2024-03-05", 10, field, 12, 37), 0u);
  EXPECT_EQ(bytesOf(field, 12), (Bytes{0xF2, 0xF0, 0xF2, 0xF4, 0x60, 0xF0, 0xF3, 0x60, 0xF0, 0xF5, 0x40, 0x40}));
  // Text longer than its field is refused with an error number, not reported as a cut.
  EXPECT_EQ(asciiToEbcdicPadded("2024-03-05", 10, field, 8, 37), 30125u);
  // For CCSID 1208 the letters stay as they are and the padding is the ASCII blank 0x20.
  EXPECT_EQ(asciiToEbcdicPadded("ab", 2, field, 4, 1208), 0u);
  EXPECT_EQ(bytesOf(field, 4), (Bytes{'a', 'b', 0x20, 0x20}));

  // The capacity is the size of the buffer, terminator included.
  const uint8_t date[] = {0xF2, 0xF0, 0xF2, 0xF4, 0x60, 0xF0, 0xF3, 0x60, 0xF0, 0xF5};
  char text[12];
  std::memset(text, 'x', sizeof text);
  // Eleven is the smallest capacity that takes the ten characters and their terminator.
  EXPECT_EQ(ebcdicToAscii(date, 10, text, 11, 37), 0u);
  EXPECT_STREQ(text, "2024-03-05");
  std::memset(text, 'x', sizeof text);
  // Capacity 5 keeps four characters and the terminator. The result is an error, yet the text is
  // usable, and the byte behind the capacity stays untouched.
  EXPECT_EQ(ebcdicToAscii(date, 10, text, 5, 37), 30016u);
  EXPECT_STREQ(text, "2024");
  EXPECT_EQ(text[5], 'x');
  // With no capacity there is no room even for the terminator.
  EXPECT_EQ(ebcdicToAscii(date, 10, text, 0, 37), 30016u);
}

TEST(ByteOrder, BigEndianAtAnyAddress) {
  uint8_t buf[12] = {};
  // The offsets 1, 3 and 5 are odd, so the accessors must not depend on alignment.
  writeBE32(buf + 1, 0x01020304u);
  EXPECT_EQ(bytesOf(buf + 1, 4), (Bytes{1, 2, 3, 4}));
  EXPECT_EQ(readBE32(buf + 1), 0x01020304u);
  writeBE64(buf + 3, 0x1122334455667788ull);
  EXPECT_EQ(readBE64(buf + 3), 0x1122334455667788ull);
  writeBE16(buf + 5, 0xA1B2);
  EXPECT_EQ(buf[5], 0xA1);
  // Swapping twice must restore the value: 1.5 is 3FC00000 in hex, 0000C03F after one swap and
  // 3FC00000 again after the second.
  EXPECT_EQ(byteSwapFloat(byteSwapFloat(1.5f)), 1.5f);
}

TEST(HostBlank, FollowsTheCcsidFamily) {
  struct Case {
    uint16_t ccsid;
    Bytes field;
    uint64_t trimmed;
  };
  // The last number is the length left in bytes, not in characters. In UTF-16 a blank is a whole
  // unit in the byte order of its CCSID: 00 20 goes for 1200, and 20 00 goes for 1202 but stays
  // for 13488, where it is another character.
  const Case cases[] = {
      {37, {0xC1, 0x40, 0x40}, 1},
      {37, {0xC1, 0x20}, 2},  // an ASCII blank is no EBCDIC blank
      {1208, {'a', 0x20, 0x20}, 1},
      {819, {'a', 0x20}, 1},
      {1200, {0x00, 0x41, 0x00, 0x20, 0x00, 0x20}, 2},
      {13488, {0x00, 0x41, 0x20, 0x00}, 4},
      {1202, {0x41, 0x00, 0x20, 0x00}, 2},
  };
  for (const Case& c : cases) {
    HostBlank b = hostBlankFor(c.ccsid);
    EXPECT_EQ(trimTrailingBlanks(c.field.data(), c.field.size(), b), c.trimmed) << c.ccsid;
  }
}

}  // namespace

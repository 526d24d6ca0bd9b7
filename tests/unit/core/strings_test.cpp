/*
 * Pins down the edges of the string types: fixed-capacity narrow and wide strings, which cut on a
 * character boundary and answer false when they had to, and a dual string that converts between
 * its narrow and wide forms when one is asked for. The last test checks the bounds of the memory
 * wipe.
 */
#include <gtest/gtest.h>

#include "core/strings.h"

#include <cstring>

TEST(BoundedString, AssignmentCutsAtCapacityOnACharacterBoundary) {
  BoundedString<255> s;
  std::string long300(300, 'x');
  EXPECT_FALSE(s.assign(long300));
  EXPECT_EQ(s.length(), 255u);
  EXPECT_EQ(s.text()[255], 0);

  // "é" is two bytes: a capacity of 4 keeps "aé" and drops the second "é"
  // rather than keeping half of it.
  BoundedString<4> t;
  EXPECT_FALSE(t.assign("a\xC3\xA9\xC3\xA9"));
  EXPECT_EQ(t.view(), "a\xC3\xA9");
}

TEST(BoundedString, FormatAndAppendStayInside) {
  BoundedString<10> s;
  EXPECT_TRUE(s.format("STMT%04d", 7));
  EXPECT_EQ(s.view(), "STMT0007");
  // STMT0007 fills eight of the ten bytes, so two of the six characters go in.
  EXPECT_FALSE(s.appendFormat("%s", "abcdef"));
  EXPECT_EQ(s.view(), "STMT0007ab");
  EXPECT_EQ(s.length(), 10u);
}

TEST(BoundedString, EqualsIgnoreCaseComparesLengthsFirst) {
  BoundedString<32> s("DSN");
  EXPECT_TRUE(s.equalsIgnoreCase("dsn"));
  BoundedString<32> t("DSN1");
  EXPECT_FALSE(t.equalsIgnoreCase("dsn"));
}

TEST(BoundedWString, CapacityCountsBytesAndNeverSplitsAPair) {
  BoundedWString<36> name;
  std::u16string eighteen(18, u'N');
  // Eighteen units are exactly 36 bytes: the terminator does not count against the capacity.
  EXPECT_TRUE(name.assign(eighteen));
  EXPECT_EQ(name.length(), 36u);

  BoundedWString<4> two;  // two code units
  const char16_t text[] = {u'a', 0xD83D, 0xDE00, 0};  // "a" and one emoji
  // The second unit would be a lone high surrogate, so the cut falls back to "a" alone.
  EXPECT_FALSE(two.assign(text, 3));
  EXPECT_EQ(two.units(), 1u);
  EXPECT_EQ(two.text()[1], 0);
}

TEST(BoundedString, ToWideBufferReportsFullLengthAndTellsWhenCut) {
  BoundedString<32> s("0123456789");
  char16_t small[6];
  bool cut = false;
  // Twelve bytes take five units and the terminator, while the answer remains the 20 bytes of the
  // whole text.
  EXPECT_EQ(s.toWideBuffer(small, sizeof small, &cut), 20u);
  EXPECT_TRUE(cut);
  EXPECT_EQ(std::u16string(small), u"01234");

  char16_t big[11];
  EXPECT_EQ(s.toWideBuffer(big, sizeof big, &cut), 20u);
  EXPECT_FALSE(cut);
  EXPECT_EQ(std::u16string(big), u"0123456789");
  EXPECT_EQ(s.toWideBuffer(nullptr, 0, &cut), 20u);  // measured only
  EXPECT_FALSE(cut);
}

TEST(DualString, MakesTheMissingFormOnDemand) {
  DUAL_STRING none;
  EXPECT_EQ(none.wide(), nullptr);
  EXPECT_EQ(none.narrow(), nullptr);
  EXPECT_EQ(none.wideLength(), DUAL_STRING::kUncounted);

  DUAL_STRING s("gr\xC3\xBC\xC3\x9F \xF0\x9F\x98\x80");  // "grüß " and an emoji
  EXPECT_EQ(s.narrowLength(), 11u);
  EXPECT_EQ(s.wideLength(), 7u);  // the emoji takes two code units
  EXPECT_EQ(std::u16string(s.wide()), u"gr\u00FC\u00DF \U0001F600");
  EXPECT_EQ(s.narrowLength(), 11u);

  const char16_t seven[] = u"abc";
  // The size is in bytes: 7 covers three whole units, and the odd byte is left out.
  DUAL_STRING w = DUAL_STRING::fromWideBuffer(seven, 7);
  EXPECT_EQ(w.wideLength(), 3u);
  EXPECT_STREQ(w.narrow(), "abc");
}

TEST(WipeSecret, ZeroesExactlyTheBytesItIsGiven) {
  char buffer[16];
  std::memset(buffer, 'p', sizeof buffer);
  wipeSecret(buffer + 2, 10);
  for (size_t i = 0; i < sizeof buffer; ++i) EXPECT_EQ(buffer[i], i >= 2 && i < 12 ? 0 : 'p') << i;
  wipeSecret(buffer, 0);  // nothing to wipe
  EXPECT_EQ(buffer[0], 'p');
}

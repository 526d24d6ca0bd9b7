// Host date, time and timestamp text: every format and separator both
// ways, with their errors.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "convert/datetext.h"
#include "convfixture.h"

namespace {

class DateText : public ConvFixture {};

// The writer takes format and separator from the connection options, while the reader is given a
// format alone, so reading back also shows that it gets by without being told the separator.
TEST_F(DateText, EveryFormatBothWays) {
  struct Case {
    int16_t format;
    uint16_t separator;
    DATE_VALUE date;
    const char* text;
  };
  // Separators 0 to 4 stand for "/", "-", ".", "," and a blank. Two-digit years come back within
  // 1940 to 2039, so "39,01,02" reads as 2039 and "31.12.99" as 1999. The leap year 2000 has 366
  // days, hence "00/366" for its last one.
  const Case cases[] = {
      {kDateJul, 0, {2000, 12, 31}, "00/366"},       {kDateJul, 1, {2024, 3, 1}, "24-061"},
      {kDateMdy, 1, {2024, 3, 5}, "03-05-24"},       {kDateMdy, 0, {2001, 2, 3}, "02/03/01"},
      {kDateDmy, 2, {1999, 12, 31}, "31.12.99"},     {kDateYmd, 3, {2039, 1, 2}, "39,01,02"},
      {kDateUsa, 4, {2024, 3, 5}, "03 05 2024"},     {kDateIso, 1, {1939, 12, 31}, "1939-12-31"},
      {kDateEur, 2, {2024, 3, 5}, "05.03.2024"},     {kDateJis, 0, {1, 1, 1}, "0001/01/01"},
      {kDateIso, 9, {2024, 3, 5}, "2024/03/05"},  // an unknown separator writes "/"
  };
  for (const Case& c : cases) {
    clearPosted();
    options().dateFormat = static_cast<uint16_t>(c.format);
    options().dateSeparator = c.separator;
    char text[11];
    uint64_t length = 0;
    EXPECT_EQ(formatHostDate(c.date, text, &length, &context), 0u) << c.text;
    EXPECT_STREQ(text, c.text);
    EXPECT_EQ(length, std::strlen(c.text));
    EXPECT_TRUE(posted().empty());
    DATE_VALUE back{};
    EXPECT_EQ(parseHostDate(c.text, std::strlen(c.text), c.format, &back), 0u);
    EXPECT_EQ(back.year, c.date.year) << c.text;
    EXPECT_EQ(back.month, c.date.month) << c.text;
    EXPECT_EQ(back.day, c.date.day) << c.text;
  }
}

TEST_F(DateText, WriterErrors) {
  struct Case {
    uint16_t format;
    DATE_VALUE date;
    uint32_t answer;
    const char* text;  // what stands in the target, or null when nothing is written
  };
  // 30080 answers both a year outside the two-digit window and the unknown format 8, but only the
  // first leaves text behind. 30121 answers years that do not fit 1 to 9999 and month 13, and
  // writes nothing.
  const Case cases[] = {
      {kDateMdy, {1939, 12, 31}, 30080, "12/31/39"},  // two-digit year out of 1940..2039: written, refused
      {kDateJul, {2040, 1, 1}, 30080, "40/001"},
      {kDateIso, {1939, 12, 31}, 0, "1939/12/31"},
      {8, {2024, 1, 1}, 30080, nullptr},
      {kDateIso, {10000, 1, 1}, 30121, nullptr},  // no wrapping to 0000
      {kDateIso, {0, 1, 1}, 30121, nullptr},
      {kDateIso, {-5, 1, 1}, 30121, nullptr},
      {kDateJul, {2024, 13, 1}, 30121, nullptr},
  };
  options().dateSeparator = 0;
  for (const Case& c : cases) {
    clearPosted();
    options().dateFormat = c.format;
    // The preset text and length tell a target left alone from one written: when nothing is
    // written the old characters stay, but the length still goes from 77 to 0.
    char text[11] = "untouched";
    uint64_t length = 77;
    EXPECT_EQ(formatHostDate(c.date, text, &length, &context), c.answer);
    EXPECT_STREQ(text, c.text ? c.text : "untouched");
    EXPECT_EQ(length, c.text ? std::strlen(c.text) : 0);
    EXPECT_EQ(posted(), c.answer ? Posted{std::to_string(c.answer)} : Posted{});
  }
  // clearPosted() runs before each case, so this is the state of the last one, month 13 answered
  // with 30121.
  EXPECT_EQ(states().substr(0, 5), "22008");
}

TEST(DateTextRead, JulianAndUnknownFormats) {
  struct Case {
    const char* text;
    DATE_VALUE expect;
  };
  // Day 60 of 2000 is 31 days of January plus 29, so 29 February. 2001 has 365 days, and its day
  // 366 comes out as month 13, day 1 with answer 0: a day past the year's end shows in the value,
  // not in the answer.
  const Case cases[] = {{"39.001", {2039, 1, 1}}, {"40.366", {1940, 12, 31}}, {"00.060", {2000, 2, 29}},
                        {"01.366", {2001, 13, 1}}};
  for (const Case& c : cases) {
    DATE_VALUE d{};
    EXPECT_EQ(parseHostDate(c.text, 6, kDateJul, &d), 0u);
    EXPECT_EQ(d.year, c.expect.year) << c.text;
    EXPECT_EQ(d.month, c.expect.month) << c.text;
    EXPECT_EQ(d.day, c.expect.day) << c.text;
  }
  // Starts from a non-zero date, so year 0 afterwards shows that the unknown format clears the old
  // value besides answering 30009.
  DATE_VALUE d{1, 2, 3};
  EXPECT_EQ(parseHostDate("2024-01-01", 10, 8, &d), 30009u);
  EXPECT_EQ(d.year, 0);
  // A short text reads its missing positions as "0", never past its end.
  EXPECT_EQ(parseHostDate("2024-0", 6, kDateIso, &d), 0u);
  EXPECT_EQ(d.year, 2024);
  EXPECT_EQ(d.month, 0);
  // EBCDIC digits read alike.
  EXPECT_EQ(parseHostDate("\xF2\xF0\xF2\xF4-\xF0\xF3-\xF0\xF5", 10, kDateIso, &d), 0u);
  EXPECT_EQ(d.day, 5);
}

TEST_F(DateText, TimeFormats) {
  struct Case {
    uint16_t format;
    uint16_t separator;
    TIME_VALUE time;
    const char* text;
    // Kept apart from the time written because the USA form has no seconds: 13:05:09 becomes
    // "01:05 PM" and reads back as 13:05:00.
    TIME_VALUE readBack;
  };
  // Midnight has two USA texts: hour 0 gives "00:00 AM" and hour 24 gives "12:00 AM", and each
  // reads back to its own hour, whereas "12:30 AM" is hour 0. Time separators 0 to 3 are ":", ".",
  // "," and a blank, numbered differently from those of dates.
  const Case cases[] = {
      {kTimeHms, 0, {13, 5, 9}, "13:05:09", {13, 5, 9}},
      {kTimeIso, 1, {23, 59, 58}, "23.59.58", {23, 59, 58}},
      {kTimeEur, 2, {1, 2, 3}, "01,02,03", {1, 2, 3}},
      {kTimeJis, 3, {0, 0, 0}, "00 00 00", {0, 0, 0}},
      {kTimeUsa, 0, {13, 5, 9}, "01:05 PM", {13, 5, 0}},
      {kTimeUsa, 0, {0, 0, 0}, "00:00 AM", {0, 0, 0}},
      {kTimeUsa, 0, {0, 30, 15}, "12:30 AM", {0, 30, 0}},
      {kTimeUsa, 0, {24, 0, 0}, "12:00 AM", {24, 0, 0}},
      {kTimeUsa, 1, {12, 0, 0}, "12.00 PM", {12, 0, 0}},
  };
  for (const Case& c : cases) {
    clearPosted();
    options().timeFormat = c.format;
    options().timeSeparator = c.separator;
    char text[9] = {};
    uint64_t length = 0;
    EXPECT_EQ(formatHostTime(c.time, text, &length, &context), 0u);
    EXPECT_EQ(std::string(text, 8), c.text);
    EXPECT_EQ(length, 8u);
    TIME_VALUE back{9, 9, 9};
    EXPECT_EQ(parseHostTime(c.text, 8, static_cast<int16_t>(c.format), &back), 0u);
    EXPECT_EQ(back.hour, c.readBack.hour) << c.text;
    EXPECT_EQ(back.minute, c.readBack.minute) << c.text;
    EXPECT_EQ(back.second, c.readBack.second) << c.text;
  }
  options().timeFormat = 5;
  char text[9] = "xxxxxxxx";
  uint64_t length = 1;
  EXPECT_EQ(formatHostTime({1, 2, 3}, text, &length, &context), 30079u);
  EXPECT_EQ(length, 0u);
  EXPECT_STREQ(text, "xxxxxxxx");
  TIME_VALUE t{};
  EXPECT_EQ(parseHostTime("10.30.00", 8, 5, &t), 30009u);
  TIME_VALUE am{};
  parseUsaTime("12:30 AM", 8, &am);
  EXPECT_EQ(am.hour, 0);
}

TEST_F(DateText, Timestamps) {
  // Ten characters of date, eight of time, twelve fraction digits and two separators make 32, plus
  // the terminator.
  char text[33];
  uint64_t length = 0;
  EXPECT_EQ(formatHostTimestamp({2001, 2, 3, 4, 5, 6, 123456000}, text, &length, &context), 0u);
  EXPECT_STREQ(text, "2001-02-03-04.05.06.123456000000");
  EXPECT_EQ(length, 32u);
  EXPECT_EQ(formatHostTimestamp({2001, 2, 3, 4, 5, 6, 1000000000}, text, &length, &context), 30121u);
  EXPECT_EQ(formatHostTimestamp({10000, 1, 1, 0, 0, 0, 0}, text, &length, &context), 30121u);
  EXPECT_EQ(length, 0u);

  struct Read {
    std::string text;
    uint32_t answer;
    TIMESTAMP_VALUE expect;
  };
  // Fractions are scaled to nanoseconds, so ".5" becomes 500000000. Thirteen digits keep the first
  // nine, 123456789, and answer 30125, while the twelve digits of the first row lose nothing but
  // zeros and answer 0.
  const Read reads[] = {
      {"2001-02-03-04.05.06.123456000000", 0, {2001, 2, 3, 4, 5, 6, 123456000}},
      {"2024-03-05 13:05:09.5", 0, {2024, 3, 5, 13, 5, 9, 500000000}},  // separators are not read
      {"2024-03-05", 0, {2024, 3, 5, 0, 0, 0, 0}},
      {"2001-02-03-04.05.06.123456", 0, {2001, 2, 3, 4, 5, 6, 123456000}},
      {"2001-02-03-04.05.06.1234567", 0, {2001, 2, 3, 4, 5, 6, 123456700}},
      {"2001-02-03-04.05.06.12345678", 0, {2001, 2, 3, 4, 5, 6, 123456780}},
      {"1999-12-31-23.59.59.987654321", 0, {1999, 12, 31, 23, 59, 59, 987654321}},
      {"2001-02-03-04.05.06.12345", 0, {2001, 2, 3, 4, 5, 6, 123450000}},
      {"2001-02-03-04.05.06.1234567890123", 30125, {2001, 2, 3, 4, 5, 6, 123456789}},
  };
  for (const Read& r : reads) {
    TIMESTAMP_VALUE ts{};
    EXPECT_EQ(parseHostTimestamp(r.text.data(), r.text.size(), &ts), r.answer) << r.text;
    EXPECT_EQ(std::memcmp(&ts, &r.expect, sizeof ts), 0) << r.text;
  }
}

TEST(TimestampText, NormalisedIntoTheHostForm) {
  struct Case {
    std::string source;
    size_t targetLength;
    const char* expect;
  };
  // The target length settles the fraction: 26 gives six digits, 32 gives twelve. The five
  // characters "{ts '" are skipped, and positions the source lacks become "0", so "{ts '2001"
  // yields "2001000000" where the date stands. The length 29 counts the trailing null as well.
  const Case cases[] = {
      {"2024-03-05 13:05:09.5", 32, "2024-03-05-13.05.09.50000000000"
                                    "0"},
      {"2024-03-05", 26, "2024-03-05-00.00.00.000000"},
      {"{ts '2001-02-03 04:05:06.123'}", 26, "2001-02-03-04.05.06.123000"},
      // The value ends at the closing quote whatever the length counts.
      {"{ts '2001-02-03 04:05:06.123456'}", 32, "2001-02-03-04.05.06.123456000000"},
      {std::string("{ts '2001-02-03 04:05:06.1'}\0", 29), 26, "2001-02-03-04.05.06.100000"},
      {"{ts '", 26, "0000000000-00.00.00.000000"},  // short text: nothing left, nothing underflows
      {"{ts '2001", 26, "2001000000-00.00.00.000000"},
  };
  for (const Case& c : cases) {
    char out[40];
    std::memset(out, 'x', sizeof out);
    normalizeTimestampText(c.source.data(), out, c.source.size(), c.targetLength);
    EXPECT_STREQ(out, c.expect) << c.source;
  }
}

TEST(DayOfYear, Tables) {
  // 31 + 29 + 1 = 61 in a leap year. By the century rule 1900 ends on day 365 and 2000 on day 366.
  // Months outside 1 to 12 give 0, which no real date has.
  EXPECT_EQ(monthDayToDayOfYear(2024, 3, 1), 61);
  EXPECT_EQ(monthDayToDayOfYear(2023, 3, 1), 60);
  EXPECT_EQ(monthDayToDayOfYear(1900, 12, 31), 365);
  EXPECT_EQ(monthDayToDayOfYear(2000, 12, 31), 366);
  EXPECT_EQ(monthDayToDayOfYear(2000, 0, 1), 0);
  EXPECT_EQ(monthDayToDayOfYear(2000, 13, 1), 0);
  uint16_t m, d;
  dayOfYearToMonthDay(2023, 999, &m, &d);
  EXPECT_EQ(m, 13);
  char digits[4];
  // Keeps the low digits and reports nothing: 12345 in three positions is "345". A year of 10000
  // cut to four positions in this way would read "0000".
  writeFixedDigits(12345, digits, 3);
  EXPECT_EQ(std::string(digits, 3), "345");
}

}  // namespace

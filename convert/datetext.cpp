/*
 * Converts date, time and timestamp values to host text and back. The formatHost writers take
 * format and separator from the connection options and pass them to the plain writers, which
 * report failures through convRaise. The readers work by position: they do not check separators or
 * digits, treat missing places as zeros, and return an error code without posting it.
 * normalizeTimestampText brings an application's timestamp text into the punctuation of the host
 * form, which parseHostTimestamp can read. Dates by day of year go through two cumulative day
 * tables shared by both directions.
 */
#include "convert/datetext.h"

#include <bit>
#include <cstring>

#include "convert/convpost.h"
#include "convert/numtext.h"

namespace {

// Entry m holds the days up to the end of month m, and entry m - 1 those before it. March of a
// common year thus covers days 60 to 90, and entry 12 is the length of the year.
constexpr int32_t kCommonDays[13] = {0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365};
constexpr int32_t kLeapDays[13] = {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366};

// Century years are leap years only when 400 divides them: 2000 is one, 1900 is not.
bool isLeapYear(int32_t y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
const int32_t* dayTable(int32_t year) { return isLeapYear(year) ? kLeapDays : kCommonDays; }

// The digits at [at, at + n) of a text of `length` characters; positions
// past the end read as "0".
uint64_t digitsAt(const char* text, size_t length, size_t at, size_t n) {
  // Keeping the low four bits turns '7' (0x37) into 7 and a blank into 0. Nothing is rejected: a
  // letter also yields some value, so callers that need valid digits must check them elsewhere.
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k) {
    size_t i = at + k;
    unsigned char c = i < length ? static_cast<unsigned char>(text[i]) : '0';
    v = v * 10 + (c & 0x0F);
  }
  return v;
}

// The window runs from 1940 to 2039: 39 gives 2039 and 40 gives 1940. formatDate checks the same
// range, so the two must change together.
int16_t twoDigitYear(uint64_t yy) { return static_cast<int16_t>(yy < 40 ? 2000 + yy : 1900 + yy); }

}  // namespace

char dateSeparatorFor(uint16_t option) {
  switch (option) {
    case 1:
      return '-';
    case 2:
      return '.';
    case 3:
      return ',';
    case 4:
      return ' ';
    // Option 0 and values out of range share the default, so a separator is always produced.
    default:
      return '/';
  }
}

char timeSeparatorFor(uint16_t option) {
  switch (option) {
    case 1:
      return '.';
    case 2:
      return ',';
    case 3:
      return ' ';
    default:
      return ':';
  }
}

char dateSeparator(const CONV_CONTEXT* context) { return dateSeparatorFor(convOptions(context).dateSeparator); }
char timeSeparator(const CONV_CONTEXT* context) { return timeSeparatorFor(convOptions(context).timeSeparator); }

// Fills n places from the right with leading zeros and no terminator. Higher digits are dropped
// silently, which the two-digit years rely on: 2024 with n = 2 gives 24.
void writeFixedDigits(uint64_t value, char* target, int n) {
  for (int k = n - 1; k >= 0; --k) {
    target[k] = static_cast<char>('0' + value % 10);
    value /= 10;
  }
}

// ---------------------------------------------------------------------------
// Writers
// ---------------------------------------------------------------------------

uint32_t formatDate(const DATE_VALUE& date, int16_t format, char s, char* target, uint64_t* length,
                    CONV_CONTEXT* context) {
  *length = 0;
  // *length is already 0 here, so a refused format or year leaves an empty length. The target
  // needs room for 11 characters: ten of text and the terminator.
  if (format < 0 || format > 7) return convRaise(context, 30080);
  if (date.year < 1 || date.year > 9999) return convRaise(context, 30121);
  uint64_t y = static_cast<uint64_t>(date.year);
  char* t = target;
  size_t n = 0;
  switch (format) {
    case kDateJul: {
      // This is the only format that looks at the month, as it indexes the day table; the others
      // write month and day as they come. 1 March 2024 is day 60 + 1 = 61 and gives 24/061 with a
      // slash.
      int32_t doy = monthDayToDayOfYear(date.year, date.month, date.day);
      if (doy == 0) return convRaise(context, 30121);
      writeFixedDigits(y, t, 2);
      t[2] = s;
      writeFixedDigits(static_cast<uint64_t>(doy), t + 3, 3);
      n = 6;
      break;
    }
    case kDateMdy:
      writeFixedDigits(date.month, t, 2);
      t[2] = s;
      writeFixedDigits(date.day, t + 3, 2);
      t[5] = s;
      writeFixedDigits(y, t + 6, 2);
      n = 8;
      break;
    case kDateDmy:
      writeFixedDigits(date.day, t, 2);
      t[2] = s;
      writeFixedDigits(date.month, t + 3, 2);
      t[5] = s;
      writeFixedDigits(y, t + 6, 2);
      n = 8;
      break;
    case kDateYmd:
      writeFixedDigits(y, t, 2);
      t[2] = s;
      writeFixedDigits(date.month, t + 3, 2);
      t[5] = s;
      writeFixedDigits(date.day, t + 6, 2);
      n = 8;
      break;
    case kDateUsa:
      writeFixedDigits(date.month, t, 2);
      t[2] = s;
      writeFixedDigits(date.day, t + 3, 2);
      t[5] = s;
      writeFixedDigits(y, t + 6, 4);
      n = 10;
      break;
    case kDateEur:
      writeFixedDigits(date.day, t, 2);
      t[2] = s;
      writeFixedDigits(date.month, t + 3, 2);
      t[5] = s;
      writeFixedDigits(y, t + 6, 4);
      n = 10;
      break;
    default:  // ISO, JIS
      writeFixedDigits(y, t, 4);
      t[4] = s;
      writeFixedDigits(date.month, t + 5, 2);
      t[7] = s;
      writeFixedDigits(date.day, t + 8, 2);
      n = 10;
      break;
  }
  // The length set next excludes this terminator. It is set before the check of the year window,
  // so that failure still leaves a complete text and its length.
  t[n] = 0;
  *length = n;
  // Two-digit years hold 1940 to 2039; the text is written, but the value
  // cannot be sent as it is.
  if (format <= kDateYmd && (date.year < 1940 || date.year > 2039)) return convRaise(context, 30080);
  return 0;
}

uint32_t formatHostDate(const DATE_VALUE& date, char* target, uint64_t* length, CONV_CONTEXT* context) {
  // Format and separator are independent options; the format does not imply a separator of its
  // own.
  const CONNECT_OPTION_BLOCK& o = convOptions(context);
  return formatDate(date, static_cast<int16_t>(o.dateFormat), dateSeparatorFor(o.dateSeparator), target, length,
                    context);
}

// Writes exactly eight characters, such as 01:05 PM for 13:05, with no terminator. Seconds have no
// place in this form and are lost.
void formatUsaTime(const TIME_VALUE& time, char* target, char separator) {
  uint32_t h = time.hour;
  uint32_t shown;
  if (h == 0)
    shown = (time.minute != 0 && time.second != 0) ? 12 : 0;
  else if (h <= 12)
    shown = h;
  else
    shown = h - 12;
  writeFixedDigits(shown, target, 2);
  target[2] = separator;
  writeFixedDigits(time.minute, target + 3, 2);
  target[5] = ' ';
  // Hour 24 is left out of the afternoon: it is shown as 24 - 12 = 12 with AM, the form that
  // parseUsaTime reads back as 24.
  bool pm = h >= 12 && h <= 23;
  target[6] = pm ? 'P' : 'A';
  target[7] = 'M';
}

uint32_t formatTime(const TIME_VALUE& time, int16_t format, char s, char* target, uint64_t* length,
                    CONV_CONTEXT* context) {
  if (format == kTimeUsa) {
    formatUsaTime(time, target, s);
    *length = 8;
    return 0;
  }
  // These four formats share one layout and differ only by the separator the caller passes. The
  // hour, minute and second are not checked for range.
  if (format == kTimeHms || format == kTimeIso || format == kTimeEur || format == kTimeJis) {
    writeFixedDigits(time.hour, target, 2);
    target[2] = s;
    writeFixedDigits(time.minute, target + 3, 2);
    target[5] = s;
    writeFixedDigits(time.second, target + 6, 2);
    target[8] = 0;
    *length = 8;
    return 0;
  }
  *length = 0;
  return convRaise(context, 30079);
}

uint32_t formatHostTime(const TIME_VALUE& time, char* target, uint64_t* length, CONV_CONTEXT* context) {
  const CONNECT_OPTION_BLOCK& o = convOptions(context);
  return formatTime(time, static_cast<int16_t>(o.timeFormat), timeSeparatorFor(o.timeSeparator), target, length,
                    context);
}

uint32_t formatHostTimestamp(const TIMESTAMP_VALUE& ts, char* target, uint64_t* length, CONV_CONTEXT* context) {
  *length = 0;
  // The fraction counts nanoseconds and has nine places. A value of 1000000000 would lose its
  // leading digit in writeFixedDigits and come out as zero, so it is refused.
  if (ts.year < 1 || ts.year > 9999 || ts.fraction >= 1000000000u) return convRaise(context, 30121);
  writeFixedDigits(static_cast<uint64_t>(ts.year), target, 4);
  target[4] = '-';
  writeFixedDigits(ts.month, target + 5, 2);
  target[7] = '-';
  writeFixedDigits(ts.day, target + 8, 2);
  target[10] = '-';
  writeFixedDigits(ts.hour, target + 11, 2);
  target[13] = '.';
  writeFixedDigits(ts.minute, target + 14, 2);
  target[16] = '.';
  writeFixedDigits(ts.second, target + 17, 2);
  target[19] = '.';
  writeFixedDigits(ts.fraction, target + 20, 9);
  // The host form has twelve places of fraction, three more than the value holds. A fraction of 5
  // becomes 000000005000, and the text ends at place 32, so the target needs 33 characters.
  std::memcpy(target + 29, "000", 3);
  target[32] = 0;
  *length = kHostTimestampLength;
  return 0;
}

// ---------------------------------------------------------------------------
// Readers
// ---------------------------------------------------------------------------

void parseUsaTime(const char* text, size_t length, TIME_VALUE* time) {
  uint16_t h = static_cast<uint16_t>(digitsAt(text, length, 0, 2));
  uint16_t m = static_cast<uint16_t>(digitsAt(text, length, 3, 2));
  // A text too short to hold the marker counts as morning. Any marker other than A or a counts as
  // afternoon.
  char marker = length > 6 ? text[6] : 'A';
  if (marker == 'A' || marker == 'a') {
    // 12:00 AM becomes hour 24, the end of the day, while 12:30 AM becomes hour 0.
    if (h == 12) h = m == 0 ? 24 : 0;
  } else if (h != 12) {
    h = static_cast<uint16_t>(h + 12);
  }
  time->hour = h;
  time->minute = m;
  time->second = 0;
}

uint32_t parseHostTime(const char* text, size_t length, int16_t format, TIME_VALUE* time) {
  if (format == kTimeUsa) {
    parseUsaTime(text, length, time);
    return 0;
  }
  if (format == kTimeHms || format == kTimeIso || format == kTimeEur || format == kTimeJis) {
    time->hour = static_cast<uint16_t>(digitsAt(text, length, 0, 2));
    time->minute = static_cast<uint16_t>(digitsAt(text, length, 3, 2));
    time->second = static_cast<uint16_t>(digitsAt(text, length, 6, 2));
    return 0;
  }
  // *time is left as it was, whereas parseHostDate clears its result for an unknown format.
  return 30009;
}

uint32_t parseHostDate(const char* text, size_t length, int16_t format, DATE_VALUE* date) {
  auto at = [&](size_t i, size_t n) { return digitsAt(text, length, i, n); };
  switch (format) {
    case kDateJul: {
      date->year = twoDigitYear(at(0, 2));
      // The year has to be stored first, as it chooses the day table: day 61 is 1 March in 2024
      // but 2 March in 2023.
      dayOfYearToMonthDay(date->year, static_cast<int32_t>(at(3, 3)), &date->month, &date->day);
      return 0;
    }
    case kDateMdy:
      date->year = twoDigitYear(at(6, 2));
      date->month = static_cast<uint16_t>(at(0, 2));
      date->day = static_cast<uint16_t>(at(3, 2));
      return 0;
    case kDateDmy:
      date->year = twoDigitYear(at(6, 2));
      date->month = static_cast<uint16_t>(at(3, 2));
      date->day = static_cast<uint16_t>(at(0, 2));
      return 0;
    case kDateYmd:
      date->year = twoDigitYear(at(0, 2));
      date->month = static_cast<uint16_t>(at(3, 2));
      date->day = static_cast<uint16_t>(at(6, 2));
      return 0;
    case kDateUsa:
      date->year = static_cast<int16_t>(at(6, 4));
      date->month = static_cast<uint16_t>(at(0, 2));
      date->day = static_cast<uint16_t>(at(3, 2));
      return 0;
    case kDateIso:
    case kDateJis:
      date->year = static_cast<int16_t>(at(0, 4));
      date->month = static_cast<uint16_t>(at(5, 2));
      date->day = static_cast<uint16_t>(at(8, 2));
      return 0;
    case kDateEur:
      date->year = static_cast<int16_t>(at(6, 4));
      date->month = static_cast<uint16_t>(at(3, 2));
      date->day = static_cast<uint16_t>(at(0, 2));
      return 0;
    default:
      *date = DATE_VALUE{0, 0, 0};
      return 30009;
  }
}

uint32_t parseHostTimestamp(const char* text, size_t length, TIMESTAMP_VALUE* ts) {
  // Text beyond the host length is ignored. The value is still filled in from the first part, and
  // the code 30125 tells the caller about the excess.
  size_t n = length < kHostTimestampLength ? length : kHostTimestampLength;
  // With 26 places present, the last eight-byte load, from place 18, ends exactly at place 25 and
  // stays inside the text.
  if (n >= 26) {
    // The usual field: every place up to the microseconds is there, so the
    // digits are read without a bound for each.
    if constexpr (std::endian::native == std::endian::little) {
      // Eight places at a time: their low four bits, then in each byte
      // ten times its digit plus the next one's.
      auto nibbles = [text](size_t at) {
        uint64_t x;
        std::memcpy(&x, text + at, 8);
        return x & 0x0F0F0F0F0F0F0F0Fu;
      };
      // Byte k becomes the two-digit number that starts at place k. Even with four-bit values of
      // 15 the sum is 165, so no byte carries into the next.
      auto pairs = [](uint64_t x) { return x * 10 + (x >> 8); };
      auto at = [](uint64_t x, int byte) { return static_cast<uint16_t>((x >> (8 * byte)) & 0xFF); };
      const uint64_t a = pairs(nibbles(0)), b = pairs(nibbles(8)), c = pairs(nibbles(16));
      // For 2024 byte 0 holds 20 and byte 2 holds 24. Bytes that pair a digit with a separator are
      // simply not used.
      ts->year = static_cast<int16_t>(at(a, 0) * 100 + at(a, 2));
      ts->month = at(a, 5);
      ts->day = at(b, 0);
      ts->hour = at(b, 3);
      ts->minute = at(b, 6);
      ts->second = at(c, 1);
      // Places 20 to 25 as one number: 18 and 19 cleared, then the pairs,
      // the pairs of pairs and the halves combined.
      uint64_t x = pairs(nibbles(18) & ~uint64_t{0xFFFF}) & 0x00FF00FF00FF00FFu;
      // With the fraction 123456 the lanes hold 0, 12, 34 and 56. This step leaves 12 and 3456,
      // and the next one gives 12 * 10000 + 3456 = 123456.
      x = (x * 100 + (x >> 16)) & 0x0000FFFF0000FFFFu;
      uint32_t fraction = static_cast<uint32_t>((x * 10000 + (x >> 32)) & 0xFFFFFFFFu);
      // Six places are microseconds and are scaled to nanoseconds: 123456 becomes 123456000. A
      // longer field supplies up to three more digits, and places from 29 on are dropped.
      if (n == 26) {
        fraction *= 1000;
      } else {
        for (size_t i = 26; i < 29; ++i)
          fraction = fraction * 10 + (i < n ? static_cast<uint32_t>(static_cast<unsigned char>(text[i]) & 0x0F) : 0);
      }
      ts->fraction = fraction;
      return length > kHostTimestampLength ? 30125 : 0;
    }
    // The same result digit by digit for hosts with the other byte order, where the byte positions
    // used above would not match the places. Both paths must be kept in step.
    auto d = [text](size_t i) { return static_cast<uint32_t>(static_cast<unsigned char>(text[i]) & 0x0F); };
    auto two = [&d](size_t i) { return static_cast<uint16_t>(d(i) * 10 + d(i + 1)); };
    ts->year = static_cast<int16_t>(d(0) * 1000 + d(1) * 100 + d(2) * 10 + d(3));
    ts->month = two(5);
    ts->day = two(8);
    ts->hour = two(11);
    ts->minute = two(14);
    ts->second = two(17);
    uint32_t fraction = ((((d(20) * 10 + d(21)) * 10 + d(22)) * 10 + d(23)) * 10 + d(24)) * 10 + d(25);
    for (size_t i = 26; i < 29; ++i) fraction = fraction * 10 + (i < n ? d(i) : 0);
    ts->fraction = fraction;
    return length > kHostTimestampLength ? 30125 : 0;
  }
  // A shorter text goes through the bounded reader. A date alone gets midnight, and a fraction of
  // .5 reads as 500000000 because the missing places count as zeros.
  auto at = [&](size_t i, size_t k) { return digitsAt(text, n, i, k); };
  ts->year = static_cast<int16_t>(at(0, 4));
  ts->month = static_cast<uint16_t>(at(5, 2));
  ts->day = static_cast<uint16_t>(at(8, 2));
  ts->hour = static_cast<uint16_t>(at(11, 2));
  ts->minute = static_cast<uint16_t>(at(14, 2));
  ts->second = static_cast<uint16_t>(at(17, 2));
  ts->fraction = static_cast<uint32_t>(at(20, 9));
  return length > kHostTimestampLength ? 30125 : 0;
}

// Finds the first month whose end is not before the day. Input is not refused: day 366 of a common
// year gives month 13, day 1, and day 0 gives month 1, day 0, so callers can recognize them. The
// bound of 13 keeps the search inside the table.
void dayOfYearToMonthDay(int32_t year, int32_t dayOfYear, uint16_t* month, uint16_t* day) {
  const int32_t* t = dayTable(year);
  int32_t m = 1;
  while (m < 13 && t[m] < dayOfYear) ++m;
  *month = static_cast<uint16_t>(m);
  *day = static_cast<uint16_t>(dayOfYear - t[m - 1]);
}

// The inverse of dayOfYearToMonthDay. A month out of range gives 0, which formatDate takes as an
// error; the day is added unchecked.
int32_t monthDayToDayOfYear(int32_t year, int32_t month, int32_t day) {
  if (month < 1 || month > 12) return 0;
  return dayTable(year)[month - 1] + day;
}

void normalizeTimestampText(const char* source, char* target, size_t sourceLength, size_t targetLength) {
  // The zeros stand in for the places the source does not fill. As they are written before the
  // source is read, the two buffers must not overlap, and the target needs targetLength + 1
  // characters.
  std::memset(target, '0', targetLength);
  const char* value = source;
  size_t length = sourceLength;
  // The ODBC escape is recognized only in this exact spelling. The value ends at the closing
  // quote, or runs to the end of the text when there is none.
  if (length >= 5 && std::memcmp(source, "{ts '", 5) == 0) {
    value += 5;
    length -= 5;
    const void* quote = std::memchr(value, '\'', length);
    if (quote) length = static_cast<size_t>(static_cast<const char*>(quote) - value);
  }
  // A terminator inside the given length ends the value.
  const void* nul = std::memchr(value, 0, length);
  if (nul) length = static_cast<size_t>(static_cast<const char*>(nul) - value);
  size_t n = length < targetLength ? length : targetLength;
  std::memcpy(target, value, n);
  // The separators are set after the copy, so 2024-03-05 14:07:09 becomes 2024-03-05-14.07.09.
  // followed by zeros. Each test keeps a short target from being written past its end.
  if (targetLength > 10) target[10] = '-';
  if (targetLength > 13) target[13] = '.';
  if (targetLength > 16) target[16] = '.';
  if (targetLength > 19) target[19] = '.';
  target[targetLength] = 0;
}

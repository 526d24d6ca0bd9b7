// Date, time and timestamp text in the host's forms.
//
// DATE and TIME fields travel in the date and time formats the connection
// announced to the host (DateFormat, DateSeparator, TimeFormat,
// TimeSeparator), TIMESTAMP fields in one fixed 32-character form
// yyyy-mm-dd-hh.mm.ss.ffffffffffff. Readers take each digit as the low 4
// bits of its character (ASCII and EBCDIC digits alike), test neither
// digits nor separators, and read a missing position as "0": they never
// look past the length they are given.
#pragma once

#include <cstddef>
#include <cstdint>

struct CONV_CONTEXT;

// The ODBC structures, in the application's byte order.
struct DATE_VALUE {
  int16_t year;
  uint16_t month;
  uint16_t day;
};
struct TIME_VALUE {
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
};
struct TIMESTAMP_VALUE {
  int16_t year;
  uint16_t month;
  uint16_t day;
  uint16_t hour;
  uint16_t minute;
  uint16_t second;
  uint32_t fraction;  // nanoseconds
};
static_assert(sizeof(DATE_VALUE) == 6 && sizeof(TIME_VALUE) == 6 && sizeof(TIMESTAMP_VALUE) == 16,
              "the ODBC date and time structures");

enum HostDateFormat : int16_t { kDateJul = 0, kDateMdy, kDateDmy, kDateYmd, kDateUsa, kDateIso, kDateEur, kDateJis };
enum HostTimeFormat : int16_t { kTimeHms = 0, kTimeUsa, kTimeIso, kTimeEur, kTimeJis };

constexpr size_t kHostTimestampLength = 32;

// The separator characters of the connection's DateSeparator and
// TimeSeparator options.
char dateSeparator(const CONV_CONTEXT* context);
char timeSeparator(const CONV_CONTEXT* context);
char dateSeparatorFor(uint16_t option);
char timeSeparatorFor(uint16_t option);

// Writers. The target holds at least 11 (date), 9 (time) or 33
// (timestamp) bytes; the text is NUL-terminated except for the USA time
// form. Each posts what it answers:
// - formatHostDate: 30080 for a DateFormat above 7 (nothing written) or a
//   year outside 1940-2039 under a two-digit-year format (text written);
//   30121 for a year outside 1-9999, or a month outside 1-12 under JUL
//   (nothing written).
// - formatHostTime: 30079 for a TimeFormat above 4.
// - formatHostTimestamp: 30121 for a year outside 1-9999 or a fraction of
//   10^9 or more (nothing written).
uint32_t formatHostDate(const DATE_VALUE& date, char* target, uint64_t* length, CONV_CONTEXT* context);
uint32_t formatHostTime(const TIME_VALUE& time, char* target, uint64_t* length, CONV_CONTEXT* context);
uint32_t formatHostTimestamp(const TIMESTAMP_VALUE& ts, char* target, uint64_t* length, CONV_CONTEXT* context);
// The same writers with the formats and separators given.
uint32_t formatDate(const DATE_VALUE& date, int16_t format, char separator, char* target, uint64_t* length,
                    CONV_CONTEXT* context);
uint32_t formatTime(const TIME_VALUE& time, int16_t format, char separator, char* target, uint64_t* length,
                    CONV_CONTEXT* context);

// hh t mm AM|PM, 8 characters, no terminator.
void formatUsaTime(const TIME_VALUE& time, char* target, char separator);
void parseUsaTime(const char* text, size_t length, TIME_VALUE* time);

// Readers: 0, or 30009 (not posted) for a format code they do not know.
uint32_t parseHostDate(const char* text, size_t length, int16_t format, DATE_VALUE* date);
uint32_t parseHostTime(const char* text, size_t length, int16_t format, TIME_VALUE* time);
// Reads at most 32 characters; 30125 (not posted) for a longer text, the
// first 32 having been read.
uint32_t parseHostTimestamp(const char* text, size_t length, TIMESTAMP_VALUE* ts);

void dayOfYearToMonthDay(int32_t year, int32_t dayOfYear, uint16_t* month, uint16_t* day);
// 0 for a month outside 1-12.
int32_t monthDayToDayOfYear(int32_t year, int32_t month, int32_t day);

// Timestamp text (ODBC form, "{ts '...'}" escape, or a date alone) into
// the host's form: targetLength characters of "0" overwritten by the value,
// "-" at position 10 and "." at 13, 16 and 19, and a NUL after them (the
// target holds targetLength + 1 bytes). An escape's value is the text
// between its quotes.
void normalizeTimestampText(const char* source, char* target, size_t sourceLength, size_t targetLength);

// value modulo 10^n as exactly n digits, zero-padded on the left.
void writeFixedDigits(uint64_t value, char* target, int n);

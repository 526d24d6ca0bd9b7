// The host's value encodings, as they lie in result rows and parameter
// rows: big-endian integers, IEEE floats, packed and zoned decimals,
// DECFLOAT (IEEE 754 decimal64/decimal128 with densely packed
// coefficients), and dates, times and timestamps as text in the
// connection's formats. Exact decimal values travel between these forms and
// SQLite as text, so that no digit is lost on the way.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

namespace hostsim {

// SQLCODEs the value routines answer.
enum ValueCode : int32_t {
  kValueOk = 0,
  kOutOfRange = -802,  // 22003
  kTooLong = -404,     // 22001
  kBadDate = -180,     // 22007
  kBadValue = -302,    // 22023
};

// --- exact decimals ---------------------------------------------------------
// value = (-1)^negative x digits x 10^exponent; digits hold no leading zeros
// (zero is the single digit 0). Fixed room: the host's widest types have 63
// digits, and longer texts are refused rather than rounded blindly.
struct Decimal {
  static constexpr int kMaxDigits = 80;
  bool negative = false;
  int count = 1;
  char digits[kMaxDigits] = {'0'};
  int32_t exponent = 0;

  bool isZero() const { return count == 1 && digits[0] == '0'; }
  // Digits left of the decimal point when written out plainly.
  int32_t integerDigits() const { return isZero() ? 0 : count + exponent; }
};

// [blanks][+|-]digits[.digits][E[+|-]digits][blanks], or .digits. False
// for anything else (no NaN, no infinity, no empty text).
bool parseDecimal(std::string_view text, Decimal& d);
void decimalFromInt(int64_t v, Decimal& d);
// The 17 significant digits that recover the double, as SQLite's REAL
// values of columns declared without a text affinity hold them.
bool decimalFromDouble(double v, Decimal& d);
// Plain text with exactly `scale` fraction digits after rounding half away
// from zero; false when more than `precision` digits are needed.
bool decimalToFixed(const Decimal& d, int precision, int scale, std::string& text);
// Text SQLite keeps exactly: plain notation while the exponent is modest,
// else digits with an exponent (1.5E+400).
std::string decimalToText(const Decimal& d);
// d rounded (half away from zero) to `scale` fraction digits, as the
// unscaled integer's digits, exactly `precision` of them with leading zeros.
// False when the integer needs more than `precision` digits.
bool scaleDecimal(const Decimal& d, int precision, int scale, char* out, bool& negative);

// --- packed and zoned decimal -------------------------------------------------
// Packed: p/2+1 bytes, two digits a byte, the last nibble the sign (F plus,
// D minus written; A C E F read as plus, B D as minus).
size_t packedLength(int precision);
int32_t encodePacked(const Decimal& d, int precision, int scale, uint8_t* out);
int32_t decodePacked(const uint8_t* in, int precision, int scale, Decimal& d);
// Zoned: p bytes 0xF0 + digit; the last byte's zone is 0xD0 when negative
// (read: A C E F plus, B D minus; the other zones must be F).
int32_t encodeZoned(const Decimal& d, int precision, int scale, uint8_t* out);
int32_t decodeZoned(const uint8_t* in, int precision, int scale, Decimal& d);

// --- DECFLOAT ---------------------------------------------------------------
// decimal64 (8 bytes, 16 digits) or decimal128 (16 bytes, 34 digits).
// Encoding rounds half even to the format's digits and answers -802 when
// the exponent does not fit; decoding refuses NaN and infinity with -302.
int32_t encodeDecfloat(const Decimal& d, size_t bytes, uint8_t* out);
int32_t decodeDecfloat(const uint8_t* in, size_t bytes, Decimal& d);

// --- binary numbers -------------------------------------------------------------
void putBe64(uint8_t* p, uint64_t v);
uint64_t be64(const uint8_t* p);
void putFloat(uint8_t* p, float v);
void putDouble(uint8_t* p, double v);
float getFloat(const uint8_t* p);
double getDouble(const uint8_t* p);

// --- dates and times ---------------------------------------------------------------
// The connection's codes from the server-attributes request.
struct DateTimeFormats {
  uint8_t dateFormat = 5;     // 0 JUL, 1 MDY, 2 DMY, 3 YMD, 4 USA, 5 ISO, 6 EUR, 7 JIS
  uint8_t dateSeparator = 1;  // 0 '/', 1 '-', 2 '.', 3 ',', 4 blank
  uint8_t timeFormat = 0;     // 0, 2, 3, 4 hh?mm?ss; 1 USA hh?mm AM
  uint8_t timeSeparator = 0;  // 0 ':', 1 '.', 2 ',', 3 blank
};

struct CivilDate {
  int year = 1, month = 1, day = 1;
};
struct CivilTime {
  int hour = 0, minute = 0, second = 0;
};
struct Timestamp {
  CivilDate date;
  CivilTime time;
  char fraction[12] = {'0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0', '0'};  // 12 digits
};

bool validDate(const CivilDate& d);
bool validTime(const CivilTime& t);  // 24:00:00 is a time, 24:00:01 is not

size_t dateTextLength(uint8_t dateFormat);  // 6, 8 or 10
char dateSeparatorChar(uint8_t code);
char timeSeparatorChar(uint8_t code);

// Writers fill exactly the field's characters (ASCII). A date outside the
// two-digit years 1940-2039 in a two-digit format answers false.
bool formatHostDate(const CivilDate& d, const DateTimeFormats& f, char* out);
void formatHostTime(const CivilTime& t, const DateTimeFormats& f, char* out);  // 8 characters
// yyyy-mm-dd-hh.mm.ss[.f...] with `fractionDigits` digits (0: no point).
void formatHostTimestamp(const Timestamp& ts, int fractionDigits, char* out);

// Readers of the wire forms; false for a wrong form or a field out of range.
bool parseHostDate(std::string_view text, const DateTimeFormats& f, CivilDate& d);
bool parseHostTime(std::string_view text, const DateTimeFormats& f, CivilTime& t);
// 26 or 32 characters (19 without a fraction).
bool parseHostTimestamp(std::string_view text, Timestamp& ts);

// The forms SQLite holds: yyyy-mm-dd, hh:mm:ss, yyyy-mm-dd hh:mm:ss[.f].
// Readers also take the host's own separators (hh.mm.ss,
// yyyy-mm-dd-hh.mm.ss.f) and a T between date and time; a timestamp reader
// given a date alone reads midnight.
bool parseStoredDate(std::string_view text, CivilDate& d);
bool parseStoredTime(std::string_view text, CivilTime& t);
bool parseStoredTimestamp(std::string_view text, Timestamp& ts);
std::string isoDate(const CivilDate& d);
std::string isoTime(const CivilTime& t);
// yyyy-mm-dd hh:mm:ss[.f] with `fractionDigits` digits.
std::string isoTimestamp(const Timestamp& ts, int fractionDigits);

// Character strings the host takes as dates and times when a character
// value is assigned to a date, time or timestamp column: ISO, USA, EUR and
// JIS forms, and the connection's own format.
bool parseDateString(std::string_view text, const DateTimeFormats& f, CivilDate& d);
bool parseTimeString(std::string_view text, const DateTimeFormats& f, CivilTime& t);
bool parseTimestampString(std::string_view text, const DateTimeFormats& f, Timestamp& ts);

}  // namespace hostsim

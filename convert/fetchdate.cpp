// Fetch into SQL_C_TYPE_DATE, SQL_C_TYPE_TIME and SQL_C_TYPE_TIMESTAMP:
// host DATE, TIME and TIMESTAMP fields, and character or graphic text that
// holds a date or a time, read by the host's text forms into the ODBC
// structures (machine byte order, any address). Digits are taken by their
// low four bits and not validated; the host checked them when it stored
// the value.
#include <bit>
#include <cstring>

#include "convert/bytes.h"
#include "convert/convout.h"
#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "convert/datetext.h"
#include "convert/fetchplan.h"
#include "convert/routines.h"
#include "convert/shortcuts.h"
#include "core/descinfo.h"

namespace {

constexpr uint64_t kDateCharacters = 10;
constexpr uint64_t kTimeCharacters = 8;


// Host date or time text made ASCII: at most `characters` of it.
struct AsciiText {
  char text[kHostTimestampLength + 1] = {};
  uint64_t length = 0;
};

AsciiText hostText(const void* source, uint64_t sourceLength, uint64_t characters, const DESCRIPTOR_RECORD* host) {
  AsciiText a;
  uint64_t n = sourceLength < characters ? sourceLength : characters;
  a.length = hostTextToNarrow(source, n, a.text, characters + 1, host->ccsid);
  return a;
}

// Graphic text: UTF-16 only, narrowed by the low byte of each unit.
uint32_t graphicText(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, DESCRIPTOR_RECORD* host,
                     CONV_SCRATCH* narrow, uint64_t* length) {
  markDeliveredWhole(host);
  if (!isUtf16HostCcsid(host->ccsid)) return convRaise(context, 30009);
  if (!narrow->ok()) return convRaise(context, 30027);
  uint64_t units = sourceLength / 2;
  utf16BEToNarrow(source, 2 * units, narrow->text(), units);
  narrow->text()[units] = 0;
  *length = units;
  return 0;
}

uint32_t readDate(CONV_CONTEXT* context, const char* text, uint64_t length, int16_t format, DATE_VALUE* date) {
  if (uint32_t rc = parseHostDate(text, static_cast<size_t>(length), format, date)) return convRaise(context, rc);
  return 0;
}
uint32_t readTime(CONV_CONTEXT* context, const char* text, uint64_t length, int16_t format, TIME_VALUE* time) {
  if (uint32_t rc = parseHostTime(text, static_cast<size_t>(length), format, time)) return convRaise(context, rc);
  return 0;
}

// A timestamp longer than 32 characters fails after the first 32 were
// read into the target.
uint32_t readTimestampInto(CONV_CONTEXT* context, const char* text, uint64_t length, void* target) {
  TIMESTAMP_VALUE ts;
  uint32_t rc = parseHostTimestamp(text, static_cast<size_t>(length), &ts);
  storeUnaligned(target, ts);
  return rc ? convRaise(context, rc) : 0;
}

// An ISO or JIS date (yyyy?mm?dd) whose digits are EBCDIC digits, read
// straight from the field: what its text gives, since the plain text of
// such a byte keeps its low four bits whatever the host CCSID (an EBCDIC
// one makes it the digit, an ASCII-based one leaves it as it is).
bool isoDateDirect(const void* source, uint64_t sourceLength, int16_t format, void* target) {
  if ((format != kDateIso && format != kDateJis) || sourceLength < kDateCharacters) return false;
  const uint8_t* t = static_cast<const uint8_t*>(source);
  if constexpr (std::endian::native == std::endian::little) {
    // Places 0 to 7 at once (4 and 7 are the separators), 8 and 9 as a
    // pair: each digit place must hold 0xF0 to 0xF9.
    uint64_t x;
    std::memcpy(&x, t, 8);
    const uint64_t y = uint64_t{t[8]} | uint64_t{t[9]} << 8;
    constexpr uint64_t kPlaces = 0x00FFFF00FFFFFFFFu;
    auto digits = [](uint64_t v, uint64_t places) {
      const uint64_t low = v & 0x0F0F0F0F0F0F0F0Fu & places;
      return (v & 0xF0F0F0F0F0F0F0F0u & places) == (0xF0F0F0F0F0F0F0F0u & places) &&
             ((low + 0x0606060606060606u) & 0xF0F0F0F0F0F0F0F0u & places) == 0;
    };
    if (!digits(x, kPlaces) || !digits(y, 0xFFFF)) return false;
    // In each byte ten times its digit plus the next one's.
    const uint64_t pairs = (x & 0x0F0F0F0F0F0F0F0Fu) * 10 + ((x & 0x0F0F0F0F0F0F0F0Fu) >> 8);
    const auto at = [pairs](int byte) { return static_cast<uint16_t>((pairs >> (8 * byte)) & 0xFF); };
    storeUnaligned(target, DATE_VALUE{static_cast<int16_t>(at(0) * 100 + at(2)), at(5),
                                      static_cast<uint16_t>((t[8] & 0x0F) * 10 + (t[9] & 0x0F))});
    return true;
  }
  // The digit of an EBCDIC digit byte; above 9 for any other byte.
  auto d = [t](int i) { return static_cast<uint8_t>(t[i] - 0xF0); };
  const uint8_t y0 = d(0), y1 = d(1), y2 = d(2), y3 = d(3), m0 = d(5), m1 = d(6), d0 = d(8), d1 = d(9);
  if ((y0 > 9) | (y1 > 9) | (y2 > 9) | (y3 > 9) | (m0 > 9) | (m1 > 9) | (d0 > 9) | (d1 > 9)) return false;
  storeUnaligned(target, DATE_VALUE{static_cast<int16_t>(y0 * 1000 + y1 * 100 + y2 * 10 + y3),
                                    static_cast<uint16_t>(m0 * 10 + m1), static_cast<uint16_t>(d0 * 10 + d1)});
  return true;
}

uint32_t dateInto(CONV_CONTEXT* context, const char* text, uint64_t length, int16_t format, void* target,
                  bool timestamp) {
  DATE_VALUE date;
  if (uint32_t rc = readDate(context, text, length, format, &date)) return rc;
  if (timestamp)
    storeUnaligned(target, TIMESTAMP_VALUE{date.year, date.month, date.day, 0, 0, 0, 0});
  else
    storeUnaligned(target, date);
  return 0;
}

uint32_t timeInto(CONV_CONTEXT* context, const char* text, uint64_t length, int16_t format, void* target,
                  bool timestamp) {
  TIME_VALUE time;
  if (uint32_t rc = readTime(context, text, length, format, &time)) return rc;
  if (timestamp)
    storeUnaligned(target, TIMESTAMP_VALUE{0, 0, 0, time.hour, time.minute, time.second, 0});
  else
    storeUnaligned(target, time);
  return 0;
}

}  // namespace

bool fetchHostDateToDateWhole(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context, const void* source,
                              uint64_t sourceLength, void* target, uint64_t, DESCRIPTOR_RECORD* host,
                              const DESCRIPTOR_RECORD*, uint64_t* returnedLength) {
  if (!isoDateDirect(source, sourceLength, hostDateFormat(context), target)) return false;
  markDeliveredWhole(host);
  *returnedLength = conversion.size;
  return true;
}

uint32_t fetchHostDateToDateRun(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context,
                                const FETCH_RUN_COLUMN& column, uint32_t k, uint32_t end, uint32_t blockRow) {
  return runOfWholeValues<fetchHostDateToDateWhole>(conversion, context, column, k, end, blockRow);
}

// A field of at most 32 characters is read without a message.
bool fetchHostTimestampToTimestampWhole(const FETCH_CONVERSION& conversion, const CONV_CONTEXT*, const void* source,
                                        uint64_t sourceLength, void* target, uint64_t, DESCRIPTOR_RECORD* host,
                                        const DESCRIPTOR_RECORD*, uint64_t* returnedLength) {
  if (sourceLength > kHostTimestampLength) return false;
  TIMESTAMP_VALUE ts;
  parseHostTimestamp(static_cast<const char*>(source), static_cast<size_t>(sourceLength), &ts);
  storeUnaligned(target, ts);
  markDeliveredWhole(host);
  *returnedLength = conversion.size;
  return true;
}

uint32_t fetchHostTimestampToTimestampRun(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context,
                                          const FETCH_RUN_COLUMN& column, uint32_t k, uint32_t end, uint32_t blockRow) {
  return runOfWholeValues<fetchHostTimestampToTimestampWhole>(conversion, context, column, k, end, blockRow);
}

// ---------------------------------------------------------------------------
// Host DATE and TIME, in the statement's formats
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(fetchHostDateToDate) {
  (void)targetLength, (void)second, (void)returnedLength;
  if (fetchShortcutsOn() && isoDateDirect(source, sourceLength, hostDateFormat(context), target)) return 0;
  AsciiText a = hostText(source, sourceLength, kDateCharacters, first);
  return dateInto(context, a.text, a.length, hostDateFormat(context), target, false);
}
CONV_ROUTINE_DECL(fetchHostDateToTimestamp) {
  (void)targetLength, (void)second, (void)returnedLength;
  AsciiText a = hostText(source, sourceLength, kDateCharacters, first);
  return dateInto(context, a.text, a.length, hostDateFormat(context), target, true);
}
CONV_ROUTINE_DECL(fetchHostTimeToTime) {
  (void)targetLength, (void)second, (void)returnedLength;
  AsciiText a = hostText(source, sourceLength, kTimeCharacters, first);
  return timeInto(context, a.text, a.length, hostTimeFormat(context), target, false);
}
CONV_ROUTINE_DECL(fetchHostTimeToTimestamp) {
  (void)targetLength, (void)second, (void)returnedLength;
  AsciiText a = hostText(source, sourceLength, kTimeCharacters, first);
  return timeInto(context, a.text, a.length, hostTimeFormat(context), target, true);
}

// ---------------------------------------------------------------------------
// Host TIMESTAMP: only digits are read, so the field needs no table
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(fetchHostTimestampToTimestamp) {
  (void)targetLength, (void)first, (void)second, (void)returnedLength;
  return readTimestampInto(context, static_cast<const char*>(source), sourceLength, target);
}

// The time, or the date and the fraction, are dropped without a message.
CONV_ROUTINE_DECL(fetchHostTimestampToDate) {
  (void)context, (void)targetLength, (void)first, (void)second, (void)returnedLength;
  TIMESTAMP_VALUE ts;
  parseHostTimestamp(static_cast<const char*>(source), static_cast<size_t>(sourceLength), &ts);
  storeUnaligned(target, DATE_VALUE{ts.year, ts.month, ts.day});
  return 0;
}
CONV_ROUTINE_DECL(fetchHostTimestampToTime) {
  (void)context, (void)targetLength, (void)first, (void)second, (void)returnedLength;
  TIMESTAMP_VALUE ts;
  parseHostTimestamp(static_cast<const char*>(source), static_cast<size_t>(sourceLength), &ts);
  storeUnaligned(target, TIME_VALUE{ts.hour, ts.minute, ts.second});
  return 0;
}

// ---------------------------------------------------------------------------
// Character text: read as the host's own fields
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(fetchCharToDate) {
  (void)targetLength, (void)second, (void)returnedLength;
  markDeliveredWhole(first);
  AsciiText a = hostText(source, sourceLength, kDateCharacters, first);
  return dateInto(context, a.text, a.length, hostDateFormat(context), target, false);
}
CONV_ROUTINE_DECL(fetchCharToTime) {
  (void)targetLength, (void)second, (void)returnedLength;
  markDeliveredWhole(first);
  AsciiText a = hostText(source, sourceLength, kTimeCharacters, first);
  return timeInto(context, a.text, a.length, hostTimeFormat(context), target, false);
}
CONV_ROUTINE_DECL(fetchCharToTimestamp) {
  (void)targetLength, (void)second, (void)returnedLength;
  markDeliveredWhole(first);
  return readTimestampInto(context, static_cast<const char*>(source), sourceLength, target);
}

// ---------------------------------------------------------------------------
// Graphic text: in the connection's own formats
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(fetchGraphicToDate) {
  (void)targetLength, (void)second, (void)returnedLength;
  CONV_SCRATCH narrow(sourceLength / 2);
  uint64_t length = 0;
  if (uint32_t rc = graphicText(context, source, sourceLength, first, &narrow, &length)) return rc;
  return dateInto(context, narrow.text(), length, static_cast<int16_t>(convOptions(context).dateFormat), target,
                  false);
}
CONV_ROUTINE_DECL(fetchGraphicToTime) {
  (void)targetLength, (void)second, (void)returnedLength;
  CONV_SCRATCH narrow(sourceLength / 2);
  uint64_t length = 0;
  if (uint32_t rc = graphicText(context, source, sourceLength, first, &narrow, &length)) return rc;
  return timeInto(context, narrow.text(), length, static_cast<int16_t>(convOptions(context).timeFormat), target,
                  false);
}
// Trailing blanks of a graphic field are not part of its timestamp.
CONV_ROUTINE_DECL(fetchGraphicToTimestamp) {
  (void)targetLength, (void)second, (void)returnedLength;
  CONV_SCRATCH narrow(sourceLength / 2);
  uint64_t length = 0;
  if (uint32_t rc = graphicText(context, source, sourceLength, first, &narrow, &length)) return rc;
  while (length && narrow.text()[length - 1] == ' ') --length;
  return readTimestampInto(context, narrow.text(), length, target);
}

// Parameters from character data: the SQL_C_CHAR and SQL_C_WCHAR rows of
// the parameter matrix. Character and graphic fields take the text through
// the CCSID converters, binary fields and fields without a character set
// take it as hexadecimal digits, numeric fields as a number, and date and
// time fields in the ODBC escape forms, the ISO form or (DATE only) the
// connection's own host form.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <cstring>
#include <limits>

#include "convert/bytes.h"
#include "convert/ccsidconv.h"
#include "convert/convout.h"
#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "convert/datetext.h"
#include "convert/numtext.h"
#include "convert/paramchar.h"
#include "convert/routines.h"
#include "core/descinfo.h"
#include "core/strings.h"
#include "platform/zelcore_conv.h"

namespace {

constexpr uint16_t kBinaryCcsid = 65535;
constexpr uint64_t kPrefix2 = 2;
constexpr uint64_t kPrefix4 = 4;

uint8_t* dataArea(void* target, uint64_t prefix) { return static_cast<uint8_t*>(target) + prefix; }

// The rest of a fixed field, from `from` on, in the blank of its CCSID.
void padWithBlanks(uint8_t* field, uint64_t from, uint64_t length, uint16_t ccsid) {
  if (from >= length) return;
  HostBlank blank = hostBlankFor(ccsid);
  if (blank.width == 1) {
    std::memset(field + from, blank.bytes[0], static_cast<size_t>(length - from));
    return;
  }
  uint64_t i = from;
  for (; i + 2 <= length; i += 2) {
    field[i] = blank.bytes[0];
    field[i + 1] = blank.bytes[1];
  }
  if (i < length) field[i] = blank.bytes[0];
}

// Text through the converters into a field or a data area of fieldLength
// bytes; a fixed field is filled to its length with blanks.
uint32_t convertIntoField(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, uint8_t* field,
                          uint64_t fieldLength, DESCRIPTOR_RECORD* app, DESCRIPTOR_RECORD* host,
                          uint64_t* returnedLength, int32_t optionIndex, int32_t openFlag, bool fixed) {
  uint64_t written = 0;
  uint32_t rc = convertCcsidForParam(context, source, field, sourceLength, fieldLength, app, host, &written,
                                     optionIndex, openFlag);
  if (written > fieldLength) written = fieldLength;
  *returnedLength = written;
  if (fixed) padWithBlanks(field, written, fieldLength, host->ccsid);
  return rc;
}

// Hexadecimal text (narrow, or UTF-16 when `wide`) into bytes; the rest of
// the field 0x00 or 0x40.
uint32_t hexIntoField(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, uint8_t* field,
                      uint64_t fieldLength, uint64_t* returnedLength, bool wide, bool zeroFill) {
  uint64_t made = 0;
  uint32_t rc = wide ? hexToBinaryWide(source, sourceLength, field, fieldLength, &made, context, zeroFill)
                     : hexToBinary(static_cast<const char*>(source), sourceLength, field, fieldLength, &made,
                                   context, zeroFill);
  *returnedLength = made;
  return rc;
}

bool isBinaryField(const DESCRIPTOR_RECORD* host) { return host->ccsid == kBinaryCcsid; }

// CHAR and the VARCHAR family: text through the converters, or
// hexadecimal digits for data without a character set.
uint32_t textToCharField(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                         uint64_t targetLength, DESCRIPTOR_RECORD* app, DESCRIPTOR_RECORD* host,
                         uint64_t* returnedLength, bool wide, uint64_t prefix) {
  uint8_t* field = dataArea(target, prefix);
  if (isBinaryField(host)) return hexIntoField(context, source, sourceLength, field, targetLength, returnedLength, wide, false);
  if (prefix == 0) {
    int32_t option = host->ccsid == 1208 ? 3 : 4;
    return convertIntoField(context, source, sourceLength, field, targetLength, app, host, returnedLength, option, 1,
                            true);
  }
  return convertIntoField(context, source, sourceLength, field, targetLength, app, host, returnedLength, 0, 1, false);
}

// --- Numbers --------------------------------------------------------------------------

// A NUL-terminated copy of the application's text, inline when short.
class TextCopy {
 public:
  TextCopy(const void* source, uint64_t length) : scratch_(length) { scratch_.assign(source, length); }
  bool ok() const { return scratch_.ok(); }
  char* text() { return scratch_.text(); }

 private:
  CONV_SCRATCH scratch_;
};

using TextToHost = uint32_t (*)(const char*, void*, CONV_CONTEXT*);

uint32_t charToInteger(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                       TextToHost convert) {
  TextCopy copy(source, sourceLength);
  if (!copy.ok()) return convRaise(context, 30027);
  return convert(copy.text(), target, context);
}

// SMALLINT and INTEGER with a scale: the decimal point moves right by the
// scale, the integer part is what the field holds. For SMALLINT a value
// out of range is reported before fraction digits left over, for INTEGER
// after them.
uint32_t charToScaled(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                      const DESCRIPTOR_RECORD* host, bool integer) {
  TextCopy copy(source, sourceLength);
  if (!copy.ok()) return convRaise(context, 30027);
  NUMBER_TEXT r;
  parseNumberText(&r, copy.text());
  if (r.status == kNumberBadCharacter) return convRaise(context, 30019);
  numberTextApplyExponent(&r);
  numberTextShiftPoint(&r, -static_cast<int32_t>(host->scale), '.');
  if (r.status == kNumberBadCharacter) return convRaise(context, 30019);
  bool fraction = r.fractionDigits != 0;
  int64_t value = integer ? numberTextToS64(&r, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max())
                          : numberTextToS64(&r, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max());
  bool outOfRange = r.status == kNumberOutOfRange;
  if (integer && fraction) return convRaise(context, 30126, convNumber(context));
  if (outOfRange) return convRaise(context, 30160, convNumber(context));
  if (fraction) return convRaise(context, 30126, convNumber(context));
  if (integer)
    writeBE32(target, static_cast<uint32_t>(static_cast<int32_t>(value)));
  else
    writeBE16(target, static_cast<uint16_t>(static_cast<int16_t>(value)));
  return 0;
}

void writeHostDouble(void* target, double value) {
  uint64_t bits;
  std::memcpy(&bits, &value, 8);
  writeBE64(target, bits);
}
void writeHostReal(void* target, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  writeBE32(target, bits);
}

}  // namespace

// Shared with the numeric rows, whose NUMERIC values reach a FLOAT field as
// text.
uint32_t charTextToHostFloat(CONV_CONTEXT* context, const char* text, void* target, uint64_t targetLength) {
  NUMBER_TEXT r;
  parseNumberText(&r, text);
  if (r.status == kNumberBadCharacter) return convRaise(context, 30019);
  double value;
  if (std::strcmp(r.text, "1E999") == 0)
    value = std::numeric_limits<double>::infinity();
  else if (std::strcmp(r.text, "-1E999") == 0)
    value = -std::numeric_limits<double>::infinity();
  else
    value = atofAnySeparator(text);
  if (targetLength == 4) {
    float narrow;
    if (uint32_t rc = doubleToFloatChecked(value, &narrow, context)) return rc;
    writeHostReal(target, narrow);
    return 0;
  }
  writeHostDouble(target, value);
  return 0;
}

namespace {

uint32_t charToHostFloat(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                         uint64_t targetLength) {
  TextCopy copy(source, sourceLength);
  if (!copy.ok()) return convRaise(context, 30027);
  return charTextToHostFloat(context, copy.text(), target, targetLength);
}

// DECIMAL and NUMERIC: a text in exponent form goes through a double and
// is formatted with the field's scale (rounded, never cut); any other text
// is written as it stands.
uint32_t charToDecimal(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                       uint64_t targetLength, const DESCRIPTOR_RECORD* host, bool packed) {
  TextCopy copy(source, sourceLength);
  if (!copy.ok()) return convRaise(context, 30027);
  char* text = copy.text();
  char formatted[400];
  if (std::strpbrk(text, "Ee")) {
    // Checked first: the double of a text that is no number would be 0.
    NUMBER_TEXT r;
    parseNumberText(&r, text);
    if (r.status == kNumberBadCharacter) return convRaise(context, 30019);
    int32_t places = host->scale < 0 ? 0 : host->scale;
    if (formatDoubleText(atofAnySeparator(text), 'f', places, formatted, sizeof formatted))
      return convRaise(context, 30019);
    text = formatted;
  } else if (*text == 0) {
    text = const_cast<char*>("0");
  } else {
    size_t n = std::strlen(text);
    while (n && text[n - 1] == ' ') text[--n] = 0;
  }
  uint32_t precision = host->precision < 0 ? 0 : static_cast<uint32_t>(host->precision);
  uint8_t* field = static_cast<uint8_t*>(target);
  return packed ? textToPacked(text, field, targetLength, precision, host->scale, context)
                : textToZoned(text, field, targetLength, precision, host->scale, context);
}

// --- Dates and times --------------------------------------------------------------------

// n digits at `at` of text[0..length); places past the end read as "0".
uint16_t digitsAt(const char* text, uint64_t length, uint64_t at, int n) {
  uint32_t v = 0;
  for (int k = 0; k < n; ++k) {
    uint64_t i = at + static_cast<uint64_t>(k);
    unsigned char c = i < length ? static_cast<unsigned char>(text[i]) : '0';
    v = v * 10 + (c & 0x0F);
  }
  return static_cast<uint16_t>(v);
}

bool startsWith(const char* text, uint64_t length, const char* prefix) {
  size_t n = std::strlen(prefix);
  return length >= n && std::memcmp(text, prefix, n) == 0;
}

// The nanoseconds of the digits after the "." that follows the seconds of
// a "{ts '...'}" value (up to nine; none is 0).
uint32_t escapeFraction(const char* text, uint64_t length) {
  constexpr uint64_t kPoint = 24;
  if (length <= kPoint || text[kPoint] != '.') return 0;
  uint32_t value = 0;
  int digits = 0;
  for (uint64_t i = kPoint + 1; i < length && digits < 9 && text[i] >= '0' && text[i] <= '9'; ++i, ++digits)
    value = value * 10 + static_cast<uint32_t>(text[i] - '0');
  for (; digits < 9; ++digits) value *= 10;
  return value;
}

TIMESTAMP_VALUE escapeTimestamp(const char* text, uint64_t length) {
  TIMESTAMP_VALUE ts{};
  ts.year = static_cast<int16_t>(digitsAt(text, length, 5, 4));
  ts.month = digitsAt(text, length, 10, 2);
  ts.day = digitsAt(text, length, 13, 2);
  ts.hour = digitsAt(text, length, 16, 2);
  ts.minute = digitsAt(text, length, 19, 2);
  ts.second = digitsAt(text, length, 22, 2);
  ts.fraction = escapeFraction(text, length);
  return ts;
}

// DATE: the escapes, the ISO form, or text in the connection's own date
// form, which is converted like a CHAR value from `passCcsid`.
uint32_t charToHostDate(CONV_CONTEXT* context, const char* text, uint64_t length, void* target,
                        uint64_t targetLength, DESCRIPTOR_RECORD* app, DESCRIPTOR_RECORD* host,
                        uint64_t* returnedLength, uint16_t passCcsid) {
  if (startsWith(text, length, "{ts '")) {
    TIMESTAMP_VALUE ts = escapeTimestamp(text, length);
    return paramTimestampToHostDate(context, &ts, target, sizeof ts, targetLength, app, host, returnedLength);
  }
  DATE_VALUE date{};
  if (startsWith(text, length, "{d '")) {
    date.year = static_cast<int16_t>(digitsAt(text, length, 4, 4));
    date.month = digitsAt(text, length, 9, 2);
    date.day = digitsAt(text, length, 12, 2);
    return paramDateToHostDate(context, &date, target, sizeof date, targetLength, app, host, returnedLength);
  }
  if (length >= 8 && text[4] == '-' && text[7] == '-') {
    date.year = static_cast<int16_t>(digitsAt(text, length, 0, 4));
    date.month = digitsAt(text, length, 5, 2);
    date.day = digitsAt(text, length, 8, 2);
    return paramDateToHostDate(context, &date, target, sizeof date, targetLength, app, host, returnedLength);
  }
  DESCRIPTOR_RECORD passed;
  passed.type = SQL_C_CHAR;
  passed.ccsid = passCcsid;
  passed.trailingNul = app->trailingNul;
  return convertIntoField(context, text, length, static_cast<uint8_t*>(target), targetLength, &passed, host,
                          returnedLength, 4, 1, true);
}

// TIME: the time of a "{ts '" escape, or hh?mm?ss by position (after a
// "{t '" when there is one); the separators are not read.
uint32_t charToHostTime(CONV_CONTEXT* context, const char* text, uint64_t length, void* target,
                        uint64_t targetLength, DESCRIPTOR_RECORD* app, DESCRIPTOR_RECORD* host,
                        uint64_t* returnedLength) {
  if (startsWith(text, length, "{ts '")) {
    TIMESTAMP_VALUE ts = escapeTimestamp(text, length);
    return paramTimestampToHostTime(context, &ts, target, sizeof ts, targetLength, app, host, returnedLength);
  }
  uint64_t at = startsWith(text, length, "{t '") ? 4 : 0;
  TIME_VALUE time{digitsAt(text, length, at, 2), digitsAt(text, length, at + 3, 2), digitsAt(text, length, at + 6, 2)};
  return paramTimeToHostTime(context, &time, target, sizeof time, targetLength, app, host, returnedLength);
}

// TIMESTAMP: the value in the host's 32-character form; only zeros of the
// fraction may be cut to fit the field.
uint32_t charToHostTimestamp(CONV_CONTEXT* context, const char* text, uint64_t length, void* target,
                             uint64_t targetLength, const DESCRIPTOR_RECORD* host) {
  char work[kHostTimestampLength + 1];
  normalizeTimestampText(text, work, static_cast<size_t>(length), kHostTimestampLength);
  // The value's own length, measured as the normalisation does.
  const char* value = text;
  uint64_t valueLength = length;
  if (startsWith(text, length, "{ts '")) {
    value += 5;
    valueLength -= 5;
    if (const void* quote = std::memchr(value, '\'', static_cast<size_t>(valueLength)))
      valueLength = static_cast<uint64_t>(static_cast<const char*>(quote) - value);
  }
  if (const void* nul = std::memchr(value, 0, static_cast<size_t>(valueLength)))
    valueLength = static_cast<uint64_t>(static_cast<const char*>(nul) - value);
  uint64_t significant = kHostTimestampLength;
  while (significant && work[significant - 1] == '0') --significant;
  if (significant == 20) significant = 19;  // all the fraction is zeros
  uint64_t n = valueLength < targetLength ? valueLength : targetLength;
  if (n > kHostTimestampLength) n = kHostTimestampLength;
  asciiToEbcdicPadded(work, n, target, targetLength, plainTextCcsid(host->ccsid));
  if (valueLength > targetLength && significant > targetLength) return convRaise(context, 30125);
  return 0;
}

// --- Wide sources ---------------------------------------------------------------------------

// The wide text narrowed to the ANSI code page (it ends at a NUL unit).
struct NarrowedText {
  DUAL_STRING text;
  const char* narrow = nullptr;
  uint64_t length = 0;
  NarrowedText(const void* source, uint64_t sourceLength)
      : text(DUAL_STRING::fromWideBuffer(static_cast<const char16_t*>(source), sourceLength)) {
    narrow = text.narrow();
    if (narrow) length = text.narrowLength();
  }
};

uint16_t clientCcsid(const CONV_CONTEXT* context) {
  if (context && context->clientCodePage) return static_cast<uint16_t>(context->clientCodePage);
  return zelcore::clientCodePage();
}

}  // namespace

// ---------------------------------------------------------------------------
// Character, graphic, CLOB, DBCLOB and XML fields
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(paramCharToChar) {
  return textToCharField(context, source, sourceLength, target, targetLength, first, second, returnedLength, false, 0);
}
CONV_ROUTINE_DECL(paramWCharToChar) {
  return textToCharField(context, source, sourceLength, target, targetLength, first, second, returnedLength, true, 0);
}
CONV_ROUTINE_DECL(paramCharToVarchar) {
  return textToCharField(context, source, sourceLength, target, targetLength, first, second, returnedLength, false,
                         kPrefix2);
}
CONV_ROUTINE_DECL(paramWCharToVarchar) {
  return textToCharField(context, source, sourceLength, target, targetLength, first, second, returnedLength, true,
                         kPrefix2);
}

CONV_ROUTINE_DECL(paramCharToGraphic) {
  int32_t option = isUtf16HostCcsid(second->ccsid) ? 7 : 6;
  return convertIntoField(context, source, sourceLength, dataArea(target, 0), targetLength, first, second,
                          returnedLength, option, 0, true);
}
CONV_ROUTINE_DECL(paramWCharToGraphic) {
  return paramCharToGraphic(context, source, target, sourceLength, targetLength, first, second, returnedLength);
}
CONV_ROUTINE_DECL(paramCharToVargraphic) {
  return convertIntoField(context, source, sourceLength, dataArea(target, kPrefix2), targetLength, first, second,
                          returnedLength, 0, 0, false);
}
CONV_ROUTINE_DECL(paramWCharToVargraphic) {
  return paramCharToVargraphic(context, source, target, sourceLength, targetLength, first, second, returnedLength);
}
CONV_ROUTINE_DECL(paramCharToClob) {
  return convertIntoField(context, source, sourceLength, dataArea(target, kPrefix4), targetLength, first, second,
                          returnedLength, 0, 1, false);
}
CONV_ROUTINE_DECL(paramWCharToClob) {
  return paramCharToClob(context, source, target, sourceLength, targetLength, first, second, returnedLength);
}
// XML fields take the CLOB routine; the converter writes UTF-8 for them.
CONV_ROUTINE_DECL(paramCharToXml) {
  return paramCharToClob(context, source, target, sourceLength, targetLength, first, second, returnedLength);
}
CONV_ROUTINE_DECL(paramWCharToXml) {
  return paramCharToClob(context, source, target, sourceLength, targetLength, first, second, returnedLength);
}
CONV_ROUTINE_DECL(paramCharToDbclob) {
  return convertIntoField(context, source, sourceLength, dataArea(target, kPrefix4), targetLength, first, second,
                          returnedLength, 0, 0, false);
}
CONV_ROUTINE_DECL(paramWCharToDbclob) {
  return paramCharToDbclob(context, source, target, sourceLength, targetLength, first, second, returnedLength);
}

// ---------------------------------------------------------------------------
// BINARY and BLOB fields: hexadecimal text
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(paramCharToHostBinary) {
  (void)first, (void)second;
  return hexIntoField(context, source, sourceLength, dataArea(target, 0), targetLength, returnedLength, false, true);
}
CONV_ROUTINE_DECL(paramWCharToHostBinary) {
  (void)first, (void)second;
  return hexIntoField(context, source, sourceLength, dataArea(target, 0), targetLength, returnedLength, true, true);
}

namespace {
// BLOB: text longer than the field fails, after the bytes that fit.
uint32_t hexToBlob(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                   uint64_t targetLength, uint64_t* returnedLength, bool wide) {
  uint32_t rc =
      hexIntoField(context, source, sourceLength, dataArea(target, kPrefix4), targetLength, returnedLength, wide, false);
  if (rc) return rc;
  uint64_t characters = wide ? sourceLength / 2 : sourceLength;
  if (characters > 2 * targetLength) return convRaise(context, 30126, convNumber(context));
  return 0;
}
}  // namespace

CONV_ROUTINE_DECL(paramCharToBlob) {
  (void)first, (void)second;
  return hexToBlob(context, source, sourceLength, target, targetLength, returnedLength, false);
}
CONV_ROUTINE_DECL(paramWCharToBlob) {
  (void)first, (void)second;
  return hexToBlob(context, source, sourceLength, target, targetLength, returnedLength, true);
}

// ---------------------------------------------------------------------------
// Numeric fields
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(paramCharToSmallint) {
  (void)first, (void)second, (void)targetLength, (void)returnedLength;
  return charToInteger(context, source, sourceLength, target, textToHostSmallint);
}
CONV_ROUTINE_DECL(paramCharToInteger) {
  (void)first, (void)second, (void)targetLength, (void)returnedLength;
  return charToInteger(context, source, sourceLength, target, textToInt32Checked);
}
CONV_ROUTINE_DECL(paramCharToBigint) {
  (void)first, (void)second, (void)targetLength, (void)returnedLength;
  return charToInteger(context, source, sourceLength, target, textToHostBigint);
}
CONV_ROUTINE_DECL(paramCharToScaledSmallint) {
  (void)first, (void)targetLength, (void)returnedLength;
  return charToScaled(context, source, sourceLength, target, second, false);
}
CONV_ROUTINE_DECL(paramCharToScaledInteger) {
  (void)first, (void)targetLength, (void)returnedLength;
  return charToScaled(context, source, sourceLength, target, second, true);
}
CONV_ROUTINE_DECL(paramCharToPacked) {
  (void)first, (void)returnedLength;
  return charToDecimal(context, source, sourceLength, target, targetLength, second, true);
}
CONV_ROUTINE_DECL(paramCharToZoned) {
  (void)first, (void)returnedLength;
  return charToDecimal(context, source, sourceLength, target, targetLength, second, false);
}
CONV_ROUTINE_DECL(paramCharToHostFloat) {
  (void)first, (void)second, (void)returnedLength;
  return charToHostFloat(context, source, sourceLength, target, targetLength);
}

// ---------------------------------------------------------------------------
// DATE, TIME and TIMESTAMP fields
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(paramCharToHostDate) {
  return charToHostDate(context, static_cast<const char*>(source), sourceLength, target, targetLength, first, second,
                        returnedLength, first->ccsid);
}
CONV_ROUTINE_DECL(paramCharToHostTime) {
  return charToHostTime(context, static_cast<const char*>(source), sourceLength, target, targetLength, first, second,
                        returnedLength);
}
CONV_ROUTINE_DECL(paramCharToHostTimestamp) {
  (void)first, (void)returnedLength;
  return charToHostTimestamp(context, static_cast<const char*>(source), sourceLength, target, targetLength, second);
}

// ---------------------------------------------------------------------------
// Wide text to numbers, dates and times: narrowed, then as narrow text
// ---------------------------------------------------------------------------

#define WIDE_THROUGH_NARROW(wideName, narrowName)                                                             \
  CONV_ROUTINE_DECL(wideName) {                                                                               \
    NarrowedText narrowed(source, sourceLength);                                                              \
    if (!narrowed.narrow) return convRaise(context, 30027);                                                 \
    return narrowName(context, narrowed.narrow, target, narrowed.length, targetLength, first, second,        \
                      returnedLength);                                                                        \
  }

WIDE_THROUGH_NARROW(paramWCharToSmallint, paramCharToSmallint)
WIDE_THROUGH_NARROW(paramWCharToScaledSmallint, paramCharToScaledSmallint)
WIDE_THROUGH_NARROW(paramWCharToInteger, paramCharToInteger)
WIDE_THROUGH_NARROW(paramWCharToScaledInteger, paramCharToScaledInteger)
WIDE_THROUGH_NARROW(paramWCharToBigint, paramCharToBigint)
WIDE_THROUGH_NARROW(paramWCharToPacked, paramCharToPacked)
WIDE_THROUGH_NARROW(paramWCharToZoned, paramCharToZoned)
WIDE_THROUGH_NARROW(paramWCharToHostFloat, paramCharToHostFloat)
WIDE_THROUGH_NARROW(paramWCharToHostTime, paramCharToHostTime)

// Text in the host's own date form is converted from the client code page,
// the CCSID the narrowed text is now in.
CONV_ROUTINE_DECL(paramWCharToHostDate) {
  NarrowedText narrowed(source, sourceLength);
  if (!narrowed.narrow) return convRaise(context, 30027);
  return charToHostDate(context, narrowed.narrow, narrowed.length, target, targetLength, first, second,
                        returnedLength, clientCcsid(context));
}

// A timestamp has only plain characters: the low byte of each unit, at
// most 33 of them.
CONV_ROUTINE_DECL(paramWCharToHostTimestamp) {
  (void)first, (void)returnedLength;
  constexpr uint64_t kMaxCharacters = 33;
  uint64_t units = sourceLength / 2;
  if (units > kMaxCharacters) return convRaise(context, 30016);
  char work[kMaxCharacters] = {};
  wideLowBytes(source, units * 2, work, units);
  return charToHostTimestamp(context, work, units, target, targetLength, second);
}

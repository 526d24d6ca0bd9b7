// Parameters from SQL_C_BINARY, SQL_C_TYPE_DATE, SQL_C_TYPE_TIME and
// SQL_C_TYPE_TIMESTAMP. Binary values are copied byte for byte into the
// host field; date, time and timestamp structures are written as host
// text in the connection's formats into date, time, timestamp, character
// and graphic fields. The date and time routines also serve the character
// rows, which read the ODBC text forms into these structures.
#include <cstring>
#include <ctime>

#include "convert/bytes.h"
#include "convert/convout.h"
#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "convert/datetext.h"
#include "convert/routines.h"
#include "core/descinfo.h"

namespace {

constexpr uint64_t kPrefix2 = 2;
constexpr uint64_t kPrefix4 = 4;

uint8_t* dataArea(void* target, uint64_t prefix) { return static_cast<uint8_t*>(target) + prefix; }

// A length the application gave that is negative describes no bytes.
uint64_t byteLength(uint64_t length) { return static_cast<int64_t>(length) < 0 ? 0 : length; }

// --- BINARY ----------------------------------------------------------------------------------

enum class Fill : uint8_t { Blank, Zero, Varying };

// Copies the value into a field or data area of fieldLength bytes. What is
// left of a fixed field is filled (blanks for CHAR, zeros for every other
// fixed field), so that nothing of an earlier row goes to the host with
// this one; a varying field's length prefix says where its value ends.
uint32_t copyBinary(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, uint8_t* field,
                    uint64_t fieldLength, const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, Fill fill) {
  uint64_t length = byteLength(sourceLength);
  *returnedLength = length;
  uint64_t n = length < fieldLength ? length : fieldLength;
  if (n) std::memcpy(field, source, static_cast<size_t>(n));
  if (length > fieldLength) return convRaise(context, 30126, convNumber(context));
  if (fill != Fill::Varying && fieldLength > n) {
    uint8_t pad = 0x00;
    if (fill == Fill::Blank) pad = plainTextCcsid(host->ccsid) == 1208 ? 0x20 : 0x40;
    std::memset(field + n, pad, static_cast<size_t>(fieldLength - n));
  }
  return 0;
}

// SMALLINT, INTEGER and BIGINT take exactly their own number of bytes, the
// host's big-endian form; the scale is not applied.
uint32_t binaryToInteger(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                         uint64_t width) {
  if (byteLength(sourceLength) != width) return convRaise(context, 30126, convNumber(context));
  std::memcpy(target, source, static_cast<size_t>(width));
  return 0;
}

// --- Date and time text ------------------------------------------------------------------------

DATE_VALUE readDate(const void* source) { return loadUnaligned<DATE_VALUE>(source); }
TIME_VALUE readTime(const void* source) { return loadUnaligned<TIME_VALUE>(source); }
TIMESTAMP_VALUE readTimestamp(const void* source) { return loadUnaligned<TIMESTAMP_VALUE>(source); }

// Host text of a value: the writers post their own failures.
struct HostText {
  char text[kHostTimestampLength + 1] = {};
  uint64_t length = 0;
};

// The text into a character field through the EBCDIC table (unchanged for
// UTF-8 and ASCII fields), the rest blank; a field too short fails.
uint32_t textToCharField(CONV_CONTEXT* context, const HostText& text, uint8_t* field, uint64_t fieldLength,
                         const DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  *returnedLength = text.length;
  if (asciiToEbcdicPadded(text.text, text.length, field, fieldLength, plainTextCcsid(host->ccsid)))
    return convRaise(context, 30125);
  return 0;
}

// The text into a UTF-16 graphic field, the rest UTF-16 blanks.
uint32_t textToGraphicField(CONV_CONTEXT* context, const HostText& text, uint8_t* field, uint64_t fieldLength,
                            uint64_t* returnedLength) {
  *returnedLength = 2 * text.length;
  if (asciiToUtf16BEPadded(text.text, text.length, field, fieldLength)) return convRaise(context, 30125);
  return 0;
}

enum class Shape : uint8_t { Char, Graphic };

using TextMaker = uint32_t (*)(CONV_CONTEXT*, const void*, HostText*);

uint32_t makeDateText(CONV_CONTEXT* context, const void* source, HostText* text) {
  return formatHostDate(readDate(source), text->text, &text->length, context);
}
uint32_t makeTimeText(CONV_CONTEXT* context, const void* source, HostText* text) {
  return formatHostTime(readTime(source), text->text, &text->length, context);
}

uint32_t valueToTextField(CONV_CONTEXT* context, TextMaker make, const void* source, void* target,
                          uint64_t targetLength, const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, Shape shape,
                          uint64_t prefix) {
  if (shape == Shape::Graphic && !isUtf16HostCcsid(host->ccsid)) return convRaise(context, 30009);
  HostText text;
  if (uint32_t rc = make(context, source, &text)) return rc;
  uint8_t* field = dataArea(target, prefix);
  return shape == Shape::Char ? textToCharField(context, text, field, targetLength, host, returnedLength)
                              : textToGraphicField(context, text, field, targetLength, returnedLength);
}

// Timestamps: 32 characters; a character field shorter than that may cut
// only zeros of the fraction. Graphic fields take the whole text.
uint32_t timestampToTextField(CONV_CONTEXT* context, const void* source, void* target, uint64_t targetLength,
                              const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, Shape shape, uint64_t prefix) {
  if (shape == Shape::Graphic) {
    if (!isUtf16HostCcsid(host->ccsid)) return convRaise(context, 30009);
  }
  HostText text;
  if (uint32_t rc = formatHostTimestamp(readTimestamp(source), text.text, &text.length, context)) return rc;
  uint8_t* field = dataArea(target, prefix);
  if (shape == Shape::Graphic) return textToGraphicField(context, text, field, targetLength, returnedLength);
  *returnedLength = text.length;
  uint64_t significant = text.length;
  while (significant && text.text[significant - 1] == '0') --significant;
  if (significant == 20) significant = 19;  // all the fraction is zeros
  asciiToEbcdicPadded(text.text, text.length, field, targetLength, plainTextCcsid(host->ccsid));
  if (targetLength < text.length && significant > targetLength) return convRaise(context, 30125);
  return 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// BINARY
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(paramBinaryToChar) {
  (void)first;
  return copyBinary(context, source, sourceLength, dataArea(target, 0), targetLength, second, returnedLength,
                    Fill::Blank);
}
CONV_ROUTINE_DECL(paramBinaryToHostBinary) {
  (void)first;
  return copyBinary(context, source, sourceLength, dataArea(target, 0), targetLength, second, returnedLength,
                    Fill::Zero);
}

#define BINARY_COPY(name, prefix, fill)                                                                      \
  CONV_ROUTINE_DECL(name) {                                                                                  \
    (void)first;                                                                                             \
    return copyBinary(context, source, sourceLength, dataArea(target, prefix), targetLength, second,       \
                      returnedLength, fill);                                                                 \
  }

BINARY_COPY(paramBinaryToVarchar, kPrefix2, Fill::Varying)
BINARY_COPY(paramBinaryToVargraphic, kPrefix2, Fill::Varying)
BINARY_COPY(paramBinaryToBlob, kPrefix4, Fill::Varying)
BINARY_COPY(paramBinaryToClob, kPrefix4, Fill::Varying)
BINARY_COPY(paramBinaryToXml, kPrefix4, Fill::Varying)
BINARY_COPY(paramBinaryToDbclob, kPrefix4, Fill::Varying)
BINARY_COPY(paramBinaryToGraphic, 0, Fill::Zero)
BINARY_COPY(paramBinaryToPacked, 0, Fill::Zero)
BINARY_COPY(paramBinaryToZoned, 0, Fill::Zero)
BINARY_COPY(paramBinaryToHostFloat, 0, Fill::Zero)
BINARY_COPY(paramBinaryToHostDate, 0, Fill::Zero)
BINARY_COPY(paramBinaryToHostTime, 0, Fill::Zero)
BINARY_COPY(paramBinaryToHostTimestamp, 0, Fill::Zero)

#define BINARY_INTEGER(name, width)                                                              \
  CONV_ROUTINE_DECL(name) {                                                                      \
    (void)first, (void)second, (void)targetLength, (void)returnedLength;                         \
    return binaryToInteger(context, source, sourceLength, target, width);                      \
  }

BINARY_INTEGER(paramBinaryToSmallint, 2)
BINARY_INTEGER(paramBinaryToScaledSmallint, 2)
BINARY_INTEGER(paramBinaryToInteger, 4)
BINARY_INTEGER(paramBinaryToScaledInteger, 4)
BINARY_INTEGER(paramBinaryToBigint, 8)

// ---------------------------------------------------------------------------
// DATE and TIME
// ---------------------------------------------------------------------------

#define VALUE_TEXT(name, make, shape, prefix)                                                                 \
  CONV_ROUTINE_DECL(name) {                                                                                   \
    (void)first, (void)sourceLength;                                                                          \
    return valueToTextField(context, make, source, target, targetLength, second, returnedLength, shape, prefix); \
  }

VALUE_TEXT(paramDateToChar, makeDateText, Shape::Char, 0)
VALUE_TEXT(paramDateToHostDate, makeDateText, Shape::Char, 0)
VALUE_TEXT(paramDateToVarchar, makeDateText, Shape::Char, kPrefix2)
VALUE_TEXT(paramDateToClob, makeDateText, Shape::Char, kPrefix4)
VALUE_TEXT(paramDateToGraphic, makeDateText, Shape::Graphic, 0)
VALUE_TEXT(paramDateToVargraphic, makeDateText, Shape::Graphic, kPrefix2)
VALUE_TEXT(paramDateToDbclob, makeDateText, Shape::Graphic, kPrefix4)

VALUE_TEXT(paramTimeToChar, makeTimeText, Shape::Char, 0)
VALUE_TEXT(paramTimeToHostTime, makeTimeText, Shape::Char, 0)
VALUE_TEXT(paramTimeToVarchar, makeTimeText, Shape::Char, kPrefix2)
VALUE_TEXT(paramTimeToClob, makeTimeText, Shape::Char, kPrefix4)
VALUE_TEXT(paramTimeToGraphic, makeTimeText, Shape::Graphic, 0)
VALUE_TEXT(paramTimeToVargraphic, makeTimeText, Shape::Graphic, kPrefix2)
VALUE_TEXT(paramTimeToDbclob, makeTimeText, Shape::Graphic, kPrefix4)

CONV_ROUTINE_DECL(paramDateToHostTimestamp) {
  DATE_VALUE date = readDate(source);
  TIMESTAMP_VALUE ts{date.year, date.month, date.day, 0, 0, 0, 0};
  (void)sourceLength;
  return paramTimestampToHostTimestamp(context, &ts, target, sizeof ts, targetLength, first, second, returnedLength);
}

// A time alone stands on the client's current local date.
CONV_ROUTINE_DECL(paramTimeToHostTimestamp) {
  TIME_VALUE time = readTime(source);
  std::time_t now = std::time(nullptr);
  std::tm local{};
  localtime_r(&now, &local);
  TIMESTAMP_VALUE ts{static_cast<int16_t>(local.tm_year + 1900), static_cast<uint16_t>(local.tm_mon + 1),
                     static_cast<uint16_t>(local.tm_mday), time.hour, time.minute, time.second, 0};
  (void)sourceLength;
  return paramTimestampToHostTimestamp(context, &ts, target, sizeof ts, targetLength, first, second, returnedLength);
}

// ---------------------------------------------------------------------------
// TIMESTAMP
// ---------------------------------------------------------------------------

#define TIMESTAMP_TEXT(name, shape, prefix)                                                                   \
  CONV_ROUTINE_DECL(name) {                                                                                   \
    (void)first, (void)sourceLength;                                                                          \
    return timestampToTextField(context, source, target, targetLength, second, returnedLength, shape, prefix); \
  }

TIMESTAMP_TEXT(paramTimestampToChar, Shape::Char, 0)
TIMESTAMP_TEXT(paramTimestampToVarchar, Shape::Char, kPrefix2)
TIMESTAMP_TEXT(paramTimestampToClob, Shape::Char, kPrefix4)
TIMESTAMP_TEXT(paramTimestampToGraphic, Shape::Graphic, 0)
TIMESTAMP_TEXT(paramTimestampToVargraphic, Shape::Graphic, kPrefix2)
TIMESTAMP_TEXT(paramTimestampToDbclob, Shape::Graphic, kPrefix4)

// Fraction digits beyond the field are dropped without a message.
CONV_ROUTINE_DECL(paramTimestampToHostTimestamp) {
  (void)first, (void)sourceLength;
  HostText text;
  if (uint32_t rc = formatHostTimestamp(readTimestamp(source), text.text, &text.length, context)) return rc;
  *returnedLength = text.length;
  asciiToEbcdicPadded(text.text, text.length, target, targetLength, plainTextCcsid(second->ccsid));
  return 0;
}

CONV_ROUTINE_DECL(paramTimestampToHostDate) {
  TIMESTAMP_VALUE ts = readTimestamp(source);
  DATE_VALUE date{ts.year, ts.month, ts.day};
  (void)sourceLength;
  uint32_t rc = paramDateToHostDate(context, &date, target, sizeof date, targetLength, first, second, returnedLength);
  if (rc == 0 && (ts.hour || ts.minute || ts.second || ts.fraction)) convWarn(context, 30121);
  return rc;
}

CONV_ROUTINE_DECL(paramTimestampToHostTime) {
  TIMESTAMP_VALUE ts = readTimestamp(source);
  TIME_VALUE time{ts.hour, ts.minute, ts.second};
  (void)sourceLength;
  uint32_t rc = paramTimeToHostTime(context, &time, target, sizeof time, targetLength, first, second, returnedLength);
  if (rc == 0 && ts.fraction) convWarn(context, 30121);
  return rc;
}

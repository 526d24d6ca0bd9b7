// Fetch into SQL_C_CHAR, SQL_C_WCHAR and SQL_C_BINARY: host character data
// through the CCSID converters (piece by piece for SQLGetData), data
// without a character set and BLOBs as hexadecimal text, numbers, dates
// and times rendered as text, and host fields copied as bytes.
//
// Character results end in a terminator whenever the buffer holds one;
// the returned length is the whole value's, in bytes without the
// terminator.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cmath>
#include <cstdio>
#include <cstring>
#include <memory>
#include <new>

#include "convert/bytes.h"
#include "convert/ccsidconv.h"
#include "convert/convout.h"
#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "convert/datetext.h"
#include "convert/numtext.h"
#include "convert/routines.h"
#include "core/descinfo.h"

namespace {

constexpr uint16_t kBinaryCcsid = 65535;
constexpr uint32_t kDebugDecimalComma = 0x20000;
constexpr uint8_t kShiftOut = 0x0E;
constexpr uint8_t kShiftIn = 0x0F;

// The host record's count of bytes delivered grows by n.
void advance(DESCRIPTOR_RECORD* host, uint64_t n) {
  uint64_t count = static_cast<uint64_t>(host->bytesReturned) + n;
  host->bytesReturned = count > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(count);
}

// A wide buffer is used in whole UTF-16 units.
uint64_t wholeUnits(uint64_t targetLength) { return targetLength & ~uint64_t{1}; }

// --- Host text through the converters ----------------------------------------------------

// Whether the text after host[0..n) lies inside a double-byte run, for a
// text that started inside one when `shifted`.
bool endsShifted(const uint8_t* text, uint64_t n, bool shifted) {
  for (uint64_t i = 0; i < n; ++i) {
    if (text[i] == kShiftOut)
      shifted = true;
    else if (text[i] == kShiftIn)
      shifted = false;
  }
  return shifted;
}

// One piece of host text into the application's buffer. Mixed host text
// read in pieces may be cut inside a double-byte run; the next piece then
// starts without its shift-out, so one is put back in front of it (and
// not counted as a byte of the field).
uint32_t convertHostText(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                         uint64_t targetLength, DESCRIPTOR_RECORD* host, DESCRIPTOR_RECORD* app,
                         uint64_t* returnedLength, int32_t optionIndex, int32_t openFlag) {
  // UTF-16 host text is copied or swapped unit by unit; the converter
  // never ends a piece on half a pair.
  if (!isMixedHostCcsid(host->ccsid))
    return convertCcsidForFetch(context, source, target, sourceLength, targetLength, host, app, returnedLength,
                                optionIndex, openFlag);
  if (host->bytesReturned == 0) host->sourceShifted = 0;
  const uint8_t* text = static_cast<const uint8_t*>(source);
  uint32_t before = host->bytesReturned;
  uint32_t rc;
  uint64_t added = 0;
  if (host->sourceShifted && sourceLength) {
    std::unique_ptr<uint8_t[]> shifted(new (std::nothrow) uint8_t[sourceLength + 1]);
    if (!shifted) return convRaise(context, 30027);
    shifted[0] = kShiftOut;
    std::memcpy(shifted.get() + 1, text, static_cast<size_t>(sourceLength));
    rc = convertCcsidForFetch(context, shifted.get(), target, sourceLength + 1, targetLength, host, app,
                              returnedLength, optionIndex, openFlag);
    added = 1;
  } else {
    rc = convertCcsidForFetch(context, source, target, sourceLength, targetLength, host, app, returnedLength,
                              optionIndex, openFlag);
  }
  uint64_t consumed = host->bytesReturned - before;
  if (consumed >= added && consumed > 0) {
    consumed -= added;
    host->bytesReturned -= static_cast<uint32_t>(added);
    if (consumed > sourceLength) consumed = sourceLength;
    host->sourceShifted = endsShifted(text, consumed, host->sourceShifted) ? 1 : 0;
  }
  return rc;
}

// --- Hexadecimal text -------------------------------------------------------------------------

// Data without a character set as hexadecimal text, in pieces: as many
// whole bytes as fit with the terminator, and the returned length is the
// text delivered. A buffer too small for a single byte's digits reports
// the whole remaining length with the truncation warning instead.
uint32_t hexPiece(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                  uint64_t targetLength, DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  uint64_t n = targetLength ? (targetLength - 1) / 2 : 0;
  if (n > sourceLength) n = sourceLength;
  char* out = static_cast<char*>(target);
  if (n == 0 && sourceLength) {
    if (targetLength) out[0] = 0;
    *returnedLength = 2 * sourceLength;
    convWarn(context, 30016);
    return 0;
  }
  binaryToHexWide2(source, n, target, targetLength);
  if (targetLength) out[2 * n] = 0;
  advance(host, n);
  *returnedLength = 2 * n;
  return 0;
}

uint32_t hexPieceWide(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                      uint64_t targetLength, DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  targetLength = wholeUnits(targetLength);
  uint64_t n = targetLength >= 2 ? (targetLength - 2) / 4 : 0;
  if (n > sourceLength) n = sourceLength;
  if (n == 0 && sourceLength) {
    if (targetLength) storeUnaligned<char16_t>(target, 0);
    *returnedLength = 4 * sourceLength;
    convWarn(context, 30016);
    return 0;
  }
  *returnedLength = binaryToHexW(source, n, target, targetLength);
  advance(host, n);
  return 0;
}

// A BLOB as hexadecimal text: the whole remaining length is reported and a
// cut posts the truncation warning; only bytes whose digits were both
// delivered count as delivered.
uint32_t blobHex(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                 uint64_t targetLength, DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  uint64_t n = targetLength ? (targetLength - 1) / 2 : 0;
  if (n > sourceLength) n = sourceLength;
  if (targetLength) {
    binaryToHexWide2(source, n, target, targetLength);
    static_cast<char*>(target)[2 * n] = 0;
  }
  advance(host, n);
  *returnedLength = 2 * sourceLength;
  if (n < sourceLength) convWarn(context, 30016);
  return 0;
}

uint32_t blobHexWide(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                     uint64_t targetLength, DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  targetLength = wholeUnits(targetLength);
  uint64_t n = targetLength >= 2 ? (targetLength - 2) / 4 : 0;
  if (n > sourceLength) n = sourceLength;
  binaryToHexW(source, n, target, targetLength);
  advance(host, n);
  *returnedLength = 4 * sourceLength;
  if (n < sourceLength) convWarn(context, 30016);
  return 0;
}

// --- Bytes into SQL_C_BINARY ----------------------------------------------------------------------

// The field's bytes as they are; a piece of a long field counts as
// delivered when `counted`, fixed fields are delivered whole already.
uint32_t copyBytes(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                   uint64_t targetLength, DESCRIPTOR_RECORD* host, uint64_t* returnedLength, bool counted,
                   uint32_t warning) {
  uint64_t n = sourceLength < targetLength ? sourceLength : targetLength;
  if (n) std::memcpy(target, source, static_cast<size_t>(n));
  if (counted) advance(host, n);
  *returnedLength = sourceLength;
  if (sourceLength > targetLength) convWarn(context, warning);
  return 0;
}

// A binary integer in the host's byte order.
uint32_t copyInteger(CONV_CONTEXT* context, const void* source, void* target, uint64_t targetLength,
                     uint64_t* returnedLength, uint64_t width) {
  uint64_t n = targetLength < width ? targetLength : width;
  if (n) std::memcpy(target, source, static_cast<size_t>(n));
  *returnedLength = width;
  if (n < width) convWarn(context, 30002);
  return 0;
}

// --- Numbers as text -------------------------------------------------------------------------

// A text result of one of the number and date routines, narrow or wide.
uint32_t deliver(CONV_CONTEXT* context, const char* text, uint64_t length, void* target, uint64_t targetLength,
                 uint64_t* returnedLength, bool wide) {
  return wide ? deliverWideText(context, text, length, target, targetLength, returnedLength)
              : deliverNarrowText(context, text, length, target, targetLength, returnedLength);
}

uint32_t scaleOf(const DESCRIPTOR_RECORD* host) { return host->scale < 0 ? 0u : static_cast<uint32_t>(host->scale); }

// Packed and zoned decimals: the digits with "." before the places of the
// scale; under Debug bit 0x20000 the connection's decimal comma.
uint32_t decimalToText(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                       uint64_t targetLength, const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, bool packed,
                       bool wide) {
  char text[2 * 128 + 8];
  const uint8_t* field = static_cast<const uint8_t*>(source);
  uint32_t bytes = sourceLength > 128 ? 128u : static_cast<uint32_t>(sourceLength);
  size_t length = packed ? packedToText(field, text, sizeof text, bytes, scaleOf(host))
                         : zonedToText(field, text, sizeof text, bytes, scaleOf(host));
  const CONNECT_OPTION_BLOCK& o = convOptions(context);
  if ((o.debug & kDebugDecimalComma) && o.decimal == 1) {
    if (char* point = std::strchr(text, '.')) *point = ',';
  }
  return deliver(context, text, length, target, targetLength, returnedLength, wide);
}

// A big-endian binary integer of `width` bytes, signed.
int64_t readHostInteger(const void* source, uint64_t width) {
  if (width == 2) return static_cast<int16_t>(readBE16(source));
  if (width == 4) return static_cast<int32_t>(readBE32(source));
  return static_cast<int64_t>(readBE64(source));
}

uint32_t integerToText(CONV_CONTEXT* context, const void* source, void* target, uint64_t targetLength,
                       const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, uint64_t width, bool scaled,
                       bool wide) {
  NUMBER_TEXT r = numberTextFromS64(readHostInteger(source, width));
  if (scaled) numberTextShiftPoint(&r, host->scale, '.');
  return deliver(context, r.text, std::strlen(r.text), target, targetLength, returnedLength, wide);
}

// FLOAT: 4 bytes REAL, 8 bytes DOUBLE, told by the field's length.
void readHostFloat(const void* source, uint64_t sourceLength, double* value, bool* real) {
  *real = sourceLength == 4;
  if (*real) {
    uint32_t bits = readBE32(source);
    float f;
    std::memcpy(&f, &bits, 4);
    *value = f;
  } else {
    uint64_t bits = readBE64(source);
    std::memcpy(value, &bits, 8);
  }
}

uint32_t floatToText(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                     uint64_t targetLength, const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, bool wide) {
  double value;
  bool real;
  readHostFloat(source, sourceLength, &value, &real);
  if (std::isnan(value)) return convRaise(context, 30018);
  char text[128];
  if (std::isinf(value)) {
    std::snprintf(text, sizeof text, "%s", value < 0 ? "-INF" : "INF");
  } else {
    int32_t precision = host->precision < 0 ? 0 : host->precision;
    formatDoubleText(value, 'G', (real && !wide) ? precision : precision + 1, text, sizeof text);
    if (value < 1.0 && std::strlen(text) > static_cast<size_t>(precision) + 3) {
      formatDoubleText(value, 'E', precision + 1, text, sizeof text);
      stripMantissaZeros(text, std::strchr(text, 'E'));
    }
  }
  return deliver(context, text, std::strlen(text), target, targetLength, returnedLength, wide);
}

// --- Dates and times as text ----------------------------------------------------------------------


struct ClientText {
  char text[kHostTimestampLength + 1] = {};
  uint64_t length = 0;
};

// The ISO text of a host DATE (yyyy-mm-dd) or TIME (hh:mm:ss).
uint32_t hostDateText(CONV_CONTEXT* context, const void* source, uint64_t sourceLength,
                      const DESCRIPTOR_RECORD* host, ClientText* out) {
  char ascii[11];
  uint64_t n = hostTextToNarrow(source, sourceLength < 10 ? sourceLength : 10, ascii, sizeof ascii, host->ccsid);
  DATE_VALUE date;
  if (uint32_t rc = parseHostDate(ascii, n, hostDateFormat(context), &date)) return convRaise(context, rc);
  writeFixedDigits(static_cast<uint16_t>(date.year), out->text, 4);
  out->text[4] = '-';
  writeFixedDigits(date.month, out->text + 5, 2);
  out->text[7] = '-';
  writeFixedDigits(date.day, out->text + 8, 2);
  out->length = 10;
  return 0;
}

uint32_t hostTimeText(CONV_CONTEXT* context, const void* source, uint64_t sourceLength,
                      const DESCRIPTOR_RECORD* host, ClientText* out) {
  char ascii[9];
  uint64_t n = hostTextToNarrow(source, sourceLength < 8 ? sourceLength : 8, ascii, sizeof ascii, host->ccsid);
  TIME_VALUE time;
  if (uint32_t rc = parseHostTime(ascii, n, hostTimeFormat(context), &time)) return convRaise(context, rc);
  writeFixedDigits(time.hour, out->text, 2);
  out->text[2] = ':';
  writeFixedDigits(time.minute, out->text + 3, 2);
  out->text[5] = ':';
  writeFixedDigits(time.second, out->text + 6, 2);
  out->length = 8;
  return 0;
}

// A host TIMESTAMP in the ODBC form (TimestampFormat 0) or the host's own
// (1), its fraction cut to the field's scale.
void hostTimestampText(CONV_CONTEXT* context, const void* source, uint64_t sourceLength,
                       const DESCRIPTOR_RECORD* host, ClientText* out) {
  uint64_t n = hostTextToNarrow(source, sourceLength < kHostTimestampLength ? sourceLength : kHostTimestampLength,
                                out->text, sizeof out->text, host->ccsid);
  if (convOptions(context).timestampFormat == 0) {
    constexpr struct {
      uint64_t at;
      char c;
    } kOdbcSeparators[] = {{4, '-'}, {7, '-'}, {10, ' '}, {13, ':'}, {16, ':'}, {19, '.'}};
    for (const auto& s : kOdbcSeparators)
      if (s.at < n) out->text[s.at] = s.c;
  }
  uint64_t end = host->scale <= 0 ? 19 : 20 + static_cast<uint64_t>(host->scale);
  out->length = end < n ? end : n;
  out->text[out->length] = 0;
}

// DATE and TIME text needs 11 and 9 characters of room.
uint32_t dateTimeToText(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                        uint64_t targetLength, const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, bool date,
                        bool wide) {
  uint64_t room = wide ? targetLength / 2 : targetLength;
  uint64_t length = date ? 10 : 8;
  if (room < length + 1) {
    *returnedLength = wide ? 2 * length : length;
    return convRaise(context, 30018);
  }
  ClientText text;
  uint32_t rc = date ? hostDateText(context, source, sourceLength, host, &text)
                     : hostTimeText(context, source, sourceLength, host, &text);
  if (rc) return rc;
  return deliver(context, text.text, text.length, target, targetLength, returnedLength, wide);
}

// --- Character data as a whole --------------------------------------------------------------------

bool isGraphicXml(const DESCRIPTOR_RECORD* host) { return host->xmlFlags[1] || host->xmlFlags[5]; }

}  // namespace

// ---------------------------------------------------------------------------
// Character, graphic and XML data
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(fetchCharToChar) {
  if (first->ccsid == kBinaryCcsid)
    return hexPiece(context, source, sourceLength, target, targetLength, first, returnedLength);
  return convertHostText(context, source, sourceLength, target, targetLength, first, second, returnedLength, 0, 1);
}

CONV_ROUTINE_DECL(fetchCharToWChar) {
  if (first->ccsid == kBinaryCcsid)
    return hexPieceWide(context, source, sourceLength, target, targetLength, first, returnedLength);
  return convertHostText(context, source, sourceLength, target, wholeUnits(targetLength), first, second,
                         returnedLength, 2, 1);
}

// An empty graphic value is an empty text, without a diagnostic.
CONV_ROUTINE_DECL(fetchGraphicToChar) {
  if (sourceLength == 0) {
    if (targetLength) static_cast<char*>(target)[0] = 0;
    *returnedLength = 0;
    return 0;
  }
  return convertHostText(context, source, sourceLength, target, targetLength, first, second, returnedLength, 0, 0);
}

CONV_ROUTINE_DECL(fetchGraphicToWChar) {
  return convertHostText(context, source, sourceLength, target, wholeUnits(targetLength), first, second,
                         returnedLength, 0, 0);
}

CONV_ROUTINE_DECL(fetchUtf16VargraphicToChar) {
  return fetchGraphicToChar(context, source, target, sourceLength, targetLength, first, second, returnedLength);
}
CONV_ROUTINE_DECL(fetchUtf16VargraphicToWChar) {
  return fetchGraphicToWChar(context, source, target, sourceLength, targetLength, first, second, returnedLength);
}

// XML in single-byte or UTF-8 form is character data, in double-byte form
// graphic data; a UTF-16 byte-order mark at its start is dropped when the
// connection's XML declaration setting asks for it.
CONV_ROUTINE_DECL(fetchXmlToChar) {
  if ((first->ccsid == 1208 && second->ccsid == 1208) || !isGraphicXml(first))
    return fetchCharToChar(context, source, target, sourceLength, targetLength, first, second, returnedLength);
  const uint8_t* text = static_cast<const uint8_t*>(source);
  if (isUtf16HostCcsid(first->ccsid) && context && (context->xmlDeclaration & 1) && first->bytesReturned == 0 &&
      sourceLength >= 2 && text[0] == 0xFE && text[1] == 0xFF) {
    text += 2;
    sourceLength -= 2;
    advance(first, 2);
  }
  return fetchGraphicToChar(context, text, target, sourceLength, targetLength, first, second, returnedLength);
}

CONV_ROUTINE_DECL(fetchXmlToWChar) {
  if (!isUtf16HostCcsid(first->ccsid) && !isGraphicXml(first))
    return fetchCharToWChar(context, source, target, sourceLength, targetLength, first, second, returnedLength);
  return fetchGraphicToWChar(context, source, target, sourceLength, targetLength, first, second, returnedLength);
}

// ---------------------------------------------------------------------------
// BLOB as hexadecimal text
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(fetchBlobToChar) {
  (void)second;
  return blobHex(context, source, sourceLength, target, targetLength, first, returnedLength);
}
CONV_ROUTINE_DECL(fetchBlobToWChar) {
  (void)second;
  return blobHexWide(context, source, sourceLength, target, targetLength, first, returnedLength);
}

// ---------------------------------------------------------------------------
// SQL_C_BINARY
// ---------------------------------------------------------------------------

#define FETCH_BYTES(name, counted, warning)                                                                     \
  CONV_ROUTINE_DECL(name) {                                                                                     \
    (void)second;                                                                                               \
    return copyBytes(context, source, sourceLength, target, targetLength, first, returnedLength, counted,    \
                     warning);                                                                                  \
  }

FETCH_BYTES(fetchCharToBinary, true, 30002)
FETCH_BYTES(fetchGraphicToBinary, true, 30002)
FETCH_BYTES(fetchUtf16VargraphicToBinary, true, 30002)
FETCH_BYTES(fetchBlobToBinary, true, 30002)
FETCH_BYTES(fetchPackedToBinary, false, 30002)
FETCH_BYTES(fetchZonedToBinary, false, 30002)
FETCH_BYTES(fetchHostFloatToBinary, false, 30016)
FETCH_BYTES(fetchHostDateToBinary, false, 30002)
FETCH_BYTES(fetchHostTimeToBinary, false, 30002)
FETCH_BYTES(fetchHostTimestampToBinary, false, 30002)

#define FETCH_INTEGER_BYTES(name, width)                                                               \
  CONV_ROUTINE_DECL(name) {                                                                            \
    (void)first, (void)second, (void)sourceLength;                                                     \
    return copyInteger(context, source, target, targetLength, returnedLength, width);                \
  }

FETCH_INTEGER_BYTES(fetchSmallintToBinary, 2)
FETCH_INTEGER_BYTES(fetchScaledSmallintToBinary, 2)
FETCH_INTEGER_BYTES(fetchIntegerToBinary, 4)
FETCH_INTEGER_BYTES(fetchScaledIntegerToBinary, 4)
FETCH_INTEGER_BYTES(fetchBigintToBinary, 8)

// ---------------------------------------------------------------------------
// Numbers as text
// ---------------------------------------------------------------------------

#define FETCH_DECIMAL_TEXT(name, packed, wide)                                                                 \
  CONV_ROUTINE_DECL(name) {                                                                                    \
    (void)second;                                                                                              \
    return decimalToText(context, source, sourceLength, target, targetLength, first, returnedLength, packed, \
                         wide);                                                                                \
  }

FETCH_DECIMAL_TEXT(fetchPackedToChar, true, false)
FETCH_DECIMAL_TEXT(fetchPackedToWChar, true, true)
FETCH_DECIMAL_TEXT(fetchZonedToChar, false, false)
FETCH_DECIMAL_TEXT(fetchZonedToWChar, false, true)

#define FETCH_INTEGER_TEXT(name, width, scaled, wide)                                                              \
  CONV_ROUTINE_DECL(name) {                                                                                        \
    (void)second, (void)sourceLength;                                                                              \
    return integerToText(context, source, target, targetLength, first, returnedLength, width, scaled, wide);     \
  }

FETCH_INTEGER_TEXT(fetchSmallintToChar, 2, false, false)
FETCH_INTEGER_TEXT(fetchSmallintToWChar, 2, false, true)
FETCH_INTEGER_TEXT(fetchScaledSmallintToChar, 2, true, false)
FETCH_INTEGER_TEXT(fetchScaledSmallintToWChar, 2, true, true)
FETCH_INTEGER_TEXT(fetchIntegerToChar, 4, false, false)
FETCH_INTEGER_TEXT(fetchIntegerToWChar, 4, false, true)
FETCH_INTEGER_TEXT(fetchScaledIntegerToChar, 4, true, false)
FETCH_INTEGER_TEXT(fetchScaledIntegerToWChar, 4, true, true)
FETCH_INTEGER_TEXT(fetchBigintToChar, 8, false, false)
FETCH_INTEGER_TEXT(fetchBigintToWChar, 8, false, true)

CONV_ROUTINE_DECL(fetchHostFloatToChar) {
  (void)second;
  return floatToText(context, source, sourceLength, target, targetLength, first, returnedLength, false);
}
CONV_ROUTINE_DECL(fetchHostFloatToWChar) {
  (void)second;
  return floatToText(context, source, sourceLength, target, targetLength, first, returnedLength, true);
}

// ---------------------------------------------------------------------------
// Dates and times as text
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(fetchHostDateToChar) {
  (void)second;
  return dateTimeToText(context, source, sourceLength, target, targetLength, first, returnedLength, true, false);
}
CONV_ROUTINE_DECL(fetchHostDateToWChar) {
  (void)second;
  return dateTimeToText(context, source, sourceLength, target, targetLength, first, returnedLength, true, true);
}
CONV_ROUTINE_DECL(fetchHostTimeToChar) {
  (void)second;
  return dateTimeToText(context, source, sourceLength, target, targetLength, first, returnedLength, false, false);
}
CONV_ROUTINE_DECL(fetchHostTimeToWChar) {
  (void)second;
  return dateTimeToText(context, source, sourceLength, target, targetLength, first, returnedLength, false, true);
}

CONV_ROUTINE_DECL(fetchHostTimestampToChar) {
  (void)second;
  ClientText text;
  hostTimestampText(context, source, sourceLength, first, &text);
  return deliverNarrowText(context, text.text, text.length, target, targetLength, returnedLength);
}

// A wide buffer below twice the host field cuts the fraction: 01S07.
CONV_ROUTINE_DECL(fetchHostTimestampToWChar) {
  (void)second;
  ClientText text;
  hostTimestampText(context, source, sourceLength, first, &text);
  uint32_t warning = targetLength < 2 * sourceLength ? 30074 : 30016;
  return deliverWideText(context, text.text, text.length, target, targetLength, returnedLength, warning);
}

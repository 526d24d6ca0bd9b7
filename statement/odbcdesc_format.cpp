// Descriptors (module odbcdesc): the implementation records of a result
// row or of the parameter markers from a data format of the host (the
// extended formats 0x380C and 0x380D with 64-byte field descriptions, the
// SX formats 0x3812 and 0x3813 with 48-byte entries and variable field
// information).
//
// Everything here comes from the host: the count, every entry, every
// sub-item and every place in the row is bounded by the item it lies in
// (and the row by the format's record length) before it is used; a format
// that does not hold together is refused with 30187.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdio>
#include <cstring>

#include "convert/convtypes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hostccsid.h"
#include "host/wire/wire.h"
#include "statement/odbcdesc.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kBrokenReply = 30187;
constexpr uint32_t kDecfloatRefused = 30206;

constexpr uint16_t kCpDataFormat = 0x380C;
constexpr uint16_t kCpMarkerFormat = 0x380D;
constexpr uint16_t kCpSxDataFormat = 0x3812;
constexpr uint16_t kCpSxMarkerFormat = 0x3813;

// The item head: LL, code point, consistency token, field count, the four
// date and time codes of an SX data format, the record length.
constexpr uint64_t kFormatHead = 22;
constexpr uint64_t kResultHead = 26;
constexpr uint64_t kMaxInlineName = 30;
constexpr uint64_t kSubItemHead = 8;
constexpr uint32_t kLobCap = 0x7FFFFFFF;

// What distinguishes the four formats.
struct FormatKind {
  bool sx;      // 48-byte SX entries with variable field information
  bool marker;  // describes parameter markers (IPD), not a row (IRD)
  uint64_t entryBytes() const { return sx ? 48 : 64; }
};

// The description of one field as both entry forms carry it.
struct FieldEntry {
  const uint8_t* at;  // the entry, inside the item
  uint64_t offsetInItem;
  uint16_t hostType;
  uint32_t fieldLength;
  uint16_t scale;      // bytes 8-9
  uint16_t precision;  // bytes 10-11
  uint16_t ccsid;
  uint8_t direction;
  uint32_t locator;    // bytes 17-20 as they stand
  uint8_t xmlOptions;  // SX byte 21
  uint32_t lobMaximum;
};

FieldEntry readEntry(const uint8_t* item, uint64_t offset) {
  const uint8_t* d = item + offset;
  FieldEntry e{};
  e.at = d;
  e.offsetInItem = offset;
  e.hostType = wire::get16(d + 2);
  e.fieldLength = wire::get32(d + 4);
  e.scale = wire::get16(d + 8);
  e.precision = wire::get16(d + 10);
  e.ccsid = wire::get16(d + 12);
  e.direction = d[14];
  std::memcpy(&e.locator, d + 17, 4);
  e.xmlOptions = d[21];
  e.lobMaximum = wire::get32(d + 26);
  return e;
}

bool isLocator(uint16_t hostType) {
  return hostType == kHostTypeBlobLocator || hostType == kHostTypeClobLocator || hostType == kHostTypeDbclobLocator;
}

// The XML flags of an SX entry of an XML field (988) or XML locator
// (2452): the option bits 0x04, 0x08 and 0x10 name the character form.
// The record's flags are single-byte, double-byte, binary and wide, first
// for an inline field, then for a locator.
void setXmlFlags(DESCRIPTOR_RECORD* r, uint8_t options) {
  enum { kSingle = 0, kDouble = 1, kBinary = 2, kWide = 3, kLocatorSet = 4 };
  const bool locator = r->hostType == kHostTypeXmlLocator;
  int form;
  switch (options & 0x1C) {
    case 0x00: form = kBinary; break;
    case 0x10: form = kWide; break;
    case 0x14: form = kDouble; break;
    case 0x08:
      // Single-byte text held by a locator in a UTF-16 CCSID is double-byte.
      form = locator && (r->ccsid == 1200 || r->ccsid == 13488) ? kDouble : kSingle;
      break;
    default: return;
  }
  r->xmlFlags[locator ? kLocatorSet + form : form] = 1;
}

bool xmlLocatorDoubleByte(const DESCRIPTOR_RECORD& r) { return r.xmlFlags[5] || r.xmlFlags[7]; }

// A LOB maximum in characters of double-byte data, in bytes; never more
// than the largest length a descriptor reports.
uint32_t doubledLobMaximum(uint32_t characters) {
  uint64_t bytes = uint64_t{characters} * 2;
  return bytes > kLobCap ? kLobCap : static_cast<uint32_t>(bytes);
}

// The length prefix in front of a field's data in the row, which the host
// length leaves out once the description is built (the conversions read
// it from the row).
uint32_t prefixBytes(uint16_t hostType) {
  switch (hostType) {
    case kHostTypeBlob:
    case kHostTypeClob:
    case kHostTypeDbclob:
    case kHostTypeXml:
      return 4;
    case kHostTypeDatalink:
    case kHostTypeVarchar:
    case kHostTypeLongVarchar:
    case kHostTypeVargraphic:
    case kHostTypeLongVargraphic:
    case kHostTypeRowid:
    case kHostTypeVarbinary:
    case kHostTypeUtf16Vargraphic:
      return 2;
    default:
      // Fixed fields, a decimal float (8 or 16 bytes of data) and the
      // locators (a 4-byte handle).
      return 0;
  }
}

// PRECISION, SCALE, LENGTH and DISPLAY_SIZE by SQL type. The host length
// of a field with a length prefix becomes the length of its data; false
// when the field is shorter than its own prefix.
bool describeSizes(DESCRIPTOR_RECORD* r, const FieldEntry& e, const STATEMENT_INFO& s) {
  const uint32_t host = r->hostLength;
  const bool graphic = r->graphic != 0;
  r->length = host;
  if (!isLocatorHostType(*r)) {
    const uint32_t prefix = prefixBytes(r->hostType);
    if (host < prefix) return false;
    r->hostLength = host - prefix;
  }
  const uint32_t data = r->hostLength;
  switch (r->type) {
    case SQL_NUMERIC:
    case SQL_DECIMAL:
      r->precision = static_cast<int16_t>(e.precision);
      r->scale = static_cast<int16_t>(e.scale);
      r->length = uint64_t{e.precision} + 2;
      r->displaySize = static_cast<int64_t>(r->length);
      break;
    case SQL_INTEGER:
      r->precision = 10, r->scale = static_cast<int16_t>(e.scale), r->length = 4, r->displaySize = 11;
      break;
    case SQL_SMALLINT:
      r->precision = 5, r->scale = static_cast<int16_t>(e.scale), r->length = 2, r->displaySize = 6;
      break;
    case SQL_REAL: r->precision = 7, r->length = 4, r->displaySize = 13; break;
    case SQL_DOUBLE: r->precision = 15, r->length = 8, r->displaySize = 22; break;
    case SQL_BIGINT: r->precision = 20, r->length = 8, r->displaySize = 20; break;
    case SQL_TYPE_DATE: r->precision = 10, r->length = 6, r->displaySize = 10; break;
    case SQL_TYPE_TIME: r->precision = 8, r->length = 6, r->displaySize = 8; break;
    case SQL_TYPE_TIMESTAMP:
      // From host level 72 the entry gives the timestamp's length and its
      // fraction digits in the slots of a decimal's scale and precision.
      if (s.serverLevelAtLeast(72)) {
        r->precision = static_cast<int16_t>(e.scale);
        r->scale = static_cast<int16_t>(e.precision);
      } else {
        r->precision = 26;
        r->scale = 6;
      }
      r->length = 16;
      r->displaySize = r->precision;
      break;
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      r->precision = static_cast<int16_t>(data > 0x7FFF ? 0x7FFF : data);
      r->length = graphic ? data / 2 : data;
      r->displaySize = static_cast<int64_t>(r->length);
      break;
    case SQL_CHAR:
    case SQL_WCHAR:
    case SQL_BINARY:
      r->precision = static_cast<int16_t>(data > 0x7FFF ? 0x7FFF : data);
      r->length = graphic ? data / 2 : data;
      r->displaySize = static_cast<int64_t>(r->type == SQL_BINARY ? r->length * 2 : r->length);
      break;
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      r->precision = static_cast<int16_t>(data > 0x7FFF ? 0x7FFF : data);
      r->length = data;
      r->displaySize = static_cast<int64_t>(uint64_t{data} * 2);
      break;
    default:
      r->length = data;
      break;
  }
  // A decimal float keeps its byte length (8 or 16) as its display size,
  // from which its reported size and precision are derived.
  if (r->hostType == kHostTypeDecfloat) r->displaySize = host;
  return true;
}

// The fields of a record that its description sets; the application's
// pointers and lengths of a parameter record, its data-at-execution state
// and the extended column information stay.
void resetDescription(DESCRIPTOR_RECORD* r) {
  r->type = 0;
  r->parameterType = 0;
  r->hostType = 0;
  r->dataPtr = nullptr;
  r->hostIndicatorPtr = nullptr;
  r->rowLength = 0;
  r->indicatorStride = 0;
  r->length = 0;
  r->iOctetLength_ = 0;
  r->precision = 0;
  r->scale = 0;
  r->displaySize = 0;
  r->place = 0;
  r->hostLength = 0;
  r->lobLocator = 0;
  r->ccsid = 0;
  r->bytesReturned = 0;
  r->deliveredWhole = 0;
  r->sourceShifted = 0;
  r->graphic = 0;
  r->nullable = 0;
  std::memset(r->xmlFlags, 0, sizeof r->xmlFlags);
  r->xmlPrefixDone = 0;
}

void clientTextInto(STATEMENT_INFO* s, const uint8_t* text, uint64_t bytes, BoundedWStr* name) {
  uint64_t length = name->capacity();
  uint32_t rc = convertClientToWideNtsNoCount(*s, text, name->data(), bytes, &length);
  if (rc != 0 && rc != zelcore::kConvTargetTooSmall) {
    name->clear();
    return;
  }
  name->setUnits(static_cast<size_t>((length < name->capacity() ? length : name->capacity()) / 2));
}

// A result column's name as ODBC shows it: without trailing blanks, named
// after its number when the host gave none, and quoted under DelimitNames
// when it is not an ordinary identifier.
void finishColumnName(STATEMENT_INFO* s, DESCRIPTOR_RECORD* r, uint64_t number) {
  BoundedWStr& name = r->name;
  size_t n = static_cast<size_t>(name.units());
  while (n && name.text()[n - 1] == u' ') --n;
  name.setUnits(n);
  if (n == 0) name.format("_COLUMN_%u", static_cast<unsigned>(number));
  if (s->connection->options.delimitNames == 1) checkOrdinaryIdentifier(*s, name);
}

// The name of an extended entry (bytes 30-63): at most the 30 bytes the
// entry holds, in the job CCSID or (a result column) in the client's own.
void inlineName(STATEMENT_INFO* s, DESCRIPTOR_RECORD* r, const FieldEntry& e, bool marker) {
  uint64_t length = wire::get16(e.at + 30);
  if (length > kMaxInlineName) length = kMaxInlineName;
  const uint16_t nameCcsid = wire::get16(e.at + 32);
  const CONNECT_INFO& c = *s->connection;
  const uint32_t clientCcsid = c.options.ccsid ? c.options.ccsid : s->clientCodePage;
  if (!marker && nameCcsid == clientCcsid)
    clientTextInto(s, e.at + 34, length, &r->name);
  else
    convertHostName(s, e.at + 34, length, &r->name);
}

// The variable field information of an SX entry: the name (0x3840) and
// the second name (0x3841); other sub-items are skipped. False when the
// run does not lie inside the item or a sub-item does not hold together.
bool variableFieldInfo(STATEMENT_INFO* s, DESCRIPTOR_RECORD* r, const FieldEntry& e, uint64_t itemLength,
                       bool dataFormat) {
  const uint64_t offset = wire::get32(e.at + 32);
  uint64_t remaining = wire::get32(e.at + 36);
  const uint64_t start = e.offsetInItem + offset;
  if (start > itemLength || remaining > itemLength - start) return false;
  const uint8_t* sub = e.at + offset;
  bool second = false;
  r->name.clear();
  while (remaining != 0) {
    if (remaining < kSubItemHead) return false;
    const uint64_t ll = wire::get32(sub);
    if (ll < kSubItemHead || ll > remaining) return false;
    const uint16_t codePoint = wire::get16(sub + 4);
    if (codePoint == 0x3840) {
      convertHostName(s, sub + kSubItemHead, ll - kSubItemHead, &r->name);
    } else if (codePoint == 0x3841) {
      if (SECOND_NAME_BLOCK* block = secondNameBlock(r)) {
        convertHostName(s, sub + kSubItemHead, ll - kSubItemHead, block);
        second = true;
      }
    } else if (odbcTrace().isDetailOn()) {
      char hex[8];
      std::snprintf(hex, sizeof hex, "%X", codePoint);
      TRACE_DETAIL((dataFormat ? "SXDataFormat" : "SXPMFormat") << ", Var field info - unrecognized CP: " << hex);
    }
    sub += ll;
    remaining -= ll;
  }
  if (!second && r->secondName) r->secondName->clear();
  return true;
}

// The {?=call} return value: an INTEGER output parameter that takes no
// room in the parameter row.
void buildReturnValue(STATEMENT_INFO* s, DESCRIPTOR_RECORD* r) {
  const CONNECT_INFO& c = *s->connection;
  resetDescription(r);
  r->hostType = kHostTypeInteger;
  r->hostLength = 4;
  r->length = 4;
  setTypeFromHostType(r, c.graphicCcsid, static_cast<uint16_t>(s->jobCcsid), c.options.forceTranslation == 0);
  r->parameterType = SQL_PARAM_OUTPUT;
  r->precision = 10;
  r->scale = 0;
  r->displaySize = 11;
  r->iOctetLength_ = static_cast<int64_t>(octetLengthForSqlType(*r));
  s->fetch.hasOutputParameters = 1;
}

struct Builder {
  STATEMENT_INFO* s;
  const uint8_t* item;
  uint64_t itemLength;
  FormatKind kind;
  uint64_t recordLength;
  // Result data given with the format: where its rows begin, and its
  // indicators.
  const uint8_t* result = nullptr;
  uint64_t rowsAt = 0;
  uint32_t indicatorStride = 0;
  uint64_t place = 0;  // the running place in the host row

  uint32_t broken(const char* why) {
    TRACE_DETAIL("data format refused: " << why);
    return raiseError(&s->diag, kBrokenReply);
  }

  uint32_t field(DESCRIPTOR_RECORD* r, uint64_t number, const FieldEntry& e) {
    const CONNECT_INFO& c = *s->connection;
    const int16_t remembered = r->type;
    resetDescription(r);
    r->hostType = e.hostType & ~1;
    r->nullable = e.hostType & 1;
    if (result) {
      r->dataPtr = const_cast<uint8_t*>(result + rowsAt + place);
      r->rowLength = static_cast<uint32_t>(recordLength);
      if (indicatorStride) {
        r->hostIndicatorPtr = result + kResultHead + (number - 1) * 2;
        r->indicatorStride = indicatorStride;
      }
    }
    r->place = static_cast<uint32_t>(place);
    r->ccsid = e.ccsid;
    const bool xml = r->hostType == kHostTypeXml || r->hostType == kHostTypeXmlLocator;
    if (kind.sx && xml) setXmlFlags(r, e.xmlOptions);

    // Host length and the bytes the field occupies in the row.
    uint64_t occupied = e.fieldLength;
    const bool locator = isLocator(r->hostType) || (kind.sx && r->hostType == kHostTypeXmlLocator);
    if (locator) {
      if (r->hostType == kHostTypeXmlLocator) {
        r->hostLength = xmlLocatorDoubleByte(*r) ? (e.lobMaximum ? doubledLobMaximum(e.lobMaximum) : 0xFFFFFFFEu)
                                                 : (e.lobMaximum ? e.lobMaximum : kLobCap);
      } else {
        r->hostLength = r->hostType == kHostTypeDbclobLocator ? doubledLobMaximum(e.lobMaximum) : e.lobMaximum;
      }
      occupied = 4;
      if (kind.marker) {
        s->fetch.hasLocatorParameters = 1;
        std::memcpy(&r->lobLocator, &e.locator, 4);
      } else {
        ++s->fetch.lobLocatorCount;
      }
    } else if (kind.sx && r->hostType == kHostTypeXml && e.fieldLength == 0) {
      r->hostLength = kLobCap;
      occupied = kLobCap;
    } else {
      r->hostLength = e.fieldLength;
    }
    // Every field lies inside the row the record length describes.
    if (!kind.marker && (place > recordLength || occupied > recordLength - place)) return broken("field past the row");
    place += occupied;
    if (place > 0xFFFFFFFFu) return broken("row too long");

    setTypeFromHostType(r, c.graphicCcsid, static_cast<uint16_t>(s->jobCcsid), c.options.forceTranslation == 0);
    if (kind.marker) {
      switch (e.direction) {
        case 0xC2:
        case 0xF2:
          r->parameterType = SQL_PARAM_INPUT_OUTPUT;
          s->fetch.hasOutputParameters = 1;
          break;
        case 0xD6:
        case 0xF1:
          r->parameterType = SQL_PARAM_OUTPUT;
          s->fetch.hasOutputParameters = 1;
          break;
        default:
          r->parameterType = SQL_PARAM_INPUT;
          break;
      }
    }
    if (!describeSizes(r, e, *s)) return broken("field shorter than its length prefix");

    // A blocked INSERT (or, in the SX form, MERGE) bound with character
    // parameters against a date or time column sends them as characters.
    if (kind.marker && (r->type == SQL_TYPE_DATE || r->type == SQL_TYPE_TIME || r->type == SQL_TYPE_TIMESTAMP) &&
        (remembered == SQL_CHAR || remembered == SQL_VARCHAR || remembered == SQL_LONGVARCHAR)) {
      const bool blockedInsert = s->statementType == kStmtTypeInsert && (s->parserFlags & kParseBlockedInsert);
      const bool blockedMerge =
          kind.sx && s->statementType == kStmtTypeMerge && (s->parserFlags & kParseBlockedMerge);
      if (blockedInsert || blockedMerge) r->type = remembered;
    }
    if (kind.sx && r->hostType == kHostTypeDecfloat && r->hostLength == 4 &&
        (r->type == SQL_VARCHAR || r->type == SQL_LONGVARCHAR || r->type == SQL_WVARCHAR ||
         r->type == SQL_WLONGVARCHAR))
      return raiseError(&s->diag, kDecfloatRefused, 996);
    r->iOctetLength_ = static_cast<int64_t>(octetLengthForSqlType(*r));

    if (kind.sx) {
      if (!variableFieldInfo(s, r, e, itemLength, !kind.marker)) return broken("variable field information");
    } else {
      inlineName(s, r, e, kind.marker);
    }
    if (!kind.marker) finishColumnName(s, r, number);
    return 0;
  }
};

}  // namespace

uint32_t odbcDescBldDescrFromDtaFmtStrm(STATEMENT_INFO* s, DESCRIPTOR_INFO* descriptor, const uint8_t* format,
                                        const uint8_t* resultData) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.odbcDescBldDescrFromDtaFmtStrm", &rc);
  const CONNECT_INFO& c = *s->connection;
  s->fetch.getDataRead = 0;
  s->dateFormat = c.options.dateFormat;
  s->dateSeparator = c.options.dateSeparator;
  s->timeFormat = c.options.timeFormat;
  s->timeSeparator = c.options.timeSeparator;

  const uint64_t itemLength = wire::get32(format);
  FormatKind kind{};
  switch (itemLength >= 6 ? wire::get16(format + 4) : 0) {
    case kCpDataFormat: kind = {false, false}; break;
    case kCpMarkerFormat: kind = {false, true}; break;
    case kCpSxDataFormat: kind = {true, false}; break;
    case kCpSxMarkerFormat: kind = {true, true}; break;
    default: return rc;
  }
  Builder b{s, format, itemLength, kind, 0};
  if (itemLength < kFormatHead) return rc = b.broken("item head");
  // Result columns come from a data format only: a marker format's fields
  // are not held to a record length, which a block's rows need.
  if (kind.marker && descriptor->kind() == kDescIrd) return rc = b.broken("marker format for result columns");
  if (kind.sx && !kind.marker && s->serverLevelAtLeast(55) && s->statementType == kStmtTypeCall &&
      s->callResultSets) {
    s->dateFormat = format[14];
    s->timeFormat = format[15];
    s->dateSeparator = format[16];
    s->timeSeparator = format[17];
  }
  if (!kind.marker) s->fetch.lobLocatorCount = 0;

  const uint64_t fields = wire::get32(format + 10);
  const bool returnValue = kind.marker && (s->parserFlags & kParseReturnValue);
  const uint64_t n = fields + (returnValue ? 1 : 0);
  if (n == 0) return rc;
  if (fields > (itemLength - kFormatHead) / kind.entryBytes() || n > kMaxDescriptorCount)
    return rc = b.broken("field count");
  if (!kind.marker) {
    b.recordLength = wire::get32(format + 18);
    descriptor->hostRowLength = static_cast<uint32_t>(b.recordLength);
  }

  if (resultData && !kind.marker) {
    // The rows that came with the format: one column per field, 2-byte
    // indicators or none, rows of the format's record length, all inside
    // the item.
    const uint64_t resultLength = wire::get32(resultData);
    if (resultLength < kResultHead) return rc = b.broken("result data head");
    const uint64_t rows = wire::get32(resultData + 10);
    const uint64_t columns = wire::get16(resultData + 14);
    const uint64_t indicatorSize = wire::get16(resultData + 16);
    const uint64_t rowLength = wire::get32(resultData + 22);
    if (columns != n || (indicatorSize != 0 && indicatorSize != 2) || rowLength != b.recordLength)
      return rc = b.broken("result data unlike its format");
    const uint64_t indicatorBytes = rows * columns * indicatorSize;  // < 2^50
    uint64_t rowBytes = 0;
    if (__builtin_mul_overflow(rows, rowLength, &rowBytes) || indicatorBytes > resultLength - kResultHead ||
        rowBytes > resultLength - kResultHead - indicatorBytes)
      return rc = b.broken("result data past its item");
    b.result = resultData;
    b.rowsAt = kResultHead + indicatorBytes;
    b.indicatorStride = static_cast<uint32_t>(columns * indicatorSize);
  }

  if ((rc = setCount(descriptor, n, &s->diag)) != 0) return rc;
  DESCRIPTOR_COLUMNS& records = descriptor->columns;
  uint64_t first = 1;
  if (returnValue) {
    buildReturnValue(s, records.at(1));
    first = 2;
  }
  for (uint64_t i = first; i <= n; ++i) {
    const FieldEntry e = readEntry(format, kFormatHead + (i - first) * kind.entryBytes());
    if ((rc = b.field(records.at(i), i, e)) != 0) return rc;
  }
  return rc;
}

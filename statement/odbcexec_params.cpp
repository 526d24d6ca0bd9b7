// The parameters of an execution (module odbcexec): validation of every
// bound parameter and row, the parameter-marker descriptor the host reads
// the values with, and the parameter data block the values travel in.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <vector>

#include "convert/convdispatch.h"
#include "convert/convtypes.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/odbcdesc.h"
#include "statement/odbcexec.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

// This bit in the connection's debug option makes buildParamMarkerFormat keep each field's host
// length as it is, instead of shrinking it to the length of row 0's value.
constexpr uint32_t kDebugDeclaredLengths = 0x40;
constexpr uint32_t kMsgInvalidLength = 30038;

bool isCharacterCType(int32_t c) { return c == SQL_C_CHAR || c == SQL_C_WCHAR; }
bool isMeasuredCType(int32_t c) { return c == SQL_C_CHAR || c == SQL_C_WCHAR || c == SQL_C_BINARY; }
// SQL_LEN_DATA_AT_EXEC(n) encodes a length as -100 - n, so an announced 50 bytes arrive as -150.
// The test therefore takes -2 and everything from -100 down, and leaves -3 (SQL_NTS) and -1
// (SQL_NULL_DATA) alone.
bool isDataAtExecLength(int64_t v) { return v == SQL_DATA_AT_EXEC || v <= SQL_LEN_DATA_AT_EXEC_OFFSET; }
// These statements send several rows under one descriptor, so the length of row 0 cannot stand for
// the others. applySavedMaximumLengths and buildParamMarkerFormat keep the declared lengths when
// this is true.
bool isArrayInsert(const STATEMENT_INFO& s) {
  return (s.statementType == kStmtTypeInsert || s.statementType == kStmtTypeMerge) && s.activeApd->arraySize > 1;
}

// The address of row r's element of an array bound at `base`: the bind
// offset added, then r rows of the bind type (row-wise) or r elements.
const uint8_t* element(const void* base, int64_t bindOffset, uint32_t bindType, uint64_t size, uint64_t r) {
  // A nonzero bindType is the size of the application's row struct and replaces `size` as the
  // stride. With bindType 48, row 2 lies 96 bytes past the offset base; bound by column with
  // 8-byte elements it lies 16 bytes past it.
  return static_cast<const uint8_t*>(base) + bindOffset + r * (bindType ? bindType : size);
}
// Row r's element of a length or indicator array into *value, read whole:
// an application's row-wise structs need not align it. False without the
// array.
bool readLength(const int64_t* base, int64_t bindOffset, uint32_t bindType, uint64_t r, int64_t* value) {
  // *value stays untouched here, so callers either preset it or test the result first.
  if (!base) return false;
  *value = loadUnaligned<int64_t>(element(base, bindOffset, bindType, sizeof(int64_t), r));
  return true;
}

// Bytes before the first NUL of `units`-byte characters, at most `bound`.
uint64_t terminatedLength(const uint8_t* p, uint64_t bound, unsigned unit) {
  // The result counts bytes, not characters, and leaves out the terminator. With unit 2 the bytes
  // are tested in pairs, which needs no alignment, and an odd last byte is not examined: a bound
  // of 5 gives at most 4. A null pointer counts as an empty value.
  if (!p) return 0;
  if (unit == 1) return strnlen(reinterpret_cast<const char*>(p), bound);
  uint64_t n = 0;
  while (bound - n >= 2 && (p[n] | p[n + 1]) != 0) n += 2;
  return n;
}
// The buffer length that bounds a scan of the application's data: its
// BufferLength when it set one.
uint64_t scanBound(const DESCRIPTOR_RECORD& apd) {
  // Zero and negative lengths, the -1 for "not set" among them, put no limit on the scan, so the
  // value must then carry its terminator.
  return apd.iOctetLength_ > 0 ? static_cast<uint64_t>(apd.iOctetLength_) : UINT64_MAX;
}

// The host type a value is converted to and described as: DATE, TIME and
// TIMESTAMP markers bound as character SQL types travel as text.
uint16_t hostTypeForValue(const DESCRIPTOR_RECORD& ipd) {
  // The low bit marks a nullable field and is cleared so that the type compares equal to the
  // constants; buildParamMarkerFormat adds it again from `nullable`. The descriptor and the
  // conversions both take their type from here, and they must agree or the host would read a value
  // in another layout than the one written.
  uint16_t host = ipd.hostType & ~1;
  if (host == kHostTypeDate || host == kHostTypeTime || host == kHostTypeTimestamp) {
    if (ipd.type == SQL_CHAR) return kHostTypeChar;
    if (ipd.type == SQL_VARCHAR || ipd.type == SQL_LONGVARCHAR) return kHostTypeVarchar;
  }
  return host;
}

bool isLocatorType(uint16_t host) {
  return host == kHostTypeBlobLocator || host == kHostTypeClobLocator || host == kHostTypeDbclobLocator ||
         host == kHostTypeXmlLocator;
}
bool hasXmlForm(const DESCRIPTOR_RECORD& ipd) {
  return std::any_of(std::begin(ipd.xmlFlags), std::end(ipd.xmlFlags), [](uint8_t f) { return f != 0; });
}
// Looks at flags 4 to 7 alone, whereas hasXmlForm accepts any flag in the array.
bool hasXmlLocatorForm(const DESCRIPTOR_RECORD& ipd) {
  return std::any_of(ipd.xmlFlags + 4, ipd.xmlFlags + 8, [](uint8_t f) { return f != 0; });
}

// The same three directions have two sets of codes, chosen by whether the statement comes from a
// package. Any parameter type other than output and input/output is described as input.
uint8_t directionByte(const DESCRIPTOR_RECORD& ipd, bool fromPackage) {
  switch (ipd.parameterType) {
    case SQL_PARAM_OUTPUT: return fromPackage ? 0xD6 : 0xF1;
    case SQL_PARAM_INPUT_OUTPUT: return fromPackage ? 0xC2 : 0xF2;
    default: return fromPackage ? 0xC9 : 0xF0;
  }
}

// The host length of a value in data-length mode: the length of row 0's
// value, as many bytes as the field's CCSID may need for it, at most the
// saved maximum.
uint32_t dataLengthOfRow0(const STATEMENT_INFO& s, const DESCRIPTOR_RECORD& a, const DESCRIPTOR_RECORD& i,
                          bool xml) {
  // Looks at row 0 only. A length of SQL_NULL_DATA gives 0, and any other negative length except
  // SQL_NTS gives the saved maximum, since the true length is not known from it. SQL_NTS or a
  // missing length array leads to a scan for a one-byte terminator, which fits because the caller
  // asks for SQL_C_CHAR and SQL_C_BINARY values only.
  const DESCRIPTOR_INFO& apd = *s.activeApd;
  const int64_t offset = apd.bindOffsetPtr ? *apd.bindOffsetPtr : 0;
  uint64_t length = 0;
  int64_t octet = 0;
  if (readLength(a.piOctetLengthPtr_, offset, apd.bindType, 0, &octet) && octet != SQL_NTS) {
    if (octet == SQL_NULL_DATA) length = 0;
    else if (octet >= 0) length = static_cast<uint64_t>(octet);
    else length = i.savedMaxHostLength;
  } else if (a.dataPtr) {
    length = terminatedLength(element(a.dataPtr, offset, apd.bindType, 0, 0), scanBound(a), 1);
  }
  // Conversion can lengthen the text, so the field gets room for the worst case. With 200 bytes
  // from client code page 1252 going to a CCSID 1208 field, the length becomes 600; a saved
  // maximum of 500 then cuts it to 500. Clients in 1208 or 367 need no extra room, as their bytes
  // are already valid UTF-8.
  if (isMixedDbcsCcsid(i)) length *= 2;
  else if (!xml && i.ccsid == 1208 && s.clientCodePage != 1208 && s.clientCodePage != 367) length *= 3;
  return static_cast<uint32_t>(std::min<uint64_t>(length, i.savedMaxHostLength));
}

// How a value of one parameter is found and converted, worked out once per
// execution for every row.
struct PARAM_PLAN {
  // The order matters: setParamValues chooses a conversion for kCollected and everything after it.
  // A new source that needs a conversion belongs behind kCollected, one that needs none before it.
  enum Source : uint8_t { kOutput, kLocator, kNullPut, kCollected, kMeasured, kFixed };
  DESCRIPTOR_RECORD* apd;
  DESCRIPTOR_RECORD* ipd;
  const uint8_t* data;       // row 0's value (bind offset applied)
  const uint8_t* indicator;  // row 0's indicator, or none
  const uint8_t* octets;     // row 0's octet length, or none
  uint64_t dataStride;       // bytes from one row's value to the next
  uint64_t lengthStride;     // the same for indicators and octet lengths
  uint64_t elementSize;
  uint64_t bound;            // the buffer that bounds a measured value
  uint32_t place;
  uint32_t hostLength;
  uint32_t parameter;
  int16_t cType;
  uint16_t hostType;
  Source source;
  uint8_t unit;  // of a measured value's terminator: 1, or 2 for SQL_C_WCHAR
  // Set only for sources from kCollected on. For the others it may still hold a value from an
  // earlier use of the plan and must not be read.
  PARAM_CONVERSION conversion;
};

// The length of row r's measured value: its octet length, else the bytes
// before its terminator within its buffer; a negative length that is not
// SQL_NTS gives the element size.
inline uint64_t measuredLength(const PARAM_PLAN& p, uint64_t r, const uint8_t* source) {
  if (p.octets) {
    const int64_t v = loadUnaligned<int64_t>(p.octets + r * p.lengthStride);
    // An explicit length is taken as it stands; `bound` limits only the terminator scan below.
    if (v >= 0) return static_cast<uint64_t>(v);
    if (v != SQL_NTS) return p.elementSize;
  }
  return terminatedLength(source, p.bound, p.unit);
}

}  // namespace

uint32_t parameterCount(const STATEMENT_INFO& s) {
  // The marker of a procedure's return value is not sent. With three markers and a return value
  // this gives 2, and firstParameter gives 2, so parameters 2 and 3 travel. The test for zero
  // markers keeps the unsigned subtraction from wrapping.
  return s.markerCount - ((s.parserFlags & kParseReturnValue) && s.markerCount > 0 ? 1 : 0);
}
uint32_t firstParameter(const STATEMENT_INFO& s) { return (s.parserFlags & kParseReturnValue) ? 2 : 1; }

bool isMixedDbcsCcsid(const DESCRIPTOR_RECORD& ipd) {
  // In dataLengthOfRow0 a field with one of these CCSIDs gets twice the bytes of the client's
  // value.
  static constexpr uint16_t kMixed[] = {930,  931,  933,  935,  937,  939,  1364, 1371, 1388, 1390, 1399,
                                        5026, 5029, 5031, 5033, 5035, 5460, 5484, 9122, 9125, 9127, 9131,
                                        9580, 13218, 13219, 13221, 13223, 13676, 17314, 17317, 33698, 33699};
  return std::find(std::begin(kMixed), std::end(kMixed), ipd.ccsid) != std::end(kMixed);
}

int64_t cTypeOctetLength(const DESCRIPTOR_RECORD& ipd, int32_t cType, int64_t apdOctetLength) {
  // Fixed-size C types ignore both lengths. For the others -1 means the application set none, and
  // the parameter's own octet length takes over; validateParameters has replaced a -1 there with
  // the host length, so it has to run first.
  if (isFixedSizeCType(cType)) return static_cast<int64_t>(cTypeOctetSize(cType));
  return apdOctetLength == -1 ? ipd.iOctetLength_ : apdOctetLength;
}

uint64_t paramDataBlockSize(uint64_t recordLength, uint64_t count, uint64_t rows) {
  // Each row takes its record plus a two-byte indicator per parameter, and 20 bytes are added
  // once. Ten rows of 100 bytes with three parameters need (100 + 6) * 10 + 20 = 1080. The
  // arithmetic is 64-bit, so a large array does not wrap at 4 GB.
  return (recordLength + 2 * count) * rows + 20;
}

bool setLenBasedOffIndPtr(const DESCRIPTOR_RECORD& a, uint64_t* length, uint64_t row, const void* source,
                          int64_t bindOffset, uint32_t bindType) {
  // `source` must already be the address of the row's value; bindOffset, bindType and row serve
  // only to find its length entry. False means no length could be derived, either for a C type
  // that is not measured or for a negative length other than SQL_NTS, and *length is then
  // unchanged.
  if (!isMeasuredCType(a.type)) return false;
  if (int64_t octet = 0; readLength(a.piOctetLengthPtr_, bindOffset, bindType, row, &octet)) {
    if (octet >= 0) {
      *length = static_cast<uint64_t>(octet);
      return true;
    }
    if (octet != SQL_NTS) return false;
  }
  *length = terminatedLength(static_cast<const uint8_t*>(source), scanBound(a), a.type == SQL_C_WCHAR ? 2 : 1);
  return true;
}

// Works on row 0 alone. validateParameters clears nullPut and fOctetLenSetByDriver_ just before
// its call, so from there only fixed-size C types are changed; the steps below the flag test apply
// to a caller that finds the flag set.
uint32_t setBufLen(DESCRIPTOR_RECORD& a, ERROR_LIST* list, uint32_t parameter, int64_t bindOffset) {
  if (a.nullPut) return 0;
  if (isFixedSizeCType(a.type)) {
    a.iOctetLength_ = static_cast<int64_t>(cTypeOctetSize(a.type));
    return 0;
  }
  if (!a.fOctetLenSetByDriver_) return 0;
  if (!isMeasuredCType(a.type)) return 0;
  const uint64_t collected = a.dataBuffer ? a.ulDataLen_ : 0;
  // A value sent at execution is as long as what was collected, whatever
  // its octet-length pointer holds (it may be apart from the indicator).
  if (a.flags & kRecordDataAtExecNext) {
    a.iOctetLength_ = static_cast<int64_t>(collected);
    return 0;
  }
  int64_t octet = 0;
  const bool hasOctet = readLength(a.piOctetLengthPtr_, bindOffset, 0, 0, &octet);
  const bool binary = a.type == SQL_C_BINARY;
  int64_t indicator = 0;
  if (!hasOctet || octet == SQL_NTS) {
    // Binary data has no natural terminator, so without a length array there is nothing to measure
    // and the length stays.
    if (binary && !hasOctet) return 0;
    const uint8_t* data = a.dataPtr ? static_cast<const uint8_t*>(a.dataPtr) + bindOffset : nullptr;
    a.iOctetLength_ = static_cast<int64_t>(terminatedLength(data, scanBound(a), a.type == SQL_C_WCHAR ? 2 : 1));
  } else if (octet >= 0) {
    a.iOctetLength_ = octet;
  } else if (isDataAtExecLength(octet)) {
    a.iOctetLength_ = static_cast<int64_t>(collected);
  } else if (readLength(a.indicatorPtr, bindOffset, 0, 0, &indicator) && indicator != SQL_NULL_DATA) {
    // Reached by a negative length that is neither SQL_NTS nor data at execution. It is an error
    // only if a separate indicator says the value is present: length -1 with indicator 0 fails,
    // while -1 in both is an ordinary NULL. Without an indicator the length is left as it was.
    TRACE_DETAIL((binary ? "setBufLen case C_BINARY OctetLen: " : "setBufLen case C_CHAR OctetLen: ") << octet);
    postErrorAt(list, DIAG_POSITION{DIAG_POSITION::kNoRow, static_cast<int32_t>(parameter)}, kMsgInvalidLength);
    return kMsgInvalidLength;
  }
  return 0;
}

// Starts an execution afresh and stops at the first error. Every marker must be bound, the return
// value's included, but output parameters skip the checks of indicators and lengths. It has to run
// before data at execution is collected, because it discards the buffers of the previous run.
uint32_t validateParameters(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcexec.validateParameters", &rc);
  if (s.markerCount == 0) return rc;
  s.dataAtExecParameter = -1;
  s.dataAtExecPhase = 0;
  DESCRIPTOR_INFO& apd = *s.activeApd;
  DESCRIPTOR_INFO& ipd = *s.activeIpd;
  if (s.markerCount > apd.columns.count || s.markerCount > ipd.columns.count) return rc = raiseError(&s.diag, 30007);
  const uint32_t rows = apd.arraySize;
  const int64_t offset = apd.bindOffsetPtr ? *apd.bindOffsetPtr : 0;
  const bool defaultsAllowed = s.serverLevelAtLeast(55);
  for (uint32_t p = 1; p <= s.markerCount; ++p) {
    const DIAG_POSITION at{DIAG_POSITION::kNoRow, static_cast<int32_t>(p)};
    DESCRIPTOR_RECORD& a = *apd.columns.at(p);
    if (!(a.flags & kRecordBound)) {
      postErrorAt(&s.diag, at, 30190, p);
      return rc = 30190;
    }
    a.nullPut = 0;
    a.flags &= ~(kRecordDataAtExec | kRecordCharCType | kRecordDataAtExecNext);
    a.fOctetLenSetByDriver_ = 0;
    a.ulDataLen_ = 0;
    a.dataBuffer.reset();
    a.dataBufferSize = 0;
    DESCRIPTOR_RECORD& i = *ipd.columns.at(p);
    i.bytesReturned = 0;
    if (a.parameterType == SQL_PARAM_OUTPUT) continue;
    if (isCharacterCType(a.type)) a.flags |= kRecordCharCType;
    const bool fixed = isFixedSizeCType(a.type);
    // Without an indicator every row's is 0, which passes every check; so
    // does every length and SQL_NULL_DATA.
    const uint8_t* indicator = a.indicatorPtr ? element(a.indicatorPtr, offset, apd.bindType, 0, 0) : nullptr;
    const uint64_t stride = apd.bindType ? apd.bindType : sizeof(int64_t);
    for (uint32_t r = 0; indicator && r < rows; ++r) {
      const int64_t v = loadUnaligned<int64_t>(indicator + uint64_t{r} * stride);
      // SQL_NULL_DATA is -1, so this passes NULL and every nonnegative value; the tests below see
      // only -2 and lower.
      if (v >= SQL_NULL_DATA) continue;
      if (!defaultsAllowed && v == SQL_DEFAULT_PARAM) {
        postErrorAt(&s.diag, at, 30159, p);
        return rc = 30159;
      }
      if (!defaultsAllowed && v == SQL_COLUMN_IGNORE) {
        postErrorAt(&s.diag, at, 30042, p);
        return rc = 30042;
      }
      if (isDataAtExecLength(v)) {
        if (rows > 1) {
          TRACE_DETAIL("Invalid indicator for Parameter " << p << ", Row " << r);
          // Data at execution is collected into one buffer per parameter, which can serve a single
          // row only.
          return rc = raiseError(&s.diag, 30058);
        }
        // setParamValues later takes this flag as the sign to read the collected buffer instead of
        // the bound address.
        a.flags |= kRecordDataAtExecNext;
        s.diag.flags |= kDiagNeedData | kDiagRecords;
      } else if (!fixed && v <= -4 && v >= -99 && v != SQL_DEFAULT_PARAM && v != SQL_COLUMN_IGNORE) {
        // What is left here is -4 and -7 to -99: -3 is SQL_NTS, -5 and -6 are the default and
        // ignore markers, and -2 and -100 downward were taken as data at execution. Fixed-size C
        // types have no length to get wrong and are let through.
        TRACE_DETAIL("Invalid indicator: type " << a.type << ", offset " << offset << ", indicator " << v);
        postErrorAt(&s.diag, DIAG_POSITION{r, static_cast<int32_t>(p)}, kMsgInvalidLength);
        return rc = kMsgInvalidLength;
      }
    }
    if ((rc = setBufLen(a, &s.diag, p, offset)) != 0) return rc;
    if (i.iOctetLength_ == -1) i.iOctetLength_ = i.hostLength;
  }
  return rc;
}

// Has to run before buildParamMarkerFormat, which shrinks hostLength to the data only where a
// maximum is saved here. Clearing markerDescriptorCreated marks the descriptor as out of date
// whenever a field's length may differ from the last execution.
void applySavedMaximumLengths(STATEMENT_INFO& s) {
  const bool arrayInsert = isArrayInsert(s);
  const uint32_t first = firstParameter(s);
  for (uint32_t p = first; p < first + parameterCount(s); ++p) {
    DESCRIPTOR_RECORD& i = *s.activeIpd->columns.at(p);
    if (i.parameterType == SQL_PARAM_OUTPUT) continue;
    const uint16_t host = i.hostType & ~1;
    const bool longVarying = host == kHostTypeVarchar || host == kHostTypeLongVarchar || host == kHostTypeClob ||
                             host == kHostTypeBlob || (host == kHostTypeXml && i.xmlFlags[0]);
    if (!longVarying) continue;
    if (arrayInsert) {
      // Every row of an array must fit the field: its declared length.
      if (i.savedMaxHostLength) {
        i.hostLength = i.savedMaxHostLength;
        s.markerDescriptorCreated = 0;
      }
      continue;
    }
    // Saved once, while hostLength is still the declared length; the zero test keeps a later,
    // shrunken length from replacing it. A VARCHAR of 4000 saves 4000, may go out as 12 for a
    // short value, and gets its 4000 back for an array insert. Fields under 500 bytes keep a
    // constant length.
    if (i.savedMaxHostLength == 0 && i.hostLength >= 500) i.savedMaxHostLength = i.hostLength;
    // The field then follows each execution's data.
    if (i.savedMaxHostLength >= 500) s.markerDescriptorCreated = 0;
  }
}

// Fills bytes 0 to 14 of a 64-byte entry per parameter; the other bytes stay as the caller
// prepared them, and `fields` must have room for parameterCount entries. It also sets each
// record's place and the statement's recordLength, which setParamValues uses to lay out the rows,
// so it must come first.
uint32_t buildParamMarkerFormat(STATEMENT_INFO& s, uint8_t* fields) {
  const CONNECT_INFO& c = *s.connection;
  const bool declared = (c.options.debug & kDebugDeclaredLengths) != 0 || isArrayInsert(s);
  const bool fromPackage = s.packageState == 2;
  const uint32_t first = firstParameter(s);
  uint64_t place = 0;
  for (uint32_t k = 0; k < parameterCount(s); ++k) {
    DESCRIPTOR_RECORD& a = *s.activeApd->columns.at(first + k);
    DESCRIPTOR_RECORD& i = *s.activeIpd->columns.at(first + k);
    uint8_t* d = fields + 64 * k;
    const uint16_t host = hostTypeForValue(i);
    const bool xml = host == kHostTypeXml;
    if (!declared && i.savedMaxHostLength != 0 && (a.type == SQL_C_CHAR || a.type == SQL_C_BINARY))
      i.hostLength = dataLengthOfRow0(s, a, i, xml);
    uint64_t length = 0;
    uint16_t scale = static_cast<uint16_t>(i.scale);
    uint16_t precision = static_cast<uint16_t>(i.precision);
    switch (host) {
      case kHostTypeDate: case kHostTypeTime: case kHostTypeTimestamp: case kHostTypeChar:
      case kHostTypeGraphic: case kHostTypeFloat: case kHostTypeDecimal: case kHostTypeNumeric:
      case kHostTypeBigint: case kHostTypeInteger: case kHostTypeSmallint: case kHostTypeBinary:
      case kHostTypeDecfloat:
        length = i.hostLength;
        break;
      case kHostTypeDatalink: case kHostTypeVarchar: case kHostTypeLongVarchar: case kHostTypeVargraphic:
      case kHostTypeLongVargraphic: case kHostTypeRowid: case kHostTypeVarbinary:
        // Two bytes for the length prefix in front of the value: a host length of 100 takes 102
        // bytes in the row. The LOB types below have a four-byte prefix.
        length = uint64_t{i.hostLength} + 2;
        break;
      case kHostTypeBlob: case kHostTypeClob: case kHostTypeDbclob:
        length = uint64_t{i.hostLength} + 4;
        break;
      case kHostTypeBlobLocator: case kHostTypeClobLocator: case kHostTypeDbclobLocator:
        // The row carries the four-byte handle of the LOB, not its data, so hostLength plays no
        // part.
        length = 4;
        scale = 0;
        precision = 10;
        break;
      case kHostTypeXml:
        length = hasXmlForm(i) ? uint64_t{i.hostLength} + 4 : 0;
        break;
      case kHostTypeXmlLocator:
        length = hasXmlLocatorForm(i) ? 4 : 0;
        break;
      default:
        TRACE_DETAIL("Server returned unknown data type");
        return raiseError(&s.diag, 30101);
    }
    writeBE16(d, 64);
    writeBE16(d + 2, static_cast<uint16_t>(host + (i.nullable ? 1 : 0)));
    writeBE32(d + 4, static_cast<uint32_t>(length));
    // From host level 72 a timestamp's slots hold its length and its
    // fraction digits, as the host's own formats give them.
    const bool timestamp72 = host == kHostTypeTimestamp && s.serverLevelAtLeast(72);
    writeBE16(d + 8, timestamp72 ? precision : scale);
    writeBE16(d + 10, timestamp72 ? scale : precision);
    writeBE16(d + 12, i.ccsid);
    d[14] = directionByte(i, fromPackage);
    // Fields follow each other without padding. An INTEGER, a VARCHAR of 10 and a SMALLINT get
    // places 0, 4 and 16, and the record is 18 bytes long.
    i.place = static_cast<uint32_t>(place);
    place += length;
    // A row must fit the 32-bit lengths of the data block.
    if (place > 0xFFFFFFFFu) return raiseError(&s.diag, 30027);
  }
  s.recordLength = static_cast<uint32_t>(place);
  return 0;
}

// Writes an indicator only for NULL, default and ignored values. The indicators of values that are
// present, and everything belonging to output parameters, stay as the caller prepared them.
uint32_t setParamValues(STATEMENT_INFO& s, uint8_t* indicators, uint8_t* rowArea) {
  DESCRIPTOR_INFO& apd = *s.activeApd;
  DESCRIPTOR_INFO& ipd = *s.activeIpd;
  const uint32_t rows = apd.arraySize;
  if (rows == 0) {
    if (ipd.rowsProcessedPtr) *ipd.rowsProcessedPtr = 0;
    return 0;
  }
  const uint32_t count = parameterCount(s);
  const uint32_t first = firstParameter(s);
  const int64_t offset = apd.bindOffsetPtr ? *apd.bindOffsetPtr : 0;
  const uint32_t bindType = apd.bindType;

  // Everything about a parameter that does not change from row to row.
  thread_local std::vector<PARAM_PLAN> plans;
  // The vector keeps its memory from one execution to the next on the same thread, and resize does
  // not clear old entries. Each field must therefore be assigned below or left unread.
  plans.resize(count);
  CONV_CONTEXT context = conversionContext(s);
  for (uint32_t k = 0; k < count; ++k) {
    PARAM_PLAN& plan = plans[k];
    DESCRIPTOR_RECORD& a = *apd.columns.at(first + k);
    DESCRIPTOR_RECORD& i = *ipd.columns.at(first + k);
    plan.apd = &a;
    plan.ipd = &i;
    plan.parameter = first + k;
    plan.cType = a.type;
    plan.hostType = hostTypeForValue(i);
    // Under row-wise binding this is the row size, otherwise the bytes of the C type; a negative
    // length becomes 0 in the next step.
    const int64_t size = bindType ? int64_t{bindType} : cTypeOctetLength(i, a.type, a.iOctetLength_);
    plan.elementSize = size > 0 ? static_cast<uint64_t>(size) : 0;
    plan.dataStride = bindType ? bindType : plan.elementSize;
    plan.lengthStride = bindType ? bindType : sizeof(int64_t);
    plan.data = a.dataPtr ? static_cast<const uint8_t*>(a.dataPtr) + offset : nullptr;
    plan.indicator = a.indicatorPtr ? reinterpret_cast<const uint8_t*>(a.indicatorPtr) + offset : nullptr;
    plan.octets = a.piOctetLengthPtr_ ? reinterpret_cast<const uint8_t*>(a.piOctetLengthPtr_) + offset : nullptr;
    plan.bound = scanBound(a);
    plan.unit = a.type == SQL_C_WCHAR ? 2 : 1;
    plan.place = i.place;
    plan.hostLength = i.hostLength;
    // The order decides between overlapping cases. A NULL put at execution wins over everything
    // but output, and a collected value comes before the measured test, because a SQL_C_CHAR
    // parameter sent in pieces has its data in dataBuffer and not at the bound address.
    if (a.parameterType == SQL_PARAM_OUTPUT) plan.source = PARAM_PLAN::kOutput;
    else if (a.nullPut) plan.source = PARAM_PLAN::kNullPut;
    else if (isLocatorType(plan.hostType)) plan.source = PARAM_PLAN::kLocator;
    else if (a.flags & kRecordDataAtExecNext) plan.source = PARAM_PLAN::kCollected;
    else if (isMeasuredCType(a.type)) plan.source = PARAM_PLAN::kMeasured;
    else plan.source = PARAM_PLAN::kFixed;
    if (plan.source >= PARAM_PLAN::kCollected)
      plan.conversion = chooseParamConversion(&context, plan.cType, plan.hostType, &a, &i, plan.hostLength);
  }

  const bool detail = odbcTrace().isDetailOn();
  PARAM_PLAN* const plan0 = plans.data();
  for (uint32_t r = 0; r < rows; ++r) {
    // The indicators of all rows stand together, apart from the values. With three parameters, the
    // second parameter of row 2 has its indicator at byte 2 * 3 * 2 + 2 = 14.
    uint8_t* rowIndicators = indicators + uint64_t{r} * count * 2;
    uint8_t* row = rowArea + uint64_t{r} * s.recordLength;
    for (uint32_t k = 0; k < count; ++k) {
      const PARAM_PLAN& plan = plan0[k];
      if (plan.source == PARAM_PLAN::kOutput) continue;
      const int64_t v =
          plan.indicator ? loadUnaligned<int64_t>(plan.indicator + uint64_t{r} * plan.lengthStride) : 0;
      if (v == SQL_NULL_DATA || v == SQL_DEFAULT_PARAM || v == SQL_COLUMN_IGNORE || plan.source == PARAM_PLAN::kNullPut) {
        // The low 16 bits go out in big-endian order: SQL_NULL_DATA becomes 0xFFFF,
        // SQL_DEFAULT_PARAM 0xFFFB and SQL_COLUMN_IGNORE 0xFFFA. The value's bytes in the row are
        // not written.
        writeBE16(rowIndicators + 2 * k,
                  static_cast<uint16_t>(plan.source == PARAM_PLAN::kNullPut ? int64_t{SQL_NULL_DATA} : v));
        if (detail) TRACE_DETAIL(" --NULL data");
        continue;
      }
      uint8_t* target = row + plan.place;
      if (plan.source == PARAM_PLAN::kLocator) {
        // The locator is copied byte for byte, without the big-endian conversion that the
        // indicators get.
        std::memcpy(target, &plan.ipd->lobLocator, 4);
        continue;
      }
      const uint8_t* source = plan.data ? plan.data + uint64_t{r} * plan.dataStride : nullptr;
      uint64_t length = plan.elementSize;
      if (plan.source == PARAM_PLAN::kCollected) {
        // The collected bytes replace both the bound address and its length; if nothing was
        // collected, the value is empty and not NULL.
        source = plan.apd->dataBuffer.get();
        length = source ? plan.apd->ulDataLen_ : 0;
      } else if (plan.source == PARAM_PLAN::kMeasured) {
        length = measuredLength(plan, r, source);
      }
      // Set before the conversion so that a diagnostic raised in it can name the row and
      // parameter.
      context.position = DIAG_POSITION{r, static_cast<int32_t>(plan.parameter)};
      if (detail)
        TRACE_DETAIL("setParamValues-  Row:" << r << "  Param:" << plan.parameter << " --ConciseType: " << plan.cType
                                             << ", elementOffset: " << r * plan.dataStride << " --Sourcelen: "
                                             << length << ", Host length: " << plan.hostLength);
      uint64_t written = 0;
      uint32_t rc = convertParameterWith(plan.conversion, &context, source, target, length, plan.hostLength,
                                         plan.apd, plan.ipd, &written);
      if (rc) {
        // The failing row is counted as processed: an error at r = 2 reports 3. No later row is
        // converted.
        if (ipd.rowsProcessedPtr) *ipd.rowsProcessedPtr = uint64_t{r} + 1;
        return rc;
      }
    }
  }
  if (ipd.rowsProcessedPtr) *ipd.rowsProcessedPtr = rows;
  return 0;
}

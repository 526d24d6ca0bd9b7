// Result sets and fetch (module odbcfetch): SQLGetData of an ordinary
// column of the current row, in pieces. The position within the value is
// its IRD record's bytes delivered; a value is done once a piece took all
// that was left of it, and the call after that answers SQL_NO_DATA.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>

#include "convert/convdispatch.h"
#include "convert/convout.h"
#include "convert/convtypes.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/fetchpos.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch.h"
#include "statement/odbcfetch_inner.h"
#include "statement/odbcfetch_lob.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kNotSupported = 30058;
constexpr int32_t kSqlArdType = -99;
constexpr uint32_t kDebugTrimChar = 0x2000;

// The bytes of data a varying field holds, from its own length prefix and
// never more than its host length; a fixed field holds its host length.
uint64_t dataLength(const DESCRIPTOR_RECORD& ird, const uint8_t* field) {
  uint64_t n;
  switch (ird.hostType) {
    case kHostTypeVarchar:
    case kHostTypeLongVarchar:
    case kHostTypeRowid:
    case kHostTypeVarbinary:
    case kHostTypeDatalink:
    case kHostTypeUtf16Vargraphic:
      n = readBE16(field);
      break;
    case kHostTypeVargraphic:
    case kHostTypeLongVargraphic:
      n = uint64_t{readBE16(field)} * 2;
      break;
    case kHostTypeBlob:
    case kHostTypeClob:
    case kHostTypeXml:
      n = readBE32(field);
      if (ird.xmlFlags[1] || ird.xmlFlags[3]) n *= 2;
      break;
    case kHostTypeDbclob:
      n = uint64_t{readBE32(field)} * 2;
      break;
    default:
      return ird.hostLength;
  }
  return std::min<uint64_t>(n, ird.hostLength);
}

// The detail trace of one call, written on every way out.
class GetDataTrace {
 public:
  GetDataTrace(const STATEMENT_INFO& s, uint16_t column, const int16_t& cType, const void* target,
               const int64_t& bufferLength, const int64_t* indicator)
      : s_(s), column_(column), cType_(cType), target_(target), bufferLength_(bufferLength), indicator_(indicator) {}
  ~GetDataTrace() {
    if (!odbcTrace().isDetailOn()) return;
    TRACE_DETAIL("odbcGetData");
    TRACE_DETAIL("  Row: " << s_.fetch.currentRow << " Col: " << column_);
    TRACE_DETAIL("  ConciseType: " << cType_ << " (" << cTypeName(cType_) << ")");
    if (!indicator_) {
      TRACE_DETAIL("  Indicator/Length: NULL");
      return;
    }
    const int64_t value = *indicator_;
    if (value < 0) {
      TRACE_DETAIL("  Indicator/Length: " << value << " (" << lengthIndicatorName(value) << ")");
      return;
    }
    TRACE_DETAIL("  Indicator/Length: " << value << " VALID");
    if (!target_) return;
    const uint64_t shown = std::min<uint64_t>(static_cast<uint64_t>(value),
                                              bufferLength_ > 0 ? static_cast<uint64_t>(bufferLength_) : 0);
    const auto* bytes = static_cast<const uint8_t*>(target_);
    char hex[3 * 64 + 1] = {};
    for (uint64_t i = 0; i < shown && i < 64; ++i) std::snprintf(hex + 3 * i, 4, "%02X ", bytes[i]);
    TRACE_DETAIL("  Target: " << hex << (shown > 64 ? "..." : ""));
  }

 private:
  const STATEMENT_INFO& s_;
  uint16_t column_;
  const int16_t& cType_;
  const void* target_;
  const int64_t& bufferLength_;
  const int64_t* indicator_;
};

}  // namespace

uint32_t odbcGetData(STATEMENT_INFO& s, uint16_t column, int16_t cType, void* target, int64_t bufferLength,
                     int64_t* indicator) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.odbcGetData", &rc);
  GetDataTrace trace(s, column, cType, target, bufferLength, indicator);
  FETCH_POSITION& f = s.fetch;
  DESCRIPTOR_COLUMNS& columns = s.ird.columns;
  if (column == 0 || column > columns.count || column >= columns.slots()) return rc = raiseError(&s.diag, 30077);
  if (!target) return rc = raiseError(&s.diag, 30031);
  if (bufferLength < 0) return rc = raiseError(&s.diag, 30038);
  // A rowset of several rows has no row of its own for SQLGetData.
  if (f.rowsetSize > 1) return rc = raiseError(&s.diag, kNotSupported);
  if (!f.rowCurrent || f.currentRow >= f.rowsInBlock || !s.replies[0].resultData)
    return rc = raiseError(&s.diag, 30022);

  DESCRIPTOR_RECORD* ird = columns.at(column);
  const CONNECT_INFO& c = *s.connection;
  if (ird->bytesReturned == 0 && ird->conversionStatus) ird->conversionStatus->shiftState = 0;
  f.getDataRead = 1;

  // The record the value converts into: the resolved C type with its
  // defaults, or the column's ARD record for SQL_ARD_TYPE.
  DESCRIPTOR_RECORD local;
  const DESCRIPTOR_COLUMNS& ard = s.activeArd->columns;
  const DESCRIPTOR_RECORD* bound = column <= ard.count && column < ard.slots() ? ard.at(column) : nullptr;
  int32_t resolved;
  if (cType == kSqlArdType && bound && isSupportedCType(bound->type)) {
    static_cast<DESCRIPTOR_RECORD_FIELDS&>(local) = *bound;
    resolved = bound->type;
  } else {
    resolved = defaultCTypeForColumn(cType, ird, s.diag.odbc3, c.options.convertDateTimeToChar);
    local.type = static_cast<int16_t>(resolved);
    setRecordTypeDefaults(&local);
  }
  local.type = static_cast<int16_t>(resolved);
  local.ccsid = fetchApplicationCcsid(s, *ird, resolved);
  local.dataPtr = nullptr;
  struct Release {
    DESCRIPTOR_RECORD* r;
    ~Release() { releaseRecordBuffers(r); }
  } release{&local};
  const uint64_t width = cTypeCharWidth(resolved);

  const uint32_t row = f.currentRow;
  if (blockFieldIsNull(*ird, row)) {
    if (isDeliveredWhole(ird)) return answerNoData(s);
    const uint64_t zeroed = std::min<uint64_t>(width, static_cast<uint64_t>(bufferLength));
    for (uint64_t i = 0; i < zeroed; ++i) static_cast<uint8_t*>(target)[i] = 0;
    markDeliveredWhole(ird);
    if (!indicator) return rc = raiseError(&s.diag, 30078);
    *indicator = SQL_NULL_DATA;
    return rc;
  }
  if (isLocatorHostType(*ird))
    return rc = getLocatorData(s, ird, column, resolved, &local, blockField(s, *ird, column, row), target,
                               bufferLength, indicator);
  if (isDeliveredWhole(ird)) return answerNoData(s);

  const uint8_t* field = blockField(s, *ird, column, row);
  uint64_t sourceLength = ird->hostLength;
  const uint64_t maxLength = s.attributes.maxLength;
  if (maxLength && maxLength < sourceLength && isCharacterOrBinarySqlType(ird->type)) sourceLength = maxLength;
  // What the value holds: a varying field's own length; a CHAR field
  // without its trailing blanks while blanks are cut.
  uint64_t available = std::min<uint64_t>(dataLength(*ird, field), sourceLength);
  const bool trim = (ird->flags & kRecordTrimNames) || (c.options.debug & kDebugTrimChar) || c.trimTrailingBlanks;
  if (trim && ird->hostType == kHostTypeChar) available = trimTrailingBlanks(field, available, hostBlankFor(ird->ccsid));
  if (ird->bytesReturned > 0 && ird->bytesReturned >= available) return answerNoData(s);

  // Fixed-size C types are as long as their type, whatever BufferLength
  // said.
  const bool fixed = isFixedSizeCType(resolved);
  const uint64_t room = fixed ? cTypeOctetSize(resolved) : static_cast<uint64_t>(bufferLength);
  CONV_CONTEXT context = conversionContext(s);
  context.position = DIAG_POSITION{.row = 0, .column = column};
  uint64_t returned = 0;
  const uint32_t before = ird->bytesReturned;
  rc = convertFetchedValue(&context, ird->hostType, resolved, field, target, sourceLength, room, ird, &local,
                           &returned);
  if (rc) return rc;
  if (indicator) *indicator = static_cast<int64_t>(returned);
  // The value is done once its bytes are all delivered, or when a
  // conversion that takes no pieces fit the buffer.
  const bool noTotal = static_cast<int64_t>(returned) == SQL_NO_TOTAL;
  const bool fit = !noTotal && returned + width <= room;
  const bool whole = fixed || ird->bytesReturned >= available || (ird->bytesReturned == before && fit);
  if (whole && !isDeliveredWhole(ird)) markDeliveredWhole(ird);
  return rc;
}

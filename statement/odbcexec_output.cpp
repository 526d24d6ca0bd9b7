// Execution (module odbcexec): the output parameters of a CALL. After the
// execute the host sends the procedure's return value in the SQLCA
// (SQLERRD(1)) and every output and input/output value in one row of
// result data laid out as the parameter row; LOB outputs may come as
// locators, read with the retrieve-LOB request. The values go into the
// application's bound buffers through the fetch conversions.
//
// The row is checked before a value is read: one row of the marker
// descriptor's record length, one indicator per parameter sent, and every
// field with its length prefix inside the row.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>

#include "convert/convdispatch.h"
#include "convert/convtypes.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hostreply.h"
#include "statement/odbcdesc.h"
#include "statement/odbcexec.h"
#include "statement/odbcfetch_lob.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kBrokenReply = 30187;
constexpr uint32_t kSqlcaErrd1 = 102;
constexpr uint32_t kResultHead = 26;
constexpr int32_t kSqlArdType = -99;

uint32_t brokenRow(STATEMENT_INFO& s, const char* why) {
  TRACE_DETAIL("output parameter row refused: " << why);
  return raiseError(&s.diag, kBrokenReply);
}

// The bytes of the value behind a field's length prefix, by host type,
// never more than the parameter's host length; *prefix receives the
// prefix's own bytes.
uint64_t outputValueLength(const DESCRIPTOR_RECORD& ipd, const uint8_t* field, uint32_t* prefix) {
  const bool xmlDouble = ipd.xmlFlags[1] || ipd.xmlFlags[3];
  const bool xmlForm = std::any_of(ipd.xmlFlags, ipd.xmlFlags + 4, [](uint8_t f) { return f != 0; });
  uint64_t n;
  switch (ipd.hostType) {
    case kHostTypeVarchar:
    case kHostTypeLongVarchar:
    case kHostTypeVarbinary:
    case kHostTypeDatalink:
    case kHostTypeRowid:
      *prefix = 2;
      n = readBE16(field);
      break;
    case kHostTypeVargraphic:
    case kHostTypeLongVargraphic:
      *prefix = 2;
      n = uint64_t{readBE16(field)} * 2;
      break;
    case kHostTypeClob:
    case kHostTypeBlob:
      *prefix = 4;
      n = readBE32(field);
      break;
    case kHostTypeDbclob:
      *prefix = 4;
      n = uint64_t{readBE32(field)} * 2;
      break;
    case kHostTypeXml:
      if (!xmlForm) {
        *prefix = 0;
        return ipd.hostLength;
      }
      *prefix = 4;
      n = uint64_t{readBE32(field)} * (xmlDouble ? 2 : 1);
      break;
    default:
      *prefix = 0;
      return ipd.hostLength;
  }
  return std::min<uint64_t>(n, ipd.hostLength);
}

// The bytes of a field's length prefix.
uint32_t prefixBytesOf(const DESCRIPTOR_RECORD& ipd) {
  switch (ipd.hostType) {
    case kHostTypeVarchar:
    case kHostTypeLongVarchar:
    case kHostTypeVarbinary:
    case kHostTypeDatalink:
    case kHostTypeRowid:
    case kHostTypeVargraphic:
    case kHostTypeLongVargraphic:
      return 2;
    case kHostTypeClob:
    case kHostTypeBlob:
    case kHostTypeDbclob:
      return 4;
    case kHostTypeXml:
      return std::any_of(ipd.xmlFlags, ipd.xmlFlags + 4, [](uint8_t f) { return f != 0; }) ? 4 : 0;
    default:
      return 0;
  }
}

// Where an output value goes: the bound buffer of row 0 with its
// indicator and octet length (the bind offset applied).
struct OutputTarget {
  void* data = nullptr;
  int64_t* indicator = nullptr;
  int64_t* octets = nullptr;
};
OutputTarget targetOf(const DESCRIPTOR_RECORD& a, int64_t offset) {
  OutputTarget t;
  if (a.dataPtr) t.data = static_cast<uint8_t*>(a.dataPtr) + offset;
  if (a.indicatorPtr) t.indicator = reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(a.indicatorPtr) + offset);
  if (a.piOctetLengthPtr_)
    t.octets = reinterpret_cast<int64_t*>(reinterpret_cast<uint8_t*>(a.piOctetLengthPtr_) + offset);
  return t;
}
// The indicator first, then the length: when both are one buffer, the
// length stays.
void writeLengths(const OutputTarget& t, int64_t indicator, int64_t length) {
  if (t.indicator) *t.indicator = indicator;
  if (t.octets) *t.octets = length;
}

// The record a value converts into: the bound C type resolved from the
// host description, with the CCSID its character data takes.
int32_t prepareApplicationRecord(const STATEMENT_INFO& s, const DESCRIPTOR_RECORD& a, const DESCRIPTOR_RECORD& ipd,
                                 DESCRIPTOR_RECORD* local) {
  const CONNECT_INFO& c = *s.connection;
  static_cast<DESCRIPTOR_RECORD_FIELDS&>(*local) = a;
  int32_t cType = a.type;
  if (cType == SQL_C_DEFAULT || cType == kSqlArdType) {
    cType = defaultCTypeForColumn(cType, &ipd, s.diag.odbc3, c.options.convertDateTimeToChar);
    local->type = static_cast<int16_t>(cType);
    setRecordTypeDefaults(local);
  }
  local->type = static_cast<int16_t>(cType);
  local->ccsid = cType == SQL_C_WCHAR  ? 1202
                 : cType == SQL_C_CHAR ? static_cast<uint16_t>(s.clientCodePage)
                                       : 0;
  local->dataPtr = nullptr;
  return cType;
}

uint64_t bufferLengthOf(const DESCRIPTOR_RECORD& a, const DESCRIPTOR_RECORD& ipd, int32_t cType) {
  if (isFixedSizeCType(cType)) return cTypeOctetSize(cType);
  if (a.iOctetLength_ == -1) return ipd.hostLength;
  return a.iOctetLength_ > 0 ? static_cast<uint64_t>(a.iOctetLength_) : 0;
}

}  // namespace

uint32_t checkCallReply(STATEMENT_INFO& s) {
  const HOST_REPLY& r = s.replies[0];
  const bool returnValue = (s.parserFlags & kParseReturnValue) != 0;
  const bool others = parameterCount(s) > 0;
  if ((returnValue && !r.sqlca) || (others && !r.resultData)) {
    TRACE_DETAIL("Expected result data and/or SQLCA param but it was not present!");
    releaseReply(&s.replies[0]);
    return raiseError(&s.diag, kBrokenReply);
  }
  return 0;
}

uint32_t prmOutput(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  if (s.markerCount == 0) return rc;
  const HOST_REPLY& r = s.replies[0];
  DESCRIPTOR_INFO& apd = *s.activeApd;
  DESCRIPTOR_INFO& ipd = *s.activeIpd;
  const int64_t offset = apd.bindOffsetPtr ? *apd.bindOffsetPtr : 0;
  const bool returnValue = (s.parserFlags & kParseReturnValue) != 0;
  const uint32_t last = std::min({s.markerCount, apd.columns.count, ipd.columns.count});
  CONV_CONTEXT context = conversionContext(s);

  // The return value: SQLERRD(1), an INTEGER.
  if (returnValue && last >= 1 && r.sqlca && apd.columns.at(1)->dataPtr) {
    DESCRIPTOR_RECORD& a = *apd.columns.at(1);
    DESCRIPTOR_RECORD& i = *ipd.columns.at(1);
    DESCRIPTOR_RECORD local;
    const int32_t cType = prepareApplicationRecord(s, a, i, &local);
    const OutputTarget t = targetOf(a, offset);
    context.position = DIAG_POSITION{.row = 0, .column = 1};
    i.bytesReturned = 0;
    i.deliveredWhole = 0;
    uint64_t returned = 0;
    rc = convertFetchedValue(&context, kHostTypeInteger, cType, r.sqlca + kSqlcaErrd1, t.data, 4,
                             bufferLengthOf(a, i, cType), &i, &local, &returned);
    releaseRecordBuffers(&local);
    if (rc) return rc;
    writeLengths(t, 0, static_cast<int64_t>(returned));
  }

  const uint32_t first = firstParameter(s);
  const uint32_t count = parameterCount(s);
  if (count == 0 || !r.resultData) return rc;
  // The row: one row of the descriptor's record length, one indicator
  // per parameter sent.
  const uint8_t* item = r.resultData;
  const uint64_t ll = itemLength(item);
  if (ll < kResultHead) return brokenRow(s, "short item");
  const uint32_t rows = readBE32(item + 10);
  const uint16_t columns = readBE16(item + 14);
  const uint16_t indicatorSize = readBE16(item + 16);
  const uint32_t rowLength = readBE32(item + 22);
  if (rows != 1 || rowLength != s.recordLength || (indicatorSize != 0 && indicatorSize != 2) ||
      (indicatorSize != 0 && columns != count))
    return brokenRow(s, "row unlike the parameters");
  const uint64_t rowAt = kResultHead + uint64_t{indicatorSize} * columns;
  if (rowAt + rowLength > ll) return brokenRow(s, "row past the item");
  const uint8_t* row = item + rowAt;

  for (uint32_t p = first; p <= last; ++p) {
    DESCRIPTOR_RECORD& a = *apd.columns.at(p);
    DESCRIPTOR_RECORD& i = *ipd.columns.at(p);
    if (a.parameterType != SQL_PARAM_OUTPUT && a.parameterType != SQL_PARAM_INPUT_OUTPUT) continue;
    if (!a.dataPtr) continue;
    const uint32_t k = p - first;
    const OutputTarget t = targetOf(a, offset);
    context.position = DIAG_POSITION{.row = 0, .column = static_cast<int32_t>(p)};
    if (indicatorSize != 0 && readBE16(item + kResultHead + 2 * uint64_t{k}) == 0xFFFF) {
      if (t.octets) *t.octets = 0;
      if (t.indicator) *t.indicator = SQL_NULL_DATA;
      continue;
    }
    // The field's length prefix (or a locator's handle) lies in the row.
    const uint32_t head = isLocatorHostType(i) ? 4 : prefixBytesOf(i);
    if (uint64_t{i.place} + head > rowLength) return brokenRow(s, "field past the row");
    const uint8_t* field = row + i.place;
    DESCRIPTOR_RECORD local;
    const int32_t cType = prepareApplicationRecord(s, a, i, &local);
    struct Release {
      DESCRIPTOR_RECORD* r;
      ~Release() { releaseRecordBuffers(r); }
    } release{&local};
    const uint64_t bufferLength = bufferLengthOf(a, i, cType);
    TRACE_DETAIL("prmOutput-  Row:" << 0 << "  Param:" << p << " --ConciseType: " << cType
                                    << ", piOctetLengthPtr_: " << static_cast<const void*>(t.octets)
                                    << " --Target:" << t.data);
    uint64_t returned = 0;
    if (isLocatorHostType(i)) {
      uint32_t locator;
      std::memcpy(&locator, field, 4);
      bool empty = false;
      if ((rc = readWholeLocatorValue(s, &i, p, locator, cType, &local, t.data, bufferLength, &returned, &empty)) !=
          0)
        return rc;
      // An empty LOB leaves the buffer and its lengths as they were.
      if (empty) continue;
      writeLengths(t, 0, static_cast<int64_t>(returned));
      continue;
    }
    uint32_t prefix = 0;
    const uint64_t length = outputValueLength(i, field, &prefix);
    if (i.place + uint64_t{prefix} + length > rowLength) return brokenRow(s, "value past the row");
    i.bytesReturned = 0;
    i.deliveredWhole = 0;
    rc = convertFetchedValue(&context, i.hostType, cType, field, t.data, length, bufferLength, &i, &local, &returned);
    i.bytesReturned = 0;
    i.deliveredWhole = 0;
    if (rc) return rc;
    writeLengths(t, 0, static_cast<int64_t>(returned));
  }
  return rc;
}

// Data at execution (module odbcexec): the parameters whose values the
// application sends in pieces with SQLParamData and SQLPutData after an
// execute answered SQL_NEED_DATA.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>
#include <new>

#include "convert/convtypes.h"
#include "core/trace.h"
#include "statement/odbcdesc.h"
#include "statement/odbcexec.h"
#include "statement/odbcsql.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kMsgOutOfSequence = 30032;
constexpr uint64_t kCollectLimit = 2147483647;
constexpr uint32_t kFirstPieceBytes = 1024;

int64_t bindOffsetOf(const STATEMENT_INFO& s) {
  return s.activeApd->bindOffsetPtr ? *s.activeApd->bindOffsetPtr : 0;
}

uint32_t refuse(STATEMENT_INFO& s, uint32_t number, int32_t parameter) {
  postErrorAt(&s.diag, DIAG_POSITION{DIAG_POSITION::kNoRow, parameter}, number);
  return number;
}

// Bytes of NUL-terminated text: single bytes, or two-byte units for
// SQL_C_WCHAR.
uint64_t terminatedBytes(const void* data, bool wide) {
  if (!wide) return std::strlen(static_cast<const char*>(data));
  const uint8_t* p = static_cast<const uint8_t*>(data);
  uint64_t n = 0;
  while ((p[n] | p[n + 1]) != 0) n += 2;
  return n;
}

// Appends a piece to the parameter's collected data, with room for a
// terminator as wide as the C type's character after it. The buffer grows
// by at least half again, so that many small pieces are not copied over
// and over. False when no memory was left (the collected data is freed).
bool appendPiece(DESCRIPTOR_RECORD& a, const void* data, uint64_t length, uint64_t terminator) {
  const uint64_t need = a.ulDataLen_ + length + terminator;
  if (!a.dataBuffer || need > a.dataBufferSize) {
    uint64_t size = a.dataBuffer ? std::max<uint64_t>(need, uint64_t{a.dataBufferSize} * 3 / 2)
                                 : std::max<uint64_t>(need, kFirstPieceBytes);
    size = std::min<uint64_t>(size, kCollectLimit + terminator);
    std::unique_ptr<uint8_t[]> grown(new (std::nothrow) uint8_t[size]);
    if (!grown) {
      a.dataBuffer.reset();
      a.dataBufferSize = 0;
      a.ulDataLen_ = 0;
      return false;
    }
    if (a.dataBuffer && a.ulDataLen_) std::memcpy(grown.get(), a.dataBuffer.get(), a.ulDataLen_);
    a.dataBuffer = std::move(grown);
    a.dataBufferSize = static_cast<uint32_t>(size);
  }
  if (length) std::memcpy(a.dataBuffer.get() + a.ulDataLen_, data, length);
  std::memset(a.dataBuffer.get() + a.ulDataLen_ + length, 0, terminator);
  a.ulDataLen_ += static_cast<uint32_t>(length);
  return true;
}

// The IPD record of parameter p when the host described it as a LOB
// locator, else none.
DESCRIPTOR_RECORD* locatorParameter(STATEMENT_INFO& s, uint32_t p) {
  DESCRIPTOR_INFO& ipd = *s.activeIpd;
  if (p > ipd.columns.count || p >= ipd.columns.slots()) return nullptr;
  DESCRIPTOR_RECORD* i = ipd.columns.at(p);
  return isLocatorHostType(*i) ? i : nullptr;
}

// Bytes at the end of a piece of text that begin a character only the
// next piece completes: a UTF-8 sequence cut short, half a UTF-16 unit, a
// lone high surrogate. They wait for the next piece, so that an
// application may cut its pieces anywhere.
uint64_t openCharacterTail(const uint8_t* p, uint64_t n, int16_t cType, uint32_t codePage) {
  if (cType == SQL_C_WCHAR) {
    uint64_t tail = n & 1;
    const uint64_t whole = n - tail;
    if (whole >= 2) {
      const auto unit = static_cast<uint16_t>(p[whole - 2] | p[whole - 1] << 8);
      if (unit >= 0xD800 && unit <= 0xDBFF) tail += 2;
    }
    return tail;
  }
  if (cType != SQL_C_CHAR || codePage != 1208) return 0;
  for (uint64_t k = 1; k <= 3 && k <= n; ++k) {
    const uint8_t b = p[n - k];
    if ((b & 0xC0) == 0x80) continue;
    const uint64_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    return length > k ? k : 0;
  }
  return 0;
}

// One piece into the parameter's locator after what went before it
// (ulDataLen_ holds the offset in the LOB's units). A character the piece
// leaves open is kept in the record's data buffer (dataBufferSize bytes of
// it) until the next piece or the execution.
uint32_t putLocatorPiece(STATEMENT_INFO& s, DESCRIPTOR_RECORD& a, DESCRIPTOR_RECORD& i, const uint8_t* data,
                         uint64_t length) {
  const uint32_t carried = a.dataBuffer ? a.dataBufferSize : 0;
  std::unique_ptr<uint8_t[]> joined;
  const uint8_t* piece = data;
  uint64_t n = length;
  if (carried) {
    joined.reset(new (std::nothrow) uint8_t[carried + length]);
    if (!joined) return refuse(s, 30027, s.dataAtExecParameter);
    std::memcpy(joined.get(), a.dataBuffer.get(), carried);
    if (length) std::memcpy(joined.get() + carried, data, length);
    piece = joined.get();
    n += carried;
  }
  const uint64_t tail = openCharacterTail(piece, n, a.type, s.clientCodePage);
  if (n - tail > 0 || n == 0) {
    uint32_t units = 0;
    if (uint32_t rc = writeLOBData(s, &s.replies[1], piece, n - tail, a.ulDataLen_, &a, &i, &units)) return rc;
    a.ulDataLen_ += units;
  }
  if (tail) {
    if (!a.dataBuffer) a.dataBuffer.reset(new (std::nothrow) uint8_t[8]);
    if (!a.dataBuffer) return refuse(s, 30027, s.dataAtExecParameter);
    std::memmove(a.dataBuffer.get(), piece + n - tail, tail);
  }
  a.dataBufferSize = static_cast<uint32_t>(tail);
  return 0;
}

}  // namespace

uint32_t handlePMLocator(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcexec.handlePMLocator", &rc);
  DESCRIPTOR_INFO& apd = *s.activeApd;
  const int64_t offset = bindOffsetOf(s);
  const uint32_t last = std::min(s.markerCount, apd.columns.count);
  for (uint32_t p = firstParameter(s); p <= last; ++p) {
    DESCRIPTOR_RECORD* i = locatorParameter(s, p);
    DESCRIPTOR_RECORD& a = *apd.columns.at(p);
    // Values streamed with SQLPutData are in the locator already; outputs
    // come back from the host.
    if (!i || i->parameterType == SQL_PARAM_OUTPUT || a.parameterType == SQL_PARAM_OUTPUT) continue;
    if (a.fOctetLenSetByDriver_) {
      // What the last piece left open goes now, and fails as the broken
      // character it is.
      if (a.dataBuffer && a.dataBufferSize) {
        uint32_t units = 0;
        rc = writeLOBData(s, &s.replies[1], a.dataBuffer.get(), a.dataBufferSize, a.ulDataLen_, &a, i, &units);
        a.dataBufferSize = 0;
        if (rc) return rc;
      }
      continue;
    }
    if (a.nullPut || !a.dataPtr) continue;
    const int64_t* indicator = a.indicatorPtr ? reinterpret_cast<const int64_t*>(
                                                    reinterpret_cast<const uint8_t*>(a.indicatorPtr) + offset)
                                              : nullptr;
    TRACE_DETAIL("Indicator: " << (indicator ? *indicator : 0) << ", Octet Len: " << a.iOctetLength_);
    if (indicator && *indicator == SQL_NULL_DATA) continue;
    const void* source = static_cast<const uint8_t*>(a.dataPtr) + offset;
    uint64_t length = 0;
    if (!setLenBasedOffIndPtr(a, &length, 0, source, offset, apd.bindType)) {
      TRACE_DETAIL("setLenBasedOffIndPtr returned false");
      const int64_t n = cTypeOctetLength(*i, a.type, a.iOctetLength_);
      length = n > 0 ? static_cast<uint64_t>(n) : 0;
    }
    TRACE_DETAIL("ulActualDataLen: " << length);
    uint32_t units = 0;
    if ((rc = writeLOBData(s, &s.replies[1], source, length, 0, &a, i, &units)) != 0) return rc;
  }
  return rc;
}

uint32_t nextDataAtExecParam(STATEMENT_INFO& s, void** token) {
  DESCRIPTOR_INFO& apd = *s.activeApd;
  const int32_t current = s.dataAtExecParameter;
  if (current > 0 && !(apd.columns.at(current)->flags & kRecordDataAtExec))
    return refuse(s, kMsgOutOfSequence, current);
  // The parameters validation flagged as sent at execution, in order.
  const uint32_t last = std::min(s.markerCount, apd.columns.count);
  for (uint32_t p = current > 0 ? static_cast<uint32_t>(current) + 1 : 1; p <= last; ++p) {
    DESCRIPTOR_RECORD& a = *apd.columns.at(p);
    if (!(a.flags & kRecordDataAtExecNext)) continue;
    s.dataAtExecParameter = static_cast<int16_t>(p);
    s.dataAtExecPhase = 2;
    *token = static_cast<uint8_t*>(a.dataPtr) + bindOffsetOf(s);
    a.ulDataLen_ = 0;
    s.diag.flags |= kDiagNeedData | kDiagRecords;
    return 0;
  }
  *token = nullptr;
  return 0;
}

uint32_t setDataAtExecLengths(STATEMENT_INFO& s) {
  DESCRIPTOR_INFO& apd = *s.activeApd;
  const int64_t offset = bindOffsetOf(s);
  for (uint32_t p = std::min(s.markerCount, apd.columns.count); p >= 1; --p) {
    DESCRIPTOR_RECORD& a = *apd.columns.at(p);
    if (!(a.flags & kRecordDataAtExecNext)) continue;
    if (uint32_t rc = setBufLen(a, &s.diag, p, offset)) return rc;
  }
  return 0;
}

uint32_t putData(STATEMENT_INFO& s, const void* data, int64_t length) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcexec.putData", &rc);
  const int32_t p = s.dataAtExecParameter;
  if (s.state < kStmtExecuted || s.dataAtExecPhase != 2 || p < 1)
    return rc = raiseError(&s.diag, kMsgOutOfSequence);
  DESCRIPTOR_RECORD& a = *s.activeApd->columns.at(static_cast<uint32_t>(p));
  const bool fixed = isFixedSizeCType(a.type);
  if (data) {
    if (fixed) length = static_cast<int64_t>(cTypeOctetSize(a.type));
    else if (length < 0 && length != SQL_NTS && length != SQL_NULL_DATA) return rc = refuse(s, 30038, p);
  } else if (length == 0) {
    length = SQL_NULL_DATA;
  } else if (length != SQL_NULL_DATA) {
    return rc = refuse(s, 30031, p);
  }
  if (a.flags & kRecordDataAtExec) {
    if (length == SQL_NULL_DATA) return rc = refuse(s, 30144, p);
    if (fixed) return rc = refuse(s, 30018, p);
  }
  if (a.nullPut) return rc = refuse(s, 30144, p);
  if (length == SQL_NULL_DATA) {
    a.nullPut = 1;
    a.flags |= kRecordDataAtExec;
    return rc;
  }
  if (length == SQL_NTS) length = static_cast<int64_t>(terminatedBytes(data, a.type == SQL_C_WCHAR));
  if (uint64_t{a.ulDataLen_} + static_cast<uint64_t>(length) > kCollectLimit) return rc = refuse(s, 30124, p);
  // A parameter the host described as a LOB locator takes its pieces
  // straight into the locator, one after the other; nothing of it is kept
  // and nothing is written again at the execution.
  if (DESCRIPTOR_RECORD* i = locatorParameter(s, static_cast<uint32_t>(p))) {
    if ((rc = putLocatorPiece(s, a, *i, static_cast<const uint8_t*>(data), static_cast<uint64_t>(length))) != 0)
      return rc;
    a.fOctetLenSetByDriver_ = 1;
    a.flags |= kRecordDataAtExec;
    return rc;
  }
  // Character data keeps a terminator as wide as its character after it.
  const uint64_t terminator = (a.flags & kRecordCharCType) ? cTypeCharWidth(a.type) : 0;
  if (!appendPiece(a, data, static_cast<uint64_t>(length), terminator)) return rc = refuse(s, 30027, p);
  TRACE_DETAIL("Indicator: " << (a.indicatorPtr ? *a.indicatorPtr : 0)
                             << ", Octet Len: " << (a.piOctetLengthPtr_ ? *a.piOctetLengthPtr_ : 0));
  if (a.ulDataLen_ > 0) {
    a.iOctetLength_ = a.ulDataLen_;
    a.fOctetLenSetByDriver_ = 1;
  } else {
    TRACE_DETAIL("We didn't set octet length, ulDataLen_: " << a.ulDataLen_);
  }
  a.flags |= kRecordDataAtExec;
  return rc;
}

void endDataAtExecution(STATEMENT_INFO& s) {
  DESCRIPTOR_INFO& apd = *s.activeApd;
  for (uint32_t p = 1; p <= std::min(s.markerCount, apd.columns.count); ++p) {
    DESCRIPTOR_RECORD& a = *apd.columns.at(p);
    a.dataBuffer.reset();
    a.dataBufferSize = 0;
    a.ulDataLen_ = 0;
    a.nullPut = 0;
    a.flags &= ~kRecordDataAtExec;
  }
  s.dataAtExecPhase = 0;
  s.dataAtExecParameter = -1;
  s.state = stateWithoutExecution(s);
}

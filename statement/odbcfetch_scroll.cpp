// Result sets and fetch (module odbcfetch): scrolling. SQLFetchScroll and
// SQLExtendedFetch return the rowset at an orientation; a scrollable
// cursor's host cursor is moved with positioning FETCHes that return no
// rows, then one FETCH returns the rowset as a block. The driver keeps no
// earlier blocks: a scroll back asks the host again.
//
// The host cursor stands before the first row (position 0), on a row
// (after a block: its last row), or after the last row; a positioning
// request whose target lies outside the rows parks it before or after and
// answers SQLCODE 100.
#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "statement/fetchpos.h"
#include "statement/odbcfetch.h"
#include "statement/odbcfetch_inner.h"
#include "statement/odbcsql.h"
#include "statement/stmtinfo.h"

namespace {

// Host FETCH orientations (code point 0x380E).
enum : uint16_t {
  kHostNext = 0x0000,
  kHostLast = 0x0003,
  kHostBeforeFirst = 0x0004,
  kHostAfterLast = 0x0005,
  kHostRelative = 0x0007,
  kHostAbsolute = 0x0008,
};

constexpr uint32_t kNotScrollable = 30156;
constexpr uint32_t kDebugQuietRc420 = 0x200;

// What one positioning request did.
enum class Positioned { Done, Ended, Failed };

Positioned positionHostCursor(STATEMENT_INFO& s, uint16_t orientation, int32_t offset, uint32_t* failure) {
  const uint32_t rc = scrollFetchRequest(s, orientation, offset);
  if (rc == 0) return Positioned::Done;
  if (rc == kHostError) {
    if (s.lastErrorClass == 1 && s.lastReturnCode == 100) return Positioned::Ended;
    if (s.lastReturnCode < 0) {
      *failure = raiseHostError(&s.diag);
      return Positioned::Failed;
    }
    postHostWarning(&s.diag);
    return Positioned::Done;
  }
  *failure = rc;
  return Positioned::Failed;
}

// The cursor name as the statement's requests carry it.
void addCursorName(STATEMENT_INFO& s) {
  const BoundedStr& name = s.cursorNameSent.length() ? static_cast<const BoundedStr&>(s.cursorNameSent)
                                                      : static_cast<const BoundedStr&>(s.cursorName);
  addTextParam(s, 0x380B, name.text(), name.length(), false);
}

// While each block holds one row, the rowset of a positioned fetch is one
// row; the statement's own comes back on every way out.
class SingleRowRowset {
 public:
  SingleRowRowset(FETCH_POSITION& f, bool active) : f_(f), saved_(f.rowsetSize), active_(active) {
    if (active_) f_.rowsetSize = 1;
  }
  ~SingleRowRowset() {
    if (active_) f_.rowsetSize = saved_;
  }

 private:
  FETCH_POSITION& f_;
  uint32_t saved_;
  bool active_;
};

bool rowCountKnown(const STATEMENT_INFO& s) {
  return isRowCountKnown(s) && s.rowCount != 0 && s.rowCount != 0xFFFFFFFFu;
}

// The result at an orientation: no rows there.
uint32_t noRow(STATEMENT_INFO& s) {
  recordNoRow(s);
  return kHostError;
}

// Where the host cursor is parked when a fetch found no rows: before the
// first row going backwards, after the last going forwards.
bool parksBefore(const FETCH_POSITION& f) {
  switch (f.orientation) {
    case SQL_FETCH_FIRST:
    case SQL_FETCH_LAST:
    case SQL_FETCH_PRIOR:
      return true;
    case SQL_FETCH_ABSOLUTE:
    case SQL_FETCH_RELATIVE:
      return f.offset < 1;
    default:
      return false;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// Positioning and block fetch
// ---------------------------------------------------------------------------

// The blocking of a FETCH: the block sizing decides rows or bytes.
uint32_t addBlocking(STATEMENT_INFO& s, uint16_t orientation) {
  rowsPerBlock(s, orientation, s.multiBlockFetch ? s.fetch.rowsBoundAcross : 0);
  if (s.fetch.blockBytes) {
    addByteParam(s, 0x3833, 0xE8);
    addLongParam(s, 0x3834, byteSwap32(s.fetch.blockBytes));
  } else {
    addLongParam(s, 0x380C, byteSwap32(s.fetch.rowsPerBlock));
  }
  return 0;
}


uint32_t scrollFetchRequest(STATEMENT_INFO& s, uint16_t orientation, int32_t offset) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.scrollFetchRequest", &rc);
  if (!isScrollable(s)) return rc = kNotScrollable;
  releaseReply(&s.replies[0]);
  if ((rc = startRequest(s, kServerSql, kReqFetch, kReplyWanted | kReplySqlca)) != 0) return rc;
  setRequestBlockHandles(s, true, true);
  if (orientation == kHostRelative || orientation == kHostAbsolute) {
    uint8_t value[6];
    writeBE16(value, orientation);
    writeBE32(value + 2, static_cast<uint32_t>(offset));
    addRawParam(s, 0x380E, value, sizeof value);
  } else {
    addShortParam(s, 0x380E, byteSwap16(orientation));
  }
  addLongParam(s, 0x380C, byteSwap32(1));
  addCursorName(s);
  HOST_REPLY& r = s.replies[0];
  if ((rc = sendAndReceive(s, &r)) != 0) return rc;
  recordReplyClass(s, r);
  if (r.errorClass != 0) rc = kHostError;
  return rc;
}

uint32_t scrollFetchBlock(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.scrollFetchBlock", &rc);
  FETCH_POSITION& f = s.fetch;
  const CONNECT_INFO& c = *s.connection;
  const uint32_t usedRows = f.rowsInBlock;
  const int32_t k = f.offset;
  const uint16_t o = f.orientation;
  recycleReply(s, &s.replies[0]);
  f.rowsInBlock = 0;
  f.position = 0;

  // A forward-only cursor that is read-only goes forward only.
  const bool readOnly = s.attributes.concurrency == SQL_CONCUR_READ_ONLY || s.readOnlyCursor;
  if (!isScrollable(s) && readOnly && o != SQL_FETCH_NEXT && !(o == SQL_FETCH_FIRST && f.scrollPosition == 0))
    return rc = raiseError(&s.diag, 30053);
  if (f.rowsetSize == 0) return rc = noRow(s);
  SingleRowRowset single(f, s.fetch.oneRowPerBlock != 0);
  const int64_t R = f.rowsetSize;
  const int64_t B = usedRows;

  // Each move ends the call on a failure; `resetOnFailure` marks the moves
  // after which the next call starts from the beginning of the result.
  uint32_t failure = 0;
  auto moveCursor = [&](uint16_t orientation, int64_t offset, bool resetOnFailure) {
    const int32_t o32 = offset < INT32_MIN ? INT32_MIN : offset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(offset);
    Positioned m = positionHostCursor(s, orientation, o32, &failure);
    if (m == Positioned::Failed && resetOnFailure) f.scrollPosition = kScrollBefore;
    return m;
  };
  bool absoluteBlock = false;
  switch (o) {
    case SQL_FETCH_NEXT:
      if (f.scrollPosition == kScrollAfter) {
        f.atFirstRowset = 0;
        return rc = noRow(s);
      }
      f.atFirstRowset = f.scrollPosition == kScrollBefore;
      break;
    case SQL_FETCH_FIRST:
      if (f.scrollPosition != kScrollBefore && moveCursor(kHostBeforeFirst, 1, false) == Positioned::Failed) return rc = failure;
      f.atFirstRowset = 1;
      break;
    case SQL_FETCH_LAST: {
      f.atFirstRowset = 0;
      Positioned m = moveCursor(kHostLast, 1, false);
      if (m != Positioned::Done) {
        f.scrollPosition = kScrollAfter;
        return rc = m == Positioned::Failed ? failure : noRow(s);
      }
      m = moveCursor(kHostRelative, -R, false);
      if (m == Positioned::Failed) return rc = failure;
      if (m == Positioned::Ended) {
        // The whole result is the last rowset.
        f.scrollPosition = kScrollBefore;
        f.atFirstRowset = 1;
      }
      break;
    }
    case SQL_FETCH_PRIOR: {
      if (f.scrollPosition == kScrollBefore) return rc = noRow(s);
      if (f.scrollPosition == kScrollAfter) {
        Positioned m = moveCursor(kHostRelative, -(R + 1), false);
        if (m == Positioned::Failed) return rc = failure;
        f.atFirstRowset = m == Positioned::Ended;
        break;
      }
      if (f.atFirstRowset) {
        f.scrollPosition = kScrollBefore;
        return rc = noRow(s);
      }
      Positioned m = moveCursor(kHostRelative, 1 - B - R, false);
      if (m == Positioned::Failed) return rc = failure;
      if (m == Positioned::Ended) {
        // Fewer rows before than a rowset: the first rowset, with a warning.
        if (moveCursor(kHostBeforeFirst, 1, false) == Positioned::Failed) return rc = failure;
        f.atFirstRowset = 1;
        postWarning(&s.diag, kNotScrollable);
      } else {
        m = moveCursor(kHostRelative, -1, false);
        if (m == Positioned::Failed) return rc = failure;
        f.atFirstRowset = m == Positioned::Ended;
      }
      break;
    }
    case SQL_FETCH_ABSOLUTE:
      if (k == 0) {
        f.scrollPosition = kScrollBefore;
        f.atFirstRowset = 0;
        return rc = noRow(s);
      }
      if (k < 0) {
        f.atFirstRowset = 0;
        if (moveCursor(kHostLast, 1, false) == Positioned::Failed) return rc = failure;
        Positioned m = moveCursor(kHostRelative, int64_t{k} + 1, true);
        if (m == Positioned::Failed) return rc = failure;
        if (m == Positioned::Ended) {
          f.scrollPosition = kScrollBefore;
          return rc = noRow(s);
        }
        if (moveCursor(kHostRelative, -1, true) == Positioned::Failed) return rc = failure;
        break;
      }
      f.atFirstRowset = k == 1;
      if (isRowCountKnown(s)) {
        absoluteBlock = true;
      } else {
        if (f.scrollPosition != kScrollBefore && moveCursor(kHostBeforeFirst, 1, false) == Positioned::Failed) return rc = failure;
        if (k >= 2) moveCursor(kHostRelative, int64_t{k} - 1, false);
      }
      break;
    case SQL_FETCH_RELATIVE:
      if (f.scrollPosition == kScrollBefore) {
        f.atFirstRowset = 0;
        if (k < 1) return rc = noRow(s);
        if (isRowCountKnown(s)) absoluteBlock = true;
        else if (k >= 2 && moveCursor(kHostRelative, int64_t{k} - 1, false) == Positioned::Failed) return rc = failure;
      } else if (f.scrollPosition == kScrollAfter) {
        f.atFirstRowset = 0;
        if (k >= 0) return rc = noRow(s);
        Positioned m = moveCursor(kHostRelative, k, true);
        if (m == Positioned::Failed) return rc = failure;
        if (m == Positioned::Ended) {
          f.scrollPosition = kScrollBefore;
          return rc = noRow(s);
        }
        m = moveCursor(kHostRelative, -1, true);
        if (m == Positioned::Failed) return rc = failure;
        f.atFirstRowset = m == Positioned::Ended;
      } else if (k < 0) {
        if (f.atFirstRowset) {
          f.scrollPosition = kScrollBefore;
          return rc = noRow(s);
        }
        Positioned m = moveCursor(kHostRelative, int64_t{k} - B + 1, true);
        if (m == Positioned::Failed) return rc = failure;
        if (m == Positioned::Ended) {
          if (R < -int64_t{k}) {
            f.scrollPosition = kScrollBefore;
            return rc = noRow(s);
          }
          f.atFirstRowset = 1;
          postWarning(&s.diag, kNotScrollable);
        }
        m = moveCursor(kHostRelative, -1, true);
        if (m == Positioned::Failed) return rc = failure;
        if (m == Positioned::Ended) f.atFirstRowset = 1;
      } else {
        f.atFirstRowset = 0;
        if (k != B) {
          Positioned m = moveCursor(kHostRelative, int64_t{k} - B, false);
          if (m == Positioned::Failed) return rc = failure;
          if (m == Positioned::Ended && k != 0) {
            f.scrollPosition = kScrollAfter;
            return rc = noRow(s);
          }
        }
      }
      break;
    default:
      break;
  }

  // The block: one rowset from where the host cursor stands, or from the
  // absolute row when the result's size is known.
  f.scrollPosition = kScrollOnRows;
  const uint32_t bitmap = kReplyWanted | kReplyResultData | (c.options.vexSqlStates ? uint32_t{kReplySqlca} : 0u);
  if ((rc = startRequest(s, kServerSql, kReqFetch, bitmap)) != 0) return rc;
  setRequestBlockHandles(s, true, false);
  addBlocking(s, o);
  uint8_t where[6];
  writeBE16(where, absoluteBlock ? kHostAbsolute : kHostNext);
  writeBE32(where + 2, static_cast<uint32_t>(k));
  addRawParam(s, 0x380E, where, absoluteBlock ? 6 : 2);
  addCursorName(s);
  HOST_REPLY& r = s.replies[0];
  if ((rc = sendAndReceive(s, &r)) != 0) return rc;
  recordReplyClass(s, r);

  if (r.errorClass == 1 && r.returnCode == 100) {
    if (o == SQL_FETCH_NEXT || (o == SQL_FETCH_ABSOLUTE && k > 0)) f.scrollPosition = kScrollAfter;
    return rc = kHostError;
  }
  if (absoluteBlock && rowCountKnown(s) && s.rowCount < static_cast<uint32_t>(k)) {
    f.scrollPosition = kScrollAfter;
    return rc = noRow(s);
  }
  const bool endOfData = noteBlockReplyEnd(s, r);
  if (r.errorClass != 0) rc = kHostError;
  if (r.returnCode >= 0 && r.resultData) {
    if (r.returnCode > 0 && !endOfData && !isEndOfResult(s)) postHostWarning(&s.diag);
    if (uint32_t arrived = blockArrived(s)) return rc = arrived;
    rc = 0;
  }
  // A forward-only block shorter than asked for: the rowset is completed
  // from further blocks.
  if (!isScrollable(s) && r.errorClass == 0 && r.returnCode == 0 && r.resultData && f.rowsetSize != 1 &&
      f.rowsInBlock < s.fetch.rowsPerBlock)
    s.multiBlockFetch = 1;
  return rc;
}

uint32_t fetchBlockIfNeeded(STATEMENT_INFO& s, bool* noData) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.fetchBlockIfNeeded", &rc);
  FETCH_POSITION& f = s.fetch;
  const CONNECT_INFO& c = *s.connection;
  *noData = false;
  if (f.position < f.rowsInBlock) {
    if (f.rowsetSize == 1 && !f.freshBlock) ++f.currentRow;
    f.freshBlock = 0;
    return rc;
  }
  const bool further = fetchesFurtherBlocks(s) &&
                       (isScrollable(s) || (!f.endOfResult && f.fetchState != kFetchAtEnd && !comesWhole(s)));
  if (!further) {
    releaseBlock(s);
    if (f.rowsBoundAcross) return rc;
    *noData = true;
    return rc;
  }
  recycleReply(s, &s.replies[0]);
  releaseReply(&s.replies[1]);
  f.freshBlock = 0;
  f.rowCurrent = 0;
  rc = scrollFetchBlock(s);
  if (rc == kNotScrollable) return rc = raiseError(&s.diag, kNotScrollable);
  if (rc != 0 && rc != kHostError) return rc;
  if (rc == kHostError) {
    if (s.lastErrorClass == 1 && s.lastReturnCode == 100) {
      // No rows there: the host cursor is parked outside the rows.
      const bool before = parksBefore(f);
      scrollFetchRequest(s, before ? kHostBeforeFirst : kHostAfterLast, 0);
      recordNoRow(s);
      f.scrollPosition = before ? kScrollBefore : kScrollAfter;
      releaseBlock(s);
      if (!isScrollable(s)) f.fetchState = kFetchAtEnd;
      if (f.rowsBoundAcross && f.rowsReturned) return rc = 0;
      *noData = true;
      return rc = 0;
    }
    if (s.lastReturnCode < 0) {
      rc = raiseHostError(&s.diag);
      releaseBlock(s);
      return rc;
    }
    const bool quiet = (c.options.debug & kDebugQuietRc420) && s.lastReturnCode == 420;
    if (!isEndOfResult(s) && !isEndOfDataReply(s.lastErrorClass, s.lastReturnCode) && !quiet)
      postHostWarning(&s.diag);
    rc = 0;
  }
  if (!s.replies[0].resultData) return rc = missingResultData(s);
  return rc;
}

// ---------------------------------------------------------------------------
// SQLFetchScroll and SQLExtendedFetch
// ---------------------------------------------------------------------------

namespace {

// What the two entry points share: the checks, the rowset, the block and
// the binding. The statuses are the statement's (copied out by the
// callers); *rows the rows of the rowset; *noData at the end.
struct ScrollCall {
  bool extended;
  uint16_t orientation;
  int64_t offset;
  uint32_t rows = 0;
  bool noData = false;
  bool statuses = false;  // the rowset's statuses are this call's
};

uint32_t scrollRowset(STATEMENT_INFO& s, ScrollCall& call, uint32_t arraySize) {
  FETCH_POSITION& f = s.fetch;
  TRACE_DETAIL("Fetch orientation: " << call.orientation << ", offset: " << call.offset);
  if (!hasCursor(s)) return raiseError(&s.diag, 30022);
  // A forward-only cursor stays at its end; a scrollable one may scroll
  // back from it.
  if (!isScrollable(s) && (f.fetchState == kFetchAtEnd || maxRowsReached(s))) {
    call.noData = true;
    return 0;
  }
  uint32_t rc = prepareRowset(s, rowsetLimit(s, arraySize));
  if (rc) return rc;
  f.orientation = call.orientation;
  if (!call.extended && call.offset > 32767) {
    call.offset = 32767;
    postWarning(&s.diag, 30005);
  }
  f.offset = call.offset < INT32_MIN ? INT32_MIN : call.offset > INT32_MAX ? INT32_MAX : static_cast<int32_t>(call.offset);
  s.state = kStmtScrolled;
  const bool scrolling = call.orientation >= SQL_FETCH_FIRST && call.orientation <= SQL_FETCH_RELATIVE;
  if (scrolling && (!isScrollable(s) || comesWhole(s))) return raiseError(&s.diag, 30033);
  call.statuses = true;

  if (f.position >= f.rowsInBlock) {
    bool noData = false;
    rc = fetchBlockIfNeeded(s, &noData);
    if (rc || noData) {
      call.noData = rc == 0;
      if (call.noData && !isScrollable(s)) f.fetchState = kFetchAtEnd;
      for (uint32_t i = 0; i < f.rowsetSize; ++i) f.rowStatus[i] = rc ? SQL_ROW_ERROR : SQL_ROW_NOROW;
      return rc;
    }
  }
  if (call.extended && (s.ird.columns.count == 0 || !s.ird.columns.at(1)->dataPtr)) return raiseError(&s.diag, 30073);
  const DESCRIPTOR_INFO& ard = *s.activeArd;
  multiFetch(s, ard.bindOffsetPtr ? *ard.bindOffsetPtr : 0);
  call.rows = rowsForRowset(s);
  if (call.rows == 0) {
    if (!isScrollable(s)) f.fetchState = kFetchAtEnd;
    call.noData = true;
    return 0;
  }
  bool allFailed = true, anyOther = false;
  for (uint32_t i = 0; i < call.rows; ++i) {
    uint16_t& st = f.rowStatus[i];
    // ODBC 2 statuses know no success with information.
    if (call.extended && st == SQL_ROW_SUCCESS_WITH_INFO) st = SQL_ROW_SUCCESS;
    allFailed = allFailed && st == SQL_ROW_ERROR;
    anyOther = anyOther || st != SQL_ROW_SUCCESS;
  }
  if (allFailed && !call.extended) rc = 30101;
  else if (anyOther || allFailed) s.diag.flags |= kDiagWithInfo;
  return rc;
}

// The scroll position after a successful call: on rows, unless the call
// left it elsewhere on purpose.
void settleScrollPosition(STATEMENT_INFO& s, const ScrollCall& call) {
  FETCH_POSITION& f = s.fetch;
  const bool leaves = (call.orientation == SQL_FETCH_ABSOLUTE && call.offset == 0) ||
                      call.orientation == SQL_FETCH_RELATIVE || (s.lastErrorClass == 1 && s.lastReturnCode == 100) ||
                      f.scrollPosition == kScrollAfter;
  if (!leaves) f.scrollPosition = kScrollOnRows;
}

}  // namespace

uint32_t fetchScroll(STATEMENT_INFO& s, uint16_t orientation, int64_t offset) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.fetchScroll", &rc);
  FETCH_POSITION& f = s.fetch;
  DESCRIPTOR_INFO& ird = s.ird;
  if (ird.rowsProcessedPtr) *ird.rowsProcessedPtr = 0;
  ScrollCall call{false, orientation, offset};
  rc = scrollRowset(s, call, s.activeArd->arraySize);
  const bool bound = rc == 0 && !call.noData;
  if (ird.arrayStatusPtr && call.statuses)
    std::memcpy(ird.arrayStatusPtr, f.rowStatus.get(), f.rowsetSize * sizeof(uint16_t));
  if (rc == 30101 || bound) {
    if (ird.rowsProcessedPtr) *ird.rowsProcessedPtr = call.rows;
    f.rowCurrent = call.rows > 0;
    advanceRowset(s);
    f.rowsBoundAcross = 0;
  } else {
    f.rowCurrent = 0;
  }
  if (bound) {
    s.attributes.previousRowsetSize = f.rowsetSize;
    settleScrollPosition(s, call);
  }
  if (call.noData) return answerNoData(s);
  return rc;
}

uint32_t extendedFetch(STATEMENT_INFO& s, uint16_t orientation, int64_t offset, uint64_t* rowsFetched,
                       uint16_t* rowStatus) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.extendedFetch", &rc);
  FETCH_POSITION& f = s.fetch;
  if (rowsFetched) *rowsFetched = 0;
  ScrollCall call{true, orientation, offset};
  rc = scrollRowset(s, call, s.attributes.rowsetSize);
  const bool bound = rc == 0 && !call.noData;
  if (rowStatus && call.statuses)
    std::memcpy(rowStatus, f.rowStatus.get(), f.rowsetSize * sizeof(uint16_t));
  if (bound) {
    if (rowsFetched) *rowsFetched = call.rows;
    f.rowCurrent = 1;
    // A block of one row of a result that goes on: the rowset was one row.
    const bool oneRowBlock = f.rowsetSize >= 2 && f.rowsInBlock == 1 && !isEndOfResult(s) && !comesWhole(s);
    s.attributes.previousRowsetSize = oneRowBlock ? 1 : f.rowsetSize;
    advanceRowset(s);
    f.rowsBoundAcross = 0;
    settleScrollPosition(s, call);
  } else {
    f.rowCurrent = 0;
  }
  if (call.noData) return answerNoData(s);
  return rc;
}

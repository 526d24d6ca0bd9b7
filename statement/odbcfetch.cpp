// Result sets and fetch (module odbcfetch): the first block of an open
// result, the end of the result, the catalog's block hooks, and SQLFetch
// with its block fetch and rowsets.
#include "statement/odbcfetch.h"

#include <sql.h>
#include <sqlext.h>

#include <atomic>
#include <cstring>
#include <new>

#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "host/wire/wire.h"
#include "statement/fetchpos.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch_inner.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

// Null until a setter stores a hook. The setters store with release and runHook loads with
// acquire, so a thread that sees the pointer also sees what was written before registration.
std::atomic<FetchBlockHook> gProcedureColumnsHook{nullptr};
std::atomic<FetchBlockHook> gDelimitNamesHook{nullptr};

// Runs a registered hook; none does nothing.
uint32_t runHook(const std::atomic<FetchBlockHook>& hook, STATEMENT_INFO& s) {
  FetchBlockHook h = hook.load(std::memory_order_acquire);
  return h ? h(s) : 0;
}

// Moving to another row, or to another result, starts every column's
// SQLGetData afresh.
void forgetGetDataPieces(STATEMENT_INFO& s) {
  if (!s.fetch.getDataRead) return;
  DESCRIPTOR_COLUMNS& c = s.ird.columns;
  // Column records start at 1. The walk stops at both the count and the allocated slots, so a
  // count larger than the slots does not run past them.
  for (uint64_t i = 1; i <= c.count && i < c.slots(); ++i) c.at(i)->bytesReturned = 0;
  s.fetch.getDataRead = 0;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared pieces
// ---------------------------------------------------------------------------

uint32_t answerNoData(STATEMENT_INFO& s) {
  s.diag.flags |= kDiagNoData | kDiagRecords;
  return 0;
}

// The states are compared by order, so those from kStmtCursorOpen on qualify. A CALL has a cursor
// only when it returned result sets.
bool hasCursor(const STATEMENT_INFO& s) {
  if (s.state < kStmtCursorOpen) return false;
  return s.statementType == kStmtTypeSelect || (s.statementType == kStmtTypeCall && s.callResultSets);
}

bool isScrollable(const STATEMENT_INFO& s) { return s.fetch.scrollable != 0; }

// Not the opposite of comesWhole: a kind found in neither list is not at its end for
// isEndOfResult, yet advanceRow still sends no FETCH for it.
bool fetchesFurtherBlocks(const STATEMENT_INFO& s) {
  return s.resultKind == kResultQuery || s.resultKind == kResultProcedures ||
         s.resultKind == kResultProcedureColumns;
}

bool comesWhole(const STATEMENT_INFO& s) {
  switch (s.resultKind) {
    case kResultTables:
    case kResultColumns:
    case kResultStatistics:
    case kResultPrimaryKeys:
    case kResultTypeInfo:
    case kResultSpecialColumns:
    case kResultForeignKeys:
    case kResultTablePrivilegesEmpty:
    case kResultColumnPrivilegesEmpty:
      return true;
    default:
      return false;
  }
}

// Cuts the rowset to what SQL_ATTR_MAX_ROWS leaves: with a limit of 10, 8 rows returned and an
// array size of 5, the answer is 2. An array size of 0 counts as 1. The answer is 0 once the limit
// is used up, which odbcFetch takes as no data.
uint32_t rowsetLimit(const STATEMENT_INFO& s, uint32_t arraySize) {
  uint64_t n = arraySize ? arraySize : 1;
  const uint64_t maxRows = s.attributes.maxRows;
  if (!isScrollable(s) && maxRows) {
    const uint64_t left = maxRows > s.fetch.rowsReturned ? maxRows - s.fetch.rowsReturned : 0;
    if (left < n) n = left;
  }
  return static_cast<uint32_t>(n);
}

bool maxRowsReached(const STATEMENT_INFO& s) {
  return !isScrollable(s) && s.attributes.maxRows && s.fetch.rowsReturned >= s.attributes.maxRows;
}

uint32_t prepareRowset(STATEMENT_INFO& s, uint32_t n) {
  FETCH_POSITION& f = s.fetch;
  // The status array is kept while it is large enough. The capacity drops to 0 before the
  // allocation, so a failure does not leave a size without an array; n of 0 still gets one
  // element.
  if (n > f.rowStatusCapacity || !f.rowStatus) {
    f.rowStatus.reset();
    f.rowStatusCapacity = 0;
    f.rowStatus.reset(new (std::nothrow) uint16_t[n ? n : 1]);
    if (!f.rowStatus) return raiseError(&s.diag, 30027);
    f.rowStatusCapacity = n ? n : 1;
  }
  f.rowsetSize = n;
  // Rows start as successes because binding writes a status only for a row that fails, warns or
  // does not exist.
  for (uint32_t i = 0; i < n; ++i) f.rowStatus[i] = SQL_ROW_SUCCESS;
  return 0;
}

void releaseBlock(STATEMENT_INFO& s) {
  // The next block is received into the memory of this one.
  recycleReply(s, &s.replies[0]);
  releaseReply(&s.replies[1]);
  // Position and row count both at 0 make the block look used up, so the next advanceRow goes on
  // to a fetch or to the end of the result.
  s.fetch.rowsInBlock = 0;
  s.fetch.position = 0;
  s.fetch.rowCurrent = 0;
}

void recordNoRow(STATEMENT_INFO& s) {
  s.lastErrorClass = 1;
  s.lastReturnCode = 100;
}

// Unlike class 1 with code 100, which means no rows at all, these replies can still bring a last
// block whose rows are delivered.
bool isEndOfDataReply(uint32_t errorClass, int32_t returnCode) {
  return (errorClass == 1 && returnCode == 700) || (errorClass == 2 && (returnCode == 700 || returnCode == 701));
}

void recordReplyClass(STATEMENT_INFO& s, const HOST_REPLY& r) {
  s.lastErrorClass = r.errorClass;
  s.lastReturnCode = r.returnCode;
}

uint32_t blockArrived(STATEMENT_INFO& s) {
  HOST_REPLY& r = s.replies[0];
  // The columns must point into the new block before the hooks run, since the hooks work through
  // the IRD.
  uint32_t rc = updateColumnInfoForFetch(&s.ird, &r);
  if (rc) {
    TRACE_DETAIL("the block does not match its description");
    raiseError(&s.diag, rc);
    releaseBlock(s);
    return rc;
  }
  // This hook runs before startRowBlock reads the row count from the result data, so a count it
  // rewrites is the one used. A failing hook has posted its own message, so nothing is raised
  // here.
  if (s.resultKind == kResultProcedureColumns && (rc = runHook(gProcedureColumnsHook, s)) != 0) return rc;
  startRowBlock(s);
  if (s.fetch.delimitNamesAtFetch && (rc = runHook(gDelimitNamesHook, s)) != 0) return rc;
  return 0;
}

uint32_t missingResultData(STATEMENT_INFO& s) {
  TRACE_DETAIL("Expected result data but it was not present!");
  releaseBlock(s);
  return raiseError(&s.diag, 30187);
}

// ---------------------------------------------------------------------------
// The open's side
// ---------------------------------------------------------------------------

void resetFetchPosition(STATEMENT_INFO& s) {
  FETCH_POSITION& f = s.fetch;
  f.rowsInBlock = 0;
  f.position = 0;
  f.currentRow = 0;
  f.freshBlock = 0;
  f.rowCurrent = 0;
  // A prepared statement keeps its columns from one open to the next: the
  // pieces SQLGetData delivered belong to the result that went.
  forgetGetDataPieces(s);
  f.rowsReturned = 0;
  f.rowsetSize = 0;
  f.rowsBoundAcross = 0;
  f.fetchState = kFetchRowsMayFollow;
  f.endOfResult = 0;
  // An open that finds the result empty must set pendingSqlcode after this reset, or odbcFetch
  // will not see it.
  f.pendingSqlcode = 0;
  // isScrollable reads this copy, not the attribute, so the kind of cursor is settled when the
  // result starts.
  f.scrollable = s.attributes.cursorType != SQL_CURSOR_FORWARD_ONLY ? 1 : 0;
  f.orientation = 0;
  f.offset = 0;
  f.scrollPosition = kScrollBefore;
  f.atFirstRowset = 0;
  s.multiBlockFetch = 0;
}

uint32_t startFirstBlock(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.startFirstBlock", &rc);
  // The reset has to come before blockArrived, which sets the row count that the reset would put
  // back to 0.
  resetFetchPosition(s);
  HOST_REPLY& r = s.replies[0];
  if (!r.resultData) return rc = missingResultData(s);
  if ((rc = blockArrived(s)) != 0) return rc;
  // Tells the first advanceRow that row 0 has not been visited yet, so it must not step
  // currentRow.
  s.fetch.freshBlock = 1;
  noteBlockReplyEnd(s, r);
  return rc;
}

bool noteBlockReplyEnd(STATEMENT_INFO& s, const HOST_REPLY& reply) {
  if (!isEndOfDataReply(reply.errorClass, reply.returnCode)) return false;
  if (!isScrollable(s)) s.fetch.endOfResult = 1;
  return true;
}

bool isEndOfResult(const STATEMENT_INFO& s) { return comesWhole(s) || s.fetch.endOfResult; }

void setProcedureColumnsBlockHook(FetchBlockHook hook) { gProcedureColumnsHook.store(hook, std::memory_order_release); }
void setDelimitNamesBlockHook(FetchBlockHook hook) { gDelimitNamesHook.store(hook, std::memory_order_release); }

// ---------------------------------------------------------------------------
// Rows of the block
// ---------------------------------------------------------------------------

void startRowBlock(STATEMENT_INFO& s) {
  FETCH_POSITION& f = s.fetch;
  f.position = 0;
  f.currentRow = 0;
  const uint8_t* item = s.replies[0].resultData;
  // The row count is the four-byte field at offset 10 of the result data. Without result data the
  // block counts as empty.
  f.rowsInBlock = item ? wire::get32(item + 10) : 0;
}

const uint8_t* blockField(const STATEMENT_INFO& s, const DESCRIPTOR_RECORD& ird, uint32_t column, uint32_t row) {
  if (const uint8_t* table = s.replies[0].ownedBuffers[kRowOffsetTableSlot]) {
    // The table holds one four-byte offset per column, row after row, counted from the data of
    // column 1. With 3 columns, row 2 (from 0) and column 2 give entry 2 * 3 + 1 = 7, at byte 28
    // of the table.
    const uint64_t entry = uint64_t{row} * s.ird.columns.count + (column - 1);
    return static_cast<const uint8_t*>(s.ird.columns.at(1)->dataPtr) + loadUnaligned<uint32_t>(table + entry * 4);
  }
  return static_cast<const uint8_t*>(ird.dataPtr) + uint64_t{row} * ird.rowLength;
}

bool blockFieldIsNull(const DESCRIPTOR_RECORD& ird, uint32_t row) {
  if (!ird.hostIndicatorPtr) return false;
  // The indicator is a signed big-endian 16-bit value, and a negative one means NULL. A column
  // without indicators is not nullable here and was answered above.
  return static_cast<int16_t>(readBE16(ird.hostIndicatorPtr + uint64_t{row} * ird.indicatorStride)) < 0;
}

uint32_t rowsForRowset(const STATEMENT_INFO& s) {
  const FETCH_POSITION& f = s.fetch;
  // A rowset spanning blocks has its rows counted while binding, since position then refers only
  // to its last block. Otherwise the count comes from position and must be taken before
  // advanceRowset moves it: 100 rows, position 95 and a rowset of 10 give 5.
  if (f.rowsBoundAcross) return f.rowsBoundAcross;
  const uint32_t left = f.rowsInBlock > f.position ? f.rowsInBlock - f.position : 0;
  return f.rowsetSize < left ? f.rowsetSize : left;
}

uint32_t summarizeRowStatus(STATEMENT_INFO& s, bool* noData) {
  *noData = false;
  const uint32_t rows = rowsForRowset(s);
  if (rows == 0) {
    // A scrollable cursor can still move back to rows, so finding none here does not end its
    // result.
    if (!isScrollable(s)) s.fetch.fetchState = kFetchAtEnd;
    *noData = true;
    return 0;
  }
  bool allFailed = true, anyOther = false;
  for (uint32_t i = 0; i < rows; ++i) {
    const uint16_t st = s.fetch.rowStatus[i];
    allFailed = allFailed && st == SQL_ROW_ERROR;
    anyOther = anyOther || st != SQL_ROW_SUCCESS;
  }
  // Only a rowset with no usable row is an error; one failed row among good ones gives success
  // with info.
  if (allFailed) return 30101;
  if (anyOther) s.diag.flags |= kDiagWithInfo;
  return 0;
}

void advanceRowset(STATEMENT_INFO& s) {
  FETCH_POSITION& f = s.fetch;
  // A scrollable cursor's block is one rowset: the next call always asks
  // the host, which stands on the block's last row.
  if (isScrollable(s)) {
    f.position = f.rowsInBlock;
  } else if (!f.rowsBoundAcross) {
    // Added in 64 bits so that a large rowset cannot wrap, then held at the end of the block:
    // position 95 plus 10 in a block of 100 gives 100. A spanning rowset is skipped because
    // binding already left position behind the rows it took from the last block.
    const uint64_t next = uint64_t{f.position} + f.rowsetSize;
    f.position = next < f.rowsInBlock ? static_cast<uint32_t>(next) : f.rowsInBlock;
  }
  // With single-row rowsets currentRow stays on the row just returned: position 1 gives row 0.
  if (f.rowsetSize == 1) f.currentRow = f.position ? f.position - 1 : 0;
  forgetGetDataPieces(s);
}

// ---------------------------------------------------------------------------
// Block fetch
// ---------------------------------------------------------------------------

uint32_t advanceRow(STATEMENT_INFO& s, bool* noData) {
  FETCH_POSITION& f = s.fetch;
  *noData = false;
  if (f.position < f.rowsInBlock) {
    // position already points past the last row returned, while currentRow still stands on it and
    // has to step, except onto the first row of a block from the open.
    if (f.rowsetSize == 1 && !f.freshBlock) ++f.currentRow;
    f.freshBlock = 0;
    return 0;
  }
  // Reached only when the block is used up, so rows that came together with the end of data are
  // delivered before the result ends.
  if (!fetchesFurtherBlocks(s) || isEndOfResult(s)) {
    releaseBlock(s);
    f.fetchState = kFetchAtEnd;
    *noData = true;
    return 0;
  }
  uint32_t rc = fetchNextRowBlock(s, noData);
  // Row 0 of the new block is the row this call makes current, so the next call must step on from
  // it.
  if (rc == 0 && !*noData) f.freshBlock = 0;
  return rc;
}

uint32_t fetchNextRowBlock(STATEMENT_INFO& s, bool* noData) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.fetchNextRowBlock", &rc);
  *noData = false;
  releaseBlock(s);
  if ((rc = startRequest(s, kServerSql, kReqFetch, kReplyWanted | kReplyResultData | kReplySqlca)) != 0) return rc;
  setRequestBlockHandles(s, true, false);
  addBlocking(s, s.fetch.orientation);
  HOST_REPLY& r = s.replies[0];
  if ((rc = sendAndReceive(s, &r)) != 0) {
    releaseBlock(s);
    return rc;
  }
  // Recorded before the reply is judged, so the class and code are kept for errors and for the end
  // of data too.
  recordReplyClass(s, r);
  if (r.returnCode < 0) {
    rc = raiseHostError(&s.diag);
    releaseBlock(s);
    return rc;
  }
  // Must be tested before the warning check below, where a positive 100 would be posted as a
  // warning, and before the check for result data.
  if (r.errorClass == 1 && r.returnCode == 100) {
    releaseBlock(s);
    s.fetch.fetchState = kFetchAtEnd;
    *noData = true;
    return rc;
  }
  // The end of data is no warning: the rows of its block are used.
  if (!noteBlockReplyEnd(s, r) && r.returnCode > 0 && !isEndOfResult(s)) postHostWarning(&s.diag);
  if (!r.resultData) return rc = missingResultData(s);
  return rc = blockArrived(s);
}

// ---------------------------------------------------------------------------
// SQLFetch
// ---------------------------------------------------------------------------

uint32_t odbcFetch(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.odbcFetch", &rc);
  FETCH_POSITION& f = s.fetch;
  DESCRIPTOR_INFO& ird = s.ird;
  DESCRIPTOR_INFO& ard = *s.activeArd;
  // Cleared first, so that the early returns below report no rows processed.
  if (ird.rowsProcessedPtr) *ird.rowsProcessedPtr = 0;
  uint16_t* statusOut = ird.arrayStatusPtr;

  // Comes before the checks because the test for a rowset of 0 rows further down reads the size
  // set here.
  if ((rc = prepareRowset(s, rowsetLimit(s, ard.arraySize))) != 0) return rc;
  if (f.pendingSqlcode) {
    // The open found the result empty: nothing to fetch, now or later.
    s.lastErrorClass = 1;
    s.lastReturnCode = f.pendingSqlcode;
    f.pendingSqlcode = 0;
    f.fetchState = kFetchAtEnd;
    f.endOfResult = 1;
    return answerNoData(s);
  }
  if (!hasCursor(s)) return rc = raiseError(&s.diag, 30022);
  // Record 0 is the bookmark column; a fetch with a buffer bound to it is refused.
  if (ard.columns.count > 0 && ard.columns.slots() > 0 && ard.columns.at(0)->dataPtr)
    return rc = raiseError(&s.diag, 30077);
  if (f.fetchState == kFetchAtEnd || maxRowsReached(s) || f.rowsetSize == 0) return answerNoData(s);

  bool noData = false;
  rc = advanceRow(s, &noData);
  if (rc || noData) {
    // After an error the result is closed to further fetches only if the host had already ended
    // it; otherwise the next call may try again.
    if (noData || isEndOfResult(s)) f.fetchState = kFetchAtEnd;
    f.rowCurrent = 0;
    s.state = kStmtFetched;
    return rc ? rc : answerNoData(s);
  }
  if (ird.columns.count == 0 || !ird.columns.at(1)->dataPtr) return rc = raiseError(&s.diag, 30073);
  // Read at each call, so the application can move its buffers between fetches by changing the
  // offset alone.
  const int64_t bindOffset = ard.bindOffsetPtr ? *ard.bindOffsetPtr : 0;
  rc = multiFetch(s, bindOffset);
  // multiFetch answers 0 even when rows failed, so the outcome of the call is taken from the row
  // statuses.
  if (rc == 0) rc = summarizeRowStatus(s, &noData);
  if (statusOut) std::memcpy(statusOut, f.rowStatus.get(), f.rowsetSize * sizeof(uint16_t));
  // This count and rowCurrent must be taken before advanceRowset moves position.
  if (ird.rowsProcessedPtr) *ird.rowsProcessedPtr = rowsForRowset(s);
  f.rowCurrent = !noData && rowsForRowset(s) > 0;
  advanceRowset(s);
  // Cleared only after advanceRowset, which uses it to recognize a spanning rowset; left set, it
  // would also be taken as the row count of a later rowset.
  f.rowsBoundAcross = 0;
  s.state = kStmtFetched;
  if (noData) return answerNoData(s);
  return rc;
}

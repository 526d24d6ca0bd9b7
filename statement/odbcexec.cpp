#include "statement/odbcexec.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <new>
#include <vector>

#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "statement/fetchpos.h"
#include "statement/odbcsql.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kDebugDeclaredLengths = 0x40;
constexpr uint32_t kMsgOutOfSequence = 30032;
constexpr uint32_t kRowCountUnknown = 0xFFFFFFFFu;

bool isInsertOrMerge(const STATEMENT_INFO& s) {
  return s.statementType == kStmtTypeInsert || s.statementType == kStmtTypeMerge;
}

// Whatever way an execution leaves, its work is part of the open unit of
// work when autocommit is off.
class MarkPendingOnExit {
 public:
  explicit MarkPendingOnExit(STATEMENT_INFO& s) : s_(s) {}
  ~MarkPendingOnExit() { markTransactionPending(s_); }
  MarkPendingOnExit(const MarkPendingOnExit&) = delete;
  MarkPendingOnExit& operator=(const MarkPendingOnExit&) = delete;

 private:
  STATEMENT_INFO& s_;
};

// Sends the parameter-marker descriptor of the statement's parameters.
uint32_t sendMarkerDescriptor(STATEMENT_INFO& s, uint32_t count) {
  const uint64_t size = uint64_t{count} * 64 + 16;
  std::unique_ptr<uint8_t[]> format(new (std::nothrow) uint8_t[size]());
  if (!format) return raiseError(&s.diag, 30027);
  writeBE32(format.get() + 4, count);
  if (uint32_t rc = buildParamMarkerFormat(s, format.get() + 16)) return rc;
  writeBE32(format.get() + 12, s.recordLength);
  if (uint32_t rc = changeDescriptor(s, format.get(), size)) return rc;
  s.markerDescriptorCreated = 1;
  return 0;
}

// The parameter data block of this execution in the statement's kept
// block: (record length + 2 x count) x rows + 20 bytes, refused before
// anything is sent when it cannot be one datastream item.
uint32_t buildParamData(STATEMENT_INFO& s, uint32_t count) {
  const uint32_t rows = isInsertOrMerge(s) ? s.activeApd->arraySize : 1;
  const uint64_t size = paramDataBlockSize(s.recordLength, count, rows);
  if (size > 0xFFFFFFFFu - 6 - 40) return raiseError(&s.diag, 30027);
  // The block stands where an execute request carries it, so that the
  // request can be sent from this buffer.
  const uint64_t room = executeRequestRoom(size);
  if (!s.paramData || s.paramDataRoom < room) {
    s.paramData.reset(new (std::nothrow) uint8_t[room]);
    if (!s.paramData) {
      s.paramDataSize = s.paramDataRoom = 0;
      return raiseError(&s.diag, 30027);
    }
    s.paramDataRoom = room;
  }
  s.paramDataSize = size;
  uint8_t* block = s.paramData.get() + kExecuteDataOffset;
  std::memset(block, 0, size);
  writeBE32(block + 4, rows);
  writeBE16(block + 8, static_cast<uint16_t>(count));
  writeBE16(block + 10, 2);
  writeBE32(block + 16, s.recordLength);
  uint8_t* indicators = block + 20;
  return setParamValues(s, indicators, indicators + uint64_t{2} * rows * count);
}

}  // namespace

void markTransactionPending(STATEMENT_INFO& s) {
  if (!s.connection->autocommit) s.connection->transactionPending = 1;
}

void postExecuteByType(STATEMENT_INFO& s) {
  CONNECT_INFO& c = *s.connection;
  if (s.statementType == kStmtTypeConnect) {
    c.connectStatementMode = 1;
  } else if (s.statementType == kStmtTypeDisconnect) {
    c.connectStatementMode = 0;
    if (s.cursorNameSaved) {
      s.cursorName = s.savedCursorName;
      s.cursorNameSaved = 0;
    }
  }
}

uint32_t applyRowCount(STATEMENT_INFO& s) {
  const HOST_REPLY& r = s.replies[0];
  // SQLERRD(2) of a CALL: the result sets it returned.
  const uint32_t resultSets = s.statementType == kStmtTypeCall && r.sqlca ? readBE32(r.sqlca + kSqlcaErrd2) : 0;
  s.rowCount = r.sqlca ? readBE32(r.sqlca + kSqlcaErrd3) : kRowCountUnknown;
  s.diag.flags |= kDiagRowCountValid | kDiagRecords;
  setParamStatus(s, s.rowCount);
  // ODBC 3: a searched or positioned UPDATE or DELETE that changed no row
  // answers SQL_NO_DATA.
  if ((s.statementType == kStmtTypeUpdate || s.statementType == kStmtTypeDelete) && s.rowCount == 0 &&
      s.diag.odbc3) {
    s.diag.flags |= kDiagNoData | kDiagRecords;
    s.diag.flags &= static_cast<uint8_t>(~kDiagWithInfo);
  }
  if (s.statementType != kStmtTypeCall) return 0;
  s.lastCallRowCount = resultSets;
  s.callResultSets = 0;
  if (resultSets == 0) return 0;
  // The first result set opens now; SQLMoreResults opens the others.
  s.callResultSets = 1;
  s.resultKind = kResultQuery;
  s.remainingCallResultSets = resultSets - 1;
  s.executionMode = 3;
  const uint32_t rc = odbcOpen(s, nullptr, 0);
  if (rc) {
    s.callResultSets = 0;
    s.remainingCallResultSets = 0;
  }
  return rc;
}

uint32_t execute(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcexec.execute", &rc);
  MarkPendingOnExit pending(s);
  // Executed at prepare time already.
  if (!needsHostPrepare(s)) return rc;
  if (s.statementType == kStmtTypeCall) s.callResultSets = 0;
  const bool query = s.statementType == kStmtTypeSelect;
  if (query && !s.cursorName.equals(s.cursorNameSent) && (rc = changeRPB(s, nullptr, &s.cursorName)) != 0)
    return rc;

  const uint32_t count = parameterCount(s);
  if (count) {
    if (s.activeApd->arraySize > 1 && !isInsertOrMerge(s)) return rc = raiseError(&s.diag, 30058);
    if (!(s.connection->options.debug & kDebugDeclaredLengths)) applySavedMaximumLengths(s);
    if (!s.markerDescriptorCreated && (rc = sendMarkerDescriptor(s, count)) != 0) return rc;
    if ((rc = buildParamData(s, count)) != 0) return rc;
  }
  const uint8_t* data = count ? s.paramData.get() + kExecuteDataOffset : nullptr;
  const uint64_t bytes = count ? s.paramDataSize : 0;
  if (queryTimeoutChanged(s) && (rc = changeRPB(s, nullptr, nullptr)) != 0) return rc;

  if (query) {
    s.executionMode = 3;
    if (s.fetch.hasLocatorParameters && (rc = handlePMLocator(s)) != 0) return rc;
    rc = odbcOpen(s, data, bytes);
    return rc;
  }
  s.executionMode = 4;
  if (s.fetch.hasLocatorParameters && (rc = handlePMLocator(s)) != 0) return rc;
  // A CALL's output values come back as one row of result data, also when
  // result sets follow: they are moved before the first set is opened.
  const bool outputs = s.statementType == kStmtTypeCall && s.fetch.hasOutputParameters;
  rc = executeRequest(s, data, bytes, outputs ? uint32_t{kReplyResultData} : 0u);
  if (rc == 0 && outputs && (rc = checkCallReply(s)) == 0) rc = prmOutput(s);
  if (rc == 0) {
    postExecuteByType(s);
    rc = applyRowCount(s);
  }
  if (s.executionMode == 4) releaseReply(&s.replies[0]);
  return rc;
}

uint32_t odbcExecute(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcexec.odbcExecute", &rc);
  if (s.state >= kStmtCursorOpen) return rc = raiseError(&s.diag, 30022);
  StmtStateSaver saver(s, &rc);
  if ((rc = validateParameters(s)) != 0) return rc;
  if (s.diag.has(kDiagNeedData)) {
    s.dataAtExecPhase = 2;
    s.state = kStmtExecuted;
    return rc;
  }
  if ((rc = setDataAtExecLengths(s)) != 0) return rc;
  if ((rc = execute(s)) != 0) return rc;
  s.state = stateAfterExecution(s);
  return rc;
}

uint32_t paramData(STATEMENT_INFO& s, void** token) {
  if (s.dataAtExecPhase != 2) return raiseError(&s.diag, kMsgOutOfSequence);
  uint32_t rc = nextDataAtExecParam(s, token);
  if (rc || s.diag.has(kDiagNeedData)) return rc;
  rc = setDataAtExecLengths(s);
  if (rc == 0) rc = execute(s);
  // Either way the sequence is over.
  s.dataAtExecPhase = 1;
  s.dataAtExecParameter = -1;
  s.state = rc ? stateWithoutExecution(s) : stateAfterExecution(s);
  return rc;
}

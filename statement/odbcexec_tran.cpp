// The end of a transaction and the cancel of a running statement (module
// odbcexec).
#include <sql.h>
#include <sqlext.h>

#include "core/handletable.h"
#include "core/objects.h"
#include "core/trace.h"
#include "host/commit.h"
#include "host/connectinfo.h"
#include "host/odbcconn.h"
#include "host/odbchostset.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "statement/odbcexec.h"
#include "statement/odbcfetch.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kMsgNotSupported = 30058;
constexpr uint16_t kCpJobIdentifier = 0x3826;

// Whether the end of the unit of work must go to the host: from level 53
// (unless autocommit is the host's own, TrueAutoCommit 2), and below it
// while the host runs under commitment control.
bool commitReachesHost(const CONNECT_INFO& c) {
  if (c.serverLevelAtLeast(53) && c.options.trueAutoCommit != 2) return true;
  return !c.autocommit && (c.isolationSetByApplication || c.options.commitMode != 0);
}

// Without cursor hold the host closed every cursor of the connection: the
// statements start again from state 1 (nothing is sent for their cursors)
// and any block they held is gone.
void resetStatementsAfterEnd(CONNECT_INFO& c) {
  for (odbcComm* comm : c.statementSnapshot()) {
    auto* s = static_cast<STATEMENT_INFO*>(comm);
    CriticalSectionGuard guard(s->lock());
    releaseReply(&s->replies[0]);
    releaseReply(&s->replies[1]);
    resetFetchPosition(*s);
    s->state = kStmtAllocated;
    s->afterEnd = 0;
    s->currentRowNumber = 0;
  }
}

}  // namespace

uint32_t endTranConnection(CONNECT_INFO& c, uint16_t completion) {
  if (c.mts.enlisted || c.xaRmid != 0) return raiseError(&c.diag, 30166);
  if (c.refCount() >= 3) return raiseError(&c.diag, 30167);
  uint32_t rc = 0;
  if (commitReachesHost(c)) {
    rc = completion == SQL_COMMIT ? odbcCommit(c) : odbcRollback(c);
    if (rc == 0 && (!c.serverLevelAtLeast(53) || c.options.trueAutoCommit == 2)) {
      c.commitLevelSent = c.options.commitMode;
      rc = setServerIsolation(c);
    }
  }
  c.transactionPending = 0;
  if (c.cursorsKeptAcrossCommit != 1) resetStatementsAfterEnd(c);
  return rc;
}

uint32_t endTranEnvironment(ENVIRONMENT_INFO& env, uint16_t completion) {
  if (env.refCount() >= 3) return raiseError(&env.diag, 30167);
  std::vector<odbcObject*> connections;
  {
    std::lock_guard<std::mutex> guard(env.listLock);
    connections = env.connections;
  }
  for (odbcObject* object : connections) {
    ObjectRef ref(object);
    CriticalSectionGuard section(object->lock());
    auto& c = *static_cast<CONNECT_INFO*>(static_cast<odbcComm*>(object));
    // A connection freed meanwhile, or one without a session, has no
    // transaction to end.
    if (!object->registered() || c.connectState != kConnConnected) continue;
    if (c.diag.has(kDiagRecords)) clearErrors(&c.diag);
    if (uint32_t rc = endTranConnection(c, completion)) return rc;
  }
  return 0;
}

uint32_t sendCancelRequest(uint64_t helper, const uint8_t* jobId) {
  int32_t found = 0;
  odbcHandleLock lock(helper, &found, HandleKind::Connection);
  if (found != 0) return static_cast<uint32_t>(SQL_ERROR);
  auto& c = *static_cast<CONNECT_INFO*>(static_cast<odbcComm*>(lock.object()));
  uint32_t rc = startRequest(c, kServerSql, kReqCancel, kReplyWanted);
  if (rc) return rc;
  addCcsidBytesParam(c, kCpJobIdentifier, jobId, 26);
  HOST_REPLY reply;
  rc = sendAndReceive(c, &reply);
  releaseReply(&reply);
  return rc;
}

uint32_t cancelStatement(CONNECT_INFO& c, const CONNECT_HOOKS& hooks) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcexec.cancelStatement", &rc);
  if (!c.modLevelAtLeast(5)) return rc = kMsgNotSupported;
  uint64_t environment = 0, helper = 0;
  {
    HELPER_SIGNON signon;
    helperSignOn(c, signon);
    int16_t opened = openHelperConnection(hooks, &environment, &helper, signon);
    if (opened != SQL_SUCCESS) return rc = static_cast<uint32_t>(SQL_ERROR);
  }
  rc = sendCancelRequest(helper, c.hostJobId);
  closeHelperConnection(hooks, &environment, &helper);
  return rc;
}

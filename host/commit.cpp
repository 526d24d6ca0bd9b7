#include "host/commit.h"

#include "host/connectinfo.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"

namespace {

uint32_t endUnitOfWork(CONNECT_INFO& connection, uint16_t requestId) {
  uint32_t rc = startRequest(connection, kServerSql, requestId, kReplyWanted);
  if (rc) return rc;
  // Whether the host keeps cursors open across the end of the unit of work.
  addByteParam(connection, 0x380F, connection.cursorsKeptAcrossCommit == 1 ? 1 : 0);
  HOST_REPLY reply;
  rc = sendAndCheckReply(connection, &reply);
  releaseReply(&reply);
  return rc;
}

}  // namespace

uint32_t odbcCommit(CONNECT_INFO& connection) { return endUnitOfWork(connection, kReqCommit); }

uint32_t odbcRollback(CONNECT_INFO& connection) { return endUnitOfWork(connection, kReqRollback); }

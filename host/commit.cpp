#include "host/commit.h"

#include "host/connectinfo.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"

uint32_t odbcCommit(CONNECT_INFO& connection) {
  uint32_t rc = startRequest(connection, kServerSql, kReqCommit, kReplyWanted);
  if (rc) return rc;
  // Whether the host keeps cursors open across the commit.
  addByteParam(connection, 0x380F, connection.cursorsKeptAcrossCommit == 1 ? 1 : 0);
  HOST_REPLY reply;
  rc = sendAndCheckReply(connection, &reply);
  releaseReply(&reply);
  return rc;
}

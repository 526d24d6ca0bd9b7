// Statement request builders (module odbcsql): the LOB write (0x1817)
// that puts a piece of a parameter's value into the host locator the
// marker format gave it, before the statement runs.
//
// The piece is converted into the locator's host form (a u32 length in
// the LOB's units, then the data) in a buffer sized for the worst growth
// of the CCSID pair, and the request carries that length twice: in 0x3819
// and in 0x381D, which the host checks against each other.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstdio>
#include <memory>
#include <new>

#include "convert/convdispatch.h"
#include "convert/convtypes.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "statement/odbcexec.h"
#include "statement/odbcfetch_lob.h"
#include "statement/odbcsql.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint16_t kCpLocator = 0x3818;
constexpr uint16_t kCpLobLength = 0x3819;
constexpr uint16_t kCpLobOffset = 0x381A;
constexpr uint16_t kCpLobData = 0x381D;
// Room for the text a number or a date becomes.
constexpr uint64_t kSlack = 64;

bool isUtf16Ccsid(uint16_t ccsid) { return ccsid == 1200 || ccsid == 13488; }

void traceSource(const void* source, uint64_t bytes) {
  if (!odbcTrace().isDetailOn()) return;
  if (!source) {
    TRACE_DETAIL(" --Source: NULL pointer");
    return;
  }
  char hex[3 * 32 + 1] = {};
  const auto* p = static_cast<const uint8_t*>(source);
  for (uint64_t i = 0; i < bytes && i < 32; ++i) std::snprintf(hex + 3 * i, 4, "%02X ", p[i]);
  TRACE_DETAIL(" --Source:" << hex << (bytes > 32 ? "..." : ""));
}

}  // namespace

uint64_t lobWriteCapacity(int32_t cType, const DESCRIPTOR_RECORD& ipd, uint32_t clientCodePage, uint64_t bytes) {
  uint64_t factor = 1;
  if (ipd.hostType == kHostTypeBlobLocator) {
    factor = 1;
  } else if (cType == SQL_C_CHAR) {
    // A single byte of the client's code page becomes two bytes of UTF-16,
    // up to three of UTF-8, and with its shift bytes up to four of a mixed
    // CCSID.
    if (isMixedDbcsCcsid(ipd)) factor = 4;
    else if (isUtf16Ccsid(ipd.ccsid) || ipd.hostType == kHostTypeDbclobLocator) factor = 2;
    else if (ipd.ccsid == 1208 && clientCodePage != 1208) factor = 3;
  } else if (cType == SQL_C_WCHAR) {
    // A UTF-16 unit becomes at most three bytes of UTF-8, two with shift
    // bytes of a mixed CCSID.
    if (isMixedDbcsCcsid(ipd)) factor = 2;
    else if (ipd.ccsid == 1208) factor = 2;
  } else if (cType == SQL_C_BINARY) {
    // Bytes into text become hexadecimal characters, into UTF-16 four bytes.
    factor = isUtf16Ccsid(ipd.ccsid) || ipd.hostType == kHostTypeDbclobLocator ? 4 : 2;
  } else {
    factor = 4;
  }
  return bytes * factor + kSlack;
}

uint32_t buildWriteLob(STATEMENT_INFO& s, const void* source, uint64_t bytes, uint32_t offset, DESCRIPTOR_RECORD* apd,
                       DESCRIPTOR_RECORD* ipd, uint32_t* units) {
  TRACE_DETAIL("Row:" << 0 << "  Param:" << s.dataAtExecParameter << ", ConciseType: " << apd->type);
  const uint64_t capacity = lobWriteCapacity(apd->type, *ipd, s.clientCodePage, bytes);
  // The item's data: u16 CCSID, then the field form (u32 length, data).
  const uint64_t itemBytes = 2 + 4 + capacity;
  if (itemBytes > 0xFFFFFFF0u - 64) return raiseError(&s.diag, 30027);
  std::unique_ptr<uint8_t[]> data(new (std::nothrow) uint8_t[itemBytes]);
  if (!data) return raiseError(&s.diag, 30027);
  writeBE16(data.get(), ipd->ccsid);
  writeBE32(data.get() + 2, 0);
  const uint32_t requested = static_cast<uint32_t>(apd->type == SQL_C_WCHAR ? bytes / 2 : bytes);
  TRACE_DETAIL("--ourOffset: " << offset << ", lLobReqSize: " << requested);
  traceSource(source, bytes);

  CONV_CONTEXT context = conversionContext(s);
  context.position = DIAG_POSITION{.row = 0, .column = s.dataAtExecParameter};
  uint64_t written = 0;
  uint32_t rc = convertParameterValue(&context, apd->type, ipd->hostType, source, data.get() + 2, bytes, capacity,
                                      apd, ipd, &written);
  if (rc) return rc;
  // The length word the conversion wrote is the piece's length in the
  // LOB's units; its bytes follow it.
  const uint32_t lengthWord = readBE32(data.get() + 2);
  const uint64_t dataBytes = uint64_t{lengthWord} * (ipd->hostType == kHostTypeDbclobLocator ? 2 : 1);
  if (dataBytes > capacity) return raiseError(&s.diag, 30187);

  const uint64_t area = kHeaderBytes + 10 + 10 + 10 + 6 + 6 + dataBytes;
  if ((rc = startRequest(s, kServerSql, kReqWriteLob, kReplyWanted | kReplySqlca, area > 1024 ? area : 0)) != 0)
    return rc;
  setRequestBlockHandles(s, true, true);
  addLongParam(s, kCpLocator, ipd->lobLocator);
  addLongParam(s, kCpLobLength, byteSwap32(lengthWord));
  addLongParam(s, kCpLobOffset, byteSwap32(offset));
  addRawParam(s, kCpLobData, data.get(), 6 + dataBytes);
  *units = lengthWord;
  return 0;
}

uint32_t writeLOBData(STATEMENT_INFO& s, HOST_REPLY* reply, const void* source, uint64_t bytes, uint32_t offset,
                      DESCRIPTOR_RECORD* apd, DESCRIPTOR_RECORD* ipd, uint32_t* units) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.writeLOBData", &rc);
  *units = 0;
  uint32_t built = 0;
  if ((rc = buildWriteLob(s, source, bytes, offset, apd, ipd, &built)) != 0) return rc;
  releaseReply(reply);
  if ((rc = sendAndReceive(s, reply)) != 0) return rc;
  s.lastErrorClass = reply->errorClass;
  s.lastReturnCode = reply->returnCode;
  if (reply->errorClass != 0) {
    LobReplyErrors lob(s);
    if (reply->returnCode < 0) {
      rc = raiseHostError(&s.diag);
      releaseReply(reply);
      return rc;
    }
    if (!(reply->errorClass == 2 && reply->returnCode == 701)) postHostWarning(&s.diag);
  }
  releaseReply(reply);
  *units = built;
  return 0;
}

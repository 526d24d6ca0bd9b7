#include "statement/odbcsql.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <string_view>

#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "host/wire/wire.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kRowCountUnknown = 0xFFFFFFFFu;
constexpr uint32_t kStatementBits = kReplyWanted | kReplySqlca;  // 0x82000000
constexpr uint32_t kDebugNoBlockBytes = 0x400;

bool isQuery(const STATEMENT_INFO& s) { return s.statementType == kStmtTypeSelect; }
bool isCallWithResultSets(const STATEMENT_INFO& s) {
  return s.statementType == kStmtTypeCall && s.callResultSets;
}
bool isConnectOrDisconnect(const STATEMENT_INFO& s) {
  return s.statementType == kStmtTypeConnect || s.statementType == kStmtTypeDisconnect;
}

// The cursor only reads: the connection is read-only, the query says FOR
// READ ONLY, or the cursor's concurrency is read-only and the Concurrency
// option does not ask for locks.
bool readsOnly(const STATEMENT_INFO& s) {
  const CONNECT_INFO& c = *s.connection;
  return c.accessMode == SQL_MODE_READ_ONLY || s.readOnlyCursor ||
         (s.attributes.concurrency == SQL_CONCUR_READ_ONLY && c.options.concurrency == 0);
}

// Statement text goes to the host as UTF-16 from host level 51 when the
// connection has Unicode SQL on; otherwise converted to the job CCSID.
bool textAsUnicode(const STATEMENT_INFO& s) { return s.serverLevelAtLeast(51) && s.unicodeMode != 0; }

// What the text writers reserve for n bytes of source text.
uint64_t textReserve(uint64_t n) { return n + (n + 1) / 3 * 2; }
// An item of UTF-16 statement text (u16 or u32 length).
uint64_t statementTextItemBytes(const STATEMENT_INFO& s, uint64_t bytes) {
  uint64_t head = s.serverLevelAtLeast(54) ? 12 : 10;
  return head + (textAsUnicode(s) ? bytes : textReserve(bytes));
}
// An item of client text converted to the job CCSID (names).
uint64_t nameItemBytes(uint64_t bytes) { return 10 + textReserve(bytes); }

void addStatementText(STATEMENT_INFO& s, const char16_t* text, uint64_t bytes) {
  if (s.serverLevelAtLeast(54))
    addLongTextParam(s, kCpLongStatementText, text, bytes, textAsUnicode(s));
  else
    addWideTextParam(s, kCpStatementText, text, bytes, textAsUnicode(s));
}
void addName(STATEMENT_INFO& s, uint16_t codePoint, const BoundedStr& name) {
  addTextParam(s, codePoint, name.text(), name.length(), false);
}
// A name every open carries: converted once, then sent again as it went
// while the name, the job CCSID and the converters stay the same.
void addOpenName(STATEMENT_INFO& s, uint16_t codePoint, const BoundedStr& name, CONVERTED_NAME& sent) {
  const std::string_view text(name.text(), name.length());
  if (!sent.payload.empty() && sent.converters == s.converters && sent.ccsidWire == s.jobCcsidWire &&
      sent.name == text) {
    addRawParam(s, codePoint, sent.payload.data(), sent.payload.size());
    return;
  }
  const uint8_t* item = addTextParam(s, codePoint, name.text(), name.length(), false);
  if (!item) {
    sent = CONVERTED_NAME{};
    return;
  }
  sent.converters = s.converters;
  sent.ccsidWire = s.jobCcsidWire;
  sent.name.assign(text);
  sent.payload.assign(item + 6, item + wire::get32(item));
}
// The statement's name on the host: a statement found in the SQL package
// goes under its entry's name (18 bytes in the job CCSID, as they came).
void addStatementName(STATEMENT_INFO& s, const BoundedStr& name) {
  if (s.packageState == 2 && s.packageEntry)
    addCcsidBytesParam(s, kCpStatementName, s.packageEntry->name, sizeof s.packageEntry->name);
  else
    addName(s, kCpStatementName, name);
}
void addU16(STATEMENT_INFO& s, uint16_t codePoint, uint16_t value) { addShortParam(s, codePoint, byteSwap16(value)); }
void addU32(STATEMENT_INFO& s, uint16_t codePoint, uint32_t value) { addLongParam(s, codePoint, byteSwap32(value)); }

int32_t sqlcaField(const HOST_REPLY& reply, uint32_t offset) {
  return reply.sqlca ? wire::getI32(reply.sqlca + offset) : 0;
}

// The host raised one of these in the application's own SQL (SIGNAL,
// RAISE_ERROR): they are reported with the SQLCA when SQLERRD(4) is 0.
bool isUserRaised(const HOST_REPLY& r) {
  if (r.errorClass != 1 || !r.sqlca || sqlcaField(r, kSqlcaErrd4) != 0) return false;
  return r.returnCode == 438 || r.returnCode == 443 || r.returnCode == -438 || r.returnCode == -443;
}
// Posts 30995 with the SQLCA: an error for the negative codes (answered),
// a warning for the positive ones (0).
uint32_t postUserRaised(STATEMENT_INFO& s, const HOST_REPLY& r) {
  bool warning = r.returnCode > 0;
  postSqlcaError(&s.diag, r.sqlca, warning);
  return warning ? 0 : kHostSqlcaError;
}

// Replies whose positive code is no news: no rows (+100), result sets
// returned (+466, +467), +387, and the end of data of class 2.
bool isQuietWarning(const HOST_REPLY& r) {
  if (r.errorClass == 2) return r.returnCode == 701;
  if (r.errorClass != 1) return false;
  return r.returnCode == 100 || r.returnCode == 387 || r.returnCode == 466 || r.returnCode == 467;
}

// The host ended the result with this block and closed its cursor: class
// 2 with return code 700 or 701, or class 1 with SQLCODE +700.
bool isEndOfData(const HOST_REPLY& r) {
  return (r.errorClass == 2 && (r.returnCode == 700 || r.returnCode == 701)) ||
         (r.errorClass == 1 && r.returnCode == 700);
}

// Sends a request that was built (0) into the statement's first reply
// holder and keeps the reply's class and return code on the statement.
uint32_t exchangeBuilt(STATEMENT_INFO& s, uint32_t built) {
  uint32_t rc = built ? built : sendAndReceive(s, &s.replies[0]);
  if (rc) return rc;
  s.lastErrorClass = s.replies[0].errorClass;
  s.lastReturnCode = s.replies[0].returnCode;
  return 0;
}

bool isBlocked(const STATEMENT_INFO& s) {
  return (s.statementType == kStmtTypeInsert && (s.parserFlags & kParseBlockedInsert)) ||
         (s.statementType == kStmtTypeMerge && (s.parserFlags & kParseBlockedMerge));
}

// A blocked INSERT or MERGE keeps the failing row (SQLERRD(3)) and counts
// the rows up to it as processed.
void setBlockedRowCount(STATEMENT_INFO& s, const HOST_REPLY& r) {
  if (!isBlocked(s)) return;
  s.failingRowIndex = static_cast<uint32_t>(sqlcaField(r, kSqlcaErrd3));
  if (s.activeIpd->rowsProcessedPtr) *s.activeIpd->rowsProcessedPtr = uint64_t{s.failingRowIndex} + 1;
}

// A request without a reply (startRequest clears the work order's reply
// state for it): nothing of it comes back, and the host's answer to a
// failure waits for the statement's next replied request.
uint32_t sendWithoutReply(STATEMENT_INFO& s) { return sendRequest(s); }

uint32_t startStatementRequest(STATEMENT_INFO& s, uint16_t requestId, uint32_t bitmap, uint64_t area = 0) {
  return startRequest(s, kServerSql, requestId, bitmap, area);
}

}  // namespace

// ---------------------------------------------------------------------------
// Values
// ---------------------------------------------------------------------------

uint8_t openAttributes(const STATEMENT_INFO& s) {
  return isQuery(s) && !s.forUpdate && readsOnly(s) ? 0x80 : 0xF0;
}

uint16_t statementKind(const STATEMENT_INFO& s) {
  switch (s.statementType) {
    case kStmtTypeSelect: return 2;
    case kStmtTypeCall: return 3;
    case kStmtTypeConnect:
    case kStmtTypeDisconnect: return 6;
    case kStmtTypeInsert: return (s.parserFlags & kParseBlockedInsert) ? 7 : 1;
    case kStmtTypeMerge: return (s.parserFlags & kParseBlockedMerge) ? 8 : 1;
    default: return 1;
  }
}

uint16_t cursorSensitivityValue(STATEMENT_INFO& s) {
  const CONNECT_INFO& c = *s.connection;
  uint32_t sensitivity = 0;
  if (c.serverLevelAtLeast(52)) sensitivity = s.sensitivitySet ? s.attributes.sensitivity : c.options.cursorSensitivity;
  const uint32_t type = s.attributes.cursorType;
  if (type != SQL_CURSOR_FORWARD_ONLY) {
    s.sensitivitySent = 1;
    if (type == SQL_CURSOR_DYNAMIC) return 2;
    if (type == SQL_CURSOR_KEYSET_DRIVEN && c.options.cursorSensitivity == 1 && c.serverLevelAtLeast(52) &&
        !s.sensitivitySet)
      return 2;
    return sensitivity != 0 ? 3 : 1;
  }
  s.sensitivitySent = 0;
  if (sensitivity == SQL_SENSITIVE) return 4;
  if (sensitivity == SQL_INSENSITIVE) return 5;
  return 0;
}

bool fetchWithOpen(const STATEMENT_INFO& s) {
  bool wanted = s.prefetchOverride == 2   ? true
                : s.prefetchOverride == 1 ? false
                                          : s.connection->options.preFetch != 0;
  if (!wanted) return false;
  // The first block cannot come with cursors that move or lock, nor with a
  // statement run straight from SQLExecDirectW.
  return s.attributes.cursorType == SQL_CURSOR_FORWARD_ONLY && s.attributes.concurrency == SQL_CONCUR_READ_ONLY &&
         !s.forUpdate && !s.direct;
}

uint64_t requestAreaFor(uint64_t estimate, uint64_t itemBytes) {
  if (estimate > 1024 || itemBytes > kInlineRequestBytes) return std::max(estimate, itemBytes);
  return 0;
}

bool queryTimeoutChanged(const STATEMENT_INFO& s) {
  return s.connection->options.queryTimeout == 2 && s.attributes.queryTimeout != s.queryTimeoutSent;
}

// ---------------------------------------------------------------------------
// Prepare and describe
// ---------------------------------------------------------------------------

uint32_t buildPrepareDescribe(STATEMENT_INFO& s, const char16_t* text, uint64_t bytes) {
  const CONNECT_INFO& c = *s.connection;
  uint32_t bitmap = kStatementBits;
  if (isQuery(s)) bitmap |= kReplyDataFormat;
  // A lone return value of {?=call} is no marker the host describes.
  if (s.markerCount != ((s.parserFlags & kParseReturnValue) ? 1u : 0u)) bitmap |= kReplyMarkerFormat;
  const bool extended = c.serverLevelAtLeast(52) && c.options.extendedColInfo == 1 && s.applicationText;
  if (extended) bitmap |= kReplyExtendedColumnInfo;
  const uint16_t sensitivity = isQuery(s) ? cursorSensitivityValue(s) : 0;

  const uint64_t items = kHeaderBytes + 7 + statementTextItemBytes(s, bytes) + 8;
  const uint64_t estimate = bytes + (bytes + 1) / 3 * 2 + 117;
  uint32_t rc = startStatementRequest(s, kReqPrepareDescribe, bitmap, requestAreaFor(estimate, items));
  if (rc) return rc;
  setRequestBlockHandles(s, true, false);
  if (extended) addByteParam(s, kCpExtendedColumnInfo, 0xF1);
  addStatementText(s, text, bytes);
  if (sensitivity) addU16(s, kCpSensitivity, sensitivity);
  return 0;
}

uint32_t prepareDescribeRequest(STATEMENT_INFO& s, const char16_t* text, uint64_t bytes) {
  releaseReply(&s.replies[0]);
  uint32_t rc = exchangeBuilt(s, buildPrepareDescribe(s, text, bytes));
  if (rc) {
    s.sensitivitySent = 0;
    return rc;
  }
  HOST_REPLY& r = s.replies[0];
  if (r.errorClass == 0) return 0;
  if (r.returnCode < 0) {
    s.lastFailedErrd5 = static_cast<uint32_t>(sqlcaField(r, kSqlcaErrd5));
    rc = raiseHostError(&s.diag);
    releaseReply(&r);
    return rc;
  }
  // A warning: the reply stays for the descriptors.
  postHostWarning(&s.diag);
  return 0;
}

// ---------------------------------------------------------------------------
// Execute
// ---------------------------------------------------------------------------

uint32_t buildExecute(STATEMENT_INFO& s, const uint8_t* data, uint64_t bytes, uint32_t extraBits) {
  const uint64_t items = kHeaderBytes + (data ? 6 + bytes : 0);
  const uint64_t estimate = data && bytes > 928 ? executeRequestRoom(bytes) : 0;
  // The statement's data block, built where this request carries it: its
  // buffer becomes the request buffer and the request buffer its, so the
  // block goes out without being copied.
  const bool placed = estimate && s.paramData && data == s.paramData.get() + kExecuteDataOffset &&
                      s.paramDataRoom >= estimate;
  if (placed) {
    const uint64_t room = s.paramDataRoom;
    uint8_t* block = s.paramData.release();
    if (s.requestHeader == s.heapBuffer) s.requestHeader = nullptr;
    s.paramData.reset(s.heapBuffer);
    s.paramDataRoom = s.heapBuffer ? s.heapSize : 0;
    s.heapBuffer = block;
    s.heapSize = room;
  }
  uint32_t rc = startStatementRequest(s, kReqExecute, kStatementBits | extraBits, requestAreaFor(estimate, items));
  if (rc) return rc;
  setRequestBlockHandles(s, true, data != nullptr);
  if (placed)
    addPlacedParam(s, kCpParameterData, bytes);
  else if (data)
    addRawParam(s, kCpParameterData, data, bytes);
  return 0;
}

uint32_t executeRequest(STATEMENT_INFO& s, const uint8_t* data, uint64_t bytes, uint32_t extraBits) {
  releaseReply(&s.replies[0]);
  uint32_t rc = exchangeBuilt(s, buildExecute(s, data, bytes, extraBits));
  if (rc) return rc;
  HOST_REPLY& r = s.replies[0];
  if (r.errorClass == 0) return 0;
  s.rowCount = kRowCountUnknown;
  if (isUserRaised(r)) {
    rc = postUserRaised(s, r);
    if (rc) setParamStatusAfterError(s);
    return rc;
  }
  if (r.returnCode < 0) {
    setBlockedRowCount(s, r);
    // In autocommit the rows of a blocked insert before the failing one
    // are in the database: the execution reports them with a warning.
    if (isBlocked(s) && s.connection->autocommit && s.failingRowIndex > 0) {
      postHostWarning(&s.diag);
      return 0;
    }
    setParamStatusAfterError(s);
    return raiseHostError(&s.diag);
  }
  if (isQuietWarning(r)) return 0;
  setBlockedRowCount(s, r);
  postHostWarning(&s.diag);
  return 0;
}

// ---------------------------------------------------------------------------
// Execute immediate
// ---------------------------------------------------------------------------

uint32_t buildExecuteImmediate(STATEMENT_INFO& s, const char16_t* text, uint64_t bytes) {
  const bool connect = isConnectOrDisconnect(s);
  const uint64_t c = s.cursorName.length();
  const uint64_t items = kHeaderBytes + statementTextItemBytes(s, bytes) + nameItemBytes(c) + 8;
  const uint64_t estimate = c + ((c + 1) / 3 + (bytes + 1) / 3) * 2 + 120 + bytes;
  uint32_t rc = startStatementRequest(s, connect ? kReqExecuteConnect : kReqExecuteImmediate, kStatementBits,
                                      requestAreaFor(estimate, items));
  if (rc) return rc;
  setRequestBlockHandles(s, true, false);
  addStatementText(s, text, bytes);
  addName(s, kCpCursorName, s.cursorName);
  if (connect) addU16(s, kCpStatementKind, 6);
  return 0;
}

uint32_t executeImmediateRequest(STATEMENT_INFO& s, const char16_t* text, uint64_t bytes) {
  releaseReply(&s.replies[0]);
  uint32_t rc = exchangeBuilt(s, buildExecuteImmediate(s, text, bytes));
  if (rc) return rc;
  HOST_REPLY& r = s.replies[0];
  if (r.errorClass == 0) return 0;
  if (isUserRaised(r)) return postUserRaised(s, r);
  if (r.returnCode < 0) {
    s.lastFailedErrd5 = static_cast<uint32_t>(sqlcaField(r, kSqlcaErrd5));
    rc = raiseHostError(&s.diag);
    releaseReply(&r);
    return rc;
  }
  // The quiet codes are as quiet here as after an execute: a searched
  // UPDATE that found no row answers +100 and is reported as no data.
  if (!isQuietWarning(r)) postHostWarning(&s.diag);
  return 0;
}

// ---------------------------------------------------------------------------
// Open
// ---------------------------------------------------------------------------

uint32_t buildOpen(STATEMENT_INFO& s, const uint8_t* data, uint64_t bytes) {
  const CONNECT_INFO& c = *s.connection;
  const bool callResults = isCallWithResultSets(s);
  const bool withBlock = fetchWithOpen(s);
  uint32_t bitmap = callResults ? kStatementBits | kReplyDataFormat : kStatementBits;
  if (withBlock) bitmap |= kReplyResultData;
  uint16_t sensitivity = 0;
  if (isQuery(s) || (callResults && c.serverLevelAtLeast(53))) sensitivity = cursorSensitivityValue(s);
  const uint64_t maxRows = s.attributes.maxRows;
  const bool sendMaxRows = sensitivity == 2 && maxRows >= 1 && maxRows < 0x7FFFFFFF;
  if (withBlock) rowsPerBlock(s, 0);

  const uint64_t blockItems = !withBlock ? 0 : s.fetch.blockBytes ? 7 + 10 : 10;
  const uint64_t items = kHeaderBytes + 7 + (sensitivity ? 8 : 0) + (sendMaxRows ? 10 : 0) + blockItems +
                         (data ? 6 + bytes : 0) + nameItemBytes(s.cursorName.length()) +
                         nameItemBytes(s.statementName.length());
  const uint64_t estimate = data && bytes >= 897 ? bytes + 128 : 0;
  uint32_t rc = startStatementRequest(s, withBlock ? kReqOpenDescribeFetch : kReqOpenDescribe, bitmap,
                                      requestAreaFor(estimate, items));
  if (rc) return rc;
  setRequestBlockHandles(s, true, data != nullptr);
  addByteParam(s, kCpOpenAttributes, callResults ? 0x80 : openAttributes(s));
  if (sensitivity) addU16(s, kCpSensitivity, sensitivity);
  if (sendMaxRows) addU32(s, kCpMaxRows, static_cast<uint32_t>(maxRows));
  if (withBlock) {
    if (s.fetch.blockBytes) {
      addByteParam(s, kCpBlockInBytes, 0xE8);
      addU32(s, kCpBlockBytes, s.fetch.blockBytes);
    } else {
      addU32(s, kCpBlockRows, s.fetch.rowsPerBlock);
    }
  }
  if (data) addRawParam(s, kCpParameterData, data, bytes);
  addOpenName(s, kCpCursorName, s.cursorName, s.openCursorName);
  if (s.packageState == 2 && s.packageEntry)
    addStatementName(s, s.statementName);
  else
    addOpenName(s, kCpStatementName, s.statementName, s.openStatementName);
  return 0;
}

uint32_t odbcOpen(STATEMENT_INFO& s, const uint8_t* data, uint64_t bytes) {
  releaseReply(&s.replies[0]);
  const bool withBlock = fetchWithOpen(s);
  uint32_t rc = exchangeBuilt(s, buildOpen(s, data, bytes));
  if (rc) {
    s.sensitivitySent = 0;
    return rc;
  }
  HOST_REPLY& r = s.replies[0];
  if (r.sqlca && (s.forUpdate || s.attributes.concurrency == SQL_CONCUR_LOCK) && r.sqlca[kSqlcaWarn5] == 0xF1)
    s.openedReadOnly = 1;
  const bool callResults = isCallWithResultSets(s);
  if (callResults && r.dataFormat && (r.errorClass == 0 || r.returnCode >= 0)) {
    // A result set of a CALL is described by its own open.
    if ((rc = odbcDescBldDescrFromDtaFmtStrm(&s, &s.ird, r.dataFormat, nullptr)) != 0) {
      releaseReply(&r);
      return rc;
    }
  }
  if (r.errorClass == 1 && r.returnCode == 100) {
    // An empty result: the end of data waits for the first fetch.
    resetFetchPosition(s);
    s.fetch.pendingSqlcode = 100;
    return 0;
  }
  if (isUserRaised(r)) {
    if ((rc = postUserRaised(s, r)) != 0) return rc;
  } else if (r.returnCode < 0) {
    rc = raiseHostError(&s.diag);
    closeCursorRequest(s, kCloseReuse);
    releaseReply(&r);
    return rc;
  } else if (r.errorClass != 0 && !isEndOfData(r)) {
    TRACE_DETAIL("odbcOpen:  Received unexpected warning.  Class=" << r.errorClass << ", RC=" << r.returnCode);
  }
  if (callResults && !r.dataFormat) {
    TRACE_DETAIL("Expected data format but it was not present!");
    closeCursorRequest(s, kCloseReuse);
    releaseReply(&r);
    return raiseError(&s.diag, 30187);
  }
  if (withBlock && !r.resultData) {
    TRACE_DETAIL("Expected result data but it was not present!");
    releaseReply(&r);
    return raiseError(&s.diag, 30187);
  }
  // A scrollable cursor's total comes with the open, in SQLERRD(3): the
  // row count and the scroll bounds read the same number.
  if (!withBlock && isQuery(s) && s.resultKind == 1 && s.attributes.cursorType != SQL_CURSOR_FORWARD_ONLY &&
      r.sqlca) {
    const CONNECT_INFO& c = *s.connection;
    s.rowCount = static_cast<uint32_t>(sqlcaField(r, kSqlcaErrd3));
    s.diag.flags |= kDiagRowCountValid | kDiagRecords;
    setParamStatus(s, s.rowCount);
    const bool counted = s.attributes.cursorType == SQL_CURSOR_DYNAMIC ||
                         (s.attributes.cursorType == SQL_CURSOR_KEYSET_DRIVEN && c.options.cursorSensitivity == 1 &&
                          c.serverLevelAtLeast(52) && !s.sensitivitySet);
    if (counted) s.attributes.concurrency = SQL_CONCUR_READ_ONLY;
  }
  // The result starts here: with its first block when it came along.
  if (withBlock) return startFirstBlock(s);
  resetFetchPosition(s);
  return 0;
}

// ---------------------------------------------------------------------------
// The request parameter block, descriptor and result set
// ---------------------------------------------------------------------------

namespace {

// The items both RPB requests start with: compression below level 51 and
// whether the statement uses the SQL package.
void addRpbHead(STATEMENT_INFO& s) {
  if (!s.serverLevelAtLeast(51)) addU16(s, kCpCompression, s.compressionAllowed ? 1 : 0);
  addByteParam(s, kCpUsesPackage, s.packageState != 0 ? 1 : 0);
}

void addRpbTail(STATEMENT_INFO& s) {
  addU16(s, kCpStatementKind, statementKind(s));
  if (queryTimeoutChanged(s)) {
    uint32_t seconds = s.attributes.queryTimeout;
    addU32(s, kCpQueryTimeout, seconds == 0 ? 0xFFFFFFFFu : seconds);
  }
}

// A CONNECT or DISCONNECT statement changes what every other statement's
// request block means on the host.
void noteConnectStatement(STATEMENT_INFO& s);

// After an RPB request went: the timeout it carried is the host's now.
void noteQueryTimeoutSent(STATEMENT_INFO& s) {
  if (s.connection->options.queryTimeout == 2) s.queryTimeoutSent = s.attributes.queryTimeout;
}

uint64_t rpbItemBytes(const STATEMENT_INFO& s, uint64_t name, uint64_t cursor) {
  return kHeaderBytes + 8 + 7 + 10 + 10 + 10 + 10 + 7 + nameItemBytes(name) + nameItemBytes(cursor) + 8 + 10 +
         2 * nameItemBytes(s.connection->package.name.length() + s.connection->package.library.length());
}

}  // namespace

uint32_t buildCreateRPB(STATEMENT_INFO& s) {
  const CONNECT_INFO& c = *s.connection;
  uint32_t rc = startStatementRequest(
      s, kReqCreateRpb, 0,
      requestAreaFor(0, rpbItemBytes(s, s.statementName.length(), s.cursorName.length())));
  if (rc) return rc;
  setRequestBlockHandles(s, true, false);
  addRpbHead(s);
  if (s.packageState != 0) {
    addName(s, kCpPackageName, c.package.name);
    addName(s, kCpPackageLibrary, c.package.library);
    addU16(s, kCpPackageOptions, c.package.sendSize == 1 ? 512 : 0);
  }
  addByteParam(s, kCpOpenAttributes, openAttributes(s));
  addStatementName(s, s.statementName);
  addName(s, kCpCursorName, s.cursorName);
  addRpbTail(s);
  return 0;
}

uint32_t createRPB(STATEMENT_INFO& s) {
  if (isConnectOrDisconnect(s)) noteConnectStatement(s);
  s.cursorNameSent = s.cursorName;
  uint32_t rc = buildCreateRPB(s);
  if (rc == 0) rc = sendWithoutReply(s);
  if (rc == 0) noteQueryTimeoutSent(s);
  return rc;
}

uint32_t buildChangeRPB(STATEMENT_INFO& s, const BoundedStr* name, const BoundedStr* cursorName) {
  const CONNECT_INFO& c = *s.connection;
  uint32_t rc = startStatementRequest(
      s, kReqChangeRpb, 0,
      requestAreaFor(0, rpbItemBytes(s, name ? name->length() : 0, cursorName ? cursorName->length() : 0)));
  if (rc) return rc;
  setRequestBlockHandles(s, true, false);
  addRpbHead(s);
  if (s.packageState != 0) {
    addName(s, kCpPackageName, c.package.name);
    addName(s, kCpPackageLibrary, c.package.library);
  } else {
    addEmptyParam(s, kCpPackageName);
  }
  addByteParam(s, kCpOpenAttributes, openAttributes(s));
  if (s.packageState == 2 && s.packageEntry) addStatementName(s, s.statementName);
  else if (name) addName(s, kCpStatementName, *name);
  if (cursorName) addName(s, kCpCursorName, *cursorName);
  addRpbTail(s);
  return 0;
}

uint32_t changeRPB(STATEMENT_INFO& s, const BoundedStr* name, const BoundedStr* cursorName) {
  if (isConnectOrDisconnect(s)) noteConnectStatement(s);
  uint32_t rc = buildChangeRPB(s, name, cursorName);
  if (rc == 0) rc = sendWithoutReply(s);
  if (rc == 0) noteQueryTimeoutSent(s);
  if (rc == 0 && cursorName) s.cursorNameSent = *cursorName;
  return rc;
}

namespace {

void noteConnectStatement(STATEMENT_INFO& s) {
  CONNECT_INFO& c = *s.connection;
  if (s.statementType == kStmtTypeConnect) {
    c.connectStatementMode = 1;
  } else {
    c.connectStatementMode = 0;
    if (s.cursorNameSaved) {
      s.cursorName = s.savedCursorName;
      s.cursorNameSaved = 0;
    }
  }
  c.rebuildRequestBlocks = 1;
}

// A request without items or reply that names the statement's blocks.
uint32_t sendBare(STATEMENT_INFO& s, uint16_t requestId, bool markerDescriptor) {
  uint32_t rc = startStatementRequest(s, requestId, 0);
  if (rc) return rc;
  setRequestBlockHandles(s, true, markerDescriptor);
  return sendWithoutReply(s);
}

}  // namespace

uint32_t deleteRPB(STATEMENT_INFO& s) { return sendBare(s, kReqDeleteRpb, false); }
uint32_t deleteDescriptor(STATEMENT_INFO& s) { return sendBare(s, kReqDeletePmd, true); }
uint32_t deleteORS(STATEMENT_INFO& s) { return sendBare(s, kReqDeleteResultSet, false); }

uint32_t buildChangeDescriptor(STATEMENT_INFO& s, const uint8_t* format, uint64_t bytes) {
  const uint64_t estimate = bytes > 928 ? bytes + 96 : 0;
  uint32_t rc = startStatementRequest(s, kReqChangePmd, 0, requestAreaFor(estimate, kHeaderBytes + 6 + bytes));
  if (rc) return rc;
  setRequestBlockHandles(s, true, true);
  addRawParam(s, kCpMarkerDescriptor, format, bytes);
  return 0;
}

uint32_t changeDescriptor(STATEMENT_INFO& s, const uint8_t* format, uint64_t bytes) {
  uint32_t rc = buildChangeDescriptor(s, format, bytes);
  if (rc == 0) rc = sendWithoutReply(s);
  return rc;
}

// ---------------------------------------------------------------------------
// Blocking and close
// ---------------------------------------------------------------------------

uint32_t rowsPerBlock(STATEMENT_INFO& s, uint16_t orientation, uint32_t rowsBound) {
  const CONNECT_INFO& c = *s.connection;
  const CONNECT_OPTION_BLOCK& o = c.options;
  const uint32_t rowset = s.activeArd->arraySize;
  const bool callResults = isCallWithResultSets(s);
  s.fetch.blockBytes = 0;
  auto result = [&](uint32_t rows) { return s.fetch.rowsPerBlock = rows; };
  if (rowsBound > 0) return result(rowset > rowsBound ? rowset - rowsBound : 0);
  if (callResults && !c.serverLevelAtLeast(51)) return result(0);
  if ((s.forUpdate || s.attributes.concurrency == SQL_CONCUR_LOCK) && !s.openedReadOnly) {
    s.fetch.oneRowPerBlock = 1;
    return result(1);
  }
  const uint32_t blockAttribute = s.attributes.rowsPerBlock;
  const bool forward = s.attributes.cursorType == SQL_CURSOR_FORWARD_ONLY;
  if ((o.blockFetch == 1 || blockAttribute > 0) && rowset == 1 && forward &&
      (orientation == 0 || orientation == SQL_FETCH_NEXT || orientation == SQL_FETCH_FIRST)) {
    uint64_t locators = 0;
    for (uint32_t i = 1; i <= s.ird.columns.count; ++i)
      if (isLocatorHostType(*s.ird.columns.at(i))) ++locators;
    const uint64_t rowLength = s.ird.hostRowLength;
    uint64_t size = rowLength + uint64_t{o.maxFieldLength} * locators * 1024;
    if (size == 0) size = 1;
    const uint64_t blockSize = uint64_t{o.blockSizeKb} * 1024;
    uint64_t n = blockSize / size;
    if (n == 0) n = 1;
    if (n > 32767) n = 32767;
    if (blockAttribute >= 2 && blockAttribute < n)
      n = blockAttribute;
    else if (callResults && n < 200)
      n = 0;
    if (c.modLevelAtLeast(14) && !(o.debug & kDebugNoBlockBytes) && c.catalogMode != 1) {
      uint64_t bytes = n == 0 ? std::max(rowLength * 200, blockSize) : blockSize;
      s.fetch.blockBytes = static_cast<uint32_t>(std::min<uint64_t>(bytes, 0x7FFFFFFF));
    }
    return result(static_cast<uint32_t>(n));
  }
  if (callResults && forward && rowset < 200) return result(0);
  return result(rowset);
}

uint32_t buildCloseCursor(STATEMENT_INFO& s, uint8_t reuse) {
  uint32_t rc = startStatementRequest(s, kReqCloseCursor, 0);
  if (rc) return rc;
  setRequestBlockHandles(s, true, false);
  addByteParam(s, kCpCloseOption, reuse);
  return 0;
}

uint32_t closeCursorRequest(STATEMENT_INFO& s, uint8_t reuse) {
  uint32_t rc = buildCloseCursor(s, reuse);
  if (rc) return rc;
  const CONNECT_INFO& c = *s.connection;
  // With LazyClose a read-only cursor's close need not be followed: the
  // work order's reply state is cleared, unless the isolation keeps locks
  // that the close releases (zelcore sends it at once either way).
  if (c.options.lazyClose && !s.forUpdate && (readsOnly(s) || isCallWithResultSets(s)) &&
      c.txnIsolation < SQL_TXN_REPEATABLE_READ)
    s.replyFlag = 0;
  return sendRequest(s);
}

// ---------------------------------------------------------------------------
// Parameter status
// ---------------------------------------------------------------------------

void setParamStatus(STATEMENT_INFO& s, uint32_t rows) {
  uint16_t* status = s.activeIpd->arrayStatusPtr;
  const uint32_t size = s.activeApd->arraySize;
  // The array of parameter sets belongs to statements with parameters.
  if (!status || size <= 1 || s.markerCount == 0) return;
  const uint32_t done = std::min(rows, size);
  std::fill(status, status + done, static_cast<uint16_t>(SQL_PARAM_SUCCESS));
  if (done < size) {
    status[done] = SQL_PARAM_ERROR;
    std::fill(status + done + 1, status + size, static_cast<uint16_t>(SQL_PARAM_UNUSED));
  }
}

void setParamStatusAfterError(STATEMENT_INFO& s) {
  const HOST_REPLY& r = s.replies[0];
  const uint32_t size = s.activeApd->arraySize;
  if (size <= 1 || s.markerCount == 0) return;
  if (!r.sqlca) {
    if (uint16_t* status = s.activeIpd->arrayStatusPtr)
      std::fill(status, status + size, static_cast<uint16_t>(SQL_PARAM_ERROR));
    return;
  }
  const uint32_t failing = std::min(static_cast<uint32_t>(sqlcaField(r, kSqlcaErrd3)), size - 1);
  setParamStatus(s, failing);
  if (s.activeIpd->rowsProcessedPtr) *s.activeIpd->rowsProcessedPtr = uint64_t{failing} + 1;
}

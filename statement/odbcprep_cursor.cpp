// Statement set-up around the prepare (module odbcprep): cursor names,
// unbinding columns, resetting parameters and describing them.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cctype>

#include "core/descinfo.h"
#include "core/odbcerr.h"
#include "convert/convtypes.h"
#include "host/connectinfo.h"
#include "host/wire/hostreply.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch.h"
#include "statement/odbcprep.h"
#include "statement/odbcsql.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

// Cursor names are compared byte for byte, so they are held case-folded:
// a delimited name ("Abc") keeps its case without the quotes, any other
// name is upper-cased.
void foldCursorName(BoundedString<128>& name) {
  const uint64_t n = name.length();
  char* text = name.data();
  if (n >= 2 && text[0] == '"' && text[n - 1] == '"') {
    BoundedString<128> inner(name.view().substr(1, static_cast<size_t>(n - 2)));
    name = inner;
    return;
  }
  for (uint64_t i = 0; i < n; ++i) text[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(text[i])));
}

// Whether another statement of the connection bears the name; each is
// looked at under its own section.
bool nameInUse(STATEMENT_INFO& s, const BoundedStr& name) {
  for (odbcComm* comm : s.connection->statementSnapshot()) {
    if (comm == &s) continue;
    auto* other = static_cast<STATEMENT_INFO*>(comm);
    CriticalSectionGuard guard(other->lock());
    if (other->cursorName.equals(name)) return true;
  }
  return false;
}

// Whether the host holds an open cursor of the statement.
bool hostCursorOpen(const STATEMENT_INFO& s) {
  const uint16_t kind = s.resultKind;
  return s.requestBlockCreated && hasResultSet(s) &&
         (kind == kResultQuery || kind == kResultProcedures || kind == kResultProcedureColumns) &&
         s.state >= kStmtExecuted && !s.fetch.endOfResult;
}

}  // namespace

uint32_t closeCursor(STATEMENT_INFO& s, uint8_t reuse) {
  if (hostCursorOpen(s) && closeCursorRequest(s, reuse) != 0) {
    // The close went wrong, not the call: what was posted stands as a
    // warning.
    s.diag.flags |= kDiagWithInfo;
  }
  releaseReply(&s.replies[0]);
  releaseReply(&s.replies[1]);
  resetFetchPosition(s);
  s.fetch.delimitNamesAtFetch = 0;
  s.lastErrorClass = 0;
  s.lastReturnCode = 0;
  s.state = !s.prepared || s.direct ? kStmtAllocated : kStmtPrepared;
  return 0;
}

uint32_t resetStmtForRequest(STATEMENT_INFO& s) {
  if (s.state < kStmtAllocated || s.state > kStmtExecuted) return raiseError(&s.diag, 30022);
  s.parserFlags = 0;
  s.readOnlyCursor = 0;
  s.applicationText = 0;
  s.prepared = 0;
  s.direct = 0;
  releaseReply(&s.replies[0]);
  releaseReply(&s.replies[1]);
  resetFetchPosition(s);
  s.fetch.delimitNamesAtFetch = 0;
  return 0;
}

uint32_t dropStatement(STATEMENT_INFO* s) {
  const CONNECT_INFO& c = *s->connection;
  // A statement of a session that is gone has nothing on the host.
  if (c.connectState == kConnConnected && s->requestBlockCreated) {
    closeCursor(*s, kCloseFreed);
    deleteDescriptor(*s);
    deleteORS(*s);
    deleteRPB(*s);
  }
  return freeStmt(s);
}

uint32_t setCursorName(STATEMENT_INFO& s, const char16_t* name, uint64_t chars) {
  const uint64_t limit = s.serverLevelAtLeast(55) ? 128 : 18;
  const bool cut = chars > limit;
  BoundedString<128> folded;
  folded.assignWide(name, static_cast<size_t>(cut ? limit : chars));
  foldCursorName(folded);
  if (nameInUse(s, folded)) return raiseError(&s.diag, 30115);
  s.cursorName = folded;
  if (cut) postWarning(&s.diag, 30002);
  return 0;
}

uint32_t getCursorName(STATEMENT_INFO& s, char16_t* buffer, uint64_t capacityBytes, int16_t* length) {
  bool cut = false;
  const uint64_t bytes = s.cursorName.toWideBuffer(capacityBytes ? buffer : nullptr, capacityBytes, &cut);
  // The whole name's length, also when the buffer took only a part of it.
  *length = static_cast<int16_t>(bytes / 2);
  if (cut) postWarning(&s.diag, 30002);
  return 0;
}

uint32_t unbindColumns(STATEMENT_INFO& s) {
  DESCRIPTOR_INFO& ard = *s.activeArd;
  for (uint32_t i = ard.columns.count; i >= 1; --i) ard.columns.at(i)->dataPtr = nullptr;
  return setCount(&ard, 0, &s.diag);
}

uint32_t resetParams(STATEMENT_INFO& s) {
  DESCRIPTOR_INFO& apd = *s.activeApd;
  for (uint32_t i = apd.columns.count; i >= 1; --i) {
    DESCRIPTOR_RECORD& a = *apd.columns.at(i);
    a.flags = 0;
    a.dataBuffer.reset();
    a.dataBufferSize = 0;
    a.ulDataLen_ = 0;
  }
  return setCount(&apd, 0, &s.diag);
}

uint32_t describeParam(STATEMENT_INFO& s, uint16_t number, int16_t* type, uint64_t* size, int16_t* digits,
                       int16_t* nullable) {
  const DESCRIPTOR_INFO& ipd = *s.activeIpd;
  if (number == 0 || number > s.markerCount || number > ipd.columns.count) return raiseError(&s.diag, 30042);
  const DESCRIPTOR_RECORD& r = *ipd.columns.at(number);
  const CONNECT_INFO& c = *s.connection;
  int16_t t = r.type;
  const bool byPrecision =
      t == SQL_BIGINT || (t >= SQL_NUMERIC && t <= SQL_DOUBLE) || (t >= SQL_TYPE_DATE && t <= SQL_TYPE_TIMESTAMP);
  uint64_t n = byPrecision ? static_cast<uint64_t>(r.precision < 0 ? 0 : r.precision) : columnSizeOfRecord(r, kDescIpd);
  if (c.options.graphic >= 2 && r.graphic && (t == SQL_CHAR || t == SQL_VARCHAR || t == SQL_LONGVARCHAR)) n *= 2;
  if (!s.diag.odbc3) {
    if (t == SQL_WLONGVARCHAR) t = SQL_LONGVARCHAR;
    else if (t == SQL_WVARCHAR) t = SQL_VARCHAR;
    else if (t == SQL_WCHAR) t = SQL_CHAR;
  }
  const uint32_t toChar = c.options.convertDateTimeToChar;
  if ((t == SQL_TYPE_DATE && (toChar & 1)) || (t == SQL_TYPE_TIME && (toChar & 2)) ||
      (t == SQL_TYPE_TIMESTAMP && (toChar & 4)))
    t = SQL_CHAR;
  if ((r.hostType & ~1) == kHostTypeDecfloat) {
    if (c.options.mapDecimalFloatDescribe == 1) {
      t = SQL_VARCHAR;
      if (n == 8) n = 23;
      else if (n == 16) n = 42;
    } else if (c.options.mapDecimalFloatDescribe == 3) {
      t = SQL_DOUBLE;
      n = 15;
    }
  }
  *type = t;
  *size = n;
  *digits = r.scale;
  *nullable = r.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
  return 0;
}

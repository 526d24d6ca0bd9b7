// Statement attributes (module odbcattr): the workers behind SQLSetStmtAttrW
// and SQLGetStmtAttrW.
#include "statement/stmtattr.h"

#include <sql.h>
#include <sqlext.h>

#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hostccsid.h"
#include "host/wire/wire.h"
#include "statement/odbcdesc.h"
#include "statement/stmtinfo.h"

// Sets and reads the attributes of one statement. Both workers are a switch over the attribute
// number, and the value arrives as 64 bits that hold either an integer or an application pointer.
// Many attributes are not kept here but in the statement's active descriptors, so setter and
// getter must name the same descriptor field. Cursor and limit attributes go to the statement's
// attribute block, whose own setters judge them. Row-set sizes live in both places: the ARD takes
// the size first, then the attribute block copies what the ARD holds. The result class computed at
// the top decides whether an open cursor may still change that size.
int statementKindClass(const STATEMENT_INFO& s) {
  return s.resultKind == 1 || s.resultKind == 8 || s.resultKind == 9 ? 2 : 1;
}

namespace {

constexpr uint32_t kNotSupported = 30058;
// Posted as a warning beside a return of 0, so the call succeeds although the requested size was
// not taken over in full.
constexpr uint32_t kValueChanged = 30005;

// SQL_DESC_ARRAY_SIZE of the active ARD or APD, through the descriptor
// field setter with its rules (0 refused, above 32767 capped, kept while
// the block that came with the open is unread).
uint32_t setDescArraySize(DESCRIPTOR_INFO* d, uint64_t value, ERROR_LIST* list) {
  // Record 0 addresses the descriptor's header, where ODBC keeps the array size.
  return setField(d, 0, SQL_DESC_ARRAY_SIZE, value, SQL_IS_INTEGER, list);
}

uint32_t setRowsetSize(STATEMENT_INFO* s, uint64_t value, ERROR_LIST* list) {
  // Result kinds 1, 8 and 9 form class 2. While such a cursor is open on rows from the reply, the
  // old size stays and the caller gets only a warning.
  if (s->state == kStmtCursorOpen && s->resultFromReply && statementKindClass(*s) == 2) {
    postWarning(list, kValueChanged);
    return 0;
  }
  // A locking or updatable cursor fetches one row at a time.
  if ((s->attributes.concurrency == 2 || s->forUpdate) && static_cast<int32_t>(value) > 1) {
    postWarning(list, kValueChanged);
    return 0;
  }
  if (s->diag.odbc3) TRACE_DETAIL("*** WARNING *** ODBC 3 application set SQL_ROWSET_SIZE");
  uint32_t rc = setDescArraySize(s->activeArd, value, list);
  // A refused size ends here, before the attribute block is touched, so the two copies of the size
  // cannot drift apart.
  if (rc) return rc;
  // The rowset is what the ARD now holds (a capped size warned once).
  return s->attributes.setAttr(9, s->activeArd->arraySize, list);
}

template <typename T>
T* pointerOf(uint64_t value) {
  // The step through uintptr_t makes the narrowing an integer conversion where pointers have 32
  // bits; valueOf is the way back for the getter.
  return reinterpret_cast<T*>(static_cast<uintptr_t>(value));
}

uint64_t valueOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

uint32_t attrSetStmtAttr(STATEMENT_INFO* s, int32_t attribute, uint64_t value, int32_t, ERROR_LIST* list) {
  uint32_t rc = 0;
  // The trace scope is given the address of rc, so every exit below stores its code in rc before
  // returning it.
  odbcTraceScope scope("odbcattr.attrSetStmtAttr", &rc);
  TRACE_DETAIL("Attribute requested: " << attribute);
  CONNECT_INFO& c = *s->connection;
  STATEMENT_ATTRIBUTES& a = s->attributes;
  // Keeps the low 32 bits for attributes that are 32 bits wide; 0x100000002 becomes 2. Pointers
  // and 64-bit sizes must use `value`.
  const uint32_t value32 = static_cast<uint32_t>(value);
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
      // A query timeout option of 0 on the connection rejects the attribute for its statements,
      // whatever the value.
      if (c.options.queryTimeout == 0) return rc = raiseError(list, kNotSupported);
      return rc = a.setAttr(attribute, value, list);
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_KEYSET_SIZE:
      return rc = a.setAttr(attribute, value, list);
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_GET_BOOKMARK:
    case SQL_ATTR_ROW_NUMBER:
    case SQL_ATTR_FETCH_BOOKMARK_PTR:
      return rc = raiseError(list, kNotSupported);
    case SQL_ATTR_ROW_BIND_TYPE:
      s->activeArd->bindType = value32;
      return rc;
    case SQL_ATTR_CURSOR_SENSITIVITY:
      // Notes that sensitivity was asked for explicitly; the value itself is then handled like the
      // other cursor attributes.
      s->sensitivitySet = 1;
      [[fallthrough]];
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_CURSOR_SCROLLABLE:
      return rc = a.setCursorAttr(scrollingAllowed(c), s->state, attribute, value32, list);
    case SQL_ROWSET_SIZE:
      return rc = setRowsetSize(s, value, list);
    case SQL_ATTR_RETRIEVE_DATA:
      // Accepted without storing anything; the getter answers 1 regardless.
      return rc;
    case SQL_ATTR_ENABLE_AUTO_IPD:
      // Automatic filling of the IPD cannot be switched off: 0 is refused, and other values need
      // no action.
      if (value == 0) rc = raiseError(list, kNotSupported);
      return rc;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      // Only the address is stored, here and in the pointer cases below, so the application's
      // memory must stay valid for as long as it is attached.
      s->activeApd->bindOffsetPtr = pointerOf<int64_t>(value);
      return rc;
    case SQL_ATTR_PARAM_BIND_TYPE:
      s->activeApd->bindType = value32;
      return rc;
    case SQL_ATTR_PARAM_OPERATION_PTR:
      s->activeApd->arrayStatusPtr = pointerOf<uint16_t>(value);
      return rc;
    case SQL_ATTR_PARAM_STATUS_PTR:
      // The same field name serves two roles in ODBC: in the APD it points to the operations the
      // application supplies, in the IPD to the statuses the driver reports.
      s->activeIpd->arrayStatusPtr = pointerOf<uint16_t>(value);
      return rc;
    case SQL_ATTR_PARAMS_PROCESSED_PTR:
      s->activeIpd->rowsProcessedPtr = pointerOf<uint64_t>(value);
      return rc;
    case SQL_ATTR_PARAMSET_SIZE:
      return rc = setDescArraySize(s->activeApd, value32, list);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR:
      s->activeArd->bindOffsetPtr = pointerOf<int64_t>(value);
      return rc;
    case SQL_ATTR_ROW_OPERATION_PTR:
      s->activeArd->arrayStatusPtr = pointerOf<uint16_t>(value);
      return rc;
    case SQL_ATTR_ROW_STATUS_PTR:
      // The IRD is a member of the statement, not an exchangeable pointer like the other three,
      // which is why setting SQL_ATTR_IMP_ROW_DESC is refused.
      s->ird.arrayStatusPtr = pointerOf<uint16_t>(value);
      return rc;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      s->ird.rowsProcessedPtr = pointerOf<uint64_t>(value);
      return rc;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      if ((rc = setDescArraySize(s->activeArd, value, list)) != 0) return rc;
      if ((a.concurrency == 2 || s->forUpdate) && static_cast<int32_t>(value) > 1) {
        postWarning(list, kValueChanged);
        return rc;
      }
      return rc = a.setAttr(SQL_ROWSET_SIZE, s->activeArd->arraySize, list);
    case 2106:  // compression of this statement's requests
      s->compressionAllowed = value != 0;
      // Depends on the host level alone; switching compression off changes only the allowed flag,
      // which is the one the getter reports.
      s->compressionUsable = s->serverLevelAtLeast(51);
      return rc;
    case 2118:  // PreFetch override
      // The range 0 to 2 is tested on all 64 bits before narrowing, so 0x100000001 is refused
      // instead of passing as 1.
      if (static_cast<int64_t>(value) < 0 || static_cast<int64_t>(value) > 2) return rc = raiseError(&s->diag, 30031);
      s->prefetchOverride = value32;
      return rc;
    case 2147:  // the statement's client code page
      s->clientCodePage = value32;
      // Receives only the statement, so the new code page must already be stored in it.
      createConverters(*s);
      return rc;
    case 2459:
      a.rowsPerBlock = value32;
      return rc;
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      return rc = attachDescriptor(s, attribute, value);
    case SQL_ATTR_METADATA_ID:
      a.metadataId = value != 0;
      return rc;
    default:  // SQL_ATTR_IMP_ROW_DESC among them
      return rc = raiseError(list, kNotSupported);
  }
}

uint32_t attrGetStmtAttr(STATEMENT_INFO* s, int32_t attribute, OutputSlot& out, int32_t, int32_t* length) {
  TRACE_DETAIL("Attribute requested: " << attribute);
  const STATEMENT_ATTRIBUTES& a = s->attributes;
  // Writes the value and its size, then returns 0 so that a case fits in one return. `length` is
  // written unchecked and must not be null.
  auto u32 = [&](uint32_t v) {
    out.write<uint32_t>(v);
    *length = 4;
    return 0u;
  };
  auto u64 = [&](uint64_t v) {
    out.write<uint64_t>(v);
    *length = 8;
    return 0u;
  };
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT: return u32(a.queryTimeout);
    case SQL_ATTR_MAX_ROWS: return u64(a.maxRows);
    case SQL_ATTR_NOSCAN: return u32(a.noscan);
    case SQL_ATTR_MAX_LENGTH: return u64(a.maxLength);
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_SIMULATE_CURSOR: return u32(0);
    case SQL_ATTR_ROW_BIND_TYPE:
      out.write<uint32_t>(s->activeArd->bindType);
      return 0;
    case SQL_ATTR_CURSOR_TYPE: return u32(a.cursorType);
    case SQL_ATTR_CONCURRENCY: return u32(a.concurrency);
    case SQL_ATTR_KEYSET_SIZE: return u64(a.keysetSize);
    case SQL_ROWSET_SIZE: return u64(a.rowsetSize);
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_ENABLE_AUTO_IPD: return u32(1);
    case SQL_ATTR_ROW_NUMBER:
      // A row number exists only after a fetch or scroll that left the cursor on a row; otherwise
      // the call fails and writes no value.
      if ((s->state == kStmtFetched || s->state == kStmtScrolled) && s->afterEnd != 2) return u64(s->currentRowNumber);
      return raiseError(&s->diag, 30022);
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR: return u64(valueOf(s->activeApd->bindOffsetPtr));
    case SQL_ATTR_PARAM_BIND_TYPE: return u32(s->activeApd->bindType);
    case SQL_ATTR_PARAM_OPERATION_PTR: return u64(valueOf(s->activeApd->arrayStatusPtr));
    case SQL_ATTR_PARAM_STATUS_PTR: return u64(valueOf(s->activeIpd->arrayStatusPtr));
    case SQL_ATTR_PARAMS_PROCESSED_PTR: return u64(valueOf(s->activeIpd->rowsProcessedPtr));
    case SQL_ATTR_PARAMSET_SIZE: return u32(s->activeApd->arraySize);
    case SQL_ATTR_ROW_BIND_OFFSET_PTR: return u64(valueOf(s->activeArd->bindOffsetPtr));
    case SQL_ATTR_ROW_OPERATION_PTR: return u64(valueOf(s->activeArd->arrayStatusPtr));
    case SQL_ATTR_ROW_STATUS_PTR: return u64(valueOf(s->ird.arrayStatusPtr));
    case SQL_ATTR_ROWS_FETCHED_PTR: return u64(valueOf(s->ird.rowsProcessedPtr));
    case SQL_ATTR_ROW_ARRAY_SIZE: return u64(s->activeArd->arraySize);
    case 1014: return u32(s->lastCallRowCount);
    case 2106: return u32(s->compressionAllowed);
    case 2114: return u32(s->lastFailedErrd5);
    case 2115: {
      const HOST_REPLY& r = s->replies[0];
      // The order of the tests guards the read: the field occupies bytes 20 to 23, so a missing
      // buffer or a reply of 23 bytes yields 0 unread. A field of 0x00010000 yields 1, 0x0000FFFF
      // yields 0.
      bool bit = r.replyBuffer && r.size >= 24 && (wire::get32(r.replyBuffer + 20) & 0x10000u);
      return u32(bit ? 1 : 0);
    }
    case 2118: return u32(s->prefetchOverride);
    case 2147: return u32(s->clientCodePage);
    case 2459: return u32(a.rowsPerBlock);
    case SQL_ATTR_APP_ROW_DESC: return u64(s->activeArd->handle());
    case SQL_ATTR_APP_PARAM_DESC: return u64(s->activeApd->handle());
    case SQL_ATTR_IMP_ROW_DESC: return u64(s->ird.handle());
    case SQL_ATTR_IMP_PARAM_DESC: return u64(s->activeIpd->handle());
    case SQL_ATTR_METADATA_ID: return u32(a.metadataId);
    case SQL_ATTR_CURSOR_SENSITIVITY: return u32(a.sensitivity);
    case SQL_ATTR_CURSOR_SCROLLABLE: return u32(a.scrollable);
    default:
      return raiseError(&s->diag, kNotSupported);
  }
}

// The cascade of a statement attribute set on the connection.
uint32_t STATEMENT_INFO::setAttributeFromConnection(int32_t attribute, uint64_t value, int32_t length,
                                                    ERROR_LIST* list) {
  // Uses the same switch as a direct call, so a value inherited from the connection meets the same
  // checks and can be refused.
  return attrSetStmtAttr(this, attribute, value, length, list);
}

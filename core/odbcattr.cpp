#include "core/odbcattr.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "core/objects.h"
#include "core/trace.h"
#include "host/wire/hostccsid.h"
#include "host/wire/wire.h"
#include "platform/zelcore_text.h"
#include "statement/odbcstmt.h"

uint32_t attrSetEnvAttr(ENVIRONMENT_INFO* env, int32_t attribute, uint32_t value) {
  if (attribute != 200) return 0;  // SQL_ATTR_ODBC_VERSION; every other attribute is accepted
  switch (value) {
    case 3:
      env->diag.odbc3 = 1;
      return 0;
    case 2:
      env->diag.odbc3 = 0;
      return 0;
    default:
      return raiseError(&env->diag, 30041);
  }
}

uint32_t getEnvAttr(ENVIRONMENT_INFO* env, int32_t attribute, OutputSlot& out) {
  if (attribute != 200) return raiseError(&env->diag, 30033);
  out.write<uint32_t>(env->diag.odbc3 ? 3 : 2);
  return 0;
}

uint32_t setTranslateLib(CONNECT_INFO* conn, const BoundedStr& name) {
  uint32_t result = 0;
  odbcTraceScope scope("odbcattr.setTranslateLib", &result);
  {
    std::lock_guard<std::mutex> guard(conn->translationLock);
    conn->translation.reset();
    conn->translationLibraryName.clear();
  }
  if (name.empty()) return result;
  std::shared_ptr<TranslationLibrary> lib = TranslationLibrary::load(std::string(name.view()));
  if (!lib) return result = raiseError(&conn->diag, 30123);
  std::lock_guard<std::mutex> guard(conn->translationLock);
  conn->translation = std::move(lib);
  conn->translationLibraryName.assign(name.view());
  return result;
}

uint32_t STATEMENT_ATTRIBUTES::setAttr(int32_t attribute, uint64_t value, ERROR_LIST* list) {
  odbcTraceScope scope("odbcattr.STATEMENT_ATTRIBUTES::setAttr");
  TRACE_DETAIL("Attribute requested: " << attribute);
  switch (attribute) {
    case 0:  // SQL_ATTR_QUERY_TIMEOUT
      queryTimeout = static_cast<uint32_t>(value);
      break;
    case 1:  // SQL_ATTR_MAX_ROWS
      if (value > 0xFFFFFFFFull) {
        maxRows = 0xFFFFFFFFull;
        postWarning(list, 30005);
      } else {
        maxRows = value;
      }
      break;
    case 2:  // SQL_ATTR_NOSCAN
      noscan = static_cast<uint32_t>(value);
      break;
    case 3:  // SQL_ATTR_MAX_LENGTH
      if (value >= 2147483648ull) {
        maxLength = 2147483647ull;
        postWarning(list, 30005);
      } else {
        maxLength = value;
      }
      break;
    case 8:  // SQL_ATTR_KEYSET_SIZE: keysets are not kept; the rowset stands in
      postWarning(list, 30005);
      keysetSize = rowsetSize;
      break;
    case 9:  // SQL_ROWSET_SIZE
      previousRowsetSize = rowsetSize;
      if (value >= 32768) {
        rowsetSize = 32767;
        postWarning(list, 30005);
      } else {
        rowsetSize = static_cast<uint32_t>(value);
      }
      break;
    default:
      break;
  }
  return 0;
}

uint32_t STATEMENT_ATTRIBUTES::setCursorAttr(bool scrolling, uint16_t state, int32_t attribute, uint32_t value,
                                             ERROR_LIST* list) {
  bool readOnly = concurrency == 1;
  uint32_t derived = readOnly ? 1 : 2;
  if (attribute == 6 || attribute == 7) {
    if (state >= kStmtCursorOpen) return raiseError(list, 30022);
    if (state == kStmtPrepared || state == kStmtExecuted) return raiseError(list, 30033);
  }
  switch (attribute) {
    case 6:  // SQL_ATTR_CURSOR_TYPE
      switch (value) {
        case 0:
          cursorType = 0;
          scrollable = 0;
          break;
        case 1:  // keyset driven is served by a static or dynamic cursor
          scrollable = 1;
          cursorType = scrolling ? 3 : 2;
          sensitivity = derived;
          postWarning(list, 30005);
          break;
        case 2:
          scrollable = 1;
          cursorType = 2;
          sensitivity = derived;
          break;
        case 3:
          if (scrolling) {
            scrollable = 1;
            concurrency = 1;
            sensitivity = 1;
            cursorType = 3;
          } else {
            cursorType = 2;
            scrollable = 1;
            sensitivity = derived;
          }
          break;
        default:
          break;
      }
      break;
    case 7:  // SQL_ATTR_CONCURRENCY
      switch (value) {
        case 1:
          concurrency = 1;
          sensitivity = 2;
          break;
        case 2:
          concurrency = 2;
          sensitivity = 0;
          if (cursorType == 3) cursorType = 2;
          break;
        case 3:
        case 4:
          concurrency = 2;
          postWarning(list, 30005);
          sensitivity = 0;
          break;
        default:
          break;
      }
      break;
    case -2:  // SQL_ATTR_CURSOR_SENSITIVITY
      switch (value) {
        case 0:
          sensitivity = 0;
          break;
        case 1:
          sensitivity = 1;
          concurrency = 1;
          cursorType = scrolling ? 3 : (scrollable == 1 ? 2 : 0);
          break;
        case 2:
          sensitivity = 2;
          concurrency = 2;
          cursorType = 2;
          break;
        default:
          break;
      }
      break;
    case -1:  // SQL_ATTR_CURSOR_SCROLLABLE
      if (value == 0) {
        cursorType = 0;
        scrollable = 0;
      } else if (value == 1) {
        scrollable = 1;
        cursorType = 2;
      }
      break;
    default:
      break;
  }
  return 0;
}

uint64_t copyWideText(char16_t* out, uint64_t capacityBytes, const char16_t* text, uint64_t textBytes) {
  textBytes &= ~uint64_t{1};
  if (capacityBytes < 2) return 0;
  uint64_t room = (capacityBytes - 2) & ~uint64_t{1};
  uint64_t copied = textBytes < room ? textBytes : room;
  // Never end inside a surrogate pair.
  if (copied < textBytes && copied >= 2 && text[copied / 2 - 1] >= 0xD800 && text[copied / 2 - 1] <= 0xDBFF)
    copied -= 2;
  std::memcpy(out, text, copied);
  out[copied / 2] = 0;
  return copied;
}

void copyWideOut(OutputSlot& slot, const char16_t* text, uint64_t textBytes, uint64_t capacityBytes,
                 uint64_t* lengthOut, ERROR_LIST* list) {
  textBytes &= ~uint64_t{1};
  *lengthOut = textBytes;
  if (!slot.hasBuffer()) return;
  uint64_t copied = copyWideText(static_cast<char16_t*>(slot.target()), capacityBytes, text, textBytes);
  if (copied < textBytes) postWarning(list, 30002);
}

// ---------------------------------------------------------------------------
// Statement attributes
// ---------------------------------------------------------------------------

int statementKindClass(const STATEMENT_INFO& s) {
  return s.resultKind == 1 || s.resultKind == 8 || s.resultKind == 9 ? 2 : 1;
}

namespace {

constexpr uint32_t kNotSupported = 30058;
constexpr uint32_t kValueChanged = 30005;

// SQL_DESC_ARRAY_SIZE of a descriptor set the way the descriptor-field
// setter sets it for these attributes: not while an open cursor built
// from a reply of a query or procedure result is in use.
uint32_t setDescArraySize(DESCRIPTOR_INFO* d, uint32_t value, ERROR_LIST* list) {
  auto* s = static_cast<STATEMENT_INFO*>(d->statement);
  if (s && s->state == kStmtCursorOpen && s->resultFromReply && statementKindClass(*s) == 2) {
    postWarning(list, kValueChanged);
    return 0;
  }
  d->arraySize = value;
  return 0;
}

uint32_t setRowsetSize(STATEMENT_INFO* s, uint64_t value, ERROR_LIST* list) {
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
  uint32_t rc = setDescArraySize(s->activeArd, static_cast<uint32_t>(value), list);
  if (rc) return rc;
  return s->attributes.setAttr(9, value, list);
}

template <typename T>
T* pointerOf(uint64_t value) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(value));
}

uint64_t valueOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }

}  // namespace

uint32_t attrSetStmtAttr(STATEMENT_INFO* s, int32_t attribute, uint64_t value, int32_t, ERROR_LIST* list) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcattr.attrSetStmtAttr", &rc);
  TRACE_DETAIL("Attribute requested: " << attribute);
  CONNECT_INFO& c = *s->connection;
  STATEMENT_ATTRIBUTES& a = s->attributes;
  const uint32_t value32 = static_cast<uint32_t>(value);
  switch (attribute) {
    case SQL_ATTR_QUERY_TIMEOUT:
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
      s->sensitivitySet = 1;
      [[fallthrough]];
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_CONCURRENCY:
    case SQL_ATTR_CURSOR_SCROLLABLE:
      return rc = a.setCursorAttr(scrollingAllowed(c), s->state, attribute, value32, list);
    case SQL_ROWSET_SIZE:
      return rc = setRowsetSize(s, value, list);
    case SQL_ATTR_RETRIEVE_DATA:
      return rc;
    case SQL_ATTR_ENABLE_AUTO_IPD:
      if (value == 0) rc = raiseError(list, kNotSupported);
      return rc;
    case SQL_ATTR_PARAM_BIND_OFFSET_PTR:
      s->activeApd->bindOffsetPtr = pointerOf<int64_t>(value);
      return rc;
    case SQL_ATTR_PARAM_BIND_TYPE:
      s->activeApd->bindType = value32;
      return rc;
    case SQL_ATTR_PARAM_OPERATION_PTR:
      s->activeApd->arrayStatusPtr = pointerOf<uint16_t>(value);
      return rc;
    case SQL_ATTR_PARAM_STATUS_PTR:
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
      s->ird.arrayStatusPtr = pointerOf<uint16_t>(value);
      return rc;
    case SQL_ATTR_ROWS_FETCHED_PTR:
      s->ird.rowsProcessedPtr = pointerOf<uint64_t>(value);
      return rc;
    case SQL_ATTR_ROW_ARRAY_SIZE:
      rc = setDescArraySize(s->activeArd, value32, list);
      if ((a.concurrency == 2 || s->forUpdate) && static_cast<int32_t>(value) > 1) {
        postWarning(list, kValueChanged);
        return rc;
      }
      return rc = a.setAttr(SQL_ROWSET_SIZE, value, list);
    case 2106:  // compression of this statement's requests
      s->compressionAllowed = value != 0;
      s->compressionUsable = s->serverLevelAtLeast(51);
      return rc;
    case 2118:  // PreFetch override
      if (static_cast<int64_t>(value) < 0 || static_cast<int64_t>(value) > 2) return rc = raiseError(&s->diag, 30031);
      s->prefetchOverride = value32;
      return rc;
    case 2147:  // the statement's client code page
      s->clientCodePage = value32;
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

void copyOutWide(OutputSlot& out, const char16_t* source, uint64_t* length, uint64_t sourceBytes, ERROR_LIST* list) {
  uint64_t capacity = *length;
  copyWideOut(out, source, sourceBytes, capacity, length, list);
}

void copyOutNarrow(void* buffer, const char* source, uint64_t* length, uint64_t sourceBytes, ERROR_LIST* list) {
  uint64_t capacity = *length;
  *length = sourceBytes;
  if (capacity == 0) {
    if (sourceBytes) postWarning(list, 30002);
    return;
  }
  size_t room = static_cast<size_t>(capacity - 1 < sourceBytes ? capacity - 1 : sourceBytes);
  size_t n = room < sourceBytes ? zelcore::utf8Cut(source, room) : room;
  auto* target = static_cast<char*>(buffer);
  std::memcpy(target, source, n);
  target[n] = 0;
  if (n < sourceBytes) postWarning(list, 30002);
}

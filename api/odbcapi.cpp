// The exported ODBC entry points. Each is a few lines: its trace scope, its
// frame kind and its worker; the behaviour lives in the workers.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <memory>
#include <new>
#include <string>
#include <thread>

#include "api/frame.h"
#include "api/odbcapi.h"
#include "catalog/odbccat.h"
#include "core/odbcattr.h"
#include "core/odbcdiag.h"
#include "core/odbchandle.h"
#include "dtc/odbcmts.h"
#include "host/connattr.h"
#include "host/connectinfo.h"
#include "host/odbcconn.h"
#include "platform/zelcore_text.h"
#include "setup/odbcsetup.h"
#include "statement/nativesql.h"
#include "statement/odbcdesc.h"
#include "statement/odbcexec.h"
#include "statement/odbcfetch.h"
#include "statement/odbcprep.h"
#include "statement/odbcsql.h"
#include "statement/stmtattr.h"
#include "statement/stmtinfo.h"

// An export. The ODBC headers declare the entry points without an exception
// specification, so their definitions cannot add one; instead each export
// is a single call of a noexcept frame (or of a noexcept odbcapi function
// that is one), so that nothing can leave it.
#define ZEL_EXPORT extern "C" __attribute__((visibility("default")))

namespace {

// The Invalid answer lets diagFrame refuse an unknown handle type with SQL_INVALID_HANDLE before
// any table lookup. Allocation and freeing don't come through here: they switch on the type
// themselves, because each case there also picks its own worker.
HandleKind kindOfHandleType(SQLSMALLINT type) {
  switch (type) {
    case SQL_HANDLE_ENV: return HandleKind::Environment;
    case SQL_HANDLE_DBC: return HandleKind::Connection;
    case SQL_HANDLE_STMT: return HandleKind::Statement;
    case SQL_HANDLE_DESC: return HandleKind::Descriptor;
    default: return HandleKind::Invalid;
  }
}

// Allocation of a connection, statement or descriptor under its parent:
// the parent is looked up and referenced, its section entered and its
// diagnostics cleared; then the allocator runs.
template <typename Parent, typename Alloc>
SQLRETURN allocUnder(SQLHANDLE input, SQLHANDLE* output, int32_t* result, Alloc&& alloc) noexcept {
  // The lock reports a failed lookup through `result`, which is the caller's traced variable, and
  // holds the parent until this function returns. Asking for the kind of Parent is what makes the
  // static_cast below valid: another kind of handle has to stop at the check of `*result`.
  odbcHandleLock lock(handleValue(input), result, kindOf<Parent>());
  if (*result != 0) return static_cast<SQLRETURN>(*result);
  auto* parent = static_cast<Parent*>(lock.object());
  uint64_t h = 0;
  // The new handle goes into the local `h` first and reaches `*output` on a zero result alone. A
  // failed or interrupted allocation therefore leaves the caller's handle at the SQL_NULL_HANDLE
  // that allocHandle stored there.
  uint32_t rc = runWorker("odbcapi.SQLAllocHandle", lock.object()->diag(), [&] { return alloc(parent, &h); });
  if (rc == 0) *output = reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(h));
  // Success also goes through the parent's diagnostics flags, so an allocator that returned 0 but
  // left a warning on the parent answers with SQL_SUCCESS_WITH_INFO rather than plain success.
  return sqlReturnFromDiag(parent, rc);
}

// Freeing: core/odbchandle.h's freeHandleObject with the worker of the
// handle's type, inside the boundary.
template <typename T, typename Remove>
SQLRETURN freeUnder(SQLHANDLE handle, int32_t* result, Remove&& remove) noexcept {
  *result = freeHandleObject(handleValue(handle), kindOf<T>(), [&](odbcObject* object) {
    // The cast relies on the kind passed to freeHandleObject matching T. The boundary sits inside
    // the callback, so an exception from the worker becomes a number on this object's own list and
    // freeHandleObject sees an ordinary failed result.
    return runWorker("odbcapi.SQLFreeHandle", object->diag(), [&] { return remove(static_cast<T*>(object)); });
  });
  // The answer is what freeHandleObject returned; the diagnostics flags are not read here as the
  // other frames do. After a successful free the object may be gone, so nothing past that call may
  // touch it.
  return static_cast<SQLRETURN>(*result);
}

}  // namespace

// The services above the host floor that connection code reaches: the
// connect prompt of data source setup and the XA steps of distributed
// transactions.
const CONNECT_HOOKS& odbcapi::connectHooks() noexcept {
  // The initialisers are matched to the members of CONNECT_HOOKS by position, so a reordering
  // there must be repeated here. Static storage keeps the returned reference valid after the call,
  // and constant initialisation means the first call has nothing to run that could throw from this
  // noexcept function.
  static constexpr CONNECT_HOOKS kHooks{driverConnectPrompt, activateXA, updateXaOpenOptions, enlistInDTC,
                                        mtsCleanup};
  return kHooks;
}

// ---------------------------------------------------------------------------
// Data source setup
// ---------------------------------------------------------------------------

namespace {

// ConfigDSN's boundary: it has no handle, so what its work throws becomes
// an installer error (21 out of memory, 11 otherwise) and FALSE.
BOOL configDsnFrame(HWND parentWindow, WORD request, const char* driver, const char* attributes) noexcept {
  // The bad_alloc handler has to stay ahead of the catch-all, because handlers are tried in order;
  // the other way round, running out of memory would be reported as the general error.
  try {
    return configDsn(reinterpret_cast<uintptr_t>(parentWindow), request, driver, attributes);
  } catch (const std::bad_alloc&) {
    return configDsnFailed(true);
  } catch (...) {
    return configDsnFailed(false);
  }
}

}  // namespace

ZEL_EXPORT BOOL ConfigDSN(HWND hwndParent, WORD fRequest, LPCSTR lpszDriver, LPCSTR lpszAttributes) {
  return configDsnFrame(hwndParent, fRequest, lpszDriver, lpszAttributes);
}

// ---------------------------------------------------------------------------
// Handles
// ---------------------------------------------------------------------------

SQLRETURN odbcapi::allocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle, SQLHANDLE* OutputHandlePtr) noexcept {
  // The trace scope is given the address of `result`, so the variable is declared first and
  // outlives the scope. Returns that differ from its current value are written as `result = ...`
  // for the same reason: the scope would otherwise be left with an outdated value.
  int32_t result = 0;
  odbcTraceScope scope("odbcapi.SQLAllocHandle", &result, handleValue(InputHandle));
  // With nowhere to put a handle the call fails before the parent is looked up, so no diagnostic
  // is posted on the parent.
  if (!OutputHandlePtr) return static_cast<SQLRETURN>(result = SQL_ERROR);
  *OutputHandlePtr = SQL_NULL_HANDLE;
  // The output already holds SQL_NULL_HANDLE at this point, so a branch that fails needs no
  // cleanup of its own before returning.
  switch (HandleType) {
    case SQL_HANDLE_ENV: {
      // No environment exists yet to hold a diagnostic.
      uint64_t h = 0;
      // The list is null because the environment being created is the object that would own it.
      // Whatever number comes back, the caller learns no more than SQL_ERROR.
      if (runWorker("odbcapi.SQLAllocHandle", nullptr, [&] { return allocEnv(&h); }) != 0)
        return static_cast<SQLRETURN>(result = SQL_ERROR);
      *OutputHandlePtr = reinterpret_cast<SQLHANDLE>(static_cast<uintptr_t>(h));
      return SQL_SUCCESS;
    }
    case SQL_HANDLE_DBC:
      // `result` is written twice: by the handle lock when the parent lookup fails, and by this
      // assignment with the final SQLRETURN. On a failed lookup both are the same value.
      return static_cast<SQLRETURN>(result = allocUnder<ENVIRONMENT_INFO>(
                                        InputHandle, OutputHandlePtr, &result,
                                        [](ENVIRONMENT_INFO* env, uint64_t* h) { return allocConnect(env, h); }));
    case SQL_HANDLE_STMT:
      // Statements and explicitly allocated descriptors both have a connection as parent, so a
      // failure in either allocator is read from the connection's diagnostics, not from the handle
      // that was asked for.
      return static_cast<SQLRETURN>(result = allocUnder<CONNECT_INFO>(
                                        InputHandle, OutputHandlePtr, &result,
                                        [](CONNECT_INFO* conn, uint64_t* h) { return allocStmt(conn, h); }));
    case SQL_HANDLE_DESC:
      return static_cast<SQLRETURN>(result = allocUnder<CONNECT_INFO>(
                                        InputHandle, OutputHandlePtr, &result,
                                        [](CONNECT_INFO* conn, uint64_t* h) { return allocDescr(conn, h); }));
    default:
      return SQL_SUCCESS;
  }
}

// Each case ties a handle type to its object type and its remover. The three must change together,
// since freeUnder derives both the kind it looks up and the cast from the object type.
SQLRETURN odbcapi::freeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) noexcept {
  int32_t result = 0;
  odbcTraceScope scope("odbcapi.SQLFreeHandle", &result, handleValue(Handle));
  switch (HandleType) {
    case SQL_HANDLE_ENV:
      return freeUnder<ENVIRONMENT_INFO>(Handle, &result, freeEnv);
    case SQL_HANDLE_DBC:
      return freeUnder<CONNECT_INFO>(Handle, &result, freeConnect);
    case SQL_HANDLE_STMT:
      return freeUnder<STATEMENT_INFO>(Handle, &result, dropStatement);
    case SQL_HANDLE_DESC:
      return freeUnder<DESCRIPTOR_INFO>(Handle, &result, freeDescr);
    default:
      return SQL_SUCCESS;
  }
}

ZEL_EXPORT SQLRETURN SQL_API SQLAllocHandle(SQLSMALLINT HandleType, SQLHANDLE InputHandle,
                                            SQLHANDLE* OutputHandlePtr) {
  // Plain forwarding is enough here: allocHandle is noexcept and opens its own trace scope. A
  // second frame around it would trace the call twice and enter the parent's section twice.
  return odbcapi::allocHandle(HandleType, InputHandle, OutputHandlePtr);
}

ZEL_EXPORT SQLRETURN SQL_API SQLFreeHandle(SQLSMALLINT HandleType, SQLHANDLE Handle) {
  return odbcapi::freeHandle(HandleType, Handle);
}

// ---------------------------------------------------------------------------
// Environment attributes
// ---------------------------------------------------------------------------

ZEL_EXPORT SQLRETURN SQL_API SQLSetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                           SQLINTEGER StringLength) {
  return odbcapi::setEnvAttr(EnvironmentHandle, Attribute, ValuePtr, StringLength);
}

SQLRETURN odbcapi::setEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                              SQLINTEGER /*StringLength*/) noexcept {
  return plainFrame<ENVIRONMENT_INFO>("odbcapi.SQLSetEnvAttr", EnvironmentHandle, [&](ENVIRONMENT_INFO& env) {
    // Environment attributes carry their integer in the pointer argument itself, so the pointer is
    // converted and not followed, and its low 32 bits are kept. For example, SQL_OV_ODBC3 arrives
    // as a pointer with the value 3 and is passed on as 3.
    return attrSetEnvAttr(&env, Attribute, static_cast<uint32_t>(reinterpret_cast<uintptr_t>(ValuePtr)));
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLGetEnvAttr(SQLHENV EnvironmentHandle, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                           SQLINTEGER /*BufferLength*/, SQLINTEGER* /*StringLengthPtr*/) {
  // The buffer length is ignored and the length output is left untouched, so an application must
  // not expect a length back from this call. The value goes out through the OutputSlot alone.
  return plainFrame<ENVIRONMENT_INFO>("odbcapi.SQLGetEnvAttr", EnvironmentHandle, [&](ENVIRONMENT_INFO& env) {
    OutputSlot out(ValuePtr);
    return getEnvAttr(&env, Attribute, out);
  });
}

// ---------------------------------------------------------------------------
// Connections
// ---------------------------------------------------------------------------

namespace {

// The byte count of a wide text argument of the connect functions; a
// negative length other than SQL_NTS and SQL_NULL_DATA is refused (-1).
int64_t connectTextBytes(const SQLWCHAR* text, SQLSMALLINT length) {
  // Null text counts as 0 whatever its length argument says. SQL_NTS on "abc" gives 3 characters
  // and so 6 bytes, an explicit 10 gives 20, and a length of -5 comes through wideCharCount
  // unchanged and is turned into -1 here.
  int64_t chars = wideCharCount(text, length);
  return chars < 0 ? -1 : chars * 2;
}

// A completed connection string handed back in UTF-16: what fits with its
// terminator, on whole characters; the full length in characters. A cut
// string posts 30002 when `warnWhenCut`.
void answerConnectString(CONNECT_INFO& c, const std::string& text, SQLWCHAR* out, SQLSMALLINT bufferLength,
                         SQLSMALLINT* lengthOut, bool warnWhenCut) {
  // The full length is measured separately from the copy, because the caller must be told it even
  // when the buffer is missing or too small.
  size_t full = zelcore::ansiToWideLength(text.data(), text.size());
  if (out) {
    size_t written = 0;
    if (bufferLength > 0) {
      // One position is held back for the terminator. With a buffer of 10 and a text of 12 units,
      // at most 9 are written, the NUL goes right after them, and `written` stays below `full`.
      // The `bufferLength > 0` test also keeps the subtraction from wrapping round to a huge size.
      written = zelcore::ansiToWide(text.data(), text.size(), asWide(out), static_cast<size_t>(bufferLength) - 1);
      out[written] = 0;
    }
    // A buffer of length 0 lands here with `written` still 0, so a non-empty text counts as cut
    // although nothing was stored. A null buffer is a pure length query and posts no warning.
    if (written < full && warnWhenCut) postWarning(&c.diag, 30002);
  }
  // The length is returned in a 16-bit signed type, so it is capped: 40000 is reported as 32767,
  // where a bare cast would turn it into a negative number.
  if (lengthOut) *lengthOut = static_cast<SQLSMALLINT>(full < 32767 ? full : 32767);
}

// The narrow (UTF-8) form of a connection string argument; null when no
// memory was left.
std::unique_ptr<char[]> narrowConnectString(const SQLWCHAR* text, int64_t chars, size_t* length) {
  // One UTF-16 unit needs at most 3 bytes of UTF-8, and a surrogate pair needs 4 for its two
  // units, so three bytes a unit is always enough. The extra byte is for the terminator: 10 units
  // reserve 31 bytes. The nothrow form lets the callers post 30027 themselves.
  std::unique_ptr<char[]> buffer(new (std::nothrow) char[static_cast<size_t>(chars) * 3 + 1]);
  // On this path `*length` is not written, so callers have to test the pointer before they use the
  // length.
  if (!buffer) return buffer;
  *length = chars ? zelcore::wideToAnsi(asWide(text), static_cast<size_t>(chars), buffer.get(),
                                        static_cast<size_t>(chars) * 3)
                  : 0;
  // The conversion was limited to chars * 3 bytes, so this index falls at worst on the extra byte
  // allocated for it.
  buffer[*length] = 0;
  return buffer;
}

// Connection strings carry passwords: their copies are wiped before they go.
void wipeString(std::string& s) { wipeSecret(s.data(), s.size()); }

}  // namespace

ZEL_EXPORT SQLRETURN SQL_API SQLConnectW(SQLHDBC ConnectionHandle, SQLWCHAR* ServerName, SQLSMALLINT NameLength1,
                                         SQLWCHAR* UserName, SQLSMALLINT NameLength2, SQLWCHAR* Authentication,
                                         SQLSMALLINT NameLength3) {
  return plainFrame<CONNECT_INFO>("odbcapi.SQLConnect", ConnectionHandle, [&](CONNECT_INFO& c) {
    // The three lengths are all measured before any is judged, so several bad ones still post a
    // single 30038. A null name is accepted here as an empty one.
    int64_t server = connectTextBytes(ServerName, NameLength1);
    int64_t user = connectTextBytes(UserName, NameLength2);
    int64_t password = connectTextBytes(Authentication, NameLength3);
    if (server < 0 || user < 0 || password < 0) return raiseError(&c.diag, 30038);
    // Lengths are handed over as bytes of UTF-16, not as characters; odbcapi.SQLDriverConnect
    // halves the same helper's result because its conversion wants characters.
    return odbcConnect(c, odbcapi::connectHooks(), asWide(ServerName), static_cast<uint64_t>(server), asWide(UserName),
                       static_cast<uint64_t>(user), asWide(Authentication), static_cast<uint64_t>(password));
  });
}

SQLRETURN odbcapi::driverConnect(SQLHDBC ConnectionHandle, SQLHWND WindowHandle, SQLWCHAR* InConnectionString,
                                 SQLSMALLINT StringLength1, SQLWCHAR* OutConnectionString, SQLSMALLINT BufferLength,
                                 SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT DriverCompletion) noexcept {
  return plainFrame<CONNECT_INFO>("odbcapi.SQLDriverConnect", ConnectionHandle, [&](CONNECT_INFO& c) -> uint32_t {
    int64_t bytes = connectTextBytes(InConnectionString, StringLength1);
    if (bytes < 0) return raiseError(&c.diag, 30038);
    size_t length = 0;
    // `length` receives the size in UTF-8 bytes, which can differ from the character count in both
    // directions of thought: it is equal for plain ASCII and up to three times as large otherwise.
    // Later uses of the buffer, the wipe included, go by this number.
    std::unique_ptr<char[]> in = narrowConnectString(InConnectionString, bytes / 2, &length);
    if (!in) return raiseError(&c.diag, 30027);
    std::string out;
    uint32_t rc = odbcDriverConnect(c, odbcapi::connectHooks(), reinterpret_cast<uintptr_t>(WindowHandle), in.get(),
                                    length, &out, static_cast<int32_t>(DriverCompletion));
    // A zero result can still mean that the call ends in SQL_NO_DATA, as when the user cancels the
    // connect prompt. The caller's output buffer and length are then left as they were.
    if (rc == 0 && !c.diag.has(kDiagNoData))
      answerConnectString(c, out, OutConnectionString, BufferLength, StringLength2Ptr, true);
    // The wipes come after the output string has been answered and before the result is returned,
    // so a connect that reported an error passes through them as well. A return added between the
    // conversion and this point would skip them.
    wipeSecret(in.get(), length);
    wipeString(out);
    return rc;
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLDriverConnectW(SQLHDBC ConnectionHandle, SQLHWND WindowHandle,
                                               SQLWCHAR* InConnectionString, SQLSMALLINT StringLength1,
                                               SQLWCHAR* OutConnectionString, SQLSMALLINT BufferLength,
                                               SQLSMALLINT* StringLength2Ptr, SQLUSMALLINT DriverCompletion) {
  return odbcapi::driverConnect(ConnectionHandle, WindowHandle, InConnectionString, StringLength1,
                                OutConnectionString, BufferLength, StringLength2Ptr, DriverCompletion);
}

ZEL_EXPORT SQLRETURN SQL_API SQLBrowseConnectW(SQLHDBC ConnectionHandle, SQLWCHAR* InConnectionString,
                                               SQLSMALLINT StringLength1, SQLWCHAR* OutConnectionString,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* StringLength2Ptr) {
  return plainFrame<CONNECT_INFO>("odbcapi.SQLBrowseConnect", ConnectionHandle, [&](CONNECT_INFO& c) -> uint32_t {
    int64_t chars = wideCharCount(InConnectionString, StringLength1);
    if (chars < 0) return raiseError(&c.diag, 30038);
    static const SQLWCHAR kBlank[] = {u' ', 0};
    // An empty or missing input is replaced by a single blank, and the conversion below is told
    // one character to match. The worker therefore receives a one-character string, not an empty
    // one, when browsing starts without any keywords.
    const SQLWCHAR* text = chars == 0 ? kBlank : InConnectionString;
    size_t length = 0;
    std::unique_ptr<char[]> in = narrowConnectString(text, chars == 0 ? 1 : chars, &length);
    if (!in) return raiseError(&c.diag, 30027);
    std::string out;
    uint64_t full = 0;
    // The room is counted in characters and includes the terminator. Without a buffer, or with a
    // length of zero or less, it is 0, which also switches off the copy in the need-data branch
    // below.
    const uint64_t room = OutConnectionString && BufferLength > 0 ? static_cast<uint64_t>(BufferLength) : 0;
    uint32_t rc = odbcBrowseConnect(c, odbcapi::connectHooks(), in.get(), length, &out, room, &full);
    // The need-data flag is tested before `rc`, because it marks the intermediate step of
    // browsing, where the text lists what is still wanted. That branch posts no warning for a
    // short buffer; the finished connection string further down does.
    if (c.diag.has(kDiagNeedData)) {
      // Whole pieces that fit with their NUL; the length of all of them.
      if (room) answerConnectString(c, out, OutConnectionString, BufferLength, nullptr, false);
      // The length comes from the worker's `full`, not from `out`, since `out` may hold just the
      // pieces that fitted. That is why answerConnectString is passed a null length pointer above;
      // otherwise the shorter length would be reported.
      if (StringLength2Ptr) *StringLength2Ptr = static_cast<SQLSMALLINT>(full < 32767 ? full : 32767);
    } else if (rc == 0 && !c.diag.has(kDiagNoData)) {
      answerConnectString(c, out, OutConnectionString, BufferLength, StringLength2Ptr, true);
    }
    wipeSecret(in.get(), length);
    wipeString(out);
    return rc;
  });
}

SQLRETURN odbcapi::disconnect(SQLHDBC ConnectionHandle) noexcept {
  return plainFrame<CONNECT_INFO>("odbcapi.SQLDisconnect", ConnectionHandle,
                                  [&](CONNECT_INFO& c) { return odbcDisconnect(c, odbcapi::connectHooks()); });
}

ZEL_EXPORT SQLRETURN SQL_API SQLDisconnect(SQLHDBC ConnectionHandle) {
  return odbcapi::disconnect(ConnectionHandle);
}

ZEL_EXPORT SQLRETURN SQL_API SQLSetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                                SQLINTEGER StringLength) {
  return plainFrame<CONNECT_INFO>("odbcapi.SQLSetConnectAttr", ConnectionHandle, [&](CONNECT_INFO& c) {
    // The SQL_IS_ codes are negative markers for the type of the value, not sizes. They are turned
    // into byte counts here, so SQL_IS_INTEGER becomes 4, while SQL_IS_POINTER becomes SQL_NTS and
    // leaves pointed-to text to be measured by its terminator. Other values go through unchanged.
    int64_t length = StringLength;
    switch (StringLength) {
      case SQL_IS_SMALLINT:
      case SQL_IS_USMALLINT: length = 2; break;
      case SQL_IS_INTEGER:
      case SQL_IS_UINTEGER: length = 4; break;
      case SQL_IS_POINTER: length = SQL_NTS; break;
      default: break;
    }
    // Depending on the attribute, the pointer argument is either an address or an integer stored
    // in it. It is passed on as a plain 64-bit value, and the attribute number decides how it is
    // read.
    return setConnectAttr(c, odbcapi::connectHooks(), Attribute,
                          static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ValuePtr)), length);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLGetConnectAttrW(SQLHDBC ConnectionHandle, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                                SQLINTEGER BufferLength, SQLINTEGER* StringLengthPtr) {
  return plainFrame<CONNECT_INFO>("odbcapi.SQLGetConnectAttr", ConnectionHandle, [&](CONNECT_INFO& c) {
    OutputSlot out(ValuePtr);
    // Four bytes is the starting answer, the size of a 32-bit attribute; it is what gets reported
    // when the worker leaves the length alone.
    uint64_t length = 4;
    // A null value pointer makes this a length query. The worker is then given room for 4 bytes
    // instead of the application's buffer length, which describes a buffer that does not exist.
    uint32_t rc = getConnectAttr(c, Attribute, out, ValuePtr ? BufferLength : 4, &length);
    if (StringLengthPtr && rc == 0) *StringLengthPtr = static_cast<SQLINTEGER>(length);
    return rc;
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLNativeSqlW(SQLHDBC ConnectionHandle, SQLWCHAR* InStatementText, SQLINTEGER TextLength1,
                                           SQLWCHAR* OutStatementText, SQLINTEGER BufferLength,
                                           SQLINTEGER* TextLength2Ptr) {
  return plainFrame<CONNECT_INFO>("odbcapi.SQLNativeSql", ConnectionHandle, [&](CONNECT_INFO& conn) {
    // Both the counted length and the original argument are passed. The count alone cannot tell a
    // null text from an empty one or from SQL_NULL_DATA, as all three come out as 0.
    return nativeSql(&conn, asWide(InStatementText), wideCharCount(InStatementText, TextLength1), TextLength1,
                     asWide(OutStatementText), BufferLength, TextLength2Ptr);
  });
}

// ---------------------------------------------------------------------------
// Diagnostics: the handle's list is read under its owner's section, never
// cleared, and the getters' own results give the SQLRETURN.
// ---------------------------------------------------------------------------

namespace {

template <typename Work>
SQLRETURN diagFrame(const char* name, SQLSMALLINT handleType, SQLHANDLE handle, Work&& work) noexcept {
  int32_t result = 0;
  odbcTraceScope scope(name, &result, handleValue(handle));
  HandleKind kind = kindOfHandleType(handleType);
  if (kind == HandleKind::Invalid) return static_cast<SQLRETURN>(result = SQL_INVALID_HANDLE);
  // The lookup is made directly, not through odbcHandleLock, because entering a handle that way
  // clears its diagnostics, and those are exactly what the caller is asking to read.
  odbcObject* object = handleTable().lookupAndRef(handleValue(handle), kind, &result);
  if (result == 0) {
    ERROR_LIST* list = object->diag();
    // The guard lives in this inner block so that the section is left before releaseRefChain runs
    // below. That release may drop the last reference, and the lock must not still be held when
    // its owner goes.
    CriticalSectionGuard section(list ? list->lock : nullptr);
    // SQL_ERROR is the answer for an object without a diagnostics list, since the worker is then
    // skipped. The lambda itself returns 0, so a non-zero `rc` below means that the boundary
    // caught an exception; the getter's own verdict travels in `answer`.
    SQLRETURN answer = SQL_ERROR;
    uint32_t rc = runWorker(name, list, [&]() -> uint32_t {
      if (list) answer = work(*list);
      return 0;
    });
    result = rc != 0 ? SQL_ERROR : answer;
  }
  // This runs after a failed lookup too, with whatever pointer the lookup returned, so a return
  // placed earlier in the function would have to repeat it once a reference has been taken.
  releaseRefChain(object);
  return static_cast<SQLRETURN>(result);
}

// The frames cannot let anything out.
static_assert(noexcept(plainFrame<ENVIRONMENT_INFO>(nullptr, nullptr, [](ENVIRONMENT_INFO&) { return 0u; })));
// The noexcept operator does not evaluate its operand, so the null names and handles are never
// used. Removing noexcept from either frame stops the build here.
static_assert(noexcept(diagFrame(nullptr, 0, nullptr, [](ERROR_LIST&) { return SQLRETURN{0}; })));

}  // namespace

ZEL_EXPORT SQLRETURN SQL_API SQLGetDiagRecW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                            SQLWCHAR* Sqlstate, SQLINTEGER* NativeErrorPtr, SQLWCHAR* MessageText,
                                            SQLSMALLINT BufferLength, SQLSMALLINT* TextLengthPtr) {
  return diagFrame("odbcapi.SQLGetDiagRec", HandleType, Handle, [&](ERROR_LIST& list) -> SQLRETURN {
    // Record 0 is the header, which has no SQLSTATE or message of its own, so asking for it is an
    // error and not the end of the list.
    if (RecNumber == 0 || BufferLength < 0) return SQL_ERROR;
    // Compared as unsigned, so a negative number is past the last record.
    if (static_cast<uint64_t>(static_cast<int64_t>(RecNumber)) > list.count()) return SQL_NO_DATA;
    // Locals take the place of outputs the application left null, so getDiagRec has an address for
    // each of them. The SQLSTATE buffer holds five characters and a NUL. A missing message buffer
    // is passed with room 0, so the one-unit scratch array offers no space to write to.
    char16_t state[6] = {};
    SQLINTEGER native = 0;
    SQLSMALLINT length = 0;
    char16_t scratchText[1];
    int16_t rc = getDiagRec(&list, static_cast<uint64_t>(RecNumber), Sqlstate ? asWide(Sqlstate) : state,
                            NativeErrorPtr ? NativeErrorPtr : &native, MessageText ? asWide(MessageText) : scratchText,
                            MessageText ? static_cast<uint64_t>(BufferLength) : 0,
                            TextLengthPtr ? TextLengthPtr : &length);
    // A non-zero answer becomes SQL_SUCCESS_WITH_INFO directly, and this export adds nothing to
    // the list: reading diagnostics must not change what the next read finds.
    return rc ? SQL_SUCCESS_WITH_INFO : SQL_SUCCESS;
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLGetDiagFieldW(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT DiagIdentifier, SQLPOINTER DiagInfoPtr,
                                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLengthPtr) {
  return diagFrame("odbcapi.SQLGetDiagField", HandleType, Handle, [&](ERROR_LIST& list) -> SQLRETURN {
    TRACE_DETAIL("Record number: " << RecNumber << ", Option requested: " << DiagIdentifier);
    // The record number is checked for record fields alone. A header field ignores these limits,
    // so a request for one with record number 7 on an empty list still reaches getDiagField.
    if (isDiagRecordField(DiagIdentifier)) {
      if (RecNumber == 0) return SQL_ERROR;
      if (static_cast<uint64_t>(static_cast<int64_t>(RecNumber)) > list.count()) return SQL_NO_DATA;
    }
    OutputSlot out(DiagInfoPtr);
    SQLSMALLINT length = 0;
    uint32_t rc = getDiagField(&list, static_cast<uint64_t>(static_cast<int64_t>(RecNumber)), DiagIdentifier, out,
                               DiagInfoPtr ? BufferLength : 0, StringLengthPtr ? StringLengthPtr : &length);
    // 30002 is the number posted elsewhere for text that was cut to fit. Here it is translated
    // into SQL_SUCCESS_WITH_INFO without being posted; any other non-zero number is a plain
    // SQL_ERROR.
    return rc == 0 ? SQL_SUCCESS : rc == 30002 ? SQL_SUCCESS_WITH_INFO : SQL_ERROR;
  });
}

// ---------------------------------------------------------------------------
// Connection information
// ---------------------------------------------------------------------------

ZEL_EXPORT SQLRETURN SQL_API SQLGetInfoW(SQLHDBC ConnectionHandle, SQLUSMALLINT InfoType, SQLPOINTER InfoValuePtr,
                                         SQLSMALLINT BufferLength, SQLSMALLINT* StringLengthPtr) {
  return plainFrame<CONNECT_INFO>("odbcapi.SQLGetInfo", ConnectionHandle, [&](CONNECT_INFO& conn) {
    // The length output is optional for the application, so a local receives it when no pointer
    // was given. The value pointer is passed on as it came, null included.
    SQLSMALLINT length = 0;
    return getInfo(&conn, InfoType, InfoValuePtr, BufferLength, StringLengthPtr ? StringLengthPtr : &length);
  });
}

// ---------------------------------------------------------------------------
// Statement attributes
// ---------------------------------------------------------------------------

ZEL_EXPORT SQLRETURN SQL_API SQLSetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                             SQLINTEGER StringLength) {
  // A descriptor attribute naming no live descriptor answers
  // SQL_INVALID_HANDLE and posts nothing.
  bool invalidDescriptor = false;
  // The frame can make its result from a number and the diagnostics flags alone, which leaves no
  // way to say SQL_INVALID_HANDLE from inside the worker. The flag carries that case out by
  // reference. If the statement handle itself is bad, the worker does not run, the flag stays
  // false and the frame's own answer stands.
  SQLRETURN rc = plainFrame<STATEMENT_INFO>("odbcapi.SQLSetStmtAttr", StatementHandle, [&](STATEMENT_INFO& s) {
    uint32_t r = attrSetStmtAttr(&s, Attribute, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(ValuePtr)),
                                 StringLength, &s.diag);
    invalidDescriptor = r == kInvalidDescriptorHandle;
    // Returning 0 keeps the frame from turning the special number into SQL_ERROR; the line after
    // the frame then replaces the apparent success.
    return invalidDescriptor ? 0u : r;
  });
  return invalidDescriptor ? SQL_INVALID_HANDLE : rc;
}

ZEL_EXPORT SQLRETURN SQL_API SQLGetStmtAttrW(SQLHSTMT StatementHandle, SQLINTEGER Attribute, SQLPOINTER ValuePtr,
                                             SQLINTEGER BufferLength, SQLINTEGER* StringLengthPtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLGetStmtAttr", StatementHandle, [&](STATEMENT_INFO& s) {
    OutputSlot out(ValuePtr);
    LengthWriteBack<SQLINTEGER> length(StringLengthPtr);
    return attrGetStmtAttr(&s, Attribute, out, BufferLength, &length.value);
  });
}

// ---------------------------------------------------------------------------
// Descriptors
// ---------------------------------------------------------------------------

namespace {

// The statement state of an implementation descriptor's statement, 0 for
// an explicit descriptor.
uint16_t stateOf(const DESCRIPTOR_INFO& d) {
  // An explicit descriptor has no statement to ask, hence the null test. SQLCopyDesc also checks
  // statementOf for its target and so doesn't depend on how 0 compares with the state constants.
  const STATEMENT_INFO* s = statementOf(d);
  return s ? s->state : 0;
}

// The call answers SQL_NO_DATA.
uint32_t noData(ERROR_LIST* list) {
  // No record is added, yet kDiagRecords is set as well: frames clear a list when they see that
  // flag, so without it the no-data mark could survive into the next call. The worker's result
  // must be 0, because a failed worker takes precedence over the flags.
  list->flags |= kDiagNoData | kDiagRecords;
  return 0;
}

// Two critical sections held together, the first one's taken first. A call
// holding one never waits for the other: it gives its own back and waits
// for the other first, so two copies in opposite directions (or a copy and
// an attachment) cannot hold each other up. A section named twice is
// entered twice.
class BothSections {
 public:
  BothSections(CriticalSection* first, CriticalSection* second) : first_(first), second_(second) {
    // Suppose one thread holds A and wants B while another holds B and wants A. Each try fails,
    // each gives up what it holds, and each then waits with nothing in hand, so one of them can go
    // on. The loop is left at a return, where both sections are held.
    for (;;) {
      first_->enter();
      if (second_->tryEnter()) return;
      first_->leave();
      // Waiting here is allowed because nothing is held at this moment. When it returns, the roles
      // are swapped: `second_` is owned and `first_` is the one merely tried.
      second_->enter();
      if (first_->tryEnter()) return;
      second_->leave();
      // Both attempts failed, so the other threads are given a chance to finish before the next
      // round instead of being raced again at once.
      std::this_thread::yield();
    }
  }
  ~BothSections() {
    // Each section is left once for the one time it was entered. For a descriptor copied onto
    // itself both pointers name the same section, which is entered twice, so it must be re-entrant
    // and needs both of these calls.
    second_->leave();
    first_->leave();
  }
  // A copy would leave both sections a second time in its destructor, hence no copying.
  BothSections(const BothSections&) = delete;
  BothSections& operator=(const BothSections&) = delete;

 private:
  CriticalSection* first_;
  CriticalSection* second_;
};

// The frame of SQLCopyDesc: both descriptors referenced, the target's
// section and the source's held, the target's diagnostics cleared; the
// worker posts on the target.
template <typename Work>
SQLRETURN twoDescriptorFrame(const char* name, SQLHDESC source, SQLHDESC target, Work&& work) noexcept {
  int32_t result = 0;
  odbcTraceScope scope(name, &result, handleValue(target));
  // Two references are taken in turn and several returns follow, so each one is given back by a
  // destructor. This also covers the case where one handle is found and the other is not.
  struct Reference {
    odbcObject* object;
    ~Reference() { releaseRefChain(object); }
  };
  // Each lookup has a result of its own. With a shared one, a successful second lookup could hide
  // the failure of the first.
  int32_t targetFound = 0;
  int32_t sourceFound = 0;
  Reference to{handleTable().lookupAndRef(handleValue(target), HandleKind::Descriptor, &targetFound)};
  Reference from{handleTable().lookupAndRef(handleValue(source), HandleKind::Descriptor, &sourceFound)};
  if (targetFound != 0 || sourceFound != 0) return static_cast<SQLRETURN>(result = SQL_INVALID_HANDLE);
  // Declared after the two references and so destroyed before them: both sections are left while
  // the descriptors that own them are still referenced.
  BothSections sections(to.object->lock(), from.object->lock());
  // A reference keeps the object in memory but does not stop another thread from freeing the
  // handle while this one waits for the sections. Registration is therefore looked at again once
  // both are held, and a handle freed meanwhile is answered as invalid.
  if (!to.object->registered() || !from.object->registered())
    return static_cast<SQLRETURN>(result = SQL_INVALID_HANDLE);
  auto* t = static_cast<DESCRIPTOR_INFO*>(to.object);
  auto* s = static_cast<DESCRIPTOR_INFO*>(from.object);
  ERROR_LIST* list = t->diag();
  // The source's diagnostics are left alone, since errors of a copy belong to the target. The flag
  // is tested first, so an empty list costs nothing to skip.
  if (list->has(kDiagRecords)) clearErrors(list);
  uint32_t rc = runWorker(name, list, [&] { return work(*t, *s); });
  return static_cast<SQLRETURN>(result = sqlReturnFromDiag(t, rc));
}

}  // namespace

ZEL_EXPORT SQLRETURN SQL_API SQLGetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value, SQLINTEGER BufferLength,
                                              SQLINTEGER* StringLength) {
  return plainFrame<DESCRIPTOR_INFO>("odbcapi.SQLGetDescField", DescriptorHandle, [&](DESCRIPTOR_INFO& d) {
    TRACE_DETAIL("Record number: " << RecNumber << ", Option requested: " << FieldIdentifier);
    ERROR_LIST* list = d.diag();
    const int32_t field = FieldIdentifier;
    const bool record = isDescRecordField(field);
    // Identifiers that are neither record nor header fields are refused before the record number
    // is considered, so an unknown field answers 30039 even when the record does not exist either.
    if (!record && !isDescHeaderField(field)) return raiseError(list, 30039, field);
    if (record) {
      // Compared as unsigned: a negative number is past the count too.
      if (static_cast<uint64_t>(static_cast<int64_t>(RecNumber)) > d.columns.count) return noData(list);
      // The order of the two checks separates the cases: record 1 of a descriptor without columns
      // is no data, whereas record 0 is never above the count, gets past the first check and is an
      // error for a record field.
      if (RecNumber == 0) return raiseError(list, 30077);
    }
    OutputSlot out(Value);
    LengthWriteBack<SQLINTEGER> written(StringLength, false);
    uint64_t length = 0;
    uint32_t rc = getField(&d, static_cast<uint32_t>(RecNumber), field, out, BufferLength, &length, list);
    // The worker measures in 64 bits and the application's length has 32, so anything larger is
    // reported as 0x7FFFFFFF and cannot turn negative.
    written.value = static_cast<SQLINTEGER>(length < 0x7FFFFFFF ? length : 0x7FFFFFFF);
    return rc;
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLSetDescFieldW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber,
                                              SQLSMALLINT FieldIdentifier, SQLPOINTER Value,
                                              SQLINTEGER BufferLength) {
  return plainFrame<DESCRIPTOR_INFO>("odbcapi.SQLSetDescField", DescriptorHandle, [&](DESCRIPTOR_INFO& d) {
    TRACE_DETAIL("odbcdesc.SetDescField Entry - SQL_DESC_COUNT - value: " << d.columns.count);
    TRACE_DETAIL("Record number: " << RecNumber << ", Option requested: " << FieldIdentifier);
    ERROR_LIST* list = d.diag();
    // The implementation row descriptor is the host's description; only
    // its two status pointers are the application's.
    if (d.kind() == kDescIrd && FieldIdentifier != SQL_DESC_ARRAY_STATUS_PTR &&
        FieldIdentifier != SQL_DESC_ROWS_PROCESSED_PTR)
      return raiseError(list, 30141);
    // The value is passed as raw 64 bits because some fields take an integer in the pointer
    // argument and others an address; setField chooses by the field identifier.
    uint32_t rc = setField(&d, RecNumber, FieldIdentifier, static_cast<uint64_t>(reinterpret_cast<uintptr_t>(Value)),
                           BufferLength, list);
    TRACE_DETAIL("odbcdesc.SetDescField End - SQL_DESC_COUNT - value: " << d.columns.count);
    return rc;
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLGetDescRecW(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLWCHAR* Name,
                                            SQLSMALLINT BufferLength, SQLSMALLINT* StringLengthPtr,
                                            SQLSMALLINT* TypePtr, SQLSMALLINT* SubTypePtr, SQLLEN* LengthPtr,
                                            SQLSMALLINT* PrecisionPtr, SQLSMALLINT* ScalePtr,
                                            SQLSMALLINT* NullablePtr) {
  return plainFrame<DESCRIPTOR_INFO>("odbcapi.SQLGetDescRec", DescriptorHandle, [&](DESCRIPTOR_INFO& d) {
    ERROR_LIST* list = d.diag();
    // An implementation row descriptor describes nothing before a result.
    uint16_t state = stateOf(d);
    // This comes ahead of the buffer check, so a descriptor with nothing to describe answers no
    // data even if the name length is negative.
    if (d.kind() == kDescIrd && state >= kStmtPreparedNoResult && state <= kStmtExecuted) return noData(list);
    if (Name && BufferLength < 0) return raiseError(list, 30038);
    // The name buffer is counted in characters by the application and in bytes by getRec. Doubling
    // is done in 32 bits because 32767 characters make 65534 bytes, too many for the 16-bit
    // argument type. A negative record number is sign-extended first, so -1 becomes 4294967295.
    return getRec(&d, static_cast<uint32_t>(static_cast<int32_t>(RecNumber)), asWide(Name), int32_t{BufferLength} * 2,
                  StringLengthPtr, TypePtr, SubTypePtr, reinterpret_cast<int64_t*>(LengthPtr), PrecisionPtr,
                  ScalePtr, NullablePtr);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLSetDescRec(SQLHDESC DescriptorHandle, SQLSMALLINT RecNumber, SQLSMALLINT Type,
                                           SQLSMALLINT SubType, SQLLEN Length, SQLSMALLINT Precision,
                                           SQLSMALLINT Scale, SQLPOINTER Data, SQLLEN* StringLength,
                                           SQLLEN* Indicator) {
  return plainFrame<DESCRIPTOR_INFO>("odbcapi.SQLSetDescRec", DescriptorHandle, [&](DESCRIPTOR_INFO& d) {
    // The whole call is refused for an implementation row descriptor. SQLSetDescField has to look
    // at the field because two of them may be set there, but none of the values passed here is one
    // of those.
    if (d.kind() == kDescIrd) return raiseError(d.diag(), 30141);
    return setRec(&d, RecNumber, Type, SubType, Length, Precision, Scale, Data,
                  reinterpret_cast<int64_t*>(StringLength), reinterpret_cast<int64_t*>(Indicator));
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLCopyDesc(SQLHDESC SourceDescHandle, SQLHDESC TargetDescHandle) {
  // The export names the source first, while the worker takes the target first, as odbcdesc::copy
  // does. Swapping them would compile without complaint, since both have the same type.
  return twoDescriptorFrame("odbcapi.SQLCopyDesc", SourceDescHandle, TargetDescHandle,
                            [](DESCRIPTOR_INFO& target, DESCRIPTOR_INFO& source) -> uint32_t {
                              ERROR_LIST* list = target.diag();
                              // The source is judged first: an implementation row descriptor has
                              // no columns to offer until its statement is prepared. When both
                              // descriptors are unsuitable, 30139 is therefore the number posted,
                              // not 30141.
                              if (source.kind() == kDescIrd && stateOf(source) < kStmtPrepared)
                                return raiseError(list, 30139);
                              if (target.kind() == kDescIrd) return raiseError(list, 30141);
                              // Once a statement is prepared, its parameter descriptor can no
                              // longer be replaced by a copy. An explicit descriptor has no
                              // statement and is not held back by this.
                              if (target.kind() == kDescIpd && statementOf(target) && stateOf(target) >= kStmtPrepared)
                                return raiseError(list, 30193);
                              return odbcdesc::copy(&target, &source);
                            });
}

// ---------------------------------------------------------------------------
// Binding
// ---------------------------------------------------------------------------

ZEL_EXPORT SQLRETURN SQL_API SQLBindCol(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLSMALLINT TargetType,
                                        SQLPOINTER TargetValuePtr, SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLBindCol", StatementHandle, [&](STATEMENT_INFO& s) {
    TRACE_DETAIL("SQLBindCol-Column number: " << ColumnNumber);
    // The binding is stored in the row descriptor currently active for the statement, which may be
    // one the application allocated, but errors go on the statement because that is the handle it
    // called with. The result's column count is passed along with the column number.
    return bindCol(s.activeArd, ColumnNumber, TargetType, TargetValuePtr, BufferLength,
                   reinterpret_cast<int64_t*>(StrLen_or_IndPtr), s.ird.columns.count, &s.diag);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLBindParameter(SQLHSTMT hstmt, SQLUSMALLINT ipar, SQLSMALLINT fParamType,
                                              SQLSMALLINT fCType, SQLSMALLINT fSqlType, SQLULEN cbColDef,
                                              SQLSMALLINT ibScale, SQLPOINTER rgbValue, SQLLEN cbValueMax,
                                              SQLLEN* pcbValue) {
  // These traces come before the frame, so they are written even when the handle turns out to be
  // invalid. For that reason the handle is printed as a pointer and not followed.
  TRACE_DETAIL("hstmt: " << static_cast<const void*>(hstmt));
  TRACE_DETAIL("ParameterNumber: " << ipar);
  TRACE_DETAIL("InputOutputType: " << fParamType);
  TRACE_DETAIL("ValueType: " << fCType);
  TRACE_DETAIL("ParameterType: " << fSqlType);
  TRACE_DETAIL("ColumnSize: " << cbColDef);
  TRACE_DETAIL("DecimalDigits: " << ibScale);
  TRACE_DETAIL("ParameterValuePtr: " << static_cast<const void*>(rgbValue));
  TRACE_DETAIL("BufferLength: " << cbValueMax);
  if (pcbValue) {
    TRACE_DETAIL("StrLen_or_IndPtr: " << static_cast<const void*>(pcbValue) << " (" << *pcbValue << ")");
  } else {
    TRACE_DETAIL("StrLen_or_IndPtr: NULL");
  }
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLBindParameter", hstmt, [&](STATEMENT_INFO& s) {
    // Catalog calls leave this mark at 1 on the connection, which its statements share. Binding,
    // preparing and executing set it back to 0 before they start work, so that an earlier catalog
    // call does not colour an ordinary request.
    s.connection->catalogMode = 0;
    return bindParam(&s, ipar, fParamType, fCType, fSqlType, cbColDef, ibScale, rgbValue, cbValueMax,
                     reinterpret_cast<int64_t*>(pcbValue));
  });
}

// ---------------------------------------------------------------------------
// Prepare and execute, parameters, cursors and transactions
// ---------------------------------------------------------------------------

namespace {

// The frame of the statement calls that also hold the connection's
// section, entered before the statement's (closing a cursor, naming one).
template <typename Work>
SQLRETURN statementWithConnectionFrame(const char* name, SQLHSTMT handle, Work&& work) noexcept {
  int32_t result = 0;
  odbcTraceScope scope(name, &result, handleValue(handle));
  odbcObject* object = handleTable().lookupAndRef(handleValue(handle), HandleKind::Statement, &result);
  // Declared before the two guards, so it is destroyed after them and the reference is dropped
  // once both sections have been left. It also covers the return for a failed lookup.
  struct Release {
    odbcObject* object;
    ~Release() { releaseRefChain(object); }
  } release{object};
  if (result != 0) return static_cast<SQLRETURN>(result);
  auto* s = static_cast<STATEMENT_INFO*>(static_cast<odbcComm*>(object));
  // The connection's section comes first and the statement's second. Code that needs both must
  // keep this order, because a thread taking them the other way round could block this one for
  // good.
  CriticalSectionGuard connection(s->connection->lock());
  CriticalSectionGuard statement(s->lock());
  // The statement may have been freed while this call waited for either section; the reference
  // keeps its memory but not its place in the handle table.
  if (!object->registered()) return static_cast<SQLRETURN>(result = SQL_INVALID_HANDLE);
  if (s->diag.has(kDiagRecords)) clearErrors(&s->diag);
  uint32_t rc = runWorker(name, &s->diag, [&] { return work(*s); });
  return static_cast<SQLRETURN>(result = sqlReturnFromDiag(s, rc));
}

// The cancel frame: no critical section, no diagnostics cleared. With
// another call running on the statement (its references above the
// statement list's and this call's own) the host is asked to end it; with
// none, a data-at-execution sequence in progress ends; else nothing.
SQLRETURN cancelFrame(SQLHSTMT handle) noexcept {
  int32_t result = 0;
  odbcTraceScope scope("odbcapi.SQLCancel", &result, handleValue(handle));
  odbcObject* object = handleTable().lookupAndRef(handleValue(handle), HandleKind::Statement, &result);
  struct Release {
    odbcObject* object;
    ~Release() { releaseRefChain(object); }
  } release{object};
  if (result != 0) return static_cast<SQLRETURN>(result);
  auto* s = static_cast<STATEMENT_INFO*>(static_cast<odbcComm*>(object));
  // An idle statement seen from here has two references, one of the statement list and one of this
  // call. A fetch running on another thread adds its own and makes three, which is what the
  // comparison detects.
  if (object->refCount() > 2) {
    // No list is passed because the diagnostics belong to the call that is running and holds the
    // section. A failed cancel is thus visible as SQL_ERROR without a record.
    uint32_t rc = runWorker("odbcapi.SQLCancel", nullptr,
                            [&] { return cancelStatement(*s->connection, odbcapi::connectHooks()); });
    return static_cast<SQLRETURN>(result = rc ? SQL_ERROR : SQL_SUCCESS);
  }
  // The section is taken on this branch alone. Waiting for it while another call was running would
  // mean waiting for the very call that is to be cancelled.
  CriticalSectionGuard statement(s->lock());
  // Taking the section may have involved a wait, so registration and phase are read after it.
  // Outside phase 2 there is nothing to end, and the cancel succeeds without effect.
  if (object->registered() && s->dataAtExecPhase == 2) endDataAtExecution(*s);
  return SQL_SUCCESS;
}

// Character count of a text argument that must not be negative (other
// than SQL_NTS and SQL_NULL_DATA); -1 for one that is.
template <typename L>
int64_t textChars(const SQLWCHAR* text, L length) {
  int64_t chars = wideCharCount(text, length);
  return chars < 0 ? -1 : chars;
}

}  // namespace

ZEL_EXPORT SQLRETURN SQL_API SQLPrepareW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText, SQLINTEGER TextLength) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLPrepare", StatementHandle, [&](STATEMENT_INFO& s) -> uint32_t {
    s.connection->catalogMode = 0;
    int64_t chars = textChars(StatementText, TextLength);
    // An empty statement is refused together with a negative length. SQLExecDirect differs: it
    // refuses negative lengths alone and leaves a count of 0 to execDirect.
    if (chars <= 0) return raiseError(&s.diag, 30038);
    if (!checkCursorNotOpen(s)) return 30022;
    // The flags are reset after the length and cursor checks, so a refused call leaves those of
    // the previously prepared statement as they were.
    s.prepared = 0;
    s.direct = 0;
    s.applicationText = 1;
    // `prepare` takes the size in bytes, hence the doubling, while execDirect takes characters. A
    // text of 20 characters goes in as 40 here and as 20 there.
    return prepare(s, asWide(StatementText), static_cast<uint64_t>(chars) * 2);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLExecDirectW(SQLHSTMT StatementHandle, SQLWCHAR* StatementText,
                                            SQLINTEGER TextLength) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLExecDirect", StatementHandle, [&](STATEMENT_INFO& s) -> uint32_t {
    s.connection->catalogMode = 0;
    int64_t chars = textChars(StatementText, TextLength);
    if (chars < 0) return raiseError(&s.diag, 30038);
    return execDirect(s, asWide(StatementText), static_cast<uint64_t>(chars));
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLExecute(SQLHSTMT StatementHandle) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLExecute", StatementHandle, [&](STATEMENT_INFO& s) {
    s.connection->catalogMode = 0;
    return odbcExecute(s);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLNumParams(SQLHSTMT StatementHandle, SQLSMALLINT* ParameterCountPtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLNumParams", StatementHandle, [&](STATEMENT_INFO& s) {
    // A null pointer is tolerated and the call still succeeds, unlike SQLNumResultCols, which
    // fails without a place for its count.
    if (ParameterCountPtr) *ParameterCountPtr = static_cast<SQLSMALLINT>(s.markerCount);
    return 0u;
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLDescribeParam(SQLHSTMT StatementHandle, SQLUSMALLINT ParameterNumber,
                                              SQLSMALLINT* DataTypePtr, SQLULEN* ParameterSizePtr,
                                              SQLSMALLINT* DecimalDigitsPtr, SQLSMALLINT* NullablePtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLDescribeParam", StatementHandle, [&](STATEMENT_INFO& s) {
    TRACE_DETAIL("parameter number is " << ParameterNumber);
    // The description is collected in locals and copied out on success alone, so a failed call
    // changes none of the application's variables and each output can be left null independently.
    SQLSMALLINT type = 0, digits = 0, nullable = 0;
    uint64_t size = 0;
    uint32_t rc = describeParam(s, ParameterNumber, &type, &size, &digits, &nullable);
    if (rc == 0) {
      if (DataTypePtr) *DataTypePtr = type;
      if (ParameterSizePtr) *ParameterSizePtr = size;
      if (DecimalDigitsPtr) *DecimalDigitsPtr = digits;
      if (NullablePtr) *NullablePtr = nullable;
    }
    return rc;
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLParamData(SQLHSTMT StatementHandle, SQLPOINTER* ValuePtrPtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLParamData", StatementHandle, [&](STATEMENT_INFO& s) {
    void* token = nullptr;
    uint32_t rc = paramData(s, &token);
    // The token tells the application which parameter to send next, so it is handed out only while
    // more data is needed. When the last value has been given and execution is over, the pointer
    // stays untouched.
    if (ValuePtrPtr && rc == 0 && s.diag.has(kDiagNeedData)) *ValuePtrPtr = token;
    return rc;
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLPutData(SQLHSTMT StatementHandle, SQLPOINTER DataPtr, SQLLEN StrLen_or_Ind) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLPutData", StatementHandle,
                                    [&](STATEMENT_INFO& s) { return putData(s, DataPtr, StrLen_or_Ind); });
}

ZEL_EXPORT SQLRETURN SQL_API SQLCloseCursor(SQLHSTMT StatementHandle) {
  return statementWithConnectionFrame("odbcapi.SQLCloseCursor", StatementHandle, [&](STATEMENT_INFO& s) {
    // Closing through this call demands an open cursor and posts 30022 without one. SQLFreeStmt
    // with SQL_CLOSE runs the same closeCursor without this check.
    if (s.state < kStmtCursorOpen) return raiseError(&s.diag, 30022);
    return closeCursor(s, kCloseReuse);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLFreeStmt(SQLHSTMT StatementHandle, SQLUSMALLINT Option) {
  // The option decides the frame as well as the worker. Closing a cursor holds the connection's
  // section too, while dropping bindings concerns the statement and takes its section alone.
  switch (Option) {
    case SQL_CLOSE:
      return statementWithConnectionFrame("odbcapi.SQLFreeStmt", StatementHandle,
                                          [&](STATEMENT_INFO& s) { return closeCursor(s, kCloseReuse); });
    case SQL_UNBIND:
      return plainFrame<STATEMENT_INFO>("odbcapi.SQLFreeStmt", StatementHandle,
                                        [&](STATEMENT_INFO& s) { return unbindColumns(s); });
    case SQL_RESET_PARAMS:
      return plainFrame<STATEMENT_INFO>("odbcapi.SQLFreeStmt", StatementHandle,
                                        [&](STATEMENT_INFO& s) { return resetParams(s); });
    default:
      // SQL_DROP reaches the driver as SQLFreeHandle.
      return SQL_SUCCESS;
  }
}

ZEL_EXPORT SQLRETURN SQL_API SQLGetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR* CursorName,
                                               SQLSMALLINT BufferLength, SQLSMALLINT* NameLengthPtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLGetCursorName", StatementHandle, [&](STATEMENT_INFO& s) {
    if (BufferLength < 0) return raiseError(&s.diag, 30038);
    // Without a name buffer the call is a length query: the scratch unit provides an address and
    // the room passed is 0. Otherwise the room is converted from characters to bytes, so a buffer
    // of 19 is passed as 38.
    char16_t scratch[1];
    SQLSMALLINT length = 0;
    return getCursorName(s, CursorName ? asWide(CursorName) : scratch,
                         CursorName ? static_cast<uint64_t>(BufferLength) * 2 : 0,
                         NameLengthPtr ? NameLengthPtr : &length);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLSetCursorNameW(SQLHSTMT StatementHandle, SQLWCHAR* CursorName,
                                               SQLSMALLINT NameLength) {
  return statementWithConnectionFrame("odbcapi.SQLSetCursorName", StatementHandle,
                                      [&](STATEMENT_INFO& s) -> uint32_t {
                                        // A null or empty name counts as 0 and is passed on; the
                                        // test below stops negative lengths alone, so
                                        // setCursorName has to deal with an empty name.
                                        int64_t chars = textChars(CursorName, NameLength);
                                        if (chars < 0) return raiseError(&s.diag, 30038);
                                        return setCursorName(s, asWide(CursorName), static_cast<uint64_t>(chars));
                                      });
}

ZEL_EXPORT SQLRETURN SQL_API SQLEndTran(SQLSMALLINT HandleType, SQLHANDLE Handle, SQLSMALLINT CompletionType) {
  const uint16_t completion = static_cast<uint16_t>(CompletionType);
  // Any handle type other than the environment is taken as a connection. The frame then asks for a
  // handle of the connection kind.
  if (HandleType == SQL_HANDLE_ENV)
    return plainFrame<ENVIRONMENT_INFO>("odbcapi.SQLEndTran", Handle, [&](ENVIRONMENT_INFO& env) {
      return endTranEnvironment(env, completion);
    });
  return plainFrame<CONNECT_INFO>("odbcapi.SQLEndTran", Handle,
                                  [&](CONNECT_INFO& c) { return endTranConnection(c, completion); });
}

// This cannot use plainFrame, which would wait for the statement's section while the call to be
// cancelled holds it.
ZEL_EXPORT SQLRETURN SQL_API SQLCancel(SQLHSTMT StatementHandle) { return cancelFrame(StatementHandle); }
// Fetch and results
// ---------------------------------------------------------------------------

ZEL_EXPORT SQLRETURN SQL_API SQLFetch(SQLHSTMT StatementHandle) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLFetch", StatementHandle, [](STATEMENT_INFO& s) { return odbcFetch(s); });
}

ZEL_EXPORT SQLRETURN SQL_API SQLFetchScroll(SQLHSTMT StatementHandle, SQLSMALLINT FetchOrientation,
                                            SQLLEN FetchOffset) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLFetchScroll", StatementHandle, [&](STATEMENT_INFO& s) {
    // The orientation is signed in this export and unsigned in SQLExtendedFetch; the cast brings
    // both to the 16-bit unsigned form.
    return fetchScroll(s, static_cast<uint16_t>(FetchOrientation), FetchOffset);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLExtendedFetch(SQLHSTMT StatementHandle, SQLUSMALLINT FetchOrientation,
                                              SQLLEN FetchOffset, SQLULEN* RowCountPtr, SQLUSMALLINT* RowStatusArray) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLExtendedFetch", StatementHandle, [&](STATEMENT_INFO& s) {
    // The pointer cast relies on SQLULEN being 64 bits wide, as the SQLLEN casts elsewhere do for
    // signed lengths. With a narrower type the worker would write past the application's variable.
    return extendedFetch(s, FetchOrientation, FetchOffset, reinterpret_cast<uint64_t*>(RowCountPtr), RowStatusArray);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLGetData(SQLHSTMT StatementHandle, SQLUSMALLINT Col_or_Param_Num, SQLSMALLINT TargetType,
                                        SQLPOINTER TargetValuePtr, SQLLEN BufferLength, SQLLEN* StrLen_or_IndPtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLGetData", StatementHandle, [&](STATEMENT_INFO& s) {
    return odbcGetData(s, Col_or_Param_Num, TargetType, TargetValuePtr, BufferLength,
                       reinterpret_cast<int64_t*>(StrLen_or_IndPtr));
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLNumResultCols(SQLHSTMT StatementHandle, SQLSMALLINT* ColumnCountPtr) {
  // The count is that of the implementation row descriptor, so a statement that produces no result
  // set reports 0 columns and still succeeds.
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLNumResultCols", StatementHandle, [&](STATEMENT_INFO& s) -> uint32_t {
    // Without somewhere to put the count the call fails and says nothing.
    if (!ColumnCountPtr) return 1;
    *ColumnCountPtr = static_cast<SQLSMALLINT>(s.ird.columns.count);
    return 0;
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLDescribeColW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber, SQLWCHAR* ColumnName,
                                             SQLSMALLINT BufferLength, SQLSMALLINT* NameLengthPtr,
                                             SQLSMALLINT* DataTypePtr, SQLULEN* ColumnSizePtr,
                                             SQLSMALLINT* DecimalDigitsPtr, SQLSMALLINT* NullablePtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLDescribeCol", StatementHandle, [&](STATEMENT_INFO& s) {
    OutputSlot name(ColumnName);
    // Without a name buffer the room is passed as 0, whatever length the application gave. The
    // remaining output pointers go on as they are, null ones included.
    return describeCol(s, ColumnNumber, name, ColumnName ? BufferLength : 0, NameLengthPtr, DataTypePtr,
                       reinterpret_cast<uint64_t*>(ColumnSizePtr), DecimalDigitsPtr, NullablePtr);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLColAttributeW(SQLHSTMT StatementHandle, SQLUSMALLINT ColumnNumber,
                                              SQLUSMALLINT FieldIdentifier, SQLPOINTER CharacterAttributePtr,
                                              SQLSMALLINT BufferLength, SQLSMALLINT* StringLengthPtr,
                                              SQLLEN* NumericAttributePtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLColAttribute", StatementHandle, [&](STATEMENT_INFO& s) {
    // An attribute is answered either as text or as a number. Both destinations are passed, and
    // the field identifier determines which of them is used.
    return colAttribute(s, ColumnNumber, FieldIdentifier, CharacterAttributePtr, BufferLength, StringLengthPtr,
                        reinterpret_cast<int64_t*>(NumericAttributePtr));
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLRowCount(SQLHSTMT StatementHandle, SQLLEN* RowCountPtr) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLRowCount", StatementHandle, [&](STATEMENT_INFO& s) {
    return odbcRowCount(s, reinterpret_cast<int64_t*>(RowCountPtr));
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLSetPos(SQLHSTMT StatementHandle, SQLSETPOSIROW RowNumber, SQLUSMALLINT Operation,
                                       SQLUSMALLINT /*LockType*/) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLSetPos", StatementHandle,
                                    [&](STATEMENT_INFO& s) { return setPos(s, RowNumber, Operation); });
}

ZEL_EXPORT SQLRETURN SQL_API SQLMoreResults(SQLHSTMT StatementHandle) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLMoreResults", StatementHandle,
                                    [](STATEMENT_INFO& s) { return moreResults(s); });
}

ZEL_EXPORT SQLRETURN SQL_API SQLBulkOperations(SQLHSTMT StatementHandle, SQLSMALLINT /*Operation*/) {
  // Bulk operations are refused with 30058 whatever the operation asked for. The frame is still
  // needed: it validates the handle, clears old diagnostics and gives the error a list to go on.
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLBulkOperations", StatementHandle,
                                    [](STATEMENT_INFO& s) { return raiseError(&s.diag, 30058); });
}

// ---------------------------------------------------------------------------
// The XA switch
// ---------------------------------------------------------------------------

// An outside transaction manager's way to zelcore's XA switch; no handle,
// so no frame: the worker is noexcept and answers an HRESULT.
ZEL_EXPORT int32_t GetXaSwitch(uint32_t flags, zelcore::xa_switch_t** xaSwitch) noexcept {
  return passXaSwitch(flags, xaSwitch);
}

// ---------------------------------------------------------------------------
// Catalog
// ---------------------------------------------------------------------------

namespace {

// One name argument of a catalog export and the argument number it is
// prepared as (2 schema, 3 table, 4 column, 5 procedure).
struct CatalogName {
  // May be null, in which case the length beside it is disregarded and the name counts as 0
  // characters.
  const SQLWCHAR* text;
  SQLSMALLINT length;
  uint32_t argument;
};

// The catalog frame's work before the worker: the connection marked as
// serving a catalog function, the statement reset for a request, the
// names counted and prepared in order. A negative length other than
// SQL_NTS and SQL_NULL_DATA, and a name too long for the host, post 30038
// (HY090) once; nothing is read or sent then.
template <size_t N>
uint32_t prepareCatalogCall(STATEMENT_INFO& s, uint32_t function, const CatalogName (&names)[N],
                            CATALOG_ARG (&args)[N]) {
  // The mark is set before anything can fail and is not taken back on an error; the next prepare,
  // execute or parameter binding on the connection resets it.
  s.connection->catalogMode = 1;
  // The statement is reset before the names are looked at, so a call refused for a bad length has
  // already given up the statement's previous request.
  if (uint32_t rc = resetStmtForRequest(s)) return rc;
  int64_t chars[N];
  // All names are counted before the first one is prepared, so a bad length in the last name stops
  // the call before any preparation has been done.
  for (size_t i = 0; i < N; ++i) {
    chars[i] = wideCharCount(names[i].text, names[i].length);
    if (chars[i] < 0) return raiseError(&s.diag, 30038);
  }
  // One flag is shared by all names and examined after the loop. Two names that are too long
  // therefore post one 30038, not two, whereas a non-zero result from the preparation itself ends
  // the loop at once.
  bool tooLong = false;
  for (size_t i = 0; i < N; ++i) {
    if (uint32_t rc = prepareCatalogArg(s, function, names[i].argument, asWide(names[i].text),
                                        static_cast<uint64_t>(chars[i]), &args[i], '\\', &tooLong))
      return rc;
  }
  return tooLong ? raiseError(&s.diag, 30038) : 0;
}

}  // namespace

ZEL_EXPORT SQLRETURN SQL_API SQLTablesW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName_, SQLSMALLINT NameLength1,
                                        SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                        SQLSMALLINT NameLength3, SQLWCHAR* TableType, SQLSMALLINT NameLength4) {
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLTables", StatementHandle, [&](STATEMENT_INFO& s) -> uint32_t {
    // This export repeats the steps of prepareCatalogCall because its worker wants the counted
    // texts themselves, catalog and table type included, and not prepared arguments. The order is
    // the same: mark, reset, count, refuse.
    s.connection->catalogMode = 1;
    if (uint32_t rc = resetStmtForRequest(s)) return rc;
    const int64_t catalog = wideCharCount(CatalogName_, NameLength1);
    const int64_t schema = wideCharCount(SchemaName, NameLength2);
    const int64_t table = wideCharCount(TableName, NameLength3);
    const int64_t types = wideCharCount(TableType, NameLength4);
    if (catalog < 0 || schema < 0 || table < 0 || types < 0) return raiseError(&s.diag, 30038);
    // Each pointer travels with its count, so the worker can still tell a null argument from an
    // empty string, which both count as 0.
    return tables(s, asWide(CatalogName_), catalog, asWide(SchemaName), schema, asWide(TableName), table,
                  asWide(TableType), types);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLColumnsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName_, SQLSMALLINT NameLength1,
                                         SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                         SQLSMALLINT NameLength3, SQLWCHAR* ColumnName, SQLSMALLINT NameLength4) {
  (void)CatalogName_;
  (void)NameLength1;
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLColumns", StatementHandle, [&](STATEMENT_INFO& s) -> uint32_t {
    // The order of this list fixes the meaning of `args`: args[0] is the schema, args[1] the table
    // and args[2] the column. Both arrays share the template's N, so a name added without its
    // argument does not compile. The catalog name is not used.
    const CatalogName names[] = {{SchemaName, NameLength2, 2}, {TableName, NameLength3, 3}, {ColumnName, NameLength4, 4}};
    CATALOG_ARG args[3];
    if (uint32_t rc = prepareCatalogCall(s, kCatFnColumns, names, args)) return rc;
    return columns(s, args[0], args[1], args[2]);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLStatisticsW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName_,
                                            SQLSMALLINT NameLength1, SQLWCHAR* SchemaName, SQLSMALLINT NameLength2,
                                            SQLWCHAR* TableName, SQLSMALLINT NameLength3, SQLUSMALLINT Unique,
                                            SQLUSMALLINT Reserved) {
  (void)CatalogName_;
  (void)NameLength1;
  (void)Reserved;
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLStatistics", StatementHandle, [&](STATEMENT_INFO& s) -> uint32_t {
    const CatalogName names[] = {{SchemaName, NameLength2, 2}, {TableName, NameLength3, 3}};
    CATALOG_ARG args[2];
    if (uint32_t rc = prepareCatalogCall(s, kCatFnStatistics, names, args)) return rc;
    // `Unique` is passed on as the application gave it, while the reserved argument is dropped. By
    // this point the names are prepared and the statement has been reset.
    return statistics(s, args[0], args[1], Unique);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLSpecialColumnsW(SQLHSTMT StatementHandle, SQLUSMALLINT IdentifierType,
                                                SQLWCHAR* CatalogName_, SQLSMALLINT NameLength1,
                                                SQLWCHAR* SchemaName, SQLSMALLINT NameLength2, SQLWCHAR* TableName,
                                                SQLSMALLINT NameLength3, SQLUSMALLINT Scope, SQLUSMALLINT Nullable) {
  (void)CatalogName_;
  (void)NameLength1;
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLSpecialColumns", StatementHandle,
                                    [&](STATEMENT_INFO& s) -> uint32_t {
                                      const CatalogName names[] = {{SchemaName, NameLength2, 2},
                                                                   {TableName, NameLength3, 3}};
                                      CATALOG_ARG args[2];
                                      if (uint32_t rc = prepareCatalogCall(s, kCatFnSpecialColumns, names, args))
                                        return rc;
                                      // The identifier type, scope and nullability go straight to
                                      // the worker unchecked by the frame, so any limits on their
                                      // values have to be enforced there.
                                      return specialColumns(s, IdentifierType, args[0], args[1], Scope, Nullable);
                                    });
}

ZEL_EXPORT SQLRETURN SQL_API SQLPrimaryKeysW(SQLHSTMT StatementHandle, SQLWCHAR* CatalogName_,
                                             SQLSMALLINT NameLength1, SQLWCHAR* SchemaName, SQLSMALLINT NameLength2,
                                             SQLWCHAR* TableName, SQLSMALLINT NameLength3) {
  (void)CatalogName_;
  (void)NameLength1;
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLPrimaryKeys", StatementHandle, [&](STATEMENT_INFO& s) -> uint32_t {
    const CatalogName names[] = {{SchemaName, NameLength2, 2}, {TableName, NameLength3, 3}};
    CATALOG_ARG args[2];
    if (uint32_t rc = prepareCatalogCall(s, kCatFnPrimaryKeys, names, args)) return rc;
    // A zero result from the preparation guarantees that both arguments were filled in; on any
    // other result the function has already returned and `args` is not read.
    return primaryKeys(s, args[0], args[1]);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLForeignKeysW(SQLHSTMT StatementHandle, SQLWCHAR* PKCatalogName,
                                             SQLSMALLINT NameLength1, SQLWCHAR* PKSchemaName, SQLSMALLINT NameLength2,
                                             SQLWCHAR* PKTableName, SQLSMALLINT NameLength3, SQLWCHAR* FKCatalogName,
                                             SQLSMALLINT NameLength4, SQLWCHAR* FKSchemaName, SQLSMALLINT NameLength5,
                                             SQLWCHAR* FKTableName, SQLSMALLINT NameLength6) {
  (void)PKCatalogName;
  (void)NameLength1;
  (void)FKCatalogName;
  (void)NameLength4;
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLForeignKeys", StatementHandle, [&](STATEMENT_INFO& s) -> uint32_t {
    // The third value names the kind of argument and not its position, so 2 and 3 occur twice:
    // once for the primary key table and once for the foreign key table. The first pair ends up in
    // args[0] and args[1], the second in args[2] and args[3].
    const CatalogName names[] = {{PKSchemaName, NameLength2, 2},
                                 {PKTableName, NameLength3, 3},
                                 {FKSchemaName, NameLength5, 2},
                                 {FKTableName, NameLength6, 3}};
    CATALOG_ARG args[4];
    if (uint32_t rc = prepareCatalogCall(s, kCatFnForeignKeys, names, args)) return rc;
    return foreignKeys(s, args[0], args[1], args[2], args[3]);
  });
}

ZEL_EXPORT SQLRETURN SQL_API SQLGetTypeInfoW(SQLHSTMT StatementHandle, SQLSMALLINT DataType) {
  // There are no names to count or prepare here, so the call goes directly to its worker with the
  // requested type and does not pass through prepareCatalogCall.
  return plainFrame<STATEMENT_INFO>("odbcapi.SQLGetTypeInfo", StatementHandle,
                                    [&](STATEMENT_INFO& s) { return getTypeInfo(s, DataType); });
}

// The call frame every export runs in: trace scope, handle lookup with its
// references and critical section, one worker inside the driver's one
// exception boundary, and the SQLRETURN made of the worker's result and the
// handle's diagnostics flags.
#pragma once

#include <sql.h>
#include <sqlext.h>

#include <cstdint>
#include <new>

#include "core/globals.h"
#include "core/handletable.h"
#include "core/trace.h"
#include "statement/stmtinfo.h"

// -1 when the worker failed; otherwise, in this order, no data (100), with
// info (1), need data (99), success (0).
inline SQLRETURN sqlReturnFromDiag(const odbcObject* object, uint32_t workerResult) {
  if (!object->diag()) return workerResult != 0 ? SQL_ERROR : SQL_SUCCESS;
  return sqlReturnOf(*object->diag(), workerResult);
}

template <typename T>
constexpr HandleKind kindOf();
template <>
constexpr HandleKind kindOf<ENVIRONMENT_INFO>() { return HandleKind::Environment; }
template <>
constexpr HandleKind kindOf<CONNECT_INFO>() { return HandleKind::Connection; }
template <>
constexpr HandleKind kindOf<STATEMENT_INFO>() { return HandleKind::Statement; }
template <>
constexpr HandleKind kindOf<DESCRIPTOR_INFO>() { return HandleKind::Descriptor; }

inline uint64_t handleValue(SQLHANDLE h) { return reinterpret_cast<uintptr_t>(h); }

// Fault injection for the frame tests: when set, every frame calls it just
// before its worker, inside the exception boundary (the tests make it throw
// std::bad_alloc, as an allocation failing in the worker would). Null in
// every other program.
extern void (*gFrameFaultForTests)();

// Posts what the boundary caught; a post that itself runs out of memory is
// dropped. Answers `number`.
uint32_t postCaught(ERROR_LIST* list, uint32_t number, const char* name) noexcept;

// The one exception boundary: nothing a worker throws leaves the driver. A
// std::bad_alloc posts 30027 (HY001) on `list`, anything else 30091 (HY000)
// naming the call; the handle stays as usable as after any failed call.
// Answers the worker's result or the number posted.
template <typename Work>
uint32_t runWorker(const char* name, ERROR_LIST* list, Work&& work) noexcept {
  try {
    if (gFrameFaultForTests) gFrameFaultForTests();
    return work();
  } catch (const std::bad_alloc&) {
    return postCaught(list, 30027, name);
  } catch (...) {
    return postCaught(list, 30091, name);
  }
}

// The plain frame. `work` takes the object and answers 0 or the number it
// posted.
template <typename T, typename Work>
SQLRETURN plainFrame(const char* name, SQLHANDLE handle, Work&& work) noexcept {
  int32_t result = 0;
  odbcTraceScope scope(name, &result, handleValue(handle));
  odbcHandleLock lock(handleValue(handle), &result, kindOf<T>());
  if (result != 0) return static_cast<SQLRETURN>(result);
  T* object = static_cast<T*>(lock.object());
  uint32_t rc = runWorker(name, lock.object()->diag(), [&] { return work(*object); });
  result = sqlReturnFromDiag(object, rc);
  return static_cast<SQLRETURN>(result);
}

// Character count of a wide text argument: 0 for no text or SQL_NULL_DATA,
// the units before the NUL for SQL_NTS, else the length itself.
template <typename L>
inline int64_t wideCharCount(const SQLWCHAR* text, L length) {
  if (!text || length == SQL_NULL_DATA) return 0;
  if (length == SQL_NTS) {
    int64_t n = 0;
    while (text[n]) ++n;
    return n;
  }
  return static_cast<int64_t>(length);
}

inline const char16_t* asWide(const SQLWCHAR* p) { return reinterpret_cast<const char16_t*>(p); }
inline char16_t* asWide(SQLWCHAR* p) { return reinterpret_cast<char16_t*>(p); }

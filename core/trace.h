// The driver's side of trace: the global trace object, the scope that
// brackets a traced function, detail lines and the type-name tables.
#pragma once

#include <cstdint>
#include <string_view>

#include "platform/zelcore_trace.h"

// The one trace object of the driver (product key "Nimbrel", component
// "ODBC"); built at load, destroyed at unload (core/globals.cpp). Reached
// as the object itself, not through a pointer, so that the test of whether
// tracing is on binds statically and costs one load in every call.
extern zelcore::Trace gDriverTrace;
inline zelcore::Trace& odbcTrace() { return gDriverTrace; }

// Writes the entry line at construction and the exit line, with the final
// value of the result code, at destruction: both only while tracing is
// active. The name is a literal "module.function". A line that cannot be
// written (no memory for it) is dropped: a scope never throws, so the entry
// points' frames can open one outside their exception boundary.
class odbcTraceScope {
 public:
  template <typename R>
  odbcTraceScope(const char* name, const R* result, uint64_t handle = 0) noexcept
      : name_(name), handle_(handle), result_(result), read_(&readAs<R>) {
    if (odbcTrace().isTraceActive()) writeEntry(name_, handle_);
  }
  odbcTraceScope(const char* name, uint64_t handle = 0) noexcept : name_(name), handle_(handle) {
    if (odbcTrace().isTraceActive()) writeEntry(name_, handle_);
  }
  ~odbcTraceScope() {
    if (odbcTrace().isTraceActive()) writeExit(name_, handle_, result_ ? read_(result_) : 0);
  }
  odbcTraceScope(const odbcTraceScope&) = delete;
  odbcTraceScope& operator=(const odbcTraceScope&) = delete;

 private:
  static void writeEntry(const char* name, uint64_t handle) noexcept;
  static void writeExit(const char* name, uint64_t handle, int64_t result) noexcept;
  template <typename R>
  static int64_t readAs(const void* p) {
    return static_cast<int64_t>(*static_cast<const R*>(p));
  }
  const char* name_;
  uint64_t handle_;
  const void* result_ = nullptr;
  int64_t (*read_)(const void*) = nullptr;
};

// A detail line: nothing is built or formatted unless detail tracing is on.
//   TRACE_DETAIL("parameter number is " << n);
#define TRACE_DETAIL(pieces)                                    \
  do {                                                          \
    if (odbcTrace().isDetailOn()) {                             \
      odbcTrace().detail() << pieces << zelcore::traceEnd;      \
    }                                                           \
  } while (0)

// A plain line written whenever tracing is active (allocation failures).
#define TRACE_LINE(text)                                        \
  do {                                                          \
    if (odbcTrace().isTraceActive()) odbcTrace().line(text);    \
  } while (0)

const char* cTypeName(int16_t cType);
const char* sqlTypeName(int16_t sqlType);
const char* lengthIndicatorName(int64_t value);

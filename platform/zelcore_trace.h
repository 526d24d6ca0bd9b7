// zelcore trace: one trace object per product component, entry and exit
// lines of traced functions and detail lines streamed piece by piece.
//
// Tracing is switched on by the environment variable ZELCORE_TRACE (the
// file to write; "stderr" writes to standard error) or by File= in the
// [Trace] section of the zelcore configuration file; detail lines need also
// ZELCORE_TRACE_DETAIL=1 or Detail=1. When tracing is off each test is one
// load of a flag and nothing is formatted.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>

#include "platform/zelcore_export.h"

namespace zelcore {

class TraceStream;

struct TraceHex {
  uint64_t value;
};
struct TracePtr {
  const void* value;
};
struct TraceDump {
  const void* data;
  size_t length;
};
inline TraceHex hex(uint64_t v) { return {v}; }
inline TracePtr ptr(const void* p) { return {p}; }
inline TraceDump hexDump(const void* p, size_t n) { return {p, n}; }

// Ends a detail line and writes it.
struct TraceEnd {};
inline constexpr TraceEnd traceEnd{};

class ZELCORE_API Trace {
 public:
  Trace(const char* productKey, const char* component, unsigned option);
  virtual ~Trace();
  Trace(const Trace&) = delete;
  Trace& operator=(const Trace&) = delete;

  virtual bool isTraceActive() const { return active_; }
  bool isDetailOn() const { return detail_; }

  void entryLine(std::string_view name, uint64_t handle);
  void exitLine(std::string_view name, uint64_t handle, int64_t result);
  // Free text line (allocation failures and the like), written when active.
  void line(std::string_view text);
  TraceStream detail();

  // Used by tests: switch tracing on or off for this object at run time.
  void setActive(bool active, bool detail);

  void writeLine(std::string_view kind, std::string_view text);

 private:
  std::string component_;
  bool active_ = false;
  bool detail_ = false;
};

class ZELCORE_API TraceStream {
 public:
  explicit TraceStream(Trace& trace) : trace_(trace) {}
  TraceStream(TraceStream&&) = default;

  TraceStream& operator<<(const char* text);
  TraceStream& operator<<(std::string_view text);
  TraceStream& operator<<(const std::string& text) { return *this << std::string_view(text); }
  TraceStream& operator<<(const char16_t* text);
  TraceStream& operator<<(std::u16string_view text);
  TraceStream& operator<<(char c);
  TraceStream& operator<<(bool v);
  TraceStream& operator<<(int v) { return number(static_cast<int64_t>(v)); }
  TraceStream& operator<<(long v) { return number(static_cast<int64_t>(v)); }
  TraceStream& operator<<(long long v) { return number(static_cast<int64_t>(v)); }
  TraceStream& operator<<(short v) { return number(static_cast<int64_t>(v)); }
  TraceStream& operator<<(unsigned v) { return unumber(v); }
  TraceStream& operator<<(unsigned long v) { return unumber(v); }
  TraceStream& operator<<(unsigned long long v) { return unumber(v); }
  TraceStream& operator<<(unsigned short v) { return unumber(v); }
  TraceStream& operator<<(unsigned char v) { return unumber(v); }
  TraceStream& operator<<(TraceHex v);
  TraceStream& operator<<(TracePtr v);
  TraceStream& operator<<(TraceDump v);
  TraceStream& operator<<(const void* p) { return *this << TracePtr{p}; }
  void operator<<(TraceEnd);

 private:
  TraceStream& number(int64_t v);
  TraceStream& unumber(uint64_t v);
  Trace& trace_;
  std::string text_;
};

}  // namespace zelcore

/*
 * Writes trace lines to one destination for the whole process, picked on first use from the
 * environment or, where a variable is unset or empty, from the configuration. A Trace copies the
 * sink's switches when it is built and can then be switched by itself, while the open file stays
 * shared. Entry, exit, info and detail lines all end in writeLine, which holds the sink's mutex
 * while it prints. A TraceStream collects its operands in a buffer of its own and hands them over
 * as one line when the end marker arrives.
 */
#include <sys/syscall.h>
#include <sys/time.h>
#include <unistd.h>

#include <cinttypes>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <ctime>
#include <mutex>

#include "platform/zelcore_text.h"
#include "platform/zelcore_trace.h"
#include "zelcore/config.h"

namespace zelcore {

namespace {

// The process's one trace sink, shared by every trace object.
struct TraceSink {
  std::mutex mutex;
  FILE* file = nullptr;
  // Stays false for stderr, which belongs to the process and must not be closed by the destructor.
  bool ownsFile = false;
  bool active = false;
  bool detail = false;

  TraceSink() {
    const char* env = std::getenv("ZELCORE_TRACE");
    std::string path = env && *env ? env : config().value("trace", "file");
    std::string detailText;
    if (const char* d = std::getenv("ZELCORE_TRACE_DETAIL"); d && *d)
      detailText = d;
    else
      detailText = config().value("trace", "detail");
    if (path.empty()) return;
    if (path == "stderr") {
      file = stderr;
    } else {
      // Append mode keeps the lines of earlier runs. If the file cannot be opened, file stays null
      // and tracing is off without an error.
      file = std::fopen(path.c_str(), "a");
      ownsFile = file != nullptr;
    }
    active = file != nullptr;
    // The match is exact, so "YES" or "true" leaves detail off.
    detail = active && (detailText == "1" || detailText == "yes" || detailText == "Yes");
  }
  ~TraceSink() {
    if (ownsFile) std::fclose(file);
  }
};

TraceSink& sink() {
  // Built on the first call, and the language makes other threads wait until that is done.
  static TraceSink s;
  return s;
}

}  // namespace

Trace::Trace(const char* productKey, const char* component, unsigned /*option*/)
    : component_(std::string(productKey ? productKey : "") + "/" + (component ? component : "")) {
  active_ = sink().active;
  detail_ = sink().detail;
}

Trace::~Trace() = default;

void Trace::setActive(bool active, bool detail) {
  // Tracing cannot be switched on without an open file, and detail is never on while active is
  // off.
  active_ = active && sink().file != nullptr;
  detail_ = active_ && detail;
}

void Trace::writeLine(std::string_view kind, std::string_view text) {
  TraceSink& s = sink();
  // This tests the file and not active_, so a caller that should respect the object's switch has
  // to test it first, as line() does.
  if (!s.file) return;
  struct timeval tv;
  gettimeofday(&tv, nullptr);
  struct tm tmv;
  localtime_r(&tv.tv_sec, &tmv);
  char stamp[96];
  std::snprintf(stamp, sizeof stamp, "%04d-%02d-%02d %02d:%02d:%02d.%06ld", tmv.tm_year + 1900,
                tmv.tm_mon + 1, tmv.tm_mday, tmv.tm_hour, tmv.tm_min, tmv.tm_sec,
                static_cast<long>(tv.tv_usec));
  // The time is taken before the lock, so lines of competing threads can appear slightly out of
  // time order.
  std::lock_guard<std::mutex> guard(s.mutex);
  // The views need not end in a zero, so their lengths are passed along with the pointers.
  std::fprintf(s.file, "%s %d/%ld %s %.*s %.*s\n", stamp, static_cast<int>(getpid()),
               static_cast<long>(syscall(SYS_gettid)), component_.c_str(), static_cast<int>(kind.size()),
               kind.data(), static_cast<int>(text.size()), text.data());
  // Flushing line by line keeps what was written even if the process dies right after.
  std::fflush(s.file);
}

void Trace::entryLine(std::string_view name, uint64_t handle) {
  char buf[64];
  std::snprintf(buf, sizeof buf, " h=0x%" PRIx64, handle);
  writeLine("ENTER", std::string(name) + buf);
}

void Trace::exitLine(std::string_view name, uint64_t handle, int64_t result) {
  char buf[80];
  std::snprintf(buf, sizeof buf, " h=0x%" PRIx64 " rc=%" PRId64, handle, result);
  writeLine("EXIT ", std::string(name) + buf);
}

void Trace::line(std::string_view text) {
  if (active_) writeLine("INFO ", text);
}

TraceStream Trace::detail() { return TraceStream(*this); }

TraceStream& TraceStream::operator<<(const char* text) {
  if (text) text_ += text;
  else text_ += "(null)";
  return *this;
}

TraceStream& TraceStream::operator<<(std::string_view text) {
  text_.append(text.data(), text.size());
  return *this;
}

TraceStream& TraceStream::operator<<(const char16_t* text) {
  if (!text) return *this << "(null)";
  return *this << std::u16string_view(text, wideLength(text));
}

TraceStream& TraceStream::operator<<(std::u16string_view text) {
  // Measuring first lets the conversion write straight into text_. Both passes decode alike, so
  // got comes out equal to need.
  size_t need = wideToAnsiLength(text.data(), text.size());
  size_t at = text_.size();
  text_.resize(at + need);
  size_t got = wideToAnsi(text.data(), text.size(), text_.data() + at, need);
  text_.resize(at + got);
  return *this;
}

TraceStream& TraceStream::operator<<(char c) {
  text_ += c;
  return *this;
}

TraceStream& TraceStream::operator<<(bool v) { return *this << (v ? "true" : "false"); }

TraceStream& TraceStream::number(int64_t v) {
  // The longest value, -9223372036854775808, takes 20 characters and the terminating zero.
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRId64, v);
  text_ += buf;
  return *this;
}

TraceStream& TraceStream::unumber(uint64_t v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%" PRIu64, v);
  text_ += buf;
  return *this;
}

TraceStream& TraceStream::operator<<(TraceHex v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "0x%" PRIX64, v.value);
  text_ += buf;
  return *this;
}

TraceStream& TraceStream::operator<<(TracePtr v) {
  char buf[24];
  std::snprintf(buf, sizeof buf, "%p", v.value);
  text_ += buf;
  return *this;
}

TraceStream& TraceStream::operator<<(TraceDump v) {
  static const char digits[] = "0123456789ABCDEF";
  const auto* p = static_cast<const unsigned char*>(v.data);
  for (size_t i = 0; p && i < v.length; ++i) {
    // A row holds 32 bytes in groups of four, and i = 0 also starts a new line, so the dump begins
    // below the text before it. Null data adds nothing.
    if (i % 32 == 0) text_ += "\n    ";
    else if (i % 4 == 0) text_ += ' ';
    text_ += digits[p[i] >> 4];
    text_ += digits[p[i] & 15];
  }
  return *this;
}

void TraceStream::operator<<(TraceEnd) {
  trace_.writeLine("DETL ", text_);
  // Emptied so that the same stream can begin another line.
  text_.clear();
}

}  // namespace zelcore

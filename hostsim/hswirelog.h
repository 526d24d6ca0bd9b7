// The wire log: one JSON object per line for every datastream in and out
// and for the session events around them, so that tests can assert on what
// a client sent. Passwords and proofs never appear in it.
#pragma once

#include <cstdint>
#include <cstdio>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hscodec.h"
#include "hostsim/hsformats.h"

namespace hostsim {

// A JSON object written field by field.
class JsonObject {
 public:
  JsonObject& str(std::string_view key, std::string_view value);
  JsonObject& num(std::string_view key, int64_t value);
  JsonObject& boolean(std::string_view key, bool value);
  JsonObject& raw(std::string_view key, std::string_view json);  // an already encoded value
  std::string text() const { return body_ + "}"; }

 private:
  void key(std::string_view k);
  std::string body_ = "{";
};

std::string jsonQuote(std::string_view text);  // invalid UTF-8 becomes U+FFFD

enum class Direction { In, Out };

// What the log needs to show parameter and result values: the marker
// descriptor that parameter data is read with, and the columns of result
// rows (the first 64 rows, values cut at 256 bytes).
struct ValueContext {
  bool values = false;
  const MarkerDescriptor* descriptor = nullptr;
  const std::vector<HostField>* columns = nullptr;
  DateTimeFormats formats;
  uint16_t jobCcsid = 37;  // names in extended formats
};

// The JSON array describing the items of one datastream: code point, LL,
// the item's name and decoded value where this host knows the item in the
// frame's context (server, request id, direction), else its bytes in hex.
// Text items show their bytes in hex beside the decoded text.
std::string describeItems(uint16_t serverId, uint16_t requestId, Direction dir, const std::vector<Item>& items,
                          const ValueContext& values = {});

// False when the item is one this host knows in the frame's context and it
// does not fit that item's form (unknown items fit).
bool itemFits(uint16_t serverId, uint16_t requestId, Direction dir, const Item& item);

// The whole log line of a datastream (header fields flattened, then items).
struct FrameNote : ValueContext {
  bool compressed = false;
  uint32_t compressedLength = 0;
  std::string error;  // a framing error found in the body
};
std::string describeFrame(const std::string& time, uint64_t session, Direction dir, const Header& h,
                          const std::vector<Item>& items, const FrameNote& note);

std::string isoTimeNow();

class WireLog {
 public:
  WireLog() = default;
  ~WireLog();
  WireLog(const WireLog&) = delete;
  WireLog& operator=(const WireLog&) = delete;
  bool open(const std::string& path);
  bool enabled() const { return file_ != nullptr; }
  void write(const std::string& line);

 private:
  std::mutex mutex_;
  FILE* file_ = nullptr;
};

}  // namespace hostsim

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

// The JSON array describing the items of one datastream: code point, LL,
// the item's name and decoded value where this host knows the item in the
// frame's context (server, request id, direction), else its bytes in hex.
std::string describeItems(uint16_t serverId, uint16_t requestId, Direction dir, const std::vector<Item>& items);

// False when the item is one this host knows in the frame's context and it
// does not fit that item's form (unknown items fit).
bool itemFits(uint16_t serverId, uint16_t requestId, Direction dir, const Item& item);

// The whole log line of a datastream (header fields flattened, then items).
struct FrameNote {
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

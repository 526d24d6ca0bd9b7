// The conversation of a system object and the frames it carries: the
// sign-on frames of zelcore's own server (0xE00A) and the datastreams.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "platform/zelcore_comm.h"
#include "platform/zelcore_lock.h"
#include "zelcore/transport.h"

namespace zelcore {

constexpr uint16_t kSignonServer = 0xE00A;
constexpr uint32_t kReplyWanted = 0x80000000u;
constexpr uint32_t kMaxSignonFrameBytes = 1u << 20;

class Conversation {
 public:
  Transport transport;
  ConversationLock exclusive;
  std::mutex writeLock;  // one request's bytes at a time
  std::atomic<uint32_t> correlation{0};
  std::atomic<bool> connected{false};
  uint32_t ioTimeoutSeconds = 600;
  // The bound of boundExchanges: the steady clock's time since its epoch
  // (0: none) and what an exchange that reaches it answers.
  std::atomic<int64_t> boundTicks{0};
  std::atomic<uint32_t> boundRc{0};

  // The deadline of a send or receive that starts now, and what reaching
  // it answers: the IoTimeout (kRcDeadline), or the bound when it ends
  // sooner.
  Deadline ioDeadline(uint32_t* timeoutRc) const {
    Deadline deadline = deadlineIn(ioTimeoutSeconds);
    *timeoutRc = kRcDeadline;
    if (int64_t ticks = boundTicks.load(std::memory_order_acquire)) {
      Deadline bound{Clock::duration(ticks)};
      if (bound < deadline) {
        deadline = bound;
        *timeoutRc = boundRc.load(std::memory_order_relaxed);
      }
    }
    return deadline;
  }

  uint32_t next() {
    uint32_t id = correlation.fetch_add(1, std::memory_order_relaxed) + 1;
    return id == 0 ? correlation.fetch_add(1, std::memory_order_relaxed) + 1 : id;
  }
  // Ends the conversation after an error that leaves the stream unusable.
  void fail() {
    connected.store(false, std::memory_order_release);
    transport.close();
  }
};

inline void putBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
inline uint16_t getBe16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
inline uint32_t getBe32(const uint8_t* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

// A frame being built: header, then items.
class FrameWriter {
 public:
  FrameWriter(uint16_t serverId, uint16_t requestId, uint32_t correlation, uint32_t bitmap);
  void item(uint16_t codePoint, const void* data, size_t n);
  void itemU16(uint16_t codePoint, uint16_t v);
  // Sets the total length; the bytes to send.
  const std::vector<uint8_t>& finish();
  // Wipes the bytes (frames that carried a secret).
  ~FrameWriter();

 private:
  std::vector<uint8_t> bytes_;
};

// A frame received: its header fields and its body.
struct Frame {
  uint8_t header[kFrameHeaderBytes] = {};
  std::vector<uint8_t> body;
  uint16_t serverId() const { return getBe16(header + 6); }
  uint32_t correlation() const { return getBe32(header + 12); }
  uint16_t requestId() const { return getBe16(header + 18); }
  uint16_t errorClass() const { return getBe16(header + 34); }
  int32_t returnCode() const { return static_cast<int32_t>(getBe32(header + 36)); }
};

// One item of a frame body.
struct FrameItem {
  uint16_t codePoint;
  const uint8_t* data;
  size_t length;
};
// The items of a body; false when an item's length is below its head or
// runs past the body.
bool splitItems(const std::vector<uint8_t>& body, std::vector<FrameItem>& items);

uint32_t writeFrame(Conversation& c, const std::vector<uint8_t>& bytes, Deadline deadline, uint32_t timeoutRc);
// Reads one whole frame of at most maxBytes.
uint32_t readFrame(Conversation& c, Frame& frame, uint32_t maxBytes, Deadline deadline, uint32_t timeoutRc);

}  // namespace zelcore

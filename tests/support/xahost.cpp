/*
 * Plays a scripted XA host: each request is decoded from its big-endian bytes, recorded, and
 * answered from what the test queued or set beforehand. The server calls answer() first and the
 * closeAfter callback next, and dropNow_ carries the decision to close from one to the other.
 * Tests script and inspect from their own thread while connections are served on others, so lock_
 * guards the shared state.
 */
#include "tests/support/xahost.h"

#include <cstdio>
#include <cstring>

namespace zeltest {

namespace {

using Bytes = std::vector<uint8_t>;

uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
// The bytes are widened before shifting, since a byte of 0x80 or more shifted by 24 as an int
// would reach the sign bit.
uint32_t be32(const uint8_t* p) { return uint32_t{p[0]} << 24 | uint32_t{p[1]} << 16 | uint32_t{p[2]} << 8 | p[3]; }
void add32(Bytes& b, uint32_t v) {
  for (int s = 24; s >= 0; s -= 8) b.push_back(static_cast<uint8_t>(v >> s));
}

constexpr uint16_t kXaServer = 0xE00F;

}  // namespace

// Reads a 40-byte fixed part, then items made of a 4-byte length that counts itself, a 2-byte code
// point and the data. A 4-byte flags value therefore has length 10. Fields read before a fault is
// found stay filled in, so callers must look at wellFormed.
XaSeen decodeXaRequest(const Bytes& f) {
  XaSeen s;
  if (f.size() < 40) {
    s.wellFormed = false;
    return s;
  }
  s.requestId = be16(&f[18]);
  s.replyBitmap = be32(&f[20]);
  s.returnHandle = be16(&f[28]);
  s.fillHandle = be16(&f[30]);
  size_t at = 40;
  while (at + 6 <= f.size()) {
    uint32_t ll = be32(&f[at]);
    // A length below 6 would make n wrap around, and a length of 0 would keep the loop in place.
    if (ll < 6 || at + ll > f.size()) {
      s.wellFormed = false;
      break;
    }
    uint16_t cp = be16(&f[at + 4]);
    const uint8_t* d = &f[at + 6];
    size_t n = ll - 6;
    switch (cp) {
      case 0x3A01: {
        if (n < 12) {
          s.wellFormed = false;
          break;
        }
        s.hasXid = true;
        s.formatID = static_cast<int32_t>(be32(d));
        uint32_t g = be32(d + 4), b = be32(d + 8);
        // The parts are bounded one by one before they are added, so the sums cannot wrap. With g
        // = 5 and b = 3 the data must be exactly 20 bytes.
        if (g < 1 || g > 64 || b > 64 || g + b > 128 || n != 12 + g + b) {
          s.wellFormed = false;
          break;
        }
        s.gtrid.assign(reinterpret_cast<const char*>(d + 12), g);
        s.bqual.assign(reinterpret_cast<const char*>(d + 12 + g), b);
        break;
      }
      case 0x3A02:
        s.hasFlags = n == 4;
        if (n == 4) s.flags = be32(d);
        else s.wellFormed = false;
        break;
      case 0x3A03:
        // 31 is a 4-byte mask, a 19-byte name and two 4-byte timeouts; strnlen stops at 19 when
        // the name has no zero.
        if (n != 31) {
          s.wellFormed = false;
          break;
        }
        s.hasOptions = true;
        s.mask = be32(d);
        s.rdb.assign(reinterpret_cast<const char*>(d + 4), strnlen(reinterpret_cast<const char*>(d + 4), 19));
        s.transactionTimeout = be32(d + 23);
        s.lockTimeout = be32(d + 27);
        break;
      case 0x3A04:
        s.hasCount = n == 4;
        if (n == 4) s.count = be32(d);
        else s.wellFormed = false;
        break;
      // An unknown code point is stepped over and leaves the request well formed.
      default: break;
    }
    at += ll;
  }
  // Catches a tail too short for an item header: a 43-byte frame leaves the loop with at = 40.
  if (at != f.size()) s.wellFormed = false;
  return s;
}

// Both callbacks keep a pointer to this object, so it must outlive the server that uses the
// options. The drop flag is read and cleared under one lock, so it closes one connection only.
void XaScriptHost::attach(HostOptions& options) {
  options.onRequest = [this](const Bytes& request) { return answer(request); };
  options.closeAfter = [this](const Bytes&) {
    std::lock_guard<std::mutex> guard(lock_);
    bool drop = dropNow_;
    dropNow_ = false;
    return drop;
  };
}

void XaScriptHost::setResult(uint16_t requestId, int32_t result) {
  std::lock_guard<std::mutex> guard(lock_);
  results_[requestId] = result;
}

void XaScriptHost::queueResult(uint16_t requestId, int32_t result) {
  std::lock_guard<std::mutex> guard(lock_);
  queued_[requestId].push_back(result);
}

void XaScriptHost::queueRawReply(uint16_t requestId, Bytes frame) {
  std::lock_guard<std::mutex> guard(lock_);
  raw_[requestId].push_back(std::move(frame));
}

// Calls add up: two of them drop the next two requests with this id.
void XaScriptHost::dropAt(uint16_t requestId) {
  std::lock_guard<std::mutex> guard(lock_);
  drops_[requestId] += 1;
}

void XaScriptHost::setRecoverList(std::vector<XaListed> xids) {
  std::lock_guard<std::mutex> guard(lock_);
  recoverList_ = std::move(xids);
}

std::vector<XaSeen> XaScriptHost::seen() {
  std::lock_guard<std::mutex> guard(lock_);
  return seen_;
}

// Works on the copy from seen(), which takes lock_ itself; holding the lock here as well would
// deadlock.
std::string XaScriptHost::verbs() {
  std::string out;
  for (const XaSeen& s : seen()) {
    char b[8];
    std::snprintf(b, sizeof b, "%s%04X", out.empty() ? "" : " ", s.requestId);
    out += b;
  }
  return out;
}

// Forgets only the recorded requests; scripted results, replies and drops stay.
void XaScriptHost::clear() {
  std::lock_guard<std::mutex> guard(lock_);
  seen_.clear();
}

// Picks the first that applies: a drop, a raw reply, a queued result, the set result, then 0. The
// request must hold at least 20 bytes, because the ids are read before the decoder checks the
// length. Requests for another server are neither recorded nor matched against the script.
Bytes XaScriptHost::answer(const Bytes& request) {
  uint16_t server = be16(&request[6]);
  uint16_t id = be16(&request[18]);
  if (server != kXaServer) return ReplyBuilder(server, id).bytes();

  std::lock_guard<std::mutex> guard(lock_);
  XaSeen s = decodeXaRequest(request);
  seen_.push_back(s);
  // A drop leaves the queues untouched, so a queued result is still there for the client's next
  // attempt.
  if (auto d = drops_.find(id); d != drops_.end() && d->second > 0) {
    d->second -= 1;
    dropNow_ = true;
    return {};
  }
  if (auto r = raw_.find(id); r != raw_.end() && !r->second.empty()) {
    Bytes frame = std::move(r->second.front());
    r->second.pop_front();
    return frame;
  }
  int32_t result = 0;
  if (auto q = queued_.find(id); q != queued_.end() && !q->second.empty()) {
    result = q->second.front();
    q->second.pop_front();
  } else if (auto r = results_.find(id); r != results_.end()) {
    result = r->second;
  }
  // Overrides the scripted result, even one just taken from the queue; drops and raw replies have
  // already returned.
  if (!s.wellFormed) result = -5;  // XAER_INVAL
  Bytes value;
  add32(value, static_cast<uint32_t>(result));
  ReplyBuilder reply(kXaServer, id);
  reply.item(0x3A11, value);
  if (id == 0x1A07 && result == 0) {
    Bytes list;
    // A request without a count item has count 0 and gets an empty list. Each entry is 12 bytes
    // plus both parts, so parts of 2 and 1 bytes take 15.
    size_t n = std::min<size_t>(recoverList_.size(), s.count);
    add32(list, static_cast<uint32_t>(n));
    for (size_t i = 0; i < n; ++i) {
      const XaListed& x = recoverList_[i];
      add32(list, static_cast<uint32_t>(x.formatID));
      add32(list, static_cast<uint32_t>(x.gtrid.size()));
      add32(list, static_cast<uint32_t>(x.bqual.size()));
      list.insert(list.end(), x.gtrid.begin(), x.gtrid.end());
      list.insert(list.end(), x.bqual.begin(), x.bqual.end());
    }
    reply.item(0x3A12, list);
  }
  return reply.bytes();
}

}  // namespace zeltest

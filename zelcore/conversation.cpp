/*
 * Moves length-prefixed frames over a conversation's transport in two ways. FrameWriter,
 * writeFrame, readFrame and splitItems build, send, read and cut up whole frames held in vectors.
 * send and receive serve a work order instead: they gather the request from its buffer list and
 * scatter the reply over its reply buffers. These two call fail() when the stream can no longer be
 * in step, whereas writeFrame and readFrame only return the code.
 */
#include "zelcore/conversation.h"

#include <openssl/crypto.h>

#include <algorithm>

namespace zelcore {

namespace {

// Sizes the array on send's stack. send refuses a longer list, while receive ignores the entries
// past this count.
constexpr uint32_t kMaxListEntries = 64;

// Reads and drops n bytes of a reply that has no buffers, so that the
// stream stays in step for the next exchange.
uint32_t drain(Conversation& c, uint64_t n, Deadline deadline, uint32_t timeoutRc) {
  uint8_t scratch[16384];
  while (n > 0) {
    // The one deadline covers all pieces: 40000 bytes take reads of 16384, 16384 and 7232.
    size_t k = n < sizeof scratch ? static_cast<size_t>(n) : sizeof scratch;
    uint32_t rc = c.transport.readExact(scratch, k, deadline, timeoutRc);
    if (rc) return rc;
    n -= k;
  }
  return 0;
}

}  // namespace

// --- Frames -----------------------------------------------------------------

FrameWriter::FrameWriter(uint16_t serverId, uint16_t requestId, uint32_t correlation, uint32_t bitmap)
    : bytes_(kFrameHeaderBytes, 0) {
  // Fields not set here stay 0 from the fill, and the length at offset 0 waits for finish(), since
  // items still add bytes.
  putBe16(&bytes_[6], serverId);
  putBe32(&bytes_[12], correlation);
  putBe16(&bytes_[16], 20);
  putBe16(&bytes_[18], requestId);
  putBe32(&bytes_[20], bitmap);
}

FrameWriter::~FrameWriter() {
  // A plain memset of memory about to be freed could be optimised away.
  if (!bytes_.empty()) OPENSSL_cleanse(bytes_.data(), bytes_.size());
}

void FrameWriter::item(uint16_t codePoint, const void* data, size_t n) {
  size_t at = bytes_.size();
  bytes_.resize(at + 6 + n);
  // The length counts its own six-byte head, so a two-byte value from itemU16 is written as 8.
  putBe32(&bytes_[at], static_cast<uint32_t>(6 + n));
  putBe16(&bytes_[at + 4], codePoint);
  if (n) std::memcpy(&bytes_[at + 6], data, n);
}

void FrameWriter::itemU16(uint16_t codePoint, uint16_t v) {
  uint8_t b[2];
  putBe16(b, v);
  item(codePoint, b, 2);
}

const std::vector<uint8_t>& FrameWriter::finish() {
  putBe32(&bytes_[0], static_cast<uint32_t>(bytes_.size()));
  return bytes_;
}

bool splitItems(const std::vector<uint8_t>& body, std::vector<FrameItem>& items) {
  items.clear();
  size_t at = 0;
  while (at < body.size()) {
    if (body.size() - at < 6) return false;
    uint32_t ll = getBe32(&body[at]);
    // A length of 0 would loop here forever. The items point into body, which must outlive them
    // and not be resized.
    if (ll < 6 || ll > body.size() - at) return false;
    items.push_back({getBe16(&body[at + 4]), &body[at + 6], ll - 6u});
    at += ll;
  }
  return true;
}

uint32_t writeFrame(Conversation& c, const std::vector<uint8_t>& bytes, Deadline deadline, uint32_t timeoutRc) {
  iovec v{const_cast<uint8_t*>(bytes.data()), bytes.size()};
  // send takes the same lock, so the bytes of two requests can't mix on the stream.
  std::lock_guard<std::mutex> guard(c.writeLock);
  return c.transport.writeAll(&v, 1, deadline, timeoutRc);
}

uint32_t readFrame(Conversation& c, Frame& frame, uint32_t maxBytes, Deadline deadline, uint32_t timeoutRc) {
  uint32_t rc = c.transport.readExact(frame.header, kFrameHeaderBytes, deadline, timeoutRc);
  if (rc) return rc;
  uint32_t total = getBe32(frame.header);
  // Checked before the resize: a shorter total would wrap the subtraction, and a huge one would
  // set the size of the buffer.
  if (total < kFrameHeaderBytes || total > maxBytes) return kRcProtocol;
  frame.body.resize(total - kFrameHeaderBytes);
  if (frame.body.empty()) return 0;
  return c.transport.readExact(frame.body.data(), frame.body.size(), deadline, timeoutRc);
}

// --- The work order ---------------------------------------------------------

KaCoWorkOrder::KaCoWorkOrder() = default;
KaCoWorkOrder::~KaCoWorkOrder() = default;
bool KaCoWorkOrder::isComplete() { return replyFlag != 0; }
// The announced length is ignored: the order's own list is the answer however long the reply is.
DS_BUFFER_LIST* KaCoWorkOrder::getReplyBuffers(uint32_t*) { return replyList; }

// --- The conversation operations -------------------------------------------

void beginExclusiveUse(Conversation* c) {
  if (c) c->exclusive.begin();
}

void endExclusiveUse(Conversation* c) {
  if (c) c->exclusive.end();
}

// 0 stands for no conversation; next() steps over it when the counter wraps, going from 0xFFFFFFFF
// to 1.
uint32_t nextCorrelationId(Conversation* c) { return c ? c->next() : 0; }

void boundExchanges(Conversation* c, uint32_t milliseconds, uint32_t timeoutRc) {
  if (!c) return;
  if (milliseconds == 0) {
    c->boundTicks.store(0, std::memory_order_release);
    return;
  }
  Deadline bound = Clock::now() + std::chrono::milliseconds(milliseconds);
  // Stored before boundTicks, whose release pairs with the acquire in ioDeadline: a reader that
  // sees the new bound also sees its code.
  c->boundRc.store(timeoutRc ? timeoutRc : kRcDeadline, std::memory_order_relaxed);
  c->boundTicks.store(bound.time_since_epoch().count(), std::memory_order_release);
}

uint32_t send(Conversation* c, KaCoWorkOrder* order) {
  if (!c || !order || !order->sendList) return kRcInvalidArgument;
  const DS_BUFFER_LIST* list = order->sendList;
  if (list->count == 0 || list->count > kMaxListEntries) return kRcInvalidArgument;
  iovec pieces[kMaxListEntries];
  uint64_t sum = 0;
  for (uint32_t i = 0; i < list->count; ++i) {
    DS_BUFFER_ENTRY e = bufferEntry(list, i);
    if (e.length && !e.address) return kRcInvalidArgument;
    pieces[i].iov_base = reinterpret_cast<void*>(e.address);
    pieces[i].iov_len = e.length;
    sum += e.length;
  }
  // Every check comes before the first byte is written, so a refused order leaves the conversation
  // usable.
  if (sum != list->total || sum < kFrameHeaderBytes || sum > kMaxFrameBytes) return kRcInvalidArgument;
  if (!c->connected.load(std::memory_order_acquire)) return kRcNotConnected;
  uint32_t rc;
  {
    std::lock_guard<std::mutex> guard(c->writeLock);
    uint32_t timeoutRc = 0;
    // Taken under the lock, so waiting for another writer doesn't use up the IoTimeout.
    Deadline deadline = c->ioDeadline(&timeoutRc);
    rc = c->transport.writeAll(pieces, list->count, deadline, timeoutRc);
  }
  // A request cut off half-way leaves the host out of step with us.
  if (rc) c->fail();
  return rc;
}

uint32_t receive(Conversation* c, KaCoWorkOrder* order) {
  if (!c || !order) return kRcInvalidArgument;
  for (;;) {
    // Asked before each read: an order that is already complete returns without touching the
    // stream.
    if (order->isComplete()) return 0;
    if (!c->connected.load(std::memory_order_acquire)) return kRcNotConnected;
    uint32_t timeoutRc = 0;
    Deadline deadline = c->ioDeadline(&timeoutRc);
    uint8_t header[kFrameHeaderBytes];
    uint32_t rc = c->transport.readExact(header, sizeof header, deadline, timeoutRc);
    if (rc) {
      c->fail();
      return rc;
    }
    uint32_t total = getBe32(header);
    if (total < kFrameHeaderBytes || total > kMaxFrameBytes || getBe32(header + 12) != order->correlationId) {
      c->fail();
      return kRcProtocol;
    }

    // A copy, so that a change made through the pointer can't alter the total that the reading
    // below relies on.
    uint32_t announced = total;
    // Cleared first, so that a nonzero status after a null list comes from getReplyBuffers and
    // replaces kRcReplyTooLarge.
    order->status = 0;
    DS_BUFFER_LIST* list = order->getReplyBuffers(&announced);
    if (!list) {
      rc = drain(*c, total - kFrameHeaderBytes, deadline, timeoutRc);
      if (rc) {
        c->fail();
        return rc;
      }
      return order->status ? order->status : kRcReplyTooLarge;
    }

    // The length word goes over in native order, the rest as it came.
    std::memcpy(header, &total, sizeof total);
    uint32_t count = list->count;
    if (count > kMaxListEntries) count = kMaxListEntries;
    uint64_t room = 0;
    for (uint32_t i = 0; i < count; ++i) {
      DS_BUFFER_ENTRY e = bufferEntry(list, i);
      if (e.address) room += e.length;
    }
    // Neither the entries nor the list's total may be exceeded, whichever is smaller. Entries
    // without an address add no room.
    room = std::min<uint64_t>(room, list->total);
    uint64_t wanted = std::min<uint64_t>(room, total);

    uint64_t at = 0;  // reply bytes delivered so far
    for (uint32_t i = 0; i < count && at < wanted; ++i) {
      DS_BUFFER_ENTRY e = bufferEntry(list, i);
      if (!e.address || e.length == 0) continue;
      auto* dst = reinterpret_cast<uint8_t*>(e.address);
      uint64_t take = std::min<uint64_t>(e.length, wanted - at);
      uint64_t put = 0;
      // The header has already left the stream, so its bytes come from the local copy. With a
      // first entry of 16 bytes, the second starts at header byte 16 and goes on from the
      // transport once the header is used up.
      if (at < kFrameHeaderBytes) {
        uint64_t h = std::min<uint64_t>(take, kFrameHeaderBytes - at);
        std::memcpy(dst, header + at, h);
        put = h;
      }
      if (take > put) {
        rc = c->transport.readExact(dst + put, take - put, deadline, timeoutRc);
        if (rc) {
          c->fail();
          return rc;
        }
      }
      at += take;
    }
    if (at < total) {
      // Even if the buffers ended inside the header, all of it has been read: with at = 16, what
      // is left is total less the whole header, not total less 16.
      uint64_t rest = total - std::max<uint64_t>(at, kFrameHeaderBytes);
      rc = drain(*c, rest, deadline, timeoutRc);
      if (rc) {
        c->fail();
        return rc;
      }
      // The front of the reply stays in the buffers and the conversation stays connected, but
      // replyFlag isn't set.
      return kRcReplyTooLarge;
    }
    order->replyFlag = 1;
  }
}

}  // namespace zelcore

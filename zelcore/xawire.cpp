/*
 * Turns an XA request into one frame of bytes and reads a reply frame back into a result and a
 * list of XIDs. Both directions share one layout: a fixed header, then items, each with a
 * four-byte length that counts itself, a two-byte code point and its data, all big-endian. Nothing
 * is kept between calls, so the caller must hand parseReply the same request id and correlation it
 * gave buildRequest.
 */
#include "zelcore/xawire.h"

#include <algorithm>
#include <cstring>

#include "zelcore/conversation.h"

namespace zelcore::xawire {

namespace {

void appendItem(std::vector<uint8_t>& out, uint16_t codePoint, const uint8_t* data, size_t n) {
  // An offset, not a pointer, because resize may move the buffer.
  size_t at = out.size();
  out.resize(at + 6 + n);
  putBe32(&out[at], static_cast<uint32_t>(6 + n));
  putBe16(&out[at + 4], codePoint);
  if (n) std::memcpy(&out[at + 6], data, n);
}

void appendU32(std::vector<uint8_t>& out, uint16_t codePoint, uint32_t v) {
  uint8_t b[4];
  putBe32(b, v);
  appendItem(out, codePoint, b, sizeof b);
}

// 0x3A01's data: the head, then gtrid and bqual.
void encodeXid(const XID& x, std::vector<uint8_t>& out) {
  // Negative lengths would turn into huge sizes here, so they must be valid on entry.
  size_t data = static_cast<size_t>(x.gtrid_length) + static_cast<size_t>(x.bqual_length);
  size_t at = out.size();
  out.resize(at + kXidHeadBytes + data);
  putBe32(&out[at], static_cast<uint32_t>(x.formatID));
  putBe32(&out[at + 4], static_cast<uint32_t>(x.gtrid_length));
  putBe32(&out[at + 8], static_cast<uint32_t>(x.bqual_length));
  std::memcpy(&out[at + kXidHeadBytes], x.data, data);
}

// One XID from p[0..n); answers the bytes it took, 0 when malformed.
size_t decodeXid(const uint8_t* p, size_t n, XID* x) {
  if (n < kXidHeadBytes) return 0;
  int32_t format = static_cast<int32_t>(getBe32(p));
  int32_t g = static_cast<int32_t>(getBe32(p + 4));
  int32_t b = static_cast<int32_t>(getBe32(p + 8));
  // Must precede the casts below, which rely on neither length being negative.
  if (!xidLengthsValid(g, b)) return 0;
  size_t take = kXidHeadBytes + static_cast<size_t>(g) + static_cast<size_t>(b);
  if (take > n) return 0;
  *x = nullXid();
  x->formatID = format;
  x->gtrid_length = g;
  x->bqual_length = b;
  std::memcpy(x->data, p + kXidHeadBytes, take - kXidHeadBytes);
  return take;
}

}  // namespace

std::vector<uint8_t> buildRequest(const XaRequest& r) {
  // Zero-filled, so header fields not set at the end go out as zero.
  std::vector<uint8_t> out(kFrameHeaderBytes, 0);
  uint16_t items = 0;
  if (r.xid) {
    std::vector<uint8_t> data;
    encodeXid(*r.xid, data);
    appendItem(out, kCpXid, data.data(), data.size());
    ++items;
  }
  if (r.flags) {
    appendU32(out, kCpFlags, *r.flags);
    ++items;
  }
  if (r.options) {
    uint8_t b[kOptionsBytes] = {};
    putBe32(b, r.options->mask);
    std::memcpy(b + 4, r.options->rdbName, sizeof r.options->rdbName);
    b[22] = 0;  // the name ends inside its 19 bytes
    putBe32(b + 23, r.options->transactionTimeout);
    putBe32(b + 27, r.options->lockTimeout);
    appendItem(out, kCpOptions, b, sizeof b);
    ++items;
  }
  if (r.count) {
    appendU32(out, kCpCount, *r.count);
    ++items;
  }
  // Total length and item count are known only now; a request with just flags is the header plus
  // 10 bytes, with one item.
  putBe32(&out[0], static_cast<uint32_t>(out.size()));
  putBe16(&out[6], kXaServer);
  putBe32(&out[12], r.correlation);
  putBe16(&out[16], 20);
  putBe16(&out[18], r.requestId);
  putBe32(&out[20], kReplyWanted);
  putBe16(&out[28], 1);
  putBe16(&out[30], 1);
  putBe16(&out[38], items);
  return out;
}

ReplyStatus parseReply(const uint8_t* frame, size_t size, uint16_t requestId, uint32_t correlation,
                       size_t maxXids, XaReply* out) {
  // The size test comes first so that the header reads stay inside the frame.
  if (!frame || size < kFrameHeaderBytes || getBe32(frame) != size) return ReplyStatus::OutOfStep;
  if (getBe16(frame + 6) != kXaServer || getBe16(frame + 18) != requestId || getBe32(frame + 12) != correlation)
    return ReplyStatus::OutOfStep;
  // Returns before *out is touched; a Malformed return further down may leave it partly filled.
  if (getBe16(frame + 34) != 0) return ReplyStatus::NotServed;

  out->result = 0;
  out->xids.clear();
  bool haveResult = false;
  const uint8_t* list = nullptr;
  size_t listBytes = 0;
  size_t at = kFrameHeaderBytes;
  while (at < size) {
    if (size - at < 6) return ReplyStatus::Malformed;
    uint32_t ll = getBe32(frame + at);
    // A length under 6 would wrap n below, and zero would never advance the loop. Comparing with
    // what remains avoids overflowing at + ll.
    if (ll < 6 || ll > size - at) return ReplyStatus::Malformed;
    uint16_t cp = getBe16(frame + at + 4);
    const uint8_t* data = frame + at + 6;
    size_t n = ll - 6u;
    // Unknown code points are skipped, and a repeated item replaces the earlier one.
    if (cp == kCpResult) {
      if (n != 4) return ReplyStatus::Malformed;
      out->result = static_cast<int32_t>(getBe32(data));
      haveResult = true;
    } else if (cp == kCpXidList) {
      list = data;
      listBytes = n;
    }
    at += ll;
  }
  if (!haveResult) return ReplyStatus::Malformed;
  if (requestId != kReqRecover || out->result != XA_OK) return ReplyStatus::Ok;

  if (!list || listBytes < 4) return ReplyStatus::Malformed;
  uint32_t count = getBe32(list);
  // Every XID takes at least its head, so a count the item cannot hold is
  // refused before anything is reserved for it.
  if (count > maxXids || count > (listBytes - 4) / kXidHeadBytes) return ReplyStatus::Malformed;
  out->xids.resize(count);
  size_t pos = 4;
  for (uint32_t i = 0; i < count; ++i) {
    size_t took = decodeXid(list + pos, listBytes - pos, &out->xids[i]);
    if (!took) return ReplyStatus::Malformed;
    pos += took;
  }
  // Bytes left over after the last XID mean the count and the item disagree.
  if (pos != listBytes) return ReplyStatus::Malformed;
  return ReplyStatus::Ok;
}

size_t maxReplyBytes(uint32_t count) {
  // Each 10 is a six-byte item head plus four bytes: the result, then the list's count. The 64-bit
  // product cannot wrap for a large count.
  uint64_t most = kFrameHeaderBytes + 10 + 10 + uint64_t{count} * (kXidHeadBytes + kXidDataBytes);
  // Room for items a reader skips.
  most += 4096;
  return static_cast<size_t>(std::min<uint64_t>(most, kMaxFrameBytes));
}

}  // namespace zelcore::xawire

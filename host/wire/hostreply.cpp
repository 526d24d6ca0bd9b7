/*
 * Runs one request and reply exchange for a conversation and turns the received frame into a
 * HOST_REPLY whose item pointers aim into that frame. sendAndReceive sends, takes ownership of the
 * frame and hands it to parseReply, which checks the header, has decompressReply expand a
 * compressed body, routes the items by code point and leaves run-length encoded rows to
 * expandResultData. The item pointers are good only while replyBuffer lives, except result data
 * that was expanded into an array of its own, which ownsResultData marks. When done, a reply goes
 * through recycleReply, which offers its buffers for reuse, or releaseReply, which frees them.
 */
#include "host/wire/hostreply.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/odbcerr.h"
#include "core/trace.h"
#include "host/wire/commerr.h"
#include "host/wire/hostrequest.h"
#include "host/wire/odbccomm.h"
#include "host/wire/wire.h"
#include "platform/zelcore_comm.h"

namespace {

constexpr uint32_t kBroken = 30187;  // a reply that does not hold together
constexpr uint32_t kNoMemory = 30027;
constexpr uint32_t kCancelled = 30071;

std::atomic<uint64_t> gReplySizeLimit{zelcore::kMaxFrameBytes};

enum class Check : uint8_t { None, Text, ResultData, LobData };

// Where each reply item goes, the least length its readers rely on, and
// what else must hold of it.
struct ItemRoute {
  uint16_t codePoint;
  uint8_t* HOST_REPLY::*field;
  // Counts the whole item, its 4-byte length and 2-byte code point included. For example, 142 for
  // the SQLCA reaches the end of the five SQLSTATE bytes at offset 137.
  uint32_t minLength;
  Check check;
};

constexpr ItemRoute kRoutes[] = {
    {0x3801, &HOST_REPLY::messageId, 15, Check::None},
    {0x3802, &HOST_REPLY::messageText, 10, Check::Text},
    {0x3803, &HOST_REPLY::secondLevelText, 10, Check::Text},
    {0x3804, &HOST_REPLY::serverAttributes, 7, Check::None},
    {0x3807, &HOST_REPLY::sqlca, 142, Check::None},
    {0x380A, &HOST_REPLY::item380A, 7, Check::None},
    {0x380B, &HOST_REPLY::packageInfo, 7, Check::None},
    {0x380C, &HOST_REPLY::dataFormat, 7, Check::None},
    {0x380D, &HOST_REPLY::markerFormat, 7, Check::None},
    {0x380E, &HOST_REPLY::resultData, 26, Check::ResultData},
    {0x380F, &HOST_REPLY::resultData, 12, Check::LobData},
    {0x3810, &HOST_REPLY::item3810, 12, Check::None},
    {0x3811, &HOST_REPLY::extendedColumnInfo, 7, Check::None},
    {0x3812, &HOST_REPLY::dataFormat, 7, Check::None},
    {0x3813, &HOST_REPLY::markerFormat, 7, Check::None},
};

// Null for a code point without a route; parseReply then steps over the item.
const ItemRoute* routeOf(uint16_t codePoint) {
  for (const ItemRoute& r : kRoutes)
    if (r.codePoint == codePoint) return &r;
  return nullptr;
}

uint32_t broken(odbcComm& comm, const char* why) {
  TRACE_DETAIL("reply refused: " << why);
  return raiseError(comm.diag(), kBroken);
}

// The bytes of the rows of a result data item: rows x (row length +
// columns x indicator size), or false when that overflows or passes the
// limit.
bool resultDataSize(const uint8_t* item, uint64_t* size) {
  uint64_t rows = wire::get32(item + 10);
  uint64_t columns = wire::get16(item + 14);
  uint64_t indicator = wire::get16(item + 16);
  uint64_t rowLength = wire::get32(item + 22);
  // The sum cannot overflow 64 bits, so only the product with the row count needs the checked
  // multiply. Example: 100 rows of 50 bytes with 4 columns and 2-byte indicators give 100 x (50 +
  // 8) = 5800.
  uint64_t perRow = rowLength + columns * indicator;  // < 2^33
  uint64_t total;
  if (__builtin_mul_overflow(rows, perRow, &total)) return false;
  if (total > replySizeLimit()) return false;
  *size = total;
  return true;
}

bool lobDataSize(const odbcComm& comm, const uint8_t* item, uint64_t* size) {
  // Widened to 64 bits before doubling, so a length above 2^31 does not wrap and slip under the
  // limit.
  uint64_t total = uint64_t{wire::get32(item + 8)} * (comm.doubleByteLob ? 2 : 1);
  if (total > replySizeLimit()) return false;
  *size = total;
  return true;
}

// Whether an item holds what its readers rely on. `encoded`: the result
// data is still run-length encoded (its sizes are checked by the expansion).
bool itemHolds(const odbcComm& comm, const ItemRoute& r, const uint8_t* item, uint32_t ll, bool encoded) {
  // Must come first: it makes the fixed offsets below readable and keeps the unsigned subtractions
  // from ll from wrapping.
  if (ll < r.minLength) return false;
  uint64_t size = 0;
  switch (r.check) {
    case Check::None:
      return true;
    case Check::Text:
      // The text starts at offset 10, so an item of 30 bytes may announce at most 20 bytes of
      // text.
      return wire::get16(item + 8) <= ll - 10u;
    case Check::ResultData:
      return encoded || (resultDataSize(item, &size) && size <= ll - 26u);
    case Check::LobData:
      return encoded || (lobDataSize(comm, item, &size) && size <= ll - 12u);
  }
  return false;
}

// A pointer that is not owned aims into replyBuffer and is only cleared. Pointer and flag are
// reset together, so a second call frees nothing.
void freeOwned(uint8_t*& p, uint8_t& owns) {
  if (owns) delete[] p;
  p = nullptr;
  owns = 0;
}

}  // namespace

uint64_t replySizeLimit() { return gReplySizeLimit.load(std::memory_order_relaxed); }
void setReplySizeLimit(uint64_t bytes) { gReplySizeLimit.store(bytes, std::memory_order_relaxed); }

uint32_t itemLength(const uint8_t* item) { return wire::get32(item); }

void releaseReply(HOST_REPLY* reply) {
  if (!reply) return;
  freeOwned(reply->dataFormat, reply->ownsDataFormat);
  freeOwned(reply->markerFormat, reply->ownsMarkerFormat);
  freeOwned(reply->resultData, reply->ownsResultData);
  for (uint8_t*& b : reply->ownedBuffers) delete[] b;
  delete[] reply->replyBuffer;
  *reply = HOST_REPLY{};
}

void recycleReply(odbcComm& comm, HOST_REPLY* reply) {
  if (!reply) return;
  if (reply->ownsResultData && reply->resultData) {
    // An expanded item carries its full size in its first four bytes, written by expandResultData.
    // The pointer is cleared afterwards because releaseReply would otherwise delete a buffer that
    // was given away.
    comm.keepSpareBuffer(reply->resultData, wire::get32(reply->resultData));
    reply->resultData = nullptr;
    reply->ownsResultData = 0;
  }
  if (reply->replyBuffer) {
    comm.keepSpareBuffer(reply->replyBuffer, reply->size);
    reply->replyBuffer = nullptr;
  }
  releaseReply(reply);
}

uint32_t sendAndReceive(odbcComm& comm, HOST_REPLY* reply) {
  uint32_t rc = 0;
  odbcTraceScope scope("hostreply.sendAndReceive", &rc);
  // The caller hands over an empty reply; one that still holds a buffer
  // would leak it.
  if (reply->replyBuffer) releaseReply(reply);
  // Entries left from an earlier exchange would be taken for this reply's frame below.
  comm.replyBuffers = {};
  comm.replyFlag = 0;
  {
    // Held from the send until the frame is taken over, so that the answer received belongs to the
    // request sent. Parsing happens after it is let go.
    ExclusiveUseGuard use(comm.commHandle);
    rc = sendRequest(comm);
    if (rc == 0) {
      rc = comm.commHandle ? zelcore::receive(comm.commHandle, &comm) : zelcore::kRcNotConnected;
      if (rc) postCommResult(comm.diag(), rc);
    }
    if (comm.replyBuffers.count) {
      zelcore::DS_BUFFER_ENTRY e = zelcore::bufferEntry(&comm.replyBuffers, 0);
      if (rc == 0) {
        reply->replyBuffer = reinterpret_cast<uint8_t*>(e.address);
        reply->size = e.length;
      } else {
        // A failed receive can still have left a buffer; the reply does not take it, so it is
        // freed here.
        delete[] reinterpret_cast<uint8_t*>(e.address);
      }
      comm.replyBuffers = {};
    }
  }
  if (rc == 0 && reply->replyBuffer) rc = parseReply(comm, reply);
  // The flag covers one exchange and is cleared only after parsing, because lobDataSize reads it
  // there.
  comm.doubleByteLob = 0;
  return rc;
}

uint32_t parseReply(odbcComm& comm, HOST_REPLY* reply) {
  TRACE_DETAIL("Parsing data stream");
  comm.lastReceiveTick = tickCount();
  if (!reply->replyBuffer || reply->size < kHeaderBytes) return broken(comm, "no header");
  uint32_t total = wire::getNative32(reply->replyBuffer);
  if (total < kHeaderBytes || total > reply->size) return broken(comm, "total length");

  // The same header bit has two meanings: with compressionUsable the whole body is compressed,
  // without it only the result data is run-length encoded. decompressReply replaces the buffer, so
  // the total is read again and b is set only afterwards.
  if (comm.compressionUsable && (reply->replyBuffer[24] & 0x80)) {
    uint32_t rc = decompressReply(comm, reply);
    if (rc) return rc;
    total = wire::getNative32(reply->replyBuffer);
  }
  const uint8_t* b = reply->replyBuffer;
  reply->errorClass = wire::get16(b + 34);
  reply->returnCode = wire::getI32(b + 36);
  // postHostError builds its record from these two list fields, not from the reply, so they must
  // be set before a caller tests the error class.
  if (ERROR_LIST* list = comm.diag()) {
    list->lastHostErrorClass = reply->errorClass;
    list->lastHostReturnCode = reply->returnCode;
  }
  if (reply->errorClass == 1 && reply->returnCode == -952) return raiseError(comm.diag(), kCancelled);

  // decompressReply copies the header with this bit still set; the test of compressionUsable keeps
  // an already expanded body from being expanded again.
  bool encoded = !comm.compressionUsable && (b[24] & 0x80);
  uint32_t at = kHeaderBytes;
  while (at < total) {
    if (total - at < 6) return broken(comm, "item head");
    uint32_t ll = wire::get32(b + at);
    // At least 6 guarantees that the walk advances, and the upper bound keeps the item inside the
    // frame. An item of exactly 6 bytes has no contents and is skipped.
    if (ll < 6 || ll > total - at) return broken(comm, "item length");
    if (ll > 6) {
      if (const ItemRoute* r = routeOf(wire::get16(b + at + 4))) {
        if (!itemHolds(comm, *r, b + at, ll, encoded)) return broken(comm, "item contents");
        // A later item of the same code point replaces an earlier one;
        // one this reply expanded itself goes with it.
        if (r->field == &HOST_REPLY::resultData) freeOwned(reply->resultData, reply->ownsResultData);
        reply->*(r->field) = reply->replyBuffer + at;
      }
    }
    at += ll;
  }
  // Waits until the walk is over, so only the last result data item is expanded.
  if (encoded && reply->resultData) return expandResultData(comm, reply);
  return 0;
}

uint32_t decompressReply(odbcComm& comm, HOST_REPLY* reply) {
  const uint8_t* b = reply->replyBuffer;
  // 50 is the 40-byte header plus the 10-byte head of the compressed body.
  if (!b || reply->size < 50) return broken(comm, "compressed reply head");
  uint32_t total = wire::getNative32(b);
  if (total < 50 || total > reply->size) return broken(comm, "compressed reply head");
  uint32_t ll = wire::get32(b + 40);
  uint32_t expanded = wire::get32(b + 46);
  // The head of the compressed body: u32 LL, u16 code point, u32 length of
  // the body once expanded; the code point is not looked at.
  if (ll < 10 || ll > total - 40 ||
      uint64_t{expanded} + kHeaderBytes > replySizeLimit())
    return broken(comm, "compressed reply sizes");
  uint8_t* out = comm.takeSpareBuffer(uint64_t{expanded} + kHeaderBytes);
  if (!out) out = new (std::nothrow) uint8_t[uint64_t{expanded} + kHeaderBytes];
  if (!out) return raiseError(comm.diag(), kNoMemory);
  std::memcpy(out, b, kHeaderBytes);
  // Passes in the room and comes back as the number of bytes produced.
  uint32_t got = expanded;
  uint32_t rc = zelcore::decompress(b + 50, ll - 10, out + kHeaderBytes, &got, zelcore::kCompressEscape);
  // The body must come out whole: what it does not fill would be read as
  // items.
  if (rc == 0 && got != expanded) rc = zelcore::kRcCompressedMalformed;
  if (rc) {
    delete[] out;
    TRACE_DETAIL("Decompression failed on the buffer!  rc=" << rc);
    return raiseError(comm.diag(), kBroken);
  }
  // The compressed frame is given up only after success; on the failures above the reply still
  // owns it. b points into it and must not be used from here on.
  comm.keepSpareBuffer(reply->replyBuffer, reply->size);
  reply->replyBuffer = out;
  reply->size = uint64_t{expanded} + kHeaderBytes;
  // The copied header still holds the compressed total, which parseReply would otherwise use as
  // the end of the items.
  wire::putNative32(out, expanded + kHeaderBytes);
  return 0;
}

uint32_t expandResultData(odbcComm& comm, HOST_REPLY* reply) {
  uint8_t* item = reply->resultData;
  if (!item || reply->ownsResultData) return 0;
  bool lob = wire::get16(item + 4) == 0x380F;
  uint32_t head = lob ? 12 : 26;
  uint32_t ll = wire::get32(item);
  uint64_t size = 0;
  bool sized = lob ? lobDataSize(comm, item, &size) : resultDataSize(item, &size);
  // itemHolds skipped the size check for encoded data, so it is made here. The sum must also fit
  // the item's 32-bit length field, and ll must cover the head before it is subtracted below.
  if (!sized || ll < head || size + head > replySizeLimit() || size + head > 0xFFFFFFFFu)
    return broken(comm, "expanded size");
  uint8_t* out = comm.takeSpareBuffer(head + size);
  if (!out) out = new (std::nothrow) uint8_t[head + size];
  if (!out) return raiseError(comm.diag(), kNoMemory);
  std::memcpy(out, item, head);
  uint32_t got = static_cast<uint32_t>(size);
  uint32_t rc = zelcore::decompress(item + head, ll - head, out + head, &got, zelcore::kCompressEscape);
  if (rc == 0 && got != size) rc = zelcore::kRcCompressedMalformed;
  if (rc) {
    delete[] out;
    TRACE_DETAIL("run-length data refused, rc=" << rc);
    return broken(comm, "run-length data");
  }
  // The expanded item says how long it is, so its readers can check
  // against it.
  wire::put32(out, static_cast<uint32_t>(head + size));
  // The encoded item stays in replyBuffer; only the new array is owned through the flag.
  reply->resultData = out;
  reply->ownsResultData = 1;
  return 0;
}

/*
 * Builds one host request at a time in the buffers of a conversation object, compresses it where
 * that pays, and sends it. requestHeader points at the start of the area in use (inline, heap or
 * compression buffer) and writeCursor at the end of what is written. A writer first makes room,
 * then puts its data behind the place of the item head, and commitItem writes the head, counts the
 * item and moves the cursor. The first failure stays in requestFailure and stops later writers
 * until sendRequest posts it. The item count is kept in native order until sendRequest turns it.
 */
#include "host/wire/hostrequest.h"

#include <cstring>
#include <new>

#include "core/odbcerr.h"
#include "core/trace.h"
#include "host/wire/commerr.h"
#include "host/wire/hostccsid.h"
#include "host/wire/odbccomm.h"
#include "host/wire/wire.h"
#include "platform/zelcore_comm.h"

namespace {

// A request is at most one frame.
constexpr uint64_t kMaxRequestBytes = zelcore::kMaxFrameBytes;
// Failures that keep a request from being sent.
constexpr uint32_t kNoMemory = 30027;
constexpr uint32_t kBadText = 30019;
constexpr uint32_t kGeneral = 30400;

// Only the first number is kept, so that sendRequest posts the cause and not a later consequence.
// startRequest clears it.
void fail(odbcComm& c, uint32_t number) {
  if (c.requestFailure == 0) c.requestFailure = number;
}

// Heap and compression buffers up to this size stay for the next request.
constexpr uint64_t kKeptRequestBytes = 256 * 1024;

// An area that is neither the inline one nor the compression buffer counts as the heap buffer, so
// callers check first that requestHeader is set.
uint64_t capacityOf(const odbcComm& c) {
  if (c.requestHeader == c.inlineRequest) return kInlineRequestBytes;
  return c.requestHeader == c.compressBuffer ? c.compressSize : c.heapSize;
}

// After a send: the request is done; its buffers stay unless they are large.
void finishRequest(odbcComm& c) {
  // With no header set, a writer called before the next startRequest fails with kGeneral instead
  // of changing a finished request.
  c.requestHeader = nullptr;
  // A size of 0 only frees the heap buffer.
  if (c.heapSize > kKeptRequestBytes) allocRequestBuffer(c, 0);
  if (c.compressSize > kKeptRequestBytes) {
    delete[] c.compressBuffer;
    c.compressBuffer = nullptr;
    c.compressSize = 0;
  }
}

// Makes room for `bytes` more at the write cursor.
bool ensureRoom(odbcComm& c, uint64_t bytes) {
  if (!c.requestHeader) {
    fail(c, kGeneral);
    return false;
  }
  // After a failure no item is added any more, since the request will not be sent.
  if (c.requestFailure) return false;
  uint64_t used = static_cast<uint64_t>(c.writeCursor - c.requestHeader);
  uint64_t cap = capacityOf(c);
  // The room is compared by subtraction, because used + bytes could wrap for a huge count.
  if (bytes <= cap - used) return true;
  if (bytes > kMaxRequestBytes - used) {
    fail(c, kNoMemory);
    return false;
  }
  uint64_t want = used + bytes;
  // A kept heap buffer large enough takes a request that outgrows the
  // inline area.
  if (c.requestHeader != c.heapBuffer && want <= c.heapSize) {
    std::memcpy(c.heapBuffer, c.requestHeader, used);
    c.requestHeader = c.heapBuffer;
    c.writeCursor = c.heapBuffer + used;
    return true;
  }
  // At least doubling keeps repeated small items from copying the request each time: with a
  // capacity of 1000, 900 used and 300 more wanted, 1200 becomes 2000. The cap below cannot cut
  // into the needed room, as used + bytes was checked against the limit above.
  if (want < cap * 2) want = cap * 2;
  if (want > kMaxRequestBytes) want = kMaxRequestBytes;
  auto* b = new (std::nothrow) uint8_t[want];
  if (!b) {
    TRACE_LINE("request buffer: out of memory");
    fail(c, kNoMemory);
    return false;
  }
  // The copy comes before the delete because requestHeader may point into the old heap buffer.
  // Item addresses handed out earlier are invalid from here on.
  std::memcpy(b, c.requestHeader, used);
  delete[] c.heapBuffer;
  c.heapBuffer = c.requestHeader = b;
  c.heapSize = want;
  c.writeCursor = b + used;
  return true;
}

// Writes an item head at the cursor, advances the cursor by LL and counts
// the item. The room must have been made.
uint8_t* commitItem(odbcComm& c, uint16_t codePoint, uint64_t ll) {
  uint8_t* item = c.writeCursor;
  uint16_t count = wire::getNative16(c.requestHeader + kHdrItemCount);
  // The count field has 16 bits; one item more would wrap it to 0.
  if (count == 0xFFFF) {
    fail(c, kGeneral);
    return nullptr;
  }
  wire::putNative16(c.requestHeader + kHdrItemCount, static_cast<uint16_t>(count + 1));
  wire::put32(item, static_cast<uint32_t>(ll));
  wire::put16(item + 4, codePoint);
  // LL includes the head, so the cursor now stands where the next item's head goes.
  c.writeCursor += ll;
  return item;
}

// Copies the bytes as they lie in memory; four bytes of data make an item with LL 10. Data may be
// null when n is 0.
uint8_t* addFixed(odbcComm& c, uint16_t codePoint, const void* data, uint64_t n) {
  if (!ensureRoom(c, 6 + n)) return nullptr;
  if (n) std::memcpy(c.writeCursor + 6, data, n);
  return commitItem(c, codePoint, 6 + n);
}

// The value is stored without a swap, since swapping it again would spoil its wire order.
void putJobCcsid(const odbcComm& c, uint8_t* at) {
  // jobCcsidWire holds the CCSID in wire order in its low 16 bits.
  wire::putNative16(at, static_cast<uint16_t>(c.jobCcsidWire));
}

// Text converted to the job CCSID behind a head of `head` bytes (6, CCSID,
// and a length field of lengthBytes).
uint8_t* addConverted(odbcComm& c, uint16_t codePoint, const void* text, uint64_t n, bool wide,
                      unsigned lengthBytes) {
  const uint64_t head = 8 + lengthBytes;
  // The division comes first: n = 10 reserves 10 + 11 / 3 * 2 = 16 bytes.
  uint64_t reserve = n + (n + 1) / 3 * 2;
  if (!ensureRoom(c, head + reserve)) return nullptr;
  uint64_t m = 0;
  uint32_t rc = convertToHostForItem(c, wide, text, n, c.writeCursor + head, reserve, &m);
  if (rc == zelcore::kConvTargetTooSmall) {
    // No character of any CCSID pair takes more than four bytes per
    // source byte (a single byte may become a four-byte UTF-8 sequence
    // only through substitution, which is three bytes).
    reserve = n * 4 + 16;
    if (!ensureRoom(c, head + reserve)) return nullptr;
    // The target is worked out again from writeCursor, as ensureRoom may have moved the request.
    // Nothing was committed by the first try, so this one starts at the same item.
    rc = convertToHostForItem(c, wide, text, n, c.writeCursor + head, reserve, &m);
  }
  // Text with substituted characters is still accepted; other nonzero results fail the request.
  if (rc != 0 && rc != zelcore::kConvSubstituted && rc != zelcore::kConvSubstitutedAlt) {
    TRACE_DETAIL("text item 0x" << zelcore::hex(codePoint) << " not converted, rc=" << rc);
    fail(c, rc == kNoMemory ? kNoMemory : kBadText);
    return nullptr;
  }
  // A length above the reserve would move the cursor past the checked room, and one above 0xFFFF
  // would be cut off in a two-byte length field.
  if (m > reserve || (lengthBytes == 2 && m > 0xFFFF)) {
    fail(c, kBadText);
    return nullptr;
  }
  uint8_t* at = c.writeCursor;
  putJobCcsid(c, at + 6);
  if (lengthBytes == 2)
    wire::put16(at + 8, static_cast<uint16_t>(m));
  else
    wire::put32(at + 8, static_cast<uint32_t>(m));
  // Only the m bytes in use are committed; the next item overwrites the rest of the reserve.
  return commitItem(c, codePoint, head + m);
}

// n counts bytes, not characters. Swapping bytes keeps the length, so n is exactly the room needed
// and no second try is necessary as in addConverted.
uint8_t* addUnicode(odbcComm& c, uint16_t codePoint, const char16_t* text, uint64_t n, unsigned lengthBytes) {
  const uint64_t head = 8 + lengthBytes;
  if (lengthBytes == 2 && n > 0xFFFF) {
    fail(c, kBadText);
    return nullptr;
  }
  if (!ensureRoom(c, head + n)) return nullptr;
  uint8_t* at = c.writeCursor;
  wire::put16(at + 6, c.unicodeMode == 2 ? 1200 : 13488);
  if (lengthBytes == 2)
    wire::put16(at + 8, static_cast<uint16_t>(n));
  else
    wire::put32(at + 8, static_cast<uint32_t>(n));
  uint64_t written = 0;
  swapWideBytes(c, text, at + head, n, &written);
  return commitItem(c, codePoint, head + n);
}

// The search escape byte before an EBCDIC '%' or '_' sits at another code
// point in some CCSIDs: one table row per group of CCSIDs.
struct EscapeFix {
  // Unused places are 0 and are skipped in the search.
  uint16_t ccsids[8];
  // The byte looked for before a wildcard, and below it the byte that replaces it.
  uint8_t from;
  uint8_t to;
};
constexpr EscapeFix kEscapeFixes[] = {
    {{290, 930, 935, 836, 1388, 1390, 5026}, 0x5B, 0xB2},
    {{939, 1027, 1399, 5035}, 0xB2, 0xE0},
    {{833, 933, 1364}, 0xE0, 0xB2},
};

}  // namespace

// Frees the old buffer before anything else, so a request standing in it is lost, while one in
// another area survives a call with n = 0. For n > 0 the header moves to the new buffer but
// writeCursor does not; startRequest sets it afterwards.
uint32_t allocRequestBuffer(odbcComm& c, uint64_t n) {
  if (c.requestHeader == c.heapBuffer) c.requestHeader = nullptr;
  delete[] c.heapBuffer;
  c.heapBuffer = nullptr;
  c.heapSize = 0;
  if (n == 0) return 0;
  if (n > kMaxRequestBytes) return raiseError(c.diag(), kNoMemory);
  c.heapBuffer = new (std::nothrow) uint8_t[n];
  if (!c.heapBuffer) return raiseError(c.diag(), kNoMemory);
  c.heapSize = n;
  c.requestHeader = c.heapBuffer;
  return 0;
}

uint32_t startRequest(odbcComm& c, uint16_t serverId, uint16_t requestId, uint32_t replyBitmap, uint64_t estimate) {
  c.requestFailure = 0;
  // The estimate only chooses the first buffer, as most writers can grow it. addPlacedParam
  // cannot, so a builder that uses it must estimate high enough.
  if (estimate > 1024) {
    if (c.heapSize < estimate) {
      uint32_t rc = allocRequestBuffer(c, estimate);
      if (rc) return rc;
    }
    // Needed for a kept heap buffer too, because finishRequest cleared the pointer.
    c.requestHeader = c.heapBuffer;
  } else {
    c.requestHeader = c.inlineRequest;
  }
  // Clears the header alone: commitItem needs a count that starts at 0, and handles that are not
  // set go out as 0. The area behind it keeps its old bytes, so writers must fill what they
  // commit.
  std::memset(c.requestHeader, 0, kHeaderBytes);
  c.writeCursor = c.requestHeader + kHeaderBytes;
  wire::put16(c.requestHeader + kHdrServerId, serverId);
  wire::put16(c.requestHeader + kHdrRequestId, requestId);
  wire::put32(c.requestHeader + kHdrReplyBitmap, replyBitmap);
  wire::put16(c.requestHeader + kHdrReturnHandle, c.hostStatementId);
  wire::put16(c.requestHeader + kHdrFillHandle, c.hostStatementId);
  c.replyExpected = replyBitmap != 0 ? 1 : 0;
  // A request without reply leaves no reply state behind.
  if (!c.replyExpected) c.replyFlag = 0;
  return 0;
}

void setRequestBlockHandles(odbcComm& c, bool requestBlock, bool markerDescriptor) {
  if (!c.requestHeader) return;
  if (requestBlock) wire::put16(c.requestHeader + kHdrRpbHandle, c.hostStatementId);
  if (markerDescriptor) wire::put16(c.requestHeader + kHdrPmdHandle, c.hostStatementId);
}

// Without a request the length is 0, which compressRequest treats as too short.
uint64_t requestLength(const odbcComm& c) {
  return c.requestHeader ? static_cast<uint64_t>(c.writeCursor - c.requestHeader) : 0;
}

uint8_t* addEmptyParam(odbcComm& c, uint16_t codePoint) { return addFixed(c, codePoint, nullptr, 0); }

uint8_t* addByteParam(odbcComm& c, uint16_t codePoint, uint8_t value) { return addFixed(c, codePoint, &value, 1); }

uint8_t* addShortParam(odbcComm& c, uint16_t codePoint, uint16_t value) {
  return addFixed(c, codePoint, &value, 2);
}

uint8_t* addLongParam(odbcComm& c, uint16_t codePoint, uint32_t value) {
  return addFixed(c, codePoint, &value, 4);
}

uint8_t* addRawParam(odbcComm& c, uint16_t codePoint, const void* bytes, uint64_t n) {
  return addFixed(c, codePoint, bytes, n);
}

// The bytes are labelled with the job CCSID but not converted, so the caller must pass them in
// that CCSID already.
uint8_t* addCcsidBytesParam(odbcComm& c, uint16_t codePoint, const void* bytes, uint64_t n) {
  if (n > 0xFFFF) {
    fail(c, kBadText);
    return nullptr;
  }
  if (!ensureRoom(c, 10 + n)) return nullptr;
  uint8_t* at = c.writeCursor;
  putJobCcsid(c, at + 6);
  wire::put16(at + 8, static_cast<uint16_t>(n));
  if (n) std::memcpy(at + 10, bytes, n);
  return commitItem(c, codePoint, 10 + n);
}

// The escape fix works on the finished item and replaces single bytes, so its lengths stay right.
uint8_t* addTextParam(odbcComm& c, uint16_t codePoint, const char* text, uint64_t n, bool fixEscape) {
  uint8_t* item = addConverted(c, codePoint, text, n, false, 2);
  if (item && fixEscape) fixSearchEscapeForCcsid(item);
  return item;
}

uint8_t* addWideTextParam(odbcComm& c, uint16_t codePoint, const char16_t* text, uint64_t n, bool asUnicode) {
  return asUnicode ? addUnicode(c, codePoint, text, n, 2) : addConverted(c, codePoint, text, n, true, 2);
}

uint8_t* addLongTextParam(odbcComm& c, uint16_t codePoint, const char16_t* text, uint64_t n, bool asUnicode) {
  return asUnicode ? addUnicode(c, codePoint, text, n, 4) : addConverted(c, codePoint, text, n, true, 4);
}

uint8_t* addPlacedParam(odbcComm& c, uint16_t codePoint, uint64_t n) {
  if (!c.requestHeader) {
    fail(c, kGeneral);
    return nullptr;
  }
  if (c.requestFailure) return nullptr;
  // Growing would move the request and leave the bytes behind.
  const uint64_t used = static_cast<uint64_t>(c.writeCursor - c.requestHeader);
  // The first test keeps 6 + n from wrapping in the second.
  if (n > capacityOf(c) - used || 6 + n > capacityOf(c) - used) {
    fail(c, kGeneral);
    return nullptr;
  }
  return commitItem(c, codePoint, 6 + n);
}

uint8_t* addParamHeader(odbcComm& c, uint16_t codePoint, uint64_t n, uint16_t value) {
  if (!ensureRoom(c, 8 + n)) return nullptr;
  uint8_t* at = c.writeCursor;
  wire::put16(at + 6, value);
  // Bytes the caller leaves unwritten must not carry old memory out.
  if (n) std::memset(at + 8, 0, n);
  return commitItem(c, codePoint, 8 + n);
}

uint8_t* fixSearchEscapeForCcsid(uint8_t* item) {
  uint16_t ccsid = wire::get16(item + 6);
  uint32_t ll = wire::get32(item);
  uint32_t n = wire::get16(item + 8);
  // An item whose text length does not fit within its LL is left unchanged.
  if (ll < 10 || n > ll - 10) return item;
  for (const EscapeFix& fix : kEscapeFixes) {
    bool member = false;
    for (uint16_t c : fix.ccsids) member = member || (c != 0 && c == ccsid);
    if (!member) continue;
    uint8_t* text = item + 10;
    // For CCSID 930 the bytes 0x5B 0x6D become 0xB2 0x6D. Testing i + 1 < n keeps the look ahead
    // inside the text and gives no pass for n = 0, where n - 1 would wrap.
    for (uint32_t i = 0; i + 1 < n; ++i)
      if (text[i] == fix.from && (text[i + 1] == 0x6C || text[i + 1] == 0x6D)) text[i] = fix.to;
    break;
  }
  return item;
}

uint32_t compressRequest(odbcComm& c) {
  uint64_t n = requestLength(c);
  if (n < kCompressFrom) return zelcore::kConvTargetTooSmall;
  uint64_t body = n - kHeaderBytes;
  // The compressor gets four fifths of the body as room: compression that
  // saves less is not worth the host's work.
  uint64_t room = body * 4 / 5;
  // Source and target would be the same memory.
  if (c.requestHeader == c.compressBuffer) return zelcore::kRcCompressNoGain;
  // The extra 50 bytes are the 40-byte header and a 10-byte item head: LL, code point and the
  // uncompressed body length.
  if (c.compressSize < room + 50) {
    delete[] c.compressBuffer;
    // Set to 0 before the allocation, so that a failure leaves a null buffer with a matching size.
    c.compressSize = 0;
    c.compressBuffer = new (std::nothrow) uint8_t[room + 50];
    if (!c.compressBuffer) return raiseError(c.diag(), kNoMemory);
    c.compressSize = room + 50;
  }
  uint8_t* b = c.compressBuffer;
  std::memcpy(b, c.requestHeader, kHeaderBytes);
  // Passes the room in and brings the compressed length back.
  uint32_t out = static_cast<uint32_t>(room);
  uint32_t rc = zelcore::compress(c.requestHeader + kHeaderBytes, static_cast<uint32_t>(body), b + 50, &out,
                                  zelcore::kCompressEscape);
  // The request still stands untouched in its own buffer and can go out uncompressed.
  if (rc) return rc;
  // A request of 2040 bytes has a body of 2000 and a room of 1600; if it shrinks to 900, LL is 910
  // and the whole request 950 bytes.
  wire::put32(b + 40, out + 10);
  wire::put16(b + 44, kCpCompressedBody);
  wire::put32(b + 46, static_cast<uint32_t>(body));
  // The request now stands in the compression buffer; the heap buffer
  // stays for the next one.
  c.requestHeader = b;
  c.writeCursor = b + 50 + out;
  wire::put32(b + kHdrReplyBitmap, wire::get32(b + kHdrReplyBitmap) | kRequestCompressed);
  return 0;
}

uint32_t sendRequest(odbcComm& c) {
  uint32_t rc = 0;
  odbcTraceScope scope("hostrequest.sendRequest", &rc);
  if (!c.requestHeader) {
    rc = raiseError(c.diag(), kGeneral);
    return rc;
  }
  // The request is dropped and its failure cleared, so that the object can start another one. The
  // header is reset separately because an inline request is not touched by freeing the heap.
  if (c.requestFailure) {
    rc = raiseError(c.diag(), c.requestFailure);
    c.requestFailure = 0;
    allocRequestBuffer(c, 0);
    c.requestHeader = nullptr;
    return rc;
  }
  if (c.compressionAllowed && c.compressionUsable) {
    uint32_t bitmap = wire::get32(c.requestHeader + kHdrReplyBitmap);
    // Set before compressRequest, which copies the header into the compression buffer.
    if (bitmap & kReplyWanted) wire::put32(c.requestHeader + kHdrReplyBitmap, bitmap | kReplyMayBeCompressed);
    // Only lack of memory ends the request here, and compressRequest has posted it already. Other
    // results mean that it goes out uncompressed.
    if (compressRequest(c) == kNoMemory) {
      rc = kNoMemory;
      allocRequestBuffer(c, 0);
      c.requestHeader = nullptr;
      return rc;
    }
  }
  // Read only now, as compression may have moved the request to another buffer.
  uint8_t* h = c.requestHeader;
  uint32_t n = static_cast<uint32_t>(requestLength(c));
  uint32_t correlation = zelcore::nextCorrelationId(c.commHandle);
  wire::put32(h + kHdrTotalLength, n);
  wire::put16(h + kHdrTemplateLength, 20);
  wire::put32(h + kHdrCorrelation, correlation);
  // Turns the count from native to wire order in place. This must happen once and after the last
  // item, because commitItem reads it as native.
  wire::put16(h + kHdrItemCount, wire::getNative16(h + kHdrItemCount));

  c.correlationId = correlation;
  zelcore::DsBufferListOf<1> list{};
  zelcore::appendBufferEntry(&list, n, h);
  c.sendList = &list;
  rc = c.commHandle ? zelcore::send(c.commHandle, &c) : zelcore::kRcNotConnected;
  // The list lives in this stack frame, so the object must not keep its address.
  c.sendList = nullptr;
  if (rc) postCommResult(c.diag(), rc);
  // Runs after a failed send too, so the request is ended either way.
  finishRequest(c);
  return rc;
}

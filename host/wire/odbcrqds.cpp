/*
 * Builds request datastreams item by item in an area that grows on demand, and takes replies apart
 * into items handed to virtual handlers. Writers append to an odbcRqDs through claim; the first
 * failure stays in the request, makes later claims answer null and keeps it from being sent.
 * finishRequestObject then fixes header, lengths and send list, so it must follow the last writer.
 * exchangeRequest sends the request and receives into the attached odbcRpDs, and the caller runs
 * parse afterwards. A reply object serves one reply, because parse converts the received bytes in
 * place.
 */
#include "host/wire/odbcrqds.h"

#include <cstring>
#include <new>

#include "core/odbcerr.h"
#include "core/trace.h"
#include "host/wire/commerr.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hosterr.h"
#include "host/wire/odbccomm.h"
#include "host/wire/wire.h"

namespace {

constexpr uint32_t kNoMemory = 30027;
constexpr uint32_t kBadText = 30019;
constexpr uint32_t kBroken = 30187;
constexpr uint32_t kNotConnected = 30305;
constexpr uint16_t kCpSort = 0x3804;

// The length word counts itself and the code point, so a one-byte value makes an item of length 7.
// When the claim fails nothing is counted, and the request keeps its failure.
uint8_t* addItem(odbcRqDs& r, uint16_t codePoint, const void* data, size_t n) {
  uint8_t* item = r.claim(6 + n);
  if (!item) return nullptr;
  wire::put32(item, static_cast<uint32_t>(6 + n));
  wire::put16(item + 4, codePoint);
  if (n) std::memcpy(item + 6, data, n);
  r.countItems(1);
  return item;
}

// Converts client text into the job CCSID at `offset` bytes into a claimed
// item, claiming more when the reserve is too small. On success *m is the
// converted length and the item is answered (it may have moved).
uint8_t* convertInto(odbcRqDs& r, size_t itemStart, size_t offset, const char* text, size_t n, size_t reserve,
                     uint64_t* m) {
  // An earlier conversion into the same item may have left room behind it, so only the shortfall
  // is claimed here, not the whole reserve.
  size_t claimed = r.written() - itemStart;
  size_t want = offset + reserve;
  if (want > claimed && !r.claim(want - claimed)) return nullptr;
  // The target address is worked out from r.start() after the claim, since a claim may move the
  // area.
  uint32_t rc = convertToHostForItem(*r.comm, false, text, n, r.start() + itemStart + offset, reserve, m);
  if (rc == zelcore::kConvTargetTooSmall) {
    // The second attempt converts the whole text again from its beginning, with four bytes per
    // input byte plus 16. If that is still too small, the test below turns it into kBadText.
    size_t more = n * 4 + 16;
    claimed = r.written() - itemStart;
    if (offset + more > claimed && !r.claim(offset + more - claimed)) return nullptr;
    reserve = more;
    rc = convertToHostForItem(*r.comm, false, text, n, r.start() + itemStart + offset, reserve, m);
  }
  // A conversion that had to substitute characters still counts as success; other nonzero codes
  // fail the request. A failure recorded earlier, such as one from claim, is kept.
  if (rc != 0 && rc != zelcore::kConvSubstituted && rc != zelcore::kConvSubstitutedAlt) {
    if (r.failure == 0) r.failure = rc == kNoMemory ? kNoMemory : kBadText;
    return nullptr;
  }
  // The converted length must fit a 16-bit length field and must not pass the bytes claimed for
  // it.
  if (*m > reserve || *m > 0xFFFF) {
    if (r.failure == 0) r.failure = kBadText;
    return nullptr;
  }
  return r.start() + itemStart;
}

// Gives back what a writer claimed beyond the item it wrote.
void trimTo(odbcRqDs& r, size_t end) { r.cursor = r.start() + end; }

// The low half of jobCcsidWire is already in wire order, so it is stored unchanged. A big-endian
// write would swap it again on a little-endian machine.
void putJobCcsid(const odbcComm& c, uint8_t* at) { wire::putNative16(at, static_cast<uint16_t>(c.jobCcsidWire)); }

}  // namespace

// --- Request objects ------------------------------------------------------------

odbcRqDs::odbcRqDs(odbcComm* c, uint16_t serverId, size_t capacity) : comm(c) {
  // A failed allocation is no failure of the request yet: the capacity stays 0 and the first claim
  // tries to allocate again. With no area the cursor is null too, and written() is 0.
  if (capacity) {
    area_.reset(new (std::nothrow) uint8_t[capacity]);
    capacity_ = area_ ? capacity : 0;
  }
  cursor = area_.get();
  wire::put16(header.bytes + kHdrServerId, serverId);
}

odbcRqDs::~odbcRqDs() = default;

void odbcRqDs::setRequest(uint16_t requestId, uint32_t replyBitmap) {
  wire::put16(header.bytes + kHdrRequestId, requestId);
  wire::put32(header.bytes + kHdrReplyBitmap, replyBitmap);
}

uint8_t* odbcRqDs::claim(size_t n) {
  // Once a writer has failed, later ones write nothing, so no item can follow a half-written one.
  if (failure) return nullptr;
  size_t used = written();
  // Comparing with the room left, instead of adding n to used, keeps a huge n from wrapping
  // around.
  if (n > capacity_ - used) {
    // Growth ends where header and parameters together would exceed one frame; this is reported
    // with the same code as a failed allocation.
    if (n > zelcore::kMaxFrameBytes - kHeaderBytes - used) {
      failure = kNoMemory;
      return nullptr;
    }
    // The area at least doubles, so many small items cause few copies. With capacity 100 and 90
    // used, a claim of 20 gives 200, and a claim of 300 gives 390.
    size_t want = used + n;
    if (want < capacity_ * 2) want = capacity_ * 2;
    std::unique_ptr<uint8_t[]> bigger(new (std::nothrow) uint8_t[want]);
    if (!bigger) {
      failure = kNoMemory;
      return nullptr;
    }
    if (used) std::memcpy(bigger.get(), area_.get(), used);
    // The old area is freed here, so item addresses answered earlier are dead. The cursor is
    // rebuilt from its offset.
    area_ = std::move(bigger);
    capacity_ = want;
    cursor = area_.get() + used;
  }
  uint8_t* at = cursor;
  cursor += n;
  return at;
}

void odbcRqDs::countItems(uint16_t n) {
  // The count stays in native order while items are added; finishRequestObject puts it into wire
  // order.
  uint16_t count = wire::getNative16(header.bytes + kHdrItemCount);
  wire::putNative16(header.bytes + kHdrItemCount, static_cast<uint16_t>(count + n));
}

uint8_t* addByteParamToRequest(odbcRqDs& r, uint16_t codePoint, uint8_t value) {
  return addItem(r, codePoint, &value, 1);
}

uint8_t* addShortParamToRequest(odbcRqDs& r, uint16_t codePoint, uint16_t value) {
  return addItem(r, codePoint, &value, 2);
}

uint8_t* addLongParamToRequest(odbcRqDs& r, uint16_t codePoint, uint32_t value) {
  return addItem(r, codePoint, &value, 4);
}

uint8_t* addRawParamToRequest(odbcRqDs& r, uint16_t codePoint, const void* bytes, size_t n) {
  return addItem(r, codePoint, bytes, n);
}

uint8_t* addTextParamToRequest(odbcRqDs& r, uint16_t codePoint, const char* text, size_t n) {
  size_t start = r.written();
  uint64_t m = 0;
  // The text starts at offset 10, behind length, code point, CCSID and text length. For three
  // characters the reserve is 3 + 4 / 3 * 2 = 5, so 15 bytes are claimed; if they convert to 3
  // bytes, the item length is 13.
  uint8_t* item = convertInto(r, start, 10, text, n, n + (n + 1) / 3 * 2, &m);
  if (!item) return nullptr;
  wire::put32(item, static_cast<uint32_t>(m + 10));
  wire::put16(item + 4, codePoint);
  putJobCcsid(*r.comm, item + 6);
  wire::put16(item + 8, static_cast<uint16_t>(m));
  // Unused reserve has to go back, because everything up to the cursor is sent and the next item
  // must start right behind this one.
  trimTo(r, start + 10 + m);
  r.countItems(1);
  return item;
}

uint8_t* addSortParamToRequest(odbcRqDs& r, uint16_t value, const char* text, size_t n) {
  size_t start = r.written();
  uint64_t m = 0;
  // The reserve is just the input length; a text that grows in conversion takes the retry in
  // convertInto.
  uint8_t* item = convertInto(r, start, 10, text, n, n, &m);
  if (!item) return nullptr;
  // This form has no length field for the text: its size follows only from the item length less
  // 10.
  wire::put32(item, static_cast<uint32_t>(m + 10));
  wire::put16(item + 4, kCpSort);
  std::memcpy(item + 6, &value, 2);
  putJobCcsid(*r.comm, item + 8);
  trimTo(r, start + 10 + m);
  r.countItems(1);
  return item;
}

uint8_t* writeQualifiedNameParam(odbcRqDs& r, const char* text, size_t n) {
  // Without a slash the whole text is the name, and the library is written with length 0.
  // "LIB/NAME" gives a library length of 3 and a name length of 8 - 3 - 1 = 4.
  const char* slash = static_cast<const char*>(std::memchr(text, '/', n));
  size_t libLength = slash ? static_cast<size_t>(slash - text) : 0;
  const char* name = slash ? slash + 1 : text;
  size_t nameLength = slash ? n - libLength - 1 : n;

  size_t start = r.written();
  uint64_t nameBytes = 0, libBytes = 0;
  // The name first, then the library, each behind its converted length.
  if (!convertInto(r, start, 12, name, nameLength, nameLength + (nameLength + 1) / 3 * 2, &nameBytes))
    return nullptr;
  // Two bytes are left for the library's length word. If NAME and LIB convert to 4 and 3 bytes,
  // the name is at 12, the library length at 16, the library at 18, and the item length is 21.
  size_t libAt = 12 + nameBytes + 2;
  if (!convertInto(r, start, libAt, text, libLength, libLength + (libLength + 1) / 3 * 2, &libBytes))
    return nullptr;
  // The item address is taken only now, and the fixed fields written after it, because either
  // conversion may have moved the area.
  uint8_t* item = r.start() + start;
  wire::put32(item, static_cast<uint32_t>(14 + nameBytes + libBytes));
  wire::put16(item + 4, kCpSort);
  wire::put16(item + 6, 3);
  putJobCcsid(*r.comm, item + 8);
  wire::put16(item + 10, static_cast<uint16_t>(nameBytes));
  wire::put16(item + 12 + nameBytes, static_cast<uint16_t>(libBytes));
  trimTo(r, start + 14 + nameBytes + libBytes);
  r.countItems(1);
  return item;
}

void finishRequestObject(odbcRqDs* r) {
  uint8_t* h = r->header.bytes;
  wire::put16(h + kHdrHeaderId, 0);
  wire::put32(h + kHdrInstance, 0);
  wire::put32(h + kHdrCorrelation, zelcore::nextCorrelationId(r->comm->commHandle));
  wire::put16(h + kHdrTemplateLength, 20);
  wire::put16(h + kHdrReturnHandle, r->comm->hostStatementId);
  wire::put16(h + kHdrFillHandle, r->comm->hostStatementId);
  // The count is turned from native to wire order in place, so this function may run only once per
  // request.
  wire::put16(h + kHdrItemCount, wire::getNative16(h + kHdrItemCount));
  r->sendList = {};
  zelcore::appendBufferEntry(&r->sendList, kHeaderBytes, h);
  // The send list records the area's present address and length. A later claim could move the area
  // or add bytes that the list does not cover.
  zelcore::appendBufferEntry(&r->sendList, static_cast<uint32_t>(r->written()), r->start());
  wire::put32(h + kHdrTotalLength, static_cast<uint32_t>(r->written() + kHeaderBytes));
}

// --- Reply objects ---------------------------------------------------------------

namespace {

using Handler = void (odbcRpDs::*)(uint8_t*, uint32_t);

// Ties a code point to its handler and to the reply field that receives the item's address. The
// handlers are virtual, so a call through the member pointer reaches a derived class's override.
struct Dispatch {
  uint16_t codePoint;
  Handler handler;
  uint8_t* HOST_REPLY::*field;
};

// 0x380E and 0x380F share resultData, so when a reply carries both, the later item's address
// remains.
constexpr Dispatch kDispatch[] = {
    {0x3801, &odbcRpDs::onCp3801, &HOST_REPLY::messageId},
    {0x3802, &odbcRpDs::onCp3802, &HOST_REPLY::messageText},
    {0x3803, &odbcRpDs::onCp3803, &HOST_REPLY::secondLevelText},
    {0x3804, &odbcRpDs::onCp3804, &HOST_REPLY::serverAttributes},
    {0x380C, &odbcRpDs::onCp380C, &HOST_REPLY::dataFormat},
    {0x380E, &odbcRpDs::onCp380E, &HOST_REPLY::resultData},
    {0x3807, &odbcRpDs::onCp3807, &HOST_REPLY::sqlca},
    {0x380D, &odbcRpDs::onCp380D, &HOST_REPLY::markerFormat},
    {0x380B, &odbcRpDs::onCp380B, &HOST_REPLY::packageInfo},
    {0x380F, &odbcRpDs::onCp380F, &HOST_REPLY::resultData},
};

}  // namespace

odbcRpDs::odbcRpDs(ERROR_LIST* list) : diagnostics(list) {
  zelcore::appendBufferEntry(&bufferList, kHeaderBytes, header);
}

odbcRpDs::~odbcRpDs() { releaseReply(&reply); }

void odbcRpDs::setBodyBuffer(uint8_t* body, uint32_t size) {
  // The list is cut back to the header entry first, so registering another body replaces the
  // earlier one.
  bufferList.count = 1;
  bufferList.total = kHeaderBytes;
  zelcore::appendBufferEntry(&bufferList, size, body);
  bodyCapacity_ = size;
}

// The header starts out zeroed, so a nonzero length word means that a reply header has arrived.
bool odbcRpDs::isReplyReceived() { return wire::getNative32(header) != 0; }

zelcore::DS_BUFFER_LIST* odbcRpDs::getReplyBuffers(uint32_t* replyLength) {
  uint32_t n = *replyLength;
  if (bufferList.count >= 2) {
    zelcore::DS_BUFFER_ENTRY body = zelcore::bufferEntry(&bufferList, 1);
    // The reply length includes the header: with a 40-byte header, a reply of 140 bytes sets the
    // body entry to 100, which parse later takes as the number of bytes received.
    if (n <= bufferList.total) {
      zelcore::setBufferEntry(&bufferList, 1, n - kHeaderBytes, reinterpret_cast<void*>(body.address));
    } else {
      TRACE_DETAIL("gaackhh!! too much data!: " << n << " max: " << bufferList.total);
      // The body is offered at full capacity and no more. parse refuses a reply whose stated body
      // is longer than this entry.
      zelcore::setBufferEntry(&bufferList, 1, bodyCapacity_, reinterpret_cast<void*>(body.address));
    }
    firstParam = reinterpret_cast<uint8_t*>(body.address);
  } else if (n > bufferList.total) {
    TRACE_DETAIL("gaackhh!! too much data!: " << n << " max: " << bufferList.total);
  }
  return &bufferList;
}

uint32_t odbcRpDs::errorClass() const {
  // The class and the return code arrive big-endian and parse rewrites them natively in place;
  // parsed_ tells which form the header holds.
  return parsed_ ? wire::getNative16(header + 34) : wire::get16(header + 34);
}

int32_t odbcRpDs::returnCode() const {
  return parsed_ ? static_cast<int32_t>(wire::getNative32(header + 36)) : wire::getI32(header + 36);
}

uint32_t odbcRpDs::checkReplyRC() {
  if (errorClass() == 0) return 0;
  // A nonzero class with return code 0 or below is an error, with a positive code a warning. Both
  // answer kHostError, so callers must look at flags to tell them apart.
  flags |= returnCode() < 1 ? kFlagError : kFlagWarning;
  return kHostError;
}

uint32_t odbcRpDs::parse() {
  if (!parsed_) {
    uint16_t cls = wire::get16(header + 34);
    int32_t rc = wire::getI32(header + 36);
    wire::putNative16(header + 34, cls);
    wire::putNative32(header + 36, static_cast<uint32_t>(rc));
    parsed_ = true;
  }
  uint32_t cls = errorClass();
  int32_t code = returnCode();
  reply.errorClass = cls;
  reply.returnCode = code;
  if (diagnostics) {
    diagnostics->lastHostErrorClass = cls;
    diagnostics->lastHostReturnCode = code;
  }
  uint32_t r = checkReplyRC();
  if (flags & kFlagError) {
    // This one pair of class and code is reported as a lost connection instead of a host error.
    // After an error no items are dispatched and the reply fields stay unset.
    if (cls == 7 && code == -704) r = kNotConnected;
    if (r == kHostError) raiseHostError(diagnostics);
    else postError(diagnostics, r);
    return r;
  }

  uint32_t total = wire::getNative32(header);
  uint64_t body = total > kHeaderBytes ? total - kHeaderBytes : 0;
  uint64_t received = 0;
  if (bufferList.count >= 2) received = zelcore::bufferEntry(&bufferList, 1).length;
  // A reply that does not hold together is refused as an error reply, so
  // that a derived parse returns the refusal instead of going on.
  auto broken = [this] {
    flags |= kFlagError;
    return raiseError(diagnostics, kBroken);
  };
  // The stated body must lie within the received bytes before any item is read; otherwise the walk
  // below would leave the buffer.
  if (body > received || (body && !firstParam)) {
    TRACE_DETAIL("reply body beyond the buffers: " << body);
    return broken();
  }
  uint8_t* p = firstParam;
  while (body > 0) {
    if (body < 6) return broken();
    uint32_t ll = wire::get32(p);
    // Each item must hold its own six-byte head and end inside the body, so the walk always
    // advances and cannot overrun. A body of 20 may hold items of 13 and 7; one to five bytes left
    // over are refused.
    if (ll < 6 || ll > body) return broken();
    wire::putNative32(p, ll);
    // An item of length 6 carries no data: it is stepped over and its field is not set. Unknown
    // code points are passed over too.
    if (ll > 6) {
      uint16_t cp = wire::get16(p + 4);
      for (const Dispatch& d : kDispatch) {
        if (d.codePoint != cp) continue;
        // The field is set before the handler runs, so the handler can already find its item in
        // reply.
        reply.*(d.field) = p;
        (this->*(d.handler))(p, ll);
        break;
      }
    }
    p += ll;
    body -= ll;
  }
  // After a warning this is kHostError although all items were dispatched.
  return r;
}

// The base handlers do nothing, or only set a flag, since parse has already stored the item's
// address; a derived class overrides those it needs.
void odbcRpDs::onCp3801(uint8_t*, uint32_t) {}
void odbcRpDs::onCp3802(uint8_t*, uint32_t) {}
void odbcRpDs::onCp3803(uint8_t*, uint32_t) {}
void odbcRpDs::onCp3804(uint8_t*, uint32_t) {}
void odbcRpDs::onSlot8(uint8_t*, uint32_t) {}
void odbcRpDs::onCp380C(uint8_t*, uint32_t) {}
void odbcRpDs::onCp380E(uint8_t*, uint32_t) { flags |= kFlagResultData; }
void odbcRpDs::onCp3807(uint8_t*, uint32_t) {}
void odbcRpDs::onCp380D(uint8_t*, uint32_t) {}
void odbcRpDs::onSlot13(uint8_t*, uint32_t) {}
void odbcRpDs::onCp380B(uint8_t*, uint32_t) {}
void odbcRpDs::onCp380F(uint8_t*, uint32_t) { flags |= kFlagResultData; }

uint32_t exchangeRequest(odbcComm& comm, odbcRqDs& request, odbcRpDs& reply) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcrqds.exchangeRequest", &rc);
  // A request with a failed writer is reported here and never reaches the conversation.
  if (request.failure) {
    rc = raiseError(comm.diag(), request.failure);
    return rc;
  }
  // The callbacks refer to the caller's reply object, and sendList to its request, so both are
  // cleared before returning.
  comm.attachedReply = {[&reply] { return reply.isReplyReceived(); },
                        [&reply](uint32_t* replyLength) { return reply.getReplyBuffers(replyLength); }};
  comm.sendList = &request.sendList;
  comm.correlationId = wire::get32(request.header.bytes + kHdrCorrelation);
  {
    // The exclusive use spans send and receive, so that no other exchange on a shared conversation
    // comes between a request and its reply. It ends before an error is posted.
    ExclusiveUseGuard use(comm.commHandle);
    if (!comm.commHandle) {
      rc = zelcore::kRcNotConnected;
    } else {
      rc = zelcore::send(comm.commHandle, &comm);
      if (rc == 0) rc = zelcore::receive(comm.commHandle, &comm);
    }
  }
  if (rc) postCommResult(comm.diag(), rc);
  comm.attachedReply = {};
  comm.sendList = nullptr;
  return rc;
}

// zelcore conversation: the datastreams of a connected database service.
//
// A request is handed over as a work order (KaCoWorkOrder) whose send list
// names the request's bytes; the reply comes back into buffers that the work
// order itself provides: while zelcore receives, it calls the work order back
// on the receiving thread, first to ask whether the reply is complete, then,
// once the reply's header has arrived, for buffers of the announced length.
//
// Threads: a request with a reply runs under the conversation's exclusive
// use (beginExclusiveUse .. endExclusiveUse, re-entrant for its holder) from
// before its send until its reply is in. Every send writes the whole request
// under the conversation's socket write lock, so a request without a reply
// sent by another thread never interleaves with it on the wire.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

#include "platform/zelcore_export.h"
#include "platform/zelcore_system.h"

namespace zelcore {

// A buffer list: u32 entry count, u32 total bytes, then `count` packed
// 12-byte entries {u32 length, u64 address}.
#pragma pack(push, 1)
struct DS_BUFFER_ENTRY {
  uint32_t length;
  uint64_t address;
};
struct DS_BUFFER_LIST {
  uint32_t count;
  uint32_t total;
};
// A list with room for N entries; it is a DS_BUFFER_LIST.
template <uint32_t N>
struct DsBufferListOf : DS_BUFFER_LIST {
  DS_BUFFER_ENTRY entries[N];
};
#pragma pack(pop)
static_assert(sizeof(DS_BUFFER_ENTRY) == 12, "buffer list entries are 12 bytes");
static_assert(sizeof(DS_BUFFER_LIST) == 8, "a buffer list head is 8 bytes");
static_assert(sizeof(DsBufferListOf<2>) == 32, "buffer lists are packed");

// Entry i of a list whose entries follow its head (read and written by
// value: the entries are packed and their addresses unaligned).
inline DS_BUFFER_ENTRY bufferEntry(const DS_BUFFER_LIST* list, uint32_t i) {
  DS_BUFFER_ENTRY e;
  std::memcpy(&e, reinterpret_cast<const unsigned char*>(list) + sizeof(DS_BUFFER_LIST) + i * sizeof e, sizeof e);
  return e;
}
inline void setBufferEntry(DS_BUFFER_LIST* list, uint32_t i, uint32_t length, const void* address) {
  DS_BUFFER_ENTRY e{length, reinterpret_cast<uint64_t>(address)};
  std::memcpy(reinterpret_cast<unsigned char*>(list) + sizeof(DS_BUFFER_LIST) + i * sizeof e, &e, sizeof e);
}
// Appends an entry: count + 1, total + length. The caller owns the room.
inline void appendBufferEntry(DS_BUFFER_LIST* list, uint32_t length, const void* address) {
  setBufferEntry(list, list->count, length, address);
  list->count += 1;
  list->total += length;
}

// The same on a list whose room is known; entries beyond the room are
// neither read nor written.
template <uint32_t N>
inline DS_BUFFER_ENTRY bufferEntry(const DsBufferListOf<N>* list, uint32_t i) {
  return i < N ? list->entries[i] : DS_BUFFER_ENTRY{0, 0};
}
template <uint32_t N>
inline void setBufferEntry(DsBufferListOf<N>* list, uint32_t i, uint32_t length, const void* address) {
  if (i < N) list->entries[i] = DS_BUFFER_ENTRY{length, reinterpret_cast<uint64_t>(address)};
}
template <uint32_t N>
inline void appendBufferEntry(DsBufferListOf<N>* list, uint32_t length, const void* address) {
  if (list->count >= N) return;
  setBufferEntry(list, list->count, length, address);
  list->count += 1;
  list->total += length;
}

// Frames are at most this long in either direction.
constexpr uint32_t kMaxFrameBytes = 1u << 30;
constexpr uint32_t kFrameHeaderBytes = 40;

// The work order of one exchange. The virtual operations keep this order:
// isComplete, the destructor, getReplyBuffers.
class ZELCORE_API KaCoWorkOrder {
 public:
  KaCoWorkOrder();
  KaCoWorkOrder(const KaCoWorkOrder&) = delete;
  KaCoWorkOrder& operator=(const KaCoWorkOrder&) = delete;

  // Asked before and after each reply frame: true when nothing more is
  // awaited. The base answers whether a reply was delivered (replyFlag).
  virtual bool isComplete();
  virtual ~KaCoWorkOrder();
  // Asked once the header of a reply of *replyLength bytes has arrived
  // (the length in native order, header included): the buffers to receive
  // it into, in order. zelcore writes at most the smaller of the list's
  // total and the sum of its entry lengths; the first four bytes it writes
  // hold the length in native order, the rest is the reply as sent. Null
  // refuses the reply: zelcore then reads and drops it and the receive
  // answers `status` when set, else kRcReplyTooLarge. The base answers
  // replyList.
  virtual DS_BUFFER_LIST* getReplyBuffers(uint32_t* replyLength);

  uint32_t correlationId = 0;  // of the request being exchanged
  uint32_t status = 0;         // set by getReplyBuffers when it refuses
  uint8_t replyFlag = 0;       // set by zelcore when it delivered a reply
  DS_BUFFER_LIST* sendList = nullptr;
  DS_BUFFER_LIST* replyList = nullptr;
};

// Exclusive use of a conversation, re-entrant for the thread that holds it.
// A null conversation is ignored.
ZELCORE_API void beginExclusiveUse(Conversation* conversation);
ZELCORE_API void endExclusiveUse(Conversation* conversation);

// The next correlation id of the conversation (never 0).
ZELCORE_API uint32_t nextCorrelationId(Conversation* conversation);

// Bounds every send and receive of the conversation that starts from now
// on: each must end within `milliseconds` from now (or sooner, when the
// system's IoTimeout ends first); one that reaches the bound answers the
// caller's own `timeoutRc` and, like any deadline, closes the
// conversation. 0 milliseconds lifts the bound. A connect bounds the
// exchanges that follow its sign-on by what is left of its login timeout.
ZELCORE_API void boundExchanges(Conversation* conversation, uint32_t milliseconds, uint32_t timeoutRc);

// Writes the request of the send list (entries in order; their sum must be
// the list total, at least a header and at most kMaxFrameBytes). Every write
// has a deadline (the system's IoTimeout, or an earlier bound).
ZELCORE_API uint32_t send(Conversation* conversation, KaCoWorkOrder* order);
// Receives until order->isComplete() answers true (at once for a request
// without reply). A reply whose correlation id is not the work order's, or
// whose length is below the header or above kMaxFrameBytes, is a protocol
// error; after a protocol error, a deadline or a lost connection the
// conversation is closed and later calls answer kRcNotConnected.
ZELCORE_API uint32_t receive(Conversation* conversation, KaCoWorkOrder* order);

// Run-length compression with an escape byte: escape escape stands for one
// escape byte; escape, a byte c (not the escape) and a big-endian u32 N
// stand for N bytes c; every other byte stands for itself.
constexpr uint8_t kCompressEscape = 0x1B;
// *targetLength: room in, bytes written out. Answers kRcCompressNoGain when
// the result does not fit the room.
ZELCORE_API uint32_t compress(const void* source, uint32_t sourceLength, void* target, uint32_t* targetLength,
                              uint8_t escape);
// *targetLength: room in, bytes written out. Answers kRcCompressedMalformed
// for an escape without its bytes and for an expansion that does not fit
// the room; nothing is written beyond the room.
ZELCORE_API uint32_t decompress(const void* source, uint32_t sourceLength, void* target, uint32_t* targetLength,
                                uint8_t escape);

}  // namespace zelcore

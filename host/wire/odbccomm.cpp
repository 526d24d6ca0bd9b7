/*
 * Keeps the state of a conversation with the host: its setup from a connection, the buffers for
 * incoming replies and small queries to the system object. In a receive, getReplyBuffers supplies
 * the one buffer that the list can hold and isComplete tells whether it is there. Callbacks in
 * attachedReply, where set, replace these steps. Buffers given to keepSpareBuffer are used again
 * before new ones are allocated.
 */
#include "host/wire/odbccomm.h"

#include <chrono>
#include <cstring>
#include <new>

#include "core/trace.h"
#include "platform/zelcore_system.h"

odbcComm::odbcComm(odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag, HandleKind kind)
    : odbcObject(parent, lock, diag, kind), commLock_(&ownLock_) {}

// Takes the levels, CCSIDs and handles from the connection but none of its request or reply
// buffers. The conversation lock is shared by address, so the connection must outlive this object.
odbcComm::odbcComm(odbcComm& connection, odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag,
                   HandleKind kind)
    : odbcObject(parent, lock, diag, kind),
      serverLevel(connection.serverLevel),
      modLevel(connection.modLevel),
      jobCcsid(connection.jobCcsid),
      clientCodePage(connection.clientCodePage),
      jobCcsidWire(connection.jobCcsidWire),
      converters(connection.converters),
      compressionAllowed(connection.compressionAllowed),
      compressionUsable(connection.compressionUsable),
      unicodeMode(connection.unicodeMode),
      lastReceiveTick(connection.lastReceiveTick),
      commHandle(connection.commHandle),
      systemObject(connection.systemObject),
      serviceHandle(connection.serviceHandle),
      commLock_(&connection.conversationLock()) {}

odbcComm::~odbcComm() {
  delete[] heapBuffer;
  delete[] compressBuffer;
  for (SpareBuffer& b : spare_) delete[] b.data;
  // A reply buffer that never reached a reply (an exchange cut short).
  if (replyBuffers.count)
    delete[] reinterpret_cast<uint8_t*>(zelcore::bufferEntry(&replyBuffers, 0).address);
}

bool odbcComm::isComplete() {
  if (attachedReply.complete) return attachedReply.complete();
  // Without an expected reply there is nothing to wait for.
  if (!replyExpected) return true;
  return replyBuffers.count != 0 && zelcore::bufferEntry(&replyBuffers, 0).address != 0;
}

// On failure answers null and leaves the number in status.
DS_BUFFER_LIST* odbcComm::getReplyBuffers(uint32_t* replyLength) {
  if (attachedReply.buffers) return attachedReply.buffers(replyLength);
  uint32_t n = *replyLength;
  if (replyBuffers.count != 0) {
    // The list has room for one reply; a second one within one receive
    // has nowhere to go.
    TRACE_DETAIL("second reply in one receive: " << n);
    status = 30187;
    return nullptr;
  }
  // A reply of length 0 still gets one byte, so that its entry has a buffer address, which
  // isComplete tests.
  uint8_t* buffer = takeSpareBuffer(n ? n : 1);
  if (!buffer) buffer = new (std::nothrow) uint8_t[n ? n : 1];
  if (!buffer) {
    TRACE_DETAIL("too much data!: " << n);
    status = 30027;
    return nullptr;
  }
  // The entry records the reply length n, although a spare buffer may be larger.
  zelcore::appendBufferEntry(&replyBuffers, n, buffer);
  return &replyBuffers;
}

// Picks the smallest spare that is large enough: of 4000 and 9000 bytes, a request for 3000 gets
// the 4000. The slot is emptied and the caller owns the buffer.
uint8_t* odbcComm::takeSpareBuffer(uint64_t bytes) {
  SpareBuffer* best = nullptr;
  for (SpareBuffer& b : spare_)
    if (b.data && b.bytes >= bytes && (!best || b.bytes < best->bytes)) best = &b;
  if (!best) return nullptr;
  uint8_t* data = best->data;
  *best = SpareBuffer{};
  return data;
}

// Takes ownership of the buffer. It goes into an empty slot or replaces the smallest spare if it
// is larger: with 4000 and 9000 kept, 6000 replaces the 4000, while 3000 is freed at once.
void odbcComm::keepSpareBuffer(uint8_t* buffer, uint64_t bytes) {
  if (!buffer) return;
  SpareBuffer* slot = &spare_[0];
  for (SpareBuffer& b : spare_)
    if (!b.data || b.bytes < slot->bytes) slot = &b;
  if (slot->data && slot->bytes >= bytes) {
    delete[] buffer;
    return;
  }
  delete[] slot->data;
  *slot = SpareBuffer{buffer, bytes};
}

// The milliseconds are cut to 32 bits and wrap after about 49.7 days, so compare ticks by unsigned
// subtraction.
uint32_t tickCount() {
  using namespace std::chrono;
  return static_cast<uint32_t>(duration_cast<milliseconds>(steady_clock::now().time_since_epoch()).count());
}

bool commHasSystemObject(const odbcComm& comm) { return comm.systemObject != 0; }

void commReturnCodeText(const odbcComm&, uint32_t rc, BoundedStr& out) {
  char text[512];
  zelcore::rcText(rc, text, sizeof text);
  out.assign(text);
}

// Answers -1 both without a system object and when the query fails.
int commPromptMode(const odbcComm& comm) {
  int mode = -1;
  if (comm.systemObject == 0 || zelcore::getPromptMode(comm.systemObject, &mode) != 0) return -1;
  return mode;
}

// On false, out keeps its former text.
bool commIpAddress(const odbcComm& comm, BoundedStr& out) {
  char ip[zelcore::kIpAddressBytes];
  if (comm.systemObject == 0 || zelcore::getIpAddress(comm.systemObject, ip, sizeof ip) != 0) return false;
  out.assign(ip);
  return true;
}

const char* commPasswordSource(const odbcComm& comm) { return comm.passwordSource(); }

uint32_t commSystemName(const odbcComm& comm, BoundedStr& out) {
  out.clear();
  if (comm.systemObject == 0) return 0;
  // One more than the capacity, for the terminating null. The name is written straight into the
  // string's storage, so its length must be set afterwards.
  size_t size = static_cast<size_t>(out.capacity()) + 1;
  uint32_t rc = zelcore::getSystemName(comm.systemObject, out.data(), &size);
  if (rc == 0) out.setLength(std::strlen(out.text()));
  else out.clear();
  return rc;
}

// Without a system object the answer is 0 with an empty text, so 0 alone does not prove that there
// is a user.
uint32_t commSignedOnUser(const odbcComm& comm, BoundedStr& out) {
  out.clear();
  if (comm.systemObject == 0) return 0;
  char user[11] = {};
  uint32_t rc = zelcore::getSignedOnUser(comm.systemObject, user, sizeof user, nullptr, 0);
  if (rc == 0) out.assign(user);
  return rc;
}

bool commUnicodeSql(const odbcComm& comm) { return comm.unicodeMode != 0; }

// odbcComm: the host-conversation base of connections and statements.
//
// A connection owns the conversation, its lock, its converters and the host
// levels; a statement is built from its connection and copies the host
// values, sharing the connection's conversation, lock and converters but
// building its requests in a buffer of its own.
//
// odbcComm is also zelcore's work order: while zelcore receives a reply it
// asks the object (on the receiving thread) whether the reply is complete
// and for buffers of the reply's length. With a reply object attached
// (exchangeRequest) both questions go to that object.
#pragma once

#include <cstdint>
#include <functional>
#include <memory>

#include "core/odbcobj.h"
#include "core/strings.h"
#include "platform/zelcore_comm.h"
#include "platform/zelcore_lock.h"

struct CcsidConverters;

using zelcore::DS_BUFFER_LIST;

// What receives a reply in place of the conversation's own buffers while
// an exchangeRequest runs (a reply object of host/wire/odbcrqds.h): the
// reply side hands in its answers to zelcore's two questions, and the
// conversation passes the questions on. Empty when nothing is attached.
struct REPLY_RECEIVER {
  std::function<bool()> complete;
  std::function<DS_BUFFER_LIST*(uint32_t* replyLength)> buffers;
};

// The inline request area: requests up to this size are built without
// allocation.
constexpr size_t kInlineRequestBytes = 1028;

class odbcComm : public odbcObject, public zelcore::KaCoWorkOrder {
 public:
  // The connection form: owns its conversation lock.
  odbcComm(odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag, HandleKind kind);
  // The statement form: shares the connection's lock and copies its host
  // values.
  odbcComm(odbcComm& connection, odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag, HandleKind kind);
  // Frees the request buffer; closes nothing on the host.
  ~odbcComm() override;

  // The work order's callbacks.
  bool isComplete() override;
  DS_BUFFER_LIST* getReplyBuffers(uint32_t* replyLength) override;

  // Where the password of the connect in progress came from, for the
  // records of sign-on failures: never anything of the password itself.
  // The connection answers from its options record, a statement asks its
  // connection.
  virtual const char* passwordSource() const { return "not given"; }
  // What host errors read of a statement: the SQLCA of its last request
  // reply (its host SQLSTATE) and whether it is fetching a rowset from more
  // than one host block. A connection has neither.
  virtual const uint8_t* lastSqlca() const { return nullptr; }
  virtual bool fetchesAcrossBlocks() const { return false; }

  // The connection's lock: the exclusive use of the statement-id bitmap.
  // Exchanges take the conversation's exclusive use through zelcore.
  zelcore::ConversationLock& conversationLock() { return *commLock_; }

  // Host release level (10 x version + release) and modification level.
  uint8_t serverLevel = 0;
  uint8_t modLevel = 0;
  bool serverLevelAtLeast(uint8_t level) const { return serverLevel >= level; }
  bool modLevelAtLeast(uint8_t level) const { return modLevel >= level; }

  // The host statement id of a statement (2..65535), 1 for a connection;
  // written big-endian as the return and fill handle of requests.
  uint16_t hostStatementId = 0;

  // Code pages: the server job's CCSID (native, and in wire order in the
  // low 16 bits of jobCcsidWire, which the text writers copy into their
  // items), the client code page and the six converters between them and
  // UTF-16 (host/hostccsid.h). The converter set is shared with statements
  // made from this object and closed when its last user goes.
  uint32_t jobCcsid = 0;
  uint32_t clientCodePage = 0;
  uint32_t jobCcsidWire = 0;
  std::shared_ptr<CcsidConverters> converters;

  // The request being built (host/hostrequest.h): its header (the inline
  // area, the heap buffer, or after compression the compression buffer;
  // null after a send), the owned heap buffer and its size, the next free
  // byte, and the first failure of a writer, which keeps the request from
  // being sent. The heap and compression buffers stay for the next request
  // while they are small enough (hostrequest.cpp), so that a statement run
  // again and again does not allocate and fault in its pages every time.
  uint8_t* requestHeader = nullptr;
  uint8_t* heapBuffer = nullptr;
  uint8_t* writeCursor = nullptr;
  uint64_t heapSize = 0;
  uint8_t* compressBuffer = nullptr;
  uint64_t compressSize = 0;
  uint32_t requestFailure = 0;

  // Connection form only: message-text requests also ask for the
  // second-level text (connection attribute 2102).
  uint16_t secondLevelTexts = 0;

  uint8_t compressionAllowed = 1;  // AllowDataCompression, connection attribute 2106
  uint8_t replyExpected = 0;       // the request being built asks for a reply
  uint8_t compressionUsable = 0;   // host level 51 or higher
  uint8_t doubleByteLob = 0;       // LOB data of the next reply counts two-byte characters
  uint8_t levelUnset = 0;          // sign-on learned no host level
  uint8_t resetPass = 0;           // the server-attributes exchange is being repeated
  uint8_t levelChanged = 0;        // the server attributes gave another level than sign-on
  uint16_t unicodeMode = 0;        // 0 job CCSID, 1 UTF-16 as 13488, 2 UTF-16 as 1200
  uint32_t lastReceiveTick = 0;    // milliseconds (steady clock) at the last reply parsed
  uint32_t lastErrorClass = 0;     // of the last reply whose result was tested
  int32_t lastReturnCode = 0;

  alignas(8) uint8_t inlineRequest[kInlineRequestBytes] = {};

  // zelcore's handles, from the connection's sign-on; copied into statements.
  zelcore::Conversation* commHandle = nullptr;
  uint64_t systemObject = 0;
  uint64_t serviceHandle = 0;

  // Reply buffers kept for the next replies of this object, so that a
  // statement fetching block after block receives and expands into memory
  // it already has (recycleReply, host/wire/hostreply.h). A buffer taken
  // is the caller's (delete[]); one given back is kept, or freed when it is
  // smaller than what is kept.
  uint8_t* takeSpareBuffer(uint64_t bytes);
  void keepSpareBuffer(uint8_t* buffer, uint64_t bytes);

  // The reply object receiving during exchangeRequest.
  REPLY_RECEIVER attachedReply;
  // The list getReplyBuffers hands out when no reply object is attached.
  zelcore::DsBufferListOf<1> replyBuffers{};

 private:
  struct SpareBuffer {
    uint8_t* data = nullptr;
    uint64_t bytes = 0;
  };
  SpareBuffer spare_[2];
  zelcore::ConversationLock ownLock_;
  zelcore::ConversationLock* commLock_;
};

// Scope guard over a connection's (or statement's) conversation lock.
class CommLockGuard {
 public:
  explicit CommLockGuard(odbcComm& comm) : lock_(comm.conversationLock()) { lock_.begin(); }
  ~CommLockGuard() { lock_.end(); }
  CommLockGuard(const CommLockGuard&) = delete;
  CommLockGuard& operator=(const CommLockGuard&) = delete;

 private:
  zelcore::ConversationLock& lock_;
};

// Scope guard over the exclusive use of a conversation (zelcore's), held by
// every exchange from before its send until its reply is in.
class ExclusiveUseGuard {
 public:
  explicit ExclusiveUseGuard(zelcore::Conversation* conversation) : conversation_(conversation) {
    zelcore::beginExclusiveUse(conversation_);
  }
  ~ExclusiveUseGuard() { zelcore::endExclusiveUse(conversation_); }
  ExclusiveUseGuard(const ExclusiveUseGuard&) = delete;
  ExclusiveUseGuard& operator=(const ExclusiveUseGuard&) = delete;

 private:
  zelcore::Conversation* conversation_;
};

// The host's CCSIDs of UTF-16 data: 13488, and 1200 or 1202.
inline bool isUnicodeCcsid(uint32_t ccsid) { return ccsid == 13488; }
inline bool isUtf16Ccsid(uint32_t ccsid) { return ccsid == 1200 || ccsid == 1202; }

// Milliseconds of a steady clock, cut to 32 bits like a tick count.
uint32_t tickCount();

// What diagnostics need of a conversation's sign-on, for core-library
// return codes: whether a system object exists, the library's text of a
// return code, the prompt mode (-1 when unknown), the system's address and
// where the password of the connect in progress came from.
bool commHasSystemObject(const odbcComm& comm);
void commReturnCodeText(const odbcComm& comm, uint32_t rc, BoundedStr& out);
int commPromptMode(const odbcComm& comm);
bool commIpAddress(const odbcComm& comm, BoundedStr& out);
const char* commPasswordSource(const odbcComm& comm);

// What SQLGetInfo asks of the conversation's sign-on: the system's host
// name and the signed-on user (0, or a core-library return code), and
// whether statement text goes to the host as Unicode.
uint32_t commSystemName(const odbcComm& comm, BoundedStr& out);
uint32_t commSignedOnUser(const odbcComm& comm, BoundedStr& out);
bool commUnicodeSql(const odbcComm& comm);

// The conversation of a connection or statement that a diagnostics list
// names as a handle object (its connection, statement or conversion owner).
inline odbcComm* asConversation(odbcObject* object) { return static_cast<odbcComm*>(object); }

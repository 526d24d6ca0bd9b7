// XA registration of resource-manager ids and the verbs on their
// conversations.
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/zelcore_xa.h"
#include "zelcore/conversation.h"
#include "zelcore/sysref.h"
#include "zelcore/xareg.h"
#include "zelcore/xawire.h"

namespace zelcore {

namespace {

// Keeps a process-wide table from rmid to system object and carries XA requests for those ids over
// the system's conversation. A verb looks up the rmid, takes hold of the conversation and runs one
// request and reply through exchange, whose outcome becomes an XA return code. Registration
// reserves the rmid, sends the options without the table lock and then marks the entry ready;
// until then verbs treat it as absent. The open-string functions write a registration as text and
// decode its values again.
struct Registration {
  SystemHandle system = 0;
  XA_OPEN_OPTIONS options{};
  bool ready = false;       // false while its first open is on the wire
  bool switchOpen = false;  // opened through the switch's xa_open
  bool switchOwned = false; // xa_open created the system object
};

struct Registry {
  std::mutex lock;
  std::unordered_map<int32_t, Registration> rms;
};

Registry& registry() {
  // The object is never deleted, so a call made while static destructors run still finds a valid
  // mutex and map.
  static Registry* r = new Registry;  // lives to the end of the process
  return *r;
}

// The system object of a ready registration; 0 when there is none.
SystemHandle systemOf(int32_t rmid) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.rms.find(rmid);
  // The handle is copied out under the lock, which is released before the caller starts an
  // exchange, so the entry may be gone by then.
  return it != r.rms.end() && it->second.ready ? it->second.system : 0;
}

// The exclusive use of a conversation for one exchange.
class ExclusiveUse {
 public:
  // Tying the end to the destructor releases the conversation on each return path of exchange.
  explicit ExclusiveUse(Conversation& c) : c_(c) { c_.exclusive.begin(); }
  ~ExclusiveUse() { c_.exclusive.end(); }
  ExclusiveUse(const ExclusiveUse&) = delete;
  ExclusiveUse& operator=(const ExclusiveUse&) = delete;

 private:
  Conversation& c_;
};

// How an exchange went, before its reply is read for a result.
enum class Exchange { Ok, Lost, Refused, Malformed };

// One request and its reply on the conversation.
Exchange exchange(Conversation& c, xawire::XaRequest request, size_t maxXids, xawire::XaReply* reply) {
  ExclusiveUse use(c);
  // Tested only once the exclusive use has begun, because the exchange that held it before may
  // have failed the conversation in the meantime.
  if (!c.connected.load(std::memory_order_acquire)) return Exchange::Lost;
  request.correlation = c.next();
  std::vector<uint8_t> bytes = xawire::buildRequest(request);
  // One deadline covers both the write and the read, so the wait for the reply gets only what the
  // write left over.
  Deadline deadline = deadlineIn(c.ioTimeoutSeconds);
  // After a failed write the host may hold part of a request. The conversation is failed so that
  // no later request follows those bytes; the failed reads below are treated alike.
  if (writeFrame(c, bytes, deadline, kRcDeadline) != 0) {
    c.fail();
    return Exchange::Lost;
  }
  Frame frame;
  // The size limit for the reply grows with the number of XIDs the caller can take.
  uint32_t most = static_cast<uint32_t>(xawire::maxReplyBytes(static_cast<uint32_t>(maxXids)));
  uint32_t rc = readFrame(c, frame, most, deadline, kRcDeadline);
  if (rc == kRcProtocol) {
    c.fail();
    return Exchange::Malformed;
  }
  if (rc) {
    c.fail();
    return Exchange::Lost;
  }
  // The parser wants header and body as one contiguous run of bytes, so the two are joined first.
  std::vector<uint8_t> whole(frame.header, frame.header + kFrameHeaderBytes);
  whole.insert(whole.end(), frame.body.begin(), frame.body.end());
  switch (xawire::parseReply(whole.data(), whole.size(), request.requestId, request.correlation, maxXids, reply)) {
    case xawire::ReplyStatus::Ok: return Exchange::Ok;
    case xawire::ReplyStatus::NotServed: return Exchange::Refused;
    case xawire::ReplyStatus::Malformed: return Exchange::Malformed;
    // The one parse outcome that also fails the conversation: replies no longer line up with
    // requests, so a later exchange could take the wrong one. NotServed and Malformed return above
    // and leave it connected.
    case xawire::ReplyStatus::OutOfStep: break;
  }
  c.fail();
  return Exchange::Malformed;
}

// A verb of a registered rmid, as X/Open answers it.
int32_t runVerb(uint16_t requestId, int32_t rmid, const XID* xid, uint32_t flags, const uint32_t* count,
                xawire::XaReply* reply) {
  // Recover names no transaction, so it alone may come without an XID. For the rest, a missing XID
  // or bad lengths are refused before anything is sent.
  if (requestId != xawire::kReqRecover && (!xid || !xidLengthsValid(xid->gtrid_length, xid->bqual_length)))
    return XAER_INVAL;
  SystemHandle system = systemOf(rmid);
  if (!system) return XAER_INVAL;
  // The shared pointer keeps the conversation object alive through the exchange, even if another
  // thread lets go of it.
  std::shared_ptr<Conversation> c = heldConversation(system);
  if (!c) return XAER_RMFAIL;
  xawire::XaRequest request;
  request.requestId = requestId;
  request.xid = requestId == xawire::kReqRecover ? nullptr : xid;
  request.flags = &flags;
  request.count = count;
  // The count is null except for recover, so the other verbs allow for no XIDs in the reply. A
  // lost connection becomes XAER_RMFAIL, while a refused or malformed exchange becomes XAER_RMERR.
  switch (exchange(*c, request, count ? *count : 0, reply)) {
    case Exchange::Ok: return reply->result;
    case Exchange::Lost: return XAER_RMFAIL;
    case Exchange::Refused:
    case Exchange::Malformed: break;
  }
  return XAER_RMERR;
}

int32_t verb(uint16_t requestId, XID* xid, int32_t rmid, uint32_t flags) {
  xawire::XaReply reply;
  return runVerb(requestId, rmid, xid, flags, nullptr, &reply);
}

// Sends the options on the system's conversation: 0, or why not.
uint32_t sendOptions(SystemHandle system, const XA_OPEN_OPTIONS& options) {
  std::shared_ptr<Conversation> c = heldConversation(system);
  if (!c) return kRcInvalidHandle;
  xawire::XaRequest request;
  request.requestId = xawire::kReqOpen;
  request.options = &options;
  xawire::XaReply reply;
  switch (exchange(*c, request, 0, &reply)) {
    // A completed exchange can still carry a result other than XA_OK, which counts as a refusal of
    // the options.
    case Exchange::Ok: return reply.result == XA_OK ? 0 : kRcXaOptionsRefused;
    case Exchange::Lost: return kRcNotConnected;
    case Exchange::Refused: return kRcXaOptionsRefused;
    case Exchange::Malformed: break;
  }
  return kRcProtocol;
}

std::string textOf(uint32_t (*get)(SystemHandle, char*, size_t), SystemHandle system, size_t capacity) {
  // The getter writes into a zero-filled buffer that is then cut at its first NUL. A failing
  // getter gives an empty string, which the caller does not tell apart from an empty name.
  std::string buffer(capacity, '\0');
  if (get(system, buffer.data(), buffer.size()) != 0) return {};
  buffer.resize(std::strlen(buffer.c_str()));
  return buffer;
}

// Leaves out the getter's second buffer so that it fits the function-pointer type textOf takes.
uint32_t signedOnUserOf(SystemHandle system, char* out, size_t capacity) {
  return getSignedOnUser(system, out, capacity, nullptr, 0);
}

uint32_t systemNameOf(SystemHandle system, char* out, size_t capacity) {
  size_t size = capacity;
  return getSystemName(system, out, &size);
}

// Builds the open string, reserves the rmid under the lock, sends the options unlocked, then
// finishes under the lock again. openString is written only on success and needs room for
// kXaOpenStringChars characters and a NUL.
uint32_t registerOnSystem(int32_t rmid, SystemHandle system, const XA_OPEN_OPTIONS& options, char* openString) {
  std::shared_ptr<Conversation> c = heldConversation(system);
  if (!c) return kRcInvalidHandle;
  if (!c->connected.load(std::memory_order_acquire)) return kRcNotConnected;
  std::string name = textOf(systemNameOf, system, kSystemNameBytes);
  std::string user = textOf(signedOnUserOf, system, kUserIdBytes);
  std::string text;
  // Built before the rmid is reserved, so a string that is too long fails with the table untouched
  // and nothing sent.
  if (!buildOpenString(rmid, name, user, options, &text)) return kRcXaOpenStringTooLong;

  Registry& r = registry();
  bool fresh = false;
  {
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.rms.find(rmid);
    // A registration whose system object is gone (deleted without its id
    // being forgotten) is stale: the id is free again.
    if (it != r.rms.end() && it->second.ready && it->second.system != system &&
        !heldConversation(it->second.system)) {
      r.rms.erase(it);
      it = r.rms.end();
    }
    if (it != r.rms.end()) {
      // Registering an rmid again on the same system is allowed and sends the options anew.
      // Another system, or an entry whose first open is still under way, is refused.
      if (it->second.system != system || !it->second.ready) return kRcXaRmidInUse;
    } else {
      Registration reg;
      reg.system = system;
      // The entry goes in with ready false, which holds the rmid against other registrations while
      // the lock is released.
      r.rms.emplace(rmid, reg);
      fresh = true;
    }
  }
  // Sent without the table lock, so a slow host does not hold up work on other rmids.
  uint32_t rc = sendOptions(system, options);
  std::lock_guard<std::mutex> guard(r.lock);
  // Looked up afresh, because the entry may have been erased while the lock was free and the
  // earlier iterator would then be invalid.
  auto it = r.rms.find(rmid);
  if (rc) {
    // Takes back only the reservation this call made. When a repeated registration fails, the
    // earlier ready entry stays with its former options.
    if (fresh && it != r.rms.end() && it->second.system == system && !it->second.ready) r.rms.erase(it);
    return rc;
  }
  if (it == r.rms.end() || it->second.system != system) return kRcXaRmidInUse;  // forgotten meanwhile
  it->second.options = options;
  it->second.ready = true;
  std::memcpy(openString, text.c_str(), text.size() + 1);
  return 0;
}

uint32_t changeOptions(int32_t rmid, const XA_OPEN_OPTIONS& options) {
  SystemHandle system = systemOf(rmid);
  if (!system) return kRcXaNotRegistered;
  uint32_t rc = sendOptions(system, options);
  if (rc) return rc;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.rms.find(rmid);
  // The rmid may have been forgotten or moved to another system during the exchange. The options
  // are then not stored, yet the answer is still 0 because the host accepted them.
  if (it != r.rms.end() && it->second.system == system) it->second.options = options;
  return 0;
}

// A slash separates pieces, an equals sign ends a key and a percent sign starts an escape, so none
// may appear raw in a value. Control characters are escaped too; bytes from 0x80 up pass
// unchanged.
bool needsEncoding(unsigned char c) { return c == '/' || c == '=' || c == '%' || c < 0x20 || c == 0x7F; }

int hexValue(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  return -1;
}

}  // namespace

// --- Registration -------------------------------------------------------------

uint32_t zelXaRegister(int32_t rmid, SystemHandle system, int kind, const XA_OPEN_OPTIONS* options,
                       char* openString) {
  if (!options) return kRcInvalidArgument;
  if (kind == kXaRegisterOnSystem) {
    if (!system || !openString) return kRcInvalidArgument;
    return registerOnSystem(rmid, system, *options, openString);
  }
  if (kind == kXaChangeOptions) {
    // A change finds its system through the rmid, so passing a handle or a buffer as well is
    // refused.
    if (system || openString) return kRcInvalidArgument;
    return changeOptions(rmid, *options);
  }
  return kRcInvalidArgument;
}

void zelXaForget(int32_t rmid, SystemHandle system) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.rms.find(rmid);
  // An entry still waiting for its first open is left alone, since registerOnSystem will complete
  // or remove it. The system must match, so a late call cannot drop a newer registration on
  // another system.
  if (it != r.rms.end() && it->second.ready && it->second.system == system) r.rms.erase(it);
}

// --- Verbs --------------------------------------------------------------------

int32_t zelXA_start(XID* xid, int32_t rmid, uint32_t flags) { return verb(xawire::kReqStart, xid, rmid, flags); }
int32_t zelXA_end(XID* xid, int32_t rmid, uint32_t flags) { return verb(xawire::kReqEnd, xid, rmid, flags); }
int32_t zelXA_prepare(XID* xid, int32_t rmid, uint32_t flags) {
  return verb(xawire::kReqPrepare, xid, rmid, flags);
}
int32_t zelXA_commit(XID* xid, int32_t rmid, uint32_t flags) { return verb(xawire::kReqCommit, xid, rmid, flags); }
int32_t zelXA_rollback(XID* xid, int32_t rmid, uint32_t flags) {
  return verb(xawire::kReqRollback, xid, rmid, flags);
}
int32_t zelXA_forget(XID* xid, int32_t rmid, uint32_t flags) { return verb(xawire::kReqForget, xid, rmid, flags); }

int32_t zelXA_recover(XID* xids, int32_t count, int32_t rmid, uint32_t flags) {
  if (count < 0 || (count > 0 && !xids)) return XAER_INVAL;
  // This number goes out in the request and also limits the XIDs the parser is told to accept;
  // xids needs room for that many.
  uint32_t asked = static_cast<uint32_t>(count);
  xawire::XaReply reply;
  int32_t result = runVerb(xawire::kReqRecover, rmid, nullptr, flags, &asked, &reply);
  // Success is reported as a number of XIDs, so a positive result code would be mistaken for a
  // count and becomes XAER_RMERR instead.
  if (result != XA_OK) return result < 0 ? result : XAER_RMERR;
  for (size_t i = 0; i < reply.xids.size(); ++i) xids[i] = reply.xids[i];
  return static_cast<int32_t>(reply.xids.size());
}

// --- What the switch keeps of a registration ----------------------------------

SwitchUse switchUse(int32_t rmid) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.rms.find(rmid);
  if (it == r.rms.end() || !it->second.ready) return SwitchUse::None;
  return it->second.switchOpen ? SwitchUse::Open : SwitchUse::NotOpen;
}

bool bindSwitch(int32_t rmid) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.rms.find(rmid);
  if (it == r.rms.end() || !it->second.ready) return false;
  it->second.switchOpen = true;
  return true;
}

void adoptForSwitch(int32_t rmid) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.rms.find(rmid);
  if (it == r.rms.end()) return;
  it->second.switchOpen = true;
  // From here on closeSwitch gives the handle back for deletion instead of just clearing
  // switchOpen.
  it->second.switchOwned = true;
}

// Hands the handle to the caller rather than deleting it, so the deletion runs outside the
// registry lock. An unknown or not yet ready rmid also answers 0.
SystemHandle closeSwitch(int32_t rmid) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.rms.find(rmid);
  if (it == r.rms.end() || !it->second.ready) return 0;
  if (!it->second.switchOwned) {
    it->second.switchOpen = false;
    return 0;
  }
  SystemHandle system = it->second.system;
  r.rms.erase(it);
  return system;
}

// --- Open strings -------------------------------------------------------------

std::string encodeOpenValue(const std::string& value) {
  static const char kHex[] = "0123456789ABCDEF";
  std::string out;
  // Reading the bytes as unsigned keeps c >> 4 within 0 to 15 for bytes of 0x80 and above. A
  // slash, 0x2F, comes out as %2F.
  for (unsigned char c : value) {
    if (needsEncoding(c)) {
      out += '%';
      out += kHex[c >> 4];
      out += kHex[c & 15];
    } else {
      out += static_cast<char>(c);
    }
  }
  return out;
}

// On a bad escape the answer is false and out keeps what was decoded so far, so callers must not
// use it then.
bool decodeOpenValue(const std::string& text, std::string* out) {
  out->clear();
  for (size_t i = 0; i < text.size(); ++i) {
    if (text[i] != '%') {
      *out += text[i];
      continue;
    }
    // An escape needs two digits after the percent sign. For "%4" the test is 0 + 2 >= 2 and fails
    // the text; "%2F" has size 3, passes, and gives 2 * 16 + 15 = 47, the slash.
    if (i + 2 >= text.size()) return false;
    int hi = hexValue(text[i + 1]), lo = hexValue(text[i + 2]);
    if (hi < 0 || lo < 0) return false;
    *out += static_cast<char>(hi * 16 + lo);
    i += 2;
  }
  return true;
}

// Rmid 7, system "A/B", user "ME" and a lock timeout of 30 give
// ZELXA/RMID=7/SYS=A%2FB/USER=ME/LKTO=30. Options whose mask bit is clear are left out.
bool buildOpenString(int32_t rmid, const std::string& system, const std::string& user,
                     const XA_OPEN_OPTIONS& options, std::string* out) {
  std::string s = "ZELXA/RMID=" + std::to_string(rmid) + "/SYS=" + encodeOpenValue(system) +
                  "/USER=" + encodeOpenValue(user);
  if (options.mask & kXaOptRdbName) {
    // The length is bounded, so a name that fills its array without a NUL is not read past the
    // end.
    std::string rdb(options.rdbName, strnlen(options.rdbName, sizeof options.rdbName - 1));
    s += "/RDB=" + encodeOpenValue(rdb);
  }
  if (options.mask & kXaOptTransactionTimeout) s += "/TXTO=" + std::to_string(options.transactionTimeout);
  if (options.mask & kXaOptLockTimeout) s += "/LKTO=" + std::to_string(options.lockTimeout);
  if (options.mask & kXaOptLooselyCoupled) s += "/LCS=1";
  // The limit counts characters without the closing NUL, and out stays unchanged when it is
  // exceeded.
  if (s.size() > kXaOpenStringChars) return false;
  *out = std::move(s);
  return true;
}

}  // namespace zelcore

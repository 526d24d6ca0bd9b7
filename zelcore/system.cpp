// System objects, their handles and the sign-on settings.
#include <openssl/crypto.h>

#include <algorithm>
#include <atomic>
#include <cctype>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <mutex>
#include <string>
#include <unordered_map>

#include "platform/zelcore_comm.h"
#include "platform/zelcore_conv.h"
#include "platform/zelcore_system.h"
#include "platform/zelcore_xa.h"
#include "zelcore/config.h"
#include "zelcore/conversation.h"
#include "zelcore/signon.h"
#include "zelcore/sysref.h"

namespace zelcore {

namespace {

constexpr uint16_t kDefaultPort = 9470;
constexpr uint32_t kDefaultLoginTimeout = 30;
constexpr uint32_t kDefaultIoTimeout = 600;
// The setters refuse a longer id. connectLocked checks again because an id typed into the prompt
// hook does not pass through them.
constexpr size_t kMaxUserId = 10;
constexpr uint16_t kDefaultHostCcsid = 37;

// A secret text kept inside a system object; wiped whenever it changes and
// when the object goes.
class SecretText {
 public:
  ~SecretText() { clear(); }
  void clear() {
    // The whole buffer is zeroed, not just length_ bytes. assign copies no ending zero and relies
    // on this one, so data() can be read as a C string.
    OPENSSL_cleanse(bytes_, sizeof bytes_);
    length_ = 0;
  }
  // False (and cleared) when the text does not fit.
  bool assign(const char* text) {
    // The old bytes are gone before text is read, so text must not point into this object's own
    // buffer.
    clear();
    // Null stands for "no secret" and succeeds. A null new password therefore withdraws one that
    // was set earlier.
    if (!text) return true;
    size_t n = std::strlen(text);
    if (n >= sizeof bytes_) return false;
    std::memcpy(bytes_, text, n);
    length_ = n;
    return true;
  }
  bool empty() const { return length_ == 0; }
  const char* data() const { return bytes_; }
  size_t length() const { return length_; }

 private:
  char bytes_[kPasswordBytes] = {};
  size_t length_ = 0;
};

// The registry holds one reference while the handle is valid; running calls and held conversations
// hold others, so the object can outlive its handle. The settings are read at the next connect and
// do not change a connection that is already open.
struct SystemObject {
  std::mutex lock;  // one operation on the object at a time
  std::string name;
  TransportTarget target;
  uint32_t ioTimeout = kDefaultIoTimeout;
  bool keyCache = true;  // [Signon] KeyCache of the configuration

  std::string userId;
  SecretText password;
  SecretText newPassword;
  std::string defaultUser;
  int signonMode = kSignonGivenUser;
  int promptMode = kPromptIfNeeded;
  // 0 selects kDefaultLoginTimeout in connectLocked.
  uint32_t loginTimeout = 0;

  Conversation conversation;
  // Set by connectLocked and cleared by disconnectLocked. A failed echo in testService leaves it
  // alone, so it says that the sign-on facts below can be read, not that the connection still
  // lives.
  bool signedOn = false;
  std::string signedOnUser;
  uint32_t hostVersion = 0;
  uint8_t jobIdentity[kJobIdentityBytes] = {};
};

// The lock guards every field here. Lock order is the object's lock first, then this one, as in
// connectLocked and prompt. Code holding this lock must not wait for an object's lock, or two
// threads can block each other for good; deleteSystemObject leaves its registry block before it
// locks the object.
struct Registry {
  std::mutex lock;
  std::unordered_map<uint64_t, std::shared_ptr<SystemObject>> systems;
  // Filled by each successful connect and kept after the system object is deleted; the latest
  // connect under a name wins.
  std::unordered_map<std::string, uint16_t> hostCcsids;  // by upper-cased system name
  // Handles are never reused, so a stale handle is refused instead of
  // reaching another object. They start high so that their low 32 bits
  // alone (all some callers keep) still tell them apart.
  uint64_t nextHandle = 0x5A000001;
  PromptHook hook = nullptr;
  void* hookContext = nullptr;
};

Registry& registry() {
  // Because it is never destroyed, calls made while static destructors run at exit still find a
  // working mutex and map.
  static Registry* r = new Registry;  // lives to the end of the process
  return *r;
}

// Returns its own reference, so the object stays valid after the registry lock is dropped, even if
// another thread deletes the handle meanwhile.
std::shared_ptr<SystemObject> findSystem(SystemHandle h) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  auto it = r.systems.find(h);
  return it == r.systems.end() ? nullptr : it->second;
}

// A service handle is its system's handle with a tag: it names the same
// object for as long as the object lives, also after it was released (a
// caller may obtain a handle, keep its value and release it at once).
constexpr uint64_t kServiceTag = uint64_t{1} << 48;

// System handle 0x5A000001 has service handle 0x100005A000001. A plain system handle lacks the tag
// and is refused here; a tagged one passed as a system handle is not in the map.
std::shared_ptr<SystemObject> findService(ServiceHandle h) {
  if (!(h & kServiceTag)) return nullptr;
  return findSystem(h & ~kServiceTag);
}

// Changes ASCII letters only and ignores the locale. connectLocked and hostCcsidOf both build
// their map key with it, so "prod" and "PROD" reach the same entry.
std::string upper(std::string s) {
  for (char& c : s)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return s;
}

// The limit of five characters keeps v at 99999 or less, so it cannot overflow before the range
// check; "70000" gets that far and is refused. *port is written only on success.
bool parsePort(const std::string& text, uint16_t* port) {
  if (text.empty() || text.size() > 5) return false;
  unsigned v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<unsigned>(c - '0');
  }
  if (v == 0 || v > 65535) return false;
  *port = static_cast<uint16_t>(v);
  return true;
}

// Anything but a whole number from 1 to 86400 gives the fallback: "90" is 90, while "90s", "0" and
// "-5" (which strtoul wraps to a huge value) are not taken.
uint32_t parseSeconds(const std::string& text, uint32_t fallback) {
  if (text.empty()) return fallback;
  char* end = nullptr;
  unsigned long v = std::strtoul(text.c_str(), &end, 10);
  if (*end || v == 0 || v > 86400) return fallback;
  return static_cast<uint32_t>(v);
}

// host, host:port, [v6] or [v6]:port; a bare IPv6 address has several ':'.
bool parseAddress(const std::string& text, std::string* host, uint16_t* port) {
  *port = kDefaultPort;
  if (text.empty()) return false;
  if (text[0] == '[') {
    size_t close = text.find(']');
    // "[]" names no host.
    if (close == std::string::npos || close == 1) return false;
    *host = text.substr(1, close - 1);
    if (close + 1 == text.size()) return true;
    // Only a colon and a valid port may follow the bracket: "[::1]:9471" gives host "::1" and port
    // 9471, while "[::1]x" is refused.
    return text[close + 1] == ':' && parsePort(text.substr(close + 2), port);
  }
  size_t colon = text.find(':');
  if (colon == std::string::npos || text.find(':', colon + 1) != std::string::npos) {
    *host = text;
    return true;
  }
  *host = text.substr(0, colon);
  // Both parts are required once there is a single colon, so ":9470" and "host:" are refused.
  return !host->empty() && parsePort(text.substr(colon + 1), port);
}

// Two lists instead of one and its negation: an empty or unlisted value such as "TRUE" is neither,
// so Secure stays off and KeyCache stays on.
bool truthy(const std::string& v) { return v == "1" || v == "yes" || v == "Yes" || v == "YES" || v == "true"; }
bool falsy(const std::string& v) { return v == "0" || v == "no" || v == "No" || v == "NO" || v == "false"; }

// Cuts by bytes and leaves room for the ending zero: "ADMIN" into 4 bytes becomes "ADM".
void copyText(const std::string& text, char* out, size_t capacity) {
  if (!out || capacity == 0) return;
  size_t n = std::min(text.size(), capacity - 1);
  std::memcpy(out, text.data(), n);
  out[n] = 0;
}

// Asks the prompt hook for credentials; the password buffer is wiped here.
uint32_t prompt(SystemObject& s) {
  // The hook is copied under the registry lock but called without it, so a slow dialog does not
  // hold up other systems. The lock of this object stays held during the call, so the hook must
  // not call functions that lock the same system; the mutex is not recursive.
  PromptHook hook;
  void* context;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    hook = r.hook;
    context = r.hookContext;
  }
  // No hook is not an error here; connectLocked then reports whichever of user ID or password is
  // missing.
  if (!hook) return 0;
  char user[kUserIdBytes];
  copyText(s.userId, user, sizeof user);
  char pwd[kPasswordBytes] = {};
  uint32_t rc = hook(context, s.name.c_str(), user, sizeof user, pwd, sizeof pwd);
  // The hook wrote into these buffers, so the ending zeros are set again before either is read as
  // a C string.
  user[sizeof user - 1] = 0;
  pwd[sizeof pwd - 1] = 0;
  if (rc == 0) {
    s.userId = user;
    // An empty password keeps the stored one, so a user can confirm just the ID. The assign cannot
    // fail, since pwd is as large as the secret's own buffer.
    if (pwd[0]) s.password.assign(pwd);
  }
  OPENSSL_cleanse(pwd, sizeof pwd);
  // Whatever nonzero code the hook gives, the caller sees a cancelled prompt, and the stored
  // credentials are unchanged.
  return rc == 0 ? 0 : kRcPromptCancelled;
}

// The caller holds s.lock. Local checks and the prompt come first, so those refusals happen before
// the transport is opened. An object that is already connected returns 0 at once, without looking
// at settings changed since.
uint32_t connectLocked(SystemObject& s) {
  if (s.conversation.connected.load()) return 0;
  if (s.signonMode == kSignonSingleSignOn) return kRcSingleSignOnUnavailable;
  // The default fills in only for an empty ID, and it is stored, so later connects find it in
  // userId.
  if (s.signonMode == kSignonDefaultUser && s.userId.empty()) s.userId = s.defaultUser;

  bool missing = s.userId.empty() || s.password.empty();
  // kPromptNever wins over kSignonPromptAlways. With kPromptIfNeeded, a user ID without a password
  // is enough to ask.
  bool ask = s.promptMode == kPromptAlways || (s.promptMode == kPromptIfNeeded && missing) ||
             (s.signonMode == kSignonPromptAlways && s.promptMode != kPromptNever);
  if (ask) {
    uint32_t rc = prompt(s);
    if (rc) return rc;
  }
  if (s.userId.empty()) return kRcUserIdMissing;
  if (s.password.empty()) return kRcPasswordMissing;
  if (s.userId.size() > kMaxUserId) return kRcUnknownUser;
  // A new password travels only inside TLS; refused before anything is sent.
  if (!s.newPassword.empty() && !s.target.secure) return kRcNewPasswordRefused;

  // One deadline covers both opening the transport and signing on: if connecting takes 20 of 30
  // seconds, 10 are left for the exchange. It starts after the prompt, so typing time does not
  // count.
  Deadline deadline = deadlineIn(s.loginTimeout ? s.loginTimeout : kDefaultLoginTimeout);
  uint32_t rc = s.conversation.transport.open(s.target, deadline);
  if (rc) return rc;

  SignonInput in;
  // The key cache compares names exactly, so one spelling lets "joe" and "JOE" share an entry.
  in.system = upper(s.name);
  in.user = upper(s.userId);
  in.keyCache = s.keyCache;
  // These pointers borrow the object's buffers. They hold through runSignon because the setters
  // need s.lock to change them.
  in.password = s.password.data();
  in.passwordLength = s.password.length();
  in.newPassword = s.newPassword.data();
  in.newPasswordLength = s.newPassword.length();
  SignonResult result;
  rc = runSignon(s.conversation, in, deadline, &result);
  if (rc) {
    // The passwords stay stored, so a retry sends a pending new password again.
    s.conversation.transport.close();
    return rc;
  }
  if (!s.newPassword.empty()) {
    // From now on the new password is the password.
    s.password.assign(s.newPassword.data());
    // Must follow the copy, which reads this buffer. If it stayed filled, the next connect would
    // ask the host for another password change.
    s.newPassword.clear();
  }
  s.signedOn = true;
  s.signedOnUser = result.user.substr(0, kMaxUserId);
  s.hostVersion = result.hostVersion;
  std::memcpy(s.jobIdentity, result.jobIdentity, sizeof s.jobIdentity);
  s.conversation.ioTimeoutSeconds = s.ioTimeout;
  // Stored after the fields above, with release order: a thread that holds the conversation
  // without s.lock and reads true here also sees ioTimeoutSeconds and the opened transport.
  s.conversation.connected.store(true, std::memory_order_release);
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.hostCcsids[upper(s.name)] = result.hostCcsid;
  return 0;
}

// The caller holds s.lock. Also works on an object that never connected, which skips the sign-off.
void disconnectLocked(SystemObject& s) {
  if (s.conversation.connected.load()) {
    // Keeps the sign-off frame out of the middle of another thread's exchange. Its result is
    // ignored because the connection is given up either way, and the deadline limits the write to
    // two seconds.
    s.conversation.exclusive.begin();
    sendSignoff(s.conversation, deadlineIn(2));
    s.conversation.exclusive.end();
  }
  s.conversation.fail();
  // signedOnUser and jobIdentity keep their old values; their readers check this flag first.
  s.signedOn = false;
  s.hostVersion = 0;
}

struct Code {
  uint32_t rc;
  const char* text;
};

constexpr Code kTexts[] = {
    {0, "The operation completed successfully."},
    {kRcUnknownUser, "The user ID is not known to the host."},
    {kRcWrongPassword, "The password is not correct for the user ID."},
    {kRcPasswordExpired, "The password has expired."},
    {kRcUserDisabled, "The user ID is disabled."},
    {kRcUserIdMissing, "No user ID was given."},
    {kRcPasswordMissing, "No password was given."},
    {kRcNewPasswordRefused, "The new password was refused (it is accepted only over a secure connection)."},
    {kRcSingleSignOnUnavailable, "Single sign-on is not available on this platform."},
    {kRcPromptCancelled, "The prompt for the user ID and password was cancelled."},
    {kRcHostNotFound, "The host name could not be found."},
    {kRcTlsHandshake, "The secure connection could not be set up (TLS handshake failed)."},
    {kRcCertificate, "The host's certificate could not be verified."},
    {kRcConnectionLost, "The connection to the host was lost."},
    {kRcProtocol, "The host sent data that does not follow the protocol."},
    {kRcDeadline, "The host did not answer in time."},
    {kRcHostNotProven, "The host could not prove that it holds the user's verifier."},
    {kRcReplyTooLarge, "A reply was larger than the buffers offered for it."},
    {kRcConnectTimeout, "The login timeout expired while connecting to the host."},
    {kRcSignonTimeout, "The login timeout expired during sign-on."},
    {kRcInvalidHandle, "The system or service handle is not valid."},
    {kRcInvalidArgument, "A system name, mode or value is not valid."},
    {kRcNotConnected, "The database service is not connected."},
    {kRcCompressNoGain, "The data did not fit the room for its compressed form."},
    {kRcCompressedMalformed, "Compressed data could not be expanded."},
    {kConvFailed, "A CCSID converter could not run."},
    {kRcXaRmidInUse, "The XA resource manager id is registered for another connection."},
    {kRcXaNotRegistered, "The XA resource manager id is not registered."},
    {kRcXaOptionsRefused, "The host refused the XA open options."},
    {kRcXaOpenStringTooLong, "The XA open string would be too long."},
    {kRcNoDatabaseService, "The host is reachable but its database service is not available."},
    {kRcConnectionRefused, "The host refused the connection."},
};

}  // namespace

// --- Objects and handles -----------------------------------------------------

uint32_t createSystemObject(const char* systemName, SystemHandle* out) {
  if (!out) return kRcInvalidArgument;
  *out = 0;
  // *out is already 0, so a refusal from here on leaves no handle behind. The length test uses >=
  // because the ending zero needs a byte too.
  if (!systemName || !*systemName || std::strlen(systemName) >= kSystemNameBytes) return kRcInvalidArgument;
  auto s = std::make_shared<SystemObject>();
  s->name = systemName;
  ConfigFile cfg = loadConfig();
  s->keyCache = !falsy(cfg.value("Signon", "KeyCache"));
  std::string section = "System " + s->name;
  std::string address = s->name;
  // With a section, the port comes from its Port key alone: "Address = h:5000" without Port
  // connects to 9470, though the address must still parse. Without a section the system name
  // itself is the address and may carry a port. A bad Port refuses the object, while a bad
  // IoTimeout falls back to the default.
  if (hasSection(cfg, section)) {
    address = cfg.value(section, "Address", s->name);
    std::string port = cfg.value(section, "Port");
    s->target.port = kDefaultPort;
    if (!port.empty() && !parsePort(port, &s->target.port)) return kRcInvalidArgument;
    std::string host;
    uint16_t ignored;
    if (!parseAddress(address, &host, &ignored)) return kRcInvalidArgument;
    s->target.host = host;
    s->target.secure = truthy(cfg.value(section, "Secure"));
    s->target.caFile = cfg.value(section, "CAFile");
    s->ioTimeout = parseSeconds(cfg.value(section, "IoTimeout"), kDefaultIoTimeout);
  } else if (!parseAddress(address, &s->target.host, &s->target.port)) {
    return kRcInvalidArgument;
  }
  // Taken only once the object is complete, so reading the configuration does not block other
  // handles.
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  *out = r.nextHandle++;
  r.systems[*out] = std::move(s);
  return 0;
}

uint32_t deleteSystemObject(SystemHandle system) {
  std::shared_ptr<SystemObject> s;
  {
    Registry& r = registry();
    std::lock_guard<std::mutex> guard(r.lock);
    auto it = r.systems.find(system);
    if (it == r.systems.end()) return kRcInvalidHandle;
    s = it->second;
    // Removed before the object is locked: new calls are refused at once, while the lock below
    // waits for an operation still running.
    r.systems.erase(it);
  }
  std::lock_guard<std::mutex> guard(s->lock);
  disconnectLocked(*s);
  // Wiped now and not left to the destructor, since a held conversation can keep the object alive
  // much longer.
  s->password.clear();
  s->newPassword.clear();
  return 0;
}

uint32_t obtainServiceHandle(SystemHandle system, ServiceHandle* out) {
  if (!out) return kRcInvalidArgument;
  *out = 0;
  if (!findSystem(system)) return kRcInvalidHandle;
  *out = system | kServiceTag;
  return 0;
}

// Handles are not counted, so this only checks that the system exists; releasing twice also gives
// 0.
uint32_t releaseServiceHandle(ServiceHandle service) { return findService(service) ? 0 : kRcInvalidHandle; }

std::shared_ptr<Conversation> heldConversation(SystemHandle system) {
  auto s = findSystem(system);
  if (!s) return nullptr;
  // This shared_ptr points at the conversation but shares ownership of the whole SystemObject, so
  // the conversation cannot be destroyed under its holder.
  return std::shared_ptr<Conversation>(s, &s->conversation);
}

// --- Settings -----------------------------------------------------------------

namespace {

// Null sets an empty ID. One that is too long leaves the stored ID as it was.
uint32_t assignUser(SystemObject& s, const char* userId) {
  std::string u = userId ? userId : "";
  if (u.size() > kMaxUserId) return kRcInvalidArgument;
  s.userId = u;
  return 0;
}

// f runs with the object's lock held and must not call another function that locks the same
// system. If the handle is deleted between lookup and lock, f works on an object that is no longer
// listed but still alive.
template <typename F>
uint32_t withSystem(SystemHandle h, F f) {
  auto s = findSystem(h);
  if (!s) return kRcInvalidHandle;
  std::lock_guard<std::mutex> guard(s->lock);
  return f(*s);
}

template <typename F>
uint32_t withService(ServiceHandle h, F f) {
  auto s = findService(h);
  if (!s) return kRcInvalidHandle;
  std::lock_guard<std::mutex> guard(s->lock);
  return f(*s);
}

}  // namespace

uint32_t setUserIdPassword(ServiceHandle service, const char* userId, const char* password,
                           const char* newPassword) {
  return withService(service, [&](SystemObject& s) {
    uint32_t rc = assignUser(s, userId);
    if (rc) return rc;
    // A refusal here does not undo the user ID set above, and the secret that did not fit is left
    // empty.
    if (!s.password.assign(password) || !s.newPassword.assign(newPassword)) return kRcInvalidArgument;
    // 0u and not 0, because all returns of the lambda must deduce the same type as rc.
    return 0u;
  });
}

uint32_t setUserId(SystemHandle system, const char* userId) {
  return withSystem(system, [&](SystemObject& s) { return assignUser(s, userId); });
}

uint32_t setPassword(SystemHandle system, const char* password) {
  return withSystem(system,
                    [&](SystemObject& s) { return s.password.assign(password) ? 0u : kRcInvalidArgument; });
}

uint32_t canChangeSignonMode(SystemHandle system, bool* out) {
  return withSystem(system, [&](SystemObject&) {
    if (!out) return kRcInvalidArgument;
    *out = true;
    return 0u;
  });
}

uint32_t setSignonMode(SystemHandle system, int mode) {
  return withSystem(system, [&](SystemObject& s) {
    // Relies on the modes being consecutive numbers between these two. Single sign-on is accepted
    // here and refused later, by connectLocked.
    if (mode < kSignonDefaultUser || mode > kSignonSingleSignOn) return kRcInvalidArgument;
    s.signonMode = mode;
    return 0u;
  });
}

uint32_t getDefaultUser(SystemHandle system, char* out, size_t capacity) {
  return withSystem(system, [&](SystemObject& s) {
    if (!out || capacity == 0) return kRcInvalidArgument;
    copyText(s.defaultUser, out, capacity);
    return 0u;
  });
}

uint32_t setDefaultUser(SystemHandle system, const char* userId) {
  return withSystem(system, [&](SystemObject& s) {
    std::string u = userId ? userId : "";
    if (u.size() > kMaxUserId) return kRcInvalidArgument;
    s.defaultUser = u;
    return 0u;
  });
}

uint32_t getPromptMode(SystemHandle system, int* out) {
  return withSystem(system, [&](SystemObject& s) {
    if (!out) return kRcInvalidArgument;
    *out = s.promptMode;
    return 0u;
  });
}

uint32_t setPromptMode(SystemHandle system, int mode) {
  return withSystem(system, [&](SystemObject& s) {
    if (mode < kPromptIfNeeded || mode > kPromptNever) return kRcInvalidArgument;
    s.promptMode = mode;
    return 0u;
  });
}

uint32_t canChangeSecureConnection(SystemHandle system, bool* out) {
  return withSystem(system, [&](SystemObject&) {
    if (!out) return kRcInvalidArgument;
    *out = true;
    return 0u;
  });
}

uint32_t setSecureConnection(SystemHandle system, int secure) {
  return withSystem(system, [&](SystemObject& s) {
    if (secure != 0 && secure != 1) return kRcInvalidArgument;
    // Checked at connect: a pending new password is refused there while this is false.
    s.target.secure = secure == 1;
    return 0u;
  });
}

uint32_t setLoginTimeout(SystemHandle system, uint32_t seconds) {
  return withSystem(system, [&](SystemObject& s) {
    s.loginTimeout = seconds;
    return 0u;
  });
}

// --- The database service -------------------------------------------------------

uint32_t connectService(SystemHandle system, int service, int) {
  return withSystem(system, [&](SystemObject& s) {
    if (service != kDatabaseService) return kRcInvalidArgument;
    return connectLocked(s);
  });
}

uint32_t testService(SystemHandle system, int service, bool* connected) {
  return withSystem(system, [&](SystemObject& s) {
    // The return code covers only the call itself; a dead connection is answered with 0 and
    // *connected false.
    if (!connected || service != kDatabaseService) return kRcInvalidArgument;
    Conversation& c = s.conversation;
    if (!c.connected.load()) {
      *connected = false;
      return 0u;
    }
    // Does not wait for a running exchange, so a test cannot hang behind a long request.
    if (c.exclusive.tryBegin()) {
      // Idle: ask the host itself.
      uint32_t rc = runEcho(c, deadlineIn(std::min<uint32_t>(c.ioTimeoutSeconds, 30)));
      // Done before exclusive is given up: after a timeout the echo's reply may still arrive, and
      // the next exchange would read it as its own.
      if (rc) c.fail();
      c.exclusive.end();
      *connected = rc == 0;
    } else {
      // Another thread is inside an exchange: its reply will tell.
      *connected = c.transport.looksAlive();
    }
    return 0u;
  });
}

uint32_t disconnectService(SystemHandle system, int service, int) {
  return withSystem(system, [&](SystemObject& s) {
    if (service != kDatabaseService) return kRcInvalidArgument;
    disconnectLocked(s);
    return 0u;
  });
}

// The returned pointer owns nothing, and the lock is gone when the caller gets it. It must not be
// used past deletion of the system; heldConversation gives a reference that lasts.
Conversation* conversationOf(ServiceHandle handle, int service) {
  auto s = findService(handle);
  if (!s || service != kDatabaseService) return nullptr;
  std::lock_guard<std::mutex> guard(s->lock);
  return s->conversation.connected.load() ? &s->conversation : nullptr;
}

// 0 can mean an unknown handle, no sign-on, or a host that sent no level.
uint32_t hostVersion(ServiceHandle service) {
  auto s = findService(service);
  if (!s) return 0;
  std::lock_guard<std::mutex> guard(s->lock);
  return s->signedOn ? s->hostVersion : 0;
}

uint32_t jobIdentity(ServiceHandle service, uint8_t out[kJobIdentityBytes]) {
  return withService(service, [&](SystemObject& s) {
    if (!s.signedOn) return kRcNotConnected;
    std::memcpy(out, s.jobIdentity, kJobIdentityBytes);
    return 0u;
  });
}

// --- Facts ---------------------------------------------------------------------

uint32_t getSystemName(SystemHandle system, char* out, size_t* inOutSize) {
  return withSystem(system, [&](SystemObject& s) {
    // *inOutSize goes in as the capacity with the ending zero and comes back as the length without
    // it: "PROD" with 16 returns 4.
    if (!out || !inOutSize || *inOutSize == 0) return kRcInvalidArgument;
    copyText(s.name, out, *inOutSize);
    *inOutSize = std::strlen(out);
    return 0u;
  });
}

uint32_t getSignedOnUser(SystemHandle system, char* userId, size_t userIdCapacity, char* password,
                         size_t passwordCapacity) {
  return withSystem(system, [&](SystemObject& s) {
    if (!userId || userIdCapacity == 0) return kRcInvalidArgument;
    if (!s.signedOn) return kRcNotConnected;
    copyText(s.signedOnUser, userId, userIdCapacity);
    // Null asks for the user only. A password of 8 bytes needs a capacity of 9.
    if (password) {
      // A cut password would be a wrong one: refuse instead.
      if (passwordCapacity <= s.password.length()) return kRcInvalidArgument;
      std::memcpy(password, s.password.data(), s.password.length());
      password[s.password.length()] = 0;
    }
    return 0u;
  });
}

uint32_t getIpAddress(SystemHandle system, char* out, size_t capacity) {
  return withSystem(system, [&](SystemObject& s) {
    if (!out || capacity == 0) return kRcInvalidArgument;
    const std::string& ip = s.conversation.transport.peerAddress();
    if (ip.empty()) return kRcNotConnected;
    copyText(ip, out, capacity);
    return 0u;
  });
}

uint32_t hostCcsidOf(const char* systemName, uint16_t* out) {
  if (!out) return kRcInvalidArgument;
  *out = kDefaultHostCcsid;
  if (!systemName) return 0;
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  // Looked up by name, so no handle is needed. The answer is 0 either way, and a caller cannot
  // tell a learned CCSID from the default.
  auto it = r.hostCcsids.find(upper(systemName));
  if (it != r.hostCcsids.end()) *out = it->second;
  return 0;
}

size_t rcText(uint32_t rc, char* out, size_t capacity) {
  if (!out || capacity == 0) return 0;
  const Code* found = nullptr;
  for (const Code& c : kTexts)
    if (c.rc == rc) found = &c;
  // A code without a text still gives a message with its number. The result is the length after
  // any cut.
  std::string text = found ? found->text : "Communication failure " + std::to_string(rc) + ".";
  copyText(text, out, capacity);
  return std::strlen(out);
}

// Hook and context change under one lock, so prompt never pairs one with the other's old partner.
// A prompt already running may still use the old pair after this returns, so the old context must
// outlive it. A null hook turns prompting off.
void setPromptHook(PromptHook hook, void* context) {
  Registry& r = registry();
  std::lock_guard<std::mutex> guard(r.lock);
  r.hook = hook;
  r.hookContext = context;
}

}  // namespace zelcore

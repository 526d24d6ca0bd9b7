/*
 * Drives one client connection from its first byte to its close. run() settles TLS or plain
 * transport, then reads length-prefixed frames and routes them by server id and by stage_, which
 * moves from Start through Challenged and SignedOn to Database. Sign-on is a challenge and proof
 * exchange; starting the database service opens sql_, after which datastream requests reach the
 * handler table with configured faults applied around it. A handling method that returns false
 * ends the connection. busyMutex_ guards the busy and cancel flags, through which stop() and
 * cancelRunning() reach a session from another thread.
 */
#include "hostsim/hssession.h"

#include <openssl/crypto.h>
#include <openssl/err.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstring>

#include "hostsim/hsebcdic.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssql.h"
#include "hostsim/hstext.h"
#include "hostsim/hsxa.h"

namespace hostsim {

namespace {

// Sign-on request ids (server 0xE00A) and their items.
enum SignonRequest : uint16_t {
  kSignonStart = 0x7001,
  kSignonProof = 0x7002,
  kSignonDatabase = 0x7003,
  kSignonOff = 0x7004,
  kSignonEcho = 0x7006,
};
enum SignonItem : uint16_t {
  kCpProtocolVersion = 0x7101,
  kCpUser = 0x7102,
  kCpClientNonce = 0x7103,
  kCpProof = 0x7105,
  kCpNewPassword = 0x7106,
  kCpService = 0x7107,
  kCpServerNonce = 0x7111,
  kCpSalt = 0x7112,
  kCpIterations = 0x7113,
  kCpServerSignature = 0x7114,
  kCpHostLevel = 0x7115,
  kCpHostCcsid = 0x7116,
  kCpJobIdentity = 0x7117,
  kCpSignedOnUser = 0x7118,
};
// Return codes of refusals. kProtocolError goes with kClassProtocol and ends the connection; the
// others go with kClassSignon, after which the client may try again until kMaxRefusals is reached.
enum SignonCode : int32_t {
  kUnknownUser = 8001,
  kWrongPassword = 8002,
  kPasswordExpired = 8003,
  kUserDisabled = 8004,
  kUserMissing = 8005,
  kNewPasswordRefused = 8008,
  kProtocolError = 8405,
  kNoDatabaseService = 8500,
};

constexpr uint16_t kControlRequest = 0x7F00;
constexpr uint16_t kCpControlCommand = 0x7F01;
constexpr uint16_t kCpControlResult = 0x7F11;

// Bounds what a client can make the host allocate before the Database stage. Being 0x00100000, it
// also keeps the high byte of an accepted length at 0, which acceptTransport() relies on to tell a
// plain frame from a TLS record.
constexpr size_t kSignonFrameLimit = 1u << 20;
constexpr unsigned kMaxRefusals = 3;
constexpr uint16_t kDatabaseService = 5;

// The last match wins when a code point is repeated, and null means it is absent. The result
// points into `items`, so it must not outlive that vector.
const Item* findItem(const std::vector<Item>& items, uint16_t cp) {
  const Item* found = nullptr;
  for (const Item& i : items)
    if (i.cp == cp) found = &i;
  return found;
}

// A missing item gives empty bytes. The copy outlives the frame buffer, which run() reuses for the
// next frame.
Bytes bytesOf(const Item* item) { return item ? Bytes(item->data, item->data + item->size()) : Bytes{}; }

Bytes utf8Bytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

}  // namespace

const Item* Exchange::find(uint16_t cp) const { return findItem(items, cp); }

Session::Session(Server& server, int fd, uint64_t id, std::string peer)
    : server_(server), fd_(fd), id_(id), peer_(std::move(peer)) {}

// SSL_set_fd does not hand the descriptor over to OpenSSL, so SSL_free leaves it open and it is
// closed separately. The stored key is wiped with OPENSSL_cleanse because an ordinary overwrite
// just before destruction may be optimized away.
Session::~Session() {
  if (ssl_) SSL_free(ssl_);
  if (fd_ >= 0) ::close(fd_);
  OPENSSL_cleanse(verifier_.storedKey.data(), verifier_.storedKey.size());
}

// Ends both kinds of blocking: waits on busyCv_ see stopping_, and the shutdown makes a blocked
// socket read or write return. The descriptor itself stays open until the destructor, so its
// number cannot be reused while the session thread still uses it.
void Session::stop() {
  {
    // Setting the flag under the mutex keeps a waiter from missing the notification between
    // testing its condition and going to sleep.
    std::lock_guard<std::mutex> lock(busyMutex_);
    stopping_ = true;
  }
  busyCv_.notify_all();
  ::shutdown(fd_, SHUT_RDWR);
}

// Returns false when no request is running, so a cancel that comes too late does not hit the next
// request. handleDatastream() clears both flags at the start and at the end of each request it
// carries through.
bool Session::cancelRunning() {
  std::lock_guard<std::mutex> lock(busyMutex_);
  if (!busy_) return false;
  cancelled_ = true;
  cancelFlag_ = true;
  busyCv_.notify_all();
  return true;
}

// True means cancelled. A wait that ran its full time and one ended by stop() both return false,
// so the caller has to test stopping_ itself. A cancel that arrived before the wait began is seen
// at once.
bool Session::waitCancellable(uint32_t ms) {
  std::unique_lock<std::mutex> lock(busyMutex_);
  busyCv_.wait_for(lock, std::chrono::milliseconds(ms), [&] { return cancelled_ || stopping_.load(); });
  return cancelled_;
}

// Joins two JSON objects into one line: the closing brace of the time and session object is
// removed, then the fields follow without their opening brace. An empty object is the two
// characters {} and adds just the closing brace.
void Session::event(JsonObject& fields) {
  if (!server_.wireLog().enabled()) return;
  std::string extra = fields.text();
  std::string line = JsonObject().str("time", isoTimeNow()).num("session", static_cast<int64_t>(id_)).text();
  line.pop_back();
  if (extra.size() > 2) line += "," + extra.substr(1);
  else line += "}";
  server_.wireLog().write(line);
}

// 1500 ms becomes 1 s and 500000 us. Zero gives a zero timeval, which turns the timeout off. It
// governs TLS reads too, since they come from the same socket.
void Session::setReadTimeout(uint32_t ms) {
  timeval tv{};
  tv.tv_sec = ms / 1000;
  tv.tv_usec = static_cast<suseconds_t>((ms % 1000) * 1000);
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
}

// Loops because a read may deliver less than was asked for. False means end of stream, an error or
// a read timeout, and the buffer may then be partly filled.
bool Session::readExact(uint8_t* p, size_t n) {
  while (n > 0) {
    // SSL_read takes its length as an int, so one call is capped at 2^30 bytes.
    int chunk = static_cast<int>(n > (1u << 30) ? (1u << 30) : n);
    ssize_t r = ssl_ ? SSL_read(ssl_, p, chunk) : ::recv(fd_, p, static_cast<size_t>(chunk), 0);
    if (r <= 0) {
      // A plain read interrupted by a signal is retried; any failure reported by OpenSSL ends the
      // read.
      if (!ssl_ && r < 0 && errno == EINTR) continue;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool Session::writeAll(const Bytes& b) {
  const uint8_t* p = b.data();
  size_t n = b.size();
  while (n > 0) {
    int chunk = static_cast<int>(n > (1u << 30) ? (1u << 30) : n);
    // MSG_NOSIGNAL turns writing to a closed peer into an error return instead of a SIGPIPE that
    // would end the whole process.
    ssize_t r = ssl_ ? SSL_write(ssl_, p, chunk) : ::send(fd_, p, static_cast<size_t>(chunk), MSG_NOSIGNAL);
    if (r <= 0) {
      if (!ssl_ && r < 0 && errno == EINTR) continue;
      return false;
    }
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

// The length counts its own four bytes, so a length of 100 leaves 96 to read. It is checked before
// the buffer is sized, and the lower bound lets callers decode the header and subtract kHeaderSize
// without underflow.
bool Session::readFrame(Bytes& frame, size_t limit) {
  uint8_t head[4];
  if (!readExact(head, 4)) return false;
  uint32_t length = be32(head);
  if (length < kHeaderSize || length > limit) {
    JsonObject e;
    e.str("event", "bad_frame").num("length", length).num("limit", static_cast<int64_t>(limit));
    event(e);
    return false;
  }
  frame.assign(length, 0);
  std::memcpy(frame.data(), head, 4);
  return readExact(frame.data() + 4, length - 4);
}

void Session::logFrame(Direction dir, const Bytes& frame, const std::vector<Item>& items, const FrameNote& note) {
  if (!server_.wireLog().enabled()) return;
  server_.wireLog().write(describeFrame(isoTimeNow(), id_, dir, decodeHeader(frame.data()), items, note));
}

// The log gets the items of the uncompressed body but the header and length of the finished frame,
// so a compressed reply stays readable in it.
bool Session::sendReply(const ReplyBuilder& reply, bool compress, FrameNote note) {
  Bytes out = reply.finish(compress);
  if (server_.wireLog().enabled()) {
    std::vector<Item> items;
    std::string error;
    walkItems(reply.body().data(), reply.body().size(), items, error);
    // Taken from the finished frame rather than from the `compress` argument, so the log tells
    // what was really sent.
    note.compressed = (out[24] & kReplyCompressedFlag) != 0;
    note.compressedLength = static_cast<uint32_t>(out.size());
    logFrame(Direction::Out, out, items, note);
  }
  return writeAll(out);
}

// Runs before any frame is read: the configured delay, the sign-on timeout, then the choice
// between TLS and plain. False sends run() straight to its close event.
bool Session::acceptTransport() {
  uint32_t delay = server_.faults().signonDelayMs;
  if (delay) {
    JsonObject e;
    e.str("event", "fault").str("fault", "signon_delay").num("ms", delay);
    event(e);
    // This wait borrows busyCv_ but heeds just stopping_, so the host can stop without sitting out
    // the delay.
    std::unique_lock<std::mutex> lock(busyMutex_);
    busyCv_.wait_for(lock, std::chrono::milliseconds(delay), [&] { return stopping_.load(); });
    if (stopping_) return false;
  }
  // Set before the first read so that a silent client cannot hold the thread forever.
  // signonProof() lifts it once the user is signed on.
  setReadTimeout(server_.config().signonTimeoutMs);
  // A TLS client speaks first with a handshake record (0x16); a plain
  // client's first frame starts with the high byte of its length, which is
  // 0 for every frame sign-on accepts.
  uint8_t first = 0;
  ssize_t r;
  // MSG_PEEK leaves the byte in the socket, because SSL_accept or readFrame() must still see the
  // stream from its start.
  do r = ::recv(fd_, &first, 1, MSG_PEEK);
  while (r < 0 && errno == EINTR);
  if (r <= 0) return false;
  if (first == 0x16) {
    if (!server_.tls()) {
      JsonObject e;
      e.str("event", "tls_refused").str("reason", "no certificate configured");
      event(e);
      return false;
    }
    ssl_ = SSL_new(server_.tls());
    if (!ssl_ || SSL_set_fd(ssl_, fd_) != 1 || SSL_accept(ssl_) != 1) {
      char buf[256] = "handshake failed";
      if (unsigned long err = ERR_get_error()) ERR_error_string_n(err, buf, sizeof buf);
      // OpenSSL keeps its error queue per thread, so leftovers are cleared before they can be
      // taken for the cause of a later failure.
      ERR_clear_error();
      JsonObject e;
      e.str("event", "tls_failed").str("reason", buf);
      event(e);
      return false;
    }
  }
  JsonObject e;
  e.str("event", "accept").str("peer", peer_).boolean("tls", ssl_ != nullptr);
  event(e);
  return true;
}

// Sign-on frames are taken at every stage, so echo and sign-off also work with the database open.
// Control frames need a signed-on user, and other server ids need the Database stage.
void Session::run() {
  if (!acceptTransport()) {
    JsonObject e;
    e.str("event", "close").str("reason", "transport");
    event(e);
    return;
  }
  std::string reason = "peer closed";
  Bytes frame;
  for (;;) {
    // Evaluated for each frame, so the larger configured limit applies from the first frame after
    // the database service starts.
    size_t limit = stage_ == Stage::Database ? server_.config().maxRequestBytes : kSignonFrameLimit;
    if (!readFrame(frame, limit)) break;
    Header h = decodeHeader(frame.data());
    bool keep;
    if (h.serverId == kServerSignon) {
      std::vector<Item> items;
      std::string error;
      bool ok = walkItems(frame.data() + kHeaderSize, frame.size() - kHeaderSize, items, error);
      FrameNote note;
      note.error = error;
      logFrame(Direction::In, frame, items, note);
      keep = ok ? handleSignonFrame(frame, h, items) : refuse(h, kClassProtocol, kProtocolError, "malformed frame");
      if (h.requestId == kSignonOff && ok) reason = "sign-off";
    } else if (h.serverId == kServerControl && stage_ >= Stage::SignedOn) {
      std::vector<Item> items;
      std::string error;
      walkItems(frame.data() + kHeaderSize, frame.size() - kHeaderSize, items, error);
      FrameNote note;
      note.error = error;
      logFrame(Direction::In, frame, items, note);
      keep = handleControl(h, items);
    } else if (stage_ == Stage::Database) {
      keep = handleDatastream(frame, h);
      if (!keep) reason = "dropped";
    } else {
      std::vector<Item> none;
      logFrame(Direction::In, frame, none, FrameNote{});
      keep = refuse(h, kClassProtocol, kProtocolError, "datastream before sign-on");
    }
    if (!keep) {
      // Reasons already set, such as "sign-off" or "dropped", are kept; a stopping host overrides
      // them all below.
      if (reason == "peer closed") reason = "closed by host";
      break;
    }
  }
  if (stopping_) reason = "host stopping";
  // The order matters: the job leaves the registry first so that other sessions no longer find it,
  // and the XA branches are settled while sql_ still exists.
  server_.unregisterJob(this);
  if (sql_) server_.xa().sessionEnded(*this);  // its XA branches not prepared are rolled back
  sql_.reset();  // an open transaction is rolled back
  if (ssl_) SSL_shutdown(ssl_);
  JsonObject e;
  e.str("event", "close").str("reason", reason);
  event(e);
}

// --- sign-on ------------------------------------------------------------------------

bool Session::refuse(const Header& h, uint16_t cls, int32_t rc, const char* why) {
  // The result tells run() whether to keep the connection. A request with a zero bitmap expects no
  // reply, so its refusal is just logged.
  JsonObject e;
  e.str("event", "signon_refused").num("class", cls).num("rc", rc).str("reason", why);
  if (!userSent_.empty()) e.str("user", userSent_);
  event(e);
  if (h.bitmap != 0) {
    ReplyBuilder reply(h);
    reply.setResult(cls, rc);
    if (!sendReply(reply, false)) return false;
  }
  if (cls == kClassProtocol) return false;
  // A refused sign-on starts over; the connection stays for another try.
  if (stage_ < Stage::SignedOn) {
    // Going back to Start and wiping the nonce means that a proof cannot be retried against the
    // old challenge; the client must ask for a new one. Refusals after sign-on, such as an unknown
    // service, change neither the stage nor the count.
    stage_ = Stage::Start;
    OPENSSL_cleanse(serverNonce_.data(), serverNonce_.size());
    if (++refusals_ >= kMaxRefusals) return false;
  }
  return true;
}

// Ties each request to the stage it needs; one out of order is a protocol error and closes the
// connection. The database request is also accepted at the Database stage, and sign-off ends the
// session without a reply.
bool Session::handleSignonFrame(const Bytes&, const Header& h, const std::vector<Item>& items) {
  switch (h.requestId) {
    case kSignonStart:
      if (stage_ != Stage::Start) return refuse(h, kClassProtocol, kProtocolError, "start out of order");
      return signonStart(h, items);
    case kSignonProof:
      if (stage_ != Stage::Challenged) return refuse(h, kClassProtocol, kProtocolError, "proof out of order");
      return signonProof(h, items);
    case kSignonDatabase:
      if (stage_ < Stage::SignedOn) return refuse(h, kClassProtocol, kProtocolError, "service before sign-on");
      return startDatabase(h, items);
    case kSignonEcho: {
      if (stage_ < Stage::SignedOn) return refuse(h, kClassProtocol, kProtocolError, "echo before sign-on");
      if (h.bitmap == 0) return true;
      ReplyBuilder reply(h);
      return sendReply(reply, false);
    }
    case kSignonOff:
      return false;
    default:
      return refuse(h, kClassProtocol, kProtocolError, "unknown sign-on request");
  }
}

bool Session::signonStart(const Header& h, const std::vector<Item>& items) {
  const Item* version = findItem(items, kCpProtocolVersion);
  const Item* user = findItem(items, kCpUser);
  const Item* nonce = findItem(items, kCpClientNonce);
  // Stored before any check so that the event of a refusal can name the user. It keeps the
  // client's spelling, which signonProof() feeds into the authentication message; the upper-case
  // form serves the lookup.
  userSent_ = user ? std::string(reinterpret_cast<const char*>(user->data), user->size()) : std::string();
  if (!version || version->size() != 2 || be16(version->data) != 1)
    return refuse(h, kClassProtocol, kProtocolError, "protocol version is not 1");
  if (!nonce || nonce->size() < 16 || nonce->size() > 256)
    return refuse(h, kClassProtocol, kProtocolError, "client nonce missing or of a wrong size");
  if (userSent_.empty()) return refuse(h, kClassSignon, kUserMissing, "user id missing");
  std::optional<UserEntry> entry = server_.findUser(upper(userSent_));
  if (!entry) return refuse(h, kClassSignon, kUnknownUser, "unknown user");
  if (entry->disabled) return refuse(h, kClassSignon, kUserDisabled, "user disabled");
  // Sign-on faults spare the control users, so that a test can always take
  // its faults back.
  HostFaults faults = server_.faults();
  if (faults.refuseSignon && faults.refuseStep == SignonStep::Start && !entry->control)
    return refuse(h, kClassSignon, static_cast<int32_t>(faults.refuseSignon), "fault");
  if (!randomBytes(kNonceLength, serverNonce_)) return refuse(h, kClassProtocol, kProtocolError, "no random bytes");
  // The record is copied, so the proof is checked against the same salt, iterations and key that
  // this challenge announced, even if another session changes the password meanwhile.
  entry_ = *entry;
  verifier_ = entry->verifier;
  clientNonce_ = bytesOf(nonce);
  ReplyBuilder reply(h);
  reply.add(itemRaw(kCpServerNonce, serverNonce_));
  reply.add(itemRaw(kCpSalt, verifier_.salt));
  reply.add(itemU32(kCpIterations, verifier_.iterations));
  stage_ = Stage::Challenged;
  return sendReply(reply, false);
}

bool Session::signonProof(const Header& h, const std::vector<Item>& items) {
  const Item* proofItem = findItem(items, kCpProof);
  const Item* newItem = findItem(items, kCpNewPassword);
  if (!proofItem || proofItem->size() != kKeyLength)
    return refuse(h, kClassProtocol, kProtocolError, "proof missing or not 32 bytes");
  // A new password must never have crossed the wire in the clear.
  if (newItem && !secure()) return refuse(h, kClassSignon, kNewPasswordRefused, "new password outside TLS");
  // Tested before the proof, so the forced refusal comes whether or not the password was right.
  HostFaults faults = server_.faults();
  if (faults.refuseSignon && faults.refuseStep == SignonStep::Proof && !entry_.control)
    return refuse(h, kClassSignon, static_cast<int32_t>(faults.refuseSignon), "fault");
  Bytes auth = authMessage(userSent_, clientNonce_, serverNonce_, verifier_.salt, verifier_.iterations);
  if (!checkProof(verifier_, auth, bytesOf(proofItem))) return refuse(h, kClassSignon, kWrongPassword, "wrong proof");
  // Reported after the proof has been checked, so a wrong password on an expired user still gives
  // 8002, not 8003. An expired user gets in by sending a new password along with a valid proof.
  if (entry_.expired && !newItem) return refuse(h, kClassSignon, kPasswordExpired, "password expired");
  if (newItem) {
    std::string password(reinterpret_cast<const char*>(newItem->data), newItem->size());
    Verifier fresh;
    // The new verifier keeps the old iteration count. The local copy of the password is wiped
    // whether or not this succeeds.
    bool ok = !password.empty() && makeVerifier(password, verifier_.iterations, fresh);
    OPENSSL_cleanse(password.data(), password.size());
    if (!ok) return refuse(h, kClassSignon, kNewPasswordRefused, "new password not acceptable");
    // verifier_ deliberately stays the old one: the server signature below must match the key the
    // client has just proved with.
    server_.storeVerifier(entry_.name, fresh);
    JsonObject e;
    e.str("event", "password_changed").str("user", entry_.name);
    event(e);
  }
  const Config& cfg = server_.config();
  // One byte each for release and modification, with the version above them: version 7, release 4,
  // modification 0 gives 0x00070400. Zero is sent when the level is not to be reported.
  uint32_t level = cfg.reportSignonLevel ? (cfg.version << 16 | cfg.release << 8 | cfg.modification) : 0;
  user_ = entry_.name;
  ReplyBuilder reply(h);
  reply.add(itemRaw(kCpServerSignature, serverSignature(verifier_, auth)));
  reply.add(itemU32(kCpHostLevel, level));
  reply.add(itemU16(kCpHostCcsid, cfg.signonCcsid));
  reply.add(itemRaw(kCpSignedOnUser, utf8Bytes(user_)));
  stage_ = Stage::SignedOn;
  setReadTimeout(0);  // a signed-on client may stay idle as long as it likes
  JsonObject e;
  e.str("event", "signon").str("user", user_).boolean("tls", secure());
  event(e);
  return sendReply(reply, false);
}

// May be repeated: once the stage is Database the setup is skipped and the same job identity is
// returned.
bool Session::startDatabase(const Header& h, const std::vector<Item>& items) {
  const Item* service = findItem(items, kCpService);
  if (!service || service->size() != 2) return refuse(h, kClassProtocol, kProtocolError, "service item missing");
  if (be16(service->data) != kDatabaseService || !server_.config().databaseService)
    return refuse(h, kClassSignon, kNoDatabaseService, "no such service");
  if (stage_ != Stage::Database) {
    const Config& cfg = server_.config();
    // Held locally until open() succeeds, so a failure leaves sql_ empty and the session merely
    // signed on.
    auto sql = std::make_unique<SqlSession>(*this);
    std::string error;
    if (!sql->open(server_.databasePath(), cfg.rdbName, error)) {
      JsonObject e;
      e.str("event", "database_refused").str("reason", error);
      event(e);
      return refuse(h, kClassSignon, kNoDatabaseService, "the database cannot be opened");
    }
    sql_ = std::move(sql);
    char number[8];
    // The modulo keeps the number at six digits, which with the terminator fits the buffer;
    // 1000001 becomes 000001.
    std::snprintf(number, sizeof number, "%06u", server_.nextJobNumber() % 1000000);
    job_.name = cfg.jobName;
    job_.user = cfg.jobUser.empty() ? user_.substr(0, 10) : cfg.jobUser;
    job_.number = number;
    jobId_ = encodeJobId(job_);
    // Comes after jobId_ is filled, because other sessions look the job up by that id.
    // shared_from_this() requires the session to be owned by a shared_ptr.
    server_.registerJob(shared_from_this());
    stage_ = Stage::Database;
    JsonObject e;
    e.str("event", "database_service")
        .raw("job", JsonObject().str("name", job_.name).str("user", job_.user).str("number", job_.number).text());
    event(e);
  }
  if (h.bitmap == 0) return true;
  ReplyBuilder reply(h);
  reply.add(itemRaw(kCpJobIdentity, jobId_));
  return sendReply(reply, false);
}

// --- control ---------------------------------------------------------------------------

bool Session::handleControl(const Header& h, const std::vector<Item>& items) {
  // Failures are answered rather than closing the connection. A user without the control flag gets
  // the same answer as an unknown request id. With a zero bitmap the command is still carried out,
  // but nothing is sent back.
  ReplyBuilder reply(h);
  const Item* command = findItem(items, kCpControlCommand);
  if (h.requestId != kControlRequest || !entry_.control) {
    reply.setResult(kClassUnknownRequest, -1);
  } else if (!command) {
    reply.setResult(kClassBadRequest, -2);
    reply.add(itemRaw(kCpControlResult, utf8Bytes("control request without a command")));
  } else {
    bool ok = false;
    std::string result =
        server_.control(std::string(reinterpret_cast<const char*>(command->data), command->size()), ok);
    if (!ok) reply.setResult(kClassBadRequest, -1);
    reply.add(itemRaw(kCpControlResult, utf8Bytes(result)));
  }
  if (h.bitmap == 0) return true;
  return sendReply(reply, false);
}

// --- datastream ------------------------------------------------------------------------

namespace {

// A forced error, or a kept failure, on the exchange.
void applyFailure(Exchange& ex, uint16_t cls, int32_t rc, const std::string& detail, const std::string& sqlstate,
                  const std::vector<std::string>& tokens) {
  ex.fail(cls, rc, detail);
  ex.sqlstate = sqlstate;
  ex.sqlcaTokens = tokens;
}

}  // namespace

// Parses and logs the request, applies faults, chooses one source for the answer, then builds
// message, SQLCA and reply. A malformed request does not end the session: it is carried along in
// `malformed` and answered as a bad request. Returning false drops the connection.
bool Session::handleDatastream(const Bytes& frame, const Header& h) {
  ++requests_;
  const Config& cfg = server_.config();
  std::vector<Item> items;
  Bytes body;
  std::string why;
  FrameNote note;
  bool malformed = !walkItems(frame.data() + kHeaderSize, frame.size() - kHeaderSize, items, why);
  if (!malformed && (h.bitmap & kRequestCompressed)) {
    // A compressed request holds a single wrapper item. Its content is expanded into `body` and
    // walked again, so the checks below see the inner items; `body` is declared outside because
    // those items refer to it.
    if (items.size() != 1 || items[0].cp != kCpCompressed) {
      malformed = true;
      why = "compressed request whose body is not one 0x3832 item";
    } else if (!decompressBody(items[0], cfg.maxRequestBytes, body, why)) {
      malformed = true;
    } else {
      note.compressed = true;
      note.compressedLength = h.length;
      malformed = !walkItems(body.data(), body.size(), items, why);
    }
  }
  // Each check runs just while the request is still well formed, so `why` keeps the first problem
  // found.
  if (!malformed && h.templateLength != kTemplateLength) {
    malformed = true;
    why = "template length " + std::to_string(h.templateLength);
  }
  if (!malformed && h.itemCount != items.size()) {
    malformed = true;
    why = "item count " + std::to_string(h.itemCount) + " in the header, " + std::to_string(items.size()) +
          " items in the body";
  }
  if (!malformed)
    for (const Item& item : items)
      if (!itemFits(h.serverId, h.requestId, Direction::In, item)) {
        malformed = true;
        why = "item " + hex16(item.cp) + " does not fit its form";
        break;
      }
  note.error = why;
  // The statement the request is about, and what the wire log needs of it.
  uint16_t statementId = h.handles[3] ? h.handles[3] : h.handles[0];
  Statement* statement = sql_ && statementId >= 2 ? sql_->find(statementId) : nullptr;
  // One copy serves the whole request, so its log lines and those of its reply follow the same
  // setting even if a control command changes it meanwhile.
  SqlSettings settings = server_.sqlSettings();
  note.jobCcsid = cfg.jobCcsid;
  if (statement && settings.logValues) {
    note.values = true;
    note.descriptor = statement->hasDescriptor ? &statement->descriptor : nullptr;
  }
  logFrame(Direction::In, frame, items, note);

  uint32_t dropAfter = server_.faults().dropAfter;
  // requests_ already counts this request, so a value of 3 serves three requests and drops the
  // fourth, after logging it.
  if (dropAfter && requests_ > dropAfter) {
    JsonObject e;
    e.str("event", "fault").str("fault", "drop").num("after", dropAfter);
    event(e);
    return false;
  }

  ReplyBuilder reply(h);
  Exchange ex{*this, h, items, reply};
  ex.statementId = statementId;
  // The SQLCA goes first; its bytes are written once the answer is known.
  size_t sqlcaAt = ex.wants(kReplySqlca) ? reply.bodySize() : SIZE_MAX;
  if (sqlcaAt != SIZE_MAX) reply.extend(kSqlcaItemLength);
  // Taken once per request, since taking it uses it up. ex.rule points at this local, which lives
  // until the method returns.
  std::optional<FaultRule> rule = server_.takeRule(h.serverId, h.requestId, statementId);
  if (rule) ex.rule = &*rule;
  if (rule && rule->drop == FaultRule::Drop::Before) {
    JsonObject e;
    e.str("event", "fault").str("fault", "drop").str("request", hex16(h.requestId)).str("when", "before");
    event(e);
    return false;
  }
  const HandlerRow* row = findHandler(h.serverId, h.requestId);
  {
    // From here cancelRunning() succeeds. Clearing the old flags in the same locked step keeps an
    // earlier cancel from reaching this request.
    std::lock_guard<std::mutex> lock(busyMutex_);
    busy_ = true;
    cancelled_ = false;
    cancelFlag_ = false;
  }
  if (sql_) sql_->beginRequest(statement);
  bool cancelled = false, timedOut = false;
  if (rule && rule->delayMs) {
    JsonObject e;
    e.str("event", "fault").str("fault", "delay").str("request", hex16(h.requestId)).num("ms", rule->delayMs);
    event(e);
    // A query timeout ends the wait as it ends SQLite's work.
    uint32_t wait = rule->delayMs;
    // Zero and 0xFFFFFFFF set no limit here. With a delay of 5000 ms, a timeout of 2 s waits 2000
    // ms and fails with -666, while one of 10 s waits out the delay and goes on. The product is
    // computed in 64 bits because large timeouts would overflow 32.
    if (statement && statement->timeoutSeconds != 0 && statement->timeoutSeconds != 0xFFFFFFFF &&
        uint64_t{statement->timeoutSeconds} * 1000 < wait) {
      wait = statement->timeoutSeconds * 1000;
      timedOut = true;
    }
    cancelled = waitCancellable(wait);
    if (cancelled) timedOut = false;
  }
  if (stopping_) return false;
  bool pendingAnswered = false;
  HostMessage statementMessage;
  // One branch supplies the answer, in order of precedence: cancel, timeout, malformed request,
  // failure left by an earlier request, forced error, handler, unknown request.
  if (cancelled) {
    ex.fail(kClassSql, -952, "");
  } else if (timedOut) {
    ex.fail(kClassSql, -666, "");
  } else if (malformed) {
    ex.fail(kClassBadRequest, -1, why);
  } else if (row && row->statement && h.bitmap != 0 && statement && statement->pending) {
    // This request is not carried out; it delivers the failure of an earlier one that had no
    // reply. `p` refers into the statement, so everything needed is copied before the reset at the
    // end of the branch.
    const PendingError& p = *statement->pending;
    applyFailure(ex, p.errorClass, p.returnCode, p.detail, p.sqlstate, p.tokens);
    statementMessage = p.message;
    JsonObject e;
    e.str("event", "pending_error").num("statement", statementId).str("request", hex16(p.requestId))
        .num("class", p.errorClass).num("rc", p.returnCode).str("answered_by", hex16(h.requestId));
    event(e);
    statement->pending.reset();
    pendingAnswered = true;
  } else if (rule && rule->forceError && !rule->keeps()) {
    // The handler is skipped, so the request has no effect on the database. A rule for which
    // keeps() holds goes to the next branch instead.
    ex.fail(rule->errorClass, rule->returnCode, "forced for request " + hex16(h.requestId));
    ex.sqlstate = rule->sqlstate;
    JsonObject e;
    e.str("event", "fault").str("fault", "error").str("request", hex16(h.requestId)).num("class", rule->errorClass)
        .num("rc", rule->returnCode);
    event(e);
  } else if (row) {
    row->handler(ex);
    if (rule && rule->forceError) {  // the handler's reply, with the rule's class and return code
      ex.errorClass = rule->errorClass;
      ex.returnCode = rule->returnCode;
      if (!rule->sqlstate.empty()) ex.sqlstate = rule->sqlstate;
      JsonObject e;
      e.str("event", "fault").str("fault", "kept_reply").str("request", hex16(h.requestId))
          .num("class", rule->errorClass).num("rc", rule->returnCode);
      event(e);
    }
  } else {
    ex.fail(kClassUnknownRequest, -1, hex16(h.requestId) + " on server " + hex16(h.serverId));
  }
  if (sql_) sql_->endRequest();
  {
    std::lock_guard<std::mutex> lock(busyMutex_);
    busy_ = false;
    // A cancel that arrived while the handler ran turns a success into -952 but does not hide
    // another error. Testing it in the same locked step that clears busy_ means that a cancel
    // reported as accepted is not lost.
    if (cancelled_ && !cancelled && ex.errorClass == kClassOk) ex.fail(kClassSql, -952, "");
    cancelled_ = false;
    cancelFlag_ = false;
  }
  // The rule's three values go to errd[1], errd[2] and errd[4]. This comes after the handler so
  // that they replace what it set.
  if (rule)
    for (int k = 0; k < 3; ++k)
      if (rule->haveErrd[k]) ex.errd[k == 0 ? 1 : k == 1 ? 2 : 4] = rule->errd[k];

  HostMessage message;
  if (ex.errorClass != kClassOk) {
    bool forced = rule && rule->forceError && !rule->keeps() && !pendingAnswered && !cancelled && !malformed;
    // A stored failure keeps the message made when it happened. Otherwise the text is built from
    // class, return code and detail, then replaced by the handler's own text if there is one, and
    // last by the non-empty texts of an error rule.
    message = pendingAnswered ? statementMessage
              : forced        ? forcedMessage(ex.errorClass, ex.returnCode, ex.detail)
                              : hostMessage(ex.errorClass, ex.returnCode, ex.detail);
    if (!forced && !pendingAnswered && !ex.messageText.empty()) message.text = ex.messageText;
    if (rule && rule->forceError && !pendingAnswered) {
      if (!rule->messageId.empty()) message.id = rule->messageId;
      if (!rule->firstLevel.empty()) message.text = rule->firstLevel;
      if (!rule->secondLevel.empty()) message.help = rule->secondLevel;
    }
  }
  // The handler has already run, so its work stands although the client sees the connection drop
  // without a reply.
  if (rule && rule->drop == FaultRule::Drop::After) {
    JsonObject e;
    e.str("event", "fault").str("fault", "drop").str("request", hex16(h.requestId)).str("when", "after");
    event(e);
    return false;
  }
  if (h.bitmap == 0) {
    // No reply of any kind: a failure waits for the statement's next
    // replied request.
    if (ex.errorClass != kClassOk && sql_ && statementId >= 2 && !pendingAnswered) {
      PendingError p;
      p.message = message;
      p.errorClass = ex.errorClass;
      p.returnCode = ex.returnCode;
      p.detail = ex.detail;
      p.sqlstate = ex.sqlstate;
      p.tokens = ex.sqlcaTokens;
      p.requestId = h.requestId;
      // obtain() is used because `statement` may be null here. A failure already waiting on the
      // statement is replaced.
      sql_->obtain(statementId).pending = p;
      JsonObject e;
      e.str("event", "request_failed").num("statement", statementId).str("request", hex16(h.requestId))
          .num("class", ex.errorClass).num("rc", ex.returnCode).str("detail", ex.detail);
      event(e);
    }
    return true;
  }

  // Reached just by requests that get a reply, so a failure without one does not become the
  // session's last message until it is delivered.
  if (ex.errorClass != kClassOk) {
    state_.lastMessage = message;
    state_.haveLastMessage = true;
  }
  if (sqlcaAt != SIZE_MAX) {
    Sqlca sqlca;
    // An SQL error carries its return code as SQLCODE. Other failures leave the SQLCODE at its
    // default and show through the SQLSTATE, which is 58004 unless one was set.
    if (ex.errorClass == kClassSql) {
      sqlca.sqlcode = ex.returnCode;
      sqlca.sqlstate = ex.sqlstate.empty() ? message.sqlstate : ex.sqlstate;
    } else if (ex.errorClass != kClassOk) {
      sqlca.sqlstate = ex.sqlstate.empty() ? "58004" : ex.sqlstate;
    }
    // Tokens in the job CCSID.
    for (const std::string& token : ex.sqlcaTokens) {
      // Leaves room for four bytes per input byte plus 8, so a 3-byte token gets 20. If the
      // encoding fails or still does not fit, the plain EBCDIC conversion is used.
      Bytes b(token.size() * 4 + 8);
      size_t w = 0;
      if (!encodeValueText(cfg.jobCcsid, token, b.data(), b.size(), w) || w == kNoRoom) b = toEbcdic(token);
      else b.resize(w);
      sqlca.encodedTokens.push_back(std::move(b));
    }
    std::copy(ex.errd, ex.errd + 6, sqlca.errd);
    std::copy(ex.warn, ex.warn + 11, sqlca.warn);
    Bytes item = buildSqlcaItem(sqlca);
    // Fills the space reserved at the start, so the item must be exactly kSqlcaItemLength long; a
    // longer one would overwrite the items behind it.
    std::copy(item.begin(), item.end(), reply.at(sqlcaAt));
  }
  reply.setResult(ex.errorClass, ex.returnCode);
  // Compression needs the client's consent in the bitmap, a configured level of at least 51 and a
  // body of at least compressMin bytes.
  bool compress = (h.bitmap & kReplyMayCompress) && cfg.level() >= 51 && reply.bodySize() >= cfg.compressMin;
  FrameNote out;
  out.jobCcsid = cfg.jobCcsid;
  if (ex.logColumns && settings.logValues) {
    out.values = true;
    out.columns = ex.logColumns;
    out.formats = formatsOfSession();
  }
  if (!sendReply(reply, compress, out)) return false;
  // Tested after sending, so the client receives the full reply before the connection drops.
  if (ex.closeSession) {
    JsonObject e;
    e.str("event", "fault").str("fault", "drop").str("request", hex16(h.requestId)).str("when", "replied");
    event(e);
    return false;
  }
  return true;
}

// Each attribute is a two-byte big-endian value of which the low byte is kept, so 00 05 gives 5.
// One that is absent or of another size falls back to the default given here.
DateTimeFormats Session::formatsOfSession() const {
  DateTimeFormats f;
  auto get = [&](uint16_t cp, uint8_t fallback) {
    auto it = state_.attributes.find(cp);
    return it != state_.attributes.end() && it->second.size() == 2 ? static_cast<uint8_t>(be16(it->second.data()))
                                                                     : fallback;
  };
  f.dateFormat = get(0x3807, 5);
  f.dateSeparator = get(0x3808, 1);
  f.timeFormat = get(0x3809, 0);
  f.timeSeparator = get(0x380A, 0);
  return f;
}

}  // namespace hostsim

/*
 * Speaks the host's wire protocol directly over a loopback TCP connection, optionally under TLS. A
 * request is collected item by item in a RequestBuilder, finished into a 40-byte header plus body,
 * and sent; the reply is read into a WireFrame and split into items on demand. Call connect()
 * first, then startTls() if wanted, then signOn() and startDatabase(). The socket and TLS session
 * are shared by all exchanges, which run one at a time, each reply being matched to its request by
 * correlation id.
 */
#include "tests/support/hostsim_client.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>
#include <sys/socket.h>
#include <sys/time.h>
#include <unistd.h>

#include <cstring>

namespace zeltest {

Bytes be16Bytes(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
Bytes be32Bytes(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
uint16_t readBe16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
uint32_t readBe32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 |
         p[3];
}

// Holds for ASCII only, where the high byte of each UTF-16 unit is zero.
Bytes utf16be(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) {
    out.push_back(0);
    out.push_back(static_cast<uint8_t>(c));
  }
  return out;
}

Bytes ebcdic37(const std::string& ascii) {
  Bytes out;
  for (char c : ascii) {
    uint8_t e = 0x6F;  // '?'
    if (c >= 'A' && c <= 'I') e = static_cast<uint8_t>(0xC1 + (c - 'A'));
    else if (c >= 'J' && c <= 'R') e = static_cast<uint8_t>(0xD1 + (c - 'J'));
    else if (c >= 'S' && c <= 'Z') e = static_cast<uint8_t>(0xE2 + (c - 'S'));
    else if (c >= 'a' && c <= 'i') e = static_cast<uint8_t>(0x81 + (c - 'a'));
    else if (c >= 'j' && c <= 'r') e = static_cast<uint8_t>(0x91 + (c - 'j'));
    else if (c >= 's' && c <= 'z') e = static_cast<uint8_t>(0xA2 + (c - 's'));
    else if (c >= '0' && c <= '9') e = static_cast<uint8_t>(0xF0 + (c - '0'));
    else if (c == ' ') e = 0x40;
    else if (c == '.') e = 0x4B;
    else if (c == '*') e = 0x5C;
    else if (c == '/') e = 0x61;
    else if (c == '_') e = 0x6D;
    out.push_back(e);
  }
  return out;
}

// --- frames ------------------------------------------------------------------------

uint32_t WireFrame::length() const { return bytes.size() >= 4 ? readBe32(bytes.data()) : 0; }
// The header accessors give a fixed value for a frame shorter than its 40-byte header, so they
// never read past the end.
uint16_t WireFrame::serverId() const { return bytes.size() >= 40 ? readBe16(&bytes[6]) : 0; }
uint32_t WireFrame::correlation() const { return bytes.size() >= 40 ? readBe32(&bytes[12]) : 0; }
uint16_t WireFrame::requestId() const { return bytes.size() >= 40 ? readBe16(&bytes[18]) : 0; }
// A short frame gives 0xFFFF here, not 0, because callers take class 0 as success.
uint16_t WireFrame::errorClass() const { return bytes.size() >= 40 ? readBe16(&bytes[34]) : 0xFFFF; }
int32_t WireFrame::returnCode() const { return bytes.size() >= 40 ? static_cast<int32_t>(readBe32(&bytes[36])) : 0; }

// Splits the body into items, each a 4-byte length, a 2-byte code point and data. The length
// counts all three, so a 2-byte value has length 8. A malformed body gives an empty list, the same
// result as a body without items.
std::vector<WireItem> WireFrame::items() const {
  std::vector<WireItem> out;
  size_t off = 40;
  while (off + 6 <= bytes.size()) {
    uint32_t ll = readBe32(&bytes[off]);
    // A length below 6 could not cover the item's own prefix, and 0 would keep the loop in place;
    // a length above the remainder would read past the frame.
    if (ll < 6 || ll > bytes.size() - off) return {};
    out.push_back({readBe16(&bytes[off + 4]), Bytes(bytes.begin() + off + 6, bytes.begin() + off + ll)});
    off += ll;
  }
  // One to five stray bytes at the end, or a frame shorter than the header, make the whole list
  // invalid.
  if (off != bytes.size()) return {};
  return out;
}

// Returns the first match. The pointer refers into storage, so the caller must keep storage alive
// and unchanged while using it.
const WireItem* WireFrame::find(uint16_t cp, std::vector<WireItem>& storage) const {
  storage = items();
  for (const WireItem& i : storage)
    if (i.cp == cp) return &i;
  return nullptr;
}

// Fills the fields known at the start, high byte first. The total length, correlation id and item
// count stay zero until finish() writes them.
RequestBuilder::RequestBuilder(uint16_t serverId, uint16_t requestId, uint32_t bitmap, uint16_t handle)
    : header_(40, 0) {
  header_[6] = static_cast<uint8_t>(serverId >> 8);
  header_[7] = static_cast<uint8_t>(serverId);
  header_[16] = 0;
  header_[17] = 20;
  header_[18] = static_cast<uint8_t>(requestId >> 8);
  header_[19] = static_cast<uint8_t>(requestId);
  Bytes b = be32Bytes(bitmap);
  std::memcpy(&header_[20], b.data(), 4);
  header_[28] = header_[30] = static_cast<uint8_t>(handle >> 8);
  header_[29] = header_[31] = static_cast<uint8_t>(handle);
}

// The 6 added to the length is the item's own prefix. The item count rises with each call, and the
// returned reference allows chaining.
RequestBuilder& RequestBuilder::raw(uint16_t cp, const Bytes& data) {
  Bytes ll = be32Bytes(static_cast<uint32_t>(data.size() + 6));
  body_.insert(body_.end(), ll.begin(), ll.end());
  body_.push_back(static_cast<uint8_t>(cp >> 8));
  body_.push_back(static_cast<uint8_t>(cp));
  body_.insert(body_.end(), data.begin(), data.end());
  ++count_;
  return *this;
}

RequestBuilder& RequestBuilder::u16(uint16_t cp, uint16_t v) { return raw(cp, be16Bytes(v)); }
RequestBuilder& RequestBuilder::u32(uint16_t cp, uint32_t v) { return raw(cp, be32Bytes(v)); }

// The data is the CCSID, a length in bytes (not characters), then the text. "AB" as UTF-16 has
// length 4 and makes an item of 6 + 2 + 2 + 4 = 14 bytes.
RequestBuilder& RequestBuilder::text(uint16_t cp, uint16_t ccsid, const Bytes& bytes) {
  Bytes d = be16Bytes(ccsid);
  Bytes n = be16Bytes(static_cast<uint16_t>(bytes.size()));
  d.insert(d.end(), n.begin(), n.end());
  d.insert(d.end(), bytes.begin(), bytes.end());
  return raw(cp, d);
}

// Works on a copy of the header, so one builder can be finished repeatedly with different
// correlation ids.
Bytes RequestBuilder::finish(uint32_t correlation) const {
  Bytes out = header_;
  out.insert(out.end(), body_.begin(), body_.end());
  Bytes len = be32Bytes(static_cast<uint32_t>(out.size()));
  std::memcpy(&out[0], len.data(), 4);
  Bytes corr = be32Bytes(correlation);
  std::memcpy(&out[12], corr.data(), 4);
  // A forced count replaces the real one, even where it disagrees with the items in the body.
  uint16_t count = forceCount_ ? forcedCount_ : count_;
  out[38] = static_cast<uint8_t>(count >> 8);
  out[39] = static_cast<uint8_t>(count);
  return out;
}

// --- connection ---------------------------------------------------------------------

HostSimClient::~HostSimClient() { close(); }

// Can be called repeatedly, since each field is reset once released. The descriptor is closed
// separately because SSL_free() does not close one given through SSL_set_fd().
void HostSimClient::close() {
  if (ssl_) {
    SSL_free(ssl_);
    ssl_ = nullptr;
  }
  if (ctx_) {
    SSL_CTX_free(ctx_);
    ctx_ = nullptr;
  }
  if (fd_ >= 0) {
    ::close(fd_);
    fd_ = -1;
  }
}

// Splits milliseconds into seconds and microseconds: 1500 becomes 1 s and 500000 us. A value of 0
// means no timeout.
void HostSimClient::setTimeout(int timeoutMs) {
  timeval tv{timeoutMs / 1000, static_cast<suseconds_t>((timeoutMs % 1000) * 1000)};
  setsockopt(fd_, SOL_SOCKET, SO_RCVTIMEO, &tv, sizeof tv);
  setsockopt(fd_, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
}

// Drops an earlier connection first, so the object can be reused.
bool HostSimClient::connect(int port, int timeoutMs) {
  close();
  fd_ = ::socket(AF_INET, SOCK_STREAM, 0);
  if (fd_ < 0) return false;
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_port = htons(static_cast<uint16_t>(port));
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  if (::connect(fd_, reinterpret_cast<sockaddr*>(&a), sizeof a) != 0) {
    lastError = "connect failed";
    close();
    return false;
  }
  // Without this, a small request frame could be held back while earlier data awaits
  // acknowledgement.
  int one = 1;
  setsockopt(fd_, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  setTimeout(timeoutMs);
  return true;
}

// Needs a connected socket. Once ssl_ is set, readExact() and send() go through it instead of the
// bare descriptor.
bool HostSimClient::startTls(const std::string& caFile) {
  ctx_ = SSL_CTX_new(TLS_client_method());
  if (!ctx_ || SSL_CTX_load_verify_locations(ctx_, caFile.c_str(), nullptr) != 1) return false;
  SSL_CTX_set_verify(ctx_, SSL_VERIFY_PEER, nullptr);
  ssl_ = SSL_new(ctx_);
  SSL_set_fd(ssl_, fd_);
  // The connection is made by address, so the name is given twice: once for the handshake's server
  // name and once to be checked against the certificate, which must therefore cover localhost.
  SSL_set_tlsext_host_name(ssl_, "localhost");
  SSL_set1_host(ssl_, "localhost");
  if (SSL_connect(ssl_) != 1) {
    lastError = "TLS handshake failed";
    SSL_free(ssl_);
    ssl_ = nullptr;
    return false;
  }
  return true;
}

// Loops because one read may return fewer bytes than asked. End of stream, an error and a timeout
// all give false, and bytes already taken are not put back.
bool HostSimClient::readExact(uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ssl_ ? SSL_read(ssl_, p, static_cast<int>(n)) : ::recv(fd_, p, n, 0);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

bool HostSimClient::send(const Bytes& frame) {
  size_t off = 0;
  while (off < frame.size()) {
    // MSG_NOSIGNAL turns a closed peer into an error return; otherwise SIGPIPE could end the test
    // process.
    ssize_t r = ssl_ ? SSL_write(ssl_, frame.data() + off, static_cast<int>(frame.size() - off))
                     : ::send(fd_, frame.data() + off, frame.size() - off, MSG_NOSIGNAL);
    if (r <= 0) return false;
    off += static_cast<size_t>(r);
  }
  return true;
}

bool HostSimClient::receive(WireFrame& frame) {
  uint8_t head[4];
  if (!readExact(head, 4)) return false;
  uint32_t len = readBe32(head);
  // The length includes the header, so it cannot be below 40; the 64 MiB cap bounds the
  // allocation. A refused frame's remaining bytes stay unread in the stream.
  if (len < 40 || len > (64u << 20)) return false;
  frame.bytes.assign(len, 0);
  std::memcpy(frame.bytes.data(), head, 4);
  return readExact(frame.bytes.data() + 4, len - 4);
}

// On a correlation mismatch the reply stays filled in, so a caller can still inspect it.
bool HostSimClient::exchange(const RequestBuilder& request, WireFrame& reply) {
  uint32_t corr = nextCorrelation();
  if (!send(request.finish(corr)) || !receive(reply)) return false;
  if (reply.correlation() != corr) {
    lastError = "reply correlation " + std::to_string(reply.correlation()) + " for request " + std::to_string(corr);
    return false;
  }
  return true;
}

// --- sign-on --------------------------------------------------------------------------

namespace {

Bytes hmac(const Bytes& key, const Bytes& data) {
  Bytes out(32);
  unsigned len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
  return out;
}

Bytes textBytes(const std::string& s) { return Bytes(s.begin(), s.end()); }

// The length prefix keeps field boundaries distinct: "ab" then "c" and "a" then "bc" give
// different bytes.
void appendLengthPrefixed(Bytes& b, const Bytes& x) {
  Bytes n = be16Bytes(static_cast<uint16_t>(x.size()));
  b.insert(b.end(), n.begin(), n.end());
  b.insert(b.end(), x.begin(), x.end());
}

}  // namespace

// Proves knowledge of the password in two exchanges, in the manner of SCRAM, without sending that
// password. Returns 0 on success, the host's return code when it answers with class 8, and -1 for
// any other failure.
int HostSimClient::signOn(const std::string& user, const std::string& password, const std::string& newPassword) {
  serverSignatureOk = false;
  Bytes clientNonce(24);
  RAND_bytes(clientNonce.data(), 24);
  RequestBuilder start(0xE00A, 0x7001, 0x80000000, 0);
  start.u16(0x7101, 1).raw(0x7102, textBytes(user)).raw(0x7103, clientNonce);
  WireFrame reply;
  if (!exchange(start, reply)) return -1;
  if (reply.errorClass() == 8) return reply.returnCode();
  if (reply.errorClass() != 0) return -1;
  std::vector<WireItem> items = reply.items();
  Bytes serverNonce, salt;
  uint32_t iterations = 0;
  // If a code point is repeated, the last item wins. A missing one leaves its variable empty or
  // zero.
  for (const WireItem& i : items) {
    if (i.cp == 0x7111) serverNonce = i.data;
    if (i.cp == 0x7112) salt = i.data;
    if (i.cp == 0x7113 && i.data.size() == 4) iterations = readBe32(i.data.data());
  }
  // Also catches missing items, before any key is derived from them.
  if (serverNonce.size() < 24 || salt.size() < 16 || iterations < 4096) return -1;

  Bytes salted(32);
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(), static_cast<int>(salt.size()),
                    static_cast<int>(iterations), EVP_sha256(), 32, salted.data());
  Bytes clientKey = hmac(salted, textBytes("Client Key"));
  Bytes storedKey(32);
  SHA256(clientKey.data(), clientKey.size(), storedKey.data());
  Bytes serverKey = hmac(salted, textBytes("Server Key"));
  // The host must build exactly the same bytes, or neither signature matches. The iteration count
  // needs no length prefix because it is always four bytes.
  Bytes auth = textBytes("zelsignon/1");
  appendLengthPrefixed(auth, textBytes(user));
  appendLengthPrefixed(auth, clientNonce);
  appendLengthPrefixed(auth, serverNonce);
  appendLengthPrefixed(auth, salt);
  Bytes it = be32Bytes(iterations);
  auth.insert(auth.end(), it.begin(), it.end());
  Bytes signature = hmac(storedKey, auth);
  Bytes proof(32);
  // A host that knows storedKey can compute the same signature, XOR it with the proof to recover
  // clientKey, and check that its SHA-256 equals storedKey.
  for (size_t i = 0; i < 32; ++i) proof[i] = clientKey[i] ^ signature[i];

  RequestBuilder proofRequest(0xE00A, 0x7002, 0x80000000, 0);
  proofRequest.raw(0x7105, proof);
  // An empty newPassword leaves item 0x7106 out of the request.
  if (!newPassword.empty()) proofRequest.raw(0x7106, textBytes(newPassword));
  if (!exchange(proofRequest, reply)) return -1;
  if (reply.errorClass() == 8) return reply.returnCode();
  if (reply.errorClass() != 0) return -1;
  for (const WireItem& i : reply.items()) {
    // Only a holder of serverKey can produce this value, so it authenticates the host. The flag
    // was cleared at the start, so a reply without the item ends in -1.
    if (i.cp == 0x7114) serverSignatureOk = i.data == hmac(serverKey, auth);
    if (i.cp == 0x7115 && i.data.size() == 4) hostLevel = readBe32(i.data.data());
    if (i.cp == 0x7116 && i.data.size() == 2) hostCcsid = readBe16(i.data.data());
    if (i.cp == 0x7118) signedOnUser.assign(i.data.begin(), i.data.end());
  }
  return serverSignatureOk ? 0 : -1;
}

// Returns the host's return code for any nonzero error class, and -1 when the exchange fails or
// the job item is missing or not 26 bytes long. jobId may be null.
int HostSimClient::startDatabase(Bytes* jobId) {
  RequestBuilder request(0xE00A, 0x7003, 0x80000000, 0);
  request.u16(0x7107, 5);
  WireFrame reply;
  if (!exchange(request, reply)) return -1;
  if (reply.errorClass() != 0) return reply.returnCode();
  std::vector<WireItem> storage;
  const WireItem* job = reply.find(0x7117, storage);
  if (!job || job->data.size() != 26) return -1;
  if (jobId) *jobId = job->data;
  return 0;
}

// Stops at the first step that fails and returns its result. After a failed sign-on the connection
// stays open until close(), another connect() or destruction.
int HostSimClient::connectAndSignOn(int port, const std::string& user, const std::string& password, Bytes* jobId) {
  if (!connect(port)) return -1;
  int rc = signOn(user, password);
  if (rc != 0) return rc;
  return startDatabase(jobId);
}

bool HostSimClient::control(const std::string& command, std::string* answer) {
  RequestBuilder request(0xE0FF, 0x7F00, 0x80000000, 0);
  request.raw(0x7F01, textBytes(command));
  WireFrame reply;
  if (!exchange(request, reply)) return false;
  std::vector<WireItem> storage;
  const WireItem* result = reply.find(0x7F11, storage);
  // The answer is filled even when the host reports an error, and is emptied when the reply has no
  // result item. It stays untouched if the exchange itself failed.
  if (answer) *answer = result ? std::string(result->data.begin(), result->data.end()) : std::string();
  return reply.errorClass() == 0;
}

// Waits for no reply and ignores a failed send, since the connection is closed either way.
void HostSimClient::signOff() {
  RequestBuilder request(0xE00A, 0x7004, 0, 0);
  send(request.finish(nextCorrelation()));
  close();
}

}  // namespace zeltest

/*
 * Plays the host's side of the sign-on exchange on a loopback port, over plain TCP or TLS, and can
 * misbehave in the ways the options select. An accept thread hands each connection to a thread of
 * its own in serve(), which reads frames through Link, splits them with parseItems() and answers
 * them in order. Request 0x7001 sets the user and nonces that the proof in 0x7002 is checked
 * against, and 0x7003 opens the connection to other requests, which are recorded and passed to the
 * test's callback. The recorded data and the descriptor list are shared between threads under
 * lock_. Helpers at the end build reply frames and certificates.
 */
#include "tests/support/signonserver.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <openssl/bio.h>
#include <openssl/crypto.h>
#include <openssl/err.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/ssl.h>
#include <poll.h>
#include <sys/socket.h>
#include <signal.h>
#include <unistd.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <map>

namespace zeltest {

namespace {

void put16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
void put32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
uint16_t get16(const uint8_t* p) { return static_cast<uint16_t>((p[0] << 8) | p[1]); }
uint32_t get32(const uint8_t* p) {
  // Each byte is widened before the shift; as an int, a first byte of 0x80 or more would be
  // shifted into the sign bit.
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

using Bytes = std::vector<uint8_t>;

Bytes hmac(const Bytes& key, const Bytes& data) {
  Bytes out(32);
  unsigned int len = 32;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data.data(), data.size(), out.data(), &len);
  return out;
}

Bytes sha256(const Bytes& data) {
  Bytes out(32);
  unsigned int len = 32;
  EVP_Digest(data.data(), data.size(), out.data(), &len, EVP_sha256(), nullptr);
  return out;
}

// The terminating zero is left out, since these bytes go into the HMAC input.
Bytes text(const char* s) { return Bytes(s, s + std::strlen(s)); }

struct Verifier {
  Bytes salt;
  uint32_t iterations;
  Bytes storedKey;
  Bytes serverKey;
};

// The derivation follows SCRAM with SHA-256: PBKDF2 salts the password, then two HMACs split the
// result into a client and a server key. Only the hash of the client key is kept, and the client
// shows that it knows the key itself. Each call draws a new salt.
Verifier makeVerifier(const std::string& password, uint32_t iterations) {
  Verifier v;
  v.salt.resize(16);
  RAND_bytes(v.salt.data(), 16);
  v.iterations = iterations;
  Bytes salted(32);
  PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), v.salt.data(), 16,
                    static_cast<int>(iterations), EVP_sha256(), 32, salted.data());
  v.storedKey = sha256(hmac(salted, text("Client Key")));
  v.serverKey = hmac(salted, text("Server Key"));
  return v;
}

// The two-byte length keeps neighbouring fields apart: "AB" then "C" and "A" then "BC" would
// otherwise give the same bytes. A field must be shorter than 65536 bytes.
void appendL(Bytes& m, const Bytes& x) {
  m.push_back(static_cast<uint8_t>(x.size() >> 8));
  m.push_back(static_cast<uint8_t>(x.size()));
  m.insert(m.end(), x.begin(), x.end());
}

struct Items {
  std::map<uint16_t, Bytes> byCode;
  bool has(uint16_t cp) const { return byCode.count(cp) != 0; }
  // at() throws when the item is missing, so callers ask has() first.
  const Bytes& get(uint16_t cp) const { return byCode.at(cp); }
};

Items parseItems(const Bytes& frame) {
  Items items;
  size_t at = 40;
  while (at + 6 <= frame.size()) {
    uint32_t ll = get32(&frame[at]);
    // A length counts its own 6-byte head, so a smaller one is malformed, and 0 would keep the
    // loop in place. Parsing stops there and keeps the items already read.
    if (ll < 6 || at + ll > frame.size()) break;
    // With a length of 10 at offset 40 the data is the 4 bytes at 46 to 49, and the next item
    // starts at 50. A repeated code point keeps the last data.
    items.byCode[get16(&frame[at + 4])] = Bytes(frame.begin() + at + 6, frame.begin() + at + ll);
    at += ll;
  }
  return items;
}

long captureCallback(BIO* bio, int oper, const char* argp, size_t, int, long, int ret, size_t* processed) {
  // Acts after a completed read, when the buffer is filled. The BIO sits below TLS, so the sink
  // gets the bytes as they came over the wire, still encrypted.
  if (oper == (BIO_CB_READ | BIO_CB_RETURN) && ret > 0 && processed) {
    // The argument points at the `capture` member of the Link in serve(), which must therefore
    // outlive the BIO; finish() frees the SSL object, and the BIO with it, before serve() returns.
    auto* sink = reinterpret_cast<std::function<void(const char*, size_t)>*>(BIO_get_callback_arg(bio));
    (*sink)(argp, *processed);
  }
  // Passing `ret` on unchanged leaves the outcome of the read as it was.
  return ret;
}

}  // namespace

struct SignonTestServer::Impl {
  SSL_CTX* ctx = nullptr;
  // Keyed by user name. A password change in serve() replaces the entry, so later sign-ons need
  // the new password.
  std::map<std::string, Verifier> verifiers;
  ~Impl() {
    if (ctx) SSL_CTX_free(ctx);
  }
};

// One client connection: plain or TLS, blocking.
struct Link {
  int fd;
  SSL* ssl = nullptr;
  std::function<void(const char*, size_t)> capture;

  bool readExact(uint8_t* p, size_t n) {
    // A read may deliver only part of what was asked for, so the loop goes on until n bytes are
    // there. End of stream and errors both give false.
    while (n > 0) {
      long r;
      if (ssl) {
        size_t got = 0;
        // The result is mapped to recv's convention, so one check below serves both transports.
        // Capturing is left to the BIO callback here, as `p` holds decrypted data.
        r = SSL_read_ex(ssl, p, n, &got) == 1 ? static_cast<long>(got) : -1;
      } else {
        r = ::recv(fd, p, n, 0);
        if (r > 0) capture(reinterpret_cast<const char*>(p), static_cast<size_t>(r));
      }
      if (r <= 0) return false;
      p += r;
      n -= static_cast<size_t>(r);
    }
    return true;
  }
  bool writeAll(const Bytes& b) {
    size_t at = 0;
    while (at < b.size()) {
      long w;
      if (ssl) {
        size_t put = 0;
        w = SSL_write_ex(ssl, b.data() + at, b.size() - at, &put) == 1 ? static_cast<long>(put) : -1;
      } else {
        // MSG_NOSIGNAL turns a write to a closed connection into an error return.
        w = ::send(fd, b.data() + at, b.size() - at, MSG_NOSIGNAL);
      }
      if (w <= 0) return false;
      at += static_cast<size_t>(w);
    }
    return true;
  }
  // Frames above maxBytes end the connection (1 MiB during sign-on).
  bool readFrame(Bytes& frame, uint32_t maxBytes) {
    frame.assign(40, 0);
    if (!readExact(frame.data(), 40)) return false;
    uint32_t total = get32(frame.data());
    // The length includes the 40-byte header, so 40 means no items. It is checked before the
    // resize, so a frame's claim cannot allocate more than maxBytes.
    if (total < 40 || total > maxBytes) return false;
    frame.resize(total);
    return total == 40 || readExact(frame.data() + 40, total - 40);
  }
};

SignonTestServer::SignonTestServer(HostOptions options) : options_(std::move(options)), impl_(new Impl) {
  // A client that gives up on the handshake closes while this side still
  // writes its alert: that must fail the write, not end the test process.
  signal(SIGPIPE, SIG_IGN);
  // Key stretching for all users is done here, before the port exists, so it does not delay a
  // client.
  for (const HostUser& u : options_.users) impl_->verifiers[u.user] = makeVerifier(u.password, options_.iterations);
  if (options_.tls) {
    impl_->ctx = SSL_CTX_new(TLS_server_method());
    SSL_CTX_use_certificate_chain_file(impl_->ctx, options_.certFile.c_str());
    SSL_CTX_use_PrivateKey_file(impl_->ctx, options_.keyFile.c_str(), SSL_FILETYPE_PEM);
  }
  listenFd_ = ::socket(AF_INET, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(listenFd_, reinterpret_cast<sockaddr*>(&a), sizeof a);
  ::listen(listenFd_, 16);
  // The address was bound with port 0, so the system chose one; getsockname reads it back for
  // address().
  socklen_t len = sizeof a;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&a), &len);
  port_ = ntohs(a.sin_port);
  // Started last, because the loop uses the listening socket and the verifiers set up above.
  acceptThread_ = std::thread([this] { acceptLoop(); });
}

SignonTestServer::~SignonTestServer() {
  stop_ = true;
  // The accept thread ends first, so threads_ and clientFds_ can no longer grow while they are
  // walked below.
  acceptThread_.join();
  {
    // Shutting the sockets down wakes threads blocked in a read. The lock is released before the
    // joins, because each thread needs it in finish() and would otherwise never end.
    std::lock_guard<std::mutex> guard(lock_);
    for (int fd : clientFds_)
      if (fd >= 0) ::shutdown(fd, SHUT_RDWR);
  }
  for (std::thread& t : threads_) t.join();
  ::close(listenFd_);
}

std::string SignonTestServer::address() const { return "127.0.0.1:" + std::to_string(port_); }

std::string SignonTestServer::captured() {
  std::lock_guard<std::mutex> guard(lock_);
  return captured_;
}

std::vector<std::vector<uint8_t>> SignonTestServer::requests() {
  std::lock_guard<std::mutex> guard(lock_);
  return requests_;
}

std::string SignonTestServer::lastNewPassword() {
  std::lock_guard<std::mutex> guard(lock_);
  return newPassword_;
}

void SignonTestServer::acceptLoop() {
  while (!stop_) {
    pollfd p{listenFd_, POLLIN, 0};
    // The 50 ms limit is what lets the loop notice stop_ while no client connects.
    if (::poll(&p, 1, 50) <= 0) continue;
    int fd = ::accept4(listenFd_, nullptr, nullptr, SOCK_CLOEXEC);
    if (fd < 0) continue;
    ++connections_;
    std::lock_guard<std::mutex> guard(lock_);
    // Listed before its thread starts, so finish() is sure to find the entry.
    clientFds_.push_back(fd);
    threads_.emplace_back([this, fd] { serve(fd); });
  }
}

void SignonTestServer::serve(int fd) {
  Link link{fd, nullptr, {}};
  link.capture = [this](const char* p, size_t n) {
    std::lock_guard<std::mutex> guard(lock_);
    captured_.append(p, n);
  };
  // The descriptor is blanked and closed under one lock. Were it closed first, the system could
  // give its number to another socket, and the destructor would shut that one down.
  auto finish = [&] {
    if (link.ssl) SSL_free(link.ssl);
    std::lock_guard<std::mutex> guard(lock_);
    for (int& f : clientFds_)
      if (f == fd) f = -1;
    ::close(fd);
  };
  if (options_.behaviour == HostBehaviour::SilentAfterAccept) {
    char c;
    // Reads and drops the client's bytes until it closes or the destructor shuts the socket down;
    // they do not reach captured_.
    while (::recv(fd, &c, 1, 0) > 0) {
    }
    finish();
    return;
  }
  if (options_.tls) {
    link.ssl = SSL_new(impl_->ctx);
    // BIO_NOCLOSE leaves closing the descriptor to finish(), so SSL_free does not close it a first
    // time.
    BIO* bio = BIO_new_socket(fd, BIO_NOCLOSE);
    // Set before SSL_accept, so the handshake is captured as well.
    BIO_set_callback_ex(bio, captureCallback);
    BIO_set_callback_arg(bio, reinterpret_cast<char*>(&link.capture));
    SSL_set_bio(link.ssl, bio, bio);
    if (SSL_accept(link.ssl) != 1) {
      ERR_clear_error();
      finish();
      return;
    }
  }

  // Server id, correlation id and request id are copied from the request so the client can match
  // the reply. The length goes in last, once the items are appended.
  auto reply = [&](const Bytes& request, uint16_t errorClass, int32_t rc, const Bytes& items) {
    Bytes out(40, 0);
    put16(&out[6], get16(&request[6]));
    std::memcpy(&out[12], &request[12], 4);
    put16(&out[16], 20);
    put16(&out[18], get16(&request[18]));
    put16(&out[34], errorClass);
    put32(&out[36], static_cast<uint32_t>(rc));
    out.insert(out.end(), items.begin(), items.end());
    put32(&out[0], static_cast<uint32_t>(out.size()));
    return link.writeAll(out);
  };
  auto item = [](Bytes& items, uint16_t cp, const Bytes& data) {
    size_t at = items.size();
    items.resize(at + 6 + data.size());
    // The length counts the head: a 24-byte nonce is sent as an item of 30.
    put32(&items[at], static_cast<uint32_t>(6 + data.size()));
    put16(&items[at + 4], cp);
    std::memcpy(&items[at + 6], data.data(), data.size());
  };

  std::string user;
  Bytes clientNonce, serverNonce;
  bool signedOn = false;
  Bytes frame;
  // The limit is chosen anew for each frame, so it rises to 1 GiB with the first frame after
  // 0x7003.
  while (!stop_ && link.readFrame(frame, signedOn ? (1u << 30) : (1u << 20))) {
    uint16_t server = get16(&frame[6]);
    uint16_t request = get16(&frame[18]);
    // Frames for another server id are recorded for the test once 0x7003 has been answered; before
    // that they end the connection.
    if (server != 0xE00A) {
      if (!signedOn) break;
      {
        std::lock_guard<std::mutex> guard(lock_);
        requests_.push_back(frame);
      }
      if (options_.onRequest) {
        // Called without the lock held, so the callback may itself call requests() or captured().
        // An empty answer sends no reply.
        Bytes answer = options_.onRequest(frame);
        if (!answer.empty()) {
          // The correlation id is filled in here, so a callback need not copy it; its answer must
          // be at least 16 bytes long.
          std::memcpy(&answer[12], &frame[12], 4);
          if (!link.writeAll(answer)) break;
        }
      }
      // Checked after the answer is sent, so the client sees the reply first and then the close.
      if (options_.closeAfter && options_.closeAfter(frame)) break;
      continue;
    }
    Items in = parseItems(frame);
    if (request == 0x7001) {
      if (options_.behaviour == HostBehaviour::SilentAfterStart) continue;
      user = in.has(0x7102) ? std::string(in.get(0x7102).begin(), in.get(0x7102).end()) : "";
      clientNonce = in.has(0x7103) ? in.get(0x7103) : Bytes();
      auto v = impl_->verifiers.find(user);
      if (v == impl_->verifiers.end()) {
        reply(frame, 8, 8001, {});
        continue;
      }
      for (const HostUser& u : options_.users)
        if (u.user == user && u.refusal) {
          reply(frame, 8, static_cast<int32_t>(u.refusal), {});
          // Clearing the name marks the refusal for the check below, and a later 0x7002 on this
          // connection then finds no verifier.
          user.clear();
        }
      if (user.empty()) continue;
      // New for each 0x7001, so a proof computed for one exchange does not fit another.
      serverNonce.resize(24);
      RAND_bytes(serverNonce.data(), 24);
      Bytes items, iter(4);
      put32(iter.data(), v->second.iterations);
      item(items, 0x7111, serverNonce);
      item(items, 0x7112, v->second.salt);
      item(items, 0x7113, iter);
      reply(frame, 0, 0, items);
    } else if (request == 0x7002) {
      auto v = impl_->verifiers.find(user);
      // Catches a 0x7002 with no accepted 0x7001 before it. The size must be exactly 32 because
      // the loop below reads that many bytes.
      if (v == impl_->verifiers.end() || !in.has(0x7105) || in.get(0x7105).size() != 32) {
        reply(frame, 9, 8405, {});
        continue;
      }
      Verifier& ver = v->second;
      // Both sides must build this message byte for byte alike: the bare label, four fields with
      // length prefixes, then the iteration count as four bytes without one.
      Bytes auth = text("zelsignon/1");
      appendL(auth, Bytes(user.begin(), user.end()));
      appendL(auth, clientNonce);
      appendL(auth, serverNonce);
      appendL(auth, ver.salt);
      Bytes iter(4);
      put32(iter.data(), ver.iterations);
      auth.insert(auth.end(), iter.begin(), iter.end());
      Bytes clientSignature = hmac(ver.storedKey, auth);
      Bytes clientKey(32);
      // The proof is the client key XORed with the signature, so XORing again gives the key back:
      // 0x5A ^ 0x3C = 0x66, and 0x66 ^ 0x3C = 0x5A. Its hash must then equal storedKey.
      for (int i = 0; i < 32; ++i) clientKey[i] = in.get(0x7105)[i] ^ clientSignature[i];
      if (sha256(clientKey) != ver.storedKey) {
        reply(frame, 8, 8002, {});
        continue;
      }
      // Computed before the password change below, which replaces ver.serverKey; the signature
      // thus belongs to the password just proved.
      Bytes serverSignature = hmac(ver.serverKey, auth);
      if (in.has(0x7106)) {
        // A new password is accepted over TLS only; otherwise the sign-on is refused and the old
        // password stays.
        if (!options_.tls) {
          reply(frame, 8, 8008, {});
          continue;
        }
        std::string fresh(in.get(0x7106).begin(), in.get(0x7106).end());
        {
          std::lock_guard<std::mutex> guard(lock_);
          newPassword_ = fresh;
        }
        ver = makeVerifier(fresh, options_.iterations);
      }
      // One changed byte is enough to make the signature wrong, while the rest of the reply stays
      // normal.
      if (options_.behaviour == HostBehaviour::BadServerSignature) serverSignature[0] ^= 0xFF;
      Bytes items, level(4), ccsid(2);
      put32(level.data(), options_.hostLevel);
      put16(ccsid.data(), options_.hostCcsid);
      item(items, 0x7114, serverSignature);
      // A level of 0 leaves the item out altogether, so a test can see how a client copes without
      // it.
      if (options_.hostLevel) item(items, 0x7115, level);
      item(items, 0x7116, ccsid);
      item(items, 0x7118, Bytes(user.begin(), user.end()));
      reply(frame, 0, 0, items);
    } else if (request == 0x7003) {
      if (options_.behaviour == HostBehaviour::NoDatabaseService) {
        reply(frame, 8, 8500, {});
        continue;
      }
      // QZDASOINIT / user / 123456 in EBCDIC.
      static const uint8_t kJob[26] = {0xD8, 0xE9, 0xC4, 0xC1, 0xE2, 0xD6, 0xC9, 0xD5, 0xC9, 0xE3,
                                       0xD8, 0xE4, 0xE2, 0xC5, 0xD9, 0x40, 0x40, 0x40, 0x40, 0x40,
                                       0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6};
      Bytes items;
      item(items, 0x7117, Bytes(kJob, kJob + 26));
      // From the next frame on, other server ids and the larger frame limit are accepted.
      signedOn = true;
      reply(frame, 0, 0, items);
    } else if (request == 0x7006) {
      reply(frame, 0, 0, {});
    } else if (request == 0x7004) {
      // A sign-off gets no reply; the client just sees the connection close.
      break;
    } else {
      reply(frame, 9, 8405, {});
    }
  }
  finish();
}

// --- Reply frames -------------------------------------------------------------

ReplyBuilder::ReplyBuilder(uint16_t serverId, uint16_t requestId, uint16_t errorClass, int32_t returnCode)
    : bytes_(40, 0) {
  // The length at offset 0 and the correlation id at 12 stay zero here: bytes() fills in the
  // first, and serve() the second when a callback returns the frame.
  put16(&bytes_[6], serverId);
  put16(&bytes_[16], 20);
  put16(&bytes_[18], requestId);
  put16(&bytes_[34], errorClass);
  put32(&bytes_[36], static_cast<uint32_t>(returnCode));
}

ReplyBuilder& ReplyBuilder::item(uint16_t codePoint, const std::vector<uint8_t>& data) {
  size_t at = bytes_.size();
  bytes_.resize(at + 6 + data.size());
  put32(&bytes_[at], static_cast<uint32_t>(6 + data.size()));
  put16(&bytes_[at + 4], codePoint);
  // Empty data skips the copy, since data() may then be null and the target index lies past the
  // end of the buffer.
  if (!data.empty()) std::memcpy(&bytes_[at + 6], data.data(), data.size());
  return *this;
}

ReplyBuilder& ReplyBuilder::byte24(uint8_t value) {
  bytes_[24] = value;
  return *this;
}

std::vector<uint8_t> ReplyBuilder::bytes() const {
  // Works on a copy, so the builder can take more items afterwards and give a new frame with the
  // right length.
  std::vector<uint8_t> b = bytes_;
  put32(&b[0], static_cast<uint32_t>(b.size()));
  return b;
}

// --- Certificates -----------------------------------------------------------------

bool makeTestCertificates(const std::string& dir) {
  const std::string key = "-newkey ec -pkeyopt ec_paramgen_curve:prime256v1 -nodes";
  auto run = [](const std::string& cmd) { return std::system((cmd + " >/dev/null 2>&1").c_str()) == 0; };
  auto ca = [&](const std::string& name, const std::string& cn) {
    return run("openssl req -x509 " + key + " -keyout " + dir + "/" + name + ".key -out " + dir + "/" + name +
               ".pem -days 2 -subj '/CN=" + cn + "' -addext basicConstraints=critical,CA:TRUE" +
               " -addext keyUsage=critical,keyCertSign,cRLSign");
  };
  // Signs with ca.pem whatever the name, so the "ca" pair must exist first.
  auto host = [&](const std::string& name, const std::string& san) {
    std::string ext = dir + "/" + name + ".ext";
    // The temporary stream closes at the end of this statement, so the file is complete before
    // openssl reads it.
    std::ofstream(ext) << "subjectAltName=" << san << "\nbasicConstraints=CA:FALSE\nextendedKeyUsage=serverAuth\n";
    return run("openssl req " + key + " -keyout " + dir + "/" + name + ".key -out " + dir + "/" + name +
               ".csr -subj '/CN=zelodbc test host'") &&
           run("openssl x509 -req -in " + dir + "/" + name + ".csr -CA " + dir + "/ca.pem -CAkey " + dir +
               "/ca.key -CAcreateserial -out " + dir + "/" + name + ".pem -days 2 -extfile " + ext);
  };
  // The extra pairs serve failing handshakes: "stranger" is a CA that signed neither host
  // certificate, and "other" is signed by the right CA but names a different host.
  return ca("ca", "zelodbc test CA") && ca("stranger", "another CA") && host("host", "IP:127.0.0.1,DNS:localhost") &&
         host("other", "DNS:elsewhere.invalid");
}

}  // namespace zeltest

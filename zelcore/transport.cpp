/*
 * Carries bytes over a TCP connection, plain or under TLS, with deadlines on its waits. open()
 * connects and, for a secure target, does the handshake; adopt() takes over a descriptor that is
 * already connected. readExact and writeAll repeat single non-blocking attempts through readSome
 * and writeSome, and call wait() when an attempt can make no progress. ioLock_ is held during an
 * attempt but not while polling, so close() on another thread need not wait for the poll. The
 * read-ahead positions are used outside that lock, so reads must come from one thread at a time.
 */
#include "zelcore/transport.h"

#include <arpa/inet.h>
#include <fcntl.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/bio.h>
#include <openssl/err.h>
#include <openssl/ssl.h>
#include <openssl/x509v3.h>
#include <poll.h>
#include <sys/socket.h>
#include <sys/stat.h>
#include <unistd.h>

#include <algorithm>
#include <cerrno>
#include <climits>
#include <cstring>
#include <new>
#include <vector>

#include "platform/zelcore_system.h"

namespace zelcore {

namespace {

int msUntil(Deadline deadline) {
  // The cast rounds down, so 0.9 ms left counts as expired.
  auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now()).count();
  if (left <= 0) return 0;
  // poll() takes an int, and a value that wrapped to a negative would make it wait without limit.
  return left > INT_MAX ? INT_MAX : static_cast<int>(left);
}

// A socket BIO of our own: the stock one writes with write(), which raises
// SIGPIPE when the peer has gone; a library must not kill its host process
// for that, so every write is a send() with MSG_NOSIGNAL.
int bioWrite(BIO* bio, const char* data, int n) {
  // The descriptor itself is stored in the data pointer by handshake(); the BIO does not own it.
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t w = ::send(fd, data, static_cast<size_t>(n), MSG_NOSIGNAL | MSG_DONTWAIT);
  if (w < 0) {
    // The retry flag is what makes SSL_get_error answer "want write"; without it a full send
    // buffer would look like a broken connection.
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_write(bio);
    return -1;
  }
  return static_cast<int>(w);
}

int bioRead(BIO* bio, char* data, int n) {
  int fd = static_cast<int>(reinterpret_cast<intptr_t>(BIO_get_data(bio)));
  BIO_clear_retry_flags(bio);
  ssize_t r = ::recv(fd, data, static_cast<size_t>(n), MSG_DONTWAIT);
  if (r < 0) {
    if (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR) BIO_set_retry_read(bio);
    return -1;
  }
  // A result of 0 is the end of the stream and goes up without a retry flag, so OpenSSL does not
  // ask for another attempt.
  return static_cast<int>(r);
}

// OpenSSL flushes the BIO during a handshake and takes a failure there as an error. Nothing is
// buffered here, so a flush has always succeeded.
long bioCtrl(BIO*, int cmd, long, void*) { return cmd == BIO_CTRL_FLUSH ? 1 : 0; }

int bioCreate(BIO* bio) {
  // OpenSSL refuses to read or write through a BIO that is not marked as initialised.
  BIO_set_init(bio, 1);
  return 1;
}

BIO_METHOD* socketMethod() {
  static BIO_METHOD* method = [] {
    BIO_METHOD* m = BIO_meth_new(BIO_get_new_index() | BIO_TYPE_SOURCE_SINK, "zelcore socket");
    BIO_meth_set_write(m, bioWrite);
    BIO_meth_set_read(m, bioRead);
    BIO_meth_set_ctrl(m, bioCtrl);
    BIO_meth_set_create(m, bioCreate);
    return m;
  }();
  return method;
}

bool isNumericAddress(const std::string& host) {
  in6_addr a6;
  in_addr a4;
  return inet_pton(AF_INET, host.c_str(), &a4) == 1 || inet_pton(AF_INET6, host.c_str(), &a6) == 1;
}

// Client contexts, one per CA file (every other TLS setting is the same for
// all systems): building a context and reading its trust store is most of
// the client's work in a handshake, so connections share them. A file is
// known by its identity and time of change, so a replaced CA file counts
// from the next connection on. Contexts live to the end of the process.
class TlsContexts {
 public:
  // A context with a reference for the caller, or null (*rc says why).
  SSL_CTX* get(const std::string& caFile, uint32_t* rc) {
    // For an empty caFile the stamp keeps its defaults and matches on each later call, so the
    // context with the default trust store is built once and kept.
    FileStamp stamp;
    if (!caFile.empty() && !stampOf(caFile, &stamp)) {
      *rc = kRcCertificate;
      return nullptr;
    }
    // Held during a build as well, so two connections that start together do not both read the
    // same trust store.
    std::lock_guard<std::mutex> guard(lock_);
    for (Entry& e : entries_) {
      if (e.caFile != caFile) continue;
      if (e.stamp == stamp) {
        // The table keeps one reference for itself and the caller gets another, which
        // Transport::close() gives back.
        SSL_CTX_up_ref(e.ctx);
        return e.ctx;
      }
      SSL_CTX* fresh = build(caFile, rc);
      // If the new file cannot be loaded, the old context and stamp stay in the table, and the
      // next connection tries the build again.
      if (!fresh) return nullptr;
      // This drops just the table's reference; connections that still use the old context hold
      // their own.
      SSL_CTX_free(e.ctx);
      e.ctx = fresh;
      e.stamp = stamp;
      SSL_CTX_up_ref(fresh);
      return fresh;
    }
    SSL_CTX* fresh = build(caFile, rc);
    if (!fresh) return nullptr;
    entries_.push_back({caFile, stamp, fresh});
    SSL_CTX_up_ref(fresh);
    return fresh;
  }

 private:
  struct FileStamp {
    dev_t device = 0;
    ino_t inode = 0;
    off_t size = 0;
    // The nanoseconds tell apart two changes within one second that leave the size the same.
    long seconds = 0, nanoseconds = 0;
    bool operator==(const FileStamp&) const = default;
  };
  struct Entry {
    std::string caFile;
    FileStamp stamp;
    SSL_CTX* ctx;
  };

  static bool stampOf(const std::string& path, FileStamp* out) {
    struct stat st;
    if (::stat(path.c_str(), &st) != 0) return false;
    *out = {st.st_dev, st.st_ino, st.st_size, static_cast<long>(st.st_mtim.tv_sec), st.st_mtim.tv_nsec};
    return true;
  }

  static SSL_CTX* build(const std::string& caFile, uint32_t* rc) {
    SSL_CTX* ctx = SSL_CTX_new(TLS_client_method());
    if (!ctx) {
      *rc = kRcTlsHandshake;
      return nullptr;
    }
    SSL_CTX_set_min_proto_version(ctx, TLS1_2_VERSION);
    // With this mode a client handshake fails when the server's chain does not verify; no callback
    // is set that could overrule the result.
    SSL_CTX_set_verify(ctx, SSL_VERIFY_PEER, nullptr);
    bool trusted = caFile.empty() ? SSL_CTX_set_default_verify_paths(ctx) == 1
                                  : SSL_CTX_load_verify_locations(ctx, caFile.c_str(), nullptr) == 1;
    if (!trusted) {
      // Errors left in the thread's OpenSSL queue would mislead a later SSL_get_error, on whatever
      // connection it is called.
      ERR_clear_error();
      SSL_CTX_free(ctx);
      *rc = kRcCertificate;
      return nullptr;
    }
    return ctx;
  }

  std::mutex lock_;
  std::vector<Entry> entries_;
};

TlsContexts& tlsContexts() {
  // Never freed: OpenSSL's own cleanup at exit may run before a destructor of ours.
  static TlsContexts* contexts = new TlsContexts;
  return *contexts;
}

}  // namespace

Transport::~Transport() { close(); }

// The fields are reset as they are released, so a repeated call does nothing; open(), adopt() and
// the destructor rely on that.
void Transport::close() {
  std::lock_guard<std::mutex> guard(ioLock_);
  if (ssl_) {
    // This frees the BIO too but leaves the descriptor open, since our BIO method has no destroy
    // step; it is closed further down.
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

uint32_t Transport::open(const TransportTarget& target, Deadline deadline) {
  close();
  // Bytes read ahead from the former connection must not be served as data of the new one.
  aheadAt_ = aheadEnd_ = 0;
  uint32_t rc = connectTcp(target, deadline);
  if (rc == 0 && target.secure) rc = handshake(target, deadline);
  // connectTcp and handshake may return halfway through their work; whatever they had set up is
  // released here.
  if (rc != 0) close();
  return rc;
}

void Transport::adopt(int fd) {
  close();
  aheadAt_ = aheadEnd_ = 0;
  // Taken after close(), which locks the same non-recursive mutex itself. From here on the
  // descriptor belongs to this object.
  std::lock_guard<std::mutex> guard(ioLock_);
  fd_ = fd;
}

uint32_t Transport::connectTcp(const TransportTarget& target, Deadline deadline) {
  addrinfo hints{};
  hints.ai_family = AF_UNSPEC;
  hints.ai_socktype = SOCK_STREAM;
  hints.ai_flags = AI_ADDRCONFIG;
  addrinfo* list = nullptr;
  std::string port = std::to_string(target.port);
  if (getaddrinfo(target.host.c_str(), port.c_str(), &hints, &list) != 0 || !list) return kRcHostNotFound;

  // The answer if no socket can be created for any address; otherwise the last address tried
  // decides.
  uint32_t rc = kRcConnectionLost;
  for (addrinfo* ai = list; ai; ai = ai->ai_next) {
    // A non-blocking socket makes connect() return at once, so that the poll below can enforce the
    // deadline.
    int fd = ::socket(ai->ai_family, ai->ai_socktype | SOCK_NONBLOCK | SOCK_CLOEXEC, ai->ai_protocol);
    if (fd < 0) continue;
    int r = ::connect(fd, ai->ai_addr, ai->ai_addrlen);
    if (r != 0 && errno == EINPROGRESS) {
      pollfd p{fd, POLLOUT, 0};
      int n;
      do {
        n = ::poll(&p, 1, msUntil(deadline));
      } while (n < 0 && errno == EINTR);
      if (n == 0) {
        ::close(fd);
        // All addresses share one deadline, so once it has run out there is no time left for the
        // next one.
        rc = kRcConnectTimeout;
        break;
      }
      int err = 0;
      socklen_t len = sizeof err;
      // poll() reports that the attempt is over, not how it went; SO_ERROR has the outcome. It is
      // put into errno so that the code below handles immediate and delayed failures alike.
      getsockopt(fd, SOL_SOCKET, SO_ERROR, &err, &len);
      r = err == 0 ? 0 : -1;
      errno = err;
    }
    if (r != 0) {
      rc = errno == ECONNREFUSED ? kRcConnectionRefused : kRcConnectionLost;
      ::close(fd);
      // A failure after the deadline is reported as a timeout, whatever its own cause.
      if (Clock::now() >= deadline) {
        rc = kRcConnectTimeout;
        break;
      }
      continue;
    }
    // Requests and replies alternate: waiting for more bytes to fill a
    // segment would only add latency to every exchange.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char host[NI_MAXHOST];
    if (getnameinfo(ai->ai_addr, ai->ai_addrlen, host, sizeof host, nullptr, 0, NI_NUMERICHOST) == 0)
      peerAddress_ = host;
    fd_ = fd;
    rc = 0;
    break;
  }
  freeaddrinfo(list);
  return rc;
}

uint32_t Transport::handshake(const TransportTarget& target, Deadline deadline) {
  uint32_t rc = 0;
  ctx_ = tlsContexts().get(target.caFile, &rc);
  if (!ctx_) return rc;
  ssl_ = SSL_new(ctx_);
  if (!ssl_) return kRcTlsHandshake;
  // Partial writes let SSL_write_ex return after part of the data, which writeAll continues from.
  // The second flag allows a retry to pass the same data at another address.
  SSL_set_mode(ssl_, SSL_MODE_ENABLE_PARTIAL_WRITE | SSL_MODE_ACCEPT_MOVING_WRITE_BUFFER);
  // The certificate must name the address the system was given as.
  X509_VERIFY_PARAM* param = SSL_get0_param(ssl_);
  // A literal address is compared with the IP entries of the certificate. A name is matched as a
  // host name and also sent in the server name extension, which does not allow literal addresses.
  if (isNumericAddress(target.host)) {
    if (X509_VERIFY_PARAM_set1_ip_asc(param, target.host.c_str()) != 1) return kRcCertificate;
  } else {
    X509_VERIFY_PARAM_set_hostflags(param, X509_CHECK_FLAG_NO_PARTIAL_WILDCARDS);
    if (SSL_set1_host(ssl_, target.host.c_str()) != 1) return kRcCertificate;
    SSL_set_tlsext_host_name(ssl_, target.host.c_str());
  }
  BIO* bio = BIO_new(socketMethod());
  if (!bio) return kRcTlsHandshake;
  BIO_set_data(bio, reinterpret_cast<void*>(static_cast<intptr_t>(fd_)));
  // One BIO serves both directions, and ssl_ owns it from here on.
  SSL_set_bio(ssl_, bio, bio);

  for (;;) {
    int r = SSL_connect(ssl_);
    if (r == 1) return 0;
    int e = SSL_get_error(ssl_, r);
    // Either direction can be wanted at any step of the handshake; any other error is final.
    short want = e == SSL_ERROR_WANT_READ ? POLLIN : e == SSL_ERROR_WANT_WRITE ? POLLOUT : 0;
    if (want == 0) {
      // The verification result separates a certificate that was refused from other handshake
      // failures.
      long verify = SSL_get_verify_result(ssl_);
      ERR_clear_error();
      return verify != X509_V_OK ? kRcCertificate : kRcTlsHandshake;
    }
    if (!wait(want, deadline)) {
      ERR_clear_error();
      return kRcConnectTimeout;
    }
  }
}

// False means either that the deadline has passed or that the transport was closed; callers tell
// them apart with isOpen().
bool Transport::wait(short events, Deadline deadline) {
  for (;;) {
    int fd;
    {
      std::lock_guard<std::mutex> guard(ioLock_);
      // fd_ is read again under the lock in each round, so a close() during an interrupted poll is
      // noticed.
      fd = fd_;
    }
    if (fd < 0) return false;
    pollfd p{fd, events, 0};
    int ms = msUntil(deadline);
    if (ms == 0) return false;
    int n = ::poll(&p, 1, ms);
    if (n < 0 && errno == EINTR) continue;
    // Errors and hang-ups count as ready: the next attempt reports them.
    return n > 0;
  }
}

// A positive result is the number of bytes read, 0 means to wait for *want and try again, and -1
// means that the connection is finished, by error or by the peer's end of stream. writeSome
// answers in the same way.
long Transport::readSome(void* buffer, size_t n, short* want) {
  std::lock_guard<std::mutex> guard(ioLock_);
  if (fd_ < 0) return -1;
  if (!ssl_) {
    ssize_t r = ::recv(fd_, buffer, n, MSG_DONTWAIT);
    if (r > 0) return r;
    if (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      *want = POLLIN;
      return 0;
    }
    return -1;
  }
  size_t got = 0;
  int r = SSL_read_ex(ssl_, buffer, n, &got);
  if (r == 1) return static_cast<long>(got);
  int e = SSL_get_error(ssl_, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    *want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    return 0;
  }
  ERR_clear_error();
  return -1;
}

long Transport::writeSome(const void* buffer, size_t n, short* want) {
  std::lock_guard<std::mutex> guard(ioLock_);
  if (fd_ < 0) return -1;
  if (!ssl_) {
    ssize_t w = ::send(fd_, buffer, n, MSG_NOSIGNAL | MSG_DONTWAIT);
    if (w > 0) return w;
    if (w < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR)) {
      *want = POLLOUT;
      return 0;
    }
    return -1;
  }
  size_t put = 0;
  int r = SSL_write_ex(ssl_, buffer, n, &put);
  if (r == 1) return static_cast<long>(put);
  int e = SSL_get_error(ssl_, r);
  if (e == SSL_ERROR_WANT_READ || e == SSL_ERROR_WANT_WRITE) {
    *want = e == SSL_ERROR_WANT_READ ? POLLIN : POLLOUT;
    return 0;
  }
  ERR_clear_error();
  return -1;
}

// Bytes copied before a failure are already gone from the stream and their number is not reported,
// so a caller cannot simply repeat the call after a timeout.
uint32_t Transport::readExact(void* buffer, size_t n, Deadline deadline, uint32_t timeoutRc) {
  auto* p = static_cast<unsigned char*>(buffer);
  while (n > 0) {
    if (aheadAt_ < aheadEnd_) {
      const size_t take = std::min(n, aheadEnd_ - aheadAt_);
      std::memcpy(p, ahead_.get() + aheadAt_, take);
      aheadAt_ += take;
      p += take;
      n -= take;
      continue;
    }
    // Large reads go straight to the caller; small ones fill the buffer.
    const bool direct = n >= kAheadBytes;
    // If the buffer cannot be allocated, the read falls back to the caller's memory and asks for
    // no more than n bytes.
    if (!direct && !ahead_) ahead_.reset(new (std::nothrow) unsigned char[kAheadBytes]);
    unsigned char* into = direct || !ahead_ ? p : ahead_.get();
    // A request for 10 bytes asks the connection for up to kAheadBytes; the surplus stays in
    // ahead_ for later calls.
    const size_t room = into == p ? n : kAheadBytes;
    short want = 0;
    long r = readSome(into, room, &want);
    if (r < 0) return kRcConnectionLost;
    if (r == 0) {
      if (!wait(want, deadline)) return isOpen() ? timeoutRc : kRcConnectionLost;
      continue;
    }
    if (into == p) {
      p += r;
      n -= static_cast<size_t>(r);
    } else {
      // The next round of the loop copies from the buffer to the caller, so p and n are not
      // touched here.
      aheadAt_ = 0;
      aheadEnd_ = static_cast<size_t>(r);
    }
  }
  return 0;
}

// The pieces go out in order under one deadline, and empty ones are skipped. After a failure the
// peer may already have received a part of them.
uint32_t Transport::writeAll(const iovec* pieces, size_t count, Deadline deadline, uint32_t timeoutRc) {
  for (size_t i = 0; i < count; ++i) {
    const auto* p = static_cast<const unsigned char*>(pieces[i].iov_base);
    size_t n = pieces[i].iov_len;
    while (n > 0) {
      short want = 0;
      long w = writeSome(p, n, &want);
      if (w < 0) return kRcConnectionLost;
      if (w == 0) {
        if (!wait(want, deadline)) return isOpen() ? timeoutRc : kRcConnectionLost;
        continue;
      }
      p += w;
      n -= static_cast<size_t>(w);
    }
  }
  return 0;
}

bool Transport::looksAlive() {
  std::lock_guard<std::mutex> guard(ioLock_);
  if (fd_ < 0) return false;
  pollfd p{fd_, POLLIN, 0};
  if (::poll(&p, 1, 0) <= 0) return true;  // nothing pending: idle and open
  if (p.revents & (POLLERR | POLLHUP | POLLNVAL)) return false;
  // Readable while idle: either bytes (alive) or the end of the stream.
  char c;
  // MSG_PEEK leaves the byte in the stream for the next real read. A result of 0 means that the
  // peer has ended the stream, so the connection is not usable again.
  ssize_t r = ::recv(fd_, &c, 1, MSG_PEEK | MSG_DONTWAIT);
  return r > 0 || (r < 0 && (errno == EAGAIN || errno == EWOULDBLOCK || errno == EINTR));
}

}  // namespace zelcore

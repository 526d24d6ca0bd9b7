// The byte stream under a conversation: one TCP connection, with TLS when
// the system asks for it. Every operation takes a deadline; sockets are
// non-blocking and waits are poll()s bounded by the deadline, so a peer that
// goes silent can never hold a caller past it.
//
// A reader and a writer may work at the same time from two threads (a
// request without reply sent while another thread waits for its reply):
// each TLS call is made under ioLock_, and waits are made without it.
#pragma once

#include <sys/uio.h>

#include <chrono>
#include <cstddef>
#include <cstdint>
#include <memory>
#include <mutex>
#include <string>

typedef struct ssl_st SSL;
typedef struct ssl_ctx_st SSL_CTX;

namespace zelcore {

using Clock = std::chrono::steady_clock;
using Deadline = Clock::time_point;

inline Deadline deadlineIn(uint32_t seconds) { return Clock::now() + std::chrono::seconds(seconds); }

struct TransportTarget {
  std::string host;  // name or numeric address, without brackets
  uint16_t port = 0;
  bool secure = false;
  std::string caFile;  // empty: the system's store
};

class Transport {
 public:
  Transport() = default;
  ~Transport();
  Transport(const Transport&) = delete;
  Transport& operator=(const Transport&) = delete;

  // TCP connect (each address of the name in turn) and TLS handshake with
  // certificate and host-name verification. Answers 0, kRcHostNotFound,
  // kRcConnectionRefused, kRcConnectTimeout, kRcTlsHandshake, kRcCertificate
  // or kRcConnectionLost.
  uint32_t open(const TransportTarget& target, Deadline deadline);
  // Takes a connected plain stream socket (an end of a socket pair that
  // plays the host in tests and fuzz targets); the transport closes it.
  void adopt(int fd);

  // Reads exactly n bytes; a deadline answers `timeoutRc`, a closed or
  // failed connection kRcConnectionLost. Short reads take what the stream
  // holds beyond them into a buffer of the transport, which the next reads
  // are served from: a reply's head and its body cost one receive.
  uint32_t readExact(void* buffer, size_t n, Deadline deadline, uint32_t timeoutRc);
  // Writes every byte of the pieces, in order.
  uint32_t writeAll(const iovec* pieces, size_t count, Deadline deadline, uint32_t timeoutRc);

  // Whether the connection looks alive without reading from it: open, no
  // error and no end of stream pending.
  bool looksAlive();
  bool isOpen() const { return fd_ >= 0; }
  bool isSecure() const { return ssl_ != nullptr; }
  const std::string& peerAddress() const { return peerAddress_; }
  void close();

 private:
  uint32_t connectTcp(const TransportTarget& target, Deadline deadline);
  uint32_t handshake(const TransportTarget& target, Deadline deadline);
  // Waits until the socket is readable (or writable); false on the deadline.
  bool wait(short events, Deadline deadline);
  // One read or write attempt: > 0 bytes moved, 0 would block (in *want the
  // poll events to wait for), < 0 the connection failed or ended.
  long readSome(void* buffer, size_t n, short* want);
  long writeSome(const void* buffer, size_t n, short* want);

  // The bytes read ahead, [aheadAt_, aheadEnd_) of ahead_; only the
  // reading thread touches them. A new stream starts without any.
  static constexpr size_t kAheadBytes = 8192;
  std::unique_ptr<unsigned char[]> ahead_;
  size_t aheadAt_ = 0, aheadEnd_ = 0;

  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  std::mutex ioLock_;
  std::string peerAddress_;
};

}  // namespace zelcore

// zelcore reading what a host sends, over a socket pair whose other end
// plays the host: the replies of the sign-on exchange and the frames of the
// datastreams after it. The first byte chooses how the rest is sent:
//   mode 0  up to three reply bodies (the start, the proof, the start of
//           the database service), each but the last behind a u16 length.
//           The host puts each behind a header that answers the request it
//           read, with the error class and return code the flags choose,
//           and with flag 0x10 it adds the server signature the client
//           checks, so that the bytes reach the steps after the proof.
//   mode 1  the host's byte stream as it is (the client's correlation ids
//           run 1, 2, 3).
//   mode 2  a datastream reply stream read through a work order: two bytes
//           size its buffers, the rest is the stream.
// Nothing may read or write outside the bytes given, hang, or leave the
// stream after a refused reply.
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <map>
#include <thread>
#include <vector>

#include "platform/zelcore_comm.h"
#include "zelcore/conversation.h"
#include "zelcore/signon.h"

namespace {

using Bytes = std::vector<uint8_t>;

const char kUser[] = "FUZZ";
const char kPassword[] = "fuzz-password-1";
// Derivations the client would make more slowly than a fuzz run can wait
// for; above the client's own limit it refuses before deriving.
constexpr uint32_t kSlowIterations = 16384;
constexpr uint32_t kClientMaxIterations = 1000000;

uint32_t be32(const uint8_t* p) { return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3]; }
void putBe16(Bytes& b, size_t at, uint16_t v) {
  b[at] = static_cast<uint8_t>(v >> 8);
  b[at + 1] = static_cast<uint8_t>(v);
}
void putBe32(Bytes& b, size_t at, uint32_t v) {
  for (int i = 0; i < 4; ++i) b[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
}

// The last item of a code point in a body, as the client takes it; empty
// when the body does not split into items.
bool lastItem(const uint8_t* body, size_t n, uint16_t cp, Bytes* out) {
  bool found = false;
  size_t at = 0;
  while (at < n) {
    if (n - at < 6) return false;
    uint32_t ll = be32(body + at);
    if (ll < 6 || ll > n - at) return false;
    if (((body[at + 4] << 8) | body[at + 5]) == cp) {
      out->assign(body + at + 6, body + at + ll);
      found = true;
    }
    at += ll;
  }
  return found;
}

bool readAll(int fd, uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t r = ::read(fd, p, n);
    if (r <= 0) return false;
    p += r;
    n -= static_cast<size_t>(r);
  }
  return true;
}

void writeAll(int fd, const uint8_t* p, size_t n) {
  while (n > 0) {
    ssize_t w = ::send(fd, p, n, MSG_NOSIGNAL);
    if (w <= 0) return;
    p += w;
    n -= static_cast<size_t>(w);
  }
}

bool readRequest(int fd, Bytes* frame) {
  frame->resize(40);
  if (!readAll(fd, frame->data(), 40)) return false;
  uint32_t total = be32(frame->data());
  if (total < 40 || total > (1u << 20)) return false;
  frame->resize(total);
  return readAll(fd, frame->data() + 40, total - 40);
}

// ServerKey of the fuzz user's password for a salt and iteration count,
// kept per verifier so that the harness derives each once.
Bytes serverKey(const Bytes& salt, uint32_t iterations) {
  static std::map<std::pair<Bytes, uint32_t>, Bytes> keys;
  auto found = keys.find({salt, iterations});
  if (found != keys.end()) return found->second;
  uint8_t salted[32];
  PKCS5_PBKDF2_HMAC(kPassword, sizeof kPassword - 1, salt.data(), static_cast<int>(salt.size()),
                    static_cast<int>(iterations), EVP_sha256(), 32, salted);
  Bytes key(32);
  unsigned int n = 32;
  HMAC(EVP_sha256(), salted, 32, reinterpret_cast<const uint8_t*>("Server Key"), 10, key.data(), &n);
  if (keys.size() > 256) keys.clear();
  keys[{salt, iterations}] = key;
  return key;
}

void appendL(Bytes& m, const Bytes& x) {
  m.push_back(static_cast<uint8_t>(x.size() >> 8));
  m.push_back(static_cast<uint8_t>(x.size()));
  m.insert(m.end(), x.begin(), x.end());
}

// The server signature over the exchange so far, or nothing when the start
// reply gives the client nothing to sign on with.
Bytes serverSignature(const Bytes& startRequest, const Bytes& startReply) {
  Bytes user, clientNonce, serverNonce, salt, iter;
  const uint8_t* req = startRequest.data() + 40;
  size_t reqLength = startRequest.size() - 40;
  if (!lastItem(req, reqLength, 0x7102, &user) || !lastItem(req, reqLength, 0x7103, &clientNonce) ||
      !lastItem(startReply.data(), startReply.size(), 0x7111, &serverNonce) ||
      !lastItem(startReply.data(), startReply.size(), 0x7112, &salt) ||
      !lastItem(startReply.data(), startReply.size(), 0x7113, &iter) || iter.size() != 4 ||
      serverNonce.size() > 0xFFFF || salt.size() > 0xFFFF)
    return {};
  uint32_t iterations = be32(iter.data());
  if (iterations == 0 || iterations > kSlowIterations) return {};
  Bytes auth = {'z', 'e', 'l', 's', 'i', 'g', 'n', 'o', 'n', '/', '1'};
  appendL(auth, user);
  appendL(auth, clientNonce);
  appendL(auth, serverNonce);
  appendL(auth, salt);
  auth.insert(auth.end(), iter.begin(), iter.end());
  Bytes key = serverKey(salt, iterations);
  Bytes signature(32);
  unsigned int n = 32;
  HMAC(EVP_sha256(), key.data(), 32, auth.data(), auth.size(), signature.data(), &n);
  return signature;
}

// Mode 0: answers each request with the next body.
void framedHost(int fd, uint8_t flags, std::vector<Bytes> bodies) {
  Bytes request, startRequest;
  for (size_t step = 0; step < bodies.size(); ++step) {
    if (!readRequest(fd, &request)) return;
    if (step == 0) startRequest = request;
    Bytes& body = bodies[step];
    if (step == 1 && (flags & 0x10)) {
      Bytes signature = serverSignature(startRequest, bodies[0]);
      if (!signature.empty()) {
        Bytes item = {0, 0, 0, 38, 0x71, 0x14};
        item.insert(item.end(), signature.begin(), signature.end());
        body.insert(body.begin(), item.begin(), item.end());
      }
    }
    Bytes reply(40, 0);
    reply.insert(reply.end(), body.begin(), body.end());
    putBe32(reply, 0, static_cast<uint32_t>(reply.size()));
    putBe16(reply, 6, static_cast<uint16_t>((request[6] << 8) | request[7]));
    std::memcpy(&reply[12], &request[12], 4);
    putBe16(reply, 16, 20);
    std::memcpy(&reply[18], &request[18], 2);
    // Flag bits 0-1 choose the class of the step they name (bit 2-3: the
    // return code's range).
    if ((flags & 0x03) == step + 1) {
      static const uint16_t kClasses[] = {8, 9, 1, 8};
      static const int32_t kCodes[] = {8002, 8405, 8299, 8500};
      putBe16(reply, 34, kClasses[(flags >> 2) & 3]);
      putBe32(reply, 36, static_cast<uint32_t>(kCodes[(flags >> 2) & 3]));
    }
    writeAll(fd, reply.data(), reply.size());
  }
}

// The work order of mode 2: buffers of the sizes the input gives.
class Order : public zelcore::KaCoWorkOrder {
 public:
  Order(uint32_t first, uint32_t second) : a_(first), b_(second) {}
  bool isComplete() override { return delivered_; }
  zelcore::DS_BUFFER_LIST* getReplyBuffers(uint32_t* length) override {
    if (*length < zelcore::kFrameHeaderBytes) std::abort();
    list_ = {};
    zelcore::appendBufferEntry(&list_, static_cast<uint32_t>(a_.size()), a_.empty() ? nullptr : a_.data());
    zelcore::appendBufferEntry(&list_, static_cast<uint32_t>(b_.size()), b_.empty() ? nullptr : b_.data());
    delivered_ = true;
    return &list_;
  }

 private:
  Bytes a_, b_;
  zelcore::DsBufferListOf<2> list_{};
  bool delivered_ = false;
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  uint8_t flags = data[0];
  int mode = (flags >> 5) % 3;
  data += 1;
  size -= 1;

  std::vector<Bytes> bodies;
  if (mode == 0) {
    while (bodies.size() < 2 && size >= 2) {
      size_t n = std::min<size_t>((data[0] << 8) | data[1], size - 2);
      bodies.emplace_back(data + 2, data + 2 + n);
      data += 2 + n;
      size -= 2 + n;
    }
    bodies.emplace_back(data, data + size);
    Bytes iter;
    if (lastItem(bodies[0].data(), bodies[0].size(), 0x7113, &iter) && iter.size() == 4) {
      uint32_t iterations = be32(iter.data());
      if (iterations > kSlowIterations && iterations <= kClientMaxIterations) return 0;
    }
  }

  int pair[2];
  if (socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, pair) != 0) return 0;
  std::thread host([&] {
    if (mode == 0) {
      framedHost(pair[1], flags, bodies);
    } else {
      size_t skip = mode == 2 ? std::min<size_t>(size, 2) : 0;
      writeAll(pair[1], data + skip, size - skip);
    }
    ::shutdown(pair[1], SHUT_WR);
    // Take whatever the client still writes, until it closes.
    uint8_t sink[4096];
    while (::read(pair[1], sink, sizeof sink) > 0) {
    }
  });

  {
    zelcore::Conversation c;
    c.transport.adopt(pair[0]);
    zelcore::Deadline deadline = zelcore::deadlineIn(5);
    if (mode == 2) {
      c.connected.store(true);
      c.ioTimeoutSeconds = 5;
      uint32_t first = size > 0 ? data[0] * 4u : 0, second = size > 1 ? data[1] * 64u : 0;
      Order order(first, second);
      order.correlationId = 1;
      zelcore::receive(&c, &order);
    } else {
      zelcore::SignonInput in;
      in.system = "FUZZHOST";
      in.user = kUser;
      in.password = kPassword;
      in.passwordLength = sizeof kPassword - 1;
      zelcore::SignonResult result;
      zelcore::runSignon(c, in, deadline, &result);
    }
    c.transport.close();
  }
  host.join();
  ::close(pair[1]);
  return 0;
}

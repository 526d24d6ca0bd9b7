// The transport's reads over a socket pair: exact reads in any pieces,
// whatever the peer's writes were, with the bytes read ahead served in order.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdint>
#include <thread>
#include <vector>

#include "platform/zelcore_system.h"
#include "zelcore/transport.h"

using zelcore::Transport;

namespace {

std::vector<uint8_t> pattern(size_t n, uint8_t seed) {
  std::vector<uint8_t> v(n);
  for (size_t i = 0; i < n; ++i) v[i] = static_cast<uint8_t>(seed + i * 7 + (i >> 8));
  return v;
}

void writeAll(int fd, const std::vector<uint8_t>& bytes) {
  size_t at = 0;
  while (at < bytes.size()) {
    ssize_t w = ::write(fd, bytes.data() + at, bytes.size() - at);
    ASSERT_GT(w, 0);
    at += static_cast<size_t>(w);
  }
}

struct Pair {
  Pair() {
    int fds[2];
    EXPECT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
    transport.adopt(fds[0]);
    peer = fds[1];
  }
  ~Pair() {
    if (peer >= 0) ::close(peer);
  }
  std::vector<uint8_t> read(size_t n, uint32_t* rc) {
    std::vector<uint8_t> out(n);
    *rc = transport.readExact(out.data(), n, zelcore::deadlineIn(5), 9999);
    return out;
  }
  Transport transport;
  int peer = -1;
};

// Reads of every size against the same stream, written in one piece and in
// many: each read gets exactly the next bytes.
TEST(Transport, ExactReadsTakeTheStreamInOrder) {
  const size_t reads[] = {20, 5, 20, 12000, 1, 8191, 8192, 3, 30000, 20};
  size_t total = 0;
  for (size_t n : reads) total += n;
  const std::vector<uint8_t> stream = pattern(total, 3);
  for (bool trickle : {false, true}) {
    Pair p;
    std::thread host([&] {
      if (!trickle) return writeAll(p.peer, stream);
      // Pieces of 1000 bytes with pauses: reads wait for what is missing.
      for (size_t at = 0; at < stream.size(); at += 1000) {
        writeAll(p.peer, std::vector<uint8_t>(stream.begin() + at,
                                              stream.begin() + std::min(stream.size(), at + 1000)));
        std::this_thread::sleep_for(std::chrono::microseconds(200));
      }
    });
    size_t at = 0;
    for (size_t n : reads) {
      uint32_t rc = 1;
      std::vector<uint8_t> got = p.read(n, &rc);
      ASSERT_EQ(rc, 0u) << trickle << " " << at;
      EXPECT_TRUE(std::equal(got.begin(), got.end(), stream.begin() + at)) << trickle << " read at " << at;
      at += n;
    }
    host.join();
  }
}

// The end of the stream in the middle of a read loses the connection; the
// bytes before it were delivered by the reads that asked for them.
TEST(Transport, TheEndOfTheStreamInAReadIsAConnectionLost) {
  Pair p;
  const std::vector<uint8_t> stream = pattern(30, 1);
  writeAll(p.peer, stream);
  ::shutdown(p.peer, SHUT_WR);
  uint32_t rc = 1;
  std::vector<uint8_t> head = p.read(20, &rc);
  EXPECT_EQ(rc, 0u);
  EXPECT_EQ(head, std::vector<uint8_t>(stream.begin(), stream.begin() + 20));
  p.read(20, &rc);
  EXPECT_EQ(rc, zelcore::kRcConnectionLost);
}

// A stream taken over afresh starts without the bytes the old one had
// read ahead.
TEST(Transport, ANewStreamKeepsNothingOfTheOld) {
  Pair p;
  writeAll(p.peer, pattern(100, 5));
  uint32_t rc = 1;
  p.read(10, &rc);
  ASSERT_EQ(rc, 0u);
  int fds[2];
  ASSERT_EQ(socketpair(AF_UNIX, SOCK_STREAM | SOCK_CLOEXEC, 0, fds), 0);
  p.transport.adopt(fds[0]);
  ::close(p.peer);
  p.peer = fds[1];
  writeAll(p.peer, pattern(10, 77));
  EXPECT_EQ(p.read(10, &rc), pattern(10, 77));
  EXPECT_EQ(rc, 0u);
}

}  // namespace

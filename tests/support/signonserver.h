// A small host for tests: the host side of the sign-on and transport
// contract (docs/signon.md), written here independently of zelcore, plus a
// scripted answer to each datastream request after sign-on.
//
// It listens on 127.0.0.1 (an ephemeral port), serves each connection on a
// thread of its own, and records the raw bytes that arrive from clients
// (before TLS is taken off), so tests can look at what crossed the wire.
#pragma once

#include <atomic>
#include <cstdint>
#include <functional>
#include <memory>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

namespace zeltest {

struct HostUser {
  std::string user;  // upper case
  std::string password;
  uint32_t refusal = 0;  // answer the start with this class-8 code (8004 disabled, 8003 expired ...)
};

enum class HostBehaviour {
  Normal,
  SilentAfterAccept,   // accepts the TCP connection and never answers
  SilentAfterStart,    // reads the start request and never answers
  NoDatabaseService,   // refuses the database service with 8500
  BadServerSignature,  // answers the proof with a signature it cannot have made
};

struct HostOptions {
  std::vector<HostUser> users;
  HostBehaviour behaviour = HostBehaviour::Normal;
  bool tls = false;
  std::string certFile;
  std::string keyFile;
  uint32_t hostLevel = (7u << 16) | (5u << 8) | 9u;  // 0 = report none
  uint16_t hostCcsid = 37;
  uint32_t iterations = 4096;
  // The answer to one datastream request (the whole request as it came):
  // a whole reply frame whose correlation id the server sets, or nothing.
  std::function<std::vector<uint8_t>(const std::vector<uint8_t>& request)> onRequest;
  // Asked after each datastream request has been recorded (and answered,
  // when onRequest gave an answer): true closes the connection, as a host
  // that fails does.
  std::function<bool(const std::vector<uint8_t>& request)> closeAfter;
};

class SignonTestServer {
 public:
  explicit SignonTestServer(HostOptions options);
  ~SignonTestServer();
  SignonTestServer(const SignonTestServer&) = delete;
  SignonTestServer& operator=(const SignonTestServer&) = delete;

  uint16_t port() const { return port_; }
  // "127.0.0.1:<port>"
  std::string address() const;
  // Every byte that arrived from clients, as it came over TCP.
  std::string captured();
  // The datastream requests received after sign-on, in order.
  std::vector<std::vector<uint8_t>> requests();
  // The last new password a client set (empty when none).
  std::string lastNewPassword();
  // Connections accepted so far.
  int connections() const { return connections_.load(); }

 private:
  struct Impl;
  void acceptLoop();
  void serve(int fd);

  HostOptions options_;
  std::unique_ptr<Impl> impl_;
  int listenFd_ = -1;
  uint16_t port_ = 0;
  std::atomic<bool> stop_{false};
  std::atomic<int> connections_{0};
  std::thread acceptThread_;
  std::mutex lock_;
  std::vector<std::thread> threads_;
  std::vector<int> clientFds_;
  std::string captured_;
  std::vector<std::vector<uint8_t>> requests_;
  std::string newPassword_;
};

// A reply frame for tests: header (server id, request id, error class and
// return code), then items; the total length is set.
class ReplyBuilder {
 public:
  ReplyBuilder(uint16_t serverId, uint16_t requestId, uint16_t errorClass = 0, int32_t returnCode = 0);
  ReplyBuilder& item(uint16_t codePoint, const std::vector<uint8_t>& data);
  ReplyBuilder& byte24(uint8_t value);
  std::vector<uint8_t> bytes() const;

 private:
  std::vector<uint8_t> bytes_;
};

// A throwaway certificate authority and host certificates made with the
// openssl command: ca.pem, host.pem/host.key (for 127.0.0.1 and localhost),
// other.pem/other.key (for another name), and a second, unrelated CA in
// stranger.pem. Answers false when the command failed.
bool makeTestCertificates(const std::string& dir);

}  // namespace zeltest

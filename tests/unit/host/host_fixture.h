// A connection for the datastream tests: environment and connection
// objects with code pages and converters set, and (on request) a signed-on
// conversation with the test host.
#pragma once

#include <gtest/gtest.h>

#include <chrono>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "core/objects.h"
#include "host/connectinfo.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hostreply.h"
#include "host/wire/wire.h"
#include "platform/zelcore.h"
#include "statement/stmtinfo.h"
#include "tests/support/signonserver.h"

namespace hosttest {

using Bytes = std::vector<uint8_t>;

class Connection {
 public:
  explicit Connection(uint16_t jobCcsid = 37) {
    env = new ENVIRONMENT_INFO;
    conn = new CONNECT_INFO(env);
    setJobCcsid(jobCcsid);
  }
  ~Connection() {
    if (system) zelcore::deleteSystemObject(system);
    delete conn;
    delete env;
  }
  Connection(const Connection&) = delete;
  Connection& operator=(const Connection&) = delete;

  void setJobCcsid(uint16_t ccsid) {
    conn->jobCcsid = ccsid;
    conn->jobCcsidWire = wire::swap16(ccsid);
    conn->clientCodePage = 1208;
    createConverters(*conn);
  }

  // Signs on to `server` and hands the conversation to the connection.
  bool signOn(const zeltest::SignonTestServer& server) {
    using namespace zelcore;
    if (createSystemObject(server.address().c_str(), &system) != 0) return false;
    setUserId(system, "ALICE");
    setPassword(system, "pw-of-alice");
    if (connectService(system, kDatabaseService, 0) != 0) return false;
    ServiceHandle service = 0;
    obtainServiceHandle(system, &service);
    conn->systemObject = system;
    conn->serviceHandle = service;
    conn->commHandle = conversationOf(service, kDatabaseService);
    return conn->commHandle != nullptr;
  }

  ERROR_LIST& diag() { return conn->diag; }

  ENVIRONMENT_INFO* env;
  CONNECT_INFO* conn;
  zelcore::SystemHandle system = 0;
};

inline zeltest::HostOptions hostOptions() {
  zeltest::HostOptions o;
  o.users = {{"ALICE", "pw-of-alice", 0}};
  return o;
}

// Waits (bounded) until the server has seen n requests.
inline bool waitForRequests(zeltest::SignonTestServer& server, size_t n) {
  for (int i = 0; i < 400; ++i) {
    if (server.requests().size() >= n) return true;
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  }
  return false;
}

// A received reply as the parser gets it: the length word native.
inline HOST_REPLY replyFrom(const Bytes& frame) {
  HOST_REPLY r;
  r.replyBuffer = new uint8_t[frame.size()];
  std::memcpy(r.replyBuffer, frame.data(), frame.size());
  wire::putNative32(r.replyBuffer, static_cast<uint32_t>(frame.size()));
  r.size = frame.size();
  return r;
}

inline Bytes be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes be32(uint32_t v) {
  return {static_cast<uint8_t>(v >> 24), static_cast<uint8_t>(v >> 16), static_cast<uint8_t>(v >> 8),
          static_cast<uint8_t>(v)};
}
inline Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

}  // namespace hosttest

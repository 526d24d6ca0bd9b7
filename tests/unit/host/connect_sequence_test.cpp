// The connect sequence against hosts that misbehave after sign-on: a
// server-attributes reply that does not hold together, a host that stalls
// while a login timeout runs, and what the connection is left with.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "api/odbcapi.h"
#include "core/handletable.h"
#include "host/connattr.h"
#include "host/connectinfo.h"
#include "tests/support/driverlib.h"
#include "tests/support/hostsim_fixture.h"
#include "tests/support/signonserver.h"
#include "tests/unit/host/host_fixture.h"

using hosttest::Bytes;
using zeltest::ReplyBuilder;

namespace {

// Environment and connection handles of the driver's own entry points.
struct Handles {
  SQLHANDLE env = SQL_NULL_HANDLE;
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  Handles() {
    odbcapi::allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    odbcapi::allocHandle(SQL_HANDLE_DBC, env, &dbc);
  }
  ~Handles() {
    odbcapi::disconnect(dbc);
    odbcapi::freeHandle(SQL_HANDLE_DBC, dbc);
    odbcapi::freeHandle(SQL_HANDLE_ENV, env);
  }
  SQLRETURN setLoginTimeout(SQLUINTEGER seconds) {
    return SQLSetConnectAttrW(dbc, SQL_ATTR_LOGIN_TIMEOUT, reinterpret_cast<SQLPOINTER>(uintptr_t{seconds}),
                              SQL_IS_UINTEGER);
  }
  SQLRETURN connect(const std::string& text) {
    std::u16string wide(text.begin(), text.end());
    return odbcapi::driverConnect(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(wide.data()), SQL_NTS, nullptr, 0,
                                  nullptr, SQL_DRIVER_NOPROMPT);
  }
  CONNECT_INFO& connection() {
    return *static_cast<CONNECT_INFO*>(handleTable().peekHandle(reinterpret_cast<uintptr_t>(dbc)).object);
  }
  // Every record: SQLSTATE and native error.
  std::vector<std::pair<std::string, int>> records() {
    std::vector<std::pair<std::string, int>> out;
    for (SQLSMALLINT i = 1;; ++i) {
      SQLWCHAR state[6] = {};
      SQLINTEGER native = 0;
      SQLWCHAR text[512] = {};
      SQLSMALLINT length = 0;
      if (!SQL_SUCCEEDED(SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, i, state, &native, text, 512, &length))) break;
      out.emplace_back(zeltest::utf8(state, 5), native);
    }
    return out;
  }
};

uint32_t be32At(const std::string& s, size_t at) {
  auto b = [&](size_t i) { return static_cast<uint32_t>(static_cast<uint8_t>(s[at + i])); };
  return (b(0) << 24) | (b(1) << 16) | (b(2) << 8) | b(3);
}
uint16_t be16At(const std::string& s, size_t at) { return static_cast<uint16_t>(be32At(s, at - 2) & 0xFFFF); }

// Whether the client sent the sign-off (server 0xE00A, request 0x7004)
// among the frames it sent over plain TCP; the host reads it on a thread
// of its own, so this waits for it a while.
bool signedOff(zeltest::SignonTestServer& server) {
  for (int attempt = 0; attempt < 200; ++attempt) {
    std::string bytes = server.captured();
    for (size_t at = 0; at + 40 <= bytes.size();) {
      uint32_t length = be32At(bytes, at);
      if (length < 40) return false;
      if (be16At(bytes, at + 6) == 0xE00A && be16At(bytes, at + 18) == 0x7004) return true;
      at += length;
    }
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
  return false;
}

zeltest::HostOptions hostAnswering(std::function<Bytes(const Bytes&)> answer) {
  zeltest::HostOptions o = hosttest::hostOptions();
  o.onRequest = std::move(answer);
  return o;
}

std::string connectString(const zeltest::SignonTestServer& server) {
  return "SYSTEM=" + server.address() + ";UID=ALICE;PWD=pw-of-alice";
}

}  // namespace

// A server-attributes reply whose items do not hold together fails the
// connect with 30187 and signs off: the connection never goes on with
// attributes it could not read.
TEST(ConnectSequence, ABrokenServerAttributesReplyFailsTheConnectAndSignsOff) {
  struct Case {
    const char* what;
    uint32_t itemLength;  // the LL written into the 0x3804 item (its data is 116 bytes)
    size_t dataBytes;
  };
  const Case cases[] = {
      {"item longer than the body", 200, 116},
      {"item length below its head", 3, 116},
      {"item shorter than the attributes", 0, 40},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    zeltest::SignonTestServer server(hostAnswering([&](const Bytes& request) -> Bytes {
      if (wire::get32(&request[20]) == 0) return {};
      Bytes reply = ReplyBuilder(0xE004, wire::get16(&request[18])).bytes();
      if (wire::get16(&request[18]) != 0x1F80) return reply;
      reply = ReplyBuilder(0xE004, 0x1F80).item(0x3804, Bytes(c.dataBytes, 0x40)).bytes();
      if (c.itemLength) wire::put32(&reply[40], c.itemLength);
      return reply;
    }));
    Handles h;
    EXPECT_EQ(h.connect(connectString(server)), SQL_ERROR);
    std::vector<std::pair<std::string, int>> records = h.records();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0], std::make_pair(std::string("HY000"), 30187));
    EXPECT_EQ(h.connection().connectState, kConnAllocated);
    EXPECT_EQ(h.connection().commHandle, nullptr);
    EXPECT_EQ(h.connection().systemObject, 0u);
    EXPECT_TRUE(signedOff(server));
  }
}

// The login timeout bounds the whole connect: a host that signs on at once
// and then stalls an exchange of the connect sequence holds the call for
// what is left of the timeout, no longer; the call answers HYT00 and the
// session ends.
TEST(ConnectSequence, TheLoginTimeoutBoundsEveryExchangeAfterSignOn) {
  struct Case {
    const char* request;  // the request the host stalls
    const char* more;     // connection string keywords that make the sequence send it
  };
  const Case cases[] = {
      {"0x1F80", ""},                   // server attributes
      {"0x1806", "TRUEAUTOCOMMIT=2;"},  // isolation
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.request);
    zeltest::HostSimOptions o;
    o.extra = std::string("[fault ") + c.request + "]\ndelay_ms = 3000\n";
    zeltest::HostSim sim(o);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Handles h;
    ASSERT_EQ(h.setLoginTimeout(1), SQL_SUCCESS);
    auto started = std::chrono::steady_clock::now();
    EXPECT_EQ(h.connect(std::string(c.more) + "SYSTEM=127.0.0.1:" + std::to_string(sim.port()) +
                        ";UID=TESTUSER;PWD=test-pass-1"),
              SQL_ERROR);
    auto took = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::steady_clock::now() - started);
    EXPECT_GE(took.count(), 900);
    EXPECT_LT(took.count(), 2500);
    std::vector<std::pair<std::string, int>> records = h.records();
    ASSERT_EQ(records.size(), 1u);
    EXPECT_EQ(records[0], std::make_pair(std::string("HYT00"), 30189));
    EXPECT_EQ(h.connection().connectState, kConnAllocated);
    EXPECT_EQ(h.connection().commHandle, nullptr);
    EXPECT_EQ(h.connection().systemObject, 0u);
    EXPECT_EQ(sim.events("signon").size(), 1u);
    EXPECT_EQ(sim.waitForEvents("close", 1, 6000).size(), 1u);
  }
}

// Once connected the bound is gone: an exchange after the login timeout
// would have run out still reaches the host.
TEST(ConnectSequence, TheLoginTimeoutEndsWithTheConnect) {
  zeltest::HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  Handles h;
  ASSERT_EQ(h.setLoginTimeout(1), SQL_SUCCESS);
  ASSERT_EQ(h.connect("SYSTEM=127.0.0.1:" + std::to_string(sim.port()) + ";UID=TESTUSER;PWD=test-pass-1"),
            SQL_SUCCESS);
  std::this_thread::sleep_for(std::chrono::milliseconds(1200));
  EXPECT_TRUE(pingServer(h.connection()));
  EXPECT_EQ(sim.frames("in", "0x0000").size(), 1u);
}

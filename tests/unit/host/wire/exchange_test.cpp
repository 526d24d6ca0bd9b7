// Exchanges over a signed-on conversation with the test host: what goes out
// on the wire, the reply checks, the object path, and requests without reply
// from several threads.
#include <atomic>
#include <map>
#include <mutex>
#include <random>
#include <thread>

#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "host/wire/odbcrqds.h"
#include "tests/unit/host/host_fixture.h"

using namespace hosttest;
using zeltest::ReplyBuilder;

namespace {

// Runs requests over a signed-on connection against a test host inside the process, then checks
// the frames that host recorded, the reply handed back and the diagnostics posted. A script maps
// request ids to reply frames and the server's request hook looks them up, so a test stores its
// reply before it sends. Tests start a request, add parameters and send it through the connection
// or a statement, or use separate request and reply objects. Recorded frames are awaited before
// they are read, because a send can return before the host has noted the request.
uint16_t requestIdOf(const Bytes& r) { return wire::get16(&r[18]); }

// The test host answers each request id with the reply the test put there;
// requests without reply get none.
struct Script {
  // Guards the map, because tests call set on their own thread while the server calls answer from
  // its hook.
  std::mutex lock;
  std::map<uint16_t, Bytes> replies;
  void set(uint16_t id, Bytes reply) {
    std::lock_guard<std::mutex> g(lock);
    replies[id] = std::move(reply);
  }
  Bytes answer(const Bytes& request) {
    // The word at offset 20 is the reply bitmap. Zero means the sender will not read a reply, so a
    // frame sent anyway would be left in the stream for a later exchange.
    if (wire::get32(&request[20]) == 0) return {};
    std::lock_guard<std::mutex> g(lock);
    auto it = replies.find(requestIdOf(request));
    // An id without a script gets a bare reply that echoes it. The kReqCommit requests of the
    // thread test rely on this.
    return it == replies.end() ? ReplyBuilder(0xE004, requestIdOf(request)).bytes() : it->second;
  }
};

class ExchangeTest : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::HostOptions o = hostOptions();
    // The hook has to be in the options before the server is built from them. It captures the
    // fixture, so it reads whatever script holds when a request arrives.
    o.onRequest = [this](const Bytes& r) { return script.answer(r); };
    server = std::make_unique<zeltest::SignonTestServer>(o);
    // A fatal failure in SetUp keeps the test body from running, so tests can take a live
    // connection for granted.
    ASSERT_TRUE(k.signOn(*server));
  }
  // Members are destroyed in reverse order: first the connection, then the server, then the
  // script. The server's hook uses the script, so the script must stay declared before it.
  Script script;
  std::unique_ptr<zeltest::SignonTestServer> server;
  Connection k;
};

TEST_F(ExchangeTest, TheHeaderReachesTheHostFinished) {
  odbcComm& c = *k.conn;
  startRequest(c, kServerSql, kReqDeleteRpb, 0);
  addByteParam(c, 0x3810, 0xF0);
  addByteParam(c, 0x3811, 0xF1);
  ASSERT_EQ(sendRequest(c), 0u);
  // Sending gives the request up, so the next startRequest begins with a new header.
  EXPECT_EQ(c.requestHeader, nullptr);
  ASSERT_TRUE(waitForRequests(*server, 1));
  Bytes r = server->requests()[0];
  // Each byte parameter takes a 4-byte length, a 2-byte code point and its value, 7 bytes in all.
  // With the 40 bytes ahead of the items that is 40 + 7 + 7 = 54.
  EXPECT_EQ(wire::get32(&r[0]), 54u);
  EXPECT_EQ(r.size(), 54u);
  EXPECT_NE(wire::get32(&r[12]), 0u);
  EXPECT_EQ(wire::get16(&r[16]), 20);
  EXPECT_EQ(wire::get16(&r[38]), 2);  // big-endian on the wire
  EXPECT_EQ(wire::get16(&r[28]), 1);
}

TEST_F(ExchangeTest, CompressionOnlyWhereTheConnectionAllowsIt) {
  // All of bitsSet must be on in the sent bitmap and all of bitsClear off. Accepting a compressed
  // reply and sending a compressed request are separate outcomes: a body that does not shrink
  // keeps the first bit without the second.
  struct Case {
    const char* what;
    uint8_t allowed, usable;
    bool compressible;
    uint32_t bitsSet, bitsClear;
  } cases[] = {
      {"compressible", 1, 1, true, kReplyMayBeCompressed | kRequestCompressed, 0},
      {"does not shrink enough", 1, 1, false, kReplyMayBeCompressed, kRequestCompressed},
      {"switched off", 0, 1, true, 0, kReplyMayBeCompressed | kRequestCompressed},
      {"host below level 51", 1, 0, true, 0, kReplyMayBeCompressed | kRequestCompressed},
  };
  // A fixed seed gives the same incompressible bytes on each run.
  std::mt19937 rng(1);
  size_t n = 0;
  for (const Case& cs : cases) {
    odbcComm& c = *k.conn;
    c.compressionAllowed = cs.allowed;
    c.compressionUsable = cs.usable;
    script.set(kReqExecute, ReplyBuilder(0xE004, kReqExecute).bytes());
    startRequest(c, kServerSql, kReqExecute, 0x82000000);
    Bytes body(4000);
    // The compressible body is eight runs of 500 equal bytes, since i / 500 goes from 0 to 7.
    // Random bytes leave run-length coding nothing to gain.
    for (size_t i = 0; i < body.size(); ++i) body[i] = cs.compressible ? static_cast<uint8_t>(i / 500) : rng();
    addRawParam(c, 0x3811, body.data(), body.size());
    HOST_REPLY reply;
    ASSERT_EQ(sendAndReceive(c, &reply), 0u) << cs.what;
    releaseReply(&reply);
    // The server's list keeps growing over the cases, so the wait is for the running total and
    // back() is this case's request.
    ASSERT_TRUE(waitForRequests(*server, ++n));
    Bytes r = server->requests().back();
    uint32_t bitmap = wire::get32(&r[20]);
    EXPECT_EQ(bitmap & cs.bitsSet, cs.bitsSet) << cs.what;
    EXPECT_EQ(bitmap & cs.bitsClear, 0u) << cs.what;
    // The length word has to match what was really sent, also when compression made the frame
    // shorter.
    EXPECT_EQ(wire::get32(&r[0]), r.size()) << cs.what;
    if (bitmap & kRequestCompressed) {
      // The first item starts at 40 with its length, so its code point is at 44. In a compressed
      // request that one item wraps the whole body.
      EXPECT_EQ(wire::get16(&r[44]), kCpCompressedBody);
      EXPECT_LT(r.size(), 500u);
    } else {
      // Uncompressed, the frame is 40 + 6 + 4000 = 4046 bytes.
      EXPECT_EQ(r.size(), 4046u) << cs.what;
    }
  }
}

// A statement keeps its request and compression buffers from one request
// to the next: each request still goes out as built, whatever size and
// form came before it, and buffers past 256 KiB are given back.
TEST_F(ExchangeTest, KeptBuffersCarryNothingIntoTheNextRequest) {
  // The order of the cases matters, because each one inherits the buffers the one before it left.
  // Large, small, compressed and plain requests alternate so that leftovers would show.
  struct Case {
    const char* what;
    size_t bytes;
    bool compressible;
  } cases[] = {
      {"large and compressible", 100000, true},
      {"outgrows the inline area into the kept buffer", 2000, false},
      {"incompressible", 60000, false},
      {"small and compressible", 3000, true},
      {"larger than what is kept", 300000, true},
      {"inline after a large one", 200, false},
      {"compressible again", 100000, true},
  };
  odbcComm& c = *k.conn;
  c.compressionAllowed = 1;
  c.compressionUsable = 1;
  script.set(kReqExecute, ReplyBuilder(0xE004, kReqExecute).bytes());
  std::mt19937 rng(3);
  size_t n = 0;
  for (const Case& cs : cases) {
    // The last argument announces the full size, the body plus 40 header and 6 item head bytes:
    // 100046 for the first case. The other cases pass 0 and let the buffer grow as the parameter
    // is added.
    startRequest(c, kServerSql, kReqExecute, 0x82000000, cs.bytes > 1024 && cs.compressible ? cs.bytes + 46 : 0);
    Bytes body(cs.bytes);
    // Here the runs are 50 bytes long, and the value wraps to 0 again after 256 * 50 = 12800
    // bytes.
    for (size_t i = 0; i < body.size(); ++i) body[i] = cs.compressible ? static_cast<uint8_t>(i / 50) : rng();
    addRawParam(c, 0x3811, body.data(), body.size());
    HOST_REPLY reply;
    ASSERT_EQ(sendAndReceive(c, &reply), 0u) << cs.what;
    releaseReply(&reply);
    ASSERT_TRUE(waitForRequests(*server, ++n));
    Bytes r = server->requests().back();
    ASSERT_EQ(wire::get32(&r[0]), r.size()) << cs.what;
    // An uncompressed request is compared as it stands; a compressed one replaces these bytes with
    // its expanded items below.
    Bytes items(r.begin() + 40, r.end());
    if (wire::get32(&r[20]) & kRequestCompressed) {
      ASSERT_EQ(wire::get16(&r[44]), kCpCompressedBody) << cs.what;
      // A compressed item holds its length at 40, its code point at 44, the expanded size at 46
      // and the packed data from 50. m goes in as the room and comes back as the bytes written, so
      // comparing it with the size again proves the announced size was exact.
      uint32_t m = wire::get32(&r[46]);
      items.assign(m, 0);
      ASSERT_EQ(zelcore::decompress(&r[50], static_cast<uint32_t>(r.size() - 50), items.data(), &m, 0x1B), 0u)
          << cs.what;
      ASSERT_EQ(m, items.size()) << cs.what;
    }
    ASSERT_EQ(items.size(), cs.bytes + 6) << cs.what;
    EXPECT_EQ(wire::get32(&items[0]), cs.bytes + 6) << cs.what;
    EXPECT_EQ(wire::get16(&items[4]), 0x3811) << cs.what;
    EXPECT_TRUE(std::equal(body.begin(), body.end(), items.begin() + 6)) << cs.what;
    // The item count has to start over with each request; carried over, it would read 2 in the
    // second case.
    EXPECT_EQ(wire::get16(&r[38]), 1) << cs.what;
    EXPECT_EQ(c.requestHeader, nullptr) << cs.what;
    // 256 KiB is 262144 bytes, so the 300000-byte case must have dropped its larger buffers by the
    // time the exchange is over.
    EXPECT_LE(c.heapSize, 256u * 1024) << cs.what;
    EXPECT_LE(c.compressSize, 256u * 1024) << cs.what;
  }
}

TEST_F(ExchangeTest, SendAndReceiveHandsTheReplyOver) {
  odbcComm& c = *k.conn;
  script.set(kReqMessageText, ReplyBuilder(0xE004, kReqMessageText)
                                  .item(0x3801, cat({be16(37), Bytes(7, 0xC1)}))
                                  .item(0x3802, cat({be16(37), be16(2), {0xC8, 0xC9}}))
                                  .bytes());
  // Set beforehand to show that an exchange clears it, so a setting left from an earlier LOB
  // cannot change how this reply is read.
  c.doubleByteLob = 1;
  startRequest(c, kServerSql, kReqMessageText, 0xE0000000);
  HOST_REPLY reply;
  ASSERT_EQ(sendAndReceive(c, &reply), 0u);
  EXPECT_EQ(c.doubleByteLob, 0);
  ASSERT_NE(reply.messageText, nullptr);
  // messageText points at the item's head. The length (4), code point (2), CCSID (2) and character
  // count (2) put the first character at offset 10.
  EXPECT_EQ(reply.messageText[10], 0xC8);
  uint32_t left = c.replyBuffers.count;
  // The connection lists no buffer after the handover, which leaves the reply as the one to
  // release it.
  EXPECT_EQ(left, 0u);
  releaseReply(&reply);
  EXPECT_EQ(reply.replyBuffer, nullptr);
  releaseReply(&reply);  // safe on an empty reply
}

TEST_F(ExchangeTest, ReplyClassChecks) {
  struct Case {
    const char* what;
    uint16_t errorClass;
    int32_t rc;
    int32_t sqlerrd4;  // -1: no SQLCA
    uint32_t checkReply, checkSqlca;
    bool warning;
  } cases[] = {
      {"no error", 0, 0, -1, 0, 0, false},
      {"SQLCODE 100 is a warning", 1, 100, 0, 0, 0, true},
      {"an SQL error", 1, -204, 0, 30176, 30176, false},
      {"a server error of another class", 4, -7, -1, 30176, 30176, false},
      {"a server warning of another class", 2, 3, -1, 0, 0, true},
  };
  for (const Case& cs : cases) {
    ReplyBuilder b(0xE004, kReqExecute, cs.errorClass, cs.rc);
    if (cs.sqlerrd4 >= 0) {
      // With its 6-byte head the item is 142 bytes long, just enough for the SQLSTATE at item
      // offsets 137 to 141. parseReply refuses a shorter SQLCA.
      Bytes sqlca(136, 0);
      wire::put32(&sqlca[108], static_cast<uint32_t>(cs.sqlerrd4));
      b.item(0x3807, sqlca);
    }
    script.set(kReqExecute, b.bytes());
    odbcComm& c = *k.conn;
    // Clears the previous case's records, so the counts below belong to this reply alone.
    clearErrors(&k.diag());
    startRequest(c, kServerSql, kReqExecute, 0x82000000);
    HOST_REPLY reply;
    // A warning posts a record yet returns 0, while a negative return code gives 30176. EXPECT
    // rather than ASSERT lets the loop reach releaseReply after a mismatch.
    EXPECT_EQ(sendAndCheckReply(c, &reply), cs.checkReply) << cs.what;
    EXPECT_EQ(c.lastErrorClass, cs.errorClass) << cs.what;
    EXPECT_EQ(c.lastReturnCode, cs.rc) << cs.what;
    EXPECT_EQ(k.diag().count(), cs.errorClass ? 1u : 0u) << cs.what;
    EXPECT_EQ(k.diag().has(kDiagWithInfo), cs.warning) << cs.what;
    releaseReply(&reply);
  }
}

TEST_F(ExchangeTest, SqlcaCheckLetsTheStatementsOwnCodesPass) {
  // Codes -443 and 438 pass without a record when an SQLCA is there and its SQLERRD(4) is 0. With
  // 5 in that field, or with no SQLCA at all, the negative codes are ordinary errors. 466 passes
  // without an SQLCA, and 100 passes but still leaves a record.
  struct Case {
    const char* what;
    int32_t rc;
    int32_t sqlerrd4;  // -1: no SQLCA
    uint32_t result;
    size_t records;
  } cases[] = {
      {"raised by the application, SQLERRD(4) 0", -443, 0, 0, 0},
      {"raised by the application, SQLERRD(4) set", -443, 5, 30176, 1},
      {"raised by the application, no SQLCA", -438, -1, 30176, 1},
      {"a warning raised by the application", 438, 0, 0, 0},
      {"result sets returned", 466, -1, 0, 0},
      {"no more rows", 100, 0, 0, 1},
      {"an SQL error", -204, 0, 30176, 1},
  };
  uint32_t result = 0;
  STATEMENT_INFO* statement = new STATEMENT_INFO(k.conn, &result);
  ASSERT_EQ(result, 0u);
  for (const Case& cs : cases) {
    ReplyBuilder b(0xE004, kReqExecute, 1, cs.rc);
    if (cs.sqlerrd4 >= 0) {
      Bytes sqlca(136, 0);
      wire::put32(&sqlca[108], static_cast<uint32_t>(cs.sqlerrd4));  // item offset 114
      b.item(0x3807, sqlca);
    }
    script.set(kReqExecute, b.bytes());
    clearErrors(&statement->diag);
    // The statement keeps its reply between rounds, so the old buffer is released before the next
    // reply takes its place.
    releaseReply(&statement->replies[0]);
    startRequest(*statement, kServerSql, kReqExecute, 0x82000000);
    EXPECT_EQ(sendAndCheckSQLCA(*statement, &statement->replies[0]), cs.result) << cs.what;
    EXPECT_EQ(statement->diag.count(), cs.records) << cs.what;
    EXPECT_EQ(statement->lastReturnCode, cs.rc) << cs.what;
  }
  // The statement was made on the fixture's connection and has to go before that is torn down.
  delete statement;
}

TEST_F(ExchangeTest, ALostConversationIsPostedAndLeavesNothingBehind) {
  odbcComm& c = *k.conn;
  // Cuts the service underneath the connection, so the failure first shows when the request is
  // sent.
  zelcore::disconnectService(k.system, zelcore::kDatabaseService, 0);
  startRequest(c, kServerSql, kReqExecute, 0x82000000);
  addByteParam(c, 0x3810, 1);
  HOST_REPLY reply;
  EXPECT_EQ(sendAndReceive(c, &reply), zelcore::kRcNotConnected);
  EXPECT_EQ(reply.replyBuffer, nullptr);
  ASSERT_EQ(k.diag().count(), 1u);
  EXPECT_STREQ(k.diag().records[0]->sqlstate, "08S01");
  // The request is given up although it never reached the host, so a later request does not find
  // it half built.
  EXPECT_EQ(c.requestHeader, nullptr);
}

class AttributesReply : public odbcRpDs {
 public:
  // The base class is handed the address of body, so the object must stay where it was built for
  // as long as it is in use.
  explicit AttributesReply(ERROR_LIST* list) : odbcRpDs(list) { setBodyBuffer(body, sizeof body); }
  void onCp3804(uint8_t* item, uint32_t) override { ccsid = wire::get16(item + 27); }
  uint16_t ccsid = 0;
  uint8_t body[4174];
};

TEST_F(ExchangeTest, RequestAndReplyObjectsExchange) {
  Bytes attributes(130, 0);
  // onCp3804 gets a pointer to the item's head, so data offset 21 plus the 6 head bytes is the 27
  // it reads.
  wire::put16(&attributes[21], 273);  // item offset 27
  script.set(kReqSetAttributes, ReplyBuilder(0xE004, kReqSetAttributes).item(0x3804, attributes).bytes());
  odbcRqDs request(k.conn, kServerSql, 3784);
  request.setRequest(kReqSetAttributes, 0x81000000);
  // The value is stored as handed over, so it is swapped first to arrive as the bytes 0, 1.
  addShortParamToRequest(request, 0x3806, wire::swap16(1));
  // Must follow the last parameter, because the header's total length and item count are settled
  // here.
  finishRequestObject(&request);
  AttributesReply reply(&k.diag());
  ASSERT_EQ(exchangeRequest(*k.conn, request, reply), 0u);
  // Nothing stays attached once the exchange is over.
  EXPECT_FALSE(k.conn->attachedReply.complete);
  EXPECT_FALSE(k.conn->attachedReply.buffers);
  // parse walks the received body and calls onCp3804, which sets the ccsid checked next.
  EXPECT_EQ(reply.parse(), 0u);
  EXPECT_EQ(reply.ccsid, 273);
  ASSERT_TRUE(waitForRequests(*server, 1));
  Bytes sent = server->requests().back();
  EXPECT_EQ(sent.size(), 48u);
  EXPECT_EQ(wire::get16(&sent[18]), 0x1F80);
  // Never compressed, and never asking for a compressed reply.
  EXPECT_EQ(wire::get32(&sent[20]), 0x81000000u);

  // A reply larger than the reply object's buffers fails the exchange.
  script.set(kReqSetAttributes, ReplyBuilder(0xE004, kReqSetAttributes).item(0x3804, Bytes(5000, 0)).bytes());
  odbcRqDs again(k.conn, kServerSql);
  again.setRequest(kReqSetAttributes, 0x81000000);
  finishRequestObject(&again);
  AttributesReply big(&k.diag());
  // The item takes 5006 bytes with its head, against a body buffer of 4174.
  EXPECT_EQ(exchangeRequest(*k.conn, again, big), zelcore::kRcReplyTooLarge);
}

TEST_F(ExchangeTest, RequestsWithoutReplyNeverInterleaveWithOtherRequests) {
  uint32_t result = 0;
  STATEMENT_INFO* s1 = new STATEMENT_INFO(k.conn, &result);
  STATEMENT_INFO* s2 = new STATEMENT_INFO(k.conn, &result);
  std::atomic<int> failures{0};
  // Each thread builds in a communication object of its own, one of the statements or the
  // connection, so what they share is the conversation. Failures are counted because an ASSERT
  // here would leave just the lambda.
  auto noReply = [&](STATEMENT_INFO* s, uint8_t fill) {
    Bytes body(60000, fill);
    for (int i = 0; i < 30; ++i) {
      startRequest(*s, kServerSql, kReqDeleteRpb, 0);
      addRawParam(*s, 0x3811, body.data(), body.size());
      if (sendRequest(*s) != 0) ++failures;
    }
  };
  auto withReply = [&] {
    for (int i = 0; i < 30; ++i) {
      startRequest(*k.conn, kServerSql, kReqCommit, kReplyWanted);
      HOST_REPLY reply;
      if (sendAndReceive(*k.conn, &reply) != 0) ++failures;
      releaseReply(&reply);
    }
  };
  std::thread a(noReply, s1, 0x11), b(noReply, s2, 0x22), c(withReply);
  a.join();
  b.join();
  c.join();
  EXPECT_EQ(failures.load(), 0);
  // Three threads send 30 requests each. Two of them get no reply, so joining the threads does not
  // prove that the host has read everything.
  ASSERT_TRUE(waitForRequests(*server, 90));
  // Every request arrived whole: one fill byte throughout its body.
  for (const Bytes& r : server->requests()) {
    if (requestIdOf(r) != kReqDeleteRpb) continue;
    ASSERT_EQ(r.size(), 40u + 6 + 60000);
    uint8_t fill = r[46];
    // Frames mixed on the wire would show 0x22 within a body of 0x11, or a wrong size above.
    for (size_t i = 46; i < r.size(); ++i) ASSERT_EQ(r[i], fill);
  }
  delete s1;
  delete s2;
}

}  // namespace

// The simulator as a running server, through the test fixture and a small
// client written for the tests: sign-on (plain and TLS), the connect
// sequence's requests, cancel from a second session, every fault, the wire
// log and a clean stop.
#include <gtest/gtest.h>

#include <chrono>
#include <future>
#include <thread>

#include "tests/support/hostsim_client.h"
#include "tests/support/hostsim_fixture.h"

namespace zeltest {
namespace {

using Clock = std::chrono::steady_clock;

// Server id that the SQL requests carry. It takes part in the dispatch: the library-list request
// 0x180C succeeds when sent to 0xE005 and is answered with class 2 when sent here.
constexpr uint16_t kSql = 0xE004;

long long msSince(Clock::time_point t) {
  return std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - t).count();
}

// A statement in CCSID 13488, as the execute-immediate item carries it.
RequestBuilder executeImmediate(const std::string& sql, uint32_t bitmap = 0x80000000) {
  // The bitmap chooses what comes back. 0x80000000 asks for a reply and 0x02000000 adds the SQLCA
  // item 0x3807, so a test that wants to read the SQLSTATE passes 0x82000000.
  RequestBuilder r(kSql, 0x1806, bitmap);
  r.text(0x3807, 13488, utf16be(sql));
  return r;
}

// The fixed block of the server-attributes request: ten items.
RequestBuilder serverAttributesRequest(uint32_t bitmap = 0x81000000) {
  // 0x01000000 asks for the server-attributes item 0x3804 on top of the plain reply. The order of
  // the items matters, because ServerAttributesReply reads the logged request by index: language
  // is 0, level is 1, the seven u16 items are 2 to 8, 0x3806 is 9, and whatever a test appends
  // begins at 10.
  RequestBuilder r(kSql, 0x1F80, bitmap);
  Bytes language = be16Bytes(37);
  // The EBCDIC digits 2924, behind the two-byte CCSID 37.
  for (uint8_t b : {0xF2, 0xF9, 0xF2, 0xF4}) language.push_back(b);
  Bytes level = be16Bytes(37);
  // V7R1M0 in EBCDIC, filled up to ten characters with four blanks (0x40).
  for (uint8_t b : {0xE5, 0xF7, 0xD9, 0xF1, 0xD4, 0xF0, 0x40, 0x40, 0x40, 0x40}) level.push_back(b);
  r.raw(0x3802, language).raw(0x3803, level);
  for (uint16_t cp : {0x3807, 0x3808, 0x3809, 0x380A, 0x380B, 0x380C, 0x380E}) r.u16(cp, 0);
  r.u16(0x3806, 1);
  return r;
}

class HostSimTest : public ::testing::Test {
 protected:
  // Has to be called before anything else in a test, since sim_ is null until then. Options are
  // handed over at construction; tests that change the behaviour of a running simulator use
  // sim_->control() instead.
  void start(HostSimOptions options = {}) {
    sim_ = std::make_unique<HostSim>(options);
    ASSERT_TRUE(sim_->ok()) << sim_->error();
  }
  // Every test ends with a clean stop: status 0 also means the sanitizers
  // found nothing in the simulator.
  void TearDown() override {
    // A simulator that did not come up was already reported by start(), so there is nothing to
    // stop. The clients are locals of the test body and are destroyed before this runs.
    if (sim_ && sim_->ok()) {
      EXPECT_TRUE(sim_->stop()) << sim_->stderrText();
    }
  }
  // A client signed on as TESTUSER with the database service started.
  void open(HostSimClient& c, Bytes* jobId = nullptr) {
    // A test that passes jobId gets the job identity of this session, which the cancel request
    // needs to name its target.
    ASSERT_EQ(c.connectAndSignOn(sim_->port(), "TESTUSER", "test-pass-1", jobId), 0) << c.lastError;
  }
  // GoogleTest builds a new fixture object for each test, so users, faults, job numbers and the
  // wire log start afresh every time.
  std::unique_ptr<HostSim> sim_;
};

TEST_F(HostSimTest, SignsOnAndReportsTheHost) {
  start();
  HostSimClient c;
  ASSERT_TRUE(c.connect(sim_->port()));
  ASSERT_EQ(c.signOn("TESTUSER", "test-pass-1"), 0);
  EXPECT_TRUE(c.serverSignatureOk);
  // One byte each for version, release and modification, here 7, 1 and 0. The same packing turns
  // version 4, release 5 into 0x040500 in NoCompressionBelowLevel51.
  EXPECT_EQ(c.hostLevel, 0x070100u);
  EXPECT_EQ(c.hostCcsid, 37);
  EXPECT_EQ(c.signedOnUser, "TESTUSER");
  Bytes job;
  ASSERT_EQ(c.startDatabase(&job), 0);
  // The identity is 26 EBCDIC bytes: ten for the job name, ten for the user padded with blanks,
  // six for the number. Other tests cut it up by these offsets.
  EXPECT_EQ(job, [] {
    Bytes j = ebcdic37("QZDASOINITTESTUSER  100001");
    return j;
  }());
  // Echo is a header alone.
  WireFrame echo;
  ASSERT_TRUE(c.exchange(RequestBuilder(0xE00A, 0x7006, 0x80000000, 0), echo));
  EXPECT_EQ(echo.length(), 40u);
  EXPECT_EQ(echo.errorClass(), 0);
  c.signOff();
}

TEST_F(HostSimTest, SignonRefusals) {
  HostSimOptions o;
  // These join the users the options already hold: TESTUSER is not added here and still signs on
  // below.
  o.users.push_back({"OLDPW", "old-pass", "expired"});
  o.users.push_back({"GONE", "gone-pass", "disabled"});
  o.host = "job_number = 999999\n";
  start(o);
  struct Case {
    const char* user;
    const char* password;
    const char* newPassword;
    int code;
  };
  // Each row has one reason to be refused. The last one uses the right password, so only the new
  // password sent over a plain connection can cause 8008. OLDPW is likewise right but expired, and
  // sends no new password, which gives 8003.
  const Case cases[] = {
      {"TESTUSER", "wrong", "", 8002},
      {"NOSUCH", "x", "", 8001},
      {"", "x", "", 8005},
      {"GONE", "gone-pass", "", 8004},
      {"OLDPW", "old-pass", "", 8003},
      {"TESTUSER", "test-pass-1", "new-pass", 8008},  // new password outside TLS
  };
  for (const Case& k : cases) {
    // A new connection for each row, so that no answer depends on an earlier refusal. Trying again
    // on the same connection is checked separately after the loop.
    HostSimClient c;
    ASSERT_TRUE(c.connect(sim_->port()));
    EXPECT_EQ(c.signOn(k.user, k.password, k.newPassword), k.code) << k.user;
  }
  // After a refusal the same connection may try again.
  HostSimClient c;
  ASSERT_TRUE(c.connect(sim_->port()));
  EXPECT_EQ(c.signOn("TESTUSER", "wrong"), 8002);
  EXPECT_EQ(c.signOn("TESTUSER", "test-pass-1"), 0);
  // Job numbers wrap at six digits.
  Bytes job;
  ASSERT_EQ(c.startDatabase(&job), 0);
  // The number starts at byte 20, after the name and the user. This first job gets exactly the
  // configured 999999, so the seven refused sign-ons before it used up no number.
  EXPECT_EQ(Bytes(job.begin() + 20, job.end()), ebcdic37("999999"));
}

TEST_F(HostSimTest, TlsSignonAndPasswordChange) {
  HostSimOptions o;
  o.tls = true;
  o.users.push_back({"OLDPW", "old-pass", "expired"});
  start(o);
  {
    HostSimClient c;
    ASSERT_TRUE(c.connect(sim_->port()));
    // TLS is started on a connection that is already open, and before the sign-on, because the new
    // password is accepted only inside TLS.
    ASSERT_TRUE(c.startTls(sim_->caFile())) << c.lastError;
    // The same expired user gets 8003 in SignonRefusals. Sending a new password along is what
    // turns that into a success.
    EXPECT_EQ(c.signOn("OLDPW", "old-pass", "fresh-pass"), 0);
    EXPECT_EQ(c.startDatabase(), 0);
  }
  // Two new sessions prove that the change outlives the session that made it: the old password is
  // now wrong and the new one works. Both literals decay to const char*, so the two pairs have one
  // type and can share the list.
  for (auto [password, code] : {std::pair{"old-pass", 8002}, std::pair{"fresh-pass", 0}}) {
    HostSimClient c;
    ASSERT_TRUE(c.connect(sim_->port()));
    ASSERT_TRUE(c.startTls(sim_->caFile()));
    EXPECT_EQ(c.signOn("OLDPW", password), code) << password;
  }
  // Plain connections still work on the same port.
  HostSimClient plain;
  open(plain);
  // A client that trusts another CA refuses the host.
  TempDir other;
  // The host's own server.pem is written where a CA file is expected. The file exists and has
  // content, so the refusal does not come from a missing or empty file.
  other.write("ca.pem", readFile(sim_->dir().file("server.pem")));
  HostSimClient wrongCa;
  ASSERT_TRUE(wrongCa.connect(sim_->port()));
  EXPECT_FALSE(wrongCa.startTls(other.file("ca.pem")));
  // The wire log says which sessions were secure and shows no password.
  std::string log = readFile(sim_->wireLogPath());
  // The search runs over the raw log text and not over parsed fields, so a password in plain text
  // would be found wherever it stood.
  EXPECT_EQ(log.find("fresh-pass"), std::string::npos);
  EXPECT_EQ(log.find("old-pass"), std::string::npos);
  EXPECT_FALSE(sim_->events("password_changed").empty());
  bool sawTls = false;
  // One secure sign-on is enough here, since the plain session above logged a sign-on too.
  for (const Json& e : sim_->events("signon")) sawTls = sawTls || e["tls"].boolean();
  EXPECT_TRUE(sawTls);
}

TEST_F(HostSimTest, ServerAttributesReply) {
  HostSimOptions o;
  // The values are chosen to be told apart in the reply, for example CCSID 273 instead of the 37
  // that the other tests see.
  o.host = "job_ccsid = 273\nrdb_name = SIMDB\nlibrary = MYLIB\nmod_digits = 0007\nversion = 5\nrelease = 4\n";
  start(o);
  HostSimClient c;
  Bytes job;
  open(c, &job);
  RequestBuilder request = serverAttributesRequest();
  request.text(0x380F, 37, ebcdic37("MYLIB")).u32(0x3822, 32768);  // Group A
  request.raw(0x3826, [] {
    Bytes b = be16Bytes(37);
    Bytes name = ebcdic37("SIMDB             ");
    b.insert(b.end(), name.begin(), name.end());
    return b;
  }());  // Group B
  WireFrame reply;
  ASSERT_TRUE(c.exchange(request, reply));
  EXPECT_EQ(reply.errorClass(), 0);
  std::vector<WireItem> storage;
  const WireItem* attrs = reply.find(0x3804, storage);
  ASSERT_NE(attrs, nullptr);
  // An item begins with a four-byte length and a two-byte code point, which data leaves out.
  // Adding 6 gives the full item size, 122 bytes.
  ASSERT_GE(attrs->data.size() + 6, 122u);
  // Takes offsets counted from the start of the item, header included, so at(27) is data[21]. The
  // ranges further down that use data.begin() count without those 6 bytes.
  auto at = [&](size_t off) { return attrs->data[off - 6]; };
  // Big-endian: 0x01 and 0x11 make 0x0111, which is 273.
  EXPECT_EQ(at(27) << 8 | at(28), 273);
  // The level stands as V5R4M00007 at offsets 58 to 67. An EBCDIC digit is 0xF0 plus its value, so
  // the low half of the bytes at 59 and 61 gives 5 and 4, read together as 54. Offsets 66 and 67
  // hold the last two digits, 0 and 7.
  EXPECT_EQ((at(59) & 0x0F) * 10 + (at(61) & 0x0F), 54);
  EXPECT_EQ((at(66) & 0x0F) * 10 + (at(67) & 0x0F), 7);
  EXPECT_EQ(Bytes(attrs->data.begin() + 62, attrs->data.begin() + 67), ebcdic37("SIMDB"));
  EXPECT_EQ(Bytes(attrs->data.begin() + 80, attrs->data.begin() + 85), ebcdic37("MYLIB"));
  // The job identity fills the last 26 bytes of the item, data offsets 90 to 115, and must equal
  // what the start of the database service returned.
  EXPECT_EQ(Bytes(attrs->data.begin() + 90, attrs->data.begin() + 116), job);
  // A set-attributes request without the server-attributes bit is answered
  // with the header alone.
  RequestBuilder commit(kSql, 0x1F80, 0x80000000);
  commit.u8(0x3824, 0xE8).u16(0x380E, 2);
  ASSERT_TRUE(c.exchange(commit, reply));
  EXPECT_EQ(reply.length(), 40u);
  // What came is recorded: the fixed block and the groups.
  std::vector<Json> ev = sim_->events("sql_attributes");
  // Both set-attributes requests are recorded, also the one answered with the header alone. Entry
  // 0 is the full request.
  ASSERT_EQ(ev.size(), 2u);
  EXPECT_TRUE(ev[0]["fixed_block"].boolean());
  ASSERT_EQ(ev[0]["group_a"].size(), 2u);
  EXPECT_EQ(ev[0]["group_a"][0].str(), "0x380F");
  ASSERT_EQ(ev[0]["group_b"].size(), 1u);
  EXPECT_EQ(ev[0]["group_b"][0].str(), "0x3826");
  std::vector<Json> in = sim_->frames("in", "0x1F80");
  ASSERT_EQ(in.size(), 2u);
  EXPECT_EQ(in[0]["bitmap"].str(), "0x81000000");
  EXPECT_EQ(in[0]["items"][0]["name"].str(), "language");
  EXPECT_EQ(in[0]["items"][0]["value"].str(), "2924");
  EXPECT_EQ(in[0]["items"][1]["value"].str(), "V7R1M0");
  // Index 10 is the first item after the ten of the fixed block. Index 12 keeps its trailing
  // blanks, while the level at index 1 is logged without them.
  EXPECT_EQ(in[0]["items"][10]["value"].str(), "MYLIB");
  EXPECT_EQ(in[0]["items"][12]["value"].str(), "SIMDB             ");
  std::vector<Json> out = sim_->frames("out", "0x1F80");
  EXPECT_EQ(out[0]["items"][0]["value"]["rdb_name"].str(), "SIMDB");
  EXPECT_EQ(out[0]["items"][0]["value"]["level"].str(), "V5R4M00007");
}

TEST_F(HostSimTest, ConnectSequenceRequests) {
  start();
  HostSimClient c;
  open(c);
  struct Case {
    const char* name;
    RequestBuilder request;
    uint16_t errorClass;
    int32_t rc;
  };
  // CCSID 37, then a count of two, then for each entry a one-byte flag, a two-byte name length and
  // the name. C6 and C2 are F and B, D3 and C3 are L and C, which the log shows as "F B" and "L
  // C".
  Bytes libraries = {0x00, 0x25, 0x00, 0x02, 0xC6, 0x00, 0x01, 0xC2, 0xD3, 0x00, 0x01, 0xC3};
  // Class 1 is an SQL error whose return code is the SQLCODE, class 2 a request that this server
  // does not serve, class 3 a request whose contents do not fit. The item-count row claims three
  // items and carries none.
  Case cases[] = {
      {"ping", RequestBuilder(kSql, 0x0000, 0x80000000), 0, 0},
      {"isolation", executeImmediate("SET TRANSACTION ISOLATION LEVEL NONE"), 0, 0},
      {"host command, SQL naming", executeImmediate("CALL QSYS.QCMDEXC('ENDDBG', 0000000006.00000)"), 0, 0},
      {"host command, system naming",
       executeImmediate("CALL QSYS/QCMDEXC('CHGQRYA QRYOPTLIB(''MY'')', 0000000024.00000)"), 0, 0},
      {"library list", RequestBuilder(0xE005, 0x180C, 0x80000000).raw(0x3813, libraries), 0, 0},
      {"other statement", executeImmediate("SELECT * FROM T"), 1, -84},
      {"broken isolation", executeImmediate("SET TRANSACTION ISOLATION LEVEL SOMETIMES"), 1, -104},
      {"unknown request", RequestBuilder(kSql, 0x1803, 0x82000000), 2, -1},
      {"library list on the SQL server", RequestBuilder(kSql, 0x180C, 0x80000000).raw(0x3813, libraries), 2, -1},
      {"wrong item count", RequestBuilder(kSql, 0x0000, 0x80000000).itemCount(3), 3, -1},
      {"malformed library list", RequestBuilder(0xE005, 0x180C, 0x80000000).raw(0x3813, Bytes{0x00, 0x25}), 3, -1},
      {"statement item missing", RequestBuilder(kSql, 0x1806, 0x80000000), 3, -2},
  };
  // All rows share one session, so the test also shows that errors of classes 1 to 3 leave the
  // connection usable for the next request.
  for (const Case& k : cases) {
    WireFrame reply;
    ASSERT_TRUE(c.exchange(k.request, reply)) << k.name << ": " << c.lastError;
    EXPECT_EQ(reply.errorClass(), k.errorClass) << k.name;
    EXPECT_EQ(reply.returnCode(), k.rc) << k.name;
  }
  std::vector<Json> iso = sim_->events("isolation");
  // One event and not two: the statement with the invalid level leaves no isolation event. The
  // library list below is the same, with one event from three requests.
  ASSERT_EQ(iso.size(), 1u);
  EXPECT_EQ(iso[0]["level"].str(), "NONE");
  std::vector<Json> cmds = sim_->events("host_command");
  ASSERT_EQ(cmds.size(), 2u);
  EXPECT_EQ(cmds[0]["command"].str(), "ENDDBG");
  EXPECT_EQ(cmds[0]["length"].num(), 6);
  EXPECT_EQ(cmds[0]["naming"].str(), "sql");
  // The doubled quotes of the SQL literal are single in the recorded command.
  EXPECT_EQ(cmds[1]["command"].str(), "CHGQRYA QRYOPTLIB('MY')");
  EXPECT_EQ(cmds[1]["naming"].str(), "system");
  std::vector<Json> libs = sim_->events("library_list");
  ASSERT_EQ(libs.size(), 1u);
  EXPECT_EQ(libs[0]["entries"][0].str(), "F B");
  EXPECT_EQ(libs[0]["entries"][1].str(), "L C");
}

TEST_F(HostSimTest, MessageTextOfTheLastError) {
  start();
  HostSimClient c;
  open(c);
  WireFrame reply;
  // Nothing to tell yet: a header alone.
  ASSERT_TRUE(c.exchange(RequestBuilder(kSql, 0x1F00, 0xE0000000), reply));
  // 40 bytes is the size of a frame without items.
  EXPECT_EQ(reply.length(), 40u);
  // An SQL error with its SQLCA.
  ASSERT_TRUE(c.exchange(executeImmediate("DROP TABLE X", 0x82000000), reply));
  EXPECT_EQ(reply.errorClass(), 1);
  std::vector<WireItem> storage;
  const WireItem* sqlca = reply.find(0x3807, storage);
  ASSERT_NE(sqlca, nullptr);
  ASSERT_EQ(sqlca->data.size(), 136u);
  // In the 136-byte SQLCA the SQLCODE sits at offset 12 as a signed big-endian number, and the
  // SQLSTATE takes the last five bytes, 131 to 135.
  EXPECT_EQ(static_cast<int32_t>(readBe32(&sqlca->data[12])), -84);
  EXPECT_EQ(Bytes(sqlca->data.begin() + 131, sqlca->data.end()), ebcdic37("42612"));
  // A later success keeps the message.
  ASSERT_TRUE(c.exchange(RequestBuilder(kSql, 0x0000, 0x80000000), reply));
  // The second bitmap adds 0x10000000, which brings a third item. Asking twice also shows that
  // reading the message does not clear it.
  for (uint32_t bitmap : {0xE0000000u, 0xF0000000u}) {
    ASSERT_TRUE(c.exchange(RequestBuilder(kSql, 0x1F00, bitmap), reply));
    EXPECT_EQ(reply.errorClass(), 0);
    std::vector<WireItem> items = reply.items();
    ASSERT_EQ(items.size(), bitmap == 0xF0000000u ? 3u : 2u);
    EXPECT_EQ(items[0].cp, 0x3801);
    // Two bytes of CCSID and the seven characters of SQL0084.
    ASSERT_EQ(items[0].data.size(), 9u);
    EXPECT_EQ(readBe16(items[0].data.data()), 37);
    EXPECT_EQ(Bytes(items[0].data.begin() + 2, items[0].data.end()), ebcdic37("SQL0084"));
    EXPECT_EQ(items[1].cp, 0x3802);
    // The two-byte field at offset 2 counts the text bytes after it. With the 4 bytes up to its
    // own end that must fill the item exactly.
    EXPECT_EQ(readBe16(&items[1].data[2]) + 4u, items[1].data.size());
  }
  std::vector<Json> out = sim_->frames("out", "0x1F00");
  // One header-only answer and two from the loop, so index 1 is the first reply that has a
  // message.
  ASSERT_EQ(out.size(), 3u);
  EXPECT_EQ(out[1]["items"][0]["value"].str(), "SQL0084");
  EXPECT_EQ(out[1]["items"][1]["value"].str(), "SQL statement not allowed.");
}

TEST_F(HostSimTest, OneReplyPerRequestAndNoneWithoutBitmap) {
  start();
  HostSimClient c;
  open(c);
  // Two requests without a reply, then a ping: the next frame is the
  // ping's reply.
  ASSERT_TRUE(c.send(RequestBuilder(kSql, 0x180A, 0).finish(c.nextCorrelation())));
  ASSERT_TRUE(c.send(RequestBuilder(kSql, 0x1F01, 0).finish(c.nextCorrelation())));
  uint32_t ping = c.nextCorrelation();
  // Only this request asks for a reply. Had either of the first two been answered, receive() would
  // return that frame and its correlation would differ from ping.
  ASSERT_TRUE(c.send(RequestBuilder(kSql, 0x0000, 0x80000000).finish(ping)));
  WireFrame reply;
  ASSERT_TRUE(c.receive(reply));
  EXPECT_EQ(reply.correlation(), ping);
  EXPECT_EQ(reply.requestId(), 0x0000);
  std::vector<Json> in = sim_->frames("in", "0x180A");
  EXPECT_EQ(in.size(), 1u);
  EXPECT_TRUE(sim_->frames("out", "0x180A").empty());
}

TEST_F(HostSimTest, CompressionBothWays) {
  HostSimOptions o;
  o.host = "compress_min = 0\n";
  start(o);
  HostSimClient c;
  open(c);
  // A compressed ping with a padding item: 0x3832 {u32 length, run of 0x40}.
  RequestBuilder inner(kSql, 0x0000, 0x80000000);
  // As a body this is 4 bytes of length, 2 of code point and 100 of data, the 106 bytes noted
  // below.
  inner.raw(0x3899, Bytes(100, 0x40));
  Bytes original = inner.body();  // 106 bytes
  // 0x00080000 marks the request body as compressed. 0x00040000 allows a compressed reply, as the
  // server-attributes requests below use it.
  RequestBuilder packed(kSql, 0x0000, 0x80000000 | 0x00080000 | 0x00040000);
  Bytes wrapped = be32Bytes(static_cast<uint32_t>(original.size()));
  // The first 6 bytes, length and code point, go across unchanged. The 100 equal bytes after them
  // become a run: 0x1B, the byte 0x40 and the count 0x64 in four bytes. Expanded, 6 and 100 give
  // the announced 106.
  wrapped.insert(wrapped.end(), original.begin(), original.begin() + 6);
  for (uint8_t b : {0x1B, 0x40, 0x00, 0x00, 0x00, 0x64}) wrapped.push_back(b);
  packed.raw(0x3832, wrapped).itemCount(1);
  WireFrame reply;
  ASSERT_TRUE(c.exchange(packed, reply));
  EXPECT_EQ(reply.errorClass(), 0);
  std::vector<Json> in = sim_->frames("in", "0x0000");
  ASSERT_FALSE(in.empty());
  EXPECT_TRUE(in.back()["compressed"].boolean());
  // The log names 0x3899, the item inside, and not the wrapper 0x3832, so the items are logged
  // after expansion.
  EXPECT_EQ(in.back()["items"][0]["cp"].str(), "0x3899");

  // The server-attributes reply is compressed when the request allows it.
  ASSERT_TRUE(c.exchange(serverAttributesRequest(0x81040000), reply));
  EXPECT_EQ(reply.flags() & 0x80, 0x80);
  // The body starts at byte 40 with the wrapper's length. Its code point follows at 44 and the
  // size before compression at 46.
  EXPECT_EQ(readBe16(&reply.bytes[44]), 0x3832);
  EXPECT_EQ(readBe32(&reply.bytes[46]), 122u);
  EXPECT_LT(reply.length(), 40u + 122u);
  // ...and not when it does not.
  ASSERT_TRUE(c.exchange(serverAttributesRequest(0x81000000), reply));
  EXPECT_EQ(reply.flags(), 0);
  EXPECT_EQ(reply.length(), 40u + 122u);
}

TEST_F(HostSimTest, NoCompressionBelowLevel51) {
  HostSimOptions o;
  o.host = "compress_min = 0\nversion = 4\nrelease = 5\n";
  start(o);
  HostSimClient c;
  open(c);
  WireFrame reply;
  // The request and compress_min are the same as in CompressionBothWays, so the lower host level
  // alone makes the reply come back uncompressed.
  ASSERT_TRUE(c.exchange(serverAttributesRequest(0x81040000), reply));
  EXPECT_EQ(reply.flags(), 0);
  EXPECT_EQ(c.hostLevel, 0x040500u);
}

TEST_F(HostSimTest, CancelFromASecondSession) {
  HostSimOptions o;
  o.users.push_back({"OTHER", "other-pass", ""});
  // Every execute-immediate is held for four seconds, which leaves time to cancel it from another
  // session.
  o.extra = "[fault 0x1806]\ndelay_ms = 4000\n";
  start(o);
  HostSimClient busy;
  Bytes job;
  open(busy, &job);
  auto started = Clock::now();
  // exchange() waits for its reply, so the busy session needs its own thread. Asking for
  // launch::async matters: a deferred call would not run until get(), and there would be nothing
  // to cancel.
  auto running = std::async(std::launch::async, [&] {
    WireFrame reply;
    bool ok = busy.exchange(executeImmediate("SET TRANSACTION ISOLATION LEVEL CS", 0x82000000), reply);
    return std::make_pair(ok, reply);
  });
  // Wait until the request is running.
  for (int i = 0; i < 200 && sim_->events("fault").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));

  // Another user may not cancel it.
  HostSimClient stranger;
  ASSERT_EQ(stranger.connectAndSignOn(sim_->port(), "OTHER", "other-pass"), 0);
  WireFrame reply;
  // The cancel names its target by the job identity in item 0x3826. Return code -2 means the job
  // belongs to another user, -1 further down that there is no such job.
  ASSERT_TRUE(stranger.exchange(RequestBuilder(kSql, 0x1818, 0x80000000).raw(0x3826, job), reply));
  EXPECT_EQ(reply.errorClass(), 4);
  EXPECT_EQ(reply.returnCode(), -2);

  HostSimClient helper;
  open(helper);
  ASSERT_TRUE(helper.exchange(RequestBuilder(kSql, 0x1818, 0x80000000).raw(0x3826, job), reply));
  EXPECT_EQ(reply.errorClass(), 0);
  // Waits for the cancelled exchange to finish before its reply is looked at.
  auto [ok, ended] = running.get();
  ASSERT_TRUE(ok) << busy.lastError;
  // Well under the 4000 ms delay, so the cancel ended the request and it did not just run out.
  EXPECT_LT(msSince(started), 3000);
  EXPECT_EQ(ended.errorClass(), 1);
  EXPECT_EQ(ended.returnCode(), -952);
  std::vector<WireItem> storage;
  const WireItem* sqlca = ended.find(0x3807, storage);
  ASSERT_NE(sqlca, nullptr);
  EXPECT_EQ(Bytes(sqlca->data.begin() + 131, sqlca->data.end()), ebcdic37("57014"));

  // A job identity that names no job.
  Bytes nobody = ebcdic37("QZDASOINITNOBODY    000000");
  ASSERT_TRUE(helper.exchange(RequestBuilder(kSql, 0x1818, 0x80000000).raw(0x3826, nobody), reply));
  EXPECT_EQ(reply.errorClass(), 4);
  EXPECT_EQ(reply.returnCode(), -1);
}

TEST_F(HostSimTest, ForcedErrorsFromConfigAndControl) {
  HostSimOptions o;
  // times = 1 lets the fault hit one ping; the second ping is answered normally.
  o.extra = "[fault 0x0000]\nclass = 7\nrc = -704\ntimes = 1\n";
  start(o);
  HostSimClient c;
  open(c);
  WireFrame reply;
  ASSERT_TRUE(c.exchange(RequestBuilder(kSql, 0x0000, 0x80000000), reply));
  EXPECT_EQ(reply.errorClass(), 7);
  EXPECT_EQ(reply.returnCode(), -704);
  ASSERT_TRUE(c.exchange(RequestBuilder(kSql, 0x0000, 0x80000000), reply));  // used up
  EXPECT_EQ(reply.errorClass(), 0);

  bool ok = false;
  EXPECT_EQ(sim_->control("fault 0x1F80 class=1 rc=-204 sqlstate=42S02", &ok), "ok");
  EXPECT_TRUE(ok);
  // Asks for the attributes and the SQLCA together. The fault must leave out the first and still
  // deliver the second.
  ASSERT_TRUE(c.exchange(serverAttributesRequest(0x83000000), reply));
  EXPECT_EQ(reply.errorClass(), 1);
  EXPECT_EQ(reply.returnCode(), -204);
  std::vector<WireItem> storage;
  EXPECT_EQ(reply.find(0x3804, storage), nullptr);
  const WireItem* sqlca = reply.find(0x3807, storage);
  ASSERT_NE(sqlca, nullptr);
  // The state comes from the command. The error map in hostsim_sql_test.cpp gives 42704 for -204.
  EXPECT_EQ(Bytes(sqlca->data.begin() + 131, sqlca->data.end()), ebcdic37("42S02"));
  // A warning keeps the handler's answer out too, and the message text
  // tells about it.
  sim_->control("fault 0x1F80 class=5 rc=12");
  // The second fault command for 0x1F80 has replaced the first, so class 5 comes back and not
  // class 1.
  ASSERT_TRUE(c.exchange(serverAttributesRequest(), reply));
  EXPECT_EQ(reply.errorClass(), 5);
  EXPECT_EQ(reply.returnCode(), 12);
  ASSERT_TRUE(c.exchange(RequestBuilder(kSql, 0x1F00, 0xE0000000), reply));
  std::vector<WireItem> items = reply.items();
  ASSERT_EQ(items.size(), 2u);
  EXPECT_EQ(Bytes(items[0].data.begin() + 2, items[0].data.end()), ebcdic37("ZHS0512"));

  EXPECT_EQ(sim_->control("fault 0x1F80 off"), "ok");
  ASSERT_TRUE(c.exchange(serverAttributesRequest(), reply));
  EXPECT_EQ(reply.errorClass(), 0);
  // Commands the host does not understand are refused.
  for (const char* bad : {"fault 0x1F80 colour=red", "set drop_after many", "reboot", "fault 0x1F80"}) {
    // In turn an unknown key, a value that is no number, an unknown command and a fault without
    // any effect named.
    sim_->control(bad, &ok);
    EXPECT_FALSE(ok) << bad;
  }
  // An ordinary user may not send control requests.
  EXPECT_FALSE(c.control("clear"));
}

TEST_F(HostSimTest, SignonFaults) {
  start();
  // Refused with a given code, at the start or at the proof.
  sim_->control("set refuse_signon 8003");
  {
    HostSimClient c;
    ASSERT_TRUE(c.connect(sim_->port()));
    EXPECT_EQ(c.signOn("TESTUSER", "test-pass-1"), 8003);
  }
  // The step is set before the code is, so the refusal is already bound to the start when it takes
  // effect. The client sees a plain code in both cases.
  sim_->control("set refuse_signon_step start");
  sim_->control("set refuse_signon 8004");
  {
    HostSimClient c;
    ASSERT_TRUE(c.connect(sim_->port()));
    EXPECT_EQ(c.signOn("TESTUSER", "test-pass-1"), 8004);
  }
  sim_->control("clear");
  // A delay before sign-on: a client with a shorter timeout gives up, a
  // patient one signs on after the delay.
  sim_->control("set signon_delay_ms 400");
  {
    HostSimClient c;
    ASSERT_TRUE(c.connect(sim_->port(), 100));
    // -1 is the client's own failure, as no code arrived from the host within 100 ms.
    EXPECT_EQ(c.signOn("TESTUSER", "test-pass-1"), -1);
  }
  {
    auto t = Clock::now();
    HostSimClient c;
    ASSERT_TRUE(c.connect(sim_->port(), 3000));
    EXPECT_EQ(c.signOn("TESTUSER", "test-pass-1"), 0);
    // The clock starts before connect(), and 50 ms of slack below the configured 400 keeps timer
    // differences from failing the test.
    EXPECT_GE(msSince(t), 350);
  }
  sim_->control("clear");
}

TEST_F(HostSimTest, NoDatabaseServiceAndNoSignonLevel) {
  HostSimOptions o;
  o.host = "database_service = 0\nreport_signon_level = 0\n";
  start(o);
  HostSimClient c;
  ASSERT_TRUE(c.connect(sim_->port()));
  ASSERT_EQ(c.signOn("TESTUSER", "test-pass-1"), 0);
  // Zero stands for a level the host did not report. The sign-on itself succeeds without it.
  EXPECT_EQ(c.hostLevel, 0u);
  EXPECT_EQ(c.startDatabase(), 8500);
  // Datastreams before the database service are a protocol error.
  WireFrame reply;
  ASSERT_TRUE(c.exchange(RequestBuilder(kSql, 0x0000, 0x80000000), reply));
  EXPECT_EQ(reply.errorClass(), 9);
  EXPECT_EQ(reply.returnCode(), 8405);
  EXPECT_FALSE(c.receive(reply));  // and the host closed the connection
}

TEST_F(HostSimTest, DropsTheSessionAfterNRequests) {
  HostSimOptions o;
  // Two pings pass after open(), so the sign-on and the start of the database service do not count
  // towards the limit.
  o.extra = "[faults]\ndrop_after = 2\n";
  start(o);
  HostSimClient c;
  open(c);
  WireFrame reply;
  EXPECT_TRUE(c.exchange(RequestBuilder(kSql, 0x0000, 0x80000000), reply));
  EXPECT_TRUE(c.exchange(RequestBuilder(kSql, 0x0000, 0x80000000), reply));
  EXPECT_FALSE(c.exchange(RequestBuilder(kSql, 0x0000, 0x80000000), reply));
  // The client can notice the lost connection before the simulator has logged it, so the test
  // waits for the event.
  std::vector<Json> closes = sim_->waitForEvents("close", 1);
  ASSERT_FALSE(closes.empty());
  EXPECT_EQ(closes.back()["reason"].str(), "dropped");
}

TEST_F(HostSimTest, WireLogAndCleanStop) {
  start();
  HostSimClient c;
  open(c);
  WireFrame reply;
  uint32_t corr = 0;
  ASSERT_TRUE(c.exchange(RequestBuilder(kSql, 0x0000, 0x80000000), reply));
  corr = reply.correlation();
  c.signOff();
  std::vector<Json> in = sim_->frames("in", "0x0000");
  std::vector<Json> out = sim_->frames("out", "0x0000");
  ASSERT_EQ(in.size(), 1u);
  ASSERT_EQ(out.size(), 1u);
  EXPECT_EQ(in[0]["server"].str(), "0xE004");
  EXPECT_EQ(in[0]["correlation"].num(), corr);
  EXPECT_EQ(in[0]["handles"][0].num(), 1);
  EXPECT_EQ(in[0]["length"].num(), 40);
  EXPECT_EQ(out[0]["correlation"].num(), corr);
  EXPECT_EQ(out[0]["class"].num(), 0);
  EXPECT_FALSE(in[0]["time"].str().empty());
  EXPECT_EQ(in[0]["session"].num(), out[0]["session"].num());
  // The proof is never shown, and no line is broken.
  for (const Json& line : sim_->wireLog()) {
    EXPECT_FALSE(line.isNull());
    // Item 0x7105 holds the proof of the sign-on. Its code point stays visible in the log and only
    // its value is replaced.
    for (const Json& item : line["items"].elements())
      if (item["cp"].str() == "0x7105") {
        EXPECT_EQ(item["value"].str(), "<redacted>");
      }
  }
  // Stopped here and not left to TearDown, because the last log line can only be checked after the
  // stop.
  EXPECT_TRUE(sim_->stop());
  std::vector<Json> all = sim_->wireLog();
  ASSERT_FALSE(all.empty());
  EXPECT_EQ(all.back()["event"].str(), "stopped");
}

TEST_F(HostSimTest, StopsWhileSessionsAreOpen) {
  HostSimOptions o;
  o.extra = "[fault 0x0000]\ndelay_ms = 10000\n";
  start(o);
  HostSimClient idle, running;
  open(idle);
  open(running);
  // Sent without waiting for the answer, so this session is in the middle of its ten-second delay
  // when the stop comes.
  ASSERT_TRUE(running.send(RequestBuilder(kSql, 0x0000, 0x80000000).finish(running.nextCorrelation())));
  // Polls for up to one second (200 times 5 ms) until the fault event shows that the delay has
  // begun.
  for (int i = 0; i < 200 && sim_->events("fault").empty(); ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  auto t = Clock::now();
  EXPECT_TRUE(sim_->stop());
  // Far below the 10000 ms delay: the stop must not wait for the running request.
  EXPECT_LT(msSince(t), 3000);
}

}  // namespace
}  // namespace zeltest

// zelcore's XA registration, verbs and switch against the scripted XA host.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/zelcore.h"
#include "platform/zelcore_loader.h"
#include "platform/zelcore_xa.h"
#include "tests/support/signonserver.h"
#include "tests/support/testenv.h"
#include "tests/support/xahost.h"
#include "zelcore/xareg.h"

using namespace zelcore;
using zeltest::XaScriptHost;
using zeltest::XaSeen;

namespace {

// One constant feeds the host's user table, the sign-on in connect and the prompt hook, so all
// three agree. It is also searched for in the open string, so it must not occur in any of that
// string's other values.
const char* kPassword = "Xa-Pa55word";

// gtrid and bqual lie back to back in data with no separator; only the two lengths tell where one
// ends. "g" and "b" give the bytes "gb" with lengths 1 and 1. Nothing here checks the room in
// data; the longest pair used is 64 + 64 bytes.
XID xidOf(int32_t format, const std::string& gtrid, const std::string& bqual) {
  XID x = nullXid();
  x.formatID = format;
  x.gtrid_length = static_cast<int32_t>(gtrid.size());
  x.bqual_length = static_cast<int32_t>(bqual.size());
  std::memcpy(x.data, gtrid.data(), gtrid.size());
  std::memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
  return x;
}

// A scripted host and a system object signed on to it.
struct XaHost {
  // The script has to attach to the options before the server is built from them. The user is
  // listed as ALICE while connect signs on as "alice"; the open string later shows the upper-case
  // form.
  XaHost() {
    zeltest::HostOptions o;
    o.users = {{"ALICE", kPassword, 0}};
    script.attach(o);
    server = std::make_unique<zeltest::SignonTestServer>(o);
  }
  // The destructor body runs before the members are destroyed, so the object is deleted while its
  // server still exists.
  ~XaHost() {
    if (system) deleteSystemObject(system);
  }
  // Returns 0 on any failure, after deleting an object that was created but could not connect. The
  // first success is kept in system and deleted by the destructor. Every later handle belongs to
  // the caller, who must delete it.
  SystemHandle connect() {
    SystemHandle s = 0;
    if (createSystemObject(server->address().c_str(), &s) != 0) return 0;
    setUserId(s, "alice");
    setPassword(s, kPassword);
    setLoginTimeout(s, 5);
    if (connectService(s, kDatabaseService, 0) != 0) {
      deleteSystemObject(s);
      return 0;
    }
    if (!system) system = s;
    return s;
  }
  // Declared before server so that it is destroyed after it: the server was built from options
  // this script is attached to.
  XaScriptHost script;
  std::unique_ptr<zeltest::SignonTestServer> server;
  SystemHandle system = 0;
};

XA_OPEN_OPTIONS options(uint32_t mask, const char* rdb = "", uint32_t txto = 0, uint32_t lkto = 0) {
  XA_OPEN_OPTIONS o{};
  o.mask = mask;
  // The copy stops one byte short of the field, and the struct was zeroed above, so a name that is
  // too long is cut but still terminated.
  std::strncpy(o.rdbName, rdb, sizeof o.rdbName - 1);
  o.transactionTimeout = txto;
  o.lockTimeout = lkto;
  return o;
}

// Verbs find their system object by rmid alone, so registrations live outside the fixture.
// TearDown forgets them before the destructor of host deletes the first object, and no test
// inherits an id from the one before.
class XaTest : public ::testing::Test {
 protected:
  // A fatal failure here makes gtest skip the test body, so the tests can use host.system without
  // checking it.
  void SetUp() override { ASSERT_NE(host.connect(), 0u); }
  // The list may hold an id twice, ids the test has already forgotten, and handles of deleted
  // objects; forgetting must tolerate all of these. The prompt hook is cleared because its context
  // is a local variable of a test body that has ended by now.
  void TearDown() override {
    for (auto [rmid, system] : registered) zelXaForget(rmid, system);
    setPromptHook(nullptr, nullptr);
  }
  uint32_t registerRm(int32_t rmid, SystemHandle system, const XA_OPEN_OPTIONS& o, std::string* text = nullptr) {
    // kXaOpenStringChars leaves out the terminator, hence the extra byte. Zeroing keeps the buffer
    // a valid string even if a refused call writes nothing to it.
    char openString[kXaOpenStringChars + 1] = {};
    uint32_t rc = zelXaRegister(rmid, system, kXaRegisterOnSystem, &o, openString);
    // Only accepted registrations are noted, so a refused one leaves nothing for TearDown to undo.
    if (rc == 0) registered.emplace_back(rmid, system);
    if (text) *text = openString;
    return rc;
  }
  XaHost host;
  std::vector<std::pair<int32_t, SystemHandle>> registered;
};

}  // namespace

TEST_F(XaTest, RegistrationSendsTheOptionsAndWritesAnOpenStringWithoutThePassword) {
  std::string text;
  ASSERT_EQ(registerRm(7, host.system, options(kXaOptRdbName | kXaOptTransactionTimeout | kXaOptLockTimeout |
                                                    kXaOptLooselyCoupled,
                                                "SIMDB", 30, 40),
                       &text),
            0u);
  // The parts come in a fixed order and only for options whose mask bit is set. The colon in the
  // server's address stays as it is, because the encoding does not escape it.
  EXPECT_EQ(text, "ZELXA/RMID=7/SYS=" + host.server->address() + "/USER=ALICE/RDB=SIMDB/TXTO=30/LKTO=40/LCS=1");
  EXPECT_EQ(text.find(kPassword), std::string::npos);
  std::vector<XaSeen> seen = host.script.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].requestId, 0x1A00);
  EXPECT_TRUE(seen[0].wellFormed);
  EXPECT_EQ(seen[0].returnHandle, 1);
  EXPECT_EQ(seen[0].fillHandle, 1);
  EXPECT_EQ(seen[0].replyBitmap, 0x80000000u);
  // 23 is 16 + 4 + 2 + 1. The change below sends 16 for loose coupling alone, and the recovery
  // test sends 5 for the database name with the lock timeout, which leaves 2 for the transaction
  // timeout.
  EXPECT_EQ(seen[0].mask, 23u);
  EXPECT_EQ(seen[0].rdb, "SIMDB");
  EXPECT_EQ(seen[0].transactionTimeout, 30u);
  EXPECT_EQ(seen[0].lockTimeout, 40u);

  // New options of the registered id: sent again, as they stand.
  XA_OPEN_OPTIONS change = options(kXaOptLooselyCoupled);
  // A change finds its registration by id, so the handle may be 0 and no open string buffer is
  // needed.
  EXPECT_EQ(zelXaRegister(7, 0, kXaChangeOptions, &change, nullptr), 0u);
  seen = host.script.seen();
  ASSERT_EQ(seen.size(), 2u);
  EXPECT_EQ(seen[1].mask, 16u);
  // New options replace the old set and are not merged into it: the earlier timeout of 30 is sent
  // as 0.
  EXPECT_EQ(seen[1].transactionTimeout, 0u);
}

TEST_F(XaTest, AnIdBelongsToOneSystemObjectAndForgettingItTwiceDoesNoHarm) {
  SystemHandle other = host.connect();
  ASSERT_NE(other, 0u);
  ASSERT_EQ(registerRm(11, host.system, options(0)), 0u);
  EXPECT_EQ(registerRm(11, other, options(0)), kRcXaRmidInUse);
  EXPECT_EQ(registerRm(11, host.system, options(kXaOptLooselyCoupled)), 0u);  // the same object again

  // Only the object that registered it forgets it.
  zelXaForget(11, other);
  XID x = xidOf(1, "g", "b");
  // The verb serves as the probe for the registration. It succeeds after the wrong object tried to
  // forget the id, and answers XAER_INVAL once the right one has.
  EXPECT_EQ(zelXA_start(&x, 11, TMNOFLAGS), XA_OK);
  zelXaForget(11, host.system);
  zelXaForget(11, host.system);
  EXPECT_EQ(zelXA_start(&x, 11, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(registerRm(11, other, options(0)), 0u);

  // An object deleted without forgetting its id leaves the id free.
  deleteSystemObject(other);
  // An entry whose object is deleted can be taken over by another object. Until that happens,
  // verbs on the id answer XAER_RMFAIL, as the lost conversation test shows.
  EXPECT_EQ(registerRm(11, host.system, options(0)), 0u);
}

TEST_F(XaTest, RefusedRegistrationsLeaveNothingRegistered) {
  host.script.queueResult(0x1A00, XAER_INVAL);
  // The host's refusal comes back as kRcXaOptionsRefused, not as the XA code it sent. The change
  // that follows proves that the id was not kept.
  EXPECT_EQ(registerRm(12, host.system, options(kXaOptRdbName, "OTHERDB")), kRcXaOptionsRefused);
  XA_OPEN_OPTIONS o = options(0);
  EXPECT_EQ(zelXaRegister(12, 0, kXaChangeOptions, &o, nullptr), kRcXaNotRegistered);
  char text[kXaOpenStringChars + 1];
  EXPECT_EQ(zelXaRegister(12, 0x12345, kXaRegisterOnSystem, &o, text), kRcInvalidHandle);
  EXPECT_EQ(zelXaRegister(12, host.system, 3, &o, text), kRcInvalidArgument);
  XID x = xidOf(1, "g", "");
  EXPECT_EQ(zelXA_start(&x, 12, TMNOFLAGS), XAER_INVAL);
}

TEST_F(XaTest, VerbsCarryTheirXidAndFlagsAndAnswerTheHostsResult) {
  ASSERT_EQ(registerRm(21, host.system, options(0)), 0u);
  struct Case {
    int32_t (*verb)(XID*, int32_t, uint32_t);
    uint16_t request;
    uint32_t flags;
    int32_t result;
  };
  const Case cases[] = {
      {zelXA_start, 0x1A01, TMNOFLAGS, XA_OK},          {zelXA_start, 0x1A01, TMJOIN, XAER_DUPID},
      {zelXA_end, 0x1A02, TMSUCCESS, XA_OK},            {zelXA_end, 0x1A02, TMFAIL, XA_RBROLLBACK},
      {zelXA_prepare, 0x1A03, TMNOFLAGS, XA_RDONLY},    {zelXA_commit, 0x1A04, TMONEPHASE, XA_HEURHAZ},
      {zelXA_rollback, 0x1A05, TMNOFLAGS, XAER_NOTA},   {zelXA_forget, 0x1A06, TMNOFLAGS, XAER_PROTO},
  };
  // 64 bytes is the longest allowed for each part, so this Xid fills 128 bytes and would show a
  // length or offset that is wrong at the limit.
  XID x = xidOf(0x5A454C44, std::string(64, 'G'), std::string(64, 'B'));
  for (const Case& c : cases) {
    // Clearing drops the requests of the previous case, so exactly one request must be seen for
    // each verb.
    host.script.clear();
    host.script.queueResult(c.request, c.result);
    EXPECT_EQ(c.verb(&x, 21, c.flags), c.result) << std::hex << c.request;
    std::vector<XaSeen> seen = host.script.seen();
    ASSERT_EQ(seen.size(), 1u);
    EXPECT_EQ(seen[0].requestId, c.request);
    EXPECT_TRUE(seen[0].wellFormed);
    EXPECT_EQ(seen[0].formatID, 0x5A454C44);
    EXPECT_EQ(seen[0].gtrid, std::string(64, 'G'));
    EXPECT_EQ(seen[0].bqual, std::string(64, 'B'));
    EXPECT_EQ(seen[0].flags, c.flags);
  }

  // What the host never sees.
  host.script.clear();
  // The gtrid must have at least one byte; a bqual alone does not make a valid Xid.
  XID bad = xidOf(1, "", "b");
  EXPECT_EQ(zelXA_start(&bad, 21, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(zelXA_start(nullptr, 21, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(zelXA_start(&x, 22, TMNOFLAGS), XAER_INVAL);  // not registered
  EXPECT_EQ(host.script.seen().size(), 0u);
}

TEST_F(XaTest, RecoverListsWhatTheHostHolds) {
  ASSERT_EQ(registerRm(23, host.system, options(0)), 0u);
  host.script.setRecoverList({{1, "AAA", "b1"}, {1, "BBB", ""}, {2, "C", "c"}});
  XID xids[2];
  // The host holds three Xids but the array takes two. The count goes out with the request and the
  // answer is 2, the number of entries filled.
  EXPECT_EQ(zelXA_recover(xids, 2, 23, TMSTARTRSCAN), 2);
  EXPECT_EQ(std::string(xids[0].data, 5), "AAAb1");
  EXPECT_EQ(xids[1].gtrid_length, 3);
  EXPECT_EQ(xids[1].bqual_length, 0);
  std::vector<XaSeen> seen = host.script.seen();
  EXPECT_EQ(seen.back().count, 2u);
  EXPECT_EQ(seen.back().flags, TMSTARTRSCAN);
  EXPECT_FALSE(seen.back().hasXid);
  // A null array is accepted only with a count of 0.
  EXPECT_EQ(zelXA_recover(nullptr, 0, 23, TMNOFLAGS), 0);
  EXPECT_EQ(zelXA_recover(nullptr, 1, 23, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(zelXA_recover(xids, -1, 23, TMNOFLAGS), XAER_INVAL);
  host.script.queueResult(0x1A07, XAER_RMERR);
  // The return value is either a count or a negative XA code, so callers must test the sign before
  // using it as a length.
  EXPECT_EQ(zelXA_recover(xids, 2, 23, TMNOFLAGS), XAER_RMERR);
}

TEST_F(XaTest, AMalformedOrUnservedReplyIsAnRmErrorAndALostConversationAnRmFailure) {
  ASSERT_EQ(registerRm(31, host.system, options(0)), 0u);
  XID x = xidOf(1, "g", "b");
  // Not served: a class other than 0.
  host.script.queueRawReply(0x1A01, zeltest::ReplyBuilder(0xE00F, 0x1A01, 9, 8405).bytes());
  EXPECT_EQ(zelXA_start(&x, 31, TMNOFLAGS), XAER_RMERR);
  // No result item; the stream is still in step, so the next verb is served.
  host.script.queueRawReply(0x1A01, zeltest::ReplyBuilder(0xE00F, 0x1A01).bytes());
  EXPECT_EQ(zelXA_start(&x, 31, TMNOFLAGS), XAER_RMERR);
  EXPECT_EQ(zelXA_start(&x, 31, TMNOFLAGS), XA_OK);
  // The reply of another request: out of step, the conversation is closed.
  host.script.queueRawReply(0x1A02, zeltest::ReplyBuilder(0xE00F, 0x1A03).item(0x3A11, {0, 0, 0, 0}).bytes());
  EXPECT_EQ(zelXA_end(&x, 31, TMSUCCESS), XAER_RMERR);
  // The verb does not reconnect. The id stays registered, but everything sent through its closed
  // conversation now fails.
  EXPECT_EQ(zelXA_end(&x, 31, TMSUCCESS), XAER_RMFAIL);

  // A host that drops the connection.
  SystemHandle other = host.connect();
  // The first object's conversation was closed above, so the dropped connection needs a second one
  // under its own id.
  ASSERT_NE(other, 0u);
  ASSERT_EQ(registerRm(32, other, options(0)), 0u);
  host.script.dropAt(0x1A03);
  EXPECT_EQ(zelXA_prepare(&x, 32, TMNOFLAGS), XAER_RMFAIL);
  EXPECT_EQ(zelXA_rollback(&x, 32, TMNOFLAGS), XAER_RMFAIL);
  deleteSystemObject(other);
  EXPECT_EQ(zelXA_rollback(&x, 32, TMNOFLAGS), XAER_RMFAIL);  // the object is gone, the id is not
}

TEST(XaOpenString, ValuesArePercentEncodedAndDecodedBack) {
  struct Case {
    const char* value;
    const char* encoded;
  };
  const Case cases[] = {
      {"host:9470", "host:9470"}, {"a/b=c%d", "a%2Fb%3Dc%25d"}, {"line\nend", "line%0Aend"}, {"", ""}};
  for (const Case& c : cases) {
    EXPECT_EQ(encodeOpenValue(c.value), c.encoded) << c.value;
    std::string back;
    ASSERT_TRUE(decodeOpenValue(c.encoded, &back)) << c.value;
    EXPECT_EQ(back, c.value);
  }
  std::string out;
  // The three bad escapes are a percent sign with no digits, one with a single digit, and one
  // followed by a character that is not hexadecimal.
  EXPECT_FALSE(decodeOpenValue("50%", &out));
  EXPECT_FALSE(decodeOpenValue("%4", &out));
  EXPECT_FALSE(decodeOpenValue("%G0", &out));
  std::string text;
  XA_OPEN_OPTIONS o = options(0);
  // With an empty mask only the three fixed parts appear, and a negative rmid is written with its
  // sign.
  EXPECT_TRUE(buildOpenString(-5, "S", "U", o, &text));
  EXPECT_EQ(text, "ZELXA/RMID=-5/SYS=S/USER=U");
  // A string that would be too long is refused rather than cut.
  EXPECT_FALSE(buildOpenString(1, std::string(1200, 'S'), "U", o, &text));
}

// --- The switch ------------------------------------------------------------------

namespace {

// The counterpart of xidOf for the switch, whose Xid holds the format and lengths as long instead
// of int32_t. The bytes are packed the same way.
XaSwitchXid switchXid(long format, const std::string& gtrid, const std::string& bqual) {
  XaSwitchXid x{};
  x.formatID = format;
  x.gtrid_length = static_cast<long>(gtrid.size());
  x.bqual_length = static_cast<long>(bqual.size());
  std::memcpy(x.data, gtrid.data(), gtrid.size());
  std::memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
  return x;
}

// Stands in for the user at a sign-on prompt. The hook is static, so it reaches its counters
// through the context pointer given to setPromptHook, and that object must outlive the hook's use.
// The user name arrives already filled in from the open string; the hook supplies just the
// password and returns 0 to go on.
struct Prompt {
  int calls = 0;
  std::string system;
  static uint32_t hook(void* context, const char* system, char* user, size_t, char* password, size_t capacity) {
    auto* p = static_cast<Prompt*>(context);
    ++p->calls;
    p->system = system;
    EXPECT_STREQ(user, "ALICE");
    std::strncpy(password, kPassword, capacity - 1);
    return 0;
  }
};

}  // namespace

TEST_F(XaTest, TheSwitchHasTheXOpenLayout) {
  xa_switch_t* sw = nullptr;
  ASSERT_EQ(getXaSwitch(0, &sw), 0);
  ASSERT_NE(sw, nullptr);
  EXPECT_STREQ(sw->name, "zelcore");
  EXPECT_EQ(sw->flags, TMNOMIGRATE);
  EXPECT_EQ(sw->version, 0);
  // The error is an HRESULT with its top bit set, so both sides are cast to 32 bits to compare
  // equal whatever the width of the return type.
  EXPECT_EQ(static_cast<int32_t>(getXaSwitch(0, nullptr)), static_cast<int32_t>(0x80070057u));
  EXPECT_EQ(sizeof(XaSwitchXid), 3 * sizeof(long) + 128);
  int handle = 0, result = 0;
  // The flags do not offer asynchronous calls, so there is never an operation to complete.
  EXPECT_EQ(sw->xa_complete_entry(&handle, &result, 1, 0), XAER_PROTO);
}

TEST_F(XaTest, TheSwitchBindsToARegisteredIdAndConvertsTheXid) {
  xa_switch_t* sw = nullptr;
  ASSERT_EQ(getXaSwitch(0, &sw), 0);
  ASSERT_EQ(registerRm(41, host.system, options(0)), 0u);
  XaSwitchXid x = switchXid(77, "global", "branch");

  // Not opened through the switch, or not registered at all.
  EXPECT_EQ(sw->xa_start_entry(&x, 41, TMNOFLAGS), XAER_PROTO);
  // The two errors tell the states apart: XAER_PROTO for an id that is registered but not opened,
  // XAER_INVAL for one that is unknown.
  EXPECT_EQ(sw->xa_start_entry(&x, 42, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(sw->xa_recover_entry(&x, 1, 41, TMSTARTRSCAN), XAER_PROTO);

  // The string is not parsed when the id is already registered. "anything" would be refused for an
  // unregistered id.
  ASSERT_EQ(sw->xa_open_entry(const_cast<char*>("anything"), 41, TMNOFLAGS), XA_OK);
  // Drops the registration request, so that verbs() below lists just the six calls in the order
  // they were made.
  host.script.clear();
  host.script.queueResult(0x1A04, XA_HEURCOM);
  EXPECT_EQ(sw->xa_start_entry(&x, 41, TMNOFLAGS), XA_OK);
  EXPECT_EQ(sw->xa_end_entry(&x, 41, TMSUCCESS), XA_OK);
  EXPECT_EQ(sw->xa_prepare_entry(&x, 41, TMNOFLAGS), XA_OK);
  EXPECT_EQ(sw->xa_commit_entry(&x, 41, TMNOFLAGS), XA_HEURCOM);
  EXPECT_EQ(sw->xa_forget_entry(&x, 41, TMNOFLAGS), XA_OK);
  EXPECT_EQ(sw->xa_rollback_entry(&x, 41, TMNOFLAGS), XA_OK);
  EXPECT_EQ(host.script.verbs(), "1A01 1A02 1A03 1A04 1A06 1A05");
  std::vector<XaSeen> seen = host.script.seen();
  EXPECT_EQ(seen[0].formatID, 77);
  EXPECT_EQ(seen[0].gtrid, "global");
  EXPECT_EQ(seen[0].bqual, "branch");
  EXPECT_EQ(seen[1].flags, TMSUCCESS);

  struct Bad {
    long gtrid, bqual;
  };
  // Each part is limited to 64 bytes, the gtrid to at least 1 and the bqual to at least 0. 1 << 33
  // has 32 zero low bits, so the length has to be judged as a long, before it is narrowed.
  for (Bad b : {Bad{0, 0}, Bad{65, 0}, Bad{64, 65}, Bad{1, -1}, Bad{64, 64 + 1}, Bad{long{1} << 33, 0}}) {
    // Starts from a valid Xid, so that the lengths alone can be the reason for the refusal.
    XaSwitchXid y = x;
    y.gtrid_length = b.gtrid;
    y.bqual_length = b.bqual;
    EXPECT_EQ(sw->xa_start_entry(&y, 41, TMNOFLAGS), XAER_INVAL) << b.gtrid << "/" << b.bqual;
  }
  EXPECT_EQ(sw->xa_start_entry(nullptr, 41, TMNOFLAGS), XAER_INVAL);

  host.script.setRecoverList({{5, "in-doubt", "b"}});
  XaSwitchXid found[4];
  EXPECT_EQ(sw->xa_recover_entry(found, 4, 41, TMSTARTRSCAN | TMENDRSCAN), 1);
  EXPECT_EQ(found[0].formatID, 5);
  EXPECT_EQ(found[0].gtrid_length, 8);
  EXPECT_EQ(found[0].bqual_length, 1);
  EXPECT_EQ(std::string(found[0].data, 9), "in-doubtb");
  EXPECT_EQ(sw->xa_recover_entry(nullptr, 4, 41, TMNOFLAGS), XAER_INVAL);

  // Closing a bound id leaves the registration to its connection.
  EXPECT_EQ(sw->xa_close_entry(const_cast<char*>(""), 41, TMNOFLAGS), XA_OK);
  // Closing undoes the opening, so the switch is back to XAER_PROTO, while the direct verb below
  // still works because it does not depend on the switch having opened the id.
  EXPECT_EQ(sw->xa_start_entry(&x, 41, TMNOFLAGS), XAER_PROTO);
  XID same = nullXid();
  same.gtrid_length = 1;
  EXPECT_EQ(zelXA_start(&same, 41, TMNOFLAGS), XA_OK);
}

TEST_F(XaTest, ARecoveringManagerOpensFromTheStringAndSignsOnThroughThePromptHook) {
  xa_switch_t* sw = nullptr;
  ASSERT_EQ(getXaSwitch(0, &sw), 0);
  std::string text;
  ASSERT_EQ(registerRm(51, host.system, options(kXaOptRdbName | kXaOptLockTimeout, "SIMDB", 0, 40), &text), 0u);
  zelXaForget(51, host.system);  // as in another process: the id is not registered here
  host.script.clear();

  Prompt prompt;
  setPromptHook(&Prompt::hook, &prompt);
  ASSERT_EQ(sw->xa_open_entry(text.data(), 51, TMNOFLAGS), XA_OK);
  // The open string carries no password, so the sign-on has to ask for it, and does so once.
  EXPECT_EQ(prompt.calls, 1);
  EXPECT_EQ(prompt.system, host.server->address());
  std::vector<XaSeen> seen = host.script.seen();
  ASSERT_EQ(seen.size(), 1u);
  EXPECT_EQ(seen[0].mask, 5u);
  EXPECT_EQ(seen[0].rdb, "SIMDB");
  EXPECT_EQ(seen[0].lockTimeout, 40u);
  // One connection is the fixture's own; the other was made by xa_open_entry from the system named
  // in the string.
  EXPECT_EQ(host.server->connections(), 2);

  XaSwitchXid x = switchXid(1, "g", "b");
  EXPECT_EQ(sw->xa_rollback_entry(&x, 51, TMNOFLAGS), XA_OK);
  EXPECT_EQ(sw->xa_close_entry(nullptr, 51, TMNOFLAGS), XA_OK);
  // An id opened from the string loses its registration on close, so this is XAER_INVAL and not
  // the XAER_PROTO of an id bound to an existing registration.
  EXPECT_EQ(sw->xa_rollback_entry(&x, 51, TMNOFLAGS), XAER_INVAL);
  EXPECT_EQ(sw->xa_close_entry(nullptr, 51, TMNOFLAGS), XA_OK);  // closing again is no error

  struct Refused {
    const char* text;
    int result;
  };
  // The first six fail in parsing: empty, wrong prefix, no system, no user, a timeout that is not
  // a number, a bad escape. The last is well formed and fails only on connecting, hence the
  // different code.
  const Refused refused[] = {
      {"", XAER_INVAL},
      {"OTHER/SYS=x/USER=y", XAER_INVAL},
      {"ZELXA/USER=ALICE", XAER_INVAL},
      {"ZELXA/SYS=x", XAER_INVAL},
      {"ZELXA/SYS=x/USER=y/TXTO=ten", XAER_INVAL},
      {"ZELXA/SYS=x/USER=y/RDB=%zz", XAER_INVAL},
      {"ZELXA/SYS=127.0.0.1:1/USER=ALICE", XAER_RMERR},  // nothing listens there
  };
  for (const Refused& r : refused) {
    // The entry takes a writable char*, so each literal is copied first.
    std::string copy = r.text;
    EXPECT_EQ(sw->xa_open_entry(copy.data(), 52, TMNOFLAGS), r.result) << r.text;
  }
  EXPECT_EQ(sw->xa_open_entry(nullptr, 52, TMNOFLAGS), XAER_INVAL);
}

// --- The loader --------------------------------------------------------------------

TEST(Loader, NamesAreMappedByTheConfigurationAndZelcoreIsItself) {
  zeltest::TempDir dir;
  dir.write("zelcore.ini", std::string("[Libraries]\nxlate.dll = ") + ZEL_XLATE_SAMPLE + "\nMISSING.DLL = " +
                               dir.file("none.so") + "\n");
  // The mapping is found through this variable, so it must be set before the first load below.
  setenv("ZELCORE_INI", dir.file("zelcore.ini").c_str(), 1);
  // The file spells this name in lower case and the missing one in upper case; each is looked up
  // in the other case, so matching must ignore it.
  Library* lib = loadLibrary("XLATE.DLL");
  ASSERT_NE(lib, nullptr);
  EXPECT_NE(findExport(lib, "SQLDriverToDataSource"), nullptr);
  EXPECT_EQ(findExport(lib, "NoSuchExport"), nullptr);
  freeLibrary(lib);
  EXPECT_EQ(loadLibrary("XOLEHLP.DLL"), nullptr);  // no mapping: no coordinator here
  // This name is mapped, but to a file that does not exist; the result is the same null as for an
  // unmapped name.
  EXPECT_EQ(loadLibrary("missing.dll"), nullptr);
  EXPECT_EQ(loadLibrary(""), nullptr);
  EXPECT_EQ(loadLibrary(nullptr), nullptr);
  // The configuration has no entry for this name, yet it yields a handle, which is freed like any
  // other.
  Library* self = loadLibrary("ZELCORE.DLL");
  EXPECT_NE(self, nullptr);
  freeLibrary(self);
  freeLibrary(nullptr);
  // The environment belongs to the whole process, and the file it names goes away with the
  // temporary directory.
  unsetenv("ZELCORE_INI");
}

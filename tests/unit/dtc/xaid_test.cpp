// The XA resource-manager id of attribute 2142 on a connected connection:
// its registration with the open options the host level admits, new
// timeouts, a collision, and forgetting the id.
#include <cstring>

#include "tests/unit/dtc/dtc_fixture.h"

using namespace dtctest;
using zeltest::XaSeen;

namespace {

// The last open (0x1A00) the host saw.
XaSeen lastOpen(zeltest::XaScriptHost& script) {
  // Each match overwrites the one before, so the latest open wins. With no open in the script a
  // default-constructed XaSeen comes back, so the table test checks requestId along with the other
  // fields.
  XaSeen open;
  for (const XaSeen& s : script.seen())
    if (s.requestId == 0x1A00) open = s;
  return open;
}

}  // namespace

TEST(XaId, TheOpenOptionsFollowTheHostLevel) {
  struct Case {
    const char* what;
    uint8_t level, modification;
    bool databaseAdmitted;
    const char16_t* database;
    uint32_t transactionTimeout, lockTimeout;
    uint16_t looselyCoupled;
    // Bits of the open's mask: 1 the database name, 2 the transaction timeout, 4 the lock timeout,
    // 16 loose coupling. The 7.4 row expects 17 = 16 | 1; at 5.2 the same looselyCoupled = 1 adds
    // nothing.
    uint32_t mask;
    const char* rdb;
    // What the host received, as opposed to what was set: a timeout whose bit is not in the mask
    // arrives as 0, as in the 5.1 row, which sets 30 and 40.
    uint32_t sentTransactionTimeout, sentLockTimeout;
  };
  const Case cases[] = {
      {"5.1 sends nothing", 51, 11, true, u"SIMDB", 30, 40, 1, 0, "", 0, 0},
      {"5.2 with the name admitted", 52, 0, true, u"SIMDB", 30, 40, 1, 1, "SIMDB", 0, 0},
      {"5.2 without it", 52, 0, false, u"SIMDB", 0, 0, 1, 0, "", 0, 0},
      {"timeouts from modification 11", 53, 11, false, u"", 30, 40, 1, 2 | 4, "", 30, 40},
      {"a timeout of 0 is left out", 53, 11, false, u"", 30, 0, 1, 2, "", 30, 0},
      {"loosely coupled from 5.4", 54, 11, true, u"SIMDB", 0, 0, 1, 1 | 16, "SIMDB", 0, 0},
      {"tightly coupled", 54, 11, true, u"SIMDB", 0, 0, 0, 1, "SIMDB", 0, 0},
      {"the name is cut at 18", 74, 11, true, u"ABCDEFGHIJKLMNOPQR", 0, 0, 1, 17, "ABCDEFGHIJKLMNOPQR", 0, 0},
  };
  for (const Case& c : cases) {
    XaConnection a;
    ASSERT_TRUE(a.signedOn);
    CONNECT_INFO& k = a.c();
    // The level, flags and timeouts are overwritten after sign-on but before attribute 2142 is
    // set, because setting the id is what builds and sends the open.
    k.serverLevel = c.level;
    k.modLevel = c.modification;
    k.attributeFlags = c.databaseAdmitted ? 2 : 0;
    k.databaseName.assign(c.database, std::char_traits<char16_t>::length(c.database));
    k.xaTransactionTimeout = c.transactionTimeout;
    k.xaLockTimeout = c.lockTimeout;
    k.xaLooselyCoupled = c.looselyCoupled;
    EXPECT_EQ(a.set(2142, 7), 0u) << c.what << ": " << a.diag();
    XaSeen open = lastOpen(a.script);
    EXPECT_EQ(open.requestId, 0x1A00) << c.what;
    EXPECT_EQ(open.mask, c.mask) << c.what;
    EXPECT_EQ(open.rdb, c.rdb) << c.what;
    EXPECT_EQ(open.transactionTimeout, c.sentTransactionTimeout) << c.what;
    EXPECT_EQ(open.lockTimeout, c.sentLockTimeout) << c.what;
    // Gives id 7 back so that the next row's connection can register it; an id still held by
    // another connection is refused.
    EXPECT_EQ(a.set(2142, 0), 0u) << c.what;
  }
}

TEST(XaId, ARegisteredIdTakesNewTimeoutsAndIsForgottenWithItsConnection) {
  XaConnection a;
  ASSERT_TRUE(a.signedOn);
  ASSERT_EQ(a.set(2142, 7), 0u) << a.diag();
  EXPECT_EQ(a.commitModes(), "D5");  // the host leaves autocommit
  // While the id is registered, the application cannot change autocommit itself.
  EXPECT_EQ(a.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), 30033u);

  // On a registered id each timeout change sends a fresh open. A timeout of 0 leaves mask 16, and
  // the lock timeout of 25 below then adds 4.
  EXPECT_EQ(a.set(2140, 0), 0u) << a.diag();
  XaSeen open = lastOpen(a.script);
  EXPECT_EQ(open.mask, 16u);
  EXPECT_EQ(open.transactionTimeout, 0u);
  EXPECT_EQ(a.set(2141, 25), 0u);
  open = lastOpen(a.script);
  EXPECT_EQ(open.mask, 4u | 16u);
  EXPECT_EQ(open.lockTimeout, 25u);
  EXPECT_EQ(a.c().xaLockTimeout, 25u);

  // The id's verbs reach this connection's host.
  XID x = nullXid();
  x.formatID = 1;
  x.gtrid_length = 1;
  EXPECT_EQ(zelcore::zelXA_start(&x, 7, zelcore::TMNOFLAGS), zelcore::XA_OK);
  EXPECT_EQ(a.script.verbs(), "1A00 1A00 1A00 1A01");

  // 0 forgets it and gives the host its autocommit back.
  EXPECT_EQ(a.set(2142, 0), 0u);
  EXPECT_EQ(a.commitModes(), "D5 E8");
  EXPECT_EQ(zelcore::zelXA_start(&x, 7, zelcore::TMNOFLAGS), zelcore::XAER_INVAL);
  EXPECT_EQ(a.set(2140, 30), 0u);  // not registered: only stored
  // The verbs are unchanged: neither the refused start nor the stored timeout reached the host.
  EXPECT_EQ(a.script.verbs(), "1A00 1A00 1A00 1A01");
}

TEST(XaId, AnIdOfAnotherConnectionIsRefusedUntilThatOneGivesItUp) {
  XaConnection a, b;
  ASSERT_TRUE(a.signedOn && b.signedOn);
  ASSERT_EQ(a.set(2142, 9), 0u);
  EXPECT_EQ(b.set(2142, 9), 30101u);
  EXPECT_EQ(b.diag().substr(0, 11), "HY000 30101");
  // b's refusal leaves a's registration alone.
  b.clearDiag();
  // b holds no id, so giving one up succeeds and does nothing. The start on 9 below must still
  // reach a's host.
  EXPECT_EQ(b.set(2142, 0), 0u);
  XID x = nullXid();
  x.gtrid_length = 1;
  EXPECT_EQ(zelcore::zelXA_start(&x, 9, zelcore::TMNOFLAGS), zelcore::XA_OK);
  EXPECT_EQ(a.script.verbs(), "1A00 1A01");
  // Replacing a's id forgets the old one.
  EXPECT_EQ(a.set(2142, 10), 0u);
  EXPECT_EQ(b.set(2142, 9), 0u) << b.diag();
  EXPECT_EQ(a.set(2142, 0), 0u);
  EXPECT_EQ(b.set(2142, 0), 0u);
}

TEST(XaId, NoIdNoRegistration) {
  XaConnection a;
  ASSERT_TRUE(a.signedOn);
  // Without an id activation succeeds, but sends no open and leaves the commit mode as it was.
  EXPECT_EQ(activateXA(a.c()), 0u);
  EXPECT_EQ(a.script.verbs(), "");
  EXPECT_EQ(a.commitModes(), "");
}

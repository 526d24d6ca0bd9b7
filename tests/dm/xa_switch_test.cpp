// The XA switch through the Driver Manager: a connection given a
// resource-manager id (attribute 2142) sends its open options as the host
// level admits them, and an outside manager drives its branches through
// GetXaSwitch of the driver the Driver Manager loaded while the
// application's inserts run on the connection inside them.
#include <algorithm>

#include "tests/dm/xa_support.h"

using namespace xatest;

namespace {

class XaSwitch : public TwoDatabases {
 protected:
  // The open options the host saw last: "mask rdb transaction lock".
  static std::string lastOpen(const Database& d) {
    std::vector<zeltest::Json> opens;
    for (const zeltest::Json& e : d.sim->events("xa"))
      if (e["verb"].str() == "open") opens.push_back(e);
    if (opens.empty()) return "none";
    const zeltest::Json& o = opens.back();
    return o["mask"].str() + " " + o["rdb_name"].str() + " " + std::to_string(o["transaction_timeout"].num()) + " " +
           std::to_string(o["lock_timeout"].num());
  }
};

}  // namespace

TEST_F(XaSwitch, TheOpenOptionsFollowTheHostLevel) {
  struct Case {
    const char* what;
    const char* host;
    const char* more;
    const char* open;
  };
  const Case cases[] = {
      {"5.1", "version = 5\nrelease = 1\n", "DATABASE=ZELXAS;XATXNTIMEOUT=30;XALOCKTIMEOUT=40;XALCS=1;",
       "0x00000000  0 0"},
      {"5.2 with the database name", "version = 5\nrelease = 2\n", "DATABASE=ZELXAS;XATXNTIMEOUT=30;",
       "0x00000001 ZELXAS 0 0"},
      {"5.3 at modification 11", "version = 5\nrelease = 3\nmod_digits = 0011\n", "XATXNTIMEOUT=30;XALOCKTIMEOUT=40;",
       "0x00000006  30 40"},
      {"5.3 below modification 11", "version = 5\nrelease = 3\nmod_digits = 0010\n", "XATXNTIMEOUT=30;",
       "0x00000000  0 0"},
      {"5.4 loosely coupled", "version = 5\nrelease = 4\n", "XALCS=1;", "0x00000010  0 0"},
      {"5.4 tightly coupled", "version = 5\nrelease = 4\n", "XALCS=0;", "0x00000000  0 0"},
      {"7.4 with everything", "version = 7\nrelease = 4\nmod_digits = 0011\n",
       "DATABASE=ZELXAS;XATXNTIMEOUT=30;XALOCKTIMEOUT=40;XALCS=1;", "0x00000017 ZELXAS 30 40"},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    Database d("ZELXAS", c.host);
    ASSERT_TRUE(d.ok());
    Link l;
    ASSERT_EQ(l.c.setU32(2142, 7), SQL_SUCCESS) << l.diag();
    ASSERT_TRUE(l.connect(d, c.more)) << l.diag() << " " << l.diagText();
    EXPECT_EQ(lastOpen(d), c.open);
  }
}

TEST_F(XaSwitch, AnOutsideManagerDrivesTheConnectionsBranches) {
  Link l;
  ASSERT_EQ(l.c.setU32(2142, 7), SQL_SUCCESS) << l.diag();
  ASSERT_TRUE(l.connect(*a, "XATXNTIMEOUT=30;XALOCKTIMEOUT=40;")) << l.diag() << " " << l.diagText();
  EXPECT_EQ(lastOpen(*a), "0x00000016  30 40");
  // Session 1 made the table, 2 is this one: its commit mode goes off with
  // the registration.
  EXPECT_EQ(a->commitModes(2), "E8 D5");
  EXPECT_EQ(l.endTran(), SQL_ERROR);
  EXPECT_EQ(l.diag(), "25S01 30166");

  zelcore::xa_switch_t* sw = driverXaSwitch();
  ASSERT_NE(sw, nullptr);
  EXPECT_STREQ(sw->name, "zelcore");
  char open[] = "ZELXA/RMID=7";
  ASSERT_EQ(sw->xa_open_entry(open, 7, 0), zelcore::XA_OK);

  // A branch committed after prepare, one rolled back, one left prepared
  // for xa_recover and committed from there.
  struct Case {
    const char* gtrid;
    int id;
    bool commit;
    bool recover;
  };
  const Case cases[] = {{"gtrid-commit", 1, true, false}, {"gtrid-rollback", 2, false, false},
                        {"gtrid-in-doubt", 3, true, true}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.gtrid);
    zelcore::XaSwitchXid x = switchXid(0x1234, c.gtrid, "b1");
    ASSERT_EQ(sw->xa_start_entry(&x, 7, zelcore::TMNOFLAGS), zelcore::XA_OK);
    l.run("INSERT INTO T VALUES (" + std::to_string(c.id) + ")");
    // The connection sees the branch's row; the host has not committed it.
    std::vector<int64_t> seen = l.ids(), committed = a->ids();
    EXPECT_NE(std::find(seen.begin(), seen.end(), c.id), seen.end());
    EXPECT_EQ(std::find(committed.begin(), committed.end(), c.id), committed.end());
    ASSERT_EQ(sw->xa_end_entry(&x, 7, zelcore::TMSUCCESS), zelcore::XA_OK);
    if (!c.commit) {
      EXPECT_EQ(sw->xa_rollback_entry(&x, 7, zelcore::TMNOFLAGS), zelcore::XA_OK);
      continue;
    }
    ASSERT_EQ(sw->xa_prepare_entry(&x, 7, zelcore::TMNOFLAGS), zelcore::XA_OK);
    if (c.recover) {
      EXPECT_EQ(recoverAll(sw, 7), std::vector<std::string>{xidText(x)});
      EXPECT_EQ(a->xids("start").back(), xidText(x));
    }
    EXPECT_EQ(sw->xa_commit_entry(&x, 7, zelcore::TMNOFLAGS), zelcore::XA_OK);
  }
  EXPECT_TRUE(recoverAll(sw, 7).empty());
  EXPECT_EQ(a->ids(), (std::vector<int64_t>{1, 3}));

  // A new transaction timeout of 0 sends the options without it.
  ASSERT_EQ(l.c.setU32(2140, 0), SQL_SUCCESS) << l.diag();
  EXPECT_EQ(lastOpen(*a), "0x00000010  0 0");
  // Id 0 forgets the registration and turns autocommit on again.
  ASSERT_EQ(l.c.setU32(2142, 0), SQL_SUCCESS) << l.diag();
  EXPECT_EQ(a->commitModes(2), "E8 D5 E8");
  zelcore::XaSwitchXid late = switchXid(0x1234, "gtrid-late", "");
  EXPECT_NE(sw->xa_start_entry(&late, 7, zelcore::TMNOFLAGS), zelcore::XA_OK);
  EXPECT_EQ(sw->xa_close_entry(open, 7, 0), zelcore::XA_OK);
  l.run("INSERT INTO T VALUES (4)");
  EXPECT_EQ(a->ids(), (std::vector<int64_t>{1, 3, 4}));
  EXPECT_EQ(l.endTran(), SQL_SUCCESS) << l.diag();
}

// Two-phase commit through the Driver Manager: two connections to two
// simulators enlisted in one transaction of the coordinator stand-in, with
// real inserts, what the connections allow while enlisted, the verbs each
// host sees, and the connections back in autocommit afterwards.
#include <chrono>

#include "tests/dm/xa_support.h"

using namespace xatest;
using Clock = std::chrono::steady_clock;

namespace {

class XaCommit : public TwoDatabases {};

}  // namespace

TEST_F(XaCommit, TwoConnectionsCommitBothInTwoPhases) {
  Link la(*a), lb(*b);
  ASSERT_TRUE(la.connected && lb.connected);
  coordinator::ITransaction* tx = begin();
  ASSERT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag() << " " << la.diagText();
  ASSERT_EQ(lb.enlist(tx), SQL_SUCCESS) << lb.diag();
  // Session 1 of each simulator made the table; 2 is the enlisted one,
  // which connected in autocommit.
  EXPECT_EQ(a->commitModes(2), "E8 D5");
  EXPECT_EQ(b->commitModes(2), "E8 D5");

  la.run("INSERT INTO T VALUES (1)");
  lb.run("INSERT INTO T VALUES (2)");
  // While enlisted: autocommit reads on and cannot be switched off; the
  // connection's own end of a transaction is refused.
  EXPECT_EQ(la.c.getU32(SQL_ATTR_AUTOCOMMIT), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_ON));
  EXPECT_EQ(la.c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_ERROR);
  EXPECT_EQ(la.c.state(), "HY011");
  EXPECT_EQ(la.c.setU32(2140, 30), SQL_ERROR);
  EXPECT_EQ(la.c.state(), "HYC00");
  EXPECT_EQ(la.endTran(), SQL_ERROR);
  EXPECT_EQ(la.diag(), "25S01 30166");
  // The connection sees its own row; another does not.
  EXPECT_EQ(la.ids(), std::vector<int64_t>{1});
  Link third(*a);
  EXPECT_TRUE(third.ids().empty());
  EXPECT_TRUE(a->ids().empty());
  EXPECT_TRUE(b->ids().empty());

  dtcsim::Result r = coord().commit(tx);
  EXPECT_EQ(r.outcome, Outcome::Committed) << dtcsim::outcomeName(r.outcome);
  ASSERT_EQ(r.enlistments.size(), 2u);
  for (const dtcsim::EnlistmentReport& e : r.enlistments) {
    EXPECT_EQ(e.prepare, coordinator::S_OK);
    EXPECT_TRUE(e.commitAnswered);
    EXPECT_EQ(e.commit, coordinator::S_OK);
  }
  for (Database* d : {a.get(), b.get()}) {
    EXPECT_EQ(d->verbs(), (std::vector<std::string>{"open 0", "start 00000000 0", "end 04000000 0",
                                                    "prepare 00000000 0", "commit 00000000 0"}))
        << d->name;
    EXPECT_TRUE(d->branches().empty()) << d->name;
  }
  // One global transaction, a branch on each host.
  std::string xa = a->xids("start")[0], xb = b->xids("start")[0];
  EXPECT_EQ(xa.substr(0, xa.rfind(':')), xb.substr(0, xb.rfind(':')));
  EXPECT_NE(xa, xb);
  EXPECT_EQ(third.ids(), std::vector<int64_t>{1});
  EXPECT_EQ(b->ids(), std::vector<int64_t>{2});

  // The outcome is in: the end of the enlistment returns at once, and the
  // connection is back in autocommit.
  Clock::time_point t = Clock::now();
  EXPECT_EQ(la.done(), SQL_SUCCESS) << la.diag();
  EXPECT_EQ(lb.done(), SQL_SUCCESS) << lb.diag();
  EXPECT_LT(Clock::now() - t, std::chrono::seconds(1));
  EXPECT_EQ(a->commitModes(2), "E8 D5 E8");
  EXPECT_EQ(b->commitModes(2), "E8 D5 E8");
  la.run("INSERT INTO T VALUES (3)");
  EXPECT_EQ(a->ids(), (std::vector<int64_t>{1, 3}));
  EXPECT_EQ(la.endTran(), SQL_SUCCESS) << la.diag();

  // Nothing is left held: the coordinator's references and the open
  // strings it keeps, which name no password.
  expectNothingHeld();
  EXPECT_TRUE(coordinatorLogHas("XARMCreate open=ZELXA/RMID="));
  EXPECT_FALSE(coordinatorLogHas(kPassword));
}

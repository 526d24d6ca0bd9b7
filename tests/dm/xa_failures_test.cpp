// A commit across two connections to two simulators commits both or
// neither when a step fails, a host fails or the coordinator dies between
// the phases; in-doubt branches are found and finished by recovery, and a
// heuristic outcome is reported and forgotten. Every case is checked
// through fresh connections, and no branch is left on either host.
#include <chrono>
#include <functional>

#include "tests/dm/xa_support.h"

using namespace xatest;
using coordinator::E_FAIL;
using coordinator::HRESULT;
using coordinator::S_OK;
using dtcsim::CrashPoint;

namespace {

class XaFailures : public TwoDatabases {
 protected:
  // The IDs of T on a database, through a fresh connection.
  std::vector<int64_t> freshIds(const Database& d) {
    Link l(d);
    EXPECT_TRUE(l.connected) << l.diag();
    return l.ids();
  }
  bool contains(const std::vector<int64_t>& ids, int64_t id) {
    return std::find(ids.begin(), ids.end(), id) != ids.end();
  }
};

// How the case is made to fail.
enum class Inject {
  EnlistWithRM,  // the coordinator refuses B's enlistment
  BFault,        // a fault rule on B's simulator (at enlistment or at commit)
  Crash,         // the coordinator dies at a point of the commit
  Heuristic,     // B is completed by its host between the phases
};

}  // namespace

TEST_F(XaFailures, EachFailureEndsWithBothOrNeither) {
  struct Case {
    const char* what;
    Inject inject;
    const char* rule;  // BFault: "fault ..." on B's simulator
    bool atEnlist;     // the rule is in force for B's enlistment, not the commit
    const char* step;  // a failing enlistment of B: its step, the last character of the text
    Outcome outcome;
    CrashPoint point;
    bool recovered;    // recovery finds and finishes a branch of B
    bool both;         // else neither
  };
  const Case cases[] = {
      {"EnlistWithRM fails on B", Inject::EnlistWithRM, "", true, "5", Outcome::Aborted, CrashPoint::None, false, false},
      {"xa_start fails on B", Inject::BFault, "fault 0x1A01 xa_result=-3 times=1", true, "4", Outcome::Aborted,
       CrashPoint::None, false, false},
      {"xa_end -7 on B in prepare", Inject::BFault, "fault 0x1A02 xa_result=-7 times=1", false, "", Outcome::Aborted,
       CrashPoint::None, false, false},
      {"xa_prepare 100 on B", Inject::BFault, "fault 0x1A03 xa_result=100 times=1", false, "", Outcome::Aborted,
       CrashPoint::None, false, false},
      {"xa_prepare -3 on B", Inject::BFault, "fault 0x1A03 xa_result=-3 times=1", false, "", Outcome::Aborted,
       CrashPoint::None, false, false},
      {"B's session dropped before prepare", Inject::BFault, "fault 0x1A03 drop=before times=1", false, "",
       Outcome::Aborted, CrashPoint::None, false, false},
      {"B's session dropped after prepare", Inject::BFault, "fault 0x1A03 drop=after times=1", false, "",
       Outcome::Aborted, CrashPoint::None, true, false},
      {"xa_commit -7 on B after A committed", Inject::BFault, "fault 0x1A04 xa_result=-7 times=1", false, "",
       Outcome::InDoubt, CrashPoint::None, true, true},
      {"crash after the votes", Inject::Crash, "", false, "", Outcome::Crashed, CrashPoint::AfterVotes, true, false},
      {"crash after the log write", Inject::Crash, "", false, "", Outcome::Crashed, CrashPoint::AfterLogWrite, true,
       true},
      {"crash after A's commit", Inject::Crash, "", false, "", Outcome::Crashed, CrashPoint::AfterFirstCommit, true,
       true},
  };
  RecoveryPassword password;
  // A mapper whose prepare failed after its branch ended gives back its
  // enlistment, so the AbortRequest that the stand-in still sends it goes
  // unanswered until the vote deadline.
  coord().setVoteDeadline(std::chrono::milliseconds(2000));
  int64_t id = 0;
  for (const Case& c : cases) {
    SCOPED_TRACE(c.what);
    const int64_t idA = ++id, idB = ++id;
    const size_t fromB = b->verbs().size();
    {
      Link la(*a), lb(*b);
      ASSERT_TRUE(la.connected && lb.connected);
      coordinator::ITransaction* tx = begin();
      ASSERT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag();
      la.run("INSERT INTO T VALUES (" + std::to_string(idA) + ")");
      if (c.inject == Inject::EnlistWithRM) coord().failNext(dtcsim::Step::EnlistWithRM, E_FAIL);
      if (c.inject == Inject::BFault && c.atEnlist) b->control(c.rule);
      if (*c.step) {
        // B is not enlisted; the application aborts the transaction.
        EXPECT_EQ(lb.enlist(tx), SQL_ERROR);
        EXPECT_EQ(lb.diag(), "HY000 30195");
        std::string text = lb.diagText();
        EXPECT_EQ(text.substr(text.size() - 1), c.step) << text;
        if (c.inject == Inject::EnlistWithRM) {
          // The branch that xa_start began is ended and rolled back at
          // once, and the connection still counts as enlisted.
          EXPECT_EQ(b->verbs(fromB), (std::vector<std::string>{"open 0", "start 00000000 0", "end 20000000 0",
                                                               "rollback 00000000 0"}));
          EXPECT_EQ(lb.endTran(), SQL_ERROR);
          EXPECT_EQ(lb.diag(), "25S01 30166");
        }
        dtcsim::Result r = coord().abort(tx);
        EXPECT_EQ(r.outcome, c.outcome) << dtcsim::outcomeName(r.outcome);
        EXPECT_EQ(lb.done(), SQL_SUCCESS) << lb.diag();
        EXPECT_EQ(lb.endTran(), SQL_SUCCESS) << lb.diag();
      } else {
        ASSERT_EQ(lb.enlist(tx), SQL_SUCCESS) << lb.diag();
        lb.run("INSERT INTO T VALUES (" + std::to_string(idB) + ")");
        if (c.inject == Inject::BFault) b->control(c.rule);
        if (c.inject == Inject::Crash) coord().crashAt(c.point);
        dtcsim::Result r = coord().commit(tx);
        EXPECT_EQ(r.outcome, c.outcome) << dtcsim::outcomeName(r.outcome);
        if (c.outcome == Outcome::Aborted) {
          ASSERT_EQ(r.enlistments.size(), 2u);
          EXPECT_EQ(r.enlistments[1].prepare, E_FAIL);
          EXPECT_TRUE(r.enlistments[0].abortAsked);
        }
      }
      if (std::string(c.what) == "xa_end -7 on B in prepare") {
        for (const std::string& v : b->verbs(fromB)) EXPECT_NE(v.substr(0, 7), "prepare") << v;
      }
      // The in-doubt branch waits on B's host, prepared, for recovery.
      if (c.recovered && c.inject != Inject::Crash) {
        EXPECT_TRUE(a->branches().empty());
        std::vector<std::string> held = b->branches();
        ASSERT_EQ(held.size(), 1u);
        EXPECT_NE(held[0].find(" prepared"), std::string::npos) << held[0];
      }
      if (c.inject == Inject::Crash) {
        // A coordinator built from the log finishes what the hosts hold
        // (presumed abort without a logged commit).
        dtcsim::Coordinator restarted(config.dir().file("coordinator.log"));
        dtcsim::RecoveryReport report = restarted.recover();
        EXPECT_EQ(recoveryErrors(report), std::vector<std::string>{});
        size_t expected = c.point == CrashPoint::AfterFirstCommit ? 1 : 2;
        ASSERT_EQ(report.branches.size(), expected);
        for (const dtcsim::RecoveredBranch& branch : report.branches) {
          EXPECT_EQ(branch.committed, c.both);
          EXPECT_EQ(branch.result, 0);
        }
        coord().crashAt(CrashPoint::None);
      } else if (c.recovered) {
        dtcsim::RecoveryReport report = coord().recover();
        EXPECT_EQ(recoveryErrors(report), std::vector<std::string>{});
        ASSERT_EQ(report.branches.size(), 1u);
        EXPECT_EQ(report.branches[0].committed, c.both);
        EXPECT_EQ(report.branches[0].result, 0);
      }
      // Disconnecting while enlisted does not wait for an outcome.
    }
    b->control("clear");
    std::vector<int64_t> inA = freshIds(*a), inB = freshIds(*b);
    EXPECT_EQ(contains(inA, idA), c.both);
    EXPECT_EQ(contains(inB, idB), c.both);
    EXPECT_TRUE(a->branches().empty());
    EXPECT_TRUE(b->branches().empty());
  }
  EXPECT_FALSE(coordinatorLogHas(kPassword));
}

TEST_F(XaFailures, AHeuristicOutcomeIsReportedAndForgotten) {
  RecoveryPassword password;
  Link la(*a), lb(*b);
  coordinator::ITransaction* tx = begin();
  ASSERT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag();
  ASSERT_EQ(lb.enlist(tx), SQL_SUCCESS) << lb.diag();
  la.run("INSERT INTO T VALUES (1)");
  lb.run("INSERT INTO T VALUES (2)");
  EXPECT_EQ(coord().prepare(tx).outcome, Outcome::Prepared);
  // B's host completes its branch on its own: rolled back.
  std::string xidB = b->xids("start").at(0);
  EXPECT_EQ(b->control("xa heuristic " + xidB + " rollback"), "ok");
  dtcsim::Result r = coord().commitPhase2(tx);
  EXPECT_EQ(r.outcome, Outcome::Heuristic) << dtcsim::outcomeName(r.outcome);
  ASSERT_EQ(r.enlistments.size(), 2u);
  EXPECT_EQ(r.enlistments[0].commit, S_OK);
  EXPECT_EQ(r.enlistments[1].commit, coordinator::E_UNEXPECTED);
  EXPECT_EQ(b->verbs().back(), "commit 00000000 6");
  // The host remembers it until it is forgotten; recovery reports it.
  ASSERT_EQ(b->branches().size(), 1u);
  EXPECT_EQ(b->branches()[0], xidB + " heuristic wrote");
  dtcsim::RecoveryReport report = coord().recover();
  ASSERT_EQ(report.branches.size(), 1u);
  EXPECT_TRUE(report.branches[0].heuristic);
  EXPECT_EQ(report.branches[0].result, 6);
  EXPECT_EQ(report.branches[0].forgetResult, 0);
  EXPECT_TRUE(b->branches().empty());
  EXPECT_EQ(a->ids(), std::vector<int64_t>{1});
  EXPECT_TRUE(b->ids().empty());
  EXPECT_EQ(la.done(), SQL_SUCCESS);
  EXPECT_EQ(lb.done(), SQL_SUCCESS);
}

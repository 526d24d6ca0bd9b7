// Variants of an enlistment through the Driver Manager: one enlistment in
// one phase, a connection that wrote nothing, an abort before and after
// prepare, forced XA results and the answers they give the coordinator,
// the end of an enlistment waiting for an outcome, and a disconnect while
// enlisted. The coordinator's references return to zero.
#include <chrono>
#include <thread>

#include "tests/dm/xa_support.h"

using namespace xatest;
using coordinator::E_FAIL;
using coordinator::E_UNEXPECTED;
using coordinator::HRESULT;
using coordinator::S_OK;
using Clock = std::chrono::steady_clock;

namespace {

class XaVariants : public TwoDatabases {};

}  // namespace

TEST_F(XaVariants, OneEnlistmentCommitsInOnePhaseAndAReaderGetsNoPhase2) {
  {
    Link la(*a);
    coordinator::ITransaction* tx = begin();
    ASSERT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag();
    la.run("INSERT INTO T VALUES (1)");
    dtcsim::Result r = coord().commit(tx);
    EXPECT_EQ(r.outcome, Outcome::Committed);
    ASSERT_EQ(r.enlistments.size(), 1u);
    EXPECT_TRUE(r.enlistments[0].singlePhase);
    EXPECT_EQ(r.enlistments[0].prepare, coordinator::XACT_S_SINGLEPHASE);
    EXPECT_FALSE(r.enlistments[0].commitAsked);
    EXPECT_EQ(a->verbs(), (std::vector<std::string>{"open 0", "start 00000000 0", "end 04000000 0",
                                                    "commit 40000000 0"}));
    EXPECT_EQ(a->ids(), std::vector<int64_t>{1});
    EXPECT_EQ(la.done(), SQL_SUCCESS);
  }
  {
    Link la(*a), lb(*b);
    coordinator::ITransaction* tx = begin();
    size_t fromA = a->verbs().size(), fromB = b->verbs().size();
    ASSERT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag();
    ASSERT_EQ(lb.enlist(tx), SQL_SUCCESS) << lb.diag();
    la.run("INSERT INTO T VALUES (2)");
    EXPECT_TRUE(lb.ids().empty());  // B only reads
    dtcsim::Result r = coord().commit(tx);
    EXPECT_EQ(r.outcome, Outcome::Committed);
    ASSERT_EQ(r.enlistments.size(), 2u);
    EXPECT_EQ(r.enlistments[1].prepare, coordinator::XACT_S_READONLY);
    EXPECT_FALSE(r.enlistments[1].commitAsked);
    EXPECT_EQ(b->verbs(fromB), (std::vector<std::string>{"open 0", "start 00000000 0", "end 04000000 0", "prepare 00000000 3"}));
    EXPECT_EQ(a->verbs(fromA).back(), "commit 00000000 0");
    EXPECT_EQ(a->ids(), (std::vector<int64_t>{1, 2}));
    EXPECT_EQ(la.done(), SQL_SUCCESS);
    EXPECT_EQ(lb.done(), SQL_SUCCESS);
  }
  expectNothingHeld();
}

TEST_F(XaVariants, AnAbortBeforePrepareEndsTheBranchesAndOneAfterRollsThemBack) {
  for (bool prepared : {false, true}) {
    SCOPED_TRACE(prepared ? "after prepare" : "before prepare");
    Link la(*a), lb(*b);
    coordinator::ITransaction* tx = begin();
    size_t from = a->verbs().size();
    ASSERT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag();
    ASSERT_EQ(lb.enlist(tx), SQL_SUCCESS) << lb.diag();
    la.run("INSERT INTO T VALUES (1)");
    lb.run("INSERT INTO T VALUES (1)");
    if (prepared) {
      EXPECT_EQ(coord().prepare(tx).outcome, Outcome::Prepared);
    }
    dtcsim::Result r = coord().abort(tx);
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    for (const dtcsim::EnlistmentReport& e : r.enlistments) EXPECT_EQ(e.abort, S_OK);
    std::vector<std::string> expected =
        prepared ? std::vector<std::string>{"end 04000000 0", "prepare 00000000 0", "rollback 00000000 0"}
                 : std::vector<std::string>{"end 20000000 0", "rollback 00000000 0"};
    EXPECT_EQ(a->verbs(from + 2), expected);  // after the open and the start
    EXPECT_EQ(a->ids(), prepared ? std::vector<int64_t>{2} : std::vector<int64_t>{});
    EXPECT_TRUE(b->ids().empty());
    EXPECT_EQ(la.done(), SQL_SUCCESS);
    EXPECT_EQ(lb.done(), SQL_SUCCESS);
    // Back in autocommit, the next insert is there at once.
    la.run("INSERT INTO T VALUES (" + std::string(prepared ? "3" : "2") + ")");
    EXPECT_EQ(a->ids().size(), prepared ? 2u : 1u);
  }
  expectNothingHeld();
}

TEST_F(XaVariants, ForcedResultsGiveTheCoordinatorItsAnswers) {
  // The prepare of B answers what the host forced; the coordinator is told
  // by the result tables. A failed prepare gives back its enlistment, so the
  // AbortRequest that follows it goes unanswered until the vote deadline.
  coord().setVoteDeadline(std::chrono::milliseconds(1500));
  struct Case {
    int32_t xa;
    HRESULT vote;
  };
  const Case cases[] = {{108, E_UNEXPECTED}, {-8, E_UNEXPECTED}, {-4, E_UNEXPECTED}, {106, E_FAIL}, {-7, E_FAIL}};
  for (const Case& c : cases) {
    SCOPED_TRACE(c.xa);
    Link la(*a), lb(*b);
    coordinator::ITransaction* tx = begin();
    ASSERT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag();
    ASSERT_EQ(lb.enlist(tx), SQL_SUCCESS) << lb.diag();
    la.run("INSERT INTO T VALUES (1)");
    lb.run("INSERT INTO T VALUES (1)");
    b->control("fault 0x1A03 xa_result=" + std::to_string(c.xa) + " times=1");
    dtcsim::Result r = coord().commit(tx);
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    ASSERT_EQ(r.enlistments.size(), 2u);
    EXPECT_EQ(r.enlistments[1].prepare, c.vote);
    EXPECT_EQ(b->verbs().back(), "prepare 00000000 " + std::to_string(c.xa));
    EXPECT_TRUE(a->ids().empty());
  }
  // A commit the host answers with a heuristic result is reported as one.
  {
    Link la(*a), lb(*b);
    coordinator::ITransaction* tx = begin();
    ASSERT_EQ(la.enlist(tx), SQL_SUCCESS);
    ASSERT_EQ(lb.enlist(tx), SQL_SUCCESS);
    la.run("INSERT INTO T VALUES (2)");
    lb.run("INSERT INTO T VALUES (2)");
    b->control("fault 0x1A04 xa_result=7 times=1");
    dtcsim::Result r = coord().commit(tx);
    EXPECT_EQ(r.outcome, Outcome::Heuristic);
    EXPECT_EQ(r.enlistments[1].commit, E_UNEXPECTED);
    // The forced value left B's branch prepared; recovery finds the
    // logged commit and commits it.
    EXPECT_EQ(b->branches().size(), 1u);
    RecoveryPassword password;
    dtcsim::RecoveryReport report = coord().recover();
    ASSERT_EQ(report.branches.size(), 1u);
    EXPECT_TRUE(report.branches[0].committed);
  }
  EXPECT_EQ(b->ids(), std::vector<int64_t>{2});
  EXPECT_EQ(a->ids(), std::vector<int64_t>{2});
}

TEST_F(XaVariants, TheEndOfAnEnlistmentWaitsOnlyForTheOutcome) {
  Link la(*a), lb(*b);
  coordinator::ITransaction* tx = begin();
  ASSERT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag();
  ASSERT_EQ(lb.enlist(tx), SQL_SUCCESS) << lb.diag();
  la.run("INSERT INTO T VALUES (1)");
  lb.run("INSERT INTO T VALUES (1)");
  EXPECT_EQ(coord().prepare(tx).outcome, Outcome::Prepared);
  // SQL_DTC_DONE on a prepared branch waits, with the connection free for
  // the coordinator's CommitRequest, and returns when it came.
  SQLRETURN rc = SQL_ERROR;
  Clock::time_point started = Clock::now(), returned;
  std::thread waiter([&] {
    rc = la.done();
    returned = Clock::now();
  });
  std::this_thread::sleep_for(std::chrono::milliseconds(300));
  dtcsim::Result r = coord().commitPhase2(tx);
  waiter.join();
  EXPECT_EQ(r.outcome, Outcome::Committed);
  EXPECT_EQ(rc, SQL_SUCCESS) << la.diag();
  EXPECT_GE(returned - started, std::chrono::milliseconds(250));
  EXPECT_LT(returned - started, std::chrono::seconds(5));
  EXPECT_EQ(a->ids(), std::vector<int64_t>{1});
  EXPECT_EQ(lb.done(), SQL_SUCCESS);
}

TEST_F(XaVariants, ADisconnectWhileEnlistedDoesNotWaitAndLateCallbacksDoNoHarm) {
  coord().setVoteDeadline(std::chrono::milliseconds(1500));
  {
    Link lb(*b);
    coordinator::ITransaction* tx = begin();
    {
      Link la(*a);
      ASSERT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag();
      ASSERT_EQ(lb.enlist(tx), SQL_SUCCESS) << lb.diag();
      la.run("INSERT INTO T VALUES (1)");
      lb.run("INSERT INTO T VALUES (1)");
      Clock::time_point t = Clock::now();
      EXPECT_EQ(la.disconnect(), SQL_SUCCESS) << la.diag();
      EXPECT_LT(Clock::now() - t, std::chrono::seconds(1));
    }
    // A's PrepareRequest reaches a connection that is gone: no answer, and
    // the transaction aborts.
    dtcsim::Result r = coord().commit(tx);
    EXPECT_EQ(r.outcome, Outcome::Aborted);
    ASSERT_EQ(r.enlistments.size(), 2u);
    EXPECT_FALSE(r.enlistments[0].prepareAnswered);
    EXPECT_TRUE(a->ids().empty());
    EXPECT_TRUE(b->ids().empty());
    EXPECT_EQ(lb.done(), SQL_SUCCESS);
  }
  EXPECT_TRUE(a->branches().empty());
  EXPECT_TRUE(b->branches().empty());
  expectNothingHeld();
}

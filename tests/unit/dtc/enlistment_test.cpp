// Enlistment and the two-phase commit of connections against scripted XA
// hosts and the coordinator stand-in.
#include <chrono>
#include <cstring>
#include <thread>

#include "tests/unit/dtc/dtc_fixture.h"

using namespace dtctest;
using namespace coordinator;
using dtcsim::Coordinator;
using dtcsim::Outcome;
using zeltest::XaSeen;
using Clock = std::chrono::steady_clock;

namespace {

// The tests share one coordinator, so a setting made by one reaches the next unless SetUp() puts
// it back.
Coordinator& coord() { return Coordinator::instance(); }

// Two time limits matter here. The vote deadline bounds how long the coordinator waits for a
// branch to answer, and the outcome wait bound limits how long the end of an enlistment waits for
// phase two. Tests shorten one or the other where they know that no answer will come.
class Enlistment : public ::testing::Test {
 protected:
  void SetUp() override {
    coord().setAvailable(true);
    coord().setVoteDeadline(std::chrono::milliseconds(3000));
    coord().clearLog();
    setOutcomeWaitBound(std::chrono::milliseconds(20000));
  }
  void TearDown() override {
    // The connections are locals of the test bodies, so they are gone before the last references
    // to the transactions are given up here.
    for (ITransaction* tx : transactions) tx->Release();
    setOutcomeWaitBound(std::chrono::milliseconds(20000));
  }
  // The reference is kept in the list, so TearDown() gives it back even when an ASSERT leaves the
  // test early.
  ITransaction* begin() {
    transactions.push_back(coord().begin());
    return transactions.back();
  }
  bool logHas(const std::string& piece) {
    for (const std::string& line : coord().log())
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }

  // As a member it sets ZELCORE_INI before a test body runs and puts the old value back only after
  // TearDown().
  CoordinatorConfig config;
  std::vector<ITransaction*> transactions;
};

long elapsedMs(Clock::time_point since) {
  return static_cast<long>(std::chrono::duration_cast<std::chrono::milliseconds>(Clock::now() - since).count());
}

}  // namespace

// The verb strings in these tests list the requests a host received, in order: 1A00 is the open,
// 1A01 xa_start, 1A02 xa_end, 1A03 xa_prepare, 1A04 xa_commit, 1A05 xa_rollback and 1A07
// xa_recover. A successful enlistment sends the first two; the coordinator's prepare request
// brings xa_end and xa_prepare, and its commit request brings xa_commit.
TEST_F(Enlistment, TwoConnectionsCommitInTwoPhasesAndComeBackToAutocommit) {
  XaConnection a, b;
  ASSERT_TRUE(a.signedOn && b.signedOn);
  ITransaction* tx = begin();
  ASSERT_EQ(a.enlist(tx), 0u) << a.diag();
  ASSERT_EQ(b.enlist(tx), 0u) << b.diag();
  EXPECT_EQ(a.commitModes(), "D5");

  // While enlisted.
  EXPECT_EQ(a.c().mts.enlisted, 1u);
  // Turning autocommit on is accepted during an enlistment while turning it off is refused. This
  // call and done() together send E8 to the host once, as the check of "D5 E8" below shows.
  EXPECT_EQ(a.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), 0u);
  EXPECT_EQ(a.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), 30033u);
  EXPECT_EQ(a.set(2140, 30), 30058u);

  dtcsim::Result r = coord().commit(tx);
  EXPECT_EQ(r.outcome, Outcome::Committed) << dtcsim::outcomeName(r.outcome);
  ASSERT_EQ(r.enlistments.size(), 2u);
  for (const dtcsim::EnlistmentReport& e : r.enlistments) {
    EXPECT_FALSE(e.singlePhase);
    EXPECT_EQ(e.prepare, S_OK);
    EXPECT_TRUE(e.commitAnswered);
    EXPECT_EQ(e.commit, S_OK);
  }
  for (XaConnection* c : {&a, &b}) {
    EXPECT_EQ(c->script.verbs(), "1A00 1A01 1A02 1A03 1A04");
    std::vector<XaSeen> seen = c->script.seen();
    ASSERT_EQ(seen.size(), 5u);
    // The entries of seen() run parallel to the verbs, so index 1 is xa_start and index 2 is
    // xa_end.
    EXPECT_EQ(seen[1].flags, zelcore::TMNOFLAGS);
    EXPECT_EQ(seen[2].flags, zelcore::TMSUCCESS);
    EXPECT_EQ(seen[3].flags, zelcore::TMNOFLAGS);
    EXPECT_EQ(seen[4].flags, zelcore::TMNOFLAGS);
    EXPECT_EQ(seen[1].formatID, dtcsim::kFormatId);
    // The gtrid names the global transaction and is the same for both connections; the bqual must
    // differ, because the pair is what identifies a single branch.
    EXPECT_EQ(seen[1].gtrid.size(), 16u);
    EXPECT_EQ(seen[1].bqual.size(), 4u);
  }
  // One transaction, two branches.
  EXPECT_EQ(a.script.seen()[1].gtrid, b.script.seen()[1].gtrid);
  EXPECT_NE(a.script.seen()[1].bqual, b.script.seen()[1].bqual);

  // The outcome is in: the end of the enlistment does not wait.
  Clock::time_point t = Clock::now();
  EXPECT_EQ(a.done(), 0u);
  EXPECT_EQ(b.done(), 0u);
  EXPECT_LT(elapsedMs(t), 1000);
  EXPECT_EQ(a.commitModes(), "D5 E8");
  EXPECT_EQ(a.c().mts.enlisted, 0u);
  // Ending the enlistment drops the mapper too. A new enlistment without done() in between keeps
  // using the old one.
  EXPECT_EQ(a.c().mts.mapper, nullptr);
  EXPECT_EQ(a.set(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), 0u);

  // What the coordinator kept: open strings that name no password.
  EXPECT_TRUE(logHas("XARMCreate open=ZELXA/RMID="));
  EXPECT_TRUE(logHas("dll=zelcore.dll"));
  EXPECT_FALSE(logHas("pw-of-alice"));
  dtcsim::ObjectCounts counts = coord().counts();
  // The connections still exist here, so it is the commit and done() that gave everything back,
  // not their destructors.
  EXPECT_EQ(counts.enlistments, 0u);
  EXPECT_EQ(counts.resourceRefs, 0u);
  EXPECT_EQ(liveTransactionResources(), 0u);
}

// Both cases shorten the protocol. With a single branch the prepare request commits at once:
// xa_prepare is skipped, xa_commit carries TMONEPHASE, and XACT_S_SINGLEPHASE tells the
// coordinator that no commit request is needed. A branch that answers xa_prepare with XA_RDONLY
// has nothing to commit and drops out before phase two, while the other one goes through it.
TEST_F(Enlistment, ASingleEnlistmentCommitsInOnePhaseAndAReadOnlyOneGetsNoPhase2) {
  {
    XaConnection a;
    ITransaction* tx = begin();
    ASSERT_EQ(a.enlist(tx), 0u) << a.diag();
    dtcsim::Result r = coord().commit(tx);
    EXPECT_EQ(r.outcome, Outcome::Committed);
    ASSERT_EQ(r.enlistments.size(), 1u);
    EXPECT_TRUE(r.enlistments[0].singlePhase);
    EXPECT_EQ(r.enlistments[0].prepare, XACT_S_SINGLEPHASE);
    EXPECT_FALSE(r.enlistments[0].commitAsked);
    EXPECT_EQ(a.script.verbs(), "1A00 1A01 1A02 1A04");
    EXPECT_EQ(a.script.seen()[3].flags, zelcore::TMONEPHASE);
    EXPECT_EQ(a.done(), 0u);
  }
  {
    XaConnection a, b;
    a.script.setResult(0x1A03, zelcore::XA_RDONLY);
    ITransaction* tx = begin();
    ASSERT_EQ(a.enlist(tx), 0u);
    ASSERT_EQ(b.enlist(tx), 0u);
    dtcsim::Result r = coord().commit(tx);
    EXPECT_EQ(r.outcome, Outcome::Committed);
    EXPECT_EQ(r.enlistments[0].prepare, XACT_S_READONLY);
    EXPECT_FALSE(r.enlistments[0].commitAsked);
    EXPECT_TRUE(r.enlistments[1].commitAnswered);
    EXPECT_EQ(a.script.verbs(), "1A00 1A01 1A02 1A03");
    EXPECT_EQ(b.script.verbs(), "1A00 1A01 1A02 1A03 1A04");
    EXPECT_EQ(a.done(), 0u);
    EXPECT_EQ(b.done(), 0u);
  }
  EXPECT_EQ(liveTransactionResources(), 0u);
  EXPECT_EQ(coord().counts().resourceRefs, 0u);
}

// Maps the host's XA codes to the answers the coordinator gets. The codes 100 to 107 report a
// rollback: that is a plain refusal of a prepare, E_FAIL, but unexpected as the result of a commit
// or an abort. The row for 108 checks that the range ends at 107.
TEST(XaResultMaps, AsTheCoordinatorIsAnswered) {
  struct Case {
    int32_t xa;
    HRESULT twoPhase, singlePhase, commitOrAbort;
  };
  const Case cases[] = {
      {0, S_OK, XACT_S_SINGLEPHASE, S_OK},
      {3, XACT_S_READONLY, XACT_S_READONLY, E_UNEXPECTED},
      {-7, E_FAIL, E_FAIL, E_FAIL},
      {-3, E_FAIL, E_FAIL, E_FAIL},
      {100, E_FAIL, E_FAIL, E_UNEXPECTED},
      {107, E_FAIL, E_FAIL, E_UNEXPECTED},
      {108, E_UNEXPECTED, E_UNEXPECTED, E_UNEXPECTED},
      {-8, E_UNEXPECTED, E_UNEXPECTED, E_UNEXPECTED},
      {-4, E_UNEXPECTED, E_UNEXPECTED, E_UNEXPECTED},
      {6, E_UNEXPECTED, E_UNEXPECTED, E_UNEXPECTED},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(prepareResult(c.xa, false), c.twoPhase) << c.xa;
    // Among these codes only 0 depends on the phase flag: S_OK promises that a commit can follow,
    // XACT_S_SINGLEPHASE says that it has already happened.
    EXPECT_EQ(prepareResult(c.xa, true), c.singlePhase) << c.xa;
    EXPECT_EQ(commitOrAbortResult(c.xa), c.commitOrAbort) << c.xa;
  }
}

// The steps are numbered in the order they run, and the number ends the text of error 30195. Step
// 1, reaching the coordinator, has its own test below. A failure in step 2 leaves the connection
// not enlisted; from step 3 on the record stays set until the application ends the enlistment.
TEST_F(Enlistment, AFailedStepOfTheEnlistmentIsReportedWithItsNumber) {
  struct Case {
    const char* what;
    dtcsim::Step step;  // injected at the coordinator, or:
    bool atCoordinator;
    int32_t startResult;  // injected at xa_start
    const char* insert;
    uint32_t enlisted;    // the record after the failure
    const char* verbs;
  };
  const Case cases[] = {
      {"XARMCreate", dtcsim::Step::XARMCreate, true, 0, "2", 0, "1A00"},
      {"ConvertTridToXID", dtcsim::Step::ConvertTridToXID, true, 0, "3", 1, "1A00"},
      {"xa_start", dtcsim::Step::EnlistWithRM, false, zelcore::XAER_RMERR, "4", 1, "1A00 1A01"},
      // The branch that xa_start began is ended and rolled back at once.
      {"EnlistWithRM", dtcsim::Step::EnlistWithRM, true, 0, "5", 1, "1A00 1A01 1A02 1A05"},
  };
  for (const Case& c : cases) {
    XaConnection a;
    // For the xa_start row the failure comes from the host, so the coordinator step in that row is
    // not used.
    if (c.atCoordinator) coord().failNext(c.step, E_FAIL);
    else a.script.queueResult(0x1A01, c.startResult);
    ITransaction* tx = begin();
    EXPECT_EQ(a.enlist(tx), 30195u) << c.what;
    std::string d = a.diag();
    // The first eleven characters are the SQLSTATE and the native error; the step number is the
    // last character.
    EXPECT_EQ(d.substr(0, 11), "HY000 30195") << c.what;
    EXPECT_EQ(d.substr(d.size() - 1), c.insert) << c.what << ": " << d;
    EXPECT_EQ(a.c().mts.enlisted, c.enlisted) << c.what;
    EXPECT_EQ(a.script.verbs(), c.verbs) << c.what;
    if (std::string(c.what) == "EnlistWithRM") {
      EXPECT_EQ(a.script.seen()[2].flags, zelcore::TMFAIL);
    }
    // None of the four failures gets as far as changing the commit mode, so the host has nothing
    // to be set back.
    EXPECT_EQ(a.commitModes(), "") << c.what;
    // The application ends the enlistment; the connection is itself again.
    a.clearDiag();
    EXPECT_EQ(a.done(), 0u) << c.what;
    EXPECT_EQ(a.c().mts.enlisted, 0u) << c.what;
    coord().abort(tx);
  }
  EXPECT_EQ(liveTransactionResources(), 0u);
}

TEST_F(Enlistment, WithoutACoordinatorTheFirstStepFailsAndALaterTryLoadsIt) {
  // A library left loaded by an earlier test would hide the missing mapping.
  xoleHlpLib().unload();
  XaConnection a;
  ITransaction* tx = begin();
  {
    // Replaces the fixture's configuration until the block ends; its destructor then restores the
    // mapping that the later tries depend on.
    CoordinatorConfig unmapped(false);
    EXPECT_EQ(a.enlist(tx), 30195u);
    EXPECT_EQ(a.diag().substr(0, 11), "HY000 30195");
  }
  a.clearDiag();
  // Now the library can be found but the coordinator cannot be reached, which still counts as step
  // 1.
  coord().setAvailable(false);
  EXPECT_EQ(a.enlist(tx), 30195u);
  EXPECT_EQ(a.diag().back(), '1');
  EXPECT_EQ(a.c().mts.enlisted, 0u);
  EXPECT_EQ(a.script.verbs(), "");  // nothing reached the host
  a.clearDiag();
  coord().setAvailable(true);
  EXPECT_EQ(a.enlist(tx), 0u) << a.diag();
  EXPECT_EQ(coord().commit(tx).outcome, Outcome::Committed);
  EXPECT_EQ(a.done(), 0u);
}

// Connection b gets the failure and a votes yes, so a shows that a prepared branch is rolled back
// because of another one's vote: its verbs end in 1A05 instead of 1A04.
TEST_F(Enlistment, AVoteOtherThanYesAbortsEveryBranch) {
  struct Case {
    const char* what;
    uint16_t request;
    int32_t result;
    const char* verbsOfB;
  };
  const Case cases[] = {
      // xa_end fails: no xa_prepare; the branch stays active, so the abort
      // ends it again before the rollback.
      {"xa_end -7", 0x1A02, zelcore::XAER_RMFAIL, "1A00 1A01 1A02 1A02 1A05"},
      // A failed prepare forgets the id: the abort's rollback never
      // reaches the host (the host has rolled the branch back itself).
      {"xa_prepare 100", 0x1A03, zelcore::XA_RBROLLBACK, "1A00 1A01 1A02 1A03"},
      {"xa_prepare -3", 0x1A03, zelcore::XAER_RMERR, "1A00 1A01 1A02 1A03"},
  };
  // A branch whose id was forgotten answers its abort with nothing.
  coord().setVoteDeadline(std::chrono::milliseconds(300));
  for (const Case& c : cases) {
    XaConnection a, b;
    b.script.queueResult(c.request, c.result);
    ITransaction* tx = begin();
    ASSERT_EQ(a.enlist(tx), 0u);
    ASSERT_EQ(b.enlist(tx), 0u);
    dtcsim::Result r = coord().commit(tx);
    EXPECT_EQ(r.outcome, Outcome::Aborted) << c.what;
    EXPECT_EQ(r.enlistments[1].prepare, E_FAIL) << c.what;
    EXPECT_TRUE(r.enlistments[0].abortAnswered) << c.what;
    EXPECT_EQ(r.enlistments[0].abort, S_OK) << c.what;
    // Only the request is checked for b, since a branch that has forgotten its id gives no answer
    // within the deadline.
    EXPECT_TRUE(r.enlistments[1].abortAsked) << c.what;
    EXPECT_EQ(a.script.verbs(), "1A00 1A01 1A02 1A03 1A05") << c.what;
    EXPECT_EQ(b.script.verbs(), c.verbsOfB) << c.what;
    EXPECT_EQ(a.done(), 0u);
    EXPECT_EQ(b.done(), 0u);
  }
  EXPECT_EQ(liveTransactionResources(), 0u);
  EXPECT_EQ(coord().counts().resourceRefs, 0u);
}

// What an abort sends depends on how far the branch has come. An active one needs xa_end, here
// with TMFAIL, before xa_rollback. A prepared one was already ended with TMSUCCESS by the prepare,
// so xa_rollback alone follows.
TEST_F(Enlistment, AnAbortEndsAnActiveBranchFirstAndOnlyRollsBackAPreparedOne) {
  XaConnection a;
  ITransaction* before = begin();
  ASSERT_EQ(a.enlist(before), 0u);
  EXPECT_EQ(coord().abort(before).outcome, Outcome::Aborted);
  EXPECT_EQ(a.script.verbs(), "1A00 1A01 1A02 1A05");
  EXPECT_EQ(a.script.seen()[2].flags, zelcore::TMFAIL);

  // A second enlistment reuses the mapper, its id and its cookie.
  a.script.clear();
  ITransaction* after = begin();
  ASSERT_EQ(a.enlist(after), 0u);
  EXPECT_EQ(coord().prepare(after).outcome, Outcome::Prepared);
  EXPECT_EQ(coord().abort(after).outcome, Outcome::Aborted);
  // There is no 1A00 this time: the open belongs to the mapper, which survived because done() was
  // not called between the two transactions.
  EXPECT_EQ(a.script.verbs(), "1A01 1A02 1A03 1A05");
  EXPECT_EQ(a.script.seen()[1].flags, zelcore::TMSUCCESS);
  EXPECT_EQ(a.done(), 0u);
}

TEST_F(Enlistment, TheEndOfAnEnlistmentWaitsWithTheSectionLeftUntilTheOutcomeArrives) {
  XaConnection a;
  ITransaction* tx = begin();
  ASSERT_EQ(a.enlist(tx), 0u);
  ASSERT_EQ(coord().prepare(tx).outcome, Outcome::Prepared);

  // The application's call holds the section as a frame does, twice over.
  CriticalSection& section = a.c().section;
  // Two levels are entered so that leaving just one would still shut out other threads. done() has
  // to leave both while it waits and take both back before it returns, which the two leave() calls
  // below confirm.
  section.enter();
  section.enter();
  // The outcome arrives on another thread, about 150 ms after done() has begun to wait.
  std::thread phase2([&] {
    std::this_thread::sleep_for(std::chrono::milliseconds(150));
    coord().commitPhase2(tx);
  });
  Clock::time_point t = Clock::now();
  EXPECT_EQ(a.done(), 0u);
  long waited = elapsedMs(t);
  phase2.join();
  // The lower limit proves that done() waited, with some slack below the 150 ms. The upper one
  // lies far under the 20 second bound, so it was the outcome that ended the wait and not the
  // bound running out.
  EXPECT_GE(waited, 100);
  EXPECT_LT(waited, 5000);
  EXPECT_TRUE(section.heldByCaller());
  section.leave();
  EXPECT_TRUE(section.heldByCaller());
  section.leave();
  EXPECT_FALSE(section.heldByCaller());
  EXPECT_EQ(a.script.verbs(), "1A00 1A01 1A02 1A03 1A04");
  EXPECT_EQ(a.c().mts.enlisted, 0u);
}

// The branch is prepared and its mapper then goes away in one of three ways before the commit
// request arrives. The coordinator still holds the resource, so the request must find no mapper,
// send nothing to the host and remain unanswered. The verbs therefore stop at 1A03.
TEST_F(Enlistment, CallbacksAfterTheMapperWentFindNothing) {
  struct Case {
    const char* what;
    int ending;  // 0 a wait that runs out, 1 the cleanup of SQLDisconnect, 2 the connection freed
  };
  coord().setVoteDeadline(std::chrono::milliseconds(300));  // no commit is answered
  for (Case c : {Case{"wait ran out", 0}, Case{"disconnect", 1}, Case{"freed", 2}}) {
    auto a = std::make_unique<XaConnection>();
    ITransaction* tx = begin();
    ASSERT_EQ(a->enlist(tx), 0u);
    ASSERT_EQ(coord().prepare(tx).outcome, Outcome::Prepared);
    Clock::time_point t = Clock::now();
    if (c.ending == 0) {
      // The bound has to be lowered before done(), which would otherwise wait the full 20 seconds
      // for an outcome that is not on its way.
      setOutcomeWaitBound(std::chrono::milliseconds(150));
      EXPECT_EQ(a->done(), 0u);
      EXPECT_GE(elapsedMs(t), 100) << c.what;
    } else if (c.ending == 1) {
      EXPECT_EQ(mtsCleanup(a->c()), 0u);
    }
    EXPECT_LT(elapsedMs(t), 2000) << c.what;
    if (c.ending != 2) {
      EXPECT_EQ(a->c().mts.mapper, nullptr) << c.what;
    }
    // This points into the connection and dangles once a is reset, so it is read below only while
    // a still holds one.
    zeltest::XaScriptHost* script = &a->script;
    if (c.ending == 2) a.reset();  // the connection goes with its mapper
    dtcsim::Result r = coord().commitPhase2(tx);
    // The branch had voted yes, so a commit without an answer is in doubt and not aborted.
    EXPECT_EQ(r.outcome, Outcome::InDoubt) << c.what;
    EXPECT_FALSE(r.enlistments[0].commitAnswered) << c.what;
    if (a) {
      EXPECT_EQ(script->verbs(), "1A00 1A01 1A02 1A03") << c.what;
    }
    setOutcomeWaitBound(std::chrono::milliseconds(20000));
  }
  EXPECT_EQ(liveTransactionResources(), 0u);
  EXPECT_EQ(coord().counts().resourceRefs, 0u);
}

TEST_F(Enlistment, TmDownForgetsTheEnlistment) {
  XaConnection a;
  ITransaction* tx = begin();
  ASSERT_EQ(a.enlist(tx), 0u);
  coord().tmDown();
  EXPECT_TRUE(logHas("ReleaseRMCookie"));
  EXPECT_TRUE(logHas("normal=0"));  // an enlistment was still held
  Clock::time_point t = Clock::now();
  EXPECT_EQ(a.done(), 0u);  // TMDown sets no outcome, and none is pending
  EXPECT_LT(elapsedMs(t), 1000);
  // The host hears nothing of it: neither xa_end nor xa_rollback follows xa_start, although the
  // branch was still active.
  EXPECT_EQ(a.script.verbs(), "1A00 1A01");
  EXPECT_EQ(liveTransactionResources(), 0u);
}

// Follows the reference count by hand. The new resource starts with one, the two interfaces it
// knows add one each, and the refused one adds none, which makes three. The releases therefore
// answer 2, 1 and finally 0, and the last one destroys the object.
TEST(TransactionResource, AnswersOnlyItsOwnInterfaces) {
  auto link = std::make_shared<MapperLink>();
  uint32_t before = liveTransactionResources();
  ITransactionResourceAsync* r = newTransactionResource(link);
  ASSERT_NE(r, nullptr);
  EXPECT_EQ(liveTransactionResources(), before + 1);
  void* out = nullptr;
  EXPECT_EQ(r->QueryInterface(IID_IUnknown, &out), S_OK);
  EXPECT_EQ(out, static_cast<void*>(r));
  EXPECT_EQ(r->QueryInterface(IID_ITransactionResourceAsync, &out), S_OK);
  EXPECT_EQ(r->QueryInterface(IID_IDtcToXaHelperSinglePipe, &out), E_NOINTERFACE);
  // The pointer still held the result of the call before, so a refusal has to clear it.
  EXPECT_EQ(out, nullptr);
  EXPECT_EQ(r->Release(), 2u);
  EXPECT_EQ(r->Release(), 1u);
  // No mapper behind the link: the requests answer S_OK and do nothing.
  EXPECT_EQ(r->PrepareRequest(0, 0, 0, 0), S_OK);
  EXPECT_EQ(r->CommitRequest(0, nullptr), S_OK);
  EXPECT_EQ(r->AbortRequest(nullptr, 0, nullptr), S_OK);
  EXPECT_EQ(r->TMDown(), S_OK);
  EXPECT_EQ(r->Release(), 0u);
  EXPECT_EQ(liveTransactionResources(), before);
}

// The body plays two roles. In the traced child it only runs a commit over two connections and
// returns; otherwise it starts that child and searches the trace that comes back.
TEST_F(Enlistment, TheTraceShowsEveryStepAndNoPassword) {
  if (zeltest::inTracedChild()) {
    XaConnection a, b;
    ITransaction* tx = begin();
    ASSERT_EQ(a.enlist(tx), 0u);
    ASSERT_EQ(b.enlist(tx), 0u);
    ASSERT_EQ(coord().commit(tx).outcome, Outcome::Committed);
    ASSERT_EQ(a.done(), 0u);
    ASSERT_EQ(b.done(), 0u);
    return;
  }
  bool passed = false;
  std::string trace = zeltest::runTracedChild(&passed);
  // Checked before the searches, because the trace of a run that broke off early could lack the
  // password simply for having stopped too soon.
  ASSERT_TRUE(passed);
  for (const char* piece :
       {"odbcmts.mtsinfo.enlistInDTC", "open string=ZELXA/RMID=", "desc=after XARMCreate", "desc=after EnlistWithRM",
        "mts.enl.prepare fRetaining=0", "mts.xaMapper.PrepareRequestDone hResult=0", "mts.enl.commit grfRM=0",
        "mts.xaMapper.CommitRequestDone hResult=0", "mts.enl.dtor", "odbcmts.mtsinfo.Cleanup"})
    EXPECT_NE(trace.find(piece), std::string::npos) << piece;
  EXPECT_EQ(trace.find("pw-of-alice"), std::string::npos);
}

namespace {

// Answers the password prompt of the recovering sign-on. The coordinator has only the open string
// to go by, and that names no password.
struct RecoveryPrompt {
  static uint32_t hook(void*, const char*, char*, size_t, char* password, size_t capacity) {
    std::strncpy(password, "pw-of-alice", capacity - 1);
    return 0;
  }
};

}  // namespace

// The write to the log is the point of decision. A crash before it leaves no commit on record, so
// recovery rolls both branches back; a crash after it means that both must be committed, however
// many had been reached already.
TEST_F(Enlistment, ACoordinatorThatCrashedRecoversFromItsLog) {
  struct Case {
    const char* what;
    dtcsim::CrashPoint point;
    bool committed;  // what recovery does with both branches
  };
  const Case cases[] = {
      {"crash after the votes", dtcsim::CrashPoint::AfterVotes, false},
      {"crash after the log write", dtcsim::CrashPoint::AfterLogWrite, true},
      {"crash after the first commit", dtcsim::CrashPoint::AfterFirstCommit, true},
  };
  zelcore::setPromptHook(&RecoveryPrompt::hook, nullptr);
  // A crashed coordinator delivers no outcome, so each done() at the end of a round runs into this
  // bound.
  setOutcomeWaitBound(std::chrono::milliseconds(50));
  for (const Case& c : cases) {
    zeltest::TempDir dir;
    coord().setLogFile(dir.file("coordinator.log"));
    XaConnection a, b;
    ITransaction* tx = begin();
    ASSERT_EQ(a.enlist(tx), 0u);
    ASSERT_EQ(b.enlist(tx), 0u);
    coord().crashAt(c.point);
    EXPECT_EQ(coord().commit(tx).outcome, Outcome::Crashed) << c.what;
    EXPECT_TRUE(coord().crashed());

    // The hosts hold the prepared branches; a coordinator built from the
    // log finds them through the switch and finishes them.
    std::string verbsOfA = a.script.verbs();
    for (XaConnection* k : {&a, &b}) {
      // The second request is xa_start, which carried the branch's id; the host is told to report
      // that same id when recovery scans it.
      XaSeen start = k->script.seen()[1];
      k->script.setRecoverList({{start.formatID, start.gtrid, start.bqual}});
      // Empties the record, so the verbs checked further down come from recovery alone. Those of a
      // were copied beforehand for the check of the first commit.
      k->script.clear();
    }
    dtcsim::Coordinator restarted(dir.file("coordinator.log"));
    dtcsim::RecoveryReport report = restarted.recover();
    EXPECT_TRUE(report.errors.empty()) << c.what << ": " << (report.errors.empty() ? "" : report.errors[0]);
    ASSERT_EQ(report.branches.size(), 2u) << c.what;
    for (const dtcsim::RecoveredBranch& branch : report.branches) EXPECT_EQ(branch.committed, c.committed) << c.what;
    // Each host: the open of the recovering sign-on, the scan, the decision.
    const char* expected = c.committed ? "1A00 1A07 1A04" : "1A00 1A07 1A05";
    // Here a was committed before the crash. Its host still lists the branch, so recovery commits
    // it a second time.
    if (c.point == dtcsim::CrashPoint::AfterFirstCommit) {
      EXPECT_EQ(verbsOfA, "1A00 1A01 1A02 1A03 1A04") << c.what;
    }
    EXPECT_EQ(a.script.verbs(), expected) << c.what;
    EXPECT_EQ(b.script.verbs(), expected) << c.what;
    // One connection is the application's, the other the sign-on that recovery made for itself.
    EXPECT_EQ(a.server->connections(), 2) << c.what;

    coord().crashAt(dtcsim::CrashPoint::None);
    EXPECT_EQ(a.done(), 0u);
    EXPECT_EQ(b.done(), 0u);
  }
  // The log file and the prompt hook are set outside the fixture, and SetUp() does not reset them,
  // so the test has to do it.
  coord().setLogFile("");
  zelcore::setPromptHook(nullptr, nullptr);
}

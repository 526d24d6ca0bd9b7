// Recovery after a restart: a process that commits across two simulators
// is killed when the coordinator's commit decision is on disk; the hosts
// keep the prepared branches, xa_recover through the driver's switch lists
// exactly them, and a coordinator built from the log commits them. And the
// password given at connect appears in no open string, no log of the
// coordinator, no XA request of the wire log and no trace.
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <thread>

#include "tests/dm/xa_support.h"

using namespace xatest;

namespace {

class XaRecovery : public TwoDatabases {
 protected:
  // Waits (at most 5 s) until a simulator holds `n` branches.
  static bool waitForBranches(const Database& d, size_t n) {
    for (int i = 0; i < 500; ++i) {
      if (d.branches().size() == n) return true;
      std::this_thread::sleep_for(std::chrono::milliseconds(10));
    }
    return false;
  }
  static std::string openString(const Database& d, int rmid) {
    return "ZELXA/RMID=" + std::to_string(rmid) + "/SYS=" + dmtest::systemOf(*d.sim) + "/USER=TESTUSER";
  }
};

}  // namespace

TEST_F(XaRecovery, ACoordinatorKilledAfterItsLogWriteIsRecoveredFromTheLog) {
  const std::string logPath = config.dir().file("coordinator.log");
  pid_t child = fork();
  ASSERT_GE(child, 0);
  if (child == 0) {
    // The application and its coordinator, until the coordinator dies.
    Link la(*a), lb(*b);
    coordinator::ITransaction* tx = coord().begin();
    if (la.enlist(tx) != SQL_SUCCESS || lb.enlist(tx) != SQL_SUCCESS) _exit(2);
    if (la.exec("INSERT INTO T VALUES (1)") != SQL_SUCCESS || lb.exec("INSERT INTO T VALUES (2)") != SQL_SUCCESS)
      _exit(3);
    coord().crashAt(dtcsim::CrashPoint::AfterLogWrite, [] { kill(getpid(), SIGKILL); });
    coord().commit(tx);
    _exit(4);
  }
  int status = 0;
  ASSERT_EQ(waitpid(child, &status, 0), child);
  ASSERT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGKILL) << "child status " << status;

  // The hosts hold the prepared branches of the killed process's sessions.
  ASSERT_TRUE(waitForBranches(*a, 1));
  ASSERT_TRUE(waitForBranches(*b, 1));
  EXPECT_TRUE(a->ids().empty());
  EXPECT_TRUE(b->ids().empty());

  // xa_recover through the switch lists exactly the in-doubt XIDs.
  RecoveryPassword password;
  Link here(*a);  // the Driver Manager loads the driver in this process
  zelcore::xa_switch_t* sw = driverXaSwitch();
  ASSERT_NE(sw, nullptr);
  int rmid = 900;
  for (Database* d : {a.get(), b.get()}) {
    std::string open = openString(*d, ++rmid);
    ASSERT_EQ(sw->xa_open_entry(open.data(), rmid, 0), zelcore::XA_OK) << d->name;
    EXPECT_EQ(recoverAll(sw, rmid), d->xids("start")) << d->name;
    EXPECT_EQ(sw->xa_close_entry(open.data(), rmid, 0), zelcore::XA_OK);
  }

  // A coordinator built from the log commits both.
  dtcsim::Coordinator restarted(logPath);
  dtcsim::RecoveryReport report = restarted.recover();
  EXPECT_EQ(recoveryErrors(report), std::vector<std::string>{});
  ASSERT_EQ(report.branches.size(), 2u);
  for (const dtcsim::RecoveredBranch& branch : report.branches) {
    EXPECT_TRUE(branch.committed);
    EXPECT_EQ(branch.result, 0);
  }
  EXPECT_EQ(a->ids(), std::vector<int64_t>{1});
  EXPECT_EQ(b->ids(), std::vector<int64_t>{2});
  for (Database* d : {a.get(), b.get()}) {
    std::string open = openString(*d, ++rmid);
    ASSERT_EQ(sw->xa_open_entry(open.data(), rmid, 0), zelcore::XA_OK);
    EXPECT_TRUE(recoverAll(sw, rmid).empty()) << d->name;
    sw->xa_close_entry(open.data(), rmid, 0);
  }
  EXPECT_EQ(zeltest::readFile(logPath).find(kPassword), std::string::npos);
}

TEST_F(XaRecovery, ThePasswordIsInNoOpenStringLogOrTrace) {
  // The work: an enlistment and its commit, a connection with an id, and
  // a recovery that signs on through the prompt hook.
  auto work = [&] {
    RecoveryPassword password;
    Link la(*a), lb(*b);
    coordinator::ITransaction* tx = begin();
    EXPECT_EQ(la.enlist(tx), SQL_SUCCESS) << la.diag();
    EXPECT_EQ(lb.enlist(tx), SQL_SUCCESS) << lb.diag();
    la.run("INSERT INTO T VALUES (1)");
    lb.run("INSERT INTO T VALUES (1)");
    coord().crashAt(dtcsim::CrashPoint::AfterLogWrite);
    EXPECT_EQ(coord().commit(tx).outcome, Outcome::Crashed);
    coord().crashAt(dtcsim::CrashPoint::None);
    dtcsim::RecoveryReport report = coord().recover();
    EXPECT_EQ(report.branches.size(), 2u);
    Link withId;
    EXPECT_EQ(withId.c.setU32(2142, 7), SQL_SUCCESS);
    EXPECT_TRUE(withId.connect(*a));
  };
  if (zeltest::inTracedChild()) {
    work();
    return;
  }
  work();
  for (const std::string& line : coord().log()) EXPECT_EQ(line.find(kPassword), std::string::npos) << line;
  EXPECT_TRUE(coordinatorLogHas("XARMCreate open=ZELXA/RMID="));
  EXPECT_EQ(zeltest::readFile(config.dir().file("coordinator.log")).find(kPassword), std::string::npos);
  for (Database* d : {a.get(), b.get()}) {
    EXPECT_FALSE(d->verbs().empty());
    EXPECT_EQ(zeltest::readFile(d->sim->wireLogPath()).find(kPassword), std::string::npos) << d->name;
  }
  bool passed = false;
  std::string trace = zeltest::runTracedChild(&passed);
  EXPECT_TRUE(passed);
  EXPECT_NE(trace.find("open string=ZELXA/RMID="), std::string::npos);
  EXPECT_EQ(trace.find(kPassword), std::string::npos);
}

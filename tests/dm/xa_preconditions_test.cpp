// What an enlistment through the Driver Manager needs, and the errors
// when it is not there: the host level, autocommit, a coordinator that is
// absent or refuses a step, and two resource-manager ids that collide.
#include "tests/dm/xa_support.h"

using namespace xatest;
using coordinator::E_FAIL;

namespace {

class XaPreconditions : public TwoDatabases {};

std::string lastCharacter(const std::string& text) { return text.empty() ? "" : text.substr(text.size() - 1); }

}  // namespace

TEST_F(XaPreconditions, AnOldHostOrAutocommitOffRefusesTheEnlistment) {
  // Host level 5.0: no distributed transactions, either way.
  Database old("ZELOLD", "version = 5\nrelease = 0\n");
  ASSERT_TRUE(old.ok());
  {
    Link l(old);
    ASSERT_TRUE(l.connected) << l.diag();
    coordinator::ITransaction* tx = begin();
    EXPECT_EQ(l.enlist(tx), SQL_ERROR);
    EXPECT_EQ(l.diag(), "HYC00 30058");
    EXPECT_EQ(l.done(), SQL_ERROR);
    EXPECT_EQ(l.diag(), "HYC00 30058");
  }
  // Autocommit off, and a transaction pending under it: refused before
  // anything is loaded.
  for (bool pending : {false, true}) {
    Link l(*a);
    ASSERT_EQ(l.c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS);
    if (pending) l.run("INSERT INTO T VALUES (1)");
    coordinator::ITransaction* tx = begin();
    EXPECT_EQ(l.enlist(tx), SQL_ERROR);
    EXPECT_EQ(l.diag(), "HY011 30033");
    EXPECT_EQ(l.endTran(SQL_ROLLBACK), SQL_SUCCESS);
  }
  EXPECT_FALSE(coordinatorLogHas("DtcGetTransactionManager"));
  // The end of an enlistment that never began succeeds.
  Link l(*a);
  EXPECT_EQ(l.done(), SQL_SUCCESS) << l.diag();
  EXPECT_TRUE(a->verbs().empty());
}

TEST_F(XaPreconditions, AnAbsentOrRefusingCoordinatorIsReportedWithTheStep) {
  Link l(*a);
  ASSERT_TRUE(l.connected);
  // No [Libraries] mapping for the coordinator, then one that is not
  // running: step 1. Each later try starts again. (The driver keeps the
  // coordinator's library once it loaded it, so this holds for a process
  // that has not enlisted before, as each test of the suite runs.)
  config.write(false);
  EXPECT_EQ(l.enlist(begin()), SQL_ERROR);
  EXPECT_EQ(l.diag(), "HY000 30195");
  EXPECT_EQ(lastCharacter(l.diagText()), "1") << l.diagText();
  config.write(true);
  coord().setAvailable(false);
  EXPECT_EQ(l.enlist(begin()), SQL_ERROR);
  EXPECT_EQ(l.diag(), "HY000 30195");
  EXPECT_EQ(lastCharacter(l.diagText()), "1") << l.diagText();
  coord().setAvailable(true);
  EXPECT_EQ(l.endTran(), SQL_SUCCESS) << l.diag();

  // The coordinator refuses XARMCreate (step 2), ConvertTridToXID (step 3).
  struct Case {
    dtcsim::Step step;
    const char* number;
  };
  for (const Case& c : {Case{dtcsim::Step::XARMCreate, "2"}, Case{dtcsim::Step::ConvertTridToXID, "3"}}) {
    SCOPED_TRACE(c.number);
    coord().failNext(c.step, E_FAIL);
    EXPECT_EQ(l.enlist(begin()), SQL_ERROR);
    EXPECT_EQ(l.diag(), "HY000 30195");
    EXPECT_EQ(lastCharacter(l.diagText()), c.number) << l.diagText();
    if (c.step == dtcsim::Step::XARMCreate) {
      EXPECT_EQ(l.endTran(), SQL_SUCCESS) << l.diag();
    }
    EXPECT_EQ(l.done(), SQL_SUCCESS) << l.diag();
  }

  // Available again, the enlistment succeeds and commits.
  coordinator::ITransaction* tx = begin();
  ASSERT_EQ(l.enlist(tx), SQL_SUCCESS) << l.diag();
  l.run("INSERT INTO T VALUES (1)");
  EXPECT_EQ(coord().commit(tx).outcome, Outcome::Committed);
  EXPECT_EQ(l.done(), SQL_SUCCESS);
  EXPECT_EQ(a->ids(), std::vector<int64_t>{1});
}

TEST_F(XaPreconditions, TwoConnectionsWithOneResourceManagerIdCollide) {
  Link first, second;
  ASSERT_EQ(first.c.setU32(2142, 7), SQL_SUCCESS) << first.diag();
  ASSERT_TRUE(first.connect(*a)) << first.diag();
  ASSERT_EQ(second.c.setU32(2142, 7), SQL_SUCCESS) << second.diag();
  EXPECT_FALSE(second.connect(*a));
  EXPECT_EQ(second.diag(), "HY000 30101");
  // The first keeps its registration: its open is the only one the host saw.
  EXPECT_EQ(a->verbs(), std::vector<std::string>{"open 0"});
}

// The driver's exports called directly, as the Driver Manager calls them.
#include <gtest/gtest.h>

#include <atomic>
#include <thread>
#include <vector>

#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

namespace {

// The driver library is a function static, so tests run in one process share one loaded driver and
// its handle table. Slots used by an earlier test influence which values a later one gets, so
// tests should check relations between handles, not fixed values, and free what they allocate.
struct Direct : ::testing::Test {
  static zeltest::DriverLib& lib() {
    static zeltest::DriverLib l(zeltest::driverPath());
    return l;
  }
  // A failed allocation is reported but does not stop the test, since a fatal assertion cannot be
  // used in a function that returns a value.
  SQLHANDLE alloc(SQLSMALLINT type, SQLHANDLE parent) {
    SQLHANDLE h = nullptr;
    EXPECT_EQ(lib().AllocHandle(type, parent, &h), SQL_SUCCESS);
    return h;
  }
};

uint64_t value(SQLHANDLE h) { return reinterpret_cast<uintptr_t>(h); }

}  // namespace

TEST_F(Direct, HandleValuesNameTableSlots) {
  SQLHANDLE env = alloc(SQL_HANDLE_ENV, nullptr);
  SQLHANDLE dbc = alloc(SQL_HANDLE_DBC, env);
  // Allocated straight after the connection, so the difference between the two values counts just
  // the slots this statement took.
  SQLHANDLE stmt = alloc(SQL_HANDLE_STMT, dbc);
  SQLHANDLE desc = alloc(SQL_HANDLE_DESC, dbc);
  // The low byte is a fixed mark and the slot number sits above it. A connection at 0x280 is slot
  // 2; a statement five slots on is slot 7, or 0x780, and the values differ by 0x500.
  for (SQLHANDLE h : {env, dbc, stmt, desc}) EXPECT_EQ(value(h) & 0xFF, 0x80u);
  // A statement takes five slots: its four implicit descriptors first.
  EXPECT_EQ(value(stmt) - value(dbc), 5u << 8);
  // Children are freed before their parents, the order ODBC asks for.
  EXPECT_EQ(lib().FreeHandle(SQL_HANDLE_DESC, desc), SQL_SUCCESS);
  EXPECT_EQ(lib().FreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);
  EXPECT_EQ(lib().FreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(lib().FreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

TEST_F(Direct, HandlesThatAreNotLiveAnswerInvalidHandle) {
  SQLHANDLE env = alloc(SQL_HANDLE_ENV, nullptr);
  SQLHANDLE dbc = alloc(SQL_HANDLE_DBC, env);
  SQLHANDLE stmt = alloc(SQL_HANDLE_STMT, dbc);
  ASSERT_EQ(lib().FreeHandle(SQL_HANDLE_STMT, stmt), SQL_SUCCESS);

  SQLINTEGER v = 0;
  // It carries the 0x80 low byte of a real handle but names slot 0x7FFFFF, far beyond what these
  // tests allocate, so it cannot be refused for its low byte alone.
  const SQLHANDLE never = reinterpret_cast<SQLHANDLE>(uintptr_t{0x7FFFFF80});
  // Three kinds of dead value: null, one never handed out, and one that was live until just now.
  for (SQLHANDLE h : {SQLHANDLE{nullptr}, never, stmt}) {
    EXPECT_EQ(lib().FreeHandle(SQL_HANDLE_STMT, h), SQL_INVALID_HANDLE);
    EXPECT_EQ(lib().GetEnvAttr(h, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_INVALID_HANDLE);
  }
  // A live handle of the wrong kind is refused the same way.
  EXPECT_EQ(lib().GetEnvAttr(dbc, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr), SQL_INVALID_HANDLE);
  // Allocating under a stale parent leaves the output null.
  SQLHANDLE out = reinterpret_cast<SQLHANDLE>(uintptr_t{1});
  // The output starts as 1, so finding null afterwards proves that the refused call wrote it.
  EXPECT_EQ(lib().AllocHandle(SQL_HANDLE_STMT, stmt, &out), SQL_INVALID_HANDLE);
  EXPECT_EQ(out, nullptr);
  // An unknown handle type allocates nothing and succeeds.
  out = reinterpret_cast<SQLHANDLE>(uintptr_t{1});
  EXPECT_EQ(lib().AllocHandle(5, env, &out), SQL_SUCCESS);
  EXPECT_EQ(out, nullptr);
  // Nothing was posted anywhere by the refused calls.
  EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_DBC, dbc).rc, SQL_NO_DATA);
  EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_ENV, env).rc, SQL_NO_DATA);

  lib().FreeHandle(SQL_HANDLE_DBC, dbc);
  // Freeing the same value twice is answered as an invalid handle, not as a second success.
  EXPECT_EQ(lib().FreeHandle(SQL_HANDLE_DBC, dbc), SQL_INVALID_HANDLE);
  lib().FreeHandle(SQL_HANDLE_ENV, env);
}

// Late reuse keeps a stale value invalid for longer, instead of letting it soon name another
// object. What is checked is that the slot just freed is not the next one handed out.
TEST_F(Direct, FreedSlotsAreReusedOldestFirst) {
  SQLHANDLE env = alloc(SQL_HANDLE_ENV, nullptr);
  std::vector<SQLHANDLE> dbcs;
  for (int i = 0; i < 5; ++i) dbcs.push_back(alloc(SQL_HANDLE_DBC, env));
  SQLHANDLE freed = dbcs[1];
  ASSERT_EQ(lib().FreeHandle(SQL_HANDLE_DBC, freed), SQL_SUCCESS);
  // The freed slot is not the next one handed out.
  SQLHANDLE next = alloc(SQL_HANDLE_DBC, env);
  EXPECT_NE(next, freed);
  dbcs.push_back(next);
  // The freed value is skipped because it is no longer live; the replacement was added to the list
  // and is freed with the others.
  for (SQLHANDLE h : dbcs)
    if (h != freed) lib().FreeHandle(SQL_HANDLE_DBC, h);
  lib().FreeHandle(SQL_HANDLE_ENV, env);
}

// The version set on the environment decides how its own errors are spelled: the first failure,
// under the ODBC 3 default, gives an HY state, and the later one, after the switch to ODBC 2,
// gives an S1 state.
TEST_F(Direct, OdbcVersionChoosesTheStatesOfNewHandles) {
  SQLHANDLE env = alloc(SQL_HANDLE_ENV, nullptr);
  SQLINTEGER version = 0;
  EXPECT_EQ(lib().GetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(version, SQL_OV_ODBC3);

  EXPECT_EQ(lib().SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(uintptr_t{4}), 0), SQL_ERROR);
  zeltest::Diag d = zeltest::firstDiag(lib(), SQL_HANDLE_ENV, env);
  EXPECT_EQ(d.state, "HY092");
  EXPECT_EQ(d.native, 30041);
  // Searching backwards from position 0 can match only at the start, so this is a prefix test.
  EXPECT_EQ(d.text.rfind("[Nimbrel][ODBC Driver]", 0), 0u) << d.text;

  EXPECT_EQ(lib().SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(uintptr_t{SQL_OV_ODBC2}), 0),
            SQL_SUCCESS);
  EXPECT_EQ(lib().GetEnvAttr(env, 9999, &version, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_ENV, env).state, "S1011");
  lib().FreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(Direct, DiagnosticsStayUntilTheNextCallOnTheHandle) {
  SQLHANDLE env = alloc(SQL_HANDLE_ENV, nullptr);
  ASSERT_EQ(lib().SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(uintptr_t{7}), 0), SQL_ERROR);
  // Reading a record does not consume it: three reads give the same state.
  for (int i = 0; i < 3; ++i) EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_ENV, env).state, "HY092");

  SQLINTEGER number = 0;
  // Record 0 is the header, whose count field says how many status records there are.
  EXPECT_EQ(lib().GetDiagFieldW(SQL_HANDLE_ENV, env, 0, SQL_DIAG_NUMBER, &number, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(number, 1);
  // Just one record exists, so 2 is past the end and answers no data, as does -1. Record 0 is an
  // error instead, because the header holds no message to read.
  EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_ENV, env, 2).rc, SQL_NO_DATA);
  EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_ENV, env, -1).rc, SQL_NO_DATA);
  EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_ENV, env, 0).rc, SQL_ERROR);

  // A message text cut by a small buffer: success with info and the full length.
  SQLWCHAR state[6];
  SQLINTEGER native;
  SQLWCHAR small[8];
  SQLSMALLINT len = 0;
  // Eight units hold seven characters and the terminator, while the length reports the whole text,
  // so a caller can see how large a buffer to bring.
  EXPECT_EQ(lib().GetDiagRecW(SQL_HANDLE_ENV, env, 1, state, &native, small, 8, &len), SQL_SUCCESS_WITH_INFO);
  EXPECT_GT(len, 8);
  EXPECT_EQ(small[7], 0);

  SQLINTEGER version = 0;
  // This call succeeds, so the old record goes because a new call began on the handle, not because
  // a new error replaced it.
  ASSERT_EQ(lib().GetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &version, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_ENV, env).rc, SQL_NO_DATA);
  lib().FreeHandle(SQL_HANDLE_ENV, env);
}

// Eight threads run 300 rounds each, 2400 in all, with every statement and descriptor under one
// connection and every extra connection under one environment. This puts the parents' bookkeeping
// and the slot table under contention.
TEST_F(Direct, ConcurrentAllocateAndFreeOnSharedParents) {
  SQLHANDLE env = alloc(SQL_HANDLE_ENV, nullptr);
  SQLHANDLE dbc = alloc(SQL_HANDLE_DBC, env);
  std::atomic<int> failures{0};
  std::vector<std::thread> threads;
  for (int t = 0; t < 8; ++t) {
    threads.emplace_back([&] {
      for (int i = 0; i < 300; ++i) {
        SQLHANDLE stmt = nullptr, desc = nullptr, own = nullptr;
        if (lib().AllocHandle(SQL_HANDLE_STMT, dbc, &stmt) != SQL_SUCCESS) ++failures;
        if (lib().AllocHandle(SQL_HANDLE_DESC, dbc, &desc) != SQL_SUCCESS) ++failures;
        if (lib().AllocHandle(SQL_HANDLE_DBC, env, &own) != SQL_SUCCESS) ++failures;
        // Readers of stale and live handles run alongside.
        SQLINTEGER v;
        // The answers of these two reads are not checked; they are there to overlap with other
        // threads' allocations and frees.
        lib().GetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr);
        zeltest::firstDiag(lib(), SQL_HANDLE_STMT, stmt);
        if (lib().FreeHandle(SQL_HANDLE_DESC, desc) != SQL_SUCCESS) ++failures;
        if (lib().FreeHandle(SQL_HANDLE_STMT, stmt) != SQL_SUCCESS) ++failures;
        if (lib().FreeHandle(SQL_HANDLE_DBC, own) != SQL_SUCCESS) ++failures;
      }
    });
  }
  // The threads hold references to the locals of this test, so they must all end before the
  // counter is read and the shared parents are freed.
  for (std::thread& th : threads) th.join();
  EXPECT_EQ(failures.load(), 0);
  EXPECT_EQ(lib().FreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  EXPECT_EQ(lib().FreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

// Descriptors called directly, as the Driver Manager would call them: what
// the Driver Manager answers itself or hides (the implementation parameter
// descriptor attribute, invalid handle values, the driver's own record
// checks, lengths written back on failure), and copies and attachments on
// several threads at once.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <functional>
#include <future>
#include <thread>
#include <vector>

#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

namespace {

struct Exports {
  explicit Exports(const zeltest::DriverLib& lib)
      : SetStmtAttrW(lib.fn<SQLRETURN(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetStmtAttrW")),
        GetStmtAttrW(lib.fn<SQLRETURN(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)>("SQLGetStmtAttrW")),
        GetDescFieldW(lib.fn<SQLRETURN(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*)>(
            "SQLGetDescFieldW")),
        SetDescFieldW(
            lib.fn<SQLRETURN(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER)>("SQLSetDescFieldW")),
        GetDescRecW(lib.fn<SQLRETURN(SQLHDESC, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*,
                                     SQLSMALLINT*, SQLLEN*, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*)>("SQLGetDescRecW")),
        CopyDesc(lib.fn<SQLRETURN(SQLHDESC, SQLHDESC)>("SQLCopyDesc")),
        BindCol(lib.fn<SQLRETURN(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*)>("SQLBindCol")) {}
  SQLRETURN (*SetStmtAttrW)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*GetStmtAttrW)(SQLHSTMT, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
  SQLRETURN (*GetDescFieldW)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
  SQLRETURN (*SetDescFieldW)(SQLHDESC, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*GetDescRecW)(SQLHDESC, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*,
                           SQLLEN*, SQLSMALLINT*, SQLSMALLINT*, SQLSMALLINT*);
  SQLRETURN (*CopyDesc)(SQLHDESC, SQLHDESC);
  SQLRETURN (*BindCol)(SQLHSTMT, SQLUSMALLINT, SQLSMALLINT, SQLPOINTER, SQLLEN, SQLLEN*);
};

class DirectDescriptors : public ::testing::Test {
 protected:
  static zeltest::DriverLib& lib() {
    static zeltest::DriverLib l(zeltest::driverPath());
    return l;
  }
  static Exports& x() {
    static Exports e(lib());
    return e;
  }
  void SetUp() override {
    ASSERT_EQ(lib().AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
    ASSERT_EQ(lib().AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(lib().AllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
    ASSERT_EQ(lib().AllocHandle(SQL_HANDLE_DESC, dbc, &exp), SQL_SUCCESS);
  }
  void TearDown() override {
    lib().FreeHandle(SQL_HANDLE_DESC, exp);
    lib().FreeHandle(SQL_HANDLE_STMT, stmt);
    lib().FreeHandle(SQL_HANDLE_DBC, dbc);
    lib().FreeHandle(SQL_HANDLE_ENV, env);
  }
  SQLHDESC descriptorOf(SQLINTEGER attribute, SQLHSTMT s = nullptr) {
    SQLHDESC d = nullptr;
    EXPECT_EQ(x().GetStmtAttrW(s ? s : stmt, attribute, &d, 0, nullptr), SQL_SUCCESS);
    return d;
  }
  SQLRETURN attach(SQLINTEGER attribute, SQLHDESC d, SQLHSTMT s = nullptr) {
    return x().SetStmtAttrW(s ? s : stmt, attribute, d, 0);
  }
  std::string state(SQLSMALLINT type, SQLHANDLE h) { return zeltest::firstDiag(lib(), type, h).state; }

  SQLHANDLE env = nullptr, dbc = nullptr, stmt = nullptr, exp = nullptr;
};

}  // namespace

// The Driver Manager answers SQL_ATTR_IMP_PARAM_DESC itself; the driver
// lets an explicit descriptor stand in for the statement's IPD.
TEST_F(DirectDescriptors, AnExplicitDescriptorAsTheParameterImplementation) {
  SQLHDESC implicitIpd = descriptorOf(SQL_ATTR_IMP_PARAM_DESC);
  ASSERT_EQ(attach(SQL_ATTR_IMP_PARAM_DESC, exp), SQL_SUCCESS);
  EXPECT_EQ(descriptorOf(SQL_ATTR_IMP_PARAM_DESC), exp);
  // It is an IPD now: no array size, parameter types of its own.
  SQLULEN size = 0;
  EXPECT_EQ(x().GetDescFieldW(exp, 0, SQL_DESC_ARRAY_SIZE, &size, 0, nullptr), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_DESC, exp), "HY091");
  EXPECT_EQ(x().SetDescFieldW(exp, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_INTEGER), 0), SQL_SUCCESS);
  EXPECT_EQ(x().SetDescFieldW(exp, 1, SQL_DESC_PARAMETER_TYPE, reinterpret_cast<SQLPOINTER>(SQL_PARAM_OUTPUT), 0),
            SQL_SUCCESS);

  // Its own implicit IPD is accepted, another statement's is not, and a
  // null handle gives the implicit one back.
  ASSERT_EQ(attach(SQL_ATTR_IMP_PARAM_DESC, implicitIpd), SQL_SUCCESS);
  EXPECT_EQ(descriptorOf(SQL_ATTR_IMP_PARAM_DESC), implicitIpd);
  SQLHANDLE other = nullptr;
  ASSERT_EQ(lib().AllocHandle(SQL_HANDLE_STMT, dbc, &other), SQL_SUCCESS);
  EXPECT_EQ(attach(SQL_ATTR_IMP_PARAM_DESC, descriptorOf(SQL_ATTR_IMP_PARAM_DESC, other)), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt), "HY017");
  EXPECT_EQ(attach(SQL_ATTR_APP_PARAM_DESC, descriptorOf(SQL_ATTR_IMP_PARAM_DESC)), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt), "HY017");
  ASSERT_EQ(attach(SQL_ATTR_IMP_PARAM_DESC, exp), SQL_SUCCESS);
  ASSERT_EQ(attach(SQL_ATTR_IMP_PARAM_DESC, nullptr), SQL_SUCCESS);
  EXPECT_EQ(descriptorOf(SQL_ATTR_IMP_PARAM_DESC), implicitIpd);
  ASSERT_EQ(attach(SQL_ATTR_APP_ROW_DESC, exp), SQL_SUCCESS);
  ASSERT_EQ(attach(SQL_ATTR_APP_ROW_DESC, nullptr), SQL_SUCCESS);
  EXPECT_NE(descriptorOf(SQL_ATTR_APP_ROW_DESC), exp);

  // Freeing the attached descriptor gives the statement its own IPD back.
  ASSERT_EQ(attach(SQL_ATTR_IMP_PARAM_DESC, exp), SQL_SUCCESS);
  ASSERT_EQ(lib().FreeHandle(SQL_HANDLE_DESC, exp), SQL_SUCCESS);
  exp = nullptr;
  EXPECT_EQ(descriptorOf(SQL_ATTR_IMP_PARAM_DESC), implicitIpd);
  lib().FreeHandle(SQL_HANDLE_STMT, other);
}

TEST_F(DirectDescriptors, ValuesThatAreNoLiveDescriptorAnswerInvalidHandle) {
  const SQLHDESC never = reinterpret_cast<SQLHDESC>(uintptr_t{0x7FFFFF80});
  EXPECT_EQ(attach(SQL_ATTR_APP_ROW_DESC, never), SQL_INVALID_HANDLE);
  EXPECT_EQ(attach(SQL_ATTR_APP_PARAM_DESC, dbc), SQL_INVALID_HANDLE);  // live, but no descriptor
  EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_STMT, stmt).rc, SQL_NO_DATA);
  EXPECT_EQ(x().CopyDesc(never, exp), SQL_INVALID_HANDLE);
  EXPECT_EQ(x().CopyDesc(exp, stmt), SQL_INVALID_HANDLE);
  EXPECT_EQ(zeltest::firstDiag(lib(), SQL_HANDLE_DESC, exp).rc, SQL_NO_DATA);
}

// What the Driver Manager checks before the driver sees the call, the
// driver checks again.
TEST_F(DirectDescriptors, TheDriversOwnChecks) {
  // The IRD of a statement not prepared: records past its count are no
  // data, its header is not there yet.
  SQLHDESC ird = descriptorOf(SQL_ATTR_IMP_ROW_DESC);
  SQLSMALLINT count = 0;
  SQLINTEGER length = 99;
  EXPECT_EQ(x().GetDescFieldW(ird, 1, SQL_DESC_NAME, nullptr, 0, &length), SQL_NO_DATA);
  EXPECT_EQ(x().GetDescFieldW(ird, 0, SQL_DESC_COUNT, &count, 0, &length), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_DESC, ird), "HY007");
  EXPECT_EQ(length, 0);  // written back whatever the answer
  EXPECT_EQ(x().GetDescRecW(ird, 1, nullptr, 0, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_DESC, ird), "HY007");

  // Record numbers and field identifiers.
  length = 99;
  EXPECT_EQ(x().GetDescFieldW(exp, 0, SQL_DESC_TYPE, &count, 0, &length), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_DESC, exp), "07009");
  EXPECT_EQ(length, 99);  // refused before the field was asked for
  EXPECT_EQ(x().GetDescFieldW(exp, -1, SQL_DESC_TYPE, &count, 0, &length), SQL_NO_DATA);
  for (SQLSMALLINT field : {0, 1, 7, 19, 36, 1014, 1100, -5})
    EXPECT_EQ(x().GetDescFieldW(exp, 1, field, &count, 0, &length), SQL_ERROR) << field;
  EXPECT_EQ(state(SQL_HANDLE_DESC, exp), "HY091");
  EXPECT_EQ(x().SetDescFieldW(exp, -1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_DESC, exp), "07009");

  // Negative buffer lengths are refused, never taken for huge ones.
  SQLWCHAR name[4];
  ASSERT_EQ(x().SetDescFieldW(exp, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0), SQL_SUCCESS);
  EXPECT_EQ(x().GetDescRecW(exp, 1, name, -1, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr, nullptr),
            SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_DESC, exp), "HY090");
  char buffer[4];
  EXPECT_EQ(x().BindCol(stmt, 1, SQL_C_CHAR, buffer, -4, nullptr), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_STMT, stmt), "HY090");
  SQLHDESC ipd = descriptorOf(SQL_ATTR_IMP_PARAM_DESC);
  ASSERT_EQ(x().SetDescFieldW(ipd, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_INTEGER), 0), SQL_SUCCESS);
  EXPECT_EQ(x().GetDescFieldW(ipd, 1, SQL_DESC_NAME, name, -2, &length), SQL_ERROR);
  EXPECT_EQ(state(SQL_HANDLE_DESC, ipd), "HY090");
  EXPECT_EQ(x().GetDescFieldW(ipd, 1, SQL_DESC_NAME, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_EQ(length, 0);
  EXPECT_EQ(name[0], 0);
}

namespace {

// Runs `work` on two threads; fails (and gives up on the threads) when
// they do not end in time, which is what two calls waiting for each
// other's sections look like.
void bothFinish(const std::function<void()>& a, const std::function<void()>& b) {
  auto first = std::async(std::launch::async, a);
  auto second = std::async(std::launch::async, b);
  const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(20);
  if (first.wait_until(deadline) != std::future_status::ready ||
      second.wait_until(deadline) != std::future_status::ready) {
    ADD_FAILURE() << "two calls wait for each other";
    std::abort();  // threads blocked for good cannot be joined
  }
}

}  // namespace

TEST_F(DirectDescriptors, CopiesAndAttachmentsOnTwoThreadsNeverWaitForEachOther) {
  SQLHDESC second = nullptr;
  ASSERT_EQ(lib().AllocHandle(SQL_HANDLE_DESC, dbc, &second), SQL_SUCCESS);
  char buffer[8];
  ASSERT_EQ(x().SetDescFieldW(exp, 1, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_CHAR), 0), SQL_SUCCESS);
  ASSERT_EQ(x().SetDescFieldW(exp, 1, SQL_DESC_DATA_PTR, buffer, 0), SQL_SUCCESS);
  std::atomic<int> failures{0};
  constexpr int kRounds = 3000;
  // Copies in opposite directions.
  bothFinish(
      [&] {
        for (int i = 0; i < kRounds; ++i)
          if (x().CopyDesc(exp, second) != SQL_SUCCESS) ++failures;
      },
      [&] {
        for (int i = 0; i < kRounds; ++i)
          if (x().CopyDesc(second, exp) != SQL_SUCCESS) ++failures;
      });
  // A copy from the statement's ARD into a descriptor that the statement
  // attaches at the same time (the statement's section, then the
  // descriptor's; the copy takes them the other way round).
  SQLHDESC ard = descriptorOf(SQL_ATTR_APP_ROW_DESC);
  bothFinish(
      [&] {
        for (int i = 0; i < kRounds; ++i)
          if (x().CopyDesc(ard, exp) != SQL_SUCCESS) ++failures;
      },
      [&] {
        for (int i = 0; i < kRounds; ++i) {
          if (attach(SQL_ATTR_APP_PARAM_DESC, exp) != SQL_SUCCESS) ++failures;
          if (attach(SQL_ATTR_APP_PARAM_DESC, nullptr) != SQL_SUCCESS) ++failures;
        }
      });
  EXPECT_EQ(failures.load(), 0);
  lib().FreeHandle(SQL_HANDLE_DESC, second);
}

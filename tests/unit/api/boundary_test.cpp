// The exception boundary of the entry points and the handle lock's answer
// to a handle freed while a call waited for it.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <chrono>
#include <functional>
#include <future>
#include <new>
#include <stdexcept>
#include <string>
#include <thread>
#include <vector>

#include "api/frame.h"
#include "core/handletable.h"
#include "tests/support/driverlib.h"

namespace {

// An allocation failing inside every worker until it is cleared.
void failAllocation() { throw std::bad_alloc(); }
void failOtherwise() { throw std::runtime_error("not an allocation"); }

struct FaultScope {
  explicit FaultScope(void (*fault)()) { gFrameFaultForTests = fault; }
  ~FaultScope() { gFrameFaultForTests = nullptr; }
};

struct Record {
  std::string state;
  std::string text;
  SQLRETURN rc = SQL_NO_DATA;
};

Record lastRecord(SQLSMALLINT type, SQLHANDLE handle) {
  Record r;
  SQLINTEGER count = 0;
  if (SQLGetDiagFieldW(type, handle, 0, SQL_DIAG_NUMBER, &count, 0, nullptr) != SQL_SUCCESS || count < 1) return r;
  SQLWCHAR state[6] = {};
  SQLWCHAR text[512] = {};
  SQLINTEGER native = 0;
  SQLSMALLINT length = 0;
  r.rc = SQLGetDiagRecW(type, handle, static_cast<SQLSMALLINT>(count), state, &native, text, 512, &length);
  r.state = zeltest::utf8(state, 5);
  r.text = zeltest::utf8(text, static_cast<size_t>(length));
  return r;
}

// A call on the handle from another thread: it must not find the handle's
// section still held by the failed call.
SQLRETURN fromAnotherThread(const std::function<SQLRETURN()>& call) {
  auto answer = std::async(std::launch::async, call);
  if (answer.wait_for(std::chrono::seconds(10)) != std::future_status::ready) {
    ADD_FAILURE() << "the handle's section is still held";
    std::abort();  // a thread blocked for good cannot be joined
  }
  return answer.get();
}

class Boundary : public ::testing::Test {
 protected:
  void SetUp() override {
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
    ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  }
  void TearDown() override {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }

  // A plain call on each handle that succeeds when the handle is usable.
  SQLRETURN probe(SQLSMALLINT type, SQLHANDLE handle) {
    SQLUINTEGER value = 0;
    SQLULEN wide = 0;
    switch (type) {
      case SQL_HANDLE_ENV: return SQLGetEnvAttr(handle, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr);
      case SQL_HANDLE_DBC: return SQLGetConnectAttrW(handle, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr);
      default: return SQLGetStmtAttrW(handle, SQL_ATTR_QUERY_TIMEOUT, &wide, 0, nullptr);
    }
  }

  SQLHANDLE env = SQL_NULL_HANDLE;
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  SQLHANDLE stmt = SQL_NULL_HANDLE;
};

}  // namespace

// Every export answers SQL_ERROR with HY001 on its handle when an
// allocation fails inside its worker, and the handle works on afterwards.
TEST_F(Boundary, AFailedAllocationAnswersHY001AndLeavesTheHandleUsable) {
  SQLWCHAR text[64] = {u'x', 0};
  SQLWCHAR out[64] = {};
  SQLSMALLINT outLength = 0;
  SQLINTEGER outLength32 = 0;
  SQLUINTEGER value = 0;
  SQLHANDLE made = SQL_NULL_HANDLE;
  struct Case {
    const char* name;
    SQLSMALLINT type;  // the handle the failure is posted on
    SQLHANDLE* handle;
    std::function<SQLRETURN()> call;
  };
  const std::vector<Case> cases = {
      {"SQLAllocHandle(DBC)", SQL_HANDLE_ENV, &env, [&] { return SQLAllocHandle(SQL_HANDLE_DBC, env, &made); }},
      {"SQLAllocHandle(STMT)", SQL_HANDLE_DBC, &dbc, [&] { return SQLAllocHandle(SQL_HANDLE_STMT, dbc, &made); }},
      {"SQLAllocHandle(DESC)", SQL_HANDLE_DBC, &dbc, [&] { return SQLAllocHandle(SQL_HANDLE_DESC, dbc, &made); }},
      {"SQLFreeHandle", SQL_HANDLE_STMT, &stmt, [&] { return SQLFreeHandle(SQL_HANDLE_STMT, stmt); }},
      {"SQLSetEnvAttr", SQL_HANDLE_ENV, &env,
       [&] { return SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0); }},
      {"SQLGetEnvAttr", SQL_HANDLE_ENV, &env,
       [&] { return SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &value, 0, nullptr); }},
      {"SQLConnectW", SQL_HANDLE_DBC, &dbc, [&] { return SQLConnectW(dbc, text, SQL_NTS, nullptr, 0, nullptr, 0); }},
      {"SQLDriverConnectW", SQL_HANDLE_DBC, &dbc,
       [&] { return SQLDriverConnectW(dbc, nullptr, text, SQL_NTS, out, 64, &outLength, SQL_DRIVER_NOPROMPT); }},
      {"SQLBrowseConnectW", SQL_HANDLE_DBC, &dbc,
       [&] { return SQLBrowseConnectW(dbc, text, SQL_NTS, out, 64, &outLength); }},
      {"SQLDisconnect", SQL_HANDLE_DBC, &dbc, [&] { return SQLDisconnect(dbc); }},
      {"SQLSetConnectAttrW", SQL_HANDLE_DBC, &dbc,
       [&] { return SQLSetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(1), 0); }},
      {"SQLGetConnectAttrW", SQL_HANDLE_DBC, &dbc,
       [&] { return SQLGetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr); }},
      {"SQLNativeSqlW", SQL_HANDLE_DBC, &dbc,
       [&] { return SQLNativeSqlW(dbc, text, SQL_NTS, out, 64, &outLength32); }},
      {"SQLGetInfoW", SQL_HANDLE_DBC, &dbc,
       [&] { return SQLGetInfoW(dbc, SQL_MAX_DRIVER_CONNECTIONS, &value, 4, nullptr); }},
      {"SQLSetStmtAttrW", SQL_HANDLE_STMT, &stmt,
       [&] { return SQLSetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, reinterpret_cast<SQLPOINTER>(5), 0); }},
      {"SQLGetStmtAttrW", SQL_HANDLE_STMT, &stmt,
       [&] { return SQLGetStmtAttrW(stmt, SQL_ATTR_QUERY_TIMEOUT, &value, 0, nullptr); }},
      {"SQLGetDiagRecW", SQL_HANDLE_DBC, &dbc,
       [&] {
         SQLWCHAR state[6];
         SQLINTEGER native = 0;
         return SQLGetDiagRecW(SQL_HANDLE_DBC, dbc, 1, state, &native, out, 64, &outLength);
       }},
      {"SQLGetDiagFieldW", SQL_HANDLE_DBC, &dbc,
       [&] { return SQLGetDiagFieldW(SQL_HANDLE_DBC, dbc, 0, SQL_DIAG_NUMBER, &value, 0, nullptr); }},
  };
  for (const Case& c : cases) {
    made = SQL_NULL_HANDLE;
    SQLRETURN rc;
    {
      FaultScope fault(failAllocation);
      rc = c.call();
    }
    EXPECT_EQ(rc, SQL_ERROR) << c.name;
    EXPECT_EQ(made, nullptr) << c.name;
    Record r = lastRecord(c.type, *c.handle);
    EXPECT_EQ(r.state, "HY001") << c.name;
    SQLHANDLE h = *c.handle;
    SQLSMALLINT type = c.type;
    EXPECT_EQ(fromAnotherThread([&] { return probe(type, h); }), SQL_SUCCESS) << c.name;
  }

  // An environment that cannot be made: nothing exists to hold the record.
  {
    FaultScope fault(failAllocation);
    made = reinterpret_cast<SQLHANDLE>(1);
    EXPECT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &made), SQL_ERROR);
  }
  EXPECT_EQ(made, nullptr);
}

// Anything else a worker throws is a general error that names the call.
TEST_F(Boundary, OtherExceptionsAnswerHY000NamingTheCall) {
  SQLUINTEGER value = 0;
  {
    FaultScope fault(failOtherwise);
    EXPECT_EQ(SQLGetInfoW(dbc, SQL_MAX_DRIVER_CONNECTIONS, &value, 4, nullptr), SQL_ERROR);
  }
  Record r = lastRecord(SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(r.state, "HY000");
  EXPECT_NE(r.text.find("odbcapi.SQLGetInfo"), std::string::npos) << r.text;
  EXPECT_EQ(probe(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
}

// A call that waited for a handle's section while another thread freed the
// handle answers SQL_INVALID_HANDLE and works on nothing.
TEST(HandleLock, ACallThatWaitedForAFreedHandleAnswersInvalidHandle) {
  SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  odbcObject* connection = handleTable().peekHandle(reinterpret_cast<uintptr_t>(dbc)).object;
  ASSERT_EQ(connection->refCount(), 1u);  // the environment's list holds it

  // A call in progress on the connection.
  connection->lock()->enter();
  SQLUINTEGER value = 0;
  std::promise<SQLRETURN> answer;
  std::thread waiting([&] { answer.set_value(SQLGetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr)); });
  // The waiting call has found and referenced the handle and now waits
  // for the section.
  for (int i = 0; i < 10000 && connection->refCount() < 2; ++i)
    std::this_thread::sleep_for(std::chrono::milliseconds(1));
  ASSERT_EQ(connection->refCount(), 2u);
  // The handle is freed meanwhile; the waiting call's reference keeps the
  // object until that call ends.
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_DBC, dbc), SQL_SUCCESS);
  connection->lock()->leave();
  waiting.join();
  EXPECT_EQ(answer.get_future().get(), SQL_INVALID_HANDLE);
  EXPECT_EQ(value, 0u);
  EXPECT_EQ(SQLGetConnectAttrW(dbc, SQL_ATTR_AUTOCOMMIT, &value, 0, nullptr), SQL_INVALID_HANDLE);
  EXPECT_EQ(SQLFreeHandle(SQL_HANDLE_ENV, env), SQL_SUCCESS);
}

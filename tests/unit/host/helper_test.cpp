// The connection probe and the private second connection, against the
// host simulator.
#include <gtest/gtest.h>

#include <string>

#include "api/odbcapi.h"
#include "core/globals.h"
#include "core/handletable.h"
#include "core/objects.h"
#include "host/connattr.h"
#include "host/odbcconn.h"
#include "statement/stmtinfo.h"
#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace {

// A connection made through the driver's own entry points.
struct Signed {
  SQLHANDLE env = SQL_NULL_HANDLE;
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  explicit Signed(const std::string& text) {
    odbcapi::allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    odbcapi::allocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::u16string wide(text.begin(), text.end());
    rc = odbcapi::driverConnect(dbc, nullptr, (SQLWCHAR*)wide.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT);
  }
  ~Signed() {
    odbcapi::disconnect(dbc);
    odbcapi::freeHandle(SQL_HANDLE_DBC, dbc);
    odbcapi::freeHandle(SQL_HANDLE_ENV, env);
  }
  CONNECT_INFO& connection() {
    return *static_cast<CONNECT_INFO*>(handleTable().peekHandle(reinterpret_cast<uintptr_t>(dbc)).object);
  }
  SQLRETURN rc = SQL_ERROR;
};

std::string connectString(const zeltest::HostSim& sim, const std::string& user = "TESTUSER",
                          const std::string& password = "test-pass-1") {
  return "SYSTEM=127.0.0.1:" + std::to_string(sim.port()) + ";UID=" + user + ";PWD=" + password + ";";
}

}  // namespace

TEST(ConnectionProbe, AnswersWhileTheHostDoesAndLeavesNoDiagnostics) {
  zeltest::HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  Signed s(connectString(sim));
  ASSERT_EQ(s.rc, SQL_SUCCESS);
  EXPECT_TRUE(pingServer(s.connection()));
  EXPECT_EQ(sim.frames("in", "0x0000").size(), 1u);
  ASSERT_TRUE(sim.stop());
  EXPECT_FALSE(pingServer(s.connection()));
  EXPECT_EQ(s.connection().diag.count(), 0u);
}

TEST(HelperConnection, OpensAsTheSignedOnUserAndCloses) {
  struct Case {
    const char* host;
    bool database;  // from host level 52 the string names the database
  };
  const Case cases[] = {{"", true}, {"version = 5\nrelease = 1\n", false}};
  for (const Case& c : cases) {
    zeltest::HostSimOptions o;
    o.host = c.host;
    zeltest::HostSim sim(o);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Signed s(connectString(sim));
    ASSERT_EQ(s.rc, SQL_SUCCESS);
    BoundedString<1020> text;
    buildHelperConnectString(s.connection(), text);
    EXPECT_EQ(text.view(), "SYSTEM=127.0.0.1:" + std::to_string(sim.port()) + ";UID=TESTUSER;PWD=\"test-pass-1\";" +
                               (c.database ? "DATABASE=ZELHOST;" : ""));
    uint64_t env = 0, dbc = 0;
    EXPECT_EQ(openHelperConnection(odbcapi::connectHooks(), &env, &dbc, text), SQL_SUCCESS);
    EXPECT_NE(env, 0u);
    EXPECT_NE(dbc, 0u);
    EXPECT_EQ(sim.events("signon").size(), 2u);
    closeHelperConnection(odbcapi::connectHooks(), &env, &dbc);
    EXPECT_EQ(env, 0u);
    EXPECT_EQ(dbc, 0u);
  }
}

// A password the connection string cannot carry (the main connection got
// it as an argument) makes the second connection fail; nothing stays open.
TEST(HelperConnection, PasswordWithASeparatorFails) {
  zeltest::HostSimOptions o;
  o.users = {{"SEMI", "pa;ss", ""}};
  zeltest::HostSim sim(o);
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::InstallerIniFiles ini("[Default]\nSystem = 127.0.0.1:" + std::to_string(sim.port()) + "\n");
  SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
  odbcapi::allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  odbcapi::allocHandle(SQL_HANDLE_DBC, env, &dbc);
  std::u16string user = u"SEMI", password = u"pa;ss";
  ASSERT_EQ(SQLConnectW(dbc, nullptr, 0, (SQLWCHAR*)user.c_str(), SQL_NTS, (SQLWCHAR*)password.c_str(), SQL_NTS),
            SQL_SUCCESS);
  auto& conn = *static_cast<CONNECT_INFO*>(handleTable().peekHandle(reinterpret_cast<uintptr_t>(dbc)).object);
  EXPECT_EQ(conn.dataSourceName.view(), "Default");
  BoundedString<1020> text;
  buildHelperConnectString(conn, text);
  uint64_t helperEnv = 1, helperDbc = 1;
  EXPECT_EQ(openHelperConnection(odbcapi::connectHooks(), &helperEnv, &helperDbc, text), SQL_ERROR);
  EXPECT_EQ(helperEnv, 0u);
  EXPECT_EQ(helperDbc, 0u);
  EXPECT_EQ(sim.events("signon").size(), 1u);
  odbcapi::disconnect(dbc);
  odbcapi::freeHandle(SQL_HANDLE_DBC, dbc);
  odbcapi::freeHandle(SQL_HANDLE_ENV, env);
}

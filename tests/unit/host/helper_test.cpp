// The connection probe and the private second connection, against the
// host simulator.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "api/odbcapi.h"
#include "core/globals.h"
#include "core/handletable.h"
#include "core/objects.h"
#include "host/connattr.h"
#include "host/odbcconn.h"
#include "statement/odbcexec.h"
#include "statement/stmtinfo.h"
#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace {

// A connection made through the driver's own entry points.
struct Signed {
  SQLHANDLE env = SQL_NULL_HANDLE;
  SQLHANDLE dbc = SQL_NULL_HANDLE;
  // The result is kept in rc rather than asserted, because a constructor cannot use the fatal
  // ASSERT macros; each test checks rc before it touches the connection.
  explicit Signed(const std::string& text) {
    odbcapi::allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    odbcapi::allocHandle(SQL_HANDLE_DBC, env, &dbc);
    // Each byte becomes one UTF-16 unit, which is right for ASCII text only.
    std::u16string wide(text.begin(), text.end());
    rc = odbcapi::driverConnect(dbc, nullptr, (SQLWCHAR*)wide.c_str(), SQL_NTS, nullptr, 0, nullptr,
                                SQL_DRIVER_NOPROMPT);
  }
  // Runs after a failed connect too. The order is the one ODBC demands: disconnect, then free the
  // connection, then the environment it belongs to.
  ~Signed() {
    odbcapi::disconnect(dbc);
    odbcapi::freeHandle(SQL_HANDLE_DBC, dbc);
    odbcapi::freeHandle(SQL_HANDLE_ENV, env);
  }
  // The handle is a key into the handle table, not a pointer to the object, so the object is
  // looked up. The reference must not outlive this Signed, whose destructor frees the handle.
  CONNECT_INFO& connection() {
    return *static_cast<CONNECT_INFO*>(handleTable().peekHandle(reinterpret_cast<uintptr_t>(dbc)).object);
  }
  SQLRETURN rc = SQL_ERROR;
};

std::string connectString(const zeltest::HostSim& sim, const std::string& user = "TESTUSER",
                          const std::string& password = "test-pass-1") {
  // Values go in unquoted, so a semicolon in one would end it early: a password of "pa;ss" would
  // arrive as "pa".
  return "SYSTEM=127.0.0.1:" + std::to_string(sim.port()) + ";UID=" + user + ";PWD=" + password + ";";
}

}  // namespace

TEST(ConnectionProbe, AnswersWhileTheHostDoesAndLeavesNoDiagnostics) {
  zeltest::HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  // Declared after the simulator and so destroyed before it.
  Signed s(connectString(sim));
  ASSERT_EQ(s.rc, SQL_SUCCESS);
  EXPECT_TRUE(pingServer(s.connection()));
  // Exactly one such frame shows that the probe really asked the host and that connecting had not
  // sent one itself.
  EXPECT_EQ(sim.frames("in", "0x0000").size(), 1u);
  ASSERT_TRUE(sim.stop());
  EXPECT_FALSE(pingServer(s.connection()));
  // The count is taken after the failed probe, so it covers both outcomes.
  EXPECT_EQ(s.connection().diag.count(), 0u);
}

TEST(HelperConnection, OpensAsTheSignedOnUserAndCloses) {
  struct Case {
    const char* host;
    bool database;  // from host level 52 the sign-on names the database
  };
  // An empty host text keeps the simulator's defaults, which give the database name ZELHOST.
  // Version 5 release 1 is level 51, just below 52, so the name stays empty.
  const Case cases[] = {{"", true}, {"version = 5\nrelease = 1\n", false}};
  for (const Case& c : cases) {
    zeltest::HostSimOptions o;
    o.host = c.host;
    zeltest::HostSim sim(o);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Signed s(connectString(sim));
    ASSERT_EQ(s.rc, SQL_SUCCESS);
    HELPER_SIGNON signon;
    helperSignOn(s.connection(), signon);
    EXPECT_STREQ(signon.system, ("127.0.0.1:" + std::to_string(sim.port())).c_str());
    EXPECT_STREQ(signon.user, "TESTUSER");
    EXPECT_STREQ(signon.password, "test-pass-1");
    EXPECT_EQ(signon.database.view(), c.database ? "ZELHOST" : "");
    uint64_t env = 0, dbc = 0;
    EXPECT_EQ(openHelperConnection(odbcapi::connectHooks(), &env, &dbc, signon), SQL_SUCCESS);
    EXPECT_NE(env, 0u);
    EXPECT_NE(dbc, 0u);
    // One sign-on is the main connection's, the other the helper's.
    EXPECT_EQ(sim.events("signon").size(), 2u);
    // Passed by address so that closing can reset both handles to zero.
    closeHelperConnection(odbcapi::connectHooks(), &env, &dbc);
    EXPECT_EQ(env, 0u);
    EXPECT_EQ(dbc, 0u);
  }
}

// Passwords a connection string cannot carry (the main connection got them
// as arguments): the second connection takes the sign-on as arguments too,
// so it signs on and its cancel request reaches the host.
TEST(HelperConnection, TakesEveryPasswordAndCancels) {
  for (const char* password : {"pa;ss", "a=b"}) {
    zeltest::HostSimOptions o;
    o.users = {{"SEMI", password, ""}};
    zeltest::HostSim sim(o);
    ASSERT_TRUE(sim.ok()) << sim.error();
    // The connect below names no data source, so the host's address has to come from this Default
    // section.
    zeltest::InstallerIniFiles ini("[Default]\nSystem = 127.0.0.1:" + std::to_string(sim.port()) + "\n");
    SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
    odbcapi::allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    odbcapi::allocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::u16string user = u"SEMI", secret(password, password + std::strlen(password));
    ASSERT_EQ(SQLConnectW(dbc, nullptr, 0, (SQLWCHAR*)user.c_str(), SQL_NTS, (SQLWCHAR*)secret.c_str(), SQL_NTS),
              SQL_SUCCESS);
    auto& conn = *static_cast<CONNECT_INFO*>(handleTable().peekHandle(reinterpret_cast<uintptr_t>(dbc)).object);
    HELPER_SIGNON signon;
    helperSignOn(conn, signon);
    uint64_t helperEnv = 0, helperDbc = 0;
    ASSERT_EQ(openHelperConnection(odbcapi::connectHooks(), &helperEnv, &helperDbc, signon), SQL_SUCCESS) << password;
    EXPECT_EQ(sim.events("signon").size(), 2u);
    // The request travels on the helper's connection but names the main connection's job, the one
    // to be cancelled.
    EXPECT_EQ(sendCancelRequest(helperDbc, conn.hostJobId), 0u);
    EXPECT_EQ(sim.frames("in", "0x1818").size(), 1u);
    closeHelperConnection(odbcapi::connectHooks(), &helperEnv, &helperDbc);
    odbcapi::disconnect(dbc);
    odbcapi::freeHandle(SQL_HANDLE_DBC, dbc);
    odbcapi::freeHandle(SQL_HANDLE_ENV, env);
  }
}

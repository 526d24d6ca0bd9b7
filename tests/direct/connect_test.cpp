// Connect calls on a handle that is already connected, through the
// driver's exports (the Driver Manager answers these itself; applications
// that load the driver directly reach the driver).
#include <gtest/gtest.h>

#include <functional>
#include <string>

#include "tests/support/driverlib.h"
#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace {

using zeltest::BrowseConnectFn;
using zeltest::ConnectFn;
using zeltest::DisconnectFn;
using zeltest::DriverConnectFn;
using GetInfoFn = SQLRETURN(SQLHDBC, SQLUSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*);

// The pointer goes into the string's own storage, so the string must outlive the call and stay
// unmodified. data() ends in a null character, which is what lets callers pass SQL_NTS as the
// length.
SQLWCHAR* w(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

std::u16string connectString(const zeltest::HostSim& sim, const std::string& user, const std::string& password) {
  return zeltest::utf16("SYSTEM=127.0.0.1:" + std::to_string(sim.port()) + ";UID=" + user + ";PWD=" + password);
}

}  // namespace

// A second connect of any kind on a connected handle answers 08002 and
// leaves the session, its user and its host as they were; nothing reaches
// the other host.
TEST(ConnectedHandle, ConnectsAgainWithNothingChanged) {
  zeltest::HostSim first;
  ASSERT_TRUE(first.ok()) << first.error();
  zeltest::HostSimOptions o;
  // The second host has a different user from the first, so a session that had moved there would
  // show up in the user name checked after each call.
  o.users = {{"OTHER", "other-pass-2", ""}};
  zeltest::HostSim second(o);
  ASSERT_TRUE(second.ok()) << second.error();

  zeltest::DriverLib lib(zeltest::driverPath());
  auto connect = lib.fn<ConnectFn>("SQLConnectW");
  auto driverConnect = lib.fn<DriverConnectFn>("SQLDriverConnectW");
  auto browseConnect = lib.fn<BrowseConnectFn>("SQLBrowseConnectW");
  auto disconnect = lib.fn<DisconnectFn>("SQLDisconnect");
  auto getInfo = lib.fn<GetInfoFn>("SQLGetInfoW");
  SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
  ASSERT_EQ(lib.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(lib.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  ASSERT_EQ(lib.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  std::u16string text = connectString(first, "TESTUSER", "test-pass-1");
  ASSERT_EQ(driverConnect(dbc, nullptr, w(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT), SQL_SUCCESS);

  std::u16string other = connectString(second, "OTHER", "other-pass-2");
  std::u16string user = u"OTHER", password = u"other-pass-2", server = u"Default";
  struct Case {
    const char* call;
    // Each case gets the same output buffer and length. SQLConnectW has no output string and
    // ignores both, so the checks on them tell something only for the other two calls.
    std::function<SQLRETURN(SQLWCHAR* out, SQLSMALLINT* length)> run;
  };
  const Case cases[] = {
      {"SQLDriverConnectW",
       [&](SQLWCHAR* out, SQLSMALLINT* length) {
         return driverConnect(dbc, nullptr, w(other), SQL_NTS, out, 256, length, SQL_DRIVER_NOPROMPT);
       }},
      {"SQLConnectW",
       [&](SQLWCHAR*, SQLSMALLINT*) {
         return connect(dbc, w(server), SQL_NTS, w(user), SQL_NTS, w(password), SQL_NTS);
       }},
      {"SQLBrowseConnectW",
       [&](SQLWCHAR* out, SQLSMALLINT* length) { return browseConnect(dbc, w(other), SQL_NTS, out, 256, length); }},
  };
  for (const Case& c : cases) {
    SCOPED_TRACE(c.call);
    SQLWCHAR out[256];
    // Marker values: a refused call that wrote an empty string or a zero length would still be
    // noticed.
    out[0] = u'#';
    SQLSMALLINT length = -7;
    EXPECT_EQ(c.run(out, &length), SQL_ERROR);
    // The diagnostic is read before SQLGetInfoW, because the next call on the handle may clear it.
    zeltest::Diag d = zeltest::firstDiag(lib, SQL_HANDLE_DBC, dbc);
    EXPECT_EQ(d.state, "08002");
    EXPECT_EQ(d.native, 30015);
    EXPECT_EQ(out[0], u'#');
    EXPECT_EQ(length, -7);
    SQLWCHAR name[32] = {};
    SQLSMALLINT bytes = 0;
    ASSERT_EQ(getInfo(dbc, SQL_USER_NAME, name, sizeof name, &bytes), SQL_SUCCESS);
    // SQLGetInfoW counts bytes, not characters: TESTUSER comes back as 16, halved to 8 UTF-16
    // units.
    EXPECT_EQ(zeltest::utf8(name, static_cast<size_t>(bytes / 2)), "TESTUSER");
  }
  // No accept event means that not even a connection was opened to the second host; one signon
  // means that the first was not signed on to again.
  EXPECT_TRUE(second.events("accept").empty());
  EXPECT_EQ(first.events("signon").size(), 1u);

  // The session is the first one still, and it ends with one sign-off.
  ASSERT_EQ(disconnect(dbc), SQL_SUCCESS);
  size_t signOffs = 0;
  // The host may record the close only after SQLDisconnect has returned, hence the wait. Each
  // comparison adds 1 or 0, so the sum counts the closes whose reason is a sign-off.
  for (const zeltest::Json& e : first.waitForEvents("close", 1)) signOffs += e["reason"].str() == "sign-off";
  EXPECT_EQ(signOffs, 1u);
  lib.FreeHandle(SQL_HANDLE_DBC, dbc);
  lib.FreeHandle(SQL_HANDLE_ENV, env);
}

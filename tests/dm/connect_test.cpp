// Connecting and disconnecting through the unixODBC Driver Manager against
// the host simulator: DSN and DSN-less connects, TLS, the output and
// browse strings, the records of failed connects, and what the host sees
// of the connect sequence.
#include <gtest/gtest.h>
#include <sys/socket.h>
#include <netinet/in.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <string>

#include "tests/dm/dm_support.h"
#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

using dmtest::Connection;
using zeltest::HostSim;
using zeltest::HostSimOptions;

namespace {

// Makes one ini section; more holds extra lines for it. The text ends in a line break, so several
// results can be joined into one file.
std::string dsn(const HostSim& sim, const std::string& name = "SIM", const std::string& more = {}) {
  return "[" + name + "]\nDriver = zelodbc\nSystem = " + dmtest::systemOf(sim) + "\n" + more + "\n";
}

// A loopback port nothing listens on.
int closedPort() {
  // The address is zeroed, so the port is 0 and bind lets the system pick a free one; getsockname
  // then tells which. The socket does not listen at any time and is closed before the return, so a
  // connect to that port is refused.
  int fd = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t n = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &n);
  close(fd);
  return ntohs(a.sin_port);
}

}  // namespace

// One handle goes through both kinds of connect in turn, so the first disconnect must leave it fit
// for the second.
TEST(DmConnect, DsnConnectAndDsnLessDriverConnectSucceedAndDisconnect) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini(dsn(sim));
  Connection c;
  ASSERT_EQ(SQLConnect(c.dbc, (SQLCHAR*)"SIM", SQL_NTS, (SQLCHAR*)"TESTUSER", SQL_NTS, (SQLCHAR*)"test-pass-1",
                       SQL_NTS),
            SQL_SUCCESS)
      << c.state();
  EXPECT_EQ(c.getInfoText(SQL_USER_NAME), "TESTUSER");
  EXPECT_EQ(c.getInfoText(SQL_DATA_SOURCE_NAME), "SIM");
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);

  std::string in = dmtest::connectString(sim);
  std::string out;
  ASSERT_EQ(c.driverConnect(in, &out), SQL_SUCCESS) << c.state();
  // Without a data source nothing is added to the string: it comes back exactly as given, and the
  // data source name is empty.
  EXPECT_EQ(out, in);
  EXPECT_EQ(c.getInfoText(SQL_DATA_SOURCE_NAME), "");
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);

  EXPECT_EQ(sim.events("signon").size(), 2u);
  // Waits for the two close events, as the host may log them after SQLDisconnect has returned.
  // Each comparison adds 0 or 1, so 2 means that both sessions ended with a sign-off and not with
  // a dropped line.
  size_t signOffs = 0;
  for (const zeltest::Json& e : sim.waitForEvents("close", 2)) signOffs += e["reason"].str() == "sign-off";
  EXPECT_EQ(signOffs, 2u);
}

// The connection string gives just SIMTLS as the system. Address, port and CA file come from the
// section of that name, so a connect that succeeds shows that the section was read.
TEST(DmConnect, TlsConnectThroughASystemSection) {
  HostSimOptions o;
  o.tls = true;
  HostSim sim(o);
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  ini.dir().write("zelcore.ini", "[System SIMTLS]\nAddress = 127.0.0.1\nPort = " + std::to_string(sim.port()) +
                                     "\nCAFile = " + sim.caFile() + "\n");
  // The variable counts for the whole process, so it is taken away again at the end for the sake
  // of later tests.
  setenv("ZELCORE_INI", ini.dir().file("zelcore.ini").c_str(), 1);
  Connection c;
  std::string in = "DRIVER={zelodbc};SYSTEM=SIMTLS;SSL=1;UID=TESTUSER;PWD=test-pass-1";
  std::string out;
  EXPECT_EQ(c.driverConnect(in, &out), SQL_SUCCESS) << c.state();
  EXPECT_EQ(out, in);
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
  std::vector<zeltest::Json> signons = sim.events("signon");
  ASSERT_EQ(signons.size(), 1u);
  // The host reports whether the session used TLS, so the test does not rest on the driver's word.
  EXPECT_TRUE(signons[0]["tls"].boolean());
  unsetenv("ZELCORE_INI");
}

TEST(DmConnect, OutputStringLongerThanTheBufferIsCutWithAWarning) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  std::u16string in = zeltest::utf16(dmtest::connectString(sim));
  // One element more than the 20 the driver is told about. The spare one is a guard that must
  // still hold '#' after the call.
  SQLWCHAR out[21];
  for (SQLWCHAR& ch : out) ch = u'#';
  SQLSMALLINT length = 0;
  // The buffer length counts characters, not bytes. Of the 20, one goes to the terminator, so 19
  // characters of the string arrive.
  ASSERT_EQ(SQLDriverConnectW(c.dbc, nullptr, (SQLWCHAR*)in.c_str(), SQL_NTS, out, 20, &length, SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.state(), "01004");
  // The length reported is that of the full string, not of the part that fitted, so a caller can
  // see how much room it needs.
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(in.size()));
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(out)), in.substr(0, 19));
  EXPECT_EQ(out[20], u'#');
}

TEST(DmConnect, BrowseAsksForWhatIsMissingThenConnects) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini(dsn(sim));
  Connection c;
  SQLCHAR out[4096] = {};
  SQLSMALLINT length = 0;
  // SQL_NEED_DATA is the normal answer here: the driver lists what it still wants, and the
  // sequence stays open until a later call completes it or a disconnect ends it.
  ASSERT_EQ(SQLBrowseConnect(c.dbc, (SQLCHAR*)"DSN=SIM", SQL_NTS, out, sizeof out, &length), SQL_NEED_DATA)
      << c.state();
  std::string need(reinterpret_cast<char*>(out));
  // A find from the end limited to position 0 is a test for the beginning, so further keywords may
  // follow. The star marks an attribute as optional: here user and password may be left out, the
  // system may not.
  EXPECT_EQ(need.rfind("*PWD:Password=?;SYSTEM:System=?;*UID:UserID=?;", 0), 0u) << need;
  EXPECT_EQ(length, static_cast<SQLSMALLINT>(need.size()));
  // Leaving the sequence sends nothing to the host.
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
  EXPECT_TRUE(sim.events("accept").empty());

  // After the disconnect the sequence starts again from the first step, with the DSN given anew.
  ASSERT_EQ(SQLBrowseConnect(c.dbc, (SQLCHAR*)"DSN=SIM", SQL_NTS, out, sizeof out, &length), SQL_NEED_DATA);
  std::string more = "SYSTEM=" + dmtest::systemOf(sim) + ";UID=TESTUSER;PWD=test-pass-1";
  // This call gives just the values asked for. The DSN is remembered from the call before, as the
  // finished string shows.
  ASSERT_EQ(SQLBrowseConnect(c.dbc, (SQLCHAR*)more.c_str(), SQL_NTS, out, sizeof out, &length), SQL_SUCCESS)
      << c.state();
  std::string done(reinterpret_cast<char*>(out));
  EXPECT_EQ(done.rfind("DSN=SIM;SYSTEM=" + dmtest::systemOf(sim) + ";UID=TESTUSER;", 0), 0u) << done;
  // Unlike the string of a driver connect above, the finished browse string leaves out the
  // password.
  EXPECT_EQ(done.find("PWD"), std::string::npos);
  EXPECT_EQ(c.getInfoText(SQL_USER_NAME), "TESTUSER");
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
}

// Each failure gives its record, leaves nothing connected, and the same
// handle connects afterwards.
TEST(DmConnect, FailuresGiveTheirRecordsAndTheHandleConnectsAgain) {
  // Stays up through all cases as the host for the second connect; the failing hosts are made
  // afresh for each case.
  HostSim good;
  ASSERT_TRUE(good.ok()) << good.error();
  zeltest::PrivateOdbcIni ini;
  struct Case {
    const char* what;
    HostSimOptions options;
    std::string password;
    bool closedPort;  // connect to a port nothing listens on
    const char* state;
    SQLINTEGER native;
    const char* text;   // a part of the first record's text
  };
  // The delay of 5 seconds, the login timeout of 1 and the bound of 3 below belong together: the
  // connect must end by the timeout and not because the host has answered at last.
  HostSimOptions slow;
  slow.extra = "[faults]\nsignon_delay_ms = 5000\n";
  // Version 4, release 3 is level 43, just under the lowest one the driver takes.
  HostSimOptions old;
  old.host = "version = 4\nrelease = 3\n";
  HostSimOptions noService;
  noService.host = "database_service = 0\n";
  // The texts are matched in part, so the wording around them may change; state and native code
  // must be exact.
  const Case cases[] = {
      {"wrong password", {}, "wrong", false, "28000", 8002, ", Password given by the application"},
      {"refused connection", {}, "test-pass-1", true, "08004", 10061, "comm rc=10061"},
      {"login timeout", slow, "test-pass-1", false, "HYT00", 30189, "Login timeout expired"},
      {"host below level 44", old, "test-pass-1", false, "HY000", 30101, "Driver does not support this server version"},
      {"no database service", noService, "test-pass-1", false, "08004", 8500, "database service is not available"},
  };
  // Shared by all cases on purpose, so anything a failure leaves behind on the handle would upset
  // the next connect.
  Connection c;
  for (const Case& k : cases) {
    HostSim sim(k.options);
    ASSERT_TRUE(sim.ok()) << sim.error();
    std::string system = k.closedPort ? "127.0.0.1:" + std::to_string(closedPort()) : dmtest::systemOf(sim);
    std::string text = "DRIVER={zelodbc};SYSTEM=" + system + ";UID=TESTUSER;PWD=" + k.password;
    // Set before the connect, as that is the call it limits.
    ASSERT_EQ(c.setU32(SQL_ATTR_LOGIN_TIMEOUT, 1), SQL_SUCCESS);
    auto start = std::chrono::steady_clock::now();
    EXPECT_EQ(c.driverConnect(text), SQL_ERROR) << k.what;
    auto seconds = std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    EXPECT_LT(seconds, 3.0) << k.what;
    std::vector<dmtest::Record> r = c.diag();
    ASSERT_FALSE(r.empty()) << k.what;
    EXPECT_EQ(r[0].state, k.state) << k.what << ": " << r[0].text;
    EXPECT_EQ(r[0].native, k.native) << k.what;
    EXPECT_NE(r[0].text.find(k.text), std::string::npos) << k.what << ": " << r[0].text;
    // No message may hold the password, not even its beginning, which is what is searched for
    // here.
    EXPECT_EQ(r[0].text.find("test-pass"), std::string::npos) << k.what;

    // 0 means no limit, so the good connect does not run under the short timeout of the failing
    // one.
    ASSERT_EQ(c.setU32(SQL_ATTR_LOGIN_TIMEOUT, 0), SQL_SUCCESS);
    EXPECT_EQ(c.driverConnect(dmtest::connectString(good)), SQL_SUCCESS) << k.what << ": " << c.state();
    EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS) << k.what;
  }
}

// A host error in the server-attributes reply: the host's message id and
// text, the mapped SQLSTATE, and the second-level text in records of its
// own when the connection asks for them.
TEST(DmConnect, HostErrorCarriesTheHostsMessageTexts) {
  HostSimOptions o;
  // With times = 1 the rule is spent on the first connect, which is why the second one at the end
  // of the test succeeds.
  o.extra = "[fault 0x1F80]\nclass = 1\nrc = -204\ntimes = 1\n";
  HostSim sim(o);
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  // Set before connecting, because the records under test come from the connect itself.
  ASSERT_EQ(c.setU32(2102, 1), SQL_SUCCESS);
  EXPECT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_ERROR);
  std::vector<dmtest::Record> r = c.diag();
  // Exactly two records, one per message level. The first carries the host's code -204 as its
  // native error; the second has the same state but native error 0.
  ASSERT_EQ(r.size(), 2u);
  const dmtest::Record& main = r[0];
  const dmtest::Record& help = r[1];
  EXPECT_EQ(main.state, "42S02");
  EXPECT_EQ(main.native, -204);
  EXPECT_EQ(main.text, "[Nimbrel][ODBC Driver][Host]SQL0204 - Object not found.");
  EXPECT_EQ(help.state, "42S02");
  EXPECT_EQ(help.native, 0);
  EXPECT_EQ(help.text.rfind("Cause: the object", 0), 0u) << help.text;
  // Counted before the second connect, so the number belongs to the failed attempt alone.
  EXPECT_EQ(sim.frames("in", "0x1F00").size(), 1u);
  EXPECT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS) << c.state();
}

// A host error carries the host's own words: the message id and texts a
// fault rule gives are what the driver shows, first and second level.
TEST(DmConnect, HostErrorShowsTheMessageIdAndTextsTheHostGives) {
  HostSimOptions o;
  // Unlike the fault in the test above, this one names its own message id and texts. USR0551 must
  // appear as it stands, not an id made from the code -551.
  o.extra =
      "[fault 0x1F80]\nclass = 1\nrc = -551\ntimes = 1\nmessage_id = USR0551\n"
      "first_level = Not authorized to object PAYROLL.\nsecond_level = Cause . . . : the test said so.\n";
  HostSim sim(o);
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  ASSERT_EQ(c.setU32(2102, 1), SQL_SUCCESS);
  EXPECT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_ERROR);
  std::vector<dmtest::Record> r = c.diag();
  ASSERT_EQ(r.size(), 2u);
  EXPECT_EQ(r[0].native, -551);
  EXPECT_EQ(r[0].text, "[Nimbrel][ODBC Driver][Host]USR0551 - Not authorized to object PAYROLL.");
  // Looks for the end of the second-level text, so a text cut short would be noticed.
  EXPECT_NE(r[1].text.find("the test said so."), std::string::npos) << r[1].text;
}

// The driver speaks ODBC 3 and refuses version 3.80; the Driver Manager
// then connects the application as an ODBC 3 one and says so.
TEST(DmConnect, Odbc380ApplicationConnectsAsOdbc3) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c(SQL_OV_ODBC3_80);
  // Success with info and not an error: the version is lowered, but the connection stands, as the
  // user name read below confirms.
  EXPECT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS_WITH_INFO);
  std::vector<dmtest::Record> r = c.diag();
  ASSERT_EQ(r.size(), 1u);
  EXPECT_EQ(r[0].state, "01000");
  EXPECT_NE(r[0].text.find("Driver does not support the requested version"), std::string::npos) << r[0].text;
  EXPECT_EQ(c.getInfoText(SQL_USER_NAME), "TESTUSER");
}

// Completion modes that would need the connect prompt take the no-window
// path; without a prompt a missing system name is an error of its own.
TEST(DmConnect, MissingSystemNameByCompletionMode) {
  zeltest::PrivateOdbcIni ini;
  Connection c;
  struct Case {
    SQLUSMALLINT completion;
    const char* state;
    SQLINTEGER native;
  };
  // Without prompting, the missing system is reported directly. Both completing modes would have
  // to ask for it, and the call gives no window, so they share a state and code of their own.
  const Case cases[] = {
      {SQL_DRIVER_NOPROMPT, "HY000", 30188},
      {SQL_DRIVER_COMPLETE, "IM008", 30183},
      {SQL_DRIVER_COMPLETE_REQUIRED, "IM008", 30183},
  };
  for (const Case& k : cases) {
    // No case connects, so the same handle can be used for the next one without a disconnect.
    SQLCHAR out[256];
    SQLSMALLINT length = 0;
    EXPECT_EQ(SQLDriverConnect(c.dbc, nullptr, (SQLCHAR*)"DRIVER={zelodbc};UID=TESTUSER", SQL_NTS, out, sizeof out,
                               &length, k.completion),
              SQL_ERROR)
        << k.completion;
    std::vector<dmtest::Record> r = c.diag();
    ASSERT_FALSE(r.empty()) << k.completion;
    EXPECT_EQ(r[0].state, k.state) << k.completion;
    EXPECT_EQ(r[0].native, k.native) << k.completion;
  }
}

// "SQLConnectPromptMode" of the data source decides whether zelcore may
// prompt at sign-on; the refusal's text says so, and never tells anything
// of the password but where it came from.
TEST(DmConnect, DataSourcePromptModeAndTheSignOnRefusalText) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  // Two sections in one file that differ in the prompt mode alone, so the difference in the text
  // must come from that value.
  zeltest::PrivateOdbcIni ini(dsn(sim, "PROMPT") + dsn(sim, "NOPROMPT", "SQLConnectPromptMode = 1"));
  Connection c;
  for (const char* name : {"PROMPT", "NOPROMPT"}) {
    EXPECT_EQ(SQLConnect(c.dbc, (SQLCHAR*)name, SQL_NTS, (SQLCHAR*)"TESTUSER", SQL_NTS, (SQLCHAR*)"bad-secret",
                         SQL_NTS),
              SQL_ERROR);
    std::vector<dmtest::Record> r = c.diag();
    ASSERT_FALSE(r.empty());
    EXPECT_EQ(r[0].state, "28000");
    // A data source without the value counts as "If Necessary"; 1 turns it into "Never".
    const char* mode = std::string(name) == "PROMPT" ? "Prompt Mode = If Necessary" : "Prompt Mode = Never";
    EXPECT_NE(r[0].text.find(mode), std::string::npos) << r[0].text;
    EXPECT_NE(r[0].text.find("Password given by the application"), std::string::npos) << r[0].text;
    // The text may not speak of the password's length either, which would tell something about it.
    EXPECT_EQ(r[0].text.find("length"), std::string::npos) << r[0].text;
    EXPECT_EQ(r[0].text.find("bad-secret"), std::string::npos) << r[0].text;
  }
}

TEST(DmConnect, TranslationLibraryOfTheConnection) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  // A library that cannot be loaded fails the whole connect; the driver does not go on without
  // translation. The same handle is then used with one that loads.
  EXPECT_EQ(c.driverConnect(dmtest::connectString(sim, "XLATEDLL=/no/such/library.so;")), SQL_ERROR);
  EXPECT_EQ(c.state(), "IM009");
  ASSERT_EQ(c.driverConnect(dmtest::connectString(sim, std::string("XLATEDLL=") + ZEL_XLATE_SAMPLE + ";XLATEOPT=5;")),
            SQL_SUCCESS)
      << c.state();
  EXPECT_EQ(c.getU32(SQL_ATTR_TRANSLATE_OPTION), 5u);
  SQLWCHAR name[300] = {};
  SQLINTEGER length = 0;
  // The name buffer and the returned length are counted in bytes here, not characters. SQLWCHAR
  // has two bytes, so the length is halved before the text is converted.
  ASSERT_EQ(SQLGetConnectAttrW(c.dbc, SQL_ATTR_TRANSLATE_LIB, name, sizeof name, &length), SQL_SUCCESS);
  EXPECT_EQ(zeltest::utf8(name, static_cast<size_t>(length / 2)), ZEL_XLATE_SAMPLE);
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
}

TEST(DmConnect, UsagePolicyRefusesAUser) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  ini.dir().write("policy.ini", "[Policy]\nDeny = OTHER, TESTUSER\n");
  setenv("ZELAD1_INI", ini.dir().file("policy.ini").c_str(), 1);
  Connection c;
  // The password is right, and the host logs one sign-on, so the refusal comes from the policy and
  // not from the host.
  EXPECT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_ERROR);
  std::vector<dmtest::Record> r = c.diag();
  ASSERT_FALSE(r.empty());
  EXPECT_EQ(r[0].state, "08001");
  EXPECT_EQ(r[0].native, 30100);
  // Nothing stays signed on.
  EXPECT_EQ(sim.events("signon").size(), 1u);
  // TESTUSER is taken off the list while the process and the handle stay the same. The connect
  // that follows must succeed, so the policy has to be read again and not kept from the first
  // attempt.
  ini.dir().write("policy.ini", "[Policy]\nDeny = OTHER\n");
  EXPECT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS) << c.state();
  // Later tests in this process would otherwise connect under this policy file.
  unsetenv("ZELAD1_INI");
}

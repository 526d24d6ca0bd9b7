// The connect prompt of SQLDriverConnectW through the Driver Manager, on
// the headless window toolkit: what is prompted for, what a confirmed
// prompt saves where, cancel, no display, and passwords kept out of
// odbc.ini and the trace.
#include <gtest/gtest.h>

#include <map>
#include <string>

#if defined(__SANITIZE_ADDRESS__)
#include <sanitizer/lsan_interface.h>
#endif

#include "platform/uitest.h"
#include "tests/dm/dm_support.h"
#include "tests/dm/setup_support.h"
#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

using dmtest::Connection;
using setuptest::dsnValues;
using zeltest::HostSim;

namespace {

// An integer turned into a handle, not a real window. It has to be non-null, because a prompt
// without a window is refused before any sheet opens.
SQLHWND window() { return reinterpret_cast<SQLHWND>(static_cast<uintptr_t>(0x4712)); }

// Runs the connect through the Driver Manager and returns its raw result, so that tests can also
// expect SQL_NO_DATA or an error. The length starts at 0, so a connect that writes no completed
// string leaves out empty.
SQLRETURN driverConnect(Connection& c, const std::string& text, SQLUSMALLINT completion, std::string* out = nullptr,
                        SQLHWND w = window()) {
  std::u16string in = zeltest::utf16(text);
  SQLWCHAR buffer[2048] = {};
  SQLSMALLINT length = 0;
  SQLRETURN rc = SQLDriverConnectW(c.dbc, w, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS, buffer, 2048, &length,
                                   completion);
  if (out) *out = zeltest::utf8(buffer, static_cast<size_t>(length));
  return rc;
}

// The section holds few keys on purpose. Settings such as Graphic or SQLConnectPromptMode are
// missing, so finding them afterwards proves that the prompt wrote them.
std::string dsnSection(const HostSim& sim, const std::string& name, const std::string& more = {}) {
  return "[" + name + "]\nDriver = zelodbc\nSystem = " + dmtest::systemOf(sim) + "\nBlockSizeKB = 64\n" + more + "\n";
}

const char kCredentials[] = "UID=TESTUSER;PWD=test-pass-1";

// The Driver Manager looks a DSN up before it falls back to the DRIVER
// keyword, and leaks a few bytes of its own when the DSN is not there;
// the leak checker looks away from the Driver Manager's call.
class DriverManagerLeakScope {
 public:
#if defined(__SANITIZE_ADDRESS__)
  // Leak checking is off for this thread between construction and destruction, so the object
  // should live just around the one connect it is meant for.
  DriverManagerLeakScope() { __lsan_disable(); }
  ~DriverManagerLeakScope() { __lsan_enable(); }
#else
  // The bodies are empty but written out, so a local of this type does not count as an unused
  // variable in a build without the sanitizer.
  DriverManagerLeakScope() {}
  ~DriverManagerLeakScope() {}
#endif
  // A copy would run the destructor a second time and enable the leak checker once more than it
  // was disabled.
  DriverManagerLeakScope(const DriverManagerLeakScope&) = delete;
  DriverManagerLeakScope& operator=(const DriverManagerLeakScope&) = delete;
};

class PromptTest : public ::testing::Test {
 protected:
  // Scripts and queued answers are global state of the toolkit. Clearing them before and after
  // each test keeps a script that was not used from answering another test's sheet.
  void SetUp() override { uitest::reset(); }
  void TearDown() override { uitest::reset(); }
};

}  // namespace

TEST_F(PromptTest, ConfirmingWithSaveConnectsAndWritesEverySettingToTheDataSource) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini(dsnSection(sim, "T1"));
  std::string caption;
  // The script is only registered here and runs inside driverConnect below, when the sheet opens.
  // A failing ASSERT in it leaves the script, not the test.
  uitest::onSheet([&](uitest::SheetScript& s) {
    caption = s.caption();
    ASSERT_TRUE(s.page(0));
    // The name box is locked, since the connect string has already chosen the data source.
    EXPECT_FALSE(s.control(1032).enabled());
    EXPECT_EQ(s.control(1078).checked(), ui::CheckState::Checked);
    ASSERT_TRUE(s.page(2));
    // This click is what later reads back as Graphic=1, a key the section did not hold before.
    EXPECT_TRUE(s.control(1277).click());
    EXPECT_TRUE(s.ok());
  });
  Connection c;
  std::string out;
  ASSERT_EQ(driverConnect(c, std::string("DSN=T1;") + kCredentials, SQL_DRIVER_PROMPT, &out), SQL_SUCCESS)
      << c.state();
  EXPECT_EQ(caption, "Connect to a Data Source");
  EXPECT_NE(out.find("DSN=T1"), std::string::npos) << out;
  std::map<std::string, std::string> t1 = dsnValues("T1");
  EXPECT_EQ(t1["Graphic"], "1");
  // The page of this setting was not opened, so 64 shows that a full save keeps the value read
  // from the file instead of writing a default.
  EXPECT_EQ(t1["BlockSizeKB"], "64");
  EXPECT_EQ(t1.count("TimestampFormat"), 1u) << "the prompt's save writes every setting";
  EXPECT_EQ(zeltest::readFile(ini.systemIni()).find("test-pass-1"), std::string::npos);
}

TEST_F(PromptTest, ConfirmingWithoutSaveWritesOnlyTheGeneralPage) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini(dsnSection(sim, "T1"));
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(0));
    // The save box starts checked, as the test above shows, so one click clears it.
    EXPECT_TRUE(s.control(1078).click());
    ASSERT_TRUE(s.page(2));
    EXPECT_TRUE(s.control(1277).click());
    EXPECT_TRUE(s.ok());
  });
  Connection c;
  ASSERT_EQ(driverConnect(c, std::string("DSN=T1;") + kCredentials, SQL_DRIVER_PROMPT), SQL_SUCCESS) << c.state();
  std::map<std::string, std::string> t1 = dsnValues("T1");
  // The box was clicked as in the test above and the connect succeeded, yet the key is absent:
  // without the save box a change on another page is not written.
  EXPECT_EQ(t1.count("Graphic"), 0u);
  for (const char* name : {"Description", "System", "Signon", "UserID", "SSL", "SQLConnectPromptMode"})
    EXPECT_EQ(t1.count(name), 1u) << name;
}

TEST_F(PromptTest, AStringWithoutSystemIsCompletedOnTheGeneralPageAndNothingIsSaved) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  const std::string system = dmtest::systemOf(sim);
  // Both completion modes have to prompt here, because the string names a driver and credentials
  // but no system.
  for (SQLUSMALLINT completion : {SQL_DRIVER_COMPLETE, SQL_DRIVER_COMPLETE_REQUIRED}) {
    uitest::onSheet([&](uitest::SheetScript& s) {
      ASSERT_TRUE(s.page(0));
      EXPECT_FALSE(s.control(1032).enabled());
      // The string names no data source the settings could be saved to, and the save box is
      // hidden.
      EXPECT_FALSE(s.control(1078).visible());
      EXPECT_TRUE(s.control(1035).type(system));
      ASSERT_TRUE(s.page(3));
      EXPECT_FALSE(s.control(1223).visible());
      EXPECT_TRUE(s.ok());
    });
    Connection c;
    std::string out;
    ASSERT_EQ(driverConnect(c, std::string("DRIVER={zelodbc};") + kCredentials, completion, &out), SQL_SUCCESS)
        << c.state();
    // The typed system must come back in the completed string, as an application can use it to
    // connect again without a prompt.
    EXPECT_NE(out.find("SYSTEM=" + system), std::string::npos) << out;
  }
  EXPECT_EQ(zeltest::readFile(ini.systemIni()), "");
}

TEST_F(PromptTest, CompleteWithEverythingGivenDoesNotPrompt) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  // No script is registered, so an attempt to prompt would end in an error, as the test of a
  // missing display shows. Success therefore means that no sheet was asked for.
  EXPECT_EQ(driverConnect(c, dmtest::connectString(sim), SQL_DRIVER_COMPLETE), SQL_SUCCESS) << c.state();
}

TEST_F(PromptTest, CancelAnswersNoDataWithoutARecord) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini(dsnSection(sim, "T1"));
  uitest::onSheet([](uitest::SheetScript& s) { s.cancel(); });
  Connection c;
  EXPECT_EQ(driverConnect(c, std::string("DSN=T1;") + kCredentials, SQL_DRIVER_PROMPT), SQL_NO_DATA);
  EXPECT_TRUE(c.diag().empty());
  // The string held valid credentials, so the missing signon event shows that the cancel ended the
  // connect before any signon to the host.
  EXPECT_TRUE(sim.events("signon").empty());
}

TEST_F(PromptTest, WithoutAWindowOrADisplayThePromptAnswersIM008) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini(dsnSection(sim, "T1"));
  const std::string text = std::string("DSN=T1;") + kCredentials;
  {
    // No script: what a process without a display gets.
    Connection c;
    EXPECT_EQ(driverConnect(c, text, SQL_DRIVER_PROMPT), SQL_ERROR);
    std::vector<dmtest::Record> records = c.diag();
    ASSERT_FALSE(records.empty());
    EXPECT_EQ(records[0].state, "IM008");
    EXPECT_EQ(records[0].native, 30183);
  }
  // The Driver Manager refuses a prompt without a window itself; the
  // driver called directly answers IM008.
  zeltest::DriverLib lib(zeltest::driverPath());
  // Taken from the driver library itself, so the call below passes by the Driver Manager and its
  // own check of the window.
  auto connect = lib.fn<SQLRETURN(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                  SQLUSMALLINT)>("SQLDriverConnectW");
  SQLHANDLE env = nullptr, dbc = nullptr;
  ASSERT_EQ(lib.AllocHandle(SQL_HANDLE_ENV, nullptr, &env), SQL_SUCCESS);
  // ODBC wants the version set on the environment before a connection handle is allocated from it.
  lib.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
  ASSERT_EQ(lib.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  std::u16string in = zeltest::utf16(text);
  // Must not run. If a sheet opens all the same, the script records the failure and cancels, so
  // that the sheet ends.
  uitest::onSheet([](uitest::SheetScript& s) { ADD_FAILURE() << "no sheet without a window"; s.cancel(); });
  EXPECT_EQ(connect(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(in.data()), SQL_NTS, nullptr, 0, nullptr,
                    SQL_DRIVER_PROMPT),
            SQL_ERROR);
  zeltest::Diag d = zeltest::firstDiag(lib, SQL_HANDLE_DBC, dbc);
  EXPECT_EQ(d.state, "IM008");
  EXPECT_EQ(d.native, 30183);
  lib.FreeHandle(SQL_HANDLE_DBC, dbc);
  lib.FreeHandle(SQL_HANDLE_ENV, env);
}

TEST_F(PromptTest, SavingASystemDataSourceKeepsItInOneSystemSection) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  // The data source is only in the system file and the user's file starts empty, so a save to the
  // wrong place would show as SYS1 in the user's file.
  zeltest::PrivateOdbcIni ini(dsnSection(sim, "SYS1"), "");
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(4));
    // Differs from the 64 in the section, so 512 in the file can only come from this choice.
    EXPECT_TRUE(s.control(1081).choose("512"));
    EXPECT_TRUE(s.ok());
  });
  {
    Connection c;
    ASSERT_EQ(driverConnect(c, std::string("DSN=SYS1;") + kCredentials, SQL_DRIVER_PROMPT), SQL_SUCCESS) << c.state();
  }
  EXPECT_EQ(zeltest::readFile(ini.userIni()).find("SYS1"), std::string::npos) << zeltest::readFile(ini.userIni());
  std::string system = zeltest::readFile(ini.systemIni());
  EXPECT_NE(system.find("BlockSizeKB=512"), std::string::npos) << system;
  // A plain connect without a prompt checks that the saved section can still be used, not only
  // that it holds the expected text.
  Connection again;
  EXPECT_EQ(again.driverConnect(std::string("DSN=SYS1;") + kCredentials), SQL_SUCCESS) << again.state();
}

TEST_F(PromptTest, ANewDataSourceNamedWithItsDriverIsCreatedWithEverySetting) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  const std::string system = dmtest::systemOf(sim);
  uitest::onSheet([&](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(0));
    EXPECT_TRUE(s.control(1035).setText(system));
    EXPECT_TRUE(s.ok());
  });
  Connection c;
  {
    // Covers just the connect that names a data source not yet there. The checks after the block
    // run with leak checking on again.
    DriverManagerLeakScope dmLeak;
    ASSERT_EQ(driverConnect(c, std::string("DRIVER={zelodbc};DSN=NEW;") + kCredentials, SQL_DRIVER_PROMPT),
              SQL_SUCCESS)
        << c.state();
  }
  std::map<std::string, std::string> v = dsnValues("NEW");
  EXPECT_EQ(v["Driver"], "zelodbc");
  EXPECT_EQ(v["System"], system);
  EXPECT_EQ(v.count("TimestampFormat"), 1u);
  EXPECT_EQ(v.count("Password"), 0u);
}

TEST_F(PromptTest, AConnectThatFailsAfterThePromptSavesOnlyTheGeneralPage) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini(dsnSection(sim, "T1"));
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(2));
    EXPECT_TRUE(s.control(1277).click());
    EXPECT_TRUE(s.ok());
  });
  Connection c;
  // The sheet is confirmed with OK, but the host refuses the password. The general page is written
  // even so, as SQLConnectPromptMode shows, while Graphic from another page needs a successful
  // connect.
  EXPECT_EQ(driverConnect(c, "DSN=T1;UID=TESTUSER;PWD=wrong-password", SQL_DRIVER_PROMPT), SQL_ERROR);
  EXPECT_EQ(c.state(), "28000");
  std::map<std::string, std::string> t1 = dsnValues("T1");
  EXPECT_EQ(t1.count("Graphic"), 0u);
  EXPECT_EQ(t1["SQLConnectPromptMode"], "0");
}

TEST_F(PromptTest, PasswordsReachNeitherOdbcIniNorTheTrace) {
  // The test runs twice. The child process does the work with the trace on and returns early,
  // which also keeps it from starting a child of its own; the parent then searches the trace the
  // child left.
  if (zeltest::inTracedChild()) {
    HostSim sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    zeltest::PrivateOdbcIni ini(dsnSection(sim, "T1"));
    // Adds a second data source without a window, so the password also passes through the setup
    // path and not only through the connect.
    ASSERT_TRUE(setuptest::configure(ODBC_ADD_DSN, "DSN=T2;SYSTEM=host1;PWD=secret-in-setup"));
    uitest::onSheet([](uitest::SheetScript& s) { EXPECT_TRUE(s.ok()); });
    Connection c;
    ASSERT_EQ(driverConnect(c, std::string("DSN=T1;") + kCredentials, SQL_DRIVER_PROMPT), SQL_SUCCESS) << c.state();
    std::string file = zeltest::readFile(ini.systemIni());
    EXPECT_EQ(file.find("secret-in-setup"), std::string::npos);
    EXPECT_EQ(file.find("test-pass-1"), std::string::npos);
    return;
  }
  bool passed = false;
  std::string trace = zeltest::runTracedChild(&passed);
  // Expectations that fail in the child reach this process only through this flag.
  ASSERT_TRUE(passed);
  // These two finds come first for a reason: without proof that setup and prompt were both traced,
  // a trace without passwords would prove nothing.
  EXPECT_NE(trace.find("odbcsetup.ConfigDSN"), std::string::npos);
  EXPECT_NE(trace.find("odbcsetup.driverConnectPrompt"), std::string::npos);
  EXPECT_EQ(trace.find("secret-in-setup"), std::string::npos);
  EXPECT_EQ(trace.find("test-pass-1"), std::string::npos);
}

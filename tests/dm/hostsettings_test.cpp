// What the host sees of a connect and a disconnect for a table of option
// settings: the isolation statement, the host diagnostics commands, the
// library list and the server-attributes passes; and the per-application
// package value written back beside the data source.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dm/dm_support.h"
#include "tests/support/testenv.h"

using dmtest::Connection;
using zeltest::HostSim;
using zeltest::HostSimOptions;

namespace {

using Texts = std::vector<std::string>;

// Connects to simulated hosts with chosen options and then reads the simulator's event log, or the
// ini files, to see what the connection caused. The table test builds a host of the level given by
// this helper for each case, connects, disconnects and only then compares the events, because part
// of the expected commands belongs to the disconnect. The other tests look at the order of the
// attribute requests and at the file in which a data source's package value ends up.
std::string level(int version, int release) {
  return "version = " + std::to_string(version) + "\nrelease = " + std::to_string(release) + "\n";
}

}  // namespace

TEST(DmHostSettings, IsolationCommandsAndLibraryListFollowTheOptions) {
  zeltest::PrivateOdbcIni ini;
  // %n stands for the server job's number (the first session's).
  struct Case {
    const char* what;
    std::string host;     // the host level
    std::string options;  // connection string keywords
    Texts isolation;
    // The order is compared as well. The monitor and trace case ends its commands in the reverse
    // of their start, but the query options case undoes them in the order they were made.
    Texts commands;       // at connect, then at disconnect
    // Each entry is a letter, a blank and a name. Names before *USRLIBL carry F and come in
    // reverse, so "A B *USRLIBL" gives "F B", "F A"; names after it carry L in the order written.
    // Without *USRLIBL the first name gets C and the rest L. Lower case names arrive in upper
    // case.
    Texts libraries;
  };
  const Case cases[] = {
      {"autocommit below level 53 sends NONE once", level(5, 2), "", {"NONE"}, {}, {}},
      {"level 53 and up: the server attributes carry it", level(7, 1), "CMT=2;", {}, {}, {}},
      {"TrueAutoCommit 2 sends the isolation at every level", level(7, 1), "TRUEAUTOCOMMIT=2;", {"NONE"}, {}, {}},
      {"debug under system naming", level(5, 2), "TRACE=4;NAM=1;", {"NONE"},
       {"STRDBG UPDPROD(*YES)", "ENDDBG"}, {}},
      {"job trace below level 51", level(4, 5), "TRACE=16;", {"NONE"},
       {"TRCJOB MAXSTG(16000)", "TRCJOB SET(*OFF) OUTPUT(*PRINT)"}, {}},
      {"database monitor and session trace at level 71", level(7, 1), "TRACE=34;",
       {},
       {"STRDBMON OUTFILE(QUSRSYS/QODB%n) JOB(*) TYPE(*DETAIL) INCSYSSQL(*YES)",
        "STRTRC SSNID(QDPC%n) JOB(*) MAXSTG(128000) JOBTRCTYPE(*TRCTYPE) TRCTYPE((*DBHSVR *INFO))",
        "ENDTRC SSNID(QDPC%n) DTAOPT(*LIB) DTALIB(QUSRSYS) RPLDTA(*YES) PRTTRC(*YES)",
        "DLTTRC DTAMBR(QDPC%n) DTALIB(QUSRSYS)", "ENDDBMON"},
       {}},
      {"query options library and a diagnostics code with a quote", level(7, 1),
       "QAQQINILIB=MYOPTS;SQDIAGCODE=A'B;",
       {},
       {"CHGQRYA QRYOPTLIB(MYOPTS)", "ADDENVVAR QORV_SQL_SERVICE VALUE('A''B')", "CHGQRYA JOB(*)",
        "RMVENVVAR ENVVAR(QORV_SQL_SERVICE)"},
       {}},
      {"libraries around *USRLIBL", level(7, 1), "DBQ=A B *USRLIBL C D;", {}, {}, {"F B", "F A", "L C", "L D"}},
      {"libraries without *USRLIBL", level(7, 1), "DBQ=a,b,c;", {}, {}, {"C A", "L B", "L C"}},
      {"no default schema", level(7, 1), "DBQ=,X Y;", {}, {}, {"C X", "L Y"}},
      {"a name after *USRLIBL cut to 10", level(7, 1), "DBQ=A *USRLIBL ABCDEFGHIJKL;", {}, {},
       {"F A", "L ABCDEFGHIJ"}},
  };
  for (const Case& k : cases) {
    HostSimOptions o;
    o.host = k.host;
    HostSim sim(o);
    ASSERT_TRUE(sim.ok()) << sim.error();
    {
      Connection c;
      ASSERT_EQ(c.driverConnect(dmtest::connectString(sim, k.options)), SQL_SUCCESS) << k.what << ": " << c.state();
      // The disconnect is explicit so that its result is checked and its commands are in the log
      // before the events are read.
      EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS) << k.what;
    }
    std::vector<zeltest::Json> service = sim.events("database_service");
    // Exactly one service job may exist, since its number is what the expected commands are
    // completed with.
    ASSERT_EQ(service.size(), 1u) << k.what;
    std::string number = service[0]["job"]["number"].str();
    Texts commands;
    // The command is taken by value because the table is const. With job number 123456, "QDPC%n"
    // becomes "QDPC123456"; the loop ends because the number put in contains no further %n.
    for (std::string command : k.commands) {
      for (size_t at; (at = command.find("%n")) != std::string::npos;) command.replace(at, 2, number);
      commands.push_back(command);
    }
    // An empty expected list is a check too: the host must have logged no isolation statement at
    // all.
    EXPECT_EQ(dmtest::eventTexts(sim, "isolation", "level"), k.isolation) << k.what;
    EXPECT_EQ(dmtest::eventTexts(sim, "host_command", "command"), commands) << k.what;
    // The length logged with a command must equal its text's size, which would expose a count
    // taken before a quote was doubled or a job number put in.
    for (const zeltest::Json& e : sim.events("host_command"))
      EXPECT_EQ(static_cast<size_t>(e["length"].num()), e["command"].str().size()) << k.what;
    // The entries of all library list events are joined into one list, so the comparison covers
    // names, letters and order but not how many events carried them.
    Texts libraries;
    for (const zeltest::Json& e : sim.events("library_list"))
      for (const zeltest::Json& entry : e["entries"].elements()) libraries.push_back(entry.str());
    EXPECT_EQ(libraries, k.libraries) << k.what;
    if (k.options.find("NAM=1") != std::string::npos) {
      // This loop cannot pass for want of events: the case with NAM=1 expects two commands, and
      // they were compared above.
      for (const zeltest::Json& e : sim.events("host_command")) EXPECT_EQ(e["naming"].str(), "system");
    }
  }
}

// Without a level from sign-on the first request carries the fixed block
// and the items of the first pass only; once the reply gave the level the
// second carries the items that depend on it.
TEST(DmHostSettings, ServerAttributesAreSentTwiceWithoutASignOnLevel) {
  HostSimOptions o;
  o.host = "report_signon_level = 0\n";
  HostSim sim(o);
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  ASSERT_EQ(c.driverConnect(dmtest::connectString(sim, "DBQ=MYLIB;")), SQL_SUCCESS) << c.state();
  std::vector<zeltest::Json> passes = sim.events("sql_attributes");
  // The count must hold before the passes are indexed; a third request would fail here as well.
  ASSERT_EQ(passes.size(), 2u);
  EXPECT_TRUE(passes[0]["fixed_block"].boolean());
  EXPECT_GT(passes[0]["group_a"].size(), 0u);
  EXPECT_EQ(passes[0]["group_b"].size(), 0u);
  EXPECT_TRUE(passes[1]["fixed_block"].boolean());
  EXPECT_EQ(passes[1]["group_a"].size(), 0u);
  EXPECT_GT(passes[1]["group_b"].size(), 0u);
  // The level of the reply holds afterwards.
  EXPECT_EQ(c.getInfoText(SQL_CATALOG_TERM), "Database");
}

TEST(DmHostSettings, PackageValueIsWrittenBesideTheDataSource) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  std::string system = dmtest::systemOf(sim);
  // The simulator has to be running first, because its system name is written into both files. The
  // first text is the system file and the second the user file.
  zeltest::PrivateOdbcIni ini("[SYSDSN]\nDriver = zelodbc\nSystem = " + system + "\n",
                              "[USERDSN]\nDriver = zelodbc\nSystem = " + system + "\n");
  // SYSDSN comes twice so that the second connect meets a file in which the first has already left
  // its value.
  for (const char* name : {"SYSDSN", "USERDSN", "SYSDSN"}) {
    Connection c;
    // The string names no system, so the connect depends on the data source's section for it.
    std::string text = std::string("DSN=") + name + ";UID=TESTUSER;PWD=test-pass-1";
    ASSERT_EQ(c.driverConnect(text), SQL_SUCCESS) << name << ": " << c.state();
  }
  std::string systemFile = zeltest::readFile(ini.systemIni());
  std::string userFile = zeltest::readFile(ini.userIni());
  // The key holds DM_TESTS whole, the value only its first six characters. As this is searched for
  // as a substring, anything that follows DM_TES in the file is not checked.
  const std::string value = "PackageDM_TESTS=QGPL/DM_TES";
  size_t sysSection = systemFile.find("[SYSDSN]");
  ASSERT_NE(sysSection, std::string::npos) << systemFile;
  // The search starts at the section's header, so a value written above it would not count.
  EXPECT_NE(systemFile.find(value, sysSection), std::string::npos) << systemFile;
  size_t userSection = userFile.find("[USERDSN]");
  ASSERT_NE(userSection, std::string::npos) << userFile;
  EXPECT_NE(userFile.find(value, userSection), std::string::npos) << userFile;
  // Neither file got a section of the other's data source.
  EXPECT_EQ(userFile.find("[SYSDSN]"), std::string::npos) << userFile;
  EXPECT_EQ(systemFile.find("[USERDSN]"), std::string::npos) << systemFile;
}

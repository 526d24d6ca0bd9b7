// ConfigDSN without a window, through the real installer
// (SQLConfigDataSource loads the driver as its Setup library) and, for
// what the installer never hands on, called directly: adds, configures and
// removes, the values written, and the installer errors of refused
// requests.
#include <gtest/gtest.h>

#include <algorithm>
#include <map>
#include <string>
#include <vector>

#include "tests/dm/setup_support.h"
#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

using setuptest::configure;
using setuptest::dsnValues;
using setuptest::installerError;

namespace {

// Every value a silent add keeps: the Driver and the data source values of
// the keyword table (never the password, the client texts or the two
// obsolete values).
const std::vector<std::string> kKeptValues = {
    "Driver", "System", "UserID", "DefaultLibraries", "DefaultPkgLibrary", "TranslationDLL", "LanguageID",
    "SortTable", "DefaultPackage", "QAQQINILibrary", "Database", "SQDiagCode", "QueryStorageLimit", "Description",
    "CommitMode", "Naming", "DateFormat", "DateSeparator", "TimeFormat", "TimeSeparator", "TimestampFormat",
    "Decimal", "ExtendedDynamic", "BlockSizeKB", "ForceTranslation", "LazyClose", "LibraryView", "ODBCRemarks",
    "ConnectionType", "SortSequence", "PreFetch", "SortWeight", "SSL", "Signon", "ExtendedType", "SearchPattern",
    "AllowDataCompression", "AllowUnsupportedChar", "BlockFetch", "Concurrency", "MaxFieldLength", "Trace", "CCSID",
    "TranslationOption", "UnicodeSQL", "TrueAutoCommit", "VEXSQLStates", "Graphic", "AllowProcCalls",
    "ExtendedColInfo", "CatalogOptions", "CursorSensitivity", "XATransactionTimeout", "XALockTimeout",
    "XALooselyCoupledSupport", "HexParserOpt", "MaximumDecimalPrecision", "MaximumDecimalScale",
    "MinimumDivideScale", "ConvertDateTimeToChar", "ReportDataTypes", "DelimitNames", "QueryOptimizeGoal",
    "DecFloatRoundMode", "MapDecimalFloatDescribe", "DecfloatErrorOption", "QueryTimeout",
    "ConcurrentAccessResolution", "XMLCurrentImplicitParse", "XMLDeclarationFormat", "Debug"};

// A std::map runs in key order, so the names come out sorted. That is why the add test sorts just
// the expected list.
std::vector<std::string> namesOf(const std::map<std::string, std::string>& values) {
  std::vector<std::string> names;
  for (const auto& [name, value] : values) names.push_back(name);
  return names;
}

// Uses the comparison of std::string, the same as the map's, so upper case goes before lower:
// "CCSID" sorts before "CatalogOptions". Another order here would break the comparison with
// namesOf().
std::vector<std::string> sorted(std::vector<std::string> names) {
  std::sort(names.begin(), names.end());
  return names;
}

}  // namespace

// Compares the full list of names, so a value written in addition fails the test just as a missing
// one does.
TEST(ConfigDsnSilent, AddWritesTheDriverAndEveryKeptValueButNoPassword) {
  // Declared before the first request, so that the installer works on ini files of the test's own.
  zeltest::PrivateOdbcIni ini;
  ASSERT_TRUE(configure(ODBC_ADD_DSN, "DSN=T1;SYSTEM=host1;PWD=secret")) << installerError();
  std::map<std::string, std::string> t1 = dsnValues("T1");
  EXPECT_EQ(namesOf(t1), sorted(kKeptValues));
  // System comes from the request. The numbers belong to keywords the request leaves out, so they
  // are the values an add fills in by itself, such as 256 for BlockSizeKB.
  const std::map<std::string, std::string> samples = {
      {"Driver", "zelodbc"}, {"System", "host1"}, {"DefaultPkgLibrary", "QGPL"},
      {"DefaultPackage", "A/DEFAULT(ORV),2,0,1,0,512"}, {"QueryStorageLimit", "-1"}, {"CommitMode", "2"},
      {"DateFormat", "5"}, {"BlockSizeKB", "256"}, {"Signon", "3"}, {"SSL", "2"}};
  // Indexing the map with a missing name gives an empty string, so an absent value shows up as a
  // failed comparison.
  for (const auto& [name, value] : samples) EXPECT_EQ(t1[name], value) << name;
  std::string file = zeltest::readFile(ini.systemIni());
  EXPECT_EQ(file.find("secret"), std::string::npos);
  for (const char* absent : {"Password", "RecordBlocking", "AlwaysScrollable", "SQLConnectPromptMode"})
    EXPECT_EQ(file.find(absent), std::string::npos) << absent;
}

// A system request must reach the system file and leave the user file without a trace of the name.
// The second search is for S1 without brackets, so a mention outside a section header counts as
// well.
TEST(ConfigDsnSilent, SystemAddWritesTheSystemFileOnly) {
  zeltest::PrivateOdbcIni ini("", "");
  ASSERT_TRUE(configure(ODBC_ADD_SYS_DSN, "DSN=S1;SYSTEM=host1")) << installerError();
  EXPECT_NE(zeltest::readFile(ini.systemIni()).find("[S1]"), std::string::npos);
  EXPECT_EQ(zeltest::readFile(ini.userIni()).find("S1"), std::string::npos);
}

TEST(ConfigDsnSilent, BoundedValuesAreWrittenAsValidated) {
  struct Case {
    const char* given;
    // Just the values the case is about; the others that the add writes are not compared.
    std::map<std::string, std::string> written;
  };
  // CMT=9 and BLOCKSIZE=0 are not refused: they are written as 2 and 256, the same values an add
  // uses when nothing is given. DFT=6 is kept and brings its separator along. In the DBQ list the
  // leading comma stays, the blank after it and the empty entry go, and a blank parts the two
  // libraries.
  const std::vector<Case> cases = {
      {"CMT=9", {{"CommitMode", "2"}}},
      {"DFT=6", {{"DateFormat", "6"}, {"DateSeparator", "2"}}},
      {"BLOCKSIZE=0", {{"BlockSizeKB", "256"}}},
      {"DBQ=, LIBA,,LIBB", {{"DefaultLibraries", ",LIBA LIBB"}}},
      {"Description=My DS", {{"Description", "My DS"}}},
  };
  // The installer keeps the folder of its ini files for the process: one
  // set of files, one data source per case.
  zeltest::PrivateOdbcIni ini;
  int n = 0;
  for (const Case& c : cases) {
    // Gives B1, B2 and so on, so no case finds values left by the one before.
    std::string name = "B" + std::to_string(++n);
    ASSERT_TRUE(configure(ODBC_ADD_DSN, "DSN=" + name + ";SYSTEM=host1;" + c.given)) << c.given;
    std::map<std::string, std::string> values = dsnValues(name);
    // Inside this loop name is the value's name and hides the data source name declared above;
    // values was read before, so it still belongs to the right section.
    for (const auto& [name, value] : c.written) EXPECT_EQ(values[name], value) << c.given << ": " << name;
  }
}

TEST(ConfigDsnSilent, ConfigureChangesOnlyWhatItGivesAndKeepsTheRest) {
  // The section holds entries a silent add does not write, Packageexcel and SQLConnectPromptMode,
  // so the test can tell an update from a section written anew.
  zeltest::PrivateOdbcIni ini(
      "[T1]\nDriver = zelodbc\nSystem = host1\nBlockSizeKB = 128\nPackageexcel = QGPL/EXCEL(ORV),2,0,1,0,512;\n"
      "SQLConnectPromptMode = 1\nDateFormat = 1\n");
  ASSERT_TRUE(configure(ODBC_CONFIG_DSN, "DSN=T1;BLOCKSIZE=512")) << installerError();
  std::map<std::string, std::string> t1 = dsnValues("T1");
  EXPECT_EQ(t1["BlockSizeKB"], "512");
  EXPECT_EQ(t1["Driver"], "zelodbc");
  // An add without DFT would write 5, so the 1 shows that a configure does not fill in default
  // values.
  EXPECT_EQ(t1["DateFormat"], "1");
  // The whole text must survive, with its commas and the closing semicolon, although a semicolon
  // parts pairs in a request.
  EXPECT_EQ(t1["Packageexcel"], "QGPL/EXCEL(ORV),2,0,1,0,512;");
  EXPECT_EQ(t1["SQLConnectPromptMode"], "1");
}

// The section exists but has no Driver, so the configure has to write one. The System given in the
// request replaces host1.
TEST(ConfigDsnSilent, ConfigureOfASectionWithoutDriverIsAnAdd) {
  zeltest::PrivateOdbcIni ini("[T2]\nSystem = host1\n");
  ASSERT_TRUE(configure(ODBC_CONFIG_DSN, "DSN=T2;SYSTEM=host2")) << installerError();
  std::map<std::string, std::string> t2 = dsnValues("T2");
  EXPECT_EQ(t2["Driver"], "zelodbc");
  EXPECT_EQ(t2["System"], "host2");
}

// Two neighbouring sections, so a removal that ran past the end of the first would take host2 with
// it.
TEST(ConfigDsnSilent, RemoveTakesOnlyThatSection) {
  zeltest::PrivateOdbcIni ini("[T1]\nDriver = zelodbc\nSystem = host1\n\n[T2]\nDriver = zelodbc\nSystem = host2\n");
  ASSERT_TRUE(configure(ODBC_REMOVE_DSN, "DSN=T1")) << installerError();
  EXPECT_TRUE(dsnValues("T1").empty());
  EXPECT_EQ(dsnValues("T2")["System"], "host2");
}

// Every case must fail, give its own code and leave the file equal to the starting text. Since
// nothing may change, the cases can share one set of files.
TEST(ConfigDsnSilent, RefusedRequestsPostTheirErrorAndLeaveTheFileAlone) {
  const std::string before = "[T1]\nDriver = zelodbc\nSystem = host1\n";
  struct Case {
    const char* what;
    WORD request;
    const char* pairs;
    DWORD error;
  };
  // An add needs a SYSTEM, and a bracket or backslash in the name is refused with the same code as
  // a name that does not exist. BLOCKSIZE=5=6 has a second equals sign, which makes the list
  // malformed.
  const std::vector<Case> cases = {
      {"add without SYSTEM", ODBC_ADD_DSN, "DSN=N1", 11},
      {"add of a name with '['", ODBC_ADD_DSN, "DSN=a[b;SYSTEM=host1", 9},
      {"add of a name with '\\'", ODBC_ADD_DSN, "DSN=a\\b;SYSTEM=host1", 9},
      {"configure with a malformed list", ODBC_CONFIG_DSN, "DSN=T1;BLOCKSIZE=5=6", 8},
      {"remove of an unknown name", ODBC_REMOVE_DSN, "DSN=NOPE", 9},
  };
  zeltest::PrivateOdbcIni ini(before);
  for (const Case& c : cases) {
    EXPECT_FALSE(configure(c.request, c.pairs)) << c.what;
    // Read directly after the refused call, before other installer work can replace the error.
    EXPECT_EQ(installerError(), c.error) << c.what;
    EXPECT_EQ(zeltest::readFile(ini.systemIni()), before) << c.what;
  }
}

TEST(ConfigDsnSilent, DirectCallsTheInstallerNeverMakes) {
  const std::string before = "[T1]\nDriver = zelodbc\nSystem = host1\n";
  zeltest::PrivateOdbcIni ini(before);
  // The driver is loaded as a plain library, and configDsn points into it, so lib has to live as
  // long as the calls below.
  zeltest::DriverLib lib(zeltest::driverPath());
  setuptest::ConfigDsnFn configDsn = setuptest::configDsnExport(lib);
  std::string list = setuptest::attributes("DSN=T1;SYSTEM=host9");
  // The list itself is well formed, so the system request is the one thing left to refuse.
  EXPECT_FALSE(configDsn(nullptr, ODBC_ADD_SYS_DSN, "zelodbc", list.c_str()));
  EXPECT_EQ(installerError(), 5u);
  // No attribute list counts as one without a system name: code 11, as for an add that gives just
  // a DSN. The remove below likewise gets the 9 of an unknown name.
  EXPECT_FALSE(configDsn(nullptr, ODBC_ADD_DSN, "zelodbc", nullptr));
  EXPECT_EQ(installerError(), 11u);
  EXPECT_FALSE(configDsn(nullptr, ODBC_REMOVE_DSN, "zelodbc", nullptr));
  EXPECT_EQ(installerError(), 9u);
  EXPECT_EQ(zeltest::readFile(ini.systemIni()), before);
  // One attribute may carry several pairs.
  const char joined[] = "DSN=J1;SYSTEM=host7\0";
  // The \0 written in joined and the literal's own terminator together make the double null that
  // ends an attribute list. Within the single attribute the semicolon parts the pairs.
  EXPECT_TRUE(configDsn(nullptr, ODBC_ADD_DSN, "zelodbc", joined)) << installerError();
  EXPECT_EQ(dsnValues("J1")["System"], "host7");
}

// A configure refuses the same kind of list with error 8, but an add keeps what it read before the
// faulty pair. CMT=1 differs from the filled-in value 2, so it shows that the earlier pairs were
// really used.
TEST(ConfigDsnSilent, AnAddWithAMalformedListGoesOnWithThePairsBeforeTheFault) {
  zeltest::PrivateOdbcIni ini;
  ASSERT_TRUE(configure(ODBC_ADD_DSN, "DSN=M1;SYSTEM=host1;CMT=1;BLOCKSIZE=5=6")) << installerError();
  EXPECT_EQ(dsnValues("M1")["CommitMode"], "1");
}

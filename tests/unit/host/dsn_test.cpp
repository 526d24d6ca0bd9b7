// Data source values through the installer library: reading one value,
// writing a data source, and which odbc.ini holds a data source.
#include <gtest/gtest.h>

#include <cctype>
#include <string>
#include <vector>

#include "api/odbcapi.h"
#include "core/handletable.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "platform/installer.h"
#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace {

const char kSystemIni[] =
    "[sys]\n"
    "Driver = zelodbc\n"
    "System = sysbox\n"
    "Description =\n"
    "UserID = abcdefghijklmnop\n"
    "LanguageID = \xC3\xA9\xC3\xA9\xC3\xA9\xC3\xA9\n"
    "\n"
    "[both]\n"
    "System = fromsystem\n";

const char kUserIni[] =
    "[usr]\n"
    "Driver = zelodbc\n"
    "System = userbox\n"
    "\n"
    "[both]\n"
    "System = fromuser\n";

CONNECT_OPTIONS& named(CONNECT_OPTIONS& options, const char* dsn) {
  options.field(kRowDsn).assign(dsn);
  return options;
}

TEST(ReadOptionFromDsn, AbsentEmptyAndOverlongValues) {
  zeltest::InstallerIniFiles ini(kSystemIni, kUserIni);
  struct Case {
    const char* dsn;
    size_t row;
    const char* text;
    bool fromDsn;
  };
  const Case cases[] = {
      {"sys", kRowSystem, "sysbox", true},
      {"usr", kRowSystem, "userbox", true},
      {"sys", kRowDatabase, "", false},    // absent
      {"sys", kRowDescription, "", true},  // present and empty
      {"sys", kRowUid, "abcdefghij", true},  // cut to its 10 characters
      {"sys", kRowLanguageId, "\xC3\xA9\xC3\xA9\xC3\xA9", true},  // 3 characters, whole
      {"both", kRowSystem, "fromuser", true},  // the user's section hides the machine's
      {"nowhere", kRowSystem, "", false},
  };
  for (const Case& c : cases) {
    CONNECT_OPTIONS options;
    BoundedStr& field = readOptionFromDsn(named(options, c.dsn), c.row);
    EXPECT_EQ(&field, &options.field(c.row));
    EXPECT_EQ(field.view(), c.text) << c.dsn << " row " << c.row;
    EXPECT_EQ(options.fromDsn[c.row] != 0, c.fromDsn) << c.dsn << " row " << c.row;
  }
}

TEST(DataSourceScope, UserFileFirstThenSystemFile) {
  zeltest::InstallerIniFiles ini(kSystemIni, kUserIni);
  EXPECT_EQ(dataSourceScope("sys"), DsnScope::System);
  EXPECT_EQ(dataSourceScope("usr"), DsnScope::User);
  EXPECT_EQ(dataSourceScope("both"), DsnScope::User);
  EXPECT_EQ(dataSourceScope("nowhere"), DsnScope::None);
  EXPECT_EQ(dataSourceScope(""), DsnScope::None);
  uint16_t mode = 99;
  ASSERT_TRUE(installerService().getConfigMode(&mode));
  EXPECT_EQ(mode, kConfigBothDsn) << "the configuration mode is restored";
}

TEST(Installer, DataSourceSectionsAndConfigurationMode) {
  zeltest::InstallerIniFiles ini("");
  InstallerService& installer = installerService();
  EXPECT_TRUE(installer.validDsn("my dsn"));
  EXPECT_FALSE(installer.validDsn("bad[name"));

  ASSERT_TRUE(installer.setConfigMode(kConfigSystemDsn));
  uint16_t mode = 0;
  ASSERT_TRUE(installer.getConfigMode(&mode));
  EXPECT_EQ(mode, kConfigSystemDsn);
  EXPECT_TRUE(installer.writeDsnToIni("added", "zelodbc"));
  EXPECT_EQ(dataSourceScope("added"), DsnScope::System);
  EXPECT_NE(ini.readSystem().find("[added]"), std::string::npos);
  EXPECT_TRUE(installer.removeDsnFromIni("added"));
  EXPECT_EQ(ini.readSystem().find("[added]"), std::string::npos);
  ASSERT_TRUE(installer.setConfigMode(kConfigBothDsn));
  EXPECT_EQ(installer.postInstallerError(1, "general installer error"), 0);

  // Written into the user's file, a value stands beside the user data
  // source's other values.
  ini.rewrite("", "[mine]\nDriver = zelodbc\n");
  EXPECT_TRUE(writeProfileStringInScope(DsnScope::User, "mine", "Naming", "1"));
  EXPECT_NE(ini.readUser().find("Naming=1"), std::string::npos);
  EXPECT_FALSE(writeProfileStringInScope(DsnScope::None, "mine", "Naming", "1"));
}

TEST(WriteDsnOptions, WritesTheDataSourceRowsOnly) {
  zeltest::InstallerIniFiles ini("[new]\nDriver = zelodbc\nRecordBlocking = 1\nAlwaysScrollable = 1\n");
  CONNECT_OPTIONS options;
  std::string text = "DSN=new;SYSTEM=box;PWD=S3cr3t;NEWPWD=N3w;CLIENTUSERID=cu;NAM=1;TST=1;ConvertLiterals=1";
  ASSERT_EQ(parseConnectString(options, text.data(), text.size()), 0u);
  options.readAndValidate();
  ASSERT_TRUE(installerService().setConfigMode(kConfigSystemDsn));
  EXPECT_TRUE(writeDsnOptions(options));
  ASSERT_TRUE(installerService().setConfigMode(kConfigBothDsn));

  std::string file = ini.readSystem();
  for (const char* entry : {"System=box", "Naming=1", "TimestampFormat=1", "BlockSizeKB=256", "Debug=0",
                            "QueryTimeout=1", "DefaultPkgLibrary=QGPL", "QueryStorageLimit=-1"})
    EXPECT_NE(file.find(entry), std::string::npos) << entry << "\n" << file;
  for (const char* entry : {"S3cr3t", "N3w", "Password", "CLIENTUSERID", "ConvertLiterals", "TST",
                            "RecordBlocking", "AlwaysScrollable"})
    EXPECT_EQ(file.find(entry), std::string::npos) << entry << "\n" << file;
  EXPECT_EQ(ini.readUser(), "");
}

// Records the writes and refuses one entry.
class RefusingInstaller : public InstallerService {
 public:
  explicit RefusingInstaller(std::string refused) : refused_(std::move(refused)) {}
  bool writePrivateProfileString(const char*, const char* entry, const char* text, const char*) override {
    entries.push_back(std::string(entry) + (text ? "" : " (deleted)"));
    return entry != refused_;
  }
  std::vector<std::string> entries;

 private:
  std::string refused_;
};

TEST(WriteDsnOptions, StopsAtTheFirstRefusedValue) {
  CONNECT_OPTIONS options;
  named(options, "d");
  RefusingInstaller installer("DateFormat");
  setInstallerService(&installer);
  bool written = writeDsnOptions(options);
  setInstallerService(nullptr);
  EXPECT_FALSE(written);
  const std::vector<std::string> expected = {"System", "UserID", "DefaultLibraries", "DefaultPkgLibrary",
                                             "TranslationDLL", "LanguageID", "SortTable", "DefaultPackage",
                                             "QAQQINILibrary", "Database", "SQDiagCode", "QueryStorageLimit",
                                             "Description", "CommitMode", "Naming", "DateFormat"};
  EXPECT_EQ(installer.entries, expected);

  RefusingInstaller accepting("none");
  setInstallerService(&accepting);
  EXPECT_TRUE(writeDsnOptions(options));
  setInstallerService(nullptr);
  ASSERT_GE(accepting.entries.size(), 2u);
  EXPECT_EQ(accepting.entries[accepting.entries.size() - 2], "RecordBlocking (deleted)");
  EXPECT_EQ(accepting.entries.back(), "AlwaysScrollable (deleted)");
  EXPECT_EQ(accepting.entries[accepting.entries.size() - 3], "Debug");
}

// The copy answers as the installer's own reads do: names without regard
// to case, the first of two entries, the user's section before the
// machine's, empty values present, long lists of names whole.
TEST(DataSourceSection, EntriesAsTheInstallerAnswersThem) {
  std::string many = "[many]\n";
  // Names of 240 bytes: a list longer than the first room asked for.
  auto longName = [](int i) { return ("LongEntryName" + std::to_string(i) + std::string(227, 'x')).substr(0, 240); };
  for (int i = 0; i < 100; ++i) many += longName(i) + " = v" + std::to_string(i) + "\n";
  std::string first = longName(0), last = longName(99);
  for (char& ch : first) ch = static_cast<char>(std::tolower(static_cast<unsigned char>(ch)));
  zeltest::InstallerIniFiles ini(std::string(kSystemIni) + "\n[dup]\nNaming = 1\nnaming = 2\n\n" + many, kUserIni);
  struct Case {
    const char* dsn;
    const char* name;
    const char* value;  // null: absent
  };
  const Case cases[] = {
      {"sys", "SYSTEM", "sysbox"},   {"sys", "system", "sysbox"},     {"sys", "Description", ""},
      {"sys", "Database", nullptr},  {"both", "System", "fromuser"},  {"nowhere", "System", nullptr},
      {"many", first.c_str(), "v0"},  {"many", last.c_str(), "v99"},
      {"dup", "NAMING", "1"},
  };
  for (const Case& c : cases) {
    DataSourceSection section;
    section.read(c.dsn);
    EXPECT_TRUE(section.holds(c.dsn));
    const std::string* value = section.find(c.name);
    if (!c.value) {
      EXPECT_EQ(value, nullptr) << c.dsn << " " << c.name;
    } else {
      ASSERT_NE(value, nullptr) << c.dsn << " " << c.name;
      EXPECT_EQ(*value, c.value) << c.dsn << " " << c.name;
    }
  }
  DataSourceSection both;
  both.read("both");
  EXPECT_FALSE(both.holds("sys"));
  both.clear();
  EXPECT_FALSE(both.holds("both"));
}

// Counts the reads of the installer library and passes them on.
class CountingReads : public InstallerService {
 public:
  int getPrivateProfileString(const char* section, const char* entry, const char* defaultText, char* buffer,
                              int size, const char* file) override {
    ++reads;
    return InstallerService::getPrivateProfileString(section, entry, defaultText, buffer, size, file);
  }
  int reads = 0;
};

// A connect through a data source reads its section once: the names of its
// entries, then the value of each; every option, the prompt mode and the
// per-application package value are answered from that copy.
TEST(DataSourceSection, AConnectReadsTheSectionOnce) {
  zeltest::HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  const std::string section = "[counted]\nDriver = zelodbc\nSystem = 127.0.0.1:" + std::to_string(sim.port()) +
                              "\nNaming = 1\nDefaultLibraries = LIBA, LIBB\nSQLConnectPromptMode = 1\n";
  zeltest::InstallerIniFiles ini(section);
  SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
  odbcapi::allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
  odbcapi::allocHandle(SQL_HANDLE_DBC, env, &dbc);
  // The first connect of the application writes its package value into
  // the data source; the second reads it back with the other values.
  std::u16string dsn = u"counted", user = u"TESTUSER", password = u"test-pass-1";
  for (int entries : {5, 6}) {
    CountingReads installer;
    setInstallerService(&installer);
    SQLRETURN rc = SQLConnectW(dbc, (SQLWCHAR*)dsn.c_str(), SQL_NTS, (SQLWCHAR*)user.c_str(), SQL_NTS,
                               (SQLWCHAR*)password.c_str(), SQL_NTS);
    setInstallerService(nullptr);
    ASSERT_EQ(rc, SQL_SUCCESS);
    auto& conn = *static_cast<CONNECT_INFO*>(handleTable().peekHandle(reinterpret_cast<uintptr_t>(dbc)).object);
    EXPECT_EQ(conn.options.naming, 1u);
    EXPECT_EQ(conn.defaultLibraries.view(), "LIBA LIBB");
    EXPECT_EQ(conn.promptingAllowed, 0);
    // On the first connect the package value is repaired, which asks which
    // file holds the data source (a read of each file's section).
    EXPECT_EQ(installer.reads, 1 + entries + (entries == 5 ? 2 : 0)) << entries << " entries";
    EXPECT_EQ(odbcapi::disconnect(dbc), SQL_SUCCESS);
  }
  odbcapi::freeHandle(SQL_HANDLE_DBC, dbc);
  odbcapi::freeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

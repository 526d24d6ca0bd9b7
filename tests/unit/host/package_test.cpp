// SQL package names and the per-application package settings: the suffix,
// the name, and the repair and write-back of a stored value in the odbc.ini
// that holds the data source.
#include <gtest/gtest.h>

#include <cstring>
#include <memory>
#include <string>

#include "core/globals.h"
#include "core/objects.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "host/odbcconn.h"
#include "host/odbcpkg.h"
#include "platform/installer.h"
#include "tests/support/testenv.h"

namespace {

// The expected suffixes fit a 36-symbol alphabet, A to Z and then 0 to 9, where each symbol packs
// one or more options. The second is commit mode times 8 plus date format: 2 * 8 + 5 = 21 is V.
// The third adds 8 for system naming to the date separator: 1 + 8 = 9 is J. The fourth is time
// format times 4 plus time separator: 4 * 4 + 3 = 19 is T. Commit mode 4 would reach 4 * 8 + 5 =
// 37, past the last symbol, so it is folded into a lower commit value and separator 6 or 7.
TEST(PackageSuffix, EncodesTheFormatOptions) {
  struct Case {
    const char* what;
    uint16_t commit, dateSeparator, dateFormat, decimal, naming, timeFormat, timeSeparator, hex;
    uint8_t level;
    uint16_t unicodeMode;
    const char* suffix;
  };
  // In the reversed alphabet symbol n becomes 35 - n, so AVBA (0, 21, 1, 0) turns into 35, 14, 34,
  // 35, which reads 9O89.
  const Case cases[] = {
      {"defaults", 2, 1, 5, 0, 0, 0, 0, 0, 53, 0, "AVBA"},
      {"system naming", 2, 1, 5, 0, 1, 0, 0, 0, 53, 0, "AVJA"},
      {"every position", 2, 1, 5, 1, 1, 4, 3, 1, 53, 0, "BVZT"},
      {"commit 4 with separator 3: commit 1, separator 7", 4, 3, 5, 0, 0, 0, 0, 0, 53, 0, "ANHA"},
      {"commit 4 with separator 0: commit 0, separator 6", 4, 0, 5, 0, 0, 0, 0, 0, 53, 0, "AFGA"},
      {"Unicode SQL from level 51 reverses the alphabet", 2, 1, 5, 0, 0, 0, 0, 0, 51, 1, "9O89"},
      {"Unicode SQL below level 51 does not", 2, 1, 5, 0, 0, 0, 0, 0, 50, 1, "AVBA"},
  };
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn(&env);
  for (const Case& c : cases) {
    // One connection serves all the rows, so each row must set every option of the table again or
    // it would inherit values from the row before.
    conn.options.commitMode = c.commit;
    conn.options.dateSeparator = c.dateSeparator;
    conn.options.dateFormat = c.dateFormat;
    conn.options.decimal = c.decimal;
    conn.options.naming = c.naming;
    conn.options.timeFormat = c.timeFormat;
    conn.options.timeSeparator = c.timeSeparator;
    conn.options.hexParserOpt = c.hex;
    conn.serverLevel = c.level;
    conn.unicodeMode = c.unicodeMode;
    // The text starts out as PK to show that the suffix is appended to what is already there and
    // does not replace it.
    BoundedString<10> text("PK");
    packageSuffix(conn, text);
    EXPECT_EQ(text.view(), std::string("PK") + c.suffix) << c.what;
  }
}

// A name is cut to six characters because the suffix adds four more. The two flags are set
// beforehand to show that a new name clears them: they described the old name, and a stale
// suffixApplied would leave the new one without its suffix.
TEST(SetPackageName, UpperCasedNameOfSixCharacters) {
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn(&env);
  PACKAGE_SETTINGS& s = conn.package;
  s.suffixApplied = 1;
  s.created = 1;
  setPackageName(s, PackagePart::Name, "abcdefghi", 9, conn, false);
  EXPECT_EQ(s.name.view(), "ABCDEF");
  EXPECT_TRUE(s.nameSet);
  EXPECT_FALSE(s.suffixApplied);
  EXPECT_FALSE(s.created);
  // The length is only an upper limit: a zero byte ends the text after 5 of the 8 characters here,
  // while in the next call the length 5 ends it before its terminator.
  setPackageName(s, PackagePart::Library, "mylib\0xx", 8, conn, false);
  EXPECT_EQ(s.library.view(), "MYLIB");
  EXPECT_FALSE(s.librarySet) << "only an explicit library is marked";
  setPackageName(s, PackagePart::Library, "otherlibrary", 5, conn, true);
  EXPECT_EQ(s.library.view(), "OTHER");
  EXPECT_TRUE(s.librarySet);
}

TEST(ScanPackageValue, ReadsAsTheScanFormatDoes) {
  struct Case {
    const char* text;
    size_t nameWidth, partWidth;
    int count;
    const char* library;
    const char* name;
    const char* part;
    uint32_t numbers[5];
  };
  // The count is the number of fields converted, eight at most: library, name, part and five
  // numbers. A field longer than its width stops the scan at the next literal: DEFAULT read with
  // width 6 leaves a T where the parenthesis should be, so the count is 2. Numbers may have blanks
  // or a sign before them; -1 becomes 4294967295, and 99999999999 is held at that same value.
  const Case cases[] = {
      {"QGPL/MYPKG(AVBA),2,0,1,0,512", 6, 4, 8, "QGPL", "MYPKG", "AVBA", {2, 0, 1, 0, 512}},
      {"A/DEFAULT(ORV),2,0,1,0,512", 7, 3, 8, "A", "DEFAULT", "ORV", {2, 0, 1, 0, 512}},
      {"A/DEFAULT(ORV),2,0,1,0,512", 6, 4, 2, "A", "DEFAUL", "", {9, 9, 9, 9, 9}},
      {"QGPL/MYPKG(AVBA),1,1,2", 6, 4, 6, "QGPL", "MYPKG", "AVBA", {1, 1, 2, 9, 9}},
      {"LONGLIBRARY1/X(A),1", 6, 4, 1, "LONGLIBRAR", "", "", {9, 9, 9, 9, 9}},
      {"\"MY$LIB\"/X_1(A),-1, 7,+3,99999999999,0", 6, 4, 8, "\"MY$LIB\"", "X_1", "A",
       {4294967295u, 7, 3, 4294967295u, 0}},
      {"QGPL/MY-PKG(A),1", 6, 4, 2, "QGPL", "MY", "", {9, 9, 9, 9, 9}},
      {"QGPL/P(ABCDE),1", 6, 4, 3, "QGPL", "P", "ABCD", {9, 9, 9, 9, 9}},
      {"QGPL/P(A),x", 6, 4, 3, "QGPL", "P", "A", {9, 9, 9, 9, 9}},
      {"", 6, 4, 0, "", "", "", {9, 9, 9, 9, 9}},
  };
  for (const Case& c : cases) {
    PackageValueParts parts;
    // The 9 marks numbers the scan never reached, which must keep their old value; a zero could
    // not be told from a zero that was read.
    for (uint32_t& n : parts.numbers) n = 9;
    EXPECT_EQ(scanPackageValue(c.text, c.nameWidth, c.partWidth, parts), c.count) << c.text;
    EXPECT_STREQ(parts.library, c.library) << c.text;
    EXPECT_STREQ(parts.name, c.name) << c.text;
    EXPECT_STREQ(parts.part, c.part) << c.text;
    for (int i = 0; i < 5; ++i) EXPECT_EQ(parts.numbers[i], c.numbers[i]) << c.text << " number " << i;
  }
}

// Counts the writes of the installer library.
class CountingInstaller : public InstallerService {
 public:
  // The call is passed on, so the files really change. The count also reveals a rewrite of an
  // identical value, which comparing file contents would miss.
  bool writePrivateProfileString(const char* section, const char* entry, const char* text,
                                 const char* file) override {
    ++writes;
    return InstallerService::writePrivateProfileString(section, entry, text, file);
  }
  int writes = 0;
};

// The section is the last one in the text, so a line appended by a test falls into it. Naming = 1
// is what gives these tests a suffix with J where the defaults have B.
const char kSystemIni[] =
    "[sysdsn]\n"
    "Driver = zelodbc\n"
    "System = sysbox\n"
    "Naming = 1\n";
const char kUserIni[] =
    "[usrdsn]\n"
    "Driver = zelodbc\n"
    "System = userbox\n"
    "Naming = 1\n";

class PerApplicationPackage : public ::testing::Test {
 protected:
  // The entry name and the default package name both depend on the name of the running test
  // program, so they are computed and not written out in the expectations.
  PerApplicationPackage() {
    BoundedString<40> exe;
    getExeNameShort(exe);
    valueName = "Package" + std::string(exe.view());
    defaultName = std::string(exe.view()).substr(0, 6);
    setInstallerService(&installer);
  }
  // The installer is a member of the fixture, so it is unregistered here before it is destroyed.
  ~PerApplicationPackage() override {
    setInstallerService(nullptr);
    release();
  }

  // A connect attempt up to the server attributes: options parsed and
  // validated, the connection's fields set from them.
  CONNECT_INFO& connect(const std::string& text) {
    // The previous attempt is freed first, so a reference to its connection or package settings is
    // dead once connect is called again.
    release();
    conn = std::make_unique<CONNECT_INFO>(&env);
    conn->connectOptions = new CONNECT_OPTIONS;
    EXPECT_EQ(parseConnectString(*conn->connectOptions, text.data(), text.size()), 0u);
    conn->connectOptions->readAndValidate();
    applyPostDefaults(*conn->connectOptions, *conn);
    return *conn;
  }
  // The fixture owns the options record. The pointer is cleared before the connection is
  // destroyed, so that its destructor does not find a freed record.
  void release() {
    if (conn) delete conn->connectOptions;
    if (conn) conn->connectOptions = nullptr;
    conn.reset();
  }
  // Searches the whole file, not one section, and returns an empty string both for a missing entry
  // and for one without text.
  std::string stored(const std::string& file) {
    size_t at = file.find(valueName + "=");
    if (at == std::string::npos) return {};
    size_t start = at + valueName.size() + 1;
    // If no line end follows, find returns npos and the huge length makes substr take the rest of
    // the file.
    return file.substr(start, file.find('\n', start) - start);
  }

  zeltest::InstallerIniFiles ini{kSystemIni, kUserIni};
  CountingInstaller installer;
  ENVIRONMENT_INFO env;
  std::unique_ptr<CONNECT_INFO> conn;
  std::string valueName;
  std::string defaultName;
};

TEST_F(PerApplicationPackage, FirstConnectWritesBesideTheSystemDataSourceSecondReadsBack) {
  CONNECT_INFO& connection = connect("DSN=sysdsn");
  PACKAGE_SETTINGS& s = loadPackageSettings(connection.package, connection);
  EXPECT_EQ(installer.writes, 1);
  // Library, name and suffix come from the defaults and the connection's options, and the five
  // numbers are those of the default package text.
  const std::string value = "QGPL/" + defaultName + "(AVJA),2,0,1,0,512";
  EXPECT_EQ(stored(ini.readSystem()), value);
  EXPECT_EQ(ini.readUser().find("sysdsn"), std::string::npos) << "no user section hides the data source";
  EXPECT_EQ(s.library.view(), "QGPL");
  EXPECT_EQ(s.name.view(), defaultName + "AVJA");
  EXPECT_EQ(s.suffix.view(), "AVJA");
  EXPECT_TRUE(s.suffixApplied);
  EXPECT_EQ(s.usage, 2u);
  EXPECT_EQ(s.sendSize, 0u);
  EXPECT_EQ(s.errorAction, 1u);
  EXPECT_EQ(s.download, 0u);
  EXPECT_EQ(s.size, 512u);

  // The system data source keeps every setting after the write-back.
  CONNECT_OPTIONS again;
  // The lookup needs just the data source name in the record; nothing has to be parsed or
  // validated first.
  again.field(kRowDsn).assign("sysdsn");
  EXPECT_EQ(readOptionFromDsn(again, kRowSystem).view(), "sysbox");
  EXPECT_EQ(readOptionFromDsn(again, kRowNaming).view(), "1");

  // The next connect with the same settings reads the value and writes
  // nothing.
  installer.writes = 0;
  // From here on the first connection and its settings no longer exist; only the second pair may
  // be used.
  CONNECT_INFO& second = connect("DSN=sysdsn");
  PACKAGE_SETTINGS& next = loadPackageSettings(second.package, second);
  EXPECT_EQ(installer.writes, 0);
  EXPECT_EQ(next.name.view(), defaultName + "AVJA");
  EXPECT_EQ(next.size, 512u);
}

TEST_F(PerApplicationPackage, AUserDataSourceKeepsItsValueInTheUserFile) {
  CONNECT_INFO& connection = connect("DSN=usrdsn");
  loadPackageSettings(connection.package, connection);
  EXPECT_EQ(installer.writes, 1);
  EXPECT_EQ(stored(ini.readUser()), "QGPL/" + defaultName + "(AVJA),2,0,1,0,512");
  EXPECT_EQ(ini.readSystem(), kSystemIni);
}

// With no section to hold the value nothing is stored, yet the settings in memory are complete.
// Naming stays at its default 0, hence B in the suffix.
TEST_F(PerApplicationPackage, NoDataSourceFileNothingWritten) {
  CONNECT_INFO& connection = connect("DSN=nowhere;SYSTEM=box");
  PACKAGE_SETTINGS& s = loadPackageSettings(connection.package, connection);
  EXPECT_EQ(installer.writes, 0);
  EXPECT_EQ(stored(ini.readSystem()), "");
  EXPECT_EQ(stored(ini.readUser()), "");
  EXPECT_EQ(s.name.view(), defaultName + "AVBA");
}

TEST_F(PerApplicationPackage, StoredValuesRepairedAndWrittenBack) {
  struct Case {
    const char* storedValue;
    const char* written;  // null: valid, nothing written; %D stands for the default name
    const char* name;     // without the suffix
    uint32_t size;
  };
  // A missing number counts as 0, which the first four accept, while a size of 0 becomes 512; so
  // "1,1,2" is completed with 0 and 512. An out-of-range number gets its default instead: 7 as the
  // first becomes 2. A wrong suffix alone also causes a write but keeps the rest. Lower case is
  // valid: the file keeps it, and only the name in memory is upper-cased. For "garbage" the scan
  // yields just a library.
  const Case cases[] = {
      {"QGPL/MYPKG(AVJA),7,0,1,5,512", "QGPL/MYPKG(AVJA),2,0,1,0,512", "MYPKG", 512},
      {"MYLIB/MYPKG(AVJA),1,1,2", "MYLIB/MYPKG(AVJA),1,1,2,0,512", "MYPKG", 512},
      {"MYLIB/MYPKG(AVJA),1,1,2,1,1024", nullptr, "MYPKG", 1024},
      {"mylib/mypkg(avja),1,0,1,0,512", nullptr, "MYPKG", 512},
      {"MYLIB/MYPKG(ZZZZ),1,1,2,1,1024", "MYLIB/MYPKG(AVJA),1,1,2,1,1024", "MYPKG", 1024},
      {"QGPL/X(AVJA),3,2,3,2,0", "QGPL/X(AVJA),2,0,1,0,512", "X", 512},
      {"garbage", "GARBAGE/%D(AVJA),0,0,0,0,512", "%D", 512},
  };
  auto expand = [this](std::string text) {
    size_t at = text.find("%D");
    if (at != std::string::npos) text.replace(at, 2, defaultName);
    return text;
  };
  for (const Case& c : cases) {
    // The file is reset for each row, since the row before may have written its repaired value
    // into it.
    ini.rewrite(std::string(kSystemIni) + valueName + "=" + c.storedValue + "\n", kUserIni);
    installer.writes = 0;
    CONNECT_INFO& connection = connect("DSN=sysdsn");
    PACKAGE_SETTINGS& s = loadPackageSettings(connection.package, connection);
    EXPECT_EQ(installer.writes, c.written ? 1 : 0) << c.storedValue;
    EXPECT_EQ(stored(ini.readSystem()), expand(c.written ? c.written : c.storedValue)) << c.storedValue;
    EXPECT_EQ(s.name.view(), expand(c.name) + "AVJA") << c.storedValue;
    EXPECT_EQ(s.size, c.size) << c.storedValue;
    EXPECT_EQ(stored(ini.readUser()), "");
  }
}

// Only the five numbers of PKG are used. Its library, name and suffix are ignored in favour of
// QGPL, the default name and the computed suffix, and the valid stored value is overwritten.
TEST_F(PerApplicationPackage, PackageOnTheConnectionStringIsNotReadButWrittenBack) {
  ini.rewrite(std::string(kSystemIni) + valueName + "=MYLIB/MYPKG(AVJA),1,1,2,1,1024\n", kUserIni);
  CONNECT_INFO& connection = connect("DSN=sysdsn;PKG=OTHER/NAME(XYZ),0,1,1,1,2048");
  PACKAGE_SETTINGS& s = loadPackageSettings(connection.package, connection);
  EXPECT_EQ(stored(ini.readSystem()), "QGPL/" + defaultName + "(AVJA),0,1,1,1,2048");
  EXPECT_EQ(s.library.view(), "QGPL");
  EXPECT_EQ(s.usage, 0u);
  EXPECT_EQ(s.size, 2048u);
}

TEST_F(PerApplicationPackage, ExplicitNamesAreCutAndCleanedThenWritten) {
  struct Case {
    const char* given;
    const char* name;
  };
  // A leading underscore becomes Z, a character not allowed in a name becomes an underscore, and
  // the two bytes of one UTF-8 character give a single underscore.
  const Case cases[] = {{"ABCDEFGHI", "ABCDEF"}, {"_a-b", "ZA_B"}, {"p\xC3\xA9q", "P_Q"}};
  for (const Case& c : cases) {
    CONNECT_INFO& connection = connect("DSN=sysdsn");
    // The name must be set between connect and load. The file is not reset in this loop, so from
    // the second row on a stored name from the row before is present and must lose to the explicit
    // one.
    setPackageName(connection.package, PackagePart::Name, c.given, std::strlen(c.given), connection, true);
    loadPackageSettings(connection.package, connection);
    EXPECT_EQ(stored(ini.readSystem()), std::string("QGPL/") + c.name + "(AVJA),2,0,1,0,512") << c.given;
    EXPECT_EQ(connection.package.name.view(), std::string(c.name) + "AVJA") << c.given;
    // A later load of the same connection keeps the explicit name and its
    // one suffix.
    loadPackageSettings(connection.package, connection);
    EXPECT_EQ(connection.package.name.view(), std::string(c.name) + "AVJA") << c.given;
  }
}

TEST_F(PerApplicationPackage, ConnectedNameGetsItsSuffixOnce) {
  CONNECT_INFO& connection = connect("DSN=sysdsn");
  // Brings the connection into its state after sign-on, when the options record is gone; the
  // options already copied to the connection still supply the suffix.
  delete connection.connectOptions;
  connection.connectOptions = nullptr;
  connection.connectState = kConnConnected;
  installer.writes = 0;
  setPackageName(connection.package, PackagePart::Name, "newpkg", 6, connection, true);
  loadPackageSettings(connection.package, connection);
  loadPackageSettings(connection.package, connection);
  EXPECT_EQ(connection.package.name.view(), "NEWPKGAVJA");
  EXPECT_EQ(installer.writes, 0);

  // A commit mode change makes the suffix again.
  connection.options.commitMode = 1;
  // The old suffix is replaced, not extended: commit mode 1 gives 1 * 8 + 5 = 13, which is N in
  // place of V.
  applyPackageSuffix(connection.package, connection);
  EXPECT_EQ(connection.package.name.view(), "NEWPKGANJA");
  EXPECT_EQ(connection.package.suffix.view(), "ANJA");
}

}  // namespace

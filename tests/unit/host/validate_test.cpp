// Validation of a connect attempt's options against the table's bounds and
// defaults, the settings derived from them, and how they reach the
// connection before and after sign-on.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/globals.h"
#include "core/objects.h"
#include "host/connoptions.h"
#include "host/odbcconn.h"
#include "host/odbchostset.h"
#include "statement/stmtinfo.h"
#include "tests/support/testenv.h"

namespace {

// Each section serves certain rows below. [dsys] has a user ID but no Signon entry, so the ID must
// not be taken, while [dlimit] sets Signon = 1. Its block size is 2 to the power of 32 plus 2,
// which would wrap to 2 if it were cut to 32 bits. [dempty] has an entry without text, which
// differs from a missing one.
const char kSystemIni[] =
    "[dsys]\n"
    "Driver = zelodbc\n"
    "System = sysbox\n"
    "Naming = 1\n"
    "TimestampFormat = 0\n"
    "Password = S3cr3t\n"
    "UserID = dsnuser\n"
    "QueryStorageLimit = 1000\n"
    "AlwaysScrollable = 1\n"
    "CommitMode = abc\n"
    "DefaultLibraries = , LIBA,,LIBB\n"
    "\n"
    "[dlimit]\n"
    "QueryStorageLimit = 99999999999\n"
    "Signon = 1\n"
    "UserID = dsnuser\n"
    "BlockSizeKB = 4294967298\n"
    "\n"
    "[dempty]\n"
    "QueryStorageLimit =\n"
    "SortSequence = 3\n";

// The flag is true when validation replaced a value with a different one, and false when it merely
// filled in a default for an absent option.
struct Expect {
  size_t row;
  std::string text;
  bool changed;
};

// The two row lists check where a value came from, which the text alone cannot show. A row in
// neither list is not checked for its source.
struct ValidateCase {
  const char* what;
  std::string connectString;
  std::vector<Expect> expect;
  std::vector<size_t> fromDsn;
  std::vector<size_t> notFromDsn;
};

TEST(ReadAndValidate, BoundsDefaultsAndDataSourceValues) {
  zeltest::InstallerIniFiles ini(kSystemIni);
  // Bounds are compared as unsigned 32-bit numbers, so -1 counts as 4294967295. Larger numbers are
  // rejected before any wrap: 4294967303 would otherwise become 7. Text without digits reads as 0
  // and, if 0 is within bounds, is kept as written. Some options depend on others, such as the
  // separator on the date format, or block fetch on scrollable cursors; a value derived this way
  // is marked changed and not as read from the data source.
  const ValidateCase cases[] = {
      {"out of bounds becomes the default, marked", "SYSTEM=s;CMT=9", {{kRowCommitMode, "2", true}}, {}, {}},
      {"compared unsigned: -1 is above every bound", "SYSTEM=s;CMT=-1", {{kRowCommitMode, "2", true}}, {}, {}},
      {"inside the bounds stays", "SYSTEM=s;BLOCKSIZE=512", {{kRowBlockSizeKb, "512", false}}, {}, {}},
      {"below the minimum", "SYSTEM=s;BLOCKSIZE=0", {{kRowBlockSizeKb, "256", true}}, {}, {}},
      {"text without digits passes as 0 and stays", "SYSTEM=s;NAM=abc", {{kRowNaming, "abc", false}}, {}, {}},
      {"absent becomes the default, unmarked", "SYSTEM=s", {{kRowBlockSizeKb, "256", false}, {kRowDebug, "0", false}},
       {}, {}},
      {"no upper bound", "SYSTEM=s;DEBUG=4294967295", {{kRowDebug, "4294967295", false}}, {}, {}},
      {"beyond 32 bits is invalid, not wrapped to 7", "SYSTEM=s;DATETIMETOCHAR=4294967303",
       {{kRowConvertDateTimeToChar, "0", true}}, {}, {}},
      {"a flag word beyond 31 bits stays", "SYSTEM=s;TRACE=2147483648", {{kRowTrace, "2147483648", false}}, {}, {}},
      {"beyond 32 bits without an upper bound", "SYSTEM=s;TRACE=4294967296", {{kRowTrace, "0", true}}, {}, {}},
      {"date format 6 wants separator 2", "SYSTEM=s;DFT=6;DSP=1", {{kRowDateSeparator, "2", true}}, {}, {}},
      {"date format 5 wants separator 1", "SYSTEM=s;DFT=5;DSP=3", {{kRowDateSeparator, "1", true}}, {}, {}},
      {"date format 4 keeps its separator", "SYSTEM=s;DFT=4;DSP=3",
       {{kRowDateFormat, "4", false}, {kRowDateSeparator, "3", false}}, {}, {}},
      {"sort sequence 1 becomes 0", "SYSTEM=s;SORTTYPE=1", {{kRowSortSequence, "0", true}}, {}, {}},
      {"XML declaration 4 becomes 6", "SYSTEM=s;XMLDECLARATION=4", {{kRowXmlDeclarationFormat, "6", true}}, {}, {}},
      {"XML declaration 5 becomes 7", "SYSTEM=s;XMLDECLARATION=5", {{kRowXmlDeclarationFormat, "7", true}}, {}, {}},
      {"scrollable turns block fetch off", "SYSTEM=s;SCROLLABLE=1", {{kRowBlockFetch, "0", true}}, {}, {}},
      {"a chosen block fetch stays", "SYSTEM=s;SCROLLABLE=1;BLOCKFETCH=1", {{kRowBlockFetch, "1", false}}, {}, {}},
      {"record blocking off turns concurrency on", "SYSTEM=s;RECBLOCK=0", {{kRowConcurrency, "1", true}}, {}, {}},
      {"record blocking on leaves concurrency off", "SYSTEM=s;RECBLOCK=1", {{kRowConcurrency, "0", false}}, {}, {}},
      {"empty package texts get their defaults", "SYSTEM=s",
       {{kRowDefaultPkgLibrary, "QGPL", false}, {kRowDefaultPackage, "A/DEFAULT(ORV),2,0,1,0,512", false}}, {}, {}},
      {"no data source: no storage limit", "SYSTEM=s", {{kRowQueryStorageLimit, "-1", false}}, {}, {}},
      {"a given storage limit is not examined", "SYSTEM=s;QRYSTGLMT=abc", {{kRowQueryStorageLimit, "abc", false}},
       {}, {}},
      {"data source values fill what the string left out", "DSN=dsys",
       {{kRowSystem, "sysbox", false},
        {kRowNaming, "1", false},
        {kRowQueryStorageLimit, "1000", false},
        {kRowDefaultLibraries, ",LIBA LIBB", false},
        {kRowBlockFetch, "0", true},
        {kRowCommitMode, "abc", false}},
       {kRowSystem, kRowNaming, kRowQueryStorageLimit, kRowAlwaysScrollable, kRowCommitMode},
       {kRowBlockFetch}},
      {"never the password; the user ID only with sign-on mode 1", "DSN=dsys",
       {{kRowPwd, "", false}, {kRowUid, "", false}}, {}, {kRowPwd, kRowUid}},
      {"the string wins over the data source", "DSN=dsys;SYSTEM=mine;NAM=0",
       {{kRowSystem, "mine", false}, {kRowNaming, "0", false}}, {}, {kRowSystem, kRowNaming}},
      {"TST given: TimestampFormat is not read", "DSN=dsys;TST=1", {{kRowTimestampFormat, "1", false}}, {},
       {kRowTimestampFormat}},
      {"storage limit out of range from the data source", "DSN=dlimit",
       {{kRowQueryStorageLimit, "-1", true}, {kRowUid, "dsnuser", false}, {kRowBlockSizeKb, "256", true}},
       {kRowUid}, {}},
      {"an empty storage limit from the data source", "DSN=dempty;SYSTEM=s",
       {{kRowQueryStorageLimit, "-1", true}, {kRowSortSequence, "3", false}}, {kRowQueryStorageLimit}, {}},
      {"a data source that does not exist gives defaults", "DSN=nowhere;SYSTEM=s",
       {{kRowCommitMode, "2", false}, {kRowQueryStorageLimit, "-1", false}}, {}, {kRowCommitMode}},
  };
  for (const ValidateCase& c : cases) {
    CONNECT_OPTIONS options;
    // A string that fails to parse ends the whole test, because the checks below would only
    // examine an incomplete record.
    ASSERT_EQ(parseConnectString(options, c.connectString.data(), c.connectString.size()), 0u) << c.what;
    options.readAndValidate();
    for (const Expect& e : c.expect) {
      EXPECT_EQ(options.field(e.row).view(), e.text) << c.what << " row " << e.row;
      EXPECT_EQ(options.changed[e.row] != 0, e.changed) << c.what << " row " << e.row;
    }
    for (size_t row : c.fromDsn) EXPECT_TRUE(options.fromDsn[row]) << c.what << " row " << row;
    for (size_t row : c.notFromDsn) EXPECT_FALSE(options.fromDsn[row]) << c.what << " row " << row;
    // Whatever the sources, every number ends within its bounds.
    for (size_t row = kRowCommitMode; row < kConnectRowCount; ++row) {
      // Value and bounds are both cast, so that a -1 on either side counts as the largest number,
      // as it does in validation.
      uint32_t v = static_cast<uint32_t>(options.number(row));
      EXPECT_GE(v, static_cast<uint32_t>(connectKeywordTable[row].minimum)) << c.what << " row " << row;
      EXPECT_LE(v, static_cast<uint32_t>(connectKeywordTable[row].maximum)) << c.what << " row " << row;
    }
  }
}

TEST(NormalizeLibraryList, SeparatorsCollapseQuotedNamesKeepTheirCommas) {
  // Blanks at the start and end go, and a run of blanks and commas between names becomes one
  // blank. A comma before the first name survives as a single comma, so ", ,  ,LIBA" gives
  // ",LIBA". Inside quotes a comma is kept but blanks are dropped, and an unclosed quote extends
  // to the end of the text.
  const std::pair<std::string, std::string> cases[] = {
      {"   ,LIBA,,LIBB \"MY LIB\"", ",LIBA LIBB \"MYLIB\""},
      {"LIBA LIBB", "LIBA LIBB"},
      {"  LIBA ,  , LIBB  ", "LIBA LIBB"},
      {", ,  ,LIBA", ",LIBA"},
      {",", ","},
      {"   ", ""},
      {"\"A,B\",LIBC", "\"A,B\" LIBC"},
      {"LIBA*USRLIBL", "LIBA*USRLIBL"},
      {"LIBA,\"Q\"", "LIBA \"Q\""},
      {"\"open quote, blanks", "\"openquote,blanks"},
  };
  for (const auto& [in, out] : cases) {
    CONNECT_OPTIONS options;
    options.field(kRowDefaultLibraries).assign(in);
    normalizeLibraryList(options);
    EXPECT_EQ(options.field(kRowDefaultLibraries).view(), out) << in;
  }
}

TEST(CheckRequiredOptions, SystemFirstThenSortTable) {
  struct Case {
    const char* text;
    uint32_t result;
  };
  // The second row lacks both the system and the sort table and must report the system, which
  // fixes the order of the checks. SYSTEM without a value counts as missing. Only sort type 3
  // needs a table.
  const Case cases[] = {
      {"DSN=x", 30188},
      {"DSN=x;SORTTYPE=3", 30188},
      {"DSN=x;SYSTEM;UID=u", 30188},
      {"SYSTEM=s;SORTTYPE=3", 30191},
      {"SYSTEM=s;SORTTYPE=3;SORTTABLE=QSYS/QASCII", 0},
      {"SYSTEM=s;SORTTYPE=2", 0},
  };
  for (const Case& c : cases) {
    CONNECT_OPTIONS options;
    // The record is parsed but not validated, so no data source is consulted and a DSN alone
    // cannot supply the system.
    ASSERT_EQ(parseConnectString(options, c.text, std::strlen(c.text)), 0u);
    EXPECT_EQ(checkRequiredOptions(options), c.result) << c.text;
  }
}

// A connection with a validated record, as connect holds it.
class Connection : public ::testing::Test {
 protected:
  // An empty system file keeps data sources of the machine out of these tests, so every option
  // comes from the connection string or the defaults.
  zeltest::InstallerIniFiles ini{""};
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn{&env};

  // The fixture owns the record, so it is freed and the pointer cleared before the connection
  // member is destroyed.
  ~Connection() override {
    delete conn.connectOptions;
    conn.connectOptions = nullptr;
  }
  // Only the options record is replaced; the connection itself lives on, so its fields carry over
  // from one attempt to the next. The returned reference is valid until the next call. Settings
  // that depend on the server level need applyConnectOptions afterwards.
  CONNECT_OPTIONS& attempt(const std::string& text) {
    delete conn.connectOptions;
    conn.connectOptions = new CONNECT_OPTIONS;
    EXPECT_EQ(parseConnectString(*conn.connectOptions, text.data(), text.size()), 0u);
    conn.connectOptions->readAndValidate();
    applyPostDefaults(*conn.connectOptions, conn);
    return *conn.connectOptions;
  }
};

TEST_F(Connection, PostDefaultsCopyTextsAndNumbers) {
  // MAXFIELDLEN is above its limit and is lowered to 15360 in the record as well as on the
  // connection. DEBUG is 2147483648 + 32, so its top bit survives only if the number is handled as
  // unsigned.
  CONNECT_OPTIONS& options = attempt("DSN=nowhere;SYSTEM=box;DBQ=LIBA  LIBB;MAXFIELDLEN=20000;NAM=1;DEBUG=2147483680;DFTPKGLIB=mylib");
  EXPECT_EQ(conn.dataSourceName.view(), "nowhere");
  EXPECT_EQ(conn.systemName.view(), "box");
  EXPECT_EQ(conn.defaultLibraries.view(), "LIBA LIBB");
  EXPECT_EQ(options.field(kRowMaxFieldLength).view(), "15360");
  EXPECT_EQ(conn.options.maxFieldLength, 15360u);
  EXPECT_EQ(conn.options.naming, 1);
  EXPECT_EQ(conn.options.debug, 0x80000020u);
  EXPECT_EQ(conn.options.blockSizeKb, 256);
  EXPECT_EQ(conn.options.queryTimeout, 1);
  EXPECT_EQ(conn.package.library.view(), "MYLIB");
  EXPECT_TRUE(conn.package.librarySet);

  // A library set explicitly before (by attribute) is not replaced.
  conn.package.library.assign("ATTRLIB");
  attempt("SYSTEM=box");
  EXPECT_EQ(conn.package.library.view(), "ATTRLIB");
}

TEST_F(Connection, CommitModeIsolationAndTrueAutoCommit) {
  struct Case {
    const char* what;
    const char* text;
    uint8_t level;
    uint8_t autocommit;
    uint32_t isolationByApp;  // 0: none set
    uint16_t commitMode;
    uint32_t isolation;
    uint16_t trueAutoCommit;
    uint16_t levelSent;
    bool zeroChosen;
  };
  // Commit modes 1, 2, 3 and 4 pair with isolation 2, 1, 4 and 8. The isolation follows the mode
  // chosen before autocommit has its say: in the first row the default mode 2 gives isolation 1,
  // and only then does level 53 with autocommit turn the mode into 0. That 0 does not count as
  // chosen, unlike CMT=0. The level sent equals the final commit mode in each row.
  const Case cases[] = {
      {"autocommit at 53 sends no commitment control", "SYSTEM=s", 53, 1, 0, 0, 1, 0, 0, false},
      {"below 53 the commit mode stands", "SYSTEM=s", 52, 1, 0, 2, 1, 0, 2, false},
      {"without autocommit the commit mode stands", "SYSTEM=s;CMT=1", 53, 0, 0, 1, 2, 0, 1, false},
      {"the application's isolation chooses the mode", "SYSTEM=s", 52, 0, 8, 4, 8, 0, 4, false},
      {"a given CMT wins over the isolation", "SYSTEM=s;CMT=3", 52, 0, 8, 3, 4, 0, 3, false},
      {"commit mode 0 clears TrueAutoCommit from 53", "SYSTEM=s;CMT=0;TRUEAUTOCOMMIT=1", 53, 0, 0, 0, 0, 0, 0, true},
      {"TrueAutoCommit 2 stays", "SYSTEM=s;CMT=0;TRUEAUTOCOMMIT=2", 53, 1, 0, 0, 0, 2, 0, true},
      {"below 53 TrueAutoCommit stays", "SYSTEM=s;CMT=0;TRUEAUTOCOMMIT=1", 52, 0, 0, 0, 0, 1, 0, true},
  };
  for (const Case& c : cases) {
    // The connection is shared by all rows, so every input is set anew, and before the attempt.
    // Without this the isolation computed for one row would pass into the next.
    conn.txnIsolation = c.isolationByApp;
    conn.isolationSetByApplication = c.isolationByApp != 0;
    conn.autocommit = c.autocommit;
    conn.serverLevel = c.level;
    attempt(c.text);
    applyConnectOptions(conn);
    EXPECT_EQ(conn.options.commitMode, c.commitMode) << c.what;
    EXPECT_EQ(conn.txnIsolation, c.isolation) << c.what;
    EXPECT_EQ(conn.options.trueAutoCommit, c.trueAutoCommit) << c.what;
    EXPECT_EQ(conn.commitLevelSent, c.levelSent) << c.what;
    EXPECT_EQ(conn.commitModeZeroChosen != 0, c.zeroChosen) << c.what;
  }
}

TEST_F(Connection, CommitModeForIsolationInWireOrder) {
  // The result has its bytes swapped for sending: isolation 4 means mode 3, returned as 0x0300.
  // Values other than the four known ones, here 0 and 16, fall back to mode 2.
  const std::pair<uint32_t, uint16_t> cases[] = {{1, 0x0200}, {2, 0x0100}, {4, 0x0300}, {8, 0x0400}, {0, 0x0200},
                                                 {16, 0x0200}};
  for (const auto& [isolation, wire] : cases) {
    conn.txnIsolation = isolation;
    EXPECT_EQ(commitModeForIsolation(conn), wire) << isolation;
  }
}

TEST_F(Connection, UnicodeModeByLevelAndApplication) {
  struct Case {
    uint8_t level;
    const char* unicodeSql;
    uint8_t ansi;
    uint16_t mode;
  };
  // Below level 51 the mode is 0 whatever is asked for. At 51 a requested 2 is reduced to 1, and
  // at 53 it is granted, except to an ANSI application, which gets 0. A requested 1 is not
  // affected by the ANSI flag.
  const Case cases[] = {{50, "1", 0, 0}, {51, "0", 0, 0}, {51, "1", 0, 1}, {51, "2", 0, 1},
                        {53, "2", 0, 2}, {53, "2", 1, 0}, {53, "1", 1, 1}};
  for (const Case& c : cases) {
    conn.serverLevel = c.level;
    conn.ansiApplication = c.ansi;
    attempt(std::string("SYSTEM=s;UNICODESQL=") + c.unicodeSql);
    applyConnectOptions(conn);
    EXPECT_EQ(conn.unicodeMode, c.mode) << int(c.level) << " " << c.unicodeSql << " " << int(c.ansi);
  }
}

TEST_F(Connection, DatabaseXaClientAndLevel71Settings) {
  // Cutting each character to one byte is enough here because the texts compared are plain ASCII.
  auto wide = [](const BoundedWStr& w) {
    std::string s;
    for (char16_t c : w.view()) s += static_cast<char>(c);
    return s;
  };
  conn.serverLevel = 71;
  conn.xaTransactionTimeout = 30;
  // The mark covers the transaction timeout alone: it stays 30, while the lock timeout is still
  // taken from the string.
  conn.xaValuesSet = 1;  // the transaction timeout was set by attribute
  attempt("SYSTEM=s;DATABASE=RDB1;XALOCKTIMEOUT=9;XALCS=0;CLIENTUSERID=cu;CONCURRENTACCESSRESOLUTION=2");
  applyConnectOptions(conn);
  EXPECT_EQ(wide(conn.databaseName), "RDB1");
  EXPECT_EQ(conn.attributeFlags & 2, 2u);
  EXPECT_EQ(conn.xaTransactionTimeout, 30u);
  EXPECT_EQ(conn.xaLockTimeout, 9u);
  EXPECT_EQ(conn.xaLooselyCoupled, 0);
  EXPECT_EQ(wide(conn.clientUserId), "cu");
  BoundedString<40> exe;
  // CLIENTUSERID is given but no application name is, so the name of the running program is
  // expected in its place.
  getExeNameShort(exe);
  EXPECT_EQ(wide(conn.clientApplicationName), std::string(exe.view()));
  EXPECT_EQ(conn.concurrentAccessResolution, 2u);
  EXPECT_EQ(conn.xmlDeclaration, 7u);

  // A database name set by attribute stays unless DATABASE is given; the
  // XA timeout follows a given option even when set by attribute.
  conn.attributeFlags = 1;
  // This value has to survive the next attempt, which contains no DATABASE.
  conn.databaseName.assignNarrow("ATTRDB");
  conn.serverLevel = 54;
  // Cleared because the first attempt left "cu" here; otherwise the emptiness check below would
  // see the old value.
  conn.clientUserId.clear();
  attempt("SYSTEM=s;XATXNTIMEOUT=60;CLIENTUSERID=other;CONCURRENTACCESSRESOLUTION=3");
  applyConnectOptions(conn);
  EXPECT_EQ(wide(conn.databaseName), "ATTRDB");
  EXPECT_EQ(conn.xaTransactionTimeout, 60u);
  EXPECT_TRUE(conn.clientUserId.empty()) << "client information only from level 55";
  // The 2 is left over from the first attempt; the 3 asked for at level 54 is ignored.
  EXPECT_EQ(conn.concurrentAccessResolution, 2u) << "only from level 71";
}

TEST_F(Connection, PasswordSourceNeverItsLength) {
  // No attempt has been made yet, so the connection has no options record at all, and the function
  // has to cope with that.
  EXPECT_STREQ(commPasswordSource(conn), "not given");
  attempt("SYSTEM=s;PWD=S3cr3t");
  EXPECT_STREQ(commPasswordSource(conn), "given by the application");
  uint32_t result = 0;
  // A statement gives the same answer as its connection, since the record belongs to the
  // connection.
  STATEMENT_INFO stmt(&conn, &result);
  EXPECT_STREQ(commPasswordSource(stmt), "given by the application");
  // A new attempt starts with a new record, so the password of the previous one is no longer
  // reported.
  attempt("SYSTEM=s");
  EXPECT_STREQ(commPasswordSource(conn), "not given");
  // Text put straight into the row, without passing through the parser, is what marks a password
  // as typed at the prompt.
  conn.connectOptions->field(kRowPwd).assign("typed");  // as the connect prompt fills it
  EXPECT_STREQ(commPasswordSource(conn), "entered at the connect prompt");
}

}  // namespace

// Connection strings: the parser's rules, the output and browse strings,
// and traces that never show a password.
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "core/objects.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "tests/support/testenv.h"

namespace {

// One string and what the parser makes of it. For refused strings the table checks just the error
// code and lists no fields.
struct ParseCase {
  const char* what;
  std::string text;
  uint32_t result;
  std::vector<std::pair<size_t, std::string>> fields;  // row -> text expected
  // Being given is separate from having text: the empty string leaves "Default" in the data source
  // name, but that row does not count as given.
  std::vector<size_t> notGiven;                        // rows expected not given
};

TEST(ParseConnectString, Rules) {
  const std::string e = "\xC3\xA9";  // one character, two bytes
  // Worked example for capacity: UID takes 10 characters. "abcdefghij" with trailing blanks fits
  // because the blanks are trimmed first, "abcdefghijk" is refused with 30119, and ten two-byte
  // characters fit although they take 20 bytes. The last row passes its length of 23 explicitly,
  // since a string built from the literal alone would end at the embedded NUL.
  const ParseCase cases[] = {
      {"empty string selects Default", "", 0, {{kRowDsn, "Default"}}, {kRowDsn}},
      {"first occurrence wins", "DSN=abc;UID=u1;uid=u2", 0, {{kRowDsn, "abc"}, {kRowUid, "u1"}}, {}},
      {"data source name matches the same row", "DSN=abc;UserID=u3;UID=u1", 0, {{kRowUid, "u3"}}, {}},
      {"keywords in any case", "system=S;Dsn=D;PASSWORD=p", 0,
       {{kRowSystem, "S"}, {kRowDsn, "D"}, {kRowPwd, "p"}}, {}},
      {"braces dropped", "PWD={pa ss};", 0, {{kRowPwd, "pa ss"}}, {}},
      {"quotes dropped", "SYSTEM=\"my sys\";DSN=x", 0, {{kRowSystem, "my sys"}, {kRowDsn, "x"}}, {}},
      {"brace and quote nested", "PWD={\"x\"}", 0, {{kRowPwd, "x"}}, {}},
      {"';' inside braces", "PWD={a;b}", 30137, {}, {}},
      {"'=' inside braces", "PWD={a=b}", 30137, {}, {}},
      {"'=' inside a value", "DSN=a=b", 30137, {}, {}},
      {"stray quote", "DSN=a\"b", 30137, {}, {}},
      {"stray brace", "DSN=a}b", 30137, {}, {}},
      {"brace at the very start", "{PWD}=x", 30137, {}, {}},
      {"brace after a separator", "DSN=d;{PWD}=x", 0, {{kRowPwd, "x"}}, {}},
      {"empty keyword", "=x;DSN=d", 30137, {}, {}},
      {"brace left open at the end", "DSN=x;PWD={abc", 0, {{kRowPwd, "abc"}}, {}},
      {"opening brace inside a token", "DSN=a{b", 0, {{kRowDsn, "a{b"}}, {}},
      {"segment without '=' dropped", "DSN=x;SYSTEM;UID=u", 0,
       {{kRowDsn, "x"}, {kRowSystem, ""}, {kRowUid, "u"}}, {kRowSystem}},
      {"leading blank: first keyword matches nothing", " DSN=x;SYSTEM=s", 0,
       {{kRowDsn, ""}, {kRowSystem, "s"}}, {kRowDsn}},
      {"blanks around keywords and values", "DSN = x ;  SYSTEM =  s  ", 0, {{kRowDsn, "x"}, {kRowSystem, "s"}}, {}},
      {"empty value ignored", "UID=;UID=u", 0, {{kRowUid, "u"}}, {}},
      {"unknown keyword ignored", "FOO=bar;DSN=x", 0, {{kRowDsn, "x"}}, {}},
      {"later of TSFT and TST stands", "TSFT=0;TST=1", 0, {{kRowTimestampFormat, "1"}}, {}},
      {"data-source-only row by its value name", "ConvertLiterals=1", 0, {{kRowConvertLiterals, "1"}}, {}},
      {"value at capacity", "UID=abcdefghij   ", 0, {{kRowUid, "abcdefghij"}}, {}},
      {"value over capacity", "UID=abcdefghijk", 30119, {}, {}},
      {"capacity counts characters", "UID=" + e + e + e + e + e + e + e + e + e + e, 0,
       {{kRowUid, e + e + e + e + e + e + e + e + e + e}}, {}},
      {"eleven characters", "UID=" + e + e + e + e + e + e + e + e + e + e + "x", 30119, {}, {}},
      {"number too long for its field", "CMT=12345678", 30119, {}, {}},
      {"the text ends at a NUL", std::string("DSN=x;SYSTEM=s\0ys;UID=u", 23), 0,
       {{kRowSystem, "s"}, {kRowUid, ""}}, {kRowUid}},
  };
  for (const ParseCase& c : cases) {
    CONNECT_OPTIONS options;
    EXPECT_EQ(parseConnectString(options, c.text.data(), c.text.size()), c.result) << c.what;
    for (const auto& [row, text] : c.fields) {
      EXPECT_EQ(options.field(row).view(), text) << c.what;
      // An empty expected text stands for a row that was not set, and the data source name can be
      // filled by default, so neither must be marked as given.
      if (!text.empty() && row != kRowDsn) {
        EXPECT_TRUE(options.given[row]) << c.what;
      }
    }
    for (size_t row : c.notGiven) EXPECT_FALSE(options.given[row]) << c.what;
  }
}

// Options gather over several strings and the first value stands across them: DSN and UID keep the
// values of the first string, and SYSTEM is added by the second.
TEST(ParseConnectString, LaterStringsOfABrowseSequenceKeepEarlierValues) {
  CONNECT_OPTIONS options;
  std::string first = "DSN=one;UID=a";
  ASSERT_EQ(parseConnectString(options, first.data(), first.size()), 0u);
  std::string second = "DSN=two;SYSTEM=s;UID=b";
  ASSERT_EQ(parseConnectString(options, second.data(), second.size()), 0u);
  // An empty string later in the sequence changes nothing; it does not put "Default" over the name
  // already given.
  ASSERT_EQ(parseConnectString(options, "", 0), 0u);
  EXPECT_EQ(options.field(kRowDsn).view(), "one");
  EXPECT_EQ(options.field(kRowUid).view(), "a");
  EXPECT_EQ(options.field(kRowSystem).view(), "s");
}

TEST(ParseConnectString, OverlongValueLeavesTheFieldUnharmed) {
  // Every text field is bounded; a value beyond it is refused whole.
  for (size_t row = 0; row < kConnectRowCount; ++row) {
    const CONNECT_KEYWORD& k = connectKeywordTable[row];
    // Rows without a connection string keyword are reached by their data source value name.
    std::string name = k.keyword ? k.keyword : k.dsnName;
    // One character beyond the capacity. The parser checks length and not meaning, so a run of
    // sevens serves for text and number rows alike.
    std::string text = name + "=" + std::string(k.capacity + 1, '7');
    CONNECT_OPTIONS options;
    EXPECT_EQ(parseConnectString(options, text.data(), text.size()), 30119u) << name;
    EXPECT_TRUE(options.field(row).empty()) << name;
    text = name + "=" + std::string(k.capacity, '7');
    // Parses into the same options on purpose. The first value given stands, so this one could not
    // be stored if the refused value had left anything in the field.
    EXPECT_EQ(parseConnectString(options, text.data(), text.size()), 0u) << name;
    EXPECT_EQ(options.field(row).length(), k.capacity) << name;
  }
}

// Passwords in every form the parser reads them, and forms it does not.
struct MaskCase {
  std::string text;
  std::string masked;
};

// A masked value is three asterisks whatever its length, so S3cr3t and N3wS3cr3t look alike, while
// an empty password stays empty. A fault hides the value it occurs in as well:
// "UID=a=b;PWD=S3cr3t" shows just "UID=***", without the a.
const MaskCase kMaskCases[] = {
    {"DSN=x;PWD=S3cr3t;UID=u", "DSN=x;PWD=***;UID=u"},
    {"pwd =S3cr3t", "pwd =***"},
    {"DSN=x; Pwd  = S3cr3t ;UID=u", "DSN=x; Pwd  =***;UID=u"},
    {"Password=S3cr3t", "Password=***"},
    {"DSN=x;PaSsWoRd=S3cr3t", "DSN=x;PaSsWoRd=***"},
    {"NEWPWD=N3wS3cr3t;PWD=S3cr3t", "NEWPWD=***;PWD=***"},
    {"DSN=x;{PWD}=S3cr3t", "DSN=x;{PWD}=***"},
    {"DSN=x;\"PWD\"=S3cr3t", "DSN=x;\"PWD\"=***"},
    {"DSN=x;PWD={S3c r3t};UID=u", "DSN=x;PWD=***;UID=u"},
    {"PWD=S3cr3t;PWD=S3cr3t2", "PWD=***;PWD=***"},
    {"PWD=;DSN=x", "PWD=;DSN=x"},
    {"DSN=x;PWD=", "DSN=x;PWD="},
    // Forms the parser refuses or ignores: nothing after the fault shows.
    {"PWD={S3c;r3t}", "PWD=******"},
    {"PWD=S3c=r3t;UID=u", "PWD=***"},
    {"UID=a=b;PWD=S3cr3t", "UID=***"},
    {"DSN=x;PWD=S3c\"r3t", "DSN=x;PWD=***"},
    {"{PWD}=S3cr3t", "***"},
    {" PWD=S3cr3t", " PWD=***"},
    {"{PWD=S3cr3t", "{PWD=***"},
    {"SYSTEM=s;UID=u", "SYSTEM=s;UID=u"},
    {std::string("DSN=x\0;PWD=S3cr3t", 17), "DSN=x"},
};

TEST(MaskConnectString, EveryPasswordFormIsMasked) {
  for (const MaskCase& c : kMaskCases) {
    std::string out;
    maskConnectString(c.text, out);
    EXPECT_EQ(out, c.masked) << c.text;
  }
}

TEST(MaskConnectString, FollowsTheParserForEveryKeywordOfTheTable) {
  // Whatever spelling the parser takes for a password row, the trace masks;
  // every other row's value shows.
  for (size_t row = 0; row < kConnectRowCount; ++row) {
    const CONNECT_KEYWORD& k = connectKeywordTable[row];
    // A row can have two spellings, the keyword and the data source value name. Both are tried and
    // a missing one is skipped.
    for (const char* name : {k.keyword, k.hasDsnName() ? k.dsnName : nullptr}) {
      if (!name) continue;
      std::string text = std::string("DSN=x;") + name + "=Zq9";
      CONNECT_OPTIONS options;
      ASSERT_EQ(parseConnectString(options, text.data(), text.size()), 0u) << name;
      // The parser decides what counts as a password here, not a list in the test, so a spelling
      // added to the table is covered as well. For the DSN row the earlier x stands, yet its
      // ignored second value must still show in the trace.
      bool password = options.field(kRowPwd).view() == "Zq9" || options.field(kRowNewPwd).view() == "Zq9";
      std::string out;
      maskConnectString(text, out);
      EXPECT_EQ(out.find("Zq9") == std::string::npos, password) << name;
    }
  }
}

TEST(ConnectStringTrace, NoPasswordReachesTheTrace) {
  // The test runs in two processes: the child takes this branch and writes the trace, and the
  // parent below starts it and reads what was written.
  if (zeltest::inTracedChild()) {
    // Without detail tracing nothing would be written, and the parent's searches for password text
    // would pass on an empty trace.
    ASSERT_TRUE(odbcTrace().isDetailOn());
    for (const MaskCase& c : kMaskCases) traceConnectString(c.text.data(), c.text.size());
    CONNECT_OPTIONS options;
    std::string text = "DSN=x;SYSTEM=s;PWD=S3cr3t;NEWPWD=N3wS3cr3t";
    EXPECT_EQ(parseConnectString(options, text.data(), text.size()), 0u);
    traceConnectBanner(options, true, false);
    return;
  }
  bool passed = false;
  std::string trace = zeltest::runTracedChild(&passed);
  // Checked first, because the trace of a child that failed proves nothing.
  ASSERT_TRUE(passed);
  // Searches for the two halves of the password, so that a partial leak is found too, such as one
  // from "{S3c;r3t}", where the whole word never occurs.
  EXPECT_EQ(trace.find("S3c"), std::string::npos) << trace;
  EXPECT_EQ(trace.find("r3t"), std::string::npos);
  EXPECT_NE(trace.find("connection string: DSN=x;PWD=***;UID=u"), std::string::npos);
  EXPECT_NE(trace.find("connection string: NEWPWD=***;PWD=***"), std::string::npos);
  EXPECT_NE(trace.find("ODBC Application version: 3.x Wide"), std::string::npos);
  // The banner names the password row without an equals sign or a value, unlike the SYSTEM row
  // below.
  EXPECT_NE(trace.find(" *PWD [Password] "), std::string::npos);
  EXPECT_NE(trace.find(" *SYSTEM [System]=s"), std::string::npos);
}

// ---------------------------------------------------------------------------
// Output connection string and browse result
// ---------------------------------------------------------------------------

class OutStrings : public ::testing::Test {
 protected:
  zeltest::InstallerIniFiles ini{""};
  // Declared before conn, which is built with its address; members are destroyed in reverse, so
  // the environment also outlives the connection.
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn{&env};

  void parse(CONNECT_OPTIONS& options, const std::string& text) {
    // A failed ASSERT leaves this helper only, and the calling test goes on with options that were
    // not validated.
    ASSERT_EQ(parseConnectString(options, text.data(), text.size()), 0u);
    options.readAndValidate();
  }
};

TEST_F(OutStrings, OutputStringNamesWhatDiffersFromTheDefaults) {
  CONNECT_OPTIONS options;
  parse(options, "DSN=mydsn;SYSTEM=sys;UID=u;PWD=S3cr3t;DBQ=LIB1, LIB2;CMT=1;TSFT=1;SCROLLABLE=1");
  // The password never appears, the comma in DBQ becomes a blank, and the SCROLLABLE setting is
  // left out. TSFT and TST set the same row, so TSFT=1 comes out under both names.
  const std::string expected =
      "DSN=mydsn;SYSTEM=sys;UID=u;DBQ=LIB1 LIB2;DFTPKGLIB=QGPL;PKG=A/DEFAULT(ORV),2,0,1,0,512;QRYSTGLMT=-1;"
      "CMT=1;TSFT=1;BLOCKFETCH=0;TST=1;";
  char buffer[512];
  // The result is the length of the complete string without its NUL, whatever the buffer holds;
  // the calls below with smaller buffers return the same number.
  EXPECT_EQ(buildOutConnectString(options, buffer, sizeof buffer, false, &conn.diag), expected.size());
  EXPECT_EQ(std::string(buffer), expected);
  EXPECT_EQ(conn.diag.count(), 0u);

  // Exactly the string and its NUL: all of it, no warning.
  std::vector<char> exact(expected.size() + 1, 'x');
  EXPECT_EQ(buildOutConnectString(options, exact.data(), exact.size(), false, &conn.diag), expected.size());
  EXPECT_EQ(std::string(exact.data()), expected);
  EXPECT_EQ(conn.diag.count(), 0u);

  // One byte less: the last piece is left out, 01004 posted.
  std::vector<char> shorter(expected.size(), 'x');
  EXPECT_EQ(buildOutConnectString(options, shorter.data(), shorter.size(), false, &conn.diag), expected.size());
  // The six characters missing are "TST=1;". Pieces are dropped whole, so what remains is still a
  // well-formed string.
  EXPECT_EQ(std::string(shorter.data()), expected.substr(0, expected.size() - 6));
  ASSERT_EQ(conn.diag.count(), 1u);
  EXPECT_STREQ(conn.diag.records[0]->sqlstate, "01004");

  // The no-warning flag only reports the length.
  clearErrors(&conn.diag);
  // "DSN=mydsn;" has 10 characters, so a size of 11 holds exactly that piece and its NUL.
  EXPECT_EQ(buildOutConnectString(options, shorter.data(), 11, true, &conn.diag), expected.size());
  EXPECT_EQ(std::string(shorter.data()), "DSN=mydsn;");
  EXPECT_EQ(conn.diag.count(), 0u);
  // No buffer and a size of 0 ask for the length alone.
  EXPECT_EQ(buildOutConnectString(options, nullptr, 0, true, &conn.diag), expected.size());
}

TEST_F(OutStrings, DriverInsteadOfDataSourceAndTheUserIdRule) {
  struct Case {
    std::string text;
    std::string start;
  };
  // With DRIVER a given UID is left out unless SIGNON=1 is set too. With neither a driver nor a
  // data source, both DRIVER and UID appear empty. Each start runs up to DFTPKGLIB, so a UID that
  // should be absent would break the comparison.
  const Case cases[] = {
      {"DRIVER=zelodbc;SYSTEM=s;UID=u", "DRIVER=zelodbc;SYSTEM=s;DFTPKGLIB"},
      {"DRIVER=zelodbc;SYSTEM=s;UID=u;SIGNON=1", "DRIVER=zelodbc;SYSTEM=s;UID=u;DFTPKGLIB"},
      {"SYSTEM=s", "DRIVER=;SYSTEM=s;UID=;DFTPKGLIB"},
  };
  for (const Case& c : cases) {
    CONNECT_OPTIONS options;
    parse(options, c.text);
    char buffer[512];
    buildOutConnectString(options, buffer, sizeof buffer, false, &conn.diag);
    EXPECT_EQ(std::string(buffer).substr(0, c.start.size()), c.start) << c.text;
  }
}

TEST_F(OutStrings, BrowseResultAsksForPasswordThenSystemThenTheRest) {
  CONNECT_OPTIONS options;
  std::string text = "DSN=d";
  ASSERT_EQ(parseConnectString(options, text.data(), text.size()), 0u);
  char buffer[4096];
  uint64_t full = buildBrowseResult(options, buffer, sizeof buffer);
  std::string result(buffer);
  EXPECT_EQ(full, result.size());
  // By the ODBC convention an asterisk marks a keyword the application may leave out; of those
  // checked here, SYSTEM is the one it must supply.
  EXPECT_EQ(result.rfind("*PWD:Password=?;SYSTEM:System=?;*UID:UserID=?;*DBQ:DefaultLibraries=?;", 0), 0u);
  // A row without a display name still appears, with nothing between the colon and the equals
  // sign.
  EXPECT_NE(result.find(";*CLIENTUSERID:=?;"), std::string::npos);
  EXPECT_NE(result.find(";*TST:=?;*DEBUG:Debug=?;"), std::string::npos);
  EXPECT_EQ(result.find("SCROLLABLE"), std::string::npos);
  EXPECT_EQ(result.find("RECBLOCK"), std::string::npos);
  EXPECT_EQ(result.find("DSN:"), std::string::npos);
  // The last 15 characters are exactly the "*DEBUG:Debug=?;" piece, so nothing follows it.
  EXPECT_EQ(result.substr(result.size() - 15), "*DEBUG:Debug=?;");

  // A given keyword is not asked for; a small buffer gets whole pieces and
  // the full length.
  text = "PWD=p;SYSTEM=s;UID=u";
  // Adds to the options of the first parse, as the next step of a browse does, so the three
  // keywords drop out and DBQ comes first.
  ASSERT_EQ(parseConnectString(options, text.data(), text.size()), 0u);
  char small[40];
  uint64_t length = buildBrowseResult(options, small, sizeof small);
  // The DBQ piece has 24 characters and fits in 40 bytes; the piece after it does not and is left
  // out whole, while the returned length still counts everything.
  EXPECT_EQ(std::string(small), "*DBQ:DefaultLibraries=?;");
  EXPECT_GT(length, sizeof small);
}

}  // namespace

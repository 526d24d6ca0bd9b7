// Pieces of the connect sequence that need no host: the library list as
// connect splits it, host command statements, the job name, and the
// server-attributes request for a table of options and levels.
#include <cstring>
#include <string>
#include <vector>

#include "api/odbcapi.h"
#include "convert/bytes.h"
#include "host/connattr.h"
#include "host/connoptions.h"
#include "host/odbcconn.h"
#include "host/odbchostset.h"
#include "host/odbcsrvattr.h"
#include "platform/usagepolicy.h"
#include "tests/support/testenv.h"
#include "tests/unit/host/host_fixture.h"

using namespace hosttest;

TEST(LibraryList, SplitAsTheConnectSequenceReadsIt) {
  struct Case {
    const char* text;
    // The most entries kept. With a limit of 3, "L1 L2 L3 L4" loses L4 and the first three stand.
    size_t limit;
    std::vector<std::string> entries;
    // Where *USRLIBL stood, counted from 1 among the entries, or 0 without it. The marker is not
    // an entry itself: in "A B *USRLIBL C D" it gives 3, and C takes the third place.
    size_t position;
    // The default schema is the first entry. A leading comma makes that entry empty, which means
    // no default schema, while X and Y still follow it in the list.
    const char* schema;
    // Set when a name is in double quotes. Such a name keeps its quotes and its case, while an
    // unquoted b is folded to B.
    bool quoted;
  };
  const Case cases[] = {
      {"", 75, {}, 0, "", false},
      {"a b c", 75, {"A", "B", "C"}, 0, "A", false},
      {"A B *USRLIBL C D", 75, {"A", "B", "C", "D"}, 3, "A", false},
      {",X Y", 75, {"", "X", "Y"}, 0, "", false},
      {"*USRLIBL A", 75, {"A"}, 1, "A", false},
      {"A B A C", 75, {"A", "B", "C"}, 0, "A", false},  // the default schema is not repeated
      {"\"MyLib\" b", 75, {"\"MyLib\"", "B"}, 0, "\"MyLib\"", true},
      {"L1 L2 L3 L4", 3, {"L1", "L2", "L3"}, 0, "L1", false},
  };
  for (const Case& c : cases) {
    LibraryListWork work;
    BoundedString<130> schema;
    splitLibraryList(c.text, std::strlen(c.text), c.limit, work, schema);
    // Copies just the first count entries, so the comparison also catches an entry too many or too
    // few.
    std::vector<std::string> entries(work.entries, work.entries + work.count);
    EXPECT_EQ(entries, c.entries) << c.text;
    EXPECT_EQ(work.userListPosition, c.position) << c.text;
    EXPECT_EQ(schema.view(), c.schema) << c.text;
    EXPECT_EQ(work.quoted, c.quoted) << c.text;
  }
}

// The length passed to QCMDEXC is that of the command before its quotes are doubled. The second
// command has 21 characters; its literal is written with 22 because of the doubled quote, yet the
// number stays 21. The flag chooses between "." and "/" after QSYS.
TEST(HostCommands, QuotesOfTheCommandAreDoubledAndTheLengthIsItsOwn) {
  EXPECT_EQ(hostCommandStatement("ENDDBG", false), "CALL QSYS.QCMDEXC('ENDDBG', 0000000006.00000)");
  EXPECT_EQ(hostCommandStatement("ENDDBG", true), "CALL QSYS/QCMDEXC('ENDDBG', 0000000006.00000)");
  // A value that tries to end the literal stays inside it.
  EXPECT_EQ(hostCommandStatement("X') ; DROP TABLE T --", false),
            "CALL QSYS.QCMDEXC('X'') ; DROP TABLE T --', 0000000021.00000)");
}

TEST(JobName, NumberUserAndNameOfTheHostJobIdentifier) {
  // The identifier is 26 bytes of EBCDIC: the name in 10, the user in 10, both padded with blanks,
  // and the number in 6. The formatted name reverses that order and drops the padding.
  uint8_t id[26];
  std::string text = "SRVJOB    APPUSER   123456";
  for (size_t i = 0; i < 26; ++i) id[i] = kAsciiToEbcdic[static_cast<unsigned char>(text[i])];
  char out[40];
  size_t n = formatJobName(out, sizeof out, id);
  EXPECT_EQ(std::string(out, n), "123456/APPUSER/SRVJOB");
}

namespace {

// The items of a built server-attributes request, by code point.
struct Items {
  // Code point and data of each item, in the order they were written, so that the test can check
  // the first item by position.
  std::vector<std::pair<uint16_t, Bytes>> list;
  explicit Items(const odbcRqDs& r) {
    const uint8_t* p = r.start();
    size_t n = r.written();
    // An item is a four-byte length, a two-byte code point and the data. The length counts its own
    // head, so a two-byte value has a length of 8 and the next item starts 8 bytes on.
    for (size_t at = 0; at + 6 <= n;) {
      uint32_t ll = wire::get32(p + at);
      list.push_back({wire::get16(p + at + 4), Bytes(p + at + 6, p + at + ll)});
      at += ll;
    }
  }
  // Returns the first item with the code point, or null. The pointer leads into list, so it must
  // not outlive the Items object.
  const Bytes* find(uint16_t cp) const {
    for (const auto& i : list)
      if (i.first == cp) return &i.second;
    return nullptr;
  }
};

}  // namespace

TEST(ServerAttributes, RequestFollowsOptionsAndLevel) {
  Connection k;
  CONNECT_OPTIONS options;
  // The text has 49 characters; the length of 50 takes in its NUL, where the parser stops reading.
  ASSERT_EQ(parseConnectString(options, "SYSTEM=X;MAXFIELDLEN=32;MAXDECPREC=63;DFT=1;DSP=2", 50), 0u);
  options.readAndValidate();
  k.conn->connectOptions = &options;
  applyPostDefaults(options, *k.conn);
  k.conn->serverLevel = 71;
  k.conn->clientAccounting.assignNarrow(std::string(300, 'a').substr(0, 255));
  k.conn->databaseName.assignNarrow("ABCDEFGHIJKLMNOPQR");
  BoundedString<130> schema("MYLIB");

  odbcRqDsOptServerAttr request(k.conn, schema);
  buildServerAttributesRequest(request, 0);
  Items items(request);
  ASSERT_GE(items.list.size(), 10u);
  // The fixed block: language 2924 in EBCDIC, the date format options.
  EXPECT_EQ(items.list[0].first, 0x3802);
  EXPECT_EQ(Bytes(items.list[0].second.begin() + 2, items.list[0].second.end()), (Bytes{0xF2, 0xF9, 0xF2, 0xF4}));
  EXPECT_EQ(*items.find(0x3807), be16(1));
  EXPECT_EQ(*items.find(0x3808), be16(2));
  // MAXFIELDLEN counts units of 1024 bytes: 32 * 1024 = 32768.
  EXPECT_EQ(*items.find(0x3822), be32(32768));
  EXPECT_EQ(*items.find(0x3827), cat({be16(63), be16(31), be16(0)}));
  EXPECT_EQ(items.find(0x3821)->at(0), 0xF2);
  ASSERT_NE(items.find(0x380F), nullptr);
  // Four bytes precede the text, which at 255 characters is sent whole.
  EXPECT_EQ(items.find(0x3837)->size(), 4u + 255u);
  const Bytes* database = items.find(0x3826);
  ASSERT_NE(database, nullptr);
  // Two bytes precede the 18 characters of the name.
  EXPECT_EQ(database->size(), 20u);
  EXPECT_EQ(items.find(0x3825)->at(0), 0x80 | 0x40 | 0x20 | 0x18);
  ASSERT_NE(items.find(0x383D), nullptr);

  // The repeated pass leaves out the first pass's items; an unknown level
  // leaves out those that depend on it.
  k.conn->resetPass = 1;
  odbcRqDsOptServerAttr second(k.conn, schema);
  buildServerAttributesRequest(second, 0);
  Items again(second);
  EXPECT_EQ(again.find(0x380F), nullptr);
  EXPECT_EQ(again.find(0x3822), nullptr);
  EXPECT_NE(again.find(0x3825), nullptr);
  // Each variation is undone before the next. This request is a first pass again, so 0x3822
  // returns and the items missing below are due to levelUnset alone.
  k.conn->resetPass = 0;
  k.conn->levelUnset = 1;
  odbcRqDsOptServerAttr first(k.conn, schema);
  buildServerAttributesRequest(first, 0);
  Items unset(first);
  EXPECT_NE(unset.find(0x3822), nullptr);
  EXPECT_EQ(unset.find(0x3825), nullptr);
  EXPECT_EQ(unset.find(0x3826), nullptr);

  // Below level 52 the database name is left out with a warning.
  k.conn->levelUnset = 0;
  k.conn->serverLevel = 51;
  // Empties the diagnostics so that the single record counted below must come from this build.
  clearErrors(&k.diag());
  odbcRqDsOptServerAttr old(k.conn, schema);
  buildServerAttributesRequest(old, 0);
  EXPECT_EQ(Items(old).find(0x3826), nullptr);
  ASSERT_EQ(k.diag().count(), 1u);
  EXPECT_EQ(k.diag().records[0]->native, 30304);
  // options is declared after k and is therefore destroyed first. Without this reset the
  // connection would hold a dangling pointer while k is torn down.
  k.conn->connectOptions = nullptr;
}

TEST(Disconnect, PendingTransactionRefusesAndABrowseEndsWithoutTheHost) {
  Connection k;
  k.conn->transactionPending = 1;
  // The pending transaction is refused before anything is torn down, so the same connection can go
  // on to the browse below once the flag is cleared.
  EXPECT_EQ(odbcDisconnect(*k.conn, odbcapi::connectHooks()), 30023u);
  EXPECT_STREQ(k.diag().records[0]->sqlstate, "25000");
  k.conn->transactionPending = 0;

  std::string out;
  // Without a system or a password the browse cannot finish. It returns 0 with a need-data
  // diagnostic and keeps its options on the connection for the next call; the disconnect then
  // drops them and returns the state to allocated.
  ASSERT_EQ(odbcBrowseConnect(*k.conn, odbcapi::connectHooks(), "UID=X", 5, &out, 0, nullptr), 0u);
  EXPECT_EQ(k.conn->connectState, kConnBrowsing);
  EXPECT_NE(k.conn->connectOptions, nullptr);
  EXPECT_TRUE(k.diag().has(kDiagNeedData));
  EXPECT_EQ(odbcDisconnect(*k.conn, odbcapi::connectHooks()), 0u);
  EXPECT_EQ(k.conn->connectState, kConnAllocated);
  EXPECT_EQ(k.conn->connectOptions, nullptr);
}

TEST(UsagePolicy, DenyAndAllowListsBySystem) {
  zeltest::TempDir dir;
  dir.write("policy.ini",
            "; who may use the driver\n[Policy]\nDeny = BOB\n\n[System HOSTA]\nAllow = ALICE, carol\n");
  setenv("ZELAD1_INI", dir.file("policy.ini").c_str(), 1);
  struct Case {
    const char* system;
    const char* user;
    UsagePolicyAnswer answer;
  };
  // Names compare without regard to case. The general Deny holds on every system, so BOB is
  // refused on OTHER. An Allow list for a system shuts out whoever is not on it: DAVE is refused
  // on HOSTA although no Deny names him.
  const Case cases[] = {
      {"OTHER", "ALICE", UsagePolicyAnswer::Allowed}, {"OTHER", "bob", UsagePolicyAnswer::Refused},
      {"hosta", "CAROL", UsagePolicyAnswer::Allowed}, {"HOSTA", "BOB", UsagePolicyAnswer::Refused},
      {"HOSTA", "DAVE", UsagePolicyAnswer::Refused},
  };
  for (const Case& c : cases) EXPECT_EQ(askUsagePolicy(c.system, c.user, nullptr), c.answer) << c.system << c.user;
  unsetenv("ZELAD1_INI");
  // BOB is admitted as soon as the variable is gone, so the answer follows the current setting and
  // is not remembered from the calls above.
  EXPECT_EQ(askUsagePolicy("OTHER", "BOB", nullptr), UsagePolicyAnswer::Allowed);
}

// While keywords are missing, SQLBrowseConnectW writes only whole pieces of
// what it still needs, each while the text with it stays below the buffer's
// size, and always reports the length of all of them.
TEST(BrowseConnect, ShortBuffersGetWholePiecesAndTheFullLength) {
  SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
  ASSERT_EQ(odbcapi::allocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(odbcapi::allocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  const std::u16string in = u"DSN=x;UID=u";
  const std::u16string password = u"*PWD:Password=?;", system = u"SYSTEM:System=?;";
  struct Case {
    SQLSMALLINT buffer;  // characters; 0 passes no buffer
    std::u16string text;
  };
  // Both pieces have 16 characters. A piece is written when the text with it and the NUL stays
  // below the size: 16 + 1 < 18 admits the password, but not at 17. With the system piece it is 32
  // + 1, which needs 34.
  const Case cases[] = {
      {0, u""},
      {1, u""},
      {17, u""},  // the password piece and the NUL fit, but not below the size
      {18, password},
      {20, password},
      {33, password},
      {34, password + system},
  };
  // The first row passes no buffer and sets the length that the other rows must repeat.
  SQLSMALLINT full = -1;
  for (const Case& c : cases) {
    // The 40 characters exceed the largest buffer size used, so a write beyond the stated size
    // would replace a '#' and be seen.
    std::u16string out(40, u'#');
    SQLSMALLINT length = -1;
    SQLRETURN rc = SQLBrowseConnectW(dbc, (SQLWCHAR*)in.c_str(), SQL_NTS,
                                     c.buffer ? (SQLWCHAR*)out.data() : nullptr, c.buffer, &length);
    EXPECT_EQ(rc, SQL_NEED_DATA) << c.buffer;
    if (full < 0) full = length;
    EXPECT_EQ(length, full) << c.buffer;
    if (c.buffer) {
      EXPECT_EQ(out.substr(0, out.find(u'\0')), c.text) << c.buffer;
      EXPECT_EQ(out.find(u'\0'), c.text.size()) << c.buffer;
    }
    // Nothing is written past the buffer.
    for (size_t i = static_cast<size_t>(c.buffer); i < out.size(); ++i) ASSERT_EQ(out[i], u'#') << c.buffer;
  }
  // The full result starts with the password and system pieces.
  std::u16string whole(static_cast<size_t>(full) + 2, u'#');
  // whole has two characters more than the full text, the smallest size that takes every piece
  // under the rule above.
  SQLSMALLINT length = 0;
  ASSERT_EQ(SQLBrowseConnectW(dbc, (SQLWCHAR*)in.c_str(), SQL_NTS, (SQLWCHAR*)whole.data(),
                              static_cast<SQLSMALLINT>(whole.size()), &length),
            SQL_NEED_DATA);
  EXPECT_EQ(whole.find(u'\0'), static_cast<size_t>(full));
  EXPECT_EQ(whole.rfind(password + system + u"*DBQ:DefaultLibraries=?;", 0), 0u);
  // The connection is still in the middle of a browse; it is ended before its handle is freed, and
  // the environment goes last because the connection belongs to it.
  odbcapi::disconnect(dbc);
  odbcapi::freeHandle(SQL_HANDLE_DBC, dbc);
  odbcapi::freeHandle(SQL_HANDLE_ENV, env);
}

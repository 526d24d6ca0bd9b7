// Host errors: the message text asked of the host, the SQLSTATE by
// SQLCODE, error class and SQLCA, and second-level texts as records of
// their own.
#include <cstring>
#include <string>

#include "convert/bytes.h"
#include "host/wire/hosterr.h"
#include "tests/unit/host/host_fixture.h"

using namespace hosttest;
using zeltest::ReplyBuilder;

namespace {

// Checks how a host error becomes diagnostic records: the text, the SQLSTATE, the native error and
// the rank. The poster reads the error class and return code last stored in the error list, so
// tests set those before they post. With a signed-on connection the text comes from a message-text
// request, which the fixture's hook answers while noting the reply bitmap asked for. The SQLCA
// tests run without a host and take text and state from a hand-built item. The last test checks
// the SQLCODE map by itself.
Bytes ebcdic(const std::string& text) {
  Bytes out;
  for (char ch : text) out.push_back(kAsciiToEbcdic[static_cast<unsigned char>(ch)]);
  return out;
}

// The message-text reply of a host: CCSID 37, the id, the first-level
// text and a second-level text of `helpBytes` characters.
Bytes messageReply(const std::string& id, const std::string& text, size_t helpBytes) {
  std::string help;
  // The help text cycles through A to Z, so its order can be checked once the pieces are joined.
  for (size_t i = 0; help.size() < helpBytes; ++i) help += static_cast<char>('A' + i % 26);
  ReplyBuilder r(0xE004, 0x1F00);
  // The id carries no character count, unlike the two texts, which have one between CCSID and
  // characters.
  r.item(0x3801, cat({be16(37), ebcdic(id)}));
  r.item(0x3802, cat({be16(37), be16(static_cast<uint16_t>(text.size())), ebcdic(text)}));
  // With no help bytes the item is left out altogether rather than sent empty.
  if (helpBytes) r.item(0x3803, cat({be16(37), be16(static_cast<uint16_t>(help.size())), ebcdic(help)}));
  return r.bytes();
}

class HostErrors : public ::testing::Test {
 protected:
  void SetUp() override {
    zeltest::HostOptions o = hostOptions();
    o.onRequest = [this](const Bytes& request) {
      if (wire::get16(&request[18]) == 0x1F00) {
        // Keeps the bitmap of the latest message-text request. Tests read it after post returns,
        // when the request has been answered.
        lastBitmap = wire::get32(&request[20]);
        return messageReply("SQL0204", "Object not found.", helpBytes);
      }
      return ReplyBuilder(0xE004, wire::get16(&request[18])).bytes();
    };
    server = std::make_unique<zeltest::SignonTestServer>(o);
    ASSERT_TRUE(k.signOn(*server));
  }
  // Posts 30176 for a last reply of this class and return code.
  void post(uint32_t errorClass, int32_t returnCode, bool warning = false) {
    // Drops the records of an earlier post, so the count that follows is for this one.
    clearErrors(&k.diag());
    k.diag().lastHostErrorClass = errorClass;
    k.diag().lastHostReturnCode = returnCode;
    postHostError(&k.diag(), warning);
  }
  // The hook reads helpBytes at each request, so a test may change it after sign-on.
  size_t helpBytes = 0;
  uint32_t lastBitmap = 0;
  std::unique_ptr<zeltest::SignonTestServer> server;
  // Declared last and so destroyed first, while the server it talks to still exists.
  Connection k;
};

}  // namespace

TEST_F(HostErrors, SqlErrorGetsTheHostsTextAndTheMappedState) {
  post(1, -204);
  ASSERT_EQ(k.diag().count(), 1u);
  const ERROR_INFO& r = *k.diag().records[0];
  EXPECT_EQ(r.native, -204);
  EXPECT_STREQ(r.sqlstate, "42S02");
  EXPECT_EQ(r.rank, 6);
  EXPECT_EQ(r.text.view(), "[Nimbrel][ODBC Driver][Host]SQL0204 - Object not found.");
  EXPECT_EQ(lastBitmap, 0xE0000000u);  // no second-level text asked for
  // The post leaves the list's last host error as it was.
  EXPECT_EQ(k.diag().lastHostErrorClass, 1u);
  EXPECT_EQ(k.diag().lastHostReturnCode, -204);

  // For an application that is not ODBC 3 the same SQLCODE gives the older state, S0002 in place
  // of 42S02.
  k.diag().odbc3 = 0;
  post(1, -204);
  EXPECT_STREQ(k.diag().records[0]->sqlstate, "S0002");
}

TEST_F(HostErrors, StatesAndNativeErrorsByClass) {
  // Class 1 keeps the SQLCODE as the native error. The other classes add class * 10000 to the
  // return code: class 4 with -7 gives 40000 - 7 = 39993, and with 3 gives 40003. Class 8 with
  // INT32_MAX would pass the range and stays at INT32_MAX. Errors rank 6 and warnings 16.
  struct Case {
    uint32_t errorClass;
    int32_t returnCode;
    bool warning;
    int32_t native;
    const char* state;
    uint8_t rank;
  };
  const Case cases[] = {
      {1, -1, false, -1, "HY000", 6},        // not in the map
      {1, 100, true, 100, "01000", 16},      // a warning
      {1, -803, false, -803, "23000", 6},
      {4, -7, false, 39993, "HY000", 6},
      {4, 3, true, 40003, "01000", 16},
      {0, 0, false, 0, "HY000", 6},          // no class: no host exchange
      // A hostile return code cannot overflow the native error.
      {8, INT32_MAX, true, INT32_MAX, "01000", 16},
      {2, INT32_MIN, false, INT32_MIN + 20000, "HY000", 6},
  };
  for (const Case& c : cases) {
    post(c.errorClass, c.returnCode, c.warning);
    // Fatal, because the next line takes the first record.
    ASSERT_EQ(k.diag().count(), 1u) << c.errorClass << "/" << c.returnCode;
    const ERROR_INFO& r = *k.diag().records[0];
    EXPECT_EQ(r.native, c.native) << c.errorClass << "/" << c.returnCode;
    EXPECT_STREQ(r.sqlstate, c.state) << c.errorClass << "/" << c.returnCode;
    EXPECT_EQ(r.rank, c.rank) << c.errorClass << "/" << c.returnCode;
  }
}

TEST_F(HostErrors, SecondLevelTextFollowsInPiecesOf510Bytes) {
  helpBytes = 1200;
  k.conn->secondLevelTexts = 1;
  post(1, -204);
  // This is 0xE0000000 plus 0x10000000, the bit that asks for the second-level text.
  EXPECT_EQ(lastBitmap, 0xF0000000u);
  ASSERT_EQ(k.diag().count(), 4u);
  EXPECT_EQ(k.diag().records[0]->native, -204);
  // 1200 characters split into 510 + 510 + 180, which with the message itself makes four records.
  const size_t sizes[] = {510, 510, 180};
  std::string whole;
  for (size_t i = 0; i < 3; ++i) {
    const ERROR_INFO& piece = *k.diag().records[i + 1];
    EXPECT_EQ(piece.text.length(), sizes[i]);
    // The pieces share the state and rank of the message but have native error 0, so the host's
    // code appears just once.
    EXPECT_EQ(piece.native, 0);
    EXPECT_STREQ(piece.sqlstate, "42S02");
    EXPECT_EQ(piece.rank, 6);
    whole += piece.text.view();
  }
  EXPECT_EQ(whole.substr(0, 30), "ABCDEFGHIJKLMNOPQRSTUVWXYZABCD");
}

TEST_F(HostErrors, HostSqlStatesOfAStatementComeFromItsSqlca) {
  uint32_t result = 0;
  STATEMENT_INFO stmt(k.conn, &result);
  // With this flag on, the state is taken from the SQLCA instead of the map.
  stmt.diag.flags |= kDiagHostStates;
  // An SQLCA whose SQLSTATE (at 137) is 42704.
  Bytes sqlca(142, 0);
  // The item is built with its 6-byte head so that offsets count from the item's start. The head
  // is cut off again below, because the reply builder writes its own.
  wire::put32(sqlca.data(), 142);
  wire::put16(sqlca.data() + 4, 0x3807);
  Bytes state = ebcdic("42704");
  std::memcpy(sqlca.data() + 137, state.data(), 5);
  stmt.replies[0] = replyFrom(ReplyBuilder(0xE004, 0x1806, 1, -204).item(0x3807, Bytes(sqlca.begin() + 6, sqlca.end())).bytes());
  // Parsing records where the SQLCA lies in the statement's reply, which is where the poster looks
  // for it.
  ASSERT_EQ(parseReply(stmt, &stmt.replies[0]), 0u);
  stmt.diag.lastHostErrorClass = 1;
  stmt.diag.lastHostReturnCode = -204;
  postHostError(&stmt.diag, false);
  ASSERT_GE(stmt.diag.count(), 1u);
  EXPECT_STREQ(stmt.diag.records[0]->sqlstate, "42704");
  EXPECT_EQ(stmt.diag.records[0]->native, -204);

  // Without the option the map decides.
  clearErrors(&stmt.diag);
  // The complement is computed as an int, hence the cast back to the flag's 8 bits.
  stmt.diag.flags &= static_cast<uint8_t>(~kDiagHostStates);
  // clearErrors removed the records but left the last class and return code, so the same error can
  // be posted again.
  postHostError(&stmt.diag, false);
  EXPECT_STREQ(stmt.diag.records[0]->sqlstate, "42S02");
}

// Message 30995 below host level 54 takes its text from the SQLCA's tokens.
TEST(HostErrorSqlca, TokensOfTheSqlcaBelowLevel54) {
  Connection k;
  // There is no sign-on in this test, so the level is set by hand and the text has to come from
  // the SQLCA alone.
  k.conn->serverLevel = 53;
  Bytes sqlca(142, 0);
  wire::put32(sqlca.data(), 142);
  wire::put16(sqlca.data() + 4, 0x3807);
  wire::put32(sqlca.data() + 18, static_cast<uint32_t>(-443));
  // Tokens: five short ones, then "HELLO".
  Bytes tokens;
  // Each token is a 2-byte length followed by its EBCDIC characters. The six take 3 + 4 + 3 + 4 +
  // 3 + 7 = 24 bytes, and the sixth becomes the message text.
  for (const char* t : {"A", "BB", "C", "DD", "E", "HELLO"}) {
    Bytes b = ebcdic(t);
    tokens.push_back(0);
    tokens.push_back(static_cast<uint8_t>(b.size()));
    tokens.insert(tokens.end(), b.begin(), b.end());
  }
  // The token area's used length is at 22 and the area itself starts at 24.
  wire::put16(sqlca.data() + 22, static_cast<uint16_t>(tokens.size()));
  std::memcpy(sqlca.data() + 24, tokens.data(), tokens.size());
  Bytes state = ebcdic("38553");
  std::memcpy(sqlca.data() + 137, state.data(), 5);

  k.diag().lastHostErrorClass = 1;
  k.diag().lastHostReturnCode = -443;
  postSqlcaError(&k.diag(), sqlca.data(), false);
  ASSERT_EQ(k.diag().count(), 1u);
  EXPECT_EQ(k.diag().records[0]->text.view(), "[Nimbrel][ODBC Driver]HELLO");
  EXPECT_STREQ(k.diag().records[0]->sqlstate, "38553");
  EXPECT_EQ(k.diag().records[0]->native, -443);

  // An error the application's SQL raised: the whole token area is its text.
  clearErrors(&k.diag());
  k.diag().lastHostReturnCode = -438;
  // The code is changed in the SQLCA as well as in the list, so the two agree on -438.
  wire::put32(sqlca.data() + 18, static_cast<uint32_t>(-438));
  Bytes raised = ebcdic("RAISED BY THE APP");
  // Clears the 70-byte area first, so the earlier tokens do not linger behind the new text.
  std::memset(sqlca.data() + 24, 0, 70);
  std::memcpy(sqlca.data() + 24, raised.data(), raised.size());
  wire::put16(sqlca.data() + 22, static_cast<uint16_t>(raised.size()));
  postSqlcaError(&k.diag(), sqlca.data(), false);
  EXPECT_EQ(k.diag().records[0]->text.view(), "[Nimbrel][ODBC Driver]RAISED BY THE APP");
  EXPECT_EQ(k.diag().records[0]->native, -438);

  // A token length that runs past the area stops the walk.
  clearErrors(&k.diag());
  k.diag().lastHostReturnCode = -443;
  std::memcpy(sqlca.data() + 24, tokens.data(), tokens.size());
  // Overwrites the first token's length with 32767. The sixth token can then not be reached, and
  // the record is still posted with the prefix alone.
  wire::put16(sqlca.data() + 24, 0x7FFF);
  postSqlcaError(&k.diag(), sqlca.data(), false);
  EXPECT_EQ(k.diag().records[0]->text.view(), "[Nimbrel][ODBC Driver]");
}

TEST(HostErrorMap, SqlcodesToStates) {
  struct Case {
    int32_t sqlcode;
    bool odbc3;
    const char* state;
  };
  const Case cases[] = {
      {-204, true, "42S02"}, {-204, false, "S0002"}, {-1, true, "HY000"},    {-1, false, "S1000"},
      {100, true, "01000"},  {-502, false, "24000"}, {-30060, true, "42000"}, {181, true, "22008"},
      {-104, false, "37000"}, {-206, true, "42S22"},
  };
  for (const Case& c : cases) {
    // Five characters and a terminator.
    char state[6] = {};
    // The second argument tells errors from warnings. An unlisted error such as -1 falls back to
    // HY000, or S1000 for an application that is not ODBC 3.
    mapSqlcodeToState(c.sqlcode, c.sqlcode < 0, c.odbc3, state);
    EXPECT_STREQ(state, c.state) << c.sqlcode;
  }
}

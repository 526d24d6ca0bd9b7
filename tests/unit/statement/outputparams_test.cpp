// The output parameters of a CALL from a fixture execute reply: the
// return value from SQLERRD(1), values from the output row with their
// lengths, NULL outputs, and rows that do not match the parameters.
#include <cstring>

#include "statement/odbcexec.h"
#include "tests/unit/statement/fetch_fixture.h"

using namespace fetchtest;

namespace {

class OutputParams : public FetchTest {
 protected:
  // {?=call P(?, ?)}: the return value, an OUT VARCHAR(20) at place 0 and
  // an OUT INTEGER at place 22, bound to a 10-byte SQL_C_CHAR buffer and
  // an SQL_C_SLONG.
  void SetUp() override {
    FetchTest::SetUp();
    STATEMENT_INFO& s = *stmt;
    s.statementType = kStmtTypeCall;
    s.parserFlags = kParseReturnValue;
    s.markerCount = 3;
    Field text(449, 22, "V");
    text.direction = 0xF1;
    Field number(497, 4, "N");
    number.direction = 0xF1;
    Bytes format = formats::extendedFormat(0x380D, {text, number});
    ASSERT_EQ(odbcDescBldDescrFromDtaFmtStrm(&s, s.activeIpd, format.data(), nullptr), 0u);
    s.activeIpd->columns.at(2)->place = 0;
    s.activeIpd->columns.at(3)->place = 22;
    s.recordLength = 26;
    ASSERT_EQ(bindParam(&s, 1, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &ret, 0, &retLen), 0u);
    ASSERT_EQ(bindParam(&s, 2, SQL_PARAM_OUTPUT, SQL_C_CHAR, SQL_VARCHAR, 20, 0, text_, sizeof text_, &textLen), 0u);
    ASSERT_EQ(bindParam(&s, 3, SQL_PARAM_OUTPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &n, 0, &nLen), 0u);
    // bindParam describes the parameters from their SQL types; the host's
    // description is what the reply is read with.
    ASSERT_EQ(odbcDescBldDescrFromDtaFmtStrm(&s, s.activeIpd, format.data(), nullptr), 0u);
    s.activeIpd->columns.at(2)->place = 0;
    s.activeIpd->columns.at(3)->place = 22;
  }
  // The execute reply: SQLCA with SQLERRD(1) = 77, and one row.
  void reply(uint16_t columns, uint32_t rowLength, uint16_t textPrefix, bool nullNumber) {
    Bytes sqlca(136, 0);
    wire::put32(&sqlca[102 - 6], 77);
    Bytes row(rowLength, 0);
    wire::put16(row.data(), textPrefix);
    std::memcpy(row.data() + 2, formats::ebcdic("abcdefghijklmnopqrst").data(), std::min<size_t>(20, rowLength - 2));
    if (rowLength >= 26) wire::put32(row.data() + 22, 5);
    Bytes body(2 * columns, 0);
    if (nullNumber && columns >= 2) body[2] = body[3] = 0xFF;
    formats::append(body, row);
    Bytes frame = fetchtest::reply(0x1805, 0, 0, {formats::item(0x3807, sqlca),
                                                 formats::resultData(1, columns, 2, rowLength, body)});
    releaseReply(&stmt->replies[0]);
    HOST_REPLY r = hosttest::replyFrom(frame);
    ASSERT_EQ(parseReply(*stmt, &r), 0u);
    stmt->replies[0] = r;
  }
  int output() {
    return call([&] { return prmOutput(*stmt); });
  }

  SQLINTEGER ret = 0, n = -1;
  char text_[10] = {};
  SQLLEN retLen = 0, textLen = 0, nLen = 0;
};

TEST_F(OutputParams, TheReturnValueAndTheOutputsWithTheirLengths) {
  reply(2, 26, 3, false);
  ASSERT_EQ(output(), SQL_SUCCESS) << state();
  EXPECT_EQ(ret, 77);
  EXPECT_EQ(retLen, 4);
  EXPECT_STREQ(text_, "abc");
  EXPECT_EQ(textLen, 3);
  EXPECT_EQ(n, 5);
  EXPECT_EQ(nLen, 4);
}

TEST_F(OutputParams, ANullOutputAndACutOne) {
  reply(2, 26, 15, true);
  ASSERT_EQ(output(), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01004");
  EXPECT_STREQ(text_, "abcdefghi");
  EXPECT_EQ(textLen, 15);
  EXPECT_EQ(nLen, SQL_NULL_DATA);
  EXPECT_EQ(n, -1);
}

TEST_F(OutputParams, APrefixPastTheHostLengthIsClampedToIt) {
  reply(2, 26, 1000, false);
  ASSERT_EQ(output(), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(textLen, 20);
}

TEST_F(OutputParams, ARowUnlikeTheParametersIsRefused) {
  struct {
    const char* what;
    uint16_t columns;
    uint32_t rowLength;
  } cases[] = {{"a row of another length", 2, 24}, {"another count of indicators", 3, 26}};
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    reply(k.columns, k.rowLength, 3, false);
    EXPECT_EQ(output(), SQL_ERROR);
    EXPECT_EQ(state(), "HY000");
  }
}

}  // namespace

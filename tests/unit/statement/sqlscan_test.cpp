// The SQL scanner: tokens, white-space collapsing, the CREATE exception,
// marker counting, the joined text and its bounds.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "statement/sqlscan.h"
#include "tests/unit/statement/sqltext_support.h"

using namespace sqltext;

namespace {

struct ScanCase {
  const char* name;
  const char* sql;
  std::vector<std::string> tokens;  // kind:text
  uint32_t markers;
};

// Kinds: 0 word, 15 blank, 16 line comment, 17 block comment, 19 quoted,
// 20-27 punctuation and marker.
const ScanCase kScanCases[] = {
    {"blank runs collapse to one blank",
     "SELECT  *\n FROM  T WHERE A = ?",
     {"0:SELECT", "15: ", "26:*", "15: ", "0:FROM", "15: ", "0:T", "15: ", "0:WHERE", "15: ", "0:A", "15: ", "27:=",
      "15: ", "25:?"},
     1},
    {"markers in quotes and comments are not counted",
     "SELECT 'it''s ?' , ? FROM T -- a ?\n",
     {"0:SELECT", "15: ", "19:'it''s ?'", "15: ", "24:,", "15: ", "25:?", "15: ", "0:FROM", "15: ", "0:T", "15: ",
      "16:-- a ?\n"},
     1},
    {"nested block comment is one token",
     "A /* x /* y */ z */B",
     {"0:A", "15: ", "17:/* x /* y */ z */", "0:B"},
     0},
    {"operators run into words",
     "A<>B+C A=B -1 a/b x-y",
     {"0:A<>B+C", "15: ", "0:A", "27:=", "0:B", "15: ", "0:-1", "15: ", "0:a/b", "15: ", "0:x-y"},
     0},
    {"punctuation",
     "}(,)*\"q\"\"x\"{",
     {"21:}", "22:(", "24:,", "23:)", "26:*", "19:\"q\"\"x\"", "20:{"},
     0},
    {"unclosed quote runs to the end", "SELECT 'abc", {"0:SELECT", "15: ", "19:'abc"}, 0},
    {"unclosed block comment runs to the end", "SELECT /* a /* b */", {"0:SELECT", "15: ", "17:/* a /* b */"}, 0},
    {"line comment without a line feed runs to the end", "X -- ?", {"0:X", "15: ", "16:-- ?"}, 0},
    {"slash-star-slash does not close", "/*/ x", {"17:/*/ x"}, 0},
    {"CREATE keeps its white space after the second word",
     "CREATE  PROCEDURE \t\tP\n  BEGIN",
     {"0:CREATE", "15: ", "0:PROCEDURE", "15:\t", "0:P", "15:\n", "15: ", "15: ", "0:BEGIN"},
     0},
    {"CREATE after a comment and a blank",
     "/*c*/ create  VIEW\n\nV",
     {"17:/*c*/", "15: ", "0:create", "15: ", "0:VIEW", "15:\n", "0:V"},
     0},
    {"mixed-case Create collapses everything",
     "Create  PROCEDURE \t\tP\n  BEGIN",
     {"0:Create", "15: ", "0:PROCEDURE", "15: ", "0:P", "15: ", "0:BEGIN"},
     0},
    {"a word create as the third token stops collapsing too",
     "SELECT CREATE FROM  T  X",
     {"0:SELECT", "15: ", "0:CREATE", "15: ", "0:FROM", "15: ", "0:T", "15: ", "15: ", "0:X"},
     0},
    {"CREATE further in does not count",
     "SELECT A, CREATE  FROM T",
     {"0:SELECT", "15: ", "0:A", "24:,", "15: ", "0:CREATE", "15: ", "0:FROM", "15: ", "0:T"},
     0},
};

void PrintTo(const ScanCase& c, std::ostream* os) { *os << c.sql; }

class ScanTable : public ::testing::TestWithParam<ScanCase> {};

TEST_P(ScanTable, TokensAndMarkers) {
  const ScanCase& c = GetParam();
  HostConnection host(53);
  std::u16string text = u16(c.sql);
  SQL_PARSER parser(text.data(), text.size() * 2, &host.connection);
  EXPECT_EQ(tokensOf(parser), c.tokens);
  EXPECT_EQ(parser.markerCount, c.markers);
  std::string expected;
  for (const std::string& t : c.tokens) expected += t.substr(t.find(':') + 1);
  EXPECT_EQ(utf8(joined(parser)), expected);
}

INSTANTIATE_TEST_SUITE_P(Scanner, ScanTable, ::testing::ValuesIn(kScanCases),
                         [](const auto& info) {
                           std::string n;
                           for (const char* p = info.param.name; *p; ++p) n += isalnum(*p) ? *p : '_';
                           return n;
                         });

// Every scan is bounded by the given length: a NUL inside the text is an
// ordinary character, nothing past the length is read, and characters
// outside the basic plane pass through whole.
TEST(Scanner, BoundedByLengthWithNulAndNonBmpText) {
  HostConnection host(53);
  std::u16string sql = u"SELECT '\U0001F600' A";
  sql.push_back(u'\0');
  sql += u"B FROM T";
  const std::u16string text = sql + u" 'NOT READ";
  SQL_PARSER parser(text.data(), sql.size() * 2, &host.connection);
  EXPECT_EQ(joined(parser), sql);
  EXPECT_EQ(parser.markerCount, 0u);

  // An odd byte count drops the half unit; an empty or absent text has no tokens.
  SQL_PARSER odd(u"AB", 3, &host.connection);
  EXPECT_EQ(joined(odd), u"A");
  SQL_PARSER none(nullptr, 10, &host.connection);
  EXPECT_TRUE(none.tokens.empty());
  EXPECT_EQ(none.outputLength(), 0u);
}

// Copying into a smaller buffer cuts on a whole character and always ends
// with a NUL inside the capacity.
TEST(Scanner, CopyTokensToTextCutsToCapacity) {
  HostConnection host(53);
  const std::u16string text = u"SELECT \U0001F600 FROM T";  // the emoji is two units at index 7 and 8
  SQL_PARSER parser(text.data(), text.size() * 2, &host.connection);
  ASSERT_EQ(parser.outputLength(), text.size() * 2);

  struct {
    uint64_t capacity;
    std::u16string expected;
  } cases[] = {
      {0, u""},
      {1, u""},
      {2, u""},
      {4, u"S"},
      {16, u"SELECT "},           // room for 7 units
      {18, u"SELECT "},           // 8 units would split the pair
      {20, u"SELECT \U0001F600"},
      {text.size() * 2, text.substr(0, text.size() - 1)},  // exactly the length: no room for the last one
      {text.size() * 2 + 2, text},
  };
  for (const auto& c : cases) {
    std::u16string buffer(40, u'#');
    uint64_t bytes = copyTokensToText(parser.tokens, buffer.data(), c.capacity);
    EXPECT_EQ(bytes, c.expected.size() * 2) << "capacity " << c.capacity;
    EXPECT_EQ(buffer.substr(0, c.expected.size()), c.expected) << "capacity " << c.capacity;
    if (c.capacity >= 2) EXPECT_EQ(buffer[c.expected.size()], u'\0') << "capacity " << c.capacity;
    else EXPECT_EQ(buffer[0], u'#');
    // Nothing is written past the capacity.
    for (size_t i = c.capacity / 2; i < buffer.size(); ++i) EXPECT_EQ(buffer[i], u'#') << "capacity " << c.capacity;
  }
}

TEST(Scanner, LookupKeywordLowersTokensOfAMatchingLength) {
  char16_t call[] = u"CALL";
  const KEYWORD_ENTRY* row = lookupKeyword(call, 8, statementKeywordTable, 16);
  ASSERT_NE(row, nullptr);
  EXPECT_EQ(row->value, 7u);
  EXPECT_EQ(std::u16string(call), u"call");

  // No row matches, but "drop" has the length: the word comes out lowered.
  char16_t fake[] = u"DROX";
  EXPECT_EQ(lookupKeyword(fake, 8, statementKeywordTable, 16), nullptr);
  EXPECT_EQ(std::u16string(fake), u"drox");

  // No row of that length: the text stays as it is.
  char16_t odd[] = u"ABCDEFGHIJKL";
  EXPECT_EQ(lookupKeyword(odd, 24, statementKeywordTable, 16), nullptr);
  EXPECT_EQ(std::u16string(odd), u"ABCDEFGHIJKL");
}

}  // namespace

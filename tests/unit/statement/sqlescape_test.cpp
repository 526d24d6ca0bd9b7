// The ODBC escape translator: the exact text of every escape form, at host
// levels on both sides of each level the translation depends on (51 and 53
// for the scalar-function rewrites, 72 for timestamps).
#include <gtest/gtest.h>

#include <string>
#include <utility>
#include <vector>

#include "convert/datetext.h"
#include "statement/sqlclassify.h"
#include "statement/sqlescape.h"
#include "tests/unit/statement/sqltext_support.h"

using namespace sqltext;

namespace {

struct EscapeCase {
  uint8_t level;
  const char* sql;
  const char* expected;
};

// Braces become blanks; keywords d, t, ts, fn and oj disappear and the
// blank that followed them stays, so a clause that stands alone begins
// with two blanks.
const EscapeCase kEscapeCases[] = {
    // Date, time and outer join: the contents stay as written.
    {53, "SELECT * FROM T WHERE D = {d '2001-02-03'}", "SELECT * FROM T WHERE D =   '2001-02-03' "},
    {53, "{t '04:05:06'}", "  '04:05:06' "},
    {53, "{D '2001-02-03'}", "  '2001-02-03' "},
    {53, "{oj T1 LEFT OUTER JOIN T2 ON T1.A = T2.A}", "  T1 LEFT OUTER JOIN T2 ON T1.A = T2.A "},

    // Timestamps: 26 characters below level 72, 32 from 72 on.
    {71, "{ts '2001-02-03 04:05:06'}", "  '2001-02-03-04.05.06.000000' "},
    {72, "{ts '2001-02-03 04:05:06'}", "  '2001-02-03-04.05.06.000000000000' "},
    {71, "{ts '2001-02-03 04:05:06.123456789'}", "  '2001-02-03-04.05.06.123456' "},
    {72, "{ts '2001-02-03 04:05:06.123456789'}", "  '2001-02-03-04.05.06.123456789000' "},
    {44, "{TS '2001-02-03'}", "  '2001-02-03-00.00.00.000000' "},
    {72, "{ts '2001-02-03 04:05:06.1234567890123456'}", "  '2001-02-03-04.05.06.123456789012' "},
    {53, "{ts X}", "  X "},

    // Scalar functions rewritten at every level.
    {44, "{fn LENGTH(NAME)}", "  length(strip(NAME, t)) "},
    {72, "{fn LENGTH(NAME)}", "  length(strip(NAME, t)) "},
    {53, "{fn LOG(X)}", "  ln(X) "},
    {53, "{fn LOG(X, Y)}", "  ln(X) "},  // the surplus argument is dropped
    {53, "{fn log()}", "  ln() "},       // a missing argument is empty
    {53, "{fn LENGTH (A) }", "   length(strip(A, t))  "},
    {53, "{fn LENGTH(SUBSTR(A, 1, 2) /* c */)}", "  length(strip(SUBSTR(A, 1, 2) /* c */, t)) "},

    // Rewritten below level 53 only.
    {52, "{fn DATABASE()}", "  current server "},
    {53, "{fn DATABASE()}", "  DATABASE() "},
    {52, "{fn INSERT(A, 2, 3, B)}", "  substr(A, 1,  2-1) concat  B concat substr(A,  2+ 3) "},
    {53, "{fn INSERT(A, 2, 3, B)}", "  insert(A, 2, 3, B) "},  // "length" has its length: lowered, not rewritten
    {52, "{fn RIGHT(S, 3)}", "  substr(S, length(S)+1-( 3),  3) "},
    {53, "{fn RIGHT(S, 3)}", "  RIGHT(S, 3) "},

    // Rewritten below level 51 only.
    {50, "{fn DAYOFMONTH(D)}", "  day(date(D)) "},
    {51, "{fn DAYOFMONTH(D)}", "  DAYOFMONTH(D) "},
    {50, "{fn HOUR(T)}", "  hour(time(T)) "},
    {51, "{fn HOUR(T)}", "  HOUR(T) "},
    {50, "{fn MINUTE(T)}", "  minute(time(T)) "},
    {51, "{fn MINUTE(T)}", "  minute(T) "},
    {50, "{fn MONTH(D)}", "  month(date(D)) "},
    {51, "{fn MONTH(D)}", "  month(D) "},
    {50, "{fn PI()}", "  3.1415926535897931e0 "},
    {51, "{fn PI()}", "  PI() "},
    {50, "{fn SECOND(T)}", "  second(time(T)) "},
    {51, "{fn SECOND(T)}", "  second(T) "},
    {50, "{fn YEAR(D)}", "  year(date(D)) "},
    {51, "{fn YEAR(D)}", "  YEAR(D) "},

    // Functions not in the table pass under their own names; nested
    // clauses are translated innermost first.
    {53, "{fn UCASE(X)}", "  UCASE(X) "},
    {52, "{fn UCASE({fn RIGHT(X, 2)})}", "  ucase(  substr(X, length(X)+1-( 2),  2) ) "},
    {50, "SELECT {fn YEAR({fn LENGTH(A)})} FROM T", "SELECT   year(date(  length(strip(A, t)) ))  FROM T"},

    // Procedure calls: named-argument names go, the blanks around them stay.
    {53, "{CALL P(N = ?, M = 5)}", " call P(  ?,   5) "},
    {53, "{call P}", " call P "},
    {53, "{call P(F(A = 1), B = 2)}", " call P(F(  1), B = 2) "},  // the walk ends at the first ")"
    {53, "{?=call P(?)}", "  call P(?) "},
    {53, "{? = CALL P(A = ?)}", "    CALL P(  ?) "},

    // LIKE escape character, unknown clauses, unclosed clauses.
    {53, "SELECT A FROM T WHERE A LIKE 'x\\_%' {escape '\\'}", "SELECT A FROM T WHERE A LIKE 'x\\_%'  escape '\\' "},
    {53, "{vendor X}", " vendor X "},
    {53, "{}", "  "},
    {53, "SELECT {fn LENGTH(A) FROM T", "SELECT {fn LENGTH(A) FROM T"},
    {53, "SELECT {fn LENGTH(A} FROM T", "SELECT   length(A  FROM T"},
    {53, "}{", "}{"},

    // Quoted text is never a keyword and keeps its case.
    {53, "{\"Ab\" X}", " \"Ab\" X "},
    {50, "{fn \"YEAR\"(D)}", "  \"YEAR\"(D) "},
    {53, "{fn 'LENGTH'(D)}", "  'LENGTH'(D) "},

    // A clause's translation stays inside its braces.
    {53, "{ts} '2001-02-03'", "   '2001-02-03'"},
    {53, "{fn LENGTH}(X)", "  length (X)"},
    {53, "{call P}(N = 1)", " call P (N = 1)"},
};

void PrintTo(const EscapeCase& c, std::ostream* os) { *os << "level " << int(c.level) << ": " << c.sql; }

class EscapeTable : public ::testing::TestWithParam<EscapeCase> {};

TEST_P(EscapeTable, TranslatedText) {
  const EscapeCase& c = GetParam();
  EXPECT_EQ(translated(c.sql, c.level), c.expected) << "level " << int(c.level) << ": " << c.sql;
}

INSTANTIATE_TEST_SUITE_P(Escapes, EscapeTable, ::testing::ValuesIn(kEscapeCases));

TEST(Escapes, ReturnValueCallMarksTheMarkerAndKeepsTheCount) {
  HostConnection host(53);
  std::u16string text = u"{?=call P(?)}";
  SQL_PARSER parser(text.data(), text.size() * 2, &host.connection);
  translateEscapes(parser);
  EXPECT_EQ(parser.markerCount, 2u);
  int returnMarkers = 0;
  for (SQL_TOKEN* t = parser.tokens.begin(); t != parser.tokens.end(); t = t->next)
    if (t->kind == kTokReturnMarker) ++returnMarkers;
  EXPECT_EQ(returnMarkers, 1);
  EXPECT_EQ(classifyStatement(parser), kStmtTypeCall);
  EXPECT_EQ(parser.flags, kParseReturnValue);
}

// One parser scanning text after text (as a statement does for each text
// it prepares) gives what a fresh parser gives each time: nothing of an
// earlier text, its failure or its long rewrites stays behind.
TEST(Escapes, AParserUsedAgainGivesWhatAFreshOneGives) {
  std::string huge;
  for (int i = 0; i < 3000; ++i) huge += "{fn LENGTH(" + std::string(600, 'A') + ")} {ts '2001-02-03'} ";
  std::string tooLong;
  for (int i = 0; i < 40; ++i) tooLong += "{fn RIGHT(";
  tooLong += "X";
  for (int i = 0; i < 40; ++i) tooLong += ", 1)}";
  std::vector<std::pair<uint8_t, std::string>> texts;
  for (const EscapeCase& c : kEscapeCases) texts.emplace_back(c.level, c.sql);
  texts.emplace_back(52, tooLong);
  texts.emplace_back(53, huge);
  for (const EscapeCase& c : kEscapeCases) texts.emplace_back(c.level, c.sql);

  HostConnection reusedHost(53);
  SQL_PARSER reused(&reusedHost.connection);
  for (const auto& [level, sql] : texts) {
    HostConnection host(level);
    reusedHost.connection.serverLevel = level;
    std::u16string text = u16(sql);
    SQL_PARSER fresh(text.data(), text.size() * 2, &host.connection);
    translateEscapes(fresh);
    parseStatement(reused, text.data(), text.size() * 2);
    translateEscapes(reused);
    ASSERT_EQ(reused.failure(), fresh.failure()) << sql.substr(0, 60);
    EXPECT_EQ(reused.markerCount, fresh.markerCount) << sql.substr(0, 60);
    if (fresh.failure() == 0) {
      EXPECT_EQ(joined(reused), joined(fresh)) << sql.substr(0, 60);
    }
    EXPECT_EQ(classifyStatement(reused), classifyStatement(fresh)) << sql.substr(0, 60);
    EXPECT_EQ(reused.flags, fresh.flags) << sql.substr(0, 60);
  }
  // The application's text is never written: lowering and blanks happen
  // in the parser's own copy.
  std::u16string text = u"SELECT\t{fn LENGTH(A)}  FROM T";
  const std::u16string before = text;
  parseStatement(reused, text.data(), text.size() * 2);
  translateEscapes(reused);
  classifyStatement(reused);
  EXPECT_EQ(text, before);
}

// Deep nesting and long argument lists: no recursion on the call stack and
// no repeated copying of argument text.
TEST(Escapes, DeepNestingAndLongArguments) {
  std::string deep, expected = "X";
  for (int i = 0; i < 2000; ++i) {
    deep += "{fn LENGTH(";
    expected = "  length(strip(" + expected + ", t)) ";
  }
  deep += "X";
  for (int i = 0; i < 2000; ++i) deep += ")}";
  EXPECT_EQ(translated(deep, 53), expected);

  std::string unclosed(100000, '{');
  EXPECT_EQ(translated(unclosed, 53), unclosed);

  std::string args;
  for (int i = 0; i < 50000; ++i) args += "A + ";
  args += "B";
  EXPECT_EQ(translated("{fn LENGTH(" + args + ")}", 53), "  length(strip(" + args + ", t)) ");
}

// Rewrites that repeat an argument double it at each nesting level; the
// growth stops at a limit with 30197 instead of exhausting memory.
TEST(Escapes, RepeatedArgumentsStopAtTheLengthLimit) {
  std::string sql;
  for (int i = 0; i < 40; ++i) sql += "{fn RIGHT(";
  sql += "X";
  for (int i = 0; i < 40; ++i) sql += ", 1)}";
  HostConnection host(52);
  std::u16string text = u16(sql);
  SQL_PARSER parser(text.data(), text.size() * 2, &host.connection);
  translateEscapes(parser);
  EXPECT_EQ(parser.failure(), kScanTooLong);
  EXPECT_LE(parser.outputLength(), kMaxRewrittenBytes);
}

// The timestamp routine as the translator uses it, and its escape-prefix
// form: the value between the quotes, whatever follows the closing quote.
TEST(Escapes, NormalizeTimestampText) {
  struct {
    const char* source;
    uint64_t width;
    const char* expected;
  } cases[] = {
      {"2001-02-03 04:05:06", 26, "2001-02-03-04.05.06.000000"},
      {"2001-02-03 04:05:06.5", 32, "2001-02-03-04.05.06.500000000000"},
      {"", 26, "0000000000-00.00.00.000000"},
      {"{ts '2001-02-03 04:05:06'}", 26, "2001-02-03-04.05.06.000000"},
      {"{ts '2001-02-03 04:05:06'", 26, "2001-02-03-04.05.06.000000"},
      {"{ts '2001-02-03'}XYZ", 26, "2001-02-03-00.00.00.000000"},
      {"{ts '", 26, "0000000000-00.00.00.000000"},
  };
  for (const auto& c : cases) {
    char target[40];
    std::memset(target, '#', sizeof target);
    normalizeTimestampText(c.source, target, std::strlen(c.source), c.width);
    EXPECT_STREQ(target, c.expected) << c.source;
    EXPECT_EQ(target[c.width + 1], '#');
  }
}

}  // namespace

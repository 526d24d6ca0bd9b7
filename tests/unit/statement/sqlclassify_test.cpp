// The statement classifier: the type and flags of each statement kind and
// the marker count the scanner gives with them.
#include <gtest/gtest.h>

#include <string>

#include "statement/sqlclassify.h"
#include "tests/unit/statement/sqltext_support.h"

using namespace sqltext;

namespace {

// One table row becomes one test: the text is scanned, its escapes are translated, and
// classifyStatement's answer is compared with the row. The flags are compared as a whole, so a row
// must name every flag it expects and 0 means none at all.
struct ClassifyCase {
  const char* sql;
  uint32_t type;
  uint32_t flags;
  uint32_t markers;
};

// GoogleTest finds this by argument-dependent lookup, so it has to stay in the same namespace as
// ClassifyCase; a failing row then shows its SQL instead of raw bytes.
void PrintTo(const ClassifyCase& c, std::ostream* os) { *os << c.sql; }

// Neighbouring rows mark the limits of a rule. FOR FETCH ONLY sets kParseReadOnly when it ends the
// text, but followed by WITH UR it gives no flag, while FOR UPDATE still counts with OF C behind
// it.
const ClassifyCase kClassifyCases[] = {
    // Queries.
    {"SELECT * FROM T", kStmtTypeSelect, 0, 0},
    {"SELECT * FROM T FOR READ ONLY", kStmtTypeSelect, kParseReadOnly, 0},
    {"select * from t for fetch only", kStmtTypeSelect, kParseReadOnly, 0},
    {"SELECT * FROM T FOR FETCH ONLY WITH UR", kStmtTypeSelect, 0, 0},
    {"SELECT * FROM T FOR UPDATE OF C", kStmtTypeSelect, kParseForUpdate, 0},
    {"SELECT * FROM T FOR /* c */ Update", kStmtTypeSelect, kParseForUpdate, 0},
    {"SELECT 'FOR UPDATE' FROM T", kStmtTypeSelect, 0, 0},
    {"SELECT A FROM T WHERE B = ? FOR READ ONLY", kStmtTypeSelect, kParseReadOnly, 1},
    {"WITH X AS (SELECT 1 FROM T) SELECT * FROM X", kStmtTypeSelect, 0, 0},
    {"VALUES 1", kStmtTypeSelect, 0, 0},
    {"(SELECT 1 FROM T)", kStmtTypeSelect, 0, 0},
    {"  /* lead */ -- line\n SELECT 1 FROM T", kStmtTypeSelect, 0, 0},

    // Inserts and merges.
    {"INSERT INTO T SELECT * FROM U", kStmtTypeInsert, kParseInsertSelect, 0},
    {"INSERT INTO T VALUES (?, ?)", kStmtTypeInsert, 0, 2},
    {"INSERT INTO T ? ROWS VALUES (?, ?)", kStmtTypeInsert, kParseBlockedInsert, 3},
    {"MERGE INTO T USING (SELECT A FROM U) S ON T.A = S.A WHEN NOT MATCHED THEN INSERT VALUES (S.A)",
     kStmtTypeMerge, 0, 0},
    {"MERGE INTO T USING (? ROWS VALUES (?)) S (A) ON T.A = S.A WHEN MATCHED THEN DELETE", kStmtTypeMerge,
     kParseBlockedMerge, 2},

    // Updates and deletes.
    {"UPDATE T SET A = 1 WHERE CURRENT OF C1", kStmtTypeUpdate, kParsePositioned, 0},
    {"UPDATE T SET A = 1", kStmtTypeUpdate, 0, 0},
    {"DELETE FROM T WHERE CURRENT OF C1", kStmtTypeDelete, kParsePositioned, 0},
    {"DELETE FROM T WHERE A = ?", kStmtTypeDelete, 0, 1},

    // Calls.
    {"CALL P(?, ?)", kStmtTypeCall, 0, 2},
    {"{call P(?)}", kStmtTypeCall, 0, 1},
    {"{?=call P(?)}", kStmtTypeCall, kParseReturnValue, 2},

    // Connections, savepoints, declarations.
    {"DECLARE GLOBAL TEMPORARY TABLE X (A INT)", kStmtTypeDeclare, 0, 0},
    {"CONNECT TO SRV", kStmtTypeConnect, 0, 0},
    {"SET CONNECTION SRV2", kStmtTypeConnect, 0, 0},
    {"DISCONNECT SRV", kStmtTypeDisconnect, 0, 0},
    {"RELEASE ALL", kStmtTypeDisconnect, 0, 0},
    {"RELEASE SAVEPOINT S1", kStmtTypeReleaseSavepoint, 0, 0},

    // Definitions.
    {"CREATE TABLE T (A INT)", kStmtTypeCreate, 0, 0},
    {"DROP TABLE T", kStmtTypeDrop, 0, 0},

    // Nothing the classifier knows.
    {"SET SCHEMA X", kStmtTypeOther, 0, 0},
    {"SET", kStmtTypeOther, 0, 0},
    {"GRANT SELECT ON T TO PUBLIC", kStmtTypeOther, 0, 0},
    {"'SELECT' FROM T", kStmtTypeOther, 0, 0},
    {"  /* only */ -- a comment\n ", kStmtTypeOther, 0, 0},
    {"", kStmtTypeOther, 0, 0},
};

class ClassifyTable : public ::testing::TestWithParam<ClassifyCase> {};

TEST_P(ClassifyTable, TypeFlagsAndMarkers) {
  const ClassifyCase& c = GetParam();
  HostConnection host(53);
  std::u16string text = u16(c.sql);
  // The length is in bytes, hence two for each UTF-16 unit.
  SQL_PARSER parser(text.data(), text.size() * 2, &host.connection);
  // Translation comes first because it blanks the braces and marks the return marker: {?=call
  // P(?)} is then seen as a call with kParseReturnValue.
  translateEscapes(parser);
  EXPECT_EQ(classifyStatement(parser), c.type);
  EXPECT_EQ(parser.statementType, c.type);
  EXPECT_EQ(parser.flags, c.flags);
  // The count includes the return marker although translation drops it from the text, so {?=call
  // P(?)} gives 2.
  EXPECT_EQ(parser.markerCount, c.markers);
}

// Tests are numbered by row position, so a row inserted in the middle renumbers those after it.
INSTANTIATE_TEST_SUITE_P(Classifier, ClassifyTable, ::testing::ValuesIn(kClassifyCases));

// The text is copied out before classifying: the words the classifier
// lowers are the token list's, never the copied text's.
TEST(Classifier, LowersWordsOnlyAfterTheTextWasCopied) {
  HostConnection host(53);
  std::u16string text = u"SELECT A FROM \"T\"";
  SQL_PARSER parser(text.data(), text.size() * 2, &host.connection);
  // This has to run before classifyStatement, which changes the words in the token list that
  // joined reads.
  std::u16string copied = joined(parser);
  EXPECT_EQ(classifyStatement(parser), kStmtTypeSelect);
  EXPECT_EQ(copied, u"SELECT A FROM \"T\"");
  // Kinds 0, 15 and 19 are word, blank and quoted text. Even the column name A comes out lowered,
  // while the quoted "T" keeps its case.
  EXPECT_EQ(tokensOf(parser),
            (std::vector<std::string>{"0:select", "15: ", "0:a", "15: ", "0:from", "15: ", "19:\"T\""}));
}

}  // namespace

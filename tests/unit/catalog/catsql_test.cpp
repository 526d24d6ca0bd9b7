// The catalog SQL texts: conditions by flags, separators and code pages,
// literals with their quotes doubled, markers in the order written, and
// library lists that no name can break out of.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "catalog/catsqltexts.h"
#include "catalog/odbccat.h"
#include "catalog/odbctable.h"
#include "tests/unit/statement/desc_fixture.h"

namespace {

CATALOG_ARG arg(const std::string& text, uint8_t flags = 0) {
  CATALOG_ARG a;
  a.text = text;
  a.flags = flags;
  return a;
}
// The form an absent pattern takes. The builders write no condition for it, except where a library
// list takes the schema's place.
const CATALOG_ARG kAll = arg("%", kArgWildcard | kArgLikeSearch | kArgMatchAll);
// Both flags are needed for a LIKE in the table and privilege texts. The wildcard flag alone is
// enough for the procedure texts.
constexpr uint8_t kLike = kArgWildcard | kArgLikeSearch;

// The text from `from` on.
std::string tail(const CatalogSql& sql, const char* from) {
  // Cuts at the first occurrence, so the text before it, such as the schema qualifier, needs a
  // check of its own. When `from` is missing, the whole text comes back in angle brackets, and the
  // failed comparison shows what was built.
  const std::string& t = sql.text();
  const size_t at = t.find(from);
  return at == std::string::npos ? "<" + t + ">" : t.substr(at);
}

class CatalogSqlTexts : public desctest::Descriptors {};

TEST_F(CatalogSqlTexts, TableList) {
  // A null list and an empty one both add no condition, one library gives an equals sign, and two
  // give IN. The quote in Q'LIB has to come out doubled, or it would end the literal early.
  const std::vector<std::string> two = {"MYLIB", "Q'LIB"}, one = {"MYLIB"}, none = {};
  struct Case {
    CATALOG_ARG schema, table;
    // The selector is a value and not a set of bits: 0x0004 picks types P and T, 0x0005 picks L
    // and V, and 0x0001 writes no type condition.
    uint16_t selector;
    const std::vector<std::string>* libraries;
    uint32_t codePage;
    uint16_t naming;
    std::string text;
    std::vector<std::string> markers;
  };
  const Case cases[] = {
      {arg("MYLIB"), arg("T%", kLike), 0x0001, nullptr, 1208, 0,
       "SYSTABLES  WHERE  DBNAME = ?  AND  NAME LIKE ? ESCAPE '\\'  ORDER BY 4, 1, 2, 3  FOR FETCH ONLY WITH NC ",
       {"MYLIB", "T%"}},
      {kAll, arg("T1"), 0x0004, &two, 1208, 0,
       "SYSTABLES  WHERE TYPE IN ('P', 'T')   AND DBNAME IN ('MYLIB','Q''LIB')  AND  NAME = ?  ORDER BY 4, 1, 2, 3 "
       " FOR FETCH ONLY WITH NC ",
       {"T1"}},
      {kAll, kAll, 0x0001, &one, 1208, 1, "SYSTABLES  WHERE DBNAME = 'MYLIB'  ORDER BY 4, 1, 2, 3  FOR FETCH ONLY WITH NC ",
       {}},
      {kAll, arg("T1"), 0x0001, &none, 1208, 0, "SYSTABLES  WHERE  NAME = ?  ORDER BY 4, 1, 2, 3  FOR FETCH ONLY WITH NC ",
       {"T1"}},
      // Under the double-byte code pages a LIKE pattern is a literal.
      {arg("MY'LIB%", kLike), arg("T1"), 0x0005, nullptr, 932, 0,
       "SYSTABLES  WHERE TYPE IN ('L', 'V')  AND  DBNAME LIKE 'MY''LIB%' ESCAPE '\\'  AND  NAME = ?  ORDER BY 4, 1, "
       "2, 3  FOR FETCH ONLY WITH NC ",
       {"T1"}},
  };
  for (const Case& c : cases) {
    stmt.clientCodePage = c.codePage;
    conn.options.naming = c.naming;
    CatalogSql sql = tableDescText(stmt, c.schema, c.table, kTypeTable, c.selector, c.libraries);
    EXPECT_EQ(tail(sql, "SYSTABLES"), c.text);
    // The naming option changes only the separator, a slash for 1 and a period for 0. tail cuts it
    // off, so it is checked here.
    EXPECT_NE(sql.text().find(c.naming ? "QSYS2/SYSTABLES" : "QSYS2.SYSTABLES"), std::string::npos);
    // The values must stand in the order of the question marks. Library names and the pattern
    // under code page 932 are literals and must not appear among them.
    EXPECT_EQ(sql.markerValues(), c.markers) << c.text;
  }
}

TEST_F(CatalogSqlTexts, Procedures) {
  const std::vector<std::string> three = {"A", "B", "C"}, none = {};
  conn.options.naming = 1;
  // The library list stands in for the schema only when the schema matches everything. The next
  // two texts name a schema and ignore the same list.
  CatalogSql sql = procDescText(stmt, kAll, kAll, three);
  EXPECT_EQ(tail(sql, "SYSPROCS"),
            "SYSPROCS  WHERE SPECIFIC_SCHEMA IN ('A','B','C')  ORDER BY SPECIFIC_SCHEMA, SPECIFIC_NAME ");
  EXPECT_NE(sql.text().find("QSYS2/SYSPROCS"), std::string::npos);
  sql = procDescText(stmt, arg("MYLIB"), arg("P%", kArgWildcard), three);
  EXPECT_EQ(tail(sql, "SYSPROCS"),
            "SYSPROCS WHERE SPECIFIC_SCHEMA = 'MYLIB' AND SPECIFIC_NAME LIKE 'P%'  ORDER BY SPECIFIC_SCHEMA, "
            "SPECIFIC_NAME ");
  // The name has no live wildcard, only an escaped one whose backslash was kept. It still needs
  // LIKE with an escape clause, since an equals sign would compare the backslash as part of the
  // name.
  sql = procDescText(stmt, arg("MY'LIB"), arg("P\\_1", kArgEscapesKept | kArgEscapedWildcard), three);
  EXPECT_EQ(tail(sql, "SYSPROCS"),
            "SYSPROCS WHERE SPECIFIC_SCHEMA = 'MY''LIB' AND SPECIFIC_NAME LIKE 'P\\_1'  ESCAPE '\\'  ORDER BY "
            "SPECIFIC_SCHEMA, SPECIFIC_NAME ");
  sql = procDescText(stmt, kAll, arg("P1"), none);
  EXPECT_EQ(tail(sql, "SYSPROCS"), "SYSPROCS WHERE SPECIFIC_NAME = 'P1'  ORDER BY SPECIFIC_SCHEMA, SPECIFIC_NAME ");
  // These texts carry every value as a literal, so there is nothing to bind.
  EXPECT_TRUE(sql.markerValues().empty());
}

TEST_F(CatalogSqlTexts, ProcedureColumns) {
  // The SQL road: markers in the order written, the escape clause after
  // its own pattern, literals under the double-byte code pages.
  // The builders keep the arguments' texts for their markers: the
  // arguments live as long as the texts.
  const CATALOG_ARG myPattern = arg("MY%", kArgWildcard | kArgEscapesKept), p1 = arg("P1");
  CatalogSql sql = procColDescSQLText(stmt, myPattern, p1, kAll);
  EXPECT_EQ(tail(sql, " WHERE"),
            " WHERE specific_schema LIKE ?  ESCAPE '\\'  AND specific_name = ?  ORDER BY 2, 3, 18 FOR FETCH ONLY ");
  // kAll for the column name adds neither a condition nor a marker, which leaves two values for
  // the two question marks.
  EXPECT_EQ(sql.markerValues(), (std::vector<std::string>{"MY%", "P1"}));
  // A type that none of the branches knows becomes 0 and not NULL, in both type columns.
  EXPECT_NE(sql.text().find("ELSE 0 END AS SMALLINT) AS DATA_TYPE"), std::string::npos);
  EXPECT_NE(sql.text().find("ELSE 0 END AS SMALLINT) AS SQL_DATA_TYPE"), std::string::npos);
  stmt.clientCodePage = 932;
  const CATALOG_ARG quoted = arg("MY'%", kArgWildcard);
  // Under code page 932 only the pattern moves into the text; the exact name P1 stays a marker.
  // The pattern has no kept escapes, so the escape clause is gone too.
  sql = procColDescSQLText(stmt, quoted, p1, kAll);
  EXPECT_EQ(tail(sql, " WHERE"),
            " WHERE specific_schema LIKE 'MY''%'  AND specific_name = ?  ORDER BY 2, 3, 18 FOR FETCH ONLY ");
  EXPECT_EQ(sql.markerValues(), std::vector<std::string>{"P1"});

  // The rewrite road: literals only, no condition for an absent column
  // name or an empty name.
  sql = procColDescText(stmt, arg("MYLIB"), arg(""), kAll, true);
  EXPECT_EQ(tail(sql, "SYSPARMS"), "SYSPARMS WHERE SPECIFIC_SCHEMA = 'MYLIB'  ORDER BY SPECIFIC_SCHEMA, SPECIFIC_NAME, "
                                   "ORDINAL_POSITION");
  // The arguments can be temporaries on this road: their values are written into the text, and no
  // marker refers back to them.
  sql = procColDescText(stmt, kAll, arg("P'1"), arg("B"), false);
  EXPECT_EQ(tail(sql, "SYSPARMS"), "SYSPARMS WHERE SPECIFIC_NAME = 'P''1' AND PARAMETER_NAME = 'B'  ORDER BY "
                                   "SPECIFIC_SCHEMA, SPECIFIC_NAME, ORDINAL_POSITION");
  EXPECT_TRUE(sql.markerValues().empty());
}

TEST_F(CatalogSqlTexts, Privileges) {
  conn.options.naming = 1;
  // Named variables, because their texts are still needed when the marker values are read after
  // the call.
  const CATALOG_ARG myLib = arg("MYLIB"), t1 = arg("T1"), tPercent = arg("T%", kArgWildcard);
  CatalogSql sql = privilegesText(stmt, false, myLib, t1, nullptr, nullptr);
  EXPECT_EQ(tail(sql, "SYSORV"),
            "SYSORV/SQLTBLPRIV  WHERE TABLE_SCHEM = ?  AND  TABLE_NAME = ?  ORDER BY 1, 2, 3, 6, 4  FOR FETCH ONLY "
            "WITH NC ");
  EXPECT_EQ(sql.markerValues(), (std::vector<std::string>{"MYLIB", "T1"}));
  conn.options.naming = 0;
  // A wildcard without SearchPattern is an exact name.
  sql = privilegesText(stmt, true, kAll, tPercent, nullptr, nullptr);
  // T% has the wildcard flag without the LIKE flag, so it is compared with an equals sign. The
  // schema matches everything and adds no condition.
  EXPECT_EQ(tail(sql, "SQLTBLPRIV"), "SQLTBLPRIV  WHERE  TABLE_NAME = ?  ORDER BY 1, 2, 3, 6, 4  FOR FETCH ONLY WITH NC ");
  // The second double-byte page: the LIKE pattern again becomes a literal with its quote doubled,
  // and no marker is left.
  stmt.clientCodePage = 949;
  sql = privilegesText(stmt, true, kAll, arg("T'%", kLike), nullptr, nullptr);
  EXPECT_EQ(tail(sql, "SQLTBLPRIV"),
            "SQLTBLPRIV  WHERE  TABLE_NAME LIKE 'T''%'  ESCAPE  '\\'  ORDER BY 1, 2, 3, 6, 4  FOR FETCH ONLY WITH NC ");
  EXPECT_TRUE(sql.markerValues().empty());
  // The code page stays on the statement between calls, so it is put back before the last text.
  stmt.clientCodePage = 1208;
  const std::vector<std::string> libraries = {"MYLIB"};
  const CATALOG_ARG column = arg("ID");
  const CATALOG_ARG empty = arg("");
  // A column argument that isn't null turns the request into one for column privileges, with
  // another view and sort order. The empty schema gives way to the library list.
  sql = privilegesText(stmt, true, empty, t1, &column, &libraries);
  EXPECT_EQ(tail(sql, "SQLCOLPRIV"),
            "SQLCOLPRIV  WHERE TABLE_SCHEM = 'MYLIB'  AND  TABLE_NAME = ?  AND  COLUMN_NAME = ?  ORDER BY 1, 2, 3, 4, 7 "
            " FOR FETCH ONLY WITH NC ");
  // The library was written as a literal, so the first marker belongs to the table name.
  EXPECT_EQ(sql.markerValues(), (std::vector<std::string>{"T1", "ID"}));
}

}  // namespace

// SQLColumnsW, SQLGetTypeInfoW and the type attributes of SQLColAttributeW
// through the Driver Manager against the simulator.
#include <map>

#include "tests/dm/catalog_support.h"

namespace {

using namespace cattest;

// Result columns of SQLColumns by name (1-based numbers).
enum : size_t {
  // The values index a Row from zero: kCat = 0 is ODBC column 1 and kIsNullable = 17 is column 18.
  // They count up in result set order, so a name put in the middle shifts all that follow.
  kCat = 0, kSchem, kTable, kColumn, kDataType, kTypeName, kSize, kBuffer, kDigits, kRadix, kNullable, kRemarks,
  kDefault, kSqlDataType, kDatetimeSub, kOctets, kOrdinal, kIsNullable,
};

// Keyed by COLUMN_NAME alone: a later row replaces an earlier one of the same name, so the rows
// should come from a single table.
std::map<std::string, Row> byColumnName(const std::vector<Row>& rows) {
  std::map<std::string, Row> out;
  for (const Row& r : rows) out[r[kColumn]] = r;
  return out;
}

TEST(CatalogColumns, DescribesTheColumnsOfATable) {
  CatalogSession t;
  ASSERT_TRUE(t.ready());
  const std::string database = t.c.getInfoText(SQL_DATABASE_NAME);
  ASSERT_EQ(columns(t.stmt, "MYLIB", "T1", nullptr), SQL_SUCCESS) << t.state();
  // The 18 result columns with their types, compared in order.
  const std::vector<std::pair<std::string, SQLSMALLINT>> expected = {
      {"TABLE_CAT", SQL_VARCHAR},       {"TABLE_SCHEM", SQL_VARCHAR},    {"TABLE_NAME", SQL_VARCHAR},
      {"COLUMN_NAME", SQL_VARCHAR},     {"DATA_TYPE", SQL_SMALLINT},     {"TYPE_NAME", SQL_VARCHAR},
      {"COLUMN_SIZE", SQL_INTEGER},     {"BUFFER_LENGTH", SQL_INTEGER},  {"DECIMAL_DIGITS", SQL_SMALLINT},
      {"NUM_PREC_RADIX", SQL_SMALLINT}, {"NULLABLE", SQL_SMALLINT},      {"REMARKS", SQL_VARCHAR},
      {"COLUMN_DEF", SQL_VARCHAR},      {"SQL_DATA_TYPE", SQL_SMALLINT}, {"SQL_DATETIME_SUB", SQL_SMALLINT},
      {"CHAR_OCTET_LENGTH", SQL_INTEGER}, {"ORDINAL_POSITION", SQL_INTEGER}, {"IS_NULLABLE", SQL_VARCHAR}};
  EXPECT_EQ(t.described(), expected);
  std::vector<Row> rows = t.fetchAll();
  // One row for each column of T1; the ordinals below show that they come in table order.
  ASSERT_EQ(rows.size(), 6u);
  EXPECT_EQ(column(rows, kOrdinal), (std::vector<std::string>{"1", "2", "3", "4", "5", "6"}));
  for (const Row& r : rows) {
    EXPECT_EQ(r[kCat], database);
    EXPECT_EQ(r[kSchem], "MYLIB");
    EXPECT_EQ(r[kTable], "T1");
  }
  std::map<std::string, Row> c = byColumnName(rows);
  // Only the listed fields are compared, as text, with kNull standing for a NULL.
  struct Expect {
    const char* column;
    std::map<size_t, std::string> values;
  };
  // AMT has 11 digits and needs 13 characters, two more for sign and decimal point. G holds 10
  // characters in 20 bytes. TS is 26 characters as text but 16 bytes as a timestamp structure; its
  // type 93 splits into the general datetime code 9 and subcode 3.
  const Expect expects[] = {
      {"ID", {{kDataType, "4"}, {kTypeName, "INTEGER"}, {kSize, "10"}, {kBuffer, "4"}, {kDigits, "0"},
              {kRadix, "10"}, {kNullable, "0"}, {kIsNullable, "NO"}, {kOctets, kNull}}},
      {"NAME", {{kDataType, "1"}, {kTypeName, "CHAR"}, {kSize, "10"}, {kBuffer, "10"}, {kDigits, kNull},
                {kRadix, kNull}, {kOctets, "10"}, {kNullable, "1"}, {kIsNullable, "YES"}, {kSqlDataType, "1"}}},
      {"AMT", {{kDataType, "3"}, {kTypeName, "DECIMAL"}, {kSize, "11"}, {kBuffer, "13"}, {kDigits, "2"},
               {kRadix, "10"}}},
      {"G", {{kDataType, "-8"}, {kTypeName, "GRAPHIC() CCSID 13488"}, {kSize, "10"}, {kBuffer, "20"},
             {kOctets, "20"}}},
      {"TS", {{kDataType, "93"}, {kTypeName, "TIMESTAMP"}, {kSize, "26"}, {kBuffer, "16"}, {kDigits, "6"},
              {kSqlDataType, "9"}, {kDatetimeSub, "3"}}},
      {"D", {{kDataType, "8"}, {kTypeName, "DOUBLE"}, {kSize, "15"}, {kBuffer, "8"}, {kRadix, "10"}}},
  };
  for (const Expect& e : expects)
    for (const auto& [index, value] : e.values) EXPECT_EQ(c[e.column][index], value) << e.column << " " << index;
}

TEST(CatalogColumns, Odbc2AndDatesAsCharacters) {
  {
    // An ODBC 2 application gets the older codes: G becomes type 1 with a buffer of 10, where ODBC
    // 3 gives -8 and 20, and the timestamp is 11, not 93. CHAR_OCTET_LENGTH and SQL_DATA_TYPE stay
    // as they are. The inner block ends this session before the next one opens.
    CatalogSession t({}, {}, SQL_OV_ODBC2);
    ASSERT_TRUE(t.ready());
    ASSERT_EQ(columns(t.stmt, "MYLIB", "T1", nullptr), SQL_SUCCESS) << t.state();
    std::map<std::string, Row> c = byColumnName(t.fetchAll());
    EXPECT_EQ(c["G"][kDataType], "1");
    EXPECT_EQ(c["G"][kBuffer], "10");
    EXPECT_EQ(c["G"][kOctets], "20");
    EXPECT_EQ(c["TS"][kDataType], "11");
    EXPECT_EQ(c["TS"][kSqlDataType], "9");
  }
  // With this option the timestamp is described as CHAR, so its buffer is the 26 characters of the
  // text, not the 16 bytes of the structure.
  CatalogSession t("DATETIMETOCHAR=4;");
  ASSERT_TRUE(t.ready());
  ASSERT_EQ(columns(t.stmt, "MYLIB", "T1", "TS"), SQL_SUCCESS) << t.state();
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kDataType], "1");
  EXPECT_EQ(rows[0][kTypeName], "CHAR");
  EXPECT_EQ(rows[0][kBuffer], "26");
}

TEST(CatalogColumns, PatternsAndTheirEscapes) {
  // The tables field lists the distinct table names expected, in byte order: 'X' sorts before '_',
  // so AXB comes before A_B.
  struct Case {
    const char* options;
    const char* table;
    std::vector<std::string> tables;
  };
  // "_" stands for any one character, so A_B also finds AXB; the backslash makes it literal.
  // Repeated "%" works like a single one, and an empty name matches nothing. With SEARCHPATTERN=0
  // the underscore is literal without a backslash.
  const Case cases[] = {
      {"", "A_B", {"AXB", "A_B"}},
      {"", "A\\_B", {"A_B"}},
      {"", "T%%%", {"T1", "T2"}},
      {"", "", {}},
      {"SEARCHPATTERN=0;", "A_B", {"A_B"}},
  };
  for (const Case& c : cases) {
    // The option belongs to the connection string, so each case opens its own session.
    CatalogSession t(c.options);
    ASSERT_TRUE(t.ready());
    ASSERT_EQ(columns(t.stmt, "MYLIB", c.table, nullptr), SQL_SUCCESS) << c.table << " " << t.state();
    std::vector<std::string> found = column(t.fetchAll(), kTable);
    // SQLColumns gives a row per column, so table names repeat. std::unique drops only
    // neighbouring duplicates, hence the sort first.
    std::sort(found.begin(), found.end());
    found.erase(std::unique(found.begin(), found.end()), found.end());
    EXPECT_EQ(found, c.tables) << c.options << c.table;
  }
  // Without patterns "%" is a name that matches nothing: the described
  // columns and no data, and nothing sent.
  CatalogSession t("SEARCHPATTERN=0;");
  ASSERT_TRUE(t.ready());
  // Counted before and after the call: an equal number shows that the empty result was made
  // without asking the host.
  const size_t before = t.requests("0x1807");
  ASSERT_EQ(columns(t.stmt, "MYLIB", "%", nullptr), SQL_SUCCESS);
  EXPECT_EQ(t.described().size(), 18u);
  EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA);
  EXPECT_EQ(t.requests("0x1807"), before);
}

TEST(CatalogColumns, IdentifiersUnderMetadataId) {
  CatalogSession t;
  ASSERT_TRUE(t.ready());
  // From here on the arguments are identifiers, not patterns: surrounding blanks are dropped,
  // lower case is folded to upper, and "_" stands for itself.
  ASSERT_EQ(SQLSetStmtAttr(t.stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
  ASSERT_EQ(columns(t.stmt, "  mylib ", " t1 ", "id"), SQL_SUCCESS) << t.state();
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][kSchem] + "." + rows[0][kTable] + "." + rows[0][kColumn], "MYLIB.T1.ID");
  ASSERT_EQ(columns(t.stmt, "MYLIB", "A_B", "%"), SQL_SUCCESS) << t.state();
  EXPECT_TRUE(t.fetchAll().empty());  // the column "%" does not exist
  ASSERT_EQ(columns(t.stmt, "MYLIB", "A_B", "x"), SQL_SUCCESS) << t.state();
  EXPECT_EQ(column(t.fetchAll(), kTable), std::vector<std::string>{"A_B"});
  // A null name cannot be an identifier, so it is refused under SQL_ATTR_METADATA_ID, while other
  // tests here pass a null column name freely.
  EXPECT_EQ(columns(t.stmt, "MYLIB", nullptr, "X"), SQL_ERROR);
  EXPECT_EQ(t.state(), "HY009");
}

TEST(CatalogColumns, DelimitedNames) {
  CatalogSession t("DELIMTNAMES=1;");
  ASSERT_TRUE(t.ready());
  // The lower-case pattern is matched without folding, and the name comes back in its quotation
  // marks.
  ASSERT_EQ(columns(t.stmt, "MYLIB", "my%", nullptr), SQL_SUCCESS) << t.state();
  EXPECT_EQ(column(t.fetchAll(), kTable), std::vector<std::string>{"\"my tab\""});
}

// --- SQLGetTypeInfo ---------------------------------------------------------------

enum : size_t { kTiName = 0, kTiType, kTiSize, kTiPrefix, kTiSuffix, kTiParams, kTiFixed = 10, kTiLocal = 12,
                // Zero-based like the SQLColumns indexes, with explicit values where unused
                // columns are skipped: kTiParams is 5, kTiFixed 10, and kTiInterval ends at 18,
                // the last of 19 columns.
                kTiMin = 13, kTiMax, kTiSqlType, kTiSub, kTiRadix, kTiInterval };

TEST(CatalogTypeInfo, AllTypesInOrder) {
  CatalogSession t({}, {}, SQL_OV_ODBC3, false);
  ASSERT_TRUE(t.ready());
  ASSERT_EQ(SQLGetTypeInfoW(t.stmt, SQL_ALL_TYPES), SQL_SUCCESS) << t.state();
  EXPECT_EQ(t.described().size(), 19u);
  std::vector<Row> rows = t.fetchAll();
  // The order is part of the check. From VARGRAPHIC (-9) through CHAR (1) to TIMESTAMP (93) the
  // rows rise by ODBC type code.
  EXPECT_EQ(column(rows, kTiName),
            (std::vector<std::string>{"DBCLOB() CCSID 13488", "DBCLOB() CCSID 1200", "VARGRAPHIC() CCSID 13488",
                                      "VARGRAPHIC() CCSID 1200", "GRAPHIC() CCSID 13488", "GRAPHIC() CCSID 1200",
                                      "BIGINT", "BLOB", "VARCHAR() FOR BIT DATA", "CHAR() FOR BIT DATA", "CLOB",
                                      "CHAR", "NUMERIC", "DECIMAL", "INTEGER", "SMALLINT", "FLOAT", "REAL", "DOUBLE",
                                      "VARCHAR", "DATE", "TIME", "TIMESTAMP", "XML"}));
  for (const Row& r : rows) {
    EXPECT_EQ(r[kTiFixed], "0");
    EXPECT_EQ(r[kTiInterval], kNull);
    EXPECT_EQ(r[kTiLocal], r[kTiName]);
  }
}

TEST(CatalogTypeInfo, OneTypeAtATime) {
  CatalogSession t({}, {}, SQL_OV_ODBC3, false);
  ASSERT_TRUE(t.ready());
  struct Case {
    SQLSMALLINT type;
    std::vector<std::string> names;
  };
  // A type the driver does not offer, such as SQL_GUID, succeeds with no rows. SQL_TIMESTAMP is
  // the ODBC 2 code, so this ODBC 3 session finds the type only under SQL_TYPE_TIMESTAMP.
  const Case cases[] = {
      {SQL_WVARCHAR, {"VARGRAPHIC() CCSID 13488", "VARGRAPHIC() CCSID 1200"}},
      {SQL_TYPE_TIMESTAMP, {"TIMESTAMP"}},
      {SQL_DECIMAL, {"DECIMAL"}},
      {SQL_FLOAT, {"FLOAT"}},
      {SQL_TIMESTAMP, {}},
      {SQL_GUID, {}},
      {SQL_INTERVAL_DAY, {}},
  };
  for (const Case& c : cases) {
    ASSERT_EQ(SQLGetTypeInfoW(t.stmt, c.type), SQL_SUCCESS) << c.type << " " << t.state();
    EXPECT_EQ(t.described().size(), 19u);
    std::vector<Row> rows = t.fetchAll();
    EXPECT_EQ(column(rows, kTiName), c.names) << c.type;
    // A failed EXPECT above does not stop the test, so the size is checked again before a row is
    // read.
    if (c.type == SQL_TYPE_TIMESTAMP && rows.size() == 1) {
      const Row& r = rows[0];
      EXPECT_EQ(r[kTiSize], "26");
      EXPECT_EQ(r[kTiPrefix], "'");
      EXPECT_EQ(r[kTiSuffix], "'");
      EXPECT_EQ(r[kTiParams], kNull);
      EXPECT_EQ(r[kTiMin] + "-" + r[kTiMax], "0-6");
      EXPECT_EQ(r[kTiSub], "3");
    }
    if (c.type == SQL_DECIMAL && rows.size() == 1) {
      EXPECT_EQ(rows[0][kTiSize], "63");
      EXPECT_EQ(rows[0][kTiParams], "precision,scale");
      EXPECT_EQ(rows[0][kTiMin] + "-" + rows[0][kTiMax], "0-63");
    }
    if (c.type == SQL_FLOAT && rows.size() == 1) {
      // The size counts in the radix: 53 binary digits here, against 15 decimal digits for an ODBC
      // 2 application in the next test.
      EXPECT_EQ(rows[0][kTiSize], "53");
      EXPECT_EQ(rows[0][kTiRadix], "2");
    }
  }
  // An unknown code is an error, unlike the known but unsupported types above, which give an empty
  // result.
  EXPECT_EQ(SQLGetTypeInfoW(t.stmt, 14), SQL_ERROR);
  EXPECT_EQ(t.state(), "HY004");
}

TEST(CatalogTypeInfo, VersionAndOptions) {
  {
    CatalogSession t({}, {}, SQL_OV_ODBC2, false);
    ASSERT_TRUE(t.ready());
    ASSERT_EQ(SQLGetTypeInfoW(t.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    std::vector<Row> rows = t.fetchAll();
    // Fewer than the 24 types an ODBC 3 application gets.
    EXPECT_EQ(rows.size(), 17u);
    for (const Row& r : rows) {
      if (r[kTiName] == "TIMESTAMP") {
        EXPECT_EQ(r[kTiType], "11");
      }
      if (r[kTiName] == "FLOAT") {
        EXPECT_EQ(r[kTiSize] + "/" + r[kTiRadix], "15/10");
      }
    }
  }
  {
    CatalogSession t("GRAPHIC=1;", {}, SQL_OV_ODBC3, false);
    ASSERT_TRUE(t.ready());
    ASSERT_EQ(SQLGetTypeInfoW(t.stmt, SQL_ALL_TYPES), SQL_SUCCESS);
    EXPECT_EQ(t.fetchAll().size(), 27u);
  }
  CatalogSession t("HEXPARSEROPT=1;", {}, SQL_OV_ODBC3, false);
  ASSERT_TRUE(t.ready());
  // Under this option both binary types exist by name, one row each, and their literals open with
  // a function call around the hex string.
  for (SQLSMALLINT type : {SQL_VARBINARY, SQL_BINARY}) {
    ASSERT_EQ(SQLGetTypeInfoW(t.stmt, type), SQL_SUCCESS);
    std::vector<Row> rows = t.fetchAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0][kTiName] + " " + rows[0][kTiPrefix],
              type == SQL_VARBINARY ? "VARBINARY VARBINARY(X'" : "BINARY BINARY(X'");
  }
}

TEST(CatalogTypeInfo, ColumnTypeAttributes) {
  CatalogSession t;
  ASSERT_TRUE(t.ready());
  t.run("CREATE TABLE MYLIB.BITS (B CHAR(8) FOR BIT DATA)");
  struct Case {
    const char* sql;
    SQLUSMALLINT column;
    const char* typeName;
    // Searchable 3 means usable in any comparison, 2 any except LIKE. The bit data column is
    // searchable like CHAR but not case sensitive.
    SQLLEN searchable, caseSensitive;
    const char* prefix;
  };
  const Case cases[] = {
      {"SELECT NAME, AMT, G, TS FROM MYLIB.T1", 1, "CHAR", 3, 1, "'"},
      {"SELECT NAME, AMT, G, TS FROM MYLIB.T1", 2, "DECIMAL", 2, 0, ""},
      {"SELECT NAME, AMT, G, TS FROM MYLIB.T1", 3, "GRAPHIC() CCSID 13488", 3, 1, "'"},
      {"SELECT NAME, AMT, G, TS FROM MYLIB.T1", 4, "TIMESTAMP", 2, 0, "'"},
      {"SELECT B FROM MYLIB.BITS", 1, "CHAR() FOR BIT DATA", 3, 0, "'"},
  };
  for (const Case& c : cases) {
    // The statement is only prepared, not executed, so the attributes must be available from the
    // prepare.
    ASSERT_TRUE(SQL_SUCCEEDED(t.prepare(c.sql))) << t.state();
    SQLWCHAR text[64] = {};
    SQLSMALLINT length = 0;
    SQLLEN number = -1;
    ASSERT_EQ(SQLColAttributeW(t.stmt, c.column, SQL_DESC_TYPE_NAME, text, sizeof text, &length, nullptr),
              SQL_SUCCESS);
    // SQLColAttributeW reports the length in bytes, two for each character.
    EXPECT_EQ(std::string(text, text + length / 2), c.typeName);
    ASSERT_EQ(SQLColAttributeW(t.stmt, c.column, SQL_DESC_SEARCHABLE, nullptr, 0, nullptr, &number), SQL_SUCCESS);
    EXPECT_EQ(number, c.searchable) << c.typeName;
    ASSERT_EQ(SQLColAttributeW(t.stmt, c.column, SQL_DESC_CASE_SENSITIVE, nullptr, 0, nullptr, &number),
              SQL_SUCCESS);
    EXPECT_EQ(number, c.caseSensitive) << c.typeName;
    ASSERT_EQ(SQLColAttributeW(t.stmt, c.column, SQL_DESC_LITERAL_PREFIX, text, sizeof text, &length, nullptr),
              SQL_SUCCESS);
    EXPECT_EQ(std::string(text, text + length / 2), c.prefix) << c.typeName;
    SQLFreeStmt(t.stmt, SQL_CLOSE);
  }
}

}  // namespace

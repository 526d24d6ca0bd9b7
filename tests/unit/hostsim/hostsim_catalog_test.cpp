// The simulator's catalog pieces: LIKE as the host compares, library
// names in SQLite names and back, the shim's mapping of qualified names
// and aliases and its typing of expression columns, the catalog read from
// an SQLite file (libraries, objects, keys, indexes), type names and
// sizes, and a catalog-server reply against bytes written by hand from
// the reply rules.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/hscatalog.h"
#include "hostsim/hsdatabase.h"
#include "hostsim/hsshim.h"
#include "tests/unit/hostsim/hostsim_test_bytes.h"

namespace hostsim {
namespace {

TEST(HostsimCatalog, LikeAsTheHostCompares) {
  struct Case {
    const char* pattern;
    const char* text;
    uint32_t escape;
    bool match;
  };
  const Case cases[] = {
      {"T%", "T1", '\\', true},        {"t%", "T1", '\\', false},  // case matters
      {"A_B", "AXB", '\\', true},      {"A\\_B", "AXB", '\\', false}, {"A\\_B", "A_B", '\\', true},
      {"%", "", '\\', true},           {"_", "", '\\', false},        {"%B%", "ABC", '\\', true},
      {"%%%", "x", '\\', true},        {"A%C%E", "ABCDE", '\\', true}, {"A%C%E", "ABCDF", '\\', false},
      {"\xC3\xA9_", "\xC3\xA9z", '\\', true},  // characters, not bytes
      {"a\\%", "a%", '\\', true},       {"a\\%", "ab", '\\', false},   {"a\\", "a\\", '\\', true},
      {"A#_B", "A_B", '#', true},       {"A\\_B", "A\\XB", 0, true},   // no escape: the backslash is a character
  };
  for (const Case& c : cases) EXPECT_EQ(likeMatch(c.pattern, c.text, c.escape), c.match) << c.pattern << " " << c.text;
}

TEST(HostsimCatalog, SqliteNamesOfLibraries) {
  std::string library, table;
  EXPECT_EQ(sqliteTableName("QGPL", "T1", "QGPL"), "T1");
  EXPECT_EQ(sqliteTableName("MYLIB", "T1", "QGPL"), "MYLIB.T1");
  EXPECT_EQ(sqliteTableName("QGPL", "a.b", "QGPL"), "QGPL.a.b");
  splitTableName("MYLIB.my tab", "QGPL", library, table);
  EXPECT_EQ(library + "|" + table, "MYLIB|my tab");
  splitTableName("QGPL.a.b", "QGPL", library, table);
  EXPECT_EQ(library + "|" + table, "QGPL|a.b");
  splitTableName("T1", "QGPL", library, table);
  EXPECT_EQ(library + "|" + table, "QGPL|T1");
  EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
  for (auto [name, ordinary] : {std::pair<const char*, bool>{"MYLIB", true}, {"MY_LIB#1", true}, {"mylib", false},
                                {"A B", false}, {"A'B", false}, {"1AB", false}, {"", false}})
    EXPECT_EQ(isOrdinaryIdentifier(name), ordinary) << name;
}

ShimContext libraries(bool systemNaming = false) {
  ShimContext c;
  c.library = "QGPL";
  c.libraries = {"QGPL", "MYLIB", "QSYS2", "SYSORV", "QSYS"};
  c.user = "TESTUSER";
  c.systemNaming = systemNaming;
  return c;
}

TEST(HostsimCatalog, ShimMapsQualifiedNames) {
  struct Case {
    const char* in;
    const char* out;
  };
  const Case cases[] = {
      {"SELECT T1.ID FROM MYLIB.T1", "SELECT T1.ID FROM \"MYLIB.T1\" AS \"T1\""},
      {"SELECT MYLIB.T1.ID FROM MYLIB.T1 X", "SELECT T1.ID FROM \"MYLIB.T1\" X"},
      {"SELECT * FROM MYLIB.\"my tab\"", "SELECT * FROM \"MYLIB.my tab\" AS \"my tab\""},
      {"SELECT * FROM QGPL.ONEROW, MYLIB.T2", "SELECT * FROM ONEROW, \"MYLIB.T2\" AS \"T2\""},
      {"INSERT INTO MYLIB.T1 VALUES (1)", "INSERT INTO \"MYLIB.T1\" VALUES (1)"},
      {"UPDATE MYLIB.T1 SET A = 1", "UPDATE \"MYLIB.T1\" AS \"T1\" SET A = 1"},
      {"DELETE FROM MYLIB.T1 WHERE A = 1", "DELETE FROM \"MYLIB.T1\" AS \"T1\" WHERE A = 1"},
      {"CREATE TABLE MYLIB.T2 (A INTEGER REFERENCES MYLIB.T1 (ID))",
       "CREATE TABLE \"MYLIB.T2\" (A \"INTEGER\" REFERENCES \"MYLIB.T1\" (ID))"},
      {"CREATE INDEX MYLIB.I ON MYLIB.T1 (A DESC)", "CREATE INDEX \"MYLIB.I\" ON \"MYLIB.T1\" (A DESC)"},
      {"CREATE ALIAS MYLIB.A1 FOR MYLIB.T1", "CREATE VIEW \"MYLIB.A1\" AS SELECT * FROM \"MYLIB.T1\" AS \"T1\""},
      {"DROP ALIAS MYLIB.A1", "DROP VIEW \"MYLIB.A1\""},
      {"SELECT NAME FROM QSYS2.SYSTABLES FOR FETCH ONLY WITH NC", "SELECT NAME FROM \"QSYS2.SYSTABLES\" AS \"SYSTABLES\""},
  };
  for (const Case& c : cases) {
    ShimResult r = shimStatement(c.in, libraries());
    EXPECT_EQ(r.sqlcode, 0) << c.in;
    EXPECT_EQ(r.text, c.out) << c.in;
  }
  ShimResult r = shimStatement("CREATE ALIAS MYLIB.A1 FOR MYLIB.T1", libraries());
  EXPECT_EQ(r.aliasName + "|" + r.aliasTarget, "MYLIB.A1|MYLIB.T1");
  r = shimStatement("SELECT NAME FROM QSYS2/SYSTABLES", libraries(true));
  EXPECT_TRUE(r.namesCatalog);
  EXPECT_EQ(r.text, "SELECT NAME FROM \"QSYS2.SYSTABLES\" AS \"SYSTABLES\"");
  EXPECT_FALSE(shimStatement("SELECT * FROM MYLIB.T1", libraries()).namesCatalog);
  r = shimStatement("SELECT * FROM NOLIB.T", libraries());
  EXPECT_EQ(r.sqlcode, -204);
  EXPECT_EQ(r.errorToken, "NOLIB.T");
  r = shimStatement("CREATE SCHEMA \"a'b\"", libraries());
  EXPECT_EQ(r.kind, StatementKind::Schema);
  EXPECT_EQ(r.schemaName, "a'b");
  EXPECT_EQ(shimStatement("create collection other", libraries()).schemaName, "OTHER");
  EXPECT_EQ(shimStatement("GRANT SELECT ON MYLIB.T1 TO PUBLIC", libraries()).kind, StatementKind::Grant);
}

TEST(HostsimCatalog, ExpressionColumnsAreTyped) {
  struct Case {
    const char* item;
    const char* type;
  };
  const Case cases[] = {
      {"CAST(CURRENT_SERVER AS VARCHAR(128)) AS TABLE_CAT", "VARCHAR(128)"},
      {"TRIM(CAST(LOCATION AS VARCHAR(128))) AS TABLE_CAT", "VARCHAR(128)"},
      {"CAST (NULL AS VARCHAR(254)) REMARKS", "VARCHAR(254)"},
      {"CASE \"TYPE\" WHEN 'A' THEN 'ALIAS' WHEN 'M' THEN 'MATERIALIZED QUERY TABLE' ELSE 'SYSTEM TABLE' END AS T",
       "VARCHAR(24)"},
      {"CASE WHEN X = 1 THEN 4 ELSE 0 END", "INTEGER"},
      {"CASE WHEN X = 1 THEN 'a' ELSE RTRIM(Y) END", ""},
      {"VARCHAR(REMARKS, 30)", "VARCHAR(30)"},
      {"SMALLINT(CASE WHEN P = 'IN' THEN 1 ELSE 0 END) AS COLUMN_TYPE", "SMALLINT"},
      {"CAST(CASE WHEN A = 1 THEN 2 END AS SMALLINT) AS DATA_TYPE", "SMALLINT"},
      {"1", "INTEGER"},
      {"1.5", ""},
      {"X + 1", ""},
  };
  for (const Case& c : cases) {
    ShimResult r = shimStatement(std::string("SELECT ") + c.item + " FROM T", libraries());
    ASSERT_EQ(r.selectItems.size(), 1u) << c.item;
    EXPECT_EQ(r.selectItems[0].castType, c.type) << c.item;
  }
}

class HostsimCatalogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    db_ = openSqlConnection(":memory:", true, "ZELHOST", error);
    ASSERT_NE(db_, nullptr) << error;
    ASSERT_TRUE(createCatalogViews(db_, error)) << error;
    ShimContext ctx = libraries();
    ctx.libraries.insert("OTHER");
    for (const char* sql : {
             "CREATE TABLE \"QSYS.SCHEMAS\" (NAME TEXT PRIMARY KEY, TEXT TEXT)",
             "INSERT INTO \"QSYS.SCHEMAS\" VALUES ('EMPTY', '')",
             "CREATE TABLE MYLIB.T1 (ID INTEGER NOT NULL PRIMARY KEY, NAME CHAR(10) UNIQUE, V VARCHAR(5) NOT NULL)",
             "CREATE UNIQUE INDEX MYLIB.T1_V ON MYLIB.T1 (V DESC)",
             "CREATE TABLE MYLIB.T2 (A INTEGER, B INTEGER, FOREIGN KEY (A) REFERENCES MYLIB.T1 (ID) ON DELETE CASCADE, "
             "FOREIGN KEY (B) REFERENCES MYLIB.T1 ON UPDATE SET NULL)",
             "CREATE VIEW MYLIB.V1 AS SELECT ID FROM MYLIB.T1",
             "CREATE TABLE OTHER.NOKEY (X INTEGER)",
             "CREATE TABLE ONEROW (X INTEGER)",
         }) {
      ShimResult shim = shimStatement(sql, ctx);
      ASSERT_EQ(shim.sqlcode, 0) << sql;
      ASSERT_EQ(sqlite3_exec(db_, shim.text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << shim.text << ": " << sqlite3_errmsg(db_);
    }
  }
  void TearDown() override { sqlite3_close(db_); }
  sqlite3* db_ = nullptr;
};

TEST_F(HostsimCatalogFile, LibrariesObjectsKeysAndIndexes) {
  CatalogReader reader(db_, "QGPL");
  std::set<std::string> all = reader.libraries();
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.end()),
            (std::vector<std::string>{"EMPTY", "MYLIB", "OTHER", "QGPL", "QSYS", "QSYS2", "SYSORV"}));
  EXPECT_EQ(reader.userLibraries(), (std::vector<std::string>{"QGPL", "EMPTY", "MYLIB", "OTHER"}));
  std::vector<std::string> objects;
  for (const CatalogObject& o : reader.objects()) objects.push_back(o.library + "." + o.name + ":" + o.type);
  EXPECT_EQ(objects, (std::vector<std::string>{"MYLIB.T1:T", "MYLIB.T2:T", "MYLIB.V1:V", "OTHER.NOKEY:T",
                                               "QGPL.ONEROW:T", "QSYS2.SYSCATALOGS:V", "QSYS2.SYSPARMS:V",
                                               "QSYS2.SYSPROCS:V", "QSYS2.SYSTABLES:V", "SYSORV.SQLCOLPRIV:V",
                                               "SYSORV.SQLTBLPRIV:V"}));
  CatalogObject t1, t2, nokey;
  ASSERT_TRUE(reader.find("MYLIB", "T1", t1));
  ASSERT_TRUE(reader.find("MYLIB", "T2", t2));
  ASSERT_TRUE(reader.find("OTHER", "NOKEY", nokey));
  std::vector<std::string> indexes;
  for (const IndexInfo& ix : reader.indexes(t1)) {
    std::string s = ix.library + "." + ix.name + (ix.unique ? " U" : " D");
    for (const IndexColumn& c : ix.columns) s += " " + c.name + (c.descending ? "-" : "+");
    indexes.push_back(s);
  }
  EXPECT_EQ(indexes, (std::vector<std::string>{"MYLIB.T1_PK U ID+", "MYLIB.T1_U1 U NAME+", "MYLIB.T1_V U V-"}));
  EXPECT_TRUE(reader.indexes(nokey).empty());
  std::vector<ForeignKeyInfo> fks = reader.foreignKeys(t2);
  ASSERT_EQ(fks.size(), 2u);
  EXPECT_EQ(fks[0].name, "T2_FK1");
  EXPECT_EQ(fks[0].pkLibrary + "." + fks[0].pkTable, "MYLIB.T1");
  EXPECT_EQ(fks[0].columns, (std::vector<std::pair<std::string, std::string>>{{"A", "ID"}}));
  EXPECT_EQ(fks[0].deleteRule, 0);
  EXPECT_EQ(fks[0].updateRule, 3);
  EXPECT_EQ(fks[1].name, "T2_FK2");
  EXPECT_EQ(fks[1].columns, (std::vector<std::pair<std::string, std::string>>{{"B", "ID"}}));  // the key it names
  EXPECT_EQ(fks[1].updateRule, 2);
  EXPECT_EQ(reader.bestRowIdentifier(t1), std::vector<std::string>{"ID"});
  EXPECT_TRUE(reader.bestRowIdentifier(nokey).empty());
  EXPECT_EQ(reader.rowCount(t1), 0);

  CatalogViewSource source{"QGPL", "ZELHOST"};
  std::string error;
  ASSERT_TRUE(fillCatalogViews(db_, source, error)) << error;
  sqlite3_stmt* s = nullptr;
  ASSERT_EQ(sqlite3_prepare_v2(db_, "SELECT DBNAME, NAME, TYPE FROM \"QSYS2.SYSTABLES\" WHERE DBNAME = 'MYLIB   ' "
                                    "ORDER BY NAME",
                               -1, &s, nullptr),
            SQLITE_OK);
  std::vector<std::string> rows;
  while (sqlite3_step(s) == SQLITE_ROW)
    rows.push_back(std::string(reinterpret_cast<const char*>(sqlite3_column_text(s, 1))) + ":" +
                   reinterpret_cast<const char*>(sqlite3_column_text(s, 2)));
  sqlite3_finalize(s);
  EXPECT_EQ(rows, (std::vector<std::string>{"T1:T", "T2:T", "V1:V"}));  // compared without trailing blanks
}

TEST(HostsimCatalog, TypeNamesAndSizes) {
  struct Case {
    const char* declared;
    const char* name;
    int32_t precision, length, buffer, radix, scale;
  };
  const Case cases[] = {
      {"CHAR(10)", "CHAR", 10, 10, 10, 0, 0},
      {"VARCHAR(40)", "VARCHAR", 40, 40, 40, 0, 0},
      {"LONG VARCHAR", "VARCHAR", 32739, 32739, 32739, 0, 0},
      {"GRAPHIC(10) CCSID 13488", "GRAPHIC", 10, 10, 20, 0, 0},
      {"VARGRAPHIC(40)", "VARG", 40, 40, 80, 0, 0},
      {"BINARY(8)", "BINARY", 8, 8, 8, 0, 0},
      {"VARBINARY(16)", "VARBIN", 16, 16, 16, 0, 0},
      {"CLOB(64K)", "CLOB", 65536, 65536, 65536, 0, 0},
      {"DBCLOB(100)", "DBCLOB", 100, 100, 200, 0, 0},
      {"BLOB(1M)", "BLOB", 1 << 20, 1 << 20, 1 << 20, 0, 0},
      {"DECIMAL(11,2)", "DECIMAL", 11, 11, 6, 10, 2},
      {"NUMERIC(9,3)", "NUMERIC", 9, 9, 9, 10, 3},
      {"BIGINT", "BIGINT", 8, 8, 8, 10, 0},
      {"INTEGER", "INTEGER", 4, 4, 4, 10, 0},
      {"SMALLINT", "SMALLINT", 2, 2, 2, 10, 0},
      {"REAL", "FLOAT", 24, 4, 4, 2, 0},
      {"DOUBLE", "FLOAT", 53, 8, 8, 2, 0},
      {"DECFLOAT(16)", "DECFLOAT", 16, 8, 8, 10, 0},
      {"DATE", "DATE", 10, 10, 10, 0, 0},
      {"TIME", "TIME", 8, 8, 8, 0, 0},
      {"TIMESTAMP", "TIMESTAMP", 26, 26, 26, 0, 6},
      {"XML", "XML", 32768, 32768, 32768, 0, 0},
      {"ROWID", "ROWID", 40, 40, 40, 0, 0},
  };
  for (const Case& c : cases) {
    HostField f;
    ASSERT_TRUE(readDeclaredType(c.declared, TypeContext{}, f)) << c.declared;
    EXPECT_EQ(catalogTypeName(f), c.name) << c.declared;
    EXPECT_EQ(catalogPrecision(f), c.precision) << c.declared;
    EXPECT_EQ(catalogLength(f), c.length) << c.declared;
    EXPECT_EQ(catalogBufferLength(f), c.buffer) << c.declared;
    EXPECT_EQ(catalogRadix(f), c.radix) << c.declared;
    EXPECT_EQ(catalogScale(f), c.scale) << c.declared;
  }
}

TEST(HostsimCatalog, ReplyAgainstTheRules) {
  // Library information with a name and a text: no nullable field, so no
  // indicators; the record length in both items.
  CatalogResult r({catalogChar("LIBRARY", 10, 37), catalogChar("TEXT", 3, 37)});
  BindValue a, b;
  a.kind = b.kind = BindValue::Text;
  a.text = "QGPL";
  b.text = "x";
  ASSERT_EQ(r.addRow({a, b}, DateTimeFormats{}), 0);
  FormatContext fc;
  Bytes format = r.format(fc);
  ASSERT_EQ(format.size(), 22u + 2 * 64);
  EXPECT_EQ(Bytes(format.begin(), format.begin() + 22), hexBytes("00000096 380C 00000000 00000002 05000100 0000000D"));
  EXPECT_EQ(Bytes(format.begin() + 22, format.begin() + 36), hexBytes("0040 01C4 0000000A 0000 0000 0025"));
  EXPECT_EQ(r.resultData(), hexBytes("00000027 380E 00000000 00000001 0002 0000 00000000 0000000D"
                                     "D8C7D7D3404040404040 A74040"));
  // A nullable field brings indicators of size 2, NULL as -1 over zeros.
  CatalogResult n({catalogSmallint("SEQ"), catalogVarchar("DEFAULT", 2, 37, true)});
  BindValue one;
  one.kind = BindValue::Integer;
  one.integer = 1;
  ASSERT_EQ(n.addRow({one, BindValue{}}, DateTimeFormats{}), 0);
  EXPECT_EQ(n.resultData(), hexBytes("00000024 380E 00000000 00000001 0002 0002 00000000 00000006 0000 FFFF 0001 00000000"));
  // No rows: the head alone.
  CatalogResult empty({catalogChar("LIBRARY", 10, 37)});
  EXPECT_EQ(empty.resultData(), hexBytes("0000001A 380E 00000000 00000000 0001 0000 00000000 0000000A"));
  // A value that does not fit its field is refused.
  BindValue longName;
  longName.kind = BindValue::Text;
  longName.text = "ELEVENCHARS";
  EXPECT_EQ(empty.addRow({longName}, DateTimeFormats{}), -404);
}

}  // namespace
}  // namespace hostsim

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

// These tests check the simulator's catalog from single helpers up to whole replies. Statements in
// the host's SQL go through shimStatement, which turns library-qualified names into single SQLite
// names such as "MYLIB.T1"; CatalogReader then reads libraries, objects and keys back out of the
// database, and fillCatalogViews supplies the views that clients query. Other tests take a
// declared type through a HostField to the sizes and names reported for it, parse grants, and
// compare reply bytes. The database tests need the views and tables that the fixture creates,
// while the rest work on values alone.
TEST(HostsimCatalog, LikeAsTheHostCompares) {
  struct Case {
    const char* pattern;
    const char* text;
    // A character code rather than a byte; 0 means that the pattern has no escape.
    uint32_t escape;
    bool match;
  };
  // An escape makes the wildcard after it an ordinary character, so A\_B takes A_B but not AXB. An
  // escape at the very end of the pattern has nothing to act on and stands for itself.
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
  // The default library's tables go by their bare name in SQLite; a table of another library
  // carries the library and a dot inside one name.
  EXPECT_EQ(sqliteTableName("QGPL", "T1", "QGPL"), "T1");
  EXPECT_EQ(sqliteTableName("MYLIB", "T1", "QGPL"), "MYLIB.T1");
  // A name that has a dot keeps its library even in the default one. Stored as a.b, it would be
  // read back as table b of library a.
  EXPECT_EQ(sqliteTableName("QGPL", "a.b", "QGPL"), "QGPL.a.b");
  splitTableName("MYLIB.my tab", "QGPL", library, table);
  EXPECT_EQ(library + "|" + table, "MYLIB|my tab");
  // The split is at the first dot, so later dots stay in the table name, and sqliteTableName and
  // splitTableName undo each other.
  splitTableName("QGPL.a.b", "QGPL", library, table);
  EXPECT_EQ(library + "|" + table, "QGPL|a.b");
  // Without a dot the whole name is the table and the library is the default.
  splitTableName("T1", "QGPL", library, table);
  EXPECT_EQ(library + "|" + table, "QGPL|T1");
  // An embedded quote is doubled, which is how SQL writes a quote inside a delimited name.
  EXPECT_EQ(quoteIdentifier("a\"b"), "\"a\"\"b\"");
  // An ordinary name here starts with an upper-case letter and goes on with letters, digits, an
  // underscore or #. Lower case, blanks, quotes, a leading digit and the empty name do not
  // qualify.
  for (auto [name, ordinary] : {std::pair<const char*, bool>{"MYLIB", true}, {"MY_LIB#1", true}, {"mylib", false},
                                {"A B", false}, {"A'B", false}, {"1AB", false}, {"", false}})
    EXPECT_EQ(isOrdinaryIdentifier(name), ordinary) << name;
}

// The default library is QGPL. NOLIB and OTHER are left out, so a test that names a table in OTHER
// must insert it first, and NOLIB can serve as the unknown library. systemNaming admits the slash
// between library and table.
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
  // SQLite would know the table only as "MYLIB.T1", so a table without a correlation name gets its
  // bare name as one and T1.ID still resolves. A name already given, like X, is kept, and INSERT,
  // REFERENCES and CREATE INDEX get none. An alias becomes a view, and the trailing FOR FETCH ONLY
  // WITH NC, which SQLite does not know, is dropped.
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
  // The SQL text creates a plain view, so the alias and its target are handed back beside it.
  EXPECT_EQ(r.aliasName + "|" + r.aliasTarget, "MYLIB.A1|MYLIB.T1");
  // The slash form needs system naming, and ends in the same SQLite name as the dot form.
  r = shimStatement("SELECT NAME FROM QSYS2/SYSTABLES", libraries(true));
  // Set for a name in QSYS2 and left false for an ordinary table, as the check on MYLIB.T1 below
  // shows.
  EXPECT_TRUE(r.namesCatalog);
  EXPECT_EQ(r.text, "SELECT NAME FROM \"QSYS2.SYSTABLES\" AS \"SYSTABLES\"");
  EXPECT_FALSE(shimStatement("SELECT * FROM MYLIB.T1", libraries()).namesCatalog);
  r = shimStatement("SELECT * FROM NOLIB.T", libraries());
  // A library that the context does not list is refused with the host's code for an undefined
  // name, and the token carries the qualified name.
  EXPECT_EQ(r.sqlcode, -204);
  EXPECT_EQ(r.errorToken, "NOLIB.T");
  r = shimStatement("CREATE SCHEMA \"a'b\"", libraries());
  EXPECT_EQ(r.kind, StatementKind::Schema);
  // A delimited name keeps its case and its quote, while the ordinary name in the next statement
  // is folded to upper case.
  EXPECT_EQ(r.schemaName, "a'b");
  EXPECT_EQ(shimStatement("create collection other", libraries()).schemaName, "OTHER");
  // The shim only has to recognise the statement here; parseGrant takes it apart.
  EXPECT_EQ(shimStatement("GRANT SELECT ON MYLIB.T1 TO PUBLIC", libraries()).kind, StatementKind::Grant);
}

TEST(HostsimCatalog, ExpressionColumnsAreTyped) {
  // The type is what can be told from the expression alone; an empty string means that it cannot
  // be told.
  struct Case {
    const char* item;
    const char* type;
  };
  // A CASE of literals is as long as its longest one: 'MATERIALIZED QUERY TABLE' has 24
  // characters, hence VARCHAR(24). One branch of unknown type, such as RTRIM(Y), leaves the whole
  // CASE untyped. An outer CAST or SMALLINT decides over whatever is inside it.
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
    // Commas inside parentheses, as in VARCHAR(REMARKS, 30), must not split the select list.
    ASSERT_EQ(r.selectItems.size(), 1u) << c.item;
    EXPECT_EQ(r.selectItems[0].castType, c.type) << c.item;
  }
}

// Gives each test its own in-memory database with the catalog views and a small set of tables. The
// tables are created through the shim, so their names and types are stored just as the simulator
// stores them.
class HostsimCatalogFile : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // An in-memory SQLite database is private to its connection and vanishes when that is closed,
    // so nothing carries over between tests.
    db_ = openSqlConnection(":memory:", true, "ZELHOST", error);
    ASSERT_NE(db_, nullptr) << error;
    ASSERT_TRUE(createCatalogViews(db_, error)) << error;
    ShimContext ctx = libraries();
    // Without this the shim would refuse OTHER.NOKEY with -204.
    ctx.libraries.insert("OTHER");
    // The set covers the different ways a library is found: EMPTY has just a row in QSYS.SCHEMAS,
    // OTHER just a table, and ONEROW has no qualifier and so falls to QGPL. The foreign key on B
    // leaves out the referenced column, which the reader has to work out from the primary key of
    // T1.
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
      // A fatal failure in SetUp makes GoogleTest skip the test body, so no test runs on a partly
      // built catalog.
      ASSERT_EQ(shim.sqlcode, 0) << sql;
      ASSERT_EQ(sqlite3_exec(db_, shim.text.c_str(), nullptr, nullptr, nullptr), SQLITE_OK)
          << shim.text << ": " << sqlite3_errmsg(db_);
    }
  }
  // TearDown also runs after a failed SetUp; sqlite3_close does nothing when given a null pointer.
  void TearDown() override { sqlite3_close(db_); }
  sqlite3* db_ = nullptr;
};

TEST_F(HostsimCatalogFile, LibrariesObjectsKeysAndIndexes) {
  CatalogReader reader(db_, "QGPL");
  std::set<std::string> all = reader.libraries();
  // A std::set iterates in sorted order, so the expected list is alphabetical.
  EXPECT_EQ(std::vector<std::string>(all.begin(), all.end()),
            (std::vector<std::string>{"EMPTY", "MYLIB", "OTHER", "QGPL", "QSYS", "QSYS2", "SYSORV"}));
  // The configured library comes first and the others follow by name; QSYS, QSYS2 and SYSORV are
  // left out.
  EXPECT_EQ(reader.userLibraries(), (std::vector<std::string>{"QGPL", "EMPTY", "MYLIB", "OTHER"}));
  std::vector<std::string> objects;
  for (const CatalogObject& o : reader.objects()) objects.push_back(o.library + "." + o.name + ":" + o.type);
  // The views made by createCatalogViews are listed like user objects, but the table QSYS.SCHEMAS,
  // also in the database, is not.
  EXPECT_EQ(objects, (std::vector<std::string>{"MYLIB.T1:T", "MYLIB.T2:T", "MYLIB.V1:V", "OTHER.NOKEY:T",
                                               "QGPL.ONEROW:T", "QSYS2.SYSCATALOGS:V", "QSYS2.SYSPARMS:V",
                                               "QSYS2.SYSPROCS:V", "QSYS2.SYSTABLES:V", "SYSORV.SQLCOLPRIV:V",
                                               "SYSORV.SQLTBLPRIV:V"}));
  CatalogObject t1, t2, nokey;
  ASSERT_TRUE(reader.find("MYLIB", "T1", t1));
  ASSERT_TRUE(reader.find("MYLIB", "T2", t2));
  ASSERT_TRUE(reader.find("OTHER", "NOKEY", nokey));
  std::vector<std::string> indexes;
  // Each index is flattened to one string: U or D for unique or not, then every column with + for
  // ascending or - for descending.
  for (const IndexInfo& ix : reader.indexes(t1)) {
    std::string s = ix.library + "." + ix.name + (ix.unique ? " U" : " D");
    for (const IndexColumn& c : ix.columns) s += " " + c.name + (c.descending ? "-" : "+");
    indexes.push_back(s);
  }
  // Only T1_V was created under a name. T1_PK and T1_U1 are names made for the primary key and the
  // UNIQUE column declared in the table.
  EXPECT_EQ(indexes, (std::vector<std::string>{"MYLIB.T1_PK U ID+", "MYLIB.T1_U1 U NAME+", "MYLIB.T1_V U V-"}));
  EXPECT_TRUE(reader.indexes(nokey).empty());
  std::vector<ForeignKeyInfo> fks = reader.foreignKeys(t2);
  ASSERT_EQ(fks.size(), 2u);
  // Neither constraint was named, so the names come from the table and the order of declaration.
  EXPECT_EQ(fks[0].name, "T2_FK1");
  EXPECT_EQ(fks[0].pkLibrary + "." + fks[0].pkTable, "MYLIB.T1");
  EXPECT_EQ(fks[0].columns, (std::vector<std::pair<std::string, std::string>>{{"A", "ID"}}));
  // The rules use ODBC's values: 0 is cascade, 2 is set null, and 3 is no action, which also
  // stands for a rule that was not declared.
  EXPECT_EQ(fks[0].deleteRule, 0);
  EXPECT_EQ(fks[0].updateRule, 3);
  EXPECT_EQ(fks[1].name, "T2_FK2");
  EXPECT_EQ(fks[1].columns, (std::vector<std::pair<std::string, std::string>>{{"B", "ID"}}));  // the key it names
  EXPECT_EQ(fks[1].updateRule, 2);
  // The primary key is chosen although V is unique and not null as well; a table without any key
  // has no identifier.
  EXPECT_EQ(reader.bestRowIdentifier(t1), std::vector<std::string>{"ID"});
  EXPECT_TRUE(reader.bestRowIdentifier(nokey).empty());
  EXPECT_EQ(reader.rowCount(t1), 0);

  ProcedureRegistry registry;
  Procedure p;
  p.library = "MYLIB";
  p.name = "P_1";
  std::string error;
  // Each call adds one parameter, and the order of the calls gives the positions 1 and 2 that end
  // the SYSPARMS rows below.
  ASSERT_TRUE(applyProcedureKey(p, "parameter", "IN A VARCHAR(30)", error));
  ASSERT_TRUE(applyProcedureKey(p, "parameter", "INOUT C TIMESTAMP NOT NULL", error));
  registry.put(p);
  // An empty COLUMN_NAME is a grant on the whole table. SECOND gets SELECT on all of T1 but UPDATE
  // on column V alone.
  ASSERT_EQ(sqlite3_exec(db_,
                         "CREATE TABLE \"QSYS.PRIVILEGES\" (SCHEMA, NAME, COLUMN_NAME, GRANTOR, GRANTEE, PRIVILEGE, "
                         "GRANTABLE); INSERT INTO \"QSYS.PRIVILEGES\" VALUES ('MYLIB', 'T1', '', 'OWNER', 'SECOND', "
                         "'SELECT', 'NO'), ('MYLIB', 'T1', 'V', 'OWNER', 'SECOND', 'UPDATE', 'NO')",
                         nullptr, nullptr, nullptr),
            SQLITE_OK);
  CatalogViewSource source;
  source.configured = "QGPL";
  source.rdbName = "ZELHOST";
  // The source points to the registry, which therefore has to stay alive while the views are
  // filled.
  source.registry = &registry;
  source.owner = "OWNER";
  ASSERT_TRUE(fillCatalogViews(db_, source, error)) << error;
  // Runs a query and returns each row as one string with | between the columns. A statement that
  // does not prepare is reported and gives an empty result.
  auto rows = [&](const char* sql) {
    sqlite3_stmt* s = nullptr;
    EXPECT_EQ(sqlite3_prepare_v2(db_, sql, -1, &s, nullptr), SQLITE_OK) << sql;
    std::vector<std::string> out;
    while (sqlite3_step(s) == SQLITE_ROW) {
      std::string row;
      for (int i = 0; i < sqlite3_column_count(s); ++i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        // SQLite's text pointer holds only until the next step, so the value is copied at once.
        // NULL is spelled out to keep it apart from an empty string.
        row += (i ? "|" : "") + (t ? std::string(reinterpret_cast<const char*>(t)) : std::string("NULL"));
      }
      out.push_back(row);
    }
    // A statement left open would make sqlite3_close in TearDown return busy and leave the
    // database open.
    sqlite3_finalize(s);
    return out;
  };
  // Compared without trailing blanks.
  EXPECT_EQ(rows("SELECT NAME, TYPE FROM \"QSYS2.SYSTABLES\" WHERE DBNAME = 'MYLIB   ' ORDER BY NAME"),
            (std::vector<std::string>{"T1|T", "T2|T", "V1|V"}));
  EXPECT_EQ(rows("SELECT * FROM \"QSYS2.SYSPROCS\""), (std::vector<std::string>{"MYLIB|P_1|1|0|1|0|NULL"}));
  // A was declared without NOT NULL and shows YES, C with it and shows NO. The timestamp has no
  // CCSID or length, only the scale 6.
  EXPECT_EQ(rows("SELECT * FROM \"QSYS2.SYSPARMS\""),
            (std::vector<std::string>{"MYLIB|P_1|A|IN|37|CHARACTER VARYING|NULL|30|30|NULL|NULL|YES|NULL|1",
                                      "MYLIB|P_1|C|INOUT|NULL|TIMESTAMP|NULL|NULL|NULL|6|NULL|NO|NULL|2"}));
  // The owner holds all five privileges, with the right to grant them, though no stored row says
  // so. SECOND's UPDATE covers one column and so does not appear among the table privileges.
  EXPECT_EQ(rows("SELECT GRANTEE, PRIVILEGE, IS_GRANTABLE FROM \"SYSORV.SQLTBLPRIV\" WHERE TABLE_NAME = 'T1' "
                 "ORDER BY 1, 2"),
            (std::vector<std::string>{"OWNER|DELETE|YES", "OWNER|INSERT|YES", "OWNER|REFERENCES|YES",
                                      "OWNER|SELECT|YES", "OWNER|UPDATE|YES", "SECOND|SELECT|NO"}));
  // The grant of SELECT on the table is spread over all three columns, while the column grant adds
  // one row for V.
  EXPECT_EQ(rows("SELECT COLUMN_NAME, GRANTEE, PRIVILEGE FROM \"SYSORV.SQLCOLPRIV\" WHERE TABLE_NAME = 'T1' AND "
                 "GRANTEE = 'SECOND' ORDER BY 1, 3"),
            (std::vector<std::string>{"ID|SECOND|SELECT", "NAME|SECOND|SELECT", "V|SECOND|SELECT",
                                      "V|SECOND|UPDATE"}));
  // NOKEY is the only table in OTHER and has no grants, so the five rows are those of its owner.
  EXPECT_EQ(rows("SELECT count(*) FROM \"SYSORV.SQLTBLPRIV\" WHERE TABLE_SCHEM = 'OTHER'"),
            std::vector<std::string>{"5"});
}

TEST(HostsimCatalog, ParametersAsTheViewsAndTheProcedureDescribeThem) {
  struct Case {
    const char* declared;
    const char* word;
    const char* sizes;  // ccsid precision maxLength octet scale radix, "-" for NULL
    // The two differ only for date and time types: ODBC reports 91, 92 and 93 in the first and the
    // common value 9 in the second, with the kind in SQL_DATETIME_SUB.
    int16_t dataType, sqlDataType;
    const char* typeName;
    const char* odbc;  // COLUMN_SIZE BUFFER_LENGTH DECIMAL_DIGITS NUM_PREC_RADIX SQL_DATETIME_SUB CHAR_OCTET_LENGTH
  };
  // The views and the procedure columns measure the same type differently. DECIMAL(11,2) has
  // precision 11 in both but a buffer of 11 + 2 = 13; FLOAT is 53 binary digits in the views and
  // 15 decimal ones for ODBC; BIGINT is 19 against 20. Graphic types count characters in the
  // length and bytes in the octets, so GRAPHIC(10) gives 10 and 20.
  const Case cases[] = {
      {"VARCHAR(30)", "CHARACTER VARYING", "37 - 30 30 - -", 12, 12, "VARCHAR", "30 30 - - - 30"},
      {"CHAR(8) FOR BIT DATA", "CHARACTER", "65535 - 8 8 - -", -2, -2, "CHAR() FOR BIT DATA", "8 8 - - - 8"},
      {"GRAPHIC(10) CCSID 13488", "GRAPHIC", "13488 - 10 20 - -", -8, -8, "GRAPHIC() CCSID 13488", "10 20 - - - 20"},
      {"VARGRAPHIC(5) CCSID 1200", "GRAPHIC VARYING", "1200 - 5 10 - -", -9, -9, "VARGRAPHIC() CCSID 1200",
       "5 10 - - - 10"},
      {"DBCLOB(100) CCSID 1200", "DOUBLE-BYTE CHARACTER LARGE OBJECT", "1200 - 100 200 - -", -10, -10,
       "DBCLOB() CCSID 1200", "100 200 - - - 200"},
      {"CLOB(1K)", "CHARACTER LARGE OBJECT", "37 - 1024 1024 - -", -1, -1, "CLOB", "1024 1024 - - - 1024"},
      {"BLOB(10)", "BINARY LARGE OBJECT", "65535 - 10 10 - -", -4, -4, "BLOB", "10 10 - - - 10"},
      {"DECIMAL(11,2)", "DECIMAL", "- 11 - - 2 10", 3, 3, "DECIMAL", "11 13 2 10 - -"},
      {"NUMERIC(5)", "NUMERIC", "- 5 - - 0 10", 2, 2, "NUMERIC", "5 7 0 10 - -"},
      {"INTEGER", "INTEGER", "- 10 - - 0 10", 4, 4, "INTEGER", "10 4 0 10 - -"},
      {"SMALLINT", "SMALLINT", "- 5 - - 0 10", 5, 5, "SMALLINT", "5 2 0 10 - -"},
      {"BIGINT", "BIGINT", "- 19 - - 0 10", -5, -5, "BIGINT", "20 8 0 10 - -"},
      {"REAL", "REAL", "- 24 - - - 2", 7, 7, "REAL", "7 4 - 10 - -"},
      {"FLOAT", "DOUBLE PRECISION", "- 53 - - - 2", 8, 8, "DOUBLE", "15 8 - 10 - -"},
      {"DECFLOAT(34)", "DECFLOAT", "- 34 - - - 10", 12, 12, "DECFLOAT", "34 16 - 10 - 16"},
      {"DATE", "DATE", "- - - - - -", 91, 9, "DATE", "10 6 - - 1 -"},
      {"TIME", "TIME", "- - - - - -", 92, 9, "TIME", "8 6 - - 2 -"},
      {"TIMESTAMP", "TIMESTAMP", "- - - - 6 -", 93, 9, "TIMESTAMP", "26 16 6 - 3 -"},
      {"ROWID", "ROWID", "65535 - 40 40 - -", -3, -3, "ROWID", "40 40 - - - 40"},
  };
  // Joins the values with blanks in the order of the Case comments. Any value that is not an
  // integer prints as "-", so a text there would look like NULL.
  auto show = [](std::initializer_list<const BindValue*> values) {
    std::string out;
    for (const BindValue* v : values)
      out += (out.empty() ? "" : " ") + (v->kind == BindValue::Integer ? std::to_string(v->integer) : std::string("-"));
    return out;
  };
  for (const Case& c : cases) {
    HostField f;
    // No CCSID is set in the context, so a character type that names none falls back to 37.
    ASSERT_TRUE(readKnownType(c.declared, TypeContext{}, f)) << c.declared;
    ParameterDescription d = describeParameter(f);
    EXPECT_EQ(d.dataType, c.word) << c.declared;
    EXPECT_EQ(show({&d.ccsid, &d.precision, &d.maxLength, &d.octetLength, &d.scale, &d.radix}), c.sizes) << c.declared;
    // Both descriptions start from the same HostField, so any difference between them comes from
    // the two functions and not from reading the type.
    ProcedureColumn p = procedureColumn(f);
    EXPECT_EQ(p.dataType, c.dataType) << c.declared;
    EXPECT_EQ(p.sqlDataType, c.sqlDataType) << c.declared;
    EXPECT_EQ(p.typeName, c.typeName) << c.declared;
    EXPECT_EQ(show({&p.columnSize, &p.bufferLength, &p.decimalDigits, &p.radix, &p.datetimeSub, &p.octetLength}),
              c.odbc)
        << c.declared;
  }
}

TEST(HostsimCatalog, GrantsAndRevokes) {
  // One object serves all the parses, so each call has to replace what the previous one left: the
  // REVOKE below must not keep MYLIB or the two earlier privileges.
  GrantStatement g;
  std::string token;
  ASSERT_TRUE(parseGrant("grant select, update (a, \"b c\") on table mylib.t1 to second, public with grant option",
                         false, g, token))
      << token;
  EXPECT_FALSE(g.revoke);
  ASSERT_EQ(g.privileges.size(), 2u);
  EXPECT_EQ(g.privileges[1].name, "UPDATE");
  // Ordinary column names are folded to upper case, and the delimited one keeps its case and
  // blank.
  EXPECT_EQ(g.privileges[1].columns, (std::vector<std::string>{"A", "b c"}));
  EXPECT_EQ(g.library + "." + g.table, "MYLIB.T1");
  EXPECT_EQ(g.grantees, (std::vector<std::string>{"SECOND", "PUBLIC"}));
  EXPECT_TRUE(g.grantOption);
  ASSERT_TRUE(parseGrant("REVOKE ALL PRIVILEGES ON T1 FROM SECOND", false, g, token));
  EXPECT_TRUE(g.revoke);
  // ALL PRIVILEGES is expanded to single entries, five of them, and a table without a qualifier
  // leaves the library empty instead of taking a default.
  EXPECT_EQ(g.privileges.size(), 5u);
  EXPECT_TRUE(g.library.empty());
  // The second argument turns on system naming. With false, as in the last row of the list below,
  // the slash is the token refused.
  ASSERT_TRUE(parseGrant("GRANT INSERT ON MYLIB/T1 TO X", true, g, token));
  EXPECT_EQ(g.library, "MYLIB");
  // The token is the point where parsing stopped. When a clause breaks off at the end of the text,
  // as after WITH, it is the last word read.
  for (auto [text, bad] : {std::pair<const char*, const char*>{"GRANT EXECUTE ON T TO X", "EXECUTE"},
                           {"GRANT SELECT T TO X", "T"}, {"GRANT SELECT ON T FROM X", "FROM"},
                           {"REVOKE SELECT ON T TO X", "TO"}, {"GRANT UPDATE (A ON T TO X", "ON"},
                           {"GRANT SELECT ON T TO X WITH", "WITH"}, {"GRANT SELECT ON MYLIB/T TO X", "/"}}) {
    EXPECT_FALSE(parseGrant(text, false, g, token)) << text;
    EXPECT_EQ(token, bad) << text;
  }
}

TEST(HostsimCatalog, TypeNamesAndSizes) {
  struct Case {
    const char* declared;
    const char* name;
    // For character and graphic types, precision and length count characters and the buffer counts
    // bytes, so GRAPHIC(10) has a buffer of 20.
    int32_t precision, length, buffer, radix, scale;
  };
  // DECIMAL(11,2) is packed two digits to a byte with room for the sign, 11 / 2 + 1 = 6 bytes,
  // while NUMERIC(9,3) takes a byte for each of its 9 digits. The integer types give their size in
  // bytes as precision, not their digits. REAL and DOUBLE share the name FLOAT and are told apart
  // by 24 and 53 binary digits.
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
  // Zero means that the row was accepted and encoded.
  ASSERT_EQ(r.addRow({a, b}, DateTimeFormats{}), 0);
  FormatContext fc;
  Bytes format = r.format(fc);
  // A head of 22 bytes and 64 for each field make 150, the 0x96 at the start of the format.
  ASSERT_EQ(format.size(), 22u + 2 * 64);
  // The last four bytes are the record length, 10 + 3 = 13.
  EXPECT_EQ(Bytes(format.begin(), format.begin() + 22), hexBytes("00000096 380C 00000000 00000002 05000100 0000000D"));
  // The description starts with its own length, 0x40 = 64. Then come type 0x01C4 = 452, a CHAR
  // that is not nullable, the field length 10 and the CCSID 0x25 = 37.
  EXPECT_EQ(Bytes(format.begin() + 22, format.begin() + 36), hexBytes("0040 01C4 0000000A 0000 0000 0025"));
  // A head of 26 bytes and one record of 13 make 0x27 = 39. Short values are filled with EBCDIC
  // blanks: QGPL with six and x with two.
  EXPECT_EQ(r.resultData(), hexBytes("00000027 380E 00000000 00000001 0002 0000 00000000 0000000D"
                                     "D8C7D7D3404040404040 A74040"));
  // A nullable field brings indicators of size 2, NULL as -1 over zeros.
  CatalogResult n({catalogSmallint("SEQ"), catalogVarchar("DEFAULT", 2, 37, true)});
  BindValue one;
  one.kind = BindValue::Integer;
  one.integer = 1;
  // A default BindValue stands for NULL.
  ASSERT_EQ(n.addRow({one, BindValue{}}, DateTimeFormats{}), 0);
  // One nullable field gives both columns an indicator, and the indicators come before the data:
  // 26 + 2 * 2 + 6 = 36 = 0x24. The record length counts the data only, 2 for the SMALLINT and 2 +
  // 2 for the VARCHAR with its length prefix.
  EXPECT_EQ(n.resultData(), hexBytes("00000024 380E 00000000 00000001 0002 0002 00000000 00000006 0000 FFFF 0001 00000000"));
  // No rows: the head alone.
  CatalogResult empty({catalogChar("LIBRARY", 10, 37)});
  // The head is 26 = 0x1A bytes and still carries the column count and the record length of 10.
  EXPECT_EQ(empty.resultData(), hexBytes("0000001A 380E 00000000 00000000 0001 0000 00000000 0000000A"));
  // A value that does not fit its field is refused.
  BindValue longName;
  longName.kind = BindValue::Text;
  longName.text = "ELEVENCHARS";
  // Eleven characters for a field of ten are refused, not cut off.
  EXPECT_EQ(empty.addRow({longName}, DateTimeFormats{}), -404);
}

}  // namespace
}  // namespace hostsim

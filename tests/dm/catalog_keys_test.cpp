// SQLStatisticsW, SQLSpecialColumnsW, SQLPrimaryKeysW and SQLForeignKeysW
// through the Driver Manager against the simulator.
#include "tests/dm/catalog_support.h"

namespace {

using namespace cattest;

std::vector<std::string> names(const std::vector<std::pair<std::string, SQLSMALLINT>>& described) {
  std::vector<std::string> out;
  for (const auto& d : described) out.push_back(d.first);
  return out;
}

const std::vector<std::string> kStatisticsColumns = {
    "TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME",  "NON_UNIQUE",  "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
    "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"};

// NON_UNIQUE, INDEX_NAME, TYPE, ORDINAL_POSITION, COLUMN_NAME, ASC_OR_DESC.
std::string indexRow(const Row& r) {
  return r[3] + " " + r[5] + " " + r[6] + " " + r[7] + " " + r[8] + " " + r[9];
}

TEST(CatalogStatistics, IndexesOnTheCatalogServer) {
  CatalogSession t("CATALOGOPTIONS=11;");
  ASSERT_TRUE(t.ready());
  const std::string database = t.c.getInfoText(SQL_DATABASE_NAME);
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "T1", SQL_INDEX_ALL), SQL_SUCCESS) << t.state();
  EXPECT_EQ(names(t.described()), kStatisticsColumns);
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(indexRow(rows[0]), "0 T1_PK 3 1 ID A");
  EXPECT_EQ(indexRow(rows[1]), "1 T1_NAME 3 1 NAME D");
  for (const Row& r : rows) {
    EXPECT_EQ(r[0], database);
    EXPECT_EQ(r[4], "MYLIB");
    for (size_t c : {10, 11, 12}) EXPECT_EQ(r[c], kNull);
  }
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "T1", SQL_INDEX_UNIQUE), SQL_SUCCESS) << t.state();
  rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(indexRow(rows[0]), "0 T1_PK 3 1 ID A");
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "NOKEY", SQL_INDEX_ALL), SQL_SUCCESS) << t.state();
  EXPECT_EQ(t.described().size(), 13u);
  EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA);
  SQLFreeStmt(t.stmt, SQL_CLOSE);
}

const std::vector<std::string> kSpecialColumns = {"SCOPE", "COLUMN_NAME", "DATA_TYPE", "TYPE_NAME",
                                                  "COLUMN_SIZE", "BUFFER_LENGTH", "DECIMAL_DIGITS",
                                                  "PSEUDO_COLUMN"};

TEST(CatalogSpecialColumns, BestRowIdentifierAndItsScope) {
  CatalogSession t;
  ASSERT_TRUE(t.ready());
  ASSERT_EQ(specialColumns(t.stmt, SQL_BEST_ROWID, "MYLIB", "T1", SQL_SCOPE_CURROW, SQL_NULLABLE), SQL_SUCCESS)
      << t.state();
  EXPECT_EQ(names(t.described()), kSpecialColumns);
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{"0", "ID", "4", "INTEGER", "10", "4", "0", "0"}));

  // A transaction that spans the calls under an isolation that keeps rows.
  ASSERT_TRUE(SQL_SUCCEEDED(t.c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
  ASSERT_TRUE(SQL_SUCCEEDED(t.c.setU32(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE)));
  ASSERT_EQ(specialColumns(t.stmt, SQL_BEST_ROWID, "MYLIB", "T1", SQL_SCOPE_CURROW, SQL_NULLABLE), SQL_SUCCESS);
  rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][0], "1");
  SQLEndTran(SQL_HANDLE_DBC, t.c.dbc, SQL_COMMIT);

  struct Case {
    SQLUSMALLINT type;
    const char* table;
    SQLUSMALLINT scope;
  };
  const Case none[] = {{SQL_BEST_ROWID, "T1", SQL_SCOPE_SESSION}, {SQL_ROWVER, "T1", SQL_SCOPE_CURROW},
                       {SQL_BEST_ROWID, "", SQL_SCOPE_CURROW}, {SQL_BEST_ROWID, "NOKEY", SQL_SCOPE_CURROW}};
  for (const Case& c : none) {
    ASSERT_EQ(specialColumns(t.stmt, c.type, "MYLIB", c.table, c.scope, SQL_NULLABLE), SQL_SUCCESS) << t.state();
    EXPECT_EQ(t.described().size(), 8u);
    EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA) << c.type << " " << c.table << " " << c.scope;
    SQLFreeStmt(t.stmt, SQL_CLOSE);
  }
}

const std::vector<std::string> kPrimaryKeyColumns = {"TABLE_CAT",  "TABLE_SCHEM", "TABLE_NAME",
                                                     "COLUMN_NAME", "KEY_SEQ",     "PK_NAME"};
const std::vector<std::string> kForeignKeyColumns = {
    "PKTABLE_CAT", "PKTABLE_SCHEM", "PKTABLE_NAME", "PKCOLUMN_NAME", "FKTABLE_CAT", "FKTABLE_SCHEM", "FKTABLE_NAME",
    "FKCOLUMN_NAME", "KEY_SEQ", "UPDATE_RULE", "DELETE_RULE", "FK_NAME", "PK_NAME", "DEFERRABILITY"};

TEST(CatalogKeys, PrimaryAndForeignKeys) {
  CatalogSession t;
  ASSERT_TRUE(t.ready());
  const std::string db = t.c.getInfoText(SQL_DATABASE_NAME);
  ASSERT_EQ(primaryKeys(t.stmt, "MYLIB", "T1"), SQL_SUCCESS) << t.state();
  EXPECT_EQ(names(t.described()), kPrimaryKeyColumns);
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0], (Row{db, "MYLIB", "T1", "ID", "1", "T1_PK"}));
  ASSERT_EQ(primaryKeys(t.stmt, "MYLIB", "NOKEY"), SQL_SUCCESS) << t.state();
  EXPECT_EQ(names(t.described()), kPrimaryKeyColumns);
  EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA);
  SQLFreeStmt(t.stmt, SQL_CLOSE);

  const Row expected = {db, "MYLIB", "T1", "ID", db, "MYLIB", "T2", "T1ID", "1", "3", "0", "T2_FK1", "T1_PK", "7"};
  for (int byForeign = 0; byForeign < 2; ++byForeign) {
    SQLRETURN rc = byForeign ? foreignKeys(t.stmt, nullptr, nullptr, "MYLIB", "T2")
                             : foreignKeys(t.stmt, "MYLIB", "T1", nullptr, nullptr);
    ASSERT_EQ(rc, SQL_SUCCESS) << t.state();
    EXPECT_EQ(names(t.described()), kForeignKeyColumns);
    rows = t.fetchAll();
    ASSERT_EQ(rows.size(), 1u);
    EXPECT_EQ(rows[0], expected);
  }
  ASSERT_EQ(foreignKeys(t.stmt, "MYLIB", "NOKEY", nullptr, nullptr), SQL_SUCCESS) << t.state();
  EXPECT_EQ(t.described().size(), 14u);
  EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA);
  SQLFreeStmt(t.stmt, SQL_CLOSE);
}

TEST(CatalogKeys, DelimitedNamesOnEveryFunction) {
  CatalogSession t("DELIMTNAMES=1;CATALOGOPTIONS=11;");
  ASSERT_TRUE(t.ready());
  t.run("CREATE TABLE MYLIB.\"my key\" (\"lower id\" INTEGER NOT NULL PRIMARY KEY)");
  ASSERT_EQ(primaryKeys(t.stmt, "MYLIB", "my key"), SQL_SUCCESS) << t.state();
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2] + " " + rows[0][3], "\"my key\" \"lower id\"");
  ASSERT_EQ(primaryKeys(t.stmt, "MYLIB", "T1"), SQL_SUCCESS) << t.state();
  rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2] + " " + rows[0][3], "T1 ID");
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "my key", SQL_INDEX_ALL), SQL_SUCCESS) << t.state();
  rows = t.fetchAll();
  ASSERT_FALSE(rows.empty());
  EXPECT_EQ(rows.back()[8], "\"lower id\"");
}

}  // namespace

namespace {

using namespace cattest;

// The parameters bound on the statement (its APD's count).
SQLLEN boundParameters(SQLHSTMT stmt) {
  SQLHDESC apd = SQL_NULL_HANDLE;
  EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_APP_PARAM_DESC, &apd, 0, nullptr), SQL_SUCCESS);
  SQLSMALLINT count = -1;
  EXPECT_EQ(SQLGetDescField(apd, 0, SQL_DESC_COUNT, &count, 0, nullptr), SQL_SUCCESS);
  return count;
}

TEST(CatalogStatistics, TheHostsProcedure) {
  CatalogSession t;
  ASSERT_TRUE(t.ready());
  t.run("INSERT INTO MYLIB.T1 (ID, NAME) VALUES (1, 'one'), (2, 'two')");
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "T1", SQL_INDEX_ALL), SQL_SUCCESS) << t.state();
  EXPECT_EQ(names(t.described()), kStatisticsColumns);
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 3u);
  EXPECT_EQ(rows[0][6], "0");  // the table's own statistics first
  EXPECT_EQ(rows[0][10], "2");  // its rows
  EXPECT_EQ(indexRow(rows[1]), "0 T1_PK 3 1 ID A");
  EXPECT_EQ(indexRow(rows[2]), "1 T1_NAME 3 1 NAME D");
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "T1", SQL_INDEX_UNIQUE), SQL_SUCCESS) << t.state();
  rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(indexRow(rows[1]), "0 T1_PK 3 1 ID A");
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "NOKEY", SQL_INDEX_ALL), SQL_SUCCESS) << t.state();
  rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][6], "0");
  // No schema: the job's library list.
  ASSERT_EQ(statistics(t.stmt, nullptr, "NOKEY", SQL_INDEX_ALL), SQL_SUCCESS) << t.state();
  EXPECT_EQ(t.fetchAll().size(), 1u);
  // Hostile names are values, not SQL.
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "T1') --", SQL_INDEX_ALL), SQL_SUCCESS) << t.state();
  rows = t.fetchAll();
  for (const Row& r : rows) EXPECT_NE(r[6], "3");
}

TEST(CatalogStatistics, TheDriversCallOnAReadOnlyConnection) {
  CatalogSession fixture;
  ASSERT_TRUE(fixture.ready());
  // A second connection to the same database that may only read.
  dmtest::Connection c;
  ASSERT_TRUE(SQL_SUCCEEDED(c.driverConnect(dmtest::connectString(fixture.sim, "CONNTYPE=2;")))) << c.state();
  ASSERT_TRUE(SQL_SUCCEEDED(c.setU32(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY)));
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt), SQL_SUCCESS);
  ASSERT_EQ(statistics(stmt, "MYLIB", "T1", SQL_INDEX_ALL), SQL_SUCCESS) << fixture.state(stmt);
  EXPECT_EQ(fixture.fetchAll(stmt).size(), 3u);
  EXPECT_EQ(fixture.exec("CALL SYSORV.SQLSTATISTICS(NULL, 'MYLIB', 'T1', 1, 0, '')", stmt), SQL_ERROR);
  EXPECT_EQ(fixture.state(stmt), "42000");
  SQLFreeStmt(stmt, SQL_CLOSE);

  // A failing call leaves no binding behind, the application's own
  // included.
  SQLINTEGER value = 1;
  SQLLEN indicator = 0;
  ASSERT_EQ(SQLBindParameter(stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &indicator),
            SQL_SUCCESS);
  bool ok = false;
  fixture.sim.control("fault 0x1805 class=1 rc=-204 times=1", &ok);
  ASSERT_TRUE(ok);
  EXPECT_EQ(statistics(stmt, "MYLIB", "T1", SQL_INDEX_ALL), SQL_ERROR);
  EXPECT_EQ(boundParameters(stmt), 0);
  ASSERT_EQ(statistics(stmt, "MYLIB", "T1", SQL_INDEX_ALL), SQL_SUCCESS) << fixture.state(stmt);
  EXPECT_EQ(boundParameters(stmt), 0);
  EXPECT_EQ(fixture.fetchAll(stmt).size(), 3u);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

}  // namespace

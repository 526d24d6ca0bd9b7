// SQLStatisticsW, SQLSpecialColumnsW, SQLPrimaryKeysW and SQLForeignKeysW
// through the Driver Manager against the simulator.
#include "tests/dm/catalog_support.h"

namespace {

using namespace cattest;

// Runs the index, row identifier and key catalog calls on the tables built by the shared fixture,
// and compares headings and rows as text. Each test opens its own session and sends all its calls
// over one statement handle, so a result has to be closed before the next call. fetchAll closes it
// after reading, which is why headings are checked first; where a test calls SQLFetch itself to
// prove a result empty, it closes the cursor by hand. The expected rows follow from the fixture's
// DDL and change with it.
std::vector<std::string> names(const std::vector<std::pair<std::string, SQLSMALLINT>>& described) {
  std::vector<std::string> out;
  for (const auto& d : described) out.push_back(d.first);
  return out;
}

// The order matters as much as the spelling: the tests read rows by 0-based position in this list,
// so NON_UNIQUE is r[3] and COLUMN_NAME is r[8].
const std::vector<std::string> kStatisticsColumns = {
    "TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME",  "NON_UNIQUE",  "INDEX_QUALIFIER", "INDEX_NAME", "TYPE",
    "ORDINAL_POSITION", "COLUMN_NAME", "ASC_OR_DESC", "CARDINALITY", "PAGES", "FILTER_CONDITION"};

// NON_UNIQUE, INDEX_NAME, TYPE, ORDINAL_POSITION, COLUMN_NAME, ASC_OR_DESC.
std::string indexRow(const Row& r) {
  // Indexing is unchecked, so the row needs at least ten columns. "0 T1_PK 3 1 ID A" reads as
  // unique, index T1_PK, type 3 (SQL_INDEX_OTHER), first key column, ID, ascending.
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
  // The unique index comes first although T1_NAME sorts before T1_PK, so this order pins
  // NON_UNIQUE ahead of the name as sort key.
  EXPECT_EQ(indexRow(rows[0]), "0 T1_PK 3 1 ID A");
  EXPECT_EQ(indexRow(rows[1]), "1 T1_NAME 3 1 NAME D");
  for (const Row& r : rows) {
    EXPECT_EQ(r[0], database);
    EXPECT_EQ(r[4], "MYLIB");
    for (size_t c : {10, 11, 12}) EXPECT_EQ(r[c], kNull);
  }
  // SQL_INDEX_UNIQUE drops the row whose NON_UNIQUE is 1, which leaves the primary key's index.
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "T1", SQL_INDEX_UNIQUE), SQL_SUCCESS) << t.state();
  rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(indexRow(rows[0]), "0 T1_PK 3 1 ID A");
  // A table without indexes is no error: the call succeeds with all 13 columns described and no
  // row.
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
  // SCOPE 0 is SQL_SCOPE_CURROW. ID is type 4 (SQL_INTEGER) with 10 digits in 4 bytes, and the
  // final 0 is SQL_PC_UNKNOWN.
  EXPECT_EQ(rows[0], (Row{"0", "ID", "4", "INTEGER", "10", "4", "0", "0"}));

  // A transaction that spans the calls under an isolation that keeps rows.
  ASSERT_TRUE(SQL_SUCCEEDED(t.c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF)));
  // Isolation can't change while a transaction is open, so it is set before the next catalog call
  // can start one.
  ASSERT_TRUE(SQL_SUCCEEDED(t.c.setU32(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE)));
  ASSERT_EQ(specialColumns(t.stmt, SQL_BEST_ROWID, "MYLIB", "T1", SQL_SCOPE_CURROW, SQL_NULLABLE), SQL_SUCCESS);
  rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  // The same request now reports 1, SQL_SCOPE_TRANSACTION: the scope follows the connection's
  // commit mode and isolation, not just the scope asked for.
  EXPECT_EQ(rows[0][0], "1");
  // Ends the transaction but leaves manual commit and serializable isolation in force for the
  // cases below.
  SQLEndTran(SQL_HANDLE_DBC, t.c.dbc, SQL_COMMIT);

  struct Case {
    SQLUSMALLINT type;
    const char* table;
    SQLUSMALLINT scope;
  };
  // SQL_SCOPE_SESSION asks for a scope of 2, more than the 1 the key reaches even under
  // serializable. The others ask for row version columns, give an empty table name, or name a
  // table without a key.
  const Case none[] = {{SQL_BEST_ROWID, "T1", SQL_SCOPE_SESSION}, {SQL_ROWVER, "T1", SQL_SCOPE_CURROW},
                       {SQL_BEST_ROWID, "", SQL_SCOPE_CURROW}, {SQL_BEST_ROWID, "NOKEY", SQL_SCOPE_CURROW}};
  for (const Case& c : none) {
    ASSERT_EQ(specialColumns(t.stmt, c.type, "MYLIB", c.table, c.scope, SQL_NULLABLE), SQL_SUCCESS) << t.state();
    EXPECT_EQ(t.described().size(), 8u);
    EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA) << c.type << " " << c.table << " " << c.scope;
    // Reaching SQL_NO_DATA doesn't close the cursor, and the next round's call on this handle
    // would fail with an invalid cursor state.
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

  // The DDL names only ON DELETE CASCADE, so DELETE_RULE is 0 (SQL_CASCADE) and UPDATE_RULE is 3
  // (SQL_NO_ACTION). The last value, 7, is SQL_NOT_DEFERRABLE.
  const Row expected = {db, "MYLIB", "T1", "ID", db, "MYLIB", "T2", "T1ID", "1", "3", "0", "T2_FK1", "T1_PK", "7"};
  // Asks for the one relationship from both ends, first by the parent T1 and then by the child T2.
  // Both must give the identical row.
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
  // The argument carries no quotes, while the names in the result come back delimited.
  ASSERT_EQ(primaryKeys(t.stmt, "MYLIB", "my key"), SQL_SUCCESS) << t.state();
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  EXPECT_EQ(rows[0][2] + " " + rows[0][3], "\"my key\" \"lower id\"");
  ASSERT_EQ(primaryKeys(t.stmt, "MYLIB", "T1"), SQL_SUCCESS) << t.state();
  rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  // Ordinary names stay bare under the same option, so quotes appear just where a name needs them.
  EXPECT_EQ(rows[0][2] + " " + rows[0][3], "T1 ID");
  ASSERT_EQ(statistics(t.stmt, "MYLIB", "my key", SQL_INDEX_ALL), SQL_SUCCESS) << t.state();
  rows = t.fetchAll();
  ASSERT_FALSE(rows.empty());
  // The number of index rows is left open; the last one must name the key column, delimited as
  // well.
  EXPECT_EQ(rows.back()[8], "\"lower id\"");
}

}  // namespace

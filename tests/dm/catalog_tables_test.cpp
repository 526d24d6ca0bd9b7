// SQLTablesW through the Driver Manager against the simulator: the table,
// schema, catalog and table-type lists on the catalog-server road
// (CatalogOptions 3) and the catalog SQL road (7), hostile and over-long
// names, the library list and the quoting of names.
#include <set>
#include <thread>

#include "tests/dm/catalog_support.h"

namespace {

using namespace cattest;

// Both fragments end in a semicolon, so a test can append further keywords to them, as
// DelimitedNames does with DELIMTNAMES.
const char* const kServerRoad = "CATALOGOPTIONS=3;";
const char* const kSqlRoad = "CATALOGOPTIONS=7;";

// "name TYPE" of every row of a table list.
std::vector<std::string> namesAndTypes(const std::vector<Row>& rows) {
  // Rows are indexed from 0, so r[2] and r[3] are TABLE_NAME and TABLE_TYPE, the third and fourth
  // columns of the result. A row for T1 becomes "T1 TABLE".
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r[2] + " " + r[3]);
  return out;
}

// Takes a copy, so the caller's list keeps its order. Used on both sides of a comparison it makes
// row order irrelevant, while a missing or doubled row still fails.
std::vector<std::string> sorted(std::vector<std::string> v) {
  std::sort(v.begin(), v.end());
  return v;
}

// Name and SQL type of the five result columns, in order. The tests compare this with described()
// for an ordinary list, for the type list and for a result with no rows, so the shape may not
// depend on what was found.
const std::vector<std::pair<std::string, SQLSMALLINT>> kTablesDescribed = {
    {"TABLE_CAT", SQL_VARCHAR}, {"TABLE_SCHEM", SQL_VARCHAR}, {"TABLE_NAME", SQL_VARCHAR},
    {"TABLE_TYPE", SQL_VARCHAR}, {"REMARKS", SQL_VARCHAR}};

// The parameter is a piece of connection string. A test adds it to its session and otherwise runs
// the same code on both roads.
class Roads : public ::testing::TestWithParam<const char*> {};

// Each TEST_P here runs once per road, so its expectations must hold on both. Where the answers
// differ, as for the type list, the test has to look at GetParam().
INSTANTIATE_TEST_SUITE_P(Both, Roads, ::testing::Values(kServerRoad, kSqlRoad));

// Runs all its queries on one statement. ODBC refuses a catalog call while a cursor is open, so
// each result must be closed before the next call.
TEST_P(Roads, TablesOfALibraryWithTheirTypes) {
  CatalogSession t(GetParam());
  ASSERT_TRUE(t.ready());
  // The expected TABLE_CAT is what the driver itself reports as its database, so the test does not
  // depend on the simulator's name for it.
  const std::string database = t.c.getInfoText(SQL_DATABASE_NAME);
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "%", nullptr))) << t.state();
  EXPECT_EQ(t.described(), kTablesDescribed);
  std::vector<Row> rows = t.fetchAll();
  EXPECT_EQ(sorted(namesAndTypes(rows)),
            sorted({"A1 ALIAS", "AXB TABLE", "A_B TABLE", "NOKEY TABLE", "T1 TABLE", "T2 TABLE", "V1 VIEW",
                    "my tab TABLE"}));
  for (const Row& r : rows) {
    EXPECT_EQ(r[0], database);
    EXPECT_EQ(r[1], "MYLIB");
  }

  // The type lists as the selector table reads them.
  struct Case {
    // Handed over unchanged as the table-type argument, quotes and commas included.
    const char* types;
    std::vector<std::string> expected;
  };
  // The second case shows that quoted words in a list work like the bare ones. With SYNONYM alone,
  // A1 comes back with the type SYNONYM, while ALIAS alone reports the same object as ALIAS.
  const Case cases[] = {
      {"TABLE", {"AXB TABLE", "A_B TABLE", "NOKEY TABLE", "T1 TABLE", "T2 TABLE", "my tab TABLE"}},
      {"'TABLE','VIEW'", {"AXB TABLE", "A_B TABLE", "NOKEY TABLE", "T1 TABLE", "T2 TABLE", "V1 VIEW", "my tab TABLE"}},
      {"VIEW", {"V1 VIEW"}},
      {"ALIAS", {"A1 ALIAS"}},
      {"SYNONYM", {"A1 SYNONYM"}},
      // Both alias words at once are no restriction, and aliases stay ALIAS.
      {"SYNONYM,ALIAS",
       {"A1 ALIAS", "AXB TABLE", "A_B TABLE", "NOKEY TABLE", "T1 TABLE", "T2 TABLE", "V1 VIEW", "my tab TABLE"}},
      // A word in lower case is unknown: no restriction either.
      {"table", {"A1 ALIAS", "AXB TABLE", "A_B TABLE", "NOKEY TABLE", "T1 TABLE", "T2 TABLE", "V1 VIEW",
                 "my tab TABLE"}},
  };
  for (const Case& c : cases) {
    ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "%", c.types))) << c.types << " " << t.state();
    EXPECT_EQ(sorted(namesAndTypes(t.fetchAll())), sorted(c.expected)) << c.types;
  }

  // Patterns: '_' is a wildcard, an escaped one is not.
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYL_B", "A_B", nullptr)));
  EXPECT_EQ(sorted(column(t.fetchAll(), 2)), sorted({"AXB", "A_B"}));
  // The C++ literal is the pattern A\_B. The backslash makes the underscore stand for itself, so
  // AXB drops out.
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "A\\_B", nullptr)));
  EXPECT_EQ(column(t.fetchAll(), 2), std::vector<std::string>{"A_B"});
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "NOSUCH", nullptr)));
  // A name that matches nothing is a success with an empty result, not an error, and its columns
  // are still described.
  EXPECT_EQ(t.described(), kTablesDescribed);
  EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA);
  // This result was read with a bare SQLFetch, so the cursor is closed by hand.
  SQLFreeStmt(t.stmt, SQL_CLOSE);
}

// In these calls an empty string and a null argument mean different things: the empty strings
// select which list is wanted, so one may not be swapped for the other.
TEST_P(Roads, SchemaCatalogAndTypeLists) {
  CatalogSession t(GetParam());
  ASSERT_TRUE(t.ready());
  const std::string database = t.c.getInfoText(SQL_DATABASE_NAME);
  for (Arg schema : {Arg("%"), Arg()}) {
    ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, "", schema, "", nullptr))) << t.state();
    std::vector<Row> rows = t.fetchAll();
    const std::vector<std::string> schemas = column(rows, 1);
    // Looks for two known libraries and not for an exact list, so further libraries on the
    // simulator do no harm.
    EXPECT_NE(std::find(schemas.begin(), schemas.end(), "MYLIB"), schemas.end());
    EXPECT_NE(std::find(schemas.begin(), schemas.end(), "OTHER"), schemas.end());
    for (const Row& r : rows) {
      EXPECT_EQ(r[0], database);
      // In a schema list just the catalog and schema columns tested here carry values; name and
      // type must be null, not empty text.
      EXPECT_EQ(r[2], kNull);
      EXPECT_EQ(r[3], kNull);
    }
  }

  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, "%", "", "", nullptr))) << t.state();
  std::vector<Row> catalogs = t.fetchAll();
  // The host has one catalog, so "%" for the catalog gives exactly one row, with the database name
  // and no schema.
  ASSERT_EQ(catalogs.size(), 1u);
  EXPECT_EQ(catalogs[0][0], database);
  EXPECT_EQ(catalogs[0][1], kNull);

  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, "", "", "", "%"))) << t.state();
  EXPECT_EQ(t.described(), kTablesDescribed);
  std::vector<Row> types = t.fetchAll();
  // The roads give different type lists: six entries on the server road, three on the SQL road.
  // They are compared unsorted, so the order of the rows is part of the check.
  if (std::string(GetParam()) == kServerRoad) {
    EXPECT_EQ(column(types, 3), (std::vector<std::string>{"TABLE", "VIEW", "SYNONYM", "SYSTEM TABLE", "ALIAS",
                                                          "MATERIALIZED QUERY TABLE"}));
  } else {
    EXPECT_EQ(column(types, 3), (std::vector<std::string>{"ALIAS", "TABLE", "VIEW"}));
  }
  // Index 3 is left out because it holds the type itself.
  for (const Row& r : types)
    for (size_t c : {0, 1, 2, 4}) EXPECT_EQ(r[c], kNull) << c;

  // An empty schema with every table is not a question ODBC has.
  EXPECT_EQ(tables(t.stmt, "", "", nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(t.state(), "HY009");
}

// Guards against a list being remembered from an earlier call. The first call finds nothing for
// LATE%, and after the CREATE TABLE the same call on the same statement must find LATER, as must
// the column list.
TEST_P(Roads, ATableCreatedAfterTheFirstCallIsListed) {
  CatalogSession t(GetParam());
  ASSERT_TRUE(t.ready());
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "LATE%", nullptr)));
  EXPECT_TRUE(t.fetchAll().empty());
  t.run("CREATE TABLE MYLIB.LATER (X INTEGER)");
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "LATE%", nullptr)));
  EXPECT_EQ(column(t.fetchAll(), 2), std::vector<std::string>{"LATER"});
  ASSERT_TRUE(SQL_SUCCEEDED(columns(t.stmt, "MYLIB", "LATER", nullptr)));
  EXPECT_EQ(column(t.fetchAll(), 3), std::vector<std::string>{"X"});
}

// Each case has a quote that would end a literal early. Put unescaped between quotes, X' OR 'A'='A
// would read 'X' OR 'A'='A' and be true for every row.
TEST_P(Roads, HostileNamesChangeNothing) {
  CatalogSession t(GetParam());
  ASSERT_TRUE(t.ready());
  const std::pair<const char*, const char*> cases[] = {
      {"X' OR 'A'='A", "%"}, {"MYLIB", "T1'--"}, {"MYLIB' OR '1'='1", "T1"}, {"MYLIB", "%' OR NAME LIKE '%"}};
  for (const auto& [schema, table] : cases) {
    // Asks for SQL_SUCCESS itself and not SQL_SUCCEEDED, so a warning would fail the test too.
    EXPECT_EQ(tables(t.stmt, nullptr, schema, table, nullptr), SQL_SUCCESS) << schema << " " << table << " "
                                                                             << t.state();
    EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA) << schema << " " << table;
    SQLFreeStmt(t.stmt, SQL_CLOSE);
  }
  // The connection goes on as before.
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "T1", nullptr)));
  // One row for T1 also shows that the earlier texts did not change or remove the table.
  EXPECT_EQ(t.fetchAll().size(), 1u);
}

// With SQL_ATTR_METADATA_ID on, the arguments are identifiers and not patterns: quoted names keep
// their case, others are trimmed and folded to upper case.
TEST_P(Roads, IdentifiersUnderMetadataId) {
  CatalogSession t(GetParam());
  ASSERT_TRUE(t.ready());
  // The attribute takes its value in the pointer itself, hence the cast of SQL_TRUE instead of an
  // address.
  ASSERT_EQ(SQLSetStmtAttr(t.stmt, SQL_ATTR_METADATA_ID, reinterpret_cast<SQLPOINTER>(SQL_TRUE), 0), SQL_SUCCESS);
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "\"my tab\"", nullptr))) << t.state();
  EXPECT_EQ(column(t.fetchAll(), 2), std::vector<std::string>{"my tab"});
  // " mylib " becomes MYLIB and a_b becomes A_B. The underscore is no wildcard now, so AXB must
  // not appear beside it.
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, " mylib ", "a_b", nullptr))) << t.state();
  EXPECT_EQ(column(t.fetchAll(), 2), std::vector<std::string>{"A_B"});
  // "%" is a name here, and no table has it.
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "%", nullptr))) << t.state();
  EXPECT_TRUE(t.fetchAll().empty());
  // Without the attribute a null table name is accepted, as the library list test shows; as an
  // identifier it is refused.
  EXPECT_EQ(tables(t.stmt, nullptr, "MYLIB", nullptr, nullptr), SQL_ERROR);
  EXPECT_EQ(t.state(), "HY009");
}

TEST_P(Roads, DelimitedNames) {
  for (int delimit : {0, 1}) {
    // The keyword belongs to the connection string, so each setting gets a session of its own.
    CatalogSession t(std::string(GetParam()) + "DELIMTNAMES=" + std::to_string(delimit) + ";");
    ASSERT_TRUE(t.ready());
    ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "%", "TABLE")));
    const std::vector<std::string> names = sorted(column(t.fetchAll(), 2));
    // With 1, quotes appear around "my tab", the one name here that needs them, and the ordinary
    // names stay bare. The quoted form sorts first, the bare one last, so both sides go through
    // sorted().
    EXPECT_EQ(names, sorted({"AXB", "A_B", "NOKEY", "T1", "T2", delimit ? "\"my tab\"" : "my tab"})) << delimit;
  }
}

TEST(CatalogTables, NamesTooLongAreRefusedBeforeAnythingIsSent) {
  CatalogSession t(kServerRoad);
  ASSERT_TRUE(t.ready());
  // Taken as a base, so requests made while connecting do not count; the check below uses the
  // difference.
  const size_t before = t.requests("0x1804");
  struct Case {
    std::string schema, table;
    bool accepted;
  };
  // The limits lie between neighbouring cases: a schema of 130 characters passes and one of 131
  // does not. A table name of 129 is refused, yet 199 characters plus "%" pass, as a pattern may
  // be longer than a name.
  const Case cases[] = {
      {"MYLIB", std::string(129, 'T'), false},
      {"MYLIB", std::string(199, 'T') + "%", true},
      {std::string(131, 'S'), "T1", false},
      {std::string(130, 'S'), "T1", true},
  };
  for (const Case& c : cases) {
    for (int primary = 0; primary < 2; ++primary) {
      // Primary keys take a name and no pattern, so the 200-character pattern is cut to its first
      // 128 T's and is then accepted.
      SQLRETURN rc = primary ? primaryKeys(t.stmt, c.schema, c.table.back() == '%' ? c.table.substr(0, 128) : c.table)
                             : tables(t.stmt, nullptr, c.schema, c.table, nullptr);
      if (c.accepted) {
        EXPECT_EQ(rc, SQL_SUCCESS) << c.schema.size() << "/" << c.table.size() << " " << t.state();
        EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA);
      } else {
        EXPECT_EQ(rc, SQL_ERROR) << c.schema.size() << "/" << c.table.size();
        EXPECT_EQ(t.state(), "HY090");
      }
      SQLFreeStmt(t.stmt, SQL_CLOSE);
    }
  }
  // Two of the four table lists went out.
  EXPECT_EQ(t.requests("0x1804") - before, 2u);
  // The table-type argument has a length check too: 129 characters give the same state.
  EXPECT_EQ(tables(t.stmt, nullptr, "MYLIB", "%", std::string(129, 'T')), SQL_ERROR);
  EXPECT_EQ(t.state(), "HY090");
}

// The library list of a catalog call that names no schema: asked of the
// host once per connection, its quoted names (a library with a quote in
// its name) matched as the views hold them, never spliced into the SQL.
TEST(CatalogTables, LibraryListOnTheSqlRoad) {
  CatalogSession t(kSqlRoad);
  ASSERT_TRUE(t.ready());
  t.run("CREATE SCHEMA \"Q'LIB\"");
  t.run("CREATE TABLE \"Q'LIB\".QT (X INTEGER)");
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, nullptr, "%", "TABLE"))) << t.state();
  // A set, since a library comes back once for each of its tables.
  std::set<std::string> schemas;
  std::vector<Row> rows = t.fetchAll();
  for (const Row& r : rows) schemas.insert(r[1]);
  EXPECT_EQ(schemas, (std::set<std::string>{"MYLIB", "OTHER", "QGPL", "Q'LIB"}));
  // A second call without a schema. It must find QT in Q'LIB, and the request count after it must
  // still be 1, which shows that the library list was reused.
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, nullptr, "QT", nullptr))) << t.state();
  EXPECT_EQ(t.fetchAll().size(), 1u);
  EXPECT_EQ(t.requests("0x1800"), 1u);
}

TEST(CatalogTables, DefaultLibraryUnderLibraryView2IsALiteral) {
  // The DBQ value is a library name holding quotes. No such library exists, so the right answer is
  // no rows; taken as SQL, the text could let other rows through.
  CatalogSession t(std::string(kSqlRoad) + "LIBVIEW=2;DBQ=\"A' OR '1\";");
  ASSERT_TRUE(t.ready());
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, nullptr, "%", nullptr))) << t.state();
  EXPECT_TRUE(t.fetchAll().empty());
  // The default library came with the connection string, so the host is not asked for its library
  // list.
  EXPECT_EQ(t.requests("0x1800"), 0u);
}

TEST(CatalogTables, EscapedUnderscoreUnderCcsid930) {
  CatalogSession t(kServerRoad, "job_ccsid = 930\n");
  ASSERT_TRUE(t.ready());
  // The "%" may match nothing, so A_B itself fits the pattern, while the escaped underscore keeps
  // AXB out.
  ASSERT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, "MYLIB", "A\\_B%", nullptr))) << t.state();
  EXPECT_EQ(column(t.fetchAll(), 2), std::vector<std::string>{"A_B"});
  std::vector<zeltest::Json> items = dmtest::requestItems(t.sim, "0x1804", "0x3802");
  ASSERT_FALSE(items.empty());
  // Looks at the bytes sent in the last matching item, so the test pins the encoding of the
  // pattern as well as the rows that come back.
  EXPECT_NE(items.back()["hex"].str().find("B26D"), std::string::npos) << items.back()["hex"].str();
}

TEST(CatalogTables, FirstCallsOnTwoStatementsAtOnce) {
  // The order of the threads varies from run to run, hence several rounds. Each has a new
  // connection, because the library list is fetched once per connection and a second round on the
  // old one would not race for it.
  for (int round = 0; round < 5; ++round) {
    CatalogSession t(kSqlRoad);
    ASSERT_TRUE(t.ready());
    SQLHSTMT other = SQL_NULL_HANDLE;
    ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, t.c.dbc, &other), SQL_SUCCESS);
    std::vector<Row> a, b;
    // The lambdas share the connection, but each has its own statement and result vector, so the
    // test needs no lock. The vectors are read after both joins.
    std::thread first([&] {
      EXPECT_TRUE(SQL_SUCCEEDED(tables(t.stmt, nullptr, nullptr, "T1", nullptr)));
      a = t.fetchAll();
    });
    std::thread second([&] {
      EXPECT_TRUE(SQL_SUCCEEDED(tables(other, nullptr, nullptr, "T_", "TABLE")));
      b = t.fetchAll(other);
    });
    first.join();
    second.join();
    EXPECT_EQ(a.size(), 2u);  // MYLIB.T1 and OTHER.T1
    EXPECT_EQ(b.size(), 3u);  // and MYLIB.T2
    // Two first calls at once must still lead to one library list request, whichever thread comes
    // first.
    EXPECT_EQ(t.requests("0x1800"), 1u);
    // Freed while t, and with it the connection the handle belongs to, still exists.
    SQLFreeHandle(SQL_HANDLE_STMT, other);
  }
}

}  // namespace

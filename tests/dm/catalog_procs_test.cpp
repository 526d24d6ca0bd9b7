// SQLProceduresW, SQLProcedureColumnsW on its three roads, and the table
// and column privileges, through the Driver Manager against the simulator.
#include <map>

#include "tests/dm/catalog_support.h"

namespace {

using namespace cattest;

// Checks the procedure, parameter and privilege lists against the procedures defined here and the
// fixture's tables. Parameters are fetched under three CATALOGOPTIONS values, called roads, and
// nearly all of their rows must agree whichever road is taken. P_1 and PX1 differ in one
// character, so a pattern that treats the underscore as a wildcard finds both and an escaped one
// finds just P_1. OTHER.P_1 shows up if the schema filter is lost. Calls within a test share a
// statement handle, which fetchAll closes after reading.
const char* const kProcedures =
    "[procedure MYLIB.P_1]\n"
    "parameter = IN A VARCHAR(30)\n"
    "parameter = OUT B DECIMAL(11,2)\n"
    "parameter = INOUT C TIMESTAMP\n"
    "[procedure MYLIB.PX1]\n"
    "parameter = IN G GRAPHIC(10) CCSID 13488\n"
    "parameter = IN H INTEGER NOT NULL\n"
    "[procedure OTHER.P_1]\n"
    "parameter = IN Z INTEGER\n";

// A session on the catalog fixture with the procedures above.
struct ProcSession : CatalogSession {
  explicit ProcSession(const std::string& more = {}, const std::string& host = {}, SQLINTEGER version = SQL_OV_ODBC3)
      : CatalogSession(more, host, version, true, kProcedures) {}
};

// Each Arg is a copy that lives until the call returns, so the pointer p() gives into its text
// stays valid. The catalog name is passed as absent.
SQLRETURN procedures(SQLHSTMT h, Arg schema, Arg procedure) {
  return SQLProceduresW(h, nullptr, 0, schema.p(), schema.n(), procedure.p(), procedure.n());
}
// Arg() sends a null pointer with length 0, while Arg("") sends an empty string with SQL_NTS. The
// driver can tell them apart, and a test below tries both.
SQLRETURN procedureColumns(SQLHSTMT h, Arg schema, Arg procedure, Arg column) {
  return SQLProcedureColumnsW(h, nullptr, 0, schema.p(), schema.n(), procedure.p(), procedure.n(), column.p(),
                              column.n());
}
SQLRETURN tablePrivileges(SQLHSTMT h, Arg schema, Arg table) {
  return SQLTablePrivilegesW(h, nullptr, 0, schema.p(), schema.n(), table.p(), table.n());
}
SQLRETURN columnPrivileges(SQLHSTMT h, Arg schema, Arg table, Arg column) {
  return SQLColumnPrivilegesW(h, nullptr, 0, schema.p(), schema.n(), table.p(), table.n(), column.p(), column.n());
}

// Keeps the order of the columns and drops their types, so one comparison covers names, order and
// count.
std::vector<std::string> names(const std::vector<std::pair<std::string, SQLSMALLINT>>& described) {
  std::vector<std::string> out;
  for (const auto& d : described) out.push_back(d.first);
  return out;
}

TEST(CatalogProcedures, ListedWithTheirCounts) {
  ProcSession t;
  ASSERT_TRUE(t.ready());
  const std::string db = t.c.getInfoText(SQL_DATABASE_NAME);
  ASSERT_EQ(procedures(t.stmt, "MYLIB", "%"), SQL_SUCCESS) << t.state();
  EXPECT_EQ(names(t.described()),
            (std::vector<std::string>{"PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "NUM_INPUT_PARAMS",
                                      "NUM_OUTPUT_PARAMS", "NUM_RESULT_SETS", "REMARKS", "PROCEDURE_TYPE"}));
  EXPECT_EQ(t.described()[3].second, SQL_SMALLINT);
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 2u);
  // PX1 comes before P_1 because X (0x58) sorts below the underscore (0x5F) in ASCII. Its two IN
  // parameters give the counts 2 and 0, and type 1 is SQL_PT_PROCEDURE.
  EXPECT_EQ(rows[0][0] + " " + rows[0][1] + "." + rows[0][2] + " " + rows[0][3] + " " + rows[0][4] + " " + rows[0][7],
            db + " MYLIB.PX1 2 0 1");
  // P_1 has one parameter of each mode. The INOUT one is counted in neither column, hence 1 and 1
  // rather than 2 and 2.
  EXPECT_EQ(rows[1][2] + " " + rows[1][3] + " " + rows[1][4], "P_1 1 1");
  struct Case {
    const char* options;
    Arg schema, procedure;
    std::vector<std::string> found;
  };
  // The wildcard works even with SEARCHPATTERN=0, and an empty name matches nothing. With the
  // schema absent, DBQ limits the list to MYLIB under both LIBVIEW values; otherwise P_1 would
  // appear twice. Names containing quotes must succeed and find nothing, which shows they are
  // compared as text and not read as SQL.
  const Case cases[] = {
      {"", "MYLIB", "P\\_1", {"P_1"}},
      {"", "MYLIB", "P_1", {"PX1", "P_1"}},
      {"SEARCHPATTERN=0;", "MYLIB", "P_1", {"PX1", "P_1"}},
      {"", "MYLIB", "", {}},
      {"DBQ=MYLIB;LIBVIEW=0;", Arg(), "%", {"PX1", "P_1"}},
      {"DBQ=MYLIB;LIBVIEW=1;", Arg(), "%", {"PX1", "P_1"}},
      {"", "X' OR 'A'='A", "%", {}},
      {"", "MYLIB", "P'--", {}},
  };
  for (const Case& c : cases) {
    // The options go on the connection string, so each case needs a session of its own.
    ProcSession u(c.options);
    ASSERT_TRUE(u.ready());
    ASSERT_EQ(procedures(u.stmt, c.schema, c.procedure), SQL_SUCCESS) << u.state();
    EXPECT_EQ(column(u.fetchAll(), 2), c.found) << c.options << " " << exectest::wide("x").size();
  }
}

// Columns of SQLProcedureColumns by number.
enum : size_t { kName = 3, kType = 4, kData = 5, kTypeName = 6, kSize = 7, kBuffer = 8, kDigits = 9, kRadix = 10,
                kNullable = 11, kDefault = 13, kSqlType = 14, kSub = 15, kOctets = 16, kOrdinal = 17, kIsNullable = 18 };

class ProcedureColumnRoads : public ::testing::TestWithParam<const char*> {};

// The tests below treat 3 as the procedure road, 19 as the rewrite road and 23 as the SQL road.
INSTANTIATE_TEST_SUITE_P(Roads, ProcedureColumnRoads,
                         ::testing::Values("CATALOGOPTIONS=3;", "CATALOGOPTIONS=19;", "CATALOGOPTIONS=23;"));

TEST_P(ProcedureColumnRoads, TheParametersOfAProcedure) {
  ProcSession t(GetParam());
  ASSERT_TRUE(t.ready());
  // The escaped underscore keeps PX1 out, and the absent column name asks for all parameters.
  ASSERT_EQ(procedureColumns(t.stmt, "MYLIB", "P\\_1", Arg()), SQL_SUCCESS) << t.state();
  const std::vector<std::string> expected = {
      "PROCEDURE_CAT", "PROCEDURE_SCHEM", "PROCEDURE_NAME", "COLUMN_NAME",     "COLUMN_TYPE",
      "DATA_TYPE",     "TYPE_NAME",       "COLUMN_SIZE",    "BUFFER_LENGTH",   "DECIMAL_DIGITS",
      "NUM_PREC_RADIX", "NULLABLE",       "REMARKS",        "COLUMN_DEF",      "SQL_DATA_TYPE",
      "SQL_DATETIME_SUB", "CHAR_OCTET_LENGTH", "ORDINAL_POSITION", "IS_NULLABLE"};
  EXPECT_EQ(names(t.described()), expected);
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 3u);
  // The P_1 of MYLIB, in position order, on every road.
  EXPECT_EQ(column(rows, kName), (std::vector<std::string>{"A", "B", "C"}));
  EXPECT_EQ(column(rows, kOrdinal), (std::vector<std::string>{"1", "2", "3"}));
  const Row& a = rows[0];
  // COLUMN_TYPE 1 is SQL_PARAM_INPUT and 12 is SQL_VARCHAR. Size, buffer length and octet length
  // are all the declared 30.
  EXPECT_EQ(a[kType] + " " + a[kData] + " " + a[kTypeName] + " " + a[kSize] + " " + a[kBuffer] + " " + a[kOctets],
            "1 12 VARCHAR 30 30 30");
  const Row& b = rows[1];
  // COLUMN_TYPE 4 is SQL_PARAM_OUTPUT and 3 is SQL_DECIMAL. The buffer of 13 is 11 digits plus a
  // sign and a decimal point. CHAR_OCTET_LENGTH is NULL because the data is not character or
  // binary.
  EXPECT_EQ(b[kType] + " " + b[kData] + " " + b[kSize] + " " + b[kBuffer] + " " + b[kDigits] + " " + b[kRadix] + " " +
                b[kOctets],
            std::string("4 3 11 13 2 10 ") + kNull);
  const Row& c = rows[2];
  // COLUMN_TYPE 2 is SQL_PARAM_INPUT_OUTPUT. 93 is SQL_TYPE_TIMESTAMP, with 9 (SQL_DATETIME) as
  // its verbose type. The size of 26 is 19 characters to the second, a point and 6 fraction
  // digits; 16 is the size of the C timestamp structure.
  EXPECT_EQ(c[kType] + " " + c[kData] + " " + c[kSize] + " " + c[kBuffer] + " " + c[kDigits] + " " + c[kSqlType],
            "2 93 26 16 6 9");
  const bool sqlRoad = std::string(GetParam()) == "CATALOGOPTIONS=23;";
  // The one column where the roads differ: 3 is SQL_CODE_TIMESTAMP, and the SQL road leaves it
  // NULL.
  EXPECT_EQ(c[kSub], sqlRoad ? kNull : "3");
  for (const Row& r : rows) EXPECT_EQ(r[kDefault], kNull);

  // Hostile names are values.
  ASSERT_EQ(procedureColumns(t.stmt, "X' OR 'A'='A", "%", Arg()), SQL_SUCCESS) << t.state();
  EXPECT_TRUE(t.fetchAll().empty());
  ASSERT_EQ(procedureColumns(t.stmt, "MYLIB", "P'--", Arg()), SQL_SUCCESS) << t.state();
  EXPECT_TRUE(t.fetchAll().empty());
}

TEST(ProcedureColumns, TheRewriteRoadUnderEachVersion) {
  for (SQLINTEGER version : {SQL_OV_ODBC3, SQL_OV_ODBC2}) {
    ProcSession t("CATALOGOPTIONS=19;", {}, version);
    ASSERT_TRUE(t.ready());
    ASSERT_EQ(procedureColumns(t.stmt, "MYLIB", "PX1", Arg()), SQL_SUCCESS) << t.state();
    std::vector<Row> rows = t.fetchAll();
    ASSERT_EQ(rows.size(), 2u);
    const Row& g = rows[0];
    const Row& h = rows[1];
    if (version == SQL_OV_ODBC3) {
      // -8 is SQL_WCHAR. Ten characters of two bytes each give 20 for both buffer and octet
      // length.
      EXPECT_EQ(g[kData] + " " + g[kTypeName] + " " + g[kSize] + " " + g[kBuffer] + " " + g[kOctets],
                "-8 GRAPHIC() CCSID 13488 10 20 20");
    } else {
      // An ODBC 2 application sees SQL_CHAR (1) in DATA_TYPE, while SQL_DATA_TYPE keeps -8.
      EXPECT_EQ(g[kData] + " " + g[kSqlType], "1 -8");
    }
    // H is declared NOT NULL, so NULLABLE is 0 (SQL_NO_NULLS) and IS_NULLABLE is NO, under both
    // versions.
    EXPECT_EQ(h[kData] + " " + h[kTypeName] + " " + h[kSize] + " " + h[kBuffer] + " " + h[kNullable] + " " +
                  h[kIsNullable],
              "4 INTEGER 10 4 0 NO");
  }
  ProcSession t("CATALOGOPTIONS=19;DATETIMETOCHAR=4;");
  ASSERT_TRUE(t.ready());
  ASSERT_EQ(procedureColumns(t.stmt, "MYLIB", "P\\_1", "C"), SQL_SUCCESS) << t.state();
  std::vector<Row> rows = t.fetchAll();
  ASSERT_EQ(rows.size(), 1u);
  // With this option the timestamp is described as CHAR: type 1 and 26 bytes, where the test above
  // has 93 and 16.
  EXPECT_EQ(rows[0][kData] + " " + rows[0][kTypeName] + " " + rows[0][kBuffer] + " " + rows[0][kOctets], "1 CHAR 26 26");
  // A given name narrows the list to one parameter. An absent name and an empty one both return
  // all three, unlike the empty procedure name above, which matches nothing.
  for (Arg columnName : {Arg("B"), Arg(), Arg("")}) {
    ASSERT_EQ(procedureColumns(t.stmt, "MYLIB", "P\\_1", columnName), SQL_SUCCESS) << t.state();
    EXPECT_EQ(t.fetchAll().size(), columnName.given && !columnName.value.empty() ? 1u : 3u);
  }
}

TEST(ProcedureColumns, TheHostsProcedureOnAReadOnlyConnection) {
  ProcSession fixture;
  ASSERT_TRUE(fixture.ready());
  // A second connection to the fixture's simulator. It is declared after the fixture, so it is
  // destroyed first, while the simulator still exists.
  dmtest::Connection c;
  ASSERT_TRUE(SQL_SUCCEEDED(c.driverConnect(dmtest::connectString(fixture.sim, "CONNTYPE=2;")))) << c.state();
  // Read-only mode must not block the catalog calls, although they may run a procedure on the
  // host.
  ASSERT_TRUE(SQL_SUCCEEDED(c.setU32(SQL_ATTR_ACCESS_MODE, SQL_MODE_READ_ONLY)));
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt), SQL_SUCCESS);
  // The statement belongs to the second connection, so its handle is passed explicitly to the
  // fixture's helpers, which otherwise use their own.
  ASSERT_EQ(procedureColumns(stmt, "MYLIB", "P\\_1", Arg()), SQL_SUCCESS) << fixture.state(stmt);
  EXPECT_EQ(fixture.fetchAll(stmt).size(), 3u);
  ASSERT_EQ(procedures(stmt, "MYLIB", "%"), SQL_SUCCESS) << fixture.state(stmt);
  EXPECT_EQ(fixture.fetchAll(stmt).size(), 2u);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

TEST(CatalogPrivileges, TablesAndColumns) {
  ProcSession t;
  ASSERT_TRUE(t.ready());
  // The grant has to come before the call, as its row is looked for below.
  t.run("GRANT SELECT ON MYLIB.T1 TO BOB");
  ASSERT_EQ(tablePrivileges(t.stmt, "MYLIB", "T1"), SQL_SUCCESS) << t.state();
  EXPECT_EQ(names(t.described()), (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR",
                                                            "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"}));
  std::vector<Row> rows = t.fetchAll();
  std::vector<std::string> grants;
  for (const Row& r : rows) grants.push_back(r[4] + " " + r[5]);
  // T1 has five rows without any grant, as the system naming test below shows, and BOB's SELECT
  // makes six. Row order is not checked.
  EXPECT_EQ(grants.size(), 6u);
  EXPECT_NE(std::find(grants.begin(), grants.end(), "BOB SELECT"), grants.end());
  // The table name is a pattern, so T% must reach T2 as well.
  ASSERT_EQ(tablePrivileges(t.stmt, "MYLIB", "T%"), SQL_SUCCESS) << t.state();
  std::vector<std::string> tables = column(t.fetchAll(), 2);
  EXPECT_NE(std::find(tables.begin(), tables.end(), "T2"), tables.end());
  ASSERT_EQ(tablePrivileges(t.stmt, "X' OR 'A'='A", "%"), SQL_SUCCESS) << t.state();
  EXPECT_TRUE(t.fetchAll().empty());

  ProcSession u("DBQ=MYLIB;");
  ASSERT_TRUE(u.ready());
  // The schema is absent and must resolve to MYLIB from DBQ, which the loop below confirms for
  // each row.
  ASSERT_EQ(columnPrivileges(u.stmt, Arg(), "T1", "ID"), SQL_SUCCESS) << u.state();
  EXPECT_EQ(u.described().size(), 8u);
  rows = u.fetchAll();
  ASSERT_FALSE(rows.empty());
  for (const Row& r : rows) EXPECT_EQ(r[1] + "." + r[2] + "." + r[3], "MYLIB.T1.ID");

  // The catalog call leaves no binding behind; the procedure list binds none.
  SQLINTEGER value = 1;
  SQLLEN indicator = 0;
  for (int procs = 0; procs < 2; ++procs) {
    // The driver reads value and indicator at execution, so both have to outlive this call. The
    // parameter is bound anew in each round because the first round's catalog call removes it.
    ASSERT_EQ(SQLBindParameter(u.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &value, 0, &indicator),
              SQL_SUCCESS);
    ASSERT_EQ(procs ? procedures(u.stmt, "MYLIB", "%") : tablePrivileges(u.stmt, "MYLIB", "T1"), SQL_SUCCESS);
    // SQL_CLOSE keeps parameter bindings, so a binding missing afterwards was dropped by the
    // catalog call.
    SQLFreeStmt(u.stmt, SQL_CLOSE);
    SQLRETURN rc = u.exec("SELECT ID FROM MYLIB.T1 WHERE ID = ?");
    if (procs) {
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << u.state();
    } else {
      EXPECT_EQ(rc, SQL_ERROR);
      // 07002 reports that the marker has no bound parameter: tablePrivileges removed the binding,
      // whereas procedures leaves it usable.
      EXPECT_EQ(u.state(), "07002");
    }
    SQLFreeStmt(u.stmt, SQL_CLOSE);
  }
}

TEST(CatalogPrivileges, EmptyResultsWhereTheHostIsNotAsked) {
  for (const char* options : {"CATALOGOPTIONS=1;", ""}) {
    // The two rounds reach the empty result differently: one by connection option, the other by a
    // host that reports version 5 release 1.
    ProcSession t(options, *options ? "" : "version = 5\nrelease = 1\n");
    ASSERT_TRUE(t.ready());
    // Counted once the session is ready, so requests from connecting and building the fixture
    // don't disturb the comparison.
    const size_t before = t.requestIds().size();
    ASSERT_EQ(tablePrivileges(t.stmt, "MYLIB", "T1"), SQL_SUCCESS) << t.state();
    EXPECT_EQ(names(t.described()), (std::vector<std::string>{"TABLE_CAT", "TABLE_SCHEM", "TABLE_NAME", "GRANTOR",
                                                              "GRANTEE", "PRIVILEGE", "IS_GRANTABLE"}));
    EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA);
    SQLFreeStmt(t.stmt, SQL_CLOSE);
    ASSERT_EQ(columnPrivileges(t.stmt, "MYLIB", "T1", nullptr), SQL_SUCCESS) << t.state();
    EXPECT_EQ(t.described().size(), 8u);
    EXPECT_EQ(t.described()[3].first, "COLUMN_NAME");
    EXPECT_EQ(SQLFetch(t.stmt), SQL_NO_DATA);
    SQLFreeStmt(t.stmt, SQL_CLOSE);
    // An unchanged count proves that both empty results, headings included, were made without a
    // request to the host.
    EXPECT_EQ(t.requestIds().size(), before) << options;
  }
}

}  // namespace

namespace {

using namespace cattest;

// A procedure with a parameter of every type the registry declares, in
// every mode, nullable and not.
std::string manyTypes() {
  // The list has 24 entries, a number repeated as the modulus below. A later check relies on
  // DECFLOAT(34) being at position 20, so an insertion ahead of it shifts that check.
  const char* types[] = {"VARCHAR(30)", "CHAR(10)", "CHAR(8) FOR BIT DATA", "VARCHAR(20) FOR BIT DATA",
                         "GRAPHIC(10) CCSID 13488", "VARGRAPHIC(12) CCSID 13488", "VARGRAPHIC(12) CCSID 1200",
                         "CLOB(1000)", "DBCLOB(500) CCSID 13488", "BLOB(2000)", "BINARY(8)", "VARBINARY(16)",
                         "NUMERIC(9,3)", "DECIMAL(11,2)", "SMALLINT", "INTEGER", "BIGINT", "REAL", "DOUBLE",
                         "DECFLOAT(16)", "DECFLOAT(34)", "DATE", "TIME", "TIMESTAMP"};
  const char* modes[] = {"IN", "OUT", "INOUT"};
  std::string text = "[procedure MYLIB.MANY]\n";
  for (int i = 0; i < 40; ++i) {
    // Mode, type and nullability each cycle by the parameter number. For i = 20 that gives mode 2,
    // type 20 and no NOT NULL: "parameter = INOUT P20 DECFLOAT(34)". From i = 24 the types start
    // again.
    text += std::string("parameter = ") + modes[i % 3] + " P" + std::to_string(i) + " " + types[i % 24] +
            (i % 4 == 3 ? " NOT NULL" : "") + "\n";
  }
  return text;
}

std::vector<Row> manyParameters(const std::string& options, SQLINTEGER version = SQL_OV_ODBC3) {
  CatalogSession t(options, {}, version, false, manyTypes());
  EXPECT_TRUE(t.ready());
  // ASSERT_TRUE can't be used in a function that returns a value, so a failed session is recorded
  // by EXPECT_TRUE and left here with no rows.
  if (!t.ready()) return {};
  EXPECT_EQ(procedureColumns(t.stmt, "MYLIB", "MANY", Arg()), SQL_SUCCESS) << options << " " << t.state();
  return t.fetchAll();
}

TEST(ProcedureColumns, EveryTypeAlikeOnTheRewriteAndProcedureRoads) {
  // Block sizes 1 and 256 change how rows are split between host replies, which must not change
  // the rows themselves.
  const std::vector<Row> rewrittenSmall = manyParameters("CATALOGOPTIONS=19;BLOCKSIZE=1;");
  const std::vector<Row> rewrittenLarge = manyParameters("CATALOGOPTIONS=19;BLOCKSIZE=256;");
  const std::vector<Row> called = manyParameters("CATALOGOPTIONS=3;");
  ASSERT_EQ(rewrittenSmall.size(), 40u);
  EXPECT_EQ(rewrittenSmall, rewrittenLarge);
  // Both sizes are asserted before the loops index 40 rows without bounds checks.
  ASSERT_EQ(called.size(), 40u);
  // Compares cell by cell so that a failure names the parameter and the 1-based ODBC column.
  for (size_t r = 0; r < 40; ++r)
    for (size_t c = 0; c < 19; ++c)
      EXPECT_EQ(rewrittenSmall[r][c], called[r][c]) << "parameter " << r << " column " << c + 1;
  // The block size must not matter under ODBC 2 types either, nor with DATETIMETOCHAR below.
  EXPECT_EQ(manyParameters("CATALOGOPTIONS=19;BLOCKSIZE=1;", SQL_OV_ODBC2),
            manyParameters("CATALOGOPTIONS=19;BLOCKSIZE=256;", SQL_OV_ODBC2));
  EXPECT_EQ(manyParameters("CATALOGOPTIONS=19;BLOCKSIZE=1;DATETIMETOCHAR=7;"),
            manyParameters("CATALOGOPTIONS=19;BLOCKSIZE=256;DATETIMETOCHAR=7;"));
  // DECFLOAT(34) (parameter 20) described as VARCHAR.
  const Row& decfloat = rewrittenSmall[20];
  // 12 is SQL_VARCHAR and 34 the number of digits, while the two lengths stay at the 16 bytes the
  // value takes in storage.
  EXPECT_EQ(decfloat[kData] + " " + decfloat[kSize] + " " + decfloat[kBuffer] + " " + decfloat[kOctets], "12 34 16 16");
}

TEST(ProcedureColumns, SystemNamingOnEveryRoad) {
  for (const char* road : {"CATALOGOPTIONS=3;", "CATALOGOPTIONS=19;", "CATALOGOPTIONS=23;"}) {
    // NAM=1 is added to each road, and the calls below must find the same rows as in the tests
    // above.
    ProcSession t(std::string(road) + "NAM=1;");
    ASSERT_TRUE(t.ready());
    ASSERT_EQ(procedureColumns(t.stmt, "MYLIB", "P\\_1", Arg()), SQL_SUCCESS) << road << " " << t.state();
    EXPECT_EQ(t.fetchAll().size(), 3u) << road;
    ASSERT_EQ(procedures(t.stmt, "MYLIB", "%"), SQL_SUCCESS) << t.state();
    EXPECT_EQ(t.fetchAll().size(), 2u);
    ASSERT_EQ(tablePrivileges(t.stmt, "MYLIB", "T1"), SQL_SUCCESS) << t.state();
    // No grant is made in this session, so T1 has five rows, not the six seen after the grant to
    // BOB.
    EXPECT_EQ(t.fetchAll().size(), 5u);
    // OTHER also has a T1, so a single row shows that the schema filter holds.
    ASSERT_EQ(tables(t.stmt, nullptr, "MYLIB", "T1", nullptr), SQL_SUCCESS) << t.state();
    EXPECT_EQ(t.fetchAll().size(), 1u);
  }
}

}  // namespace

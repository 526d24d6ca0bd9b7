// The simulator's SQL side as case tables: the dialect shim (host text ->
// SQLite text), the marker inference, the error map (statement ->
// SQLCODE, state, token, message id) on the sample database, the sample
// itself and the host functions.
#include <gtest/gtest.h>

#include <map>
#include <string>
#include <vector>

#include "hostsim/hsdatabase.h"
#include "hostsim/hsmessages.h"
#include "hostsim/hssample.h"
#include "hostsim/hsshim.h"

namespace hostsim {
namespace {

// The context that the expected texts depend on: QGPL is the one library whose qualifier is
// dropped, and the other two names become the literals for CURRENT SERVER and USER. System naming
// additionally allows a slash between library and table.
ShimContext shimContext(bool systemNaming = false) {
  ShimContext c;
  c.library = "QGPL";
  c.rdbName = "ZELHOST";
  c.user = "TESTUSER";
  c.systemNaming = systemNaming;
  return c;
}

// Compares whole output texts, so a change in spacing, letter case or quoting fails a row even
// where SQLite would read both texts alike.
TEST(HostsimShim, HostTextBecomesSqliteText) {
  struct Case {
    const char* in;
    const char* out;
  };
  // Unquoted names are folded to upper case, while literals, quoted names and comments stay as
  // they are. Locking and isolation clauses vanish and FETCH FIRST becomes LIMIT. In the
  // positioned UPDATE the cursor's row is an extra parameter: one marker stands before it, so it
  // is ?2. Column types are quoted to keep length and CCSID as one type name. TEXT is added to
  // decimal and graphic types, which SQLite would otherwise give numeric affinity. LEFT( and
  // RIGHT( are quoted because both words are join keywords in SQLite.
  const Case cases[] = {
      {"select a, b from t where c = 1", "SELECT A, B FROM T WHERE C = 1"},
      {"SELECT * FROM QGPL.ALLTYPES FOR READ ONLY", "SELECT * FROM ALLTYPES"},
      {"SELECT * FROM ALLTYPES FOR FETCH ONLY WITH NC", "SELECT * FROM ALLTYPES"},
      {"SELECT 'a.b', \"Mixed\" FROM t -- a comment", "SELECT 'a.b', \"Mixed\" FROM T -- a comment"},
      {"SELECT X FROM ONEROW FOR UPDATE OF X", "SELECT X, ROWID FROM ONEROW"},
      {"SELECT X FROM ONEROW WITH UR", "SELECT X FROM ONEROW"},
      {"SELECT X FROM ONEROW WITH RS USE AND KEEP EXCLUSIVE LOCKS", "SELECT X FROM ONEROW"},
      {"SELECT X FROM ONEROW OPTIMIZE FOR 10 ROWS", "SELECT X FROM ONEROW"},
      {"SELECT X FROM ONEROW ORDER BY X FETCH FIRST 5 ROWS ONLY", "SELECT X FROM ONEROW ORDER BY X LIMIT 5"},
      {"SELECT X FROM ONEROW FETCH FIRST ROW ONLY", "SELECT X FROM ONEROW LIMIT 1"},
      {"SELECT CURRENT DATE, CURRENT_TIME, CURRENT TIMESTAMP FROM ONEROW",
       "SELECT (date('now','localtime')), (time('now','localtime')), "
       "(strftime('%Y-%m-%d %H:%M:%f','now','localtime')) FROM ONEROW"},
      {"SELECT CURRENT SERVER, USER, CURRENT USER, CURRENT SCHEMA FROM ONEROW",
       "SELECT 'ZELHOST', 'TESTUSER', 'TESTUSER', 'QGPL' FROM ONEROW"},
      {"SELECT STRIP(A, T), STRIP(A, L), STRIP(A, B), STRIP(A) FROM T",
       "SELECT RTRIM(A), LTRIM(A), TRIM(A), TRIM(A) FROM T"},
      {"SELECT A CONCAT B, LEFT(A, 2), RIGHT(A, 1) FROM T LEFT JOIN U ON 1 = 1",
       "SELECT A || B, \"LEFT\"(A, 2), \"RIGHT\"(A, 1) FROM T LEFT JOIN U ON 1 = 1"},
      {"INSERT INTO QGPL.T ? ROWS VALUES (?, ?)", "INSERT INTO T VALUES (?, ?)"},
      {"INSERT INTO T 10 ROWS VALUES (?)", "INSERT INTO T VALUES (?)"},
      {"UPDATE T SET A = ? WHERE CURRENT OF C1", "UPDATE T SET A = ? WHERE ROWID = ?2"},
      {"CREATE TABLE T (A VARCHAR(20) CCSID 273 NOT NULL, G GRAPHIC(10) CCSID 1200, D DECIMAL(15, 2), "
       "B CHAR(8) FOR BIT DATA, L CLOB(64K), V LONG VARGRAPHIC, PRIMARY KEY (A))",
       "CREATE TABLE T (A \"VARCHAR(20) CCSID 273\" NOT NULL, G \"GRAPHIC(10) CCSID 1200 TEXT\", "
       "D \"DECIMAL(15,2) TEXT\", B \"CHAR(8) FOR BIT DATA\", L \"CLOB(64K)\", V \"LONG VARGRAPHIC TEXT\", "
       "PRIMARY KEY (A))"},
      {"ALTER TABLE QGPL.T ADD COLUMN N NUMERIC(5,1) DEFAULT 0", "ALTER TABLE T ADD COLUMN N \"NUMERIC(5,1) TEXT\" DEFAULT 0"},
      {"CREATE INDEX QGPL.I ON QGPL.T (A)", "CREATE INDEX I ON T (A)"},
      {"SELECT 1 FROM ONEROW;", "SELECT 1 FROM ONEROW"},
      {"SELECT QGPL.T.A FROM QGPL.T", "SELECT T.A FROM T"},
      {"SELECT a$b, #x FROM t", "SELECT \"A$B\", \"#X\" FROM T"},
      {"SELECT G'abc', N'x' FROM T", "SELECT 'abc', 'x' FROM T"},
      {"SELECT * FROM (SELECT X FROM QGPL.ONEROW) S", "SELECT * FROM (SELECT X FROM ONEROW) S"},
  };
  for (const Case& c : cases) {
    ShimResult r = shimStatement(c.in, shimContext());
    EXPECT_EQ(r.sqlcode, 0) << c.in;
    EXPECT_EQ(r.text, c.out) << c.in;
  }
  // System naming: S/T in table positions.
  ShimResult sys = shimStatement("SELECT A/2 FROM QGPL/T", shimContext(true));
  // The slash in A/2 remains a division; only the one after FROM separates library and table.
  EXPECT_EQ(sys.text, "SELECT A/2 FROM T");
}

TEST(HostsimShim, WhatItTellsOfTheStatement) {
  ShimResult r = shimStatement("SELECT X FROM QGPL.ONEROW A FOR UPDATE", shimContext());
  EXPECT_EQ(r.kind, StatementKind::Query);
  // FOR UPDATE needs a way back to the row, so ROWID is appended to the select list. That is
  // possible here because the query reads a single table.
  EXPECT_TRUE(r.forUpdate);
  EXPECT_TRUE(r.oneTable);
  EXPECT_TRUE(r.rowidAppended);
  ASSERT_EQ(r.tables.size(), 1u);
  EXPECT_EQ(r.tables[0].name, "ONEROW");
  EXPECT_EQ(r.tables[0].alias, "A");

  r = shimStatement("SELECT T1.A FROM T1 X, T2 Y WHERE X.A = Y.B ORDER BY 1, 2", shimContext());
  // Two tables joined by a comma. The comma in ORDER BY 1, 2 must not be taken for another table,
  // which the next statement checks with a single one.
  EXPECT_FALSE(r.oneTable);
  ASSERT_EQ(r.tables.size(), 2u);
  EXPECT_EQ(r.tables[1].alias, "Y");
  r = shimStatement("SELECT A FROM T ORDER BY A, B", shimContext());
  EXPECT_TRUE(r.oneTable);
  r = shimStatement("SELECT A FROM T UNION SELECT A FROM U", shimContext());
  // Each half of the UNION reads one table, yet the result has no single row behind it.
  EXPECT_FALSE(r.oneTable);

  r = shimStatement("SELECT *, CAST(X AS DECIMAL(7, 2)) AS D, COUNT(*), X + 1 FROM T", shimContext());
  ASSERT_EQ(r.selectItems.size(), 4u);
  EXPECT_TRUE(r.selectItems[0].star);
  // The type is reported without the blank after the comma. X + 1 has neither a cast nor a count,
  // so both of its marks stay empty.
  EXPECT_EQ(r.selectItems[1].castType, "DECIMAL(7,2)");
  EXPECT_TRUE(r.selectItems[2].count);
  EXPECT_TRUE(r.selectItems[3].castType.empty());
  EXPECT_FALSE(r.selectItems[3].count);

  r = shimStatement("DELETE FROM T WHERE CURRENT OF \"c1\"", shimContext());
  // The quoted cursor name keeps its lower case and loses its quotes. A positioned DELETE does not
  // count as searched.
  EXPECT_EQ(r.positionedCursor, "c1");
  EXPECT_FALSE(r.searched);
  EXPECT_TRUE(shimStatement("DELETE FROM T WHERE A = 1", shimContext()).searched);
  // An INSERT is searched when its rows come from a query, and not when they come from VALUES.
  EXPECT_TRUE(shimStatement("INSERT INTO T SELECT * FROM U", shimContext()).searched);
  EXPECT_FALSE(shimStatement("INSERT INTO T VALUES (1)", shimContext()).searched);
  EXPECT_TRUE(shimStatement("INSERT INTO T ? ROWS VALUES (?)", shimContext()).blockedInsert);

  struct Kind {
    const char* text;
    StatementKind kind;
  };
  // The first word does not settle the kind. WITH is classed by the statement after the common
  // table expression, so it can be a query or an insert. CALL is a host command for QSYS and
  // QCMDEXC with either separator, even though this context uses SQL naming, and an ordinary call
  // otherwise.
  const Kind kinds[] = {
      {"VALUES (1)", StatementKind::Query},
      {"WITH C(X) AS (SELECT 1) SELECT X FROM C", StatementKind::Query},
      {"WITH C(X) AS (SELECT 1) INSERT INTO T SELECT X FROM C", StatementKind::Insert},
      {"SET TRANSACTION ISOLATION LEVEL CS", StatementKind::SetIsolation},
      {"CALL QSYS.QCMDEXC('X', 0000000001.00000)", StatementKind::HostCommand},
      {"CALL QSYS/QCMDEXC('X', 0000000001.00000)", StatementKind::HostCommand},
      {"CALL MYPROC(?)", StatementKind::Call},
      {"CONNECT TO ZELHOST", StatementKind::Connect},
      {"DISCONNECT CURRENT", StatementKind::Connect},
      {"COMMIT HOLD", StatementKind::Commit},
      {"DROP TABLE T", StatementKind::Ddl},
  };
  for (const Kind& k : kinds) EXPECT_EQ(shimStatement(k.text, shimContext()).kind, k.kind) << k.text;
  EXPECT_TRUE(shimStatement("COMMIT HOLD", shimContext()).commitHold);
}

TEST(HostsimShim, Refusals) {
  struct Case {
    const char* in;
    int32_t sqlcode;
    const char* token;
    uint32_t position;
  };
  // Positions count from 1. In the first row "SELECT 1 FROM ONEROW;" takes 21 characters and a
  // blank follows, so the second SELECT is at 23. A semicolon at the very end is accepted, as the
  // table above shows; text after it is not. The token keeps the qualifier, and a two-byte letter
  // in it stays whole.
  const Case cases[] = {
      {"SELECT 1 FROM ONEROW; SELECT 2 FROM ONEROW", -104, "SELECT", 23},
      {"SELECT * FROM OTHER.T", -204, "OTHER.T", 15},
      {"SELECT * FROM \xC3\xA9.T", -204, "\xC3\xA9.T", 15},
      {"INSERT INTO OTHER.T VALUES (1)", -204, "OTHER.T", 13},
      {"SELECT * FROM QGPL.T, OTHER/U", 0, "", 0},  // '/' is no qualifier under SQL naming
  };
  for (const Case& c : cases) {
    ShimResult r = shimStatement(c.in, shimContext());
    EXPECT_EQ(r.sqlcode, c.sqlcode) << c.in;
    EXPECT_EQ(r.errorToken, c.token) << c.in;
    EXPECT_EQ(r.errorPosition, c.position) << c.in;
  }
  ShimResult r = shimStatement("SELECT * FROM QGPL.T, OTHER/U", shimContext(true));
  // The very text that passed under SQL naming: now the slash makes OTHER a library, and it is not
  // the context's own.
  EXPECT_EQ(r.sqlcode, -204);
  EXPECT_EQ(r.errorToken, "OTHER/U");
}

// Gives the inference fixed column types without a database. The types are written as the shim
// declares them, with TEXT after the decimal, so the inference has to read that form.
class FakeSchema : public SchemaLookup {
 public:
  bool columns(const std::string& table, std::vector<ColumnInfo>& out) override {
    static const std::map<std::string, std::vector<ColumnInfo>> tables = {
        {"T",
         {{"ID", "INTEGER", true, true, ""},
          {"NAME", "VARCHAR(20)", false, false, "'none'"},
          {"AMT", "DECIMAL(11,2) TEXT", false, false, ""},
          {"D", "DATE", false, false, ""}}},
        {"U", {{"ID", "INTEGER", false, false, ""}, {"X", "VARCHAR(5) CCSID 273", false, false, ""}}},
    };
    auto it = tables.find(table);
    // An unknown table is reported by false and out stays untouched. The DELETE FROM NOSUCH row
    // depends on this path.
    if (it == tables.end()) return false;
    out = it->second;
    return true;
  }
};

TEST(HostsimInference, MarkersTakeTheirTargetsType) {
  struct Case {
    const char* text;
    std::vector<std::string> expect;  // type code, length, nullable, name
  };
  // Turns a field into one string such as "448/22/null/NAME", so that a mismatch prints in
  // readable form. Nullability has a part of its own, and the type code stays even.
  auto f = [](uint16_t type, uint32_t length, bool nullable, const char* name) {
    return std::to_string(type) + "/" + std::to_string(length) + (nullable ? "/null/" : "/not null/") + name;
  };
  // What a marker gets when nothing tells its type: a nullable VARCHAR of 2000 characters plus the
  // two-byte length, without a name.
  const std::string any = f(448, 2002, true, "");
  // Lengths are those on the wire. VARCHAR(20) has two length bytes and gives 22. DECIMAL(11,2) is
  // packed two digits to a byte with a sign, so 11 / 2 + 1 = 6 bytes, and DECIMAL(7,2) takes 4. In
  // the third row the literal 'x' uses up the place of AMT, so the last marker belongs to D. A
  // CAST sets the type alone and leaves the name empty. Comparisons work with the marker on either
  // side and through table aliases; a function around the column breaks the link.
  const Case cases[] = {
      {"INSERT INTO T VALUES (?, ?, ?, ?)",
       {f(496, 4, false, "ID"), f(448, 22, true, "NAME"), f(484, 6, true, "AMT"), f(384, 10, true, "D")}},
      {"INSERT INTO QGPL.T (NAME, ID) VALUES (?, ?)", {f(448, 22, true, "NAME"), f(496, 4, false, "ID")}},
      {"INSERT INTO T ? ROWS VALUES (?, CAST(? AS SMALLINT), 'x', ?)",
       {f(496, 4, false, "ID"), f(500, 2, true, ""), f(384, 10, true, "D")}},
      {"UPDATE T SET NAME = ?, AMT = ? WHERE ID = ?",
       {f(448, 22, true, "NAME"), f(484, 6, true, "AMT"), f(496, 4, false, "ID")}},
      {"SELECT * FROM T A JOIN U B ON A.ID = B.ID WHERE B.X = ? AND ? < A.AMT AND A.ID BETWEEN ? AND ? "
       "AND NAME NOT LIKE ? AND D IN (?, ?)",
       {f(448, 7, true, "X"), f(484, 6, true, "AMT"), f(496, 4, false, "ID"), f(496, 4, false, "ID"),
        f(448, 22, true, "NAME"), f(384, 10, true, "D"), f(384, 10, true, "D")}},
      {"SELECT ? FROM T", {any}},
      {"SELECT * FROM T WHERE NOSUCH = ? OR UPPER(NAME) = ?", {any, any}},
      {"VALUES CAST(? AS DECIMAL(7, 2))", {f(484, 4, true, "")}},
      {"DELETE FROM NOSUCH WHERE A = ?", {any}},
  };
  FakeSchema schema;
  TypeContext ctx;
  for (const Case& c : cases) {
    // The inference works on the shim's result and not on the raw text, so a refused statement
    // must not get that far.
    ShimResult shim = shimStatement(c.text, shimContext());
    ASSERT_EQ(shim.sqlcode, 0) << c.text;
    std::vector<std::pair<std::string, std::string>> columns;
    std::vector<HostField> fields = inferMarkers(shim, schema, ctx, &columns);
    std::vector<std::string> got;
    for (const HostField& h : fields) got.push_back(f(h.type, h.length, h.nullable, h.name.c_str()));
    EXPECT_EQ(got, c.expect) << c.text;
    for (const HostField& h : fields) EXPECT_EQ(h.direction, 0xF0);
  }
  ShimResult shim = shimStatement("UPDATE T SET NAME = ? WHERE ID = ?", shimContext());
  std::vector<std::pair<std::string, std::string>> columns;
  std::vector<HostField> fields = inferMarkers(shim, schema, ctx, &columns);
  // One table and column pair for each marker, in marker order.
  ASSERT_EQ(columns.size(), 2u);
  EXPECT_EQ(columns[0], std::make_pair(std::string("T"), std::string("NAME")));
  EXPECT_EQ(fields[0].ccsid, 37);  // the job's CCSID, as the column has
}

class SampleDatabase : public ::testing::Test {
 protected:
  void SetUp() override {
    std::string error;
    // A private in-memory database for each test, so the tables that ErrorMap creates are not seen
    // by the others.
    db_ = openSqlConnection(":memory:", true, "ZELHOST", error);
    ASSERT_NE(db_, nullptr) << error;
    ASSERT_TRUE(loadSample(db_, shimContext(), error)) << error;
  }
  // SQLite does not close a connection that still has open statements, which is why each helper
  // below finalizes its own. Closing a null pointer does nothing, so this also holds when SetUp
  // failed early.
  void TearDown() override { sqlite3_close(db_); }
  // Runs one statement through the shim; its SQLite failure mapped.
  SqlError run(const std::string& text, std::string* shimmed = nullptr) {
    ShimResult shim = shimStatement(text, shimContext());
    if (shimmed) *shimmed = shim.text;
    SqlError e;
    // Refused by the shim: SQLite is not asked at all, and lastPosition_ keeps its earlier value.
    if (shim.sqlcode) {
      e.sqlcode = shim.sqlcode;
      e.token = shim.errorToken;
      return e;
    }
    sqlite3_stmt* s = nullptr;
    int rc = sqlite3_prepare_v2(db_, shim.text.c_str(), -1, &s, nullptr);
    if (rc == SQLITE_OK) {
      // Rows are stepped over unread, since constraint errors appear only while the statement
      // runs. SQLITE_DONE is then turned into success.
      while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
      }
      if (rc == SQLITE_DONE) rc = SQLITE_OK;
    }
    // Code, message and offset belong to the connection's latest call, so they are read before the
    // statement is finalized.
    if (rc != SQLITE_OK) e = mapSqliteError(sqlite3_extended_errcode(db_), sqlite3_errmsg(db_), sqlite3_error_offset(db_));
    else e.sqlcode = 0;
    // SQLite's offset counts bytes in the shimmed text. It is first led back to the text as sent
    // and then turned into a character position from 1. An error without an offset leaves the
    // previous position standing, so read lastPosition_ only after an error that has one.
    if (e.textOffset >= 0) lastPosition_ = characterPosition(text, shim.sourceOffset(static_cast<size_t>(e.textOffset)));
    sqlite3_finalize(s);
    return e;
  }
  // Goes straight to SQLite without the shim, so the text must already be SQLite's. A failed
  // prepare gives -1 as well, which keeps it apart from a count of 0.
  int64_t count(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    int64_t n = sqlite3_step(s) == SQLITE_ROW ? sqlite3_column_int64(s, 0) : -1;
    sqlite3_finalize(s);
    return n;
  }
  std::string scalar(const char* sql) {
    sqlite3_stmt* s = nullptr;
    sqlite3_prepare_v2(db_, sql, -1, &s, nullptr);
    std::string v;
    // A NULL and a missing row both come back as an empty string. The bytes are copied before the
    // finalize, which ends the life of SQLite's pointer.
    if (sqlite3_step(s) == SQLITE_ROW && sqlite3_column_text(s, 0))
      v = reinterpret_cast<const char*>(sqlite3_column_text(s, 0));
    sqlite3_finalize(s);
    return v;
  }
  sqlite3* db_ = nullptr;
  uint32_t lastPosition_ = 0;
};

TEST_F(SampleDatabase, HoldsTheSampleRows) {
  EXPECT_EQ(count("SELECT count(*) FROM ALLTYPES"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM LOBTYPES"), 4);
  EXPECT_EQ(count("SELECT count(*) FROM TEXTS"), 7);
  EXPECT_EQ(count("SELECT X FROM ONEROW"), 1);
  EXPECT_EQ(count("SELECT count(*) FROM EMPTYT"), 0);
  // Decimal values keep every digit as text.
  EXPECT_EQ(scalar("SELECT C_DEC31 FROM ALLTYPES WHERE ID = 2"), "999999999999999999999.9999999999");
  EXPECT_EQ(scalar("SELECT typeof(C_GRAPHIC) FROM ALLTYPES WHERE ID = 1"), "text");
  EXPECT_EQ(count("SELECT length(C_DATALINK) FROM ALLTYPES WHERE ID = 2"), 200);
  EXPECT_EQ(count("SELECT length(C_ROWID) FROM ALLTYPES WHERE ID = 2"), 40);
  EXPECT_EQ(count("SELECT length(C_DBCLOB) FROM LOBTYPES WHERE ID = 2"), 3000);
  // size() counts UTF-8 bytes, whereas SQL length() in the lines above counts characters of a
  // text.
  EXPECT_EQ(scalar("SELECT C_VARGRAPHIC FROM ALLTYPES WHERE ID = 2").size(), 80u);  // 40 two-byte characters
  // The declared types are the host's.
  sqlite3_stmt* s = nullptr;
  // The declared types are known once the statement is prepared, so no row is read. They come back
  // without the quotes that the shim puts around them.
  sqlite3_prepare_v2(db_, "SELECT C_GRAPHIC, C_DECFLOAT16, C_CHARBIT FROM ALLTYPES", -1, &s, nullptr);
  EXPECT_STREQ(sqlite3_column_decltype(s, 0), "GRAPHIC(10) CCSID 1200 TEXT");
  EXPECT_STREQ(sqlite3_column_decltype(s, 1), "DECFLOAT(16) TEXT");
  EXPECT_STREQ(sqlite3_column_decltype(s, 2), "CHAR(8) FOR BIT DATA");
  sqlite3_finalize(s);
}

TEST_F(SampleDatabase, HostFunctions) {
  struct Case {
    const char* sql;
    const char* value;
  };
  const Case cases[] = {
      {"SELECT DAY('2024-03-05'), MONTH('2024-03-05 10:00:00'), YEAR('2024-03-05')", "5"},
      {"SELECT HOUR('13:05:09') || MINUTE('13:05:09') || SECOND('2024-03-05 13:05:09')", "1359"},
      {"SELECT DAYOFWEEK('2024-03-05') || DAYOFYEAR('2024-03-05') || QUARTER('2024-03-05')", "3651"},
      {"SELECT WEEK('2024-01-06') || WEEK('2024-01-07')", "12"},
      {"SELECT MONTHNAME('2024-03-05') || DAYNAME('2024-03-05')", "MarchTuesday"},
      {"SELECT UCASE('abc\xC3\xA9') || LCASE('XY')", "ABC\xC3\x89xy"},
      {"SELECT \"LEFT\"('h\xC3\xA9llo', 2) || \"RIGHT\"('hello', 3)", "h\xC3\xA9llo"},
      {"SELECT LOCATE('l', 'hello') || LOCATE('l', 'hello', 4) || LOCATE('z', 'hello')", "340"},
      {"SELECT CONCAT('a', 'b') || '|' || SPACE(2) || '|' || REPEAT('ab', 3)", "ab|  |ababab"},
      {"SELECT CEILING(1.2) || CEILING(3) || TRUNCATE(1.789, 2) || POWER(2, 3)", "2.031.788.0"},
      {"SELECT round(LN(2.718281828459045), 6) || round(LOG10(1000), 6) || round(PI(), 4)", "1.03.03.1416"},
      {"SELECT DATABASE()", "ZELHOST"},
  };
  for (const Case& c : cases) EXPECT_EQ(scalar(c.sql), c.value) << c.sql;
  // 19 characters for date and time, 10 for the date and 8 for the time. Only lengths are
  // compared, since the values change with the clock.
  EXPECT_EQ(scalar("SELECT length(NOW()) || length(CURDATE()) || length(CURTIME())"), "19108");
}

TEST_F(SampleDatabase, ErrorMap) {
  ASSERT_EQ(run("CREATE TABLE P (K INTEGER PRIMARY KEY)").sqlcode, 0);
  // Each column breaks a different rule, so one INSERT can trip one constraint at a time: A a
  // missing value, B the check, C a parent row in P. P stays empty, so 99 finds no parent. SQLite
  // ignores REFERENCES unless enforcement is switched on for the connection, and the -530 row
  // needs it on.
  ASSERT_EQ(run("CREATE TABLE NN (A INTEGER NOT NULL, B INTEGER CHECK (B > 0), C INTEGER REFERENCES P (K))").sqlcode, 0);
  struct Case {
    const char* statement;
    int32_t sqlcode;
    const char* state;
    const char* token;  // "*": SQLite's message
    const char* id;
  };
  // The shim's own refusal of OTHER.ONEROW and SQLite's missing table end in the same code and
  // state. In the unclosed literal the token runs from the quote to the end of the text.
  const Case cases[] = {
      {"SELEC * FROM ONEROW", -104, "42601", "SELEC", "SQL0104"},
      {"SELECT * FROM ONEROW WHERE", -104, "42601", "<END-OF-STATEMENT>", "SQL0104"},
      {"SELECT 'abc FROM ONEROW", -104, "42601", "'abc FROM ONEROW", "SQL0104"},
      {"SELECT * FROM NOSUCH", -204, "42704", "NOSUCH", "SQL0204"},
      {"SELECT NOSUCH FROM ONEROW", -206, "42703", "NOSUCH", "SQL0206"},
      {"CREATE TABLE ONEROW (X INTEGER)", -601, "42710", "ONEROW", "SQL0601"},
      {"INSERT INTO ALLTYPES (ID) VALUES (1)", -803, "23505", "", "SQL0803"},
      {"INSERT INTO NN (B) VALUES (1)", -407, "23502", "A", "SQL0407"},
      {"SELECT X FROM ONEROW A, ONEROW B", -203, "42702", "*", "SQL0203"},
      {"INSERT INTO NN VALUES (1, -1, NULL)", -545, "23513", "*", "SQL0545"},
      {"INSERT INTO NN VALUES (1, 1, 99)", -530, "23503", "*", "SQL0530"},
      {"INSERT INTO ONEROW VALUES (1, 2)", -117, "42802", "*", "SQL0117"},
      {"SELECT NOSUCHFN(1) FROM ONEROW", -440, "42884", "*", "SQL0440"},
      {"INSERT INTO P VALUES ('abc')", -408, "42821", "*", "SQL0408"},
      {"SELECT * FROM OTHER.ONEROW", -204, "42704", "OTHER.ONEROW", "SQL0204"},
  };
  for (const Case& c : cases) {
    SqlError e = run(c.statement);
    EXPECT_EQ(e.sqlcode, c.sqlcode) << c.statement;
    EXPECT_EQ(sqlstateOf(e.sqlcode), c.state) << c.statement;
    if (std::string(c.token) == "*") {
      // Reads the message that run() left on the connection. Any other call on db_ in between
      // could replace it.
      EXPECT_EQ(e.token, sqlite3_errmsg(db_)) << c.statement;
    } else {
      EXPECT_EQ(e.token, c.token) << c.statement;
    }
    // The message id is the SQLCODE without its sign, in four digits: -104 becomes SQL0104.
    HostMessage m = hostMessage(1, e.sqlcode, e.token);
    EXPECT_EQ(m.id, c.id) << c.statement;
    EXPECT_EQ(m.sqlstate, c.state) << c.statement;
    EXPECT_NE(m.help.find("Cause . . . . . :"), std::string::npos);
    EXPECT_NE(m.help.find("Recovery  . . . :"), std::string::npos);
  }
  // The token's position in the text as sent, also when the shim changed
  // what comes before it.
  const std::string text = "SELECT CURRENT DATE, X FROM ONEROW WHERE X = = 1";
  EXPECT_EQ(run(text).sqlcode, -104);
  EXPECT_EQ(lastPosition_, text.rfind('=') + 1);
  EXPECT_EQ(run("SELECT \"NOSUCH\" FROM ONEROW").sqlcode, -206);  // a quoted name is never a string
  EXPECT_EQ(run("SELEC 1").sqlcode, -104);
  EXPECT_EQ(lastPosition_, 1u);
  // Codes that arise from the engine's state.
  struct Code {
    int code;
    int32_t sqlcode;
  };
  // SQLite's result codes: 5 is busy, 6 locked, 9 interrupted, 18 too big. 517 is an extended form
  // of busy, 5 + 2 * 256, and must map like plain 5. -952 for the interrupt is the code a
  // cancelled request returns in the session test. A general error (1) with an unknown message and
  // an I/O error (10) fall back to -901.
  for (Code c : {Code{5, -913}, Code{6, -913}, Code{517, -913}, Code{9, -952}, Code{18, -101}, Code{1, -901},
                 Code{10, -901}})
    EXPECT_EQ(mapSqliteError(c.code, "some message", -1).sqlcode, c.sqlcode) << c.code;
  // The first-level texts carry the insert.
  EXPECT_EQ(hostMessage(1, -204, "NOSUCH").text, "NOSUCH not found.");
  EXPECT_EQ(hostMessage(1, -104, "SELEC").text, "Token SELEC was not valid.");
  EXPECT_EQ(hostMessage(1, -913, "database is locked").text, "Row or object database is locked in use.");
  // For -530 the insert is the whole text: SQLite's message is passed on as it stands.
  EXPECT_EQ(hostMessage(1, -530, "FOREIGN KEY constraint failed").text, "FOREIGN KEY constraint failed");
  EXPECT_EQ(hostMessage(2, 700, "").text, "Cursor closed at end of data.");
  EXPECT_EQ(hostMessage(1, 700, "").sqlstate, "02000");
}

}  // namespace
}  // namespace hostsim

// SQLGetInfo and SQLNativeSql through the Driver Manager on connections to
// hosts of two levels: table answers, computed ones, cut texts and unknown
// types.
#include <gtest/gtest.h>

#include <cstring>
#include <string>

#include "tests/dm/dm_support.h"
#include "tests/support/testenv.h"

using dmtest::Connection;
using zeltest::HostSim;
using zeltest::HostSimOptions;

// Queries connected handles through the Driver Manager and compares the answers, byte counts and
// diagnostics with fixed expectations. Each test starts its own simulator and declares the
// connection after it, so the connection is destroyed while the simulator is still there. The
// first test asks the same questions of two host levels, and the other two pin down what happens
// to results that do not fit, unknown requests and escape sequences.
TEST(DmGetInfo, AnswersFollowTheTableAndTheHost) {
  zeltest::PrivateOdbcIni ini;
  struct Level {
    const char* host;
    const char* dbmsVersion;
    const char* catalogTerm;
    SQLUSMALLINT maxColumnName;
    SQLUINTEGER maxStatement;
  };
  const Level levels[] = {
      {"version = 7\nrelease = 1\n", "07.01.0005", "Database", 128, 2097152},
      {"version = 5\nrelease = 1\n", "05.01.0005", "System", 30, 32767},
  };
  for (const Level& l : levels) {
    HostSimOptions o;
    o.host = l.host;
    HostSim sim(o);
    ASSERT_TRUE(sim.ok()) << sim.error();
    Connection c;
    ASSERT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS) << c.state();
    EXPECT_EQ(c.getInfoText(SQL_DBMS_NAME), "VEX/HST SQL");
    EXPECT_EQ(c.getInfoText(SQL_DBMS_VER), l.dbmsVersion);
    EXPECT_EQ(c.getInfoText(SQL_DATABASE_NAME), "ZELHOST");
    EXPECT_EQ(c.getInfoText(SQL_SERVER_NAME), dmtest::systemOf(sim));
    EXPECT_EQ(c.getInfoText(SQL_CATALOG_TERM), l.catalogTerm) << l.host;
    // ODBC writes numeric answers at their own width whatever buffer length is passed, so the
    // variable's type has to match the information type: 16 bits here, 32 bits for the statement
    // length.
    SQLUSMALLINT u16 = 0;
    EXPECT_EQ(SQLGetInfo(c.dbc, SQL_MAX_COLUMN_NAME_LEN, &u16, sizeof u16, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u16, l.maxColumnName) << l.host;
    SQLUINTEGER u32 = 0;
    EXPECT_EQ(SQLGetInfo(c.dbc, SQL_MAX_STATEMENT_LEN, &u32, sizeof u32, nullptr), SQL_SUCCESS);
    EXPECT_EQ(u32, l.maxStatement) << l.host;
    EXPECT_EQ(SQLGetInfo(c.dbc, SQL_TXN_CAPABLE, &u16, sizeof u16, nullptr), SQL_SUCCESS);
    // 2 is SQL_TC_ALL, expected at both levels and therefore not a column of the table.
    EXPECT_EQ(u16, 2);
  }
}

TEST(DmGetInfo, CutTextsAndUnknownTypes) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  ASSERT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS) << c.state();
  SQLWCHAR text[8];
  // The filler makes any unit the driver leaves untouched recognizable afterwards.
  for (SQLWCHAR& ch : text) ch = u'#';
  SQLSMALLINT length = 0;
  // The 8 counts bytes, not characters: it covers four of the eight UTF-16 units, enough for "VEX"
  // and a terminator.
  EXPECT_EQ(SQLGetInfoW(c.dbc, SQL_DBMS_NAME, text, 8, &length), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.state(), "01004");
  // The full length is in bytes too, without the terminator: 11 characters times 2.
  EXPECT_EQ(length, 22);
  // The explicit count of 4 keeps the terminator in the comparison.
  EXPECT_EQ(std::u16string(reinterpret_cast<char16_t*>(text), 4), std::u16string(u"VEX\0", 4));
  EXPECT_EQ(text[4], u'#');
  SQLUINTEGER value = 0;
  EXPECT_EQ(SQLGetInfoW(c.dbc, 1751, &value, sizeof value, nullptr), SQL_ERROR);
  EXPECT_EQ(c.state(), "HY096");
}

TEST(DmNativeSql, EscapesAreTranslatedOnAConnectedHandle) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  ASSERT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS) << c.state();
  // Either escape opens as two blanks and its closing brace becomes one. The timestamp literal is
  // also rewritten with a dash, dots and six fractional digits, while text without an escape
  // passes unchanged.
  struct {
    const char* in;
    const char* out;
  } cases[] = {
      {"SELECT * FROM T WHERE D = {d '2001-02-03'}", "SELECT * FROM T WHERE D =   '2001-02-03' "},
      {"{ts '2001-02-03 04:05:06'}", "  '2001-02-03-04.05.06.000000' "},
      {"SELECT A FROM T", "SELECT A FROM T"},
  };
  for (const auto& k : cases) {
    SQLCHAR out[200] = {};
    SQLINTEGER length = 0;
    EXPECT_EQ(SQLNativeSql(c.dbc, (SQLCHAR*)k.in, SQL_NTS, out, sizeof out, &length), SQL_SUCCESS) << k.in;
    EXPECT_STREQ(reinterpret_cast<char*>(out), k.out);
    EXPECT_EQ(length, static_cast<SQLINTEGER>(std::strlen(k.out)));
  }
  // Cut to the buffer: the full length and 01004.
  SQLCHAR small[8] = {};
  SQLINTEGER length = 0;
  EXPECT_EQ(SQLNativeSql(c.dbc, (SQLCHAR*)"SELECT A FROM T", SQL_NTS, small, sizeof small, &length),
            SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(c.state(), "01004");
  EXPECT_EQ(length, 15);
  // Seven characters, the trailing blank included, and the terminator fill the 8 bytes.
  EXPECT_STREQ(reinterpret_cast<char*>(small), "SELECT ");
}

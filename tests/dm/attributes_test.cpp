// Connection and statement attributes through the Driver Manager: values
// set and read back, their clamps and refusals, what reaches the host, and
// the connection-dead probe.
#include <gtest/gtest.h>

#include <regex>
#include <string>
#include <vector>

#include "tests/dm/dm_support.h"
#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

using dmtest::Connection;
using zeltest::HostSim;
using zeltest::HostSimOptions;

namespace {

// Opens sessions to a simulated host through the Driver Manager, sets attributes and reads them
// back, then looks at the requests the simulator recorded to see what was sent and how often.
// setWide and getWide carry text attributes, whose lengths are in bytes, two for each UTF-16 unit.
// attributeItems picks the values sent for one code point, in sending order. Each test has its own
// simulator and connection, so the recorded requests and settings of one do not reach another.
SQLRETURN setWide(Connection& c, SQLINTEGER attribute, const std::u16string& text) {
  return SQLSetConnectAttrW(c.dbc, attribute, (SQLPOINTER)text.c_str(), static_cast<SQLINTEGER>(text.size() * 2));
}

// The buffer size is in bytes and must not exceed 512, the size of the 256-unit array. The array
// starts zeroed, so a call that writes nothing gives an empty string; the result ends at the first
// NUL. The full byte length and the return code are handed out only when asked for.
std::u16string getWide(Connection& c, SQLINTEGER attribute, SQLINTEGER buffer = 512, SQLINTEGER* length = nullptr,
                       SQLRETURN* rc = nullptr) {
  SQLWCHAR value[256] = {};
  SQLINTEGER n = 0;
  SQLRETURN r = SQLGetConnectAttrW(c.dbc, attribute, value, buffer, &n);
  if (rc) *rc = r;
  if (length) *length = n;
  return reinterpret_cast<char16_t*>(value);
}

// The values of one code point in the set-SQL-attributes requests after
// the server-attributes exchange of the connect.
std::vector<zeltest::Json> attributeItems(const HostSim& sim, const std::string& codePoint) {
  std::vector<zeltest::Json> out;
  std::vector<zeltest::Json> frames = sim.frames("in", "0x1F80");
  for (size_t i = 1; i < frames.size(); ++i)
    for (const zeltest::Json& item : frames[i]["items"].elements())
      if (item["cp"].str() == codePoint) out.push_back(item);
  return out;
}

}  // namespace

TEST(DmAttributes, ConnectionAttributesOnAConnectedHandle) {
  // Declared before the connection, and so destroyed after it.
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  ASSERT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS) << c.state();

  EXPECT_EQ(c.getU32(2103), 37u);
  // The server job's name as number/user/name, UTF-16 for ODBC 3.
  std::string jobName = zeltest::utf8(reinterpret_cast<const SQLWCHAR*>(getWide(c, 2148).c_str()),
                                      getWide(c, 2148).size());
  EXPECT_TRUE(std::regex_match(jobName, std::regex("[0-9]{6}/TESTUSER/QZDASOINIT"))) << jobName;
  SQLINTEGER length = 0;
  SQLRETURN rc = 0;
  // Ten bytes hold four characters and the NUL. The length still reports the whole value: 22
  // bytes, 11 characters.
  EXPECT_EQ(getWide(c, 2143, 10, &length, &rc), u"zelc");
  EXPECT_EQ(rc, SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(length, 22);
  EXPECT_EQ(getWide(c, SQL_ATTR_CURRENT_CATALOG), u"ZELHOST");
  // Naming the current catalog again is accepted; a change to another one is refused.
  EXPECT_EQ(setWide(c, SQL_ATTR_CURRENT_CATALOG, u"ZELHOST"), SQL_SUCCESS);
  EXPECT_EQ(setWide(c, SQL_ATTR_CURRENT_CATALOG, u"OTHER"), SQL_ERROR);
  EXPECT_EQ(c.state(), "HYC00");

  // Client information: the same text twice sends it once.
  EXPECT_EQ(setWide(c, 1283, u"myapp"), SQL_SUCCESS) << c.state();
  EXPECT_EQ(setWide(c, 1283, u"myapp"), SQL_SUCCESS);
  EXPECT_EQ(getWide(c, 1283), u"myapp");
  std::vector<zeltest::Json> sent = attributeItems(sim, "0x3838");
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(sent[0]["value"].str(), "myapp");

  // Autocommit off and on again; the isolation set meanwhile rides along.
  EXPECT_EQ(c.setU32(SQL_ATTR_TXN_ISOLATION, SQL_TXN_SERIALIZABLE), SQL_SUCCESS);
  EXPECT_TRUE(attributeItems(sim, "0x380E").empty());  // under autocommit: nothing yet
  EXPECT_EQ(c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_OFF), SQL_SUCCESS) << c.state();
  EXPECT_EQ(c.getU32(SQL_ATTR_AUTOCOMMIT), static_cast<SQLUINTEGER>(SQL_AUTOCOMMIT_OFF));
  EXPECT_EQ(c.setU32(SQL_ATTR_AUTOCOMMIT, SQL_AUTOCOMMIT_ON), SQL_SUCCESS) << c.state();
  std::vector<zeltest::Json> autocommit = attributeItems(sim, "0x3824");
  ASSERT_EQ(autocommit.size(), 2u);
  EXPECT_EQ(autocommit[0]["value"].num(), 0xD5);
  EXPECT_EQ(autocommit[1]["value"].num(), 0xE8);
  std::vector<zeltest::Json> levels = attributeItems(sim, "0x380E");
  // Switching autocommit off sends the stored serializable level, 4; switching it on sends 0,
  // though the application did not change its isolation again.
  ASSERT_EQ(levels.size(), 2u);
  EXPECT_EQ(levels[0]["value"].num(), 4);  // serializable: *RR
  EXPECT_EQ(levels[1]["value"].num(), 0);

  // The driver's settings that go to the host at level 71.
  EXPECT_EQ(c.setU32(2595, 2), SQL_SUCCESS) << c.state();
  EXPECT_EQ(c.getU32(2595), 2u);
  EXPECT_EQ(c.setU32(2145, 3), SQL_SUCCESS) << c.state();
  EXPECT_EQ(c.getU32(2145), 3u);
  EXPECT_EQ(c.setU32(2146, 1), SQL_SUCCESS) << c.state();
  EXPECT_EQ(c.getU32(2146), 1u);
  ASSERT_EQ(attributeItems(sim, "0x3840").size(), 1u);
  EXPECT_EQ(attributeItems(sim, "0x3840")[0]["value"].num(), 2);
  ASSERT_EQ(attributeItems(sim, "0x3844").size(), 1u);
  EXPECT_EQ(attributeItems(sim, "0x3843")[0]["value"].num(), 0xD5);

  // A statement attribute on the connection reaches its statements.
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt), SQL_SUCCESS);
  // The statement already exists at this point, so the value must reach open statements, not just
  // ones allocated later.
  EXPECT_EQ(c.setU32(SQL_ATTR_MAX_ROWS, 25), SQL_SUCCESS) << c.state();
  SQLULEN rows = 0;
  EXPECT_EQ(SQLGetStmtAttr(stmt, SQL_ATTR_MAX_ROWS, &rows, 0, nullptr), SQL_SUCCESS);
  EXPECT_EQ(rows, 25u);
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
}

TEST(DmAttributes, ConnectionDeadAfterTheHostDropsTheSession) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  ASSERT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS) << c.state();
  EXPECT_EQ(c.getU32(SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_FALSE));
  ASSERT_TRUE(sim.stop());
  // No other request runs after the stop, so reading the attribute must itself notice the lost
  // connection.
  EXPECT_EQ(c.getU32(SQL_ATTR_CONNECTION_DEAD), static_cast<SQLUINTEGER>(SQL_CD_TRUE));
  // A dead connection is an answer here, not an error: no diagnostic record, and the disconnect
  // below still succeeds.
  EXPECT_TRUE(c.diag().empty());
  EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS) << c.state();
}

TEST(DmAttributes, StatementAttributesWithTheirClamps) {
  HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  Connection c;
  ASSERT_EQ(c.driverConnect(dmtest::connectString(sim)), SQL_SUCCESS) << c.state();
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt), SQL_SUCCESS);
  // One set-and-read step. readBack is what a read gives afterwards, also when the set was changed
  // (01S02) or refused.
  struct Case {
    SQLINTEGER attribute;
    SQLULEN value;
    SQLRETURN rc;
    const char* state;
    SQLULEN readBack;
  };
  // The rows share one statement, so their order matters: the lock concurrency set in the fourth
  // row is what makes the rowset size warn in the sixth. 5000000000 does not fit 32 bits and
  // becomes 4294967295. The refused 3 for attribute 2118 leaves 0 in place, then 2 is accepted.
  const Case cases[] = {
      {SQL_ATTR_MAX_ROWS, 5000000000ull, SQL_SUCCESS_WITH_INFO, "01S02", 4294967295ull},
      {SQL_ATTR_MAX_LENGTH, 4096, SQL_SUCCESS, "", 4096},
      {SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CURSOR_STATIC},
      {SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES, SQL_SUCCESS_WITH_INFO, "01S02", SQL_CONCUR_LOCK},
      {SQL_ATTR_QUERY_TIMEOUT, 30, SQL_SUCCESS, "", 30},
      {SQL_ATTR_ROW_ARRAY_SIZE, 10, SQL_SUCCESS_WITH_INFO, "01S02", 10},  // a lock cursor keeps its rowset
      {SQL_ATTR_KEYSET_SIZE, 100, SQL_SUCCESS_WITH_INFO, "01S02", 1},
      {2459, 64, SQL_SUCCESS, "", 64},
      {2118, 3, SQL_ERROR, "HY009", 0},
      {2118, 2, SQL_SUCCESS, "", 2},
  };
  for (const Case& k : cases) {
    EXPECT_EQ(SQLSetStmtAttr(stmt, k.attribute, reinterpret_cast<SQLPOINTER>(k.value), 0), k.rc) << k.attribute;
    // Read before SQLGetStmtAttr, because the next call on the handle discards these diagnostics.
    EXPECT_EQ(dmtest::firstState(SQL_HANDLE_STMT, stmt), k.state) << k.attribute;
    SQLULEN value = 0;
    EXPECT_TRUE(SQL_SUCCEEDED(SQLGetStmtAttr(stmt, k.attribute, &value, 0, nullptr))) << k.attribute;
    if (k.attribute == SQL_ATTR_QUERY_TIMEOUT || k.attribute == 2459 || k.attribute == 2118)
      value &= 0xFFFFFFFFu;  // 32-bit answers
    EXPECT_EQ(value, k.readBack) << k.attribute;
  }
  // Bookmarks are refused outright, where the cursor type above was replaced with a warning.
  EXPECT_EQ(SQLSetStmtAttr(stmt, SQL_ATTR_USE_BOOKMARKS, reinterpret_cast<SQLPOINTER>(SQL_UB_ON), 0), SQL_ERROR);
  EXPECT_EQ(dmtest::firstState(SQL_HANDLE_STMT, stmt), "HYC00");
  SQLFreeHandle(SQL_HANDLE_STMT, stmt);
}

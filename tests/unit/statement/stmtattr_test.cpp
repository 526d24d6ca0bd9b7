// Statement attributes: the workers behind SQLSetStmtAttrW and
// SQLGetStmtAttrW with their clamps, cursor rules and refusals.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <string>

#include "statement/odbcdesc.h"
#include "statement/stmtattr.h"
#include "statement/stmtinfo.h"

namespace {

// Each test gets a new connection and statement, built without a host. The tests change attributes
// with set, read them back with get and check the SQLSTATE with state; some write fields such as
// serverLevel or stmt.state directly to reach a rule. Members are built in declaration order, so
// conn and idResult must stay above stmt, which takes their addresses.
struct StatementAttributes : ::testing::Test {
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn{&env};
  uint32_t idResult = 0;
  STATEMENT_INFO stmt{&conn, &idResult};

  // Clearing first makes record 0 belong to this call. A clamped value still returns 0, so only
  // state() reveals the warning.
  uint32_t set(int32_t attribute, uint64_t value) {
    clearErrors(&stmt.diag);
    return attrSetStmtAttr(&stmt, attribute, value, 0, &stmt.diag);
  }
  uint64_t get(int32_t attribute, int32_t* length = nullptr) {
    // Starts at zero so that a four-byte answer leaves no stray bits in the other half.
    uint64_t value = 0;
    OutputSlot out(&value);
    int32_t l = -1;
    EXPECT_EQ(attrGetStmtAttr(&stmt, attribute, out, 8, length ? length : &l), 0u) << attribute;
    return value;
  }
  // Gives the first record's SQLSTATE, or an empty string when nothing was posted.
  std::string state() const { return stmt.diag.count() ? stmt.diag.records[0]->sqlstate : ""; }
};

}  // namespace

TEST_F(StatementAttributes, ClampedValuesWarnAndReadBack) {
  struct Case {
    int32_t attribute;
    uint64_t value;
    const char* state;
    uint64_t readBack;
  };
  // The rows share one statement and their order matters: the keyset row reads back the 32767 that
  // the rowset row before it was clamped to from 40000.
  const Case cases[] = {
      {SQL_ATTR_MAX_ROWS, 5000000000ull, "01S02", 4294967295ull},
      {SQL_ATTR_MAX_ROWS, 10, "", 10},
      {SQL_ATTR_MAX_LENGTH, 2147483648ull, "01S02", 2147483647ull},
      {SQL_ROWSET_SIZE, 40000, "01S02", 32767},
      {SQL_ATTR_KEYSET_SIZE, 100, "01S02", 32767},  // stands in for the rowset size
      {SQL_ATTR_ROW_ARRAY_SIZE, 20, "", 20},
      {SQL_ATTR_QUERY_TIMEOUT, 30, "", 30},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(c.attribute, c.value), 0u) << c.attribute;
    EXPECT_EQ(state(), c.state) << c.attribute;
    int32_t length = 0;
    uint64_t v = get(c.attribute, &length);
    // Attributes differ in width; for a four-byte answer only the low half is compared.
    if (length == 4) v &= 0xFFFFFFFFu;
    EXPECT_EQ(v, c.readBack) << c.attribute;
  }
  EXPECT_EQ(stmt.attributes.previousRowsetSize, 32767u);  // before the row array size changed it
}

TEST_F(StatementAttributes, CursorRulesFollowLevelAndState) {
  // The substitute for a keyset cursor depends on the host level: static at 71, dynamic at 50.
  conn.serverLevel = 71;
  EXPECT_EQ(set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN), 0u);
  EXPECT_EQ(state(), "01S02");
  EXPECT_EQ(get(SQL_ATTR_CURSOR_TYPE) & 0xFFFFFFFF, uint64_t{SQL_CURSOR_STATIC});
  EXPECT_EQ(get(SQL_ATTR_CURSOR_SCROLLABLE) & 0xFFFFFFFF, 1u);
  conn.serverLevel = 50;
  EXPECT_EQ(set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_KEYSET_DRIVEN), 0u);
  EXPECT_EQ(get(SQL_ATTR_CURSOR_TYPE) & 0xFFFFFFFF, uint64_t{SQL_CURSOR_DYNAMIC});

  EXPECT_EQ(set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_VALUES), 0u);
  EXPECT_EQ(state(), "01S02");
  EXPECT_EQ(get(SQL_ATTR_CONCURRENCY) & 0xFFFFFFFF, uint64_t{SQL_CONCUR_LOCK});
  // A lock cursor keeps a rowset of one row.
  EXPECT_EQ(set(SQL_ATTR_ROW_ARRAY_SIZE, 10), 0u);
  EXPECT_EQ(state(), "01S02");
  // The requested 10 reads back, while the rowset size in effect stays at 1.
  EXPECT_EQ(get(SQL_ATTR_ROW_ARRAY_SIZE), 10u);
  EXPECT_EQ(stmt.attributes.rowsetSize, 1u);

  // The state is set by hand, so no statement has to be prepared or opened. A prepared statement
  // refuses a new cursor type with HY011, an open cursor refuses a new concurrency with 24000, yet
  // sensitivity is still accepted then.
  stmt.state = kStmtPrepared;
  EXPECT_EQ(set(SQL_ATTR_CURSOR_TYPE, SQL_CURSOR_STATIC), 30033u);
  EXPECT_EQ(state(), "HY011");
  stmt.state = kStmtCursorOpen;
  EXPECT_EQ(set(SQL_ATTR_CONCURRENCY, SQL_CONCUR_READ_ONLY), 30022u);
  EXPECT_EQ(state(), "24000");
  EXPECT_EQ(set(SQL_ATTR_CURSOR_SENSITIVITY, SQL_INSENSITIVE), 0u);
  EXPECT_EQ(stmt.sensitivitySet, 1);
}

TEST_F(StatementAttributes, RefusedAttributes) {
  struct Case {
    int32_t attribute;
    uint64_t value;
    uint32_t rc;
    const char* state;
  };
  const Case cases[] = {
      {SQL_ATTR_ASYNC_ENABLE, 1, 30058, "HYC00"},
      {SQL_ATTR_USE_BOOKMARKS, 1, 30058, "HYC00"},
      {SQL_ATTR_IMP_ROW_DESC, 0, 30058, "HYC00"},
      {SQL_ATTR_ENABLE_AUTO_IPD, 0, 30058, "HYC00"},
      {2118, 3, 30031, "HY009"},
      // A value that is no live descriptor: SQL_INVALID_HANDLE, nothing posted.
      {SQL_ATTR_APP_ROW_DESC, 0x7fff80, kInvalidDescriptorHandle, ""},
      {4711, 0, 30058, "HYC00"},
  };
  for (const Case& c : cases) {
    EXPECT_EQ(set(c.attribute, c.value), c.rc) << c.attribute;
    EXPECT_EQ(state(), c.state) << c.attribute;
  }
  // With this connection option at 0 a query timeout is refused, whereas the clamping test sets 30
  // without a warning.
  conn.options.queryTimeout = 0;
  EXPECT_EQ(set(SQL_ATTR_QUERY_TIMEOUT, 5), 30058u);
  // A connection-level setting posts on the list it is given.
  clearErrors(&conn.diag);
  // Calls the worker directly, since set() always passes the statement's own list.
  EXPECT_EQ(attrSetStmtAttr(&stmt, SQL_ATTR_USE_BOOKMARKS, 1, 0, &conn.diag), 30058u);
  EXPECT_EQ(conn.diag.count(), 1u);

  uint64_t value = 0;
  OutputSlot out(&value);
  int32_t length = 0;
  // No cursor has been opened here, so there is no current row to number.
  EXPECT_EQ(attrGetStmtAttr(&stmt, SQL_ATTR_ROW_NUMBER, out, 8, &length), 30022u);
  EXPECT_EQ(attrGetStmtAttr(&stmt, SQL_ATTR_FETCH_BOOKMARK_PTR, out, 8, &length), 30058u);
}

TEST_F(StatementAttributes, PointersDescriptorsAndLengths) {
  uint16_t status[4];
  EXPECT_EQ(set(SQL_ATTR_ROW_STATUS_PTR, reinterpret_cast<uintptr_t>(status)), 0u);
  EXPECT_EQ(get(SQL_ATTR_ROW_STATUS_PTR), reinterpret_cast<uintptr_t>(status));
  // The answer is the descriptor's handle value.
  EXPECT_EQ(get(SQL_ATTR_APP_ROW_DESC), stmt.ard.handle());
  // 0x100000007 is 2^32 + 7; only the low 32 bits are kept, which leaves 7 in the parameter
  // descriptor.
  EXPECT_EQ(set(SQL_ATTR_PARAMSET_SIZE, 0x100000007ull), 0u);
  EXPECT_EQ(stmt.apd.arraySize, 7u);
  // The bind type answers no length: the application's stays.
  int32_t length = 99;
  get(SQL_ATTR_ROW_BIND_TYPE, &length);
  EXPECT_EQ(length, 99);
  get(SQL_ATTR_MAX_ROWS, &length);
  EXPECT_EQ(length, 8);
  get(2459, &length);
  EXPECT_EQ(length, 4);
}


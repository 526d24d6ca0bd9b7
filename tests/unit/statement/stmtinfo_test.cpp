// The statement object: what a new statement takes from its connection.
#include <gtest/gtest.h>

#include <cctype>

#include "statement/stmtinfo.h"

TEST(Statement, NewStatementTakesItsDefaultsFromTheConnection) {
  ENVIRONMENT_INFO env;
  env.diag.odbc3 = 0;
  CONNECT_INFO conn(&env);
  conn.options.vexSqlStates = 1;
  uint32_t result = 0;
  STATEMENT_INFO stmt(&conn, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(stmt.diag.odbc3, 0);
  EXPECT_TRUE(stmt.diag.has(kDiagHostStates));
  EXPECT_EQ(stmt.state, kStmtAllocated);
  ASSERT_EQ(stmt.cursorName.length(), 15u);
  EXPECT_EQ(stmt.cursorName.view().substr(0, 7), "SQL_CUR");
  for (char c : stmt.cursorName.view().substr(7)) EXPECT_TRUE(isxdigit(c) && !islower(c)) << stmt.cursorName.text();
  EXPECT_EQ(stmt.ard.arraySize, 1u);
  EXPECT_EQ(stmt.activeArd, &stmt.ard);
  // Implicit descriptors report on the statement's list.
  EXPECT_EQ(stmt.ipd.diag(), &stmt.diag);

  DESCRIPTOR_INFO_USER explicitDesc(&conn, conn.defaultBindType);
  EXPECT_EQ(explicitDesc.allocType, 2);
  EXPECT_EQ(explicitDesc.arraySize, 1u);
  EXPECT_EQ(conn.accessMode, 0u);
  EXPECT_EQ(conn.loginTimeout, 0u);
  EXPECT_EQ(conn.autocommit, 1);
}

// The connection object: its host statement ids.
#include <gtest/gtest.h>

#include "core/objects.h"
#include "host/connectinfo.h"

TEST(StatementIds, LowestFreeIdFirstUpTo65535) {
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn(&env);
  EXPECT_EQ(allocStatementId(&conn), 2);
  for (int id = 3; id <= 10; ++id) EXPECT_EQ(allocStatementId(&conn), id);
  EXPECT_EQ(conn.statementIds.size(), 2u);  // the ninth id grew the bitmap
  freeStatementId(&conn, 2);
  freeStatementId(&conn, 0);  // a statement without an id gives nothing back
  EXPECT_EQ(allocStatementId(&conn), 2);
  for (int id = 11; id <= 65535; ++id) ASSERT_EQ(allocStatementId(&conn), id);
  EXPECT_EQ(allocStatementId(&conn), 0);
  freeStatementId(&conn, 4000);
  EXPECT_EQ(allocStatementId(&conn), 4000);
}

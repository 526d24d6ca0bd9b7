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

namespace {
BOOL keepAsIs(UDWORD, SWORD, PTR, SDWORD, PTR, SDWORD, SDWORD*, UCHAR*, SWORD, SWORD*) { return 1; }
}  // namespace

// A statement's values are converted in its own context: its list, its
// connection's options and attributes and translation library, its own
// host formats, code page and collector.
TEST(Statement, ConversionContextCarriesTheStatementsSettings) {
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn(&env);
  conn.trimTrailingBlanks = 1;
  conn.xmlDeclaration = 3;
  conn.translateOption = 9;
  conn.translation.library = TranslationLibrary::fromFunctions(keepAsIs, keepAsIs);
  ASSERT_TRUE(conn.translation.library);
  uint32_t result = 0;
  STATEMENT_INFO stmt(&conn, &result);
  stmt.dateFormat = 1;
  stmt.timeFormat = 2;
  stmt.clientCodePage = 1208;

  CONV_CONTEXT context = conversionContext(stmt);
  EXPECT_EQ(context.diag, &stmt.diag);
  EXPECT_EQ(context.options, &conn.options);
  EXPECT_EQ(context.position.row, DIAG_POSITION::kNoRow);
  EXPECT_EQ(context.trimTrailingBlanks, 1);
  EXPECT_EQ(context.xmlDeclaration, 3u);
  EXPECT_EQ(context.translateOption, 9u);
  EXPECT_EQ(context.hostDateFormat, 1);
  EXPECT_EQ(context.hostTimeFormat, 2);
  EXPECT_EQ(context.clientCodePage, 1208u);
  EXPECT_EQ(context.collector, &stmt.conversionCollector);
  // The pass holds a reference of its own to the library.
  EXPECT_EQ(context.translation, conn.translation.library);
  conn.translation.library.reset();
  EXPECT_TRUE(context.translation);
}

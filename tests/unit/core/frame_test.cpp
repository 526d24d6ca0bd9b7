/*
 * Checks the rules between the ODBC entry points and the objects behind them: how flags and a
 * worker's result become a return code, how text lengths are read, and how statement ids and
 * defaults are given out. It also checks the names used in traces and the program name taken from
 * a path. Objects are built directly, environment first, then connection, then statement, because
 * each is handed a pointer to the one before. Settings that a new object inherits must be in place
 * before it is constructed.
 */
#include <gtest/gtest.h>

#include "api/frame.h"
#include "core/odbchandle.h"
#include "core/globals.h"
#include "core/trace.h"

TEST(Frame, ReturnCodeFollowsTheFlagsInOrder) {
  ENVIRONMENT_INFO env;
  struct Case {
    uint8_t flags;
    uint32_t worker;
    SQLRETURN expected;
  };
  // A worker's error number wins over the flags. After it the end of data comes before a warning,
  // and a warning before the request for data, so the order of the tests in the function matters.
  const Case cases[] = {
      {0, 0, SQL_SUCCESS},
      {0, 30027, SQL_ERROR},
      {kDiagRecords | kDiagWithInfo | kDiagNoData, 0, SQL_NO_DATA},  // a warning and the end of data
      {kDiagRecords | kDiagWithInfo | kDiagNeedData, 0, SQL_SUCCESS_WITH_INFO},
      {kDiagRecords | kDiagNeedData, 0, SQL_NEED_DATA},
      {kDiagRecords | kDiagNoData, 30022, SQL_ERROR},
  };
  for (const Case& c : cases) {
    env.diag.flags = c.flags;
    EXPECT_EQ(sqlReturnFromDiag(&env, c.worker), c.expected) << int(c.flags) << " " << c.worker;
  }
}

TEST(Frame, WideCharacterCountsFollowTheLengthConventions) {
  const SQLWCHAR text[] = {'a', 'b', 'c', 0};
  EXPECT_EQ(wideCharCount(text, SQL_NTS), 3);
  EXPECT_EQ(wideCharCount(text, SQL_NULL_DATA), 0);
  EXPECT_EQ(wideCharCount(static_cast<const SQLWCHAR*>(nullptr), 5), 0);
  // A length that is given counts as it stands, even where the text goes on behind it.
  EXPECT_EQ(wideCharCount(text, 2), 2);
  EXPECT_EQ(wideCharCount(text, static_cast<SQLSMALLINT>(-7)), -7);  // judged by the worker
}

TEST(StatementIds, LowestFreeIdFirstUpTo65535) {
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn(&env);
  // Numbering starts at 2, so 1 is never given out.
  EXPECT_EQ(allocStatementId(&conn), 2);
  for (int id = 3; id <= 10; ++id) EXPECT_EQ(allocStatementId(&conn), id);
  EXPECT_EQ(conn.statementIds.size(), 2u);  // the ninth id grew the bitmap
  freeStatementId(&conn, 2);
  freeStatementId(&conn, 0);  // a statement without an id gives nothing back
  EXPECT_EQ(allocStatementId(&conn), 2);
  for (int id = 11; id <= 65535; ++id) ASSERT_EQ(allocStatementId(&conn), id);
  // All ids from 2 to 65535 are now in use, and 0 says that none is left. One freed in the middle
  // must then be found again.
  EXPECT_EQ(allocStatementId(&conn), 0);
  freeStatementId(&conn, 4000);
  EXPECT_EQ(allocStatementId(&conn), 4000);
}

TEST(Statement, NewStatementTakesItsDefaultsFromTheConnection) {
  ENVIRONMENT_INFO env;
  env.diag.odbc3 = 0;
  CONNECT_INFO conn(&env);
  // Must be set before the statement is built, which turns it into the flag for host states
  // checked below.
  conn.options.vexSqlStates = 1;
  uint32_t result = 0;
  STATEMENT_INFO stmt(&conn, &result);
  EXPECT_EQ(result, 0u);
  EXPECT_EQ(stmt.diag.odbc3, 0);
  EXPECT_TRUE(stmt.diag.has(kDiagHostStates));
  EXPECT_EQ(stmt.state, kStmtAllocated);
  // Seven fixed characters and eight hexadecimal digits make 15.
  ASSERT_EQ(stmt.cursorName.length(), 15u);
  EXPECT_EQ(stmt.cursorName.view().substr(0, 7), "SQL_CUR");
  for (char c : stmt.cursorName.view().substr(7)) EXPECT_TRUE(isxdigit(c) && !islower(c)) << stmt.cursorName.text();
  EXPECT_EQ(stmt.ard.arraySize, 1u);
  // The pointer leads into the statement itself, so a statement must not be copied or moved byte
  // by byte.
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

TEST(TraceNames, TablesAnswerConstantText) {
  EXPECT_STREQ(cTypeName(1), "SQL_C_CHAR");
  for (int16_t odbc2 : {9, 10, 11}) EXPECT_STREQ(cTypeName(odbc2), "<UNKNOWN>");
  EXPECT_STREQ(cTypeName(113), "SQL_C_INTERVAL_MINUTE_TO_SECOND");
  EXPECT_STREQ(sqlTypeName(-8), "SQL_WCHAR");
  EXPECT_STREQ(sqlTypeName(-1), "<UNKNOWN>");
  EXPECT_STREQ(sqlTypeName(-360), "ZEL_DECFLOAT");
  EXPECT_STREQ(lengthIndicatorName(-100), "SQL_LEN_DATA_AT_EXEC()");
  // Values of -100 and below carry a length: -150 stands for 50 bytes. The value -99 lies just
  // outside that range and has no name.
  EXPECT_STREQ(lengthIndicatorName(-150), "SQL_LEN_DATA_AT_EXEC()");
  for (int64_t v : {-99, -5, 0}) EXPECT_STREQ(lengthIndicatorName(v), "<UNKNOWN>");
  EXPECT_STREQ(lengthIndicatorName(-6), "SQL_COLUMN_IGNORE");
}

TEST(ExeName, BaseNameUpperCasedWithoutExtension) {
  BoundedString<260> name;
  exeNameFromPath("/usr/lib/office/msaccess.exe", name);
  EXPECT_EQ(name.view(), "MSACCESS");
  exeNameFromPath("myquery32", name);
  EXPECT_EQ(name.view(), "MYQUERY32");
  exeNameFromPath("/opt/verylongapplication.bin", name);
  EXPECT_EQ(name.view(), "VERYLONGAPPLICATION");
  // A dot at the start of the name does not begin an extension, or nothing would be left. The
  // shorter result must also replace the longer name from the call before.
  exeNameFromPath("/home/u/.hidden", name);
  EXPECT_EQ(name.view(), ".HIDDEN");
}

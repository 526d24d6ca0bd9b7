// The call frame: the SQLRETURN made of a worker's result and the
// diagnostics flags, and the length conventions of text arguments.
#include <gtest/gtest.h>

#include "api/frame.h"
#include "core/objects.h"

TEST(Frame, ReturnCodeFollowsTheFlagsInOrder) {
  ENVIRONMENT_INFO env;
  struct Case {
    uint8_t flags;
    uint32_t worker;
    SQLRETURN expected;
  };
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
  EXPECT_EQ(wideCharCount(text, 2), 2);
  EXPECT_EQ(wideCharCount(text, static_cast<SQLSMALLINT>(-7)), -7);  // judged by the worker
}

/*
 * Checks how numeric type codes and length indicators become constant trace names, with a
 * placeholder text for codes that are not listed, and how a program path is reduced to an
 * upper-case application name.
 */
#include <gtest/gtest.h>

#include "core/globals.h"
#include "core/strings.h"
#include "core/trace.h"





TEST(TraceNames, TablesAnswerConstantText) {
  EXPECT_STREQ(cTypeName(1), "SQL_C_CHAR");
  for (int16_t odbc2 : {9, 10, 11}) EXPECT_STREQ(cTypeName(odbc2), "<UNKNOWN>");
  EXPECT_STREQ(cTypeName(113), "SQL_C_INTERVAL_MINUTE_TO_SECOND");
  EXPECT_STREQ(sqlTypeName(-8), "SQL_WCHAR");
  EXPECT_STREQ(sqlTypeName(-1), "<UNKNOWN>");
  EXPECT_STREQ(sqlTypeName(-360), "ZEL_DECFLOAT");
  EXPECT_STREQ(lengthIndicatorName(-100), "SQL_LEN_DATA_AT_EXEC()");
  // The macro encodes a length n as -n - 100, so -150 stands for 50 bytes, and -99 falls just
  // outside the range.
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
  // A leading dot does not start an extension; cutting there would leave an empty name.
  exeNameFromPath("/home/u/.hidden", name);
  EXPECT_EQ(name.view(), ".HIDDEN");
}

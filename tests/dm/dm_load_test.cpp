// The unixODBC Driver Manager loads the driver from a private odbcinst.ini.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <string>

#include "tests/support/testenv.h"

TEST(DriverManager, LoadsTheDriverAndRunsItsAllocation) {
  zeltest::PrivateOdbcIni ini;
  std::string trace = ini.dir().file("driver.trace");
  setenv("ZELCORE_TRACE", trace.c_str(), 1);

  SQLHENV env = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  ASSERT_EQ(SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  SQLHDBC dbc = nullptr;
  ASSERT_EQ(SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);

  // Loading happens at connect; the driver does not connect yet, so the
  // Driver Manager answers that the function is missing.
  SQLCHAR out[256];
  SQLSMALLINT outLen = 0;
  SQLRETURN rc = SQLDriverConnect(dbc, nullptr, (SQLCHAR*)"DRIVER={zelodbc};", SQL_NTS, out, sizeof out, &outLen,
                                  SQL_DRIVER_NOPROMPT);
  EXPECT_EQ(rc, SQL_ERROR);
  SQLCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLCHAR text[512];
  SQLSMALLINT textLen = 0;
  ASSERT_EQ(SQLGetDiagRec(SQL_HANDLE_DBC, dbc, 1, state, &native, text, sizeof text, &textLen), SQL_SUCCESS);
  EXPECT_STREQ(reinterpret_cast<char*>(state), "IM001") << text;

  SQLFreeHandle(SQL_HANDLE_DBC, dbc);
  SQLFreeHandle(SQL_HANDLE_ENV, env);

  std::string lines = zeltest::readFile(trace);
  EXPECT_NE(lines.find("odbchandle.allocEnv"), std::string::npos) << lines;
  EXPECT_NE(lines.find("odbchandle.allocConnect"), std::string::npos) << lines;
  unsetenv("ZELCORE_TRACE");
}

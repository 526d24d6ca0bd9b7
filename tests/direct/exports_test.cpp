// The driver exports the ODBC W forms, the forms without character data,
// ConfigDSN and GetXaSwitch, and nothing else: no narrow form of a
// function that has a wide one, no C++ symbol, nothing of zelcore.
#include <gtest/gtest.h>

#include <cstdio>
#include <set>
#include <string>

#include "tests/support/testenv.h"

namespace {

// ODBC functions that pass character data, by their narrow names.
const std::set<std::string> kWithCharacterData = {
    "SQLBrowseConnect", "SQLColAttribute", "SQLColAttributes", "SQLColumnPrivileges", "SQLColumns",
    "SQLConnect", "SQLDataSources", "SQLDescribeCol", "SQLDriverConnect", "SQLDrivers", "SQLError",
    "SQLExecDirect", "SQLForeignKeys", "SQLGetConnectAttr", "SQLGetConnectOption", "SQLGetCursorName",
    "SQLGetDescField", "SQLGetDescRec", "SQLGetDiagField", "SQLGetDiagRec", "SQLGetInfo", "SQLGetStmtAttr",
    "SQLGetTypeInfo", "SQLNativeSql", "SQLPrepare", "SQLPrimaryKeys", "SQLProcedureColumns", "SQLProcedures",
    "SQLSetConnectAttr", "SQLSetConnectOption", "SQLSetCursorName", "SQLSetDescField", "SQLSetStmtAttr",
    "SQLSpecialColumns", "SQLStatistics", "SQLTablePrivileges", "SQLTables"};

// Functions without character data.
const std::set<std::string> kWithout = {
    "SQLAllocHandle", "SQLBindCol", "SQLBindParameter", "SQLBulkOperations", "SQLCancel", "SQLCloseCursor",
    "SQLCopyDesc", "SQLDescribeParam", "SQLDisconnect", "SQLEndTran", "SQLExecute", "SQLExtendedFetch",
    "SQLFetch", "SQLFetchScroll", "SQLFreeHandle", "SQLFreeStmt", "SQLGetData", "SQLGetEnvAttr",
    "SQLMoreResults", "SQLNumParams", "SQLNumResultCols", "SQLParamData", "SQLPutData", "SQLRowCount",
    "SQLSetDescRec", "SQLSetEnvAttr", "SQLSetPos", "SQLDescribeParam"};

bool allowed(const std::string& name) {
  if (name == "ConfigDSN" || name == "GetXaSwitch") return true;
  if (kWithout.count(name)) return true;
  return name.size() > 1 && name.back() == 'W' && kWithCharacterData.count(name.substr(0, name.size() - 1));
}

}  // namespace

TEST(Exports, OnlyWideAndCharacterlessOdbcFunctions) {
  std::string cmd = std::string("nm -D --defined-only ") + zeltest::driverPath();
  FILE* p = popen(cmd.c_str(), "r");
  ASSERT_NE(p, nullptr);
  char line[512];
  std::set<std::string> exported;
  while (fgets(line, sizeof line, p)) {
    char kind = 0;
    char name[400] = {};
    if (sscanf(line, "%*s %c %399s", &kind, name) == 2 && (kind == 'T' || kind == 'D' || kind == 'B' || kind == 'W'))
      exported.insert(name);
  }
  ASSERT_EQ(pclose(p), 0);
  ASSERT_FALSE(exported.empty());
  for (const std::string& name : exported) EXPECT_TRUE(allowed(name)) << name << " must not be exported";
  EXPECT_TRUE(exported.count("SQLAllocHandle"));
  EXPECT_TRUE(exported.count("SQLGetDiagRecW"));
}

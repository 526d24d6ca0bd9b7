// Helpers of the catalog tests through the Driver Manager: a simulator at
// level 71 with modification digits 0015 holding the catalog fixture
// (libraries MYLIB and OTHER and their tables, made through the driver),
// catalog calls on UTF-16 names, and the rows of a result as text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "tests/dm/exec_support.h"

namespace cattest {

using Row = std::vector<std::string>;
constexpr const char* kNull = "<null>";

inline const std::vector<std::string>& fixtureDdl() {
  static const std::vector<std::string> ddl = {
      "CREATE SCHEMA MYLIB",
      "CREATE SCHEMA OTHER",
      "CREATE TABLE MYLIB.T1 (ID INTEGER NOT NULL PRIMARY KEY, NAME CHAR(10), AMT DECIMAL(11, 2), "
      "G GRAPHIC(10) CCSID 13488, TS TIMESTAMP, D DOUBLE)",
      "CREATE INDEX MYLIB.T1_NAME ON MYLIB.T1 (NAME DESC)",
      "CREATE VIEW MYLIB.V1 AS SELECT ID, NAME FROM MYLIB.T1",
      "CREATE ALIAS MYLIB.A1 FOR MYLIB.T1",
      "CREATE TABLE MYLIB.A_B (X INTEGER)",
      "CREATE TABLE MYLIB.AXB (X INTEGER)",
      "CREATE TABLE MYLIB.T2 (T1ID INTEGER REFERENCES MYLIB.T1 (ID) ON DELETE CASCADE)",
      "CREATE TABLE MYLIB.\"my tab\" (X INTEGER)",
      "CREATE TABLE MYLIB.NOKEY (X INTEGER)",
      "CREATE TABLE OTHER.T1 (Y INTEGER)",
  };
  return ddl;
}

// A session on the catalog fixture. `more` goes on the connection string,
// `host` into the simulator's [host] section.
class CatalogSession : public exectest::Session {
 public:
  explicit CatalogSession(const std::string& more = {}, const std::string& host = {},
                          SQLINTEGER version = SQL_OV_ODBC3, bool fixture = true)
      : exectest::Session("mod_digits = 0015\n" + host, {}, more, version) {
    if (!ready() || !fixture) return;
    for (const std::string& sql : fixtureDdl()) run(sql);
  }

  // Every row of the statement's result, each column read as SQL_C_CHAR
  // ("<null>" for NULL); the result is closed afterwards.
  std::vector<Row> fetchAll(SQLHSTMT s = nullptr) {
    SQLHSTMT h = s ? s : stmt;
    std::vector<Row> rows;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(h, &columns), SQL_SUCCESS) << state(h);
    for (;;) {
      SQLRETURN rc = SQLFetch(h);
      if (rc == SQL_NO_DATA) break;
      EXPECT_TRUE(SQL_SUCCEEDED(rc)) << rc << " " << state(h);
      if (!SQL_SUCCEEDED(rc)) break;
      Row row;
      for (SQLSMALLINT c = 1; c <= columns; ++c) {
        char buffer[4096] = {};
        SQLLEN length = 0;
        rc = SQLGetData(h, static_cast<SQLUSMALLINT>(c), SQL_C_CHAR, buffer, sizeof buffer, &length);
        EXPECT_TRUE(SQL_SUCCEEDED(rc)) << "column " << c << " " << state(h);
        row.push_back(length == SQL_NULL_DATA ? kNull : std::string(buffer));
      }
      rows.push_back(row);
    }
    SQLFreeStmt(h, SQL_CLOSE);
    return rows;
  }

  // The names and SQL types of the result's columns.
  std::vector<std::pair<std::string, SQLSMALLINT>> described(SQLHSTMT s = nullptr) {
    SQLHSTMT h = s ? s : stmt;
    std::vector<std::pair<std::string, SQLSMALLINT>> out;
    SQLSMALLINT columns = 0;
    EXPECT_EQ(SQLNumResultCols(h, &columns), SQL_SUCCESS);
    for (SQLSMALLINT c = 1; c <= columns; ++c) {
      SQLWCHAR name[130] = {};
      SQLSMALLINT nameLength = 0, type = 0, digits = 0, nullable = 0;
      SQLULEN size = 0;
      EXPECT_EQ(SQLDescribeColW(h, static_cast<SQLUSMALLINT>(c), name, 130, &nameLength, &type, &size, &digits,
                                &nullable),
                SQL_SUCCESS);
      out.emplace_back(std::string(name, name + nameLength), type);
    }
    return out;
  }
};

// A UTF-16 argument that may be absent.
struct Arg {
  Arg() = default;
  Arg(const char* text) : given(text != nullptr), value(text ? exectest::wide(text) : std::u16string()) {}
  Arg(const std::string& text) : given(true), value(exectest::wide(text)) {}
  SQLWCHAR* p() { return given ? reinterpret_cast<SQLWCHAR*>(value.data()) : nullptr; }
  SQLSMALLINT n() const { return given ? SQL_NTS : 0; }
  bool given = false;
  std::u16string value;
};

inline SQLRETURN tables(SQLHSTMT h, Arg catalog, Arg schema, Arg table, Arg types) {
  return SQLTablesW(h, catalog.p(), catalog.n(), schema.p(), schema.n(), table.p(), table.n(), types.p(), types.n());
}
inline SQLRETURN columns(SQLHSTMT h, Arg schema, Arg table, Arg column) {
  return SQLColumnsW(h, nullptr, 0, schema.p(), schema.n(), table.p(), table.n(), column.p(), column.n());
}
inline SQLRETURN statistics(SQLHSTMT h, Arg schema, Arg table, SQLUSMALLINT unique) {
  return SQLStatisticsW(h, nullptr, 0, schema.p(), schema.n(), table.p(), table.n(), unique, SQL_QUICK);
}
inline SQLRETURN primaryKeys(SQLHSTMT h, Arg schema, Arg table) {
  return SQLPrimaryKeysW(h, nullptr, 0, schema.p(), schema.n(), table.p(), table.n());
}
inline SQLRETURN foreignKeys(SQLHSTMT h, Arg pkSchema, Arg pkTable, Arg fkSchema, Arg fkTable) {
  return SQLForeignKeysW(h, nullptr, 0, pkSchema.p(), pkSchema.n(), pkTable.p(), pkTable.n(), nullptr, 0,
                         fkSchema.p(), fkSchema.n(), fkTable.p(), fkTable.n());
}
inline SQLRETURN specialColumns(SQLHSTMT h, SQLUSMALLINT type, Arg schema, Arg table, SQLUSMALLINT scope,
                                SQLUSMALLINT nullable) {
  return SQLSpecialColumnsW(h, type, nullptr, 0, schema.p(), schema.n(), table.p(), table.n(), scope, nullable);
}

// Column `c` (0-based) of every row.
inline std::vector<std::string> column(const std::vector<Row>& rows, size_t c) {
  std::vector<std::string> out;
  for (const Row& r : rows) out.push_back(r.at(c));
  return out;
}

}  // namespace cattest

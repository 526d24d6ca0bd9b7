// The catalog exports called directly, as the Driver Manager never calls
// them: a name length that is negative and not SQL_NTS is refused with
// HY090 before the name is read or anything is sent.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <string>

#include "tests/support/driverlib.h"
#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace {

using TablesFn = SQLRETURN(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT,
                           SQLWCHAR*, SQLSMALLINT);
using ColumnsFn = TablesFn;
using PrimaryKeysFn = SQLRETURN(SQLHSTMT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT);

// Each of three catalog functions gets one bad name length among otherwise valid arguments, and
// the simulated host's record of incoming frames shows whether a request went out.
TEST(CatalogExports, NegativeNameLengthsAreRefused) {
  zeltest::HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::DriverLib lib(zeltest::driverPath());
  auto driverConnect = lib.fn<zeltest::DriverConnectFn>("SQLDriverConnectW");
  auto disconnect = lib.fn<zeltest::DisconnectFn>("SQLDisconnect");
  auto tables = lib.fn<TablesFn>("SQLTablesW");
  auto columns = lib.fn<ColumnsFn>("SQLColumnsW");
  auto primaryKeys = lib.fn<PrimaryKeysFn>("SQLPrimaryKeysW");
  SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE, stmt = SQL_NULL_HANDLE;
  ASSERT_EQ(lib.AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env), SQL_SUCCESS);
  // HY090 is an ODBC 3 state, so the environment declares that version before the connection is
  // allocated.
  ASSERT_EQ(lib.SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0), SQL_SUCCESS);
  ASSERT_EQ(lib.AllocHandle(SQL_HANDLE_DBC, env, &dbc), SQL_SUCCESS);
  std::u16string text = zeltest::utf16("SYSTEM=127.0.0.1:" + std::to_string(sim.port()) +
                                       ";UID=TESTUSER;PWD=test-pass-1");
  ASSERT_EQ(driverConnect(dbc, nullptr, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS, nullptr, 0, nullptr,
                          SQL_DRIVER_NOPROMPT),
            SQL_SUCCESS);
  ASSERT_EQ(lib.AllocHandle(SQL_HANDLE_STMT, dbc, &stmt), SQL_SUCCESS);
  // The count is taken after connecting, so only frames that the refused calls themselves cause
  // could change the sum.
  const size_t before = sim.frames("in", "0x1804").size() + sim.frames("in", "0x1807").size() +
                        sim.frames("in", "0x180A").size();
  // A name that is not there to read: only its length may be looked at.
  SQLWCHAR* unreadable = reinterpret_cast<SQLWCHAR*>(uintptr_t{16});
  std::u16string table = u"T1";
  SQLWCHAR* t = reinterpret_cast<SQLWCHAR*>(table.data());
  // SQL_NTS is -3, so -5 is negative without meaning a terminated string. Here the schema name
  // carries it, while the table name is valid.
  EXPECT_EQ(tables(stmt, nullptr, 0, unreadable, -5, t, SQL_NTS, nullptr, 0), SQL_ERROR);
  // The state is read before the next call on the statement, which would replace its diagnostics.
  EXPECT_EQ(zeltest::firstDiag(lib, SQL_HANDLE_STMT, stmt).state, "HY090");
  // This time the table name is the bad one, and the schema is absent with length 0.
  EXPECT_EQ(columns(stmt, nullptr, 0, nullptr, 0, unreadable, -5, nullptr, 0), SQL_ERROR);
  EXPECT_EQ(zeltest::firstDiag(lib, SQL_HANDLE_STMT, stmt).state, "HY090");
  // The bad length sits in the last argument, behind a valid schema name, so the check has to
  // reach every name and not just the first.
  EXPECT_EQ(primaryKeys(stmt, nullptr, 0, t, SQL_NTS, unreadable, -5), SQL_ERROR);
  EXPECT_EQ(zeltest::firstDiag(lib, SQL_HANDLE_STMT, stmt).state, "HY090");
  // The sum must be compared before the successful call below, which may send a request of its
  // own.
  EXPECT_EQ(sim.frames("in", "0x1804").size() + sim.frames("in", "0x1807").size() +
                sim.frames("in", "0x180A").size(),
            before);
  // The statement goes on.
  EXPECT_EQ(primaryKeys(stmt, nullptr, 0, nullptr, 0, t, SQL_NTS), SQL_SUCCESS);
  // Handles go from child to parent, and the connection is closed before its handle is freed.
  lib.FreeHandle(SQL_HANDLE_STMT, stmt);
  disconnect(dbc);
  lib.FreeHandle(SQL_HANDLE_DBC, dbc);
  lib.FreeHandle(SQL_HANDLE_ENV, env);
}

}  // namespace

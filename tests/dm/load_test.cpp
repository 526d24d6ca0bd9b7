// The unixODBC Driver Manager loads the driver from a private odbcinst.ini
// and the driver's own allocation runs, as its trace shows.
#include <gtest/gtest.h>

#include <cstdlib>
#include <string>

#include "tests/dm/dm_support.h"
#include "tests/support/testenv.h"

TEST(DriverManager, LoadsTheDriverAndTracesItsAllocation) {
  zeltest::PrivateOdbcIni ini;
  std::string trace = ini.dir().file("driver.trace");
  setenv("ZELCORE_TRACE", trace.c_str(), 1);
  {
    zeltest::HostSim sim;
    ASSERT_TRUE(sim.ok()) << sim.error();
    dmtest::Connection c;
    std::string out;
    ASSERT_EQ(c.driverConnect(dmtest::connectString(sim), &out), SQL_SUCCESS) << c.state();
    EXPECT_EQ(SQLDisconnect(c.dbc), SQL_SUCCESS);
  }
  unsetenv("ZELCORE_TRACE");
  std::string lines = zeltest::readFile(trace);
  for (const char* scope : {"odbchandle.allocEnv", "odbchandle.allocConnect", "odbcapi.SQLDriverConnect",
                            "odbcapi.SQLDisconnect"})
    EXPECT_NE(lines.find(std::string("ENTER ") + scope), std::string::npos) << scope << "\n" << lines;
  // The connection string is traced with its password masked.
  EXPECT_EQ(lines.find("test-pass-1"), std::string::npos);
}

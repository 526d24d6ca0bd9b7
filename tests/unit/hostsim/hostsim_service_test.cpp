// The SQL service's configuration and wire-log pieces: the [sql] keys, the
// new fault-rule keys, the descriptions of the statement requests' items
// (text items with their bytes beside them), and the fixture's query().
#include <gtest/gtest.h>

#include "hostsim/hsconfig.h"
#include "hostsim/hscodec.h"
#include "hostsim/hswirelog.h"
#include "tests/support/hostsim_fixture.h"
#include "tests/support/json.h"

namespace hostsim {
namespace {

TEST(HostsimSqlConfig, SqlSectionAndFaultKeys) {
  Config cfg;
  std::string error;
  ASSERT_TRUE(parseConfig("[sql]\nsample = 0\nbusy_timeout_ms = 50\nmax_block_rows = 7\nend_of_data = plus700\n"
                          "no_row_sqlcode = 100\nformats = extended\nexpression_length = 32\nlog_values = 0\n"
                          "[fault 0x1805]\nclass = 1\nrc = 462\nstatement = 3\nerrd2 = -1\nerrd3 = 42\nerrd5 = 9\n"
                          "message_id = USR0001\nfirst_level = Raised by a test.\nsecond_level = Cause . . . : none.\n",
                          cfg, error))
      << error;
  EXPECT_FALSE(cfg.sql.sample);
  EXPECT_EQ(cfg.sql.busyTimeoutMs, 50u);
  EXPECT_EQ(cfg.sql.maxBlockRows, 7u);
  EXPECT_EQ(cfg.sql.endOfData, SqlSettings::EndOfData::Plus700);
  EXPECT_EQ(cfg.sql.noRowSqlcode, 100);
  EXPECT_TRUE(cfg.sql.extendedFormats);
  EXPECT_EQ(cfg.sql.expressionLength, 32u);
  EXPECT_FALSE(cfg.sql.logValues);
  ASSERT_EQ(cfg.faults.rules.size(), 1u);
  const FaultRule& r = cfg.faults.rules[0];
  EXPECT_EQ(r.statementId, 3);
  EXPECT_TRUE(r.haveErrd[0] && r.haveErrd[1] && r.haveErrd[2]);
  EXPECT_EQ(r.errd[1], 42);
  EXPECT_EQ(r.messageId, "USR0001");
  EXPECT_EQ(r.firstLevel, "Raised by a test.");
  EXPECT_TRUE(r.keeps());  // a positive return code keeps the handler's reply
  FaultRule forced;
  forced.returnCode = -204;
  EXPECT_FALSE(forced.keeps());
  ASSERT_TRUE(applyRuleKey(forced, "keep_reply", "1", error));
  EXPECT_TRUE(forced.keeps());
  for (const char* bad : {"[sql]\nend_of_data = 702\n", "[sql]\nno_row_sqlcode = 99\n", "[sql]\nformats = wide\n",
                          "[sql]\ncolour = red\n", "[fault 0x1805]\nmessage_id = TOOLONG1\n",
                          "[fault 0x1805]\nstatement = 0\n", "[sql]\nexpression_length = 0\n"}) {
    Config c;
    EXPECT_FALSE(parseConfig(bad, c, error)) << bad;
  }
}

std::vector<Item> itemsOf(const Bytes& body) {
  std::vector<Item> items;
  std::string error;
  EXPECT_TRUE(walkItems(body.data(), body.size(), items, error)) << error;
  return items;
}

TEST(HostsimSqlWireLog, StatementRequestItems) {
  // A prepare's text with a reserve after it: the length word decides.
  Bytes text = itemRaw(0x3807, Bytes{0x34, 0xB0, 0x00, 0x04, 0x00, 'S', 0x00, 'X', 0xAA, 0xBB});
  zeltest::Json p = zeltest::Json::parse(describeItems(kServerSql, 0x1803, Direction::In, itemsOf(text)));
  EXPECT_EQ(p[0]["name"].str(), "statement");
  EXPECT_EQ(p[0]["value"].str(), "SX");
  EXPECT_EQ(p[0]["hex"].str(), "00530058");
  // 0x380E is an orientation in a FETCH, 0x380C rows per block; 0x3804 may
  // be empty in a change of the request parameter block.
  Bytes fetch = itemRaw(0x380E, Bytes{0x00, 0x07, 0xFF, 0xFF, 0xFF, 0xFE});
  Bytes rows = itemU32(0x380C, 5);
  fetch.insert(fetch.end(), rows.begin(), rows.end());
  zeltest::Json f = zeltest::Json::parse(describeItems(kServerSql, 0x180B, Direction::In, itemsOf(fetch)));
  EXPECT_EQ(f[0]["name"].str(), "orientation");
  EXPECT_EQ(f[0]["offset"].num(), -2);
  EXPECT_EQ(f[1]["name"].str(), "block_rows");
  Bytes empty = itemEmpty(0x3804);
  EXPECT_TRUE(itemFits(kServerSql, 0x1D03, Direction::In, itemsOf(empty)[0]));
  // Known items of the wrong size make the request malformed.
  EXPECT_FALSE(itemFits(kServerSql, 0x180B, Direction::In, itemsOf(itemU8(0x380E, 1))[0]));
  EXPECT_FALSE(itemFits(kServerSql, 0x1E00, Direction::In, itemsOf(itemRaw(0x381E, Bytes(8, 0)))[0]));
  EXPECT_FALSE(itemFits(kServerSql, 0x1807, Direction::In, itemsOf(itemU16(0x380F, 1))[0]));
  // Message texts of replies show their bytes too.
  Bytes first = itemCcsidText(0x3802, 37, Bytes{0xC1, 0xC2});
  zeltest::Json m = zeltest::Json::parse(describeItems(kServerSql, 0x1F00, Direction::Out, itemsOf(first)));
  EXPECT_EQ(m[0]["value"].str(), "AB");
  EXPECT_EQ(m[0]["hex"].str(), "C1C2");
}

TEST(HostsimFixture, QueryReadsTheDatabase) {
  zeltest::HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  bool ok = false;
  zeltest::Json rows = sim.query("SELECT ID, C_VARCHAR FROM ALLTYPES WHERE ID IN (1, 3) ORDER BY ID", &ok);
  ASSERT_TRUE(ok);
  ASSERT_EQ(rows.size(), 2u);
  EXPECT_EQ(rows[0][1].str(), "Hello, world");
  EXPECT_TRUE(rows[1][1].isNull());
  std::string error;
  EXPECT_TRUE(sim.query("DROP TABLE ONEROW", &ok, &error).isNull());
  EXPECT_FALSE(ok);
  EXPECT_NE(error.find("read-only"), std::string::npos);
  EXPECT_TRUE(sim.stop());
}

}  // namespace
}  // namespace hostsim

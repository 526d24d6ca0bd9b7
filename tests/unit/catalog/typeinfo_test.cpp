// SQLGetTypeInfo's selection: the rows of every key, their order by data
// type, the binary rows of HexParserOpt, the type argument check and the
// cache that lays each selection out once.
#include <gtest/gtest.h>

#include <thread>
#include <vector>

#include "catalog/catresult.h"
#include "catalog/odbctypeinfo.h"
#include "host/wire/wire.h"
#include "tests/unit/statement/desc_fixture.h"

namespace {

// Each flag moves the count by a fixed amount. From 23 rows at band 53 with ODBC 3, Graphic adds 3
// and XML adds 1, which gives 27; ODBC 2 without either has 17.
TEST(TypeInfo, RowCountsOfEveryKey) {
  struct Case {
    uint8_t band;
    bool odbc3, graphic, xml;
    size_t rows;
  };
  // Level 44: 22 with Graphic, 45 to 52: 23, from 53: 26; three fewer
  // without Graphic; three (below 53) or six (from 53) fewer for ODBC 2.
  const Case cases[] = {
      {53, true, false, false, 23}, {53, true, false, true, 24}, {53, false, false, false, 17},
      {53, true, true, true, 27},   {53, false, true, false, 20}, {45, true, true, false, 23},
      {45, true, false, false, 20}, {45, false, false, false, 17}, {44, true, true, false, 22},
      {44, false, false, false, 16}, {44, false, true, false, 19},
  };
  for (const Case& c : cases) {
    TYPEINFO_KEY k;
    k.band = c.band;
    k.odbc3 = c.odbc3;
    k.graphic = c.graphic;
    k.xml = c.xml;
    EXPECT_EQ(typeInfoRows(k).size(), c.rows) << int(c.band) << c.odbc3 << c.graphic << c.xml;
  }
}

TEST(TypeInfo, HexParserOptSwapsTheBinaryRowsFromLevel53) {
  TYPEINFO_KEY k;
  // With this option rows 25 and 26 stand in for rows 5 and 6, so both the arrival of one pair and
  // the absence of the other are checked.
  k.hexParserOpt = 1;
  std::vector<int> rows = typeInfoRows(k);
  EXPECT_NE(std::find(rows.begin(), rows.end(), 25), rows.end());
  EXPECT_NE(std::find(rows.begin(), rows.end(), 26), rows.end());
  EXPECT_EQ(std::find(rows.begin(), rows.end(), 5), rows.end());
  EXPECT_EQ(std::find(rows.begin(), rows.end(), 6), rows.end());
  // Below level 5.3 the option has no such effect, so the same key with band 45 must not select
  // row 25.
  k.band = 45;
  rows = typeInfoRows(k);
  EXPECT_EQ(std::find(rows.begin(), rows.end(), 25), rows.end());
}

class TypeInfoStatement : public desctest::Descriptors {};

TEST_F(TypeInfoStatement, TypeArgumentCheck) {
  // The values sit at the edges of what is accepted, and the loop below uses their neighbours
  // outside: 93 passes and 94 fails, -370 passes and -371 fails.
  for (int16_t t : {0, -11, 12, 91, 93, 101, 113, -370, -10}) EXPECT_EQ(checkSqlTypeArg(stmt, t), 0u) << t;
  for (int16_t t : {14, 90, 94, 100, 114, -12, -371}) {
    EXPECT_EQ(checkSqlTypeArg(stmt, t), 30030u) << t;
    EXPECT_EQ(takeState(), "HY004");
  }
}

TEST(TypeInfo, EachSelectionIsLaidOutOnceForAllThreads) {
  // The cache has to start empty, otherwise the threads would find a block laid out earlier and
  // never compete for the first layout.
  clearTypeInfoCache();
  TYPEINFO_KEY k;
  k.xml = true;
  CatalogBlock* seen[8] = {};
  std::vector<std::thread> threads;
  // Every thread writes to its own element of seen, so the array needs no lock; it is read only
  // after all threads are joined.
  for (int i = 0; i < 8; ++i) threads.emplace_back([&, i] { EXPECT_EQ(getTypeInfoTable(k, 0, &seen[i]), 0u); });
  for (std::thread& t : threads) t.join();
  for (CatalogBlock* b : seen) EXPECT_EQ(b, seen[0]);
  // Equal pointers alone would also be satisfied by eight nulls, so the block itself must exist
  // before it is read.
  ASSERT_NE(seen[0], nullptr);
  // The 32-bit value at offset 10 of the result is its row count: 24, the 23 rows of the plain key
  // and one for XML.
  EXPECT_EQ(wire::get32(seen[0]->result.get() + 10), 24u);
  CatalogBlock* wide = nullptr;
  // The data type is part of what identifies a cached selection. Type -9 gets a separate block
  // with 2 rows, and asking again returns that same block.
  ASSERT_EQ(getTypeInfoTable(k, -9, &wide), 0u);
  EXPECT_NE(wide, seen[0]);
  EXPECT_EQ(wire::get32(wide->result.get() + 10), 2u);
  CatalogBlock* again = nullptr;
  ASSERT_EQ(getTypeInfoTable(k, -9, &again), 0u);
  EXPECT_EQ(again, wide);
}

}  // namespace

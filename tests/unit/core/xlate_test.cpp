/*
 * Loads translation libraries into a slot and calls both of their directions. The slot shares
 * ownership with whoever took the library from it, so a replaced copy stays usable until its last
 * holder is gone. An empty name unloads, and a failed load leaves the slot empty with an error
 * record.
 */
#include <gtest/gtest.h>

#include "core/objects.h"
#include "core/odbcattr.h"

namespace {
struct Translation : ::testing::Test {
  ENVIRONMENT_INFO env;
  TRANSLATION_SLOT slot;
};
}  // namespace

TEST_F(Translation, LoadsAndUnloadsALibrary) {
  BoundedString<260> name(ZEL_XLATE_SAMPLE);
  ASSERT_EQ(setTranslateLib(slot, name, &env.diag), 0u);
  auto lib = slot.get();
  ASSERT_TRUE(lib);
  // The calls pass a size of 3, and the zeroed fourth byte ends the text for the comparison.
  char in[] = "abc", out[4] = {};
  SDWORD n = 0;
  EXPECT_EQ(lib->driverToDataSource()(0, SQL_CHAR, in, 3, out, 3, &n, nullptr, 0, nullptr), 1);
  EXPECT_STREQ(out, "ABC");
  EXPECT_EQ(slot.name.view(), ZEL_XLATE_SAMPLE);

  // Loading it again replaces the first copy; the holder above keeps the
  // first alive until it lets go.
  ASSERT_EQ(setTranslateLib(slot, name, &env.diag), 0u);
  EXPECT_NE(slot.get(), lib);
  EXPECT_EQ(lib->dataSourceToDriver()(0, SQL_CHAR, out, 3, in, 3, &n, nullptr, 0, nullptr), 1);
  EXPECT_STREQ(in, "abc");

  BoundedString<260> empty;
  EXPECT_EQ(setTranslateLib(slot, empty, &env.diag), 0u);
  EXPECT_FALSE(slot.get());
  EXPECT_TRUE(slot.name.empty());
}

TEST_F(Translation, ABadLibraryLeavesNoneLoaded) {
  // A working library goes in first, so the first failure is seen to remove it as well.
  ASSERT_EQ(setTranslateLib(slot, BoundedString<260>(ZEL_XLATE_SAMPLE), &env.diag), 0u);
  for (const char* bad : {"/nonexistent/libnothing.so", ZEL_XLATE_ONEWAY}) {
    clearErrors(&env.diag);
    EXPECT_EQ(setTranslateLib(slot, BoundedString<260>(bad), &env.diag), 30123u) << bad;
    EXPECT_STREQ(env.diag.records[0]->sqlstate, "IM009");
    EXPECT_FALSE(slot.get());
    EXPECT_TRUE(slot.name.empty());
  }
}

// GetXaSwitch as an outside transaction manager finds it: by name on the
// loaded driver, handing out zelcore's own switch.
#include <dlfcn.h>
#include <gtest/gtest.h>

#include <string>

#include "platform/zelcore_xa.h"
#include "tests/support/driverlib.h"
#include "tests/support/testenv.h"

// Fetches GetXaSwitch by name from both the driver and the zelcore library and checks that the two
// hand out the same switch object, then its fields and two refusals.
TEST(XaSwitchExport, TheDriverPassesOnZelcoresSwitch) {
  zeltest::DriverLib driver(zeltest::driverPath());
  auto fromDriver = reinterpret_cast<zelcore::GetXaSwitchFn>(driver.symbol("GetXaSwitch"));
  ASSERT_NE(fromDriver, nullptr);
  // RTLD_NOLOAD loads nothing: it answers a handle only when the library is already in the
  // process, which shows that loading the driver brought it in.
  void* core = dlopen((std::string(zeltest::libDir()) + "/libzelcore.so").c_str(), RTLD_NOW | RTLD_NOLOAD);
  ASSERT_NE(core, nullptr) << "the driver loads zelcore";
  auto fromCore = reinterpret_cast<zelcore::GetXaSwitchFn>(dlsym(core, "GetXaSwitch"));
  ASSERT_NE(fromCore, nullptr);

  zelcore::xa_switch_t* a = nullptr;
  zelcore::xa_switch_t* b = nullptr;
  EXPECT_EQ(fromDriver(1, &a), 0);
  EXPECT_EQ(fromCore(1, &b), 0);
  ASSERT_NE(a, nullptr);
  EXPECT_EQ(a, b);
  EXPECT_STREQ(a->name, "zelcore");
  EXPECT_EQ(a->flags, zelcore::TMNOMIGRATE);
  EXPECT_EQ(a->version, 0);
  EXPECT_EQ(fromDriver(0, nullptr), static_cast<int32_t>(0x80070057u));
  // An rmid nobody registered.
  zelcore::XaSwitchXid x{};
  x.gtrid_length = 1;
  EXPECT_EQ(a->xa_start_entry(&x, 4711, zelcore::TMNOFLAGS), zelcore::XAER_INVAL);
  // Even with RTLD_NOLOAD, dlopen took a reference, given back here.
  dlclose(core);
}

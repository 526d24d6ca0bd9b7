// Communication errors: the states, ranks and texts of core-library
// return codes.
#include <string>

#include "host/wire/commerr.h"
#include "tests/unit/host/host_fixture.h"

using namespace hosttest;

// Core-library return codes become communication error records.
TEST(CommErrors, CoreLibraryReturnCodesGetTheirStates) {
  Connection k;
  struct Case {
    uint32_t rc;
    const char* state;
  };
  // The codes include the edge between two states: 8299 still reports a refused sign-on, while
  // 8300 is already a link failure.
  for (Case c : {Case{8014, "28000"}, Case{8000, "28000"}, Case{8299, "28000"}, Case{10061, "08004"},
                 Case{8500, "08004"}, Case{8411, "08S01"}, Case{8300, "08S01"}}) {
    // Errors are cleared so that each code is posted to an empty list.
    clearErrors(&k.diag());
    ERROR_INFO* r = postCommResult(&k.diag(), c.rc);
    EXPECT_STREQ(r->sqlstate, c.state) << c.rc;
    EXPECT_EQ(r->rank, 2);
    EXPECT_EQ(r->native, static_cast<int32_t>(c.rc));
  }
}

TEST(CommErrors, SignOnRefusalNeverTellsThePasswordLength) {
  Connection k;
  ERROR_INFO* r = postCommResult(&k.diag(), 8002);
  // Both searches are case-sensitive, so the text must contain "Password" with a capital letter.
  std::string text(r->text.view());
  EXPECT_EQ(text.find("length"), std::string::npos);
  EXPECT_NE(text.find("Password"), std::string::npos);
}

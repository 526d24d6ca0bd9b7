// SQLDescribeColW's worker on records built from fixture formats: what the
// Graphic, MapDecimalFloatDescribe and ConvertDateTimeToChar options and
// an ODBC 2 application change, and the bookmark column.
#include "statement/odbcfetch.h"
#include "tests/unit/statement/desc_fixture.h"
#include "tests/unit/statement/format_items.h"

using desctest::Descriptors;
using formats::Field;

namespace {

struct Described {
  int16_t type = 0;
  uint64_t size = 0;
  uint32_t rc = 0;
};

class DescribeCol : public Descriptors {
 protected:
  // describeCol refuses a statement that is merely allocated, so the tests start from a prepared
  // one.
  void SetUp() override { stmt.state = kStmtPrepared; }
  // A failed ASSERT here leaves this helper but not the test that called it. The temporary format
  // lives until the call is over.
  void build(const std::vector<Field>& fields) {
    ASSERT_EQ(odbcDescBldDescrFromDtaFmtStrm(&stmt, &stmt.ird, formats::extendedFormat(0x380C, fields).data(), nullptr),
              0u);
  }
  // Name, length, digits and nullability are received but dropped; the tests look at the return
  // code, type and size.
  Described describe(uint16_t column) {
    Described d;
    char16_t name[32];
    OutputSlot out(name);
    int16_t length = 0, digits = 0, nullable = 0;
    d.rc = describeCol(stmt, column, out, 32, &length, &d.type, &d.size, &digits, &nullable);
    return d;
  }
};

}  // namespace

TEST_F(DescribeCol, OptionsThatChangeWhatIsReported) {
  // GRAPHIC(10) in a CCSID that is not UTF-16, a DECFLOAT(16), a
  // TIMESTAMP and a VARGRAPHIC in UTF-16.
  build({{469, 20, "G", 0, 0, 835}, {997, 8, "F"}, {393, 26, "TS"}, {465, 22, "V", 0, 0, 1200}});
  // Sizes derive from the described lengths: GRAPHIC's 20 bytes are 10 characters, doubled to 20
  // under Graphic 2, and VARGRAPHIC's 22 bytes less a two-byte prefix are 10 as well.
  struct Case {
    const char* what;
    uint16_t graphic, mapDecfloat;
    uint32_t dateTime;
    uint8_t odbc3;
    uint16_t column;
    int16_t type;
    uint64_t size;
  } cases[] = {
      {"graphic as CHAR", 0, 1, 0, 1, 1, SQL_CHAR, 10},
      {"Graphic 2 doubles its size", 2, 1, 0, 1, 1, SQL_CHAR, 20},
      {"DECFLOAT(16) as VARCHAR", 0, 1, 0, 1, 2, SQL_VARCHAR, 16},
      {"DECFLOAT(16) as DOUBLE", 0, 3, 0, 1, 2, SQL_DOUBLE, 16},
      {"DECFLOAT keeps its type under 2", 0, 2, 0, 1, 2, SQL_VARCHAR, 16},
      {"TIMESTAMP", 0, 1, 0, 1, 3, SQL_TYPE_TIMESTAMP, 26},
      {"TIMESTAMP as CHAR", 0, 1, 4, 1, 3, SQL_CHAR, 26},
      {"TIMESTAMP, bit 1 only", 0, 1, 1, 1, 3, SQL_TYPE_TIMESTAMP, 26},
      {"WVARCHAR", 0, 1, 0, 1, 4, SQL_WVARCHAR, 10},
      {"WVARCHAR for ODBC 2", 0, 1, 0, 0, 4, SQL_VARCHAR, 10},
  };
  for (const Case& c : cases) {
    // The records were built once, before the loop, so these settings have to take effect when a
    // column is described and not when its format is read.
    conn.options.graphic = c.graphic;
    conn.options.mapDecimalFloatDescribe = c.mapDecfloat;
    conn.options.convertDateTimeToChar = c.dateTime;
    stmt.diag.odbc3 = c.odbc3;
    Described d = describe(c.column);
    EXPECT_EQ(d.rc, 0u) << c.what;
    EXPECT_EQ(d.type, c.type) << c.what;
    EXPECT_EQ(d.size, c.size) << c.what;
  }
}

TEST_F(DescribeCol, TheBookmarkAndColumnsThatAreNotThere) {
  build({{497, 4, "N"}});
  EXPECT_EQ(describe(0).rc, 30058u);
  EXPECT_EQ(takeState(), "HYC00");
  EXPECT_EQ(describe(2).rc, 30077u);
  EXPECT_EQ(takeState(), "07009");
  // Column 1 does exist, so this last refusal is due to the statement's state alone.
  stmt.state = kStmtAllocated;
  EXPECT_EQ(describe(1).rc, 30139u);
  EXPECT_EQ(takeState(), "HY007");
}

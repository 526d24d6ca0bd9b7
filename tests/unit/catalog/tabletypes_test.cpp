// SQLTables' table types, their selector, and the quoting of host names.
#include <gtest/gtest.h>

#include <string>

#include "catalog/odbctable.h"
#include "tests/unit/statement/desc_fixture.h"

namespace {

// Each list element must match a type name exactly, in upper case, with or without single quotes.
// Elements that match nothing add no bit and raise no error, so "TABLE,,NOTHING" still yields
// kTypeTable. "%" sets the six low bits, 63.
TEST(TableTypes, ListsIntoMasks) {
  struct Case {
    const char* text;
    uint32_t mask;
  };
  const Case cases[] = {
      {"", 0},
      {"%", 63},
      {"TABLE", kTypeTable},
      {"'TABLE','VIEW'", kTypeTable | kTypeView},
      {"TABLE, SYNONYM", kTypeTable | kTypeSynonym},
      {"SYSTEM TABLE", kTypeSystemTable},
      {"MATERIALIZED QUERY TABLE,ALIAS", kTypeMaterializedQueryTable | kTypeAlias},
      {"table", 0},
      {"VIEW TABLE", 0},  // read as one unknown word
      {"TABLE,,NOTHING", kTypeTable},
  };
  for (const Case& c : cases) EXPECT_EQ(parseTableTypes(c.text), c.mask) << c.text;
}

// The mask is both input and output. Combinations with a selector of their own leave it unchanged,
// but those answered with 0x0001 have it rewritten to 64: 20 (4 + 16) becomes 64, while 5 (1 + 4)
// stays 5 under selector 0x0004.
TEST(TableTypes, MasksIntoSelectors) {
  struct Case {
    uint32_t mask;
    uint16_t selector;
    uint32_t maskAfter;
  };
  const Case cases[] = {
      {1, 0x0004, 1},   {5, 0x0004, 5},    {17, 0x0004, 17}, {2, 0x0005, 2},   {3, 0x0007, 3},
      {4, 0x000A, 4},   {16, 0x000A, 16},  {20, 0x0001, 64}, {8, 0x0006, 8},   {9, 0x0008, 9},
      {10, 0x0009, 10}, {11, 0x0001, 64},  {32, 0x0011, 32}, {36, 0x0001, 64}, {33, 0x000B, 33},
      {34, 0x000C, 34}, {35, 0x000E, 35},  {40, 0x000D, 40}, {41, 0x000F, 41}, {42, 0x0010, 42},
      {63, 0x0001, 64}, {64, 0x0001, 64},
  };
  for (const Case& c : cases) {
    // The call writes through the pointer, so it gets a copy and the const table row stays intact
    // for the messages.
    uint32_t mask = c.mask;
    EXPECT_EQ(tableTypeSelector(&mask), c.selector) << c.mask;
    EXPECT_EQ(mask, c.maskAfter) << c.mask;
  }
}

class Quoting : public desctest::Descriptors {};

TEST_F(Quoting, OrdinaryNamesStayAndOthersAreQuoted) {
  // The level matters for a leading underscore alone in these cases: "_LEAD" is ordinary at 71,
  // but at 54 the same name has to be quoted.
  stmt.serverLevel = 71;
  struct Case {
    std::u16string name, quoted;
  };
  const Case cases[] = {
      {u"QSYS2", u"QSYS2"},
      {u"MY_TABLE", u"MY_TABLE"},
      {u"$#@", u"$#@"},
      {u"my tab", u"\"my tab\""},
      {u"ABc", u"\"ABc\""},  // only its last character is unusual
      {u"x", u"\"x\""},
      {u"X", u"X"},
      {u"\"QUOTED\"", u"\"QUOTED\""},  // not quoted twice
      {u"A\"B", u"\"A\"\"B\""},
      {u"", u""},
      {u"_LEAD", u"_LEAD"},
  };
  for (const Case& c : cases) EXPECT_EQ(delimitName(stmt, c.name), c.quoted);
  stmt.serverLevel = 54;
  EXPECT_EQ(delimitName(stmt, u"_LEAD"), u"\"_LEAD\"");
}

}  // namespace

// The data-type attributes of a host record: the key its host type and
// CCSID give, every attribute read through an output slot, a type name cut
// on whole UTF-16 units, and a host type the table does not hold.
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "convert/convtypes.h"
#include "core/descinfo.h"
#include "core/odbcerr.h"
#include "core/outputs.h"
#include "tests/unit/statement/desc_fixture.h"

namespace {

// The numbers start at -1, which no case expects, so an attribute that was never written fails the
// comparison.
struct Attributes {
  std::u16string typeName;
  int32_t caseSensitive = -1;
  int16_t searchable = -1;
  std::u16string prefix;
};

// Reads four attributes of one record through a single length variable, which carries the buffer
// size in and the value's size in bytes out. Each call must succeed, and the two numbers must
// report 4 and 2 bytes.
Attributes read(ERROR_LIST& list, uint16_t hostType, uint16_t ccsid, int16_t precision = 0, uint32_t report = 0) {
  DESCRIPTOR_RECORD r;
  r.hostType = hostType;
  r.ccsid = ccsid;
  r.precision = precision;
  Attributes a;
  char16_t text[64] = {};
  uint64_t length = sizeof text;
  OutputSlot name(text);
  EXPECT_EQ(getTypeAttribute(r, SQL_DESC_TYPE_NAME, name, &length, report, &list), 0u);
  // The length comes back in bytes without the terminator, so half of it is the number of UTF-16
  // units.
  a.typeName.assign(text, static_cast<size_t>(length / 2));
  OutputSlot cs(&a.caseSensitive);
  EXPECT_EQ(getTypeAttribute(r, SQL_DESC_CASE_SENSITIVE, cs, &length, report, &list), 0u);
  EXPECT_EQ(length, 4u);
  OutputSlot se(&a.searchable);
  EXPECT_EQ(getTypeAttribute(r, SQL_DESC_SEARCHABLE, se, &length, report, &list), 0u);
  EXPECT_EQ(length, 2u);
  char16_t prefix[4] = {};
  // The length still holds 2 from the attribute before. Passed on as the buffer size, it would
  // leave no room for a quote and its terminator.
  length = sizeof prefix;
  OutputSlot pre(prefix);
  EXPECT_EQ(getTypeAttribute(r, SQL_DESC_LITERAL_PREFIX, pre, &length, report, &list), 0u);
  a.prefix.assign(prefix, static_cast<size_t>(length / 2));
  return a;
}

class TypeAttributes : public desctest::Descriptors {};

TEST_F(TypeAttributes, ByHostTypeAndCcsid) {
  struct Case {
    uint16_t hostType, ccsid;
    int16_t precision;
    uint32_t report;
    std::u16string name;
    int32_t caseSensitive;
    int16_t searchable;
    std::u16string prefix;
  };
  // CCSID 65535 turns character types into bit data, which is not case sensitive. Precision tells
  // REAL from FLOAT under the one host type 480, and a report value of 2 adds the CCSID to the
  // VARCHAR name. The odd type 453 is the nullable form of 452 and gives a character name in the
  // same way.
  const Case cases[] = {
      {453, 37, 0, 0, u"CHAR", 1, 3, u"'"},
      {452, 65535, 0, 0, u"CHAR() FOR BIT DATA", 0, 3, u"'"},
      {448, 1208, 0, 0, u"VARCHAR", 1, 3, u"'"},
      {448, 1208, 0, 2, u"VARCHAR() CCSID 1208", 1, 3, u"'"},
      {456, 65535, 0, 0, u"VARCHAR() FOR BIT DATA", 0, 3, u"'"},
      {468, 13488, 0, 0, u"GRAPHIC() CCSID 13488", 1, 3, u"'"},
      {472, 1200, 0, 0, u"VARGRAPHIC() CCSID 1200", 1, 3, u"'"},
      {480, 0, 7, 0, u"REAL", 0, 2, u""},
      {480, 0, 15, 0, u"FLOAT", 0, 2, u""},
      {484, 0, 11, 0, u"DECIMAL", 0, 2, u""},
      {392, 0, 0, 0, u"TIMESTAMP", 0, 2, u"'"},
      {396, 37, 0, 0, u"DATALINK", 1, 1, u"'"},
      {2452, 1208, 0, 0, u"XML", 1, 3, u"'"},
  };
  for (const Case& c : cases) {
    Attributes a = read(stmt.diag, c.hostType, c.ccsid, c.precision, c.report);
    EXPECT_EQ(a.typeName, c.name) << c.hostType << "/" << c.ccsid;
    EXPECT_EQ(a.caseSensitive, c.caseSensitive) << c.hostType << "/" << c.ccsid;
    EXPECT_EQ(a.searchable, c.searchable) << c.hostType << "/" << c.ccsid;
    EXPECT_EQ(a.prefix, c.prefix) << c.hostType << "/" << c.ccsid;
  }
}

TEST_F(TypeAttributes, CutNamesAndUnknownTypes) {
  DESCRIPTOR_RECORD r;
  r.hostType = 452;
  r.ccsid = 65535;
  ERROR_LIST& list = stmt.diag;
  // Seven bytes hold three UTF-16 units, the terminator among them.
  char16_t text[8];
  // The filler shows which units the call wrote: the fourth must still hold it afterwards.
  std::fill(std::begin(text), std::end(text), u'#');
  // An odd size on purpose: 7 / 2 gives three whole units, and the seventh byte must not receive
  // half of a fourth.
  uint64_t length = 7;
  OutputSlot out(text);
  EXPECT_EQ(getTypeAttribute(r, SQL_DESC_TYPE_NAME, out, &length, 0, &list), 0u);
  // The name has 19 characters, so 38 bytes, and is reported in full although only two characters
  // were stored. A caller can size its next buffer by it.
  EXPECT_EQ(length, 38u);  // the whole name's bytes
  EXPECT_EQ(std::u16string(text, 3), (std::u16string{u'C', u'H', u'\0'}));
  EXPECT_EQ(text[3], u'#');
  // The cut is a warning: the call still answers 0 and leaves one record behind.
  ASSERT_EQ(list.count(), 1u);
  EXPECT_EQ(list.records[0]->sqlstate, std::string("01004"));

  r.hostType = 1000;
  // Drops the truncation warning, so the state taken at the end belongs to the unknown type.
  clearErrors(&list);
  OutputSlot none(nullptr);
  length = 0;
  EXPECT_EQ(getTypeAttribute(r, SQL_DESC_TYPE_NAME, none, &length, 0, &list), 30030u);
  EXPECT_EQ(takeState(), "HY004");
}

}  // namespace

/*
 * Asks getInfo for single answers of a connection object and checks the value, the length and the
 * diagnostics together. The helpers num and text make the call, expect it to succeed and hand back
 * the answer, with the length as an optional extra. Lengths are in bytes, so a UTF-16 text counts
 * two per character. The connection lives as long as one test: the level, options and diagnostics
 * set in it carry over to the lines after, which is why some tests clear the errors between calls.
 */
#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "catalog/odbccat.h"
#include "core/objects.h"
#include "host/connectinfo.h"

namespace {

// env stands before conn because conn is built with its address; members are destroyed in reverse
// order, so env also outlives it.
struct GetInfo : ::testing::Test {
  ENVIRONMENT_INFO env;
  CONNECT_INFO conn{&env};

  uint32_t num(uint16_t type, int16_t* len = nullptr) {
    uint32_t v = 0;
    int16_t l = 0;
    EXPECT_EQ(getInfo(&conn, type, &v, 4, len ? len : &l), 0u) << type;
    return v;
  }
  // The buffer size is in bytes: the default 512 is exactly the 256 units of out, and a larger
  // value would claim room that isn't there.
  std::u16string text(uint16_t type, int16_t buffer = 512, int16_t* len = nullptr) {
    char16_t out[256] = {};
    int16_t l = 0;
    EXPECT_EQ(getInfo(&conn, type, out, buffer, len ? len : &l), 0u) << type;
    return out;
  }
};

}  // namespace

TEST_F(GetInfo, TableAnswersByForm) {
  int16_t len = 0;
  EXPECT_EQ(num(SQL_TXN_CAPABLE, &len) & 0xFFFF, 2u);
  EXPECT_EQ(len, 2);
  EXPECT_EQ(num(SQL_SCROLL_OPTIONS, &len), 0x15u);
  EXPECT_EQ(len, 4);
  EXPECT_EQ(text(SQL_DBMS_NAME, 512, &len), u"VEX/HST SQL");
  // Eleven characters of two bytes each, without the terminator.
  EXPECT_EQ(len, 22);
  EXPECT_EQ(text(SQL_DESCRIBE_PARAMETER), u"Y");
  EXPECT_EQ(text(SQL_SPECIAL_CHARACTERS).size(), 21u);
  EXPECT_EQ(text(SQL_COLLATION_SEQ, 512, &len), u"");
  EXPECT_EQ(len, 0);
  EXPECT_EQ(conn.diag.count(), 0u);
}

TEST_F(GetInfo, CutTextReportsFullLengthAndWarns) {
  int16_t len = 0;
  // Ten bytes hold five units, four characters and the terminator. The length still reports the
  // full 22 bytes, and the call returns 0 with the warning posted.
  EXPECT_EQ(text(SQL_DRIVER_NAME, 10, &len), u"ZELO");
  EXPECT_EQ(len, 22);
  ASSERT_EQ(conn.diag.count(), 1u);
  EXPECT_STREQ(conn.diag.records[0]->sqlstate, "01004");
  // No buffer: only the length, nothing posted.
  clearErrors(&conn.diag);
  EXPECT_EQ(getInfo(&conn, SQL_DBMS_NAME, nullptr, 0, &len), 0u);
  EXPECT_EQ(len, 22);
  EXPECT_EQ(conn.diag.count(), 0u);
  // A negative buffer length writes nothing into the buffer.
  char16_t guard[4] = {u'x', u'x', u'x', u'x'};
  EXPECT_EQ(getInfo(&conn, SQL_DBMS_NAME, guard, -4, &len), 0u);
  EXPECT_EQ(guard[0], u'x');
}

TEST_F(GetInfo, UnknownTypesAreRefused) {
  int16_t len = 0;
  uint32_t v = 0;
  for (uint16_t type : {uint16_t{173}, uint16_t{10024}, uint16_t{1751}}) {
    clearErrors(&conn.diag);
    EXPECT_EQ(getInfo(&conn, type, &v, 4, &len), 30045u) << type;
    EXPECT_STREQ(conn.diag.records[0]->sqlstate, "HY096");
  }
}

TEST_F(GetInfo, AnswersThatFollowTheHostLevelAndOptions) {
  struct Case {
    uint8_t level;
    uint16_t type;
    uint32_t expected;
  };
  // The levels stand on either side of a change. SQL_STRING_FUNCTIONS changes twice: from 52 to 54
  // it gains 0x480000, from 54 to 55 it gains 0x2000.
  const Case cases[] = {
      {50, SQL_OJ_CAPABILITIES, 0x31},  {51, SQL_OJ_CAPABILITIES, 0x7B},
      {53, SQL_MAX_COLUMN_NAME_LEN, 30}, {54, SQL_MAX_COLUMN_NAME_LEN, 128},
      {54, SQL_MAX_CURSOR_NAME_LEN, 18}, {55, SQL_MAX_CURSOR_NAME_LEN, 128},
      {52, SQL_STRING_FUNCTIONS, 0xB6DFFF}, {54, SQL_STRING_FUNCTIONS, 0xFEDFFF}, {55, SQL_STRING_FUNCTIONS, 0xFEFFFF},
      {50, SQL_STATIC_CURSOR_ATTRIBUTES1, 0xE3C7}, {51, SQL_STATIC_CURSOR_ATTRIBUTES1, 0x247},
      {53, SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 0}, {54, SQL_SQL92_ROW_VALUE_CONSTRUCTOR, 0xF},
  };
  for (const Case& c : cases) {
    conn.serverLevel = c.level;
    uint32_t v = num(c.type);
    // These two answers are 16 bits wide, so only the low half of the number is compared.
    if (c.type == SQL_MAX_COLUMN_NAME_LEN || c.type == SQL_MAX_CURSOR_NAME_LEN) v &= 0xFFFF;
    EXPECT_EQ(v, c.expected) << "level " << int(c.level) << " type " << c.type;
  }
  conn.serverLevel = 51;
  EXPECT_EQ(text(SQL_CATALOG_TERM), u"System");
  conn.serverLevel = 52;
  EXPECT_EQ(text(SQL_CATALOG_TERM), u"Database");

  EXPECT_EQ(text(SQL_IDENTIFIER_QUOTE_CHAR), u"\"");
  conn.options.delimitNames = 1;
  EXPECT_EQ(text(SQL_IDENTIFIER_QUOTE_CHAR), u" ");
  conn.options.naming = 1;
  EXPECT_EQ(text(SQL_CATALOG_NAME_SEPARATOR), u"/");
  // A separator without room for its terminator is cut.
  char16_t two[1];
  int16_t len = 0;
  EXPECT_EQ(getInfo(&conn, SQL_CATALOG_NAME_SEPARATOR, two, 2, &len), 0u);
  EXPECT_EQ(len, 2);
  // Takes the last record, the one this call posted.
  EXPECT_STREQ(conn.diag.records.back()->sqlstate, "01004");

  conn.maxStatementLength = 2097152;
  // 2097152 doesn't fit in 16 bits, so this answer is compared whole.
  EXPECT_EQ(num(SQL_MAX_STATEMENT_LEN), 2097152u);
}

// The type facts: indexes, default C types, sizes and predicates.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "convert/convtypes.h"
#include "core/descinfo.h"

namespace {

// Checks the lookups that the conversion code builds on: type codes to table indexes, the C type
// chosen when the application names none, and sizes and predicates. Most run over tables of codes
// with their expected answers. Where a code alone does not decide, a descriptor record supplies
// scale, CCSID, length or XML flags.
TEST(ConvIndexes, TypesToIndexes) {
  struct C {
    int32_t cType;
    int32_t index;
  };
  const C cs[] = {{SQL_C_CHAR, kCChar},         {SQL_C_WCHAR, kCWChar},   {SQL_C_TINYINT, kCTinyInt},
                  {SQL_C_UBIGINT, kCUBigInt},   {SQL_C_BINARY, kCBinary}, {SQL_C_TYPE_TIMESTAMP, kCTimestamp},
                  {SQL_C_DATE, kCUnknown},      {SQL_C_DEFAULT, kCUnknown}, {11, kCUnknown}, {12345, kCUnknown}};
  for (const C& c : cs) EXPECT_EQ(cTypeIndex(c.cType), c.index) << c.cType;
  DESCRIPTOR_RECORD scaled;
  // A scale redirects SMALLINT and INTEGER to their scaled indexes, but BIGINT keeps its plain
  // one. Without a record the plain index is used.
  scaled.scale = 2;
  EXPECT_EQ(hostTypeIndex(kHostTypeSmallint, nullptr), kHostSmallint);
  EXPECT_EQ(hostTypeIndex(kHostTypeSmallint + 1, &scaled), kHostScaledSmallint);  // nullable code
  EXPECT_EQ(hostTypeIndex(kHostTypeInteger, &scaled), kHostScaledInteger);
  EXPECT_EQ(hostTypeIndex(kHostTypeBigint, &scaled), kHostBigint);
  EXPECT_EQ(hostTypeIndex(kHostTypeXmlLocator, nullptr), kHostXmlLocator);
  EXPECT_EQ(hostTypeIndex(kHostTypeUtf16Vargraphic, nullptr), kHostUtf16Vargraphic);
  // Codes that belong to no host type, a negative one included, must give the unknown index and
  // not that of a neighbour.
  EXPECT_EQ(hostTypeIndex(2456, nullptr), kHostUnknown);
  EXPECT_EQ(hostTypeIndex(-4, nullptr), kHostUnknown);
  EXPECT_EQ(hostTypeIndex(500 + 4, nullptr), kHostUnknown);
  EXPECT_EQ(sqlTypeIndex(SQL_CHAR), 1u);
  EXPECT_EQ(sqlTypeIndex(-370), 23u);
  EXPECT_EQ(sqlTypeIndex(-360), 0u);  // DECFLOAT is not a bindable SQL type
  EXPECT_FALSE(isSupportedCType(SQL_C_DEFAULT));
  EXPECT_TRUE(isSupportedSqlType(SQL_TYPE_DATE));
}

// Rows with SQL_C_DEFAULT are decided by the host type, rows with -99 by the SQL type; any other C
// type comes back unchanged.
TEST(ConvDefaults, ColumnsAndSqlTypes) {
  struct Case {
    int32_t cType;
    int16_t sqlType;
    uint16_t hostType;
    uint16_t ccsid;
    int16_t precision, scale;
    // Changes some answers: GRAPHIC in CCSID 1200 is wide text with 1 and plain text with 0, while
    // DECIMAL(10,2) is NUMERIC with 0 and text with 1.
    uint8_t odbc3;
    // Bits that turn date and time types into text. The value 5 does so for DATE and TIMESTAMP but
    // not for TIME, which takes the 2.
    uint32_t bits;
    int xmlFlag;  // 1-based, 0 none
    // Separates the two FLOAT sizes: 4 bytes give SQL_C_FLOAT, 8 give SQL_C_DOUBLE.
    uint32_t hostLength;
    int16_t expect;
  };
  const Case cases[] = {
      {SQL_C_SLONG, 0, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_SLONG},  // not a default: unchanged
      {SQL_C_DEFAULT, 0, kHostTypeVarbinary, 65535, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeBinary, 65535, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {-99, SQL_BINARY, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_BINARY},
      {SQL_C_DEFAULT, 0, kHostTypeChar, 65535, 0, 0, 1, 0, 0, 0, SQL_C_BINARY},
      {SQL_C_DEFAULT, 0, kHostTypeChar, 37, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeGraphic, 1200, 0, 0, 1, 0, 0, 0, SQL_C_WCHAR},
      {SQL_C_DEFAULT, 0, kHostTypeGraphic, 1200, 0, 0, 0, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeGraphic, 835, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {-99, SQL_DECIMAL, 0, 0, 10, 2, 0, 0, 0, 0, SQL_C_NUMERIC},
      {-99, SQL_DECIMAL, 0, 0, 10, 2, 1, 0, 0, 0, SQL_C_CHAR},
      {-99, SQL_DECIMAL, 0, 0, 10, 0, 0, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeDate, 0, 0, 0, 1, 5, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeTime, 0, 0, 0, 1, 5, 0, 0, SQL_C_TYPE_TIME},
      {SQL_C_DEFAULT, 0, kHostTypeTimestamp, 0, 0, 0, 1, 5, 0, 0, SQL_C_CHAR},
      {-99, SQL_TYPE_TIME, 0, 0, 0, 0, 1, 2, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeFloat, 0, 0, 0, 1, 0, 0, 4, SQL_C_FLOAT},
      {SQL_C_DEFAULT, 0, kHostTypeFloat, 0, 0, 0, 1, 0, 0, 8, SQL_C_DOUBLE},
      {SQL_C_DEFAULT, 0, kHostTypeBigint, 0, 0, 0, 1, 0, 0, 0, SQL_C_SBIGINT},
      {SQL_C_DEFAULT, 0, kHostTypeBlobLocator, 0, 0, 0, 1, 0, 0, 0, SQL_C_BINARY},
      {SQL_C_DEFAULT, 0, kHostTypeDecfloat, 0, 0, 0, 1, 0, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeXml, 0, 0, 0, 1, 2, 0, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeXml, 0, 0, 0, 1, 0, 4, 0, SQL_C_WCHAR},
      {SQL_C_DEFAULT, 0, kHostTypeXml, 0, 0, 0, 0, 0, 4, 0, SQL_C_CHAR},
      {SQL_C_DEFAULT, 0, kHostTypeXmlLocator, 0, 0, 0, 1, 0, 7, 0, SQL_C_BINARY},
      {-99, SQL_WVARCHAR, 0, 0, 0, 0, 0, 0, 0, 0, SQL_C_CHAR},
      {-99, SQL_TINYINT, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_STINYINT},
      {-99, SQL_REAL, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_FLOAT},
      {-99, SQL_FLOAT, 0, 0, 0, 0, 1, 0, 0, 0, SQL_C_DOUBLE},
  };
  for (const Case& c : cases) {
    // A new record for each row, so an XML flag set by one row cannot reach the next.
    DESCRIPTOR_RECORD r;
    r.type = c.sqlType;
    r.hostType = c.hostType;
    r.ccsid = c.ccsid;
    r.precision = c.precision;
    r.scale = c.scale;
    r.hostLength = c.hostLength;
    if (c.xmlFlag) r.xmlFlags[c.xmlFlag - 1] = 1;
    EXPECT_EQ(defaultCTypeForColumn(c.cType, &r, c.odbc3, c.bits), c.expect)
        << c.cType << " " << c.sqlType << " " << c.hostType;
  }
  // This form takes no scale, so DECIMAL is text even where a scaled column would give NUMERIC.
  EXPECT_EQ(defaultCTypeForSqlType(SQL_DECIMAL, 0, 0), SQL_C_CHAR);
  EXPECT_EQ(defaultCTypeForSqlType(SQL_WCHAR, 1, 0), SQL_C_WCHAR);
  // 4 selects text for TIMESTAMP; the 3 below has other bits set and leaves it a structure.
  EXPECT_EQ(defaultCTypeForSqlType(SQL_TYPE_TIMESTAMP, 1, 4), SQL_C_CHAR);
  EXPECT_EQ(defaultCTypeForSqlType(SQL_TYPE_TIMESTAMP, 1, 3), SQL_C_TYPE_TIMESTAMP);
  // An unknown SQL type falls back to text.
  EXPECT_EQ(defaultCTypeForSqlType(-999, 1, 0), SQL_C_CHAR);
}

TEST(ConvPredicates, SizesAndDescriptions) {
  EXPECT_TRUE(isFixedSizeCType(SQL_C_NUMERIC));
  EXPECT_FALSE(isFixedSizeCType(SQL_C_BINARY));
  EXPECT_FALSE(isFixedSizeCType(SQL_C_DEFAULT));
  // Precision, scale and sign take one byte each and the magnitude 16, together 19.
  EXPECT_EQ(cTypeOctetSize(SQL_C_NUMERIC), 19u);
  // Six two-byte fields and a four-byte fraction.
  EXPECT_EQ(cTypeOctetSize(SQL_C_TYPE_TIMESTAMP), 16u);
  // A type of variable length reports the largest signed 32-bit value instead of a size.
  EXPECT_EQ(cTypeOctetSize(SQL_C_CHAR), 2147483647u);
  EXPECT_EQ(cTypeCharWidth(SQL_C_WCHAR), 2u);
  // Binary data has no character width, hence 0.
  EXPECT_EQ(cTypeCharWidth(SQL_C_BINARY), 0u);
  EXPECT_EQ(hostTypeForCType(SQL_C_BIT), kHostTypeSmallint);
  EXPECT_EQ(hostTypeForCType(SQL_C_WCHAR), kHostTypeGraphic);
  EXPECT_EQ(hostTypeForCType(SQL_C_NUMERIC), kHostTypeNumeric);
  EXPECT_EQ(hostTypeForCType(SQL_C_BINARY), kHostTypeChar);
  EXPECT_EQ(sqlTypeForCType(SQL_C_FLOAT), SQL_REAL);
  EXPECT_EQ(sqlTypeForCType(SQL_C_UTINYINT), SQL_TINYINT);
  EXPECT_EQ(sqlTypeForCType(SQL_C_DEFAULT), SQL_CHAR);
  DESCRIPTOR_RECORD r;
  EXPECT_FALSE(isXmlColumn(&r));
  // One flag is enough to make the column XML, whichever host type the record has.
  r.xmlFlags[5] = 1;
  EXPECT_TRUE(isXmlColumn(&r));
  // 13488 counts as UTF-16 although it is not 1200.
  r.ccsid = 13488;
  EXPECT_TRUE(isUtf16Ccsid(&r));
  r.ccsid = 1208;
  EXPECT_TRUE(isUtf8Ccsid(&r));
}

}  // namespace

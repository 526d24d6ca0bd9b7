// The SQL and C type facts: indexes, defaults, sizes and predicates.
#include "convert/convtypes.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <array>

#include "core/descinfo.h"

namespace {

// ODBC codes beside those of the headers.
constexpr int32_t kSqlCDefault = 99;
// Both codes ask for a default type, but they are resolved differently: 99 by the host type of the
// column, -99 by its SQL type (see defaultCTypeForColumn).
constexpr int32_t kSqlArdType = -99;
constexpr int32_t kSqlXml = -370;

}  // namespace

// ---------------------------------------------------------------------------
// Index maps, defaults and predicates
// ---------------------------------------------------------------------------

int32_t cTypeIndex(int32_t cType) {
  // The match is exact. The placeholders 99 and -99 and the ODBC 2 date and time codes have no
  // case and give kCUnknown, so a default type has to be resolved before its index is taken.
  switch (cType) {
    case SQL_C_CHAR:
      return kCChar;
    case SQL_C_WCHAR:
      return kCWChar;
    case SQL_C_BIT:
      return kCBit;
    case SQL_C_NUMERIC:
      return kCNumeric;
    case SQL_C_STINYINT:
      return kCSTinyInt;
    case SQL_C_UTINYINT:
      return kCUTinyInt;
    case SQL_C_TINYINT:
      return kCTinyInt;
    case SQL_C_SSHORT:
      return kCSShort;
    case SQL_C_USHORT:
      return kCUShort;
    case SQL_C_SHORT:
      return kCShort;
    case SQL_C_SLONG:
      return kCSLong;
    case SQL_C_ULONG:
      return kCULong;
    case SQL_C_LONG:
      return kCLong;
    case SQL_C_SBIGINT:
      return kCSBigInt;
    case SQL_C_UBIGINT:
      return kCUBigInt;
    case SQL_C_FLOAT:
      return kCFloat;
    case SQL_C_DOUBLE:
      return kCDouble;
    case SQL_C_BINARY:
      return kCBinary;
    case SQL_C_TYPE_DATE:
      return kCDate;
    case SQL_C_TYPE_TIME:
      return kCTime;
    case SQL_C_TYPE_TIMESTAMP:
      return kCTimestamp;
    default:
      return kCUnknown;
  }
}

namespace {

// code / 4 -> host index.
constexpr int32_t kHostCodeSlots = kHostTypeXmlLocator / 4 + 1;
// Slots that no entry names keep the zero of the initializer, which is kHostUnknown, so gaps
// between the codes need no marker of their own.
constexpr std::array<int8_t, kHostCodeSlots> buildHostIndexByCode() {
  std::array<int8_t, kHostCodeSlots> t{};
  struct Entry {
    uint16_t code;
    int32_t index;
  };
  const Entry entries[] = {
      {kHostTypeChar, kHostChar},
      {kHostTypeVarchar, kHostVarchar},
      {kHostTypeLongVarchar, kHostLongVarchar},
      {kHostTypeGraphic, kHostGraphic},
      {kHostTypeVargraphic, kHostVargraphic},
      {kHostTypeLongVargraphic, kHostLongVargraphic},
      {kHostTypeSmallint, kHostSmallint},
      {kHostTypeInteger, kHostInteger},
      {kHostTypeBigint, kHostBigint},
      {kHostTypeDecimal, kHostDecimal},
      {kHostTypeNumeric, kHostNumeric},
      {kHostTypeFloat, kHostFloat},
      {kHostTypeBlob, kHostBlob},
      {kHostTypeBlobLocator, kHostBlobLocator},
      {kHostTypeClob, kHostClob},
      {kHostTypeClobLocator, kHostClobLocator},
      {kHostTypeDbclob, kHostDbclob},
      {kHostTypeDbclobLocator, kHostDbclobLocator},
      {kHostTypeDate, kHostDate},
      {kHostTypeTime, kHostTime},
      {kHostTypeTimestamp, kHostTimestamp},
      {kHostTypeDatalink, kHostDatalink},
      {kHostTypeRowid, kHostRowid},
      {kHostTypeBinary, kHostBinary},
      {kHostTypeVarbinary, kHostVarbinary},
      {kHostTypeUtf16Vargraphic, kHostUtf16Vargraphic},
      {kHostTypeDecfloat, kHostDecfloat},
      {kHostTypeXml, kHostXml},
      {kHostTypeXmlLocator, kHostXmlLocator},
  };
  // The listed codes are distinct multiples of 4, so no two share a slot: 452 fills slot 113 and
  // 496 slot 124. The largest index is 31, which fits an int8_t.
  for (const Entry& e : entries) t[e.code / 4] = static_cast<int8_t>(e.index);
  return t;
}
constexpr auto kHostIndexByCode = buildHostIndexByCode();

}  // namespace

// Turns a host type into its matrix index, through the table and then by the scale of the record.
// The record may be null; the integer types then give their unscaled index.
int32_t hostTypeIndex(int32_t hostType, const DESCRIPTOR_RECORD* hostRecord) {
  // Host types are multiples of 4 (plus 1 when nullable): a code between
  // two of them names none.
  if (hostType & 2) return kHostUnknown;
  // The division drops the nullable bit, so 496 and 497 both give slot 124.
  int32_t slot = hostType / 4;
  // Negative codes and codes past the last slot (613, for 2452) must be turned away here, before
  // they index the array.
  if (slot < 0 || slot >= kHostCodeSlots) return kHostUnknown;
  int32_t index = kHostIndexByCode[static_cast<size_t>(slot)];
  // Integers with a scale have matrix rows of their own: an INTEGER with scale 2 gives 10 instead
  // of 9. For the other types the scale plays no part.
  if (hostRecord && hostRecord->scale != 0) {
    if (index == kHostSmallint) return kHostScaledSmallint;
    if (index == kHostInteger) return kHostScaledInteger;
  }
  return index;
}

// Answers the position in the list counted from 1, so that 0 stays free for an unsupported type:
// SQL_CHAR gives 1 and the XML type 23. A type inserted in the middle shifts the index of those
// after it.
uint32_t sqlTypeIndex(int32_t sqlType) {
  static constexpr int32_t kSupported[] = {SQL_CHAR,      SQL_VARCHAR,     SQL_LONGVARCHAR,   SQL_WCHAR,
                                           SQL_WVARCHAR,  SQL_WLONGVARCHAR, SQL_DECIMAL,      SQL_NUMERIC,
                                           SQL_BIT,       SQL_TINYINT,     SQL_SMALLINT,      SQL_INTEGER,
                                           SQL_BIGINT,    SQL_REAL,        SQL_FLOAT,         SQL_DOUBLE,
                                           SQL_BINARY,    SQL_VARBINARY,   SQL_LONGVARBINARY, SQL_TYPE_DATE,
                                           SQL_TYPE_TIME, SQL_TYPE_TIMESTAMP, kSqlXml};
  for (uint32_t i = 0; i < sizeof kSupported / sizeof kSupported[0]; ++i) {
    if (kSupported[i] == sqlType) return i + 1;
  }
  return 0;
}

namespace {

// Each kind has its own bit that turns its default into text: 1 for dates, 2 for times, 4 for
// timestamps. With bits 5, dates and timestamps come as characters while times keep their
// structure.
int16_t dateTimeDefault(int32_t kind, uint32_t bits) {
  switch (kind) {
    case SQL_TYPE_DATE:
      return (bits & 1) ? SQL_C_CHAR : SQL_C_TYPE_DATE;
    case SQL_TYPE_TIME:
      return (bits & 2) ? SQL_C_CHAR : SQL_C_TYPE_TIME;
    default:
      return (bits & 4) ? SQL_C_CHAR : SQL_C_TYPE_TIMESTAMP;
  }
}

// The rules both resolutions share; answers 0 for a type they leave to the
// caller.
int16_t defaultForSqlTypeCommon(int32_t sqlType, uint8_t odbc3, uint32_t bits) {
  // No C type code answered here is 0, so callers can test the result as a condition. The
  // character types, decimals and XML go to the default case, because their answer may need more
  // than the SQL type.
  switch (sqlType) {
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
      return odbc3 ? SQL_C_WCHAR : SQL_C_CHAR;
    case SQL_BIT:
      return SQL_C_BIT;
    case SQL_TINYINT:
      return SQL_C_STINYINT;
    case SQL_BIGINT:
      return SQL_C_SBIGINT;
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return SQL_C_BINARY;
    case SQL_INTEGER:
      return SQL_C_SLONG;
    case SQL_SMALLINT:
      return SQL_C_SSHORT;
    case SQL_FLOAT:
    case SQL_DOUBLE:
      return SQL_C_DOUBLE;
    case SQL_REAL:
      return SQL_C_FLOAT;
    // The ODBC 2 code and the ODBC 3 code of each date or time type lead to the same default.
    case SQL_DATE:
    case SQL_TYPE_DATE:
      return dateTimeDefault(SQL_TYPE_DATE, bits);
    case SQL_TIME:
    case SQL_TYPE_TIME:
      return dateTimeDefault(SQL_TYPE_TIME, bits);
    case SQL_TIMESTAMP:
    case SQL_TYPE_TIMESTAMP:
      return dateTimeDefault(SQL_TYPE_TIMESTAMP, bits);
    default:
      return 0;
  }
}

// Both resolution of graphic columns and isUtf16Ccsid rest on this test, so a CCSID added here
// changes default C types as well.
bool isUtf16(uint16_t ccsid) { return ccsid == 13488 || ccsid == 1200; }

}  // namespace

// Resolves the two placeholders by separate routes: -99 goes by the SQL type in column->type, 99
// by column->hostType. The same column can therefore get different answers from the two.
int16_t defaultCTypeForColumn(int32_t cType, const DESCRIPTOR_RECORD* column, uint8_t odbc3, uint32_t bits) {
  // An explicit type returns before the column is touched; only the placeholders need a column
  // that is not null.
  if (cType != kSqlCDefault && cType != kSqlArdType) return static_cast<int16_t>(cType);
  if (cType == kSqlArdType) {
    int32_t sqlType = column->type;
    if (int16_t c = defaultForSqlTypeCommon(sqlType, odbc3, bits)) return c;
    switch (sqlType) {
      case SQL_CHAR:
      case SQL_VARCHAR:
      case SQL_LONGVARCHAR:
        // Character data with CCSID 65535 is handed over as bytes, with no character conversion
        // implied by the type.
        return column->ccsid == 65535 ? SQL_C_BINARY : SQL_C_CHAR;
      case SQL_DECIMAL:
        // Only an ODBC 2 application gets the numeric structure, and only with a scale:
        // DECIMAL(9,2) gives SQL_C_NUMERIC, DECIMAL(9,0) gives SQL_C_CHAR.
        return (column->precision != 0 && column->scale != 0 && !odbc3) ? SQL_C_NUMERIC : SQL_C_CHAR;
      default:
        return SQL_C_CHAR;
    }
  }
  // Clearing the low bit folds the nullable code into the plain one, so 497 is handled as 496.
  switch (column->hostType & ~1) {
    case kHostTypeBigint:
      return SQL_C_SBIGINT;
    case kHostTypeBlob:
    case kHostTypeRowid:
    case kHostTypeBlobLocator:
      return SQL_C_BINARY;
    case kHostTypeChar:
    case kHostTypeVarchar:
    case kHostTypeLongVarchar:
    case kHostTypeClob:
    case kHostTypeClobLocator:
      return column->ccsid == 65535 ? SQL_C_BINARY : SQL_C_CHAR;
    case kHostTypeInteger:
      return SQL_C_SLONG;
    case kHostTypeSmallint:
      return SQL_C_SSHORT;
    case kHostTypeFloat:
      // FLOAT is one host type for both precisions; the length of 4 bytes tells the single one
      // apart.
      return column->hostLength == 4 ? SQL_C_FLOAT : SQL_C_DOUBLE;
    case kHostTypeDate:
      return dateTimeDefault(SQL_TYPE_DATE, bits);
    case kHostTypeTime:
      return dateTimeDefault(SQL_TYPE_TIME, bits);
    case kHostTypeTimestamp:
      return dateTimeDefault(SQL_TYPE_TIMESTAMP, bits);
    case kHostTypeGraphic:
    case kHostTypeVargraphic:
    case kHostTypeLongVargraphic:
    case kHostTypeDbclob:
    case kHostTypeDbclobLocator:
    case kHostTypeUtf16Vargraphic:
      // Wide characters need both a UTF-16 CCSID and an ODBC 3 application; otherwise graphic data
      // comes as SQL_C_CHAR.
      return isUtf16(column->ccsid) && odbc3 ? SQL_C_WCHAR : SQL_C_CHAR;
    case kHostTypeXml:
    case kHostTypeXmlLocator: {
      // Flags 2, 4, 6, 8 (double-byte and wide) and 3, 7 (binary), counted
      // from 1 in record order.
      const uint8_t* f = column->xmlFlags;
      // The wide flags are tested first and win over the binary ones. For an ODBC 2 application
      // they choose nothing, and the binary flags still decide between bytes and characters.
      if ((f[1] || f[3] || f[5] || f[7]) && odbc3) return SQL_C_WCHAR;
      if (f[2] || f[6]) return SQL_C_BINARY;
      return SQL_C_CHAR;
    }
    default:
      return SQL_C_CHAR;
  }
}

// With no column at hand there is no CCSID or scale to look at, so character types, decimals and
// unknown types all give SQL_C_CHAR.
int16_t defaultCTypeForSqlType(int32_t sqlType, uint8_t odbc3, uint32_t bits) {
  if (int16_t c = defaultForSqlTypeCommon(sqlType, odbc3, bits)) return c;
  return SQL_C_CHAR;
}

bool isCharacterOrBinarySqlType(int32_t sqlType) {
  switch (sqlType) {
    case SQL_CHAR:
    case SQL_VARCHAR:
    case SQL_LONGVARCHAR:
    case SQL_WCHAR:
    case SQL_WVARCHAR:
    case SQL_WLONGVARCHAR:
    case SQL_BINARY:
    case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return true;
    default:
      return false;
  }
}

// An unknown code answers false like the varying types, and so do the unresolved placeholders 99
// and -99. A false result therefore does not prove that the type is supported.
bool isFixedSizeCType(int32_t cType) {
  switch (cTypeIndex(cType)) {
    case kCUnknown:
    case kCChar:
    case kCWChar:
    case kCBinary:
      return false;
    default:
      return true;
  }
}

uint64_t cTypeOctetSize(int32_t cType) {
  switch (cTypeIndex(cType)) {
    case kCBit:
    case kCSTinyInt:
    case kCUTinyInt:
    case kCTinyInt:
      return 1;
    // The packed size of SQL_NUMERIC_STRUCT: precision, scale and sign take one byte each, the
    // value 16.
    case kCNumeric:
      return 19;
    case kCSShort:
    case kCUShort:
    case kCShort:
      return 2;
    case kCSLong:
    case kCULong:
    case kCLong:
    case kCFloat:
      return 4;
    case kCSBigInt:
    case kCUBigInt:
    case kCDouble:
      return 8;
    // Three 16-bit fields each. The timestamp below has six of them and a 32-bit fraction, 12 + 4
    // = 16.
    case kCDate:
    case kCTime:
      return 6;
    case kCTimestamp:
      return 16;
    // Unknown types share this limit with the character and binary types, so callers that must
    // tell them apart need isSupportedCType.
    default:
      return 2147483647;
  }
}

uint64_t cTypeCharWidth(int32_t cType) {
  if (cType == SQL_C_WCHAR) return 2;
  if (cType == SQL_C_CHAR) return 1;
  return 0;
}

// The answers are the even codes, the forms that are not nullable. One-byte integers and bits
// widen to SMALLINT, since the host types have no smaller integer.
uint16_t hostTypeForCType(int32_t cType) {
  switch (cTypeIndex(cType)) {
    case kCBit:
    case kCSTinyInt:
    case kCUTinyInt:
    case kCTinyInt:
    case kCSShort:
    case kCUShort:
    case kCShort:
      return kHostTypeSmallint;
    case kCSBigInt:
    case kCUBigInt:
      return kHostTypeBigint;
    case kCSLong:
    case kCULong:
    case kCLong:
      return kHostTypeInteger;
    case kCWChar:
      return kHostTypeGraphic;
    case kCNumeric:
      return kHostTypeNumeric;
    case kCFloat:
    case kCDouble:
      return kHostTypeFloat;
    case kCDate:
      return kHostTypeDate;
    case kCTime:
      return kHostTypeTime;
    case kCTimestamp:
      return kHostTypeTimestamp;
    // Binary ends up here together with character and unknown types, unlike in sqlTypeForCType,
    // where it has its own SQL type.
    default:
      return kHostTypeChar;
  }
}

// Signed, unsigned and unspecified forms of an integer share one SQL type, so the sign is lost:
// the way back through defaultCTypeForSqlType gives the signed form.
int16_t sqlTypeForCType(int32_t cType) {
  switch (cTypeIndex(cType)) {
    case kCSTinyInt:
    case kCUTinyInt:
    case kCTinyInt:
      return SQL_TINYINT;
    case kCSBigInt:
    case kCUBigInt:
      return SQL_BIGINT;
    case kCSLong:
    case kCULong:
    case kCLong:
      return SQL_INTEGER;
    case kCSShort:
    case kCUShort:
    case kCShort:
      return SQL_SMALLINT;
    case kCWChar:
      return SQL_WCHAR;
    case kCBit:
      return SQL_BIT;
    case kCBinary:
      return SQL_BINARY;
    case kCNumeric:
      return SQL_NUMERIC;
    case kCFloat:
      return SQL_REAL;
    case kCDouble:
      return SQL_DOUBLE;
    case kCDate:
      return SQL_TYPE_DATE;
    case kCTime:
      return SQL_TYPE_TIME;
    case kCTimestamp:
      return SQL_TYPE_TIMESTAMP;
    default:
      return SQL_CHAR;
  }
}

// A column can be XML without an XML host type: a single flag that is set in xmlFlags is enough,
// whatever hostType says.
bool isXmlColumn(const DESCRIPTOR_RECORD* record) {
  uint16_t t = record->hostType & ~1;
  if (t == kHostTypeXml || t == kHostTypeXmlLocator) return true;
  for (uint8_t f : record->xmlFlags) {
    if (f) return true;
  }
  return false;
}

bool isUtf16Ccsid(const DESCRIPTOR_RECORD* record) { return isUtf16(record->ccsid); }
bool isUtf8Ccsid(const DESCRIPTOR_RECORD* record) { return record->ccsid == 1208; }

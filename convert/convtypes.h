// The SQL and C type facts of conversion: the host SQL types, the indexes
// of C and host types in the matrices, the default C types, the sizes and
// widths of C types and the type predicates. Descriptors, column and
// parameter descriptions and type information use them without the
// routines.
#pragma once

#include <cstddef>
#include <cstdint>

struct DESCRIPTOR_RECORD;

// Host SQL types (even codes; an odd code is the nullable form).
enum HostSqlType : uint16_t {
  kHostTypeUtf16Vargraphic = 100,  // UTF-16 VARGRAPHIC whose 2-byte length counts bytes
  kHostTypeDate = 384,
  kHostTypeTime = 388,
  kHostTypeTimestamp = 392,
  kHostTypeDatalink = 396,
  kHostTypeBlob = 404,
  kHostTypeClob = 408,
  kHostTypeDbclob = 412,
  kHostTypeVarchar = 448,
  kHostTypeChar = 452,
  kHostTypeLongVarchar = 456,
  kHostTypeVargraphic = 464,
  kHostTypeGraphic = 468,
  kHostTypeLongVargraphic = 472,
  kHostTypeFloat = 480,
  kHostTypeDecimal = 484,
  kHostTypeNumeric = 488,
  kHostTypeBigint = 492,
  kHostTypeInteger = 496,
  kHostTypeSmallint = 500,
  kHostTypeRowid = 904,
  kHostTypeVarbinary = 908,
  kHostTypeBinary = 912,
  kHostTypeBlobLocator = 960,
  kHostTypeClobLocator = 964,
  kHostTypeDbclobLocator = 968,
  kHostTypeXml = 988,
  kHostTypeDecfloat = 996,
  kHostTypeXmlLocator = 2452,
};

// CONV_C_INDEX: the row of a C type in the matrices.
enum ConvCIndex : int32_t {
  kCUnknown = 0,
  kCChar,
  kCWChar,
  kCBit,
  kCNumeric,
  kCSTinyInt,
  kCUTinyInt,
  kCTinyInt,
  kCSShort,
  kCUShort,
  kCShort,
  kCSLong,
  kCULong,
  kCLong,
  kCSBigInt,
  kCUBigInt,
  kCFloat,
  kCDouble,
  kCBinary,
  kCDate,
  kCTime,
  kCTimestamp,
  kConvCIndexCount
};

// CONV_HOST_INDEX: the row of a host type in the matrices.
enum ConvHostIndex : int32_t {
  kHostUnknown = 0,
  kHostChar,
  kHostVarchar,
  kHostLongVarchar,
  kHostGraphic,
  kHostVargraphic,
  kHostLongVargraphic,
  kHostSmallint,
  kHostScaledSmallint,
  kHostInteger,
  kHostScaledInteger,
  kHostBigint,
  kHostDecimal,
  kHostNumeric,
  kHostFloat,
  kHostBlob,
  kHostBlobLocator,
  kHostClob,
  kHostClobLocator,
  kHostDbclob,
  kHostDbclobLocator,
  kHostDate,
  kHostTime,
  kHostTimestamp,
  kHostDatalink,
  kHostRowid,
  kHostBinary,
  kHostVarbinary,
  kHostUtf16Vargraphic,
  kHostDecfloat,
  kHostXml,
  kHostXmlLocator,
  kConvHostIndexCount
};

// Index maps and predicates.
int32_t cTypeIndex(int32_t cType);
int32_t hostTypeIndex(int32_t hostType, const DESCRIPTOR_RECORD* hostRecord);
uint32_t sqlTypeIndex(int32_t sqlType);
inline bool isSupportedCType(int32_t cType) { return cTypeIndex(cType) != 0; }
inline bool isSupportedSqlType(int32_t sqlType) { return sqlTypeIndex(sqlType) != 0; }

// SQL_C_DEFAULT (99) and SQL_ARD_TYPE (-99) resolved for a column; other
// C types come back unchanged. odbc3 is the statement list's flag,
// dateTimeBits the connection's ConvertDateTimeToChar.
int16_t defaultCTypeForColumn(int32_t cType, const DESCRIPTOR_RECORD* column, uint8_t odbc3, uint32_t dateTimeBits);
int16_t defaultCTypeForSqlType(int32_t sqlType, uint8_t odbc3, uint32_t dateTimeBits);

bool isFixedSizeCType(int32_t cType);
// The character and binary SQL types, narrow and wide: the types whose
// values a maximum length cuts.
bool isCharacterOrBinarySqlType(int32_t sqlType);
uint64_t cTypeOctetSize(int32_t cType);  // 2147483647 for the varying types
uint64_t cTypeCharWidth(int32_t cType);  // 2 WCHAR, 1 CHAR, else 0
uint16_t hostTypeForCType(int32_t cType);
int16_t sqlTypeForCType(int32_t cType);
bool isXmlColumn(const DESCRIPTOR_RECORD* record);
bool isUtf16Ccsid(const DESCRIPTOR_RECORD* record);
bool isUtf8Ccsid(const DESCRIPTOR_RECORD* record);

// --- Data-type attributes of an implementation record ---------------------------

class OutputSlot;
struct ERROR_LIST;

// SQL_DESC_CASE_SENSITIVE (a 32-bit value), SQL_DESC_SEARCHABLE (16-bit),
// SQL_DESC_TYPE_NAME and SQL_DESC_LOCAL_TYPE_NAME, SQL_DESC_LITERAL_PREFIX
// and SQL_DESC_LITERAL_SUFFIX of a host record, from the host type table
// keyed by its host type and CCSID (`reportDataTypes` bit 2 names UTF-8
// character columns apart). Texts go through `out` into *length bytes of
// buffer (on entry the buffer's size; on return the text's full length),
// on whole UTF-16 units, a cut posting the warning 30002. Answers 0, or
// 30030 (posted) for a host type the table does not hold.
uint32_t getTypeAttribute(const DESCRIPTOR_RECORD& record, int32_t field, OutputSlot& out, uint64_t* length,
                          uint32_t reportDataTypes, ERROR_LIST* list);

// Host type names: the catalog server names a column's type with a short
// EBCDIC text (CHARACTER VARYING, DECIMAL, ...) beside its CCSID, length
// and precision; one table turns that name into the ODBC type name and the
// attributes the catalog results report.
#pragma once

#include <cstdint>
#include <string_view>

struct HOST_TYPE_NAME_ROW {
  const char* hostName;        // the host's name in ASCII, its first 13 characters (null: reached by the rules only)
  const char16_t* typeName;    // TYPE_NAME
  int16_t sqlType;             // the ODBC 3 concise type; 0 where the row leaves it open
  uint32_t columnSize;         // of fixed-size types, else 0
  uint32_t bufferLength;       // of fixed-size types, else 0
  uint32_t decimalDigits;
  uint32_t radix;              // 10 for numbers, else 0
  int16_t datetimeSub;         // 1 DATE, 2 TIME, 3 TIMESTAMP
  uint32_t bytesPerCharacter;  // 2 for graphic and UTF-16 types
};

// Rows with a meaning of their own.
enum : int {
  kTypeRowChar = 0,
  kTypeRowVarchar = 2,
  kTypeRowBinary = 8,
  kTypeRowVarbinary = 9,
  kTypeRowClob = 11,
  kTypeRowBlob = 16,
  kTypeRowBinaryLarge = 17,
  kTypeRowFloat = 25,
  kTypeRowReal = 26,
  kTypeRowDouble = 27,
  kTypeRowDecfloat = 37,
  kTypeRowUnknown = 39,
  kTypeRowCharForBitData = 40,
  kTypeRowVarcharForBitData = 41,
  kTypeRowCount = 51,
};

const HOST_TYPE_NAME_ROW& hostTypeNameRow(int row);

// The row that describes a column of host type name `name` (EBCDIC CCSID
// 37, at most its first 13 bytes compared), CCSID `ccsid` and precision
// `precision`, and the ODBC type name to report in *typeName (the row's,
// or for FLOAT the name its precision gives). `level53`: the host level is
// 53 or more.
int odbcMapHostTypeName(const uint8_t* name, uint64_t bytes, uint16_t ccsid, uint32_t precision,
                        uint16_t forceTranslation, bool level53, uint32_t reportDataTypes,
                        std::u16string_view* typeName);

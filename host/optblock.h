// The numeric connection options of a connection, at the places the
// connection keyword table names.
#pragma once

#include <cstdint>

struct CONNECT_OPTION_BLOCK {
  uint32_t debug = 0;          // Debug: bit 0x20 turns scrolling cursors off
  uint32_t queryTimeout = 0;   // QueryTimeout: 0 refuses SQL_ATTR_QUERY_TIMEOUT
  uint32_t vexSqlStates = 0;   // VEXSQLStates: report the host's own SQLSTATEs
  uint32_t cursorSensitivity = 0;

  // Options of data conversion.
  uint16_t allowUnsupportedChar = 0;     // AllowUnsupportedChar: substituted characters are no error
  uint16_t dbcsNoTruncErr = 0;           // DBCSNoTruncErr: a parameter cut by its converter is no error
  uint16_t dateFormat = 5;               // DateFormat: 0 JUL .. 7 JIS
  uint16_t dateSeparator = 1;            // DateSeparator: 0 "/", 1 "-", 2 ".", 3 ",", 4 blank
  uint16_t timeFormat = 0;               // TimeFormat: 0 HMS, 1 USA, 2 ISO, 3 EUR, 4 JIS
  uint16_t timeSeparator = 0;            // TimeSeparator: 0 ":", 1 ".", 2 ",", 3 blank
  uint16_t timestampFormat = 0;          // TimestampFormat: 0 ODBC text, 1 the host's form
  uint16_t decimal = 0;                  // Decimal: 0 ".", 1 ","
  uint16_t decFloatRoundMode = 0;        // DecFloatRoundMode: 0 to 6
  uint16_t mapDecimalFloatDescribe = 1;  // MapDecimalFloatDescribe: 1 to 4
  uint32_t convertDateTimeToChar = 0;    // ConvertDateTimeToChar: bits 1 DATE, 2 TIME, 4 TIMESTAMP
};

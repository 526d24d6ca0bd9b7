// The numeric connection options of a connection, at the places the
// connection keyword table names.
#pragma once

#include <cstdint>

struct CONNECT_OPTION_BLOCK {
  uint32_t debug = 0;          // Debug: bit 0x20 turns scrolling cursors off
  uint32_t queryTimeout = 0;   // QueryTimeout: 0 refuses SQL_ATTR_QUERY_TIMEOUT
  uint32_t vexSqlStates = 0;   // VEXSQLStates: report the host's own SQLSTATEs
  uint32_t cursorSensitivity = 0;
  uint32_t connectionType = 0;  // ConnectionType: 0 read/write
  uint32_t naming = 0;          // Naming: 0 SQL naming (.), 1 system naming (/)
  uint32_t delimitNames = 0;    // DelimitNames
};

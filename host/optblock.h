// The numeric connection options of a connection, at the places the
// connection keyword table names (each row of connectKeywordTable points at
// its member here). Every member is named after its data source value in
// lowerCamelCase and is as wide as its row's kind: 16-bit options are u16,
// 32-bit options u32. All are 0 until a connect copies the validated
// options in, except queryTimeout, which the connection's constructor sets
// to 1.
#pragma once

#include <cstdint>

struct CONNECT_OPTION_BLOCK {
  // 16-bit options.
  uint16_t allowDataCompression = 0;
  uint16_t allowUnsupportedChar = 0;
  uint16_t blockFetch = 0;
  uint16_t blockSizeKb = 0;
  uint16_t commitMode = 0;
  uint16_t concurrency = 0;
  uint16_t connectionType = 0;
  uint16_t convertLiterals = 0;
  uint16_t dbcsNoTruncErr = 0;
  uint16_t dateFormat = 5;
  uint16_t dateSeparator = 1;
  uint16_t timestampFormat = 0;  // filled by TSFT and by TST
  uint16_t decimal = 0;
  uint16_t extendedType = 0;
  uint16_t forceTranslation = 0;
  uint16_t lazyClose = 0;
  uint16_t libraryView = 0;
  uint16_t naming = 0;  // 1: system naming
  uint16_t noAdoptAuthority = 0;
  uint16_t odbcRemarks = 0;
  uint16_t preFetch = 0;
  uint16_t queryTimeout = 0;  // 0 refuses SQL_ATTR_QUERY_TIMEOUT
  uint16_t allowProcCalls = 0;
  uint16_t ssl = 0;
  uint16_t searchPattern = 0;
  uint16_t signon = 0;
  uint16_t sortWeight = 0;
  uint16_t timeFormat = 0;
  uint16_t timeSeparator = 0;
  uint16_t extendedDynamic = 0;
  uint16_t unicodeSql = 0;
  uint16_t trueAutoCommit = 0;
  uint16_t vexSqlStates = 0;  // report the host's own SQLSTATEs
  uint16_t graphic = 0;
  uint16_t extendedColInfo = 0;
  uint16_t queryOptimizeGoal = 0;
  uint16_t cursorSensitivity = 0;
  uint16_t delimitNames = 0;
  uint16_t hexParserOpt = 0;
  uint16_t xaLooselyCoupledSupport = 0;
  uint16_t decFloatRoundMode = 0;
  uint16_t mapDecimalFloatDescribe = 1;
  uint16_t maximumDecimalPrecision = 0;
  uint16_t maximumDecimalScale = 0;
  uint16_t minimumDivideScale = 0;
  uint16_t xmlCurrentImplicitParse = 0;

  // 32-bit options.
  uint32_t xaTransactionTimeout = 0;
  uint32_t xaLockTimeout = 0;
  uint32_t trace = 0;
  uint32_t debug = 0;  // bit 0x20 turns scrolling cursors off
  uint32_t convertDateTimeToChar = 0;
  uint32_t reportDataTypes = 0;
  uint32_t catalogOptions = 0;
  uint32_t maxFieldLength = 0;  // kilobytes
  uint32_t ccsid = 0;
  uint32_t decfloatErrorOption = 0;
  uint32_t concurrentAccessResolution = 0;
  uint32_t xmlDeclarationFormat = 0;
};

// What the handle core calls of catalog and metadata. Each answers 0 or the
// number it posted. Bodies come with the catalog subsystem.
#pragma once

#include <cstdint>

struct CONNECT_INFO;
struct STATEMENT_INFO;

// One catalog-function argument prepared for the host.
struct CATALOG_ARG {
  uint32_t flags = 0;  // wildcards, escapes, LIKE search, match-all
  uint64_t length = 0;
  uint64_t capacity = 0;
  char* text = nullptr;  // in the host form
};

// A static column of the fixed catalog result tables.
struct RESULT_COLUMN_DEF {
  const char16_t* name;
  uint32_t nameBytes;
  uint32_t sqlType;
  uint32_t columnSize;
  uint16_t scale;
  uint16_t precision;
  uint32_t octetLength;
  uint32_t displaySize;
  uint32_t nullable;
  uint32_t hostType;
  uint32_t hostLength;
  uint32_t reserved;
};

uint32_t getInfo(CONNECT_INFO* connection, uint16_t infoType, void* value, int16_t bufferLength, int16_t* lengthOut);
uint32_t getTypeInfo(STATEMENT_INFO* statement, int16_t dataType);
uint32_t prepareCatalogArg(STATEMENT_INFO* statement, uint32_t functionId, uint32_t argIndex, const char16_t* text,
                           uint64_t* charCount, CATALOG_ARG* out, uint8_t escape);
uint32_t setEmptyResultSet(STATEMENT_INFO* statement, uint16_t resultKind, const RESULT_COLUMN_DEF* columns,
                           uint32_t columnCount);

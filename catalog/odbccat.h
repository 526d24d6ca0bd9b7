// Catalog and metadata: what the entry points call (each answers 0 or the
// number it posted) and the records the catalog functions will share.
#pragma once

#include <cstdint>

struct CONNECT_INFO;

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

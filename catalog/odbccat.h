// Catalog and metadata: what the entry points call (each answers 0 or the
// number it posted) and the records the catalog functions will share (the
// rows of their fixed result tables, RESULT_COLUMN_DEF, stand with the
// descriptor records in core/descinfo.h).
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

uint32_t getInfo(CONNECT_INFO* connection, uint16_t infoType, void* value, int16_t bufferLength, int16_t* lengthOut);

#include "dtc/odbcmts.h"

#include "core/trace.h"

mtsinfo::mtsinfo() { TRACE_DETAIL("mts.mtsinfo ctor"); }

mtsinfo::~mtsinfo() {
  TRACE_DETAIL("mts.mtsinfo dtor");
  Cleanup();
}

uint32_t mtsinfo::Cleanup() {
  enlisted = 0;
  transaction = nullptr;
  mapper = nullptr;
  return 0;
}

// Descriptor records.
#pragma once

#include <cstdint>

struct DESCRIPTOR_INFO;

// One column or parameter of a descriptor.
struct DESCRIPTOR_RECORD {
  int16_t type = 0;
  int16_t conciseType = 0;
  uint16_t hostType = 0;
  uint32_t hostLength = 0;
  uint16_t precision = 0;
  uint16_t scale = 0;
  uint16_t ccsid = 0;
};

// Deletes every record with what it owns and leaves the array empty.
void releaseRecords(DESCRIPTOR_INFO* descriptor);

// The driver's door to zelcore's DECFLOAT conversion. Every DECFLOAT value
// of the driver goes through decfloatService(); tests put a scripted
// service in its place to reach each answer on demand.
#pragma once

#include <cstdint>

#include "platform/zelcore_decfloat.h"

class DecfloatService {
 public:
  virtual ~DecfloatService() = default;
  virtual uint32_t convert(uint32_t sourceKind, uint32_t targetKind, uint64_t sourceLength, uint64_t targetLength,
                           const void* source, void* target, uint64_t* returnedLength, int32_t roundingMode,
                           uint16_t decimalSeparator, uint16_t scale);
};

DecfloatService& decfloatService();
// Replaces the service (null restores zelcore's); for tests.
void setDecfloatService(DecfloatService* service);

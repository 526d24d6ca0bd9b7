/*
 * Passes DECFLOAT conversions to zelcore through a replaceable service, held in one atomic pointer
 * that starts at the built-in object.
 */
#include "platform/decfloat.h"

#include <atomic>

uint32_t DecfloatService::convert(uint32_t sourceKind, uint32_t targetKind, uint64_t sourceLength,
                                  uint64_t targetLength, const void* source, void* target, uint64_t* returnedLength,
                                  int32_t roundingMode, uint16_t decimalSeparator, uint16_t scale) {
  return zelcore::convertDecfloat(sourceKind, targetKind, sourceLength, targetLength, source, target, returnedLength,
                                  roundingMode, decimalSeparator, scale);
}

namespace {
DecfloatService gZelcoreDecfloat;
std::atomic<DecfloatService*> gDecfloat{&gZelcoreDecfloat};
}  // namespace

DecfloatService& decfloatService() { return *gDecfloat.load(std::memory_order_acquire); }

// Stores the pointer without taking ownership, so the service must stay alive while it is
// installed or a caller still holds a reference to it.
void setDecfloatService(DecfloatService* service) {
  gDecfloat.store(service ? service : &gZelcoreDecfloat, std::memory_order_release);
}

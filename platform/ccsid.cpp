/*
 * Forwards conversion calls to zelcore through a service object that can be swapped at run time.
 * Access goes through one atomic pointer, gService, which points at the built-in service unless
 * setConverterService has stored another; the two ASCII lookups answer null while another is in
 * place.
 */
#include "platform/ccsid.h"

#include <atomic>

zelcore::Converter* ConverterService::open(uint16_t sourceCcsid, uint16_t targetCcsid, int flag,
                                           uint32_t optionIndex) {
  // An index past the end of the table gives option word 0 instead of reading beyond it.
  uint32_t word = optionIndex < zelcore::kConverterOptionCount ? zelcore::converterOptionTable[optionIndex] : 0;
  return zelcore::openConverter(sourceCcsid, targetCcsid, flag, word);
}

void ConverterService::close(zelcore::Converter* converter) { zelcore::closeConverter(converter); }

uint32_t ConverterService::convert(zelcore::Converter* converter, const void* source, uint32_t sourceLength,
                                   void* target, uint32_t targetLength, zelcore::CONVERSION_STATUS* status) {
  return zelcore::convert(converter, source, sourceLength, target, targetLength, status);
}

uint32_t ConverterService::retryLength(const void* source, uint32_t sourceLength, uint16_t sourceCcsid) {
  return zelcore::retryLength(source, sourceLength, sourceCcsid);
}

namespace {
ConverterService gZelcoreService;
std::atomic<ConverterService*> gService{&gZelcoreService};
}  // namespace

ConverterService& converterService() { return *gService.load(std::memory_order_acquire); }

const uint8_t* converterAsciiMap(const zelcore::Converter* converter) {
  if (gService.load(std::memory_order_acquire) != &gZelcoreService) return nullptr;
  return zelcore::asciiMap(converter);
}

const uint8_t* converterAsciiFromBytes(const zelcore::Converter* converter) {
  if (gService.load(std::memory_order_acquire) != &gZelcoreService) return nullptr;
  return zelcore::asciiFromBytes(converter);
}

// Ownership stays with the caller: the service must outlive its use, and a reference taken earlier
// from converterService() still points at the old one.
void setConverterService(ConverterService* service) {
  gService.store(service ? service : &gZelcoreService, std::memory_order_release);
}

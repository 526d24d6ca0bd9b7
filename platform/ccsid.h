// The driver's door to the CCSID converters. Every conversion of the
// driver goes through converterService(), which calls zelcore; tests put a
// scripted service in its place to reach results that real converters do
// not give on demand (111 with chosen byte counts, 6107, 6108).
#pragma once

#include "platform/zelcore_conv.h"

class ConverterService {
 public:
  virtual ~ConverterService() = default;
  virtual zelcore::Converter* open(uint16_t sourceCcsid, uint16_t targetCcsid, int flag, uint32_t optionIndex);
  virtual void close(zelcore::Converter* converter);
  virtual uint32_t convert(zelcore::Converter* converter, const void* source, uint32_t sourceLength, void* target,
                           uint32_t targetLength, zelcore::CONVERSION_STATUS* status);
  virtual uint32_t retryLength(const void* source, uint32_t sourceLength, uint16_t sourceCcsid);
};

ConverterService& converterService();
// zelcore's map of the 128 ASCII characters of a converter (see
// zelcore::asciiMap), while the service is zelcore's own: a scripted
// service sees every conversion.
const uint8_t* converterAsciiMap(const zelcore::Converter* converter);
// zelcore's ASCII character of each byte of a single-byte source (see
// zelcore::asciiFromBytes), on the same terms.
const uint8_t* converterAsciiFromBytes(const zelcore::Converter* converter);
// Replaces the service (null restores zelcore's); for tests.
void setConverterService(ConverterService* service);

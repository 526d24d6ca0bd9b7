// CCSID converters. Placeholder until the converters on ICU are built:
// no converter exists for any pair.
#include "platform/zelcore_conv.h"

namespace zelcore {

const uint32_t converterOptionTable[kConverterOptionCount] = {0, 0, 0, 0, 0, 0, 0, 0};

Converter* openConverter(uint16_t, uint16_t, int, uint32_t) { return nullptr; }
void closeConverter(Converter*) {}
uint32_t convert(Converter*, const void*, uint32_t, void*, uint32_t, CONVERSION_STATUS*) { return 8405; }
uint32_t retryLength(const void*, uint32_t sourceLength, uint16_t) { return sourceLength; }
uint16_t graphicCcsidFor(uint16_t) { return 0; }
uint16_t clientCodePage() { return 1208; }
const char* clientLanguageFeatureCode() { return "2924"; }

}  // namespace zelcore

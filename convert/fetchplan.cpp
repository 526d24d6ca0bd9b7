// Fetch conversions chosen once for a column (convert/fetchplan.h).
#include "convert/fetchplan.h"

#include <atomic>

#include "convert/bytes.h"
#include "convert/convcontext.h"
#include "convert/convout.h"
#include "convert/convtables.h"
#include "convert/convtypes.h"
#include "core/descinfo.h"

namespace {

std::atomic<bool> gShortcuts{true};

// The field length the dispatch requires of a binary number before its
// matrix cell reads it (FLOAT is a REAL of 4 bytes or a DOUBLE of 8, and
// checked at each value).
uint8_t leastWidth(int32_t hostIndex) {
  switch (hostIndex) {
    case kHostSmallint:
    case kHostScaledSmallint:
      return 2;
    case kHostInteger:
    case kHostScaledInteger:
      return 4;
    case kHostBigint:
      return 8;
    default:
      return 0;
  }
}

// The pairs whose matrix cell is a plain byte swap of the same width.
uint8_t swapWidth(int32_t hostIndex, int32_t cIndex) {
  if (hostIndex == kHostSmallint && (cIndex == kCSShort || cIndex == kCShort)) return 2;
  if (hostIndex == kHostInteger && (cIndex == kCSLong || cIndex == kCLong)) return 4;
  if (hostIndex == kHostBigint && cIndex == kCSBigInt) return 8;
  return 0;
}

}  // namespace

void setFetchShortcuts(bool on) { gShortcuts.store(on, std::memory_order_relaxed); }
bool fetchShortcutsOn() { return gShortcuts.load(std::memory_order_relaxed); }

FETCH_CONVERSION chooseFetchConversion(const CONV_CONTEXT* context, int32_t hostType, int32_t cType,
                                       const DESCRIPTOR_RECORD* host) {
  FETCH_CONVERSION f;
  const int32_t h = hostTypeIndex(hostType, host);
  const int32_t c = cTypeIndex(cType);
  // A translation library sees every value; DECFLOAT text and FLOAT take
  // what the dispatch works out at each value.
  if (!fetchShortcutsOn() || (context && context->translation) || h == kHostUnknown || c == kCUnknown ||
      h == kHostDecfloat || h == kHostFloat)
    return f;
  f.pre = fetchPreStep(h);
  f.routine = fetchConvRoutine(h, c);
  f.post = fetchPostStep(c);
  f.width = leastWidth(h);
  f.road = FETCH_CONVERSION::Road::Steps;
  if (uint8_t w = swapWidth(h, c)) {
    f.road = FETCH_CONVERSION::Road::Swap;
    f.width = w;
  }
  return f;
}

uint32_t convertFetchedWith(const FETCH_CONVERSION& f, CONV_CONTEXT* context, int32_t hostType, int32_t cType,
                            const void* source, void* target, uint64_t sourceLength, uint64_t targetLength,
                            DESCRIPTOR_RECORD* host, DESCRIPTOR_RECORD* app, uint64_t* returned) {
  switch (f.road) {
    case FETCH_CONVERSION::Road::Dispatch:
      break;
    case FETCH_CONVERSION::Road::Swap:
      // The integer's pre-step marks it delivered; a field too short for
      // its width is the dispatch's to refuse.
      if (sourceLength < f.width) break;
      markDeliveredWhole(host);
      if (f.width == 2) storeUnaligned<uint16_t>(target, readBE16(source));
      else if (f.width == 4) storeUnaligned<uint32_t>(target, readBE32(source));
      else storeUnaligned<uint64_t>(target, readBE64(source));
      *returned = f.width;
      return 0;
    case FETCH_CONVERSION::Road::Steps: {
      uint32_t rc = f.pre(context, &source, &sourceLength, host);
      if (rc) return rc;
      if (f.width) rc = requireFieldLength(context, sourceLength, f.width);
      if (rc == 0) rc = f.routine(context, source, target, sourceLength, targetLength, host, app, returned);
      f.post(context, target, targetLength, app, returned);
      return rc;
    }
  }
  return convertFetchedValue(context, hostType, cType, source, target, sourceLength, targetLength, host, app, returned);
}

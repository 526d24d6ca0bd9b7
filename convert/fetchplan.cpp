// Fetch conversions chosen once for a column (convert/fetchplan.h).
#include "convert/fetchplan.h"

#include "convert/asciitext.h"
#include "convert/bytes.h"
#include "convert/ccsidconv.h"
#include "convert/convcontext.h"
#include "convert/convout.h"
#include "convert/convtables.h"
#include "convert/convtypes.h"
#include "convert/routines.h"
#include "convert/shortcuts.h"
#include "core/descinfo.h"

namespace {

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

// The whole-value forms of the roads (FETCH_WHOLE).
bool swapWhole(const FETCH_CONVERSION& f, const CONV_CONTEXT*, const void* source, uint64_t sourceLength,
               void* target, uint64_t, DESCRIPTOR_RECORD* host, const DESCRIPTOR_RECORD*, uint64_t* returned) {
  if (sourceLength < f.width) return false;
  markDeliveredWhole(host);
  if (f.width == 2) storeUnaligned<uint16_t>(target, readBE16(source));
  else if (f.width == 4) storeUnaligned<uint32_t>(target, readBE32(source));
  else storeUnaligned<uint64_t>(target, readBE64(source));
  *returned = f.width;
  return true;
}

[[gnu::always_inline]] inline bool textWhole(const FETCH_CONVERSION& f, const CONV_CONTEXT*, const void* source,
                                             uint64_t sourceLength, void* target, uint64_t targetLength,
                                             DESCRIPTOR_RECORD* host, const DESCRIPTOR_RECORD*, uint64_t* returned) {
  if (isDeliveredWhole(host)) return false;
  const uint64_t prefix = readBE16(source);
  const uint64_t available = prefix < sourceLength ? prefix : sourceLength;
  host->deliveredWhole = 0;
  const uint64_t skip = host->bytesReturned < available ? host->bytesReturned : available;
  const uint8_t* text = static_cast<const uint8_t*>(source) + 2 + skip;
  const uint64_t room = f.width == 2 ? targetLength & ~uint64_t{1} : targetLength;
  return room && asciiTextInto(f.ascii, text, available - skip, target, room, f.width, host, returned);
}

uint32_t textRun(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context, const FETCH_RUN_COLUMN& column,
                 uint32_t k, uint32_t end, uint32_t blockRow) {
  return runOfWholeValues<textWhole>(conversion, context, column, k, end, blockRow);
}

// The whole-value form of a Fixed road's routine and its run, if it has
// them.
void setFixedWhole(FETCH_CONVERSION& f) {
  if (f.routine == fetchPackedToNumeric) {
    f.whole = fetchPackedToNumericWhole;
    f.run = fetchPackedToNumericRun;
  } else if (f.routine == fetchHostDateToDate) {
    f.whole = fetchHostDateToDateWhole;
    f.run = fetchHostDateToDateRun;
  } else if (f.routine == fetchHostTimestampToTimestamp) {
    f.whole = fetchHostTimestampToTimestampWhole;
    f.run = fetchHostTimestampToTimestampRun;
  }
}

}  // namespace

FETCH_CONVERSION chooseFetchConversion(const CONV_CONTEXT* context, int32_t hostType, int32_t cType,
                                       DESCRIPTOR_RECORD* host, const DESCRIPTOR_RECORD* app) {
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
    f.whole = swapWhole;
  } else if (f.pre == fetchPreStep(kHostDate) && isFixedSizeCType(cType)) {
    // The pre-step of the numbers, dates and times marks the value
    // delivered; the post-step of a fixed-size C type gives its size.
    f.road = FETCH_CONVERSION::Road::Fixed;
    f.size = static_cast<uint8_t>(cTypeOctetSize(cType));
    if (f.width == 0) setFixedWhole(f);
  }
  // VARCHAR of a single-byte CCSID into UTF-8 or UTF-16 text, when its
  // converter has the table of ASCII characters: the cell's road through
  // convertCcsidForFetch, as it goes for text that takes that table.
  const bool wide = c == kCWChar;
  if (app && (h == kHostVarchar || h == kHostLongVarchar) &&
      f.routine == (wide ? fetchCharToWChar : fetchCharToChar) && app->type == cType &&
      app->ccsid == (wide ? 1202 : 1208) && host->ccsid != 65535 && !isMixedHostCcsid(host->ccsid)) {
    if (const uint8_t* table = fetchAsciiTable(host, app->ccsid, wide ? 2 : 0)) {
      f.road = FETCH_CONVERSION::Road::Text;
      f.ascii = table;
      f.width = wide ? 2 : 1;
      f.whole = textWhole;
      f.run = textRun;
    }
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
    case FETCH_CONVERSION::Road::Text: {
      // The VARCHAR pre-step: the prefix's length, never more than the
      // field holds, less what was delivered of it.
      if (isDeliveredWhole(host)) break;
      const uint64_t prefix = readBE16(source);
      const uint64_t available = prefix < sourceLength ? prefix : sourceLength;
      host->deliveredWhole = 0;
      const uint64_t skip = host->bytesReturned < available ? host->bytesReturned : available;
      const uint8_t* text = static_cast<const uint8_t*>(source) + 2 + skip;
      const uint64_t length = available - skip;
      // A wide buffer is used in whole units.
      const uint64_t room = f.width == 2 ? targetLength & ~uint64_t{1} : targetLength;
      if (room && asciiTextForFetch(f.ascii, text, length, target, room, f.width, host, returned)) return 0;
      const uint32_t rc = f.routine(context, text, target, length, targetLength, host, app, returned);
      f.post(context, target, targetLength, app, returned);
      return rc;
    }
    case FETCH_CONVERSION::Road::Fixed: {
      markDeliveredWhole(host);
      uint32_t rc = f.width ? requireFieldLength(context, sourceLength, f.width) : 0;
      if (rc == 0) rc = f.routine(context, source, target, sourceLength, targetLength, host, app, returned);
      *returned = f.size;
      return rc;
    }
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

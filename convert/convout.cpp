/*
 * Writes finished text into application buffers, turns host text into narrow text and keeps the
 * marks that say how much of a host field was delivered. The deliver functions report the length
 * of the whole text first, then write what fits and warn if it was cut. The delivery marks live in
 * the host record, where the fetch pre-steps read them to decide what the next piece contains.
 * CONV_SCRATCH lends working text, inline when small and from the heap otherwise.
 */
#include "convert/convout.h"

#include <atomic>
#include <cstring>

#include "convert/bytes.h"
#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "core/descinfo.h"
#include "platform/zelcore_conv.h"

bool putNarrowText(const char* text, uint64_t length, void* target, uint64_t targetLength) {
  // No room even for the NUL counts as cut, so an empty text also answers true here.
  if (targetLength == 0) return true;
  uint64_t n = length < targetLength - 1 ? length : targetLength - 1;
  char* out = static_cast<char*>(target);
  if (n) std::memcpy(out, text, static_cast<size_t>(n));
  out[n] = 0;
  return n < length;
}

bool putWideText(const char* text, uint64_t length, void* target, uint64_t targetLength) {
  // An odd last byte stays unused: 7 bytes give 3 units, which hold two characters and the NUL.
  uint64_t units = targetLength / 2;
  if (units == 0) return true;
  uint64_t n = length < units - 1 ? length : units - 1;
  uint8_t* out = static_cast<uint8_t*>(target);
  for (uint64_t i = 0; i < n; ++i)
    storeUnaligned<char16_t>(out + 2 * i, static_cast<char16_t>(static_cast<unsigned char>(text[i])));
  storeUnaligned<char16_t>(out + 2 * n, 0);
  return n < length;
}

uint32_t deliverNarrowText(CONV_CONTEXT* context, const char* text, uint64_t length, void* target,
                           uint64_t targetLength, uint64_t* returnedLength) {
  *returnedLength = length;
  if (putNarrowText(text, length, target, targetLength)) convWarn(context, 30016);
  return 0;
}

uint32_t deliverWideText(CONV_CONTEXT* context, const char* text, uint64_t length, void* target,
                         uint64_t targetLength, uint64_t* returnedLength, uint32_t warning) {
  *returnedLength = 2 * length;
  if (putWideText(text, length, target, targetLength)) convWarn(context, warning);
  return 0;
}

uint16_t plainTextCcsid(uint16_t ccsid) {
  if (ccsid == 1208) return 1208;
  HostBlank blank = hostBlankFor(ccsid);
  // A single-byte blank of 0x20 marks an ASCII-based CCSID, which is then handled as 1208.
  return blank.width == 1 && blank.bytes[0] == 0x20 ? 1208 : ccsid;
}

uint64_t hostTextToNarrow(const void* source, uint64_t sourceLength, char* target, uint64_t capacity,
                          uint16_t ccsid) {
  if (capacity == 0) return 0;
  ebcdicToAscii(source, sourceLength, target, capacity, plainTextCcsid(ccsid));
  // Counts one character per source byte, less the terminator's place: 10 bytes into a capacity of
  // 8 answer 7.
  return sourceLength < capacity - 1 ? sourceLength : capacity - 1;
}

uint32_t requireFieldLength(CONV_CONTEXT* context, uint64_t fieldLength, uint64_t width) {
  return fieldLength < width ? convRaise(context, kMsgHostDataError) : 0;
}

bool isUtf16HostCcsid(uint16_t ccsid) { return ccsid == 13488 || ccsid == 1200; }

bool isMixedHostCcsid(uint16_t ccsid) {
  // The host CCSIDs that have a graphic CCSID of their own are the mixed
  // ones, apart from the Unicode forms. Asked for every text value, so
  // each CCSID's answer is kept once found: 0 not yet asked, 1 not mixed,
  // 2 mixed (threads that ask at once find the same answer).
  static std::atomic<uint8_t> known[65536];
  // Relaxed order is enough because each entry stands alone and guards no other data.
  const uint8_t answer = known[ccsid].load(std::memory_order_relaxed);
  if (answer) return answer == 2;
  const bool mixed = ccsid != 1200 && ccsid != 13488 && ccsid != 1208 && zelcore::graphicCcsidFor(ccsid) != 0;
  known[ccsid].store(mixed ? 2 : 1, std::memory_order_relaxed);
  return mixed;
}

void markDeliveredWhole(DESCRIPTOR_RECORD* hostRecord) {
  hostRecord->bytesReturned = kDeliveredWhole;
  hostRecord->deliveredWhole = 1;
}
bool isDeliveredWhole(const DESCRIPTOR_RECORD* hostRecord) {
  // Both must agree, since a genuine byte count can happen to equal the marker.
  return hostRecord->deliveredWhole && hostRecord->bytesReturned == kDeliveredWhole;
}
void resetDelivered(DESCRIPTOR_RECORD* hostRecord) {
  hostRecord->bytesReturned = 0;
  hostRecord->deliveredWhole = 0;
  hostRecord->sourceShifted = 0;
}

CONV_SCRATCH::CONV_SCRATCH(uint64_t wanted) {
  if (wanted <= kInline) {
    text_ = inline_;
    capacity_ = kInline;
  } else {
    // The extra byte takes the NUL that assign writes at text_[capacity_]. A failed allocation
    // leaves a null text and capacity 0, and assign then answers 0.
    text_ = new (std::nothrow) char[wanted + 1];
    capacity_ = text_ ? wanted : 0;
  }
  if (text_) text_[0] = 0;
}

CONV_SCRATCH::~CONV_SCRATCH() {
  if (text_ != inline_) delete[] text_;
}

uint64_t CONV_SCRATCH::assign(const void* source, uint64_t length) {
  if (!text_) return 0;
  uint64_t n = length < capacity_ ? length : capacity_;
  if (n) std::memcpy(text_, source, n);
  text_[n] = 0;
  return n;
}

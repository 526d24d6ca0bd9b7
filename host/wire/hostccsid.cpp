/*
 * Converts text between the client code page, UTF-16 and the server job's CCSID through six
 * converters held by the conversation. createConverters opens the set and must run again when
 * either code page changes; conversions without a converter return 30027. The public functions
 * pick a slot and a policy for padding, terminators and lengths, and run makes the service call
 * for them. In most of them the target length is the room in bytes on entry and a length on
 * return.
 */
#include "host/wire/hostccsid.h"

#include <cstring>

#include "host/wire/odbccomm.h"
#include "platform/ccsid.h"

namespace {

// The six converters: source, target, flag and option index of each slot.
struct SlotDef {
  // A side marked neither client nor wide is the job CCSID.
  bool sourceIsClient, sourceIsWide, targetIsClient, targetIsWide;
  int flag;
  uint32_t optionIndex;
};
// The rows must stand in the order of ConverterSlot, because createConverters fills slot i from
// row i and converterOf indexes by the enumerator.
constexpr SlotDef kSlots[kConverterSlots] = {
    {true, false, false, false, 1, 4},   // client -> job
    {false, true, false, false, 1, 4},   // UTF-16 -> job
    {false, false, true, false, 1, 3},   // job -> client
    {false, false, false, true, 1, 5},   // job -> UTF-16
    {true, false, false, true, 0, 0},    // client -> UTF-16
    {false, true, true, false, 0, 0},    // UTF-16 -> client
};

constexpr uint8_t kEbcdicBlank = 0x40;
// The service takes 32-bit lengths, while callers pass 64-bit ones.
constexpr uint64_t kMaxLength = 0xFFFFFFFFu;

// One call of the converter service. The status is cleared and asks for
// the total length (and, for the client/UTF-16 pair, for whole characters).
struct Call {
  uint32_t result = 0;
  zelcore::CONVERSION_STATUS status{};
};

Call run(odbcComm& comm, ConverterSlot slot, const void* source, uint64_t sourceLength, void* target,
         uint64_t room, bool second) {
  Call c;
  zelcore::Converter* conv = converterOf(comm, slot);
  // 30027 is the sign that the service was not called. The helpers below test for it and then
  // leave the caller's length untouched.
  if (!conv) {
    c.result = 30027;
    return c;
  }
  // A source too long for 32 bits is refused, since cutting it would lose text unnoticed. Too
  // large a room is only capped, which merely offers the service less space.
  if (sourceLength > kMaxLength) {
    c.result = zelcore::kConvFailed;
    return c;
  }
  c.status.requestTotalLength = 1;
  c.status.requestSecond = second ? 1 : 0;
  uint32_t r = room > kMaxLength ? static_cast<uint32_t>(kMaxLength) : static_cast<uint32_t>(room);
  c.result = converterService().convert(conv, source, static_cast<uint32_t>(sourceLength), target, r, &c.status);
  return c;
}

// The end of the output as the status tells it.
uint64_t outputEnd(const zelcore::CONVERSION_STATUS& s) {
  // This end tells where padding starts; the length given to callers is the total length, even
  // when the alternate end is used.
  return s.alternateEndFlag ? s.alternateEnd : s.totalLength;
}

// Converts into a fixed-width host field. Text of 5 bytes in a room of 10 gets blanks in bytes 5
// to 9, and the length returned is 5, without the padding.
uint32_t toHost(odbcComm& comm, ConverterSlot slot, const void* source, void* target, uint64_t sourceLength,
                uint64_t* targetLength, bool fillSubstituted) {
  uint64_t room = *targetLength;
  Call c = run(comm, slot, source, sourceLength, target, room, false);
  if (c.result == 30027) return c.result;
  bool fill = c.result == 0 || (fillSubstituted && c.result == zelcore::kConvSubstituted);
  // On these results nothing is padded and the caller's length still holds the room, so the result
  // must be checked before the length is used.
  if (!fill) return c.result;
  uint64_t end = outputEnd(c.status);
  // The comparison also keeps the unsigned difference from wrapping when the output fills the
  // room.
  if (end < room) std::memset(static_cast<uint8_t*>(target) + end, kEbcdicBlank, room - end);
  *targetLength = c.status.totalLength;
  return c.result;
}

// The length returned is that of the complete output, even if it did not fit. It can exceed the
// room, so callers clamp it before using it as an index.
uint32_t fromHost(odbcComm& comm, ConverterSlot slot, const void* source, void* target, uint64_t sourceLength,
                  uint64_t* targetLength) {
  Call c = run(comm, slot, source, sourceLength, target, *targetLength, false);
  if (c.result == 30027) return c.result;
  *targetLength = c.status.totalLength;
  return c.result;
}

uint32_t clientWide(odbcComm& comm, ConverterSlot slot, const void* source, void* target, uint64_t sourceLength,
                    uint64_t* targetLength, uint64_t* count) {
  Call c = run(comm, slot, source, sourceLength, target, *targetLength, true);
  if (c.result == 30027) return c.result;
  // Here the length returned is what was actually written, unlike fromHost; the total goes to
  // count. If the service reports no written length, the room stays in place.
  if (c.status.bytesWrittenSet) *targetLength = c.status.bytesWritten;
  if (count) {
    if (c.status.totalLengthValid)
      *count = c.status.totalLength;
    else
      *count = slot == kClientToWide ? sourceLength / 2 : sourceLength * 2;
  }
  return c.result;
}

// Room less the terminator, the conversion, and the terminator after it.
uint32_t clientWideNts(odbcComm& comm, ConverterSlot slot, const void* source, void* target,
                       uint64_t sourceLength, uint64_t* targetLength, uint64_t* count) {
  // The terminator is two bytes for UTF-16 and one for client text. With a room of 10 and width 2
  // the conversion gets 8 bytes, so the terminator ends at byte 10 at the latest. A room smaller
  // than the terminator leaves none for text.
  uint64_t width = slot == kClientToWide ? 2 : 1;
  uint64_t room = *targetLength >= width ? *targetLength - width : 0;
  *targetLength = room;
  uint32_t rc = clientWide(comm, slot, source, target, sourceLength, targetLength, count);
  if (rc == 30027) return rc;
  if (*targetLength != 0) std::memset(static_cast<uint8_t*>(target) + *targetLength, 0, width);
  return rc;
}

// Unlike clientWideNts, this does not take the terminator out of the room. A full target gets it
// right after the room, so the buffer must hold width bytes more than the caller passes.
uint32_t hostNts(odbcComm& comm, ConverterSlot slot, const void* source, void* target, uint64_t sourceLength,
                 uint64_t* targetLength, uint64_t width) {
  uint64_t room = *targetLength;
  uint32_t rc = fromHost(comm, slot, source, target, sourceLength, targetLength);
  if (rc == 0 || rc == zelcore::kConvTargetTooSmall) {
    // After a short target the reported length exceeds the room, so the terminator goes at the
    // smaller of the two.
    uint64_t at = *targetLength < room ? *targetLength : room;
    std::memset(static_cast<uint8_t*>(target) + at, 0, width);
  }
  return rc;
}

// Narrow text of ASCII characters into a single-byte job CCSID, through the
// converter's map of them: the names every open carries convert without a
// call of the service. False when the text or the converter does not allow it.
bool asciiToHost(odbcComm& comm, const void* source, uint64_t sourceLength, void* target, uint64_t room,
                 uint64_t* length) {
  // Each character becomes one byte, so the source length is the output length. Text that does not
  // fit is left to the service, which reports the short target.
  if (sourceLength > room) return false;
  const uint8_t* map = converterAsciiMap(converterOf(comm, kClientToJob));
  if (!map) return false;
  const auto* in = static_cast<const uint8_t*>(source);
  auto* out = static_cast<uint8_t*>(target);
  for (uint64_t i = 0; i < sourceLength; ++i) {
    // Part of the target may already be written at this point. The caller then converts the whole
    // source again through the service.
    if (in[i] >= 0x80) return false;
    out[i] = map[in[i]];
  }
  if (sourceLength < room) std::memset(out + sourceLength, kEbcdicBlank, room - sourceLength);
  *length = sourceLength;
  return true;
}

}  // namespace

uint32_t convertToHostForItem(odbcComm& comm, bool wide, const void* source, uint64_t sourceLength, void* target,
                              uint64_t room, uint64_t* length) {
  if (!wide && asciiToHost(comm, source, sourceLength, target, room, length)) return 0;
  Call c = run(comm, wide ? kWideToJob : kClientToJob, source, sourceLength, target, room, false);
  // Both substitution results count as converted and are blank-filled here, whereas toHost accepts
  // at most one of them. Other failures leave the length untouched.
  if (c.result != 0 && c.result != zelcore::kConvSubstituted && c.result != zelcore::kConvSubstitutedAlt)
    return c.result;
  uint64_t end = outputEnd(c.status);
  if (end < room) std::memset(static_cast<uint8_t*>(target) + end, kEbcdicBlank, room - end);
  *length = c.status.totalLength;
  return c.result;
}

CcsidConverters::~CcsidConverters() {
  for (zelcore::Converter*& c : slot) {
    // A slot is null when its converter could not be opened, and there is nothing to close then.
    if (c) converterService().close(c);
    c = nullptr;
  }
}

bool createConverters(odbcComm& comm) {
  auto set = std::make_shared<CcsidConverters>();
  set->clientCodePage = static_cast<uint16_t>(comm.clientCodePage);
  set->jobCcsid = static_cast<uint16_t>(comm.jobCcsid);
  bool all = true;
  for (unsigned i = 0; i < kConverterSlots; ++i) {
    const SlotDef& d = kSlots[i];
    // The code pages come from the copies in the set, so the set records what its converters were
    // opened for.
    uint16_t source = d.sourceIsClient ? set->clientCodePage : d.sourceIsWide ? kWideCcsid : set->jobCcsid;
    uint16_t target = d.targetIsClient ? set->clientCodePage : d.targetIsWide ? kWideCcsid : set->jobCcsid;
    set->slot[i] = converterService().open(source, target, d.flag, d.optionIndex);
    // One failed slot does not stop the loop: the others are still opened and stay usable, and
    // only the return value tells of the failure.
    all = all && set->slot[i] != nullptr;
  }
  // The new set replaces the old one only when complete. The old converters close once the last
  // shared owner lets go of them.
  comm.converters = std::move(set);
  return all;
}

zelcore::Converter* converterOf(const odbcComm& comm, ConverterSlot slot) {
  // Null covers both a conversation without a set and a slot that failed to open.
  return comm.converters ? comm.converters->slot[slot] : nullptr;
}

uint32_t convertClientToHost(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                             uint64_t* targetLength) {
  // With false, a substituted character counts as failure: the field is not padded and the length
  // is not updated.
  return toHost(comm, kClientToJob, source, target, sourceLength, targetLength, false);
}

uint32_t convertWideToHost(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                           uint64_t* targetLength) {
  // With true, text with substituted characters is still padded and its length returned.
  // addDatabaseName depends on this to send a full field.
  return toHost(comm, kWideToJob, source, target, sourceLength, targetLength, true);
}

uint32_t convertHostToClient(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                             uint64_t* targetLength) {
  return fromHost(comm, kJobToClient, source, target, sourceLength, targetLength);
}

uint32_t convertHostToWide(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                           uint64_t* targetLength) {
  return fromHost(comm, kJobToWide, source, target, sourceLength, targetLength);
}

uint32_t convertClientToWide(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                             uint64_t* targetLength, uint64_t* count) {
  return clientWide(comm, kClientToWide, source, target, sourceLength, targetLength, count);
}

uint32_t convertWideToClient(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                             uint64_t* targetLength, uint64_t* count) {
  return clientWide(comm, kWideToClient, source, target, sourceLength, targetLength, count);
}

uint32_t convertClientToWideNts(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                uint64_t* targetLength, uint64_t* count) {
  return clientWideNts(comm, kClientToWide, source, target, sourceLength, targetLength, count);
}

uint32_t convertWideToClientNts(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                uint64_t* targetLength, uint64_t* count) {
  return clientWideNts(comm, kWideToClient, source, target, sourceLength, targetLength, count);
}

uint32_t convertClientToWideNoCount(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                    uint64_t* targetLength) {
  // Without a count the total length is not reported, only the bytes written.
  return clientWide(comm, kClientToWide, source, target, sourceLength, targetLength, nullptr);
}

uint32_t convertWideToClientNoCount(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                    uint64_t* targetLength) {
  return clientWide(comm, kWideToClient, source, target, sourceLength, targetLength, nullptr);
}

uint32_t convertClientToWideNtsNoCount(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                       uint64_t* targetLength) {
  return clientWideNts(comm, kClientToWide, source, target, sourceLength, targetLength, nullptr);
}

uint32_t convertWideToClientNtsNoCount(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                       uint64_t* targetLength) {
  return clientWideNts(comm, kWideToClient, source, target, sourceLength, targetLength, nullptr);
}

uint32_t convertHostToClientNts(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                uint64_t* targetLength) {
  return hostNts(comm, kJobToClient, source, target, sourceLength, targetLength, 1);
}

uint32_t convertHostToWideNts(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                              uint64_t* targetLength) {
  // The width of 2 is the UTF-16 terminator, for which the target needs two bytes beyond the room
  // passed.
  return hostNts(comm, kJobToWide, source, target, sourceLength, targetLength, 2);
}

uint32_t swapWideBytes(odbcComm&, const void* source, void* target, uint64_t n, uint64_t* targetLength) {
  const auto* s = static_cast<const uint8_t*>(source);
  auto* t = static_cast<uint8_t*>(target);
  // Swaps whole pairs only: of 5 bytes, 0 with 1 and 2 with 3 are exchanged and byte 4 is copied
  // below. Writing i + 1 < n instead of i < n - 1 keeps n = 0 from wrapping.
  for (uint64_t i = 0; i + 1 < n; i += 2) {
    // The first byte is saved before the writes, so source and target may be the same buffer.
    uint8_t a = s[i];
    t[i] = s[i + 1];
    t[i + 1] = a;
  }
  if (n % 2) t[n - 1] = s[n - 1];
  *targetLength = n;
  return 0;
}

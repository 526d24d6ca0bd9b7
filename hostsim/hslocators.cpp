/*
 * Keeps LOB values in a map under numeric handles, and reads or writes them piecewise. The release
 * methods differ only in the condition they pass to releaseIf, which does the erasing. Offsets and
 * lengths count units and are turned into bytes by unitBytes.
 */
#include "hostsim/hslocators.h"

namespace hostsim {

uint32_t LocatorTable::add(Locator locator) {
  while (next_ == 0 || locators_.count(next_)) ++next_;
  uint32_t handle = next_++;
  locators_.emplace(handle, std::move(locator));
  return handle;
}

// The pointer stays valid while others are added, until this locator itself is released.
Locator* LocatorTable::find(uint32_t handle) {
  auto it = locators_.find(handle);
  return it == locators_.end() ? nullptr : &it->second;
}

void LocatorTable::releaseIf(const std::function<bool(const Locator&)>& drop) {
  for (auto it = locators_.begin(); it != locators_.end();) {
    if (drop(it->second)) it = locators_.erase(it);
    else ++it;
  }
}

void LocatorTable::releaseCursor(uint16_t statement, uint64_t cursor) {
  releaseIf([&](const Locator& l) {
    return l.owner == Locator::Owner::Result && l.statement == statement && l.cursor == cursor;
  });
}

void LocatorTable::releaseStatement(uint16_t statement) {
  releaseIf([&](const Locator& l) { return l.statement == statement; });
}

void LocatorTable::releaseOutputs(uint16_t statement) {
  releaseIf([&](const Locator& l) { return l.owner == Locator::Owner::Output && l.statement == statement; });
}

void LocatorTable::releaseParameters(uint16_t statement) {
  releaseIf([&](const Locator& l) { return l.owner == Locator::Owner::Parameter && l.statement == statement; });
}

// Only the values go; the handles stay usable for the next execution.
void LocatorTable::emptyParameters(uint16_t statement) {
  for (auto& [handle, l] : locators_)
    if (l.owner == Locator::Owner::Parameter && l.statement == statement) l.data.clear();
}

Bytes lobPiece(const Locator& l, uint32_t offset, uint32_t length) {
  uint64_t total = l.units();
  if (offset >= total || length == 0) return {};
  // Subtracting avoids a 32-bit overflow of offset + length. For 5 DBCLOB units, offset 3 and
  // length 10 give 2 units, bytes 6 to 9.
  uint64_t n = total - offset < length ? total - offset : length;
  size_t from = static_cast<size_t>(offset) * l.unitBytes();
  return Bytes(l.data.begin() + static_cast<std::ptrdiff_t>(from),
               l.data.begin() + static_cast<std::ptrdiff_t>(from + n * l.unitBytes()));
}

int32_t writeLobPiece(Locator& l, uint32_t offset, uint32_t length, const uint8_t* data, size_t n) {
  if (uint64_t{length} * l.unitBytes() != n) return kPieceNotValid;
  if (offset > l.units()) return kOffsetNotValid;
  if (uint64_t{offset} + length > l.maxUnits) return kPieceTooLong;
  // Cuts off everything from the offset: 10 units written at 200 into 1000 leave 210.
  l.data.resize(static_cast<size_t>(offset) * l.unitBytes());
  l.data.insert(l.data.end(), data, data + n);
  return 0;
}

}  // namespace hostsim

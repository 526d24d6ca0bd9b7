// zelcore's CCSID converters between every pair of CCSIDs it maps, on
// arbitrary source bytes and with any room in the target: two bytes pick
// the source CCSID, two the target, two the room, one the request flags,
// the rest is the source. A conversion writes only inside the room it was
// given, never reports more bytes written than that, and a retry length
// never exceeds the source.
#include <cstdint>
#include <cstdlib>
#include <map>
#include <memory>
#include <utility>
#include <vector>

#include "platform/zelcore_conv.h"

namespace {

// Every CCSID zelcore opens a converter for (to the application's UTF-16).
const std::vector<uint16_t>& mappedCcsids() {
  static const std::vector<uint16_t> list = [] {
    std::vector<uint16_t> out;
    for (uint32_t ccsid = 1; ccsid < 65535; ++ccsid) {
      zelcore::Converter* c =
          zelcore::openConverter(static_cast<uint16_t>(ccsid), 1202, 0, zelcore::converterOptionTable[0]);
      if (!c) continue;
      out.push_back(static_cast<uint16_t>(ccsid));
      zelcore::closeConverter(c);
    }
    return out;
  }();
  return list;
}

// Converters stay open between inputs, as a connection keeps its own.
struct OpenConverters {
  std::map<std::pair<uint32_t, int>, zelcore::Converter*> byPair;
  void closeAll() {
    for (auto& [pair, c] : byPair) zelcore::closeConverter(c);
    byPair.clear();
  }
  ~OpenConverters() { closeAll(); }
};

zelcore::Converter* converterFor(uint16_t source, uint16_t target, int flag) {
  static OpenConverters open;
  auto key = std::make_pair((uint32_t{source} << 16) | target, flag);
  auto found = open.byPair.find(key);
  if (found != open.byPair.end()) return found->second;
  if (open.byPair.size() >= 512) open.closeAll();
  zelcore::Converter* c = zelcore::openConverter(source, target, flag, zelcore::converterOptionTable[0]);
  if (c) open.byPair[key] = c;
  return c;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  const std::vector<uint16_t>& ccsids = mappedCcsids();
  if (size < 7 || ccsids.empty()) return 0;
  uint16_t source = ccsids[((data[0] << 8) | data[1]) % ccsids.size()];
  uint16_t target = ccsids[((data[2] << 8) | data[3]) % ccsids.size()];
  uint32_t room = (data[4] << 8) | data[5];
  uint8_t flags = data[6];
  data += 7;
  size -= 7;
  room %= static_cast<uint32_t>(4 * size + 16);

  zelcore::Converter* c = converterFor(source, target, flags & 1);
  if (!c) return 0;
  std::vector<uint8_t> text(data, data + size);  // exactly the source's bytes
  std::unique_ptr<uint8_t[]> out(new uint8_t[room]);
  std::unique_ptr<zelcore::ConversionCollector, void (*)(zelcore::ConversionCollector*)> collector(
      zelcore::createConversionCollector(), zelcore::destroyConversionCollector);
  zelcore::CONVERSION_STATUS status{};
  status.collector = collector.get();
  status.requestTotalLength = (flags >> 1) & 1;
  status.requestSecond = (flags >> 2) & 1;
  status.shiftState = (flags >> 3) & 1;
  uint32_t rc = zelcore::convert(c, text.data(), static_cast<uint32_t>(size), out.get(), room, &status);
  if (status.bytesWrittenSet && status.bytesWritten > room &&
      (rc == 0 || rc == zelcore::kConvTargetTooSmall || rc == zelcore::kConvSubstituted ||
       rc == zelcore::kConvSubstitutedAlt))
    std::abort();
  if (rc == zelcore::kConvTargetTooSmall &&
      zelcore::retryLength(text.data(), static_cast<uint32_t>(size), source) > size)
    std::abort();
  zelcore::resetConversionMessageState();
  return 0;
}

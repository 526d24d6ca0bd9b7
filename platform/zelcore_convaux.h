// zelcore code pages beyond the converters: the blank of a CCSID, and the
// operations through which converters (and test doubles standing in for
// them) put messages into a statement's conversion message collector.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zelcore_conv.h"
#include "platform/zelcore_export.h"

namespace zelcore {

// The encoding of U+0020 in a CCSID into out (at most 4 bytes); answers its
// length, or 0 when no converter knows the CCSID. Answers are cached.
ZELCORE_API size_t ccsidBlank(uint16_t ccsid, uint8_t out[4]);

// Puts one message (UTF-8, cut to 519 bytes) into a collector. A collector
// keeps at most kMaxConversionMessages messages; later ones are counted in
// droppedConversionMessages but not kept, and the thread's message state
// accepts at most kMaxConversionMessages between two resets. A null
// collector ignores the message.
constexpr size_t kMaxConversionMessages = 256;
ZELCORE_API void addConversionMessage(ConversionCollector* collector, const char* text);
ZELCORE_API size_t droppedConversionMessages(const ConversionCollector* collector);

}  // namespace zelcore

// A statement's collector, created on first use and destroyed with its
// owner.
class ConversionCollectorOwner {
 public:
  ConversionCollectorOwner() = default;
  ~ConversionCollectorOwner() { zelcore::destroyConversionCollector(collector_); }
  ConversionCollectorOwner(const ConversionCollectorOwner&) = delete;
  ConversionCollectorOwner& operator=(const ConversionCollectorOwner&) = delete;

  // Null only when no memory was left.
  zelcore::ConversionCollector* get() {
    if (!collector_) collector_ = zelcore::createConversionCollector();
    return collector_;
  }

 private:
  zelcore::ConversionCollector* collector_ = nullptr;
};

// Inside zelcore: a collector's place, and the return to it, for a
// converter that makes a second attempt at a text after the first one
// collected messages (a text that does not fit is converted again whole):
// each substituted character is then collected once.
#pragma once

#include <cstddef>

#include "platform/zelcore_conv.h"

namespace zelcore {

struct ConversionMessageMark {
  size_t messages = 0;
  size_t dropped = 0;
  size_t sinceReset = 0;
};

ConversionMessageMark markConversionMessages(const ConversionCollector* collector);
void rewindConversionMessages(ConversionCollector* collector, const ConversionMessageMark& mark);

}  // namespace zelcore

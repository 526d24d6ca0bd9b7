// The per-statement collector of conversion messages.
//
// Converters put one message per substituted or unconvertible character;
// the driver reports them as diagnostics and then empties the list. Text
// from the host can hold any number of such characters, so both the list
// and the thread's run between two resets are bounded.
#include <cstring>
#include <new>
#include <string>
#include <vector>

#include "platform/zelcore_conv.h"
#include "platform/zelcore_convaux.h"
#include "platform/zelcore_text.h"
#include "zelcore/convmsg.h"

namespace zelcore {

class ConversionCollector {
 public:
  std::vector<std::string> messages;
  size_t dropped = 0;
};

namespace {
// Messages accepted on this thread since the last reset.
thread_local size_t tMessagesSinceReset = 0;
}  // namespace

ConversionCollector* createConversionCollector() { return new (std::nothrow) ConversionCollector(); }

void destroyConversionCollector(ConversionCollector* collector) { delete collector; }

size_t conversionMessageCount(const ConversionCollector* collector) {
  return collector ? collector->messages.size() : 0;
}

const char* conversionMessageText(const ConversionCollector* collector, size_t i) {
  if (!collector || i >= collector->messages.size()) return "";
  return collector->messages[i].c_str();
}

void clearConversionMessages(ConversionCollector* collector) {
  if (!collector) return;
  collector->messages.clear();
  collector->dropped = 0;
}

void resetConversionMessageState() { tMessagesSinceReset = 0; }

ConversionMessageMark markConversionMessages(const ConversionCollector* collector) {
  ConversionMessageMark m;
  if (collector) {
    m.messages = collector->messages.size();
    m.dropped = collector->dropped;
  }
  m.sinceReset = tMessagesSinceReset;
  return m;
}

void rewindConversionMessages(ConversionCollector* collector, const ConversionMessageMark& mark) {
  if (collector && collector->messages.size() > mark.messages) collector->messages.resize(mark.messages);
  if (collector) collector->dropped = mark.dropped;
  tMessagesSinceReset = mark.sinceReset;
}

void addConversionMessage(ConversionCollector* collector, const char* text) {
  if (!collector) return;
  if (collector->messages.size() >= kMaxConversionMessages || tMessagesSinceReset >= kMaxConversionMessages) {
    ++collector->dropped;
    return;
  }
  size_t n = text ? std::strlen(text) : 0;
  if (n > kConversionMessageBytes - 1) n = utf8Cut(text, kConversionMessageBytes - 1);
  try {
    collector->messages.emplace_back(text ? text : "", n);
    ++tMessagesSinceReset;
  } catch (const std::bad_alloc&) {
    ++collector->dropped;
  }
}

size_t droppedConversionMessages(const ConversionCollector* collector) { return collector ? collector->dropped : 0; }

}  // namespace zelcore

// Window services, answered through the registered toolkit.
#include <atomic>

#include "platform/zelcore_system.h"
#include "platform/zelcore_window.h"

namespace zelcore {

namespace {

// Passes message boxes, help requests and the reading-direction query to one table of function
// pointers that is set at run time. Each call loads the shared pointer once, so the table it tests
// is the table it calls, and its acquire pairs with the setter's release. Without a table or the
// needed entry, a fixed answer is returned.
std::atomic<const WindowServices*> gServices{nullptr};

}  // namespace

void setWindowServices(const WindowServices* services) { gServices.store(services, std::memory_order_release); }

int messageBox(uint64_t owner, const char* text, const char* caption, uint32_t style) {
  const WindowServices* s = gServices.load(std::memory_order_acquire);
  return s && s->messageBox ? s->messageBox(owner, text ? text : "", caption ? caption : "", style) : 0;
}

uint32_t openHelp(const char* file, uint32_t context) {
  const WindowServices* s = gServices.load(std::memory_order_acquire);
  if (!s || !s->openHelp || !file) return kRcInvalidArgument;
  s->openHelp(file, context);
  return 0;
}

uint32_t openHelpTopic(const char* topic, uint32_t controlId) { return openHelp(topic, controlId); }

bool isRightToLeft() {
  const WindowServices* s = gServices.load(std::memory_order_acquire);
  return s && s->isRightToLeft && s->isRightToLeft();
}

}  // namespace zelcore

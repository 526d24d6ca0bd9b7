// zelcore window services: message boxes, help and the right-to-left
// test.
//
// zelcore has no windows of its own on this platform: the services answer
// through the window toolkit that the driver registers (platform/window.h
// does). Without one, a message box answers 0, help is not opened and the
// layout is left to right.
#pragma once

#include <cstdint>

#include "platform/zelcore_export.h"

namespace zelcore {

struct WindowServices {
  int (*messageBox)(uint64_t owner, const char* text, const char* caption, uint32_t style);
  void (*openHelp)(const char* file, uint32_t context);
  bool (*isRightToLeft)();
};

// Process-wide; null removes the services. The record must outlive its use.
ZELCORE_API void setWindowServices(const WindowServices* services);

// The button pressed, 0 when no message box can be shown.
ZELCORE_API int messageBox(uint64_t owner, const char* text, const char* caption, uint32_t style);
// Opens a help file at a context number; kRcInvalidArgument when there is
// no toolkit to show it.
ZELCORE_API uint32_t openHelp(const char* file, uint32_t context);
// Opens a help topic ("file::/topic") for the control that asked.
ZELCORE_API uint32_t openHelpTopic(const char* topic, uint32_t controlId);
// Whether the user interface is laid out right to left.
ZELCORE_API bool isRightToLeft();

}  // namespace zelcore

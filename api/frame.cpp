#include "api/frame.h"

void (*gFrameFaultForTests)() = nullptr;

uint32_t postCaught(ERROR_LIST* list, uint32_t number, const char* name) noexcept {
  try {
    TRACE_LINE("exception caught at the entry point's boundary");
    if (number == 30027) postError(list, number);
    else postError(list, number, name);
  } catch (...) {
    // Nothing is left to report it with: the call still fails.
  }
  return number;
}

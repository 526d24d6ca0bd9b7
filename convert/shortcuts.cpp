/*
 * Holds one atomic flag, initially true; its relaxed accesses order no other memory.
 */
#include "convert/shortcuts.h"

#include <atomic>

namespace {
std::atomic<bool> gShortcuts{true};
}  // namespace

void setFetchShortcuts(bool on) { gShortcuts.store(on, std::memory_order_relaxed); }
bool fetchShortcutsOn() { return gShortcuts.load(std::memory_order_relaxed); }

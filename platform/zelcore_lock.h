// zelcore locks: the reader/writer lock of the handle table, the once-lock
// of first loads and the re-entrant lock of a conversation.
#pragma once

#include <atomic>
#include <mutex>
#include <shared_mutex>

#include "platform/zelcore_export.h"

namespace zelcore {

// Reader/writer lock. Writers enter `section` before they acquire the lock
// exclusively and keep it for the whole exclusive hold, so a caller that
// only needs to serialise with writers (the type-information cache) can
// enter the section alone.
class ZELCORE_API RwLock {
 public:
  RwLock() = default;
  RwLock(const RwLock&) = delete;
  RwLock& operator=(const RwLock&) = delete;

  void acquireShared();
  void releaseShared();
  // The caller holds section().
  void acquireExclusive();
  void releaseExclusive();

  std::recursive_mutex& section() { return section_; }

 private:
  std::shared_mutex lock_;
  std::recursive_mutex section_;
};

// Once-lock for loads that happen the first time something is needed.
// begin() answers true to exactly one caller, which loads and then calls
// complete(true); every other caller waits inside begin() until then and
// is answered false. Once ready() is set both calls may be skipped.
class ZELCORE_API OnceLock {
 public:
  bool ready() const { return ready_.load(std::memory_order_acquire); }
  bool begin();
  void complete(bool mustLoad);

 private:
  std::mutex mutex_;
  std::atomic<bool> ready_{false};
};

// The exclusive use of one conversation; re-entrant for the thread that
// holds it, so a nested exchange of the same connection does not block.
class ZELCORE_API ConversationLock {
 public:
  void begin() { mutex_.lock(); }
  void end() { mutex_.unlock(); }
  // Takes the exclusive use only when no other thread holds it.
  bool tryBegin() { return mutex_.try_lock(); }

 private:
  std::recursive_mutex mutex_;
};

}  // namespace zelcore

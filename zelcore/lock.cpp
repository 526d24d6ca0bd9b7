#include "platform/zelcore_lock.h"

namespace zelcore {

void RwLock::acquireShared() { lock_.lock_shared(); }
void RwLock::releaseShared() { lock_.unlock_shared(); }
void RwLock::acquireExclusive() { lock_.lock(); }
void RwLock::releaseExclusive() { lock_.unlock(); }

bool OnceLock::begin() {
  if (ready()) return false;
  // The loader keeps the mutex from here until complete(true); a caller
  // arriving meanwhile waits on it and then finds the lock ready.
  mutex_.lock();
  if (ready()) {
    mutex_.unlock();
    return false;
  }
  return true;
}

void OnceLock::complete(bool mustLoad) {
  if (!mustLoad) return;
  ready_.store(true, std::memory_order_release);
  mutex_.unlock();
}

}  // namespace zelcore

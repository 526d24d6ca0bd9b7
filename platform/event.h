// An event as the distributed-transaction code waits on it: a flag that
// stays set until it is reset (manual reset), with waits bounded in time.
#pragma once

#include <chrono>
#include <condition_variable>
#include <mutex>

class Event {
 public:
  explicit Event(bool signalled) : set_(signalled) {}
  Event(const Event&) = delete;
  Event& operator=(const Event&) = delete;

  void set() {
    {
      std::lock_guard<std::mutex> guard(mutex_);
      set_ = true;
    }
    changed_.notify_all();
  }
  void reset() {
    std::lock_guard<std::mutex> guard(mutex_);
    set_ = false;
  }
  bool isSet() {
    std::lock_guard<std::mutex> guard(mutex_);
    return set_;
  }
  // True when the event is set or becomes set within `bound`.
  bool wait(std::chrono::milliseconds bound) {
    std::unique_lock<std::mutex> lock(mutex_);
    return changed_.wait_for(lock, bound, [this] { return set_; });
  }

 private:
  std::mutex mutex_;
  std::condition_variable changed_;
  bool set_;
};

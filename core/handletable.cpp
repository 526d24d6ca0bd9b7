#include "core/handletable.h"

#include <mutex>
#include <new>
#include <thread>

#include "core/odbcerr.h"

namespace {

}  // namespace

// One change to the slots: the table lock held exclusively (which keeps
// out the lookups that wait on it) and the gate closed once the lookups
// inside it have left.
class SlotChange {
 public:
  explicit SlotChange(HandleTable& t) : table_(t), section_(t.lock_.section()) {
    table_.lock_.acquireExclusive();
    table_.gate_.fetch_or(HandleTable::kGateClosed, std::memory_order_acq_rel);
    while (table_.gate_.load(std::memory_order_acquire) != HandleTable::kGateClosed) std::this_thread::yield();
  }
  ~SlotChange() {
    table_.gate_.fetch_and(~HandleTable::kGateClosed, std::memory_order_release);
    table_.lock_.releaseExclusive();
  }
  SlotChange(const SlotChange&) = delete;
  SlotChange& operator=(const SlotChange&) = delete;

 private:
  HandleTable& table_;
  std::lock_guard<std::recursive_mutex> section_;
};

uint64_t HandleTable::allocHandleSlot(odbcObject* object) {
  SlotChange change(*this);
  if (head_ == tail_) {
    // Only the tail is left: add kGrowth slots; the old tail's next already
    // names the first new slot.
    uint64_t n = entries_.size();
    entries_.resize(n + kGrowth);
    for (uint64_t i = n; i < n + kGrowth; ++i) entries_[i] = HANDLE_TABLE_ENTRY{nullptr, 1, i + 1};
    if (n == 0) head_ = 0;
    tail_ = n + kGrowth - 1;
  }
  uint64_t index = head_;
  HANDLE_TABLE_ENTRY& slot = entries_[index];
  head_ = slot.next;
  slot.free = 0;
  slot.object = object;
  object->setRegistered(true);
  ++liveHandleCount_;
  return makeHandleValue(index);
}

void HandleTable::releaseHandleSlot(uint64_t value) {
  SlotChange change(*this);
  uint64_t i = handleIndex(value);
  if (i >= entries_.size() || entries_[i].free) return;  // not live: nothing to give back
  entries_[i].object->setRegistered(false);
  entries_[i] = HANDLE_TABLE_ENTRY{nullptr, 1, entries_.size()};
  entries_[tail_].next = i;
  tail_ = i;
  --liveHandleCount_;
}

HANDLE_TABLE_ENTRY HandleTable::findHandle(uint64_t value, int32_t* result) const {
  uint64_t i = handleIndex(value);
  // A null handle never names a slot, although its index is 0.
  if (value == 0 || i >= entries_.size() || entries_[i].free) {
    *result = kInvalidHandleResult;
    return HANDLE_TABLE_ENTRY{&invalidHandleObject(), 1, 0};
  }
  return entries_[i];
}

HANDLE_TABLE_ENTRY HandleTable::peekHandle(uint64_t value) const {
  uint64_t i = handleIndex(value);
  if (i >= entries_.size()) return HANDLE_TABLE_ENTRY{&invalidHandleObject(), 1, 0};
  return entries_[i];
}

odbcObject* HandleTable::lookupAndRef(uint64_t value, HandleKind kind, int32_t* result) {
  return findAndRef(value, kind, result);
}

// The process-wide handle table: the driver never hands a pointer to the
// Driver Manager, only (index << 8) | 0x80 of the object's slot.
//
// Lookups pass the table's gate only while they find and reference an
// object; every change to the slots (registering, releasing) takes the
// table's lock exclusively and closes the gate for that change alone. No
// path waits for an object's critical section while it is inside the gate
// or holds the table lock, so allocation and freeing inside calls
// (statements of catalog workers, disconnect) cannot deadlock with calls
// that are queued behind a busy object.
#pragma once

#include <atomic>
#include <cstdint>
#include <vector>

#include "core/odbcerr.h"
#include "core/odbcobj.h"
#include "platform/zelcore_lock.h"

struct HANDLE_TABLE_ENTRY {
  odbcObject* object = nullptr;
  uint8_t free = 1;
  uint64_t next = 0;
};

constexpr int32_t kInvalidHandleResult = -2;  // SQL_INVALID_HANDLE

class HandleTable;
// The process-wide handle table, and the object every lookup of a value
// that is not live answers; both are load-time globals (core/globals.cpp).
HandleTable& handleTable();
odbcObject& invalidHandleObject();

inline uint64_t makeHandleValue(uint64_t index) { return (index << 8) | 0x80; }
inline uint32_t handleIndex(uint64_t value) { return static_cast<uint32_t>(value >> 8); }

class HandleTable {
 public:
  // Growth step: the table grows by this many slots whenever only the tail
  // of the free list is left.
  static constexpr uint64_t kGrowth = 33;

  // Registers the object in the first free slot and answers its handle
  // value. When the table cannot grow it throws std::bad_alloc and is left
  // as it was.
  uint64_t allocHandleSlot(odbcObject* object);
  // Returns the value's slot to the tail of the free list.
  void releaseHandleSlot(uint64_t value);

  // The slot of a live handle; for a free or unknown slot the entry names
  // invalidHandleObject and *result becomes -2. The caller keeps the slots
  // from changing meanwhile.
  HANDLE_TABLE_ENTRY findHandle(uint64_t value, int32_t* result) const;
  // The slot's entry without the free test (the caller knows the handle).
  HANDLE_TABLE_ENTRY peekHandle(uint64_t value) const;

  // Finds a live handle of the given kind (Invalid accepts any kind) and
  // references it and its ancestors, inside the gate. Answers the
  // object, or invalidHandleObject (also referenced) with *result = -2.
  odbcObject* lookupAndRef(uint64_t value, HandleKind kind, int32_t* result);

  // Finds, checks and references like lookupAndRef, for the frames; inline
  // because every export runs it.
  inline odbcObject* findAndRef(uint64_t value, HandleKind kind, int32_t* result);

  uint64_t liveHandleCount() const { return liveHandleCount_.load(std::memory_order_relaxed); }
  uint64_t size() const { return entries_.size(); }
  zelcore::RwLock& lock() { return lock_; }

 private:
  friend class SlotChange;
  friend class GatePass;
  // The gate of the lookups: the number of lookups inside it, and
  // kGateClosed while a change to the slots is made. A lookup that finds it
  // closed waits for the change on the lock instead; a change closes it
  // under the lock held exclusively and waits until no lookup is inside.
  // A lookup therefore costs two atomic additions and no lock.
  static constexpr uint32_t kGateClosed = 0x80000000u;
  std::atomic<uint32_t> gate_{0};
  zelcore::RwLock lock_;
  std::vector<HANDLE_TABLE_ENTRY> entries_;
  uint64_t head_ = 0;
  uint64_t tail_ = 0;
  std::atomic<uint64_t> liveHandleCount_{0};
};

// References the object and every ancestor through the parent links.
inline void addRefChain(odbcObject* object) {
  for (odbcObject* o = object; o; o = o->parent()) o->addRef();
}
// Drops one reference of the object and of every ancestor, deleting each
// whose count reaches 0. Parent links are read before the release.
inline void releaseRefChain(odbcObject* object) {
  odbcObject* o = object;
  while (o) {
    odbcObject* parent = o->parent();  // read before the release may delete o
    if (o->release() == 0) delete o;
    o = parent;
  }
}

// A lookup's passage through the table's gate: inside it the slots do not
// change. When a change is being made it waits on the lock, held shared,
// until the change is done.
class GatePass {
 public:
  explicit GatePass(HandleTable& t) : table_(t) {
    if (table_.gate_.fetch_add(1, std::memory_order_acquire) & HandleTable::kGateClosed) {
      table_.gate_.fetch_sub(1, std::memory_order_release);
      table_.lock_.acquireShared();
      shared_ = true;
    }
  }
  ~GatePass() {
    if (shared_) table_.lock_.releaseShared();
    else table_.gate_.fetch_sub(1, std::memory_order_release);
  }
  GatePass(const GatePass&) = delete;
  GatePass& operator=(const GatePass&) = delete;

 private:
  HandleTable& table_;
  bool shared_ = false;
};

inline odbcObject* HandleTable::findAndRef(uint64_t value, HandleKind kind, int32_t* result) {
  GatePass pass(*this);
  uint64_t i = handleIndex(value);
  odbcObject* o;
  // A null handle never names a slot, although its index is 0.
  if (value == 0 || i >= entries_.size() || entries_[i].free ||
      (kind != HandleKind::Invalid && entries_[i].object->kind() != kind)) {
    *result = kInvalidHandleResult;
    o = &invalidHandleObject();
  } else {
    o = entries_[i].object;
  }
  addRefChain(o);
  return o;
}

// Holds one reference chain for a scope.
class ObjectRef {
 public:
  explicit ObjectRef(odbcObject* o) : object_(o) { addRefChain(o); }
  ~ObjectRef() { releaseRefChain(object_); }
  ObjectRef(const ObjectRef&) = delete;
  ObjectRef& operator=(const ObjectRef&) = delete;

 private:
  odbcObject* object_;
};

// The per-call guard: finds the object behind a handle, references it and
// its ancestors, enters its critical section and clears the diagnostics
// left by the previous call. A handle that is not live (or not of the
// expected kind, or freed while the call waited for its section) sets
// *result to -2 and the guard holds nothing of it.
class odbcHandleLock {
 public:
  // Inline: every export runs it.
  odbcHandleLock(uint64_t handle, int32_t* result, HandleKind kind, bool clearDiagnostics = true) {
    object_ = handleTable().findAndRef(handle, kind, result);
    if (*result != 0) return;
    // The section is entered after the gate was left: a call queued behind
    // a busy object keeps nobody from the table.
    section_ = object_->lock();
    if (section_) section_->enter();
    if (!object_->registered()) {
      // Freed while this call waited: answer as for any freed handle.
      *result = kInvalidHandleResult;
      return;
    }
    ERROR_LIST* diag = object_->diag();
    if (clearDiagnostics && diag && diag->has(kDiagRecords)) clearErrors(diag);
  }
  ~odbcHandleLock() {
    if (section_) section_->leave();
    releaseRefChain(object_);
  }
  odbcHandleLock(const odbcHandleLock&) = delete;
  odbcHandleLock& operator=(const odbcHandleLock&) = delete;

  odbcObject* object() const { return object_; }

 private:
  odbcObject* object_;
  CriticalSection* section_ = nullptr;
};

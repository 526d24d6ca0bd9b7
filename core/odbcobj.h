// The base of every handle object: reference count, parent, the critical
// section that serialises calls on it, its diagnostics and its handle value.
#pragma once

#include <atomic>
#include <cstdint>
#include <mutex>
#include <semaphore>
#include <thread>

struct ERROR_LIST;
class BoundedStr;

// A re-entrant critical section: a call holds its object's section for the
// whole call, and a copy from a descriptor to itself enters it twice. It
// knows its owner and how deep the owner has entered it, so that a call
// that must wait for work other threads do under the section (the outcome
// of a distributed transaction) can leave it fully and take it back at the
// same depth.
class CriticalSection {
 public:
  // A thread entering again only counts the entry: the owner is known. The
  // first entry counts the thread in; only a thread that finds the section
  // held waits, on the hand-over, for the holder to leave. Uncontended, an
  // entry and its leave are one atomic addition each and no call.
  void enter() {
    if (heldByCaller()) {
      ++depth_;
      return;
    }
    if (threads_.fetch_add(1, std::memory_order_acquire) != 0) handOver_.acquire();
    entered();
  }
  void leave() {
    if (--depth_ != 0) return;
    owner_.store(std::thread::id(), std::memory_order_relaxed);
    if (threads_.fetch_sub(1, std::memory_order_release) != 1) handOver_.release();
  }
  bool tryEnter() {
    if (heldByCaller()) {
      ++depth_;
      return true;
    }
    uint32_t none = 0;
    if (!threads_.compare_exchange_strong(none, 1, std::memory_order_acquire, std::memory_order_relaxed))
      return false;
    entered();
    return true;
  }
  // Only the owner can find its own id here: another thread stores one
  // only while it holds the section, and clears it before it lets go.
  bool heldByCaller() const { return owner_.load(std::memory_order_relaxed) == std::this_thread::get_id(); }
  // Leaves every entry of the calling thread and answers their number (0
  // when it does not hold the section).
  uint32_t leaveFully() {
    if (!heldByCaller()) return 0;
    uint32_t depth = depth_;
    for (uint32_t i = 0; i < depth; ++i) leave();
    return depth;
  }
  void enterAgain(uint32_t depth) {
    for (uint32_t i = 0; i < depth; ++i) enter();
  }

 private:
  void entered() {
    depth_ = 1;
    owner_.store(std::this_thread::get_id(), std::memory_order_relaxed);
  }
  // The holder and the threads waiting for it. A leave that finds waiters
  // hands the section to one of them through handOver_.
  std::atomic<uint32_t> threads_{0};
  std::counting_semaphore<> handOver_{0};
  std::atomic<std::thread::id> owner_{};
  uint32_t depth_ = 0;  // changed by the owner only
};

// What an object stands for; the frames refuse a handle of the wrong kind
// with SQL_INVALID_HANDLE instead of casting it.
enum class HandleKind : uint8_t { Invalid = 0, Environment = 1, Connection = 2, Statement = 3, Descriptor = 4 };

// What the diagnostics area of an object reports of it beyond its records
// (SQLGetDiagField's header fields, the trace line of a post); the
// connection and statement classes fill in theirs.
struct DIAG_OWNER_FIELDS {
  // A connection's data source and system names (SQL_DIAG_CONNECTION_NAME,
  // SQL_DIAG_SERVER_NAME).
  const BoundedStr* dataSourceName = nullptr;
  const BoundedStr* systemName = nullptr;
  // A statement's: its row count (SQL_DIAG_ROW_COUNT), whether the row
  // count of its cursor is known (SQL_DIAG_CURSOR_ROW_COUNT) and its
  // statement type (SQL_DIAG_DYNAMIC_FUNCTION and _CODE).
  bool isStatement = false;
  uint32_t rowCount = 0;
  bool cursorRowCountKnown = false;
  uint16_t statementType = 0;
};

class odbcObject {
 public:
  odbcObject(odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag, HandleKind kind)
      : parent_(parent), lock_(lock), diag_(diag), kind_(kind) {}
  virtual ~odbcObject() = default;
  odbcObject(const odbcObject&) = delete;
  odbcObject& operator=(const odbcObject&) = delete;

  uint32_t addRef() { return refCount_.fetch_add(1, std::memory_order_relaxed) + 1; }
  // A reference for a thread that reaches the object from outside any call
  // (a coordinator's callback): refused once the count has reached 0 and
  // the object is going.
  bool tryAddRef() {
    uint32_t n = refCount_.load(std::memory_order_relaxed);
    while (n != 0)
      if (refCount_.compare_exchange_weak(n, n + 1, std::memory_order_acq_rel)) return true;
    return false;
  }
  // Answers the count left; the caller deletes the object at 0.
  uint32_t release() { return refCount_.fetch_sub(1, std::memory_order_acq_rel) - 1; }
  uint32_t refCount() const { return refCount_.load(std::memory_order_acquire); }

  odbcObject* parent() const { return parent_; }
  CriticalSection* lock() const { return lock_; }
  ERROR_LIST* diag() const { return diag_; }
  uint64_t handle() const { return handle_; }
  void setHandle(uint64_t h) { handle_ = h; }
  // Whether the object still owns the slot of its handle value: set when
  // the handle table registers it, cleared when the slot is released. A
  // call that waited for the object's section checks it before it works.
  bool registered() const { return registered_.load(std::memory_order_acquire); }
  void setRegistered(bool r) { registered_.store(r, std::memory_order_release); }
  HandleKind kind() const { return kind_; }

  // --- How lower floors reach the objects of higher ones ----------------
  // Each answers for the object's own class; the base answers for an
  // object that has nothing of the kind.

  // What the object's diagnostics report of it.
  virtual DIAG_OWNER_FIELDS diagFields() const { return {}; }

  // What a connection does to each of its statements, which it knows only
  // as handle objects; a statement answers them.
  //
  // Frees the statement as SQLFreeHandle would: unlinks it from its
  // connection, gives back its handle slots and drops the reference the
  // list held (the object may be gone when this returns). Answers 0 or the
  // number it posted.
  virtual uint32_t removeFromConnection() { return 0; }
  // A statement that uses this explicit descriptor as its ARD or APD uses
  // its implicit one again. The caller holds the statement's section.
  virtual void forgetDescriptor(const odbcObject* /*descriptor*/) {}
  // A statement attribute set on the connection, applied to the statement
  // (its section held by the caller); refusals are posted on `list`, the
  // connection's. 0 or the number posted.
  virtual uint32_t setAttributeFromConnection(int32_t /*attribute*/, uint64_t /*value*/, int32_t /*length*/,
                                              ERROR_LIST* /*list*/) {
    return 0;
  }

 private:
  std::atomic<uint32_t> refCount_{1};
  odbcObject* parent_;
  CriticalSection* lock_;
  ERROR_LIST* diag_;
  uint64_t handle_ = 0;
  std::atomic<bool> registered_{false};
  HandleKind kind_;
};

// Scope guard over a critical section; a null section is not entered.
class CriticalSectionGuard {
 public:
  explicit CriticalSectionGuard(CriticalSection* s) : section_(s) {
    if (section_) section_->enter();
  }
  ~CriticalSectionGuard() {
    if (section_) section_->leave();
  }
  CriticalSectionGuard(const CriticalSectionGuard&) = delete;
  CriticalSectionGuard& operator=(const CriticalSectionGuard&) = delete;

 private:
  CriticalSection* section_;
};

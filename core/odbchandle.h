// Handle allocation and release (module odbchandle), the part the core
// owns: environments, and the steps every allocator and remover shares
// (registering an object in the handle table, unlinking it from its
// parent's list, dropping the reference the list held) and the guard under
// which a handle is freed. Connections and explicit descriptors are
// allocated and removed with the connection (host/connectinfo.h),
// statements with the statement (statement/stmtinfo.h).
#pragma once

#include <algorithm>
#include <cstdint>
#include <iterator>
#include <vector>

#include "core/globals.h"
#include "core/handletable.h"
#include "core/odbcobj.h"

struct ENVIRONMENT_INFO;

// Answers 0 with the new handle value in *out, or 30027 with nothing
// posted (no environment exists to hold it). *out is written only on
// success.
uint32_t allocEnv(uint64_t* out);
// The work of SQLFreeHandle on an environment: 30032 (posted) while it
// still has connections, which would be left with a dangling parent;
// otherwise its slot is released and the application's reference dropped
// (the freeing call's own keeps the object until the call ends).
uint32_t freeEnv(ENVIRONMENT_INFO* env);

// The handle slot of a new object: registered (and the handle value stored
// in the object) at construction, given back at destruction unless the
// allocation keeps it, so that an allocation that fails after registering,
// or is left by an exception, leaves no live handle behind. Construction
// throws std::bad_alloc when the table cannot grow.
class NewHandleSlot {
 public:
  explicit NewHandleSlot(odbcObject* object);
  ~NewHandleSlot();
  NewHandleSlot(NewHandleSlot&&) = delete;  // neither moved nor copied
  void keep() { object_ = nullptr; }

 private:
  odbcObject* object_;
};
// Drops the creation reference that a parent's list held; the object goes
// when no call holds it any more.
void dropListReference(odbcObject* object);
// Takes the object out of its parent's list, searching from the end;
// false when it is not there.
template <typename T>
bool unlinkFrom(std::vector<T*>& list, T* object) {
  auto it = std::find(list.rbegin(), list.rend(), object);
  if (it == list.rend()) return false;
  list.erase(std::next(it).base());
  return true;
}

// Frees the object behind a handle of the given kind. The call waits for
// the calls running on the object's parent and on the object by entering
// their sections (parent first), then runs `remove(object)`, a worker that
// answers 0 or the number it posted on the object's list. The object
// itself goes when the last reference does, after the sections are left.
// Answers 0, -1 (SQL_ERROR: remove refused) or -2 (SQL_INVALID_HANDLE: the
// handle is not live, or a second free of it got here first).
template <typename Remove>
int32_t freeHandleObject(uint64_t handle, HandleKind kind, Remove&& remove) {
  int32_t result = 0;
  struct Reference {
    odbcObject* object;
    ~Reference() { releaseRefChain(object); }
  } found{handleTable().lookupAndRef(handle, kind, &result)};
  if (result != 0) return result;
  CriticalSectionGuard parentSection(found.object->parent() ? found.object->parent()->lock() : nullptr);
  CriticalSectionGuard ownSection(found.object->lock());
  if (!found.object->registered()) return kInvalidHandleResult;
  return remove(found.object) == 0 ? 0 : -1;
}

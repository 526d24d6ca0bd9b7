/*
 * Registers new environments in the handle table and takes them out again. A new object's single
 * reference stands for its handle until freeEnv drops it, so freeEnv has to run under a further
 * reference, such as the one freeHandleObject takes.
 */
#include "core/odbchandle.h"

#include <memory>
#include <new>

#include "core/objects.h"
#include "core/trace.h"

NewHandleSlot::NewHandleSlot(odbcObject* object) : object_(object) {
  object->setHandle(handleTable().allocHandleSlot(object));
}

NewHandleSlot::~NewHandleSlot() {
  if (object_) handleTable().releaseHandleSlot(object_->handle());
}

void dropListReference(odbcObject* o) {
  if (o->release() == 0) delete o;
}

uint32_t allocEnv(uint64_t* out) {
  uint32_t result = 0;
  odbcTraceScope scope("odbchandle.allocEnv", &result);
  std::unique_ptr<ENVIRONMENT_INFO> env{new (std::nothrow) ENVIRONMENT_INFO};
  if (!env) {
    TRACE_LINE("out of memory creating environment");
    return result = 30027;
  }
  NewHandleSlot slot(env.get());
  // Nothing after the registration can fail, so the slot is kept at once.
  slot.keep();
  *out = env.release()->handle();
  return result;
}

uint32_t freeEnv(ENVIRONMENT_INFO* env) {
  {
    std::lock_guard<std::mutex> guard(env->listLock);
    if (!env->connections.empty()) return raiseError(&env->diag, 30032);
  }
  handleTable().releaseHandleSlot(env->handle());
  env->release();
  return 0;
}

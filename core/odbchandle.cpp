#include "core/odbchandle.h"

#include <new>

#include "core/objects.h"
#include "core/trace.h"

bool registerObject(odbcObject* o) {
  uint64_t h = handleTable().allocHandleSlot(o);
  if (h == 0) return false;
  o->setHandle(h);
  return true;
}

void dropListReference(odbcObject* o) {
  if (o->release() == 0) delete o;
}

uint32_t allocEnv(uint64_t* out) {
  uint32_t result = 0;
  odbcTraceScope scope("odbchandle.allocEnv", &result);
  auto* env = new (std::nothrow) ENVIRONMENT_INFO;
  if (!env || !registerObject(env)) {
    delete env;
    TRACE_LINE("out of memory creating environment");
    return result = 30027;
  }
  *out = env->handle();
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

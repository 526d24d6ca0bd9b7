#include "core/odbchandle.h"

#include <algorithm>
#include <new>

#include "core/handletable.h"
#include "core/globals.h"
#include "core/objects.h"
#include "core/trace.h"

namespace {

// Drops the creation reference that a parent's list held.
void dropListReference(odbcObject* o) {
  if (o->release() == 0) delete o;
}

template <typename T>
bool unlink(std::vector<T*>& list, T* object) {
  auto it = std::find(list.rbegin(), list.rend(), object);
  if (it == list.rend()) return false;
  list.erase(std::next(it).base());
  return true;
}

// Registers an object; answers false (nothing registered) when the table
// cannot grow.
bool registerObject(odbcObject* o) {
  uint64_t h = handleTable().allocHandleSlot(o);
  if (h == 0) return false;
  o->setHandle(h);
  return true;
}

}  // namespace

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

uint32_t allocConnect(ENVIRONMENT_INFO* env, uint64_t* out) {
  uint32_t result = 0;
  odbcTraceScope scope("odbchandle.allocConnect", &result);
  auto* conn = new (std::nothrow) CONNECT_INFO(env);
  if (!conn || !registerObject(conn)) {
    delete conn;
    TRACE_LINE("failed to carve out a new connection");
    return result = raiseError(&env->diag, 30027);
  }
  {
    std::lock_guard<std::mutex> guard(env->listLock);
    env->connections.push_back(conn);
  }
  *out = conn->handle();
  return result;
}

uint32_t allocStmt(CONNECT_INFO* conn, uint64_t* out) {
  uint32_t result = 0;
  odbcTraceScope scope("odbchandle.allocStmt", &result);
  uint32_t idResult = 0;
  auto* stmt = new (std::nothrow) STATEMENT_INFO(conn, &idResult);
  if (!stmt) {
    TRACE_LINE("failed to carve out a new statement");
    return result = raiseError(&conn->diag, 30027);
  }
  if (idResult != 0) {
    delete stmt;
    return result = raiseError(&conn->diag, idResult);
  }
  assignImplicitDescriptorHandles(stmt);
  if (!stmt->ipd.handle() || !registerObject(stmt)) {
    releaseImplicitDescriptorHandles(stmt);
    delete stmt;
    return result = raiseError(&conn->diag, 30027);
  }
  {
    std::lock_guard<std::mutex> guard(conn->listLock);
    conn->statements.push_back(stmt);
  }
  *out = stmt->handle();
  uint64_t live = handleTable().liveHandleCount();
  if (live >= 1024 && live % 1024 < 5) TRACE_DETAIL("WARNING:  Handle count is getting large!  Count is:  " << live);
  if (conn->connectStatementMode) conn->rebuildRequestBlocks = 1;
  return result;
}

uint32_t allocDescr(CONNECT_INFO* conn, uint64_t* out) {
  uint32_t result = 0;
  odbcTraceScope scope("odbchandle.allocDescr", &result);
  auto* desc = new (std::nothrow) DESCRIPTOR_INFO_USER(conn, conn->defaultBindType);
  if (!desc || !registerObject(desc)) {
    delete desc;
    TRACE_LINE("failed to carve out a new descriptor");
    return result = raiseError(&conn->diag, 30027);
  }
  {
    std::lock_guard<std::mutex> guard(conn->listLock);
    conn->descriptors.push_back(desc);
  }
  *out = desc->handle();
  return result;
}

uint32_t removeStatement(CONNECT_INFO* conn, STATEMENT_INFO* stmt) {
  {
    std::lock_guard<std::mutex> guard(conn->listLock);
    if (!unlink(conn->statements, stmt)) return 0;
  }
  releaseImplicitDescriptorHandles(stmt);
  handleTable().releaseHandleSlot(stmt->handle());
  dropListReference(stmt);
  return 0;
}

uint32_t removeDescriptor(CONNECT_INFO* conn, DESCRIPTOR_INFO_USER* desc) {
  std::vector<STATEMENT_INFO*> statements;
  {
    std::lock_guard<std::mutex> guard(conn->listLock);
    if (!unlink(conn->descriptors, desc)) return 0;
    statements = conn->statements;
  }
  handleTable().releaseHandleSlot(desc->handle());
  // A statement that used the descriptor goes back to its own implicit one.
  // Each statement's section is entered in turn, so no call on it is using
  // the descriptor meanwhile.
  for (STATEMENT_INFO* stmt : statements) {
    ObjectRef keep(stmt);
    CriticalSectionGuard section(&stmt->section);
    if (stmt->activeArd == desc) stmt->activeArd = &stmt->ard;
    if (stmt->activeApd == desc) stmt->activeApd = &stmt->apd;
  }
  dropListReference(desc);
  return 0;
}

uint32_t removeConnection(ENVIRONMENT_INFO* env, CONNECT_INFO* conn) {
  {
    std::lock_guard<std::mutex> guard(env->listLock);
    if (!unlink(env->connections, conn)) return 0;
  }
  // Nothing may outlive its connection with a dangling parent.
  while (STATEMENT_INFO* stmt = conn->lastStatement()) removeStatement(conn, stmt);
  while (DESCRIPTOR_INFO_USER* desc = conn->lastDescriptor()) removeDescriptor(conn, desc);
  handleTable().releaseHandleSlot(conn->handle());
  dropListReference(conn);
  return 0;
}

void assignImplicitDescriptorHandles(STATEMENT_INFO* stmt) {
  // Registered in this order: ARD, APD, IRD, IPD. A failure leaves the
  // later ones without a handle (the caller checks the IPD's).
  for (DESCRIPTOR_INFO* d : {&stmt->ard, &stmt->apd, &stmt->ird, &stmt->ipd})
    if (!registerObject(d)) return;
}

void releaseImplicitDescriptorHandles(STATEMENT_INFO* stmt) {
  for (DESCRIPTOR_INFO* d : {&stmt->ard, &stmt->apd, &stmt->ird, &stmt->ipd})
    if (d->handle()) handleTable().releaseHandleSlot(d->handle());
}

uint16_t allocStatementId(CONNECT_INFO* conn) {
  CommLockGuard guard(*conn);
  std::vector<uint8_t>& bits = conn->statementIds;
  for (size_t byte = 0; byte < bits.size(); ++byte) {
    if (bits[byte] == 0xFF) continue;
    for (unsigned bit = 0; bit < 8; ++bit) {
      uint8_t mask = static_cast<uint8_t>(0x80u >> bit);
      if (!(bits[byte] & mask)) {
        size_t id = byte * 8 + bit + 2;
        if (id > 65535) return 0;
        bits[byte] |= mask;
        return static_cast<uint16_t>(id);
      }
    }
  }
  size_t id = bits.size() * 8 + 2;
  if (id > 65535) return 0;
  bits.push_back(0x80);
  return static_cast<uint16_t>(id);
}

void freeStatementId(CONNECT_INFO* conn, uint16_t id) {
  if (id < 2) return;
  CommLockGuard guard(*conn);
  size_t bit = id - 2u;
  if (bit / 8 < conn->statementIds.size())
    conn->statementIds[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
}

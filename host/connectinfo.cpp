/*
 * Creates and tears down connections and the descriptors an application allocates on them, and
 * manages the statement ids a connection uses on the host. Allocation links the new object into
 * its parent's list under the parent's listLock, and only then keeps its handle slot. Removal
 * starts by unlinking, so a second removal finds nothing and returns 0; the handle slot and the
 * list's reference follow. A connection first sheds its statements and descriptors.
 */
#include "host/connectinfo.h"

#include <memory>
#include <new>

#include "core/objects.h"
#include "core/odbchandle.h"
#include "core/trace.h"
#include "host/connoptions.h"

// ---------------------------------------------------------------------------
// The distributed-transaction state
// ---------------------------------------------------------------------------

mtsinfo::mtsinfo() { TRACE_DETAIL("mts.mtsinfo ctor"); }

mtsinfo::~mtsinfo() {
  TRACE_DETAIL("mts.mtsinfo dtor");
  // Disposal goes through mapperOps, so it needs both pointers; with either one null nothing is
  // released.
  if (mapper && mapperOps) mapperOps->dispose(mapper);
}

void mtsinfo::dump() const {
  TRACE_DETAIL("mts.mtsinfo.dump fDTC=" << enlisted << " ITrans=" << transaction << " xaMapper=" << mapper);
  if (mapper && mapperOps) mapperOps->dump(mapper);
}

// ---------------------------------------------------------------------------
// CONNECT_INFO
// ---------------------------------------------------------------------------

CONNECT_INFO::CONNECT_INFO(ENVIRONMENT_INFO* env)
    : odbcComm(env, &section, &diag, HandleKind::Connection), environment(env), diag(DiagOwner::Connection, this) {
  diag.odbc3 = env->diag.odbc3;
  options.queryTimeout = 1;
  resetConnectFields();
  // The level that holds until the server attributes say otherwise.
  serverLevel = 53;
  // Statement ids from allocStatementId start at 2, so none collides with this one.
  hostStatementId = 1;
}

CONNECT_INFO::~CONNECT_INFO() { delete connectOptions; }

void CONNECT_INFO::resetConnectFields() {
  driverCompletion = 0xFFFFFFFFu;
  defaultLibraries.clear();
  promptingAllowed = 1;
  systemObjectCreated = 0;
  // With bit 1 of attributeFlags set, databaseName survives the reset.
  if (!(attributeFlags & 1)) databaseName.clear();
  connectState = kConnAllocated;
  xaRmid = 0;
  // The next connect creates the package again and downloads it afresh.
  packageCache.reset();
  package.created = 0;
  package.downloaded = 0;
}

const char* CONNECT_INFO::passwordSource() const { return ::passwordSource(connectOptions); }

// The fields point at this connection's own strings, so the result must not outlive it.
DIAG_OWNER_FIELDS CONNECT_INFO::diagFields() const {
  DIAG_OWNER_FIELDS fields;
  fields.dataSourceName = &dataSourceName;
  fields.systemName = &systemName;
  return fields;
}

// Debug bit 0x20 switches scrolling off even where the server level would allow it.
bool scrollingAllowed(const CONNECT_INFO& connection) {
  return connection.serverLevelAtLeast(51) && !(connection.options.debug & 0x20);
}

// ---------------------------------------------------------------------------
// Allocation and release
// ---------------------------------------------------------------------------

uint32_t allocConnect(ENVIRONMENT_INFO* env, uint64_t* out) {
  uint32_t result = 0;
  odbcTraceScope scope("odbchandle.allocConnect", &result);
  std::unique_ptr<CONNECT_INFO> conn(new (std::nothrow) CONNECT_INFO(env));
  if (!conn) {
    TRACE_LINE("failed to carve out a new connection");
    // No connection exists to hold the diagnostic, so it goes to the environment. Assigning result
    // first lets the trace scope, which has its address, see the error.
    return result = raiseError(&env->diag, 30027);
  }
  NewHandleSlot slot(conn.get());
  {
    std::lock_guard<std::mutex> guard(env->listLock);
    env->connections.push_back(conn.get());
  }
  // Kept only after push_back: if that throws, the unique_ptr still owns the object and deletes
  // it.
  slot.keep();
  *out = conn.release()->handle();
  return result;
}

uint32_t allocDescr(CONNECT_INFO* conn, uint64_t* out) {
  uint32_t result = 0;
  odbcTraceScope scope("odbchandle.allocDescr", &result);
  std::unique_ptr<DESCRIPTOR_INFO_USER> desc(new (std::nothrow) DESCRIPTOR_INFO_USER(conn, conn->defaultBindType));
  if (!desc) {
    TRACE_LINE("failed to carve out a new descriptor");
    return result = raiseError(&conn->diag, 30027);
  }
  NewHandleSlot slot(desc.get());
  {
    std::lock_guard<std::mutex> guard(conn->listLock);
    conn->descriptors.push_back(desc.get());
  }
  slot.keep();
  *out = desc.release()->handle();
  return result;
}

uint32_t removeDescriptor(CONNECT_INFO* conn, DESCRIPTOR_INFO_USER* desc) {
  std::vector<odbcComm*> statements;
  {
    std::lock_guard<std::mutex> guard(conn->listLock);
    if (!unlinkFrom(conn->descriptors, desc)) return 0;
    // Copied so that the loop below enters the statements' sections without holding listLock.
    statements = conn->statements;
  }
  handleTable().releaseHandleSlot(desc->handle());
  // A statement that used the descriptor goes back to its own implicit one.
  // Each statement's section is entered in turn, so no call on it is using
  // the descriptor meanwhile.
  for (odbcComm* stmt : statements) {
    ObjectRef keep(stmt);
    CriticalSectionGuard section(stmt->lock());
    stmt->forgetDescriptor(desc);
  }
  // Comes last because the loop above still passes desc to each statement.
  dropListReference(desc);
  return 0;
}

uint32_t removeConnection(ENVIRONMENT_INFO* env, CONNECT_INFO* conn) {
  {
    std::lock_guard<std::mutex> guard(env->listLock);
    odbcObject* object = conn;
    if (!unlinkFrom(env->connections, object)) return 0;
  }
  // Nothing may outlive its connection with a dangling parent.
  while (odbcComm* stmt = conn->lastStatement()) stmt->removeFromConnection();
  while (DESCRIPTOR_INFO_USER* desc = conn->lastDescriptor()) removeDescriptor(conn, desc);
  handleTable().releaseHandleSlot(conn->handle());
  dropListReference(conn);
  return 0;
}

uint32_t freeConnect(CONNECT_INFO* conn) {
  // Only the connected state is refused; the connection then stays intact and carries the error.
  if (conn->connectState == kConnConnected) return raiseError(&conn->diag, 30032);
  return removeConnection(conn->environment, conn);
}

uint32_t freeDescr(DESCRIPTOR_INFO* desc) {
  // An implicit descriptor is freed with its statement only.
  if (desc->allocType != 2) return raiseError(desc->diag(), 30072);
  // The cast relies on the allocType check above.
  return removeDescriptor(connectionOf(*desc), static_cast<DESCRIPTOR_INFO_USER*>(desc));
}

// ---------------------------------------------------------------------------
// Host statement ids
// ---------------------------------------------------------------------------

uint16_t allocStatementId(CONNECT_INFO* conn) {
  // Each bit stands for one id, highest bit first, offset by 2. With bytes FF C0 the first clear
  // bit is bit 2 of byte 1, giving 8 + 2 + 2 = 12, and the byte becomes E0. Returns 0 when no id
  // up to 65535 is left.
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
  // The new byte starts with its first id taken: after one full byte that is id 10.
  bits.push_back(0x80);
  return static_cast<uint16_t>(id);
}

// Reverses the mapping: id 12 is bit 10, so mask 0x20 is cleared in byte 1. Ids below 2 or past
// the bitmap are ignored. Free an id once only, since a late second call would release it under
// its next holder.
void freeStatementId(CONNECT_INFO* conn, uint16_t id) {
  if (id < 2) return;
  CommLockGuard guard(*conn);
  size_t bit = id - 2u;
  if (bit / 8 < conn->statementIds.size())
    conn->statementIds[bit / 8] &= static_cast<uint8_t>(~(0x80u >> (bit % 8)));
}

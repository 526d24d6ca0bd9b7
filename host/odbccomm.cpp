/*
 * Builds the two forms of the conversation base and answers questions about its sign-on. Only the
 * password source and the Unicode setting are worked out from the object passed in; the other
 * answers are fixed, such as an empty text with return code 0.
 */
#include "host/odbccomm.h"

#include "core/objects.h"
#include "host/odbcconn.h"

odbcComm::odbcComm(odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag, HandleKind kind)
    : odbcObject(parent, lock, diag, kind), commLock_(&ownLock_) {}

// commLock_ points at the lock the connection uses, so the connection must outlive this object;
// the levels are copied once and do not follow later changes.
odbcComm::odbcComm(odbcComm& connection, odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag,
                   HandleKind kind)
    : odbcObject(parent, lock, diag, kind),
      serverLevel(connection.serverLevel),
      modLevel(connection.modLevel),
      unicodeMode(connection.unicodeMode),
      commLock_(&connection.conversationLock()) {}

odbcComm::~odbcComm() = default;

// Until sign-on exists no conversation has a system object.
bool commHasSystemObject(const odbcComm&) { return false; }
void commReturnCodeText(const odbcComm&, uint32_t, BoundedStr& out) { out.clear(); }
int commPromptMode(const odbcComm&) { return -1; }
bool commIpAddress(const odbcComm&, BoundedStr&) { return false; }
// Whether the connect in progress has a password and where it came from.
const char* commPasswordSource(const odbcComm& comm) {
  // Stays null for other kinds of handle; passwordSource then gets a null record.
  const CONNECT_INFO* connection = nullptr;
  if (comm.kind() == HandleKind::Connection) connection = static_cast<const CONNECT_INFO*>(&comm);
  if (comm.kind() == HandleKind::Statement) connection = static_cast<const STATEMENT_INFO&>(comm).connection;
  return passwordSource(connection ? connection->connectOptions : nullptr);
}
uint32_t commSystemName(const odbcComm&, BoundedStr& out) {
  out.clear();
  return 0;
}
uint32_t commSignedOnUser(const odbcComm&, BoundedStr& out) {
  out.clear();
  return 0;
}
bool commUnicodeSql(const odbcComm& comm) { return comm.unicodeMode != 0; }

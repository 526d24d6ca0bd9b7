#include "host/odbccomm.h"

odbcComm::odbcComm(odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag, HandleKind kind)
    : odbcObject(parent, lock, diag, kind), commLock_(&ownLock_) {}

odbcComm::odbcComm(odbcComm& connection, odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag,
                   HandleKind kind)
    : odbcObject(parent, lock, diag, kind),
      serverLevel(connection.serverLevel),
      modLevel(connection.modLevel),
      commLock_(&connection.conversationLock()) {}

odbcComm::~odbcComm() = default;

// Until sign-on exists no conversation has a system object.
bool commHasSystemObject(const odbcComm&) { return false; }
void commReturnCodeText(const odbcComm&, uint32_t, BoundedStr& out) { out.clear(); }
int commPromptMode(const odbcComm&) { return -1; }
bool commIpAddress(const odbcComm&, BoundedStr&) { return false; }
const char* commPasswordSource(const odbcComm&) { return "not given"; }
uint32_t commSystemName(const odbcComm&, BoundedStr& out) {
  out.clear();
  return 0;
}
uint32_t commSignedOnUser(const odbcComm&, BoundedStr& out) {
  out.clear();
  return 0;
}
bool commUnicodeSql(const odbcComm&) { return false; }

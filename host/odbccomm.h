// odbcComm: the host-conversation base of connections and statements.
//
// A connection owns the conversation, its lock, its converters and the host
// levels; a statement is built from its connection and copies the host
// values, sharing the connection's conversation and lock.
#pragma once

#include <cstdint>

#include "core/odbcobj.h"
#include "core/strings.h"
#include "platform/zelcore_lock.h"

class odbcComm : public odbcObject {
 public:
  // The connection form: owns its conversation lock.
  odbcComm(odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag, HandleKind kind);
  // The statement form: shares the connection's lock and copies its host
  // values.
  odbcComm(odbcComm& connection, odbcObject* parent, CriticalSection* lock, ERROR_LIST* diag, HandleKind kind);
  ~odbcComm() override;

  zelcore::ConversationLock& conversationLock() { return *commLock_; }

  // Host release level (10 x version + release) and modification level.
  uint8_t serverLevel = 0;
  uint8_t modLevel = 0;
  bool serverLevelAtLeast(uint8_t level) const { return serverLevel >= level; }

  // How SQL text travels: 0 in the job CCSID, 1 as UTF-16 under CCSID
  // 13488, 2 as UTF-16 under CCSID 1200.
  uint16_t unicodeMode = 0;

  // The host statement id of a statement (2..65535), 1 for a connection;
  // written big-endian as the return and fill handle of requests.
  uint16_t hostStatementId = 0;

 private:
  zelcore::ConversationLock ownLock_;
  zelcore::ConversationLock* commLock_;
};

// Scope guard over a connection's (or statement's) conversation lock.
class CommLockGuard {
 public:
  explicit CommLockGuard(odbcComm& comm) : lock_(comm.conversationLock()) { lock_.begin(); }
  ~CommLockGuard() { lock_.end(); }
  CommLockGuard(const CommLockGuard&) = delete;
  CommLockGuard& operator=(const CommLockGuard&) = delete;

 private:
  zelcore::ConversationLock& lock_;
};

// What diagnostics need of a conversation's sign-on, for core-library
// return codes: whether a system object exists, the library's text of a
// return code, the prompt mode (-1 when unknown), the system's address and
// where the password of the connect in progress came from.
bool commHasSystemObject(const odbcComm& comm);
void commReturnCodeText(const odbcComm& comm, uint32_t rc, BoundedStr& out);
int commPromptMode(const odbcComm& comm);
bool commIpAddress(const odbcComm& comm, BoundedStr& out);
const char* commPasswordSource(const odbcComm& comm);

// What SQLGetInfo asks of the conversation's sign-on: the system's host
// name and the signed-on user (0, or a core-library return code), and
// whether statement text goes to the host as Unicode.
uint32_t commSystemName(const odbcComm& comm, BoundedStr& out);
uint32_t commSignedOnUser(const odbcComm& comm, BoundedStr& out);
bool commUnicodeSql(const odbcComm& comm);

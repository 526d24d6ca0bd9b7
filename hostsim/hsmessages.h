// The host's messages: the message id and the first- and second-level texts
// that 0x1F00 returns for the last error or warning of a session, and the
// SQLSTATE of an SQL error class.
#pragma once

#include <cstdint>
#include <string>

namespace hostsim {

// Error classes of this host. Class 1 carries an SQLCODE; the others are
// the host server's own.
enum HostClass : uint16_t {
  kClassOk = 0,
  kClassSql = 1,
  kClassUnknownRequest = 2,  // rc -1: the request id is not served
  kClassBadRequest = 3,      // rc -1: malformed request, -2: a needed item is missing or wrong
  kClassCancel = 4,          // rc -1: no job with that identity, -2: not the same user
  kClassSignon = 8,          // sign-on refusals, rc = the refusal code
  kClassProtocol = 9,        // rc 8405: malformed sign-on frame
};

struct HostMessage {
  std::string id;       // seven characters
  std::string text;     // first level
  std::string help;     // second level
  std::string sqlstate; // class 1
};

// The message for a class and return code; `detail` names what the error is
// about (a statement, a request id, an item).
HostMessage hostMessage(uint16_t errorClass, int32_t returnCode, const std::string& detail);

}  // namespace hostsim

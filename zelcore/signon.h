// The sign-on exchange of docs/signon.md: a salted challenge-response in
// which the password never leaves this process, then the start of the
// database service.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "zelcore/conversation.h"

namespace zelcore {

struct SignonInput {
  std::string system;  // upper-cased system name
  std::string user;    // upper-cased
  const char* password = nullptr;
  size_t passwordLength = 0;
  const char* newPassword = nullptr;  // sent only when the transport is secure
  size_t newPasswordLength = 0;
  bool keyCache = true;  // use and fill the process's cache of derived keys
};

struct SignonResult {
  uint32_t hostVersion = 0;
  uint16_t hostCcsid = 0;
  std::string user;
  uint8_t jobIdentity[26] = {};
};

// Runs start, proof and the start of the database service over an open
// transport. Every read and write is bounded by the deadline, which answers
// kRcSignonTimeout.
uint32_t runSignon(Conversation& c, const SignonInput& input, Deadline deadline, SignonResult* result);

// The echo exchange (the service test).
uint32_t runEcho(Conversation& c, Deadline deadline);

// Sends the sign-off frame; no reply is read.
void sendSignoff(Conversation& c, Deadline deadline);

}  // namespace zelcore

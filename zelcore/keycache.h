// The sign-on keys a process has derived, kept so that the next sign-on of
// the same user on the same system skips the key derivation (the rule is in
// docs/signon.md). The keys live in this process's memory only: nothing of
// them reaches a file, the trace or a message, and they are wiped when the
// library is unloaded.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

namespace zelcore {

// What the derivation gives for one password and verifier.
struct SignonKeys {
  uint8_t clientKey[32];
  uint8_t serverKey[32];
  ~SignonKeys();
};

// The verifier and password that keys were derived for.
struct SignonKeyId {
  const std::string& system;  // upper-cased system name
  const std::string& user;    // as sent
  const uint8_t* salt;
  size_t saltLength;
  uint32_t iterations;
  const char* password;
  size_t passwordLength;
};

// True (and *keys set) when keys for exactly this id are kept.
bool findSignonKeys(const SignonKeyId& id, SignonKeys* keys);
// Keeps the keys of a sign-on the host accepted; they replace whatever was
// kept for the same system and user.
void keepSignonKeys(const SignonKeyId& id, const SignonKeys& keys);
// Forgets the keys kept for the system and user (a sign-on with them failed).
void dropSignonKeys(const std::string& system, const std::string& user);

// Counts a derivation (for signonKeyDerivations()).
void countSignonKeyDerivation();

}  // namespace zelcore

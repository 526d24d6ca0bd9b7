// Password verifiers and the salted challenge-response of sign-on. The host
// keeps, per user, only the salt, the iteration count, StoredKey and
// ServerKey; the password itself never reaches it.
//
//   SaltedPassword  = PBKDF2-HMAC-SHA256(password, salt, iterations, 32)
//   ClientKey       = HMAC-SHA256(SaltedPassword, "Client Key")
//   StoredKey       = SHA256(ClientKey)
//   ServerKey       = HMAC-SHA256(SaltedPassword, "Server Key")
//   ClientSignature = HMAC-SHA256(StoredKey, AuthMessage)
//   ClientProof     = ClientKey XOR ClientSignature
//   ServerSignature = HMAC-SHA256(ServerKey, AuthMessage)
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hostsim/hscodec.h"

namespace hostsim {

constexpr uint32_t kMinIterations = 4096;
constexpr size_t kKeyLength = 32;
constexpr size_t kSaltLength = 16;
constexpr size_t kNonceLength = 24;

struct Verifier {
  Bytes salt;
  uint32_t iterations = 0;
  Bytes storedKey;
  Bytes serverKey;
};

// Random bytes from the system's generator; false when it fails.
bool randomBytes(size_t n, Bytes& out);

// A verifier with a fresh random salt.
bool makeVerifier(std::string_view password, uint32_t iterations, Verifier& v);
// A verifier for a given salt (tests, and the client's side of the proof).
bool deriveVerifier(std::string_view password, const Bytes& salt, uint32_t iterations, Verifier& v,
                    Bytes* clientKey = nullptr);

// "sha256:<iterations>:<salt>:<StoredKey>:<ServerKey>", binary fields in hex.
std::string formatVerifier(const Verifier& v);
bool parseVerifier(std::string_view text, Verifier& v, std::string& error);

// "zelsignon/1" | L(user) | L(clientNonce) | L(serverNonce) | L(salt) | u32
// iterations, where L(x) is a u16 length followed by the bytes of x.
Bytes authMessage(std::string_view user, const Bytes& clientNonce, const Bytes& serverNonce, const Bytes& salt,
                  uint32_t iterations);

// True when SHA256(proof XOR HMAC(StoredKey, AuthMessage)) is StoredKey.
bool checkProof(const Verifier& v, const Bytes& authMsg, const Bytes& proof);
Bytes serverSignature(const Verifier& v, const Bytes& authMsg);
Bytes hmacSha256(const Bytes& key, const uint8_t* data, size_t n);

}  // namespace hostsim

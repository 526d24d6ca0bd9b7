// PBKDF2 with HMAC-SHA256, the derivation of the salted password in
// sign-on (docs/signon.md).
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelcore {

// Derives `length` bytes from the password and salt in `iterations` rounds.
// The inner and outer hash states of the HMAC are keyed once per call, and
// each round is then two block operations of the digest. False when
// iterations is 0 or length is 0.
bool pbkdf2HmacSha256(const void* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                      uint32_t iterations, uint8_t* out, size_t length);

}  // namespace zelcore

// HMAC-SHA256 and PBKDF2 with it: the digests of sign-on (docs/signon.md),
// on the digest's block function, without a digest context per call.
#pragma once

#include <cstddef>
#include <cstdint>

namespace zelcore {

// Derives `length` bytes from the password and salt in `iterations` rounds.
// The inner and outer hash states of the HMAC are keyed once per call, and
// each round is then two block operations of the digest. False when
// iterations is 0 or length is 0.
// HMAC-SHA256 of n bytes under a key of any length.
void hmacSha256(const void* key, size_t keyLength, const void* data, size_t n, uint8_t out[32]);
// SHA-256 of n bytes.
void sha256(const void* data, size_t n, uint8_t out[32]);

bool pbkdf2HmacSha256(const void* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                      uint32_t iterations, uint8_t* out, size_t length);

}  // namespace zelcore

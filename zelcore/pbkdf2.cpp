// The digest's block function and the state it works on are what let every
// round start from the prepared key states without copying a digest
// context through the provider layer; OpenSSL marks that level deprecated,
// but it is still the one that runs the CPU's SHA instructions.
#define OPENSSL_SUPPRESS_DEPRECATED

#include "zelcore/pbkdf2.h"

#include <openssl/crypto.h>
#include <openssl/sha.h>

#include <bit>
#include <cstring>

namespace zelcore {

namespace {

constexpr size_t kBlockBytes = 64;
constexpr size_t kDigestBytes = 32;

// The digest of a state: its words, high byte first.
void stateBytes(const SHA256_CTX& c, uint8_t out[kDigestBytes]) {
  uint32_t words[8];
  for (size_t i = 0; i < 8; ++i) {
    uint32_t h = c.h[i];
    if constexpr (std::endian::native == std::endian::little) h = __builtin_bswap32(h);
    words[i] = h;
  }
  std::memcpy(out, words, sizeof words);
}

// Everything that holds key material, wiped when the derivation ends.
struct Work {
  SHA256_CTX inner, outer, c;
  uint8_t pad[kBlockBytes];
  // One block that holds a 32-byte message and its fixed padding: the
  // message follows a key block, so the hashed length is 96 bytes.
  uint8_t block[kBlockBytes];
  uint8_t u[kDigestBytes], t[kDigestBytes];
  ~Work() { OPENSSL_cleanse(this, sizeof *this); }
};

// The hash states after the key block XOR ipad and XOR opad.
void keyStates(const void* password, size_t passwordLength, Work& w) {
  uint8_t key[kBlockBytes] = {};
  if (passwordLength > kBlockBytes) {
    SHA256(static_cast<const uint8_t*>(password), passwordLength, key);
  } else if (passwordLength) {
    std::memcpy(key, password, passwordLength);
  }
  for (size_t i = 0; i < kBlockBytes; ++i) w.pad[i] = key[i] ^ 0x36;
  SHA256_Init(&w.inner);
  SHA256_Update(&w.inner, w.pad, kBlockBytes);
  for (size_t i = 0; i < kBlockBytes; ++i) w.pad[i] = key[i] ^ 0x5c;
  SHA256_Init(&w.outer);
  SHA256_Update(&w.outer, w.pad, kBlockBytes);
  OPENSSL_cleanse(key, sizeof key);
}

}  // namespace

void hmacSha256(const void* key, size_t keyLength, const void* data, size_t n, uint8_t out[32]) {
  Work w;
  keyStates(key, keyLength, w);
  w.c = w.inner;
  SHA256_Update(&w.c, data, n);
  SHA256_Final(w.u, &w.c);
  w.c = w.outer;
  SHA256_Update(&w.c, w.u, kDigestBytes);
  SHA256_Final(out, &w.c);
}

void sha256(const void* data, size_t n, uint8_t out[32]) {
  SHA256_CTX c;
  SHA256_Init(&c);
  SHA256_Update(&c, data, n);
  SHA256_Final(out, &c);
  OPENSSL_cleanse(&c, sizeof c);
}

bool pbkdf2HmacSha256(const void* password, size_t passwordLength, const uint8_t* salt, size_t saltLength,
                      uint32_t iterations, uint8_t* out, size_t length) {
  if (iterations == 0 || length == 0) return false;
  Work w;
  keyStates(password, passwordLength, w);

  std::memset(w.block, 0, sizeof w.block);
  w.block[kDigestBytes] = 0x80;
  w.block[kBlockBytes - 2] = (8 * (kBlockBytes + kDigestBytes)) >> 8;
  w.block[kBlockBytes - 1] = (8 * (kBlockBytes + kDigestBytes)) & 0xFF;

  for (uint32_t index = 1; length > 0; ++index) {
    // U1 = HMAC(password, salt | index)
    uint8_t be[4] = {static_cast<uint8_t>(index >> 24), static_cast<uint8_t>(index >> 16),
                     static_cast<uint8_t>(index >> 8), static_cast<uint8_t>(index)};
    w.c = w.inner;
    SHA256_Update(&w.c, salt, saltLength);
    SHA256_Update(&w.c, be, sizeof be);
    SHA256_Final(w.u, &w.c);
    w.c = w.outer;
    SHA256_Update(&w.c, w.u, kDigestBytes);
    SHA256_Final(w.u, &w.c);
    std::memcpy(w.t, w.u, kDigestBytes);
    // Uj = HMAC(password, Uj-1), T = U1 ^ U2 ^ ...
    std::memcpy(w.block, w.u, kDigestBytes);
    for (uint32_t j = 1; j < iterations; ++j) {
      w.c = w.inner;
      SHA256_Transform(&w.c, w.block);
      stateBytes(w.c, w.block);
      w.c = w.outer;
      SHA256_Transform(&w.c, w.block);
      stateBytes(w.c, w.block);
      for (size_t i = 0; i < kDigestBytes; ++i) w.t[i] ^= w.block[i];
    }
    size_t n = length < kDigestBytes ? length : kDigestBytes;
    std::memcpy(out, w.t, n);
    out += n;
    length -= n;
  }
  return true;
}

}  // namespace zelcore

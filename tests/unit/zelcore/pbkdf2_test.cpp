// The sign-on key derivation against OpenSSL's general-purpose PBKDF2 and
// the published PBKDF2-HMAC-SHA256 results.
#include <gtest/gtest.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>

#include <string>
#include <vector>

#include "zelcore/pbkdf2.h"

namespace {

// Compares zelcore's PBKDF2, HMAC and SHA-256 with OpenSSL's on the same inputs and, where a case
// carries one, with a published result too. The two derivation helpers take the same arguments and
// return n bytes, so a case feeds both and compares the results as hex text, which keeps a
// mismatch readable. A helper whose call fails records that and still returns its buffer, so a
// second failure in the comparison may only be a consequence of the first.
std::vector<uint8_t> lean(const std::string& password, const std::string& salt, uint32_t iterations, size_t n) {
  std::vector<uint8_t> out(n);
  EXPECT_TRUE(zelcore::pbkdf2HmacSha256(password.data(), password.size(),
                                        reinterpret_cast<const uint8_t*>(salt.data()), salt.size(), iterations,
                                        out.data(), n));
  return out;
}

std::vector<uint8_t> openssl(const std::string& password, const std::string& salt, uint32_t iterations, size_t n) {
  std::vector<uint8_t> out(n);
  EXPECT_EQ(PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()),
                              reinterpret_cast<const uint8_t*>(salt.data()), static_cast<int>(salt.size()),
                              static_cast<int>(iterations), EVP_sha256(), static_cast<int>(n), out.data()),
            1);
  return out;
}

std::string hex(const std::vector<uint8_t>& bytes) {
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (uint8_t b : bytes) s += {digits[b >> 4], digits[b & 15]};
  return s;
}

TEST(Pbkdf2, EqualsOpenSslAndThePublishedResults) {
  struct Case {
    // Strings rather than char pointers, so that the case with embedded zero bytes keeps its full
    // nine and five bytes through the explicit lengths.
    std::string password, salt;
    uint32_t iterations;
    size_t length;
    const char* expected;  // published result, or null
  } cases[] = {
      {"passwd", "salt", 1, 64,
       "55ac046e56e3089fec1691c22544b605f94185216dde0465e68b9d57c20dacbc"
       "49ca9cccf179b645991664b39d77ef317c71b845b1e30bd509112041d3a19783"},
      {"Password", "NaCl", 80000, 64,
       "4ddcd8f60b98be21830cee5ef22701f9641a4418d04c0414aeff08876b34ab56"
       "a1d425a1225833549adb841b51c9b3176a272bdebba1d078478f62b397f33c8d"},
      // The inputs of the SHA-1 vectors, with SHA-256.
      {"password", "salt", 1, 32, nullptr},
      {"password", "salt", 2, 32, nullptr},
      {"password", "salt", 4096, 32, nullptr},
      {"passwordPASSWORDpassword", "saltSALTsaltSALTsaltSALTsaltSALTsalt", 4096, 40, nullptr},
      {std::string("pass\0word", 9), std::string("sa\0lt", 5), 4096, 16, nullptr},
      // A key longer than a block is hashed first; a block-long one is not.
      {std::string(100, 'k'), "0123456789abcdef", 4096, 32, nullptr},
      {std::string(64, 'k'), "0123456789abcdef", 4096, 32, nullptr},
      {"", "0123456789abcdef", 4096, 32, nullptr},
      {"x", std::string(300, 's'), 5000, 33, nullptr},
  };
  // The lengths cover a cut first digest block (16), a whole one (32), one byte or eight bytes
  // into the second (33, 40) and two whole blocks (64).
  for (const Case& c : cases) {
    std::vector<uint8_t> ours = lean(c.password, c.salt, c.iterations, c.length);
    EXPECT_EQ(hex(ours), hex(openssl(c.password, c.salt, c.iterations, c.length)))
        << c.password.size() << " " << c.iterations;
    if (c.expected) {
      EXPECT_EQ(hex(ours), c.expected);
    }
  }
}

TEST(Pbkdf2, HmacAndDigestEqualOpenSsl) {
  // SHA-256 works on 64-byte blocks: a 64-byte key is used as it is, while one of 65 is hashed
  // first.
  for (size_t keyLength : {0u, 32u, 64u, 65u, 200u}) {
    // Padding adds one byte and an eight-byte length, so 55 bytes of data just fill a block (55 +
    // 1 + 8 = 64) and 56 spill into a second.
    for (size_t n : {0u, 1u, 55u, 56u, 64u, 1000u}) {
      std::vector<uint8_t> key(keyLength + 1, 0x0b), data(n + 1, 0x5a);  // never a null pointer
      // Stepping by 7 modulo 256 repeats only after 256 bytes, so neighbouring blocks differ and a
      // swapped or skipped one changes the digest.
      for (size_t i = 0; i < n; ++i) data[i] = static_cast<uint8_t>(i * 7);
      std::vector<uint8_t> ours(32), theirs(32);
      zelcore::hmacSha256(key.data(), keyLength, data.data(), n, ours.data());
      unsigned int len = 32;
      HMAC(EVP_sha256(), key.data(), static_cast<int>(keyLength), data.data(), n, theirs.data(), &len);
      EXPECT_EQ(hex(ours), hex(theirs)) << keyLength << " " << n;
      zelcore::sha256(data.data(), n, ours.data());
      EVP_Digest(data.data(), n, theirs.data(), &len, EVP_sha256(), nullptr);
      EXPECT_EQ(hex(ours), hex(theirs)) << n;
    }
  }
}

TEST(Pbkdf2, RefusesNoWork) {
  uint8_t out[32];
  const uint8_t salt[16] = {};
  // Zero iterations are refused here, and a zero output length in the next call.
  EXPECT_FALSE(zelcore::pbkdf2HmacSha256("p", 1, salt, sizeof salt, 0, out, sizeof out));
  EXPECT_FALSE(zelcore::pbkdf2HmacSha256("p", 1, salt, sizeof salt, 1, out, 0));
}

}  // namespace

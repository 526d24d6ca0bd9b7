#include "hostsim/hsverifier.h"

#include <openssl/crypto.h>
#include <openssl/evp.h>
#include <openssl/hmac.h>
#include <openssl/rand.h>
#include <openssl/sha.h>

#include <charconv>

namespace hostsim {

bool randomBytes(size_t n, Bytes& out) {
  out.assign(n, 0);
  return RAND_bytes(out.data(), static_cast<int>(n)) == 1;
}

Bytes hmacSha256(const Bytes& key, const uint8_t* data, size_t n) {
  Bytes out(kKeyLength);
  unsigned int len = 0;
  HMAC(EVP_sha256(), key.data(), static_cast<int>(key.size()), data, n, out.data(), &len);
  out.resize(len);
  return out;
}

namespace {

Bytes hmacText(const Bytes& key, std::string_view text) {
  return hmacSha256(key, reinterpret_cast<const uint8_t*>(text.data()), text.size());
}

Bytes sha256(const Bytes& data) {
  Bytes out(SHA256_DIGEST_LENGTH);
  SHA256(data.data(), data.size(), out.data());
  return out;
}

bool unhex(std::string_view text, Bytes& out) {
  if (text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    unsigned v = 0;
    auto r = std::from_chars(text.data() + i, text.data() + i + 2, v, 16);
    if (r.ec != std::errc() || r.ptr != text.data() + i + 2) return false;
    out.push_back(static_cast<uint8_t>(v));
  }
  return true;
}

std::string lowerHex(const Bytes& b) {
  std::string s = hex(b.data(), b.size());
  for (char& c : s) c = static_cast<char>(c >= 'A' && c <= 'F' ? c - 'A' + 'a' : c);
  return s;
}

void appendL(Bytes& b, const uint8_t* data, size_t n) {
  appendBe16(b, static_cast<uint16_t>(n));
  b.insert(b.end(), data, data + n);
}

}  // namespace

bool deriveVerifier(std::string_view password, const Bytes& salt, uint32_t iterations, Verifier& v,
                    Bytes* clientKey) {
  Bytes salted(kKeyLength);
  if (PKCS5_PBKDF2_HMAC(password.data(), static_cast<int>(password.size()), salt.data(),
                        static_cast<int>(salt.size()), static_cast<int>(iterations), EVP_sha256(),
                        static_cast<int>(salted.size()), salted.data()) != 1)
    return false;
  Bytes ck = hmacText(salted, "Client Key");
  v.salt = salt;
  v.iterations = iterations;
  v.storedKey = sha256(ck);
  v.serverKey = hmacText(salted, "Server Key");
  OPENSSL_cleanse(salted.data(), salted.size());
  if (clientKey) *clientKey = ck;
  OPENSSL_cleanse(ck.data(), ck.size());
  return true;
}

bool makeVerifier(std::string_view password, uint32_t iterations, Verifier& v) {
  Bytes salt;
  if (!randomBytes(kSaltLength, salt)) return false;
  return deriveVerifier(password, salt, iterations, v);
}

std::string formatVerifier(const Verifier& v) {
  return "sha256:" + std::to_string(v.iterations) + ":" + lowerHex(v.salt) + ":" + lowerHex(v.storedKey) + ":" +
         lowerHex(v.serverKey);
}

bool parseVerifier(std::string_view text, Verifier& v, std::string& error) {
  std::string_view parts[5];
  size_t n = 0;
  size_t start = 0;
  for (size_t i = 0; i <= text.size(); ++i) {
    if (i == text.size() || text[i] == ':') {
      if (n == 5) {
        error = "verifier has more than five fields";
        return false;
      }
      parts[n++] = text.substr(start, i - start);
      start = i + 1;
    }
  }
  if (n != 5 || parts[0] != "sha256") {
    error = "verifier is not of the form sha256:<iterations>:<salt>:<StoredKey>:<ServerKey>";
    return false;
  }
  uint32_t iterations = 0;
  auto r = std::from_chars(parts[1].data(), parts[1].data() + parts[1].size(), iterations);
  if (r.ec != std::errc() || r.ptr != parts[1].data() + parts[1].size() || iterations < kMinIterations) {
    error = "verifier iteration count must be a number of at least " + std::to_string(kMinIterations);
    return false;
  }
  Verifier out;
  out.iterations = iterations;
  if (!unhex(parts[2], out.salt) || out.salt.size() < kSaltLength) {
    error = "verifier salt must be at least 16 bytes of hex";
    return false;
  }
  if (!unhex(parts[3], out.storedKey) || out.storedKey.size() != kKeyLength || !unhex(parts[4], out.serverKey) ||
      out.serverKey.size() != kKeyLength) {
    error = "verifier keys must be 32 bytes of hex each";
    return false;
  }
  v = std::move(out);
  return true;
}

Bytes authMessage(std::string_view user, const Bytes& clientNonce, const Bytes& serverNonce, const Bytes& salt,
                  uint32_t iterations) {
  static constexpr std::string_view kTag = "zelsignon/1";
  Bytes b(kTag.begin(), kTag.end());
  appendL(b, reinterpret_cast<const uint8_t*>(user.data()), user.size());
  appendL(b, clientNonce.data(), clientNonce.size());
  appendL(b, serverNonce.data(), serverNonce.size());
  appendL(b, salt.data(), salt.size());
  appendBe32(b, iterations);
  return b;
}

bool checkProof(const Verifier& v, const Bytes& authMsg, const Bytes& proof) {
  if (proof.size() != kKeyLength || v.storedKey.size() != kKeyLength) return false;
  Bytes signature = hmacSha256(v.storedKey, authMsg.data(), authMsg.size());
  Bytes clientKey(kKeyLength);
  for (size_t i = 0; i < kKeyLength; ++i) clientKey[i] = proof[i] ^ signature[i];
  Bytes stored = sha256(clientKey);
  OPENSSL_cleanse(clientKey.data(), clientKey.size());
  return CRYPTO_memcmp(stored.data(), v.storedKey.data(), kKeyLength) == 0;
}

Bytes serverSignature(const Verifier& v, const Bytes& authMsg) {
  return hmacSha256(v.serverKey, authMsg.data(), authMsg.size());
}

}  // namespace hostsim

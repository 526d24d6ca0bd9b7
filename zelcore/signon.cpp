#include "zelcore/signon.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <vector>

#include "zelcore/keycache.h"
#include "zelcore/pbkdf2.h"

namespace zelcore {

namespace {

enum : uint16_t {
  kReqStart = 0x7001,
  kReqProof = 0x7002,
  kReqStartService = 0x7003,
  kReqSignoff = 0x7004,
  kReqEcho = 0x7006,
};

enum : uint16_t {
  kCpVersion = 0x7101,
  kCpUser = 0x7102,
  kCpClientNonce = 0x7103,
  kCpProof = 0x7105,
  kCpNewPassword = 0x7106,
  kCpService = 0x7107,
  kCpServerNonce = 0x7111,
  kCpSalt = 0x7112,
  kCpIterations = 0x7113,
  kCpServerSignature = 0x7114,
  kCpHostLevel = 0x7115,
  kCpHostCcsid = 0x7116,
  kCpJobIdentity = 0x7117,
  kCpSignedOnUser = 0x7118,
};

constexpr size_t kNonceBytes = 24;
constexpr uint32_t kMinIterations = 4096;
// A host that asks for more work than this is refused rather than allowed
// to hold the caller inside a key derivation that no deadline can cut.
constexpr uint32_t kMaxIterations = 1000000;

// Secret bytes on the stack, wiped when they go.
template <size_t N>
struct Secret {
  uint8_t bytes[N];
  ~Secret() { OPENSSL_cleanse(bytes, N); }
};

// L(x) of the AuthMessage: a u16 length, then the bytes (n <= 0xFFFF).
uint8_t* putL(uint8_t* at, const uint8_t* p, size_t n) {
  putBe16(at, static_cast<uint16_t>(n));
  if (n) std::memcpy(at + 2, p, n);
  return at + 2 + n;
}

// Maps the answer of a sign-on reply: class 0 is success, class 8 carries a
// refusal code, everything else (class 9, unknown classes, refusal codes
// outside the sign-on ranges) is a protocol error, so a host can never make
// zelcore answer a code that means something else to the driver.
uint32_t replyResult(const Frame& f) {
  if (f.errorClass() == 0) return 0;
  if (f.errorClass() == 8) {
    int32_t rc = f.returnCode();
    if ((rc >= 8000 && rc <= 8299 && rc != 8007) || rc == 8500) return static_cast<uint32_t>(rc);
  }
  return kRcProtocol;
}

uint32_t exchange(Conversation& c, FrameWriter& w, uint16_t requestId, uint32_t correlation, Deadline deadline,
                  uint32_t timeoutRc, Frame& reply) {
  uint32_t rc = writeFrame(c, w.finish(), deadline, timeoutRc);
  if (rc) return rc;
  rc = readFrame(c, reply, kMaxSignonFrameBytes, deadline, timeoutRc);
  if (rc) return rc;
  if (reply.serverId() != kSignonServer || reply.requestId() != requestId || reply.correlation() != correlation)
    return kRcProtocol;
  return replyResult(reply);
}

const FrameItem* findItem(const std::vector<FrameItem>& items, uint16_t cp) {
  const FrameItem* found = nullptr;
  for (const FrameItem& i : items)
    if (i.codePoint == cp) found = &i;
  return found;
}

}  // namespace

uint32_t runSignon(Conversation& c, const SignonInput& in, Deadline deadline, SignonResult* result) {
  constexpr uint32_t kTimeout = kRcSignonTimeout;
  uint8_t clientNonce[kNonceBytes];
  if (RAND_bytes(clientNonce, sizeof clientNonce) != 1) return kRcProtocol;
  if (in.user.size() > 0xFFFF) return kRcInvalidArgument;

  // Start: who signs on, and our nonce.
  uint32_t corr = c.next();
  FrameWriter start(kSignonServer, kReqStart, corr, kReplyWanted);
  start.itemU16(kCpVersion, 1);
  start.item(kCpUser, in.user.data(), in.user.size());
  start.item(kCpClientNonce, clientNonce, sizeof clientNonce);
  Frame reply;
  uint32_t rc = exchange(c, start, kReqStart, corr, deadline, kTimeout, reply);
  if (rc) return rc;
  std::vector<FrameItem> items;
  if (!splitItems(reply.body, items)) return kRcProtocol;
  const FrameItem* serverNonce = findItem(items, kCpServerNonce);
  const FrameItem* salt = findItem(items, kCpSalt);
  const FrameItem* iter = findItem(items, kCpIterations);
  if (!serverNonce || !salt || !iter || serverNonce->length < kNonceBytes || serverNonce->length > 0xFFFF ||
      salt->length < 16 || salt->length > 0xFFFF || iter->length != 4)
    return kRcProtocol;
  uint32_t iterations = getBe32(iter->data);
  if (iterations < kMinIterations || iterations > kMaxIterations) return kRcProtocol;

  // The proof: ClientKey XOR HMAC(StoredKey, AuthMessage).
  // AuthMessage: the tag, L(user), L(clientNonce), L(serverNonce), L(salt),
  // u32 iterations; sized first, then written in place.
  static const char kTag[] = "zelsignon/1";
  constexpr size_t kTagBytes = sizeof kTag - 1;
  std::vector<uint8_t> auth(kTagBytes + 2 + in.user.size() + 2 + sizeof clientNonce + 2 + serverNonce->length + 2 +
                            salt->length + 4);
  uint8_t* at = auth.data();
  std::memcpy(at, kTag, kTagBytes);
  at = putL(at + kTagBytes, reinterpret_cast<const uint8_t*>(in.user.data()), in.user.size());
  at = putL(at, clientNonce, sizeof clientNonce);
  at = putL(at, serverNonce->data, serverNonce->length);
  at = putL(at, salt->data, salt->length);
  putBe32(at, iterations);

  // The keys of this password and verifier: from the cache, or derived.
  std::vector<uint8_t> saltBytes(salt->data, salt->data + salt->length);  // the reply buffer is reused below
  SignonKeyId id{in.system, in.user, saltBytes.data(), saltBytes.size(), iterations, in.password, in.passwordLength};
  SignonKeys keys;
  bool fromCache = in.keyCache && findSignonKeys(id, &keys);
  static const uint8_t kClient[] = "Client Key";
  static const uint8_t kServer[] = "Server Key";
  if (!fromCache) {
    Secret<32> salted;
    countSignonKeyDerivation();
    if (!pbkdf2HmacSha256(in.password, in.passwordLength, saltBytes.data(), saltBytes.size(), iterations,
                          salted.bytes, sizeof salted.bytes))
      return kRcProtocol;
    hmacSha256(salted.bytes, 32, kClient, sizeof kClient - 1, keys.clientKey);
    hmacSha256(salted.bytes, 32, kServer, sizeof kServer - 1, keys.serverKey);
  }
  // A sign-on that fails with cached keys forgets them: the next one derives.
  auto failed = [&](uint32_t code) {
    if (fromCache) dropSignonKeys(in.system, in.user);
    return code;
  };

  Secret<32> storedKey, clientSignature, proof, serverSignature;
  sha256(keys.clientKey, 32, storedKey.bytes);
  hmacSha256(storedKey.bytes, 32, auth.data(), auth.size(), clientSignature.bytes);
  hmacSha256(keys.serverKey, 32, auth.data(), auth.size(), serverSignature.bytes);
  for (size_t i = 0; i < 32; ++i) proof.bytes[i] = keys.clientKey[i] ^ clientSignature.bytes[i];

  corr = c.next();
  FrameWriter proofFrame(kSignonServer, kReqProof, corr, kReplyWanted);
  proofFrame.item(kCpProof, proof.bytes, 32);
  if (in.newPasswordLength) {
    // Never on a plain connection; the caller refuses that before we get here.
    if (!c.transport.isSecure()) return kRcNewPasswordRefused;
    proofFrame.item(kCpNewPassword, in.newPassword, in.newPasswordLength);
  }
  rc = exchange(c, proofFrame, kReqProof, corr, deadline, kTimeout, reply);
  if (rc) return failed(rc);
  if (!splitItems(reply.body, items)) return failed(kRcProtocol);
  // Only a host that holds the verifier can sign the exchange.
  const FrameItem* signature = findItem(items, kCpServerSignature);
  if (!signature || signature->length != 32 || CRYPTO_memcmp(signature->data, serverSignature.bytes, 32) != 0)
    return failed(kRcHostNotProven);
  // Keys are kept only once the host took the proof and proved itself. A
  // new password gets a new verifier, so the old keys go.
  if (in.newPasswordLength)
    dropSignonKeys(in.system, in.user);
  else if (in.keyCache && !fromCache)
    keepSignonKeys(id, keys);
  const FrameItem* level = findItem(items, kCpHostLevel);
  const FrameItem* ccsid = findItem(items, kCpHostCcsid);
  const FrameItem* user = findItem(items, kCpSignedOnUser);
  if ((level && level->length != 4) || (ccsid && ccsid->length != 2)) return kRcProtocol;
  result->hostVersion = level ? getBe32(level->data) : 0;
  result->hostCcsid = ccsid ? getBe16(ccsid->data) : 37;
  result->user = user ? std::string(reinterpret_cast<const char*>(user->data), user->length) : in.user;

  // The database service.
  corr = c.next();
  FrameWriter service(kSignonServer, kReqStartService, corr, kReplyWanted);
  service.itemU16(kCpService, 5);
  rc = exchange(c, service, kReqStartService, corr, deadline, kTimeout, reply);
  if (rc) return rc;
  if (!splitItems(reply.body, items)) return kRcProtocol;
  const FrameItem* job = findItem(items, kCpJobIdentity);
  if (!job || job->length != sizeof result->jobIdentity) return kRcProtocol;
  std::memcpy(result->jobIdentity, job->data, sizeof result->jobIdentity);
  return 0;
}

uint32_t runEcho(Conversation& c, Deadline deadline) {
  uint32_t corr = c.next();
  FrameWriter echo(kSignonServer, kReqEcho, corr, kReplyWanted);
  Frame reply;
  return exchange(c, echo, kReqEcho, corr, deadline, kRcDeadline, reply);
}

void sendSignoff(Conversation& c, Deadline deadline) {
  FrameWriter off(kSignonServer, kReqSignoff, c.next(), 0);
  writeFrame(c, off.finish(), deadline, kRcDeadline);
}

}  // namespace zelcore

#include "zelcore/keycache.h"

#include <openssl/crypto.h>
#include <openssl/rand.h>

#include <atomic>
#include <cstring>
#include <mutex>
#include <vector>

#include "platform/zelcore_system.h"
#include "zelcore/pbkdf2.h"

namespace zelcore {

namespace {

// Enough for every user a pool signs on with; a host that hands out a new
// salt at every start only ever replaces its own user's entry.
constexpr size_t kMaxEntries = 64;

struct Entry {
  std::string system;
  std::string user;
  std::vector<uint8_t> salt;
  uint32_t iterations = 0;
  uint8_t passwordDigest[32] = {};
  uint8_t clientKey[32] = {};
  uint8_t serverKey[32] = {};
  uint64_t lastUse = 0;
  ~Entry() {
    OPENSSL_cleanse(passwordDigest, sizeof passwordDigest);
    OPENSSL_cleanse(clientKey, sizeof clientKey);
    OPENSSL_cleanse(serverKey, sizeof serverKey);
  }
};

struct Cache {
  std::mutex lock;
  std::vector<Entry> entries;
  uint64_t clock = 0;
  // The password is kept only as an HMAC under a key of this process, so
  // that what the cache holds cannot be checked against guessed passwords
  // outside the process.
  uint8_t digestKey[32] = {};
  bool keyed = false;
};

std::atomic<uint64_t> derivations{0};

Cache& cache() {
  static Cache* c = new Cache;  // used until the end; its contents are wiped on unload
  return *c;
}

bool digest(Cache& c, const SignonKeyId& id, uint8_t out[32]) {
  if (!c.keyed) {
    if (RAND_bytes(c.digestKey, sizeof c.digestKey) != 1) return false;
    c.keyed = true;
  }
  hmacSha256(c.digestKey, sizeof c.digestKey, id.password, id.passwordLength, out);
  return true;
}

bool sameVerifier(const Entry& e, const SignonKeyId& id) {
  return e.system == id.system && e.user == id.user && e.iterations == id.iterations &&
         e.salt.size() == id.saltLength && std::memcmp(e.salt.data(), id.salt, id.saltLength) == 0;
}

// Runs when the library is unloaded (and at the end of the process).
__attribute__((destructor)) void wipeSignonKeys() {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  c.entries.clear();
  OPENSSL_cleanse(c.digestKey, sizeof c.digestKey);
  c.keyed = false;
}

}  // namespace

SignonKeys::~SignonKeys() {
  OPENSSL_cleanse(clientKey, sizeof clientKey);
  OPENSSL_cleanse(serverKey, sizeof serverKey);
}

bool findSignonKeys(const SignonKeyId& id, SignonKeys* keys) {
  Cache& c = cache();
  uint8_t d[32];
  std::lock_guard<std::mutex> guard(c.lock);
  bool found = false;
  for (Entry& e : c.entries) {
    if (!sameVerifier(e, id)) continue;
    if (!digest(c, id, d)) break;
    if (CRYPTO_memcmp(d, e.passwordDigest, sizeof d) == 0) {
      std::memcpy(keys->clientKey, e.clientKey, sizeof e.clientKey);
      std::memcpy(keys->serverKey, e.serverKey, sizeof e.serverKey);
      e.lastUse = ++c.clock;
      found = true;
    }
    break;
  }
  OPENSSL_cleanse(d, sizeof d);
  return found;
}

void keepSignonKeys(const SignonKeyId& id, const SignonKeys& keys) {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  Entry* slot = nullptr;
  for (Entry& e : c.entries)
    if (e.system == id.system && e.user == id.user) slot = &e;
  if (!slot && c.entries.size() >= kMaxEntries) {
    slot = &c.entries.front();
    for (Entry& e : c.entries)
      if (e.lastUse < slot->lastUse) slot = &e;
  }
  if (!slot) slot = &c.entries.emplace_back();
  if (!digest(c, id, slot->passwordDigest)) {
    *slot = Entry{};  // an entry no id can match
    return;
  }
  slot->system = id.system;
  slot->user = id.user;
  slot->salt.assign(id.salt, id.salt + id.saltLength);
  slot->iterations = id.iterations;
  std::memcpy(slot->clientKey, keys.clientKey, sizeof keys.clientKey);
  std::memcpy(slot->serverKey, keys.serverKey, sizeof keys.serverKey);
  slot->lastUse = ++c.clock;
}

void dropSignonKeys(const std::string& system, const std::string& user) {
  Cache& c = cache();
  std::lock_guard<std::mutex> guard(c.lock);
  for (size_t i = 0; i < c.entries.size(); ++i) {
    if (c.entries[i].system != system || c.entries[i].user != user) continue;
    std::swap(c.entries[i], c.entries.back());
    c.entries.pop_back();
    return;
  }
}

void countSignonKeyDerivation() { derivations.fetch_add(1, std::memory_order_relaxed); }

uint64_t signonKeyDerivations() { return derivations.load(std::memory_order_relaxed); }

}  // namespace zelcore

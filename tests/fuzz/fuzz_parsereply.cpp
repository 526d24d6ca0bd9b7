// parseReply on arbitrary bytes: the first byte chooses the conversation's
// compression and double-byte LOB switches, the rest is the reply as zelcore
// would hand it over (the length word in native order).
#include <cstdint>
#include <cstring>
#include <new>

#include "core/objects.h"
#include "host/connectinfo.h"
#include "host/wire/hostreply.h"
#include "host/wire/wire.h"

namespace {

struct Setup {
  ENVIRONMENT_INFO* env = new ENVIRONMENT_INFO;
  CONNECT_INFO* conn = new CONNECT_INFO(env);
  Setup() {
    // Expansions beyond this would only measure the allocator.
    setReplySizeLimit(1u << 24);
  }
};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  CONNECT_INFO& c = *setup.conn;
  c.compressionUsable = data[0] & 1;
  c.doubleByteLob = (data[0] >> 1) & 1;
  bool trueLength = (data[0] & 4) != 0;
  ++data;
  --size;

  HOST_REPLY reply;
  reply.replyBuffer = new uint8_t[size ? size : 1];
  if (size) std::memcpy(reply.replyBuffer, data, size);
  reply.size = size;
  // Mostly a length word that tells the truth, so the walk gets going.
  if (trueLength && size >= 4) wire::putNative32(reply.replyBuffer, static_cast<uint32_t>(size));
  parseReply(c, &reply);
  releaseReply(&reply);
  clearErrors(&c.diag);
  c.doubleByteLob = 0;
  return 0;
}

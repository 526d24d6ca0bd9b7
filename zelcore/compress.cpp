// Run-length compression of datastreams. Runs of seven or more equal bytes
// become a six-byte token (escape, byte, big-endian u32 count); the escape
// byte itself is doubled. Shorter runs stay literal: a token would not be
// shorter than them.
#include <cstring>

#include "platform/zelcore_comm.h"

namespace zelcore {

namespace {

constexpr uint32_t kMinRun = 7;

inline uint32_t readBe32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

uint32_t compress(const void* source, uint32_t sourceLength, void* target, uint32_t* targetLength, uint8_t escape) {
  const auto* in = static_cast<const unsigned char*>(source);
  auto* out = static_cast<unsigned char*>(target);
  const uint64_t room = *targetLength;
  uint64_t o = 0;
  uint32_t i = 0;
  while (i < sourceLength) {
    unsigned char c = in[i];
    uint32_t run = 1;
    while (i + run < sourceLength && in[i + run] == c) ++run;
    if (c == escape) {
      if (o + uint64_t{run} * 2 > room) return kRcCompressNoGain;
      for (uint32_t k = 0; k < run; ++k) {
        out[o++] = escape;
        out[o++] = escape;
      }
    } else if (run >= kMinRun) {
      if (o + 6 > room) return kRcCompressNoGain;
      out[o] = escape;
      out[o + 1] = c;
      out[o + 2] = static_cast<unsigned char>(run >> 24);
      out[o + 3] = static_cast<unsigned char>(run >> 16);
      out[o + 4] = static_cast<unsigned char>(run >> 8);
      out[o + 5] = static_cast<unsigned char>(run);
      o += 6;
    } else {
      if (o + run > room) return kRcCompressNoGain;
      std::memset(out + o, c, run);
      o += run;
    }
    i += run;
  }
  *targetLength = static_cast<uint32_t>(o);
  return 0;
}

uint32_t decompress(const void* source, uint32_t sourceLength, void* target, uint32_t* targetLength,
                    uint8_t escape) {
  const auto* in = static_cast<const unsigned char*>(source);
  auto* out = static_cast<unsigned char*>(target);
  const uint64_t room = *targetLength;
  uint64_t o = 0;
  uint64_t i = 0;
  while (i < sourceLength) {
    const void* hit = std::memchr(in + i, escape, sourceLength - i);
    uint64_t literal = hit ? static_cast<const unsigned char*>(hit) - (in + i) : sourceLength - i;
    if (o + literal > room) return kRcCompressedMalformed;
    if (literal) std::memcpy(out + o, in + i, literal);
    o += literal;
    i += literal;
    if (!hit) break;
    // An escape needs the byte after it, and a run its four count bytes.
    if (i + 1 >= sourceLength) return kRcCompressedMalformed;
    if (in[i + 1] == escape) {
      if (o + 1 > room) return kRcCompressedMalformed;
      out[o++] = escape;
      i += 2;
      continue;
    }
    if (i + 6 > sourceLength) return kRcCompressedMalformed;
    uint64_t count = readBe32(in + i + 2);
    if (count > room - o) return kRcCompressedMalformed;
    if (count) std::memset(out + o, in[i + 1], count);
    o += count;
    i += 6;
  }
  *targetLength = static_cast<uint32_t>(o);
  return 0;
}

}  // namespace zelcore

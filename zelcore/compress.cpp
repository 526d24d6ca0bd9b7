// Run-length compression of datastreams. Runs of seven or more equal bytes
// become a six-byte token (escape, byte, big-endian u32 count); the escape
// byte itself is doubled. Shorter runs stay literal: a token would not be
// shorter than them. Requests carry tens of kilobytes of parameter rows:
// the compressor looks at eight bytes at a time and copies literal bytes in
// pieces.
#include <cstring>

#if defined(__SSE2__)
#include <emmintrin.h>
#endif

#include "platform/zelcore_comm.h"

namespace zelcore {

namespace {

constexpr uint32_t kMinRun = 7;

inline uint64_t load64(const unsigned char* p) {
  uint64_t v;
  std::memcpy(&v, p, 8);
  return v;
}
// Whether any byte of v is 0.
inline bool hasZeroByte(uint64_t v) { return ((v - 0x0101010101010101ull) & ~v & 0x8080808080808080ull) != 0; }
inline bool hasZeroByte32(uint32_t v) { return ((v - 0x01010101u) & ~v & 0x80808080u) != 0; }
// Whether the four bytes of w are equal.
inline bool isUniform(uint32_t w) { return w == (w & 0xFF) * 0x01010101u; }

// From an aligned position i, moves i past the groups of four bytes that
// hold no escape and are not four equal bytes.
inline void skipLiteral(const unsigned char* in, uint32_t n, uint32_t* at, uint8_t escape, uint64_t escapes) {
  uint32_t i = *at;
#if defined(__SSE2__)
  const __m128i escapeBytes = _mm_set1_epi8(static_cast<char>(escape));
  while (n - i >= 16) {
    const __m128i v = _mm_loadu_si128(reinterpret_cast<const __m128i*>(in + i));
    // A group equals itself turned by one byte only when its bytes are equal.
    const __m128i turned = _mm_or_si128(_mm_slli_epi32(v, 8), _mm_srli_epi32(v, 24));
    const int hits = _mm_movemask_epi8(_mm_or_si128(_mm_cmpeq_epi8(v, escapeBytes), _mm_cmpeq_epi32(v, turned)));
    if (hits) {
      // Straight to the group of the first hit: the groups before it are
      // literal.
      i += static_cast<uint32_t>(__builtin_ctz(static_cast<unsigned>(hits))) & ~3u;
      break;
    }
    i += 16;
  }
#else
  (void)escape;
#endif
  while (n - i >= 8) {
    const uint64_t word = load64(in + i);
    if (hasZeroByte(word ^ escapes) || isUniform(static_cast<uint32_t>(word)) ||
        isUniform(static_cast<uint32_t>(word >> 32)))
      break;
    i += 8;
  }
  *at = i;
}

// The number of leading bytes (in memory order) of a nonzero x that are 0:
// with x a word of the input XOR a word of equal bytes, how far a run goes
// on into the word. The back form counts from the word's last byte.
inline uint32_t zeroBytesAtFront(uint64_t x) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
#else
  return static_cast<uint32_t>(__builtin_clzll(x)) >> 3;
#endif
}
inline uint32_t zeroBytesAtBack(uint64_t x) {
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
  return static_cast<uint32_t>(__builtin_clzll(x)) >> 3;
#else
  return static_cast<uint32_t>(__builtin_ctzll(x)) >> 3;
#endif
}

// The first position before `from`, down to `floor`, from which on every
// byte up to `from` is c (same: eight of c).
inline uint32_t runStart(const unsigned char* in, uint32_t floor, uint32_t from, unsigned char c, uint64_t same) {
  uint32_t start = from;
  while (start - floor >= 8) {
    const uint64_t x = load64(in + start - 8) ^ same;
    if (x) return start - zeroBytesAtBack(x);
    start -= 8;
  }
  while (start > floor && in[start - 1] == c) --start;
  return start;
}
// The first position from `from` on, at most n, that does not hold c.
inline uint32_t runEnd(const unsigned char* in, uint32_t n, uint32_t from, unsigned char c, uint64_t same) {
  uint32_t end = from;
  while (n - end >= 8) {
    const uint64_t x = load64(in + end) ^ same;
    if (x) return end + zeroBytesAtFront(x);
    end += 8;
  }
  while (end < n && in[end] == c) ++end;
  return end;
}

inline uint32_t readBe32(const unsigned char* p) {
  return (uint32_t{p[0]} << 24) | (uint32_t{p[1]} << 16) | (uint32_t{p[2]} << 8) | p[3];
}

}  // namespace

uint32_t compress(const void* source, uint32_t sourceLength, void* target, uint32_t* targetLength, uint8_t escape) {
  const auto* in = static_cast<const unsigned char*>(source);
  auto* out = static_cast<unsigned char*>(target);
  const uint64_t room = *targetLength;
  const uint32_t n = sourceLength;
  const uint64_t escapes = 0x0101010101010101ull * escape;
  uint64_t o = 0;
  // Bytes from `literal` on are copied as they stand, in one piece, when a
  // token or the end comes.
  uint32_t literal = 0;
  auto flush = [&](uint32_t end) {
    const uint64_t length = end - literal;
    if (o + length > room) return false;
    if (length) std::memcpy(out + o, in + literal, length);
    o += length;
    return true;
  };
  uint32_t i = 0;
  while (i < n) {
    // A run of seven equal bytes holds an aligned group of four equal
    // bytes: only those groups and escapes need a closer look.
    if ((i & 3) == 0) {
      skipLiteral(in, n, &i, escape, escapes);
      if (i >= n) break;
    }
    if ((i & 3) != 0 && n - i >= 4) {
      // The bytes up to the next group, after a run: a run through them
      // would hold a later group, so only an escape needs a stop here.
      const uint32_t k = 4 - (i & 3);
      uint32_t word;
      std::memcpy(&word, in + i, 4);
#if __BYTE_ORDER__ == __ORDER_LITTLE_ENDIAN__
      const uint32_t beyond = ~0u << (8 * k);
#else
      const uint32_t beyond = ~0u >> (8 * k);
#endif
      if (!hasZeroByte32((word ^ static_cast<uint32_t>(escapes)) | beyond)) {
        i += k;
        continue;
      }
    }
    const bool wholeGroup = (i & 3) == 0 && n - i >= 4;
    uint32_t group = 0;
    if (wholeGroup) std::memcpy(&group, in + i, 4);
    if (!wholeGroup || hasZeroByte32(group ^ static_cast<uint32_t>(escapes))) {
      // A byte at a time: only an escape matters here.
      if (in[i] != escape) {
        ++i;
        continue;
      }
      uint32_t run = 1;
      while (i + run < n && in[i + run] == escape) ++run;
      if (!flush(i) || o + uint64_t{run} * 2 > room) return kRcCompressNoGain;
      std::memset(out + o, escape, uint64_t{run} * 2);
      o += uint64_t{run} * 2;
      literal = i = i + run;
      continue;
    }
    if (!isUniform(group)) {
      i += 4;
      continue;
    }
    // The whole run through the group, back to the first literal byte.
    const unsigned char c = in[i];
    const uint64_t same = 0x0101010101010101ull * c;
    const uint32_t start = runStart(in, literal, i, c, same);
    const uint32_t end = runEnd(in, n, i + 4, c, same);
    const uint32_t run = end - start;
    if (run >= kMinRun) {
      if (!flush(start) || o + 6 > room) return kRcCompressNoGain;
      out[o] = escape;
      out[o + 1] = c;
      out[o + 2] = static_cast<unsigned char>(run >> 24);
      out[o + 3] = static_cast<unsigned char>(run >> 16);
      out[o + 4] = static_cast<unsigned char>(run >> 8);
      out[o + 5] = static_cast<unsigned char>(run);
      o += 6;
      literal = end;
    }
    i = end;
  }
  if (!flush(n)) return kRcCompressNoGain;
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

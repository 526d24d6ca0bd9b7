// zelcore's run-length compressor and decompressor (escape byte 0x1B).
#include <gtest/gtest.h>

#include <cstdint>
#include <random>
#include <vector>

#include "platform/zelcore_comm.h"

using namespace zelcore;
using Bytes = std::vector<uint8_t>;

namespace {

// Checks a run-length codec in both directions: fixed byte sequences with known encodings, random
// round trips, an independent restatement of the encoding rule, and input that must be refused.
// The two wrappers work alike: the room goes in as an in/out length, the return code comes back
// through rc, and the vector is cut to the bytes produced or emptied on failure. A test therefore
// has to look at rc to tell an empty result from a refusal. The random tests use fixed seeds, so a
// failing round can be reproduced.
Bytes packed(const Bytes& in, uint32_t room, uint32_t* rc) {
  Bytes out(room);
  uint32_t n = room;
  *rc = compress(in.data(), static_cast<uint32_t>(in.size()), out.data(), &n, kCompressEscape);
  out.resize(*rc ? 0 : n);
  return out;
}

Bytes unpacked(const Bytes& in, uint32_t room, uint32_t* rc) {
  Bytes out(room);
  uint32_t n = room;
  *rc = decompress(in.data(), static_cast<uint32_t>(in.size()), out.data(), &n, kCompressEscape);
  out.resize(*rc ? 0 : n);
  return out;
}

Bytes repeat(uint8_t b, size_t n) { return Bytes(n, b); }

Bytes cat(std::initializer_list<Bytes> parts) {
  Bytes r;
  for (const Bytes& p : parts) r.insert(r.end(), p.begin(), p.end());
  return r;
}

// A run token takes six bytes: the escape, the repeated byte and a four-byte big-endian count, so
// 300 zeros end in 0, 0, 1, 0x2C (256 + 44). Seven is the shortest run that gains by it; at six
// the token would only break even. Each pair is checked in both directions.
TEST(Compress, EncodesRunsEscapesAndLiterals) {
  struct Case {
    const char* what;
    Bytes in;
    Bytes out;
  } cases[] = {
      {"literal bytes stay", {0x41, 0x42, 0x43}, {0x41, 0x42, 0x43}},
      {"six equal bytes stay literal", repeat(0x40, 6), repeat(0x40, 6)},
      {"seven equal bytes become a run", repeat(0x40, 7), {0x1B, 0x40, 0, 0, 0, 7}},
      {"the escape byte is doubled", {0x41, 0x1B, 0x42}, {0x41, 0x1B, 0x1B, 0x42}},
      {"a run of escapes is doubled byte by byte", repeat(0x1B, 3), repeat(0x1B, 6)},
      {"runs and literals mix", cat({{0x01}, repeat(0x00, 300), {0x02}}), {0x01, 0x1B, 0x00, 0, 0, 1, 0x2C, 0x02}},
  };
  for (const Case& c : cases) {
    uint32_t rc;
    EXPECT_EQ(packed(c.in, 1000, &rc), c.out) << c.what;
    EXPECT_EQ(rc, 0u) << c.what;
    EXPECT_EQ(unpacked(c.out, 1000, &rc), c.in) << c.what;
  }
}

TEST(Compress, RoundTripsWhatever) {
  std::mt19937 rng(42);
  for (int round = 0; round < 50; ++round) {
    Bytes in;
    while (in.size() < 5000) {
      uint8_t b = static_cast<uint8_t>(rng() % 4 == 0 ? 0x1B : rng());
      // About one insert in three repeats its byte 0 to 39 times, which gives runs on both sides
      // of the seven-byte threshold.
      in.insert(in.end(), rng() % 3 == 0 ? rng() % 40 : 1, b);
    }
    uint32_t rc;
    // Doubled escapes are the worst case, so twice the input is enough room for whatever the
    // generator makes.
    Bytes out = packed(in, static_cast<uint32_t>(in.size() * 2 + 16), &rc);
    ASSERT_EQ(rc, 0u);
    // The room is exactly the original size, so an exact fit has to be accepted.
    EXPECT_EQ(unpacked(out, static_cast<uint32_t>(in.size()), &rc), in);
    EXPECT_EQ(rc, 0u);
  }
}

// Every run is encoded as the rule says, wherever it falls against the
// eight-byte steps of the compressor: each maximal run of seven or more
// bytes (escapes apart) is one token, everything else stands as it is.
TEST(Compress, EncodesEachMaximalRunWhereverItFalls) {
  // Works byte by byte, with no word steps, to serve as the reference. Escapes are tested before
  // the run length because they are doubled however many there are: ten of them give twenty bytes,
  // not a token.
  auto byRule = [](const Bytes& in) {
    Bytes out;
    for (size_t i = 0; i < in.size();) {
      size_t run = 1;
      while (i + run < in.size() && in[i + run] == in[i]) ++run;
      if (in[i] == 0x1B) {
        out.insert(out.end(), run * 2, 0x1B);
      } else if (run >= 7) {
        out.insert(out.end(), {0x1B, in[i], static_cast<uint8_t>(run >> 24), static_cast<uint8_t>(run >> 16),
                               static_cast<uint8_t>(run >> 8), static_cast<uint8_t>(run)});
      } else {
        out.insert(out.end(), run, in[i]);
      }
      // Skipping the whole run is what makes each run looked at a maximal one.
      i += run;
    }
    return out;
  };
  std::mt19937 rng(7);
  for (int round = 0; round < 20000; ++round) {
    Bytes in(rng() % 64);
    // One to four distinct values make equal neighbours frequent even before runs are laid over
    // them.
    const unsigned alphabet = 1 + rng() % 4;
    for (uint8_t& b : in) b = rng() % 5 == 0 ? 0x1B : static_cast<uint8_t>(rng() % alphabet);
    // The empty check keeps the modulo by in.size() below from dividing by zero.
    for (int k = 0; k < 3 && !in.empty(); ++k) {
      size_t at = rng() % in.size(), length = rng() % 12;
      uint8_t b = static_cast<uint8_t>(rng() % 3);
      for (size_t q = at; q < in.size() && q < at + length; ++q) in[q] = b;
    }
    uint32_t rc;
    ASSERT_EQ(packed(in, static_cast<uint32_t>(in.size() * 2 + 16), &rc), byRule(in)) << round;
  }
  // Longer inputs with runs of up to 40 bytes, right after escapes and
  // other runs: a run ends and starts inside an eight-byte word and spans
  // several.
  for (int round = 0; round < 5000; ++round) {
    Bytes in(rng() % 300);
    for (uint8_t& b : in) b = rng() % 9 == 0 ? 0x1B : static_cast<uint8_t>(rng());
    for (int k = 0; k < 8 && !in.empty(); ++k) {
      size_t at = rng() % in.size(), length = rng() % 41;
      uint8_t b = rng() % 4 == 0 ? 0x1B : static_cast<uint8_t>(rng() % 3);
      for (size_t q = at; q < in.size() && q < at + length; ++q) in[q] = b;
    }
    uint32_t rc;
    ASSERT_EQ(packed(in, static_cast<uint32_t>(in.size() * 2 + 16), &rc), byRule(in)) << "long " << round;
  }
}

TEST(Compress, RefusesWhenTheResultDoesNotFit) {
  uint32_t rc;
  // Five different bytes stay literal and need five bytes of room.
  packed({1, 2, 3, 4, 5}, 4, &rc);
  EXPECT_EQ(rc, kRcCompressNoGain);
  // The single escape doubles to two bytes, so room equal to the input size is not enough.
  packed({0x1B}, 1, &rc);
  EXPECT_EQ(rc, kRcCompressNoGain);
}

TEST(Decompress, RefusesBrokenInputAndNeverWritesPastTheRoom) {
  struct Case {
    const char* what;
    Bytes in;
    uint32_t room;
  } cases[] = {
      {"a stray escape at the end", {0x41, 0x1B}, 10},
      {"a run without its count", {0x1B, 0x40, 0, 0}, 10},
      {"a run longer than the room", {0x1B, 0x40, 0, 0, 0, 11}, 10},
      {"a run of four billion", {0x1B, 0x40, 0xFF, 0xFF, 0xFF, 0xFF}, 10},
      {"literals longer than the room", repeat(0x41, 11), 10},
  };
  for (const Case& c : cases) {
    // Eight guard bytes lie behind the room told to the decompressor, so a write past it shows up
    // as a changed 0xEE.
    Bytes out(c.room + 8, 0xEE);
    uint32_t n = c.room;
    EXPECT_EQ(decompress(c.in.data(), static_cast<uint32_t>(c.in.size()), out.data(), &n, kCompressEscape),
              kRcCompressedMalformed)
        << c.what;
    for (size_t i = c.room; i < out.size(); ++i) ASSERT_EQ(out[i], 0xEE) << c.what;
  }
}

}  // namespace

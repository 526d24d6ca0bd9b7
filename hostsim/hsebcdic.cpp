/*
 * Translates characters between ASCII and EBCDIC one byte at a time through two lookup arrays,
 * both filled from a single list of pairs. The string functions loop over the single-character
 * ones, so a result has one byte per input byte, or exactly the requested width in the fixed form.
 */
#include "hostsim/hsebcdic.h"

#include <array>

namespace hostsim {

namespace {

struct Pair {
  char ascii;
  uint8_t ebcdic;
};

// CCSID 37 codes of the characters the host uses in fixed fields.
constexpr Pair kPairs[] = {
    {' ', 0x40}, {'.', 0x4B}, {'<', 0x4C}, {'(', 0x4D}, {'+', 0x4E}, {'&', 0x50}, {'*', 0x5C},
    {')', 0x5D}, {';', 0x5E}, {'-', 0x60}, {'/', 0x61}, {',', 0x6B}, {'%', 0x6C}, {'_', 0x6D},
    {'>', 0x6E}, {'?', 0x6F}, {':', 0x7A}, {'#', 0x7B}, {'@', 0x7C}, {'\'', 0x7D}, {'=', 0x7E},
    {'"', 0x7F}, {'$', 0x5B},
    {'a', 0x81}, {'b', 0x82}, {'c', 0x83}, {'d', 0x84}, {'e', 0x85}, {'f', 0x86}, {'g', 0x87},
    {'h', 0x88}, {'i', 0x89}, {'j', 0x91}, {'k', 0x92}, {'l', 0x93}, {'m', 0x94}, {'n', 0x95},
    {'o', 0x96}, {'p', 0x97}, {'q', 0x98}, {'r', 0x99}, {'s', 0xA2}, {'t', 0xA3}, {'u', 0xA4},
    {'v', 0xA5}, {'w', 0xA6}, {'x', 0xA7}, {'y', 0xA8}, {'z', 0xA9},
    {'A', 0xC1}, {'B', 0xC2}, {'C', 0xC3}, {'D', 0xC4}, {'E', 0xC5}, {'F', 0xC6}, {'G', 0xC7},
    {'H', 0xC8}, {'I', 0xC9}, {'J', 0xD1}, {'K', 0xD2}, {'L', 0xD3}, {'M', 0xD4}, {'N', 0xD5},
    {'O', 0xD6}, {'P', 0xD7}, {'Q', 0xD8}, {'R', 0xD9}, {'S', 0xE2}, {'T', 0xE3}, {'U', 0xE4},
    {'V', 0xE5}, {'W', 0xE6}, {'X', 0xE7}, {'Y', 0xE8}, {'Z', 0xE9},
    {'0', 0xF0}, {'1', 0xF1}, {'2', 0xF2}, {'3', 0xF3}, {'4', 0xF4}, {'5', 0xF5}, {'6', 0xF6},
    {'7', 0xF7}, {'8', 0xF8}, {'9', 0xF9},
};

struct Tables {
  std::array<uint8_t, 128> toE{};
  std::array<char, 256> toA{};
  Tables() {
    // Codes without a pair keep these substitutes, so a round trip can lose characters: '!'
    // becomes 0x3F, which comes back as '?'.
    toE.fill(0x3F);
    toA.fill('?');
    for (const Pair& p : kPairs) {
      toE[static_cast<uint8_t>(p.ascii)] = p.ebcdic;
      toA[p.ebcdic] = p.ascii;
    }
  }
};

// Built on the first call and only read afterwards; C++ makes the initialisation of a local static
// thread-safe.
const Tables& tables() {
  static const Tables t;
  return t;
}

}  // namespace

uint8_t asciiToEbcdic(char c) {
  auto u = static_cast<uint8_t>(c);
  // Bytes from 128 up, such as those of a UTF-8 sequence, lie beyond toE and become one 0x3F
  // apiece.
  return u < 128 ? tables().toE[u] : 0x3F;
}

char ebcdicToAscii(uint8_t b) { return tables().toA[b]; }

std::vector<uint8_t> toEbcdic(std::string_view ascii) {
  std::vector<uint8_t> out;
  out.reserve(ascii.size());
  for (char c : ascii) out.push_back(asciiToEbcdic(c));
  return out;
}

std::vector<uint8_t> toEbcdicFixed(std::string_view ascii, size_t width) {
  // Starting from blanks makes the padding implicit: "AB" at width 4 gives C1 C2 40 40.
  std::vector<uint8_t> out(width, kEbcdicBlank);
  for (size_t i = 0; i < width && i < ascii.size(); ++i) out[i] = asciiToEbcdic(ascii[i]);
  return out;
}

std::string fromEbcdic(const uint8_t* data, size_t n) {
  std::string out;
  out.reserve(n);
  for (size_t i = 0; i < n; ++i) out.push_back(ebcdicToAscii(data[i]));
  return out;
}

}  // namespace hostsim

// Hexadecimal text and the plain narrow/wide copies of the conversion
// routines; byte order and the EBCDIC tables are core/bytes.h's. Only the
// hexadecimal readers post diagnostics; the others answer a message number
// for their callers to post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

#include "core/bytes.h"

struct CONV_CONTEXT;

// --- Tables --------------------------------------------------------------------

inline constexpr char kHexDigits[17] = "0123456789ABCDEF";
inline constexpr uint8_t kEbcdicHexDigits[16] = {0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7,
                                                 0xF8, 0xF9, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6};

namespace bytes_detail {
struct HexPairTable {
  char pair[256][2];
};
struct ByteTable {
  uint8_t value[256];
};
constexpr HexPairTable buildHexPairs() {
  HexPairTable t{};
  for (int i = 0; i < 256; ++i) {
    t.pair[i][0] = kHexDigits[i >> 4];
    t.pair[i][1] = kHexDigits[i & 15];
  }
  return t;
}
constexpr ByteTable buildHexValues() {
  ByteTable t{};
  for (auto& v : t.value) v = 0xFF;
  for (int i = 0; i < 10; ++i) {
    t.value['0' + i] = static_cast<uint8_t>(i);
    t.value[0xB0 + i] = static_cast<uint8_t>(i);
    t.value[0xF0 + i] = static_cast<uint8_t>(i);
  }
  for (int i = 0; i < 6; ++i) {
    t.value['A' + i] = static_cast<uint8_t>(10 + i);
    t.value['a' + i] = static_cast<uint8_t>(10 + i);
  }
  return t;
}
inline constexpr HexPairTable kHexPairTable = buildHexPairs();
inline constexpr ByteTable kHexValueTable = buildHexValues();
}  // namespace bytes_detail

// "00" .. "FF", upper case, one pair per byte value.
inline constexpr const char (&kHexPairs)[256][2] = bytes_detail::kHexPairTable.pair;
// 0..15 for "0".."9", "A".."F", "a".."f", and 0..9 for the EBCDIC digits
// F0..F9 and for B0..B9; 0xFF for every other byte.
inline constexpr const uint8_t (&kHexValues)[256] = bytes_detail::kHexValueTable.value;

// --- Hexadecimal text out ----------------------------------------------------------

// min(sourceLength, targetLength / 2) bytes become two characters each; a
// NUL follows when the text is shorter than the target. Answers the bytes
// of text written.
uint64_t binaryToHexWide2(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength);

// UTF-16 text: as many whole source bytes as fit with a 2-byte NUL after
// them become two units each (upper-case digits), then the NUL. The target
// may be unaligned. Answers the bytes of text written, without the NUL.
uint64_t binaryToHexW(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength);

// --- Hexadecimal text in --------------------------------------------------------

// Pairs of characters become bytes (at most targetLength); an odd last
// character is ignored. The rest of the target is filled with 0x00 when
// zeroFill is set, else with 0x40. A character that is not a hexadecimal
// digit posts 30019 after all pairs were written and answers it.
uint32_t hexToBinary(const char* text, uint64_t textLength, void* target, uint64_t targetLength,
                     uint64_t* bytesWritten, CONV_CONTEXT* context, uint8_t zeroFill);
// The same on UTF-16 text (length in bytes); a unit above 0xFF is not a
// digit.
uint32_t hexToBinaryWide(const void* text, uint64_t textLengthBytes, void* target, uint64_t targetLength,
                         uint64_t* bytesWritten, CONV_CONTEXT* context, uint8_t zeroFill);

// --- Narrow and wide ----------------------------------------------------------------

// Bytes to big-endian UTF-16 units (high byte 0), the rest of the target
// UTF-16 blanks. Answers 30125 when the target holds fewer units than the
// source has bytes.
uint32_t asciiToUtf16BEPadded(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength);

// The low byte of each big-endian UTF-16 unit; the rest of the target 0.
// Answers 30016 when the target holds fewer bytes than the source units.
uint32_t utf16BEToNarrow(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength);

// Bytes to UTF-16 units in machine order (high byte 0). When the text
// leaves room, the rest of the target is zeroed (so the text ends in a NUL
// unit) and the answer is 0; when it fills the target (or does not fit)
// the answer is 30125 and no terminator is written.
uint32_t narrowToWide(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength);

// The low byte of each UTF-16 unit in machine order; the rest of the target
// 0. Answers 30016 when the target holds fewer bytes than the source units.
uint32_t wideLowBytes(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength);

// NUL-terminated UTF-16 text as narrow (UTF-8) text; empty when none.
std::string wideToStdString(const char16_t* wide);

// Byte order, hexadecimal text and the fixed single-byte ASCII/EBCDIC
// tables.
//
// Host numbers are big-endian and host text is EBCDIC, UTF-8 or big-endian
// UTF-16; application values are in the machine's byte order and may sit
// at any address. These helpers serve the cases where the text is known to
// be plain (digits, dates, hexadecimal, job names); all other character data
// goes through the CCSID converters. Only the hexadecimal readers post
// diagnostics; the others answer a message number for their callers to
// post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>

struct STATEMENT_INFO;

// --- Byte order and unaligned access -----------------------------------------

inline uint16_t byteSwap16(uint16_t v) { return __builtin_bswap16(v); }
inline uint32_t byteSwap32(uint32_t v) { return __builtin_bswap32(v); }
inline uint64_t byteSwap64(uint64_t v) { return __builtin_bswap64(v); }
inline float byteSwapFloat(float v) {
  uint32_t u;
  std::memcpy(&u, &v, 4);
  u = byteSwap32(u);
  std::memcpy(&v, &u, 4);
  return v;
}

template <typename T>
inline T loadUnaligned(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
inline void storeUnaligned(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}

inline uint16_t readBE16(const void* p) { return byteSwap16(loadUnaligned<uint16_t>(p)); }
inline uint32_t readBE32(const void* p) { return byteSwap32(loadUnaligned<uint32_t>(p)); }
inline uint64_t readBE64(const void* p) { return byteSwap64(loadUnaligned<uint64_t>(p)); }
inline void writeBE16(void* p, uint16_t v) { storeUnaligned(p, byteSwap16(v)); }
inline void writeBE32(void* p, uint32_t v) { storeUnaligned(p, byteSwap32(v)); }
inline void writeBE64(void* p, uint64_t v) { storeUnaligned(p, byteSwap64(v)); }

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
// The round trip between ISO 8859-1 and EBCDIC CCSID 277; each the inverse
// of the other.
extern const uint8_t kAsciiToEbcdic[256];
extern const uint8_t kEbcdicToAscii[256];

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
                     uint64_t* bytesWritten, STATEMENT_INFO* statement, uint8_t zeroFill);
// The same on UTF-16 text (length in bytes); a unit above 0xFF is not a
// digit.
uint32_t hexToBinaryWide(const void* text, uint64_t textLengthBytes, void* target, uint64_t targetLength,
                         uint64_t* bytesWritten, STATEMENT_INFO* statement, uint8_t zeroFill);

// --- EBCDIC and narrow/wide -----------------------------------------------------------

// min(sourceLength, targetLength) bytes are copied (CCSID 1208) or mapped
// to EBCDIC, the rest of the target blank (0x20 or 0x40). Answers 30125
// when the target is shorter than the source.
uint32_t asciiToEbcdicPadded(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength,
                             uint16_t ccsid);

// Host text to a NUL-terminated narrow text in a buffer of `capacity`
// bytes (the NUL included): at most capacity - 1 bytes are copied (CCSID
// 1208) or mapped from EBCDIC. Answers 30016 when the text had to be cut;
// a capacity of 0 writes nothing.
uint32_t ebcdicToAscii(const void* source, uint64_t sourceLength, void* target, uint64_t capacity, uint16_t ccsid);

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

// --- Host blanks ---------------------------------------------------------------------

// The encoding of the blank in a host CCSID: 0x40 for EBCDIC, 0x20 for
// ASCII-based CCSIDs and UTF-8, 00 20 for big-endian UTF-16 (1200, 13488),
// 20 00 for little-endian UTF-16 (1202); a CCSID the code pages do not know
// counts as EBCDIC.
struct HostBlank {
  uint8_t bytes[2];
  uint8_t width;
};
HostBlank hostBlankFor(uint16_t ccsid);

// The length of text[0..length) without its trailing blanks of `blank`,
// cut in whole blank units from the end.
uint64_t trimTrailingBlanks(const uint8_t* text, uint64_t length, const HostBlank& blank);

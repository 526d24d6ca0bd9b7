// Byte order, unaligned access, the fixed single-byte ASCII/EBCDIC tables
// and host blanks: what every floor that reads or writes host data needs.
//
// Host numbers are big-endian and host text is EBCDIC, UTF-8 or big-endian
// UTF-16; application values are in the machine's byte order and may sit
// at any address. The EBCDIC helpers serve the cases where the text is
// known to be plain (digits, dates, job names, SQLSTATEs); all other
// character data goes through the CCSID converters. None of them posts a
// diagnostic: each answers a message number for its caller to post.
#pragma once

#include <cstddef>
#include <cstdint>
#include <cstring>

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

// --- The fixed EBCDIC tables ------------------------------------------------------

// The round trip between ISO 8859-1 and EBCDIC CCSID 277; each the inverse
// of the other.
extern const uint8_t kAsciiToEbcdic[256];
extern const uint8_t kEbcdicToAscii[256];

// --- EBCDIC text ------------------------------------------------------------------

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

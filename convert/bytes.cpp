/*
 * Turns bytes into hexadecimal text and back, and copies text between one-byte and two-byte
 * characters. Both hexadecimal readers share one template loop and differ only in how they fetch a
 * character. Lengths are bounded before each loop, so a short target cuts the result instead of
 * being overrun. No state is kept between calls.
 */
#include "convert/bytes.h"

#include "convert/convpost.h"
#include "platform/zelcore_text.h"

namespace {

// charAt(i) gives the character at index i as one byte. "C1F" into a 3-byte target makes one pair:
// C1 is stored, the odd F dropped, and without zeroFill the target holds C1 40 40.
template <typename CharAt>
uint32_t hexToBinaryAny(uint64_t characters, CharAt charAt, void* target, uint64_t targetLength,
                        uint64_t* bytesWritten, CONV_CONTEXT* context, uint8_t zeroFill) {
  uint8_t* out = static_cast<uint8_t*>(target);
  uint64_t pairs = characters / 2;
  if (pairs > targetLength) pairs = targetLength;
  bool bad = false;
  for (uint64_t i = 0; i < pairs; ++i) {
    uint8_t hi = kHexValues[charAt(2 * i)];
    uint8_t lo = kHexValues[charAt(2 * i + 1)];
    // Only noted here, so that the other pairs, the count and the fill are still delivered before
    // 30019. The pair is stored all the same: "G1" gives 0xF1.
    if (hi == 0xFF || lo == 0xFF) bad = true;
    out[i] = static_cast<uint8_t>((hi << 4) | (lo & 0x0F));
  }
  if (bytesWritten) *bytesWritten = pairs;
  if (targetLength > pairs) std::memset(out + pairs, zeroFill ? 0x00 : 0x40, targetLength - pairs);
  if (bad) return convRaise(context, 30019);
  return 0;
}

}  // namespace

uint64_t binaryToHexWide2(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  char* out = static_cast<char*>(target);
  // Three source bytes fill a 6-byte target with no NUL; a 5-byte target takes two of them and a
  // NUL at index 4. Callers must go by the returned length.
  uint64_t n = sourceLength < targetLength / 2 ? sourceLength : targetLength / 2;
  for (uint64_t i = 0; i < n; ++i) {
    out[2 * i] = kHexPairs[in[i]][0];
    out[2 * i + 1] = kHexPairs[in[i]][1];
  }
  if (2 * n < targetLength) out[2 * n] = 0;
  return 2 * n;
}

uint64_t binaryToHexW(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  // Without this return the unsigned subtraction below would wrap around to a huge count.
  if (targetLength < 2) return 0;
  // A 13-byte target gives (13 - 2) / 4 = 2 source bytes: 8 bytes of text and the NUL at offset 8.
  uint64_t n = (targetLength - 2) / 4;
  if (n > sourceLength) n = sourceLength;
  for (uint64_t i = 0; i < n; ++i) {
    storeUnaligned<char16_t>(out + 4 * i, static_cast<char16_t>(kHexPairs[in[i]][0]));
    storeUnaligned<char16_t>(out + 4 * i + 2, static_cast<char16_t>(kHexPairs[in[i]][1]));
  }
  storeUnaligned<char16_t>(out + 4 * n, 0);
  return 4 * n;
}

uint32_t hexToBinary(const char* text, uint64_t textLength, void* target, uint64_t targetLength,
                     uint64_t* bytesWritten, CONV_CONTEXT* context, uint8_t zeroFill) {
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  return hexToBinaryAny(
      textLength, [t](uint64_t i) { return t[i]; }, target, targetLength, bytesWritten, context, zeroFill);
}

uint32_t hexToBinaryWide(const void* text, uint64_t textLengthBytes, void* target, uint64_t targetLength,
                         uint64_t* bytesWritten, CONV_CONTEXT* context, uint8_t zeroFill) {
  const uint8_t* t = static_cast<const uint8_t*>(text);
  return hexToBinaryAny(
      textLengthBytes / 2,
      [t](uint64_t i) -> uint8_t {
        // Cut down to its low byte, U+0141 would pass as 0x41, a valid "A".
        char16_t u = loadUnaligned<char16_t>(t + 2 * i);
        return u > 0xFF ? 0x00 : static_cast<uint8_t>(u);  // 0x00 is not a digit
      },
      target, targetLength, bytesWritten, context, zeroFill);
}

uint32_t asciiToUtf16BEPadded(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  uint64_t units = targetLength / 2;
  uint64_t n = sourceLength < units ? sourceLength : units;
  for (uint64_t i = 0; i < n; ++i) {
    out[2 * i] = 0x00;
    out[2 * i + 1] = in[i];
  }
  // Blanks fill whole units only; the last byte of an odd-length target is left as it was.
  for (uint64_t i = n; i < units; ++i) {
    out[2 * i] = 0x00;
    out[2 * i + 1] = 0x20;
  }
  return units < sourceLength ? 30125 : 0;
}

uint32_t utf16BEToNarrow(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  uint64_t units = sourceLength / 2;
  uint64_t n = units < targetLength ? units : targetLength;
  for (uint64_t i = 0; i < n; ++i) out[i] = in[2 * i + 1];
  if (targetLength > n) std::memset(out + n, 0, targetLength - n);
  return targetLength < units ? 30016 : 0;
}

uint32_t narrowToWide(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  if (targetLength < 2) return targetLength < sourceLength ? 30125 : 0;
  uint64_t units = targetLength / 2;
  uint64_t n = sourceLength < units ? sourceLength : units;
  for (uint64_t i = 0; i < n; ++i) storeUnaligned<char16_t>(out + 2 * i, static_cast<char16_t>(in[i]));
  // An exact fit counts as full: three bytes into a 6-byte target are all copied, yet the answer
  // is 30125.
  if (n == units) return 30125;
  std::memset(out + 2 * n, 0, targetLength - 2 * n);
  return 0;
}

uint32_t wideLowBytes(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  uint64_t units = sourceLength / 2;
  uint64_t n = units < targetLength ? units : targetLength;
  // Machine order is little-endian here, so the low byte comes first, the opposite of
  // utf16BEToNarrow.
  for (uint64_t i = 0; i < n; ++i) out[i] = in[2 * i];
  if (targetLength > n) std::memset(out + n, 0, targetLength - n);
  return targetLength < units ? 30016 : 0;
}

std::string wideToStdString(const char16_t* wide) {
  if (!wide) return {};
  size_t units = zelcore::wideLength(wide);
  // Text of 2^30 units or more gives an empty string, as a null pointer does, before anything is
  // allocated.
  if (units >= (size_t{1} << 30)) return {};
  std::string out(zelcore::narrowBytesFor(units), '\0');
  size_t n = zelcore::wideToAnsi(wide, units, out.data(), out.size());
  out.resize(n);
  return out;
}

#include "convert/bytes.h"

#include "convert/convpost.h"
#include "platform/zelcore_convaux.h"
#include "platform/zelcore_text.h"

namespace {

template <typename CharAt>
uint32_t hexToBinaryAny(uint64_t characters, CharAt charAt, void* target, uint64_t targetLength,
                        uint64_t* bytesWritten, STATEMENT_INFO* statement, uint8_t zeroFill) {
  uint8_t* out = static_cast<uint8_t*>(target);
  uint64_t pairs = characters / 2;
  if (pairs > targetLength) pairs = targetLength;
  bool bad = false;
  for (uint64_t i = 0; i < pairs; ++i) {
    uint8_t hi = kHexValues[charAt(2 * i)];
    uint8_t lo = kHexValues[charAt(2 * i + 1)];
    if (hi == 0xFF || lo == 0xFF) bad = true;
    out[i] = static_cast<uint8_t>((hi << 4) | (lo & 0x0F));
  }
  if (bytesWritten) *bytesWritten = pairs;
  if (targetLength > pairs) std::memset(out + pairs, zeroFill ? 0x00 : 0x40, targetLength - pairs);
  if (bad) return convRaise(statement, 30019);
  return 0;
}

}  // namespace

// ISO 8859-1 <-> EBCDIC CCSID 277: the CCSID 500 mapping except for the 17
// characters that CCSID 277 places elsewhere (# $ @ [ ] { } ~ and the
// currency sign, broken bar, A and a with ring, AE and ae, O and o with
// stroke, u with diaeresis).
const uint8_t kAsciiToEbcdic[256] = {
    0x00, 0x01, 0x02, 0x03, 0x37, 0x2D, 0x2E, 0x2F, 0x16, 0x05, 0x25, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x3C, 0x3D, 0x32, 0x26, 0x18, 0x19, 0x3F, 0x27, 0x1C, 0x1D, 0x1E, 0x1F,
    0x40, 0x4F, 0x7F, 0x4A, 0x67, 0x6C, 0x50, 0x7D, 0x4D, 0x5D, 0x5C, 0x4E, 0x6B, 0x60, 0x4B, 0x61,
    0xF0, 0xF1, 0xF2, 0xF3, 0xF4, 0xF5, 0xF6, 0xF7, 0xF8, 0xF9, 0x7A, 0x5E, 0x4C, 0x7E, 0x6E, 0x6F,
    0x80, 0xC1, 0xC2, 0xC3, 0xC4, 0xC5, 0xC6, 0xC7, 0xC8, 0xC9, 0xD1, 0xD2, 0xD3, 0xD4, 0xD5, 0xD6,
    0xD7, 0xD8, 0xD9, 0xE2, 0xE3, 0xE4, 0xE5, 0xE6, 0xE7, 0xE8, 0xE9, 0x9E, 0xE0, 0x9F, 0x5F, 0x6D,
    0x79, 0x81, 0x82, 0x83, 0x84, 0x85, 0x86, 0x87, 0x88, 0x89, 0x91, 0x92, 0x93, 0x94, 0x95, 0x96,
    0x97, 0x98, 0x99, 0xA2, 0xA3, 0xA4, 0xA5, 0xA6, 0xA7, 0xA8, 0xA9, 0x9C, 0xBB, 0x47, 0xDC, 0x07,
    0x20, 0x21, 0x22, 0x23, 0x24, 0x15, 0x06, 0x17, 0x28, 0x29, 0x2A, 0x2B, 0x2C, 0x09, 0x0A, 0x1B,
    0x30, 0x31, 0x1A, 0x33, 0x34, 0x35, 0x36, 0x08, 0x38, 0x39, 0x3A, 0x3B, 0x04, 0x14, 0x3E, 0xFF,
    0x41, 0xAA, 0xB0, 0xB1, 0x5A, 0xB2, 0x70, 0xB5, 0xBD, 0xB4, 0x9A, 0x8A, 0xBA, 0xCA, 0xAF, 0xBC,
    0x90, 0x8F, 0xEA, 0xFA, 0xBE, 0xA0, 0xB6, 0xB3, 0x9D, 0xDA, 0x9B, 0x8B, 0xB7, 0xB8, 0xB9, 0xAB,
    0x64, 0x65, 0x62, 0x66, 0x63, 0x5B, 0x7B, 0x68, 0x74, 0x71, 0x72, 0x73, 0x78, 0x75, 0x76, 0x77,
    0xAC, 0x69, 0xED, 0xEE, 0xEB, 0xEF, 0xEC, 0xBF, 0x7C, 0xFD, 0xFE, 0xFB, 0xFC, 0xAD, 0xAE, 0x59,
    0x44, 0x45, 0x42, 0x46, 0x43, 0xD0, 0xC0, 0x48, 0x54, 0x51, 0x52, 0x53, 0x58, 0x55, 0x56, 0x57,
    0x8C, 0x49, 0xCD, 0xCE, 0xCB, 0xCF, 0xCC, 0xE1, 0x6A, 0xDD, 0xDE, 0xDB, 0xA1, 0x8D, 0x8E, 0xDF,
};

const uint8_t kEbcdicToAscii[256] = {
    0x00, 0x01, 0x02, 0x03, 0x9C, 0x09, 0x86, 0x7F, 0x97, 0x8D, 0x8E, 0x0B, 0x0C, 0x0D, 0x0E, 0x0F,
    0x10, 0x11, 0x12, 0x13, 0x9D, 0x85, 0x08, 0x87, 0x18, 0x19, 0x92, 0x8F, 0x1C, 0x1D, 0x1E, 0x1F,
    0x80, 0x81, 0x82, 0x83, 0x84, 0x0A, 0x17, 0x1B, 0x88, 0x89, 0x8A, 0x8B, 0x8C, 0x05, 0x06, 0x07,
    0x90, 0x91, 0x16, 0x93, 0x94, 0x95, 0x96, 0x04, 0x98, 0x99, 0x9A, 0x9B, 0x14, 0x15, 0x9E, 0x1A,
    0x20, 0xA0, 0xE2, 0xE4, 0xE0, 0xE1, 0xE3, 0x7D, 0xE7, 0xF1, 0x23, 0x2E, 0x3C, 0x28, 0x2B, 0x21,
    0x26, 0xE9, 0xEA, 0xEB, 0xE8, 0xED, 0xEE, 0xEF, 0xEC, 0xDF, 0xA4, 0xC5, 0x2A, 0x29, 0x3B, 0x5E,
    0x2D, 0x2F, 0xC2, 0xC4, 0xC0, 0xC1, 0xC3, 0x24, 0xC7, 0xD1, 0xF8, 0x2C, 0x25, 0x5F, 0x3E, 0x3F,
    0xA6, 0xC9, 0xCA, 0xCB, 0xC8, 0xCD, 0xCE, 0xCF, 0xCC, 0x60, 0x3A, 0xC6, 0xD8, 0x27, 0x3D, 0x22,
    0x40, 0x61, 0x62, 0x63, 0x64, 0x65, 0x66, 0x67, 0x68, 0x69, 0xAB, 0xBB, 0xF0, 0xFD, 0xFE, 0xB1,
    0xB0, 0x6A, 0x6B, 0x6C, 0x6D, 0x6E, 0x6F, 0x70, 0x71, 0x72, 0xAA, 0xBA, 0x7B, 0xB8, 0x5B, 0x5D,
    0xB5, 0xFC, 0x73, 0x74, 0x75, 0x76, 0x77, 0x78, 0x79, 0x7A, 0xA1, 0xBF, 0xD0, 0xDD, 0xDE, 0xAE,
    0xA2, 0xA3, 0xA5, 0xB7, 0xA9, 0xA7, 0xB6, 0xBC, 0xBD, 0xBE, 0xAC, 0x7C, 0xAF, 0xA8, 0xB4, 0xD7,
    0xE6, 0x41, 0x42, 0x43, 0x44, 0x45, 0x46, 0x47, 0x48, 0x49, 0xAD, 0xF4, 0xF6, 0xF2, 0xF3, 0xF5,
    0xE5, 0x4A, 0x4B, 0x4C, 0x4D, 0x4E, 0x4F, 0x50, 0x51, 0x52, 0xB9, 0xFB, 0x7E, 0xF9, 0xFA, 0xFF,
    0x5C, 0xF7, 0x53, 0x54, 0x55, 0x56, 0x57, 0x58, 0x59, 0x5A, 0xB2, 0xD4, 0xD6, 0xD2, 0xD3, 0xD5,
    0x30, 0x31, 0x32, 0x33, 0x34, 0x35, 0x36, 0x37, 0x38, 0x39, 0xB3, 0xDB, 0xDC, 0xD9, 0xDA, 0x9F,
};

uint64_t binaryToHexWide2(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  char* out = static_cast<char*>(target);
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
  if (targetLength < 2) return 0;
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
                     uint64_t* bytesWritten, STATEMENT_INFO* statement, uint8_t zeroFill) {
  const uint8_t* t = reinterpret_cast<const uint8_t*>(text);
  return hexToBinaryAny(
      textLength, [t](uint64_t i) { return t[i]; }, target, targetLength, bytesWritten, statement, zeroFill);
}

uint32_t hexToBinaryWide(const void* text, uint64_t textLengthBytes, void* target, uint64_t targetLength,
                         uint64_t* bytesWritten, STATEMENT_INFO* statement, uint8_t zeroFill) {
  const uint8_t* t = static_cast<const uint8_t*>(text);
  return hexToBinaryAny(
      textLengthBytes / 2,
      [t](uint64_t i) -> uint8_t {
        char16_t u = loadUnaligned<char16_t>(t + 2 * i);
        return u > 0xFF ? 0x00 : static_cast<uint8_t>(u);  // 0x00 is not a digit
      },
      target, targetLength, bytesWritten, statement, zeroFill);
}

uint32_t asciiToEbcdicPadded(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength,
                             uint16_t ccsid) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  uint64_t n = sourceLength < targetLength ? sourceLength : targetLength;
  if (ccsid == 1208) {
    if (n) std::memcpy(out, in, n);
    if (targetLength > n) std::memset(out + n, 0x20, targetLength - n);
  } else {
    for (uint64_t i = 0; i < n; ++i) out[i] = kAsciiToEbcdic[in[i]];
    if (targetLength > n) std::memset(out + n, 0x40, targetLength - n);
  }
  return targetLength < sourceLength ? 30125 : 0;
}

uint32_t ebcdicToAscii(const void* source, uint64_t sourceLength, void* target, uint64_t capacity, uint16_t ccsid) {
  if (capacity == 0) return sourceLength ? 30016 : 0;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  uint64_t n = sourceLength < capacity - 1 ? sourceLength : capacity - 1;
  if (ccsid == 1208) {
    if (n) std::memcpy(out, in, n);
  } else {
    for (uint64_t i = 0; i < n; ++i) out[i] = kEbcdicToAscii[in[i]];
  }
  out[n] = 0;
  return n < sourceLength ? 30016 : 0;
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
  if (n == units) return 30125;
  std::memset(out + 2 * n, 0, targetLength - 2 * n);
  return 0;
}

uint32_t wideLowBytes(const void* source, uint64_t sourceLength, void* target, uint64_t targetLength) {
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  uint64_t units = sourceLength / 2;
  uint64_t n = units < targetLength ? units : targetLength;
  for (uint64_t i = 0; i < n; ++i) out[i] = in[2 * i];
  if (targetLength > n) std::memset(out + n, 0, targetLength - n);
  return targetLength < units ? 30016 : 0;
}

std::string wideToStdString(const char16_t* wide) {
  if (!wide) return {};
  size_t units = zelcore::wideLength(wide);
  if (units >= (size_t{1} << 30)) return {};
  std::string out(zelcore::narrowBytesFor(units), '\0');
  size_t n = zelcore::wideToAnsi(wide, units, out.data(), out.size());
  out.resize(n);
  return out;
}

HostBlank hostBlankFor(uint16_t ccsid) {
  switch (ccsid) {
    case 1200:
    case 13488:
      return {{0x00, 0x20}, 2};
    case 1202:
      return {{0x20, 0x00}, 2};
    case 1208:
      return {{0x20, 0x00}, 1};
    default:
      break;
  }
  uint8_t bytes[4];
  size_t n = zelcore::ccsidBlank(ccsid, bytes);
  if (n == 1) return {{bytes[0], 0x00}, 1};
  if (n == 2) return {{bytes[0], bytes[1]}, 2};
  return {{0x40, 0x00}, 1};
}

uint64_t trimTrailingBlanks(const uint8_t* text, uint64_t length, const HostBlank& blank) {
  if (blank.width == 2) {
    length &= ~uint64_t{1};
    while (length >= 2 && text[length - 2] == blank.bytes[0] && text[length - 1] == blank.bytes[1]) length -= 2;
  } else {
    while (length && text[length - 1] == blank.bytes[0]) --length;
  }
  return length;
}

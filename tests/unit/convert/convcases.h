// Building blocks of the conversion case tables: bytes written as hex,
// EBCDIC and UTF-16 text, application values in machine order, host
// numbers big-endian.
#pragma once

#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/bytes.h"
#include "convert/convtypes.h"

namespace convcases {

using Bytes = std::vector<uint8_t>;

inline Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// "00 05 C1" -> bytes; blanks are ignored.
inline Bytes hx(const char* text) {
  Bytes out;
  int half = -1;
  for (const char* p = text; *p; ++p) {
    char c = *p;
    int v = c >= '0' && c <= '9' ? c - '0' : c >= 'A' && c <= 'F' ? c - 'A' + 10 : c >= 'a' && c <= 'f' ? c - 'a' + 10 : -1;
    if (v < 0) continue;
    if (half < 0) {
      half = v;
    } else {
      out.push_back(static_cast<uint8_t>(half << 4 | v));
      half = -1;
    }
  }
  return out;
}

// Plain text as it stands (ASCII, UTF-8).
inline Bytes tx(const std::string& text) { return Bytes(text.begin(), text.end()); }
// Plain text in EBCDIC.
inline Bytes eb(const std::string& text) {
  Bytes out;
  for (unsigned char c : text) out.push_back(kAsciiToEbcdic[c]);
  return out;
}
// UTF-16 in machine order (the application's wide text).
inline Bytes wd(const std::u16string& text) {
  Bytes out(2 * text.size());
  std::memcpy(out.data(), text.data(), out.size());
  return out;
}
// Big-endian UTF-16 (host graphic text).
inline Bytes ub(const std::u16string& text) {
  Bytes out;
  for (char16_t u : text) {
    out.push_back(static_cast<uint8_t>(u >> 8));
    out.push_back(static_cast<uint8_t>(u));
  }
  return out;
}
inline Bytes rep(uint8_t b, size_t n) { return Bytes(n, b); }

template <typename T>
Bytes of(T v) {
  Bytes out(sizeof v);
  std::memcpy(out.data(), &v, sizeof v);
  return out;
}
inline Bytes be16(uint16_t v) { return {static_cast<uint8_t>(v >> 8), static_cast<uint8_t>(v)}; }
inline Bytes be32(uint32_t v) { return be16(static_cast<uint16_t>(v >> 16)) + be16(static_cast<uint16_t>(v)); }
inline Bytes be64(uint64_t v) { return be32(static_cast<uint32_t>(v >> 32)) + be32(static_cast<uint32_t>(v)); }
inline Bytes beDouble(double d) {
  uint64_t u;
  std::memcpy(&u, &d, 8);
  return be64(u);
}
inline Bytes beFloat(float f) {
  uint32_t u;
  std::memcpy(&u, &f, 4);
  return be32(u);
}

// SQL_NUMERIC_STRUCT with a magnitude below 2^64.
inline Bytes numeric(uint8_t precision, int8_t scale, bool positive, uint64_t magnitude) {
  Bytes out{precision, static_cast<uint8_t>(scale), static_cast<uint8_t>(positive ? 1 : 0)};
  for (int k = 0; k < 8; ++k) out.push_back(static_cast<uint8_t>(magnitude >> (8 * k)));
  for (int k = 0; k < 8; ++k) out.push_back(0);
  return out;
}

inline Bytes date(int16_t y, uint16_t m, uint16_t d) { return of(y) + of(m) + of(d); }
inline Bytes time(uint16_t h, uint16_t m, uint16_t s) { return of(h) + of(m) + of(s); }
inline Bytes timestamp(int16_t y, uint16_t mo, uint16_t d, uint16_t h, uint16_t mi, uint16_t s, uint32_t f) {
  return date(y, mo, d) + time(h, mi, s) + of(f);
}

// Bytes of the length prefix of a host field of this type.
inline uint64_t prefixOf(uint16_t hostType) {
  switch (hostType) {
    case kHostTypeVarchar:
    case kHostTypeLongVarchar:
    case kHostTypeDatalink:
    case kHostTypeRowid:
    case kHostTypeVarbinary:
    case kHostTypeVargraphic:
    case kHostTypeLongVargraphic:
    case kHostTypeUtf16Vargraphic:
      return 2;
    case kHostTypeBlob:
    case kHostTypeBlobLocator:
    case kHostTypeClob:
    case kHostTypeClobLocator:
    case kHostTypeDbclob:
    case kHostTypeDbclobLocator:
    case kHostTypeXml:
    case kHostTypeXmlLocator:
      return 4;
    default:
      return 0;
  }
}

inline std::string trimmed(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}

}  // namespace convcases

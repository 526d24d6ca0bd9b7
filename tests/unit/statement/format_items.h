// Fixture items of the host's replies for the result tests: data and
// marker formats in both families, result data blocks and whole reply
// frames, built field by field so that each test can lie where it means
// to.
#pragma once

#include <cstdint>
#include <string>
#include <utility>
#include <vector>

#include "host/wire/wire.h"

namespace formats {

using Bytes = std::vector<uint8_t>;

inline void put16(Bytes& b, size_t at, uint16_t v) { wire::put16(b.data() + at, v); }
inline void put32(Bytes& b, size_t at, uint32_t v) { wire::put32(b.data() + at, v); }
inline void append(Bytes& b, const Bytes& more) { b.insert(b.end(), more.begin(), more.end()); }

// EBCDIC (CCSID 37) of the letters, digits, blank and underscore the test
// names use.
inline uint8_t ebcdic(char c) {
  if (c >= 'A' && c <= 'I') return static_cast<uint8_t>(0xC1 + (c - 'A'));
  if (c >= 'J' && c <= 'R') return static_cast<uint8_t>(0xD1 + (c - 'J'));
  if (c >= 'S' && c <= 'Z') return static_cast<uint8_t>(0xE2 + (c - 'S'));
  if (c >= 'a' && c <= 'i') return static_cast<uint8_t>(0x81 + (c - 'a'));
  if (c >= 'j' && c <= 'r') return static_cast<uint8_t>(0x91 + (c - 'j'));
  if (c >= 's' && c <= 'z') return static_cast<uint8_t>(0xA2 + (c - 's'));
  if (c >= '0' && c <= '9') return static_cast<uint8_t>(0xF0 + (c - '0'));
  if (c == '_') return 0x6D;
  if (c == '-') return 0x60;
  return 0x40;
}
inline Bytes ebcdic(const std::string& text) {
  Bytes out;
  for (char c : text) out.push_back(ebcdic(c));
  return out;
}

// One field of a format.
struct Field {
  Field(uint16_t hostType_, uint32_t length_, std::string name_ = "", uint16_t scale_ = 0, uint16_t precision_ = 0,
        uint16_t ccsid_ = 37, uint32_t lobMaximum_ = 0)
      : hostType(hostType_), length(length_), name(std::move(name_)), scale(scale_), precision(precision_),
        ccsid(ccsid_), lobMaximum(lobMaximum_) {}
  uint16_t hostType;  // odd: nullable
  uint32_t length;    // the field's bytes in the row, prefix included
  std::string name;
  uint16_t scale;
  uint16_t precision;
  uint16_t ccsid;
  uint32_t lobMaximum;
  uint8_t direction = 0xF0;  // marker formats: input
  uint8_t xmlOptions = 0;    // SX byte 21
  uint32_t locator = 0;      // marker formats: bytes 17-20
  // SX only: sub-items of the variable field information besides the
  // name (code point, job CCSID text), and a second name.
  std::string secondName;
  uint16_t extraCodePoint = 0;
};

inline uint32_t recordLengthOf(const std::vector<Field>& fields) {
  uint32_t n = 0;
  for (const Field& f : fields) n += f.length;
  return n;
}

// 0x380C or 0x380D: 64-byte field descriptions with names inline.
inline Bytes extendedFormat(uint16_t codePoint, const std::vector<Field>& fields, uint32_t recordLength) {
  Bytes item(22, 0);
  put16(item, 4, codePoint);
  put32(item, 10, static_cast<uint32_t>(fields.size()));
  put32(item, 18, recordLength);
  for (const Field& f : fields) {
    Bytes d(64, 0);
    put16(d, 0, 64);
    put16(d, 2, f.hostType);
    put32(d, 4, f.length);
    put16(d, 8, f.scale);
    put16(d, 10, f.precision);
    put16(d, 12, f.ccsid);
    d[14] = f.direction;
    put32(d, 17, f.locator);
    put32(d, 26, f.lobMaximum);
    Bytes name = ebcdic(f.name);
    name.resize(30, 0x40);
    put16(d, 30, static_cast<uint16_t>(f.name.size()));
    put16(d, 32, 37);
    std::copy(name.begin(), name.end(), d.begin() + 34);
    append(item, d);
  }
  put32(item, 0, static_cast<uint32_t>(item.size()));
  return item;
}
inline Bytes extendedFormat(uint16_t codePoint, const std::vector<Field>& fields) {
  return extendedFormat(codePoint, fields, recordLengthOf(fields));
}

inline Bytes subItem(uint16_t codePoint, const Bytes& text) {
  Bytes s(8, 0);
  put32(s, 0, static_cast<uint32_t>(8 + text.size()));
  put16(s, 4, codePoint);
  append(s, text);
  return s;
}

// 0x3812 or 0x3813: 48-byte entries; the variable field information of
// every entry follows the last entry.
inline Bytes sxFormat(uint16_t codePoint, const std::vector<Field>& fields, uint32_t recordLength,
                      uint8_t dateTimeCodes[4] = nullptr) {
  Bytes item(22, 0);
  put16(item, 4, codePoint);
  put32(item, 10, static_cast<uint32_t>(fields.size()));
  if (dateTimeCodes) std::copy(dateTimeCodes, dateTimeCodes + 4, item.begin() + 14);
  put32(item, 18, recordLength);
  const size_t entriesEnd = 22 + 48 * fields.size();
  item.resize(entriesEnd, 0);
  for (size_t i = 0; i < fields.size(); ++i) {
    const Field& f = fields[i];
    const size_t at = 22 + 48 * i;
    put16(item, at + 2, f.hostType);
    put32(item, at + 4, f.length);
    put16(item, at + 8, f.scale);
    put16(item, at + 10, f.precision);
    put16(item, at + 12, f.ccsid);
    item[at + 14] = f.direction;
    put32(item, at + 17, f.locator);
    item[at + 21] = f.xmlOptions;
    put32(item, at + 26, f.lobMaximum);
    Bytes info = subItem(0x3840, ebcdic(f.name));
    if (!f.secondName.empty()) append(info, subItem(0x3841, ebcdic(f.secondName)));
    if (f.extraCodePoint) append(info, subItem(f.extraCodePoint, ebcdic("X")));
    put32(item, at + 32, static_cast<uint32_t>(item.size() - at));
    put32(item, at + 36, static_cast<uint32_t>(info.size()));
    append(item, info);
  }
  put32(item, 0, static_cast<uint32_t>(item.size()));
  return item;
}
inline Bytes sxFormat(uint16_t codePoint, const std::vector<Field>& fields) {
  return sxFormat(codePoint, fields, recordLengthOf(fields));
}

// 0x380E: rows x columns indicators (-1 NULL, else 0) then the rows.
inline Bytes resultData(uint32_t rows, uint16_t columns, uint16_t indicatorSize, uint32_t rowLength,
                        const Bytes& indicatorsAndRows) {
  Bytes item(26, 0);
  put16(item, 4, 0x380E);
  put32(item, 10, rows);
  put16(item, 14, columns);
  put16(item, 16, indicatorSize);
  put32(item, 22, rowLength);
  append(item, indicatorsAndRows);
  put32(item, 0, static_cast<uint32_t>(item.size()));
  return item;
}

// An item of a reply: u32 LL, code point, data.
inline Bytes item(uint16_t codePoint, const Bytes& data) {
  Bytes i(6, 0);
  put32(i, 0, static_cast<uint32_t>(6 + data.size()));
  put16(i, 4, codePoint);
  append(i, data);
  return i;
}

}  // namespace formats

// One value in one field: from SQLite's storage to the host's bytes of a
// result row, and from the host's bytes of a parameter row (or a result
// row, for the wire log) back to a value SQLite binds. Every conversion is
// checked: nothing is cut silently (too long -404, out of range -802, a bad
// date or time -180, bytes that are no value of the type -302).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hostsim/hscodec.h"
#include "hostsim/hstypes.h"
#include "hostsim/hsvalues.h"

namespace hostsim {

// A value as SQLite holds it; text is UTF-8, and points into SQLite's own
// buffer while the statement stands on the row.
struct CellValue {
  enum Kind { Null, Integer, Real, Text, Blob } kind = Null;
  int64_t integer = 0;
  double real = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;

  static CellValue null() { return {}; }
  static CellValue ofInteger(int64_t v) {
    CellValue c;
    c.kind = Integer;
    c.integer = v;
    return c;
  }
  static CellValue ofReal(double v) {
    CellValue c;
    c.kind = Real;
    c.real = v;
    return c;
  }
  static CellValue ofText(std::string_view t) {
    CellValue c;
    c.kind = Text;
    c.data = reinterpret_cast<const uint8_t*>(t.data());
    c.size = t.size();
    return c;
  }
  static CellValue ofBlob(const uint8_t* d, size_t n) {
    CellValue c;
    c.kind = Blob;
    c.data = d;
    c.size = n;
    return c;
  }
  std::string_view text() const { return {reinterpret_cast<const char*>(data), size}; }
};

// Writes the value into the field's `field.length` bytes at `out`, the
// length prefix and the padding included. A NULL is the caller's: it
// writes zeros and the indicator -1. Answers 0 or the SQLCODE.
int32_t encodeCell(const HostField& field, const CellValue& value, const DateTimeFormats& formats, uint8_t* out);

// A value to bind: integers as int64, floats as double, decimals and
// DECFLOAT as exact text, characters as UTF-8 text, binary as a blob,
// dates and times as ISO text.
struct BindValue {
  enum Kind { Null, Integer, Real, Text, Blob } kind = Null;
  int64_t integer = 0;
  double real = 0;
  std::string text;  // text, or the bytes of a blob
};

// Reads the field's `field.length` bytes at `in`. A length prefix beyond
// the field answers -302.
int32_t decodeCell(const HostField& field, const uint8_t* in, const DateTimeFormats& formats, BindValue& value);

// A LOB value in the host form a locator holds: a CLOB's bytes in its
// CCSID, a DBCLOB's UTF-16 units, a BLOB's bytes. `field` is the LOB field
// or its locator; a value beyond its maximum (bytes, or UTF-16 units of a
// DBCLOB) answers -404.
int32_t encodeLobBytes(const HostField& field, const CellValue& value, Bytes& out);
// The value of a locator's bytes to bind: text of a CLOB or DBCLOB, a blob
// of a BLOB.
int32_t decodeLobBytes(uint16_t lobType, uint16_t ccsid, const uint8_t* data, size_t n, BindValue& value);

// The value as JSON for the wire log: numbers, strings, hex for binary,
// cut at `maxBytes` of text.
std::string cellJson(const HostField& field, const uint8_t* in, const DateTimeFormats& formats, size_t maxBytes);

}  // namespace hostsim

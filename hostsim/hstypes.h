// Host column and parameter types: the host type codes, the description of
// one field as the data and marker formats carry it, and the reader that
// turns a declared type (as SQLite keeps it, `VARCHAR(20) CCSID 273`) into
// that description.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

#include "hostsim/hsvalues.h"

namespace hostsim {

// Host type codes (even; the format adds 1 for a nullable field).
enum HostType : uint16_t {
  kTypeDate = 384,
  kTypeTime = 388,
  kTypeTimestamp = 392,
  kTypeDatalink = 396,
  kTypeBlob = 404,
  kTypeClob = 408,
  kTypeDbclob = 412,
  kTypeVarchar = 448,
  kTypeChar = 452,
  kTypeLongVarchar = 456,
  kTypeVargraphic = 464,
  kTypeGraphic = 468,
  kTypeLongVargraphic = 472,
  kTypeFloat = 480,
  kTypeDecimal = 484,
  kTypeNumeric = 488,
  kTypeBigint = 492,
  kTypeInteger = 496,
  kTypeSmallint = 500,
  kTypeRowid = 904,
  kTypeVarbinary = 908,
  kTypeBinary = 912,
  kTypeBlobLocator = 960,
  kTypeClobLocator = 964,
  kTypeDbclobLocator = 968,
  kTypeXml = 988,
  kTypeDecfloat = 996,
};

constexpr uint16_t kCcsidBinary = 65535;

// How a field's bytes are laid out in a row.
enum class FieldForm {
  Integer,     // 2, 4 or 8 bytes
  Float,       // 4 or 8 bytes
  Packed,
  Zoned,
  Decfloat,    // 8 or 16 bytes
  Fixed,       // CHAR, BINARY: blank- or zero-padded to the length
  Graphic,     // GRAPHIC: UTF-16 padded with U+0020
  Varying,     // u16 byte count + data (VARCHAR, VARBINARY, DATALINK, ROWID)
  VaryingGraphic,  // u16 count of characters + data
  Lob,         // u32 byte count + data (BLOB, CLOB, XML)
  LobGraphic,  // u32 count of characters + data (DBCLOB)
  Locator,     // u32 handle of a LOB held by the host (BLOB, CLOB, DBCLOB locators)
  Date,
  Time,
  Timestamp,
  Unsupported,
};

// One field of a data format or a marker format.
struct HostField {
  uint16_t type = kTypeVarchar;  // even
  bool nullable = true;
  uint32_t length = 0;      // bytes in the row, length prefix included
  uint16_t precision = 0;   // decimal digits; DECFLOAT 16/34; timestamp fraction digits
  uint16_t scale = 0;
  uint16_t ccsid = 0;
  uint32_t maxLength = 0;   // declared n: bytes, or characters of graphic data
  uint8_t direction = 0xF0; // marker formats: 0xF0 in, 0xF1 out, 0xF2 in-out
  uint32_t locator = 0;     // marker formats: the handle a locator parameter writes into
  bool blankPad = false;    // a varying field whose unused rest is EBCDIC blanks (catalog views)
  std::string name;         // UTF-8

  FieldForm form() const;  // inline below: it runs for every value of every row
  bool binary() const { return ccsid == kCcsidBinary; }
  bool isLob() const { return type == kTypeBlob || type == kTypeClob || type == kTypeDbclob || type == kTypeXml; }
  bool isLocator() const {
    return type == kTypeBlobLocator || type == kTypeClobLocator || type == kTypeDbclobLocator;
  }
  bool isCharacter() const;  // character or graphic data with a CCSID
  bool isDateTime() const { return type == kTypeDate || type == kTypeTime || type == kTypeTimestamp; }
};

inline FieldForm HostField::form() const {
  switch (type) {
    case kTypeSmallint: case kTypeInteger: case kTypeBigint: return FieldForm::Integer;
    case kTypeFloat: return FieldForm::Float;
    case kTypeDecimal: return FieldForm::Packed;
    case kTypeNumeric: return FieldForm::Zoned;
    case kTypeDecfloat: return FieldForm::Decfloat;
    case kTypeChar: case kTypeBinary: return FieldForm::Fixed;
    case kTypeGraphic: return FieldForm::Graphic;
    case kTypeVarchar: case kTypeLongVarchar: case kTypeVarbinary: case kTypeDatalink: case kTypeRowid:
      return FieldForm::Varying;
    case kTypeVargraphic: case kTypeLongVargraphic: return FieldForm::VaryingGraphic;
    case kTypeBlob: case kTypeClob: case kTypeXml: return FieldForm::Lob;
    case kTypeDbclob: return FieldForm::LobGraphic;
    case kTypeDate: return FieldForm::Date;
    case kTypeTime: return FieldForm::Time;
    case kTypeTimestamp: return FieldForm::Timestamp;
    case kTypeBlobLocator: case kTypeClobLocator: case kTypeDbclobLocator: return FieldForm::Locator;
    default: return FieldForm::Unsupported;
  }
}

// What the reader needs from the connection.
struct TypeContext {
  uint16_t jobCcsid = 37;
  uint32_t expressionLength = 256;
  DateTimeFormats formats;
  unsigned level = 71;  // host release level, 10 x version + release
};

// The declared type of a column, case-insensitive, with its options
// (CCSID n, FOR BIT DATA, FOR MIXED DATA, FOR SBCS DATA; a trailing TEXT is
// ignored). Types this host does not know read as the untyped column
// (VARCHAR of the expression length in UTF-8). False only for a malformed
// length or scale.
bool readDeclaredType(std::string_view declared, const TypeContext& ctx, HostField& field);
// As readDeclaredType, but false for a type name this host does not know.
bool readKnownType(std::string_view declared, const TypeContext& ctx, HostField& field);

// An untyped result column typed by SQLite's storage class of its first
// value: integer BIGINT, real DOUBLE, blob VARBINARY, text or null VARCHAR.
enum class StorageClass { Integer, Real, Text, Blob, Null };
HostField fieldForStorage(StorageClass c, const TypeContext& ctx);

// Field length, CCSID and the length prefix of each type follow from the
// type, its declared length and the context; fills `field.length`.
void completeField(HostField& field, const TypeContext& ctx);

// The host's name of the type as DDL writes it (for the wire log).
const char* hostTypeName(uint16_t type);

// LOB columns and markers whose largest value in bytes (twice the
// characters of a DBCLOB) exceeds the connection's field length limit
// travel as locators: the field becomes the locator type of its LOB, four
// bytes long, and keeps its CCSID and LOB maximum. A limit of 0 keeps
// every LOB inline.
void applyLocator(HostField& field, uint32_t maxFieldLength);
// The LOB type a locator type stands for (404, 408, 412), else the type.
uint16_t lobTypeOf(uint16_t type);
// The LOB field a locator stands for, as an inline LOB of its maximum.
HostField lobFieldOf(const HostField& locator);

}  // namespace hostsim

// The data-type attributes that the host type of a column gives it: its
// type name, whether it is case sensitive and searchable, and how its
// literals are quoted.
#include <sql.h>
#include <sqlext.h>

#include <string_view>

#include "convert/convtypes.h"
#include "core/descinfo.h"
#include "core/odbcerr.h"
#include "core/outputs.h"

namespace {

// One row of fixed answers for getTypeAttribute, found by a key that keyOf derives from the
// record.
struct HOST_TYPE_ATTRIBUTES {
  uint32_t key;  // host type, plus 4096 or 8192 for a CCSID variant
  const char16_t* typeName;
  uint8_t quoted;  // literals are written between single quotes
  uint8_t caseSensitive;
  // The codes of SQL_DESC_SEARCHABLE: 3 for all comparisons, 2 for all but LIKE, 1 for LIKE only.
  uint8_t searchable;
};

// Base codes stay below 4096, so a variant key cannot meet another type's base code: 4548 is CHAR
// (452) plus 4096, 8644 is CHAR plus 8192. A new row needs a key that keyOf can form.
constexpr HOST_TYPE_ATTRIBUTES kHostTypeTable[] = {
    {452, u"CHAR", 1, 1, 3},
    {4548, u"CHAR() FOR BIT DATA", 1, 0, 3},
    {8644, u"CHAR() CCSID 1208", 1, 1, 3},
    {448, u"VARCHAR", 1, 1, 3},
    {4544, u"VARCHAR() FOR BIT DATA", 1, 0, 3},
    {8640, u"VARCHAR() CCSID 1208", 1, 1, 3},
    {480, u"FLOAT", 0, 0, 2},
    {4576, u"REAL", 0, 0, 2},
    {8672, u"FLOAT", 0, 0, 2},
    {488, u"NUMERIC", 0, 0, 2},
    {484, u"DECIMAL", 0, 0, 2},
    {996, u"DECFLOAT", 0, 0, 2},
    {492, u"BIGINT", 0, 0, 2},
    {496, u"INTEGER", 0, 0, 2},
    {500, u"SMALLINT", 0, 0, 2},
    {384, u"DATE", 1, 0, 2},
    {388, u"TIME", 1, 0, 2},
    {392, u"TIMESTAMP", 1, 0, 2},
    {396, u"DATALINK", 1, 1, 1},
    {404, u"BLOB", 1, 0, 3},
    {408, u"CLOB", 1, 1, 3},
    {8600, u"CLOB() CCSID 1208", 1, 1, 3},
    {412, u"DBCLOB", 1, 1, 3},
    {960, u"BLOB", 1, 0, 3},
    {964, u"CLOB", 1, 1, 3},
    {968, u"DBCLOB", 1, 1, 3},
    {468, u"GRAPHIC", 1, 1, 3},
    {464, u"VARGRAPHIC", 1, 1, 3},
    {100, u"VARGRAPHIC CCSID 13488", 1, 1, 3},
    {4564, u"GRAPHIC() CCSID 13488", 1, 1, 3},
    {4560, u"VARGRAPHIC() CCSID 13488", 1, 1, 3},
    {4508, u"DBCLOB() CCSID 13488", 1, 1, 3},
    {5064, u"DBCLOB() CCSID 13488", 1, 1, 3},
    {8660, u"GRAPHIC() CCSID 1200", 1, 1, 3},
    {8656, u"VARGRAPHIC() CCSID 1200", 1, 1, 3},
    {8604, u"DBCLOB() CCSID 1200", 1, 1, 3},
    {9160, u"DBCLOB() CCSID 1200", 1, 1, 3},
    {912, u"BINARY", 1, 0, 3},
    {908, u"VARBINARY", 1, 0, 3},
    {904, u"ROWID", 1, 0, 3},
    {988, u"XML", 1, 1, 3},
    {2452, u"XML", 1, 1, 3},
};

// The meaning of the two offsets depends on the type family. This one marks CCSID 65535 for
// character types, 13488 for graphic types and the short form of FLOAT.
constexpr uint32_t kForBitData = 4096;
constexpr uint32_t kOtherCcsid = 8192;

// The table key of a record; 0 for a host type the table does not know.
uint32_t keyOf(const DESCRIPTOR_RECORD& r, uint32_t reportDataTypes) {
  uint32_t type = r.hostType & ~1u;
  // The long forms have no rows and take the names and attributes of the varying forms.
  if (type == kHostTypeLongVarchar) type = kHostTypeVarchar;
  if (type == kHostTypeLongVargraphic) type = kHostTypeVargraphic;
  switch (type) {
    case kHostTypeClob:
    case kHostTypeVarchar:
    case kHostTypeChar:
    case kHostTypeClobLocator:
      if (r.ccsid == 65535) return type + kForBitData;
      // Without bit 2 of the option a UTF-8 column is reported under its plain name, such as
      // VARCHAR.
      if (r.ccsid == 1208 && (reportDataTypes & 2)) return type + kOtherCcsid;
      return type;
    case kHostTypeDbclob:
    case kHostTypeVargraphic:
    case kHostTypeGraphic:
    case kHostTypeDbclobLocator:
      if (r.ccsid == 13488) return type + kForBitData;
      if (r.ccsid == 1200 || r.ccsid == 1202) return type + kOtherCcsid;
      return type;
    case kHostTypeFloat:
      // The precision picks the name: 7 gives key 4576, REAL, and 8 gives key 8672, FLOAT.
      return type + (r.precision < 8 ? kForBitData : kOtherCcsid);
    default:
      return type;
  }
}

// The row belongs to a constant table, so the pointer stays valid and nobody frees it.
const HOST_TYPE_ATTRIBUTES* find(uint32_t key) {
  for (const HOST_TYPE_ATTRIBUTES& row : kHostTypeTable)
    if (row.key == key) return &row;
  return nullptr;
}

}  // namespace

uint32_t getTypeAttribute(const DESCRIPTOR_RECORD& r, int32_t field, OutputSlot& out, uint64_t* length,
                          uint32_t reportDataTypes, ERROR_LIST* list) {
  const HOST_TYPE_ATTRIBUTES* row = find(keyOf(r, reportDataTypes));
  // The lookup comes before the field is examined, so an unknown host type fails for whichever
  // field is asked.
  if (!row) return raiseError(list, 30030);
  // The size must be saved now, because *length is overwritten with the length of the result.
  // Without a buffer the room is 0 and just the length can be reported.
  const uint64_t capacity = out.hasBuffer() ? *length : 0;
  switch (field) {
    case SQL_DESC_CASE_SENSITIVE:
      out.write<int32_t>(row->caseSensitive);
      *length = 4;
      return 0;
    case SQL_DESC_SEARCHABLE:
      out.write<int16_t>(row->searchable);
      *length = 2;
      return 0;
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LOCAL_TYPE_NAME: {
      // Lengths are in bytes, two for each UTF-16 unit: VARCHAR has 7 units and reports 14.
      const std::u16string_view name(row->typeName);
      copyWideOut(out, name.data(), name.size() * 2, capacity, length, list);
      return 0;
    }
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX: {
      static const char16_t kQuote[] = u"'";
      // Prefix and suffix are the same single quote, one unit of 2 bytes. An unquoted type gives
      // an empty text, not an error.
      copyWideOut(out, kQuote, row->quoted ? 2 : 0, capacity, length, list);
      return 0;
    }
    default:
      // Other fields succeed with neither the output nor *length changed.
      return 0;
  }
}

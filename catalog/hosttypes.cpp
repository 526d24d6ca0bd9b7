// Host type names: the table of the catalog server's type names and its
// lookup.
#include "catalog/hosttypes.h"

#include <cstring>

#include "core/bytes.h"

namespace {

// Turns a host type name into a row of this table. The lookup translates at most 13 EBCDIC bytes,
// takes the first of rows 0 to 38 that matches, and then lets the CCSID, the host level and the
// translation option move the result to another row. Rows are addressed by position, both by the
// kTypeRow constants and by the arithmetic in ccsidVariant, so inserting or reordering one means
// changing those numbers too. FLOAT leaves early, because its precision decides both row and name.
constexpr HOST_TYPE_NAME_ROW kRows[kTypeRowCount] = {
    {"CHAR", u"CHAR", 1, 0, 0, 0, 0, 0, 1},
    {"CHARACTER", u"CHAR", 1, 0, 0, 0, 0, 0, 1},
    {"CHARACTER VAR", u"VARCHAR", 12, 0, 0, 0, 0, 0, 1},
    {"CHAR VARYING", u"VARCHAR", 12, 0, 0, 0, 0, 0, 1},
    {"VARCHAR", u"VARCHAR", 12, 0, 0, 0, 0, 0, 1},
    {"GRAPHIC", u"GRAPHIC", 1, 0, 0, 0, 0, 0, 2},
    {"VARG", u"VARGRAPHIC", 12, 0, 0, 0, 0, 0, 2},
    {"GRAPHIC VARYI", u"VARGRAPHIC", 12, 0, 0, 0, 0, 0, 2},
    {"BINARY", u"BINARY", -2, 0, 0, 0, 0, 0, 1},
    {"VARBIN", u"VARBINARY", -3, 0, 0, 0, 0, 0, 1},
    {"BINARY VARYIN", u"VARBINARY", -3, 0, 0, 0, 0, 0, 1},
    {"CLOB", u"CLOB", -1, 0, 0, 0, 0, 0, 1},
    {"CHARACTER LAR", u"CLOB", -1, 0, 0, 0, 0, 0, 1},
    {"CHAR LARGE OB", u"CLOB", -1, 0, 0, 0, 0, 0, 1},
    {"DBCLOB", u"DBCLOB", -1, 0, 0, 0, 0, 0, 2},
    {"DOUBLE-BYTE C", u"DBCLOB", -1, 0, 0, 0, 0, 0, 2},
    {"BLOB", u"BLOB", -4, 0, 0, 0, 0, 0, 1},
    {"BINARY LARGE", u"BLOB", -4, 0, 0, 0, 0, 0, 1},
    {"NUMERIC", u"NUMERIC", 2, 0, 0, 0, 10, 0, 1},
    {"DECIMAL", u"DECIMAL", 3, 0, 0, 0, 10, 0, 1},
    {"DEC", u"DECIMAL", 3, 0, 0, 0, 10, 0, 1},
    {"BIGINT", u"BIGINT", -5, 20, 8, 0, 10, 0, 1},
    {"INTEGER", u"INTEGER", 4, 10, 4, 0, 10, 0, 1},
    {"INT", u"INTEGER", 4, 10, 4, 0, 10, 0, 1},
    {"SMALLINT", u"SMALLINT", 5, 5, 2, 0, 10, 0, 1},
    {"FLOAT", u"FLOAT", 0, 0, 0, 0, 0, 0, 1},
    {"REAL", u"REAL", 7, 7, 4, 0, 10, 0, 1},
    {"DOUBLE", u"DOUBLE", 8, 15, 8, 0, 10, 0, 1},
    {"DOUBLE PRECIS", u"DOUBLE", 8, 15, 8, 0, 10, 0, 1},
    {"DATE", u"DATE", 91, 10, 6, 0, 0, 1, 1},
    {"TIME", u"TIME", 92, 8, 6, 0, 0, 2, 1},
    {"TIMESTMP", u"TIMESTAMP", 93, 26, 16, 6, 0, 3, 1},
    {"TIMESTAMP", u"TIMESTAMP", 93, 26, 16, 6, 0, 3, 1},
    {"DATALINK", u"DATALINK", 12, 0, 0, 0, 0, 0, 1},
    {"URL", u"DATALINK", 12, 0, 0, 0, 0, 0, 1},
    {"ROWID", u"ROWID", -3, 0, 0, 0, 0, 0, 1},
    {"DISTINCT", u"DISTINCT", 0, 0, 0, 0, 0, 0, 1},
    {"DECFLOAT", u"DECFLOAT", 0, 0, 0, 0, 10, 0, 1},
    {"XML", u"XML", -370, 0, 0, 0, 0, 0, 1},
    {nullptr, u"UNKNOWN", 0, 0, 0, 0, 0, 0, 1},
    {nullptr, u"CHAR() FOR BIT DATA", -2, 0, 0, 0, 0, 0, 1},
    {nullptr, u"VARCHAR() FOR BIT DATA", -3, 0, 0, 0, 0, 0, 1},
    {nullptr, u"GRAPHIC() CCSID 13488", -8, 0, 0, 0, 0, 0, 2},
    {nullptr, u"VARGRAPHIC() CCSID 13488", -9, 0, 0, 0, 0, 0, 2},
    {nullptr, u"DBCLOB() CCSID 13488", -10, 0, 0, 0, 0, 0, 2},
    {nullptr, u"GRAPHIC() CCSID 1200", -8, 0, 0, 0, 0, 0, 2},
    {nullptr, u"VARGRAPHIC() CCSID 1200", -9, 0, 0, 0, 0, 0, 2},
    {nullptr, u"DBCLOB() CCSID 1200", -10, 0, 0, 0, 0, 0, 2},
    {nullptr, u"CHAR() CCSID 1208", 1, 0, 0, 0, 0, 0, 1},
    {nullptr, u"VARCHAR() CCSID 1208", 12, 0, 0, 0, 0, 0, 1},
    {nullptr, u"CLOB() CCSID 1208", -1, 0, 0, 0, 0, 0, 1},
};

// The rows after these have a null host name, which beginsName would pass to strlen, so the search
// must stop here.
constexpr int kLookupRows = 39;  // rows 0 to 38 carry a host name
constexpr size_t kSignificant = 13;

// Whether the host's bytes begin the row's name padded with blanks to 13
// characters.
bool beginsName(const char* ascii, size_t n, const char* hostName) {
  // Padding makes a short name match exactly instead of as a prefix: INTEGER fails against INT at
  // the fourth character, where a blank is expected. Only n characters are compared, so a field
  // shorter than 13 bytes can match a longer name it begins.
  const size_t nameLength = std::strlen(hostName);
  for (size_t i = 0; i < n; ++i) {
    const char expected = i < nameLength ? hostName[i] : ' ';
    if (ascii[i] != expected) return false;
  }
  return true;
}

// The variant of a row for a column's CCSID.
int ccsidVariant(int row, uint16_t ccsid, uint32_t reportDataTypes) {
  // The choice goes by SQL type, not by name, so graphic rows take part as well: VARG has type 12,
  // giving slot 1, and with CCSID 1200 it moves to row 46, VARGRAPHIC() CCSID 1200.
  const int16_t t = kRows[row].sqlType;
  // CHAR, VARCHAR and CLOB forms, in the order of the variant rows.
  const int slot = t == 1 ? 0 : t == 12 ? 1 : t == -1 ? 2 : -1;
  if (slot < 0) return row;
  switch (ccsid) {
    case 13488: return 42 + slot;
    case 1200: return 45 + slot;
    // UTF-8 columns get their own name only when bit 2 of the option is set; otherwise the plain
    // row stays.
    case 1208: return (reportDataTypes & 2) ? 48 + slot : row;
    // The table has bit-data rows for CHAR and VARCHAR only, so the CLOB slot keeps its row.
    case 65535: return slot < 2 ? 40 + slot : row;
    default: return row;
  }
}

}  // namespace

// The row must lie between 0 and 50, which holds for each value odbcMapHostTypeName returns.
const HOST_TYPE_NAME_ROW& hostTypeNameRow(int row) { return kRows[row]; }

int odbcMapHostTypeName(const uint8_t* name, uint64_t bytes, uint16_t ccsid, uint32_t precision,
                        uint16_t forceTranslation, bool level53, uint32_t reportDataTypes,
                        std::u16string_view* typeName) {
  char ascii[kSignificant];
  const size_t n = bytes < kSignificant ? static_cast<size_t>(bytes) : kSignificant;
  for (size_t i = 0; i < n; ++i) ascii[i] = static_cast<char>(kEbcdicToAscii[name[i]]);
  int row = kTypeRowUnknown;
  // With no bytes to compare, beginsName would accept row 0, so an empty name skips the search and
  // stays UNKNOWN.
  if (n > 0) {
    for (int r = 0; r < kLookupRows; ++r) {
      if (beginsName(ascii, n, kRows[r].hostName)) {
        row = r;
        break;
      }
    }
  }
  // This comes before the translation step below, which depends on its outcome: CHAR with CCSID
  // 65535 becomes row 40 here and, when forceTranslation is 1, goes back to row 0 there.
  row = ccsidVariant(row, ccsid, reportDataTypes);
  // Below level 53, rows 8 and 9 are reported as the FOR BIT DATA forms, which the translation
  // step can then turn into character rows.
  if (!level53 && (row == kTypeRowBinary || row == kTypeRowVarbinary)) {
    row = row == kTypeRowBinary ? kTypeRowCharForBitData : kTypeRowVarcharForBitData;
  } else if (row == kTypeRowFloat) {
    // FLOAT takes the attributes its precision gives, under its own name
    // unless the precision is exactly that of REAL or DOUBLE.
    if (precision >= 25) {
      *typeName = precision == 53 ? u"DOUBLE" : u"FLOAT";
      // Precision 53 gives DOUBLE and 30 gives FLOAT, both with the attributes of the DOUBLE row.
      // Below 25 the REAL row serves in the same way, with 24 named REAL and 10 named FLOAT.
      return kTypeRowDouble;
    }
    *typeName = precision == 24 ? u"REAL" : u"FLOAT";
    return kTypeRowReal;
  }
  if (forceTranslation == 1) {
    // Both BLOB spellings have to be listed, since the search may have stopped at either row.
    if (row == kTypeRowBlob || row == kTypeRowBinaryLarge) row = kTypeRowClob;
    else if (row == kTypeRowCharForBitData) row = kTypeRowChar;
    else if (row == kTypeRowVarcharForBitData) row = kTypeRowVarchar;
  }
  *typeName = kRows[row].typeName;
  return row;
}

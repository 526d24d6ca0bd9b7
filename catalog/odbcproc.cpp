// SQLProcedures and SQLProcedureColumns (module odbcproc): the procedure
// list over QSYS2 SYSPROCS, and the procedure columns by the host's own
// catalog procedure, by SQL over QSYS2 SYSPARMS that computes the ODBC
// columns on the host, or by a plain SELECT of SYSPARMS whose rows the
// driver turns into the ODBC columns.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "catalog/catresult.h"
#include "catalog/catsql.h"
#include "catalog/catsqltexts.h"
#include "catalog/hosttypes.h"
#include "catalog/odbccat.h"
#include "catalog/odbctable.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/fetchpos.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch.h"
#include "statement/odbcprep.h"
#include "statement/odbcsql.h"
#include "statement/stmtinfo.h"

namespace {

// Builds the result sets for procedure lists and procedure parameter lists from the QSYS2 views.
// The text builders compose SQL in a CatalogSql and the matching workers run it on the statement.
// For parameters there are three roads: a host CALL, a SELECT whose CASE expressions compute the
// ODBC values on the host, and a plain SELECT that is read to its end here. On that last road the
// rows go from checkHostColumns through readHostParameters into HostParameterRow, then through
// parameterRow into a CatalogResult that replaces the host's result on the statement. The select
// lists, the two column enums and the column tables depend on one another by position, so they
// change together.
constexpr uint32_t kBrokenReply = 30187;
constexpr uint32_t kDecfloatRefused = 30206;

// The u prefix makes the name a UTF-16 literal, and sizeof minus 2 gives its length in bytes
// without the terminator: "REMARKS" takes 16 bytes and yields 14.
#define COLUMN(name, type, size, precision, octets, display, nullable) \
  RESULT_COLUMN_DEF { u##name, sizeof(u##name) - 2, type, size, 0, precision, octets, display, nullable, 0, 0 }

// procDesc takes the column names from this table by position, so its eight entries follow the
// eight expressions selected in procDescText.
constexpr RESULT_COLUMN_DEF kProceduresColumns[] = {
    COLUMN("PROCEDURE_CAT", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("PROCEDURE_SCHEM", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("PROCEDURE_NAME", SQL_VARCHAR, 128, 0, 256, 128, 0),
    COLUMN("NUM_INPUT_PARAMS", SQL_SMALLINT, 2, 5, 2, 6, 1),
    COLUMN("NUM_OUTPUT_PARAMS", SQL_SMALLINT, 2, 5, 2, 6, 1),
    COLUMN("NUM_RESULT_SETS", SQL_SMALLINT, 2, 5, 2, 6, 1),
    COLUMN("REMARKS", SQL_VARCHAR, 254, 0, 508, 254, 1),
    COLUMN("PROCEDURE_TYPE", SQL_SMALLINT, 2, 5, 2, 6, 1),
};

// The shape of the result the driver builds itself in procColDesc. Entry order defines the column
// numbers of the kPc enum: the first entry is kPcCat = 1 and the nineteenth is kPcIsNullable.
constexpr RESULT_COLUMN_DEF kProcedureColumnsColumns[] = {
    COLUMN("PROCEDURE_CAT", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("PROCEDURE_SCHEM", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("PROCEDURE_NAME", SQL_VARCHAR, 128, 0, 256, 128, 0),
    COLUMN("COLUMN_NAME", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("COLUMN_TYPE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("DATA_TYPE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("TYPE_NAME", SQL_VARCHAR, 128, 0, 256, 128, 0),
    COLUMN("COLUMN_SIZE", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("BUFFER_LENGTH", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("DECIMAL_DIGITS", SQL_SMALLINT, 5, 5, 2, 6, 1),
    COLUMN("NUM_PREC_RADIX", SQL_SMALLINT, 5, 5, 2, 6, 1),
    COLUMN("NULLABLE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("REMARKS", SQL_VARCHAR, 254, 0, 508, 254, 1),
    COLUMN("COLUMN_DEF", SQL_VARCHAR, 254, 0, 508, 254, 1),
    COLUMN("SQL_DATA_TYPE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("SQL_DATETIME_SUB", SQL_SMALLINT, 5, 5, 2, 6, 1),
    COLUMN("CHAR_OCTET_LENGTH", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("ORDINAL_POSITION", SQL_INTEGER, 10, 10, 4, 11, 0),
    COLUMN("IS_NULLABLE", SQL_VARCHAR, 128, 0, 256, 128, 1),
};

#undef COLUMN

// Kept escapes count as a pattern even without a wildcard flag, because the backslashes in the
// text mean something only to LIKE.
bool isPattern(const CATALOG_ARG& a) { return (a.flags & (kArgWildcard | kArgEscapesKept)) != 0; }
bool keepsEscapes(const CATALOG_ARG& a) { return (a.flags & kArgEscapesKept) != 0; }

// "<column> = 'text' " or "<column> LIKE 'text' " with the escape clause
// when the text keeps escapes: literals only.
void literalCondition(CatalogSql& sql, const char* column, const CATALOG_ARG& arg) {
  // An argument without pattern flags gives "SPECIFIC_NAME = 'P1' ". With kArgWildcard the same
  // call writes LIKE, and with kArgEscapesKept it writes LIKE and the escape clause. Since
  // keepsEscapes implies isPattern, ESCAPE cannot end up behind an equals sign. The trailing blank
  // lets the caller append "AND " directly.
  sql << column << (isPattern(arg) ? " LIKE " : " = ");
  sql.literal(arg.text) << " ";
  if (keepsEscapes(arg)) sql << " ESCAPE '\\' ";
}

// --- The SQL road's CASE tables -------------------------------------------------------

struct TypeBranch {
  // Written between SQL quotes exactly as it stands, so it has to be the word SYSPARMS uses in
  // DATA_TYPE.
  const char* word;
  const char* condition;  // null: none
  // Raw SQL placed after THEN: a number, a column expression, or a string literal that brings its
  // own quotes, such as "'CHAR'".
  const char* value;
};

// Leaves the CASE open. The caller must follow with ELSE and END, and can wrap the whole in a CAST
// it opened before. SQL takes the first WHEN that matches, so branches with a condition have to
// precede the unconditional branch for the same word.
void writeCase(CatalogSql& sql, const std::vector<TypeBranch>& branches) {
  sql << "CASE";
  for (const TypeBranch& b : branches) {
    sql << " WHEN SP.DATA_TYPE = '" << b.word << "'";
    if (b.condition) sql << " AND " << b.condition;
    sql << " THEN " << b.value;
  }
}

// Writes everything from SELECT to the FROM clause, so procColDescSQLText can append its
// conditions directly. The nineteen expressions stand in ODBC column order, and the ORDER BY of
// procColDescSQLText addresses them by number.
void writeSelectList(CatalogSql& sql, const STATEMENT_INFO& s) {
  // With forced translation, CCSID 65535 character data is reported as character (1 and 12)
  // instead of binary (-2 and -3), and its type name loses the FOR BIT DATA form.
  const bool force = s.connection->options.forceTranslation == 1;
  // Chooses between the ODBC 3 and ODBC 2 codes in DATA_TYPE: a DATE is 91 or 9, and a GRAPHIC in
  // CCSID 13488 is -8 or 1.
  const bool odbc3 = s.diag.odbc3 != 0;
  // The mode numbers are the ODBC parameter kinds: 1 input, 2 input/output, 4 output, 0 unknown.
  // parameterRow derives the same values from the mode word on the rewrite road.
  sql << "SELECT CAST(CURRENT_SERVER AS VARCHAR(128)) AS PROCEDURE_CAT, SPECIFIC_SCHEMA AS PROCEDURE_SCHEM, "
         "SPECIFIC_NAME AS PROCEDURE_NAME, PARAMETER_NAME AS COLUMN_NAME, SMALLINT(CASE WHEN PARAMETER_MODE = 'IN' "
         "THEN 1 WHEN PARAMETER_MODE = 'OUT' THEN 4 WHEN PARAMETER_MODE = 'INOUT' THEN 2 ELSE 0 END) AS COLUMN_TYPE, ";
  // CCSID 65535 marks data that is not to be converted, and 13488 is UCS-2. A comparison with NULL
  // is not true in SQL, so a row with a null CCSID takes neither the equal nor the unequal branch.
  const char* ccsidNot65535 = "\"CCSID\" <> 65535";
  const char* ccsid65535 = "\"CCSID\" = 65535";
  const char* ccsidNot13488 = "\"CCSID\" <> 13488";
  const char* ccsid13488 = "\"CCSID\" = 13488";
  // FLOAT covers two ODBC types, told apart by NUMERIC_PRECISION: 8 becomes SQL_DOUBLE (8) and 4
  // becomes SQL_REAL (7).
  const char* precision8 = "SP.NUMERIC_PRECISION = 8";
  const char* precision4 = "SP.NUMERIC_PRECISION = 4";
  // This CAST stays open across writeCase and is closed after the ELSE below, which fixes the
  // column as SMALLINT.
  sql << "CAST(";
  // A type the table does not list is SQL_UNKNOWN_TYPE, never NULL.
  writeCase(sql, {{"CHARACTER", ccsidNot65535, "1"},
                  {"CHARACTER VARYING", ccsidNot65535, "12"},
                  {"GRAPHIC ", ccsidNot13488, "1"},
                  {"GRAPHIC VARYING", ccsidNot13488, "12"},
                  {"DOUBLE-BYTE CHARACTER LARGE OBJECT", ccsidNot13488, "-1"},
                  {"CHARACTER", ccsid65535, force ? "1" : "-2"},
                  {"CHARACTER VARYING", ccsid65535, force ? "12" : "-3"},
                  {"GRAPHIC", ccsid13488, odbc3 ? "-8" : "1"},
                  {"GRAPHIC VARYING", ccsid13488, odbc3 ? "-9" : "12"},
                  {"DOUBLE-BYTE CHARACTER LARGE OBJECT", ccsid13488, odbc3 ? "-10" : "-1"},
                  {"DATE", nullptr, odbc3 ? "91" : "9"},
                  {"TIME", nullptr, odbc3 ? "92" : "10"},
                  {"TIMESTAMP", nullptr, odbc3 ? "93" : "11"},
                  {"NUMERIC", nullptr, "2"},
                  {"DECIMAL", nullptr, "3"},
                  {"INTEGER", nullptr, "4"},
                  {"SMALLINT", nullptr, "5"},
                  {"DOUBLE PRECISION", nullptr, "8"},
                  {"FLOAT", precision8, "8"},
                  {"FLOAT", precision4, "7"},
                  {"REAL", nullptr, "7"},
                  {"DOUBLE", nullptr, "8"},
                  {"DATALINK", nullptr, "12"},
                  {"CHARACTER LARGE OBJECT", nullptr, "-1"},
                  {"BINARY LARGE OBJECT", nullptr, "-4"},
                  {"BIGINT", nullptr, "-5"},
                  {"ROWID", nullptr, "-3"},
                  {"BINARY", nullptr, "-2"},
                  {"BINARY VARYING", nullptr, "-3"},
                  {"DISTINCT", nullptr, "1"}});
  sql << " ELSE 0 END AS SMALLINT) AS DATA_TYPE, ";
  // Order matters in this list. The conditional names are collected first and the plain ones
  // appended last, so CHARACTER with CCSID 65535 reaches 'CHAR() FOR BIT DATA' before the plain
  // 'CHAR' branch can claim it.
  std::vector<TypeBranch> names = {{"FLOAT", precision8, "'FLOAT'"}, {"FLOAT", precision4, "'REAL'"}};
  // Under forced translation these branches are left out and such columns fall through to 'CHAR'
  // and 'VARCHAR', in step with the character codes DATA_TYPE gives them.
  if (!force) {
    names.push_back({"CHARACTER", ccsid65535, "'CHAR() FOR BIT DATA'"});
    names.push_back({"CHARACTER VARYING", ccsid65535, "'VARCHAR() FOR BIT DATA'"});
  }
  // The CCSID 13488 names come before their plain forms for the same first-match reason: GRAPHIC
  // VARYING in 13488 gives 'VARGRAPHIC() CCSID 13488', and in another CCSID 'VARGRAPHIC'.
  for (const TypeBranch& b : std::vector<TypeBranch>{
           {"GRAPHIC", ccsid13488, "'GRAPHIC() CCSID 13488'"},
           {"GRAPHIC VARYING", ccsid13488, "'VARGRAPHIC() CCSID 13488'"},
           {"DOUBLE-BYTE CHARACTER LARGE OBJECT", ccsid13488, "'DBCLOB() CCSID 13488'"},
           {"CHARACTER", nullptr, "'CHAR'"},
           {"CHARACTER VARYING", nullptr, "'VARCHAR'"},
           {"CHARACTER LARGE OBJECT", nullptr, "'CLOB'"},
           {"GRAPHIC VARYING", nullptr, "'VARGRAPHIC'"},
           {"DOUBLE-BYTE CHARACTER LARGE OBJECT", nullptr, "'DBCLOB'"},
           {"BINARY LARGE OBJECT", nullptr, "'BLOB'"},
           {"BINARY VARYING", nullptr, "'VARBINARY'"}})
    names.push_back(b);
  writeCase(sql, names);
  // Types with no branch keep the host's own word, so INTEGER, DECIMAL and a GRAPHIC outside CCSID
  // 13488 need no entry.
  sql << " ELSE RTRIM(SP.DATA_TYPE) END AS TYPE_NAME, ";
  // The sizes are INTEGER columns, whatever the CASE gives.
  sql << "CAST(";
  // The date and time sizes are the lengths of the text forms: 10 for yyyy-mm-dd, 8 for hh:mm:ss,
  // and 26 for a timestamp with six fraction digits (10 + 1 + 8 + 1 + 6).
  writeCase(sql, {{"TIMESTAMP", nullptr, "26"},
                  {"DATE", nullptr, "10"},
                  {"TIME", nullptr, "8"},
                  {"INTEGER", nullptr, "10"},
                  {"SMALLINT", nullptr, "5"},
                  {"BIGINT", nullptr, "20"},
                  {"NUMERIC", nullptr, "SP.NUMERIC_PRECISION"},
                  {"DECIMAL", nullptr, "SP.NUMERIC_PRECISION"},
                  {"DOUBLE PRECISION", nullptr, "15"},
                  {"REAL", nullptr, "7"},
                  {"FLOAT", precision8, "15"},
                  {"FLOAT", precision4, "7"}});
  sql << " ELSE SP.CHARACTER_MAXIMUM_LENGTH END AS INTEGER) AS COLUMN_SIZE, ";
  // 16 and 6 are the sizes of the ODBC C structures: a timestamp holds six 2-byte fields and a
  // 4-byte fraction, while a date or a time holds three 2-byte fields.
  sql << "CAST(CASE WHEN SP.DATA_TYPE = 'TIMESTAMP' THEN 16 WHEN SP.DATA_TYPE = 'DATE' OR SP.DATA_TYPE = 'TIME' THEN 6";
  // The CASE keyword is already written, so this loop adds bare WHEN branches; writeCase would
  // start a second CASE inside the first.
  for (const TypeBranch& b : std::vector<TypeBranch>{{"INTEGER", nullptr, "4"},
                                                      {"SMALLINT", nullptr, "2"},
                                                      {"BIGINT", nullptr, "8"}})
    sql << " WHEN SP.DATA_TYPE = '" << b.word << "' THEN " << b.value;
  // The two extra bytes are for the sign and the decimal point: DECIMAL(7,2) needs 9.
  sql << " WHEN SP.DATA_TYPE = 'NUMERIC' OR SP.DATA_TYPE = 'DECIMAL' THEN SP.NUMERIC_PRECISION+2";
  sql << " WHEN SP.DATA_TYPE = 'DOUBLE PRECISION' THEN 8 WHEN SP.DATA_TYPE = 'REAL' THEN 4 WHEN SP.DATA_TYPE = "
         "'FLOAT' AND SP.NUMERIC_PRECISION = 8 THEN 8 WHEN SP.DATA_TYPE = 'FLOAT' AND SP.NUMERIC_PRECISION = 4 THEN 4";
  sql << " ELSE SP.CHARACTER_OCTET_LENGTH END AS INTEGER) AS BUFFER_LENGTH, ";
  // The radix of the floating types is set to 10 because their COLUMN_SIZE above counts decimal
  // digits (15 or 7). COLUMN_DEF is a NULL given a type by its CAST, and the remark is cut to 254
  // characters.
  sql << "CAST(NUMERIC_SCALE AS SMALLINT) AS DECIMAL_DIGITS, CAST(CASE WHEN SP.DATA_TYPE = 'FLOAT' OR SP.DATA_TYPE = "
         "'REAL' OR SP.DATA_TYPE = 'DOUBLE PRECISION' THEN 10 ELSE SP.NUMERIC_PRECISION_RADIX END AS SMALLINT) AS "
         "NUM_PREC_RADIX, CAST(CASE IS_NULLABLE WHEN 'YES' THEN 1 ELSE 0 END AS SMALLINT) AS NULLABLE, "
         "VARCHAR(LONG_COMMENT, 254) AS REMARKS, CAST(NULL AS VARCHAR(10)) AS COLUMN_DEF, CAST(";
  // Unlike DATA_TYPE, this table ignores both forced translation and the ODBC version: CCSID 65535
  // stays binary and CCSID 13488 stays wide. The date, time and timestamp types share 9, which is
  // SQL_DATETIME. The CCSID branches again precede the unconditional ones.
  writeCase(sql, {{"CHARACTER", ccsid65535, "-2"},
                  {"CHARACTER VARYING", ccsid65535, "-3"},
                  {"GRAPHIC", ccsid13488, "-8"},
                  {"GRAPHIC VARYING", ccsid13488, "-9"},
                  {"DOUBLE-BYTE CHARACTER LARGE OBJECT", ccsid13488, "-10"},
                  {"CHARACTER", nullptr, "1"},
                  {"CHARACTER VARYING", nullptr, "12"},
                  {"CHARACTER LARGE OBJECT", nullptr, "-1"},
                  {"GRAPHIC ", nullptr, "1"},
                  {"GRAPHIC VARYING", nullptr, "12"},
                  {"DOUBLE-BYTE CHARACTER LARGE OBJECT", nullptr, "-1"},
                  {"NUMERIC", nullptr, "2"},
                  {"DECIMAL", nullptr, "3"},
                  {"INTEGER", nullptr, "4"},
                  {"SMALLINT", nullptr, "5"},
                  {"DOUBLE PRECISION", nullptr, "8"},
                  {"FLOAT", precision8, "8"},
                  {"FLOAT", precision4, "7"},
                  {"REAL", nullptr, "7"},
                  {"DATALINK", nullptr, "12"},
                  {"BINARY LARGE OBJECT", nullptr, "-4"},
                  {"BIGINT", nullptr, "-5"},
                  {"ROWID", nullptr, "-3"},
                  {"DISTINCT", nullptr, "1"},
                  {"DATE", nullptr, "9"},
                  {"TIME", nullptr, "9"},
                  {"TIMESTAMP", nullptr, "9"},
                  {"BINARY", nullptr, "-2"},
                  {"BINARY VARYING", nullptr, "-3"}});
  sql << " ELSE 0 END AS SMALLINT) AS SQL_DATA_TYPE, CAST(NULL AS SMALLINT) AS SQL_DATETIME_SUB, CAST(CASE "
         "SP.DATA_TYPE WHEN 'DATE' THEN NULL WHEN 'TIME' THEN NULL WHEN 'TIMESTAMP' THEN NULL ELSE "
         "SP.CHARACTER_OCTET_LENGTH END AS INTEGER) AS CHAR_OCTET_LENGTH, ORDINAL_POSITION, IS_NULLABLE FROM QSYS2";
  // The separator goes between QSYS2 and the view name, so the text before it has to end in the
  // library name. SP is the correlation name that the CASE branches qualify their columns with.
  sql.separator() << "SYSPARMS SP";
}

// A marker condition of the SQL road: exact, LIKE with a marker, or under
// the double-byte client code pages LIKE with a literal.
void markerCondition(CatalogSql& sql, const STATEMENT_INFO& s, const char* column, const CATALOG_ARG& arg,
                     uint64_t columnSize) {
  // The caller has already written WHERE or AND without a trailing blank, so the condition
  // supplies its own leading one.
  sql << " " << column;
  if (!isPattern(arg)) {
    sql << " = ? ";
    // The marker receives the address of the caller's text. procColDescSQL runs the statement
    // while those arguments are still in scope; keep it that way. Markers are registered in the
    // order their question marks are written.
    sql.marker(&arg.text, columnSize);
  } else if (isDoubleByteClientCodePage(s.clientCodePage)) {
    sql << " LIKE ";
    sql.literal(arg.text) << " ";
  } else {
    sql << " LIKE ? ";
    sql.marker(&arg.text, columnSize);
  }
  // The clause follows either LIKE form, literal or marker, because the backslashes are in the
  // text in both cases.
  if (isPattern(arg) && keepsEscapes(arg)) sql << " ESCAPE '\\' ";
}

// --- The rewrite road -------------------------------------------------------------------

// The host columns of the rewrite road's SELECT.
enum : uint32_t {
  // Numbered from 1 to serve directly as IRD column numbers. The order repeats the select list of
  // procColDescText, so an expression added there needs its enumerator at the same place.
  // kHostColumns equals the last one, kHostOctets.
  kHostCatalog = 1, kHostSchema, kHostProcedure, kHostParameter, kHostMode, kHostCcsid, kHostType, kHostPrecision,
  kHostLength, kHostScale, kHostRadix, kHostNullable, kHostRemarks, kHostOrdinal, kHostOctets, kHostColumns = 15,
};

// Both checkHostColumns and readHostParameters go by this split. A column named here is required
// to be a 4-byte integer and then read as one, so the check and the read cannot disagree.
bool isIntegerColumn(uint32_t c) {
  return c == kHostCcsid || c == kHostPrecision || c == kHostLength || c == kHostScale || c == kHostRadix ||
         c == kHostOrdinal || c == kHostOctets;
}

// One row of the host's block, read by the IRD's description of it.
struct HostParameterRow {
  // The arrays have one slot more than there are columns: slot 0 is unused and the kHost numbers
  // index them directly.
  std::u16string text[kHostColumns + 1];
  // Kept as raw bytes beside the converted text, because odbcMapHostTypeName and beginsWith are
  // given the host's bytes.
  std::vector<uint8_t> typeWord;  // DATA_TYPE as the host sent it (EBCDIC)
  std::vector<uint8_t> mode;      // PARAMETER_MODE
  // First byte of IS_NULLABLE. It stays 0 when the host sent null or an empty text, and
  // parameterRow then reports the parameter as not nullable.
  uint8_t nullableByte = 0;
  // A null column keeps 0 here, so code that must tell null from zero has to look at the null
  // array as well.
  int32_t number[kHostColumns + 1] = {};
  bool null[kHostColumns + 1] = {};
};

// The described shape the rewrite reads: INTEGER where it reads numbers,
// VARCHAR where it reads text. 30187 (not posted) for another.
uint32_t checkHostColumns(const DESCRIPTOR_INFO& ird) {
  // The count is tested first so that the loop can ask for each column number from 1 to 15 without
  // checking that it exists.
  if (ird.columns.count != kHostColumns) return kBrokenReply;
  for (uint32_t c = 1; c <= kHostColumns; ++c) {
    const DESCRIPTOR_RECORD& r = *ird.columns.at(c);
    // The low bit of a host type code only says that the column may be null; clearing it makes 497
    // and 496 both count as INTEGER.
    const uint16_t type = r.hostType & ~1;
    // 448 is VARCHAR and 452 is fixed-length CHAR. hostText handles both, so either is accepted
    // for a text column.
    if (isIntegerColumn(c) ? (type != 496 || r.hostLength != 4) : (type != 448 && type != 452)) return kBrokenReply;
  }
  return 0;
}

// Returns a view into the fetched block, not a copy. It has to be consumed before the next block
// is fetched, as readHostParameters does by copying or converting it at once.
std::span<const uint8_t> hostText(const STATEMENT_INFO& s, const DESCRIPTOR_RECORD& r, uint32_t c, uint32_t row) {
  const uint8_t* field = blockField(s, r, c, row);
  uint64_t n = r.hostLength;
  // A VARCHAR field starts with a 2-byte big-endian length. It is capped at the described length
  // so that a larger value cannot make the read run beyond the slot. A CHAR field has no prefix
  // and uses its full width.
  if ((r.hostType & ~1) == 448) {
    n = readBE16(field);
    if (n > r.hostLength) n = r.hostLength;
    field += 2;
  }
  // EBCDIC text may come blank-padded in its slot.
  if (r.ccsid != 1208 && r.ccsid != 65535)
    while (n > 0 && field[n - 1] == 0x40) --n;
  // Trailing 0x40 bytes, the EBCDIC blanks, are already cut here: C9 D5 40 40 comes back as two
  // bytes. UTF-8 (1208) and unconverted data (65535) keep all theirs, since 0x40 is not a blank
  // there.
  return {field, static_cast<size_t>(n)};
}

// Reads every row of the open SELECT, block after block, then closes it.
uint32_t readHostParameters(STATEMENT_INFO& s, std::vector<HostParameterRow>* out) {
  // The first block came with the opened SELECT, so the loop reads before it fetches. A result
  // that fits one block leaves at isEndOfResult without another fetch.
  for (;;) {
    const uint32_t rows = s.fetch.rowsInBlock;
    for (uint32_t row = 0; row < rows; ++row) {
      HostParameterRow p;
      for (uint32_t c = 1; c <= kHostColumns; ++c) {
        const DESCRIPTOR_RECORD& r = *s.ird.columns.at(c);
        p.null[c] = blockFieldIsNull(r, row);
        // The defaults of the row stand for a null: empty text, number 0 and no type word.
        if (p.null[c]) continue;
        if (isIntegerColumn(c)) {
          p.number[c] = static_cast<int32_t>(readBE32(blockField(s, r, c, row)));
          continue;
        }
        const std::span<const uint8_t> text = hostText(s, r, c, row);
        // The type word, the mode and the nullable byte are saved before conversion; the converted
        // text is stored for these columns too.
        if (c == kHostType) p.typeWord.assign(text.begin(), text.end());
        if (c == kHostMode) p.mode.assign(text.begin(), text.end());
        if (c == kHostNullable && !text.empty()) p.nullableByte = text[0];
        p.text[c] = hostTextToWide(s, text, r.ccsid);
      }
      out->push_back(std::move(p));
    }
    if (isEndOfResult(s)) break;
    bool noData = false;
    if (uint32_t rc = fetchNextRowBlock(s, &noData)) return rc;
    if (noData) break;
    // The shape is checked again after a fetch, because the reads above rely on the IRD as it
    // stands for the current block.
    if (uint32_t rc = checkHostColumns(s.ird)) return raiseError(&s.diag, rc);
  }
  // The rows have been copied out by now, so the host cursor is closed and the statement is left
  // for the driver's own result.
  return closeCursor(s, kCloseReuse);
}

// Compares by translating each host byte to ASCII. It tests a prefix, so "INOUT" also begins with
// "IN", and callers must try the longer word first.
bool beginsWith(const std::vector<uint8_t>& ebcdic, const char* ascii) {
  const size_t n = std::char_traits<char>::length(ascii);
  if (ebcdic.size() < n) return false;
  for (size_t i = 0; i < n; ++i)
    if (kEbcdicToAscii[ebcdic[i]] != static_cast<uint8_t>(ascii[i])) return false;
  return true;
}

// Result columns of SQLProcedureColumns by number.
enum : uint32_t {
  // Positions in kProcedureColumnsColumns, counted from 1; an entry moved in that table moves here
  // too.
  kPcCat = 1, kPcSchem, kPcName, kPcColumn, kPcColumnType, kPcDataType, kPcTypeName, kPcSize, kPcBuffer, kPcDigits,
  kPcRadix, kPcNullable, kPcRemarks, kPcDefault, kPcSqlDataType, kPcDatetimeSub, kPcOctets, kPcOrdinal, kPcIsNullable,
};

// Binary types count as character types because their sizes follow the same length rule. The
// caller below passes true for odbc3, so wide types are sized as character data for ODBC 2
// applications as well.
bool isCharacterType(int32_t t, bool odbc3) {
  switch (t) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY:
    case SQL_LONGVARBINARY:
      return true;
    case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      return odbc3;
    default:
      return false;
  }
}

// Appends one result row. Values common to all types go in first, then the host's own sizes as
// defaults, then the branch for the SQL type overwrites what it knows better. The two type codes
// are written last because the branches may still change them. An error return leaves the row half
// filled; procColDesc then abandons the whole result.
uint32_t parameterRow(STATEMENT_INFO& s, const HostParameterRow& p, CatalogResult& result) {
  const CONNECT_OPTION_BLOCK& o = s.connection->options;
  const bool odbc3 = s.diag.odbc3 != 0;
  result.addRow();
  result.setText(kPcCat, p.text[kHostCatalog]);
  result.setText(kPcSchem, catalogHostNameFromWide(s, p.text[kHostSchema]));
  result.setText(kPcName, catalogHostNameFromWide(s, p.text[kHostProcedure]));
  // A parameter without a name leaves its COLUMN_NAME unset instead of storing an empty text.
  if (!p.null[kHostParameter]) result.setText(kPcColumn, p.text[kHostParameter]);
  int32_t mode = SQL_PARAM_TYPE_UNKNOWN;
  // INOUT has to be tested before IN, since it begins with it; otherwise input/output parameters
  // would be reported as plain input.
  if (beginsWith(p.mode, "INOUT")) mode = SQL_PARAM_INPUT_OUTPUT;
  else if (beginsWith(p.mode, "OUT")) mode = SQL_PARAM_OUTPUT;
  else if (beginsWith(p.mode, "IN")) mode = SQL_PARAM_INPUT;
  result.setNumber(kPcColumnType, mode);
  result.setNumber(kPcNullable, kEbcdicToAscii[p.nullableByte] == 'Y' ? 1 : 0);
  if (!p.null[kHostRemarks]) result.setText(kPcRemarks, p.text[kHostRemarks]);
  if (!p.null[kHostOrdinal]) result.setNumber(kPcOrdinal, p.number[kHostOrdinal]);
  if (!p.null[kHostNullable]) result.setText(kPcIsNullable, p.text[kHostNullable]);

  // Null numbers arrive as 0, so the type mapping below sees CCSID 0, length 0 or precision 0 for
  // a column that has none.
  const uint16_t ccsid = static_cast<uint16_t>(p.number[kHostCcsid]);
  const int32_t length = p.number[kHostLength];
  const int32_t precision = p.number[kHostPrecision];
  std::u16string_view name;
  // Only the type word itself is compared, at most its first 13 bytes.
  const uint64_t wordBytes = p.typeWord.size() < 13 ? p.typeWord.size() : 13;
  // Thirteen bytes still tell the long names apart: CHARACTER VARYING is cut to "CHARACTER VAR"
  // and CHARACTER LARGE OBJECT to "CHARACTER LAR". The returned row number selects the sizes, and
  // name receives the type name to report.
  const int k = odbcMapHostTypeName(p.typeWord.data(), wordBytes, ccsid, static_cast<uint32_t>(precision),
                                    o.forceTranslation, s.serverLevelAtLeast(53), o.reportDataTypes, &name);
  const HOST_TYPE_NAME_ROW& r = hostTypeNameRow(k);
  const bool decfloat = k == kTypeRowDecfloat;
  // A decimal float takes its SQL type from the connection option: 1 gives VARCHAR, 3 gives
  // DOUBLE. For other settings it is 0, which enters none of the branches below, so the host's
  // values stay.
  const int32_t t = decfloat ? (o.mapDecimalFloatDescribe == 1 ? SQL_VARCHAR : o.mapDecimalFloatDescribe == 3 ? SQL_DOUBLE : 0)
                             : r.sqlType;
  // The two codes start equal and part for dates and times, and for wide types under ODBC 2.
  int32_t dataType = t, sqlDataType = t;
  result.setText(kPcTypeName, name);
  // The host's own values where no rule replaces them.
  auto hostNumber = [&](uint32_t column, uint32_t host) {
    if (!p.null[host]) result.setNumber(column, p.number[host]);
  };
  // Size and buffer length become 0 when the host has no value, whereas digits and radix are left
  // unset by hostNumber.
  result.setNumber(kPcSize, p.null[kHostPrecision] ? 0 : precision);
  result.setNumber(kPcBuffer, p.null[kHostOctets] ? 0 : p.number[kHostOctets]);
  hostNumber(kPcDigits, kHostScale);
  hostNumber(kPcRadix, kHostRadix);

  // Precision 16 takes 8 bytes and 34 takes 16, the decimal64 and decimal128 formats. Precision 7
  // is refused with an error, which ends the whole call. CHAR_OCTET_LENGTH is filled only when the
  // value is reported as character data.
  auto decfloatSizes = [&](bool octets) -> uint32_t {
    if (precision == 7) return raiseError(&s.diag, kDecfloatRefused, 996u);
    result.setNumber(kPcSize, precision);
    const int32_t bytes = precision == 16 ? 8 : precision == 34 ? 16 : precision;
    result.setNumber(kPcBuffer, bytes);
    if (octets) result.setNumber(kPcOctets, bytes);
    return 0;
  };
  // For dates and times the connection presents as text: the buffer holds as many bytes as the
  // column has characters, and both type codes and the type name become CHAR. COLUMN_SIZE has been
  // set by the caller already.
  auto asCharacter = [&]() {
    result.setNumber(kPcBuffer, static_cast<int32_t>(r.columnSize));
    result.setNumber(kPcOctets, static_cast<int32_t>(r.columnSize));
    dataType = sqlDataType = SQL_CHAR;
    result.setText(kPcTypeName, std::u16string_view(u"CHAR"));
  };
  if (t == SQL_WCHAR || t == SQL_WVARCHAR || t == SQL_WLONGVARCHAR) {
    // An ODBC 2 application gets the narrow counterpart in DATA_TYPE, while SQL_DATA_TYPE keeps
    // the wide code.
    if (!odbc3) dataType = t == SQL_WCHAR ? SQL_CHAR : t == SQL_WVARCHAR ? SQL_VARCHAR : SQL_LONGVARCHAR;
  }
  if (isCharacterType(t, true)) {
    if (decfloat) {
      if (uint32_t rc = decfloatSizes(true)) return rc;
    } else {
      result.setNumber(kPcSize, length);
      // The product is formed in 64 bits before it is narrowed, because a length such as
      // 2000000000 at 2 bytes per character gives 4000000000, which does not fit a 32-bit integer.
      result.setNumber(kPcBuffer, saturated(int64_t{length} * r.bytesPerCharacter));
      result.setNumber(kPcOctets, saturated(int64_t{length} * r.bytesPerCharacter));
    }
  } else if (t == SQL_NUMERIC || t == SQL_DECIMAL) {
    // Precision plus sign and decimal point, as on the SQL road; a precision of 15 gives 17.
    result.setNumber(kPcBuffer, saturated(int64_t{precision} + 2));
    // Overwrites the default without a null test, so a missing scale is reported as 0.
    result.setNumber(kPcDigits, p.number[kHostScale]);
    result.setNumber(kPcRadix, static_cast<int32_t>(r.radix));
  } else if (t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_BIGINT) {
    result.setNumber(kPcSize, static_cast<int32_t>(r.columnSize));
    result.setNumber(kPcBuffer, static_cast<int32_t>(r.bufferLength));
    result.setNumber(kPcDigits, static_cast<int32_t>(r.decimalDigits));
    result.setNumber(kPcRadix, static_cast<int32_t>(r.radix));
  } else if (t == SQL_FLOAT || t == SQL_REAL || t == SQL_DOUBLE) {
    if (decfloat) {
      if (uint32_t rc = decfloatSizes(false)) return rc;
    } else {
      result.setNumber(kPcSize, static_cast<int32_t>(r.columnSize));
      result.setNumber(kPcBuffer, static_cast<int32_t>(r.bufferLength));
    }
    result.setNumber(kPcRadix, static_cast<int32_t>(r.radix));
  } else if (t == SQL_TYPE_DATE || t == SQL_TYPE_TIME) {
    result.setNumber(kPcSize, static_cast<int32_t>(r.columnSize));
    // In the option, bit 1 stands for dates, bit 2 for times and, in the next branch, bit 4 for
    // timestamps; each kind can be turned into text independently.
    if (o.convertDateTimeToChar & (t == SQL_TYPE_DATE ? 1u : 2u)) {
      asCharacter();
    } else {
      result.setNumber(kPcBuffer, static_cast<int32_t>(r.bufferLength));
      if (!odbc3) dataType = t == SQL_TYPE_DATE ? SQL_DATE : SQL_TIME;
      // SQL_DATA_TYPE holds the general SQL_DATETIME and the subcode tells the kind. DATA_TYPE
      // holds the concise code, replaced above by the older one for ODBC 2.
      sqlDataType = SQL_DATETIME;
      result.setNumber(kPcDatetimeSub, r.datetimeSub);
    }
  } else if (t == SQL_TYPE_TIMESTAMP) {
    result.setNumber(kPcSize, static_cast<int32_t>(r.columnSize));
    if (o.convertDateTimeToChar & 4) {
      asCharacter();
    } else {
      result.setNumber(kPcBuffer, static_cast<int32_t>(r.bufferLength));
      result.setNumber(kPcDigits, static_cast<int32_t>(r.decimalDigits));
      if (!odbc3) dataType = SQL_TIMESTAMP;
      sqlDataType = SQL_DATETIME;
      // 3 is the ODBC subcode for a timestamp, SQL_CODE_TIMESTAMP.
      result.setNumber(kPcDatetimeSub, 3);
    }
  }
  result.setNumber(kPcDataType, dataType);
  result.setNumber(kPcSqlDataType, sqlDataType);
  return 0;
}

}  // namespace

CatalogSql procDescText(const STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& procedure,
                        const std::vector<std::string>& libraries) {
  CatalogSql sql(s);
  // The eight expressions match kProceduresColumns by position. The constant 1 is
  // SQL_PT_PROCEDURE, so the rows are reported as procedures and not as functions.
  sql << "SELECT CURRENT_SERVER, SPECIFIC_SCHEMA, SPECIFIC_NAME, IN_PARMS, OUT_PARMS, RESULT_SETS, "
         "VARCHAR(REMARKS, 30), 1 FROM QSYS2";
  sql.separator() << "SYSPROCS ";
  bool where = false;
  if (schema.matchAll()) {
    // The library list restricts the schemas whatever LibraryView says.
    where = sql.libraryCondition(" WHERE", "SPECIFIC_SCHEMA", libraries);
  } else {
    sql << "WHERE ";
    literalCondition(sql, "SPECIFIC_SCHEMA", schema);
    where = true;
  }
  if (!procedure.matchAll()) {
    // The library condition may have written nothing, for instance for an empty list, so the
    // connecting word depends on what was really written.
    sql << (where ? "AND " : "WHERE ");
    literalCondition(sql, "SPECIFIC_NAME", procedure);
  }
  sql << " ORDER BY SPECIFIC_SCHEMA, SPECIFIC_NAME ";
  return sql;
}

uint32_t procDesc(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& procedure) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcproc.procDesc", &rc);
  const std::vector<std::string>* libraries = nullptr;
  if ((rc = retrieveLibraryList(s, &libraries)) != 0) return rc;
  CatalogSql sql = procDescText(s, schema, procedure, *libraries);
  if ((rc = sql.runKeepingParameters(s)) != 0) return rc;
  // The host's names, such as IN_PARMS, are replaced by the ODBC ones. This comes after the run
  // because the run is what fills the IRD.
  odbcDescSetColumnNames(&s.ird, kProceduresColumns);
  s.resultKind = kResultProcedures;
  return rc;
}

uint32_t procColDescCall(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& procedure,
                         const CATALOG_ARG& column) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcproc.procColDescCall", &rc);
  CatalogSql sql(s);
  // The host procedure's name is fixed; the host takes it under either
  // naming.
  sql << "CALL SYSORV.SQLProcedureCols(NULL,?,?,?,?)";
  // Four markers for the four question marks, in the same order; the catalog is the literal NULL
  // in the text. The last marker is sent as null.
  sql.marker(&schema.text, 130).marker(&procedure.text, 128).marker(&column.text, 128).nullMarker(4000);
  return rc = sql.run(s, true);
}

CatalogSql procColDescSQLText(const STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& procedure,
                              const CATALOG_ARG& column) {
  CatalogSql sql(s);
  writeSelectList(sql, s);
  bool where = false;
  if (!schema.matchAll()) {
    sql << " WHERE";
    markerCondition(sql, s, "specific_schema", schema, 130);
    where = true;
  }
  if (!procedure.matchAll()) {
    sql << (where ? " AND" : " WHERE");
    markerCondition(sql, s, "specific_name", procedure, 128);
    where = true;
  }
  if (!column.matchAll()) {
    sql << (where ? " AND" : " WHERE");
    markerCondition(sql, s, "PARAMETER_NAME", column, 128);
  }
  // Columns 2, 3 and 18 of writeSelectList are schema, procedure and ordinal position. Inserting a
  // column before any of them means changing these numbers.
  sql << " ORDER BY 2, 3, 18 FOR FETCH ONLY ";
  return sql;
}

uint32_t procColDescSQL(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& procedure,
                        const CATALOG_ARG& column) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcproc.procColDescSQL", &rc);
  CatalogSql sql = procColDescSQLText(s, schema, procedure, column);
  return rc = sql.run(s);
}

CatalogSql procColDescText(const STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& procedure,
                           const CATALOG_ARG& column, bool noColumnName) {
  CatalogSql sql(s);
  // These fifteen expressions are read back by the kHost numbers, and checkHostColumns rejects
  // another count or an unexpected type.
  sql << "SELECT CURRENT_SERVER, SPECIFIC_SCHEMA, SPECIFIC_NAME, PARAMETER_NAME, PARAMETER_MODE, \"CCSID\", "
         "DATA_TYPE, NUMERIC_PRECISION, CHARACTER_MAXIMUM_LENGTH, NUMERIC_SCALE, NUMERIC_PRECISION_RADIX, "
         "IS_NULLABLE, VARCHAR(LONG_COMMENT, 254), ORDINAL_POSITION, CHARACTER_OCTET_LENGTH FROM QSYS2";
  sql.separator() << "SYSPARMS ";
  bool where = false;
  if (!schema.matchAll()) {
    sql << "WHERE ";
    literalCondition(sql, "SPECIFIC_SCHEMA", schema);
    where = true;
  }
  // An empty procedure name, like one that matches everything, adds no condition on this road; the
  // same holds for the column name.
  if (!procedure.matchAll() && !procedure.empty()) {
    sql << (where ? "AND " : "WHERE ");
    literalCondition(sql, "SPECIFIC_NAME", procedure);
    where = true;
  }
  // noColumnName lets the caller drop the column filter even though a column argument is present.
  if (!column.matchAll() && !column.empty() && !noColumnName) {
    sql << (where ? "AND " : "WHERE ");
    literalCondition(sql, "PARAMETER_NAME", column);
  }
  sql << " ORDER BY SPECIFIC_SCHEMA, SPECIFIC_NAME, ORDINAL_POSITION";
  return sql;
}

uint32_t procColDesc(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& procedure,
                     const CATALOG_ARG& column, bool noColumnName) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcproc.procColDesc", &rc);
  CatalogSql sql = procColDescText(s, schema, procedure, column, noColumnName);
  if ((rc = sql.runKeepingParameters(s)) != 0) return rc;

  // Every row of the SELECT is read here and turned into the ODBC columns;
  // the result is then the driver's own, whole.
  if ((rc = checkHostColumns(s.ird)) != 0) {
    // The host cursor is closed before the error is posted, so a failed call leaves no open result
    // behind.
    closeCursor(s, kCloseReuse);
    return rc = raiseError(&s.diag, rc);
  }
  // The host rows are collected completely before the new result is opened, since both use the
  // same statement and its IRD.
  std::vector<HostParameterRow> rows;
  if ((rc = readHostParameters(s, &rows)) != 0) return rc;
  CatalogResult result(kProcedureColumnsColumns);
  for (const HostParameterRow& p : rows)
    if ((rc = parameterRow(s, p, result)) != 0) return rc;
  if ((rc = result.open(s, kResultProcedureColumns)) != 0) return rc;
  // Marks the result as complete, so that a later fetch does not turn to the host cursor that
  // readHostParameters has closed.
  s.fetch.endOfResult = 1;
  return rc;
}

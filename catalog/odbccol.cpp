// SQLColumns, SQLStatistics and SQLSpecialColumns (module odbccol): the
// catalog server's column, index and best-row-identifier answers turned
// into the ODBC columns, and the statistics procedure of the host.
#include <sql.h>
#include <sqlext.h>

#include <string>

#include "catalog/catreplies.h"
#include "catalog/catresult.h"
#include "catalog/catsql.h"
#include "catalog/hosttypes.h"
#include "catalog/odbccat.h"
#include "catalog/odbctable.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/fetchpos.h"
#include "statement/odbcsql_catalog.h"
#include "statement/stmtinfo.h"

namespace {

// Answers the column, index and special-column catalog functions. Each worker sends a request to
// the host, and its companion function reads the reply from the statement's first reply slot,
// turns every reply row into a result row and opens the result. Statistics can instead call a host
// procedure, whose result then comes from the executed statement. A name that cannot match yields
// an empty result without a request, except on the procedure path. The two row builders share the
// type-name table and the connection's options, but they read different reply fields, so a change
// to type handling usually concerns both.
constexpr uint32_t kBrokenReply = 30187;
constexpr uint32_t kDecfloatRefused = 30206;

// The name's length is in bytes without its terminator: TABLE_CAT has nine characters, so its
// literal takes 20 bytes and the length is 18.
#define COLUMN(name, type, size, precision, octets, display, nullable) \
  RESULT_COLUMN_DEF { u##name, sizeof(u##name) - 2, type, size, 0, precision, octets, display, nullable, 0, 0 }

// The order here must agree with the kCol numbers below, because columnRow fills the columns by
// number. The character columns declare two octets per character, such as 256 for a size of 128.
constexpr RESULT_COLUMN_DEF kColumnsColumns[] = {
    COLUMN("TABLE_CAT", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("TABLE_SCHEM", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("TABLE_NAME", SQL_VARCHAR, 256, 0, 512, 256, 0),
    COLUMN("COLUMN_NAME", SQL_VARCHAR, 256, 0, 512, 256, 0),
    COLUMN("DATA_TYPE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("TYPE_NAME", SQL_VARCHAR, 128, 0, 256, 128, 0),
    COLUMN("COLUMN_SIZE", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("BUFFER_LENGTH", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("DECIMAL_DIGITS", SQL_SMALLINT, 5, 5, 2, 6, 1),
    COLUMN("NUM_PREC_RADIX", SQL_SMALLINT, 5, 5, 2, 6, 1),
    COLUMN("NULLABLE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("REMARKS", SQL_VARCHAR, 254, 0, 508, 254, 1),
    COLUMN("COLUMN_DEF", SQL_VARCHAR, 2000, 0, 4000, 2000, 1),
    COLUMN("SQL_DATA_TYPE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("SQL_DATETIME_SUB", SQL_SMALLINT, 5, 5, 2, 6, 1),
    COLUMN("CHAR_OCTET_LENGTH", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("ORDINAL_POSITION", SQL_INTEGER, 10, 10, 4, 11, 0),
    COLUMN("IS_NULLABLE", SQL_VARCHAR, 128, 0, 256, 128, 1),
};

// odbcStatsExt fills these by literal position, so moving an entry means renumbering its calls. It
// sets columns 1 to 10 and leaves the last three, which are nullable, without a value.
constexpr RESULT_COLUMN_DEF kStatisticsColumns[] = {
    COLUMN("TABLE_CAT", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("TABLE_SCHEM", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("TABLE_NAME", SQL_VARCHAR, 256, 0, 512, 256, 0),
    COLUMN("NON_UNIQUE", SQL_SMALLINT, 5, 5, 2, 6, 1),
    COLUMN("INDEX_QUALIFIER", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("INDEX_NAME", SQL_VARCHAR, 128, 0, 256, 128, 1),
    COLUMN("TYPE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("ORDINAL_POSITION", SQL_SMALLINT, 5, 5, 2, 6, 1),
    COLUMN("COLUMN_NAME", SQL_VARCHAR, 256, 0, 512, 256, 1),
    COLUMN("ASC_OR_DESC", SQL_CHAR, 1, 0, 2, 1, 1),
    COLUMN("CARDINALITY", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("PAGES", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("FILTER_CONDITION", SQL_VARCHAR, 128, 0, 256, 128, 1),
};

// specialRow addresses these columns by the literal numbers 1 to 8.
constexpr RESULT_COLUMN_DEF kSpecialColumnsColumns[] = {
    COLUMN("SCOPE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("COLUMN_NAME", SQL_VARCHAR, 256, 0, 512, 256, 0),
    COLUMN("DATA_TYPE", SQL_SMALLINT, 5, 5, 2, 6, 0),
    COLUMN("TYPE_NAME", SQL_VARCHAR, 128, 0, 256, 128, 0),
    COLUMN("COLUMN_SIZE", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("BUFFER_LENGTH", SQL_INTEGER, 10, 10, 4, 11, 1),
    COLUMN("DECIMAL_DIGITS", SQL_SMALLINT, 5, 5, 2, 6, 1),
    COLUMN("PSEUDO_COLUMN", SQL_SMALLINT, 5, 5, 2, 6, 0),
};

#undef COLUMN

// Columns of SQLColumns by number.
enum : uint32_t {
  // Counting starts at 1, as ODBC numbers result columns, and ends at 18 for IS_NULLABLE.
  kColCat = 1, kColSchem, kColTable, kColColumn, kColDataType, kColTypeName, kColSize, kColBuffer, kColDigits,
  kColRadix, kColNullable, kColRemarks, kColDefault, kColSqlDataType, kColDatetimeSub, kColOctets, kColOrdinal,
  kColIsNullable,
};

// The nullable byte is compared as the host sent it, without translation, so these are the EBCDIC
// codes of the letters.
constexpr uint8_t kEbcdicY = 0xE8;
constexpr uint8_t kEbcdicN = 0xD5;

// Binary types and the XML row's -370 count as character types here because their buffer and octet
// lengths are worked out the same way, as length times bytes per character.
bool isCharacterType(int32_t t) {
  switch (t) {
    case SQL_CHAR: case SQL_VARCHAR: case SQL_LONGVARCHAR: case SQL_BINARY: case SQL_VARBINARY:
    case SQL_LONGVARBINARY: case -370: case SQL_WCHAR: case SQL_WVARCHAR: case SQL_WLONGVARCHAR:
      return true;
    default:
      return false;
  }
}

// Under ODBC 2 the wide character types are reported as their narrow forms.
int32_t narrowTypeOf(int32_t t) {
  switch (t) {
    case SQL_WCHAR: return SQL_CHAR;
    case SQL_WVARCHAR: return SQL_VARCHAR;
    case SQL_WLONGVARCHAR: return SQL_LONGVARCHAR;
    default: return t;
  }
}

// DATA_TYPE of a DECFLOAT column: VARCHAR or DOUBLE as MapDecimalFloatDescribe asks.
int32_t decfloatType(uint16_t map) { return map == 1 ? SQL_VARCHAR : map == 3 ? SQL_DOUBLE : 0; }

// Returns the number posted, so a caller can hand it straight back as its own result.
uint32_t refuseDecfloat(STATEMENT_INFO& s) { return raiseError(&s.diag, kDecfloatRefused, 996u); }

std::u16string catalogNameOf(STATEMENT_INFO& s) { return std::u16string(s.connection->databaseName.view()); }

bool odbc2(const STATEMENT_INFO& s) { return s.diag.odbc3 == 0; }

// The bytes of a type-name field the lookup compares: its first 13, blanks
// included.
uint64_t typeNameBytes(const CatalogReply& reply, size_t f) {
  // The limit matches the 13 characters the lookup compares, while a shorter field gives its own
  // length so that nothing past it is read.
  const uint32_t n = reply.field(f).length;
  return n < 13 ? n : 13;
}

// --- SQLColumns -------------------------------------------------------------------

struct ColumnsFields {
  // These are field positions in the reply. Position 0 holds the schema, so a 0 in ordinal or
  // defaultValue can mean that the host did not send that field.
  size_t table, column, text, typeName, precision, nullable, radix, length, scale, ccsid, ordinal, defaultValue;
};

// Writes general values first and lets the branch for the type overwrite them, so the order of the
// set calls matters. A nonzero return leaves the row half filled; the caller then gives up without
// opening the result.
uint32_t columnRow(STATEMENT_INFO& s, const CatalogReply& reply, uint32_t row, const ColumnsFields& f,
                   CatalogResult& result, const std::u16string& catalog) {
  const CONNECT_INFO& c = *s.connection;
  const CONNECT_OPTION_BLOCK& o = c.options;
  result.addRow();
  result.setText(kColCat, catalog);
  result.setText(kColSchem, catalogHostName(s, reply.text(row, 0)));
  result.setText(kColTable, catalogHostName(s, reply.text(row, f.table)));
  result.setText(kColColumn, catalogHostName(s, reply.text(row, f.column)));
  result.setText(kColRemarks, hostTextToWide(s, reply.text(row, f.text)));

  const uint16_t ccsid = static_cast<uint16_t>(reply.integer(row, f.ccsid));
  const int32_t length = reply.integer(row, f.length);
  const int32_t precision = reply.integer(row, f.precision);
  std::u16string_view name;
  const int k = odbcMapHostTypeName(reply.at(row, f.typeName), typeNameBytes(reply, f.typeName), ccsid,
                                    static_cast<uint32_t>(precision), o.forceTranslation, s.serverLevelAtLeast(53),
                                    o.reportDataTypes, &name);
  const HOST_TYPE_NAME_ROW& r = hostTypeNameRow(k);
  // The DECFLOAT row carries no type of its own, so the connection option supplies it, and with it
  // the branch taken below.
  const int32_t t = k == kTypeRowDecfloat ? decfloatType(o.mapDecimalFloatDescribe) : r.sqlType;
  // The two types start equal and part later: the first follows the application's ODBC version,
  // while the second keeps the ODBC 3 form.
  int32_t dataType = t, sqlDataType = t;
  result.setText(kColTypeName, name);
  // Size and buffer length are provisional. They remain as they are for types without a branch
  // below, such as DISTINCT or an unknown name.
  result.setNumber(kColSize, length);
  result.setNumber(kColBuffer, precision);

  // Derives the number of digits from the storage length: 8 bytes hold 16 digits and 16 bytes hold
  // 34. A length of 4 is refused with an error, which ends the whole call.
  auto decfloatSizes = [&]() -> uint32_t {
    if (length == 4) return refuseDecfloat(s);
    if (length == 8) result.setNumber(kColSize, 16);
    if (length == 16) result.setNumber(kColSize, 34);
    result.setNumber(kColBuffer, length);
    return 0;
  };

  if (isCharacterType(t)) {
    // Only DATA_TYPE is narrowed. A GRAPHIC column with CCSID 1200 has type -8, so ODBC 2 sees
    // SQL_CHAR there while SQL_DATA_TYPE stays -8.
    if (odbc2(s)) dataType = narrowTypeOf(t);
    if (k == kTypeRowDecfloat) {
      result.setNumber(kColRadix, 10);
      if (uint32_t rc = decfloatSizes()) return rc;
      result.setNumber(kColOctets, length);
    } else {
      // The product is formed in 64 bits and then limited, since doubling a large length would
      // overflow 32. A graphic column of length 10 has 20 octets; its buffer length is 10 under
      // ODBC 2 and 20 otherwise.
      const int32_t octets = saturated(int64_t{length} * r.bytesPerCharacter);
      result.setNumber(kColBuffer, odbc2(s) ? length : octets);
      result.setNumber(kColOctets, octets);
    }
  } else if (t == SQL_NUMERIC || t == SQL_DECIMAL) {
    // The two extra bytes are for the sign and the decimal point, so precision 10 needs a buffer
    // of 12.
    result.setNumber(kColBuffer, saturated(int64_t{precision} + 2));
    result.setNumber(kColDigits, reply.integer(row, f.scale));
    result.setNumber(kColRadix, static_cast<int32_t>(r.radix));
  } else if (t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_BIGINT) {
    // The size comes from the table, not from the reply: INTEGER is reported with 10 digits and 4
    // bytes.
    result.setNumber(kColSize, static_cast<int32_t>(r.columnSize));
    result.setNumber(kColBuffer, static_cast<int32_t>(r.bufferLength));
    result.setNumber(kColDigits, static_cast<int32_t>(r.decimalDigits));
    result.setNumber(kColRadix, static_cast<int32_t>(r.radix));
  } else if (t == SQL_FLOAT || t == SQL_REAL || t == SQL_DOUBLE) {
    // DECFLOAT arrives here when it is mapped to DOUBLE, and its sizes depend on the column's
    // length instead of on a fixed table row.
    if (k == kTypeRowDecfloat) {
      if (uint32_t rc = decfloatSizes()) return rc;
    } else {
      result.setNumber(kColSize, static_cast<int32_t>(r.columnSize));
      result.setNumber(kColBuffer, static_cast<int32_t>(r.bufferLength));
    }
    result.setNumber(kColRadix, static_cast<int32_t>(r.radix));
  } else if (t == SQL_TYPE_DATE || t == SQL_TYPE_TIME) {
    result.setNumber(kColSize, static_cast<int32_t>(r.columnSize));
    // The option is a bit mask in which 1 stands for dates, 2 for times and, further down, 4 for
    // timestamps.
    const uint32_t asChar = t == SQL_TYPE_DATE ? 1 : 2;
    if (o.convertDateTimeToChar & asChar) {
      result.setNumber(kColBuffer, static_cast<int32_t>(r.columnSize));
      result.setNumber(kColOctets, static_cast<int32_t>(r.columnSize));
      // Once described as character data, the column has no datetime subcode, and its buffer and
      // octet lengths equal the display size, 10 for a date.
      dataType = sqlDataType = SQL_CHAR;
    } else {
      result.setNumber(kColBuffer, static_cast<int32_t>(r.bufferLength));
      // ODBC 2 has its own codes for date and time. SQL_DATA_TYPE holds the general SQL_DATETIME
      // for both versions, with the subcode telling the types apart.
      if (odbc2(s)) dataType = t == SQL_TYPE_DATE ? SQL_DATE : SQL_TIME;
      sqlDataType = SQL_DATETIME;
      result.setNumber(kColDatetimeSub, r.datetimeSub);
    }
  } else if (t == SQL_TYPE_TIMESTAMP) {
    result.setNumber(kColSize, static_cast<int32_t>(r.columnSize));
    if (o.convertDateTimeToChar & 4) {
      result.setNumber(kColBuffer, 26);
      result.setNumber(kColOctets, 26);
      dataType = sqlDataType = SQL_CHAR;
      result.setText(kColTypeName, std::u16string_view(u"CHAR"));
    } else {
      result.setNumber(kColBuffer, static_cast<int32_t>(r.bufferLength));
      result.setNumber(kColDigits, static_cast<int32_t>(r.decimalDigits));
      if (odbc2(s)) dataType = SQL_TIMESTAMP;
      sqlDataType = SQL_DATETIME;
      result.setNumber(kColDatetimeSub, 3);
    }
  }
  // Written after the branches, because they may still have changed either type.
  result.setNumber(kColDataType, dataType);
  result.setNumber(kColSqlDataType, sqlDataType);

  const uint8_t nullable = reply.firstByte(row, f.nullable);
  result.setNumber(kColNullable, nullable == kEbcdicY ? SQL_NULLABLE : SQL_NO_NULLS);
  // A byte that is neither Y nor N gives an empty text here, while NULLABLE above treats it like
  // N.
  result.setText(kColIsNullable, std::u16string_view(nullable == kEbcdicY ? u"YES" : nullable == kEbcdicN ? u"NO" : u""));
  result.setNumber(kColOrdinal, f.ordinal ? reply.integer(row, f.ordinal) : 0);
  // A default that is absent from the reply or null leaves COLUMN_DEF without a value, which keeps
  // it distinct from an empty text.
  if (f.defaultValue && !reply.isNull(row, f.defaultValue))
    result.setText(kColDefault, hostTextToWide(s, reply.text(row, f.defaultValue)));
  return 0;
}

// --- SQLSpecialColumns --------------------------------------------------------------

uint32_t specialRow(STATEMENT_INFO& s, const CatalogReply& reply, uint32_t row, CatalogResult& result,
                    int16_t scope) {
  // Works like columnRow with a five-field reply: name, type name, precision, length and scale.
  // Sizes therefore start from the precision, and the buffer length from field 3.
  const CONNECT_OPTION_BLOCK& o = s.connection->options;
  result.addRow();
  result.setNumber(1, scope);
  result.setText(2, catalogHostName(s, reply.text(row, 0)));
  const int32_t precision = reply.integer(row, 2);
  std::u16string_view name;
  // The reply has no CCSID field, so 0 is passed and no CCSID variant row can be chosen.
  const int k = odbcMapHostTypeName(reply.at(row, 1), typeNameBytes(reply, 1), 0,
                                    static_cast<uint32_t>(precision), o.forceTranslation, s.serverLevelAtLeast(53),
                                    o.reportDataTypes, &name);
  const HOST_TYPE_NAME_ROW& r = hostTypeNameRow(k);
  const int32_t t = k == kTypeRowDecfloat ? decfloatType(o.mapDecimalFloatDescribe) : r.sqlType;
  int32_t dataType = t;
  result.setText(4, name);
  result.setNumber(5, precision);
  result.setNumber(6, reply.integer(row, 3));
  // Here the digits are known and the bytes are derived: precision 16 takes 8 bytes and 34 takes
  // 16. Precision 7 is refused, the counterpart of length 4 in columnRow.
  auto decfloat = [&]() -> uint32_t {
    if (precision == 7) return refuseDecfloat(s);
    if (precision == 16) result.setNumber(6, 8);
    if (precision == 34) result.setNumber(6, 16);
    return 0;
  };
  if (isCharacterType(t)) {
    if (odbc2(s)) dataType = narrowTypeOf(t);
    if (k == kTypeRowDecfloat) {
      if (uint32_t rc = decfloat()) return rc;
    } else {
      // Replaces the host's length with precision times the character width, limited to 32 bits as
      // in columnRow.
      result.setNumber(6, saturated(int64_t{precision} * r.bytesPerCharacter));
    }
  } else if (t == SQL_NUMERIC || t == SQL_DECIMAL) {
    result.setNumber(6, saturated(int64_t{precision} + 2));
    result.setNumber(7, reply.integer(row, 4));
  } else if (t == SQL_INTEGER || t == SQL_SMALLINT || t == SQL_BIGINT) {
    result.setNumber(5, static_cast<int32_t>(r.columnSize));
    result.setNumber(6, static_cast<int32_t>(r.bufferLength));
    result.setNumber(7, 0);
  } else if (t == SQL_FLOAT || t == SQL_REAL || t == SQL_DOUBLE) {
    if (k == kTypeRowDecfloat) {
      if (uint32_t rc = decfloat()) return rc;
    } else {
      result.setNumber(5, static_cast<int32_t>(r.columnSize));
      result.setNumber(6, static_cast<int32_t>(r.bufferLength));
    }
  } else if (t == SQL_TYPE_DATE || t == SQL_TYPE_TIME) {
    const uint32_t asChar = t == SQL_TYPE_DATE ? 1 : 2;
    if (o.convertDateTimeToChar & asChar) {
      dataType = SQL_CHAR;
      result.setNumber(6, static_cast<int32_t>(r.columnSize));
      result.setText(4, std::u16string_view(u"CHAR"));
    } else {
      if (odbc2(s)) dataType = t == SQL_TYPE_DATE ? SQL_DATE : SQL_TIME;
      result.setNumber(6, static_cast<int32_t>(r.bufferLength));
    }
    // Set for both outcomes, since a date takes 10 characters and a time 8 whether or not it is
    // described as character data.
    result.setNumber(5, static_cast<int32_t>(r.columnSize));
  } else if (t == SQL_TYPE_TIMESTAMP) {
    if (o.convertDateTimeToChar & 4) {
      dataType = SQL_CHAR;
      result.setNumber(6, static_cast<int32_t>(r.columnSize));
      result.setText(4, std::u16string_view(u"CHAR"));
    } else {
      if (odbc2(s)) dataType = SQL_TIMESTAMP;
      result.setNumber(6, static_cast<int32_t>(r.bufferLength));
      result.setNumber(7, static_cast<int32_t>(r.decimalDigits));
    }
    result.setNumber(5, static_cast<int32_t>(r.columnSize));
  }
  result.setNumber(3, dataType);
  // The reply fields read here do not say whether the column is a pseudo-column, so each row
  // reports it as unknown.
  result.setNumber(8, SQL_PC_UNKNOWN);
  return 0;
}

// SCOPE: the best row identifier holds for the transaction only where the
// isolation keeps the row and a transaction spans the calls.
int16_t bestRowScope(const STATEMENT_INFO& s) {
  const CONNECT_INFO& c = *s.connection;
  // Under the weaker isolation levels another transaction may change the row, so the identifier is
  // good only while the cursor stands on it.
  const bool keepsRows = c.txnIsolation == SQL_TXN_REPEATABLE_READ || c.txnIsolation == SQL_TXN_SERIALIZABLE;
  const bool enlisted = c.mts.mapper != nullptr || c.mts.enlisted != 0;
  // With autocommit on, each statement ends its own transaction. Repeatable read therefore gives
  // transaction scope only if autocommit is off or the connection takes part in an outside
  // transaction.
  return keepsRows && (!c.autocommit || enlisted || c.xaRmid != 0) ? SQL_SCOPE_TRANSACTION : SQL_SCOPE_CURROW;
}

// --- SQLStatistics -------------------------------------------------------------------

uint32_t statDescSQL(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& table, uint16_t unique) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.statDescSQL", &rc);
  // A call without a schema searches the job's user library list. The string is a named local
  // because the marker keeps its address until run returns.
  const std::string library = schema.empty() ? std::string("*USRLIBL") : schema.text;
  const int16_t which = static_cast<int16_t>(unique);
  CatalogSql sql(s);
  sql << "CALL SYSORV";
  sql.separator() << "SQLSTATISTICS(NULL,?,?,?,0,'')";
  // The markers follow the order of the three question marks: library, table, then the uniqueness
  // choice.
  sql.marker(&library, 130).marker(&table.text, 128).marker(&which);
  return rc = sql.run(s, true);
}

}  // namespace

uint32_t columns(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& table, const CATALOG_ARG& column) {
  // The trace scope holds this variable's address, so each return below stores its result here
  // first.
  uint32_t rc = 0;
  odbcTraceScope scope("odbccol.columns", &rc);
  CatalogResult result(kColumnsColumns);
  // An empty name matches nothing, and neither does a match-all argument that is not a LIKE
  // search. Either one gives an empty result with the right columns and saves the request.
  auto cannotMatch = [](const CATALOG_ARG& a) { return a.empty() || (a.matchAll() && !a.like()); };
  if (cannotMatch(table) || cannotMatch(column)) return rc = result.open(s, kResultColumns);

  const CONNECT_INFO& c = *s.connection;
  const bool comments = c.options.odbcRemarks == 1;
  // The remarks option picks the field mask here and the field positions in odbcColumnsExtended,
  // so the two places must change together.
  if ((rc = columnDescROI(s, schema, table, 0xF0, column, comments ? 0xEBF40000u : 0xAFF40000u, 2)) != 0)
    return rc;
  return rc = odbcColumnsExtended(s);
}

uint32_t odbcColumnsExtended(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbccol.odbcColumnsExtended", &rc);
  CatalogResult result(kColumnsColumns);
  const bool comments = s.connection->options.odbcRemarks == 1;
  ColumnsFields f{};
  // With the remarks option the text comes ahead of the table and column names; without it, the
  // text follows them. The fields from 4 on keep their places.
  f.table = comments ? 2 : 1;
  f.column = comments ? 3 : 2;
  f.text = comments ? 1 : 3;
  f.typeName = 4;
  f.precision = 5;
  f.nullable = 6;
  f.radix = 7;
  f.length = 8;
  f.scale = 9;
  f.ccsid = 10;
  // Optional fields follow the fixed eleven without gaps. With both present the ordinal is 11, the
  // default 12 and the count 13; with the default alone it moves up to 11 and the count is 12.
  size_t next = 11;
  if (s.modLevelAtLeast(7)) f.ordinal = next++;
  if (s.serverLevelAtLeast(55)) f.defaultValue = next++;
  CatalogReply reply;
  if (reply.read(s.replies[0], static_cast<uint32_t>(next)) != 0) return rc = raiseError(&s.diag, kBrokenReply);
  // These fields are read as 32-bit integers, so another length means a broken reply. A reply
  // without rows skips the test and still opens an empty result.
  for (size_t i : {f.precision, f.radix, f.length, f.scale, f.ccsid})
    if (reply.rows() && reply.field(i).length != 4) return rc = raiseError(&s.diag, kBrokenReply);
  if (f.ordinal && reply.rows() && reply.field(f.ordinal).length != 4) return rc = raiseError(&s.diag, kBrokenReply);
  const std::u16string catalog = catalogNameOf(s);
  for (uint32_t row = 0; row < reply.rows(); ++row)
    if ((rc = columnRow(s, reply, row, f, result, catalog)) != 0) return rc;
  return rc = result.open(s, kResultColumns);
}

uint32_t statistics(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& table, uint16_t unique) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbccol.statistics", &rc);
  // The host procedure is used from level 55 on unless option bit 8 is set. This path returns
  // before the empty-name test, so an empty table name goes to the procedure.
  if ((s.connection->options.catalogOptions & 8) == 0 && s.serverLevelAtLeast(55))
    return rc = statDescSQL(s, schema, table, unique);
  CatalogResult result(kStatisticsColumns);
  if (table.empty()) return rc = result.open(s, kResultStatistics);
  if ((rc = statisticsROI(s, schema, table, 0xF0, unique == SQL_INDEX_ALL ? 4 : 1, 0xBDC00000u)) != 0) return rc;
  return rc = odbcStatsExt(s);
}

uint32_t odbcStatsExt(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbccol.odbcStatsExt", &rc);
  CatalogResult result(kStatisticsColumns);
  CatalogReply reply;
  if (reply.read(s.replies[0], 8) != 0) return rc = raiseError(&s.diag, kBrokenReply);
  const std::u16string catalog = catalogNameOf(s);
  for (uint32_t row = 0; row < reply.rows(); ++row) {
    result.addRow();
    result.setText(1, catalog);
    result.setText(2, catalogHostName(s, reply.text(row, 0)));
    result.setText(3, catalogHostName(s, reply.text(row, 1)));
    // Translated to ASCII first, so it can be compared with ordinary letters. U and V both mark a
    // unique index, which makes NON_UNIQUE false.
    const char u = static_cast<char>(kEbcdicToAscii[reply.firstByte(row, 2)]);
    result.setNumber(4, u == 'U' || u == 'V' ? SQL_FALSE : SQL_TRUE);
    result.setText(5, catalogHostName(s, reply.text(row, 3)));
    result.setText(6, catalogHostName(s, reply.text(row, 4)));
    result.setNumber(7, SQL_INDEX_OTHER);
    // Reply and result order differ here: the position is field 6 and the column name field 5.
    result.setNumber(8, reply.integer(row, 6));
    result.setText(9, catalogHostName(s, reply.text(row, 5)));
    result.setText(10, hostTextToWide(s, reply.text(row, 7)));
  }
  return rc = result.open(s, kResultStatistics);
}

uint32_t specialColumns(STATEMENT_INFO& s, uint16_t identifierType, const CATALOG_ARG& schema,
                        const CATALOG_ARG& table, uint16_t scope, uint16_t nullable) {
  uint32_t rc = 0;
  odbcTraceScope trace("odbccol.specialColumns", &rc);
  CatalogResult result(kSpecialColumnsColumns);
  const bool rowver = identifierType == SQL_ROWVER;
  if (!table.empty()) {
    // The longer field mask is requested only for row-version columns on hosts of level 55 or
    // more.
    const uint32_t fields = rowver && s.serverLevelAtLeast(55) ? 0x1F800000u : 0x1F000000u;
    if ((rc = specialColumnsROI(s, schema, table, 0xF0, nullable != 0 ? 0xF1 : 0xF0, fields)) != 0) return rc;
    // What the host does not support answers no rows, the request sent all
    // the same.
    const bool none = (rowver && !s.serverLevelAtLeast(55)) || scope == SQL_SCOPE_SESSION;
    return rc = odbcSpecColumnsExt(s, none);
  }
  // Reached only with an empty table name, which gives an empty result without asking the host.
  return rc = result.open(s, kResultSpecialColumns);
}

uint32_t odbcSpecColumnsExt(STATEMENT_INFO& s, bool noRows) {
  uint32_t rc = 0;
  odbcTraceScope trace("odbccol.odbcSpecColumnsExt", &rc);
  CatalogResult result(kSpecialColumnsColumns);
  CatalogReply reply;
  // The reply is checked even when no rows are wanted, so a broken one is reported in that case
  // too.
  if (reply.read(s.replies[0], 5) != 0) return rc = raiseError(&s.diag, kBrokenReply);
  // Depends on the connection alone, so it is worked out once and given to every row.
  const int16_t rowScope = bestRowScope(s);
  for (uint32_t row = 0; !noRows && row < reply.rows(); ++row)
    if ((rc = specialRow(s, reply, row, result, rowScope)) != 0) return rc;
  return rc = result.open(s, kResultSpecialColumns);
}

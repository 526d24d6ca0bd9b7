// Result sets and fetch (module odbcfetch): the column description of
// SQLDescribeColW and SQLColAttributeW over the IRD, SQLSetPos on the one
// row of a rowset, SQLMoreResults, and SQLRowCount.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "convert/convtypes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/fetchpos.h"
#include "statement/odbcdesc.h"
#include "statement/odbcprep.h"
#include "statement/odbcfetch.h"
#include "statement/odbcfetch_inner.h"
#include "statement/odbcsql.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

// Answers metadata and positioning calls on a statement from its IRD and fetch state. Both
// describing calls need a prepared statement and bound the column by the IRD's count and slots;
// one fills a fixed set of outputs, the other translates the field number, picks a route and lets
// getField do the reading. The result-set calls work on the cursor instead: moving to a CALL's
// next result set closes, resets and reopens it, in that order. Failures are posted to the
// statement's diagnostics and returned as a number, with 0 for success.
constexpr uint32_t kNotSupported = 30058;
constexpr uint32_t kBadIndex = 30077;

bool isDecfloat(const DESCRIPTOR_RECORD& r) { return r.hostType == kHostTypeDecfloat; }

// The ODBC 2 column attributes that name a descriptor field of their own.
int32_t odbc3Field(int32_t field) {
  // Has to run before fieldRoute, which lists only the newer numbers. SQL_COLUMN_NULLABLE, 7,
  // becomes 1008 and is routed as a number; left at 7 it would fall through to Text.
  switch (field) {
    case SQL_COLUMN_COUNT: return SQL_DESC_COUNT;
    case SQL_COLUMN_NAME: return SQL_DESC_NAME;
    case SQL_COLUMN_NULLABLE: return SQL_DESC_NULLABLE;
    default: return field;
  }
}

// How SQLColAttributeW hands a field over: through the character pointer
// with the buffer length, through it as a pointer value, or as a number.
enum class Route { Text, PointerValue, Number, Length };

Route fieldRoute(int32_t field) {
  switch (field) {
    case SQL_DESC_OCTET_LENGTH_PTR:
    case SQL_DESC_INDICATOR_PTR:
    case SQL_DESC_DATA_PTR:
      return Route::PointerValue;
    // Handled like Number, except that colAttribute doubles the value for a graphic column.
    case SQL_COLUMN_LENGTH:
      return Route::Length;
    case 2: case 4: case 5: case 6: case 8: case 9: case 10: case 11: case 12: case 13: case 26: case 32: case 33:
    case 1001: case 1002: case 1003: case 1005: case 1006: case 1007: case 1008: case 1012: case 1013:
      return Route::Number;
    // A field not listed above goes out through the character pointer, and the numeric output
    // stays untouched. A new numeric field must therefore be added to the list.
    default:
      return Route::Text;
  }
}

}  // namespace

// ---------------------------------------------------------------------------
// SQLDescribeColW
// ---------------------------------------------------------------------------

uint32_t describeCol(STATEMENT_INFO& s, uint16_t column, OutputSlot& name, int64_t bufferLength, int16_t* nameLength,
                     int16_t* dataType, uint64_t* columnSize, int16_t* decimalDigits, int16_t* nullable) {
  uint32_t rc = 0;
  // The scope holds the address of rc, so the error returns below assign rc before returning it.
  odbcTraceScope scope("odbcfetch.describeCol", &rc);
  // Column 0 is ODBC's bookmark column. It is refused before the state check, so it gives 30058
  // even on an unprepared statement.
  if (column == 0) return rc = raiseError(&s.diag, kNotSupported);
  if (s.state < kStmtPrepared) return rc = raiseError(&s.diag, 30139);
  const DESCRIPTOR_COLUMNS& columns = s.ird.columns;
  // Columns count from 1, so column may equal count, but it must stay below slots() because it is
  // used as an index.
  if (column > columns.count || column >= columns.slots()) return rc = raiseError(&s.diag, kBadIndex);
  TRACE_DETAIL("describeCol-Column number: " << column);
  const DESCRIPTOR_RECORD& r = *columns.at(column);
  const CONNECT_INFO& c = *s.connection;
  const CONNECT_OPTION_BLOCK& o = c.options;

  // The name: what fits with its terminator (nothing without room for
  // one); the length is always the whole name's, in characters.
  uint64_t bytes = 0;
  // bufferLength counts characters and the copy wants bytes: 10 becomes 20, and zero or a negative
  // length becomes 0.
  copyWideOut(name, r.name.text(), r.name.length(), bufferLength > 0 ? static_cast<uint64_t>(bufferLength) * 2 : 0,
              &bytes, &s.diag);
  // Capped at 32767, since a longer length would turn negative in the 16-bit output.
  if (nameLength) *nameLength = static_cast<int16_t>(bytes / 2 > 0x7FFF ? 0x7FFF : bytes / 2);

  int32_t type = effectiveConciseType(s.ird, r);
  TRACE_DETAIL("describeCol-Data type: " << type);
  uint64_t size;
  // Chosen by the record's own type, not by the effective type computed above, which later steps
  // may still change.
  switch (r.type) {
    case SQL_BIGINT: case SQL_NUMERIC: case SQL_DECIMAL: case SQL_INTEGER: case SQL_SMALLINT: case SQL_FLOAT:
    case SQL_REAL: case SQL_DOUBLE:
      size = r.precision < 0 ? 0 : static_cast<uint64_t>(r.precision);
      break;
    case SQL_TYPE_DATE:
    case SQL_TYPE_TIME:
    case SQL_TYPE_TIMESTAMP: {
      size = r.precision < 0 ? 0 : static_cast<uint64_t>(r.precision);
      // One bit for each date/time type: an option value of 5 reports dates and timestamps as
      // SQL_CHAR and leaves times alone. The size remains the precision either way.
      const uint32_t bit = r.type == SQL_TYPE_DATE ? 1 : r.type == SQL_TYPE_TIME ? 2 : 4;
      if (o.convertDateTimeToChar & bit) type = SQL_CHAR;
      break;
    }
    default:
      size = columnSizeForSqlType(r, r.type);
      break;
  }
  // Must come before the ODBC 2 mapping below: a wide type is not doubled here, but would be once
  // it had been renamed to SQL_CHAR.
  if (o.graphic >= 2 && r.graphic && (type == SQL_CHAR || type == SQL_VARCHAR || type == SQL_LONGVARCHAR)) size *= 2;
  TRACE_DETAIL("describeCol-Column size: " << size);
  if (!s.diag.odbc3) {
    if (type == SQL_WLONGVARCHAR) type = SQL_LONGVARCHAR;
    else if (type == SQL_WVARCHAR) type = SQL_VARCHAR;
    else if (type == SQL_WCHAR) type = SQL_CHAR;
  }
  // Comes last because it overrides the size, and for option values 1 and 3 the type, set above.
  // The sizes are decimal digits: 16 for the 8-byte form, otherwise 34.
  if (isDecfloat(r)) {
    if (o.mapDecimalFloatDescribe == 1) type = SQL_VARCHAR;
    else if (o.mapDecimalFloatDescribe == 3) type = SQL_DOUBLE;
    // The record holds the field's bytes, 8 or 16.
    size = r.precision == 8 ? 16 : 34;
  }
  if (dataType) *dataType = static_cast<int16_t>(type);
  if (columnSize) *columnSize = size;
  TRACE_DETAIL("describeCol-Decimal digits: " << r.scale);
  if (decimalDigits) *decimalDigits = r.scale;
  TRACE_DETAIL("describeCol-Nullable: " << int(r.nullable));
  if (nullable) *nullable = r.nullable ? SQL_NULLABLE : SQL_NO_NULLS;
  return rc;
}

// ---------------------------------------------------------------------------
// SQLColAttributeW
// ---------------------------------------------------------------------------

uint32_t colAttribute(STATEMENT_INFO& s, uint16_t column, uint16_t fieldId, void* characterAttribute,
                      int16_t bufferLength, int16_t* stringLength, int64_t* numericAttribute) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.colAttribute", &rc);
  TRACE_DETAIL("Record number: " << column << ", Option requested: " << fieldId);
  const int32_t field = odbc3Field(fieldId);
  const Route route = fieldRoute(field);
  if (s.state < kStmtPrepared) return rc = raiseError(&s.diag, 30139);
  const DESCRIPTOR_COLUMNS& columns = s.ird.columns;
  // Header fields belong to the whole result, so the column number is not checked for them;
  // SQL_DESC_COUNT works with column 0.
  const bool recordField = field != SQL_DESC_COUNT && !isDescHeaderField(field);
  if (recordField && (column == 0 || column > columns.count || column >= columns.slots()))
    return rc = raiseError(&s.diag, kBadIndex);
  uint64_t length = 0;
  if (route == Route::Text) {
    OutputSlot out(characterAttribute);
    rc = getField(&s.ird, column, field, out, bufferLength, &length, &s.diag);
    // Written before rc is returned, so a caller gets a length on failure too, 0 if getField set
    // none.
    if (stringLength) *stringLength = static_cast<int16_t>(length > 0x7FFF ? 0x7FFF : length);
    return rc;
  }
  if (route == Route::PointerValue) {
    OutputSlot out(characterAttribute);
    return rc = getField(&s.ird, column, field, out, 0, &length, &s.diag);
  }
  // Numbers are widened with their sign from the width the field has.
  if (!numericAttribute) return rc;
  // Starts at zero because getField may fill only part of the eight bytes.
  int64_t value = 0;
  OutputSlot out(&value);
  if ((rc = getField(&s.ird, column, field, out, 0, &length, &s.diag)) != 0) return rc;
  // On a little-endian machine a 2-byte -1 arrives as 65535; the cast makes it -1 again.
  if (length == 2) value = static_cast<int16_t>(value);
  else if (length == 4) value = static_cast<int32_t>(value);
  if (route == Route::Length && columns.at(column)->graphic) value *= 2;
  *numericAttribute = value;
  return rc;
}

// ---------------------------------------------------------------------------
// SQLSetPos, SQLMoreResults, SQLRowCount
// ---------------------------------------------------------------------------

uint32_t setPos(STATEMENT_INFO& s, uint64_t row, uint16_t operation) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.setPos", &rc);
  // Row 0, ODBC's way of naming the whole rowset, is refused along with rows above 1.
  if ((operation != SQL_POSITION && operation != SQL_REFRESH) || row != 1)
    return rc = raiseError(&s.diag, kNotSupported);
  if (s.fetch.rowsetSize == 0) return rc = raiseError(&s.diag, 30031);
  if (s.state < kStmtCursorOpen) return rc = raiseError(&s.diag, 30022);
  // Catalog results cannot be positioned in.
  if (s.resultKind >= 2 && s.resultKind <= 10) return rc = raiseError(&s.diag, kNotSupported);
  return rc;
}

uint32_t moreResults(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.moreResults", &rc);
  if (s.statementType == kStmtTypeCall && s.callResultSets && s.remainingCallResultSets > 0) {
    // Counted down before the open, so a result set whose open fails is still used up. With 2
    // remaining, two calls take this branch and the third reports no data.
    --s.remainingCallResultSets;
    closeCursorRequest(s, kCloseNextResultSet);
    resetFetchPosition(s);
    // Set only after a successful open, and after the reset above.
    if ((rc = odbcOpen(s, nullptr, 0)) == 0) s.fetch.fetchState = kFetchRowsMayFollow;
    return rc;
  }
  // A failed close returns here, leaving the fetch position as it was and the no-data flag unset.
  if ((rc = closeCursor(s, kCloseReuse)) != 0) return rc;
  resetFetchPosition(s);
  return answerNoData(s);
}

uint32_t odbcRowCount(STATEMENT_INFO& s, int64_t* count) {
  if (!count) return raiseError(&s.diag, 30149, static_cast<unsigned>(s.statementType));
  const bool query = s.statementType == kStmtTypeSelect;
  // An unknown count is reported as -1, and so is a stored 0xFFFFFFFF, which would otherwise
  // appear as 4294967295 rows.
  const bool unknown = (query && s.resultKind == kResultQuery && !isRowCountKnown(s)) ||
                       (query && (s.resultKind == kResultProcedures || s.resultKind == kResultProcedureColumns)) ||
                       (s.statementType == kStmtTypeCall && s.callResultSets);
  *count = unknown || s.rowCount == 0xFFFFFFFFu ? -1 : static_cast<int64_t>(s.rowCount);
  return 0;
}

// Descriptors (module odbcdesc): the fields of SQLGetDescFieldW and
// SQLSetDescFieldW, and the record operations built on them.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <atomic>

#include "convert/convtypes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/odbcdesc.h"
#include "statement/stmtinfo.h"

namespace {

// Reads and writes single descriptor fields for an ODBC driver, and builds whole-record reads and
// writes from them. getField and setField first separate header fields from record fields. A
// record field is then looked up in one rule table, which says which kinds of descriptor may read
// or write it and whether a write drops the data pointer. Values go out through an output slot
// together with their size, and come in as 64-bit integers that also carry pointers. A nonzero
// result is a failure; a value changed with a warning still returns 0. getRec and setRec use the
// same two functions, so setRec must write the data pointer after the type.
constexpr uint32_t kBadField = 30039;        // HY091
constexpr uint32_t kBadValue = 30041;        // HY092
constexpr uint32_t kInvalidIndex = 30077;    // 07009
constexpr uint32_t kNotPrepared = 30139;     // HY007
constexpr uint32_t kInconsistent = 30145;    // HY021
constexpr uint32_t kBadParamType = 30149;    // HY105
constexpr uint32_t kValueChanged = 30005;    // 01S02
constexpr uint32_t kBadLength = 30038;       // HY090
constexpr int32_t kSqlCDefault = 99;
constexpr int32_t kSqlDatetime = 9;          // SQL_DESC_TYPE of the date and time types
constexpr uint16_t kSelect = 85;             // STATEMENT_TYPE of a query
constexpr uint16_t kCall = 7;


// Which kinds of descriptor a field rule admits.
enum KindBit : uint8_t { kR = 1, kP = 2, kA = 4, kAll = kR | kP | kA };

// Folds the descriptor kinds into the three bits of the rule table. Everything that is neither IRD
// nor IPD becomes kA, so row and parameter application descriptors share one set of rights.
uint8_t kindBit(uint16_t kind) { return kind == kDescIrd ? kR : kind == kDescIpd ? kP : kA; }

// What writing a record field does before its kinds are checked.
enum class OnWrite : uint8_t {
  // setField tests this before it makes room for the record, so a refused write cannot grow the
  // descriptor either.
  NoEffect,  // refused before anything changes
  Unbinds,   // the record loses its data pointer, also when the write is refused
  Keeps,     // the three pointers and SQL_DESC_UNNAMED leave the binding alone
};

// One row of the rule table. read and write are masks of KindBit; a write mask of 0 means that a
// write is refused for every kind, though with Unbinds it still clears the data pointer first.
struct RecordFieldRule {
  int16_t id;
  uint8_t read;   // kinds that may read it
  uint8_t write;  // kinds that may write it
  OnWrite onWrite;
};

// The table settles access only; the values come from recordFieldValue and setRecordField, so a
// new field needs a row here and a case there. SQL_DESC_LABEL, for example, is readable on an IRD
// only, and writing it fails with HY091 on any kind but still unbinds the record.
constexpr RecordFieldRule kRecordFields[] = {
    {SQL_DESC_CONCISE_TYPE, kAll, kAll, OnWrite::Unbinds},
    {SQL_COLUMN_LENGTH, kAll, 0, OnWrite::NoEffect},
    {SQL_COLUMN_PRECISION, kAll, 0, OnWrite::NoEffect},
    {SQL_COLUMN_SCALE, kAll, 0, OnWrite::NoEffect},
    {SQL_DESC_DISPLAY_SIZE, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_UNSIGNED, kR | kP, 0, OnWrite::Unbinds},
    {SQL_DESC_FIXED_PREC_SCALE, kR | kP, 0, OnWrite::Unbinds},
    {SQL_DESC_UPDATABLE, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_AUTO_UNIQUE_VALUE, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_CASE_SENSITIVE, kR | kP, 0, OnWrite::Unbinds},
    {SQL_DESC_SEARCHABLE, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_TYPE_NAME, kR | kP, 0, OnWrite::Unbinds},
    {SQL_DESC_TABLE_NAME, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_SCHEMA_NAME, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_CATALOG_NAME, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_LABEL, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_BASE_COLUMN_NAME, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_BASE_TABLE_NAME, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_DATETIME_INTERVAL_PRECISION, kAll, kP | kA, OnWrite::Unbinds},
    {SQL_DESC_LITERAL_PREFIX, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_LITERAL_SUFFIX, kR, 0, OnWrite::Unbinds},
    {SQL_DESC_LOCAL_TYPE_NAME, kR | kP, 0, OnWrite::Unbinds},
    {SQL_DESC_NUM_PREC_RADIX, kAll, kAll, OnWrite::Unbinds},
    {SQL_DESC_PARAMETER_TYPE, kP, kP, OnWrite::Unbinds},
    {SQL_DESC_ROWVER, kR | kP, 0, OnWrite::NoEffect},
    {SQL_DESC_TYPE, kAll, kP | kA, OnWrite::Unbinds},
    {SQL_DESC_LENGTH, kAll, kAll, OnWrite::Unbinds},
    {SQL_DESC_OCTET_LENGTH_PTR, kA, kA, OnWrite::Keeps},
    {SQL_DESC_PRECISION, kAll, kP | kA, OnWrite::Unbinds},
    {SQL_DESC_SCALE, kAll, kP | kA, OnWrite::Unbinds},
    {SQL_DESC_DATETIME_INTERVAL_CODE, kAll, kAll, OnWrite::Unbinds},
    {SQL_DESC_NULLABLE, kR | kP, 0, OnWrite::Unbinds},
    {SQL_DESC_INDICATOR_PTR, kA, kA, OnWrite::Keeps},
    {SQL_DESC_DATA_PTR, kA, kAll, OnWrite::Keeps},
    {SQL_DESC_NAME, kR | kP, kP, OnWrite::Unbinds},
    {SQL_DESC_UNNAMED, kR | kP, kP, OnWrite::Keeps},
    {SQL_DESC_OCTET_LENGTH, kAll, kP | kA, OnWrite::Unbinds},
};

// Returns null for an id without a row, which getField and setField both report as HY091.
const RecordFieldRule* recordFieldRule(int32_t field) {
  for (const RecordFieldRule& r : kRecordFields)
    if (r.id == field) return &r;
  return nullptr;
}

bool isDatetimeType(int32_t t) { return t == SQL_TYPE_DATE || t == SQL_TYPE_TIME || t == SQL_TYPE_TIMESTAMP; }
// The low bit of a host type marks a nullable field, so it is masked off before the comparison.
bool isDecfloat(const DESCRIPTOR_RECORD& r) { return (r.hostType & ~1) == kHostTypeDecfloat; }

// Pointers pass through setField as 64-bit integers. Going by way of uintptr_t widens a 32-bit
// pointer with zeros, and pointerOf reverses the same steps.
uint64_t valueOf(const void* p) { return static_cast<uint64_t>(reinterpret_cast<uintptr_t>(p)); }
template <typename T>
T* pointerOf(uint64_t value) {
  return reinterpret_cast<T*>(static_cast<uintptr_t>(value));
}

// The answer of one field into the caller's slot.
struct Answer {
  // A reference to the caller's slot: the object lives only as long as the one call that answers
  // the field.
  OutputSlot& out;
  uint64_t* length;

  uint32_t i16(int64_t v) { return put<int16_t>(v); }
  uint32_t i32(int64_t v) { return put<int32_t>(v); }
  uint32_t i64(int64_t v) { return put<int64_t>(v); }
  uint32_t u64(uint64_t v) { return put<uint64_t>(v); }
  uint32_t ptr(const void* p) { return u64(valueOf(p)); }

  template <typename T>
  uint32_t put(auto v) {
    // T fixes how many bytes the application's variable must have, so each case has to choose the
    // width of its field: a 16-bit answer reports length 2, a 64-bit one 8.
    out.write<T>(static_cast<T>(v));
    *length = sizeof(T);
    return 0;
  }
};

// A data-type attribute of an implementation record. For the names
// `bufferLength` is the application's buffer; *length comes back as the
// value's size.
uint32_t typeAttribute(const CONNECT_INFO& c, const DESCRIPTOR_RECORD& r, int32_t field, OutputSlot& out,
                       int32_t bufferLength, uint64_t* length, ERROR_LIST* list) {
  *length = out.hasBuffer() ? static_cast<uint64_t>(bufferLength) : 0;
  // length goes in as the room available and comes out as the value's size. Without a buffer the
  // room is 0, whatever buffer length the caller passed.
  return getTypeAttribute(r, field, out, length, c.options.reportDataTypes, list);
}

// The host's code decides when there is one: 0xF1 is writable, 0xF2 unknown, and other codes give
// 0, which is SQL_ATTR_READONLY. A code of 0, or 0xF0 on a query, leaves it to the cursor:
// read-only for a query with a read-only cursor, otherwise writable. With no statement (s null) a
// code of 0 therefore gives SQL_ATTR_WRITE.
uint32_t updatableOf(const DESCRIPTOR_RECORD& r, const STATEMENT_INFO* s) {
  const bool select = s && s->statementType == kSelect;
  const uint8_t u = r.updatableCode;
  if (u != 0 && !(u == 0xF0 && select)) return u == 0xF1 ? SQL_ATTR_WRITE : u == 0xF2 ? SQL_ATTR_READWRITE_UNKNOWN : 0;
  return select && s->readOnlyCursor ? SQL_ATTR_READONLY : SQL_ATTR_WRITE;
}

// Whether the field fills the application's numeric output only when one
// was given (the type-information answers among them).
bool onlyWithBuffer(int32_t field) {
  return field == SQL_DESC_FIXED_PREC_SCALE || field == SQL_DESC_CASE_SENSITIVE || field == SQL_DESC_SEARCHABLE ||
         field == SQL_DESC_DATETIME_INTERVAL_CODE;
}

uint32_t recordFieldValue(DESCRIPTOR_INFO* d, DESCRIPTOR_RECORD& r, int32_t field, OutputSlot& out,
                          int32_t bufferLength, uint64_t* length, ERROR_LIST* list) {
  // The connection's options shape many of the answers below, so the same record can be described
  // differently on two connections.
  const CONNECT_INFO& c = *connectionOf(*d);
  const CONNECT_OPTION_BLOCK& o = c.options;
  const uint16_t kind = d->kind();
  // What the statement says of its columns; nothing for an explicit
  // descriptor.
  const STATEMENT_INFO* s = statementOf(*d);
  Answer a{out, length};
  // Without a buffer these fields report their size only and the value is not worked out: 4 bytes
  // for case sensitivity, 2 for the others.
  if (onlyWithBuffer(field) && !out.hasBuffer()) {
    *length = field == SQL_DESC_CASE_SENSITIVE ? 4 : 2;
    return 0;
  }
  // Strings go through copyWideOut, which cuts at bufferLength.
  auto text = [&](const char16_t* t, uint64_t bytes) -> uint32_t {
    // A negative length is an error only when there is a buffer to fill. It must be caught before
    // the cast below, which would turn -1 into an enormous capacity.
    if (out.hasBuffer() && bufferLength < 0) return raiseError(list, kBadLength);
    // Without a buffer the room is 0, so the call serves to report the full length.
    copyWideOut(out, t, bytes, out.hasBuffer() ? static_cast<uint64_t>(bufferLength) : 0, length, list);
    return 0;
  };
  static const char16_t kEmpty[1] = {0};
  auto block = [&](const BoundedWStr* b, bool shown) {
    // A caller that asks only for the length gets that of the stored name, even where the name
    // itself would be withheld and an empty string delivered.
    if (!out.hasBuffer()) return text(kEmpty, b ? b->length() : 0);
    return b && shown ? text(b->text(), b->length()) : text(kEmpty, 0);
  };
  // A column with the noBaseColumn mark or without a name has no base column, so its table, base
  // table, base column and catalog names are answered as empty strings.
  const bool hasBase = !r.noBaseColumn && !r.name.empty();
  // A missing block counts as known. Only a block that is present but empty withholds the base
  // table and catalog names.
  const bool baseColumnKnown = !r.baseColumnName || !r.baseColumnName->empty();
  switch (field) {
    case SQL_DESC_CONCISE_TYPE: {
      int32_t t = effectiveConciseType(*d, r);
      // The decimal float mapping applies to ODBC 2 and ODBC 3 applications alike and comes first,
      // so a mapped type does not go through the ODBC 2 substitutions below.
      if (isDecfloat(r) && o.mapDecimalFloatDescribe == 1) t = SQL_VARCHAR;
      else if (isDecfloat(r) && o.mapDecimalFloatDescribe == 3) t = SQL_DOUBLE;
      else if (!list->odbc3) {
        // An ODBC 2 application knows neither the wide types nor, under
        // ConvertDateTimeToChar, the date and time ones.
        switch (t) {
          case SQL_WLONGVARCHAR: t = SQL_LONGVARCHAR; break;
          case SQL_WVARCHAR: t = SQL_VARCHAR; break;
          case SQL_WCHAR: t = SQL_CHAR; break;
          // One option bit for each type: 1 date, 2 time, 4 timestamp. A value of 5 turns dates
          // and timestamps into SQL_CHAR and leaves times alone.
          case SQL_TYPE_DATE: if (o.convertDateTimeToChar & 1) t = SQL_CHAR; break;
          case SQL_TYPE_TIME: if (o.convertDateTimeToChar & 2) t = SQL_CHAR; break;
          case SQL_TYPE_TIMESTAMP: if (o.convertDateTimeToChar & 4) t = SQL_CHAR; break;
          default: break;
        }
      }
      return a.i16(t);
    }
    case SQL_COLUMN_LENGTH:
      return a.u64(r.length);
    case SQL_COLUMN_PRECISION:
      // For a graphic column the record holds the precision in bytes, halved here to characters
      // when the graphic option is below 1: 40 bytes are reported as 20.
      return a.i16(o.graphic < 1 && r.graphic ? r.precision / 2 : r.precision);
    case SQL_COLUMN_SCALE:
      return a.i16(r.scale);
    case SQL_DESC_DISPLAY_SIZE:
      // A DECFLOAT field keeps its byte length here: 8 or 16 (anything
      // else is described as the larger).
      if (isDecfloat(r)) return a.i64(r.displaySize == 8 ? 23 : 42);
      return a.i64(r.displaySize);
    case SQL_DESC_UNSIGNED:
      // The nullable bit is masked off first, so 449 is looked up as 448. Types in the list are
      // reported as unsigned; types not listed are signed.
      switch (r.hostType & ~1) {
        case 100: case 384: case 388: case 392: case 396: case 404: case 408: case 412: case 448: case 452:
        case 456: case 464: case 468: case 472: case 904: case 960: case 964: case 968: case 988: case 2452:
          return a.i16(SQL_TRUE);
        default:
          return a.i16(SQL_FALSE);
      }
    case SQL_DESC_FIXED_PREC_SCALE:
      // An integer column with a scale is a decimal number kept in binary form, so its precision
      // and scale are fixed. SQL_BIGINT is not tested here.
      return a.i16((r.type == SQL_INTEGER || r.type == SQL_SMALLINT) && r.scale != 0 ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_UPDATABLE:
      return a.i16(updatableOf(r, s));
    case SQL_DESC_AUTO_UNIQUE_VALUE:
      // True only when bit 0x80 is set and 0x40 is clear: 0x80 gives SQL_TRUE, 0xC0 gives
      // SQL_FALSE.
      return a.i32((r.columnFlags[0] & 0x80) && !(r.columnFlags[0] & 0x40) ? SQL_TRUE : SQL_FALSE);
    case SQL_DESC_CASE_SENSITIVE:
      return typeAttribute(c, r, field, out, bufferLength, length, list);
    case SQL_DESC_SEARCHABLE: {
      // Decided before the host's code is looked at, so a decimal float is searchable whatever the
      // code says.
      if (isDecfloat(r)) return a.i16(SQL_SEARCHABLE);
      const bool select = s && s->statementType == kSelect;
      const uint8_t code = r.searchableCode;
      // Codes 0xF1 to 0xF3 map to the ODBC values 1 to 3, so 0xF3 becomes SQL_SEARCHABLE; any
      // other code gives 0, not searchable. A code of 0, or 0xF0 on a query, is no answer and
      // falls through to the statement and then to the type.
      if (code != 0 && !(code == 0xF0 && select)) return a.i16(code >= 0xF1 && code <= 0xF3 ? code - 0xF0 : 0);
      // For these results no column can stand in a WHERE clause, whatever its type would allow.
      if ((select && s->resultKind == 2) || (s && s->statementType == kCall)) return a.i16(SQL_PRED_NONE);
      return typeAttribute(c, r, field, out, bufferLength, length, list);
    }
    case SQL_DESC_TYPE_NAME:
    case SQL_DESC_LITERAL_PREFIX:
    case SQL_DESC_LITERAL_SUFFIX:
    case SQL_DESC_LOCAL_TYPE_NAME:
      // These names do not pass through the text helper, so its length check is repeated before
      // typeAttribute casts the length to unsigned.
      if (out.hasBuffer() && bufferLength < 0) return raiseError(list, kBadLength);
      return typeAttribute(c, r, field, out, bufferLength, length, list);
    case SQL_DESC_TABLE_NAME:
      return block(r.tableName.get(), hasBase);
    case SQL_DESC_SCHEMA_NAME:
      // Unlike the table names, the schema name is shown even when the column has no base column.
      return block(r.schemaName.get(), true);
    case SQL_DESC_BASE_COLUMN_NAME:
      return block(r.baseColumnName.get(), hasBase);
    case SQL_DESC_BASE_TABLE_NAME:
      return block(r.baseTableName.get(), hasBase && baseColumnKnown);
    case SQL_DESC_CATALOG_NAME:
      // The catalog is the connection's database name, not something kept in the record. It is
      // withheld on the same terms as the base table name, except when only its length is asked
      // for.
      if (!out.hasBuffer() || (hasBase && baseColumnKnown)) return text(c.databaseName.text(), c.databaseName.length());
      return text(kEmpty, 0);
    case SQL_DESC_LABEL:
      // Without a label of its own, a column is labelled with its name.
      if (r.label && !r.label->empty()) return text(r.label->text(), r.label->length());
      return text(r.name.text(), r.name.length());
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
      return a.i32(0);
    case SQL_DESC_NUM_PREC_RADIX:
      return a.i32(numPrecRadix(r, kind));
    case SQL_DESC_PARAMETER_TYPE:
      return a.i16(r.parameterType);
    case SQL_DESC_ROWVER:
      return a.i16(SQL_FALSE);
    case SQL_DESC_TYPE:
      // Must agree with SQL_DESC_CONCISE_TYPE, which applies the same mapping.
      if (isDecfloat(r) && o.mapDecimalFloatDescribe == 1) return a.i16(SQL_VARCHAR);
      if (isDecfloat(r) && o.mapDecimalFloatDescribe == 3) return a.i16(SQL_DOUBLE);
      // The verbose type of a date, time or timestamp is SQL_DATETIME (9);
      // SQL_DESC_DATETIME_INTERVAL_CODE says which of the three it is.
      return a.i16(isDatetimeType(r.type) ? kSqlDatetime : r.type);
    case SQL_DESC_LENGTH:
      return a.u64(columnSizeOfRecord(r, kind));
    case SQL_DESC_OCTET_LENGTH_PTR:
      return a.ptr(r.piOctetLengthPtr_);
    case SQL_DESC_PRECISION:
      // The digits a decimal float can hold, again derived from the byte length kept in
      // displaySize: 16 digits for 8 bytes, 34 for 16.
      if (isDecfloat(r)) return a.i16(r.displaySize == 8 ? 16 : 34);
      return a.i16(r.precision);
    case SQL_DESC_SCALE:
      return a.i16(r.scale);
    case SQL_DESC_DATETIME_INTERVAL_CODE: {
      const uint32_t bits = o.convertDateTimeToChar;
      switch (r.type) {
        // A type that the option turns into characters has no interval code. Here the option
        // counts for ODBC 3 applications too.
        case SQL_TYPE_DATE: return a.i16(bits & 1 ? 0 : SQL_CODE_DATE);
        case SQL_TYPE_TIME: return a.i16(bits & 2 ? 0 : SQL_CODE_TIME);
        case SQL_TYPE_TIMESTAMP: return a.i16(bits & 4 ? 0 : SQL_CODE_TIMESTAMP);
        default: return a.i16(0);
      }
    }
    case SQL_DESC_NULLABLE:
      // Only a result column can be reported as not nullable; a parameter is nullable whatever its
      // record says.
      return a.i16(kind == kDescIrd && !r.nullable ? SQL_NO_NULLS : SQL_NULLABLE);
    case SQL_DESC_INDICATOR_PTR:
      return a.ptr(r.indicatorPtr);
    case SQL_DESC_DATA_PTR:
      return a.ptr(r.dataPtr);
    case SQL_DESC_NAME:
      return text(r.name.text(), r.name.length());
    case SQL_DESC_UNNAMED:
      return a.i16(!r.noBaseColumn && !r.name.empty() ? SQL_NAMED : SQL_UNNAMED);
    case SQL_DESC_OCTET_LENGTH:
      // An application record returns what was stored in it; for an implementation record the
      // length is computed from the type.
      if (kind == kDescArd || kind == kDescApd) return a.i64(r.iOctetLength_);
      return a.i64(static_cast<int64_t>(octetLengthForSqlType(r)));
    default:
      return raiseError(list, kBadField, field);
  }
}

// The type a record must hold for a data pointer: a C type the driver
// converts on an application record, a supported SQL type on an
// implementation record.
bool consistentType(uint16_t kind, int32_t type) {
  return kind == kDescArd || kind == kDescApd ? isSupportedCType(type) : isSupportedSqlType(type);
}

// Posts a message about record n: the record number is the column.
uint32_t postAboutRecord(ERROR_LIST* list, uint32_t number, int32_t recNumber) {
  postErrorAt(list, DIAG_POSITION{.row = DIAG_POSITION::kNoRow, .column = recNumber}, number);
  // The warning bit is meant for the list alone. An error's number becomes the caller's result,
  // while callers that post a warning ignore it and return 0.
  return number & ~kWarning;
}

// A date or time type arrives in two steps: SQL_DESC_TYPE SQL_DATETIME,
// held as the record's type until the interval code names the type.
uint32_t setDescType(DESCRIPTOR_INFO* d, DESCRIPTOR_RECORD& r, int32_t recNumber, int32_t value, ERROR_LIST* list) {
  TRACE_DETAIL("odbcdesc.setField SQL_DESC_TYPE - value: " << value);
  const CONNECT_INFO& c = *connectionOf(*d);
  if (d->isApplication()) {
    // The concise date and time types are refused here: SQL_TYPE_DATE (91) fails with HY021,
    // because SQL_DESC_TYPE takes SQL_DATETIME (9) and leaves the rest to the interval code.
    // SQL_C_DEFAULT (99) is named separately as it need not count as a supported C type.
    bool allowed = value == kSqlCDefault || value == kSqlDatetime || (isSupportedCType(value) && !isDatetimeType(value));
    if (!allowed) return postAboutRecord(list, kInconsistent, recNumber);
    // If the interval code came first, the record already holds 91, 92 or 93; storing 9 over it
    // would lose that choice. The defaults are set again in either case.
    if (value != kSqlDatetime || !isDatetimeType(r.type)) r.type = static_cast<int16_t>(value);
    setRecordTypeDefaults(&r);
    return 0;
  }
  bool allowed = value == kSqlDatetime || (isSupportedSqlType(value) && !isDatetimeType(value));
  if (!allowed) return postAboutRecord(list, kInconsistent, recNumber);
  // The exact type is already known, so the record stays as it is.
  if (value == kSqlDatetime && isDatetimeType(r.type)) return 0;
  r.type = static_cast<int16_t>(value);
  // Only a record without a host type gets one derived from the SQL type; one that the host
  // described keeps its own. For SQL_DATETIME the step waits for setIntervalCode, since 9 does not
  // yet name a type.
  if (r.hostType == 0 && value != kSqlDatetime)
    r.hostType = hostTypeForCType(defaultCTypeForSqlType(value, list->odbc3, c.options.convertDateTimeToChar));
  return 0;
}

uint32_t setIntervalCode(DESCRIPTOR_INFO* d, DESCRIPTOR_RECORD& r, int64_t code, ERROR_LIST* list) {
  TRACE_DETAIL("odbcdesc.setField - DATETIME_INTERVAL_CODE value: " << code);
  if (code < SQL_CODE_DATE || code > SQL_CODE_TIMESTAMP) return raiseError(list, kBadValue);
  // Must be read before the next line overwrites the type.
  const bool awaited = r.type == kSqlDatetime;
  // The concise types follow each other in the order of the codes: 91 - 1 + 2 gives 92,
  // SQL_TYPE_TIME.
  r.type = static_cast<int16_t>(SQL_TYPE_DATE - SQL_CODE_DATE + code);
  // A record that was not waiting for its code gets the new type only; its defaults and host type
  // stay.
  if (!awaited) return 0;
  // The second step of SQL_DESC_TYPE SQL_DATETIME: now the type is known,
  // with its defaults (an implementation record takes its host type).
  if (d->isApplication()) {
    setRecordTypeDefaults(&r);
  } else if (r.hostType == 0) {
    const CONNECT_INFO& c = *connectionOf(*d);
    r.hostType = hostTypeForCType(defaultCTypeForSqlType(r.type, list->odbc3, c.options.convertDateTimeToChar));
  }
  return 0;
}

// Leaving the switch by break means that the field does not exist for this kind of descriptor, or
// cannot be written, and ends in HY091 at the bottom.
uint32_t setHeaderField(DESCRIPTOR_INFO* d, int32_t field, uint64_t value, ERROR_LIST* list) {
  const uint8_t kind = kindBit(d->kind());
  switch (field) {
    case SQL_DESC_ARRAY_SIZE: {
      if (kind != kA) break;
      if (value == 0) return raiseError(list, kBadValue);
      // The block that came with the open is sized for the rowset it was
      // opened with: the size stays until the fetch has moved through it.
      const STATEMENT_INFO* s = statementOf(*d);
      // In this state the new size is ignored: the application gets 01S02 with a successful
      // result, and reading the field back shows the old size.
      if (s && s->state == kStmtCursorOpen && s->resultFromReply &&
          (s->resultKind == 1 || s->resultKind == 8 || s->resultKind == 9)) {
        postWarning(list, kValueChanged);
        return 0;
      }
      return setArraySize(d, value, list);
    }
    case SQL_DESC_ARRAY_STATUS_PTR:
      d->arrayStatusPtr = pointerOf<uint16_t>(value);
      return 0;
    case SQL_DESC_BIND_OFFSET_PTR:
      if (kind != kA) break;
      TRACE_DETAIL("odbcdesc.setField - BIND_OFFSET value: " << value);
      d->bindOffsetPtr = pointerOf<int64_t>(value);
      return 0;
    case SQL_DESC_BIND_TYPE:
      if (kind != kA) break;
      TRACE_DETAIL("odbcdesc.setField - BIND_TYPE value: " << value);
      d->bindType = static_cast<uint32_t>(value);
      return 0;
    case SQL_DESC_ROWS_PROCESSED_PTR:
      // The reverse of the fields above: this one belongs to the implementation descriptors and is
      // refused on an application one.
      if (kind == kA) break;
      TRACE_DETAIL("odbcdesc.setField - ROWS_PROCESSED_PTR value: " << value);
      d->rowsProcessedPtr = pointerOf<uint64_t>(value);
      return 0;
    case SQL_DESC_COUNT:
      TRACE_DETAIL("odbcdesc.setField - SQL_DESC_COUNT - value: " << value);
      return atLeast(d, value, list);
    default:  // SQL_DESC_ALLOC_TYPE is the driver's
      break;
  }
  return raiseError(list, kBadField, field);
}

uint32_t setRecordField(DESCRIPTOR_INFO* d, DESCRIPTOR_RECORD& r, int32_t recNumber, int32_t field, uint64_t value,
                        ERROR_LIST* list) {
  // Integer fields use only the low 32 bits, sign-extended, so 0xFFFFFFFF means -1 even if the
  // upper half is zero. Pointer fields must take the whole of value.
  const int64_t signed32 = static_cast<int32_t>(value);
  switch (field) {
    case SQL_DESC_CONCISE_TYPE:
      TRACE_DETAIL("odbcdesc.setField - DESC_CONCISE_TYPE value: " << signed32);
      // Checked before storing, so a refused type leaves the old one in place, although setField
      // has already unbound the record.
      if (!consistentType(d->kind(), static_cast<int32_t>(signed32)))
        return postAboutRecord(list, kInconsistent, recNumber);
      r.type = static_cast<int16_t>(signed32);
      return 0;
    case SQL_DESC_DATETIME_INTERVAL_PRECISION:
    case SQL_DESC_NUM_PREC_RADIX:
      // Accepted but not stored: the application sees success with a 01S02 warning.
      postAboutRecord(list, kValueChanged | kWarning, recNumber);
      return 0;
    case SQL_DESC_PARAMETER_TYPE:
      TRACE_DETAIL("odbcdesc.setField - PARAMETER_TYPE value: " << signed32);
      if (signed32 != SQL_PARAM_INPUT && signed32 != SQL_PARAM_INPUT_OUTPUT && signed32 != SQL_PARAM_OUTPUT)
        return raiseError(list, kBadParamType, signed32);
      r.parameterType = static_cast<int16_t>(signed32);
      return 0;
    case SQL_DESC_TYPE:
      return setDescType(d, r, recNumber, static_cast<int32_t>(signed32), list);
    case SQL_DESC_LENGTH:
      TRACE_DETAIL("odbcdesc.setField - LENGTH value: " << signed32);
      r.length = static_cast<uint64_t>(signed32);
      return 0;
    case SQL_DESC_OCTET_LENGTH_PTR:
      r.piOctetLengthPtr_ = pointerOf<int64_t>(value);
      return 0;
    case SQL_DESC_PRECISION:
      TRACE_DETAIL("odbcdesc.setField - PRECISION value: " << signed32);
      r.precision = static_cast<int16_t>(value);
      return 0;
    case SQL_DESC_SCALE:
      TRACE_DETAIL("odbcdesc.setField - SCALE value: " << signed32);
      r.scale = static_cast<int16_t>(value);
      return 0;
    case SQL_DESC_DATETIME_INTERVAL_CODE:
      return setIntervalCode(d, r, signed32, list);
    case SQL_DESC_INDICATOR_PTR:
      TRACE_DETAIL("odbcdesc.setField - INDICATOR_PTR value: " << value);
      r.indicatorPtr = pointerOf<int64_t>(value);
      return 0;
    case SQL_DESC_DATA_PTR:
      TRACE_DETAIL("odbcdesc.setField - DESC_DATA_PTR value: " << value);
      // A fresh application record (SQL_C_DEFAULT) takes no data pointer
      // until its type is set.
      if (!consistentType(d->kind(), r.type)) return postAboutRecord(list, kInconsistent, recNumber);
      r.dataPtr = pointerOf<void>(value);
      // Only a non-null pointer on an application parameter record raises the flag; otherwise the
      // flags stay as they are.
      if (value && d->kind() == kDescApd) r.flags |= kRecordBound;
      return 0;
    case SQL_DESC_NAME:
      // Parameters are not named: the name is not kept.
      postAboutRecord(list, kValueChanged | kWarning, recNumber);
      return 0;
    case SQL_DESC_UNNAMED:
      TRACE_DETAIL("odbcdesc.setField - UNNAMED value: " << signed32);
      // A record can be made unnamed but not named through this field. Clearing the name is what
      // makes a later read answer SQL_UNNAMED.
      if (signed32 == SQL_NAMED) return raiseError(list, kBadField, field);
      r.name.clear();
      return 0;
    case SQL_DESC_OCTET_LENGTH:
      TRACE_DETAIL("odbcdesc.setField - OCTET_LENGTH value: " << signed32);
      r.iOctetLength_ = signed32;
      // Writing the octet length also overwrites SQL_DESC_LENGTH, so an application that wants a
      // different length must set it afterwards.
      r.length = static_cast<uint64_t>(signed32);
      return 0;
    default:
      return raiseError(list, kBadField, field);
  }
}

}  // namespace

// Header fields belong to the descriptor as a whole: getField and setField branch on this first
// and ignore the record number for them.
bool isDescHeaderField(int32_t field) {
  switch (field) {
    case SQL_DESC_ARRAY_SIZE:
    case SQL_DESC_ARRAY_STATUS_PTR:
    case SQL_DESC_BIND_OFFSET_PTR:
    case SQL_DESC_BIND_TYPE:
    case SQL_DESC_ROWS_PROCESSED_PTR:
    case SQL_DESC_COUNT:
    case SQL_DESC_ALLOC_TYPE:
      return true;
    default:
      return false;
  }
}

// Tests the id alone, not whether a kind of descriptor may use the field; getField and setField
// rely on the rule table for that. The ODBC 2 ids SQL_COLUMN_LENGTH, SQL_COLUMN_PRECISION and
// SQL_COLUMN_SCALE (3 to 5) are outside these ranges although the table lets them be read.
bool isDescRecordField(int32_t field) {
  return field == 2 || field == 6 || (field >= 8 && field <= 18) || field == 22 || field == 23 ||
         (field >= 26 && field <= 33) || field == 35 || (field >= 1002 && field <= 1013);
}


uint32_t setArraySize(DESCRIPTOR_INFO* d, uint64_t value, ERROR_LIST* list) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.setArraySize", &rc);
  // A size that is too large is reduced with a 01S02 warning, not refused. This has to come before
  // the narrowing to 32 bits, which would otherwise drop the high bits.
  if (value > kMaxDescriptorCount) {
    value = kMaxDescriptorCount;
    postWarning(list, kValueChanged);
  }
  d->arraySize = static_cast<uint32_t>(value);
  return rc;
}

uint32_t getField(DESCRIPTOR_INFO* d, uint32_t recNumber, int32_t field, OutputSlot& out, int32_t bufferLength,
                  uint64_t* length, ERROR_LIST* list) {
  const uint16_t kind = d->kind();
  const uint8_t bit = kindBit(kind);
  if (kind == kDescIrd) {
    const STATEMENT_INFO* s = statementOf(*d);
    // Applies to the header fields as well: before the statement is prepared, even the count of an
    // IRD cannot be read. A descriptor without a statement skips the check.
    if (s && s->state < kStmtPrepared) return raiseError(list, kNotPrepared);
  }
  Answer a{out, length};
  if (isDescHeaderField(field)) {
    switch (field) {
      case SQL_DESC_ARRAY_SIZE:
        if (bit != kA) break;
        return a.u64(d->arraySize);
      case SQL_DESC_ARRAY_STATUS_PTR:
        return a.ptr(d->arrayStatusPtr);
      case SQL_DESC_BIND_OFFSET_PTR:
        if (bit != kA) break;
        return a.ptr(d->bindOffsetPtr);
      case SQL_DESC_BIND_TYPE:
        if (bit != kA) break;
        return a.put<uint32_t>(d->bindType);
      case SQL_DESC_ROWS_PROCESSED_PTR:
        if (bit == kA) break;
        return a.ptr(d->rowsProcessedPtr);
      case SQL_DESC_COUNT:
        return a.i16(d->columns.count);
      default:  // SQL_DESC_ALLOC_TYPE
        return a.i16(d->allocType);
    }
    return raiseError(list, kBadField, field);
  }
  DESCRIPTOR_COLUMNS& c = d->columns;
  // Comes before the field is checked, so a record past the end gives no data even for an unknown
  // field. The result is 0 and nothing is written; callers must look at the flag.
  if (recNumber > c.count) {
    list->flags |= kDiagNoData | kDiagRecords;
    return 0;
  }
  // The bookmark record is never described.
  if (recNumber == 0) return raiseError(list, kInvalidIndex);
  const RecordFieldRule* rule = recordFieldRule(field);
  if (!rule || !(rule->read & bit)) return raiseError(list, kBadField, field);
  return recordFieldValue(d, *c.at(recNumber), field, out, bufferLength, length, list);
}

uint32_t setField(DESCRIPTOR_INFO* d, int32_t recNumber, int32_t field, uint64_t value, int32_t /*bufferLength*/,
                  ERROR_LIST* list) {
  uint32_t rc = 0;
  // The scope holds the address of rc, which is why every return below assigns it first.
  odbcTraceScope scope("odbcdesc.setField Entry", &rc);
  if (isDescHeaderField(field)) {
    // SQL_DESC_COUNT is a 16-bit field: a count outside 0..32767 names no
    // record.
    if (field == SQL_DESC_COUNT && static_cast<int64_t>(value) < 0) return rc = raiseError(list, kInvalidIndex);
    return rc = setHeaderField(d, field, value, list);
  }
  const uint16_t kind = d->kind();
  // Record 0 is the bookmark, which parameters do not have.
  if (recNumber < 0 || (recNumber == 0 && (kind == kDescApd || kind == kDescIpd)))
    return rc = raiseError(list, kInvalidIndex);
  const RecordFieldRule* rule = recordFieldRule(field);
  // Refused before the descriptor grows, so a bad field id cannot create records.
  if (!rule || rule->onWrite == OnWrite::NoEffect) return rc = raiseError(list, kBadField, field);
  DESCRIPTOR_COLUMNS& c = d->columns;
  if (static_cast<uint32_t>(recNumber) > c.count || c.slots() == 0) {
    TRACE_DETAIL("odbcdesc.setField - before columns.atLeast column count value: " << c.count);
    // Record 0 (the ARD's bookmark) is made without raising the count.
    uint64_t n = static_cast<uint32_t>(recNumber) > c.count ? static_cast<uint64_t>(recNumber) : c.count;
    if ((rc = atLeast(d, n, list)) != 0) return rc;
  }
  DESCRIPTOR_RECORD& r = *c.at(static_cast<uint64_t>(recNumber));
  // Comes before the check of the kind on purpose: a write refused by the next line still leaves
  // the record unbound, and a record made above stays.
  if (rule->onWrite == OnWrite::Unbinds) r.dataPtr = nullptr;
  if (!(rule->write & kindBit(kind))) return rc = raiseError(list, kBadField, field);
  return rc = setRecordField(d, r, recNumber, field, value, list);
}

// ---------------------------------------------------------------------------
// Records
// ---------------------------------------------------------------------------

uint32_t getRec(DESCRIPTOR_INFO* d, uint32_t recNumber, char16_t* name, int32_t nameBytes, int16_t* nameLength,
                int16_t* type, int16_t* subType, int64_t* length, int16_t* precision, int16_t* scale,
                int16_t* nullable) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.getRec", &rc);
  ERROR_LIST* list = d->diag();
  uint64_t size = 0;
  // Serves the fixed-size fields, where the buffer length does not matter. Each target must be as
  // wide as recordFieldValue's answer: 64 bits for the octet length, 16 for the others.
  auto read = [&](int32_t field, void* target) {
    OutputSlot slot(target);
    return getField(d, recNumber, field, slot, 0, &size, list);
  };
  // Past the last record getField returns 0 and raises only the no-data flag, so the reads below
  // run on without writing anything.
  if ((rc = read(SQL_DESC_TYPE, type)) != 0) return rc;
  if ((rc = read(SQL_DESC_DATETIME_INTERVAL_CODE, subType)) != 0) return rc;
  if ((rc = read(SQL_DESC_OCTET_LENGTH, length)) != 0) return rc;
  if ((rc = read(SQL_DESC_PRECISION, precision)) != 0) return rc;
  if ((rc = read(SQL_DESC_SCALE, scale)) != 0) return rc;
  if (!d->isApplication()) {
    if ((rc = read(SQL_DESC_NULLABLE, nullable)) != 0) return rc;
    OutputSlot slot(name);
    uint64_t bytes = 0;
    // Taken from the earlier reads; without it a missing record would set the name length to 0.
    bool noData = list->has(kDiagNoData);
    if ((rc = getField(d, recNumber, SQL_DESC_NAME, slot, nameBytes, &bytes, list)) != 0) return rc;
    // Bytes become UTF-16 units, so 40 bytes give 20. The cap keeps a very long name from turning
    // negative in 16 bits.
    if (nameLength && !noData) *nameLength = static_cast<int16_t>(std::min<uint64_t>(bytes / 2, 32767));
    return rc;
  }
  // Application records have no names.
  if (name && nameBytes >= 2) name[0] = 0;
  if (nameLength) *nameLength = 0;
  return rc;
}

uint32_t setRec(DESCRIPTOR_INFO* d, int32_t recNumber, int32_t type, int32_t subType, int64_t length,
                int16_t precision, int16_t scale, void* dataPtr, int64_t* octetLengthPtr, int64_t* indicatorPtr) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.setRec", &rc);
  ERROR_LIST* list = d->diag();
  // Every value takes the same path as a single SQLSetDescField, with the same checks. A failure
  // part way leaves the earlier writes in place and the record unbound.
  auto write = [&](int32_t field, uint64_t value) { return setField(d, recNumber, field, value, 0, list); };
  auto integer = [](int64_t v) { return static_cast<uint64_t>(v); };
  if (type == kSqlDatetime) {
    // The interval code alone is enough, as it stores the concise type itself: subtype 3 makes the
    // record SQL_TYPE_TIMESTAMP (93).
    rc = write(SQL_DESC_DATETIME_INTERVAL_CODE, integer(subType));
  } else {
    rc = write(SQL_DESC_TYPE, integer(type));
  }
  if (rc != 0) return rc;
  if ((rc = write(SQL_DESC_OCTET_LENGTH, integer(length))) != 0) return rc;
  // Only exact numerics take precision and scale from the caller; for other types the two
  // arguments are ignored.
  if (type == SQL_NUMERIC || type == SQL_DECIMAL) {
    if ((rc = write(SQL_DESC_PRECISION, integer(precision))) != 0) return rc;
    if ((rc = write(SQL_DESC_SCALE, integer(scale))) != 0) return rc;
  }
  // The rule table refuses both pointers on an IPD with HY091, which would end the call before the
  // data pointer is written.
  if (d->kind() != kDescIpd) {
    if ((rc = write(SQL_DESC_OCTET_LENGTH_PTR, valueOf(octetLengthPtr))) != 0) return rc;
    if ((rc = write(SQL_DESC_INDICATOR_PTR, valueOf(indicatorPtr))) != 0) return rc;
  }
  // Last, so that its consistency check sees the new type.
  return rc = write(SQL_DESC_DATA_PTR, valueOf(dataPtr));
}

/*
 * Answers diagnostic queries from what an ERROR_LIST and its owners hold, giving all text as
 * UTF-16. getDiagRec delivers the SQLSTATE, native number and message of one record together,
 * while getDiagField delivers a single field chosen by number and separates header fields, which
 * need no record, from record fields, which do. Both build on messageToWide and sqlstateToWide;
 * the other texts go out through copyToWideBuffer. Message lengths are counted in characters by
 * getDiagRec but in bytes by getDiagField.
 */
#include "core/odbcdiag.h"

#include <cstring>

#include "core/odbcerr.h"
#include "core/odbcobj.h"
#include "platform/zelcore.h"

namespace {

// Pairs the text answered for field 7 with the statement type it belongs to. Codes are unsigned
// here, so the negative ones are stored through a cast.
struct DynamicFunction {
  const char16_t* text;
  uint32_t code;
};

// SQL_DIAG_DYNAMIC_FUNCTION by statement type; 205 is the driver's own
// type of MERGE. The first row of a code wins.
constexpr DynamicFunction kDynamicFunctionTable[] = {
    {u"ALTER TABLE", 4},
    {u"CREATE INDEX", static_cast<uint32_t>(-1)},
    {u"CREATE TABLE", 77},
    {u"CREATE VIEW", 84},
    {u"SELECT CURSOR", 85},
    {u"DYNAMIC DELETE CURSOR", 38},
    {u"DELETE WHERE", 19},
    {u"DROP INDEX", static_cast<uint32_t>(-2)},
    {u"DROP TABLE", 32},
    {u"DROP VIEW", 36},
    {u"GRANT", 48},
    {u"INSERT", 50},
    {u"CALL", 7},
    {u"REVOKE", 59},
    {u"DYNAMIC UPDATE CURSOR", 81},
    {u"UPDATE WHERE", 82},
    {u"MERGE", 205},
};

// Message text (UTF-8) into UTF-16 within capacityUnits (terminator
// included). Answers the full length in units; *cut tells whether the
// whole text did not fit.
uint64_t messageToWide(const ERROR_INFO& r, char16_t* out, uint64_t capacityUnits, bool* cut) {
  size_t full = zelcore::ansiToWideLength(r.text.text(), static_cast<size_t>(r.text.length()));
  *cut = false;
  // Without room even for a terminator nothing is written, so out is not touched; an empty message
  // does not count as cut here.
  if (capacityUnits == 0) {
    *cut = full > 0;
    return full;
  }
  // One unit is held back for the terminator: with a capacity of 10 and a text of 25 units, at
  // most 9 are written, *cut becomes true and 25 is returned.
  size_t n = zelcore::ansiToWide(r.text.text(), static_cast<size_t>(r.text.length()), out,
                                 static_cast<size_t>(capacityUnits - 1));
  out[n] = 0;
  *cut = n < full;
  return full;
}

// out needs room for six units. Going through unsigned char keeps a byte above 127 from being
// sign-extended.
void sqlstateToWide(const ERROR_INFO& r, char16_t* out) {
  for (int i = 0; i < 5; ++i) out[i] = static_cast<unsigned char>(r.sqlstate[i]);
  out[5] = 0;
}

}  // namespace

// getDiagField relies on this list to refuse a missing record, so a field whose case there reads
// the record must be named here too.
bool isDiagRecordField(int16_t field) {
  switch (field) {
    case 4: case 5: case 6: case 8: case 9: case 10: case 11: case -1248: case -1247:
      return true;
    default:
      return false;
  }
}

int16_t getDiagRec(ERROR_LIST* list, uint64_t recNumber, char16_t* sqlstate, int32_t* native, char16_t* text,
                   uint64_t capacityChars, int16_t* textLength) {
  // The index is not checked: recNumber must lie between 1 and the record count, since 0 would
  // wrap round to a huge index.
  const ERROR_INFO& r = *list->records[recNumber - 1];
  sqlstateToWide(r, sqlstate);
  *native = r.native;
  bool cut = false;
  uint64_t full = messageToWide(r, text, capacityChars, &cut);
  *textLength = static_cast<int16_t>(full > 32767 ? 32767 : full);
  return cut ? 1 : 0;
}

uint32_t copyToWideBuffer(OutputSlot& out, const char16_t* source, int64_t bufferBytes, uint64_t sourceBytes) {
  if (!out.hasBuffer()) return 0;
  // A zero or negative size counts as no room at all instead of turning into a huge unsigned
  // capacity.
  uint64_t capacity = bufferBytes > 0 ? static_cast<uint64_t>(bufferBytes) : 0;
  return copyWideText(static_cast<char16_t*>(out.target()), capacity, source, sourceBytes) < sourceBytes ? 30002 : 0;
}

uint32_t getDiagField(ERROR_LIST* list, uint64_t recNumber, int16_t field, OutputSlot& out, int64_t bufferLength,
                      int16_t* lengthOut) {
  // A record number out of range leaves r null. Header fields do not mind, and the check below
  // returns before a record field could dereference it.
  const ERROR_INFO* r = recNumber >= 1 && recNumber <= list->count() ? list->records[recNumber - 1].get() : nullptr;
  if (isDiagRecordField(field) && !r) return 30042;
  const DIAG_OWNER_FIELDS stmt = list->statement ? list->statement->diagFields() : DIAG_OWNER_FIELDS{};
  switch (field) {
    case 1:  // SQL_DIAG_RETURNCODE
      out.write<int16_t>(static_cast<int16_t>(list->returnCode));
      *lengthOut = 2;
      return 0;
    case 2:  // SQL_DIAG_NUMBER
      out.write<int32_t>(static_cast<int32_t>(list->count()));
      *lengthOut = 4;
      return 0;
    case 3:  // SQL_DIAG_ROW_COUNT
      out.write<int64_t>(stmt.isStatement && list->has(kDiagRowCountValid) ? static_cast<int64_t>(stmt.rowCount) : -1);
      *lengthOut = 8;
      return 0;
    case -1249:  // SQL_DIAG_CURSOR_ROW_COUNT
      // Gives the same count as field 3, but also demands that the cursor's row count is known;
      // otherwise the answer is -1.
      out.write<int64_t>(stmt.isStatement && list->has(kDiagRowCountValid) && stmt.cursorRowCountKnown
                             ? static_cast<int64_t>(stmt.rowCount)
                             : -1);
      *lengthOut = 8;
      return 0;
    case 12:  // SQL_DIAG_DYNAMIC_FUNCTION_CODE
      out.write<int32_t>(stmt.isStatement ? stmt.statementType : 0);
      *lengthOut = 4;
      return 0;
    case 7: {  // SQL_DIAG_DYNAMIC_FUNCTION
      if (stmt.isStatement) {
        for (const DynamicFunction& row : kDynamicFunctionTable) {
          if (row.code != stmt.statementType) continue;
          // The length is that of the whole text even when the buffer is smaller: INSERT, code 50,
          // reports 12 bytes.
          uint64_t bytes = zelcore::wideLength(row.text) * 2;
          *lengthOut = static_cast<int16_t>(bytes);
          return copyToWideBuffer(out, row.text, bufferLength, bytes);
        }
      }
      // Reached without a statement or for a type that has no row. The caller still gets an empty
      // text and length 0 along with 30042.
      copyToWideBuffer(out, u"", bufferLength, 0);
      *lengthOut = 0;
      return 30042;
    }
    case 4: {  // SQL_DIAG_SQLSTATE
      char16_t state[6];
      sqlstateToWide(*r, state);
      *lengthOut = 10;
      if (!out.hasBuffer()) return 0;
      uint64_t cap = bufferLength > 0 ? static_cast<uint64_t>(bufferLength) : 0;
      auto* dst = static_cast<char16_t*>(out.target());
      // A buffer of 10 or 11 bytes succeeds without a terminator, so these sizes are settled here;
      // only a smaller one goes to copyToWideBuffer and its cut warning.
      if (cap >= 12) {
        std::memcpy(dst, state, 12);
        return 0;
      }
      if (cap >= 10) {  // the five characters fit; their terminator does not
        std::memcpy(dst, state, 10);
        return 0;
      }
      return copyToWideBuffer(out, state, bufferLength, 10);
    }
    case 5:  // SQL_DIAG_NATIVE
      out.write<int32_t>(r->native);
      *lengthOut = 4;
      return 0;
    case 6: {  // SQL_DIAG_MESSAGE_TEXT
      bool cut = false;
      uint64_t full;
      if (out.hasBuffer()) {
        // An odd last byte is dropped: 11 bytes make 5 units, four characters and the terminator.
        uint64_t units = bufferLength > 0 ? static_cast<uint64_t>(bufferLength) / 2 : 0;
        full = messageToWide(*r, static_cast<char16_t*>(out.target()), units, &cut);
      } else {
        // With no buffer only the length is wanted, so cut stays false and the answer is 0.
        full = zelcore::ansiToWideLength(r->text.text(), static_cast<size_t>(r->text.length()));
      }
      // The length has to fit an int16_t, and the cap is even so that it still means whole UTF-16
      // units: 20,000 units are 40,000 bytes and are reported as 32766.
      uint64_t bytes = full * 2;
      *lengthOut = static_cast<int16_t>(bytes > 32767 ? 32766 : bytes);
      return cut ? 30002 : 0;
    }
    case 8:    // SQL_DIAG_CLASS_ORIGIN
    case 9: {  // SQL_DIAG_SUBCLASS_ORIGIN
      // Only the first letter of the SQLSTATE decides, for both fields alike: IM009 gives ODBC
      // 3.0, 22001 gives ISO 9075. Both texts have eight characters, hence the fixed 16 bytes.
      const char16_t* origin = r->sqlstate[0] == 'I' ? u"ODBC 3.0" : u"ISO 9075";
      *lengthOut = 16;
      return copyToWideBuffer(out, origin, bufferLength, 16);
    }
    case 10:    // SQL_DIAG_CONNECTION_NAME
    case 11: {  // SQL_DIAG_SERVER_NAME
      const DIAG_OWNER_FIELDS connection = list->connection ? list->connection->diagFields() : DIAG_OWNER_FIELDS{};
      const BoundedStr* narrow = field == 10 ? connection.dataSourceName : connection.systemName;
      // A name that is not available is no failure: the length is 0, the result is 0 and the
      // buffer is left as it was.
      if (!narrow) {
        *lengthOut = 0;
        return 0;
      }
      BoundedWString<512> name;
      name.assignNarrow(narrow->view());
      *lengthOut = static_cast<int16_t>(name.length());
      return copyToWideBuffer(out, name.text(), bufferLength, name.length());
    }
    case -1248:  // SQL_DIAG_ROW_NUMBER
      out.write<int64_t>(r->row);
      *lengthOut = 8;
      return 0;
    case -1247:  // SQL_DIAG_COLUMN_NUMBER
      out.write<int32_t>(r->column);
      *lengthOut = 4;
      return 0;
    default:
      return 30042;
  }
}

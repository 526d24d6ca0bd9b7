// SQLGetInfo: a static table of answers, and the answers that come from the
// host level, the connection's options and what sign-on and the server
// attributes left on the connection.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <array>
#include <cstring>
#include <string_view>

#include "catalog/odbccat.h"
#include "core/globals.h"
#include "core/trace.h"
#include "host/connectinfo.h"

namespace {

// Selects the Answer writer for a table row: Text goes out as UTF-16 with a terminator, U32 as
// four bytes, U16 as two. The form has to match the width ODBC defines for the info type, because
// the application's buffer is written at exactly that width.
enum class Form : uint8_t { Text, U32, U16 };

// One fixed answer. For U16 and U32 rows value holds the answer and text is null; for Text rows
// text holds it and value is 0. form decides which of the two getInfo reads.
struct GETINFO_ENTRY {
  uint16_t infoType;
  Form form;
  uint32_t value;
  const char16_t* text;
};

// Takes a 32-bit value like its siblings; the cut to 16 bits happens in Answer::u16, so a row's
// value must fit in 0..65535.
constexpr GETINFO_ENTRY u16v(uint16_t t, uint32_t v) { return {t, Form::U16, v, nullptr}; }
constexpr GETINFO_ENTRY u32v(uint16_t t, uint32_t v) { return {t, Form::U32, v, nullptr}; }
// Keeps just the pointer, so the text needs static lifetime, as a string literal has. It must be
// non-null and hold no embedded zero, because getInfo measures it up to the terminator when it
// builds the string view.
constexpr GETINFO_ENTRY text(uint16_t t, const char16_t* s) { return {t, Form::Text, 0, s}; }

// The static answers, sorted by info type.
constexpr GETINFO_ENTRY kGetInfoTable[] = {
    u16v(SQL_MAX_DRIVER_CONNECTIONS, 0),
    u16v(SQL_MAX_CONCURRENT_ACTIVITIES, 0),
    u32v(SQL_DRIVER_HDBC, 0),
    u32v(SQL_DRIVER_HENV, 0),
    u32v(SQL_DRIVER_HSTMT, 0),
    text(SQL_DRIVER_NAME, u"ZELODBC.DLL"),
    text(SQL_DRIVER_VER, u"07.01.018"),
    u32v(SQL_FETCH_DIRECTION, 0x3F),
    u16v(SQL_ODBC_API_CONFORMANCE, 2),
    text(SQL_ODBC_VER, u"##.##.0000"),
    text(SQL_ROW_UPDATES, u"N"),
    u16v(SQL_ODBC_SAG_CLI_CONFORMANCE, 1),
    u16v(SQL_ODBC_SQL_CONFORMANCE, 1),
    text(SQL_SEARCH_PATTERN_ESCAPE, u"\\"),
    text(SQL_DBMS_NAME, u"VEX/HST SQL"),
    text(SQL_ACCESSIBLE_TABLES, u"N"),
    text(SQL_ACCESSIBLE_PROCEDURES, u"N"),
    text(SQL_PROCEDURES, u"Y"),
    u16v(SQL_CONCAT_NULL_BEHAVIOR, 0),
    u16v(SQL_TXN_CAPABLE, 2),
    u32v(SQL_DEFAULT_TXN_ISOLATION, 1),
    text(SQL_EXPRESSIONS_IN_ORDERBY, u"N"),
    u32v(SQL_SCROLL_CONCURRENCY, 3),
    u32v(SQL_SCROLL_OPTIONS, 0x15),
    u16v(SQL_MAX_SCHEMA_NAME_LEN, 130),
    u16v(SQL_MAX_PROCEDURE_NAME_LEN, 128),
    u16v(SQL_MAX_TABLE_NAME_LEN, 128),
    text(SQL_MULT_RESULT_SETS, u"Y"),
    text(SQL_MULTIPLE_ACTIVE_TXN, u"Y"),
    text(SQL_OUTER_JOINS, u"Y"),
    text(SQL_SCHEMA_TERM, u"Schema"),
    text(SQL_PROCEDURE_TERM, u"Procedure"),
    text(SQL_TABLE_TERM, u"Table"),
    u32v(SQL_CONVERT_FUNCTIONS, 0),
    u32v(SQL_NUMERIC_FUNCTIONS, 0),
    u32v(SQL_SYSTEM_FUNCTIONS, 7),
    u32v(SQL_CONVERT_BIGINT, 0),
    u32v(SQL_CONVERT_BINARY, 0),
    u32v(SQL_CONVERT_BIT, 0),
    u32v(SQL_CONVERT_CHAR, 0),
    u32v(SQL_CONVERT_DATE, 0),
    u32v(SQL_CONVERT_DECIMAL, 0),
    u32v(SQL_CONVERT_DOUBLE, 0),
    u32v(SQL_CONVERT_FLOAT, 0),
    u32v(SQL_CONVERT_INTEGER, 0),
    u32v(SQL_CONVERT_LONGVARCHAR, 0),
    u32v(SQL_CONVERT_NUMERIC, 0),
    u32v(SQL_CONVERT_REAL, 0),
    u32v(SQL_CONVERT_SMALLINT, 0),
    u32v(SQL_CONVERT_TIME, 0),
    u32v(SQL_CONVERT_TIMESTAMP, 0),
    u32v(SQL_CONVERT_TINYINT, 0),
    u32v(SQL_CONVERT_VARBINARY, 0),
    u32v(SQL_CONVERT_VARCHAR, 0),
    u32v(SQL_CONVERT_LONGVARBINARY, 0),
    u32v(SQL_TXN_ISOLATION_OPTION, 0xF),
    text(SQL_INTEGRITY, u"Y"),
    u16v(SQL_CORRELATION_NAME, 2),
    u16v(SQL_NON_NULLABLE_COLUMNS, 1),
    u32v(SQL_DRIVER_HLIB, 0),
    text(SQL_DRIVER_ODBC_VER, u"03.51"),
    u32v(SQL_LOCK_TYPES, 7),
    u32v(SQL_POS_OPERATIONS, 1),
    u32v(SQL_POSITIONED_STATEMENTS, 7),
    u32v(SQL_GETDATA_EXTENSIONS, 3),
    u32v(SQL_BOOKMARK_PERSISTENCE, 0),
    u32v(SQL_STATIC_SENSITIVITY, 0),
    u16v(SQL_FILE_USAGE, 0),
    u16v(SQL_NULL_COLLATION, 0),
    u32v(SQL_ALTER_TABLE, 3),
    text(SQL_COLUMN_ALIAS, u"Y"),
    u16v(SQL_GROUP_BY, 2),
    text(SQL_KEYWORDS,
         u"CCSID,COLLECTION,COMMENT,CONCAT,CROSS,CURRENT_SERVER,CURRENT_TIMEZONE,CURRENT_USER,DATA,DATABASE,"
         u"DAYS,DEFAULT,HOURS,INOUT,MICROSECOND,MICROSECONDS,MINUTES,MONTHS,OPTIMIZE,OUT,PACKAGE,PROGRAM,"
         u"REFERENCES,RESET,ROW,RRN,RUN,SECONDS,SIMPLE,TRIM,VARIABLE,YEARS"),
    u32v(SQL_SCHEMA_USAGE, 0x1F),
    u16v(SQL_QUOTED_IDENTIFIER_CASE, 3),
    text(SQL_SPECIAL_CHARACTERS, u" \"%&'*+,|-./:;<=>?$@#"),
    u32v(SQL_SUBQUERIES, 0x1F),
    u32v(SQL_UNION, 3),
    u16v(SQL_MAX_COLUMNS_IN_GROUP_BY, 120),
    u16v(SQL_MAX_COLUMNS_IN_INDEX, 120),
    u16v(SQL_MAX_COLUMNS_IN_ORDER_BY, 10000),
    u16v(SQL_MAX_COLUMNS_IN_SELECT, 8000),
    u16v(SQL_MAX_COLUMNS_IN_TABLE, 8000),
    u32v(SQL_MAX_INDEX_SIZE, 2000),
    text(SQL_MAX_ROW_SIZE_INCLUDES_LONG, u"N"),
    u32v(SQL_MAX_ROW_SIZE, 32740),
    u32v(SQL_MAX_CHAR_LITERAL_LEN, 32739),
    u32v(SQL_TIMEDATE_ADD_INTERVALS, 0),
    u32v(SQL_TIMEDATE_DIFF_INTERVALS, 0),
    text(SQL_NEED_LONG_DATA_LEN, u"N"),
    u16v(SQL_MAX_TABLES_IN_SELECT, 32),
    u16v(SQL_MAX_USER_NAME_LEN, 10),
    text(SQL_LIKE_ESCAPE_CLAUSE, u"Y"),
    u16v(SQL_MAX_BINARY_LITERAL_LEN, 32739),
    u16v(SQL_CATALOG_LOCATION, 1),
    u32v(SQL_ALTER_DOMAIN, 0),
    u32v(SQL_SQL_CONFORMANCE, 1),
    u32v(SQL_DATETIME_LITERALS, 7),
    u32v(SQL_BATCH_ROW_COUNT, 0),
    u32v(SQL_BATCH_SUPPORT, 0),
    u32v(SQL_CONVERT_WCHAR, 0),
    u32v(SQL_CONVERT_INTERVAL_DAY_TIME, 0),
    u32v(SQL_CONVERT_INTERVAL_YEAR_MONTH, 0),
    u32v(SQL_CONVERT_WLONGVARCHAR, 0),
    u32v(SQL_CONVERT_WVARCHAR, 0),
    u32v(SQL_CREATE_ASSERTION, 0),
    u32v(SQL_CREATE_CHARACTER_SET, 0),
    u32v(SQL_CREATE_COLLATION, 0),
    u32v(SQL_CREATE_DOMAIN, 0),
    u32v(SQL_CREATE_SCHEMA, 0),
    u32v(SQL_CREATE_TABLE, 0x2601),
    u32v(SQL_CREATE_TRANSLATION, 0),
    u32v(SQL_CREATE_VIEW, 0xF),
    u32v(SQL_DRIVER_HDESC, 0),
    u32v(SQL_DROP_ASSERTION, 0),
    u32v(SQL_DROP_CHARACTER_SET, 0),
    u32v(SQL_DROP_COLLATION, 0),
    u32v(SQL_DROP_DOMAIN, 0),
    u32v(SQL_DROP_SCHEMA, 0),
    u32v(SQL_DROP_TABLE, 1),
    u32v(SQL_DROP_TRANSLATION, 0),
    u32v(SQL_DROP_VIEW, 1),
    u32v(SQL_DYNAMIC_CURSOR_ATTRIBUTES1, 0xE3C7),
    u32v(SQL_DYNAMIC_CURSOR_ATTRIBUTES2, 0x48F3),
    u32v(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES1, 0xE3C1),
    u32v(SQL_FORWARD_ONLY_CURSOR_ATTRIBUTES2, 0x48F3),
    u32v(SQL_INDEX_KEYWORDS, 3),
    u32v(SQL_INFO_SCHEMA_VIEWS, 0),
    u32v(SQL_KEYSET_CURSOR_ATTRIBUTES1, 0xE3C7),
    u32v(SQL_KEYSET_CURSOR_ATTRIBUTES2, 0x48F3),
    u32v(SQL_ODBC_INTERFACE_CONFORMANCE, 2),
    u32v(SQL_PARAM_ARRAY_ROW_COUNTS, 1),
    u32v(SQL_PARAM_ARRAY_SELECTS, 3),
    u32v(SQL_SQL92_DATETIME_FUNCTIONS, 7),
    u32v(SQL_SQL92_FOREIGN_KEY_DELETE_RULE, 0xF),
    u32v(SQL_SQL92_FOREIGN_KEY_UPDATE_RULE, 2),
    u32v(SQL_SQL92_GRANT, 0x1F70),
    u32v(SQL_SQL92_PREDICATES, 0x3E07),
    u32v(SQL_SQL92_RELATIONAL_JOIN_OPERATORS, 0x352),
    u32v(SQL_SQL92_REVOKE, 0x7D80),
    u32v(SQL_SQL92_STRING_FUNCTIONS, 0xFE),
    u32v(SQL_SQL92_VALUE_EXPRESSIONS, 0xF),
    u32v(SQL_STANDARD_CLI_CONFORMANCE, 1),
    u32v(SQL_AGGREGATE_FUNCTIONS, 0x40),
    u32v(SQL_DDL_INDEX, 3),
    text(SQL_DM_VER, u"##.##.####.####"),
    u32v(SQL_INSERT_STATEMENT, 7),
    u16v(SQL_ACTIVE_ENVIRONMENTS, 0),
    u32v(SQL_DTC_TRANSITION_COST, 0),
    text(SQL_XOPEN_CLI_YEAR, u""),
    u32v(SQL_CURSOR_SENSITIVITY, 0),
    text(SQL_DESCRIBE_PARAMETER, u"Y"),
    text(SQL_COLLATION_SEQ, u""),
    u16v(SQL_MAX_IDENTIFIER_LEN, 18),
    u32v(SQL_ASYNC_MODE, 0),
    u32v(SQL_MAX_ASYNC_CONCURRENT_STATEMENTS, 0),
};

// Binary search over a copy of the table that is sorted on the first call and kept for the life of
// the process. A new row can therefore stand anywhere in kGetInfoTable without breaking the
// lookup. The returned pointer stays valid, and null means that no row has this info type.
const GETINFO_ENTRY* findEntry(uint16_t infoType) {
  static const auto sorted = [] {
    std::array<GETINFO_ENTRY, std::size(kGetInfoTable)> rows{};
    std::copy(std::begin(kGetInfoTable), std::end(kGetInfoTable), rows.begin());
    // Sorts by the same key that lower_bound compares below. std::sort does not keep equal rows in
    // order, so an info type needs a single row for its answer to be predictable.
    std::sort(rows.begin(), rows.end(), [](const auto& a, const auto& b) { return a.infoType < b.infoType; });
    return rows;
  }();
  auto it = std::lower_bound(sorted.begin(), sorted.end(), infoType,
                             [](const GETINFO_ENTRY& e, uint16_t t) { return e.infoType < t; });
  // lower_bound stops at the first row that is not smaller, which may be a different info type or
  // the end, so both are ruled out before the row is returned.
  return it != sorted.end() && it->infoType == infoType ? &*it : nullptr;
}

// The info types the driver answers: 0..172, 1750, 10000..10005, 10021, 10022.
bool isKnownInfoType(uint16_t t) {
  // The type is unsigned, so the first range needs no lower bound. Passing this test does not
  // promise an answer: a number in range with neither a case in getInfo nor a table row still ends
  // in error 30045.
  return t <= 172 || t == 1750 || (t >= 10000 && t <= 10005) || t == 10021 || t == 10022;
}

// Writes one answer into the application's buffer in the form asked for. A null value pointer is
// allowed and yields the length alone, while lengthOut is written unconditionally and must be
// valid. bufferLength counts bytes, not characters, and matters to text answers only.
struct Answer {
  CONNECT_INFO* conn;
  void* value;
  int64_t bufferLength;
  int16_t* lengthOut;

  // Narrows to 16 bits first and copies exactly two bytes, so the bytes behind them in the
  // application's buffer stay as they were. memcpy makes no demand on the alignment of value.
  uint32_t u16(uint32_t v) const {
    if (value) {
      uint16_t x = static_cast<uint16_t>(v);
      std::memcpy(value, &x, 2);
    }
    *lengthOut = 2;
    return 0;
  }
  uint32_t u32(uint32_t v) const {
    if (value) std::memcpy(value, &v, 4);
    *lengthOut = 4;
    return 0;
  }
  // The full byte length is reported; what fits with its terminator is
  // copied; a cut text posts 30002 as a warning and still answers 0.
  uint32_t text(std::u16string_view s) const {
    // Lengths are in bytes, two for each UTF-16 unit. The reported length stops at 32766, the
    // largest even number an int16_t can hold.
    uint64_t bytes = s.size() * 2;
    *lengthOut = static_cast<int16_t>(bytes > 32766 ? 32766 : bytes);
    if (!value) return 0;
    // Sets aside two bytes for the terminator and rounds down to whole characters. With
    // bufferLength 7, room is (7 - 2) rounded down to 4: a 10-byte text gives two characters and a
    // terminator, lengthOut 10 and the warning. A length below 2, negative ones included, leaves
    // no room.
    uint64_t room = bufferLength >= 2 ? (static_cast<uint64_t>(bufferLength) - 2) & ~uint64_t{1} : 0;
    uint64_t n = bytes < room ? bytes : room;
    // Without space for even the terminator nothing is written, yet a non-empty text still posts
    // the warning below.
    if (bufferLength >= 2) {
      std::memcpy(value, s.data(), n);
      static_cast<char16_t*>(value)[n / 2] = 0;
    }
    if (n < bytes) postWarning(&conn->diag, 30002);
    return 0;
  }
  // Widens narrow text into a local buffer and shares the length and truncation rules of text().
  // The view into w is used up before w goes out of scope.
  uint32_t narrowText(std::string_view s) const {
    BoundedWString<512> w;
    w.assignNarrow(s);
    return text(w.view());
  }
};

}  // namespace

// Answers one info type. Numbers outside the known set are refused first; then the switch gives
// the answers that depend on the connection, and what is left comes from the static table. A case
// in the switch hides a table row of the same type. Failures are posted on the connection's
// diagnostics and returned.
uint32_t getInfo(CONNECT_INFO* conn, uint16_t infoType, void* value, int16_t bufferLength, int16_t* lengthOut) {
  TRACE_DETAIL("Option requested: " << infoType);
  if (!isKnownInfoType(infoType)) return raiseError(&conn->diag, 30045);
  Answer a{conn, value, bufferLength, lengthOut};
  const CONNECT_OPTION_BLOCK& o = conn->options;
  uint8_t level = conn->serverLevel;
  switch (infoType) {
    case SQL_DATA_SOURCE_NAME:
      return a.narrowText(conn->dataSourceName.view());
    case SQL_SERVER_NAME: {
      BoundedString<255> name;
      // The name comes from the communication layer and the call can fail; its code is then raised
      // as it is and the application's buffer stays untouched.
      uint32_t rc = commSystemName(*conn, name);
      if (rc) return raiseError(&conn->diag, rc);
      return a.narrowText(name.view());
    }
    case SQL_USER_NAME: {
      BoundedString<255> name;
      uint32_t rc = commSignedOnUser(*conn, name);
      if (rc) return raiseError(&conn->diag, rc);
      return a.narrowText(name.view());
    }
    case SQL_DATABASE_NAME:
      return a.text(conn->databaseName.view());
    case SQL_DBMS_VER:
      // Reads ten characters at most, so the version text needs no terminator when it fills all
      // ten.
      return a.narrowText(std::string_view(conn->hostVersionText, strnlen(conn->hostVersionText, 10)));
    case SQL_CURSOR_COMMIT_BEHAVIOR:
    case SQL_CURSOR_ROLLBACK_BEHAVIOR:
      // Commit and rollback share one setting, so the two info types cannot disagree.
      return a.u16(conn->cursorsKeptAcrossCommit == 1 ? SQL_CB_PRESERVE : SQL_CB_DELETE);
    case SQL_DATA_SOURCE_READ_ONLY:
      // Connection type 0 alone reports a writable data source; any other value answers "Y".
      return a.text(o.connectionType == 0 ? u"N" : u"Y");
    case SQL_IDENTIFIER_CASE:
      return a.u16(o.debug & 2 ? SQL_IC_MIXED : SQL_IC_UPPER);
    case SQL_IDENTIFIER_QUOTE_CHAR: {
      BoundedString<10> exe;
      getExeNameShort(exe);
      // In ODBC a blank here tells the application that quoted identifiers are not supported. It
      // is given to MSQRY32, compared without regard to case, and to connections with delimitNames
      // set to 1.
      return a.text(exe.equalsIgnoreCase("MSQRY32") || o.delimitNames == 1 ? u" " : u"\"");
    }
    case SQL_MAX_COLUMN_NAME_LEN:
      // The limits step up with the host level: level 53 answers 30 and level 54 answers 128. The
      // cursor name limit below makes its step one level later, at 55.
      return a.u16(level < 54 ? 30 : 128);
    case SQL_MAX_CURSOR_NAME_LEN:
      return a.u16(level < 55 ? 18 : 128);
    case SQL_MAX_CATALOG_NAME_LEN:
      // Debug bit 8 turns the limit into 0, which ODBC defines as no limit or an unknown one.
      return a.u16(o.debug & 8 ? 0 : 18);
    case SQL_CATALOG_NAME_SEPARATOR:
      return a.text(o.naming == 1 ? u"/" : u".");
    case SQL_CATALOG_TERM:
      return a.text(level < 52 ? u"System" : u"Database");
    case SQL_STRING_FUNCTIONS:
      // Each step only adds function bits: level 53 adds 0x480000 to the first mask, and level 55
      // adds 0x2000 to the second.
      return a.u32(level < 53 ? 0xB6DFFF : level < 55 ? 0xFEDFFF : 0xFEFFFF);
    case SQL_TIMEDATE_FUNCTIONS:
      // From level 53 on the mask gains 0x118000 and loses nothing.
      return a.u32(level < 53 ? 0xE5FFF : 0x1FDFFF);
    case SQL_ORDER_BY_COLUMNS_IN_SELECT:
      return a.text(level < 52 ? u"Y" : u"N");
    case SQL_CATALOG_USAGE:
      return a.u32(31);
    case SQL_MAX_STATEMENT_LEN:
      // Halves the limit when the SQL text travels as Unicode, so a stored 65536 is answered as
      // 32768. commUnicodeSql is asked only from level 51 on.
      return a.u32(level >= 51 && commUnicodeSql(*conn) ? conn->maxStatementLength / 2 : conn->maxStatementLength);
    case SQL_OJ_CAPABILITIES:
      // The two constants share no bits, so the sum equals their union, 0x7B.
      return a.u32(level >= 51 ? 0x31 + 0x4A : 0x31);
    case SQL_SQL92_NUMERIC_VALUE_FUNCTIONS:
      return a.u32(level < 53 ? 0x26 : 0x3F);
    case SQL_SQL92_ROW_VALUE_CONSTRUCTOR:
      return a.u32(level < 54 ? 0 : 0xF);
    case SQL_STATIC_CURSOR_ATTRIBUTES1:
      // Below level 51, or with debug bit 32 set, static cursors report the same masks as the
      // keyset and dynamic rows of the table. This condition and the one for ATTRIBUTES2 must stay
      // alike, or the two halves would describe different cursors.
      return a.u32(level >= 51 && !(o.debug & 32) ? 0x247 : 0xE3C7);
    case SQL_STATIC_CURSOR_ATTRIBUTES2:
      return a.u32(level >= 51 && !(o.debug & 32) ? 0x1081 : 0x48F3);
    case SQL_CATALOG_NAME:
      return a.text(u"Y");
    default:
      break;
  }
  // Reached by the types without a case above, whose answers are the same for every connection.
  const GETINFO_ENTRY* e = findEntry(infoType);
  if (!e) return raiseError(&conn->diag, 30045);
  switch (e->form) {
    case Form::U16: return a.u16(e->value);
    case Form::U32: return a.u32(e->value);
    case Form::Text: return a.text(e->text);
  }
  // The three row helpers set one of the three forms, each of which returns above, so this line
  // only closes the function.
  return 0;
}

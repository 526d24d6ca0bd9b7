/*
 * Turns ODBC type codes and length indicators into names for trace lines, and writes the entry and
 * exit lines of a traced function. The name functions share one search over constant tables and
 * hand out string literals, so a caller has nothing to free and gets a printable text even for an
 * unlisted code. The scope's inline constructor and destructor in the header test whether tracing
 * is active and come here only if it is.
 */
#include "core/trace.h"

namespace {

struct TypeName {
  int16_t code;
  const char* name;
};

constexpr TypeName kCTypeNames[] = {
    {-28, "SQL_C_UTINYINT"},
    {-27, "SQL_C_UBIGINT"},
    {-26, "SQL_C_STINYINT"},
    {-25, "SQL_C_SBIGINT"},
    {-18, "SQL_C_ULONG"},
    {-17, "SQL_C_USHORT"},
    {-16, "SQL_C_SLONG"},
    {-15, "SQL_C_SSHORT"},
    {-11, "SQL_C_GUID"},
    {-8, "SQL_C_WCHAR"},
    {-7, "SQL_C_BIT"},
    {-6, "SQL_C_TINYINT"},
    {-2, "SQL_C_BINARY"},
    {1, "SQL_C_CHAR"},
    {2, "SQL_C_NUMERIC"},
    {4, "SQL_C_LONG"},
    {5, "SQL_C_SHORT"},
    {7, "SQL_C_FLOAT"},
    {8, "SQL_C_DOUBLE"},
    {91, "SQL_C_TYPE_DATE"},
    {92, "SQL_C_TYPE_TIME"},
    {93, "SQL_C_TYPE_TIMESTAMP"},
    {99, "SQL_C_DEFAULT"},
    {101, "SQL_C_INTERVAL_YEAR"},
    {102, "SQL_C_INTERVAL_MONTH"},
    {103, "SQL_C_INTERVAL_DAY"},
    {104, "SQL_C_INTERVAL_HOUR"},
    {105, "SQL_C_INTERVAL_MINUTE"},
    {106, "SQL_C_INTERVAL_SECOND"},
    {107, "SQL_C_INTERVAL_YEAR_TO_MONTH"},
    {108, "SQL_C_INTERVAL_DAY_TO_HOUR"},
    {109, "SQL_C_INTERVAL_DAY_TO_MINUTE"},
    {110, "SQL_C_INTERVAL_DAY_TO_SECOND"},
    {111, "SQL_C_INTERVAL_HOUR_TO_MINUTE"},
    {112, "SQL_C_INTERVAL_HOUR_TO_SECOND"},
    {113, "SQL_C_INTERVAL_MINUTE_TO_SECOND"},
};

// -360 and -370 are the driver's own SQL types of DECFLOAT and XML columns.
constexpr TypeName kSqlTypeNames[] = {
    {-370, "ZEL_XML"},
    {-360, "ZEL_DECFLOAT"},
    {-10, "SQL_WLONGVARCHAR"},
    {-9, "SQL_WVARCHAR"},
    {-8, "SQL_WCHAR"},
    {0, "SQL_UNKNOWN_TYPE"},
    {1, "SQL_CHAR"},
    {2, "SQL_NUMERIC"},
    {3, "SQL_DECIMAL"},
    {4, "SQL_INTEGER"},
    {5, "SQL_SMALLINT"},
    {6, "SQL_FLOAT"},
    {7, "SQL_REAL"},
    {8, "SQL_DOUBLE"},
    {9, "SQL_DATETIME"},
    {12, "SQL_VARCHAR"},
    {91, "SQL_TYPE_DATE"},
    {92, "SQL_TYPE_TIME"},
    {93, "SQL_TYPE_TIMESTAMP"},
    {99, "SQL_DEFAULT"},
};

// C types and SQL types reuse the same numbers, so each kind has its own table: code 4 is
// SQL_C_LONG in one and SQL_INTEGER in the other.
template <size_t N>
const char* lookup(const TypeName (&table)[N], int16_t code) {
  for (const TypeName& row : table)
    if (row.code == code) return row.name;
  return "<UNKNOWN>";
}

}  // namespace

const char* cTypeName(int16_t cType) { return lookup(kCTypeNames, cType); }

const char* sqlTypeName(int16_t sqlType) { return lookup(kSqlTypeNames, sqlType); }

const char* lengthIndicatorName(int64_t value) {
  switch (value) {
    case -6: return "SQL_COLUMN_IGNORE";
    case -4: return "SQL_NO_TOTAL";
    case -3: return "SQL_NTS";
    case -2: return "SQL_DATA_AT_EXEC";
    case -1: return "SQL_NULL_DATA";
    // SQL_LEN_DATA_AT_EXEC(n) is encoded as -100 - n, so a length of 50 arrives as -150; -5 and
    // ordinary lengths of 0 or more end as unknown.
    default: return value <= -100 ? "SQL_LEN_DATA_AT_EXEC()" : "<UNKNOWN>";
  }
}

// The catch has to stay: an exception leaving a noexcept function would end the process.
void odbcTraceScope::writeEntry(const char* name, uint64_t handle) noexcept {
  try {
    odbcTrace().entryLine(name, handle);
  } catch (...) {
    // The line is lost; the call goes on.
  }
}

void odbcTraceScope::writeExit(const char* name, uint64_t handle, int64_t result) noexcept {
  try {
    odbcTrace().exitLine(name, handle, result);
  } catch (...) {
    // The line is lost; the call goes on.
  }
}

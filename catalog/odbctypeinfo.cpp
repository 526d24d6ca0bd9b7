// SQLGetTypeInfo: the data types the host offers, picked from one table by
// the host level, the application's ODBC version and the Graphic and
// HexParserOpt options, each selection laid out once per process and
// shared by every result that shows it.
#include <sql.h>
#include <sqlext.h>

#include <memory>
#include <mutex>
#include <shared_mutex>
#include <vector>

#include "catalog/catresult.h"
#include "catalog/odbccat.h"
#include "catalog/odbctypeinfo.h"
#include "core/descinfo.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/fetchpos.h"
#include "statement/odbcprep.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kBadType = 30030;

// Builds one column definition from a name, a type and a nullable flag. The sizeof of a u""
// literal counts its two-byte terminator, so 2 is taken off: "NULLABLE" gives 18 - 2 = 16 bytes. A
// type other than SQL_SMALLINT or SQL_INTEGER falls through to the character sizes, so a column of
// a third kind needs its own branch in each conditional.
#define COLUMN(name, type, nullable)                                                                        \
  RESULT_COLUMN_DEF {                                                                                      \
    u##name, sizeof(u##name) - 2, type, type == SQL_SMALLINT ? 5u : type == SQL_INTEGER ? 10u : 128u, 0,   \
        static_cast<int16_t>(type == SQL_SMALLINT ? 5 : type == SQL_INTEGER ? 10 : 0),                     \
        type == SQL_SMALLINT ? 2 : type == SQL_INTEGER ? 4 : 256, type == SQL_SMALLINT ? 6 : type == SQL_INTEGER ? 11 : 128, \
        nullable, 0, 0                                                                                     \
  }

// The position here, counted from 1, is the column number buildTypeInfoTable passes to setText and
// setNumber, so a column that is inserted or moved has to be renumbered there too. Each column
// that the build can leave unset is declared nullable.
constexpr RESULT_COLUMN_DEF kTypeInfoColumns[] = {
    COLUMN("TYPE_NAME", SQL_VARCHAR, 0),         COLUMN("DATA_TYPE", SQL_SMALLINT, 0),
    COLUMN("COLUMN_SIZE", SQL_INTEGER, 1),       COLUMN("LITERAL_PREFIX", SQL_VARCHAR, 1),
    COLUMN("LITERAL_SUFFIX", SQL_VARCHAR, 1),    COLUMN("CREATE_PARAMS", SQL_VARCHAR, 1),
    COLUMN("NULLABLE", SQL_SMALLINT, 0),         COLUMN("CASE_SENSITIVE", SQL_SMALLINT, 0),
    COLUMN("SEARCHABLE", SQL_SMALLINT, 0),       COLUMN("UNSIGNED_ATTRIBUTE", SQL_SMALLINT, 1),
    COLUMN("FIXED_PREC_SCALE", SQL_SMALLINT, 0), COLUMN("AUTO_UNIQUE_VALUE", SQL_SMALLINT, 1),
    COLUMN("LOCAL_TYPE_NAME", SQL_VARCHAR, 1),   COLUMN("MINIMUM_SCALE", SQL_SMALLINT, 1),
    COLUMN("MAXIMUM_SCALE", SQL_SMALLINT, 1),    COLUMN("SQL_DATA_TYPE", SQL_SMALLINT, 0),
    COLUMN("SQL_DATETIME_SUB", SQL_SMALLINT, 1), COLUMN("NUM_PREC_RADIX", SQL_INTEGER, 1),
    COLUMN("INTERVAL_PRECISION", SQL_SMALLINT, 1),
};

#undef COLUMN

// Works as a marker only in the fields that buildTypeInfoTable passes through its `optional`
// helper. The type codes do not go through it, because -1 is a real value there: it is the
// DATA_TYPE of the CLOB row.
constexpr int32_t kNull = -1;

// CREATE_PARAMS kinds.
enum : uint8_t { kNoParams, kPrecisionScale, kLength, kPrecision };

// One data type as both ODBC versions see it. Fields ending in 2 serve an ODBC 2 application and
// those ending in 3 an ODBC 3 application; the rest are common to both.
struct TYPE_TABLE_ROW {
  const char16_t* name;
  // These differ only for the date and time rows: DATE is 9 for ODBC 2 and 91 for ODBC 3.
  int16_t dataType2, dataType3;
  // To be read together with radix2 and radix3: FLOAT is 15 decimal digits (radix 10) for ODBC 2
  // but 53 binary digits (radix 2) for ODBC 3.
  int32_t size2, size3;
  const char16_t* prefix;  // null: NULL
  const char16_t* suffix;
  uint8_t createParams;
  int16_t nullable, caseSensitive, searchable;
  int32_t unsignedAttribute, autoUnique, minimumScale, maximumScale, datetimeSub, radix2, radix3;  // kNull: NULL
};

// Rows are addressed by position, counted from 0, in kOrderLists, in kXmlRow and in the literal
// swap of typeInfoRows. New rows therefore belong at the end; one inserted earlier would silently
// shift the numbers behind it. The same type name can occur twice with different limits, as
// NUMERIC does with 31 digits in row 11 and 63 in row 27.
constexpr TYPE_TABLE_ROW kTypeTable[] = {
    {u"DBCLOB() CCSID 13488", -10, -10, 7864320, 7864320, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"VARGRAPHIC() CCSID 13488", -9, -9, 16369, 16369, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"GRAPHIC() CCSID 13488", -8, -8, 16382, 16382, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"BIGINT", -5, -5, 19, 19, nullptr, nullptr, kNoParams, 1, 0, 2, 0, 0, kNull, kNull, kNull, 10, 10},
    {u"BLOB", -4, -4, 15728640, 15728640, u"BLOB(X'", u"')", kLength, 1, 0, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"VARCHAR() FOR BIT DATA", -3, -3, 32739, 32739, u"X'", u"'", kLength, 1, 0, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"CHAR() FOR BIT DATA", -2, -2, 32765, 32765, u"X'", u"'", kLength, 1, 0, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"CLOB", -1, -1, 15728640, 15728640, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"DBCLOB", -1, -1, 7864320, 7864320, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"CHAR", 1, 1, 32765, 32765, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"GRAPHIC", 1, 1, 16382, 16382, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"NUMERIC", 2, 2, 31, 31, nullptr, nullptr, kPrecisionScale, 1, 0, 2, 0, 0, 0, 31, kNull, 10, 10},
    {u"DECIMAL", 3, 3, 31, 31, nullptr, nullptr, kPrecisionScale, 1, 0, 2, 0, 0, 0, 31, kNull, 10, 10},
    {u"INTEGER", 4, 4, 10, 10, nullptr, nullptr, kNoParams, 1, 0, 2, 0, 0, kNull, kNull, kNull, 10, 10},
    {u"SMALLINT", 5, 5, 5, 5, nullptr, nullptr, kNoParams, 1, 0, 2, 0, 0, kNull, kNull, kNull, 10, 10},
    {u"FLOAT", 6, 6, 15, 53, nullptr, nullptr, kNoParams, 1, 0, 2, 0, 0, kNull, kNull, kNull, 10, 2},
    {u"REAL", 7, 7, 7, 24, nullptr, nullptr, kNoParams, 1, 0, 2, 0, 0, kNull, kNull, kNull, 10, 2},
    {u"DOUBLE", 8, 8, 15, 53, nullptr, nullptr, kNoParams, 1, 0, 2, 0, 0, kNull, kNull, kNull, 10, 2},
    {u"VARCHAR", 12, 12, 32739, 32739, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"VARGRAPHIC", 12, 12, 16369, 16369, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"DATALINK", 12, 12, 32717, 32717, nullptr, nullptr, kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"DATE", 9, 91, 10, 10, u"'", u"'", kNoParams, 1, 0, 2, kNull, kNull, kNull, kNull, 1, kNull, kNull},
    {u"TIME", 10, 92, 8, 8, u"'", u"'", kNoParams, 1, 0, 2, kNull, kNull, 0, 6, 2, kNull, kNull},
    {u"TIMESTAMP", 11, 93, 26, 26, u"'", u"'", kNoParams, 1, 0, 2, kNull, kNull, 0, 6, 3, kNull, kNull},
    {u"ROWID", -3, -3, 40, 40, u"X'", u"'", kNoParams, 0, 0, 0, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"VARBINARY", -3, -3, 32739, 32739, u"VARBINARY(X'", u"'", kLength, 1, 0, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"BINARY", -2, -2, 32765, 32765, u"BINARY(X'", u"'", kLength, 1, 0, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"NUMERIC", 2, 2, 63, 63, nullptr, nullptr, kPrecisionScale, 1, 0, 2, 0, 0, 0, 63, kNull, 10, 10},
    {u"DECIMAL", 3, 3, 63, 63, nullptr, nullptr, kPrecisionScale, 1, 0, 2, 0, 0, 0, 63, kNull, 10, 10},
    {u"GRAPHIC() CCSID 1200", -8, -8, 16382, 16382, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"VARGRAPHIC() CCSID 1200", -9, -9, 16369, 16369, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"DBCLOB() CCSID 1200", -10, -10, 7864320, 7864320, u"'", u"'", kLength, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
    {u"XML", -370, -370, 7864320, 7864320, u"'", u"'", kNoParams, 1, 1, 3, kNull, kNull, kNull, kNull, kNull, kNull, kNull},
};

// Must stay the index of the XML row in kTypeTable.
constexpr int kXmlRow = 32;

// The order lists: which rows a result holds, in result order (sorted by
// the DATA_TYPE of the application's version, so rows of one type stand
// together).
struct OrderList {
  uint8_t band;  // 53: level 53 and up, 45: 45 to 52, 44: 44 and below
  bool odbc3;
  bool graphic;
  // An initializer_list does not own its numbers. They last here because they initialise objects
  // at namespace scope; typeInfoRows copies them into a vector before changing any.
  std::initializer_list<int> rows;
};

// One list for each combination of the three bands and two flags, so a lookup matches exactly one.
// Graphic adds rows 8, 10 and 19. ODBC 3 adds the rows with a CCSID in their name and moves the
// date and time rows behind VARCHAR, since 91 to 93 sort after 12 while 9 to 11 sort before it.
// Band 53 has the 63-digit NUMERIC and DECIMAL in place of the 31-digit ones, and band 44 lacks
// BIGINT (row 3).
const OrderList kOrderLists[] = {
    {53, false, false, {3, 4, 5, 6, 7, 9, 27, 28, 13, 14, 15, 16, 17, 21, 22, 23, 18}},
    {53, true, false, {0, 31, 1, 30, 2, 29, 3, 4, 5, 6, 7, 9, 27, 28, 13, 14, 15, 16, 17, 18, 21, 22, 23}},
    {53, false, true, {3, 4, 5, 6, 7, 8, 9, 10, 27, 28, 13, 14, 15, 16, 17, 21, 22, 23, 18, 19}},
    {53, true, true, {0, 31, 1, 30, 2, 29, 3, 4, 5, 6, 7, 8, 9, 10, 27, 28, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23}},
    {45, false, false, {3, 4, 5, 6, 7, 9, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 18}},
    {45, true, false, {0, 1, 2, 3, 4, 5, 6, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23}},
    {45, false, true, {3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 18, 19}},
    {45, true, true, {0, 1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23}},
    {44, false, false, {4, 5, 6, 7, 9, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 18}},
    {44, true, false, {0, 1, 2, 4, 5, 6, 7, 9, 11, 12, 13, 14, 15, 16, 17, 18, 21, 22, 23}},
    {44, false, true, {4, 5, 6, 8, 7, 10, 9, 11, 12, 13, 14, 15, 16, 17, 21, 22, 23, 18, 19}},
    {44, true, true, {0, 1, 2, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18, 19, 21, 22, 23}},
};

// A null return means the type takes no parameters, and the build then leaves CREATE_PARAMS unset.
const char16_t* createParamsText(uint8_t kind) {
  switch (kind) {
    case kPrecisionScale: return u"precision,scale";
    case kLength: return u"length";
    case kPrecision: return u"precision";
    default: return nullptr;
  }
}

// A finished selection with the two things that identify it: the key and the requested type, where
// SQL_ALL_TYPES counts as a request of its own.
struct CachedTypeInfo {
  TYPEINFO_KEY key;
  int16_t dataType;
  CatalogBlock block;
};

// The process's laid-out selections. Entries are never changed or removed
// once added (results point into them) until the cache is cleared at
// unload; readers take the lock shared, a build is serialised by
// typeInfoBuild and its entry appended under the exclusive hold.
std::shared_mutex typeInfoLock;
// Where both locks are needed, this one is taken before typeInfoLock; the reverse order could
// deadlock.
std::mutex typeInfoBuild;
// Holding the entries by pointer keeps each block at its address when the vector grows, which
// matters because block addresses are handed out.
std::vector<std::unique_ptr<CachedTypeInfo>> typeInfoCache;

// The caller must hold typeInfoLock, shared or exclusive. The check repeated under typeInfoBuild
// keeps entries unique, so the search direction affects speed only, not the result.
const CachedTypeInfo* findTypeInfoTable(const TYPEINFO_KEY& key, int16_t dataType) {
  for (auto it = typeInfoCache.rbegin(); it != typeInfoCache.rend(); ++it)
    if ((*it)->key == key && (*it)->dataType == dataType) return it->get();
  return nullptr;
}

}  // namespace

// Has to compare every field that influences the rows or their contents. A field left out would
// let one connection be given the selection laid out for another with different settings.
bool TYPEINFO_KEY::operator==(const TYPEINFO_KEY& o) const {
  return band == o.band && odbc3 == o.odbc3 && graphic == o.graphic && xml == o.xml && hexParserOpt == o.hexParserOpt;
}

// Reduces the statement and its connection to what decides the selection, so that connections with
// equal settings share a block. Host levels collapse into bands: level 52 fails the test for 53,
// passes the one for 45 and gets band 45. XML needs both an ODBC 3 application and level 71. The
// statement must have a connection.
TYPEINFO_KEY typeInfoKey(const STATEMENT_INFO& s) {
  const CONNECT_INFO& c = *s.connection;
  TYPEINFO_KEY k;
  k.band = s.serverLevelAtLeast(53) ? 53 : s.serverLevelAtLeast(45) ? 45 : 44;
  k.odbc3 = s.diag.odbc3 != 0;
  k.graphic = c.options.graphic == 1 || c.options.graphic == 3;
  k.xml = k.odbc3 && s.serverLevelAtLeast(71);
  k.hexParserOpt = c.options.hexParserOpt;
  return k;
}

// Turns a key into kTypeTable indexes in result order: the matching order list is copied, then
// adjusted for the binary literal option and for XML.
std::vector<int> typeInfoRows(const TYPEINFO_KEY& key) {
  std::vector<int> rows;
  for (const OrderList& list : kOrderLists)
    if (list.band == key.band && list.odbc3 == key.odbc3 && list.graphic == key.graphic) rows.assign(list.rows);
  if (key.hexParserOpt == 1 && key.band == 53) {
    // The binary types take the rows that write binary literals.
    for (size_t i = 0; i < rows.size(); ++i) {
      // Row 5 becomes 25 and the first row 6 after it becomes 26, so a list starting 3, 4, 5, 6, 7
      // comes out as 3, 4, 25, 26, 7. Each replacement has the same DATA_TYPE as the row it
      // displaces (-3 and -2), which keeps the order by type intact.
      if (rows[i] != 5) continue;
      rows[i] = 25;
      for (size_t j = i + 1; j < rows.size(); ++j)
        if (rows[j] == 6) {
          rows[j] = 26;
          break;
        }
      break;
    }
  }
  // The order lists do not contain the XML row, so this is the one place where it enters a result.
  if (key.xml) rows.push_back(kXmlRow);
  return rows;
}

// Accepts more codes than kTypeTable has rows for. A code such as 101 passes and simply selects no
// rows, giving an empty result rather than an error. SQL_ALL_TYPES is 0 and falls in the first
// range.
uint32_t checkSqlTypeArg(STATEMENT_INFO& s, int16_t dataType) {
  const bool accepted = (dataType >= -11 && dataType <= 12) || (dataType >= 91 && dataType <= 93) ||
                        (dataType >= 101 && dataType <= 113) || dataType == -370;
  return accepted ? 0 : raiseError(&s.diag, kBadType);
}

// Lays out the rows for the key, keeping just those whose type equals `dataType` unless it is
// SQL_ALL_TYPES. The comparison uses the code of the key's ODBC version, so the caller must
// already have translated `dataType` to that version.
uint32_t buildTypeInfoTable(const TYPEINFO_KEY& key, int16_t dataType, CatalogBlock* block) {
  CatalogResult result(kTypeInfoColumns);
  for (int index : typeInfoRows(key)) {
    const TYPE_TABLE_ROW& r = kTypeTable[index];
    const int16_t type = key.odbc3 ? r.dataType3 : r.dataType2;
    if (dataType != SQL_ALL_TYPES && type != dataType) continue;
    result.addRow();
    // Skips the call for kNull, which leaves the column unset for this row.
    auto optional = [&](uint32_t column, int32_t value) {
      if (value != kNull) result.setNumber(column, value);
    };
    result.setText(1, std::u16string_view(r.name));
    result.setNumber(2, type);
    result.setNumber(3, key.odbc3 ? r.size3 : r.size2);
    if (r.prefix) result.setText(4, std::u16string_view(r.prefix));
    if (r.suffix) result.setText(5, std::u16string_view(r.suffix));
    if (const char16_t* params = createParamsText(r.createParams)) result.setText(6, std::u16string_view(params));
    result.setNumber(7, r.nullable);
    result.setNumber(8, r.caseSensitive);
    result.setNumber(9, r.searchable);
    optional(10, r.unsignedAttribute);
    result.setNumber(11, 0);
    optional(12, r.autoUnique);
    result.setText(13, std::u16string_view(r.name));
    optional(14, r.minimumScale);
    // Under ODBC 3, DATE thus shows DATA_TYPE 91, SQL_DATA_TYPE 9 and subcode 1. Under ODBC 2 both
    // type columns show the same code, and the subcode is still filled in.
    optional(15, r.maximumScale);
    // Date and time types are SQL_DATETIME with their subcode.
    result.setNumber(16, key.odbc3 && r.datetimeSub != kNull ? SQL_DATETIME : type);
    optional(17, r.datetimeSub);
    optional(18, key.odbc3 ? r.radix3 : r.radix2);
  }
  return result.build(block);
}

// Gives out a block owned by the cache, building it on first request. The pointer stays valid
// after the locks are released, until clearTypeInfoCache runs, and must not be freed by the
// caller.
uint32_t getTypeInfoTable(const TYPEINFO_KEY& key, int16_t dataType, CatalogBlock** out) {
  {
    std::shared_lock<std::shared_mutex> read(typeInfoLock);
    if (const CachedTypeInfo* hit = findTypeInfoTable(key, dataType)) {
      *out = const_cast<CatalogBlock*>(&hit->block);
      return 0;
    }
  }
  // Builds run one at a time, but typeInfoLock is not held during one, so requests for selections
  // already cached are not held up.
  std::lock_guard<std::mutex> build(typeInfoBuild);
  {
    // Another thread may have added the same selection while this one waited for typeInfoBuild;
    // without a second look it would be built and stored twice.
    std::shared_lock<std::shared_mutex> read(typeInfoLock);
    if (const CachedTypeInfo* hit = findTypeInfoTable(key, dataType)) {
      *out = const_cast<CatalogBlock*>(&hit->block);
      return 0;
    }
  }
  auto entry = std::make_unique<CachedTypeInfo>();
  entry->key = key;
  entry->dataType = dataType;
  // On failure the entry is dropped and nothing is cached, so the next request tries again.
  if (uint32_t rc = buildTypeInfoTable(key, dataType, &entry->block)) return rc;
  *out = &entry->block;
  // Exclusive because the append may reallocate the vector while others search it. Moving the
  // unique_ptr leaves the entry where it is, so the address already stored in `out` remains right.
  std::unique_lock<std::shared_mutex> write(typeInfoLock);
  typeInfoCache.push_back(std::move(entry));
  return 0;
}

// Destroys the blocks, so no result may still be using one. Taking typeInfoBuild first waits for a
// running build to finish and keeps the same lock order as getTypeInfoTable.
void clearTypeInfoCache() {
  std::lock_guard<std::mutex> build(typeInfoBuild);
  std::unique_lock<std::shared_mutex> write(typeInfoLock);
  typeInfoCache.clear();
}

// Checks the argument, translates it to the application's ODBC version, fetches the shared block
// and opens it as the statement's result. The trace scope holds the address of `rc`, so each
// return path stores its code there first.
uint32_t getTypeInfo(STATEMENT_INFO& s, int16_t dataType) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbctypeinfo.getTypeInfo", &rc);
  if ((rc = resetStmtForRequest(s)) != 0) return rc;
  // Runs before the translation below, so an ODBC 2 application may pass either set of date codes:
  // 93 becomes 93 - (91 - 9) = 11. checkSqlTypeArg raises its own error, which is why its code is
  // returned as it is.
  if ((rc = checkSqlTypeArg(s, dataType)) != 0) return rc;
  // An ODBC 2 application names the date and time types by their ODBC 2
  // codes.
  if (s.diag.odbc3 == 0 && dataType >= SQL_TYPE_DATE && dataType <= SQL_TYPE_TIMESTAMP)
    dataType = static_cast<int16_t>(dataType - (SQL_TYPE_DATE - SQL_DATE));
  CatalogBlock* block = nullptr;
  // getTypeInfoTable knows no statement and only returns a code, so the error is raised on the
  // statement here.
  if ((rc = getTypeInfoTable(typeInfoKey(s), dataType, &block)) != 0) return rc = raiseError(&s.diag, rc);
  return rc = openCatalogBlock(s, kResultTypeInfo, kTypeInfoColumns, *block, false);
}

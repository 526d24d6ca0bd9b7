// SQLTables (module odbctable): the catalog, schema, table-type and table
// lists over the catalog server or the catalog views, the connection's
// library list, and the quoting of host names in catalog results.
#include <sql.h>
#include <sqlext.h>

#include <cstring>
#include <new>
#include <span>
#include <string>
#include <vector>

#include "catalog/catreplies.h"
#include "catalog/catresult.h"
#include "catalog/catsql.h"
#include "catalog/odbccat.h"
#include "catalog/odbctable.h"
#include "core/bytes.h"
#include "core/strings.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "statement/fetchpos.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch.h"
#include "statement/odbcsql_catalog.h"
#include "statement/stmtinfo.h"

namespace {

// Answers table, schema, catalog and table-type queries. The worker, tables, prepares the
// arguments, recognises the special argument combinations that ask for a list of schemas, catalogs
// or types, and otherwise turns the type list into a mask and a selector. It then takes one of two
// roads: a catalog-server request whose reply is copied into a CatalogResult, or SQL over the
// QSYS2 views run through CatalogSql. The library list is held on the connection and shared by its
// statements. Names are quoted or unquoted while a reply is copied on the first road, and by a
// hook on each fetched block on the second.
constexpr uint32_t kTooLong = 30038;
constexpr uint32_t kBadArgument = 30031;
constexpr uint32_t kBrokenReply = 30187;

// The length is in bytes without the terminator: u"TABLE_CAT" occupies 20 bytes and gives 18.
// Precision is fixed at 0 because the columns of this table are all character data.
#define COLUMN(name, type, size, octets, display, nullable) \
  RESULT_COLUMN_DEF { u##name, sizeof(u##name) - 2, type, size, 0, 0, octets, display, nullable, 0, 0 }

// Used in two ways: as the shape of results built from server replies, where setText numbers the
// columns 1 to 5 in this order, and as the source of column names for results of the SQL road.
constexpr RESULT_COLUMN_DEF kTablesColumns[] = {
    COLUMN("TABLE_CAT", SQL_VARCHAR, 18, 36, 18, 1),      COLUMN("TABLE_SCHEM", SQL_VARCHAR, 128, 256, 128, 1),
    COLUMN("TABLE_NAME", SQL_VARCHAR, 256, 512, 256, 0),  COLUMN("TABLE_TYPE", SQL_VARCHAR, 128, 256, 128, 0),
    COLUMN("REMARKS", SQL_VARCHAR, 254, 508, 254, 0),
};

#undef COLUMN

// The narrow form is matched against the application's type list and the wide form is written to
// the result. The bit is the word's share in the type mask.
struct TableTypeWord {
  const char* narrow;
  const char16_t* wide;
  uint32_t bit;
};

// The order matters to typeDesc, which lists the first five or all six entries. The materialized
// query table has to stay last, as it is the one left out for servers below level 53.
constexpr TableTypeWord kTableTypeWords[] = {
    {"TABLE", u"TABLE", kTypeTable},
    {"VIEW", u"VIEW", kTypeView},
    {"SYNONYM", u"SYNONYM", kTypeSynonym},
    {"SYSTEM TABLE", u"SYSTEM TABLE", kTypeSystemTable},
    {"ALIAS", u"ALIAS", kTypeAlias},
    {"MATERIALIZED QUERY TABLE", u"MATERIALIZED QUERY TABLE", kTypeMaterializedQueryTable},
};

// Lower-case letters are not ordinary: a name such as Orders has to be quoted to keep its case.
// isOrdinaryEbcdic applies the same set to host bytes, so the two must agree for both roads to
// quote alike.
bool isOrdinaryNameChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'$' || c == u'#' || c == u'@' || c == u'_';
}

// At least two characters are needed, so that a name made of one quote is not taken as both its
// opening and closing quote.
bool enclosedInQuotes(std::u16string_view n) { return n.size() >= 2 && n.front() == u'"' && n.back() == u'"'; }
bool enclosedInQuotes(std::string_view n) { return n.size() >= 2 && n.front() == '"' && n.back() == '"'; }

// A host name in double quotes as written: without its quotes, a doubled
// quote inside it one quote.
template <typename S>
S unquoted(const S& n) {
  // Expects a name that enclosedInQuotes has accepted; the first and last characters are dropped
  // without being looked at.
  S out;
  for (size_t i = 1; i + 1 < n.size(); ++i) {
    out.push_back(n[i]);
    // For "A""B" the inner pair yields one quote and the result is A"B. The bound i + 2 keeps the
    // closing quote from being counted as the second half of a pair.
    if (n[i] == '"' && i + 2 < n.size() && n[i + 1] == '"') ++i;
  }
  return out;
}

CONNECT_INFO& conn(STATEMENT_INFO& s) { return *s.connection; }

std::u16string databaseName(STATEMENT_INFO& s) { return std::u16string(conn(s).databaseName.view()); }

// --- The library list -------------------------------------------------------------

uint32_t fillLibraryList(STATEMENT_INFO& s, std::vector<std::string>* out) {
  CONNECT_INFO& c = conn(s);
  const std::string_view defaults = c.defaultLibraries.view();
  // In this case the default schema alone is the list and the host is not asked. It is stored
  // without quotes, like the names from the host, because the conditions compare it with stored
  // names.
  if (c.options.libraryView == 2 && (defaults.empty() || defaults.front() != ',')) {
    std::string library(c.defaultSchema.view());
    out->push_back(enclosedInQuotes(library) ? unquoted(library) : library);
    return 0;
  }
  if (uint32_t rc = startCatalogRequest(s, kCatLibraries)) return rc;
  CATALOG_ARG userList;
  userList.text = "*USRLIBL";
  // Asks for the user part of the job's library list by its special value instead of by a name.
  // The parameters go between startCatalogRequest and sendCatalogRequest.
  addCatalogName(s, 0x3801, userList, false);
  addByteParam(s, 0x3816, 0xF0);
  addLongParam(s, 0x381D, byteSwap32(0xC0000000u));
  if (uint32_t rc = sendCatalogRequest(s)) return rc;
  CatalogReply reply;
  // One field is enough here, the library name; schemaDescFromReply reads two because it also
  // reports the text.
  if (reply.read(s.replies[0], 1) != 0) return raiseError(&s.diag, kBrokenReply);
  for (uint32_t row = 0; row < reply.rows(); ++row) {
    // Every quoted name loses its quotes: the views hold names as stored.
    std::u16string name = hostTextToWide(s, reply.text(row, 0));
    if (enclosedInQuotes(name)) name = unquoted(name);
    // The buffer length is given in bytes, hence twice the number of UTF-16 units.
    DUAL_STRING narrow = DUAL_STRING::fromWideBuffer(name.data(), name.size() * 2);
    const char* text = narrow.narrow();
    if (!text) throw std::bad_alloc();
    out->emplace_back(text, static_cast<size_t>(narrow.narrowLength()));
  }
  // The reply is released after the loop, when the names have been copied into the caller's list.
  releaseReply(&s.replies[0]);
  return 0;
}

// --- The catalog-server road ------------------------------------------------------

uint32_t schemaDescROI(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbctable.schemaDescROI", &rc);
  const CONNECT_INFO& c = conn(s);
  if ((rc = startCatalogRequest(s, kCatLibraries)) != 0) return rc;
  CATALOG_ARG which;
  // Views 1 and 2 list the schemas by the pattern "%"; other settings ask for the user library
  // list. The byte sent with the name is 0xF1 for the pattern and 0xF0 for the special value, so
  // the two must change together.
  const bool all = c.options.libraryView == 1 || c.options.libraryView == 2;
  which.text = all ? "%" : "*USRLIBL";
  addCatalogName(s, 0x3801, which, false);
  addByteParam(s, 0x3816, all ? 0xF1 : 0xF0);
  addLongParam(s, 0x381D, byteSwap32(0xC0000000u));
  if ((rc = sendCatalogRequest(s)) != 0) return rc;
  return rc = schemaDescFromReply(s);
}

}  // namespace

// Turns the library reply into rows of catalog, schema and remark. Table name and table type are
// left unset, as a schema list has neither.
uint32_t schemaDescFromReply(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbctable.schemaDescFromReply", &rc);
  CatalogReply reply;
  if (reply.read(s.replies[0], 2) != 0) return rc = raiseError(&s.diag, kBrokenReply);
  CatalogResult result(kTablesColumns);
  const std::u16string catalog = databaseName(s);
  for (uint32_t row = 0; row < reply.rows(); ++row) {
    result.addRow();
    result.setText(1, catalog);
    result.setText(2, catalogHostName(s, reply.text(row, 0)));
    result.setText(5, hostTextToWide(s, reply.text(row, 1)));
  }
  return rc = result.open(s, kResultTables);
}

namespace {

uint32_t tableDescROI(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& table, uint32_t mask,
                      uint16_t selector) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbctable.tableDescROI", &rc);
  const bool comments = conn(s).options.odbcRemarks == 1;
  if ((rc = startCatalogRequest(s, kCatTables)) != 0) return rc;
  // A schema that matches everything is left out of the request, while the table below is sent
  // even when it matches everything; just an empty one is left out. Each name is followed by the
  // byte that says whether it is a pattern.
  if (!schema.empty() && !schema.matchAll()) {
    addCatalogName(s, 0x3801, schema, (schema.flags & kArgEscapedWildcard) != 0);
    addByteParam(s, 0x3816, schema.patternByte());
  }
  if (!table.empty()) {
    addCatalogName(s, 0x3802, table, (table.flags & kArgEscapedWildcard) != 0);
    addByteParam(s, 0x3817, table.patternByte());
  }
  addByteParam(s, 0x382A, 0xF0);
  // The selector comes from tableTypeSelector and carries the type restriction to the host;
  // tableDescFromReply uses the mask for the finer points.
  addShortParam(s, 0x3809, byteSwap16(selector));
  // The mask decides which remark the host returns and the order of the fields. tableDescFromReply
  // reads the same option to find them, so the two values and its field numbers belong together.
  addLongParam(s, 0x3821, byteSwap32(comments ? 0xF0000000u : 0xB4000000u));
  addShortParam(s, 0x382D, byteSwap16(2));
  if ((rc = sendCatalogRequest(s)) != 0) return rc;
  return rc = tableDescFromReply(s, mask);
}

}  // namespace

uint32_t tableDescFromReply(STATEMENT_INFO& s, uint32_t mask) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbctable.tableDescFromReply", &rc);
  const bool comments = conn(s).options.odbcRemarks == 1;
  CatalogReply reply;
  if (reply.read(s.replies[0], 4) != 0) return rc = raiseError(&s.diag, kBrokenReply);
  // With long comments the fields are schema, text, table, type; without them schema, table, type,
  // text. The schema is field 0 in both.
  const size_t tableField = comments ? 2 : 1;
  const size_t typeField = comments ? 3 : 2;
  const size_t textField = comments ? 1 : 3;
  // Rows before this index are skipped. Leading aliases are passed over up to the first other row,
  // so the bound on the row count matters when the reply holds aliases alone.
  uint32_t first = 0;
  // The host lists aliases first where the types asked for take in
  // tables; the table types alone do not want them.
  if (mask == kTypeTable || mask == (kTypeTable | kTypeView) || mask == (kTypeTable | kTypeSystemTable))
    while (first < reply.rows() && kEbcdicToAscii[reply.firstByte(first, typeField)] == 'A') ++first;
  CatalogResult result(kTablesColumns);
  const std::u16string catalog = databaseName(s);
  // An alias is called SYNONYM if the application asked for that word. An unrestricted request is
  // excluded explicitly and gives ALIAS.
  const bool synonyms = (mask & kTypeSynonym) && mask != kTypeNoRestriction;
  for (uint32_t row = first; row < reply.rows(); ++row) {
    result.addRow();
    result.setText(1, catalog);
    result.setText(2, catalogHostName(s, reply.text(row, 0)));
    result.setText(3, catalogHostName(s, reply.text(row, tableField)));
    const char16_t* type = u"TABLE";
    // The type is one EBCDIC letter. L and V are both views, and a letter with no case keeps the
    // preset TABLE.
    switch (kEbcdicToAscii[reply.firstByte(row, typeField)]) {
      case 'A': type = synonyms ? u"SYNONYM" : u"ALIAS"; break;
      case 'L':
      case 'V': type = u"VIEW"; break;
      case 'M': type = u"MATERIALIZED QUERY TABLE"; break;
      default: break;
    }
    result.setText(4, std::u16string_view(type));
    result.setText(5, hostTextToWide(s, reply.text(row, textField)));
  }
  return rc = result.open(s, kResultTables);
}

namespace {

uint32_t typeDesc(STATEMENT_INFO& s) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbctable.typeDesc", &rc);
  CatalogResult result(kTablesColumns);
  // Servers from level 53 on also list the materialized query table, the sixth word.
  const size_t words = s.serverLevelAtLeast(53) ? 6 : 5;
  for (size_t i = 0; i < words; ++i) {
    result.addRow();
    result.setText(4, std::u16string_view(kTableTypeWords[i].wide));
  }
  return rc = result.open(s, kResultTables);
}

// --- The SQL road --------------------------------------------------------------------

uint32_t catalogDescSQL(STATEMENT_INFO& s, bool percent) {
  CatalogSql sql(s);
  // With "%" and a server of level 52 or later, the local catalogs that are available are listed.
  // In the other cases the answer is the current server alone.
  if (percent && s.serverLevelAtLeast(52)) {
    sql << " SELECT   TRIM(CAST(LOCATION AS VARCHAR(128))) AS TABLE_CAT,   CAST (NULL AS VARCHAR(128)) AS "
           "TABLE_SCHEM,   CAST (NULL AS VARCHAR(128)) AS TABLE_NAME,   CAST (NULL AS VARCHAR(128)) AS "
           "TABLE_TYPE,   TRIM(CAST (RDBTEXT AS VARCHAR(254))) AS REMARKS  FROM QSYS2";
    sql.separator() << "SYSCATALOGS  WHERE RDBTYPE = 'LOCAL' AND RDBASPSTAT = 'AVAILABLE' ORDER BY RDBTEXT "
                       " FOR FETCH ONLY WITH NC ";
  } else {
    // Each selected column is the same for every row, so DISTINCT reduces the whole view to one
    // row holding the current server.
    sql << " SELECT DISTINCT   CAST(CURRENT_SERVER AS VARCHAR(128)) AS TABLE_CAT,   CAST (NULL AS VARCHAR(128)) "
           "AS TABLE_SCHEM,   CAST (NULL AS VARCHAR(128)) AS TABLE_NAME,   CAST (NULL AS VARCHAR(128)) AS "
           "TABLE_TYPE,   CAST (NULL AS VARCHAR(254)) AS REMARKS  FROM QSYS2";
    sql.separator() << "SYSTABLES  FOR FETCH ONLY WITH NC ";
  }
  return sql.run(s);
}

uint32_t typeDescSQL(STATEMENT_INFO& s) {
  CatalogSql sql(s);
  // Lists the kinds that actually occur in the view, unlike typeDesc with its fixed words.
  // DISTINCT works on the CASE result, so types P and T give a single TABLE row.
  sql << " SELECT DISTINCT   CAST (NULL AS VARCHAR(128)) AS TABLE_CAT,   CAST (NULL AS VARCHAR(128)) AS "
         "TABLE_SCHEM,   CAST (NULL AS VARCHAR(128))AS TABLE_NAME,   CASE \"TYPE\"  WHEN 'A' THEN 'ALIAS'  WHEN "
         "'L' THEN 'VIEW'   WHEN 'P' THEN 'TABLE'  WHEN 'T' THEN 'TABLE'  WHEN 'V' THEN 'VIEW'   WHEN 'M' THEN "
         "'MATERIALIZED QUERY TABLE'   ELSE 'SYSTEM TABLE'    END AS TABLE_TYPE,   CAST (NULL AS VARCHAR(254)) "
         "REMARKS   FROM QSYS2";
  sql.separator() << "SYSTABLES  ORDER BY TABLE_TYPE  FOR FETCH ONLY WITH NC ";
  return sql.run(s);
}

// " DBNAME IN (...) " or " DBNAME = ... " for the library list; nothing
// for an empty one. Answers whether a condition was written.
bool libraryCondition(CatalogSql& sql, const std::vector<std::string>& libraries, const char* connector) {
  // The caller needs the answer to choose between WHERE and AND for what follows; an empty list
  // writes neither connector nor condition.
  if (libraries.empty()) return false;
  sql << connector;
  if (libraries.size() > 1) {
    sql << " DBNAME IN (";
    sql.literalList(libraries) << ") ";
  } else {
    sql << " DBNAME = ";
    sql.literal(libraries.front()) << " ";
  }
  return true;
}

uint32_t schemaDescSQL(STATEMENT_INFO& s) {
  const CONNECT_INFO& c = conn(s);
  const std::vector<std::string>* libraries = nullptr;
  // View 1 lists the schemas of the whole server, so no library list is fetched and libraries
  // stays null, which drops the condition below.
  if (c.options.libraryView != 1) {
    if (uint32_t rc = retrieveLibraryList(s, &libraries)) return rc;
  }
  CatalogSql sql(s);
  // The schemas are taken from the table view, so one without an entry there does not appear.
  // DISTINCT gives one row for a schema however many tables it has.
  sql << " SELECT DISTINCT   CAST(CURRENT_SERVER AS VARCHAR(128)) AS TABLE_CAT,   DBNAME AS TABLE_SCHEM,   CAST "
         "(NULL AS VARCHAR(128)) AS TABLE_NAME,   CAST (NULL AS VARCHAR(128)) AS TABLE_TYPE,   CAST (NULL AS "
         "VARCHAR(254)) AS REMARKS  FROM QSYS2";
  sql.separator() << "SYSTABLES ";
  if (libraries) libraryCondition(sql, *libraries, "WHERE");
  sql << " ORDER BY 4, 1, 2, 3  FOR FETCH ONLY WITH NC ";
  return sql.run(s);
}

// The selector numbers are those of tableTypeSelector. The texts begin with WHERE, and those that
// use OR are in parentheses, because tableDescSQL appends further conditions with AND; without the
// parentheses the AND would bind to the last alternative alone. System tables are recognised by a
// library name starting with QSYS.
const char* typeCondition(uint16_t selector) {
  switch (selector) {
    case 0x0004: return " WHERE TYPE IN ('P', 'T')  ";
    case 0x0005: return " WHERE TYPE IN ('L', 'V') ";
    case 0x0007: return " WHERE TYPE IN ('P', 'T', 'L', 'V') ";
    case 0x0008: return " WHERE (TYPE IN ('P', 'T') OR DBNAME LIKE 'QSYS%') ";
    case 0x0009: return " WHERE (TYPE IN ('L', 'V') OR DBNAME LIKE 'QSYS%') ";
    case 0x000A: return " WHERE TYPE = 'A' ";
    case 0x000B: return " WHERE TYPE IN ('P', 'T', 'M')  ";
    case 0x000C: return " WHERE TYPE IN ('L', 'V', 'M') ";
    case 0x000D: return " WHERE (TYPE = 'M' OR DBNAME LIKE 'QSYS%') ";
    case 0x000E: return " WHERE TYPE IN ('P', 'T', 'L', 'V', 'M') ";
    case 0x000F: return " WHERE (TYPE IN ('P', 'T', 'M') OR DBNAME LIKE 'QSYS%') ";
    case 0x0010: return " WHERE (TYPE IN ('L', 'V', 'M') OR DBNAME LIKE 'QSYS%') ";
    case 0x0011: return " WHERE TYPE = 'M' ";
    default: return nullptr;  // 0x0001 and 0x0006 (SYSTEM TABLE alone)
  }
}

// --- Names quoted at fetch -------------------------------------------------------------

// Ordinary characters of a host name in EBCDIC: the letters, the digits,
// '$', '#', '@' and '_'.
bool isOrdinaryEbcdic(uint8_t b) {
  // EBCDIC letters lie in three separate runs, A to I, J to R and S to Z, so a single range from
  // 0xC1 to 0xE9 would let other characters through.
  return (b >= 0xC1 && b <= 0xC9) || (b >= 0xD1 && b <= 0xD9) || (b >= 0xE2 && b <= 0xE9) ||
         (b >= 0xF0 && b <= 0xF9) || b == 0x5B || b == 0x7B || b == 0x7C || b == 0x6D;
}

// Unicode CCSIDs, unconverted data and CCSID 0 are excluded because the byte tests of
// delimitEbcdic have no meaning there. Other CCSIDs are taken as EBCDIC.
bool isEbcdicText(uint16_t ccsid) {
  switch (ccsid) {
    case 1200: case 1202: case 13488: case 1208: case 65535: case 0:
      return false;
    default:
      return true;
  }
}

// The EBCDIC name of a VARCHAR field in double quotes (0x7F, its own quotes
// doubled) unless it is empty, ordinary or quoted already.
std::vector<uint8_t> delimitEbcdic(const STATEMENT_INFO& s, const uint8_t* text, size_t n) {
  std::vector<uint8_t> out(text, text + n);
  if (n == 0 || (n >= 2 && text[0] == 0x7F && text[n - 1] == 0x7F)) return out;
  // Below server level 55 a leading underscore (0x6D) calls for quotes, although it is ordinary
  // elsewhere in a name. The empty case has returned above, so the first byte exists.
  bool quote = !s.serverLevelAtLeast(55) && text[0] == 0x6D;
  for (size_t i = 0; i < n && !quote; ++i) quote = !isOrdinaryEbcdic(text[i]);
  if (!quote) return out;
  // For the bytes C1 7F C2, the name A"B, the result is 7F C1 7F 7F C2 7F. The result can be more
  // than twice as long as the input, which is why the caller measures the names before it lays out
  // its buffer.
  out.assign(1, 0x7F);
  for (size_t i = 0; i < n; ++i) {
    out.push_back(text[i]);
    if (text[i] == 0x7F) out.push_back(0x7F);
  }
  out.push_back(0x7F);
  return out;
}

// Re-quotes TABLE_SCHEM and TABLE_NAME of the block just fetched into a
// buffer the block's reply owns, and points their records at it.
uint32_t delimitResultNames(STATEMENT_INFO& s) {
  // Works in two passes: the first builds the new names and finds the widest per column, the
  // second lays them out in one buffer with a fixed stride. The IRD records are not changed until
  // the buffer has been allocated.
  const uint32_t rows = s.fetch.rowsInBlock;
  DESCRIPTOR_COLUMNS& c = s.ird.columns;
  if (rows == 0 || c.count < 3) return 0;
  std::vector<std::vector<uint8_t>> quoted[2];
  // Starting at 1 keeps the described column length above zero when the names in the block are all
  // empty or null.
  uint64_t widths[2] = {1, 1};
  bool apply[2] = {false, false};
  for (int k = 0; k < 2; ++k) {
    const uint32_t column = static_cast<uint32_t>(k + 2);
    const DESCRIPTOR_RECORD& r = *c.at(column);
    // A column that is not VARCHAR, or not EBCDIC, is left as fetched; the other one can still be
    // converted.
    if ((r.hostType & ~1) != 448 || !isEbcdicText(r.ccsid)) continue;
    apply[k] = true;
    for (uint32_t row = 0; row < rows; ++row) {
      // A null name adds an empty entry, so that the position in the list remains the row number.
      std::vector<uint8_t> name;
      if (!blockFieldIsNull(r, row)) {
        const uint8_t* field = blockField(s, r, column, row);
        uint64_t n = readBE16(field);
        // The length prefix is capped at the described length, so the read stays inside the field.
        if (n > r.hostLength) n = r.hostLength;
        name = delimitEbcdic(s, field + 2, static_cast<size_t>(n));
      }
      if (name.size() > widths[k]) widths[k] = name.size();
      quoted[k].push_back(std::move(name));
    }
  }
  if (!apply[0] && !apply[1]) return 0;
  // The schema slots come first and the table slots after them, each with a 2-byte length prefix.
  // Three rows with widths 8 and 12 give half = 3 * 10 = 30 and bytes = 30 + 3 * 14 = 72. A
  // skipped column keeps width 1 and a small unused area.
  const uint64_t half = rows * (widths[0] + 2);
  const uint64_t bytes = half + rows * (widths[1] + 2);
  uint8_t* buffer = new (std::nothrow) uint8_t[bytes]();
  if (!buffer) return raiseError(&s.diag, 30027);
  uint8_t*& slot = s.replies[0].ownedBuffers[0];
  // The names are held in the vectors by now, so the previous buffer can go even if it belonged to
  // an earlier block.
  delete[] slot;
  slot = buffer;
  for (int k = 0; k < 2; ++k) {
    if (!apply[k]) continue;
    uint8_t* at = buffer + (k ? half : 0);
    const uint64_t stride = widths[k] + 2;
    for (uint32_t row = 0; row < rows; ++row) {
      const std::vector<uint8_t>& name = quoted[k][row];
      writeBE16(at + row * stride, static_cast<uint16_t>(name.size()));
      if (!name.empty()) std::memcpy(at + row * stride + 2, name.data(), name.size());
    }
    DESCRIPTOR_RECORD& r = *c.at(static_cast<uint32_t>(k + 2));
    // Address, stride and length have to change together: blockField readers step by the row
    // length and cap names at hostLength, and quoting may have made a name longer than the host
    // described.
    r.dataPtr = at;
    r.rowLength = static_cast<uint32_t>(stride);
    r.hostLength = static_cast<uint32_t>(widths[k]);
  }
  return 0;
}

// Names of the catalog SQL's results are quoted block by block.
void delimitAtFetch(STATEMENT_INFO& s) {
  if (conn(s).options.delimitNames != 1) return;
  // The hook is shared, while the flag belongs to this statement. tables calls this before it runs
  // the SQL, so that the first block can be covered too.
  setDelimitNamesBlockHook(delimitResultNames);
  s.fetch.delimitNamesAtFetch = 1;
}

}  // namespace

// ---------------------------------------------------------------------------
// Shared with the other catalog functions
// ---------------------------------------------------------------------------

uint32_t retrieveLibraryList(STATEMENT_INFO& s, const std::vector<std::string>** libraries) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbctable.retrieveLibraryList", &rc);
  CONNECT_INFO& c = conn(s);
  // Statements of one connection may ask at once: the list is filled once,
  // under the connection's catalog lock, and not changed after.
  std::lock_guard<std::mutex> guard(c.catalogLibraryLock);
  // The flag is set after a successful fill; a failed one leaves it clear and the next caller asks
  // the host again. The pointer handed out stays usable after the lock is released because the
  // list is not filled twice.
  if (!c.catalogLibrariesFilled) {
    std::vector<std::string> found;
    if ((rc = fillLibraryList(s, &found)) != 0) return rc;
    c.catalogLibraries = std::move(found);
    c.catalogLibrariesFilled = 1;
  }
  *libraries = &c.catalogLibraries;
  return rc;
}

// Turns a list such as 'VIEW','SYSTEM TABLE' into a mask. Blanks, apostrophes and commas separate
// words, so quoted and unquoted lists read alike. The comparison is exact, including case, and
// unknown words add no bit; a list without a known word gives 0, which tables takes as no
// restriction.
uint32_t parseTableTypes(std::string_view text) {
  if (text.empty()) return 0;
  if (text == "%") return kTypeAll;
  uint32_t mask = 0;
  auto separator = [](char ch) { return ch == ' ' || ch == '\'' || ch == ','; };
  size_t i = 0;
  while (i < text.size()) {
    while (i < text.size() && separator(text[i])) ++i;
    if (i >= text.size()) break;
    const size_t begin = i;
    auto wordEnd = [&](size_t from) {
      while (from < text.size() && !separator(text[from])) ++from;
      return from;
    };
    size_t end = wordEnd(i);
    // "SYSTEM TABLE" and "MATERIALIZED QUERY TABLE" are one word each.
    for (int joined = 0; joined < 2; ++joined) {
      // Looks past one blank for the start of a following word. After SYSTEM a T joins TABLE.
      // After MATERIALIZED a Q joins QUERY, and the second round then joins TABLE. A comma or
      // apostrophe at the word's end stops the joining.
      const char next = end + 1 < text.size() ? text[end + 1] : 0;
      const bool joins = end < text.size() && text[end] == ' ' &&
                         (joined == 0 ? (next == 'T' || next == 'Q') : next == 'T');
      if (!joins) break;
      end = wordEnd(end + 1);
    }
    const std::string_view word = text.substr(begin, end - begin);
    for (const TableTypeWord& w : kTableTypeWords)
      if (word == w.narrow) mask |= w.bit;
    i = end;
  }
  return mask;
}

// Finds the selector for a type mask. In most rows the second and third masks are the first plus 4
// and plus 16: 1, 5 and 17 share selector 0x0004, so asking for aliases or synonyms beside tables
// does not change it. Zeros are filler and are skipped. A mask in no row, such as 20, becomes
// unrestricted, and the caller's mask is rewritten so that later steps agree with the selector.
uint16_t tableTypeSelector(uint32_t* mask) {
  struct Row {
    uint16_t selector;
    uint32_t masks[3];
  };
  static constexpr Row kRows[] = {
      {0x0004, {1, 5, 17}},   {0x0005, {2, 6, 18}},   {0x0007, {3, 7, 19}},   {0x000A, {4, 16, 0}},
      {0x0006, {8, 12, 24}},  {0x0008, {9, 13, 25}},  {0x0009, {10, 14, 26}}, {0x0011, {32, 0, 0}},
      {0x000B, {33, 37, 49}}, {0x000C, {34, 38, 50}}, {0x000E, {35, 39, 51}}, {0x000D, {40, 44, 56}},
      {0x000F, {41, 45, 57}}, {0x0010, {42, 46, 58}},
  };
  for (const Row& r : kRows)
    for (uint32_t m : r.masks)
      if (m != 0 && m == *mask) return r.selector;
  *mask = kTypeNoRestriction;
  return 0x0001;
}

// Used while a reply is copied. With delimitNames set to 1, names that need quotes get them;
// otherwise quotes the host sent are removed, so the application sees one style.
std::u16string catalogHostName(STATEMENT_INFO& s, std::span<const uint8_t> hostText) {
  std::u16string name = hostTextToWide(s, hostText);
  if (conn(s).options.delimitNames == 1) return delimitName(s, std::move(name));
  return enclosedInQuotes(name) ? unquoted(name) : name;
}

// A name already in quotes is returned as it is, so a second call adds nothing. A quote inside is
// doubled, the reverse of unquoted: A"B becomes "A""B". The rule for a leading underscore below
// server level 55 matches delimitEbcdic.
std::u16string delimitName(const STATEMENT_INFO& s, std::u16string name) {
  if (name.empty() || enclosedInQuotes(name)) return name;
  bool quote = !s.serverLevelAtLeast(55) && name.front() == u'_';
  for (size_t i = 0; i < name.size() && !quote; ++i) quote = !isOrdinaryNameChar(name[i]);
  if (!quote) return name;
  std::u16string quoted(1, u'"');
  for (char16_t c : name) {
    quoted.push_back(c);
    if (c == u'"') quoted.push_back(u'"');
  }
  quoted.push_back(u'"');
  return quoted;
}

uint32_t tableDescSQL(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& table, uint32_t mask,
                      uint16_t selector) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.tableDescSQL", &rc);
  const CONNECT_INFO& c = conn(s);
  const bool allSchemas = schema.matchAll();
  const std::vector<std::string>* libraries = nullptr;
  // The library list is needed when no schema narrows the search and the view setting is not 1. It
  // is fetched before the SQL is begun, so a failure leaves nothing to undo.
  if (allSchemas && c.options.libraryView != 1 && (rc = retrieveLibraryList(s, &libraries)) != 0) return rc;

  CatalogSql sql(s);
  sql << " SELECT DISTINCT   CAST(CURRENT_SERVER AS VARCHAR(128)) AS TABLE_CAT,   DBNAME AS TABLE_SCHEM,   NAME "
         "AS TABLE_NAME,   CASE  ";
  sql << ((mask & kTypeSynonym) ? " WHEN \"TYPE\" = 'A' THEN 'SYNONYM' " : " WHEN \"TYPE\" = 'A' THEN 'ALIAS' ");
  // Order decides here: views and materialized tables are named before the library is looked at,
  // so a view in a QSYS library is still a VIEW. Types T and P outside such libraries are TABLE,
  // and the rest falls to SYSTEM TABLE.
  sql << " WHEN \"TYPE\" = 'M' THEN 'MATERIALIZED QUERY TABLE'  WHEN \"TYPE\" IN ('V', 'L') THEN 'VIEW'   WHEN "
         "(\"TYPE\" IN ('T', 'P') AND DBNAME NOT LIKE 'QSYS%') THEN 'TABLE'  ELSE 'SYSTEM TABLE'   END AS "
         "TABLE_TYPE, ";
  // Long comments are cut to 2000 characters and the short text to 50; the option is the one that
  // selects the remark on the server road.
  sql << (c.options.odbcRemarks == 1 ? "  TRIM(CAST (LONG_COMMENT AS VARCHAR(2000))) AS REMARKS FROM QSYS2"
                                     : "  TRIM(CAST (TABLE_TEXT AS VARCHAR(50))) AS REMARKS FROM QSYS2");
  sql.separator() << "SYSTABLES ";
  bool where = false;
  if (const char* condition = typeCondition(selector)) {
    sql << condition;
    where = true;
  }
  // Each condition opens with WHERE when none came before it.
  if (!allSchemas) {
    sql << (where ? " AND " : " WHERE ");
    sql.nameCondition("DBNAME", schema, 130);
    where = true;
  } else if (libraries && libraryCondition(sql, *libraries, where ? " AND " : " WHERE ")) {
    where = true;
  }
  if (!table.matchAll()) {
    sql << (where ? " AND " : " WHERE ");
    sql.nameCondition("NAME", table, 128);
  }
  // By position: type, catalog, schema, name, which is the order ODBC prescribes for SQLTables.
  sql << " ORDER BY 4, 1, 2, 3  FOR FETCH ONLY WITH NC ";
  return rc = sql.run(s);
}

// ---------------------------------------------------------------------------
// The worker
// ---------------------------------------------------------------------------

uint32_t tables(STATEMENT_INFO& s, const char16_t* catalog, int64_t catalogChars, const char16_t* schemaText,
                int64_t schemaChars, const char16_t* tableText, int64_t tableChars, const char16_t* types,
                int64_t typesChars) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbctable.tables", &rc);
  const CONNECT_INFO& c = conn(s);
  CATALOG_ARG schema, table;
  // Collected over all the arguments and raised once after the last of them, before anything is
  // sent to the host.
  bool tooLong = false;
  if ((rc = prepareCatalogArg(s, kCatFnTables, 2, schemaText, static_cast<uint64_t>(schemaChars), &schema, '\\',
                              &tooLong)) != 0)
    return rc;
  if ((rc = prepareCatalogArg(s, kCatFnTables, 3, tableText, static_cast<uint64_t>(tableChars), &table, '\\',
                              &tooLong)) != 0)
    return rc;
  std::string typeList;
  if (types && typesChars > 0) {
    DUAL_STRING d = DUAL_STRING::fromWideBuffer(types, static_cast<uint64_t>(typesChars) * 2);
    const char* narrow = d.narrow();
    if (!narrow) throw std::bad_alloc();
    typeList.assign(narrow, static_cast<size_t>(d.narrowLength()));
    // The limit of 128 is tested before and after conversion, because the narrow text can be
    // longer than the count of wide characters.
    if (typesChars > 128 || typeList.size() > 128) tooLong = true;
  }
  if (tooLong) return rc = raiseError(&s.diag, kTooLong);

  const bool catalogNull = catalog == nullptr;
  // An empty argument differs from a null one: it must have a pointer, with either length 0 or a
  // terminator as its first character. The special cases below depend on this distinction.
  const bool catalogEmpty = catalog && (catalogChars == 0 || catalog[0] == 0);
  const bool catalogPercent = catalog && catalogChars == 1 && catalog[0] == u'%';
  const bool schemaEmpty = schemaText && (schemaChars == 0 || schemaText[0] == 0);
  const bool tableEmpty = tableText && (tableChars == 0 || tableText[0] == 0);
  // Bit 4 of the catalog options selects the SQL road; when it is clear, the catalog server is
  // asked.
  const bool serverRoad = (c.options.catalogOptions & 4) == 0;

  if (catalogEmpty && tableEmpty && schema.text == "%") {
    if (serverRoad) return rc = schemaDescROI(s);
    // Needed on this road alone, as the server road quotes the names in catalogHostName while it
    // builds the rows.
    delimitAtFetch(s);
    return rc = schemaDescSQL(s);
  }
  if (tableEmpty && schemaEmpty && (catalogPercent || (catalogNull && !s.attributes.metadataId)))
    return rc = catalogDescSQL(s, catalogPercent);
  if (catalogEmpty && tableEmpty && schemaEmpty && typeList == "%") {
    rc = serverRoad ? typeDesc(s) : typeDescSQL(s);
    // typeDescSQL returns the names from its SQL text; this sets the same names for either road.
    odbcDescSetColumnNames(&s.ird, kTablesColumns);
    return rc;
  }

  // An empty schema together with an all-matching table name is refused. It comes after the
  // special cases, which use empty arguments legitimately.
  if (schema.empty() && table.matchAll()) return rc = raiseError(&s.diag, kBadArgument);
  uint32_t mask = kTypeNoRestriction;
  if (!typeList.empty()) {
    while (!typeList.empty() && typeList.back() == ' ') typeList.pop_back();
    mask = parseTableTypes(typeList);
    // Servers below level 53 do not get the materialized type. It is removed before the test for
    // an empty mask, so that test sees what is really left.
    if (!s.serverLevelAtLeast(53)) mask &= ~kTypeMaterializedQueryTable;
    if (mask == 0) mask = kTypeNoRestriction;
  }
  // May replace the mask by the unrestricted one, so it has to come before either road uses the
  // mask.
  const uint16_t selector = tableTypeSelector(&mask);
  // A library list with quoted names is matched on the catalog views.
  if (serverRoad && !(c.quotedLibraryNames && !schemaText && table.matchAll()))
    return rc = tableDescROI(s, schema, table, mask, selector);
  delimitAtFetch(s);
  // The ODBC column names are set after a successful run, when the IRD describes the new result.
  if ((rc = tableDescSQL(s, schema, table, mask, selector)) == 0) odbcDescSetColumnNames(&s.ird, kTablesColumns);
  return rc;
}

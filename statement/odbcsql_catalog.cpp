// Catalog-server requests (module odbcsql): the common request form, the
// columns, statistics, primary-key and special-columns requests, and the
// opening of a catalog result.
#include "statement/odbcsql_catalog.h"

#include "core/bytes.h"
#include "core/trace.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "statement/fetchpos.h"
#include "statement/odbcfetch.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kCatalogReplyParts = 0x8C000000u;  // reply, data format, result data

// The swap turns native values into the big-endian form of the wire, so callers pass native
// numbers and must not swap first. Example: 4 (0x0004) is handed on as 0x0400, which a
// little-endian client holds in memory as the bytes 00 04.
void addU16(STATEMENT_INFO& s, uint16_t codePoint, uint16_t value) { addShortParam(s, codePoint, byteSwap16(value)); }
void addU32(STATEMENT_INFO& s, uint16_t codePoint, uint32_t value) { addLongParam(s, codePoint, byteSwap32(value)); }

// Where a name goes with its pattern byte after it.
void addPatternName(STATEMENT_INFO& s, uint16_t nameCp, uint16_t patternCp, const CATALOG_ARG& arg) {
  // The escape fix is asked for only when an escape stands before a wildcard; a name with a plain
  // '%' or '_' goes without it.
  addCatalogName(s, nameCp, arg, (arg.flags & kArgEscapedWildcard) != 0);
  // The pattern byte follows the LIKE flag alone, not the wildcard flags: 0xF1 with kArgLikeSearch
  // set, otherwise 0xF0, even if the text holds a '%'.
  addByteParam(s, patternCp, arg.patternByte());
}

bool isMatchAllText(const CATALOG_ARG& arg) { return arg.matchAll(); }

}  // namespace

uint32_t startCatalogRequest(STATEMENT_INFO& s, uint16_t requestId) {
  // No area size is passed here, unlike in the LOB write, so long names depend on the item writers
  // growing the buffer.
  return startRequest(s, kServerCatalog, requestId, kCatalogReplyParts);
}

void addCatalogName(STATEMENT_INFO& s, uint16_t codePoint, const CATALOG_ARG& arg, bool fixEscape) {
  // The length goes with the text, so the writer needs no terminator.
  addTextParam(s, codePoint, arg.text.data(), arg.text.size(), fixEscape);
}

uint32_t sendCatalogRequest(STATEMENT_INFO& s) { return sendAndCheckSQLCA(s, &s.replies[0]); }

// ---------------------------------------------------------------------------
// The four requests
// ---------------------------------------------------------------------------

uint32_t buildColumnDesc(STATEMENT_INFO& s, const CATALOG_ARG& library, const CATALOG_ARG& table, uint8_t b,
                         const CATALOG_ARG& column, uint32_t fields, uint16_t value) {
  // Starting the request is the one step whose failure is reported here; the item writers return
  // nothing, and no item is added after a failed start.
  if (uint32_t rc = startCatalogRequest(s, kCatColumns)) return rc;
  // A name that matches everything is left out by its flag, never by its
  // text: an identifier "%" stays a name.
  if (!library.empty() && !isMatchAllText(library)) addPatternName(s, 0x3801, 0x3816, library);
  // Unlike the library, an empty table or column is still sent as an empty name; only the
  // match-all flag leaves it out.
  if (!isMatchAllText(table)) addPatternName(s, 0x3802, 0x3817, table);
  addByteParam(s, 0x382A, b);
  if (!isMatchAllText(column)) addPatternName(s, 0x380C, 0x381B, column);
  // The two level tests are independent and add to the caller's selection. Example: 0x80000000
  // becomes 0x80030000 when both hold, and 0x80010000 when only the host level does.
  if (s.modLevelAtLeast(7)) fields |= 0x00020000u;
  if (s.serverLevelAtLeast(55)) fields |= 0x00010000u;
  addU32(s, 0x3824, fields);
  addU16(s, 0x382E, value);
  return 0;
}

uint32_t columnDescROI(STATEMENT_INFO& s, const CATALOG_ARG& library, const CATALOG_ARG& table, uint8_t b,
                       const CATALOG_ARG& column, uint32_t fields, uint16_t value) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.columnDescROI", &rc);
  if ((rc = buildColumnDesc(s, library, table, b, column, fields, value)) != 0) return rc;
  // The trace scope was given the address of rc, so the result is stored there as well as
  // returned.
  return rc = sendCatalogRequest(s);
}

uint32_t buildStatistics(STATEMENT_INFO& s, const CATALOG_ARG& library, const CATALOG_ARG& table, uint8_t b,
                         uint16_t unique, uint32_t fields) {
  if (uint32_t rc = startCatalogRequest(s, kCatStatistics)) return rc;
  // Names are tested by their text here, not by the match-all flag: a "%" is sent as a name, and
  // no pattern byte goes with it.
  if (!library.empty()) addCatalogName(s, 0x3801, library, false);
  if (!table.empty()) addCatalogName(s, 0x3802, table, false);
  addByteParam(s, 0x382A, b);
  addU16(s, 0x380D, unique);
  addU32(s, 0x3825, fields);
  return 0;
}

uint32_t statisticsROI(STATEMENT_INFO& s, const CATALOG_ARG& library, const CATALOG_ARG& table, uint8_t b,
                       uint16_t unique, uint32_t fields) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.statisticsROI", &rc);
  if ((rc = buildStatistics(s, library, table, b, unique, fields)) != 0) return rc;
  return rc = sendCatalogRequest(s);
}

uint32_t buildPrimaryDesc(STATEMENT_INFO& s, const CATALOG_ARG& library, const CATALOG_ARG& table) {
  if (uint32_t rc = startCatalogRequest(s, kCatPrimaryKeys)) return rc;
  // The names have other code points here than the 0x3801 and 0x3802 of the other three requests,
  // and the numbers depend on the server: 0x3810 is the close option in a request to the SQL
  // server.
  if (!library.empty()) addCatalogName(s, 0x380E, library, false);
  if (!table.empty()) addCatalogName(s, 0x3810, table, false);
  // From host level 44 the selection gains the single bit 0x04000000.
  addU32(s, 0x3827, s.serverLevelAtLeast(44) ? 0xBC000000u : 0xB8000000u);
  addByteParam(s, 0x382A, 0xF0);
  return 0;
}

uint32_t primaryDescROI(STATEMENT_INFO& s, const CATALOG_ARG& library, const CATALOG_ARG& table) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.primaryDescROI", &rc);
  if ((rc = buildPrimaryDesc(s, library, table)) != 0) return rc;
  return rc = sendCatalogRequest(s);
}

uint32_t buildSpecialColumns(STATEMENT_INFO& s, const CATALOG_ARG& library, const CATALOG_ARG& table, uint8_t b,
                             uint8_t nullable, uint32_t fields) {
  if (uint32_t rc = startCatalogRequest(s, kCatSpecialColumns)) return rc;
  if (!library.empty()) addCatalogName(s, 0x3801, library, false);
  if (!table.empty()) addCatalogName(s, 0x3802, table, false);
  addByteParam(s, 0x382A, b);
  addByteParam(s, 0x3814, nullable);
  // The field selection has its own code point in each request: 0x3824 for columns, 0x3825 for
  // statistics and 0x3828 here.
  addU32(s, 0x3828, fields);
  return 0;
}

uint32_t specialColumnsROI(STATEMENT_INFO& s, const CATALOG_ARG& library, const CATALOG_ARG& table, uint8_t b,
                           uint8_t nullable, uint32_t fields) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.specialColumnsROI", &rc);
  if ((rc = buildSpecialColumns(s, library, table, b, nullable, fields)) != 0) return rc;
  return rc = sendCatalogRequest(s);
}

// ---------------------------------------------------------------------------
// Catalog results
// ---------------------------------------------------------------------------

uint32_t setResultFromReply(STATEMENT_INFO& s, uint16_t kind, uint32_t rows) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.setResultFromReply", &rc);
  s.rowCount = rows;
  // The flag goes with the count just stored; OR leaves the other diagnostic flags as they were.
  s.diag.flags |= kDiagRowCountValid;
  s.resultKind = kind;
  // The result is marked as that of a SELECT although no statement text was prepared for it.
  s.statementType = kStmtTypeSelect;
  s.state = kStmtCursorOpen;
  // Both codes are cleared so that those of an earlier request, such as return code 1 for nothing
  // found, do not stay with the result being opened.
  s.lastErrorClass = 0;
  s.lastReturnCode = 0;
  // The whole result is the block just laid out; startFirstBlock resets
  // the fetch position and points the IRD at the rows.
  return rc = startFirstBlock(s);
}

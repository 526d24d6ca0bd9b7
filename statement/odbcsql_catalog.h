// Catalog-server requests (module odbcsql): the common form of a request
// to the host's catalog server (server 0xE006), the columns, statistics,
// primary-key and special-columns requests, and the opening of a catalog
// result that the catalog functions have laid out in the statement's first
// reply holder.
//
// A catalog-server request carries the statement's host id as return and
// fill handle and asks for the reply, its data format and its result data
// (bitmap 0x8C000000); it needs no request parameter block and leaves no
// cursor on the host. The reply lands in replies[0]; class 0 with return
// code 1 means nothing was found.
#pragma once

#include <cstdint>
#include <string>

struct STATEMENT_INFO;

// Flags of a prepared catalog argument.
enum : uint8_t {
  kArgEscapesKept = 0x01,      // escape characters remain: a LIKE needs ESCAPE
  kArgWildcard = 0x02,         // an unescaped '%' or '_'
  kArgEscapedWildcard = 0x04,  // an escape before '%' or '_': the CCSID escape fix applies
  kArgLikeSearch = 0x08,       // matched as a pattern
  kArgMatchAll = 0x10,         // matches every name (an absent pattern, or "%")
};

// One catalog-function argument prepared for the host: the text in the
// client code page (no terminator counted), its flags and the capacity the
// entry point gave it (260 for a schema name, 256 otherwise).
struct CATALOG_ARG {
  uint8_t flags = 0;
  uint64_t capacity = 0;
  std::string text;

  uint64_t length() const { return text.size(); }
  bool empty() const { return text.empty(); }
  bool like() const { return (flags & kArgLikeSearch) != 0; }
  bool matchAll() const { return (flags & kArgMatchAll) != 0; }
  // The pattern indicator of the requests: 0xF1 for a LIKE search.
  uint8_t patternByte() const { return like() ? 0xF1 : 0xF0; }
};

// Starts a catalog-server request of `requestId` in the statement's
// request area. 0 or 30027 (posted).
uint32_t startCatalogRequest(STATEMENT_INFO& statement, uint16_t requestId);
// Writes a name item (the text converted to the job CCSID), with the
// search escape adapted to the job CCSID when `fixEscape`.
void addCatalogName(STATEMENT_INFO& statement, uint16_t codePoint, const CATALOG_ARG& arg, bool fixEscape);
// Sends the request built and checks the reply in replies[0] as any
// statement request's (30176 for a host error).
uint32_t sendCatalogRequest(STATEMENT_INFO& statement);

// The four requests. Values are native; the builders write them
// big-endian. The build halves only write the request.
//
// Columns (0x1807): the library unless empty or match-all, the table and
// the column unless match-all (each with its pattern byte and, with an
// escaped wildcard, the escape fix), 0x382A `b`, the field selection
// `fields` (plus 0x00020000 from modification level 7 and 0x00010000 from
// host level 55) and 0x382E `value`.
uint32_t buildColumnDesc(STATEMENT_INFO& statement, const CATALOG_ARG& library, const CATALOG_ARG& table,
                         uint8_t b, const CATALOG_ARG& column, uint32_t fields, uint16_t value);
uint32_t columnDescROI(STATEMENT_INFO& statement, const CATALOG_ARG& library, const CATALOG_ARG& table, uint8_t b,
                       const CATALOG_ARG& column, uint32_t fields, uint16_t value);
// Statistics (0x1808): each name when not empty, 0x382A `b`, 0x380D
// `unique` (4 all, 1 unique), 0x3825 `fields`.
uint32_t buildStatistics(STATEMENT_INFO& statement, const CATALOG_ARG& library, const CATALOG_ARG& table,
                         uint8_t b, uint16_t unique, uint32_t fields);
uint32_t statisticsROI(STATEMENT_INFO& statement, const CATALOG_ARG& library, const CATALOG_ARG& table, uint8_t b,
                       uint16_t unique, uint32_t fields);
// Primary keys (0x180A): 0x380E library and 0x3810 table when not empty,
// 0x3827 (0xB8000000 below host level 44, else 0xBC000000), 0x382A 0xF0.
uint32_t buildPrimaryDesc(STATEMENT_INFO& statement, const CATALOG_ARG& library, const CATALOG_ARG& table);
uint32_t primaryDescROI(STATEMENT_INFO& statement, const CATALOG_ARG& library, const CATALOG_ARG& table);
// Special columns (0x180B): each name when not empty, 0x382A `b`, 0x3814
// `nullable`, 0x3828 `fields`.
uint32_t buildSpecialColumns(STATEMENT_INFO& statement, const CATALOG_ARG& library, const CATALOG_ARG& table,
                             uint8_t b, uint8_t nullable, uint32_t fields);
uint32_t specialColumnsROI(STATEMENT_INFO& statement, const CATALOG_ARG& library, const CATALOG_ARG& table,
                           uint8_t b, uint8_t nullable, uint32_t fields);

// Opens the result laid out in replies[0] (its data format and result
// data, the IRD built from them): `rows` rows, the row count valid, the
// fetch position reset, the statement a cursor (state 5) of result kind
// `kind` whose block is current. 0 or the number posted.
uint32_t setResultFromReply(STATEMENT_INFO& statement, uint16_t kind, uint32_t rows);

// Statement request builders (module odbcsql): the requests of the SQL
// service (server 0xE004) that prepare, execute and open a statement, keep
// its request parameter block (RPB) and parameter-marker descriptor on the
// host, size the blocks of its result and close its cursor; and the
// classification of their replies into driver messages.
//
// Each builder writes one request into the statement's request area, sends
// it and, for requests with a reply, reads the reply in the statement's
// first reply holder (replies[0]). Every one answers 0 or the number it (or
// the exchange) posted on the statement. The build halves (build...) only
// write the request, for the tests of its bytes.
//
// A request is sized from the items it will write (each item's length and
// the reserve of the text writers); the writers grow the buffer should a
// text convert longer still, so no request is ever written past its area.
#pragma once

#include <cstdint>
#include <string>

#include "host/wire/hostrequest.h"

class BoundedStr;
struct DESCRIPTOR_RECORD;
struct HOST_REPLY;
struct STATEMENT_INFO;

// Code points of statement requests.
enum : uint16_t {
  kCpPackageLibrary = 0x3801,
  kCpPackageName = 0x3804,
  kCpStatementName = 0x3806,
  kCpStatementText = 0x3807,     // u16 length, below host level 54
  kCpUsesPackage = 0x3808,
  kCpOpenAttributes = 0x3809,
  kCpCursorName = 0x380B,
  kCpBlockRows = 0x380C,
  kCpSensitivity = 0x380D,
  kCpCloseOption = 0x3810,
  kCpStatementKind = 0x3812,
  kCpPackageOptions = 0x3813,
  kCpQueryTimeout = 0x3817,
  kCpMarkerDescriptor = 0x381E,
  kCpParameterData = 0x381F,
  kCpCompression = 0x3820,
  kCpMaxRows = 0x3827,
  kCpExtendedColumnInfo = 0x3829,
  kCpLongStatementText = 0x3831,  // u32 length, from host level 54
  kCpBlockInBytes = 0x3833,
  kCpBlockBytes = 0x3834,
};

// Reuse values of the close request.
enum : uint8_t { kCloseFreed = 0xF0, kCloseReuse = 0xF1, kCloseNextResultSet = 0xF2 };

// Offsets of SQLCA fields in its reply item (from the item's length word).
enum : uint32_t {
  kSqlcaErrd2 = 106,  // result sets of a CALL; a scrollable cursor's total
  kSqlcaErrd3 = 110,  // rows affected; the failing row of an array
  kSqlcaErrd4 = 114,
  kSqlcaErrd5 = 118,  // position of a syntax error
  kSqlcaWarn5 = 131,
};

// --- Values the builders compute ---------------------------------------------

// Open attributes (0x3809): 0x80 read-only for a query that is not FOR
// UPDATE on a read-only connection, a FOR READ ONLY query or a read-only
// cursor while the Concurrency option is 0; 0xF0 otherwise.
uint8_t openAttributes(const STATEMENT_INFO& statement);
// Statement kind (0x3812): 2 query, 3 CALL, 6 CONNECT or DISCONNECT, 7
// blocked INSERT, 8 blocked MERGE, 1 any other.
uint16_t statementKind(const STATEMENT_INFO& statement);
// Cursor sensitivity (0x380D) from the cursor attributes and the
// CursorSensitivity option; 0 means the item is not sent. Notes on the
// statement whether a scrollable cursor's sensitivity went.
uint16_t cursorSensitivityValue(STATEMENT_INFO& statement);
// Whether the first block comes with the open (0x180E instead of 0x1804).
bool fetchWithOpen(const STATEMENT_INFO& statement);

// The request area a builder asks for: the heap (this many bytes) when
// the Part estimate goes above 1024 bytes or what the request writes does
// not fit the inline area, else 0 (the inline area).
uint64_t requestAreaFor(uint64_t estimate, uint64_t itemBytes);
// An execute request with n bytes of parameter data: the data stands
// behind the header and its item head, and a heap request asks for n + 96
// bytes.
constexpr uint64_t kExecuteDataOffset = kHeaderBytes + 6;
constexpr uint64_t executeRequestRoom(uint64_t n) { return n + 96; }

// --- Builders --------------------------------------------------------------------

// Prepare and describe (0x1803) of `bytes` of UTF-16 statement text.
uint32_t prepareDescribeRequest(STATEMENT_INFO& statement, const char16_t* text, uint64_t bytes);
uint32_t buildPrepareDescribe(STATEMENT_INFO& statement, const char16_t* text, uint64_t bytes);
// Execute (0x1805) with the parameter data block (none: null), asking for
// the reply parts `extraBits` besides the SQLCA.
uint32_t executeRequest(STATEMENT_INFO& statement, const uint8_t* data, uint64_t bytes, uint32_t extraBits);
uint32_t buildExecute(STATEMENT_INFO& statement, const uint8_t* data, uint64_t bytes, uint32_t extraBits);
// Execute immediate (0x1806; 0x1809 for CONNECT and DISCONNECT).
uint32_t executeImmediateRequest(STATEMENT_INFO& statement, const char16_t* text, uint64_t bytes);
uint32_t buildExecuteImmediate(STATEMENT_INFO& statement, const char16_t* text, uint64_t bytes);
// Open (0x1804, or 0x180E with the first block) with the parameter data
// block (none: null). A first block is handed to the result's first-block
// set-up.
uint32_t odbcOpen(STATEMENT_INFO& statement, const uint8_t* data, uint64_t bytes);
uint32_t buildOpen(STATEMENT_INFO& statement, const uint8_t* data, uint64_t bytes);

// The request parameter block: created (0x1D00) with the statement's names
// and attributes, or changed (0x1D03) with the names given (null: not
// sent); deleted (0x1D02). No reply.
uint32_t createRPB(STATEMENT_INFO& statement);
uint32_t buildCreateRPB(STATEMENT_INFO& statement);
uint32_t changeRPB(STATEMENT_INFO& statement, const BoundedStr* name, const BoundedStr* cursorName);
uint32_t buildChangeRPB(STATEMENT_INFO& statement, const BoundedStr* name, const BoundedStr* cursorName);
uint32_t deleteRPB(STATEMENT_INFO& statement);
// The host's parameter-marker descriptor (0x1E00 with `bytes` of
// descriptor data, 0x1E01 to delete it) and result set (0x1F01). No reply.
uint32_t changeDescriptor(STATEMENT_INFO& statement, const uint8_t* format, uint64_t bytes);
uint32_t buildChangeDescriptor(STATEMENT_INFO& statement, const uint8_t* format, uint64_t bytes);
uint32_t deleteDescriptor(STATEMENT_INFO& statement);
uint32_t deleteORS(STATEMENT_INFO& statement);

// Whether the query timeout must go with the next RPB request: query
// timeouts are in force and the statement's attribute differs from the
// value last sent.
bool queryTimeoutChanged(const STATEMENT_INFO& statement);

// --- Blocking and close ----------------------------------------------------------

// Rows per block of the next block of the result (orientation 0 at open,
// else the fetch's), setting the statement's block rows and bytes (bytes
// 0: the block is sized in rows) and its single-row note. `rowsBound` is
// the rows of the current rowset already filled from the previous block
// while a rowset is being completed across blocks, else 0.
uint32_t rowsPerBlock(STATEMENT_INFO& statement, uint16_t orientation, uint32_t rowsBound = 0);
// The close request (0x180A) with its reuse value; never waits for a reply.
uint32_t closeCursorRequest(STATEMENT_INFO& statement, uint8_t reuse);
uint32_t buildCloseCursor(STATEMENT_INFO& statement, uint8_t reuse);

// --- Parameter status ------------------------------------------------------------

// Fills the IPD's parameter status array of an array execution (APD array
// size above 1): rows before `rows` SQL_PARAM_SUCCESS; when fewer than the
// array, that row `failed` (SQL_PARAM_ERROR) and the rest SQL_PARAM_UNUSED.
void setParamStatus(STATEMENT_INFO& statement, uint32_t rows);
// After a failed array execution: from the failing row of the reply's
// SQLCA (every row SQL_PARAM_ERROR without one); the rows processed then
// count the rows up to the failing one.
void setParamStatusAfterError(STATEMENT_INFO& statement);

// --- LOB write (odbcsql_lob.cpp) ---------------------------------------------------

// Writes `bytes` of the application's value at `source` (C type of `apd`)
// into the host locator of `ipd` at `offset` (characters of a double-byte
// LOB, else bytes), with request 0x1817 into `reply`. *units receives the
// length written in those units, so that the next piece follows it.
// Answers 0, a conversion failure (posted), or 30176.
uint32_t writeLOBData(STATEMENT_INFO& statement, HOST_REPLY* reply, const void* source, uint64_t bytes,
                      uint32_t offset, DESCRIPTOR_RECORD* apd, DESCRIPTOR_RECORD* ipd, uint32_t* units);
// The request alone, for the tests of its bytes; *units as above.
uint32_t buildWriteLob(STATEMENT_INFO& statement, const void* source, uint64_t bytes, uint32_t offset,
                       DESCRIPTOR_RECORD* apd, DESCRIPTOR_RECORD* ipd, uint32_t* units);
// The bytes the converted form of `bytes` of a C type may need in the
// locator's CCSID: the worst growth of the pair, never less than the
// value's own bytes.
uint64_t lobWriteCapacity(int32_t cType, const DESCRIPTOR_RECORD& ipd, uint32_t clientCodePage, uint64_t bytes);

// --- SQL package (odbcsql_package.cpp) ---------------------------------------------

struct CONNECT_INFO;
struct PACKAGE_CACHE;
struct PACKAGE_STATEMENT;

// Creates the connection's SQL package on the host (0x180F), once per
// connection: the created flag is tested before and after taking the
// conversation lock. An existing package (-601) is downloaded when caching
// is on. Other failures follow the package's error action: 0 posts the
// error (30176, or 30129 for -999999) and answers it, 1 posts it as a
// warning, 2 posts nothing; with 1 and 2 the package is off from then on.
uint32_t createPackage(CONNECT_INFO& connection, STATEMENT_INFO& statement);
uint32_t buildCreatePackage(CONNECT_INFO& connection, STATEMENT_INFO& statement);
// The package-information request (0x1815) into `reply`; a reply that
// holds the package becomes the connection's PACKAGE_CACHE. Answers 0 or
// the exchange's failure; the download is not tried again either way.
uint32_t downloadPackage(CONNECT_INFO& connection, STATEMENT_INFO& statement, HOST_REPLY* reply);
uint32_t buildReturnPackage(CONNECT_INFO& connection, STATEMENT_INFO& statement);
// Reads a package-information item (0x380B) of `available` bytes into a
// cache. Texts of CCSID 1200 and 13488 are swapped into native order,
// others converted by `hostToWide` (false: the text cannot be had).
// False, with the reason, when the item does not hold together: the
// statement table past the item, an area outside it.
using HostTextToWide = bool (*)(void* context, const uint8_t* text, uint64_t bytes, std::u16string* out);
bool readPackageInformation(const uint8_t* item, uint64_t available, HostTextToWide hostToWide, void* context,
                            PACKAGE_CACHE* cache, const char** why);
// The entry of the cache whose text is `bytes` of UTF-16 `text`, the later
// of two alike; none when there is no cache or no entry.
const PACKAGE_STATEMENT* findPackageStatement(CONNECT_INFO& connection, STATEMENT_INFO& statement,
                                              const char16_t* text, uint64_t bytes);

// Result sets and fetch (module odbcfetch): LOB values that the host keeps
// behind locators (BLOB 960, CLOB 964, DBCLOB 968 and XML 2452 locators).
// A locator field holds a 4-byte handle and no data; the data is read with
// retrieve-LOB requests (0x1816) into the statement's second reply holder,
// one piece at a time, by SQLGetData, by bound columns during a fetch and
// by the output parameters of a CALL.
//
// Everything a retrieve-LOB reply says is checked before it is used: the
// piece must lie inside its item and be no longer than what was asked for.
#pragma once

#include <cstdint>

#include "statement/stmtinfo.h"

struct CONV_CONTEXT;
struct DESCRIPTOR_RECORD;

// While a host error of a LOB exchange is posted, its SQLCA is the LOB
// reply's.
class LobReplyErrors {
 public:
  explicit LobReplyErrors(STATEMENT_INFO& s) : s_(s) { s_.lobReplyErrors = 1; }
  ~LobReplyErrors() { s_.lobReplyErrors = 0; }
  LobReplyErrors(const LobReplyErrors&) = delete;
  LobReplyErrors& operator=(const LobReplyErrors&) = delete;

 private:
  STATEMENT_INFO& s_;
};

// Bytes of one character of a locator's LOB: 2 for a DBCLOB locator and an
// XML locator in a wide or double-byte form, else 1.
uint32_t lobCharWidth(const DESCRIPTOR_RECORD& record);
// The inline LOB type whose field form (a u32 length, then the data) a
// piece of a locator's value has: BLOB, CLOB, DBCLOB or XML.
uint16_t inlineTypeOfLocator(uint16_t locatorType);

// One piece of a retrieve-LOB reply: the 0x380F item (null when the reply
// has none) and the total of the 0x3810 item.
struct LOB_PIECE {
  const uint8_t* field = nullptr;  // the piece's field form: the u32 length at 0, data from 4
  uint64_t bytes = 0;              // bytes of data in the piece
  uint64_t total = 0;              // the LOB's length in bytes (0x3810 x width)
  bool hasTotal = false;
};
// Reads the piece of a reply's 0x380F item and the total of its 0x3810
// item (either may be null). False when the piece claims more bytes than
// its item holds or more characters than `askedChars`.
bool readLobPiece(const uint8_t* pieceItem, const uint8_t* totalItem, uint32_t width, uint64_t askedChars,
                  LOB_PIECE* out);

// The retrieve-LOB request for `length` characters from character
// `offset` of the locator's value (length 0: the total only), naming
// result column `column` (0 for an output parameter), into replies[1].
// `record` is the locator's implementation record. Answers 0, 30176 (the
// host refused it; posted), or the exchange's failure. The reply's class
// and return code become the statement's last ones; the fetch's end of
// result is not touched.
uint32_t fetchRtvLobData(STATEMENT_INFO& statement, const DESCRIPTOR_RECORD& record, uint32_t locator,
                         uint32_t length, uint32_t offset, uint32_t column);
uint32_t buildRetrieveLob(STATEMENT_INFO& statement, const DESCRIPTOR_RECORD& record, uint32_t locator,
                          uint32_t length, uint32_t offset, uint32_t column);

// SQLGetData of a locator column of the current row (not NULL): the next
// piece of its value into the target. `app` is the record the value
// converts into (its C type resolved, `cType`), `field` the row's locator.
uint32_t getLocatorData(STATEMENT_INFO& statement, DESCRIPTOR_RECORD* ird, uint16_t column, int32_t cType,
                        DESCRIPTOR_RECORD* app, const uint8_t* field, void* target, int64_t bufferLength,
                        int64_t* indicator);

// A bound locator column's value for one rowset row: read from offset 0
// into the element until the value ends or the element is full. Writes the
// length (the whole value's length when it was cut, with the warning
// 30196) and answers 0 or the failure posted.
uint32_t bindLocatorValue(STATEMENT_INFO& statement, CONV_CONTEXT& context, DESCRIPTOR_RECORD* ird,
                          uint32_t column, int32_t cType, DESCRIPTOR_RECORD* app, const uint8_t* field,
                          uint8_t* target, uint64_t elementSize, int64_t* length);

// A whole locator value (a CALL's LOB output) into a buffer of
// `bufferLength` bytes: *returned receives the converted length. Nothing
// is written for an empty value (*returned 0, *empty true).
uint32_t readWholeLocatorValue(STATEMENT_INFO& statement, DESCRIPTOR_RECORD* ipd, uint32_t parameter,
                               uint32_t locator, int32_t cType, DESCRIPTOR_RECORD* app, void* target,
                               uint64_t bufferLength, uint64_t* returned, bool* empty);

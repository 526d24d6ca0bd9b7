// Result sets and fetch (module odbcfetch): the first block of an open
// result, block fetch and rowsets (odbcfetch.cpp), rowset binding
// (odbcfetch_bind.cpp), scrolling and positioned block fetch
// (odbcfetch_scroll.cpp), SQLGetData (odbcfetch_getdata.cpp), and the
// column description, SQLSetPos, SQLMoreResults and SQLRowCount
// (odbcfetch_describe.cpp).
//
// Rows are never copied: the current block stays in the statement's first
// reply holder (replies[0]) and every value is converted straight from it
// into the application's buffers. A FETCH is sent only when the block is
// used up, and never once the host has ended the result.
//
// The workers run under the statement's critical section (the frame holds
// it) and answer 0 or the message number they posted on the statement;
// "no data" is the list's no-data flag with the answer 0.
#pragma once

#include <cstdint>

#include "core/outputs.h"

struct CONV_CONTEXT;
struct DESCRIPTOR_RECORD;
struct HOST_REPLY;
struct STATEMENT_INFO;

// --- What the open does with the fetch position -----------------------------------

// Every open of a cursor (with or without a first block), SQLMoreResults
// and the close of a cursor start the result afresh: no block, no row, no
// rowset, no end of result, the scroll position before the first row.
void resetFetchPosition(STATEMENT_INFO& statement);
// The open's reply in replies[0] brought the first block: the fetch
// position is reset, the IRD pointed at the block's rows, the block hooks
// run, and the reply's end of data noted (class 1 +700 or class 2 700/701:
// the host has closed the cursor; no FETCH and no close request follow).
// Answers 0 or the number posted (30187 for a block unlike its format or
// a reply without one, 30027).
uint32_t startFirstBlock(STATEMENT_INFO& statement);
// Notes the end of data of a block reply (open, forward FETCH, scroll
// FETCH) in the one end-of-result state; a scrollable cursor never takes
// it. Answers whether the reply was an end of data.
bool noteBlockReplyEnd(STATEMENT_INFO& statement, const HOST_REPLY& reply);
// Whether the result needs no further FETCH: a catalog result that comes
// whole in one reply, or the host has ended the result.
bool isEndOfResult(const STATEMENT_INFO& statement);

// --- Block hooks -------------------------------------------------------------------

// What the catalog does to every block of its results, registered from
// catalog/ (statement/ never includes it). Each runs with the block in
// replies[0] and the IRD pointed at it, and answers 0 or the number it
// posted. Unregistered hooks do nothing.
using FetchBlockHook = uint32_t (*)(STATEMENT_INFO& statement);
// The procedure-columns rewrite of every block of a result of kind 9,
// before its rows are counted.
void setProcedureColumnsBlockHook(FetchBlockHook hook);
// The quoting of schema and table names of every block, after its rows
// are counted, while the statement's delimitNamesAtFetch is set.
void setDelimitNamesBlockHook(FetchBlockHook hook);

// --- Workers of the entry points ----------------------------------------------------

// SQLFetch.
uint32_t odbcFetch(STATEMENT_INFO& statement);
// SQLFetchScroll: the rowset at an orientation (1 next, 2 first, 3 last,
// 4 prior, 5 absolute, 6 relative), statuses and rows processed through
// the IRD.
uint32_t fetchScroll(STATEMENT_INFO& statement, uint16_t orientation, int64_t offset);
// SQLExtendedFetch: the same with SQL_ROWSET_SIZE and ODBC 2 row statuses
// into the caller's array (none: null).
uint32_t extendedFetch(STATEMENT_INFO& statement, uint16_t orientation, int64_t offset, uint64_t* rowsFetched,
                       uint16_t* rowStatus);
// SQLGetData of an ordinary column of the current row, in pieces.
uint32_t odbcGetData(STATEMENT_INFO& statement, uint16_t column, int16_t cType, void* target,
                     int64_t bufferLength, int64_t* indicator);
// SQLDescribeColW. `bufferLength` is in characters (0 without a buffer);
// every other output may be null.
uint32_t describeCol(STATEMENT_INFO& statement, uint16_t column, OutputSlot& name, int64_t bufferLength,
                     int16_t* nameLength, int16_t* dataType, uint64_t* columnSize, int16_t* decimalDigits,
                     int16_t* nullable);
// SQLColAttributeW: the IRD field through the character or the numeric
// pointer, as the field identifier says.
uint32_t colAttribute(STATEMENT_INFO& statement, uint16_t column, uint16_t field, void* characterAttribute,
                      int16_t bufferLength, int16_t* stringLength, int64_t* numericAttribute);
// SQLSetPos: positioning on (and refreshing) row 1 of the rowset.
uint32_t setPos(STATEMENT_INFO& statement, uint64_t row, uint16_t operation);
// SQLMoreResults: the next result set of a CALL, or the end of results.
uint32_t moreResults(STATEMENT_INFO& statement);
// SQLRowCount: -1 when the statement's count is not known.
uint32_t odbcRowCount(STATEMENT_INFO& statement, int64_t* count);

// --- The pieces the workers share ------------------------------------------------------

// Makes the next row current, fetching a block when the current one is
// used up; *noData when the result has no more rows.
uint32_t advanceRow(STATEMENT_INFO& statement, bool* noData);
// Sends FETCH (0x180B) for the next block of a forward fetch and makes the
// reply's block current; *noData when the host had no more rows.
uint32_t fetchNextRowBlock(STATEMENT_INFO& statement, bool* noData);
// Position 0, current row 0, the rows of the block in replies[0].
void startRowBlock(STATEMENT_INFO& statement);
// The rows of the rowset being returned.
uint32_t rowsForRowset(const STATEMENT_INFO& statement);
// The call's answer from the row statuses: no data without rows, 30101
// (nothing more posted) when every row failed, with info when any row is
// not a plain success.
uint32_t summarizeRowStatus(STATEMENT_INFO& statement, bool* noData);
// Moves past the rowset just returned.
void advanceRowset(STATEMENT_INFO& statement);
// Binds the rowset into the ARD's buffers from the current block, and
// from further blocks when it spans them.
uint32_t multiFetch(STATEMENT_INFO& statement, int64_t bindOffset);
// Continues a spanning rowset from the block just fetched.
void bindRowsFromNextBlock(STATEMENT_INFO& statement, uint32_t columns, int64_t bindOffset);
// Converts column `column` for the rowset rows firstRow..endRow-1 (block
// rows from the position on).
void getColData(STATEMENT_INFO& statement, CONV_CONTEXT& context, uint32_t column, DESCRIPTOR_RECORD* ard,
                int64_t bindOffset, uint32_t endRow, uint32_t firstRow);
// When the block is used up, fetches the block of the current orientation;
// *noData when there is none.
uint32_t fetchBlockIfNeeded(STATEMENT_INFO& statement, bool* noData);
// Positions the host cursor for the orientation and fetches one block.
// 30176 with class 1 and SQLCODE 100 recorded on the statement means no
// rows there.
uint32_t scrollFetchBlock(STATEMENT_INFO& statement);
// One positioning FETCH (0x180B) of a scrollable cursor: host orientation
// 0x0000 next, 0x0003 last, 0x0004 before the first row, 0x0005 after the
// last, 0x0007 relative and 0x0008 absolute `offset`. 30156 without
// sending for a cursor that is not scrollable; 30176 (nothing posted, the
// class and return code recorded) when the reply carries an error class.
uint32_t scrollFetchRequest(STATEMENT_INFO& statement, uint16_t orientation, int32_t offset);

// The field of column `column` (1-based) in row `row` of the current
// block: from the row's place, or from the offset table of a block of
// variable-length rows.
const uint8_t* blockField(const STATEMENT_INFO& statement, const DESCRIPTOR_RECORD& ird, uint32_t column,
                          uint32_t row);
// Whether that field is NULL.
bool blockFieldIsNull(const DESCRIPTOR_RECORD& ird, uint32_t row);

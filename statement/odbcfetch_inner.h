// What the halves of module odbcfetch share besides its workers: the
// small facts of a result and the steps every fetch takes.
#pragma once

#include <cstdint>

struct DESCRIPTOR_RECORD;
struct HOST_REPLY;
struct STATEMENT_INFO;

// Sets the list's no-data flag and answers 0.
uint32_t answerNoData(STATEMENT_INFO& statement);
// A query, or a CALL that returned result sets, with an open cursor.
bool hasCursor(const STATEMENT_INFO& statement);
// The cursor was opened scrollable.
bool isScrollable(const STATEMENT_INFO& statement);
// Results whose further blocks come from the host: queries, procedures,
// procedure columns.
bool fetchesFurtherBlocks(const STATEMENT_INFO& statement);
// Catalog results that come whole in one reply: statistics, type
// information, special columns.
bool comesWhole(const STATEMENT_INFO& statement);
// Rows of the next rowset: the array size (1 when 0), cut to what
// SQL_ATTR_MAX_ROWS still allows on a forward-only cursor.
uint32_t rowsetLimit(const STATEMENT_INFO& statement, uint32_t arraySize);
bool maxRowsReached(const STATEMENT_INFO& statement);
// The rowset size becomes n, with a status array of n entries all
// SQL_ROW_SUCCESS (kept while n does not grow). 0 or 30027.
uint32_t prepareRowset(STATEMENT_INFO& statement, uint32_t n);
// Releases both reply holders: no block, no current row.
void releaseBlock(STATEMENT_INFO& statement);
// What a call that finds no row there records: class 1, SQLCODE 100.
void recordNoRow(STATEMENT_INFO& statement);
// The statement's last class and return code from a reply.
void recordReplyClass(STATEMENT_INFO& statement, const HOST_REPLY& reply);
// The end of data of a block reply: class 1 +700, class 2 700 or 701.
bool isEndOfDataReply(uint32_t errorClass, int32_t returnCode);
// A block is in replies[0]: the IRD is pointed at it, the block hooks run
// and the rows counted. 0 or the number posted (the block is released on
// a failure).
uint32_t blockArrived(STATEMENT_INFO& statement);
// A block reply without its result data: 30187.
uint32_t missingResultData(STATEMENT_INFO& statement);
// The blocking items of a FETCH (0x3833 and 0x3834, or 0x380C).
uint32_t addBlocking(STATEMENT_INFO& statement, uint16_t orientation);
// The CCSID a fetched value takes in a character C type: 1202 for
// SQL_C_WCHAR, the client's code page for SQL_C_CHAR (1208 for an XML
// column), 0 for the others.
uint16_t fetchApplicationCcsid(const STATEMENT_INFO& statement, const DESCRIPTOR_RECORD& ird, int32_t cType);

// Where a statement stands in its result (FETCH_POSITION): the block of
// rows in the statement's first reply holder and the row reached in it,
// the rowset being returned with its row statuses, the one end-of-result
// state, the scroll position of a scrollable cursor, the blocking the last
// FETCH asked for, and what the data format said of the rows.
//
// The open of a cursor resets it (resetFetchPosition) and hands it its
// first block (startFirstBlock, statement/odbcfetch.h); block fetch,
// scrolling and SQLGetData keep it; SQLMoreResults and the close of the
// cursor reset it again.
#pragma once

#include <cstdint>
#include <memory>

// RESULT_KIND: what made the open result. Queries, procedures and
// procedure columns fetch further blocks from the host; the other catalog
// results come whole with their reply.
enum : uint16_t {
  kResultQuery = 1,
  kResultTables = 2,
  kResultColumns = 3,
  kResultStatistics = 4,
  kResultPrimaryKeys = 5,
  kResultTypeInfo = 6,
  kResultSpecialColumns = 7,
  kResultProcedures = 8,
  kResultProcedureColumns = 9,
  kResultForeignKeys = 10,
  kResultTablePrivilegesEmpty = 11,
  kResultColumnPrivilegesEmpty = 12,
};

// Fetch states.
enum : uint32_t { kFetchRowsMayFollow = 0, kFetchAtEnd = 2 };

// Scroll positions of the host cursor: before the first row, on rows,
// after the last row.
enum : uint16_t { kScrollBefore = 0, kScrollOnRows = 1, kScrollAfter = 2 };

struct FETCH_POSITION {
  // The current block of result data (replies[0]): its rows, the first
  // row not yet returned, and the row SQLGetData reads.
  uint32_t rowsInBlock = 0;
  uint32_t position = 0;
  uint32_t currentRow = 0;
  // The first row of a block that came with the open has not been passed.
  uint8_t freshBlock = 0;
  // A row is current: SQLGetData may read it. Cleared at the open, when
  // the block is released and at the end of data.
  uint8_t rowCurrent = 0;
  // SQLGetData has read from the current row: moving on resets the pieces
  // delivered of every column.
  uint8_t getDataRead = 0;

  // Rows returned since the open (SQL_ATTR_MAX_ROWS counts them).
  uint64_t rowsReturned = 0;
  // The rowset being returned and its row statuses (owned; kept while the
  // rowset does not grow).
  uint32_t rowsetSize = 0;
  uint32_t rowStatusCapacity = 0;
  std::unique_ptr<uint16_t[]> rowStatus;
  // Rows of the current rowset already filled when it spans blocks.
  uint32_t rowsBoundAcross = 0;

  uint32_t fetchState = kFetchRowsMayFollow;
  // The host has ended the result: the last block reply carried class 1
  // +700 or class 2 700/701. No FETCH and no close request follow. Set
  // from every block reply of a forward-only cursor, cleared at the open
  // and at SQLMoreResults; never set for a scrollable cursor.
  uint8_t endOfResult = 0;
  // A host return code the open left (SQLCODE 100 of an empty result),
  // answered by the next SQLFetch.
  int32_t pendingSqlcode = 0;

  // Blocking asked for by the last FETCH (rowsPerBlock sets them): rows,
  // or bytes when not 0, and whether each block must hold one row (FOR
  // UPDATE, lock concurrency).
  uint32_t rowsPerBlock = 0;
  uint32_t blockBytes = 0;
  uint8_t oneRowPerBlock = 0;

  // Scrolling: the cursor was opened scrollable; the orientation and
  // offset of the current call; where the host cursor stands; whether the
  // rowset last returned is the first of the result.
  uint8_t scrollable = 0;
  uint16_t orientation = 0;
  int32_t offset = 0;
  uint16_t scrollPosition = kScrollBefore;
  uint8_t atFirstRowset = 0;

  // Catalog results whose schema and table names are quoted at every
  // block (set by the catalog).
  uint8_t delimitNamesAtFetch = 0;

  // What the data formats said: LOB locator fields in a result row; the
  // marker format has output parameters, or locator parameters.
  uint32_t lobLocatorCount = 0;
  uint8_t hasOutputParameters = 0;
  uint8_t hasLocatorParameters = 0;
};

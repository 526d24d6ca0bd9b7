// The statement handle object (STATEMENT_INFO), the statement form of the
// conversation base, with its attributes, execution state, replies and
// four implicit descriptors; its allocation and release (module
// odbchandle); and the conversion context a statement gives its values.
#pragma once

#include <cstdint>
#include <memory>
#include <string>
#include <vector>

#include "convert/convcontext.h"
#include "core/descinfo.h"
#include "core/objects.h"
#include "core/odbcattr.h"
#include "core/odbcerr.h"
#include "core/strings.h"
#include "host/connectinfo.h"
#include "host/wire/hostreply.h"
#include "host/wire/odbccomm.h"
#include "platform/zelcore_convaux.h"
#include "statement/fetchpos.h"

// A name item as an open sent it (its CCSID, length and converted text),
// with the name and the converters it was made from: the next open with the
// same sends it again without converting.
struct CONVERTED_NAME {
  std::shared_ptr<CcsidConverters> converters;
  uint32_t ccsidWire = 0;
  std::string name;
  std::vector<uint8_t> payload;
};

struct STATEMENT_INFO : odbcComm {
  // *result becomes 30027 when no host statement id was left.
  STATEMENT_INFO(CONNECT_INFO* connection, uint32_t* result);
  ~STATEMENT_INFO() override;

  // What lower floors ask of a statement (the handle and conversation
  // bases' virtuals).
  const char* passwordSource() const override { return connection->passwordSource(); }
  DIAG_OWNER_FIELDS diagFields() const override;
  const uint8_t* lastSqlca() const override {
    return lobReplyErrors ? replies[1].sqlca : replies[0].sqlca;
  }
  bool fetchesAcrossBlocks() const override { return multiBlockFetch != 0; }
  uint32_t removeFromConnection() override;
  void forgetDescriptor(const odbcObject* descriptor) override;
  // Defined with the statement attributes (statement/stmtattr.cpp).
  uint32_t setAttributeFromConnection(int32_t attribute, uint64_t value, int32_t length, ERROR_LIST* list) override;

  CriticalSection section;
  CONNECT_INFO* connection;
  ERROR_LIST diag;
  BoundedString<128> cursorNameSent;
  BoundedString<128> cursorName;
  BoundedString<128> savedCursorName;
  STATEMENT_ATTRIBUTES attributes;

  // Execution state (statement processing owns these fields).
  uint16_t state = kStmtAllocated;
  uint16_t statementType = 0;
  uint16_t resultKind = 0;
  // The PARSER_FLAGS of the statement's text (statement/sqlclassify.h),
  // as prepare found them, and whether the CALL returned result sets.
  uint32_t parserFlags = 0;
  uint8_t callResultSets = 0;
  int64_t rowOperationIndex = -1;
  int32_t piecewiseColumn = -1;
  // The formats in which the host sends this statement's DATE and TIME
  // values: the connection's options, or those the result's data format
  // names.
  uint16_t dateFormat = 5;
  uint16_t dateSeparator = 1;
  uint16_t timeFormat = 0;
  uint16_t timeSeparator = 0;
  // Converters put one message per substituted character here.
  ConversionCollectorOwner conversionCollector;
  uint8_t sensitivitySet = 0;
  uint8_t forUpdate = 0;
  uint8_t readOnlyCursor = 0;  // the query reads FOR FETCH ONLY / FOR READ ONLY: its columns are not updatable
  uint8_t resultFromReply = 0;
  uint32_t rowCount = 0;    // rows of the last execution; 0xFFFFFFFF (-1) when the host gave no count
  // Parameter markers of the text, without the row-count marker of a
  // blocked INSERT or MERGE (the return value of {?=call} included).
  uint32_t markerCount = 0;
  uint8_t requestBlockCreated = 0;      // the host holds the statement's request parameter block
  uint8_t markerDescriptorCreated = 0;  // the host holds its current parameter-marker descriptor
  uint8_t multiBlockFetch = 0;     // a rowset is being fetched from more than one host block
  uint32_t prefetchOverride = 0;   // driver attribute 2118: 0 the PreFetch option, 1 off, 2 on
  uint32_t lastCallRowCount = 0;   // SQLERRD(2) of the last CALL (driver attribute 1014)
  uint32_t lastFailedErrd5 = 0;    // SQLERRD(5) of the last failed execute (driver attribute 2114)
  uint32_t currentRowNumber = 0;   // SQL_ATTR_ROW_NUMBER
  uint32_t afterEnd = 0;           // 2 once the cursor is past the last row
  HOST_REPLY replies[2];  // [0] request replies, [1] LOB data
  // LOBs: replies[1] holds the whole value of the locator lobPrefetchLocator
  // (read when its length was asked); the host error being posted came
  // with a LOB reply.
  uint8_t lobPrefetched = 0;
  uint32_t lobPrefetchLocator = 0;
  uint8_t lobReplyErrors = 0;
  FETCH_POSITION fetch;   // where the statement stands in its result

  // --- Execution: what prepare and execute keep (statement/odbcprep.h,
  // statement/odbcexec.h, statement/odbcsql.h) ---------------------------------
  // Where the text came from and what became of it.
  uint8_t direct = 0;            // SQLExecDirectW
  uint8_t prepared = 0;          // the last prepare succeeded
  uint8_t applicationText = 0;   // SQLPrepareW or SQLExecDirectW, not a catalog function
  uint8_t catalogProcedure = 0;  // a catalog CALL the driver itself issues
  uint32_t remainingCallResultSets = 0;
  uint16_t packageState = 0;   // 0 not eligible, 1 eligible, 2 found in the package
  const PACKAGE_STATEMENT* packageEntry = nullptr;  // the entry found (package state 2)
  uint16_t executionMode = 0;  // 1 described, 2 executed at prepare, 3 opened, 4 executed
  // One row of parameter values in the host's layout, and the data block
  // of the last execution (DS_PARAM_DATA, paramDataSize bytes) in a buffer
  // of paramDataRoom bytes laid out as an execute request
  // (statement/odbcsql.h), which may trade places with the request buffer.
  uint32_t recordLength = 0;
  std::unique_ptr<uint8_t[]> paramData;
  uint64_t paramDataSize = 0;
  uint64_t paramDataRoom = 0;
  uint32_t queryTimeoutSent = 0;  // SQL_ATTR_QUERY_TIMEOUT last given to the host
  // Data at execution: 0 none, 2 collecting, 1 done; the parameter being
  // collected (-1 none).
  uint16_t dataAtExecPhase = 0;
  int16_t dataAtExecParameter = -1;
  uint8_t cursorNameSaved = 0;   // savedCursorName holds the application's name while a CONNECT is in force
  uint32_t failingRowIndex = 0;  // SQLERRD(3) of a blocked INSERT or MERGE that failed
  // Notes of the open: sensitivity went with it, the host opened a FOR
  // UPDATE cursor read-only.
  uint8_t sensitivitySent = 0;
  uint8_t openedReadOnly = 0;

  BoundedString<18> statementName;
  // The cursor and statement names as the last open carried them.
  CONVERTED_NAME openCursorName, openStatementName;

  DESCRIPTOR_INFO* activeArd;
  DESCRIPTOR_INFO* activeApd;
  DESCRIPTOR_INFO* activeIpd;
  DESCRIPTOR_INFO ard;
  DESCRIPTOR_INFO apd;
  DESCRIPTOR_INFO ird;
  DESCRIPTOR_INFO ipd;
};

// Whether a statement's row count is known before the cursor reaches its end.
bool isRowCountKnown(const STATEMENT_INFO& statement);

// Whether the statement is prepared and described on the host before it
// runs, or executed at once when it is prepared: queries, statements with
// markers, INSERT with SELECT, MERGE, an INSERT of an array of rows,
// positioned UPDATE and DELETE, a CALL while a CONNECT is in force, and
// everything that did not come through SQLExecDirectW are prepared.
bool needsHostPrepare(const STATEMENT_INFO& statement);

// A query, or a CALL that returned result sets: its execution leaves a
// cursor open (state 5), a failed data-at-execution sequence leaves it
// prepared with a result (state 3).
bool hasResultSet(const STATEMENT_INFO& statement);
inline uint16_t stateAfterExecution(const STATEMENT_INFO& s) {
  return hasResultSet(s) ? uint16_t{kStmtCursorOpen} : uint16_t{kStmtExecuted};
}
// After a data-at-execution sequence that ended without an execution:
// allocated after SQLExecDirectW, else prepared.
inline uint16_t stateWithoutExecution(const STATEMENT_INFO& s) {
  if (s.direct) return kStmtAllocated;
  return hasResultSet(s) ? uint16_t{kStmtPrepared} : uint16_t{kStmtPreparedNoResult};
}

// Taken at the start of a worker that may fail half-way (prepare,
// execute): the statement's state, kind, result kind, prepared flag, marker
// count and block position are put back when the worker fails, unless the
// call also warned or waits for data.
class StmtStateSaver {
 public:
  StmtStateSaver(STATEMENT_INFO& statement, const uint32_t* result);
  ~StmtStateSaver();
  StmtStateSaver(const StmtStateSaver&) = delete;
  StmtStateSaver& operator=(const StmtStateSaver&) = delete;

 private:
  STATEMENT_INFO& statement_;
  const uint32_t* result_;
  uint16_t state_;
  uint16_t statementType_;
  uint16_t resultKind_;
  uint8_t prepared_;
  uint32_t markerCount_;
};

// The owning statement of an implicit descriptor (null for an explicit one).
inline STATEMENT_INFO* statementOf(const DESCRIPTOR_INFO& descriptor) {
  return static_cast<STATEMENT_INFO*>(descriptor.statement);
}

// The context of a pass over the statement's values: its list, its
// connection's options, attributes and translation library, its own host
// formats, code page and collector. The caller sets the position before
// each value.
CONV_CONTEXT conversionContext(STATEMENT_INFO& statement);

// --- Allocation and release -----------------------------------------------------

// Answers 0 with the new handle value in *out, or 30027 posted on the
// connection (no memory, or no host statement id left). *out is written
// only on success.
uint32_t allocStmt(CONNECT_INFO* connection, uint64_t* out);
// Unlinks the statement from its connection, releases its handle slots
// (its implicit descriptors' first) and drops the reference the list held.
// A statement not in the list is left alone.
uint32_t removeStatement(CONNECT_INFO* connection, STATEMENT_INFO* statement);
// The work of SQLFreeHandle on a statement.
uint32_t freeStmt(STATEMENT_INFO* statement);

// Gives back the handle slots of the statement's four implicit descriptors.
void releaseImplicitDescriptorHandles(STATEMENT_INFO* statement);

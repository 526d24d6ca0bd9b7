// The statement handle object (STATEMENT_INFO), the statement form of the
// conversation base, with its attributes, execution state, replies and
// four implicit descriptors; its allocation and release (module
// odbchandle); and the conversion context a statement gives its values.
#pragma once

#include <cstdint>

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

struct STATEMENT_INFO : odbcComm {
  // *result becomes 30027 when no host statement id was left.
  STATEMENT_INFO(CONNECT_INFO* connection, uint32_t* result);
  ~STATEMENT_INFO() override;

  // What lower floors ask of a statement (the handle and conversation
  // bases' virtuals).
  const char* passwordSource() const override { return connection->passwordSource(); }
  DIAG_OWNER_FIELDS diagFields() const override;
  const uint8_t* lastSqlca() const override { return replies[0].sqlca; }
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
  uint32_t rowCount = 0;
  uint16_t markerCount = 0;
  uint8_t requestBlockCreated = 0;
  uint8_t markerDescriptorCreated = 0;
  uint8_t multiBlockFetch = 0;     // a rowset is being fetched from more than one host block
  uint32_t prefetchOverride = 0;   // driver attribute 2118: 0 the PreFetch option, 1 off, 2 on
  uint32_t lastCallRowCount = 0;   // SQLERRD(2) of the last CALL (driver attribute 1014)
  uint32_t lastFailedErrd5 = 0;    // SQLERRD(5) of the last failed execute (driver attribute 2114)
  uint32_t currentRowNumber = 0;   // SQL_ATTR_ROW_NUMBER
  uint32_t afterEnd = 0;           // 2 once the cursor is past the last row
  HOST_REPLY replies[2];  // [0] request replies, [1] LOB data
  FETCH_POSITION fetch;   // where the statement stands in its result

  BoundedString<18> statementName;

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

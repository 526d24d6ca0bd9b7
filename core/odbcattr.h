// Environment and statement attributes: the workers behind SQLSetEnvAttr
// and SQLGetEnvAttr, and the statement attribute record that every
// statement carries and every connection keeps as the defaults of its new
// statements.
#pragma once

#include <cstdint>

#include "core/outputs.h"

struct ENVIRONMENT_INFO;
struct CONNECT_INFO;
struct STATEMENT_INFO;
struct DESCRIPTOR_INFO;
class BoundedStr;
struct ERROR_LIST;

struct STATEMENT_ATTRIBUTES {
  uint32_t concurrency = 1;  // SQL_ATTR_CONCURRENCY: 1 read only, 2 lock
  uint32_t scrollable = 0;   // SQL_ATTR_CURSOR_SCROLLABLE
  uint32_t sensitivity = 0;  // SQL_ATTR_CURSOR_SENSITIVITY
  uint32_t cursorType = 0;   // SQL_ATTR_CURSOR_TYPE: 0 forward only, 2 dynamic, 3 static
  uint64_t keysetSize = 0;
  uint64_t maxLength = 0;
  uint64_t maxRows = 0;
  uint32_t queryTimeout = 0;
  uint8_t metadataId = 0;
  uint32_t noscan = 0;
  uint32_t rowsetSize = 1;
  uint32_t previousRowsetSize = 0;
  uint32_t rowsPerBlock = 0;  // driver attribute 2459; 0 lets block fetch choose

  // Stores a numeric attribute, clamping where needed (warnings on list).
  uint32_t setAttr(int32_t attribute, uint64_t value, ERROR_LIST* list);
  // Keeps cursor type, concurrency, sensitivity and scrollable consistent
  // with each other. `state` is the statement's state (0 for a
  // connection's defaults). Answers 0, 30022 or 30033 (posted).
  uint32_t setCursorAttr(bool scrollingAllowed, uint16_t state, int32_t attribute, uint32_t value,
                         ERROR_LIST* list);
};

// SQL_ATTR_ODBC_VERSION (200) chooses ODBC 3 or ODBC 2 SQLSTATEs; every
// other environment attribute is accepted and has no effect.
uint32_t attrSetEnvAttr(ENVIRONMENT_INFO* env, int32_t attribute, uint32_t value);
uint32_t getEnvAttr(ENVIRONMENT_INFO* env, int32_t attribute, OutputSlot& out);

// The workers of SQLSetStmtAttrW and SQLGetStmtAttrW. Refusals are posted
// on `list` (the statement's own, or the connection's when a connection
// applies its setting to its statements), a bad PreFetch override on the
// statement's own. The getter answers 0, 30022 or 30058 and sets *length
// to 4 or 8 for the answers that have a length.
uint32_t attrSetStmtAttr(STATEMENT_INFO* statement, int32_t attribute, uint64_t value, int32_t stringLength,
                         ERROR_LIST* list);
uint32_t attrGetStmtAttr(STATEMENT_INFO* statement, int32_t attribute, OutputSlot& out, int32_t bufferLength,
                         int32_t* length);
// 2 for a statement whose result is a host query cursor or a procedure
// result, else 1.
int statementKindClass(const STATEMENT_INFO& statement);

// A text result into an application buffer of *length bytes (in: the
// buffer's size; out: the source's full length in bytes): what fits with
// its terminator, cut on a whole character; 30002 as a warning on `list`
// when it was cut. copyOutWide only reports the length when the slot holds
// no application buffer.
void copyOutWide(OutputSlot& out, const char16_t* source, uint64_t* length, uint64_t sourceBytes, ERROR_LIST* list);
void copyOutNarrow(void* buffer, const char* source, uint64_t* length, uint64_t sourceBytes, ERROR_LIST* list);

// Loads the connection's translation library (an empty name only unloads
// the current one). 30123 (IM009) when it cannot be loaded or lacks an
// entry point; the connection is then left without one.
uint32_t setTranslateLib(CONNECT_INFO* connection, const BoundedStr& name);

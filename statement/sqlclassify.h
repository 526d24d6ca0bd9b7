// The statement classifier: decides from the words of a scanned statement
// what kind of statement it is and sets the flags that prepare and execute
// need. It compares lower-cased word texts only and never looks inside
// quoted text or comments.
#pragma once

#include <cstdint>

struct SQL_PARSER;

// The ODBC dynamic-function codes plus the driver's own.
enum STATEMENT_TYPE : uint32_t {
  kStmtTypeOther = 0,  // also SET other than SET CONNECTION, and unknown first words
  kStmtTypeCall = 7,
  kStmtTypeDelete = 19,
  kStmtTypeDrop = 32,
  kStmtTypeInsert = 50,
  kStmtTypeCreate = 77,
  kStmtTypeUpdate = 82,
  kStmtTypeSelect = 85,  // SELECT, WITH, VALUES
  kStmtTypeConnect = 201,
  kStmtTypeDisconnect = 202,  // DISCONNECT, RELEASE
  kStmtTypeDeclare = 203,
  kStmtTypeReleaseSavepoint = 204,
  kStmtTypeMerge = 205,
};

enum PARSER_FLAGS : uint32_t {
  kParseReadOnly = 1,        // FOR FETCH ONLY / FOR READ ONLY query
  kParseInsertSelect = 2,    // INSERT with a SELECT
  kParseBlockedInsert = 4,   // INSERT ... n ROWS VALUES
  kParsePositioned = 8,      // UPDATE or DELETE ... WHERE CURRENT OF
  kParseReturnValue = 16,    // {?=call}
  kParseForUpdate = 32,      // FOR UPDATE query
  kParseBlockedMerge = 64,   // MERGE ... n ROWS VALUES
};

// Answers the STATEMENT_TYPE; stores a non-zero type in the parser and ORs
// the flags into its PARSER_FLAGS. Lowers the words it examines in place:
// copy the rewritten text out before classifying.
uint32_t classifyStatement(SQL_PARSER& parser);

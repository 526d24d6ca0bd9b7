// Statement attributes (module odbcattr): the workers behind
// SQLSetStmtAttrW and SQLGetStmtAttrW.
#pragma once

#include <cstdint>

#include "core/outputs.h"

struct ERROR_LIST;
struct STATEMENT_INFO;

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

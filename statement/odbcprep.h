// Preparation (module odbcprep): the first half of every statement's road
// to the host (SQLPrepareW, SQLExecDirectW and the SQL text of catalog
// functions): scan, translate and classify the text, give the statement its
// host names and request parameter block, prepare and describe it on the
// host or execute it at once; and the statement set-up around it (cursor
// names, unbinding, parameter resets and descriptions, in odbcprep_cursor.cpp).
//
// The workers run under the statement's critical section and answer 0 or
// the message number they posted on the statement.
#pragma once

#include <cstdint>

struct STATEMENT_INFO;

// SQLExecDirectW of `chars` UTF-16 units: prepare, then execute.
uint32_t execDirect(STATEMENT_INFO& statement, const char16_t* text, uint64_t chars);
// True when no cursor is open (state below 5); else posts 30022 (24000).
bool checkCursorNotOpen(STATEMENT_INFO& statement);
// The common prepare of `bytes` of UTF-16 text.
uint32_t prepare(STATEMENT_INFO& statement, const char16_t* text, uint64_t bytes);
// The host side of a prepare, with the rewritten text.
uint32_t odbcPrepare(STATEMENT_INFO& statement, const char16_t* text, uint64_t bytes);
// Access checks, names and the request parameter block of a prepare;
// *statementId receives the statement's host id.
uint32_t odbcPrePrepare(STATEMENT_INFO& statement, uint16_t* statementId);
// Whether the statement may be looked up in the connection's SQL package.
bool isPackageEligible(const STATEMENT_INFO& statement);

// --- Cursors, names and statement set-up (odbcprep_cursor.cpp) -----------------------

// Closes the statement's cursor with the close request's reuse value
// (odbcsql.h): the request goes only while the host's cursor is open;
// the replies and the fetch position go, and the statement is prepared
// again (state 3) or, when it was not or came through SQLExecDirectW,
// allocated (state 1). A failed request is reported as a warning.
uint32_t closeCursor(STATEMENT_INFO& statement, uint8_t reuse);
// Makes an allocated or prepared statement ready for a catalog request:
// 30022 (24000) posted unless the state is 1 to 4; otherwise the classifier
// flags, the return-value, application-text, prepared and direct marks go,
// the fetch position is reset and both replies are released.
uint32_t resetStmtForRequest(STATEMENT_INFO& statement);
// SQLFreeHandle of a statement: its cursor closed as it goes, the host's
// marker descriptor, result set and request parameter block deleted (no
// replies), then the statement freed.
uint32_t dropStatement(STATEMENT_INFO* statement);

// SQLSetCursorNameW: `chars` UTF-16 units; 30115 when another statement of
// the connection has the name, the warning 30002 when it was cut.
uint32_t setCursorName(STATEMENT_INFO& statement, const char16_t* name, uint64_t chars);
// SQLGetCursorNameW into `capacityBytes` of `buffer` (0: no buffer);
// *length receives the whole name's length in characters. A cut name
// posts the warning 30002.
uint32_t getCursorName(STATEMENT_INFO& statement, char16_t* buffer, uint64_t capacityBytes, int16_t* length);
// SQLFreeStmt SQL_UNBIND and SQL_RESET_PARAMS.
uint32_t unbindColumns(STATEMENT_INFO& statement);
uint32_t resetParams(STATEMENT_INFO& statement);
// SQLDescribeParam of parameter `number`; 30042 (07009) when there is none.
uint32_t describeParam(STATEMENT_INFO& statement, uint16_t number, int16_t* type, uint64_t* size, int16_t* digits,
                       int16_t* nullable);

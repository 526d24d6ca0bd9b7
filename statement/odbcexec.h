// Execution (module odbcexec): SQLExecute and the execute half of
// SQLExecDirectW with their row counts and "no data"; the parameters of an
// execution (validation, the parameter-marker descriptor and the parameter
// data block, in odbcexec_params.cpp); data at execution (odbcexec_dae.cpp);
// and the end of transactions and the cancel of a running statement
// (odbcexec_tran.cpp).
//
// The workers run under the statement's critical section (the frame holds
// it) and answer 0 or the message number they posted on the statement,
// unless their line says otherwise.
#pragma once

#include <cstdint>

struct CONNECT_HOOKS;
struct CONNECT_INFO;
struct DESCRIPTOR_RECORD;
struct ENVIRONMENT_INFO;
struct ERROR_LIST;
struct STATEMENT_INFO;

// --- Execution ------------------------------------------------------------------

// SQLExecute: parameters, data at execution (the need-data flag), the
// execute or open, row counts. 30022 with an open cursor.
uint32_t odbcExecute(STATEMENT_INFO& statement);
// One execution on the host; every way out marks the transaction pending.
uint32_t execute(STATEMENT_INFO& statement);
// The connection's transaction is pending unless autocommit is on.
void markTransactionPending(STATEMENT_INFO& statement);
// CONNECT and DISCONNECT statements switch the connection's CONNECT mode.
void postExecuteByType(STATEMENT_INFO& statement);
// The row count, no-data and CALL rules after an execute or execute
// immediate that succeeded, from the statement's reply.
uint32_t applyRowCount(STATEMENT_INFO& statement);

// --- Output parameters of a CALL (odbcexec_output.cpp) ----------------------------

// Whether the execute reply of a CALL with output parameters holds what
// they need: the SQLCA for a return value, the result data for the
// others. 0, or 30187 with the reply released.
uint32_t checkCallReply(STATEMENT_INFO& statement);
// Moves the return value and the output values of the reply into the
// bound parameter buffers. 0 or the failure posted (30187 for a row unlike
// the parameters).
uint32_t prmOutput(STATEMENT_INFO& statement);

// --- Parameters (odbcexec_params.cpp) ----------------------------------------------

// Every bound parameter and every row of an array: bindings, indicators,
// data at execution (the need-data flag), buffer lengths.
uint32_t validateParameters(STATEMENT_INFO& statement);
// The saved maximum lengths of long varying parameters, before the
// descriptor is built: they decide whether it must be sent again.
void applySavedMaximumLengths(STATEMENT_INFO& statement);
// Writes the field descriptions of the parameters from `fields` (64 bytes
// each), their places and host lengths, and the statement's record length.
// 0 or 30101.
uint32_t buildParamMarkerFormat(STATEMENT_INFO& statement, uint8_t* fields);
// Converts every row of parameter values into the data block: the
// indicators at `indicators`, the rows at `rows`.
uint32_t setParamValues(STATEMENT_INFO& statement, uint8_t* indicators, uint8_t* rows);
// The byte length of a character or binary value from its octet-length
// value or its terminator, bounded by its buffer; false for other C types
// and for a negative length that is not SQL_NTS.
bool setLenBasedOffIndPtr(const DESCRIPTOR_RECORD& apd, uint64_t* length, uint64_t row, const void* source,
                          int64_t bindOffset, uint32_t bindType);
// Sets row 0's OCTET_LENGTH of a parameter; 0 or 30038.
uint32_t setBufLen(DESCRIPTOR_RECORD& apd, ERROR_LIST* list, uint32_t parameter, int64_t bindOffset);
// The element size of a C type in a column-wise array.
int64_t cTypeOctetLength(const DESCRIPTOR_RECORD& ipd, int32_t cType, int64_t apdOctetLength);
// CCSIDs of mixed single- and double-byte host data.
bool isMixedDbcsCcsid(const DESCRIPTOR_RECORD& ipd);
// (record length + 2 x count) x rows + 20: the bytes of a parameter data
// block, in 64 bits.
uint64_t paramDataBlockSize(uint64_t recordLength, uint64_t count, uint64_t rows);
// The parameters that travel: markers without the return value.
uint32_t parameterCount(const STATEMENT_INFO& statement);
// The first parameter that travels (2 after a return value).
uint32_t firstParameter(const STATEMENT_INFO& statement);

// --- Data at execution (odbcexec_dae.cpp) -------------------------------------------

// SQLParamData: the next parameter's token, or the execution.
uint32_t paramData(STATEMENT_INFO& statement, void** token);
// Chooses the next parameter sent at execution; 0 or 30032.
uint32_t nextDataAtExecParam(STATEMENT_INFO& statement, void** token);
// setBufLen for every parameter sent at execution, last to first.
uint32_t setDataAtExecLengths(STATEMENT_INFO& statement);
// SQLPutData: one piece of the current parameter.
uint32_t putData(STATEMENT_INFO& statement, const void* data, int64_t length);
// Writes the bound values of the parameters the host described as LOB
// locators into their locators (0x1817 at offset 0), before the execute
// or open; values streamed with SQLPutData are there already.
uint32_t handlePMLocator(STATEMENT_INFO& statement);
// SQLCancel while the statement waits for data at execution and no other
// call runs: the sequence ends as after a failed final execution.
void endDataAtExecution(STATEMENT_INFO& statement);

// --- Transactions and cancel (odbcexec_tran.cpp) -----------------------------------

// SQLEndTran on a connection (completion 0 commit, else rollback) and on
// an environment (every connection in turn, the first failure ends it).
uint32_t endTranConnection(CONNECT_INFO& connection, uint16_t completion);
uint32_t endTranEnvironment(ENVIRONMENT_INFO& environment, uint16_t completion);
// SQLCancel while another call runs on a statement of `connection`: the
// host is asked, over a second connection of the same user, to end the
// running request. Answers 0, 30058 without posting below host
// modification level 5, or the failure of the second connection or of its
// exchange (nothing is posted on the busy statement).
uint32_t cancelStatement(CONNECT_INFO& connection, const CONNECT_HOOKS& hooks);
// The cancel request (0x1818) naming the busy connection's job, over the
// second connection `helper` (a connection handle value).
uint32_t sendCancelRequest(uint64_t helper, const uint8_t* jobId);

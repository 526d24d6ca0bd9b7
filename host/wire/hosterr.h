// Host errors and communication errors: the records whose text, SQLSTATE
// and native error come from the host or from the core library. They are
// built here, where the reply, the conversation and the converters are,
// and stored through the diagnostics area's postBuiltRecord.
//
// 30176 is the host SQL error or warning of the last reply on a list (its
// last error class and return code): the message text is asked of the host
// over the list's conversation (request 0x1F00), the SQLSTATE comes from a
// map of SQLCODEs, from a statement's SQLCA, or from a rule by error class.
// 30995 is an error that carries a host SQLCA. Return codes of the core
// library are host/wire/commerr.h's.
#pragma once

#include <cstdint>

#include "core/odbcerr.h"

class odbcComm;
struct HOST_REPLY;

constexpr uint32_t kHostError = 30176;
constexpr uint32_t kHostSqlcaError = 30995;

// Posts 30176 (as a warning when `warning`) and answers the record.
ERROR_INFO* postHostError(ERROR_LIST* list, bool warning);
// The error form, answering 30176 for `return raiseHostError(...)`.
uint32_t raiseHostError(ERROR_LIST* list);
inline void postHostWarning(ERROR_LIST* list) { postHostError(list, true); }

// Posts 30995 with the host's SQLCA item (its head included).
ERROR_INFO* postSqlcaError(ERROR_LIST* list, const uint8_t* sqlca, bool warning);

// The checked exchanges: sendAndReceive (host/wire/hostreply.h), then the
// error class test: class 0 answers 0; a positive return code posts the
// warning form of 30176 and answers 0; otherwise 30176 is posted and
// answered.
uint32_t sendAndCheckReply(odbcComm& comm, HOST_REPLY* reply);
// The same for a statement's request, into its first reply, letting the
// SQLCODEs that statement processing handles itself pass without a
// diagnostic.
uint32_t sendAndCheckSQLCA(odbcComm& statement, HOST_REPLY* reply);

// The SQLSTATE of an SQLCODE from the map (ODBC 3 or ODBC 2 states); a
// code the map does not hold gives "01000" when not negative, else
// "HY000" (ODBC 2 "S1000"). Writes five characters and a terminator.
void mapSqlcodeToState(int32_t sqlcode, bool negative, bool odbc3, char* sqlstate);

// Host errors and communication errors: the records whose text, SQLSTATE
// and native error come from the host or from the core library. They are
// built here, where the reply, the conversation and the converters are,
// and stored through the diagnostics area's postBuiltRecord.
//
// 30176 is the host SQL error or warning of the last reply on a list (its
// last error class and return code): the message text is asked of the host
// over the list's conversation (request 0x1F00), the SQLSTATE comes from a
// map of SQLCODEs, from a statement's SQLCA, or from a rule by error class.
// 30995 is an error that carries a host SQLCA. A core-library return code
// (below 30000) becomes a communication error record with the library's
// text of the code.
#pragma once

#include <cstdint>

#include "core/odbcerr.h"

constexpr uint32_t kHostError = 30176;
constexpr uint32_t kHostSqlcaError = 30995;

// Posts 30176 (as a warning when `warning`) and answers the record.
ERROR_INFO* postHostError(ERROR_LIST* list, bool warning);
// The error form, answering 30176 for `return raiseHostError(...)`.
uint32_t raiseHostError(ERROR_LIST* list);
inline void postHostWarning(ERROR_LIST* list) { postHostError(list, true); }

// Posts 30995 with the host's SQLCA item (its head included).
ERROR_INFO* postSqlcaError(ERROR_LIST* list, const uint8_t* sqlca, bool warning);

// Posts a result of the host side: a driver message number (30000 and
// above, kWarning for a warning) as postError posts it, a core-library
// return code as a communication error record.
ERROR_INFO* postCommResult(ERROR_LIST* list, uint32_t number);
// The same, answering the number without the warning bit.
uint32_t raiseCommResult(ERROR_LIST* list, uint32_t number);

// The SQLSTATE of a core-library return code: sign-on (8000-8299) gives
// 28000, a refused connection or a host without a database service 08004,
// every other communication failure 08S01, under ODBC 2 and 3 alike.
const char* commReturnCodeState(uint32_t rc);

// The SQLSTATE of an SQLCODE from the map (ODBC 3 or ODBC 2 states); a
// code the map does not hold gives "01000" when not negative, else
// "HY000" (ODBC 2 "S1000"). Writes five characters and a terminator.
void mapSqlcodeToState(int32_t sqlcode, bool negative, bool odbc3, char* sqlstate);

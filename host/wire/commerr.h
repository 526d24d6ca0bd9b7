// Communication errors: the records of return codes of the core library
// (below 30000, from sign-on and the conversation), with the library's own
// text of the code, stored through the diagnostics area's postBuiltRecord.
// The record names the system's address and, for sign-on refusals, where
// the password came from, never the password.
#pragma once

#include <cstdint>

#include "core/odbcerr.h"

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

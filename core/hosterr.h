// Host errors: records for message 30176 (the host SQL error or warning of
// the last reply) and 30995 (an error that carries a host SQLCA as its
// first insert), whose text, SQLSTATE and native error come from the host:
// the message text is asked of the host over the same conversation
// (request 0x1F00), the SQLSTATE comes from a map of SQLCODEs, from the
// host's SQLCA, or from a rule by error class.
#pragma once

#include <cstdint>

#include "core/odbcerr.h"

// Builds and inserts the record; `text` already holds the driver prefix.
ERROR_INFO* storeHostError(ERROR_LIST* list, ERROR_INFO* record, uint32_t number, MsgInserts inserts,
                           BoundedStr& text);

// The SQLSTATE of an SQLCODE from the map (ODBC 3 or ODBC 2 states); a
// code the map does not hold gives "01000" when not negative, else
// "HY000" (ODBC 2 "S1000"). Writes five characters and a terminator.
void mapSqlcodeToState(int32_t sqlcode, bool negative, bool odbc3, char* sqlstate);
// The SQLSTATE of the statement's last SQLCA; false when it has none.
bool getSqlStateFromSqlca(STATEMENT_INFO& statement, char* sqlstate);

// Host errors: records for message 30176 (the host SQL error or warning of
// the last reply) and 30995 (an error that carries a host SQLCA as its
// first insert), whose text, SQLSTATE and native error come from the host.
#pragma once

#include <cstdint>

#include "core/odbcerr.h"

// Builds and inserts the record; `text` already holds the driver prefix.
ERROR_INFO* storeHostError(ERROR_LIST* list, ERROR_INFO* record, uint32_t number, MsgInserts inserts,
                           BoundedStr& text);

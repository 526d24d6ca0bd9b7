// Descriptors (module odbcdesc): what statement processing does with the
// records of core/descinfo.h.
#pragma once

#include <cstdint>

#include "core/descinfo.h"

struct STATEMENT_INFO;

// Deletes every record with what it owns and leaves the array empty.
void releaseRecords(DESCRIPTOR_INFO* descriptor);

// SQL_ATTR_APP_ROW_DESC, SQL_ATTR_APP_PARAM_DESC and SQL_ATTR_IMP_PARAM_DESC:
// the statement uses the descriptor of that handle (0 or its own implicit
// one: the implicit one again). Only an explicit descriptor of the same
// connection is taken; anything else posts 30070 (HY024).
uint32_t attachDescriptor(STATEMENT_INFO* statement, int32_t attribute, uint64_t descriptorHandle);

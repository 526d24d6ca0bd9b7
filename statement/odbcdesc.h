// Descriptors (module odbcdesc): what statement processing does with the
// records of core/descinfo.h.
#pragma once

#include <cstdint>

#include "core/descinfo.h"

// Deletes every record with what it owns and leaves the array empty.
void releaseRecords(DESCRIPTOR_INFO* descriptor);

// What the escape translator takes from value conversion.
#pragma once

#include <cstdint>

// Turns ODBC timestamp text into the host's form: the target is filled
// with targetLength '0's, the source copied over its start (at most the
// target length; text that opens with "{ts '" gives the value between the
// quotes), a hyphen put at index 10 and periods at 13, 16 and 19, and a NUL
// after the target length. The target holds targetLength + 1 bytes.
void normalizeTimestampText(const char* source, char* target, uint64_t sourceLength, uint64_t targetLength);

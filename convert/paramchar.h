// What the parameter routines of the numeric C types take from those of
// character data.
#pragma once

#include <cstdint>

struct CONV_CONTEXT;

// NUL-terminated number text into a host FLOAT field: a big-endian REAL
// for a target length of 4, a DOUBLE of 8 bytes for any other. Answers 0,
// 30019 (text that is no number) or 30018 (the REAL cannot hold the
// value), posted.
uint32_t charTextToHostFloat(CONV_CONTEXT* context, const char* text, void* target, uint64_t targetLength);

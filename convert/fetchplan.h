// A column's fetch conversion chosen once for many values (the rows of a
// rowset, the pieces of a value): the index maps of the dispatch are read
// once, and the pairs that are a byte swap of a binary integer skip the
// steps around their matrix cell. Every value then converts exactly as
// convertFetchedValue would convert it; with a translation library, and
// for the types the dispatch treats apart, every value takes
// convertFetchedValue itself.
//
// The other short roads of the fetch conversions sit in their routines:
// single-byte host text of ASCII characters (convertCcsidForFetch), a
// packed decimal into SQL_NUMERIC_STRUCT of its own scale, an ISO date of
// EBCDIC digits. Each gives exactly what the general road gives for the
// values it takes.
#pragma once

#include <cstdint>

#include "convert/convdispatch.h"
#include "convert/routines.h"

struct CONV_CONTEXT;
struct DESCRIPTOR_RECORD;

struct FETCH_CONVERSION {
  enum class Road : uint8_t {
    Dispatch,  // convertFetchedValue
    Steps,     // pre-step, width check, matrix cell, post-step
    Swap,      // a big-endian integer of `width` bytes into the same width
  };
  Road road = Road::Dispatch;
  uint8_t width = 0;  // the least field length of a binary number
  CONV_PRE_STEP pre = nullptr;
  CONV_ROUTINE routine = nullptr;
  CONV_POST_STEP post = nullptr;
};

// The conversion of values of host type `hostType` (described by `host`,
// whose scale decides the scaled integer forms) into C type `cType`.
FETCH_CONVERSION chooseFetchConversion(const CONV_CONTEXT* context, int32_t hostType, int32_t cType,
                                       const DESCRIPTOR_RECORD* host);

// One value, as convertFetchedValue(context, hostType, cType, ...) gives it.
uint32_t convertFetchedWith(const FETCH_CONVERSION& conversion, CONV_CONTEXT* context, int32_t hostType,
                            int32_t cType, const void* source, void* target, uint64_t sourceLength,
                            uint64_t targetLength, DESCRIPTOR_RECORD* hostRecord, DESCRIPTOR_RECORD* applicationRecord,
                            uint64_t* returnedLength);

// Whether the short roads are taken (they are unless turned off). Off,
// every value goes the general road; process-wide, so that a test can hold
// the output of each short road to the general one.
void setFetchShortcuts(bool on);
bool fetchShortcutsOn();

// A column's fetch conversion chosen once for many values (the rows of a
// rowset, the pieces of a value): the index maps of the dispatch are read
// once, and the pairs that are a byte swap of a binary integer skip the
// steps around their matrix cell. Every value then converts exactly as
// convertFetchedValue would convert it; with a translation library, and
// for the types the dispatch treats apart, every value takes
// convertFetchedValue itself.
//
// The plans are short roads: off (convert/shortcuts.h), every column
// takes convertFetchedValue.
#pragma once

#include <cstdint>

#include "convert/convdispatch.h"
#include "convert/routines.h"

struct CONV_CONTEXT;
struct DESCRIPTOR_RECORD;

struct FETCH_CONVERSION;

// One value of a column whose road has a whole-value form: true when it
// was converted as convertFetchedWith converts it and no message can come
// of it; false for a value that convertFetchedWith must take (which it
// then takes from the start, whatever this wrote).
using FETCH_WHOLE = bool (*)(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context, const void* source,
                             uint64_t sourceLength, void* target, uint64_t targetLength, DESCRIPTOR_RECORD* host,
                             const DESCRIPTOR_RECORD* app, uint64_t* returnedLength);

struct FETCH_CONVERSION {
  enum class Road : uint8_t {
    Dispatch,  // convertFetchedValue
    Steps,     // pre-step, width check, matrix cell, post-step
    Swap,      // a big-endian integer of `width` bytes into the same width
    Text,      // VARCHAR of single-byte ASCII text into `width`-byte characters
    Fixed,     // a value delivered whole into a C type of `size` bytes
  };
  Road road = Road::Dispatch;
  uint8_t width = 0;  // the least field length of a binary number
  uint8_t size = 0;   // Fixed: the C type's size, its returned length
  CONV_PRE_STEP pre = nullptr;
  CONV_ROUTINE routine = nullptr;
  CONV_POST_STEP post = nullptr;
  const uint8_t* ascii = nullptr;  // Text: the host byte's ASCII character, 0 for none
  FETCH_WHOLE whole = nullptr;     // Swap, Text, and Fixed for the routines with a direct form
};

// The whole-value forms of the Fixed roads that have one, kept with their
// routines: a packed decimal into SQL_NUMERIC_STRUCT (fetchnum.cpp), an
// ISO date and a timestamp of at most 32 characters (fetchdate.cpp).
bool fetchPackedToNumericWhole(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context, const void* source,
                               uint64_t sourceLength, void* target, uint64_t targetLength, DESCRIPTOR_RECORD* host,
                               const DESCRIPTOR_RECORD* app, uint64_t* returnedLength);
bool fetchHostDateToDateWhole(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context, const void* source,
                              uint64_t sourceLength, void* target, uint64_t targetLength, DESCRIPTOR_RECORD* host,
                              const DESCRIPTOR_RECORD* app, uint64_t* returnedLength);
bool fetchHostTimestampToTimestampWhole(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context,
                                        const void* source, uint64_t sourceLength, void* target,
                                        uint64_t targetLength, DESCRIPTOR_RECORD* host, const DESCRIPTOR_RECORD* app,
                                        uint64_t* returnedLength);

// The conversion of values of host type `hostType` (described by `host`,
// whose scale decides the scaled integer forms and whose CCSID and
// converter the text road) into C type `cType` of the application record
// `app` (none: no text road).
FETCH_CONVERSION chooseFetchConversion(const CONV_CONTEXT* context, int32_t hostType, int32_t cType,
                                       DESCRIPTOR_RECORD* host, const DESCRIPTOR_RECORD* app = nullptr);

// One value, as convertFetchedValue(context, hostType, cType, ...) gives it.
uint32_t convertFetchedWith(const FETCH_CONVERSION& conversion, CONV_CONTEXT* context, int32_t hostType,
                            int32_t cType, const void* source, void* target, uint64_t sourceLength,
                            uint64_t targetLength, DESCRIPTOR_RECORD* hostRecord, DESCRIPTOR_RECORD* applicationRecord,
                            uint64_t* returnedLength);

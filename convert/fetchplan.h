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
#include "core/bytes.h"
#include "core/descinfo.h"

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

// The bound rows of a column in a block of fixed rows, for a run of
// whole values (FETCH_RUN).
struct FETCH_RUN_COLUMN {
  const uint8_t* fields = nullptr;  // block row r's field at fields + r * rowLength
  uint64_t rowLength = 0;
  const uint8_t* nulls = nullptr;  // its indicator at nulls + r * nullStride, none: never NULL
  uint64_t nullStride = 0;
  uint8_t* data = nullptr;  // rowset row k's buffer at data + k * dataStride
  uint64_t dataStride = 0;
  uint8_t* indicators = nullptr;  // its indicator and length at + k * lengthStride, either may be none
  uint8_t* lengths = nullptr;
  uint64_t lengthStride = 0;
  uint64_t sourceLength = 0;  // what a conversion may read of a field, and the buffer's length
  uint64_t targetLength = 0;
  DESCRIPTOR_RECORD* host = nullptr;
  const DESCRIPTOR_RECORD* app = nullptr;
};

// Rowset rows k, k+1, ... before `end` (k at block row `blockRow`), each
// through the road's whole-value form as the bound column loop takes it:
// its indicator 0, the value, its length, no bytes returned. Stops at the
// first row that is NULL or whose value the form declines (that row's
// indicator perhaps set to 0), and answers it, or `end`.
using FETCH_RUN = uint32_t (*)(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context,
                               const FETCH_RUN_COLUMN& column, uint32_t k, uint32_t end, uint32_t blockRow);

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
  FETCH_RUN run = nullptr;         // Text, and Fixed where there is a whole-value form
};

// FETCH_RUN over a whole-value form, made where the form is defined so
// that each value's conversion is part of the loop.
template <FETCH_WHOLE whole>
uint32_t runOfWholeValues(const FETCH_CONVERSION& f, const CONV_CONTEXT* context, const FETCH_RUN_COLUMN& c,
                          uint32_t k, uint32_t end, uint32_t blockRow) {
  for (; k < end; ++k, ++blockRow) {
    if (c.nulls && static_cast<int16_t>(readBE16(c.nulls + uint64_t{blockRow} * c.nullStride)) < 0) break;
    if (c.indicators) *reinterpret_cast<int64_t*>(c.indicators + c.lengthStride * k) = 0;
    uint64_t returned = 0;
    c.host->bytesReturned = 0;
    if (!whole(f, context, c.fields + uint64_t{blockRow} * c.rowLength, c.sourceLength, c.data + c.dataStride * k,
               c.targetLength, c.host, c.app, &returned))
      break;
    if (c.lengths) *reinterpret_cast<int64_t*>(c.lengths + c.lengthStride * k) = static_cast<int64_t>(returned);
    c.host->bytesReturned = 0;
  }
  return k;
}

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
// Their runs (runOfWholeValues), made with them.
uint32_t fetchPackedToNumericRun(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context,
                                 const FETCH_RUN_COLUMN& column, uint32_t k, uint32_t end, uint32_t blockRow);
uint32_t fetchHostDateToDateRun(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context,
                                const FETCH_RUN_COLUMN& column, uint32_t k, uint32_t end, uint32_t blockRow);
uint32_t fetchHostTimestampToTimestampRun(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context,
                                          const FETCH_RUN_COLUMN& column, uint32_t k, uint32_t end, uint32_t blockRow);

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

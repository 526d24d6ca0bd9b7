// The conversion dispatch: the two entry points through which every value
// crosses between an application buffer and a field of a host row, with
// the pre- and post-steps around a matrix cell.
//
// An entry point turns the C type and the host type into two small
// indexes, runs the pre-step of one index, the routine of the matrix cell,
// the post-step of the other index, and the connection's translation
// library on the application-side data. The tables are constant; nothing
// here keeps state or takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

#include "convert/paramwriters.h"

struct CONV_CONTEXT;
struct DESCRIPTOR_RECORD;
struct ERROR_LIST;

// The pre- and post-steps (CONV_PRE_STEP, CONV_POST_STEP) are
// convert/paramwriters.h's.

// The two entry points. Answer 0, or the number of the message posted.
//
// convertParameterValue: source is the application's value (sourceLength
// bytes, or SQL_NTS for text), target the start of the host field (its
// data follows a 2- or 4-byte length prefix for varying-length and LOB
// fields), targetLength the field's data length.
//
// convertFetchedValue: source is the host field (starting with its length
// prefix, if it has one) and sourceLength the bytes of data present after
// that prefix; target is the application's buffer of targetLength bytes.
uint32_t convertParameterValue(CONV_CONTEXT* context, int32_t cType, int32_t hostType, const void* source,
                               void* target, uint64_t sourceLength, uint64_t targetLength,
                               DESCRIPTOR_RECORD* applicationRecord, DESCRIPTOR_RECORD* hostRecord,
                               uint64_t* returnedLength);
uint32_t convertFetchedValue(CONV_CONTEXT* context, int32_t hostType, int32_t cType, const void* source,
                             void* target, uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* hostRecord,
                             DESCRIPTOR_RECORD* applicationRecord, uint64_t* returnedLength);

// A parameter's conversion chosen once for an execution (PARAM_CONVERSION,
// convert/paramwriters.h): every value then goes through its writer without
// the index maps. With a translation library every value takes
// convertParameterValue.
PARAM_CONVERSION chooseParamConversion(CONV_CONTEXT* context, int32_t cType, int32_t hostType,
                                       DESCRIPTOR_RECORD* applicationRecord, DESCRIPTOR_RECORD* hostRecord,
                                       uint64_t targetLength);
inline uint32_t convertParameterWith(const PARAM_CONVERSION& conversion, CONV_CONTEXT* context, const void* source,
                                     void* target, uint64_t sourceLength, uint64_t targetLength,
                                     DESCRIPTOR_RECORD* applicationRecord, DESCRIPTOR_RECORD* hostRecord,
                                     uint64_t* returnedLength) {
  return conversion.write(conversion, context, source, target, sourceLength, targetLength, applicationRecord,
                          hostRecord, returnedLength);
}
// Posts a message number on a list and answers it.
uint32_t postConvError(ERROR_LIST* list, uint32_t number);

// The steps, for the tests of the tables.
CONV_PRE_STEP paramPreStep(int32_t cIndex);
CONV_POST_STEP paramPostStep(int32_t hostIndex);
CONV_PRE_STEP fetchPreStep(int32_t hostIndex);
CONV_POST_STEP fetchPostStep(int32_t cIndex);

// DECFLOAT conversion: the routines of the DECFLOAT column of the parameter
// matrix and the DECFLOAT row of the fetch matrix. Each makes one call of
// zelcore's DECFLOAT conversion with the value kinds of its cell, the
// connection's rounding mode and decimal separator, and turns the answer
// into a driver message by the map of its direction.
#pragma once

#include <cstdint>

struct CONV_CONTEXT;

// The value kind of a C type (0 for a type without one).
uint32_t decfloatKindForCType(int32_t cType);

// Post the driver message for a non-zero answer of the conversion and
// answer what the routine answers: the error posted, or 0 after a warning.
uint32_t mapDecfloatParamError(CONV_CONTEXT* context, uint32_t code);
uint32_t mapDecfloatFetchError(CONV_CONTEXT* context, uint32_t code);

// The conversion matrices: one routine for each pair of C type and host
// type, parameters indexed by (C, host), fetch by (host, C). The cells are
// constant lists; a pair without a cell converts nothing.
#pragma once

#include <array>
#include <cstdint>

#include "convert/convtypes.h"
#include "convert/routines.h"

using ParamMatrix = std::array<std::array<CONV_ROUTINE, kConvHostIndexCount>, kConvCIndexCount>;
using FetchMatrix = std::array<std::array<CONV_ROUTINE, kConvCIndexCount>, kConvHostIndexCount>;
// [C index][host index] and [host index][C index]; the dispatch indexes them
// with indexes the index maps gave.
extern const ParamMatrix paramConvMatrix;
extern const FetchMatrix fetchConvMatrix;

// The two routines of cells without a conversion: 30009 (07006) for a pair
// the driver does not convert, 30039 (HY091) for an unknown type.
CONV_ROUTINE_DECL(convertNotSupported);
CONV_ROUTINE_DECL(convertUnknownType);

// The cells, for the tests of the tables.
CONV_ROUTINE paramConvRoutine(int32_t cIndex, int32_t hostIndex);
CONV_ROUTINE fetchConvRoutine(int32_t hostIndex, int32_t cIndex);

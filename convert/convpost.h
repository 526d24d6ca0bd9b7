// Posting from conversion routines, and what they read of their context.
// A routine posts on its context's list, at the place of the value being
// converted; a routine used without a context (the pure routines under
// test, the fuzz targets) only answers and reads the defaults.
#pragma once

#include <cstdint>

#include "convert/convcontext.h"
#include "core/odbcerr.h"

// Posts `number` (with its inserts) when the context has a list and
// answers the number without the warning bit.
template <typename... A>
uint32_t convRaise(CONV_CONTEXT* context, uint32_t number, const A&... inserts) {
  if (context && context->diag) postErrorAt(context->diag, context->position, number, inserts...);
  return number & ~kWarning;
}

// Posts `number` as a warning; the conversion goes on.
template <typename... A>
void convWarn(CONV_CONTEXT* context, uint32_t number, const A&... inserts) {
  convRaise(context, number | kWarning, inserts...);
}

// The column or parameter being converted: the insert of the messages about
// one value (30126, 30160, 30200, 30207, ...).
inline int32_t convNumber(const CONV_CONTEXT* context) { return context ? context->position.column : -1; }

// The context's connection options, or the defaults without them.
const CONNECT_OPTION_BLOCK& convOptions(const CONV_CONTEXT* context);

// The formats in which the host sends the statement's DATE and TIME values.
inline int16_t hostDateFormat(const CONV_CONTEXT* context) {
  return static_cast<int16_t>(context ? context->hostDateFormat : CONV_CONTEXT{}.hostDateFormat);
}
inline int16_t hostTimeFormat(const CONV_CONTEXT* context) {
  return static_cast<int16_t>(context ? context->hostTimeFormat : CONV_CONTEXT{}.hostTimeFormat);
}

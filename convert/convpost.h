// Posting from conversion routines: every conversion helper posts on the
// statement whose value it converts. A helper used without a statement
// (the pure routines under test, the fuzz targets) only answers.
#pragma once

#include <cstdint>

#include "core/objects.h"
#include "core/odbcerr.h"

// Posts `number` (with its inserts) when there is a statement and answers
// the number without the warning bit.
template <typename... A>
uint32_t convRaise(STATEMENT_INFO* statement, uint32_t number, const A&... inserts) {
  if (statement) postError(&statement->diag, number, inserts...);
  return number & ~kWarning;
}

// Posts `number` as a warning; the conversion goes on.
template <typename... A>
void convWarn(STATEMENT_INFO* statement, uint32_t number, const A&... inserts) {
  if (statement) postError(&statement->diag, number | kWarning, inserts...);
}

// The column or parameter being converted: the insert of the messages about
// one value (30126, 30160, 30200, 30207, ...).
inline int32_t convNumber(const STATEMENT_INFO* statement) {
  return statement ? statement->conversionColumn : -1;
}

// The connection's option block, or the defaults when there is no
// statement.
const CONNECT_OPTION_BLOCK& convOptions(const STATEMENT_INFO* statement);

// A translation library for tests: upper-cases ASCII letters on the way to
// the data source and lower-cases them on the way back.
#include <sql.h>

#include <cctype>
#include <cstring>

namespace {
SQLRETURN copyWith(int (*f)(int), SQLPOINTER in, SQLINTEGER inLength, SQLPOINTER out, SQLINTEGER outMax,
                   SQLINTEGER* outLength) {
  SQLINTEGER n = inLength < outMax ? inLength : outMax;
  for (SQLINTEGER i = 0; i < n; ++i)
    static_cast<char*>(out)[i] = static_cast<char>(f(static_cast<unsigned char*>(in)[i]));
  if (outLength) *outLength = n;
  return SQL_SUCCESS;
}
}  // namespace

extern "C" SQLRETURN SQLDriverToDataSource(SQLUINTEGER, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength,
                                           SQLPOINTER out, SQLINTEGER outMax, SQLINTEGER* outLength, SQLCHAR*,
                                           SQLSMALLINT, SQLSMALLINT*) {
  return copyWith(::toupper, in, inLength, out, outMax, outLength);
}

#ifndef ZEL_XLATE_ONE_WAY
extern "C" SQLRETURN SQLDataSourceToDriver(SQLUINTEGER, SQLSMALLINT, SQLPOINTER in, SQLINTEGER inLength,
                                           SQLPOINTER out, SQLINTEGER outMax, SQLINTEGER* outLength, SQLCHAR*,
                                           SQLSMALLINT, SQLSMALLINT*) {
  return copyWith(::tolower, in, inLength, out, outMax, outLength);
}
#endif

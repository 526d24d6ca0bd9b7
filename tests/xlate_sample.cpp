// A translation library for tests: upper-cases ASCII letters on the way to
// the data source and lower-cases them on the way back; its setup entry
// answers ten times the option it is given plus 7.
#include <sql.h>

#include <cctype>
#include <cstring>

namespace {
BOOL copyWith(int (*f)(int), PTR in, SDWORD inLength, PTR out, SDWORD outMax, SDWORD* outLength) {
  SDWORD n = inLength < outMax ? inLength : outMax;
  for (SDWORD i = 0; i < n; ++i)
    static_cast<char*>(out)[i] = static_cast<char>(f(static_cast<unsigned char*>(in)[i]));
  if (outLength) *outLength = n;
  return 1;  // TRUE: translated
}
}  // namespace

extern "C" BOOL SQLDriverToDataSource(UDWORD, SWORD, PTR in, SDWORD inLength, PTR out, SDWORD outMax,
                                      SDWORD* outLength, UCHAR*, SWORD, SWORD*) {
  return copyWith(::toupper, in, inLength, out, outMax, outLength);
}

#ifndef ZEL_XLATE_ONE_WAY
extern "C" BOOL SQLDataSourceToDriver(UDWORD, SWORD, PTR in, SDWORD inLength, PTR out, SDWORD outMax,
                                      SDWORD* outLength, UCHAR*, SWORD, SWORD*) {
  return copyWith(::tolower, in, inLength, out, outMax, outLength);
}
#endif

extern "C" BOOL ConfigTranslator(HWND, DWORD* option) {
  *option = *option * 10 + 7;
  return 1;
}

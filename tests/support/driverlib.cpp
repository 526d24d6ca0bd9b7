/*
 * Loads the driver library for the tests and looks up the exports they share, failing by exception
 * if one is absent. The other functions turn what those exports return into plain strings:
 * firstDiag() fetches one diagnostic record through a loaded DriverLib and passes its UTF-16 text
 * through utf8(), while utf16() converts the other way.
 */
#include "tests/support/driverlib.h"


namespace zeltest {

DriverLib::DriverLib(const char* path) {
  // RTLD_NOW makes an unresolved symbol fail here instead of at its first call; RTLD_LOCAL keeps
  // the driver's symbols from resolving references in libraries loaded later.
  handle_ = dlopen(path, RTLD_NOW | RTLD_LOCAL);
  if (!handle_) throw std::runtime_error(std::string("dlopen failed: ") + dlerror());
  // fn() throws when a name is missing, so a constructed object has no null pointer among these.
  AllocHandle = fn<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLHANDLE*)>("SQLAllocHandle");
  FreeHandle = fn<SQLRETURN(SQLSMALLINT, SQLHANDLE)>("SQLFreeHandle");
  SetEnvAttr = fn<SQLRETURN(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER)>("SQLSetEnvAttr");
  GetEnvAttr = fn<SQLRETURN(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*)>("SQLGetEnvAttr");
  GetDiagRecW = fn<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                             SQLSMALLINT*)>("SQLGetDiagRecW");
  GetDiagFieldW =
      fn<SQLRETURN(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT, SQLSMALLINT*)>(
          "SQLGetDiagFieldW");
}

DriverLib::~DriverLib() {
  // The driver stays loaded until the process ends, as with the Driver
  // Manager: unloading abandons handles by design and tests need not see it.
}

std::string utf8(const SQLWCHAR* text, size_t units) {
  std::string out;
  for (size_t i = 0; i < units; ++i) {
    char32_t c = text[i];
    // A pair becomes one code point: D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600. The
    // ++i consumes the second unit.
    if (c >= 0xD800 && c <= 0xDBFF && i + 1 < units) c = 0x10000 + ((c - 0xD800) << 10) + (text[++i] - 0xDC00);
    if (c < 0x80) {
      out += static_cast<char>(c);
    } else if (c < 0x800) {
      out += static_cast<char>(0xC0 | (c >> 6));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else if (c < 0x10000) {
      out += static_cast<char>(0xE0 | (c >> 12));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    } else {
      out += static_cast<char>(0xF0 | (c >> 18));
      out += static_cast<char>(0x80 | ((c >> 12) & 0x3F));
      out += static_cast<char>(0x80 | ((c >> 6) & 0x3F));
      out += static_cast<char>(0x80 | (c & 0x3F));
    }
  }
  return out;
}

std::u16string utf16(const std::string& text) {
  std::u16string out;
  for (size_t i = 0; i < text.size();) {
    unsigned char c = static_cast<unsigned char>(text[i]);
    char32_t cp;
    size_t n;
    if (c < 0x80) cp = c, n = 1;
    else if ((c & 0xE0) == 0xC0) cp = c & 0x1F, n = 2;
    else if ((c & 0xF0) == 0xE0) cp = c & 0x0F, n = 3;
    else cp = c & 0x07, n = 4;
    // Each continuation byte adds six bits: E2 82 AC gives 0x2, 0x82, then 0x20AC. The size check
    // stops a sequence cut off by the end of the text.
    for (size_t k = 1; k < n && i + k < text.size(); ++k) cp = (cp << 6) | (text[i + k] & 0x3F);
    i += n;
    if (cp >= 0x10000) {
      out += static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      out += static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      out += static_cast<char16_t>(cp);
    }
  }
  return out;
}

Diag firstDiag(const DriverLib& lib, SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec) {
  Diag d;
  SQLWCHAR state[6] = {};
  SQLINTEGER native = 0;
  SQLWCHAR text[1024] = {};
  SQLSMALLINT len = 0;
  d.rc = lib.GetDiagRecW(type, h, rec, state, &native, text, 1024, &len);
  // On any other return code, such as SQL_NO_DATA, the state and text stay empty and only rc tells
  // what happened.
  if (d.rc == SQL_SUCCESS || d.rc == SQL_SUCCESS_WITH_INFO) {
    d.state = utf8(state, 5);
    d.native = native;
    // len is the full length of the message, which can exceed the buffer; at most 1023 units
    // precede the terminator.
    d.text = utf8(text, static_cast<size_t>(len < 1023 ? len : 1023));
  }
  return d;
}

}  // namespace zeltest

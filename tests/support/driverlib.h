// The driver loaded with dlopen, as the Driver Manager loads it, with its
// exports resolved by name.
#pragma once

#include <dlfcn.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <stdexcept>
#include <string>

namespace zeltest {

class DriverLib {
 public:
  explicit DriverLib(const char* path);
  ~DriverLib();
  DriverLib(const DriverLib&) = delete;
  DriverLib& operator=(const DriverLib&) = delete;

  void* symbol(const char* name) const { return dlsym(handle_, name); }
  template <typename F>
  F* fn(const char* name) const {
    void* p = symbol(name);
    if (!p) throw std::runtime_error(std::string("driver does not export ") + name);
    return reinterpret_cast<F*>(p);
  }

  // The exports every test uses.
  SQLRETURN (*AllocHandle)(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
  SQLRETURN (*FreeHandle)(SQLSMALLINT, SQLHANDLE);
  SQLRETURN (*SetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER);
  SQLRETURN (*GetEnvAttr)(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
  SQLRETURN (*GetDiagRecW)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLWCHAR*, SQLINTEGER*, SQLWCHAR*, SQLSMALLINT,
                           SQLSMALLINT*);
  SQLRETURN (*GetDiagFieldW)(SQLSMALLINT, SQLHANDLE, SQLSMALLINT, SQLSMALLINT, SQLPOINTER, SQLSMALLINT,
                             SQLSMALLINT*);

 private:
  void* handle_;
};

// The types of the connect exports, for tests that look them up.
using ConnectFn = SQLRETURN(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT);
using DriverConnectFn = SQLRETURN(SQLHDBC, SQLHWND, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*,
                                  SQLUSMALLINT);
using BrowseConnectFn = SQLRETURN(SQLHDBC, SQLWCHAR*, SQLSMALLINT, SQLWCHAR*, SQLSMALLINT, SQLSMALLINT*);
using DisconnectFn = SQLRETURN(SQLHDBC);

// The first diagnostic of a handle: SQLSTATE, native error and text (UTF-8).
struct Diag {
  std::string state;
  int native = 0;
  std::string text;
  SQLRETURN rc = SQL_NO_DATA;
};
Diag firstDiag(const DriverLib& lib, SQLSMALLINT type, SQLHANDLE h, SQLSMALLINT rec = 1);

std::string utf8(const SQLWCHAR* text, size_t units);
std::u16string utf16(const std::string& text);

}  // namespace zeltest

// The work of the entry points that the driver also calls itself (the
// private second connection of a cancel). The exported names are not
// called from inside the driver: in a process with a Driver Manager those
// names may resolve to the Driver Manager's own functions.
#pragma once

#include <sql.h>
#include <sqlext.h>

struct CONNECT_HOOKS;

namespace odbcapi {

// The one record of the services above the host floor (setup's connect
// prompt, the XA steps) that the connection workers are given.
const CONNECT_HOOKS& connectHooks() noexcept;

SQLRETURN allocHandle(SQLSMALLINT handleType, SQLHANDLE input, SQLHANDLE* output) noexcept;
SQLRETURN freeHandle(SQLSMALLINT handleType, SQLHANDLE handle) noexcept;
SQLRETURN setEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length) noexcept;
SQLRETURN driverConnect(SQLHDBC connection, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                        SQLSMALLINT bufferLength, SQLSMALLINT* outLength, SQLUSMALLINT completion) noexcept;
SQLRETURN disconnect(SQLHDBC connection) noexcept;

}  // namespace odbcapi

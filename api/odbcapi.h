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
const CONNECT_HOOKS& connectHooks();

SQLRETURN allocHandle(SQLSMALLINT handleType, SQLHANDLE input, SQLHANDLE* output);
SQLRETURN freeHandle(SQLSMALLINT handleType, SQLHANDLE handle);
SQLRETURN setEnvAttr(SQLHENV environment, SQLINTEGER attribute, SQLPOINTER value, SQLINTEGER length);
SQLRETURN driverConnect(SQLHDBC connection, SQLHWND window, SQLWCHAR* in, SQLSMALLINT inLength, SQLWCHAR* out,
                        SQLSMALLINT bufferLength, SQLSMALLINT* outLength, SQLUSMALLINT completion);
SQLRETURN disconnect(SQLHDBC connection);

}  // namespace odbcapi

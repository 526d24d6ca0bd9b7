// Commit and rollback of a connection's work: the requests that end a
// unit of work on the host, for SQLEndTran and for the connection
// attributes that end manual-commit mode.
#pragma once

#include <cstdint>

struct CONNECT_INFO;

// The commit (0x1807) and rollback (0x1808) requests, telling the host
// whether cursors stay open across them. 0 or the number posted on the
// connection. They leave the transaction-pending flag to their callers.
uint32_t odbcCommit(CONNECT_INFO& connection);
uint32_t odbcRollback(CONNECT_INFO& connection);

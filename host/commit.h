// Commit of a connection's work, for the connection attributes that end
// manual-commit mode.
#pragma once

#include <cstdint>

struct CONNECT_INFO;

// The commit request (0x1807), telling the host whether cursors stay open
// across it. 0 or the number posted on the connection.
uint32_t odbcCommit(CONNECT_INFO& connection);

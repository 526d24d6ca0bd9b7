// Data source setup (module odbcsetup): ConfigDSN and the connect prompt
// that the connect sequence reaches through CONNECT_HOOKS; both show the
// setup sheet (setup/setupsheet.h) over a setup context
// (setup/setupinfo.h).
//
// Failures of setup go to the ODBC installer's error stack, never to a
// handle's diagnostics; only the connect prompt posts a driver message
// (30183) on its connection.
#pragma once

#include <cstdint>

struct CONNECT_INFO;
struct CONNECT_HOOKS;

// The work of ConfigDSN: TRUE (1) or FALSE (0) after one installer error
// was posted.
int configDsn(uint64_t parentWindow, uint16_t request, const char* driverDescription, const char* attributes);

// ConfigDSN's answer when its work threw: FALSE after error 21 (out of
// memory) or 11.
int configDsnFailed(bool outOfMemory) noexcept;

// Shows the connect prompt for what the connection string left out and
// runs the connect sequence with `hooks`. With no window, or when the
// sheet cannot be shown, it posts 30183 (IM008); a cancel leaves the
// no-data flag (SQL_NO_DATA, no record).
uint32_t driverConnectPrompt(CONNECT_INFO& connection, uint64_t window, const CONNECT_HOOKS& hooks);

// What the connect sequence calls of data source setup (module
// odbcsetup), through CONNECT_HOOKS.
#pragma once

#include <cstdint>

struct CONNECT_INFO;
struct CONNECT_HOOKS;

// The record the setup and connect-prompt sheets work on; its result is 0
// connect and save, 1 connect, 2 cancelled.
struct DSN_SETUP_INFO;

// Shows the connect prompt for what the connection string left out and
// runs the connect sequence with `hooks`. With no window it posts 30183
// (IM008). No dialog exists on this platform.
uint32_t driverConnectPrompt(CONNECT_INFO& connection, uint64_t window, const CONNECT_HOOKS& hooks);

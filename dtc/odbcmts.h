// Distributed transactions (module odbcmts): what is done with a
// connection's distributed-transaction state (mtsinfo, host/connectinfo.h).
// Connection code reaches these through CONNECT_HOOKS, which api/ fills.
// Each answers 0 or the number posted on the connection.
#pragma once

#include <cstdint>

struct CONNECT_INFO;

// Registers the connection's XA resource-manager id with the core library
// when it has one; 0 at once when it has none.
uint32_t activateXA(CONNECT_INFO& connection);
// A new XA timeout (attribute 2140 or 2141) of a registered id.
uint32_t updateXaOpenOptions(CONNECT_INFO& connection, uint32_t rmid, int32_t attribute, uint32_t value);
// Enlists the connection's XA branch in a transaction of the coordinator
// (null: waits for the current one and cleans up).
uint32_t enlistInDTC(CONNECT_INFO& connection, void* transaction);
// Ends the enlistment and forgets the transaction and its mapper.
uint32_t mtsCleanup(CONNECT_INFO& connection);

#include "dtc/odbcmts.h"

#include "core/trace.h"
#include "host/connectinfo.h"

uint32_t mtsCleanup(CONNECT_INFO& connection) {
  mtsinfo& mts = connection.mts;
  mts.enlisted = 0;
  mts.transaction = nullptr;
  mts.mapper = nullptr;
  return 0;
}

// No transaction coordinator is reachable on this platform, so the link
// to it cannot be made and nothing is enlisted.
uint32_t enlistInDTC(CONNECT_INFO& connection, void* txn) {
  TRACE_DETAIL("mts.mtsinfo.enlistInDTC transaction=" << txn);
  if (!txn) return mtsCleanup(connection);
  return raiseError(&connection.diag, 30195, 1);
}

// zelcore offers no XA registration of resource managers, so an id cannot
// be registered: a connection that has one is refused as the registration
// failure is.
uint32_t activateXA(CONNECT_INFO& connection) {
  if (connection.xaRmid == 0) return 0;
  TRACE_DETAIL("Activating XA");
  TRACE_DETAIL("Could not add rmid to our list");
  return raiseError(&connection.diag, 30101);
}

uint32_t updateXaOpenOptions(CONNECT_INFO& connection, uint32_t, int32_t, uint32_t) {
  return raiseError(&connection.diag, 30101);
}

#include "setup/odbcsetup.h"

#include "host/connectinfo.h"

// No connect-prompt sheet can be shown on this platform: a completion
// mode that needs one fails as a prompt without a window does.
uint32_t driverConnectPrompt(CONNECT_INFO& connection, uint64_t, const CONNECT_HOOKS&) {
  return raiseError(&connection.diag, 30183);
}

#include "setup/setupsheet.h"

int showSetupSheet(DSN_SETUP_INFO&, uint64_t) { return -1; }

// The setup property sheet (module odbcsetup): its nine pages over one
// DSN_SETUP_INFO, the page protocol they share, and the helpers that move
// values between controls and the options record.
#pragma once

#include <cstdint>

struct DSN_SETUP_INFO;

// Shows the sheet: positive when it closed after a confirmation, 0 when it
// closed without one, -1 when it could not be shown.
int showSetupSheet(DSN_SETUP_INFO& context, uint64_t parentWindow);

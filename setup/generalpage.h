// The General page of the setup sheet and its sign-on dialog: data source
// name, description, host system, sign-on, prompt and secure-connection
// settings. Its confirmation creates, renames or replaces the data source
// entry, before the other pages write their values.
#pragma once

#include <memory>

#include "setup/setuppage.h"

std::unique_ptr<SetupPage> makeGeneralPage(DSN_SETUP_INFO& context);

// A name the page refuses: empty, blanks only, or holding one of
// "[]{}()?*=!@,;\" (the installer refuses the backslash too).
bool isInvalidDsnName(const char* name);

// The settings a rename carries to the new entry although no page writes
// them (the rows of writeDsnOptions that no page has); exposed for tests.
std::vector<uint16_t> rowsNoPageWrites();

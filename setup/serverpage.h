// The Server page with its details dialog (naming, libraries, database,
// connection type, commit mode, date, time and decimal formats, decimal
// limits) and the Package page (extended dynamic SQL and the default
// package, with the per-application package dialog).
#pragma once

#include <memory>

#include "setup/setuppage.h"

std::unique_ptr<SetupPage> makeServerPage(DSN_SETUP_INFO& context);
std::unique_ptr<SetupPage> makePackagePage(DSN_SETUP_INFO& context);

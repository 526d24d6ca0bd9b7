// The per-application package dialog: one SQL package setting per
// application, the data source's values "Package<application>", listed,
// shown, created and changed.
#pragma once

#include <memory>

#include "setup/setuppage.h"

std::unique_ptr<SetupDialog> makeAppPackageDialog(DSN_SETUP_INFO& context);

// The Performance page with its details dialog, the Language page and the
// Catalog page of the setup sheet.
#pragma once

#include <memory>

#include "setup/setuppage.h"

std::unique_ptr<SetupPage> makePerformancePage(DSN_SETUP_INFO& context);
std::unique_ptr<SetupPage> makeLanguagePage(DSN_SETUP_INFO& context);
std::unique_ptr<SetupPage> makeCatalogPage(DSN_SETUP_INFO& context);

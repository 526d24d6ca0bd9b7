// The Conversions page, the Translation page with its translation-library
// dialog, and the Diagnostic page of the setup sheet.
#pragma once

#include <memory>

#include "setup/setuppage.h"

std::unique_ptr<SetupPage> makeConversionsPage(DSN_SETUP_INFO& context);
std::unique_ptr<SetupPage> makeTranslationPage(DSN_SETUP_INFO& context);
std::unique_ptr<SetupPage> makeDiagnosticPage(DSN_SETUP_INFO& context);

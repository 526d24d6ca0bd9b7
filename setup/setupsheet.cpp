#include "setup/setupsheet.h"

#include <memory>
#include <vector>

#include "core/globals.h"
#include "core/trace.h"
#include "platform/window.h"
#include "platform/zelcore_window.h"
#include "setup/convpages.h"
#include "setup/generalpage.h"
#include "setup/perfpages.h"
#include "setup/serverpage.h"

namespace {

// The pages in sheet order: template id (also the help context), title
// string and maker.
struct PageEntry {
  uint32_t templateId;
  uint32_t titleId;
  std::unique_ptr<SetupPage> (*make)(DSN_SETUP_INFO&);
};
const PageEntry kPages[] = {
    {1010, 302, makeGeneralPage},     {1011, 303, makeServerPage},   {416, 310, makeConversionsPage},
    {1016, 304, makePackagePage},     {1012, 305, makePerformancePage}, {1014, 306, makeLanguagePage},
    {1013, 307, makeCatalogPage},     {1015, 308, makeTranslationPage}, {1019, 309, makeDiagnosticPage},
};

// Pages and dialogs reach the sheet through the toolkit, which shows one
// sheet at a time in a process.
void setupSheetCallback(ui::Sheet& sheet) {
  if (zelcore::isRightToLeft()) sheet.setRightToLeft(true);
  // Every page is created, so each reads its controls and writes its
  // values when the sheet is confirmed; the last one stays selected.
  for (size_t i = 0; i < sizeof kPages / sizeof kPages[0]; ++i) sheet.select(i);
}

}  // namespace

int showSetupSheet(DSN_SETUP_INFO& context, uint64_t parentWindow) {
  int result = 0;
  odbcTraceScope scope("odbcsetup.showSetupSheet", &result);
  std::string caption = dialogString(context.inSetupMode() ? 300 : 301, 128);
  std::vector<std::unique_ptr<SetupPage>> handlers;
  std::vector<ui::Page> pages;
  for (const PageEntry& entry : kPages) {
    handlers.push_back(entry.make(context));
    pages.push_back({formTemplate(dialogModule(), entry.templateId), dialogString(entry.titleId, 64),
                     handlers.back().get()});
  }
  result = windowToolkit().runSheet(pages, caption, parentWindow, setupSheetCallback);
  return result;
}

/*
 * Carries the behaviour common to the setup pages and the helpers between controls and settings.
 * An event goes through command, which marks the form changed and passes it to the page;
 * confirming goes through apply, which stores the controls, then writes the page's rows in setup
 * mode. The tables here are keyed by control and template id, so a new fixed list or page needs
 * its entry.
 */
#include "setup/setuppage.h"

#include <cstdio>

#include "core/globals.h"
#include "platform/window.h"
#include "platform/zelcore_window.h"

namespace {

// The fixed value lists of some combo boxes, as text.
struct ComboList {
  uint32_t comboId;
  std::vector<const char*> values;
};
const ComboList kComboLists[] = {
    {1081, {"1", "2", "4", "8", "16", "32", "64", "128", "256", "512", "1024", "2048", "4096", "8192"}},
    {1034, {"32", "64", "128", "256", "512", "1024", "2048", "4096", "8192", "15360"}},
    {1307, {"(*NOMAX)", "32", "1024", "15360", "2147352578"}},
    {1284, {"31", "63"}},
    {1285, {"0", "31", "63"}},
    {1286, {"0", "1", "2", "3", "4", "5", "6", "7", "8", "9"}},
};

struct PageRows {
  uint32_t templateId;
  std::vector<uint16_t> rows;
};
// The order within an entry is the order of writing, and writing stops at the first refusal.
const PageRows kPageRows[] = {
    {1010, {kRowDescription, kRowSystem, kRowSignon, kRowUid, kRowSsl}},
    {1011,
     {kRowNaming, kRowCommitMode, kRowDefaultLibraries, kRowDatabase, kRowConnectionType, kRowAllowProcCalls,
      kRowDateFormat, kRowDateSeparator, kRowTimeFormat, kRowTimeSeparator, kRowDecimal,
      kRowMaximumDecimalPrecision, kRowMaximumDecimalScale, kRowMinimumDivideScale}},
    {416, {kRowConvertDateTimeToChar, kRowGraphic, kRowDecFloatRoundMode, kRowMapDecimalFloatDescribe}},
    {1016, {kRowExtendedDynamic, kRowDefaultPkgLibrary, kRowDefaultPackage}},
    {1012,
     {kRowLazyClose, kRowPreFetch, kRowAllowDataCompression, kRowConcurrency, kRowExtendedColInfo, kRowQueryTimeout,
      kRowBlockSizeKb, kRowMaxFieldLength, kRowBlockFetch, kRowCursorSensitivity, kRowQueryOptimizeGoal,
      kRowQueryStorageLimit, kRowTrueAutoCommit}},
    {1014, {kRowSortSequence, kRowSortTable, kRowSortWeight, kRowLanguageId}},
    {1013, {kRowLibraryView, kRowOdbcRemarks, kRowSearchPattern, kRowCatalogOptions, kRowDelimitNames}},
    {1015,
     {kRowForceTranslation, kRowTranslationDll, kRowTranslationOption, kRowCcsid, kRowAllowUnsupportedChar,
      kRowUnicodeSql, kRowHexParserOpt}},
    {1019, {kRowTrace, kRowQaqqiniLibrary, kRowSqDiagCode}},
};

// Tests the event's bit in the page's mask: with kChangeOnAll (7), a selection change gives 7 & 2
// and counts.
bool counts(uint8_t events, ui::Event event) {
  switch (event) {
    case ui::Event::Click: return events & kChangeOnClick;
    case ui::Event::SelectionChange: return events & kChangeOnSelection;
    case ui::Event::EditChange: return events & kChangeOnEdit;
  }
  return false;
}

}  // namespace

std::string dialogString(uint32_t id, size_t capacity) {
  // Each character takes at most 4 bytes of UTF-8.
  std::vector<char> text(capacity * 4 + 1);
  // With the default capacity of 127 the buffer has 509 bytes; the returned length decides how
  // much of it becomes the string.
  size_t n = zelcore::loadResourceString(dialogModule(), id, text.data(), text.size());
  return std::string(text.data(), n);
}

const std::vector<uint16_t>& pageRows(uint32_t templateId) {
  // SetupPage keeps the returned reference as rows_, so the empty list must be static as well.
  static const std::vector<uint16_t> kNone;
  for (const PageRows& page : kPageRows)
    if (page.templateId == templateId) return page.rows;
  return kNone;
}

// The page's own reaction runs for every event, including those its mask does not count as a
// change.
void SetupPage::command(ui::Form& form, uint32_t id, ui::Event event) {
  if (counts(changeEvents_, event)) form.markChanged();
  onCommand(form, id, event);
}

// Outside setup mode the values reach only the options record. The answer is true even after a
// refused write, which is reported through writeFailed; writeMore is then skipped.
bool SetupPage::apply(ui::Form& form) {
  store(form);
  if (context_.inSetupMode() && writeRows()) writeMore();
  return true;
}

void SetupPage::cancel(ui::Form&) { context_.result = kSetupCancelled; }

void SetupPage::help(ui::Form&, uint32_t id) {
  if (id == 0) zelcore::openHelp(kSetupHelpFile, templateId_);
  else showSetupHelp(id);
}

// Rows written before the refusal stay written; nothing is rolled back.
bool SetupPage::writeRows() {
  for (uint16_t row : rows_) {
    if (!writeSetupOption(options(), row)) {
      context_.writeFailed = true;
      return false;
    }
  }
  return true;
}

void SetupDialog::help(ui::Form&, uint32_t id) {
  if (id == 0) zelcore::openHelp(kSetupHelpFile, templateId_);
  else showSetupHelp(id);
}

int openSubDialog(ui::Form& page, SetupDialog& dialog) {
  int result = windowToolkit().runDialog(formTemplate(dialogModule(), dialog.templateId()), dialog, 0);
  // Done whatever the dialog answered, so cancelling it marks the page changed too.
  page.markChanged();
  return result;
}

void fillComboFromStrings(ui::Form& form, uint32_t comboId, std::initializer_list<uint32_t> stringIds) {
  for (uint32_t id : stringIds) form.addItem(comboId, dialogString(id));
}

void fillComboList(ui::Form& form, uint32_t comboId) {
  for (const ComboList& list : kComboLists)
    if (list.comboId == comboId)
      for (const char* value : list.values) form.addItem(comboId, value);
}

void selectComboFromValue(ui::Form& form, const CONNECT_OPTIONS& options, size_t row, uint32_t comboId) {
  // An empty setting is told apart from 0 here: empty selects nothing, "0" the first entry and "2"
  // the third.
  form.setSelection(comboId, options.field(row).empty() ? -1 : options.number(row));
}

void setCheckFromValue(ui::Form& form, const CONNECT_OPTIONS& options, size_t row, uint32_t firstId,
                       uint32_t secondId) {
  bool on = options.number(row) != 0;
  if (secondId == 0) {
    form.setChecked(firstId, on);
    return;
  }
  // Both buttons are set explicitly, so a pair never keeps an earlier check mark.
  form.setChecked(on ? secondId : firstId, true);
  form.setChecked(on ? firstId : secondId, false);
}

void readControlToOption(const ui::Form& form, CONNECT_OPTIONS& options, uint32_t id, size_t row,
                         bool isCheckBox) {
  if (isCheckBox) {
    // An indeterminate box stands for no decision, so its setting is left alone.
    ui::CheckState state = form.check(id);
    if (state != ui::CheckState::Indeterminate) options.setNumber(row, state == ui::CheckState::Checked ? 1 : 0);
    return;
  }
  int position = form.selection(id);
  if (position >= 0) options.setNumber(row, position);
}

// Answers the character to accept it and 0 to reject it. Backspace must pass, or typed digits
// could not be deleted.
char digitsOnlyEditProc(char typed) { return (typed >= '0' && typed <= '9') || typed == '\b' ? typed : 0; }

void showSetupHelp(uint32_t controlId) { zelcore::openHelpTopic(kSetupHelpTopic, controlId); }

void enableControls(ui::Form& form, std::initializer_list<uint32_t> ids, bool on) {
  for (uint32_t id : ids) form.setEnabled(id, on);
}

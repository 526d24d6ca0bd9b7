// The protocol every page of the setup sheet follows and the helpers that
// move values between controls and the options record (module odbcsetup,
// the sheet's frame). The pages are in generalpage, serverpage (with the
// Package page), apppackage, perfpages (Performance, Language, Catalog)
// and convpages (Conversions, Translation, Diagnostic).
#pragma once

#include <cstddef>
#include <cstdint>
#include <initializer_list>
#include <memory>
#include <string>
#include <vector>

#include "host/connoptions.h"
#include "platform/ui.h"
#include "setup/setupinfo.h"

// The help file of the pages and dialogs, and its topic for a control.
inline constexpr char kSetupHelpFile[] = "rozere.chm";
inline constexpr char kSetupHelpTopic[] = "rozere.chm::/rozere.txt";

// String `id` of the dialog module, cut at `capacity` characters.
std::string dialogString(uint32_t id, size_t capacity = 127);

// The settings each page writes in setup mode, in its order, by the page's
// template id (empty for an id that is no page).
const std::vector<uint16_t>& pageRows(uint32_t templateId);

// Which user actions mark a page changed.
enum ChangeEvents : uint8_t {
  kChangeOnClick = 1,
  kChangeOnSelection = 2,
  kChangeOnEdit = 4,
  kChangeOnAll = 7,
};

// One page of the sheet: fills its controls when created, stores them back
// into the options when the sheet is confirmed and, in setup mode, writes
// its settings in its order, stopping at the first the installer refuses.
// Cancel on any page marks the setup cancelled.
class SetupPage : public ui::FormHandler {
 public:
  SetupPage(DSN_SETUP_INFO& context, uint32_t templateId, uint8_t changeEvents)
      : context_(context), templateId_(templateId), rows_(pageRows(templateId)), changeEvents_(changeEvents) {}

  uint32_t templateId() const { return templateId_; }
  // The settings this page writes, in order.
  const std::vector<uint16_t>& rows() const { return rows_; }

  void command(ui::Form& form, uint32_t id, ui::Event event) override;
  bool apply(ui::Form& form) override;
  void cancel(ui::Form& form) override;
  void help(ui::Form& form, uint32_t id) override;

 protected:
  // The page's own reaction to a control.
  virtual void onCommand(ui::Form& /*form*/, uint32_t /*id*/, ui::Event /*event*/) {}
  // Reads the controls into the options record.
  virtual void store(ui::Form& form) = 0;
  // What a page writes after its settings went through (setup mode).
  virtual void writeMore() {}
  // Writes the page's settings (setup mode): false at the first refusal,
  // which marks the setup's writes failed.
  bool writeRows();

  CONNECT_OPTIONS& options() { return *context_.options; }
  DSN_SETUP_INFO& context_;

 private:
  uint32_t templateId_;
  const std::vector<uint16_t>& rows_;
  uint8_t changeEvents_;
};

// One modal sub-dialog: its help button and help context.
class SetupDialog : public ui::FormHandler {
 public:
  SetupDialog(DSN_SETUP_INFO& context, uint32_t templateId) : context_(context), templateId_(templateId) {}
  uint32_t templateId() const { return templateId_; }
  void help(ui::Form& form, uint32_t id) override;
  void cancel(ui::Form& form) override { form.endDialog(0); }

 protected:
  CONNECT_OPTIONS& options() { return *context_.options; }
  DSN_SETUP_INFO& context_;

 private:
  uint32_t templateId_;
};

// Shows a sub-dialog from a page (no owner); the page counts as changed
// afterwards. The dialog's result.
int openSubDialog(ui::Form& page, SetupDialog& dialog);

// --- Helpers between controls and settings ---------------------------------

// Adds the dialog module's strings to a combo box, in list order.
void fillComboFromStrings(ui::Form& form, uint32_t comboId, std::initializer_list<uint32_t> stringIds);
// Adds the fixed value list of a combo box (1081, 1034, 1307, 1284, 1285,
// 1286); any other id adds nothing.
void fillComboList(ui::Form& form, uint32_t comboId);
// Selects the entry whose position is the setting's number (none when it
// is not a position of the list).
void selectComboFromValue(ui::Form& form, const CONNECT_OPTIONS& options, size_t row, uint32_t comboId);
// Without a second id: checks firstId when the setting's number is not 0.
// With one: checks secondId when it is not 0, else firstId.
void setCheckFromValue(ui::Form& form, const CONNECT_OPTIONS& options, size_t row, uint32_t firstId,
                       uint32_t secondId = 0);
// A check box (checked 1, unchecked 0) or a combo box's selected position
// becomes the setting's decimal text; an indeterminate check box or a
// combo box without selection leaves the setting as it was.
void readControlToOption(const ui::Form& form, CONNECT_OPTIONS& options, uint32_t id, size_t row,
                         bool isCheckBox);
// The input filter of numeric combo boxes: digits and backspace only.
char digitsOnlyEditProc(char typed);
// Help for a control: the help topic with the control's id as context.
void showSetupHelp(uint32_t controlId);
// Enables or disables every control of the list.
void enableControls(ui::Form& form, std::initializer_list<uint32_t> ids, bool on);

/*
 * Lets the user edit a data source's name, description, system and sign-on settings and, on
 * confirmation, creates, renames or replaces its entry. init loads the controls from the option
 * rows and puts the sign-on and secure-connection modes into the setup context. The sign-on dialog
 * edits that same context, and apply copies the modes from there back to the rows. apply works in
 * a fixed order: check the name, leave early without a data source, ask before replacing, create
 * the entry, remove the old one, write the values. The old entry must last until createEntry has
 * read it.
 */
#include "setup/generalpage.h"

#include <strings.h>

#include <algorithm>
#include <cctype>
#include <cstring>

#include "core/trace.h"
#include "platform/installer.h"
#include "platform/registry.h"
#include "platform/zelcore_system.h"
#include "platform/zelcore_window.h"

namespace {

enum : uint32_t {
  kName = 1032,
  kDescription = 1033,
  kSystem = 1035,
  kSignonButton = 1145,
  kSave = 1078,
  // The sign-on dialog.
  kSignonGroup = 1201,
  kSecureGroup = 1204,
  kUserId = 1152,
  kPromptIfNeeded = 1199,
  kPromptNever = 1200,
  kOk = 1037,
  kCancel = 1038,
  kHelp = 1147,
};

// The radio buttons of Signon 0 to 4 and of SSL 0 to 2.
constexpr uint32_t kSignonRadios[] = {1148, 1150, 1151, 1149, 1274};
// The index is the value of sslMode, so the order of the ids matters.
constexpr uint32_t kSslRadios[] = {1140, 1141, 1142};

// A value of 5 or more has no button and leaves the group as it is.
void checkSignonRadio(ui::Form& dialog, uint32_t value, const uint32_t (&radios)[5]) {
  if (value < 5) dialog.setChecked(radios[value], true);
}

// "%s" of a dialog string replaced by the name.
std::string withName(const std::string& format, const std::string& name) {
  std::string text = format;
  // Only the first "%s" is replaced, and a format without one comes back unchanged.
  size_t at = text.find("%s");
  if (at != std::string::npos) text.replace(at, 2, name);
  return text;
}

class SignonDialog final : public SetupDialog {
 public:
  explicit SignonDialog(DSN_SETUP_INFO& context) : SetupDialog(context, 1018) {}

  // Asks the chosen system what may be changed and disables what may not. Without a system object,
  // or when a query fails, the setting counts as not changeable.
  void init(ui::Form& dialog) override {
    dialog.setLimit(kUserId, 10);
    zelcore::SystemHandle system = 0;
    const bool haveSystem = zelcore::createSystemObject(context_.systemName.text(), &system) == 0;
    bool signonChangeable = false;
    if (haveSystem && zelcore::canChangeSignonMode(system, &signonChangeable) != 0) signonChangeable = false;
    if (!zelcore::singleSignOnChoiceAvailable()) {
      dialog.setVisible(kSignonRadios[4], false);
      // The button of mode 4 was just hidden, so the mode moves to 3 to keep the selection on a
      // visible button. This changes the context even if the dialog is then cancelled.
      if (context_.signonMode == 4) context_.signonMode = 3;
    }
    if (signonChangeable) {
      checkSignonRadio(dialog, context_.signonMode, kSignonRadios);
      dialog.setEnabled(kUserId, context_.signonMode == 1);
      options().field(kRowUid).assign(context_.userId.view());
      dialog.setText(kUserId, context_.userId.view());
    } else {
      enableControls(dialog, {kSignonGroup, 1148, 1150, kUserId, 1151, 1149}, false);
    }
    const bool promptModeZero = (context_.mode & (kSetupPromptModeZero | kSetupNoDsn)) != 0;
    dialog.setChecked(promptModeZero ? kPromptIfNeeded : kPromptNever, true);
    if (context_.withoutDsn()) enableControls(dialog, {kPromptIfNeeded, kPromptNever}, false);
    bool secureChangeable = false;
    if (haveSystem && zelcore::canChangeSecureConnection(system, &secureChangeable) != 0) secureChangeable = false;
    // The test against 3 also keeps the index inside kSslRadios.
    if (secureChangeable && context_.sslMode < 3) dialog.setChecked(kSslRadios[context_.sslMode], true);
    else enableControls(dialog, {kSecureGroup, 1140, 1141, 1142}, false);
    if (haveSystem) zelcore::deleteSystemObject(system);
  }

  void command(ui::Form& dialog, uint32_t id, ui::Event event) override {
    if (event != ui::Event::Click) return;
    switch (id) {
      case kOk: {
        // Mode 3 is not looked for in the loop: it is the result when none of the other four
        // buttons is checked, which includes a group that init left without a selection.
        uint32_t signon = 3;
        for (uint32_t value : {0u, 1u, 2u, 4u})
          if (dialog.checked(kSignonRadios[value])) signon = value;
        // The field counts for mode 1 alone; with another mode the context keeps the user id it
        // had.
        if (signon == 1) context_.userId.assign(dialog.text(kUserId));
        context_.signonMode = signon;
        if (dialog.checked(kPromptIfNeeded)) context_.mode |= kSetupPromptModeZero;
        else context_.mode &= ~kSetupPromptModeZero;
        // The third button is not asked, so 2 is also the answer when no button is checked.
        context_.sslMode = dialog.checked(kSslRadios[0]) ? 0 : dialog.checked(kSslRadios[1]) ? 1 : 2;
        dialog.endDialog(1);
        break;
      }
      case kCancel: dialog.endDialog(0); break;
      case kHelp: help(dialog, 0); break;
      // Choosing any sign-on button but 1150, the one of mode 1, locks the user id field, the same
      // rule that init applies when the mode may be changed.
      case 1148:
      case 1149:
      case 1151:
      case 1274:
        dialog.setEnabled(kUserId, false);
        dialog.markChanged();
        break;
      case 1150:
        dialog.setEnabled(kUserId, true);
        dialog.markChanged();
        break;
      default: break;
    }
  }
};

class GeneralPage final : public SetupPage {
 public:
  explicit GeneralPage(DSN_SETUP_INFO& context)
      : SetupPage(context, 1010, kChangeOnSelection | kChangeOnEdit), signon_(context) {}

  void init(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    // Taken before the sign-on dialog can be opened, because that dialog overwrites the row.
    if (o.given[kRowUid]) givenUserId_.assign(o.field(kRowUid).view());
    if (!context_.withoutDsn()) {
      // Kept so that apply can tell a rename from an edit after the name field has changed.
      context_.openedName.assign(o.field(kRowDsn).view());
      page.setText(kName, o.field(kRowDsn).view());
    }
    page.setEnabled(kName, !context_.withoutDsn() && context_.inSetupMode());
    // An empty description shows string 410 in its place; apply turns that text back into an empty
    // value.
    page.setText(kDescription, o.field(kRowDescription).empty() ? dialogString(410, 80)
                                                                : std::string(o.field(kRowDescription).view()));
    // Must come before the test below, since it sets context_.systemName from the selection.
    fillSystemList(page);
    if (!context_.systemName.empty()) {
      int32_t signon = o.field(kRowSignon).empty() ? 3 : o.number(kRowSignon);
      int32_t ssl = o.field(kRowSsl).empty() ? 2 : o.number(kRowSsl);
      // Values outside 0 to 4 become 3, so -1 and 5 both give 3. The check is made on the signed
      // number, before the cast could turn -1 into a large value.
      context_.signonMode = signon < 0 || signon >= 5 ? 3 : static_cast<uint32_t>(signon);
      context_.sslMode = ssl < 0 || ssl >= 3 ? 2 : static_cast<uint32_t>(ssl);
    } else {
      context_.signonMode = 3;
      context_.sslMode = 2;
    }
    // The save box is offered only when a connect prompt opened a named data source, and it starts
    // checked.
    const bool promptForDsn = !context_.withoutDsn() && !context_.inSetupMode();
    page.setChecked(kSave, promptForDsn);
    page.setVisible(kSave, promptForDsn);
  }

  bool apply(ui::Form& page) override;

 protected:
  void onCommand(ui::Form& page, uint32_t id, ui::Event event) override {
    if (id == kSignonButton && event == ui::Event::Click) {
      // The selection may have changed since init, and the dialog queries the system named here.
      context_.systemName.assign(page.text(kSystem));
      openSubDialog(page, signon_);
    }
  }
  // Empty because apply fills the rows itself, partly from the context and not from controls.
  void store(ui::Form&) override {}

 private:
  bool fillSystemList(ui::Form& page);
  bool createEntry(const std::string& name);
  bool applyGeneralPage();

  SignonDialog signon_;
  BoundedString<10> givenUserId_;  // UID of the connection string
};

// Fills the list and selects the configured system, else the default one, else the first entry.
// False means the listing failed or broke off; names added before that stay in the list.
bool GeneralPage::fillSystemList(ui::Form& page) {
  const BoundedStr& system = options().field(kRowSystem);
  bool ok = true;
  bool found = false;
  size_t count = 0;
  zelcore::SystemList* list = nullptr;
  if (zelcore::openSystemList(&list) == 0) {
    char name[256];
    for (;;) {
      uint32_t rc = zelcore::nextSystemName(list, name, sizeof name);
      if (rc == zelcore::kRcNoMoreSystems) break;
      if (rc != 0) {
        ok = false;
        break;
      }
      page.addItem(kSystem, name);
      ++count;
      if (system.view() == name) found = true;
    }
    zelcore::closeSystemList(list);
  } else {
    ok = false;
  }
  // A configured system that the listing does not name is added, so that the search below can find
  // it. The comparison with the listed names is case-sensitive.
  if ((count == 0 || !found) && !system.empty()) page.addItem(kSystem, system.view());
  if (!system.empty()) {
    page.setSelection(kSystem, page.findItem(kSystem, system.view()));
  } else {
    char name[256] = {};
    if (zelcore::defaultSystemName(name, sizeof name) == 0) page.setSelection(kSystem, page.findItem(kSystem, name));
    else page.setSelection(kSystem, 0);
  }
  context_.systemName.assign(page.text(kSystem));
  return ok;
}

// A new entry under `name` for the driver of the setup. A rename carries
// the old entry's values that no page writes, its per-application package
// values included, before the old entry goes.
bool GeneralPage::createEntry(const std::string& name) {
  const char* driver = context_.driverForNewEntry();
  // Declared outside the block because driver may point into it until the entry is written.
  std::string oldDriver;
  const bool renaming = !context_.openedName.empty() && !context_.openedName.equalsIgnoreCase(name);
  // Without a driver from the context, a rename takes over the Driver value of the old entry. If
  // that is empty too, no entry is created.
  if (!driver && renaming) {
    char text[256] = {};
    installerService().getPrivateProfileString(context_.openedName.text(), "Driver", "", text, sizeof text,
                                               "ODBC.INI");
    oldDriver = text;
    if (!oldDriver.empty()) driver = oldDriver.c_str();
  }
  if (!driver || !installerService().writeDsnToIni(name.c_str(), driver)) return false;
  if (!renaming) return true;
  for (uint16_t row : rowsNoPageWrites())
    if (!writeSetupOption(options(), row)) return false;
  std::vector<std::pair<std::string, std::string>> values;
  DsnScope scope = dataSourceScope(context_.openedName.text());
  sectionValuesInScope(scope, context_.openedName.text(), &values);
  // Matches keys that begin with "Package" in any case, and stops at the first value that cannot
  // be written.
  for (const auto& [key, text] : values)
    if (strncasecmp(key.c_str(), "Package", 7) == 0 && !writeSetupValue(name.c_str(), key.c_str(), text.c_str()))
      return false;
  return true;
}

bool GeneralPage::applyGeneralPage() {
  if (!writeRows()) return false;
  // The prompt bit set by the sign-on dialog is stored inverted: "0" when it is set, "1" when not.
  const char* prompt = (context_.mode & kSetupPromptModeZero) ? "0" : "1";
  if (!writeSetupValue(options().field(kRowDsn).text(), "SQLConnectPromptMode", prompt)) {
    // apply does not look at the result, so the failure is recorded in the context, where
    // sheetOutcome finds it.
    context_.writeFailed = true;
    return false;
  }
  return true;
}

// Returns false for a refused name or a replacement that was not confirmed. An entry that cannot
// be created returns true and reports through writeFailed instead.
bool GeneralPage::apply(ui::Form& page) {
  CONNECT_OPTIONS& o = options();
  const std::string name = page.text(kName);
  o.field(kRowDsn).assign(name);
  // The first character must be a letter, so "1ABC" is refused and so is an empty name, tested as
  // 0. The cast keeps isalpha defined for characters above 127.
  const bool badName = !std::isalpha(static_cast<unsigned char>(name.empty() ? 0 : name[0])) ||
                       isInvalidDsnName(o.field(kRowDsn).text());
  if (badName && !o.given[kRowDriver]) {
    zelcore::messageBox(page.window(), withName(dialogString(411), name).c_str(), dialogString(300, 128).c_str(),
                        ui::kMbOk | ui::kMbIconExclamation);
    return false;
  }

  const std::string description = page.text(kDescription);
  o.field(kRowDescription).assign(description == dialogString(410, 80) ? std::string() : description);
  o.field(kRowSystem).assign(page.text(kSystem));
  o.setNumber(kRowSignon, context_.signonMode);
  o.setNumber(kRowSsl, context_.sslMode);
  if (!context_.userId.empty()) o.field(kRowUid).assign(context_.userId.view());

  if (context_.withoutDsn()) {
    // A user id typed for sign-on mode 1 goes with another mode; the one
    // the application gave stays, since every mode but 1 signs on with it.
    if (context_.signonMode != 1) {
      context_.userId.clear();
      o.field(kRowUid).assign(givenUserId_.view());
    }
    // There is no entry to write, and this result keeps driverConnectPrompt from saving the
    // options after the connection.
    context_.result = kSetupNoSave;
    return true;
  }
  if (!page.checked(kSave)) context_.result = kSetupNoSave;

  // A change of case alone, such as "Sales" to "SALES", is not a rename. createEntry uses the same
  // test.
  const bool renaming = !context_.openedName.empty() && !context_.openedName.equalsIgnoreCase(name);
  // Known here rather than read again: the installer may answer a read
  // after a removal from what it read before.
  bool exists = dsnExists(o);
  // Both bits must be set, as configDsn passes them for an add; editing an existing data source
  // does not ask.
  if ((context_.mode & (kSetupNewDsn | kSetupFromConfigDsn)) == (kSetupNewDsn | kSetupFromConfigDsn) && exists) {
    int answer = zelcore::messageBox(page.window(), withName(dialogString(412), name).c_str(), "",
                                     ui::kMbYesNo | ui::kMbIconQuestion);
    if (answer != ui::kIdYes) return false;
    // If the removal is switched off or fails, exists stays true and the values are written over
    // the present entry.
    if (context_.removeOldOnRename && installerService().removeDsnFromIni(name.c_str())) exists = false;
  }

  if (!exists) {
    if (!createEntry(name)) {
      TRACE_DETAIL("The data source entry " << name << " could not be created");
      // Nothing more is written, so that no section without Driver stays.
      context_.writeFailed = true;
      context_.result = kSetupNoSave;
      return true;
    }
    // The entry now exists, so a later apply with this context does not ask about replacing it.
    context_.mode |= kSetupFromConfigDsn;
    context_.mode &= ~kSetupNewDsn;
  }
  // Comes after createEntry, which still reads the Driver and package values of the old entry.
  if (renaming && context_.removeOldOnRename) installerService().removeDsnFromIni(context_.openedName.text());
  applyGeneralPage();
  return true;
}

}  // namespace

bool isInvalidDsnName(const char* name) {
  if (std::strpbrk(name, "[]{}()?*=!@,;\\")) return true;
  // The first character that is not a blank settles it; an empty name runs through the loop and is
  // refused.
  for (const char* p = name; *p; ++p)
    if (*p != ' ') return false;
  return true;
}

std::vector<uint16_t> rowsNoPageWrites() {
  // The ids of the setup pages. A page missing here would have its rows taken for rows that no
  // page writes.
  static constexpr uint32_t kPages[] = {1010, 1011, 416, 1016, 1012, 1014, 1013, 1015, 1019};
  std::vector<uint16_t> rows;
  for (uint16_t r = kRowSystem; r <= kRowDebug; ++r) {
    // The Performance page handles these two keys in writeMore, so a rename must not carry them
    // over.
    if (r == kRowAlwaysScrollable || r == kRowRecordBlocking || !connectKeywordTable[r].hasDsnName()) continue;
    bool paged = false;
    for (uint32_t page : kPages) {
      const std::vector<uint16_t>& written = pageRows(page);
      paged = paged || std::find(written.begin(), written.end(), r) != written.end();
    }
    if (!paged) rows.push_back(r);
  }
  return rows;
}

// The page works on the caller's context, which must therefore outlive it.
std::unique_ptr<SetupPage> makeGeneralPage(DSN_SETUP_INFO& context) { return std::make_unique<GeneralPage>(context); }

/*
 * Lets the user pick or type an application and edit the package setting stored for it under the
 * data source. The existing entries are enumerated from the registry key, but a single entry is
 * read through the installer's profile call and parsed into the controls. OK and Save each compose
 * the entry from the controls and write it at once, so Cancel does not take back an earlier Save.
 * Reading and writing share one text layout and one cut of the application name, and these must
 * change together.
 */
#include "setup/apppackage.h"

#include <strings.h>

#include <cctype>
#include <cstdio>
#include <string>

#include "platform/installer.h"
#include "platform/registry.h"

namespace {

enum : uint32_t {
  kApplication = 1231,
  kLibrary = 1246,
  kPackage = 1233,
  kUse = 1235,        // first number 1
  kUseAndAdd = 1108,  // 2
  kNoPackage = 1234,  // 0
  kWarn = 1236,       // third number 1
  kSilent = 1110,     // 2
  kError = 1237,      // 0
  kCache = 1240,      // fourth number
  kOk = 1224,
  kCancel = 1225,
  kHelp = 1226,
  kSave = 1227,
};

constexpr char kKeyPrefix[] = "Software\\ODBC\\ODBC.INI\\";
constexpr size_t kApplicationChars = 60;
// The buffers the listing reads each value with; a value that does not fit
// ends the listing.
constexpr uint32_t kNameBuffer = 32;
constexpr uint32_t kDataBuffer = 100;
// Preset for the numbers that the parse may not reach. It equals none of the values tested, so a
// missing number falls to the last choice of its group.
constexpr unsigned kUnset = ~0u;

class AppPackageDialog final : public SetupDialog {
 public:
  explicit AppPackageDialog(DSN_SETUP_INFO& context) : SetupDialog(context, 1017) {}

  void init(ui::Form& d) override { listAppPackages(d); }

  void command(ui::Form& d, uint32_t id, ui::Event event) override {
    if (id == kApplication && event == ui::Event::SelectionChange) {
      // Read once the new selection is in place.
      d.post([this, &d] { readAppPackage(d); });
      return;
    }
    if (id == kApplication && event == ui::Event::EditChange) {
      // The package name follows the typed application name up to six characters, in upper case.
      // Typing "payroll" leaves "PAYROL", because the seventh character no longer changes it.
      std::string name = d.text(kApplication);
      if (name.size() <= 6) {
        for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
        d.setText(kPackage, name);
      }
      d.setText(kLibrary, context_.defaultPackageLibrary.view());
      d.setChecked(kUseAndAdd, true);
      d.setChecked(kWarn, true);
      for (uint32_t other : {kUse, kNoPackage, kSilent, kError, kCache}) d.setChecked(other, false);
      enableAppPackageControls(d);
      d.markChanged();
      return;
    }
    if (event == ui::Event::EditChange) {
      d.markChanged();
      return;
    }
    if (event != ui::Event::Click) return;
    switch (id) {
      case kOk:
        writeAppPackage(d);
        d.endDialog(1);
        break;
      case kCancel: d.endDialog(0); break;
      case kHelp: help(d, 0); break;
      case kSave: {
        writeAppPackage(d);
        std::string name = applicationName(d);
        // The lookup keeps a second Save of the same application from listing it twice.
        if (!name.empty() && d.findItem(kApplication, name) < 0) d.addItem(kApplication, name);
        d.markChanged();
        break;
      }
      default: break;
    }
  }

 private:
  std::string applicationName(const ui::Form& d) const {
    std::string name = d.text(kApplication);
    // The same cut applies when reading and writing, so a longer name leads to the same entry both
    // times.
    if (name.size() > kApplicationChars) name.resize(kApplicationChars);
    return name;
  }

  void listAppPackages(ui::Form& d) {
    d.setLimit(kLibrary, 10);
    d.setLimit(kPackage, 6);
    if (!(context_.mode & kSetupNewDsn)) {
      std::string path = kKeyPrefix + std::string(options().field(kRowDsn).view());
      RegistryKey key;
      // The machine's key is tried only when the user's key does not open; the two lists are never
      // merged.
      if (key.open(RegistryRoot::CurrentUser, path) || key.open(RegistryRoot::LocalMachine, path)) {
        char name[kNameBuffer], data[kDataBuffer];
        size_t added = 0;
        for (uint32_t i = 0; key.enumValue(i, name, sizeof name, data, sizeof data); ++i) {
          if (strncasecmp(name, "Package", 7) != 0) continue;
          // Skips the seven characters of the prefix, which is matched in any case: "PackageEXCEL"
          // is listed as "EXCEL".
          d.addItem(kApplication, name + 7);
          ++added;
        }
        if (added) {
          d.setSelection(kApplication, 0);
          readAppPackage(d);
        }
      }
    }
    enableAppPackageControls(d);
  }

  void readAppPackage(ui::Form& d) {
    std::string application = applicationName(d);
    if (application.empty()) return;
    std::string entry = "Package" + application;
    char text[101] = {};
    installerService().getPrivateProfileString(options().field(kRowDsn).text(), entry.c_str(), "", text, sizeof text,
                                               "ODBC.INI");
    char library[11] = {}, package[7] = {}, owner[5] = {};
    unsigned first = kUnset, second = kUnset, third = kUnset, fourth = kUnset;
    // Each width is one less than its buffer, leaving room for the terminator. Parsing stops at
    // the first mismatch, and what follows keeps its preset. "QGPL/EXCEL(ORV),2,0,1,0,512;" gives
    // use and add, warn, and no cache; the owner and second number are parsed only to reach the
    // later ones.
    std::sscanf(text, "%10[A-Z0-9_$@.#\"]/%6[A-Z0-9_](%4[A-Z0-9_]),%u,%u,%u,%u", library, package, owner, &first,
                &second, &third, &fourth);
    d.setText(kLibrary, library[0] ? std::string(library) : std::string(context_.defaultPackageLibrary.view()));
    d.setText(kPackage, package[0] ? std::string(package) : application.substr(0, 6));
    d.setChecked(first == 1 ? kUse : first == 2 ? kUseAndAdd : kNoPackage, true);
    d.setChecked(third == 1 ? kWarn : third == 2 ? kSilent : kError, true);
    d.setChecked(kCache, fourth == 1);
  }

  void writeAppPackage(ui::Form& d) {
    std::string application = applicationName(d);
    if (application.empty()) return;
    // With no button of a group checked, the first number becomes 2 and the third 1, the same
    // choices a newly typed application gets.
    unsigned first = d.checked(kUse) ? 1 : d.checked(kNoPackage) ? 0 : 2;
    unsigned third = d.checked(kSilent) ? 2 : d.checked(kError) ? 0 : 1;
    unsigned fourth = d.checked(kCache) ? 1 : 0;
    char text[101];
    std::snprintf(text, sizeof text, "%s/%s(ORV),%u,%u,%u,%u,%u;", d.text(kLibrary).c_str(), d.text(kPackage).c_str(),
                  first, 0u, third, fourth, 512u);
    // A failed write is not reported.
    writeSetupValue(options().field(kRowDsn).text(), ("Package" + application).c_str(), text);
    context_.removeOldOnRename = 0;
  }

  void enableAppPackageControls(ui::Form& d) {
    // A name being typed is enough to enable the controls, even while the list is still empty.
    const bool on = !d.items(kApplication).empty() || !d.text(kApplication).empty();
    enableControls(d, {kLibrary, 1242, kPackage, 1244, kCache, 1238, kNoPackage, kUse, kUseAndAdd, 1245, kError, kWarn,
                       kSilent},
                   on);
  }
};

}  // namespace

std::unique_ptr<SetupDialog> makeAppPackageDialog(DSN_SETUP_INFO& context) {
  return std::make_unique<AppPackageDialog>(context);
}

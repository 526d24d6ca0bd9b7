/*
 * Moves settings between the shared options record and the controls of two sheet pages, each with
 * a sub-dialog. init fills the controls from the record, and store, which SetupPage::apply calls,
 * reads them back before apply writes the page's rows in setup mode. The details dialog stores
 * into the same record and writes nothing itself: its settings are among the Server page's rows.
 * Combo boxes read through readControlToOption store the selected position as the setting's
 * number, so the order of the string ids in each fill is part of the stored format.
 */
#include "setup/serverpage.h"

#include <cstdio>
#include <string>

#include "setup/apppackage.h"

namespace {

// --- Server page --------------------------------------------------------------

enum : uint32_t {
  kNaming = 1052,
  kDefaultLibrary = 1039,
  kMoreLibraries = 1177,
  kDatabaseGiven = 1270,
  kDatabase = 1271,
  kDetails = 1189,
  kReadWriteCalls = 1111,  // ConnectionType 0, AllowProcCalls 1
  kReadCall = 1112,        // 1, 0
  kReadOnly = 1113,        // 2, 0
  kReadWrite = 1114,       // 0, 0
};

// The details dialog.
enum : uint32_t {
  kCommitMode = 1031,
  kDateFormat = 1058,
  kDateSeparator = 1063,
  kTimeFormat = 1068,
  kTimeSeparator = 1073,
  kDecimal = 1055,
  kPrecision = 1284,
  kScale = 1285,
  kDivideScale = 1286,
  kDetailsOk = 1190,
  kDetailsCancel = 1191,
  kDetailsHelp = 1192,
};

// CommitMode by position of 1031 (positions 1 and 2 stand for 2 and 1).
constexpr int kCommitModeOfPosition[] = {0, 2, 1, 3, 4};

// Longest library list that ServerPage::store keeps, in bytes; the joined text is cut here before
// it is assigned.
constexpr size_t kLibrariesCapacity = 2837;

// Edits the formats, commit mode and decimal limits on the options record. OK stores the controls
// and ends with 1, Cancel ends with 0 without calling store. Unlike a page, it has no base class
// marking changes for it, so command calls markChanged itself.
class ServerDetailsDialog final : public SetupDialog {
 public:
  explicit ServerDetailsDialog(DSN_SETUP_INFO& context) : SetupDialog(context, 1027) {}

  void init(ui::Form& d) override {
    CONNECT_OPTIONS& o = options();
    fillComboFromStrings(d, kCommitMode, {32, 34, 33, 35, 36});
    int32_t commit = o.number(kRowCommitMode);
    // Swaps 1 and 2 on the way in, as kCommitModeOfPosition does on the way out: commit mode 1
    // selects position 2 and is stored as 1 again. Other numbers are their own position.
    d.setSelection(kCommitMode, commit == 1 ? 2 : commit == 2 ? 1 : commit);
    fillComboFromStrings(d, kDecimal, {62, 63});
    fillComboFromStrings(d, kTimeFormat, {53, 54, 55, 56, 57});
    fillComboFromStrings(d, kTimeSeparator, {58, 59, 60, 61});
    fillComboFromStrings(d, kDateFormat, {45, 46, 47, 48, 49, 50, 51, 52});
    fillComboFromStrings(d, kDateSeparator, {40, 41, 42, 43, 44});
    // These select by position, so they have to come after the lists are filled.
    selectComboFromValue(d, o, kRowDecimal, kDecimal);
    selectComboFromValue(d, o, kRowTimeFormat, kTimeFormat);
    selectComboFromValue(d, o, kRowTimeSeparator, kTimeSeparator);
    selectComboFromValue(d, o, kRowDateFormat, kDateFormat);
    selectComboFromValue(d, o, kRowDateSeparator, kDateSeparator);
    // The time separator can be chosen only for the first time format, and the date separator only
    // for date formats 0 to 3. Both states depend on the selections made just above; command keeps
    // them in step later.
    d.setEnabled(kTimeSeparator, d.selection(kTimeFormat) == 0);
    int dateFormat = d.selection(kDateFormat);
    d.setEnabled(kDateSeparator, dateFormat >= 0 && dateFormat <= 3);

    fillComboList(d, kPrecision);
    // A value outside the list is replaced in the record itself, because the lookup that follows
    // and the scale check further down both read the record.
    if (d.findItem(kPrecision, o.field(kRowMaximumDecimalPrecision).view()) < 0)
      o.field(kRowMaximumDecimalPrecision).assign("31");
    d.setSelection(kPrecision, d.findItem(kPrecision, o.field(kRowMaximumDecimalPrecision).view()));

    fillComboList(d, kScale);
    // A listed scale is selected; an unlisted one is shown as typed text if it lies between 0 and
    // the precision; anything else becomes 31. With precision 31, "15" is kept as text while "40"
    // turns into 31.
    int listed = d.findItem(kScale, o.field(kRowMaximumDecimalScale).view());
    int32_t scale = o.number(kRowMaximumDecimalScale);
    if (listed >= 0) {
      d.setSelection(kScale, listed);
    } else if (!o.field(kRowMaximumDecimalScale).empty() && scale >= 0 &&
               scale <= o.number(kRowMaximumDecimalPrecision)) {
      d.setText(kScale, o.field(kRowMaximumDecimalScale).view());
    } else {
      o.field(kRowMaximumDecimalScale).assign("31");
      d.setSelection(kScale, d.findItem(kScale, "31"));
    }
    // Two digits are enough for the largest listed scale, 63.
    d.setLimit(kScale, 2);
    d.setInputFilter(kScale, digitsOnlyEditProc);

    fillComboList(d, kDivideScale);
    if (d.findItem(kDivideScale, o.field(kRowMinimumDivideScale).view()) < 0)
      o.field(kRowMinimumDivideScale).assign("0");
    d.setSelection(kDivideScale, d.findItem(kDivideScale, o.field(kRowMinimumDivideScale).view()));
  }

  void command(ui::Form& d, uint32_t id, ui::Event event) override {
    if (event == ui::Event::SelectionChange && id == kTimeFormat) {
      d.setEnabled(kTimeSeparator, d.selection(kTimeFormat) == 0);
      d.markChanged();
    } else if (event == ui::Event::SelectionChange && id == kDateFormat) {
      // For formats 4 to 7 the separator box is disabled, but store still reads its position, so
      // the matching separator is selected here. Going back to formats 0 to 3 leaves that
      // separator selected until the user picks another.
      int format = d.selection(kDateFormat);
      bool free = format >= 0 && format <= 3;
      d.setEnabled(kDateSeparator, free);
      // The formats with a fixed separator.
      if (format == 4) d.setSelection(kDateSeparator, 0);
      if (format == 6) d.setSelection(kDateSeparator, 2);
      if (format == 5 || format == 7) d.setSelection(kDateSeparator, 1);
      d.markChanged();
    } else if (event == ui::Event::Click && id == kDetailsOk) {
      store(d);
      d.endDialog(1);
    } else if (event == ui::Event::Click && id == kDetailsCancel) {
      d.endDialog(0);
    } else if (event == ui::Event::Click && id == kDetailsHelp) {
      help(d, 0);
    }
  }

 private:
  // Reads every control into the record. A combo box without a selection leaves its setting as it
  // was.
  void store(const ui::Form& d) {
    CONNECT_OPTIONS& o = options();
    int commit = d.selection(kCommitMode);
    // The range check also keeps the index inside kCommitModeOfPosition when nothing is selected
    // (-1).
    if (commit >= 0 && commit < 5) o.setNumber(kRowCommitMode, kCommitModeOfPosition[commit]);
    readControlToOption(d, o, kDateFormat, kRowDateFormat, false);
    readControlToOption(d, o, kDateSeparator, kRowDateSeparator, false);
    readControlToOption(d, o, kTimeFormat, kRowTimeFormat, false);
    readControlToOption(d, o, kTimeSeparator, kRowTimeSeparator, false);
    readControlToOption(d, o, kDecimal, kRowDecimal, false);
    // Position 1 of the precision list is 63; position 0 or no selection gives 31. It is stored
    // before the scale, which is checked against it.
    o.field(kRowMaximumDecimalPrecision).assign(d.selection(kPrecision) == 1 ? "63" : "31");
    std::string scale = d.text(kScale);
    // An empty scale box keeps the previous scale without checking it. A typed scale above the
    // precision falls back to 31: 45 is kept with precision 63 but becomes 31 with precision 31.
    if (!scale.empty()) {
      o.field(kRowMaximumDecimalScale).assign(scale);
      if (o.number(kRowMaximumDecimalScale) > o.number(kRowMaximumDecimalPrecision))
        o.field(kRowMaximumDecimalScale).assign("31");
    }
    readControlToOption(d, o, kDivideScale, kRowMinimumDivideScale, false);
  }
};

// Edits naming, libraries, connection type and database. The details dialog is a member built on
// the same context, so both work on one options record.
class ServerPage final : public SetupPage {
 public:
  explicit ServerPage(DSN_SETUP_INFO& context) : SetupPage(context, 1011, kChangeOnAll), details_(context) {}

  void init(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    fillComboFromStrings(page, kNaming, {37, 38});
    selectComboFromValue(page, o, kRowNaming, kNaming);

    // Splits the list into a default library and the rest. "A B,C" gives "A" and "B,C"; ",A B"
    // gives no default library and "A B", since a leading comma means that there is none. An empty
    // list offers QGPL only for a new data source, so an existing one keeps its empty list.
    std::string_view libraries = o.field(kRowDefaultLibraries).view();
    std::string first, rest;
    if (libraries.empty()) {
      if (context_.mode & kSetupNewDsn) first = "QGPL";
    } else if (libraries.front() == ',') {
      rest = libraries.substr(1);
    } else {
      size_t end = libraries.find_first_of(", ");
      // find_first_of answers npos when there is no separator; the minimum then limits the name to
      // 130 characters, and the rest stays empty.
      first = libraries.substr(0, std::min<size_t>(end, 130));
      if (end != std::string_view::npos) rest = libraries.substr(end + 1);
    }
    page.setText(kDefaultLibrary, first);
    page.setText(kMoreLibraries, rest);

    // Types 1 and 2 decide the button alone; AllowProcCalls counts only for the remaining types,
    // where it separates kReadWriteCalls from kReadWrite.
    int32_t type = o.number(kRowConnectionType);
    uint32_t radio = type == 1 ? kReadCall : type == 2 ? kReadOnly
                     : o.number(kRowAllowProcCalls) != 0 ? kReadWriteCalls
                                                         : kReadWrite;
    page.setChecked(radio, true);

    // The check box has no setting of its own: it is on exactly when a database name is stored.
    const bool database = !o.field(kRowDatabase).empty();
    page.setChecked(kDatabaseGiven, database);
    page.setEnabled(kDatabase, database);
    page.setText(kDatabase, o.field(kRowDatabase).view());
  }

 protected:
  void onCommand(ui::Form& page, uint32_t id, ui::Event event) override {
    if (event != ui::Event::Click) return;
    if (id == kDatabaseGiven) page.setEnabled(kDatabase, page.checked(kDatabaseGiven));
    if (id == kDetails) openSubDialog(page, details_);
  }

  void store(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    readControlToOption(page, o, kNaming, kRowNaming, false);
    std::string first = page.text(kDefaultLibrary), rest = page.text(kMoreLibraries);
    // Reverses the split in init: "A" and "B C" become "A B C", while an empty default library
    // with "B C" becomes ",B C".
    std::string libraries = !first.empty() ? first + " " + rest : !rest.empty() ? "," + rest : std::string();
    if (libraries.size() > kLibrariesCapacity) libraries.resize(kLibrariesCapacity);
    o.field(kRowDefaultLibraries).assign(libraries);
    // Works on the options record, so the joined list must be assigned first.
    normalizeLibraryList(o);
    // Unchecking the box clears the stored name, even if text remains in the disabled field; init
    // then shows the box unchecked.
    o.field(kRowDatabase).assign(page.checked(kDatabaseGiven) ? page.text(kDatabase) : std::string());
    readConnectionTypeRadios(page);
  }

 private:
  // Sets both settings each time, so no AllowProcCalls value is left over from an earlier choice.
  // With no button checked the result is 0 and 0, the same as kReadWrite.
  void readConnectionTypeRadios(const ui::Form& page) {
    int type = 0, calls = 0;
    if (page.checked(kReadWriteCalls)) calls = 1;
    else if (page.checked(kReadCall)) type = 1;
    else if (page.checked(kReadOnly)) type = 2;
    options().setNumber(kRowConnectionType, type);
    options().setNumber(kRowAllowProcCalls, calls);
  }

  ServerDetailsDialog details_;
};

// --- Package page ---------------------------------------------------------------

enum : uint32_t {
  kExtendedDynamic = 1210,
  kPackageLibrary = 1213,
  // The numbers meant here follow the closing parenthesis of the default package text: in
  // "QGPL/DEFAULT(ORV),1,0,2,1,512" the first is 1, the third 2 and the fourth 1.
  kCacheLocally = 1214,  // fourth number
  kUsePackage = 1217,    // first number 1
  kAddToPackage = 1218,  // first number 2
  kActionError = 1220,   // third number 0
  kActionWarn = 1221,    // 1
  kActionSilent = 1222,  // 2
  kPerApplication = 1223,
};

// Edits extended dynamic SQL and the default package, whose options are packed into one text that
// init parses and store rebuilds.
class PackagePage final : public SetupPage {
 public:
  explicit PackagePage(DSN_SETUP_INFO& context)
      : SetupPage(context, 1016, kChangeOnAll), appPackages_(makeAppPackageDialog(context)) {}

  void init(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    setCheckFromValue(page, o, kRowExtendedDynamic, kExtendedDynamic);
    if (o.field(kRowDefaultPkgLibrary).empty()) o.field(kRowDefaultPkgLibrary).assign("QGPL");
    page.setLimit(kPackageLibrary, 10);
    page.setText(kPackageLibrary, o.field(kRowDefaultPkgLibrary).view());

    // Values used when the text is empty or parsing stops early: sscanf leaves the numbers after
    // the first mismatch untouched.
    unsigned first = 2, second = 0, third = 1, fourth = 0, fifth = 0;
    if (!o.field(kRowDefaultPackage).empty()) {
      char library[11], name[8], owner[5];
      // Each width is one less than its buffer, leaving room for the NUL. The three names only
      // have to match for the numbers to be reached; the library shown comes from
      // kRowDefaultPkgLibrary.
      std::sscanf(o.field(kRowDefaultPackage).text(), "%10[A-Z0-9_$@.#\"]/%7[A-Z0-9_](%4[A-Z0-9_]),%u,%u,%u,%u,%u",
                  library, name, owner, &first, &second, &third, &fourth, &fifth);
      // Out-of-range numbers return to the defaults, so that a button is chosen in each group. A
      // first number of 0 also shows kAddToPackage.
      if (first > 2) first = 2;
      if (third >= 3) third = 1;
      if (fourth >= 2) fourth = 0;
    }
    page.setChecked(first == 1 ? kUsePackage : kAddToPackage, true);
    page.setChecked(third == 1 ? kActionWarn : third == 2 ? kActionSilent : kActionError, true);
    page.setChecked(kCacheLocally, fourth == 1);
    // Must precede the two lines below: it enables kPerApplication along with the rest, and they
    // then hide it or disable it when no data source exists yet.
    enablePackageControls(page);
    if (context_.withoutDsn()) page.setVisible(kPerApplication, false);
    else if (!dsnExists(o)) page.setEnabled(kPerApplication, false);
  }

 protected:
  void onCommand(ui::Form& page, uint32_t id, ui::Event event) override {
    if (event != ui::Event::Click) return;
    if (id == kExtendedDynamic) {
      enablePackageControls(page);
      if (!context_.withoutDsn() && !dsnExists(options())) page.setEnabled(kPerApplication, false);
    } else if (id == kPerApplication) {
      // Hands over the library as it stands in the box now, since store may not have run yet.
      context_.defaultPackageLibrary.assign(page.text(kPackageLibrary));
      openSubDialog(page, *appPackages_);
    }
  }

  void store(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    o.setNumber(kRowExtendedDynamic, page.checked(kExtendedDynamic) ? 1 : 0);
    // Assigned before the text is built, because the text starts with this field.
    o.field(kRowDefaultPkgLibrary).assign(page.text(kPackageLibrary));
    unsigned first = page.checked(kUsePackage) ? 1 : 2;
    unsigned third = page.checked(kActionSilent) ? 2 : page.checked(kActionError) ? 0 : 1;
    unsigned fourth = page.checked(kCacheLocally) ? 1 : 0;
    char text[100];
    // The second and fifth numbers are written as 0 and 512 whatever the old text held. Library
    // QGPL with kAddToPackage, kActionWarn and no local cache gives
    // "QGPL/DEFAULT(ORV),2,0,1,0,512".
    std::snprintf(text, sizeof text, "%s/DEFAULT(ORV),%u,%u,%u,%u,%u", o.field(kRowDefaultPkgLibrary).text(), first,
                  0u, third, fourth, 512u);
    o.field(kRowDefaultPackage).assign(text);
    if (!context_.withoutDsn()) page.setEnabled(kPerApplication, true);
  }

 private:
  // Ties everything below the extended dynamic box to its check mark, so that box must be set
  // before the call.
  void enablePackageControls(ui::Form& page) {
    enableControls(page,
                   {1211, 1212, kPackageLibrary, kCacheLocally, 1215, kUsePackage, kAddToPackage, 1219, kActionError,
                    kActionWarn, kActionSilent, kPerApplication},
                   page.checked(kExtendedDynamic));
  }

  std::unique_ptr<SetupDialog> appPackages_;
};

}  // namespace

// The page and its sub-dialog keep a reference to the context, which must outlive them.
std::unique_ptr<SetupPage> makeServerPage(DSN_SETUP_INFO& context) { return std::make_unique<ServerPage>(context); }
std::unique_ptr<SetupPage> makePackagePage(DSN_SETUP_INFO& context) { return std::make_unique<PackagePage>(context); }

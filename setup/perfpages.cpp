/*
 * Moves performance, language and catalog settings between the option rows and the controls of
 * three setup pages. Each page loads its controls in init and puts them back into the rows in
 * store. The details dialog of the Performance page works on the same options but writes them on
 * its own OK, independently of the page's store. Several combo boxes are tied to tables by
 * position, so a table and its list must keep the same order.
 */
#include "setup/perfpages.h"

#include <string>

namespace {

// --- Performance page -----------------------------------------------------------

enum : uint32_t {
  kLazyClose = 1057,
  kPreFetch = 1088,
  kCompression = 1090,
  kBlockFetch = 1193,
  kBlockSize = 1081,
  kBlockSizeLabel = 1025,
  kPerformanceDetails = 1185,
  // The details dialog.
  kMaxFieldLength = 1034,
  kQueryStorageLimit = 1307,
  kConcurrency = 1194,
  kExtendedColInfo = 1196,
  kQueryTimeout = 1275,
  kCursorSensitivity = 1287,
  kOptimizeGoal = 1303,
  kDetailsOk = 1186,
  kDetailsCancel = 1187,
  kDetailsHelp = 1188,
};

// The list text for no limit; the option row holds "-1" for it.
constexpr char kNoMax[] = "(*NOMAX)";
// Block sizes by position in the combo box, position n standing for 2 to the power n. The bound 13
// in store is the last index of this table.
constexpr int32_t kBlockSizes[] = {1, 2, 4, 8, 16, 32, 64, 128, 256, 512, 1024, 2048, 4096, 8192};

// The listed entry equal to the setting's text; its text otherwise.
void selectOrShow(ui::Form& d, uint32_t comboId, const BoundedStr& value) {
  // A negative result means the value is not listed; it is then shown as text, so a size typed
  // earlier is not lost.
  int listed = d.findItem(comboId, value.view());
  if (listed >= 0) d.setSelection(comboId, listed);
  else d.setText(comboId, value.view());
}

// The rows change only on OK, so a cancel leaves the options as they were.
class PerformanceDetailsDialog final : public SetupDialog {
 public:
  explicit PerformanceDetailsDialog(DSN_SETUP_INFO& context) : SetupDialog(context, 1026) {}

  void init(ui::Form& d) override {
    CONNECT_OPTIONS& o = options();
    d.setInputFilter(kMaxFieldLength, digitsOnlyEditProc);
    d.setInputFilter(kQueryStorageLimit, digitsOnlyEditProc);
    fillComboList(d, kMaxFieldLength);
    selectOrShow(d, kMaxFieldLength, o.field(kRowMaxFieldLength));
    d.setLimit(kMaxFieldLength, 5);
    fillComboList(d, kQueryStorageLimit);
    // Position 0 has to be the no-limit entry, because command recognises that entry by its text
    // and turns it back into "-1".
    if (o.field(kRowQueryStorageLimit).view() == "-1") d.setSelection(kQueryStorageLimit, 0);
    else selectOrShow(d, kQueryStorageLimit, o.field(kRowQueryStorageLimit));
    d.setLimit(kQueryStorageLimit, 10);
    setCheckFromValue(d, o, kRowConcurrency, kConcurrency);
    setCheckFromValue(d, o, kRowExtendedColInfo, kExtendedColInfo);
    setCheckFromValue(d, o, kRowQueryTimeout, kQueryTimeout);
    fillComboFromStrings(d, kCursorSensitivity, {247, 248, 249});
    selectComboFromValue(d, o, kRowCursorSensitivity, kCursorSensitivity);
    fillComboFromStrings(d, kOptimizeGoal, {1305, 1308, 1309});
    selectComboFromValue(d, o, kRowQueryOptimizeGoal, kOptimizeGoal);
  }

  void command(ui::Form& d, uint32_t id, ui::Event event) override {
    if (event != ui::Event::Click) return;
    if (id == kDetailsOk) {
      CONNECT_OPTIONS& o = options();
      o.field(kRowMaxFieldLength).assign(d.text(kMaxFieldLength));
      std::string limit = d.text(kQueryStorageLimit);
      // The reverse of init: "(*NOMAX)" is stored as "-1", while a number such as "500" is stored
      // as it stands.
      o.field(kRowQueryStorageLimit).assign(limit == kNoMax ? std::string("-1") : limit);
      readControlToOption(d, o, kConcurrency, kRowConcurrency, true);
      readControlToOption(d, o, kExtendedColInfo, kRowExtendedColInfo, true);
      readControlToOption(d, o, kQueryTimeout, kRowQueryTimeout, true);
      readControlToOption(d, o, kCursorSensitivity, kRowCursorSensitivity, false);
      readControlToOption(d, o, kOptimizeGoal, kRowQueryOptimizeGoal, false);
      d.endDialog(1);
    } else if (id == kDetailsCancel) {
      d.endDialog(0);
    } else if (id == kDetailsHelp) {
      help(d, 0);
    }
  }
};

class PerformancePage final : public SetupPage {
 public:
  explicit PerformancePage(DSN_SETUP_INFO& context)
      : SetupPage(context, 1012, kChangeOnAll), details_(context) {}

  void init(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    page.setInputFilter(kBlockSize, digitsOnlyEditProc);
    setCheckFromValue(page, o, kRowLazyClose, kLazyClose);
    setCheckFromValue(page, o, kRowPreFetch, kPreFetch);
    setCheckFromValue(page, o, kRowAllowDataCompression, kCompression);
    setCheckFromValue(page, o, kRowBlockFetch, kBlockFetch);
    fillComboList(page, kBlockSize);
    page.setSelection(kBlockSize, page.findItem(kBlockSize, o.field(kRowBlockSizeKb).view()));
    page.setLimit(kBlockSize, 4);
    // The block size has a use only with block fetch on. onCommand repeats this rule whenever the
    // box is clicked.
    if (o.field(kRowBlockFetch).first() == '0') enableControls(page, {kBlockSizeLabel, kBlockSize}, false);
  }

 protected:
  void onCommand(ui::Form& page, uint32_t id, ui::Event event) override {
    if (event != ui::Event::Click) return;
    if (id == kBlockFetch) enableControls(page, {kBlockSizeLabel, kBlockSize}, page.checked(kBlockFetch));
    // The dialog reads the option rows when it opens, not the controls of this page.
    if (id == kPerformanceDetails) openSubDialog(page, details_);
  }

  void store(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    readControlToOption(page, o, kLazyClose, kRowLazyClose, true);
    readControlToOption(page, o, kPreFetch, kRowPreFetch, true);
    readControlToOption(page, o, kCompression, kRowAllowDataCompression, true);
    readControlToOption(page, o, kBlockFetch, kRowBlockFetch, true);
    // The selected position, or the old text; a number that is a position
    // of the list stands for the size at that position.
    readControlToOption(page, o, kBlockSize, kRowBlockSizeKb, false);
    int32_t size = o.number(kRowBlockSizeKb);
    // Position 5 becomes 32, and position 13 becomes 8192. A text such as "64" lies above 13 and
    // is kept as the size itself, and an empty row stays empty.
    if (!o.field(kRowBlockSizeKb).empty() && size >= 0 && size <= 13) o.setNumber(kRowBlockSizeKb, kBlockSizes[size]);
  }

  // Older setups kept these two; they now only steer other values at
  // connect time.
  void writeMore() override {
    // rowsNoPageWrites leaves out the rows of these two keys, so a rename does not bring them
    // back.
    const char* dsn = options().field(kRowDsn).text();
    writeSetupValue(dsn, "RecordBlocking", nullptr);
    writeSetupValue(dsn, "AlwaysScrollable", nullptr);
  }

 private:
  PerformanceDetailsDialog details_;
};

// --- Language page -------------------------------------------------------------

enum : uint32_t {
  kSortSequence = 1041,
  kSortTable = 1102,
  kUniqueWeight = 1104,
  kSharedWeight = 1106,
  kLanguage = 1043,
};

// SortSequence by position of 1041.
constexpr int kSortSequenceOfPosition[] = {0, 2, 3};

// A language code as stored in the option row, with the id of the dialog string shown for it.
struct Language {
  const char* code;
  uint32_t stringId;
};
// The position in this table is also the position in the combo box: init adds the names in this
// order and store uses the selection as an index.
constexpr Language kLanguages[] = {
    {"AFR", 177}, {"ARA", 186}, {"BEL", 187}, {"BGR", 188}, {"CAT", 189}, {"CHS", 190}, {"CHT", 191}, {"CSY", 192},
    {"DAN", 193}, {"DES", 194}, {"DEU", 195}, {"ELL", 196}, {"ENA", 197}, {"ENB", 236}, {"ENG", 198}, {"ENP", 199},
    {"ENU", 200}, {"ESP", 201}, {"EST", 237}, {"FAR", 202}, {"FIN", 203}, {"FRA", 204}, {"FRB", 205}, {"FRC", 206},
    {"FRS", 207}, {"GAE", 208}, {"HEB", 209}, {"HRV", 210}, {"HUN", 211}, {"ISL", 212}, {"ITA", 213}, {"ITS", 214},
    {"JPN", 215}, {"KOR", 216}, {"LAO", 238}, {"LVA", 239}, {"LTU", 240}, {"MKD", 217}, {"NLB", 218}, {"NLD", 219},
    {"NON", 220}, {"NOR", 221}, {"PLK", 222}, {"PTB", 223}, {"PTG", 224}, {"RMS", 225}, {"ROM", 226}, {"RUS", 227},
    {"SKY", 228}, {"SLO", 229}, {"SQI", 230}, {"SRB", 231}, {"SRL", 232}, {"SVE", 233}, {"THA", 234}, {"TRK", 235},
    {"UKR", 241}, {"URD", 242}, {"VIE", 243},
};
// An index into kLanguages, so a row inserted before ENU shifts it.
constexpr int kFallbackLanguage = 16;  // ENU
// Catches an added or removed row, but not a changed order, which would also move the fallback.
static_assert(sizeof kLanguages / sizeof kLanguages[0] == 59);

class LanguagePage final : public SetupPage {
 public:
  explicit LanguagePage(DSN_SETUP_INFO& context) : SetupPage(context, 1014, kChangeOnAll) {}

  void init(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    fillComboFromStrings(page, kSortSequence, {72, 74, 75});
    int32_t sort = o.number(kRowSortSequence);
    // Turns the value into a position: 2 gives 1 and 3 gives 2. A stored 1 also selects position
    // 1, and store then writes it as 2.
    page.setSelection(kSortSequence, sort == 2 ? 1 : sort == 3 ? 2 : sort);
    page.setText(kSortTable, o.field(kRowSortTable).view());
    setCheckFromValue(page, o, kRowSortWeight, kUniqueWeight, kSharedWeight);
    int selected = kFallbackLanguage;
    // Only the first three characters are compared, so a longer value still finds its language. An
    // empty or unknown code keeps the fallback.
    std::string_view code = o.field(kRowLanguageId).view().substr(0, 3);
    for (size_t i = 0; i < sizeof kLanguages / sizeof kLanguages[0]; ++i) {
      page.addItem(kLanguage, dialogString(kLanguages[i].stringId));
      if (code == kLanguages[i].code) selected = static_cast<int>(i);
    }
    page.setSelection(kLanguage, selected);
    // Needs the sort sequence selected above, since it reads the selection to decide what to
    // enable.
    enableSortControls(page);
  }

 protected:
  void onCommand(ui::Form& page, uint32_t id, ui::Event event) override {
    if (id == kSortSequence && event == ui::Event::SelectionChange) enableSortControls(page);
  }

  void store(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    int sort = page.selection(kSortSequence);
    // Without a selection the row keeps its old value; the test also guards the table index.
    if (sort >= 0 && sort < 3) o.setNumber(kRowSortSequence, kSortSequenceOfPosition[sort]);
    o.field(kRowSortTable).assign(page.text(kSortTable));
    // The two weight buttons form one value: 1 for shared, and 0 for unique or when neither is
    // checked.
    o.setNumber(kRowSortWeight, page.checked(kSharedWeight) ? 1 : 0);
    int language = page.selection(kLanguage);
    // Stored even while the list is disabled, so the language survives a switch to another sort
    // sequence.
    if (language >= 0) o.field(kRowLanguageId).assign(kLanguages[language].code);
  }

 private:
  // Position 1, value 2, opens the weight buttons and the language list; position 2, value 3,
  // opens the sort table. At position 0 both groups are disabled.
  void enableSortControls(ui::Form& page) {
    int sort = page.selection(kSortSequence);
    enableControls(page, {1203, kUniqueWeight, kSharedWeight, 1107, kLanguage}, sort == 1);
    enableControls(page, {1100, kSortTable}, sort == 2);
  }
};

// --- Catalog page ---------------------------------------------------------------

enum : uint32_t { kLibraryView = 1040, kDescriptionRemarks = 1067, kCommentRemarks = 1069, kSearchPattern = 1161 };

// None of its controls depends on another, so it needs no handling of commands.
class CatalogPage final : public SetupPage {
 public:
  explicit CatalogPage(DSN_SETUP_INFO& context) : SetupPage(context, 1013, kChangeOnAll) {}

  void init(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    fillComboFromStrings(page, kLibraryView, {64, 65});
    selectComboFromValue(page, o, kRowLibraryView, kLibraryView);
    setCheckFromValue(page, o, kRowOdbcRemarks, kDescriptionRemarks, kCommentRemarks);
    setCheckFromValue(page, o, kRowSearchPattern, kSearchPattern);
  }

 protected:
  void store(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    readControlToOption(page, o, kLibraryView, kRowLibraryView, false);
    // Written by hand because two buttons share one row: 1 for the comment button, otherwise 0.
    o.setNumber(kRowOdbcRemarks, page.checked(kCommentRemarks) ? 1 : 0);
    readControlToOption(page, o, kSearchPattern, kRowSearchPattern, true);
  }
};

}  // namespace

// The details dialog is created along with the page and shares its context, so both see the same
// options.
std::unique_ptr<SetupPage> makePerformancePage(DSN_SETUP_INFO& context) {
  return std::make_unique<PerformancePage>(context);
}
std::unique_ptr<SetupPage> makeLanguagePage(DSN_SETUP_INFO& context) { return std::make_unique<LanguagePage>(context); }
std::unique_ptr<SetupPage> makeCatalogPage(DSN_SETUP_INFO& context) { return std::make_unique<CatalogPage>(context); }

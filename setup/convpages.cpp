/*
 * Moves conversion, translation and diagnostic options between the shared connect options and the
 * controls of three setup pages. Each page fills its controls in init and writes them back in
 * store, so the two must stay mirror images. The translation page also owns a dialog for the
 * translation library and the character options. That dialog bypasses the page's store: it writes
 * the options itself when its OK is clicked, and the library name already when the library's own
 * setup is run.
 */
#include "setup/convpages.h"

#include <cstdlib>
#include <mutex>
#include <string>

#include "platform/window.h"
#include "platform/xlate.h"

namespace {

// --- Conversions page -------------------------------------------------------------

enum : uint32_t {
  kDateAsText = 1279,       // ConvertDateTimeToChar bit 1
  kTimeAsText = 1291,       // bit 2
  kTimestampAsText = 1292,  // bit 4
  kGraphicWide = 1277,      // Graphic 1 or 3
  kGraphicReport = 1278,    // Graphic 2 or more
  kRoundMode = 1311,
  kDescribeDouble = 1312,   // MapDecimalFloatDescribe 1
  kDescribeVarchar = 1313,  // 3
};

class ConversionsPage final : public SetupPage {
 public:
  explicit ConversionsPage(DSN_SETUP_INFO& context) : SetupPage(context, 416, kChangeOnAll) {}

  void init(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    int32_t asText = o.number(kRowConvertDateTimeToChar);
    page.setChecked(kDateAsText, asText & 1);
    page.setChecked(kTimeAsText, asText & 2);
    page.setChecked(kTimestampAsText, asText & 4);
    // The two boxes are the low two bits of one number: 1 checks only the first, 2 only the
    // second, 3 both. Store adds them up again the same way.
    int32_t graphic = o.number(kRowGraphic);
    page.setChecked(kGraphicWide, graphic == 1 || graphic == 3);
    page.setChecked(kGraphicReport, graphic > 1);
    // The ids are not in ascending order, 1317 comes before 1316. Keep the sequence: the calls
    // that select and read the entry get only the control and the option row, not these ids.
    fillComboFromStrings(page, kRoundMode, {1315, 1317, 1316, 1318, 1319, 1320, 1321});
    selectComboFromValue(page, o, kRowDecFloatRoundMode, kRoundMode);
    // Any stored value other than 3 shows as the double choice, and store then writes it back as
    // 1.
    page.setChecked(o.number(kRowMapDecimalFloatDescribe) == 3 ? kDescribeVarchar : kDescribeDouble, true);
  }

 protected:
  void store(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    o.setNumber(kRowGraphic, (page.checked(kGraphicWide) ? 1 : 0) + (page.checked(kGraphicReport) ? 2 : 0));
    o.setNumber(kRowConvertDateTimeToChar, (page.checked(kDateAsText) ? 1 : 0) + (page.checked(kTimeAsText) ? 2 : 0) +
                                               (page.checked(kTimestampAsText) ? 4 : 0));
    readControlToOption(page, o, kRoundMode, kRowDecFloatRoundMode, false);
    o.setNumber(kRowMapDecimalFloatDescribe, page.checked(kDescribeDouble) ? 1 : 3);
  }
};

// --- Translation page and the translation-library dialog ----------------------

enum : uint32_t {
  kForceTranslation = 1180,
  kLibraryButton = 1181,
  // The dialog.
  kLibrary = 1115,
  kBrowse = 1137,
  kOption = 1118,
  kOptionLabel = 1117,
  kConfigure = 1159,
  kCcsidGiven = 1195,
  kCcsid = 1158,
  kUnsupportedChar = 1162,
  kUnicodeSql = 1276,
  kHexParser = 1281,
  kDialogOk = 1182,
  kDialogCancel = 1183,
  kDialogHelp = 1184,
};

// The open-file dialog's buffers are the process's (one sheet is up at a
// time): the bare name of the last file chosen.
std::mutex gFileTitleLock;
std::string gFileTitle;

// Edits the translation library, its option number, the CCSID and the character handling. The
// controls hold the changes until OK; only configure stores anything earlier.
class TranslationDialog final : public SetupDialog {
 public:
  explicit TranslationDialog(DSN_SETUP_INFO& context) : SetupDialog(context, 1020) {}

  void init(ui::Form& d) override {
    CONNECT_OPTIONS& o = options();
    d.setText(kLibrary, o.field(kRowTranslationDll).view());
    uint32_t option = static_cast<uint32_t>(o.number(kRowTranslationOption));
    // Zero is shown as an empty field, and OK turns an empty field back into "0". The unsigned
    // cast makes a stored -1 appear as 4294967295.
    if (option != 0) d.setText(kOption, std::to_string(option));
    // Must come after the library text is set, because it decides by what the control holds.
    enableConfigure(d);
    // Zero means that no CCSID is given: the box stays clear and the number field is disabled.
    int32_t ccsid = o.number(kRowCcsid);
    d.setChecked(kCcsidGiven, ccsid != 0);
    if (ccsid != 0) d.setText(kCcsid, std::to_string(ccsid));
    d.setEnabled(kCcsid, ccsid != 0);
    setCheckFromValue(d, o, kRowAllowUnsupportedChar, kUnsupportedChar);
    setCheckFromValue(d, o, kRowHexParserOpt, kHexParser);
    fillComboFromStrings(d, kUnicodeSql, {260, 261, 262});
    selectComboFromValue(d, o, kRowUnicodeSql, kUnicodeSql);
  }

  void command(ui::Form& d, uint32_t id, ui::Event event) override {
    if (id == kLibrary && event == ui::Event::EditChange) {
      enableConfigure(d);
      return;
    }
    if (event != ui::Event::Click) return;
    switch (id) {
      case kBrowse: browse(d); break;
      case kConfigure: configure(d); break;
      case kCcsidGiven: d.setEnabled(kCcsid, d.checked(kCcsidGiven)); break;
      case kDialogOk: {
        CONNECT_OPTIONS& o = options();
        o.field(kRowTranslationDll).assign(d.text(kLibrary));
        std::string option = d.text(kOption);
        o.field(kRowTranslationOption).assign(option.empty() ? std::string("0") : option);
        std::string ccsid = d.text(kCcsid);
        // The check box decides, not the text. With 1208 left in the field but the box cleared,
        // "0" is stored; a checked box with an empty field also stores "0".
        o.field(kRowCcsid).assign(d.checked(kCcsidGiven) && !ccsid.empty() ? ccsid : std::string("0"));
        // The last argument is true for the check boxes and false for the combo box, here and in
        // the pages.
        readControlToOption(d, o, kUnsupportedChar, kRowAllowUnsupportedChar, true);
        readControlToOption(d, o, kHexParser, kRowHexParserOpt, true);
        readControlToOption(d, o, kUnicodeSql, kRowUnicodeSql, false);
        d.endDialog(1);
        break;
      }
      case kDialogCancel: d.endDialog(0); break;
      case kDialogHelp: help(d, 0); break;
      default: break;
    }
  }

 private:
  // The option and configure controls work exactly while a library is named.
  void enableConfigure(ui::Form& d) {
    enableControls(d, {kConfigure, kOption, kOptionLabel}, !d.text(kLibrary).empty());
  }

  void browse(ui::Form& d) {
    ui::FileRequest request;
    request.startText = d.text(kLibrary).substr(0, 255);
    request.filterName = "DLLs (*.dll)";
    request.filterPattern = "*.dll";
    request.defaultExtension = "dll";
    request.title = dialogString(900, 50);
    std::string path;
    // When no file is chosen, the library field and the remembered file name stay as they were.
    if (!windowToolkit().chooseFile(context_.parentWindow, request, &path)) return;
    {
      std::lock_guard<std::mutex> hold(gFileTitleLock);
      size_t slash = path.rfind('/');
      // Keeps what follows the last slash: "/opt/lib/conv.dll" gives "conv.dll", and a path
      // without a slash is kept whole.
      gFileTitle = slash == std::string::npos ? path : path.substr(slash + 1);
    }
    d.setText(kLibrary, path);
    // Called directly after the text is set, so the controls are right whether or not setting it
    // raises an edit event.
    enableConfigure(d);
  }

  // Runs the library's own setup with the option shown, and shows the
  // option it answers.
  void configure(ui::Form& d) {
    std::string library = d.text(kLibrary);
    // Stored before the library's setup runs, even when the name is empty, and a later Cancel does
    // not restore the old name.
    options().field(kRowTranslationDll).assign(library);
    if (library.empty()) return;
    // Ten characters are enough for the largest 32-bit value, 4294967295. An empty field converts
    // to 0, and conversion stops at the first character that is not a digit.
    std::string text = d.text(kOption).substr(0, 10);
    uint32_t option = static_cast<uint32_t>(std::strtoul(text.c_str(), nullptr, 10));
    // The answered number goes only into the control; it reaches the options with OK.
    if (configureTranslator(library, d.window(), &option)) d.setText(kOption, std::to_string(option));
  }
};

// Holds its dialog as a member, so each click on the library button opens the same object. Only
// the force box passes through this page's store.
class TranslationPage final : public SetupPage {
 public:
  explicit TranslationPage(DSN_SETUP_INFO& context) : SetupPage(context, 1015, kChangeOnAll), dialog_(context) {}

  void init(ui::Form& page) override { setCheckFromValue(page, options(), kRowForceTranslation, kForceTranslation); }

 protected:
  void onCommand(ui::Form& page, uint32_t id, ui::Event event) override {
    if (id == kLibraryButton && event == ui::Event::Click) openSubDialog(page, dialog_);
  }
  void store(ui::Form& page) override {
    readControlToOption(page, options(), kForceTranslation, kRowForceTranslation, true);
  }

 private:
  TranslationDialog dialog_;
};

// --- Diagnostic page ------------------------------------------------------------

constexpr uint32_t kTraceBoxes[] = {1250, 1251, 1252, 1254, 1255};  // Trace bits 2, 4, 8, 16, 32
constexpr uint32_t kQaqqiniLibrary = 1253;
constexpr uint32_t kDiagCode = 1272;

// Unlike the other two pages, this one is built with kChangeOnEdit.
class DiagnosticPage final : public SetupPage {
 public:
  explicit DiagnosticPage(DSN_SETUP_INFO& context) : SetupPage(context, 1019, kChangeOnEdit) {}

  void init(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    page.setText(kQaqqiniLibrary, o.field(kRowQaqqiniLibrary).view());
    page.setText(kDiagCode, o.field(kRowSqDiagCode).view());
    uint32_t trace = static_cast<uint32_t>(o.number(kRowTrace));
    // Box i stands for the bit 2 << i, from 2 for the first to 32 for the fifth.
    for (size_t i = 0; i < 5; ++i) page.setChecked(kTraceBoxes[i], trace & (2u << i));
  }

 protected:
  void store(ui::Form& page) override {
    CONNECT_OPTIONS& o = options();
    o.field(kRowQaqqiniLibrary).assign(page.text(kQaqqiniLibrary));
    o.field(kRowSqDiagCode).assign(page.text(kDiagCode));
    // Built from the boxes alone, starting at 0: with 1250 and 1254 checked the result is 2 | 16 =
    // 18.
    uint32_t trace = 0;
    for (size_t i = 0; i < 5; ++i)
      if (page.checked(kTraceBoxes[i])) trace |= 2u << i;
    o.setNumber(kRowTrace, trace);
  }
};

}  // namespace

// The page classes are local to this source, so callers get them only through these three
// functions and own the page they receive.
std::unique_ptr<SetupPage> makeConversionsPage(DSN_SETUP_INFO& context) {
  return std::make_unique<ConversionsPage>(context);
}
std::unique_ptr<SetupPage> makeTranslationPage(DSN_SETUP_INFO& context) {
  return std::make_unique<TranslationPage>(context);
}
std::unique_ptr<SetupPage> makeDiagnosticPage(DSN_SETUP_INFO& context) {
  return std::make_unique<DiagnosticPage>(context);
}

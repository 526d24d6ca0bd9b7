// The window toolkit of data source setup: property sheets, modal dialogs,
// message boxes, the open-file dialog, help and the right-to-left test.
//
// This platform has no windowing system, so the toolkit is a headless
// model of the roles setup uses (libzelui.so, platform/ui/): forms built
// from templates, their controls and values, the events a user causes and
// the sheet's apply and cancel. A test drives it as a user would through
// platform/uitest.h. A real toolkit could stand behind the same interface.
//
// Texts are UTF-8. Handlers run on the thread that shows the sheet or the
// dialog; code that changes a control (setText, setCheck, setSelection)
// causes no event, only a user's action does.
#pragma once

#include <cstddef>
#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

namespace ui {

// An owner handle: an opaque value; 0 means no window.
using Window = uint64_t;

enum class ControlKind : uint8_t {
  Edit,
  Combo,      // a list only
  ComboEdit,  // a list with an edit part
  Check,      // two states
  Check3,     // three states: a click cycles unchecked, checked, indeterminate
  Radio,      // checking one clears the others of its group
  Button,
  Label,
  Group,
};

enum class CheckState : uint8_t { Unchecked, Checked, Indeterminate };

// What a user did to a control.
enum class Event : uint8_t { Click, SelectionChange, EditChange };

// One control of a template: its id, kind, text limit in characters (0:
// none), radio group (0: none) and the text it shows at creation.
struct ControlDef {
  uint32_t id = 0;
  ControlKind kind = ControlKind::Label;
  uint32_t limit = 0;
  uint32_t group = 0;
  std::string text;
};

// A page or a dialog: its template id (which also names its help context)
// and its controls.
struct FormTemplate {
  uint32_t id = 0;
  std::vector<ControlDef> controls;
};

// Filters a typed character: answers the character to put in, or 0 to
// drop it. Text set by code passes no filter.
using InputFilter = char (*)(char);

// Message box styles and the buttons they answer.
enum : uint32_t {
  kMbOk = 0x00,
  kMbOkCancel = 0x01,
  kMbAbortRetryIgnore = 0x02,
  kMbYesNoCancel = 0x03,
  kMbYesNo = 0x04,
  kMbRetryCancel = 0x05,
  kMbIconQuestion = 0x20,
  kMbIconExclamation = 0x30,
};
enum : int { kIdOk = 1, kIdCancel = 2, kIdAbort = 3, kIdRetry = 4, kIdIgnore = 5, kIdYes = 6, kIdNo = 7 };

// A page or dialog as its handler sees it. Operations on an id the form
// does not have do nothing and read as empty.
class Form {
 public:
  virtual Window window() const = 0;
  virtual uint32_t templateId() const = 0;

  virtual std::string text(uint32_t id) const = 0;
  virtual void setText(uint32_t id, std::string_view text) = 0;
  virtual CheckState check(uint32_t id) const = 0;
  bool checked(uint32_t id) const { return check(id) == CheckState::Checked; }
  virtual void setCheck(uint32_t id, CheckState state) = 0;
  void setChecked(uint32_t id, bool on) { setCheck(id, on ? CheckState::Checked : CheckState::Unchecked); }

  // Combo boxes. Selecting shows the item's text (-1 selects nothing and
  // empties the text); setting the text clears the selection.
  virtual void addItem(uint32_t id, std::string_view text) = 0;
  virtual std::vector<std::string> items(uint32_t id) const = 0;
  virtual int findItem(uint32_t id, std::string_view text) const = 0;  // exact match; -1 when none
  virtual int selection(uint32_t id) const = 0;
  virtual void setSelection(uint32_t id, int index) = 0;

  virtual bool enabled(uint32_t id) const = 0;
  virtual void setEnabled(uint32_t id, bool on) = 0;
  virtual bool visible(uint32_t id) const = 0;
  virtual void setVisible(uint32_t id, bool on) = 0;
  virtual void setLimit(uint32_t id, uint32_t characters) = 0;
  virtual void setInputFilter(uint32_t id, InputFilter filter) = 0;

  // Tells the sheet that the page changed (its Apply button comes alive).
  virtual void markChanged() = 0;
  // Runs `action` once the current event has been handled.
  virtual void post(std::function<void()> action) = 0;
  // Closes a dialog with `code` once the current event has been handled.
  virtual void endDialog(int code) = 0;

 protected:
  ~Form() = default;
};

// The behaviour of one page or dialog.
class FormHandler {
 public:
  virtual ~FormHandler() = default;
  virtual void init(Form& form) = 0;
  virtual void command(Form& /*form*/, uint32_t /*id*/, Event /*event*/) {}
  // The user confirms; false refuses (the sheet stays open on this page).
  virtual bool apply(Form& /*form*/) { return true; }
  // The user cancels (a page) or closes the dialog.
  virtual void cancel(Form& /*form*/) {}
  // Help for control `id`, or for the form itself when id is 0.
  virtual void help(Form& /*form*/, uint32_t /*id*/) {}
};

struct Page {
  FormTemplate form;
  std::string title;
  FormHandler* handler = nullptr;
};

// The sheet as its initialisation callback sees it.
class Sheet {
 public:
  virtual Window window() const = 0;
  // Makes page `index` current, creating it when it is first selected.
  virtual void select(size_t index) = 0;
  virtual void setRightToLeft(bool on) = 0;

 protected:
  ~Sheet() = default;
};

// What the open-file dialog is asked for.
struct FileRequest {
  std::string startText;
  std::string filterName;
  std::string filterPattern;
  std::string defaultExtension;
  std::string title;
};

class Toolkit {
 public:
  virtual ~Toolkit() = default;
  // Shows a property sheet modally (one at a time in a process: a second
  // waits until the first closes). Positive when it closed after at least
  // one successful apply, 0 when it closed without one, -1 when it could
  // not be shown.
  virtual int runSheet(const std::vector<Page>& pages, const std::string& caption, Window owner,
                       const std::function<void(Sheet&)>& onInit) = 0;
  // Shows a modal dialog: the code it ended with, -1 when it could not be
  // shown.
  virtual int runDialog(const FormTemplate& form, FormHandler& handler, Window owner) = 0;
  // The button pressed (kIdOk, kIdYes, ...).
  virtual int messageBox(Window owner, const std::string& text, const std::string& caption, uint32_t style) = 0;
  // True with the chosen file's path; false when the user chose none.
  virtual bool chooseFile(Window owner, const FileRequest& request, std::string* path) = 0;
  virtual void openHelp(const std::string& file, uint32_t context) = 0;
  virtual bool isRightToLeft() const = 0;
};

// The process's toolkit.
Toolkit& toolkit();

}  // namespace ui

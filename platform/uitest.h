// The test side of the window toolkit (platform/ui.h): scripts that work
// the sheets and dialogs as a user would, the answers of message boxes and
// file dialogs, and what the toolkit was asked to show.
//
// There is one toolkit per process, so a test and a driver that the Driver
// Manager loaded share it. A sheet or dialog takes the next script queued
// for it and runs it while it is up; without one it cannot be shown (-1),
// as in a process without a display. A script that ends with its sheet
// still open cancels it; one that ends with its dialog open closes it.
//
// Actions on a control that is disabled, hidden or of the wrong kind do
// nothing and answer false, since no user could do them.
#pragma once

#include <cstdint>
#include <functional>
#include <string>
#include <string_view>
#include <vector>

#include "platform/ui.h"

namespace uitest {

class FormDriver;

// A control of the form a script works on.
class Control {
 public:
  Control(FormDriver* form, uint32_t id) : form_(form), id_(id) {}

  // Character by character, through the control's filter and limit, each
  // change an edit-change event ('\b' is backspace).
  bool type(std::string_view text);
  // The whole text at once, past filter and limit; one edit-change event.
  bool setText(std::string_view text);
  bool click();
  bool choose(int position);
  bool choose(std::string_view item);
  bool setCheck(ui::CheckState state);
  // Asks for the control's help.
  bool help();

  bool exists() const;
  std::string text() const;
  ui::CheckState checked() const;
  std::vector<std::string> items() const;
  int selection() const;
  bool enabled() const;
  bool visible() const;

 private:
  FormDriver* form_;
  uint32_t id_;
};

// A dialog while it is up.
class DialogScript {
 public:
  explicit DialogScript(FormDriver* form) : form_(form) {}
  Control control(uint32_t id) { return Control(form_, id); }
  bool isOpen() const;
  std::string snapshot() const;

 private:
  FormDriver* form_;
};

class SheetDriver;

// A sheet while it is up; control() works on the current page.
class SheetScript {
 public:
  explicit SheetScript(SheetDriver* sheet) : sheet_(sheet) {}
  // Selects page i (creating it the first time). False when it is not there.
  bool page(size_t index);
  size_t currentPage() const;
  // OK: applies the created pages in index order; false when one refused
  // (the sheet stays open on it).
  bool ok();
  // Apply: the same, keeping the sheet open.
  bool apply();
  void cancel();
  // The sheet's help button, for the current page.
  void help();
  bool isOpen() const;
  bool changed(size_t index) const;
  bool created(size_t index) const;
  std::string caption() const;
  std::vector<std::string> titles() const;
  bool rightToLeft() const;
  Control control(uint32_t id);
  std::string snapshot() const;

 private:
  SheetDriver* sheet_;
};

void onSheet(std::function<void(SheetScript&)> script);
void onDialog(uint32_t templateId, std::function<void(DialogScript&)> script);

// Message boxes: the next answer, and every box shown so far.
void queueMessageBoxAnswer(int button);
struct MessageBoxCall {
  ui::Window owner;
  std::string text;
  std::string caption;
  uint32_t style;
};
std::vector<MessageBoxCall> messageBoxes();

// The open-file dialog: the next choice, and every request so far.
void queueFileChoice(std::string path);
std::vector<ui::FileRequest> fileRequests();

struct HelpCall {
  std::string file;
  uint32_t context;
};
std::vector<HelpCall> helpCalls();

void setRightToLeft(bool on);

// Forgets every script, answer and record.
void reset();

}  // namespace uitest

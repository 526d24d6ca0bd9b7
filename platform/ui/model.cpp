// The headless window model behind platform/ui.h and platform/uitest.h.
#include <algorithm>
#include <cstdio>
#include <deque>
#include <map>
#include <memory>
#include <mutex>
#include <sstream>

#include "platform/ui.h"
#include "platform/uitest.h"

namespace uitest {

namespace {

// Characters of UTF-8 text (the unit of a text limit).
size_t characters(std::string_view text) {
  // Every byte that is not a UTF-8 continuation byte (10xxxxxx) starts a character, so counting
  // those gives the length: for C3 A9, one accented letter, only C3 counts and the answer is 1.
  size_t n = 0;
  for (unsigned char c : text)
    if ((c & 0xC0) != 0x80) ++n;
  return n;
}

// Takes bytes off the end up to and including a lead byte, so that a backspace removes a whole
// character: with C3 A9 at the end, A9 goes and the loop runs on, then C3 goes and ends it. Empty
// text stays empty.
void dropLastCharacter(std::string& text) {
  while (!text.empty()) {
    unsigned char c = static_cast<unsigned char>(text.back());
    text.pop_back();
    if ((c & 0xC0) != 0x80) break;
  }
}

// These words are part of the text snapshot() builds, so changing one changes the snapshot of each
// form with such a control.
const char* kindName(ui::ControlKind kind) {
  switch (kind) {
    case ui::ControlKind::Edit: return "edit";
    case ui::ControlKind::Combo: return "combo";
    case ui::ControlKind::ComboEdit: return "comboedit";
    case ui::ControlKind::Check: return "check";
    case ui::ControlKind::Check3: return "check3";
    case ui::ControlKind::Radio: return "radio";
    case ui::ControlKind::Button: return "button";
    case ui::ControlKind::Label: return "label";
    case ui::ControlKind::Group: return "group";
  }
  return "?";
}

bool isCombo(ui::ControlKind kind) { return kind == ui::ControlKind::Combo || kind == ui::ControlKind::ComboEdit; }
// Radio buttons share the check field with the two kinds of box; FormDriver::setCheck adds the
// rule for their groups.
bool isCheckable(ui::ControlKind kind) {
  return kind == ui::ControlKind::Check || kind == ui::ControlKind::Check3 || kind == ui::ControlKind::Radio;
}
// A plain Combo is left out: its text changes with its selection or by code, not by typing.
bool takesText(ui::ControlKind kind) { return kind == ui::ControlKind::Edit || kind == ui::ControlKind::ComboEdit; }

// The live state of one control. For a combo, selection is -1 or a valid index into items, and
// while it is not -1 the text equals that item. Whatever changes the text by another way must
// therefore reset selection. Items are only ever added, so an index does not go stale.
struct ControlState {
  ui::ControlDef def;
  std::string text;
  ui::CheckState check = ui::CheckState::Unchecked;
  std::vector<std::string> items;
  int selection = -1;
  bool enabled = true;
  bool visible = true;
  // Starts as the template's limit and can be changed by setLimit(), while def keeps the original.
  // 0 means no limit.
  uint32_t limit = 0;
  ui::InputFilter filter = nullptr;
};

}  // namespace

// ---------------------------------------------------------------------------
// The toolkit's state: scripts, answers, records
// ---------------------------------------------------------------------------

namespace {

// Declared early because the classes need each other: SheetDriver::select() asks the model for
// window handles, while Model::runSheet() needs the complete SheetDriver.
class Model;
Model& model();

}  // namespace

// One page or dialog.
class FormDriver final : public ui::Form {
 public:
  // Builds the controls from the template but does not call the handler; whoever creates the form
  // calls init() afterwards. The handler is kept by reference and must outlive the form. If a
  // template repeats an id, both entries share one state, filled from the later one.
  FormDriver(const ui::FormTemplate& form, ui::FormHandler& handler, ui::Window window, bool isDialog)
      : id_(form.id), handler_(handler), window_(window), isDialog_(isDialog) {
    for (const ui::ControlDef& def : form.controls) {
      ControlState& c = controls_[def.id];
      c.def = def;
      c.text = def.text;
      c.limit = def.limit;
      order_.push_back(def.id);
    }
  }

  // --- ui::Form ---
  ui::Window window() const override { return window_; }
  uint32_t templateId() const override { return id_; }
  std::string text(uint32_t id) const override {
    const ControlState* c = find(id);
    return c ? c->text : std::string();
  }
  // Takes the text whole, even beyond the control's limit. A combo loses its selection even if the
  // text equals one of its items; findItem() followed by setSelection() selects it.
  void setText(uint32_t id, std::string_view text) override {
    if (ControlState* c = find(id)) {
      c->text.assign(text);
      if (isCombo(c->def.kind)) c->selection = -1;
    }
  }
  ui::CheckState check(uint32_t id) const override {
    const ControlState* c = find(id);
    return c ? c->check : ui::CheckState::Unchecked;
  }
  void setCheck(uint32_t id, ui::CheckState state) override {
    ControlState* c = find(id);
    if (!c || !isCheckable(c->def.kind)) return;
    // Only a Check3 can hold the third state; for the other kinds the request is dropped and the
    // old state stays.
    if (state == ui::CheckState::Indeterminate && c->def.kind != ui::ControlKind::Check3) return;
    c->check = state;
    // Keeps at most one radio button of a group checked: if 10 and 11 are both in group 1 and 10
    // is checked, checking 11 unchecks 10. Unchecking a button touches no other, and group 0 means
    // the button stands alone.
    if (c->def.kind == ui::ControlKind::Radio && state == ui::CheckState::Checked && c->def.group != 0)
      for (auto& [otherId, other] : controls_)
        if (otherId != id && other.def.kind == ui::ControlKind::Radio && other.def.group == c->def.group)
          other.check = ui::CheckState::Unchecked;
  }
  void addItem(uint32_t id, std::string_view text) override {
    if (ControlState* c = find(id); c && isCombo(c->def.kind)) c->items.emplace_back(text);
  }
  std::vector<std::string> items(uint32_t id) const override {
    const ControlState* c = find(id);
    return c ? c->items : std::vector<std::string>();
  }
  int findItem(uint32_t id, std::string_view text) const override {
    const ControlState* c = find(id);
    if (!c) return -1;
    // Compares byte for byte, so case counts, and gives the first position if an item occurs
    // twice.
    auto it = std::find(c->items.begin(), c->items.end(), text);
    return it == c->items.end() ? -1 : static_cast<int>(it - c->items.begin());
  }
  int selection(uint32_t id) const override {
    const ControlState* c = find(id);
    return c ? c->selection : -1;
  }
  void setSelection(uint32_t id, int index) override {
    ControlState* c = find(id);
    if (!c || !isCombo(c->def.kind)) return;
    // An index past the end is treated like -1: with 3 items, 3 empties the control just as -1
    // does.
    if (index < 0 || index >= static_cast<int>(c->items.size())) {
      c->selection = -1;
      c->text.clear();
      return;
    }
    c->selection = index;
    c->text = c->items[static_cast<size_t>(index)];
  }
  bool enabled(uint32_t id) const override {
    const ControlState* c = find(id);
    return c && c->enabled;
  }
  void setEnabled(uint32_t id, bool on) override {
    if (ControlState* c = find(id)) c->enabled = on;
  }
  bool visible(uint32_t id) const override {
    const ControlState* c = find(id);
    return c && c->visible;
  }
  void setVisible(uint32_t id, bool on) override {
    if (ControlState* c = find(id)) c->visible = on;
  }
  void setLimit(uint32_t id, uint32_t characters) override {
    if (ControlState* c = find(id)) c->limit = characters;
  }
  void setInputFilter(uint32_t id, ui::InputFilter filter) override {
    if (ControlState* c = find(id)) c->filter = filter;
  }
  void markChanged() override { changed_ = true; }
  void post(std::function<void()> action) override { posted_.push_back(std::move(action)); }
  // Only notes the wish to end. The form stays open until dispatch() has finished the running call
  // and its posted actions, so these can still use it, and a second call before then replaces the
  // code. A sheet's page ignores the request.
  void endDialog(int code) override {
    if (!isDialog_) return;
    endCode_ = code;
    ending_ = true;
  }

  // --- the model's side ---

  // Runs one handler call as one event, then what it posted; a dialog
  // asked to end closes afterwards.
  template <typename Call>
  void dispatch(Call&& call) {
    call();
    // An action may post further actions, so the queue is checked again after each. Each one is
    // taken off the queue before it runs, which keeps it from running twice if it causes another
    // dispatch() on this form.
    while (!posted_.empty()) {
      std::function<void()> action = std::move(posted_.front());
      posted_.pop_front();
      action();
    }
    // Checked after the queue is empty, so an endDialog() made by a posted action counts as well.
    if (ending_) open_ = false;
  }

  void init() {
    dispatch([&] { handler_.init(*this); });
  }
  bool apply() {
    bool accepted = true;
    dispatch([&] { accepted = handler_.apply(*this); });
    // This comes after the posted actions too, so a markChanged() made while applying is cleared
    // with the rest. A refusal leaves the mark as it is.
    if (accepted) changed_ = false;
    return accepted;
  }
  void cancel() {
    dispatch([&] { handler_.cancel(*this); });
  }
  void help(uint32_t id) {
    dispatch([&] { handler_.help(*this, id); });
  }
  void event(uint32_t id, ui::Event e) {
    dispatch([&] { handler_.command(*this, id, e); });
  }

  // A user's action on control `id`: the control must be there, enabled
  // and shown.
  ControlState* usable(uint32_t id) {
    // Null also once the form has closed. The pointer stays valid as long as the form, because
    // controls are never removed and map nodes do not move.
    ControlState* c = find(id);
    return c && c->enabled && c->visible && open_ ? c : nullptr;
  }
  const ControlState* find(uint32_t id) const {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
  }
  ControlState* find(uint32_t id) {
    auto it = controls_.find(id);
    return it == controls_.end() ? nullptr : &it->second;
  }

  bool isOpen() const { return open_; }
  void close() { open_ = false; }
  bool changed() const { return changed_; }
  int endCode() const { return endCode_; }
  bool ending() const { return ending_; }

  // Describes the form as text, one line per control in template order. A combo with id 7, items a
  // and b and the second selected gives "7 combo 'b' sel=1 {a|b}". Empty text is shown as '' for
  // controls that take typing and left out for the others; "disabled" and "hidden" appear only
  // when they apply.
  std::string snapshot() const {
    std::ostringstream out;
    out << (isDialog_ ? "dialog " : "page ") << id_ << (open_ ? "" : " (closed)") << ":\n";
    for (uint32_t id : order_) {
      const ControlState& c = controls_.at(id);
      out << "  " << id << " " << kindName(c.def.kind);
      if (!c.text.empty() || takesText(c.def.kind)) out << " '" << c.text << "'";
      if (isCheckable(c.def.kind))
        out << (c.check == ui::CheckState::Checked ? " [x]" : c.check == ui::CheckState::Indeterminate ? " [?]" : " [ ]");
      if (isCombo(c.def.kind)) {
        out << " sel=" << c.selection << " {";
        for (size_t i = 0; i < c.items.size(); ++i) out << (i ? "|" : "") << c.items[i];
        out << "}";
      }
      if (!c.enabled) out << " disabled";
      if (!c.visible) out << " hidden";
      out << "\n";
    }
    return out.str();
  }

 private:
  uint32_t id_;
  ui::FormHandler& handler_;
  ui::Window window_;
  bool isDialog_;
  std::map<uint32_t, ControlState> controls_;
  // The ids in template order, which snapshot() follows; controls_ itself is sorted by id.
  std::vector<uint32_t> order_;
  std::deque<std::function<void()>> posted_;
  bool changed_ = false;
  bool open_ = true;
  bool ending_ = false;
  int endCode_ = 0;
};

// One property sheet.
class SheetDriver final : public ui::Sheet {
 public:
  // Keeps a reference to the caller's pages, which must outlive the sheet. forms_ starts with one
  // null per page, and select() fills each in when the page is first shown.
  SheetDriver(const std::vector<ui::Page>& pages, std::string caption, ui::Window window)
      : pages_(pages), forms_(pages.size()), caption_(std::move(caption)), window_(window) {}

  ui::Window window() const override { return window_; }
  void select(size_t index) override;
  void setRightToLeft(bool on) override { rightToLeft_ = on; }

  // Applies the pages in order. A page that was never selected has no form and is skipped. The
  // first refusal stops the run and makes that page current; the pages before it have already been
  // applied by then. applied_ is set only when no page refuses, and stays set after that.
  bool applyAll() {
    for (size_t i = 0; i < forms_.size(); ++i) {
      if (!forms_[i]) continue;
      if (!forms_[i]->apply()) {
        current_ = i;
        return false;
      }
    }
    applied_ = true;
    return true;
  }
  // Closes the sheet only if every created page accepts; otherwise it stays open on the page that
  // refused.
  bool ok() {
    if (!open_ || !applyAll()) return false;
    open_ = false;
    return true;
  }
  bool apply() { return open_ && applyAll(); }
  void cancel() {
    // Makes a second cancel harmless, which runSheet() relies on. Only the current page's handler
    // is told.
    if (!open_) return;
    if (FormDriver* f = current()) f->cancel();
    open_ = false;
  }
  void help() {
    if (FormDriver* f = current(); f && open_) f->help(0);
  }

  FormDriver* current() { return current_ < forms_.size() ? forms_[current_].get() : nullptr; }
  const FormDriver* current() const { return current_ < forms_.size() ? forms_[current_].get() : nullptr; }
  size_t currentIndex() const { return current_; }
  size_t count() const { return forms_.size(); }
  bool created(size_t i) const { return i < forms_.size() && forms_[i] != nullptr; }
  bool changed(size_t i) const { return created(i) && forms_[i]->changed(); }
  bool isOpen() const { return open_; }
  bool applied() const { return applied_; }
  bool rightToLeft() const { return rightToLeft_; }
  const std::string& caption() const { return caption_; }
  std::vector<std::string> titles() const {
    std::vector<std::string> out;
    for (const ui::Page& p : pages_) out.push_back(p.title);
    return out;
  }

 private:
  const std::vector<ui::Page>& pages_;
  std::vector<std::unique_ptr<FormDriver>> forms_;
  std::string caption_;
  ui::Window window_;
  size_t current_ = 0;
  bool open_ = true;
  bool applied_ = false;
  // What the sheet was told by setRightToLeft(). It is separate from the model's flag of the same
  // name, which answers isRightToLeft().
  bool rightToLeft_ = false;
};

namespace {

// The one toolkit of the process, and the meeting point of the two sides. A test queues scripts
// and answers in it beforehand; when the code under test shows a sheet, dialog or box, the model
// takes the next queued entry and lets it play the user, on the calling thread. Message boxes,
// file requests and help calls are also recorded for the test to read.
class Model final : public ui::Toolkit {
 public:
  int runSheet(const std::vector<ui::Page>& pages, const std::string& caption, ui::Window owner,
               const std::function<void(ui::Sheet&)>& onInit) override {
    // The sheet's process-wide state is shared: one sheet at a time.
    std::lock_guard<std::mutex> oneSheet(sheetLock_);
    std::function<void(SheetScript&)> script;
    {
      // Held only while the script is taken out. The script and the handlers run without it, since
      // newWindow(), messageBox() and the other calls they cause take the same lock, which is not
      // recursive.
      std::lock_guard<std::mutex> hold(lock_);
      // Tested before anything is taken, so an empty page list does not use up a script.
      if (sheetScripts_.empty() || pages.empty()) return -1;
      script = std::move(sheetScripts_.front());
      sheetScripts_.pop_front();
    }
    (void)owner;
    SheetDriver sheet(pages, caption, newWindow());
    // The first page exists before onInit runs, so the callback finds a current page and may
    // select another.
    sheet.select(0);
    if (onInit) onInit(sheet);
    SheetScript s(&sheet);
    script(s);
    // Does nothing if the script has already closed the sheet by ok() or cancel(); otherwise an
    // unfinished script counts as a cancel.
    sheet.cancel();
    // A cancel after a successful apply still gives 1, because applied_ is not taken back.
    return sheet.applied() ? 1 : 0;
  }

  int runDialog(const ui::FormTemplate& form, ui::FormHandler& handler, ui::Window) override {
    std::function<void(DialogScript&)> script;
    {
      std::lock_guard<std::mutex> hold(lock_);
      // Scripts are queued per template id, so nested dialogs of different templates each find
      // their own. With none left for this id the dialog counts as not shown.
      auto it = dialogScripts_.find(form.id);
      if (it == dialogScripts_.end() || it->second.empty()) return -1;
      script = std::move(it->second.front());
      it->second.pop_front();
    }
    FormDriver dialog(form, handler, newWindow(), true);
    dialog.init();
    // The handler may end the dialog while it initialises. The script has been taken from the
    // queue by then and is dropped without running.
    if (dialog.isOpen()) {
      DialogScript d(&dialog);
      script(d);
    }
    // A dialog still up when its script ends is closed as by its close box.
    if (dialog.isOpen()) dialog.cancel();
    // Stays 0 when no endDialog() was called, for example when the handler's cancel does nothing.
    return dialog.endCode();
  }

  int messageBox(ui::Window owner, const std::string& text, const std::string& caption, uint32_t style) override {
    std::lock_guard<std::mutex> hold(lock_);
    // Recorded before the answer is chosen, so each box shows up in messageBoxes() whether or not
    // an answer was queued.
    messageBoxes_.push_back({owner, text, caption, style});
    // A queued answer wins and is not checked against the buttons the style offers.
    if (!answers_.empty()) {
      int answer = answers_.front();
      answers_.pop_front();
      return answer;
    }
    // The low four bits name the button set and the icon lies above them: kMbYesNo with
    // kMbIconQuestion is 0x24, which leaves 0x04 and answers kIdYes.
    switch (style & 0x0F) {
      case ui::kMbAbortRetryIgnore: return ui::kIdAbort;
      case ui::kMbYesNoCancel:
      case ui::kMbYesNo: return ui::kIdYes;
      case ui::kMbRetryCancel: return ui::kIdRetry;
      default: return ui::kIdOk;
    }
  }

  bool chooseFile(ui::Window, const ui::FileRequest& request, std::string* path) override {
    std::lock_guard<std::mutex> hold(lock_);
    // The request is kept even when no choice is queued and the call answers as if the user had
    // chosen none.
    fileRequests_.push_back(request);
    if (fileChoices_.empty()) return false;
    *path = std::move(fileChoices_.front());
    fileChoices_.pop_front();
    return true;
  }

  void openHelp(const std::string& file, uint32_t context) override {
    std::lock_guard<std::mutex> hold(lock_);
    helpCalls_.push_back({file, context});
  }

  bool isRightToLeft() const override {
    std::lock_guard<std::mutex> hold(lock_);
    return rightToLeft_;
  }

  // Takes lock_ itself, so it must not be called with that lock held.
  ui::Window newWindow() {
    std::lock_guard<std::mutex> hold(lock_);
    return nextWindow_++;
  }

  // Guards the queues, the records, the flag and the window counter below. It is mutable so that
  // the const isRightToLeft() can take it.
  mutable std::mutex lock_;
  // Held for the whole time a sheet is up, and taken before lock_, never while lock_ is held.
  std::mutex sheetLock_;
  std::deque<std::function<void(SheetScript&)>> sheetScripts_;
  std::map<uint32_t, std::deque<std::function<void(DialogScript&)>>> dialogScripts_;
  std::deque<int> answers_;
  std::vector<MessageBoxCall> messageBoxes_;
  std::deque<std::string> fileChoices_;
  std::vector<ui::FileRequest> fileRequests_;
  std::vector<HelpCall> helpCalls_;
  bool rightToLeft_ = false;
  // Starts above 0, which means no window. reset() leaves it alone, so handles go on rising across
  // resets.
  ui::Window nextWindow_ = 0x10000;
};

Model& model() {
  static Model* m = new Model;  // lives to the end of the process
  return *m;
}

}  // namespace

// Defined down here because it needs the complete Model. The page becomes current before its form
// is made, and an index past the end changes nothing.
void SheetDriver::select(size_t index) {
  if (index >= forms_.size()) return;
  current_ = index;
  if (!forms_[index]) {
    const ui::Page& p = pages_[index];
    forms_[index] = std::make_unique<FormDriver>(p.form, *p.handler, model().newWindow(), false);
    // Runs once per page, after the form is stored in forms_, so current() already finds the page
    // while its handler initialises. Later selections keep the controls as they were.
    forms_[index]->init();
  }
}

// ---------------------------------------------------------------------------
// Controls
// ---------------------------------------------------------------------------

bool Control::type(std::string_view text) {
  // Types the text byte by byte, as a user would: each change causes its own EditChange, so "ab"
  // followed by a backspace causes three and leaves "a". False partway through means a handler
  // made the control unusable; what was typed before that stays.
  ControlState* c = form_->usable(id_);
  if (!c || !takesText(c->def.kind)) return false;
  for (char typed : text) {
    c = form_->usable(id_);  // a handler may have disabled it meanwhile
    if (!c) return false;
    // The filter sees backspaces too and may replace or drop them. A dropped byte causes no event.
    char ch = c->filter ? c->filter(typed) : typed;
    if (ch == 0) continue;
    if (ch == '\b') {
      if (c->text.empty()) continue;
      dropLastCharacter(c->text);
    } else {
      if (c->limit != 0 && characters(c->text) >= c->limit && (static_cast<unsigned char>(ch) & 0xC0) != 0x80)
        continue;
      c->text.push_back(ch);
    }
    // Reset before the event, so the handler does not see an old selection beside the new text.
    if (isCombo(c->def.kind)) c->selection = -1;
    form_->event(id_, ui::Event::EditChange);
  }
  return true;
}

// Replaces the text as one edit with a single EditChange, without the filter and the limit that
// type() applies.
bool Control::setText(std::string_view text) {
  ControlState* c = form_->usable(id_);
  if (!c || !takesText(c->def.kind)) return false;
  c->text.assign(text);
  if (isCombo(c->def.kind)) c->selection = -1;
  form_->event(id_, ui::Event::EditChange);
  return true;
}

bool Control::click() {
  ControlState* c = form_->usable(id_);
  if (!c) return false;
  // The state changes first and the Click follows, so the handler reads the new state. Clicking a
  // radio button that is already checked still causes the event.
  switch (c->def.kind) {
    case ui::ControlKind::Button: break;
    case ui::ControlKind::Check:
      form_->setCheck(id_, c->check == ui::CheckState::Checked ? ui::CheckState::Unchecked : ui::CheckState::Checked);
      break;
    case ui::ControlKind::Check3:
      form_->setCheck(id_, c->check == ui::CheckState::Unchecked ? ui::CheckState::Checked
                           : c->check == ui::CheckState::Checked ? ui::CheckState::Indeterminate
                                                                 : ui::CheckState::Unchecked);
      break;
    case ui::ControlKind::Radio: form_->setCheck(id_, ui::CheckState::Checked); break;
    // Edits, combos, labels and group boxes have no click here: no event, and false as the answer.
    default: return false;
  }
  form_->event(id_, ui::Event::Click);
  return true;
}

bool Control::choose(int position) {
  ControlState* c = form_->usable(id_);
  // An impossible position is refused here, because setSelection() would take it as a request to
  // clear the combo.
  if (!c || !isCombo(c->def.kind) || position < 0 || position >= static_cast<int>(c->items.size())) return false;
  form_->setSelection(id_, position);
  form_->event(id_, ui::Event::SelectionChange);
  return true;
}

bool Control::choose(std::string_view item) {
  ControlState* c = form_->usable(id_);
  // An unknown item gives -1 from findItem(), which the other choose() refuses.
  return c && choose(form_->findItem(id_, item));
}

bool Control::setCheck(ui::CheckState state) {
  ControlState* c = form_->usable(id_);
  if (!c || !isCheckable(c->def.kind)) return false;
  // FormDriver::setCheck() would drop this silently; refusing first avoids a Click for a change
  // that did not happen.
  if (state == ui::CheckState::Indeterminate && c->def.kind != ui::ControlKind::Check3) return false;
  form_->setCheck(id_, state);
  form_->event(id_, ui::Event::Click);
  return true;
}

bool Control::help() {
  // Uses find() and not usable(), so help also works on a disabled or hidden control.
  if (!form_->find(id_) || !form_->isOpen()) return false;
  form_->help(id_);
  return true;
}

bool Control::exists() const { return form_->find(id_) != nullptr; }
std::string Control::text() const { return form_->text(id_); }
ui::CheckState Control::checked() const { return form_->check(id_); }
std::vector<std::string> Control::items() const { return form_->items(id_); }
int Control::selection() const { return form_->selection(id_); }
bool Control::enabled() const { return form_->enabled(id_); }
bool Control::visible() const { return form_->visible(id_); }

// ---------------------------------------------------------------------------
// Scripts
// ---------------------------------------------------------------------------

bool DialogScript::isOpen() const { return form_->isOpen(); }
std::string DialogScript::snapshot() const { return form_->snapshot(); }

// Turns to a page without asking the handler of the page being left; the first visit creates the
// page and runs its init.
bool SheetScript::page(size_t index) {
  if (!sheet_->isOpen() || index >= sheet_->count()) return false;
  sheet_->select(index);
  return true;
}
size_t SheetScript::currentPage() const { return sheet_->currentIndex(); }
bool SheetScript::ok() { return sheet_->ok(); }
bool SheetScript::apply() { return sheet_->apply(); }
void SheetScript::cancel() { sheet_->cancel(); }
void SheetScript::help() { sheet_->help(); }
bool SheetScript::isOpen() const { return sheet_->isOpen(); }
bool SheetScript::changed(size_t index) const { return sheet_->changed(index); }
bool SheetScript::created(size_t index) const { return sheet_->created(index); }
std::string SheetScript::caption() const { return sheet_->caption(); }
std::vector<std::string> SheetScript::titles() const { return sheet_->titles(); }
bool SheetScript::rightToLeft() const { return sheet_->rightToLeft(); }

Control SheetScript::control(uint32_t id) {
  // A closed sheet has no current page to act on: a control of an empty
  // form that refuses every action.
  static const ui::FormTemplate kNone;
  // Static because the placeholder form keeps a reference to it. Its init is there only to satisfy
  // the interface and is not called.
  static struct : ui::FormHandler {
    void init(ui::Form&) override {}
  } noHandler;
  static FormDriver* closed = [] {
    auto* f = new FormDriver(kNone, noHandler, 0, false);
    // Closing it makes usable() answer null, on which the actions of a Control return false.
    f->close();
    return f;
  }();
  FormDriver* f = sheet_->isOpen() ? sheet_->current() : nullptr;
  return Control(f ? f : closed, id);
}

std::string SheetScript::snapshot() const {
  std::ostringstream out;
  out << "sheet '" << sheet_->caption() << "'" << (sheet_->isOpen() ? "" : " (closed)") << ", page "
      << sheet_->currentIndex() << "\n";
  if (const FormDriver* f = sheet_->current()) out << f->snapshot();
  return out.str();
}

// Scripts are used in the order queued, one per runSheet() call, so they must be queued before the
// code under test shows the sheet.
void onSheet(std::function<void(SheetScript&)> script) {
  std::lock_guard<std::mutex> hold(model().lock_);
  model().sheetScripts_.push_back(std::move(script));
}

void onDialog(uint32_t templateId, std::function<void(DialogScript&)> script) {
  std::lock_guard<std::mutex> hold(model().lock_);
  model().dialogScripts_[templateId].push_back(std::move(script));
}

void queueMessageBoxAnswer(int button) {
  std::lock_guard<std::mutex> hold(model().lock_);
  model().answers_.push_back(button);
}

// Answers a copy made under the lock, so the caller can go through it while further boxes are
// recorded.
std::vector<MessageBoxCall> messageBoxes() {
  std::lock_guard<std::mutex> hold(model().lock_);
  return model().messageBoxes_;
}

void queueFileChoice(std::string path) {
  std::lock_guard<std::mutex> hold(model().lock_);
  model().fileChoices_.push_back(std::move(path));
}

std::vector<ui::FileRequest> fileRequests() {
  std::lock_guard<std::mutex> hold(model().lock_);
  return model().fileRequests_;
}

std::vector<HelpCall> helpCalls() {
  std::lock_guard<std::mutex> hold(model().lock_);
  return model().helpCalls_;
}

void setRightToLeft(bool on) {
  std::lock_guard<std::mutex> hold(model().lock_);
  model().rightToLeft_ = on;
}

// Drops unused scripts and answers along with the records, so that one test's leftovers do not
// reach the next. A sheet or dialog already running is not affected, since its script has left the
// queue.
void reset() {
  std::lock_guard<std::mutex> hold(model().lock_);
  Model& m = model();
  m.sheetScripts_.clear();
  m.dialogScripts_.clear();
  m.answers_.clear();
  m.messageBoxes_.clear();
  m.fileChoices_.clear();
  m.fileRequests_.clear();
  m.helpCalls_.clear();
  m.rightToLeft_ = false;
}

}  // namespace uitest

// Hands out the same model that the functions above fill, which is how queued scripts reach the
// code that shows the windows.
ui::Toolkit& ui::toolkit() { return uitest::model(); }

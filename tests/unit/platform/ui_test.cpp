// The headless window toolkit: typed text through filters and limits,
// radio groups, pages created when first selected, OK's apply order and
// its stop at a refusal, posted actions, dialogs, message boxes and the
// one-sheet-at-a-time rule.
#include <gtest/gtest.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <string>
#include <thread>
#include <vector>

#include "platform/ui.h"
#include "platform/uitest.h"

using ui::CheckState;
using ui::ControlKind;
using ui::Event;

namespace {

// Drives ui::toolkit() without a screen: a test queues a script through uitest, then calls
// runSheet or runDialog, which plays the script as the user while the window is open. The pages'
// handlers write what they are told into a log that the test compares after the call returns.
// Scripts have to be queued before the call, since a run that finds none answers -1. The queues
// and records in uitest are global, so the fixture resets them before and after each test.
char digitsOnly(char c) { return (c >= '0' && c <= '9') || c == '\b' ? c : 0; }

// The numbers after a control's kind are its limit and its group. Control 1 stops typing at 4
// characters, while the 0 of control 2 sets no limit; radio buttons 3 and 4 exclude each other in
// group 7 and button 5 stands alone in group 8.
ui::FormTemplate form(uint32_t id) {
  return {id,
          {{1, ControlKind::Edit, 4, 0, ""},
           {2, ControlKind::ComboEdit, 0, 0, ""},
           {3, ControlKind::Radio, 0, 7, ""},
           {4, ControlKind::Radio, 0, 7, ""},
           {5, ControlKind::Radio, 0, 8, ""},
           {6, ControlKind::Check3, 0, 0, ""},
           {7, ControlKind::Button, 0, 0, "Go"}}};
}

// Records what happens to one page.
struct Recorder : ui::FormHandler {
  explicit Recorder(std::vector<std::string>* log, std::string name, bool accept = true)
      : log(log), name(std::move(name)), accept(accept) {}
  void init(ui::Form& f) override {
    log->push_back(name + " init");
    f.setInputFilter(2, digitsOnly);
    f.addItem(2, "10");
    f.addItem(2, "20");
  }
  void command(ui::Form& f, uint32_t id, Event e) override {
    log->push_back(name + " command " + std::to_string(id) + "/" + std::to_string(static_cast<int>(e)));
    if (id == 7) {
      // Posted before the text is set, yet expected to read "late": the action runs once the
      // handler has returned. It holds f by reference, so the form must still exist by then.
      f.post([this, &f] { log->push_back(name + " posted sees " + f.text(1)); });
      f.setText(1, "late");
      f.markChanged();
    }
  }
  bool apply(ui::Form&) override {
    log->push_back(name + " apply");
    return accept;
  }
  void cancel(ui::Form&) override { log->push_back(name + " cancel"); }
  void help(ui::Form&, uint32_t id) override { log->push_back(name + " help " + std::to_string(id)); }
  std::vector<std::string>* log;
  std::string name;
  bool accept;
};

class ToolkitTest : public ::testing::Test {
 protected:
  void SetUp() override { uitest::reset(); }
  void TearDown() override { uitest::reset(); }
};

}  // namespace

TEST_F(ToolkitTest, TypedTextPassesTheFilterAndTheLimitButCodeAndSetTextDoNot) {
  std::vector<std::string> log;
  Recorder page(&log, "p");
  std::vector<ui::Page> pages = {{form(100), "P", &page}};
  uitest::onSheet([&](uitest::SheetScript& s) {
    EXPECT_TRUE(s.control(2).type("1a2"));
    EXPECT_EQ(s.control(2).text(), "12");
    EXPECT_TRUE(s.control(2).type("\b"));
    EXPECT_EQ(s.control(2).text(), "1");
    EXPECT_TRUE(s.control(1).type("abcdef"));
    EXPECT_EQ(s.control(1).text(), "abcd");
    EXPECT_TRUE(s.control(1).setText("pasted text"));
    EXPECT_EQ(s.control(1).text(), "pasted text");
    EXPECT_TRUE(s.control(2).choose("20"));
    EXPECT_EQ(s.control(2).selection(), 1);
    EXPECT_TRUE(s.control(2).type("5"));
    EXPECT_EQ(s.control(2).selection(), -1) << "typing in a combo box's edit clears its selection";
    EXPECT_FALSE(s.control(3).type("x")) << "a radio button takes no text";
  });
  EXPECT_EQ(ui::toolkit().runSheet(pages, "C", 1, nullptr), 0);
  // Each changed character is one edit-change event; the dropped 'a' none.
  EXPECT_EQ(std::count(log.begin(), log.end(), "p command 2/2"), 4);
}

TEST_F(ToolkitTest, RadioGroupsCheckBoxStatesAndRefusedActions) {
  std::vector<std::string> log;
  Recorder page(&log, "p");
  std::vector<ui::Page> pages = {{form(100), "P", &page}};
  uitest::onSheet([&](uitest::SheetScript& s) {
    EXPECT_TRUE(s.control(3).click());
    EXPECT_TRUE(s.control(5).click());
    EXPECT_TRUE(s.control(4).click());
    EXPECT_EQ(s.control(3).checked(), CheckState::Unchecked);
    EXPECT_EQ(s.control(4).checked(), CheckState::Checked);
    EXPECT_EQ(s.control(5).checked(), CheckState::Checked) << "another group";
    EXPECT_TRUE(s.control(6).click());
    EXPECT_TRUE(s.control(6).click());
    EXPECT_EQ(s.control(6).checked(), CheckState::Indeterminate);
    EXPECT_TRUE(s.control(6).click());
    EXPECT_EQ(s.control(6).checked(), CheckState::Unchecked);
    // Three refusals: a radio button has no third state, no control has id 99, and position 5 lies
    // beyond the two items that init added.
    EXPECT_FALSE(s.control(3).setCheck(CheckState::Indeterminate));
    EXPECT_FALSE(s.control(99).click());
    EXPECT_FALSE(s.control(2).choose(5));
  });
  ui::toolkit().runSheet(pages, "C", 1, nullptr);
}

TEST_F(ToolkitTest, PagesAreCreatedWhenFirstSelectedAndOkAppliesThemInOrderUpToARefusal) {
  std::vector<std::string> log;
  Recorder p0(&log, "p0"), p1(&log, "p1", false), p2(&log, "p2");
  std::vector<ui::Page> pages = {{form(100), "A", &p0}, {form(101), "B", &p1}, {form(102), "C", &p2}};
  uitest::onSheet([&](uitest::SheetScript& s) {
    EXPECT_TRUE(s.created(0));
    EXPECT_FALSE(s.created(1));
    // Visiting 2, 1 and 2 again makes the log read p0, p2, p1 for init: creation follows the
    // visits, and a second visit creates nothing.
    EXPECT_TRUE(s.page(2));
    EXPECT_TRUE(s.page(1));
    EXPECT_TRUE(s.page(2));
    // p0 accepts and p1 refuses, so p2 is not asked. The later apply starts again at p0, which is
    // why p0 and p1 appear twice in the log and p2 once.
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(s.isOpen());
    EXPECT_EQ(s.currentPage(), 1u) << "the sheet stays on the page that refused";
    p1.accept = true;
    EXPECT_TRUE(s.apply());
    EXPECT_TRUE(s.isOpen());
    // Cancelling does not take back the apply before it: runSheet still answers 1, and the page
    // shown is told of the cancel.
    s.cancel();
    EXPECT_FALSE(s.isOpen());
  });
  EXPECT_EQ(ui::toolkit().runSheet(pages, "C", 1, nullptr), 1) << "one apply went through";
  EXPECT_EQ(log, (std::vector<std::string>{"p0 init", "p2 init", "p1 init", "p0 apply", "p1 apply", "p0 apply",
                                           "p1 apply", "p2 apply", "p1 cancel"}));
}

TEST_F(ToolkitTest, ActionsPostedByAHandlerRunAfterItAndTheSheetRecordsChanges) {
  std::vector<std::string> log;
  Recorder page(&log, "p");
  std::vector<ui::Page> pages = {{form(100), "P", &page}};
  uitest::onSheet([&](uitest::SheetScript& s) {
    s.control(1).setText("early");
    // Text set by the script does not mark the page as changed; the handler's markChanged does,
    // and a successful OK clears the mark.
    EXPECT_FALSE(s.changed(0));
    EXPECT_TRUE(s.control(7).click());
    EXPECT_TRUE(s.changed(0));
    s.help();
    EXPECT_TRUE(s.control(1).help());
    EXPECT_TRUE(s.ok());
    EXPECT_FALSE(s.changed(0));
  });
  EXPECT_EQ(ui::toolkit().runSheet(pages, "C", 1, nullptr), 1);
  // Three entries, the first from init, come before the posted one. Help for the page carries id
  // 0, help for a control its own id.
  EXPECT_EQ(log[3], "p posted sees late");
  EXPECT_EQ(log[4], "p help 0");
  EXPECT_EQ(log[5], "p help 1");
}

TEST_F(ToolkitTest, WithoutAScriptNothingCanBeShown) {
  // The null log would crash at the first handler call, so the test also shows that no page is
  // created.
  Recorder page(nullptr, "p");
  std::vector<ui::Page> pages = {{form(100), "P", &page}};
  EXPECT_EQ(ui::toolkit().runSheet(pages, "C", 1, nullptr), -1);
  EXPECT_EQ(ui::toolkit().runDialog(form(200), page, 1), -1);
}

TEST_F(ToolkitTest, ADialogEndsWithItsCodeOrIsClosedWhenItsScriptEnds) {
  struct Dialog : ui::FormHandler {
    void init(ui::Form& f) override { f.setText(1, "ab"); }
    void command(ui::Form& f, uint32_t id, Event) override {
      if (id == 7) f.endDialog(42);
    }
    void cancel(ui::Form& f) override {
      closed = true;
      f.endDialog(9);
    }
    bool closed = false;
  } dialog;
  // Scripts for the same template are used in the order queued: the first run ends with 42 by the
  // click, the second does nothing and is closed through cancel, which answers 9.
  uitest::onDialog(200, [](uitest::DialogScript& d) {
    EXPECT_EQ(d.control(1).text(), "ab");
    EXPECT_TRUE(d.control(7).click());
    EXPECT_FALSE(d.isOpen());
  });
  uitest::onDialog(200, [](uitest::DialogScript&) {});
  EXPECT_EQ(ui::toolkit().runDialog(form(200), dialog, 1), 42);
  EXPECT_FALSE(dialog.closed);
  EXPECT_EQ(ui::toolkit().runDialog(form(200), dialog, 1), 9);
  EXPECT_TRUE(dialog.closed);
}

TEST_F(ToolkitTest, MessageBoxesAnswerWhatIsQueuedElseTheFirstButtonOfTheirStyle) {
  ui::Toolkit& t = ui::toolkit();
  uitest::queueMessageBoxAnswer(ui::kIdNo);
  EXPECT_EQ(t.messageBox(5, "q", "c", ui::kMbYesNo | ui::kMbIconQuestion), ui::kIdNo);
  EXPECT_EQ(t.messageBox(5, "q", "c", ui::kMbYesNo), ui::kIdYes);
  EXPECT_EQ(t.messageBox(5, "x", "c", ui::kMbOk | ui::kMbIconExclamation), ui::kIdOk);
  EXPECT_EQ(t.messageBox(5, "r", "c", ui::kMbRetryCancel), ui::kIdRetry);
  ASSERT_EQ(uitest::messageBoxes().size(), 4u);
  EXPECT_EQ(uitest::messageBoxes()[2].text, "x");
  EXPECT_EQ(uitest::messageBoxes()[2].style, 0x30u);

  std::string path;
  EXPECT_FALSE(t.chooseFile(5, {"start", "DLLs", "*.dll", "dll", "Pick"}, &path));
  uitest::queueFileChoice("/lib/x.so");
  EXPECT_TRUE(t.chooseFile(5, {}, &path));
  EXPECT_EQ(path, "/lib/x.so");
  EXPECT_EQ(uitest::fileRequests()[0].title, "Pick");
}

TEST_F(ToolkitTest, ASecondSheetWaitsUntilTheFirstCloses) {
  Recorder page(nullptr, "p");
  std::vector<std::string> log;
  page.log = &log;
  std::vector<ui::Page> pages = {{form(100), "P", &page}};
  std::atomic<int> open{0}, most{0};
  auto script = [&](uitest::SheetScript&) {
    // Counts the sheets open now and keeps the highest count; the sleep gives the other thread
    // time to overlap if the toolkit let it.
    most = std::max(most.load(), ++open);
    std::this_thread::sleep_for(std::chrono::milliseconds(30));
    --open;
  };
  uitest::onSheet(script);
  uitest::onSheet(script);
  std::thread other([&] { ui::toolkit().runSheet(pages, "C", 1, nullptr); });
  ui::toolkit().runSheet(pages, "C", 1, nullptr);
  other.join();
  EXPECT_EQ(most.load(), 1);
}

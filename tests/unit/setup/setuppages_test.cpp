// The pages of the setup sheet on an options record of their own (no data
// source is written): what each page shows of a stored value, what the
// user does, and what the confirmed sheet leaves in the record.
#include <gtest/gtest.h>

#include <functional>
#include <map>
#include <string>
#include <vector>

#include "host/connoptions.h"
#include "platform/uitest.h"
#include "setup/setupinfo.h"
#include "setup/setupsheet.h"

using ui::CheckState;

namespace {

// Feeds stored option values to the setup sheet and checks both what its controls show and what OK
// writes back. A PageCase holds one such round trip; runCase fills a fresh CONNECT_OPTIONS, queues
// a script that opens the page and runs the case's act, presses OK and compares the record.
// Settings kept in sub-dialogs go through inDialog, which queues the dialog's script before it
// clicks the button that opens it. Two more tests cover opening and cancelling, and the help
// contexts. They share the global state of uitest, hence a reset at each end.
struct PageCase {
  const char* what;
  std::map<size_t, const char*> stored;                   // options before the sheet
  size_t page;                                            // the page worked on
  std::function<void(uitest::SheetScript&)> act;          // what is shown and what the user does
  std::map<size_t, const char*> written;                  // options after OK
};

// Runs one case on a prompt without a data source, whose pages write
// nothing: the record alone shows what the pages stored.
void runCase(const PageCase& c) {
  SCOPED_TRACE(c.what);
  uitest::reset();
  CONNECT_OPTIONS options;
  options.setGiven(kRowDriver, "zelodbc", 7);
  options.field(kRowSystem).assign("host1");
  for (const auto& [row, text] : c.stored) options.field(row).assign(text);
  DSN_SETUP_INFO context(&options, 1, nullptr, kSetupNoDsn);
  bool ran = false;
  uitest::onSheet([&](uitest::SheetScript& s) {
    // Set first, because a failed ASSERT_TRUE leaves just this lambda: OK is then skipped and the
    // sheet ends unconfirmed.
    ran = true;
    ASSERT_TRUE(s.page(c.page));
    c.act(s);
    EXPECT_TRUE(s.ok()) << s.snapshot();
  });
  EXPECT_GT(showSetupSheet(context, 1), 0);
  EXPECT_TRUE(ran);
  for (const auto& [row, text] : c.written)
    EXPECT_EQ(options.field(row).view(), text) << connectKeywordTable[row].dsnName;
  uitest::reset();
}

// Confirms a sub-dialog opened from the page with `button` after `act`.
void inDialog(uitest::SheetScript& s, uint32_t button, uint32_t templateId, uint32_t ok,
              std::function<void(uitest::DialogScript&)> act) {
  // Captured by value, so the queued script does not depend on the parameters of this call. It
  // must be queued before the click that opens the dialog.
  uitest::onDialog(templateId, [act, ok](uitest::DialogScript& d) {
    act(d);
    EXPECT_TRUE(d.control(ok).click()) << d.snapshot();
  });
  EXPECT_TRUE(s.control(button).click());
}

}  // namespace

TEST(SetupPages, EachPageShowsAndStoresItsSettings) {
  // Where stored and written texts differ, the sheet has replaced a value it does not keep: sort
  // sequence 1 is shown at position 1 and comes back as 2.
  const std::vector<PageCase> cases = {
      {"listed block size", {{kRowBlockSizeKb, "256"}}, 4,
       [](uitest::SheetScript& s) {
         // The selection is a position, not the value: 256 stands at 8. A stored 100 matches no
         // entry, so nothing is selected and OK keeps it. A stored 3 matches none either, yet
         // comes back as 8, the case where the number is taken as a list position.
         EXPECT_EQ(s.control(1081).selection(), 8);
         EXPECT_EQ(s.control(1081).text(), "256");
       },
       {{kRowBlockSizeKb, "256"}}},
      {"unlisted block size", {{kRowBlockSizeKb, "100"}}, 4,
       [](uitest::SheetScript& s) { EXPECT_EQ(s.control(1081).selection(), -1); }, {{kRowBlockSizeKb, "100"}}},
      {"block size that is a list position", {{kRowBlockSizeKb, "3"}}, 4,
       [](uitest::SheetScript& s) { EXPECT_EQ(s.control(1081).selection(), -1); }, {{kRowBlockSizeKb, "8"}}},
      {"digits only in the block size", {{kRowBlockSizeKb, "100"}}, 4,
       [](uitest::SheetScript& s) {
         EXPECT_TRUE(s.control(1081).type("1a2"));
         EXPECT_EQ(s.control(1081).text(), "12");
       },
       {{kRowBlockSizeKb, "100"}}},
      {"no block fetch", {{kRowBlockFetch, "0"}}, 4,
       [](uitest::SheetScript& s) {
         // The block size is locked while block fetch is off, and the click frees it at once,
         // before OK.
         EXPECT_FALSE(s.control(1081).enabled());
         EXPECT_TRUE(s.control(1193).click());
         EXPECT_TRUE(s.control(1081).enabled());
       },
       {{kRowBlockFetch, "1"}}},
      {"an indeterminate check box keeps the value", {{kRowLazyClose, "1"}, {kRowPreFetch, "0"}}, 4,
       [](uitest::SheetScript& s) {
         // One box starts from 1 and the other from 0, so a page that wrote a fixed value for the
         // third state would fail on one of them.
         EXPECT_TRUE(s.control(1057).setCheck(CheckState::Indeterminate));
         EXPECT_TRUE(s.control(1088).setCheck(CheckState::Indeterminate));
       },
       {{kRowLazyClose, "1"}, {kRowPreFetch, "0"}}},
      {"no query storage limit", {{kRowQueryStorageLimit, "-1"}}, 4,
       [](uitest::SheetScript& s) {
         // -1 is shown as a word. The letters typed are refused, so the word stays and turns back
         // into -1 on OK.
         inDialog(s, 1185, 1026, 1186, [](uitest::DialogScript& d) {
           EXPECT_EQ(d.control(1307).text(), "(*NOMAX)");
           EXPECT_TRUE(d.control(1307).type("ab"));
           EXPECT_EQ(d.control(1307).text(), "(*NOMAX)");
         });
       },
       {{kRowQueryStorageLimit, "-1"}}},
      {"commit mode 1 at position 2", {{kRowCommitMode, "1"}}, 1,
       [](uitest::SheetScript& s) {
         inDialog(s, 1189, 1027, 1190, [](uitest::DialogScript& d) { EXPECT_EQ(d.control(1031).selection(), 2); });
       },
       {{kRowCommitMode, "1"}}},
      {"decimal scale above the precision", {{kRowMaximumDecimalScale, "50"}, {kRowMaximumDecimalPrecision, "31"}}, 1,
       [](uitest::SheetScript& s) {
         // The precision of 31 caps the scale: 50 is shown and stored as 31, while the 20 of the
         // next case passes.
         inDialog(s, 1189, 1027, 1190, [](uitest::DialogScript& d) { EXPECT_EQ(d.control(1285).text(), "31"); });
       },
       {{kRowMaximumDecimalScale, "31"}}},
      {"decimal scale within the precision", {{kRowMaximumDecimalScale, "20"}, {kRowMaximumDecimalPrecision, "31"}},
       1,
       [](uitest::SheetScript& s) {
         inDialog(s, 1189, 1027, 1190, [](uitest::DialogScript& d) {
           EXPECT_EQ(d.control(1285).text(), "20");
           EXPECT_EQ(d.control(1285).selection(), -1);
         });
       },
       {{kRowMaximumDecimalScale, "20"}}},
      {"divide scale out of the list", {{kRowMinimumDivideScale, "12"}}, 1,
       [](uitest::SheetScript& s) {
         inDialog(s, 1189, 1027, 1190, [](uitest::DialogScript& d) { EXPECT_EQ(d.control(1286).text(), "0"); });
       },
       {{kRowMinimumDivideScale, "0"}}},
      {"a date format with a fixed separator", {{kRowDateFormat, "0"}, {kRowDateSeparator, "0"}}, 1,
       [](uitest::SheetScript& s) {
         inDialog(s, 1189, 1027, 1190, [](uitest::DialogScript& d) {
           EXPECT_TRUE(d.control(1063).enabled());
           // Format 6 brings its own separator: choosing it moves the separator to position 2 and
           // locks it, and OK stores both.
           EXPECT_TRUE(d.control(1058).choose(6));
           EXPECT_EQ(d.control(1063).selection(), 2);
           EXPECT_FALSE(d.control(1063).enabled());
         });
       },
       {{kRowDateFormat, "6"}, {kRowDateSeparator, "2"}}},
      {"libraries without a default library", {{kRowDefaultLibraries, ",A B"}}, 1,
       [](uitest::SheetScript& s) {
         EXPECT_EQ(s.control(1039).text(), "");
         EXPECT_EQ(s.control(1177).text(), "A B");
       },
       {{kRowDefaultLibraries, ",A B"}}},
      {"the default package", {{kRowDefaultPackage, "X/ABC(DEF),3,0,5,4,512"}, {kRowDefaultPkgLibrary, "QGPL"}}, 3,
       [](uitest::SheetScript& s) {
         // OK rebuilds the whole text: the library comes from the row beside it, QGPL in place of
         // X, the name becomes DEFAULT(ORV), and the numbers 3,0,5,4 turn into 2,0,1,0 while 512
         // stays.
         EXPECT_EQ(s.control(1218).checked(), CheckState::Checked);
         EXPECT_EQ(s.control(1221).checked(), CheckState::Checked);
         EXPECT_EQ(s.control(1214).checked(), CheckState::Unchecked);
         EXPECT_FALSE(s.control(1223).visible()) << "no data source: no per-application packages";
       },
       {{kRowDefaultPackage, "QGPL/DEFAULT(ORV),2,0,1,0,512"}}},
      {"sort sequence 1", {{kRowSortSequence, "1"}}, 5,
       [](uitest::SheetScript& s) { EXPECT_EQ(s.control(1041).selection(), 1); }, {{kRowSortSequence, "2"}}},
      {"an unknown language", {{kRowLanguageId, "XYZ"}}, 5,
       [](uitest::SheetScript& s) {
         // XYZ is not known, so position 16 is selected and ENU is stored. The list is enabled
         // exactly when the sort sequence stands at position 1.
         EXPECT_EQ(s.control(1043).selection(), 16);
         EXPECT_TRUE(s.control(1043).enabled() == (s.control(1041).selection() == 1));
       },
       {{kRowLanguageId, "ENU"}}},
      {"library view 2", {{kRowLibraryView, "2"}}, 6,
       [](uitest::SheetScript& s) { EXPECT_EQ(s.control(1040).selection(), -1); }, {{kRowLibraryView, "2"}}},
      {"graphic 3", {{kRowGraphic, "3"}}, 2,
       [](uitest::SheetScript& s) {
         // The two boxes share one number: clearing 1277 in the next case leaves 2 of the 3, so
         // 1277 counts for 1 and 1278 for 2.
         EXPECT_EQ(s.control(1277).checked(), CheckState::Checked);
         EXPECT_EQ(s.control(1278).checked(), CheckState::Checked);
       },
       {{kRowGraphic, "3"}}},
      {"graphic 3 with 1277 cleared", {{kRowGraphic, "3"}}, 2,
       [](uitest::SheetScript& s) { EXPECT_TRUE(s.control(1277).click()); }, {{kRowGraphic, "2"}}},
      {"date and time as text 9", {{kRowConvertDateTimeToChar, "9"}}, 2,
       [](uitest::SheetScript& s) {
         EXPECT_EQ(s.control(1279).checked(), CheckState::Checked);
         EXPECT_EQ(s.control(1291).checked(), CheckState::Unchecked);
       },
       {{kRowConvertDateTimeToChar, "1"}}},
      {"decimal float described as 2", {{kRowMapDecimalFloatDescribe, "2"}}, 2,
       [](uitest::SheetScript& s) { EXPECT_EQ(s.control(1312).checked(), CheckState::Checked); },
       {{kRowMapDecimalFloatDescribe, "1"}}},
      {"CCSID cleared", {{kRowCcsid, "37"}}, 7,
       [](uitest::SheetScript& s) {
         inDialog(s, 1181, 1020, 1182, [](uitest::DialogScript& d) {
           EXPECT_EQ(d.control(1158).text(), "37");
           EXPECT_TRUE(d.control(1195).click());
           EXPECT_FALSE(d.control(1158).enabled());
         });
       },
       {{kRowCcsid, "0"}}},
      {"trace 3", {{kRowTrace, "3"}}, 8,
       [](uitest::SheetScript& s) {
         EXPECT_EQ(s.control(1250).checked(), CheckState::Checked);
         EXPECT_EQ(s.control(1251).checked(), CheckState::Unchecked);
       },
       {{kRowTrace, "2"}}},
      {"sign-on 7 and secure connection 5", {{kRowSignon, "7"}, {kRowSsl, "5"}}, 0,
       [](uitest::SheetScript& s) {
         inDialog(s, 1145, 1018, 1037, [](uitest::DialogScript& d) {
           EXPECT_EQ(d.control(1149).checked(), CheckState::Checked) << d.snapshot();
           EXPECT_EQ(d.control(1142).checked(), CheckState::Checked);
           EXPECT_FALSE(d.control(1274).visible());
         });
       },
       {{kRowSignon, "3"}, {kRowSsl, "2"}}},
  };
  for (const PageCase& c : cases) runCase(c);
}

TEST(SetupPages, TheSheetOpensOnTheLastPageWithEveryPageCreatedAndCancelMarksTheSetupCancelled) {
  uitest::reset();
  CONNECT_OPTIONS options;
  options.setGiven(kRowDriver, "zelodbc", 7);
  DSN_SETUP_INFO context(&options, 1, nullptr, kSetupNoDsn | kSetupNewDsn);
  uitest::setRightToLeft(true);
  uitest::onSheet([](uitest::SheetScript& s) {
    EXPECT_TRUE(s.rightToLeft()) << "laid out as the user interface is";
    EXPECT_EQ(s.currentPage(), 8u);
    for (size_t i = 0; i < 9; ++i) EXPECT_TRUE(s.created(i)) << i;
    EXPECT_EQ(s.titles().size(), 9u);
    EXPECT_FALSE(s.caption().empty());
    ASSERT_TRUE(s.page(0));
    EXPECT_FALSE(s.control(1032).enabled()) << "no data source: no name";
    EXPECT_FALSE(s.control(1078).visible());
    ASSERT_TRUE(s.page(2));
    // Cancelled from a page other than the one it opened on, with no apply before, so the call
    // answers 0.
    s.cancel();
  });
  EXPECT_EQ(showSetupSheet(context, 1), 0);
  EXPECT_EQ(context.result, static_cast<uint32_t>(kSetupCancelled));
  uitest::reset();
}

TEST(SetupPages, HelpCarriesThePagesAndTheControlsContexts) {
  uitest::reset();
  CONNECT_OPTIONS options;
  options.setGiven(kRowDriver, "zelodbc", 7);
  DSN_SETUP_INFO context(&options, 1, nullptr, kSetupNoDsn);
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(4));
    s.help();
    EXPECT_TRUE(s.control(1081).help());
    // Queued from inside the sheet's script, since the click below opens the dialog. The dialog
    // gets no OK here and is closed when its script ends.
    uitest::onDialog(1026, [](uitest::DialogScript& d) { EXPECT_TRUE(d.control(1188).click()); });
    EXPECT_TRUE(s.control(1185).click());
    s.cancel();
  });
  showSetupSheet(context, 1);
  std::vector<uitest::HelpCall> calls = uitest::helpCalls();
  ASSERT_EQ(calls.size(), 3u);
  EXPECT_EQ(calls[0].file, "rozere.chm");
  // A page's help has a number of its own, 1012 for page 4; a control's help carries the control's
  // id with another file string, and a dialog's help the id of its template.
  EXPECT_EQ(calls[0].context, 1012u);
  EXPECT_EQ(calls[1].file, "rozere.chm::/rozere.txt");
  EXPECT_EQ(calls[1].context, 1081u);
  EXPECT_EQ(calls[2].context, 1026u);
  uitest::reset();
}

// ConfigDSN with a window, through the real installer and the headless
// window toolkit: the sheet an add opens, refused names, replacing,
// cancel, every page written on OK, rename, per-application packages, the
// translation library's own setup, and a data source saved through the
// sheet that the connect path reads back.
#include <gtest/gtest.h>

#include <stdlib.h>

#include <map>
#include <string>

#include "platform/uitest.h"
#include "tests/dm/dm_support.h"
#include "tests/dm/setup_support.h"
#include "tests/support/testenv.h"

using setuptest::configure;
using setuptest::dsnValues;
using setuptest::installerError;
using ui::CheckState;

namespace {

// Only a non-null value matters: configure() passes null by default, and these tests need a window
// for the sheet to open.
HWND window() { return reinterpret_cast<HWND>(static_cast<uintptr_t>(0x4711)); }

class SetupSheetTest : public ::testing::Test {
 protected:
  // Clears scripts, queued answers and recorded message boxes, which the toolkit keeps outside the
  // fixture. Counts such as that of messageBoxes() therefore start at zero.
  void SetUp() override { uitest::reset(); }
  void TearDown() override { uitest::reset(); }
};

// The default description of the dialog module.
constexpr char kDefaultDescription[] = "Data source of the zelodbc driver";

}  // namespace

TEST_F(SetupSheetTest, AnAddOpensOnTheLastPageWithDefaultsAndOkWritesEveryPage) {
  zeltest::PrivateOdbcIni ini;
  uitest::onSheet([](uitest::SheetScript& s) {
    // Pages are numbered from 0, so 8 is the ninth.
    EXPECT_EQ(s.currentPage(), 8u);
    ASSERT_TRUE(s.page(0));
    EXPECT_EQ(s.control(1032).text(), "");
    EXPECT_TRUE(s.control(1032).enabled());
    EXPECT_EQ(s.control(1033).text(), kDefaultDescription);
    // The save box belongs to the connect prompt; in setup OK saves without asking.
    EXPECT_FALSE(s.control(1078).visible());
    EXPECT_TRUE(s.control(1032).type("NEWDS"));
    EXPECT_TRUE(s.control(1035).setText("host1"));
    ASSERT_TRUE(s.page(1));
    EXPECT_EQ(s.control(1039).text(), "QGPL");
    ASSERT_TRUE(s.page(3));
    EXPECT_EQ(s.control(1213).text(), "QGPL");
    ASSERT_TRUE(s.page(4));
    // The only value changed on this page; the libraries checked above stay at their defaults and
    // must still be written.
    EXPECT_TRUE(s.control(1081).choose("512"));
    EXPECT_TRUE(s.ok()) << s.snapshot();
  });
  // The attribute list names no data source, so the name typed in the sheet decides which section
  // is created.
  ASSERT_TRUE(configure(ODBC_ADD_DSN, "", window())) << installerError();
  std::map<std::string, std::string> v = dsnValues("NEWDS");
  EXPECT_EQ(v["Driver"], "zelodbc");
  EXPECT_EQ(v["System"], "host1");
  EXPECT_EQ(v["Description"], "") << "the default description is stored empty";
  EXPECT_EQ(v["DefaultLibraries"], "QGPL");
  EXPECT_EQ(v["BlockSizeKB"], "512");
  EXPECT_EQ(v["SQLConnectPromptMode"], "0");
  // Pages the user never opened wrote theirs too.
  for (const char* name : {"LanguageID", "LibraryView", "DecFloatRoundMode", "TranslationDLL", "Trace", "Naming"})
    EXPECT_EQ(v.count(name), 1u) << name;
  EXPECT_EQ(v.count("TimestampFormat"), 0u) << "a value no page has";
}

TEST_F(SetupSheetTest, RefusedNamesKeepTheSheetOpenAndAnExistingNameIsReplacedOnlyOnYes) {
  zeltest::PrivateOdbcIni ini("[OLD]\nDriver = zelodbc\nSystem = host1\nCustom = 1\n");
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(0));
    EXPECT_TRUE(s.control(1035).setText("host2"));
    // One name for each kind of refusal tried here: a leading digit, a semicolon, a backslash and
    // blanks only. Each leaves one message box behind, which the count further down relies on.
    for (const char* name : {"1abc", "a;b", "a\\b", "   "}) {
      EXPECT_TRUE(s.control(1032).setText(name));
      EXPECT_FALSE(s.ok()) << name;
      EXPECT_TRUE(s.isOpen());
    }
    EXPECT_TRUE(s.control(1032).setText("OLD"));
    // The answer has to be queued before ok(), because the question is asked and answered within
    // that call.
    uitest::queueMessageBoxAnswer(ui::kIdNo);
    EXPECT_FALSE(s.ok());
    EXPECT_TRUE(s.isOpen());
    uitest::queueMessageBoxAnswer(ui::kIdYes);
    EXPECT_TRUE(s.ok());
  });
  ASSERT_TRUE(configure(ODBC_ADD_DSN, "", window())) << installerError() << zeltest::readFile(ini.systemIni());
  std::vector<uitest::MessageBoxCall> boxes = uitest::messageBoxes();
  // Four refused names and two questions about OLD, the first answered No and the second Yes. The
  // check is fatal because the boxes are indexed below.
  ASSERT_EQ(boxes.size(), 6u);
  for (size_t i = 0; i < 4; ++i) {
    EXPECT_EQ(boxes[i].style, 0x30u);
    EXPECT_EQ(boxes[i].caption, "Data Source Setup");
  }
  // Boxes are kept in the order shown, so index 1 belongs to the second refused name.
  EXPECT_NE(boxes[1].text.find("\"a;b\""), std::string::npos) << boxes[1].text;
  EXPECT_EQ(boxes[4].style, 0x24u);
  EXPECT_NE(boxes[4].text.find("\"OLD\""), std::string::npos);
  std::map<std::string, std::string> old = dsnValues("OLD");
  EXPECT_EQ(old["System"], "host2");
  // Custom was only in the old section. Its absence shows that the section was removed and written
  // anew, not merged with the new values.
  EXPECT_EQ(old.count("Custom"), 0u) << "the replaced data source went first";
}

TEST_F(SetupSheetTest, CancelAndASheetThatCannotBeShownWriteNothing) {
  const std::string before = "[T1]\nDriver = zelodbc\nSystem = host1\n";
  zeltest::PrivateOdbcIni ini(before);
  // The script serves one sheet only. The second configure below finds none, which is how a
  // missing display is played.
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(2));
    s.cancel();
  });
  EXPECT_FALSE(configure(ODBC_CONFIG_DSN, "DSN=T1", window()));
  // The two failures must be told apart by their codes, 16 for the cancel and 11 for the sheet
  // that could not be shown. Each is read before the next configure call.
  EXPECT_EQ(installerError(), 16u);
  EXPECT_FALSE(configure(ODBC_CONFIG_DSN, "DSN=T1", window())) << "no script: no display";
  EXPECT_EQ(installerError(), 11u);
  // Compares the whole text, so even a rewrite that only changed spacing or order would fail.
  EXPECT_EQ(zeltest::readFile(ini.systemIni()), before);
}

TEST_F(SetupSheetTest, ARenameCarriesEveryValueAndOnlyThenRemovesTheOldEntry) {
  // TimestampFormat has no page, so a rename that wrote only what the pages hold would lose it.
  // Such keys have to be copied from the old section before that is removed.
  zeltest::PrivateOdbcIni ini(
      "[OLD]\nDriver = zelodbc\nSystem = host1\nTimestampFormat = 1\nDebug = 5\nXATransactionTimeout = 30\n"
      "Packageexcel = LIB/EXCEL(ORV),1,0,2,1,512;\nBlockSizeKB = 64\n");
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(0));
    EXPECT_EQ(s.control(1032).text(), "OLD");
    EXPECT_TRUE(s.control(1032).setText("RENAMED"));
    EXPECT_TRUE(s.ok());
  });
  ASSERT_TRUE(configure(ODBC_CONFIG_DSN, "DSN=OLD", window())) << installerError();
  EXPECT_TRUE(dsnValues("OLD").empty());
  std::map<std::string, std::string> v = dsnValues("RENAMED");
  EXPECT_EQ(v["Driver"], "zelodbc");
  EXPECT_EQ(v["TimestampFormat"], "1");
  EXPECT_EQ(v["Debug"], "5");
  EXPECT_EQ(v["XATransactionTimeout"], "30");
  EXPECT_EQ(v["Packageexcel"], "LIB/EXCEL(ORV),1,0,2,1,512;");
  EXPECT_EQ(v["BlockSizeKB"], "64");
}

TEST_F(SetupSheetTest, PerApplicationPackagesAreListedTypedAndSavedAndARenameThenKeepsTheOldEntry) {
  zeltest::PrivateOdbcIni ini("[P1]\nDriver = zelodbc\nSystem = host1\n");
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(3));
    // Has to be registered before the click on 1223 further down, because the dialog opens and its
    // script runs within that click.
    uitest::onDialog(1017, [](uitest::DialogScript& d) {
      EXPECT_TRUE(d.control(1231).items().empty());
      // With no application listed or typed there is nothing to edit, so the package fields are
      // off.
      EXPECT_FALSE(d.control(1246).enabled());
      EXPECT_FALSE(d.control(1233).enabled());
      // Typing a new application name enables the fields and fills in defaults: the package is the
      // name in capitals and the library is QGPL.
      EXPECT_TRUE(d.control(1231).type("excel"));
      EXPECT_EQ(d.control(1233).text(), "EXCEL");
      EXPECT_EQ(d.control(1246).text(), "QGPL");
      EXPECT_EQ(d.control(1108).checked(), CheckState::Checked);
      EXPECT_EQ(d.control(1236).checked(), CheckState::Checked);
      EXPECT_TRUE(d.control(1246).enabled());
      // Puts the typed name on the list, with the defaults as its values.
      EXPECT_TRUE(d.control(1227).click());
      EXPECT_EQ(d.control(1231).items(), std::vector<std::string>{"excel"});
      EXPECT_TRUE(d.control(1224).click());
    });
    EXPECT_TRUE(s.control(1223).click());
    ASSERT_TRUE(s.page(0));
    EXPECT_TRUE(s.control(1032).setText("P2"));
    EXPECT_TRUE(s.ok());
  });
  ASSERT_TRUE(configure(ODBC_CONFIG_DSN, "DSN=P1", window())) << installerError();
  // The stored text is the library, the package in capitals and then the numbers. Unlike the plain
  // rename above, P1 is still there afterwards and holds the same package value as P2.
  EXPECT_EQ(dsnValues("P1")["Packageexcel"], "QGPL/EXCEL(ORV),2,0,1,0,512;") << "a later rename keeps the old entry";
  EXPECT_EQ(dsnValues("P2")["Packageexcel"], "QGPL/EXCEL(ORV),2,0,1,0,512;");

  // The saved value is listed and shown the next time.
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(3));
    uitest::onDialog(1017, [](uitest::DialogScript& d) {
      // The first entry is selected as the dialog opens, so its values show without a click.
      EXPECT_EQ(d.control(1231).selection(), 0);
      EXPECT_EQ(d.control(1233).text(), "EXCEL");
      EXPECT_EQ(d.control(1236).checked(), CheckState::Checked);
    });
    EXPECT_TRUE(s.control(1223).click());
    s.cancel();
  });
  EXPECT_FALSE(configure(ODBC_CONFIG_DSN, "DSN=P2", window()));
}

TEST_F(SetupSheetTest, TheTranslationDialogTakesABrowsedLibraryAndRunsItsSetup) {
  zeltest::PrivateOdbcIni ini("[X1]\nDriver = zelodbc\nSystem = host1\n");
  // Queued ahead of the sheet, because the browse button takes its answer from this queue instead
  // of showing a file dialog.
  uitest::queueFileChoice(ZEL_XLATE_SAMPLE);
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(7));
    uitest::onDialog(1020, [](uitest::DialogScript& d) {
      // The button for the library's own setup stays off until a library is chosen.
      EXPECT_FALSE(d.control(1159).enabled());
      EXPECT_TRUE(d.control(1137).click());
      EXPECT_EQ(d.control(1115).text(), ZEL_XLATE_SAMPLE);
      EXPECT_TRUE(d.control(1118).type("4"));
      // Runs the setup of the chosen library, which changes the option in the box from 4 to 47.
      // The changed option, not the typed one, must be saved.
      EXPECT_TRUE(d.control(1159).click());
      EXPECT_EQ(d.control(1118).text(), "47");
      EXPECT_TRUE(d.control(1182).click());
    });
    EXPECT_TRUE(s.control(1181).click());
    EXPECT_TRUE(s.ok());
  });
  ASSERT_TRUE(configure(ODBC_CONFIG_DSN, "DSN=X1", window())) << installerError();
  ASSERT_EQ(uitest::fileRequests().size(), 1u);
  EXPECT_EQ(uitest::fileRequests()[0].filterPattern, "*.dll");
  EXPECT_EQ(uitest::fileRequests()[0].title, "Choose a Translation Library");
  std::map<std::string, std::string> v = dsnValues("X1");
  EXPECT_EQ(v["TranslationDLL"], ZEL_XLATE_SAMPLE);
  EXPECT_EQ(v["TranslationOption"], "47");
}

TEST_F(SetupSheetTest, ADataSourceSavedThroughTheSheetConnectsWithItsSettings) {
  zeltest::HostSim sim;
  ASSERT_TRUE(sim.ok()) << sim.error();
  zeltest::PrivateOdbcIni ini;
  const std::string system = dmtest::systemOf(sim);
  uitest::onSheet([&](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(0));
    EXPECT_TRUE(s.control(1032).type("SIMDS"));
    EXPECT_TRUE(s.control(1035).setText(system));
    ASSERT_TRUE(s.page(1));
    EXPECT_TRUE(s.control(1039).setText("MYLIB"));
    EXPECT_TRUE(s.control(1177).setText("OTHER"));
    uitest::onDialog(1027, [](uitest::DialogScript& d) {
      // The choice's index is also the stored value: entry 1 is saved as DateFormat=1 and sent to
      // the host as 1.
      EXPECT_TRUE(d.control(1058).choose(1));  // DMY
      EXPECT_TRUE(d.control(1190).click());
    });
    EXPECT_TRUE(s.control(1189).click());
    EXPECT_TRUE(s.ok());
  });
  ASSERT_TRUE(configure(ODBC_ADD_DSN, "", window())) << installerError();
  EXPECT_EQ(dsnValues("SIMDS")["DateFormat"], "1");

  dmtest::Connection c;
  // Only the name and the credentials are given, so the system, the libraries and the date format
  // must all come from the saved data source.
  ASSERT_EQ(SQLConnect(c.dbc, (SQLCHAR*)"SIMDS", SQL_NTS, (SQLCHAR*)"TESTUSER", SQL_NTS, (SQLCHAR*)"test-pass-1",
                       SQL_NTS),
            SQL_SUCCESS)
      << c.state();
  std::string dateFormat;
  for (const zeltest::Json& frame : sim.frames("in", "0x1F80"))
    for (const zeltest::Json& item : frame["items"].elements())
      if (item["name"].str() == "date_format") dateFormat = std::to_string(item["value"].num()) + item["value"].str();
  EXPECT_EQ(dateFormat, "1");
  std::vector<std::string> libraries;
  for (const zeltest::Json& e : sim.events("library_list"))
    for (const zeltest::Json& entry : e["entries"].elements()) libraries.push_back(entry.str());
  // The order and the leading letters count: the library from control 1039 arrives marked C, the
  // one from control 1177 marked L after it.
  EXPECT_EQ(libraries, (std::vector<std::string>{"C MYLIB", "L OTHER"}));

  // isql reaches the same data source (a sanitized driver needs the
  // sanitizers' runtimes loaded first in a client built without them).
#ifdef ZEL_SANITIZER_PRELOAD
  setenv("LD_PRELOAD", ZEL_SANITIZER_PRELOAD, 1);
  setenv("ASAN_OPTIONS", "detect_leaks=0", 1);
#endif
  std::string out;
  // A separate process reads the data source through the environment it inherits; the only input
  // it gets is quit, so a successful run means that it connected.
  bool isql = zeltest::runProgram({"/usr/bin/isql", "-b", "SIMDS", "TESTUSER", "test-pass-1"}, "quit\n", &out);
#ifdef ZEL_SANITIZER_PRELOAD
  // Taken back right after the run, so that programs started later by this process do not inherit
  // the settings.
  unsetenv("LD_PRELOAD");
  unsetenv("ASAN_OPTIONS");
#endif
  EXPECT_TRUE(isql) << out;
}

TEST_F(SetupSheetTest, TheSignonDialogsChoicesReachTheDataSourceWhenTheSheetIsConfirmed) {
  // Signon = 3 decides which choice is checked when the dialog opens, and with that choice the
  // user box is off.
  zeltest::PrivateOdbcIni ini("[T1]\nDriver = zelodbc\nSystem = host1\nSignon = 3\nSSL = 2\n");
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(0));
    uitest::onDialog(1018, [](uitest::DialogScript& d) {
      EXPECT_EQ(d.control(1149).checked(), CheckState::Checked);
      EXPECT_FALSE(d.control(1152).enabled());
      EXPECT_TRUE(d.control(1150).click());
      EXPECT_TRUE(d.control(1152).type("bob-the-longest-user"));
      // The box keeps 10 characters, so bob-the-longest-user is cut after bob-the-lo while it is
      // typed.
      EXPECT_EQ(d.control(1152).text(), "bob-the-lo");
      EXPECT_TRUE(d.control(1200).click());
      EXPECT_TRUE(d.control(1141).click());
      EXPECT_TRUE(d.control(1037).click());
    });
    EXPECT_TRUE(s.control(1145).click());
    // A second look, cancelled, changes nothing.
    uitest::onDialog(1018, [](uitest::DialogScript& d) {
      // The sheet is not saved yet, so the dialog shows the choices held from its first run and
      // not the 3 and 2 still in the file.
      EXPECT_EQ(d.control(1150).checked(), CheckState::Checked);
      EXPECT_EQ(d.control(1152).text(), "bob-the-lo");
      EXPECT_TRUE(d.control(1148).click());
      // Leaves by cancel, which drops the choice clicked just before. The Signon value of 1 at the
      // end depends on that.
      EXPECT_TRUE(d.control(1038).click());
    });
    EXPECT_TRUE(s.control(1145).click());
    EXPECT_TRUE(s.ok());
  });
  ASSERT_TRUE(configure(ODBC_CONFIG_DSN, "DSN=T1", window())) << installerError();
  std::map<std::string, std::string> v = dsnValues("T1");
  EXPECT_EQ(v["Signon"], "1");
  EXPECT_EQ(v["UserID"], "bob-the-lo");
  EXPECT_EQ(v["SSL"], "1");
  EXPECT_EQ(v["SQLConnectPromptMode"], "1");
}

TEST_F(SetupSheetTest, ThePackageListingStopsAtAValueTooLongForItsBuffersAndShowsDefaultsForAValueWithoutNumbers) {
  // The order of the keys matters. The name in the middle has 32 characters and ends the listing,
  // so Packagelater behind it is not reached although its value is well formed.
  zeltest::PrivateOdbcIni ini(
      "[P1]\nDriver = zelodbc\nSystem = host1\nPackageapp = QGPL/APP(ORV)\n"
      "AValueNameOfThirtyTwoCharacters1 = x\nPackagelater = QGPL/LATER(ORV),1,0,1,1,512;\n");
  uitest::onSheet([](uitest::SheetScript& s) {
    ASSERT_TRUE(s.page(3));
    uitest::onDialog(1017, [](uitest::DialogScript& d) {
      // Only the entry before the long name is listed, under its key without the word Package.
      EXPECT_EQ(d.control(1231).items(), std::vector<std::string>{"app"});
      EXPECT_EQ(d.control(1233).text(), "APP");
      // Packageapp has no numbers after its name, so the boxes must show defaults instead of
      // staying undecided.
      EXPECT_EQ(d.control(1234).checked(), CheckState::Checked);
      EXPECT_EQ(d.control(1237).checked(), CheckState::Checked);
      EXPECT_EQ(d.control(1240).checked(), CheckState::Unchecked);
    });
    EXPECT_TRUE(s.control(1223).click());
    s.cancel();
  });
  // False because the script cancels the sheet; the test looks only at what the dialog shows.
  EXPECT_FALSE(configure(ODBC_CONFIG_DSN, "DSN=P1", window()));
}

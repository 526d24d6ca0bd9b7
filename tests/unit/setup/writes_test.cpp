// What setup does when the installer refuses: a scripted installer that
// refuses to create an entry or to write one value, and records every
// write and posted error.
#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "host/connoptions.h"
#include "platform/installer.h"
#include "platform/uitest.h"
#include "setup/odbcsetup.h"
#include "setup/setupinfo.h"
#include "setup/setupsheet.h"

namespace {

// Runs setup against an installer that can be told to fail, to show what is written, reported and
// answered then. ScriptedInstaller makes itself the installer service on construction and
// withdraws on destruction, so it must exist before configDsn or showSetupSheet is called and two
// must not overlap. refuseEntries and refusedWrite choose the failure; values is what setup reads,
// writes and errors what it did. Tests that show a sheet also queue a script, which presses OK.
class ScriptedInstaller : public InstallerService {
 public:
  ScriptedInstaller() { setInstallerService(this); }
  ~ScriptedInstaller() override { setInstallerService(nullptr); }

  int getPrivateProfileString(const char* section, const char* entry, const char* defaultText, char* buffer,
                              int size, const char*) override {
    std::string text = defaultText ? defaultText : "";
    if (section && entry) {
      auto it = values.find(std::string(section) + "/" + entry);
      if (it != values.end()) text = it->second;
    }
    // Keeps one byte for the terminator and returns the length without it: "zelodbc" in a buffer
    // of 4 becomes "zel" and gives 3. size must be at least 1.
    int n = static_cast<int>(std::min<size_t>(text.size(), static_cast<size_t>(size - 1)));
    text.copy(buffer, static_cast<size_t>(n));
    buffer[n] = 0;
    return n;
  }
  bool writePrivateProfileString(const char* section, const char* entry, const char* text, const char*) override {
    std::string key = std::string(section) + "/" + (entry ? entry : "");
    // A refused key is not recorded, so writes holds what went through. The empty default matches
    // nothing, as a key has at least its slash.
    if (key == refusedWrite) return false;
    writes.push_back(key);
    // A null text counts as a write but leaves the stored value.
    if (text) values[key] = text;
    return true;
  }
  bool getConfigMode(uint16_t* mode) override {
    *mode = kConfigUserDsn;
    return true;
  }
  bool setConfigMode(uint16_t) override { return true; }
  bool validDsn(const char* dsn) override { return dsn && *dsn && !std::strpbrk(dsn, "[]{}(),;?*=!@\\"); }
  bool writeDsnToIni(const char* dsn, const char* driver) override {
    if (refuseEntries || !driver) return false;
    writes.push_back(std::string(dsn) + "/Driver");
    values[std::string(dsn) + "/Driver"] = driver;
    return true;
  }
  bool removeDsnFromIni(const char*) override { return true; }
  int16_t postInstallerError(uint32_t code, const char* message) override {
    errors.push_back(code);
    EXPECT_TRUE(message && *message) << "an error without a text is dropped by the installer";
    return 0;
  }

  std::map<std::string, std::string> values;
  std::vector<std::string> writes;
  std::vector<uint32_t> errors;
  std::string refusedWrite;
  bool refuseEntries = false;
};

}  // namespace

TEST(SetupWrites, ASilentAddWhoseEntryCannotBeCreatedWritesNoValue) {
  ScriptedInstaller installer;
  installer.refuseEntries = true;
  // The attributes are a list of texts ended by an empty one; the literal's own terminator
  // supplies the last null. No script is queued, since with window 0 no sheet is shown.
  EXPECT_EQ(configDsn(0, 1, "zelodbc", "DSN=T1\0SYSTEM=host1\0"), 0);
  EXPECT_TRUE(installer.writes.empty());
  EXPECT_EQ(installer.errors, std::vector<uint32_t>{11});
}

TEST(SetupWrites, AConfirmedSheetWithARefusedWriteAnswersFailure) {
  ScriptedInstaller installer;
  installer.values["T1/Driver"] = "zelodbc";
  installer.refusedWrite = "T1/BlockSizeKB";
  uitest::reset();
  uitest::onSheet([](uitest::SheetScript& s) { EXPECT_TRUE(s.ok()); });
  EXPECT_EQ(configDsn(1, 2, "zelodbc", "DSN=T1\0"), 0);
  EXPECT_EQ(installer.errors, std::vector<uint32_t>{11});
  // The Performance page stopped at its refused value; the pages after it
  // still wrote theirs.
  auto wrote = [&](const std::string& key) {
    return std::find(installer.writes.begin(), installer.writes.end(), key) != installer.writes.end();
  };
  EXPECT_TRUE(wrote("T1/QueryTimeout"));
  EXPECT_FALSE(wrote("T1/MaxFieldLength"));
  EXPECT_TRUE(wrote("T1/LanguageID"));
  uitest::reset();
}

TEST(SetupWrites, APromptForANewDataSourceWithoutADriverWritesNothing) {
  ScriptedInstaller installer;
  uitest::reset();
  CONNECT_OPTIONS options;
  options.setGiven(kRowDsn, "NEW", 3);
  options.field(kRowSystem).assign("host1");
  DSN_SETUP_INFO context(&options, 1, nullptr, 0);
  context.openedName.assign("NEW");
  uitest::onSheet([](uitest::SheetScript& s) { EXPECT_TRUE(s.ok()); });
  // Still positive: the sheet was confirmed, and the failed save is reported through writeFailed
  // and result.
  EXPECT_GT(showSetupSheet(context, 1), 0);
  // The message is built just when the check fails, so front() is not called on the empty list.
  EXPECT_TRUE(installer.writes.empty()) << installer.writes.front();
  EXPECT_TRUE(context.writeFailed);
  EXPECT_EQ(context.result, static_cast<uint32_t>(kSetupNoSave)) << "nor does the prompt's save afterwards";
  uitest::reset();
}

// What data source setup asks of zelcore: the configured systems in file
// order, the default system, and dialog templates handed out by id.
#include <gtest/gtest.h>
#include <stdlib.h>

#include <string>

#include "platform/zelcore_res.h"
#include "platform/zelcore_system.h"
#include "tests/support/testenv.h"

namespace {

// Points ZELCORE_INI at a file of the given text for one test.
class ConfigFile {
 public:
  // Writes the file before the variable names it, and overwrites a value already set. The object
  // has to stay alive for as long as the test reads the configuration.
  explicit ConfigFile(const std::string& text) {
    dir_.write("zelcore.ini", text);
    setenv("ZELCORE_INI", dir_.file("zelcore.ini").c_str(), 1);
  }
  // Removes the variable rather than restoring an earlier value. This body runs before dir_ is
  // destroyed, so the variable is gone first.
  ~ConfigFile() { unsetenv("ZELCORE_INI"); }

 private:
  zeltest::TempDir dir_;
};

// Collects names until the first nonzero code and leaves that code in *last, so the caller can
// tell the end of the list from another failure.
std::vector<std::string> listSystems(uint32_t* last) {
  std::vector<std::string> names;
  zelcore::SystemList* list = nullptr;
  EXPECT_EQ(zelcore::openSystemList(&list), 0u);
  char name[256];
  while ((*last = zelcore::nextSystemName(list, name, sizeof name)) == 0) names.push_back(name);
  zelcore::closeSystemList(list);
  return names;
}

}  // namespace

TEST(SystemList, NamesTheSystemSectionsInFileOrderAndTheFirstIsTheDefault) {
  // The text pins several rules: the section keyword matches in lower case, a name keeps its inner
  // blanks, Trace and Signon are not systems, and the second Zeta section adds no second entry.
  ConfigFile config("[Trace]\nFile = x\n[System Zeta]\nAddress = 127.0.0.1\n[system alpha]\n[Signon]\n"
                    "[System Mid One]\nPort = 1\n[System Zeta]\nSecure = 1\n");
  uint32_t last = 0;
  EXPECT_EQ(listSystems(&last), (std::vector<std::string>{"Zeta", "alpha", "Mid One"}));
  EXPECT_EQ(last, zelcore::kRcNoMoreSystems);
  char name[256];
  ASSERT_EQ(zelcore::defaultSystemName(name, sizeof name), 0u);
  EXPECT_STREQ(name, "Zeta");
  // Four bytes would hold the letters of Zeta but not the terminating null.
  EXPECT_NE(zelcore::defaultSystemName(name, 4), 0u) << "a name that does not fit";
  EXPECT_FALSE(zelcore::singleSignOnChoiceAvailable());
}

TEST(SystemList, WithoutSystemsTheListIsEmptyAndThereIsNoDefault) {
  ConfigFile config("[Trace]\nFile = x\n");
  uint32_t last = 0;
  EXPECT_TRUE(listSystems(&last).empty());
  // An empty list ends with the same code as an exhausted one, not with an error of its own.
  EXPECT_EQ(last, zelcore::kRcNoMoreSystems);
  char name[256];
  EXPECT_NE(zelcore::defaultSystemName(name, sizeof name), 0u);
}

TEST(DialogTemplates, AreHandedOutById) {
  zelcore::ResourceModule* module = zelcore::openResourceModule(ZEL_LIB_DIR "/zeloddlg.so");
  ASSERT_NE(module, nullptr);
  const ZelDialogTemplate* general = zelcore::loadDialogTemplate(module, 1010);
  ASSERT_NE(general, nullptr);
  // Asserted, not just expected, because the next lines read the first control.
  ASSERT_GT(general->count, 2u);
  EXPECT_EQ(general->controls[0].id, 1032u);
  EXPECT_EQ(general->controls[0].kind, 0u);  // an edit
  EXPECT_EQ(general->controls[0].limit, 32u);
  const ZelDialogTemplate* signon = zelcore::loadDialogTemplate(module, 1018);
  ASSERT_NE(signon, nullptr);
  EXPECT_EQ(signon->controls[1].group, 1u);  // the first sign-on radio button
  EXPECT_EQ(zelcore::loadDialogTemplate(module, 1011)->id, 1011u);
  // An id without a template gives null, so a caller has to check before using the result.
  EXPECT_EQ(zelcore::loadDialogTemplate(module, 4242), nullptr);
  char caption[129];
  EXPECT_GT(zelcore::loadResourceString(module, 300, caption, sizeof caption), 0u);
  // Comes last, after the final read through the templates obtained from this module.
  zelcore::closeResourceModule(module);
}

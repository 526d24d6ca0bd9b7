// zelcore's message boxes, help and right-to-left test reach the window
// toolkit once the driver's door has routed them; templates become forms
// with their controls' texts.
#include <gtest/gtest.h>

#include "platform/uitest.h"
#include "platform/window.h"
#include "platform/zelcore_window.h"

// Checks the path from zelcore's window services into the toolkit, using the records uitest keeps
// of the calls, and the path from a dialog module's template to a ui::FormTemplate. The call to
// windowToolkit comes before the first zelcore service, because it sets up the routing. The second
// test needs the built zeloddlg.so in ZEL_LIB_DIR.
TEST(WindowDoor, RoutesZelcoreWindowServicesToTheToolkit) {
  uitest::reset();
  windowToolkit();
  uitest::queueMessageBoxAnswer(ui::kIdNo);
  EXPECT_EQ(zelcore::messageBox(7, "text", "caption", ui::kMbYesNo), ui::kIdNo);
  ASSERT_EQ(uitest::messageBoxes().size(), 1u);
  EXPECT_EQ(uitest::messageBoxes()[0].owner, 7u);
  EXPECT_EQ(zelcore::openHelp("rozere.chm", 1010), 0u);
  EXPECT_EQ(zelcore::openHelpTopic("rozere.chm::/rozere.txt", 1032), 0u);
  ASSERT_EQ(uitest::helpCalls().size(), 2u);
  EXPECT_EQ(uitest::helpCalls()[1].context, 1032u);
  EXPECT_FALSE(zelcore::isRightToLeft());
  uitest::setRightToLeft(true);
  EXPECT_TRUE(zelcore::isRightToLeft());
  uitest::reset();
}

TEST(WindowDoor, MakesFormsOfTheDialogModulesTemplates) {
  zelcore::ResourceModule* module = zelcore::openResourceModule(ZEL_LIB_DIR "/zeloddlg.so");
  ASSERT_NE(module, nullptr);
  ui::FormTemplate signon = formTemplate(module, 1018);
  EXPECT_EQ(signon.id, 1018u);
  // Gives null for an id the form lacks, so the assertion on 1037 stops the test before a null is
  // read.
  auto find = [&](uint32_t id) -> const ui::ControlDef* {
    for (const ui::ControlDef& c : signon.controls)
      if (c.id == id) return &c;
    return nullptr;
  };
  ASSERT_NE(find(1037), nullptr);
  EXPECT_EQ(find(1037)->kind, ui::ControlKind::Button);
  EXPECT_EQ(find(1037)->text, "OK");
  EXPECT_EQ(find(1152)->limit, 10u);
  EXPECT_EQ(find(1140)->group, find(1142)->group);
  EXPECT_TRUE(formTemplate(module, 4242).controls.empty());
  zelcore::closeResourceModule(module);
}

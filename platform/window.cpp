/*
 * Joins zelcore and the toolkit in both directions: zelcore's window requests pass through a table
 * of forwarding functions, and module templates become toolkit forms. The table is installed by
 * the first windowToolkit() call; formTemplate() does not install it.
 */
#include "platform/window.h"

#include <mutex>

#include "platform/zelcore_window.h"

namespace {

int toolkitMessageBox(uint64_t owner, const char* text, const char* caption, uint32_t style) {
  return ui::toolkit().messageBox(owner, text, caption, style);
}

void toolkitHelp(const char* file, uint32_t context) { ui::toolkit().openHelp(file, context); }

bool toolkitRightToLeft() { return ui::toolkit().isRightToLeft(); }

// Static storage keeps the table's address good for the life of the process.
constexpr zelcore::WindowServices kServices{toolkitMessageBox, toolkitHelp, toolkitRightToLeft};

// The kinds of a template's controls, by their number in the module.
constexpr ui::ControlKind kKinds[] = {ui::ControlKind::Edit,   ui::ControlKind::Combo,  ui::ControlKind::ComboEdit,
                                      ui::ControlKind::Check,  ui::ControlKind::Check3, ui::ControlKind::Radio,
                                      ui::ControlKind::Button, ui::ControlKind::Label,  ui::ControlKind::Group};

}  // namespace

ui::Toolkit& windowToolkit() {
  // Threads that arrive during the first call wait until the routing is in place.
  static std::once_flag routed;
  std::call_once(routed, [] { zelcore::setWindowServices(&kServices); });
  return ui::toolkit();
}

ui::FormTemplate formTemplate(const zelcore::ResourceModule* module, uint32_t id) {
  ui::FormTemplate form;
  form.id = id;
  const ZelDialogTemplate* t = zelcore::loadDialogTemplate(module, id);
  if (!t) return form;
  for (uint32_t i = 0; i < t->count; ++i) {
    const ZelControlTemplate& c = t->controls[i];
    ui::ControlDef def;
    def.id = c.id;
    // Numbers 0 to 8 pick from the table; 9 or more becomes a Label instead of reading past its
    // end.
    def.kind = c.kind < sizeof kKinds / sizeof kKinds[0] ? kKinds[c.kind] : ui::ControlKind::Label;
    def.limit = c.limit;
    def.group = c.group;
    // Text number 0 means no text, so nothing is looked up and def.text stays empty.
    if (c.text != 0) {
      char text[128];
      size_t n = zelcore::loadResourceString(module, c.text, text, sizeof text);
      def.text.assign(text, n);
    }
    form.controls.push_back(std::move(def));
  }
  return form;
}

// zelcore resource modules: the driver's message texts and dialog strings
// live in separately built modules that are opened by file name and read
// by number.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zelcore_export.h"

extern "C" struct ZelDialogTemplate;

namespace zelcore {

struct ResourceModule;

// Opens a resource module. A bare file name is looked up beside libzelcore
// first, then through the loader's search path; a name with a '/' is taken
// as a path. Answers null when the module cannot be opened.
ZELCORE_API ResourceModule* openResourceModule(const char* fileName);
ZELCORE_API void closeResourceModule(ResourceModule* module);

// Copies string `id` into buf (capacity bytes, terminator included), cut
// on a UTF-8 character boundary. Answers the bytes copied without the
// terminator, 0 when the module or the string does not exist (buf then
// holds an empty text when capacity > 0).
ZELCORE_API size_t loadResourceString(const ResourceModule* module, uint32_t id, char* buf,
                                      size_t capacity);

// The dialog template `id` of a resource module (its controls in form
// order); null when the module has none of that id.
ZELCORE_API const ::ZelDialogTemplate* loadDialogTemplate(const ResourceModule* module, uint32_t id);

}  // namespace zelcore

// The layout a resource module exports, as data, under the name
// `zel_resource_table`. Entries are sorted by id.
extern "C" {
struct ZelResourceEntry {
  uint32_t id;
  const char* text;
};
// One control of a dialog template. kind: 0 edit, 1 combo box (list
// only), 2 combo box with an edit part, 3 check box, 4 three-state check
// box, 5 radio button, 6 button, 7 label, 8 group; limit: characters (0
// none); group: radio group (0 none); text: string id of its text (0 none).
struct ZelControlTemplate {
  uint32_t id;
  uint32_t kind;
  uint32_t limit;
  uint32_t group;
  uint32_t text;
};
struct ZelDialogTemplate {
  uint32_t id;
  uint32_t count;
  const ZelControlTemplate* controls;
};
struct ZelResourceTable {
  uint32_t magic;  // ZEL_RESOURCE_MAGIC
  uint32_t count;
  const ZelResourceEntry* entries;
  uint32_t templateCount;  // sorted by id
  const ZelDialogTemplate* templates;
};
}
#define ZEL_RESOURCE_MAGIC 0x5A454C54u /* "ZELT": strings and dialog templates */

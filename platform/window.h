// The driver's door to the window toolkit (platform/ui.h): the toolkit
// itself, with zelcore's window services (message boxes, help, the
// right-to-left test) routed to it, and the dialog templates of a resource
// module as toolkit forms.
#pragma once

#include <cstdint>

#include "platform/ui.h"
#include "platform/zelcore_res.h"

// The toolkit; the first call routes zelcore's window services to it.
ui::Toolkit& windowToolkit();

// Template `id` of a resource module with the texts of its controls; a
// template the module lacks has no controls.
ui::FormTemplate formTemplate(const zelcore::ResourceModule* module, uint32_t id);

// zelcore's library loader: outside libraries named as the host system's
// programs name them ("XOLEHLP.DLL") are found through the [Libraries]
// section of the zelcore configuration file, which maps each name to a
// file:
//
//   [Libraries]
//   XOLEHLP.DLL = /usr/lib/coordinator/libxahelper.so
//
// Names compare without regard to case. "zelcore.dll" is libzelcore itself
// and needs no mapping. A name without a mapping is not loaded, so on a
// machine without a transaction coordinator its helper library is simply
// not there.
#pragma once

#include "platform/zelcore_export.h"

namespace zelcore {

struct Library;

// Null when the name has no mapping or its file cannot be loaded. Each
// successful load is given back with freeLibrary.
ZELCORE_API Library* loadLibrary(const char* name);
// The address of an export; null when there is none.
ZELCORE_API void* findExport(Library* library, const char* name);
// A null library is ignored.
ZELCORE_API void freeLibrary(Library* library);

}  // namespace zelcore

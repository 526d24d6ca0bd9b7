// Visibility of zelcore's interface: the library is built with hidden
// symbols and exports only what carries ZELCORE_API.
#pragma once

#if defined(ZELCORE_BUILDING)
#define ZELCORE_API __attribute__((visibility("default")))
#else
#define ZELCORE_API
#endif

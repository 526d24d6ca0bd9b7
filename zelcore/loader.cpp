// The library loader over dlopen: names mapped to files by the [Libraries]
// section of the configuration; "zelcore.dll" is this library.
#include <dlfcn.h>

#include <new>
#include <string>

#include "platform/zelcore_loader.h"
#include "zelcore/config.h"

namespace zelcore {

struct Library {
  void* handle;
};

namespace {

std::string lower(std::string s) {
  for (char& c : s)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return s;
}

// This library's own handle, without loading a second copy.
void* selfHandle() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&loadLibrary), &info) && info.dli_fname) {
    if (void* h = dlopen(info.dli_fname, RTLD_NOW | RTLD_NOLOAD)) return h;
  }
  // Linked into a program rather than loaded as a library.
  return dlopen(nullptr, RTLD_NOW);
}

}  // namespace

Library* loadLibrary(const char* name) {
  if (!name || !*name) return nullptr;
  void* handle = nullptr;
  if (lower(name) == "zelcore.dll") {
    handle = selfHandle();
  } else {
    std::string file = loadConfig().value("Libraries", name);
    if (file.empty()) return nullptr;
    handle = dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) return nullptr;
  Library* library = new (std::nothrow) Library{handle};
  if (!library) dlclose(handle);
  return library;
}

void* findExport(Library* library, const char* name) {
  if (!library || !name) return nullptr;
  return dlsym(library->handle, name);
}

void freeLibrary(Library* library) {
  if (!library) return;
  dlclose(library->handle);
  delete library;
}

}  // namespace zelcore

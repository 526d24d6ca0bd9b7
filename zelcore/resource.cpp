/*
 * Opens shared libraries that carry a resource table and finds strings and dialog templates in
 * them by id. openResourceModule returns a module that owns the library handle, and
 * closeResourceModule gives both back. The table lies inside the loaded library, so a template
 * pointer must not be used once its module is closed.
 */
#include <dlfcn.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "platform/zelcore_res.h"
#include "platform/zelcore_text.h"

namespace zelcore {

struct ResourceModule {
  void* handle;
  const ZelResourceTable* table;
};

namespace {

std::string ownDirectory() {
  Dl_info info{};
  if (dladdr(reinterpret_cast<void*>(&openResourceModule), &info) == 0 || !info.dli_fname) return {};
  std::string path = info.dli_fname;
  size_t slash = path.rfind('/');
  return slash == std::string::npos ? std::string() : path.substr(0, slash + 1);
}

}  // namespace

ResourceModule* openResourceModule(const char* fileName) {
  if (!fileName || !*fileName) return nullptr;
  void* handle = nullptr;
  if (!std::strchr(fileName, '/')) {
    // If the own directory is unknown this is the bare name, which dlopen looks for along its
    // search path.
    std::string beside = ownDirectory() + fileName;
    handle = dlopen(beside.c_str(), RTLD_NOW | RTLD_LOCAL);
  }
  if (!handle) handle = dlopen(fileName, RTLD_NOW | RTLD_LOCAL);
  if (!handle) return nullptr;
  auto* table = static_cast<const ZelResourceTable*>(dlsym(handle, "zel_resource_table"));
  // Nothing else in the table is read until the magic matches.
  if (!table || table->magic != ZEL_RESOURCE_MAGIC) {
    dlclose(handle);
    return nullptr;
  }
  return new ResourceModule{handle, table};
}

void closeResourceModule(ResourceModule* module) {
  if (!module) return;
  dlclose(module->handle);
  delete module;
}

size_t loadResourceString(const ResourceModule* module, uint32_t id, char* buf, size_t capacity) {
  if (capacity == 0) return 0;
  buf[0] = 0;
  if (!module) return 0;
  const ZelResourceEntry* begin = module->table->entries;
  const ZelResourceEntry* end = begin + module->table->count;
  // A binary search, so entries must be sorted by ascending id: with ids 10 and 30, asking for 25
  // lands on 30 and the id check refuses it.
  const ZelResourceEntry* e =
      std::lower_bound(begin, end, id, [](const ZelResourceEntry& a, uint32_t v) { return a.id < v; });
  if (e == end || e->id != id || !e->text) return 0;
  size_t n = std::strlen(e->text);
  // One byte is held back for the ending zero.
  if (n > capacity - 1) n = utf8Cut(e->text, capacity - 1);
  std::memcpy(buf, e->text, n);
  buf[n] = 0;
  return n;
}

const ZelDialogTemplate* loadDialogTemplate(const ResourceModule* module, uint32_t id) {
  if (!module) return nullptr;
  const ZelDialogTemplate* begin = module->table->templates;
  const ZelDialogTemplate* end = begin + module->table->templateCount;
  const ZelDialogTemplate* t =
      std::lower_bound(begin, end, id, [](const ZelDialogTemplate& a, uint32_t v) { return a.id < v; });
  return t == end || t->id != id ? nullptr : t;
}

}  // namespace zelcore

/*
 * Opens translation libraries in two ways: load() keeps the module open inside a shared object
 * whose destructor closes it, while configureTranslator() holds it just for one call. Both resolve
 * entry points by name and close the module when a needed one is missing.
 */
#include "platform/xlate.h"

#include <dlfcn.h>

std::shared_ptr<TranslationLibrary> TranslationLibrary::load(const std::string& fileName) {
  if (fileName.empty()) return nullptr;
  // RTLD_NOW makes an unresolved symbol fail here and not in the middle of a conversion;
  // RTLD_LOCAL keeps the library's symbols from serving later loads.
  void* module = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return nullptr;
  auto toDriver = reinterpret_cast<TranslateFn>(dlsym(module, "SQLDataSourceToDriver"));
  auto toDataSource = reinterpret_cast<TranslateFn>(dlsym(module, "SQLDriverToDataSource"));
  if (!toDriver || !toDataSource) {
    dlclose(module);
    return nullptr;
  }
  std::shared_ptr<TranslationLibrary> lib(new TranslationLibrary);
  lib->module_ = module;
  lib->toDriver_ = toDriver;
  lib->toDataSource_ = toDataSource;
  return lib;
}

std::shared_ptr<TranslationLibrary> TranslationLibrary::fromFunctions(TranslateFn toDataSource, TranslateFn toDriver) {
  if (!toDataSource || !toDriver) return nullptr;
  std::shared_ptr<TranslationLibrary> lib(new TranslationLibrary);
  lib->toDataSource_ = toDataSource;
  lib->toDriver_ = toDriver;
  return lib;
}

TranslationLibrary::~TranslationLibrary() {
  // Null for an object from fromFunctions(), which owns no module.
  if (module_) dlclose(module_);
}

bool configureTranslator(const std::string& fileName, uint64_t parentWindow, uint32_t* option) {
  if (fileName.empty()) return false;
  void* module = dlopen(fileName.c_str(), RTLD_NOW | RTLD_LOCAL);
  if (!module) return false;
  using ConfigTranslatorFn = BOOL (*)(HWND, DWORD*);
  auto configure = reinterpret_cast<ConfigTranslatorFn>(dlsym(module, "ConfigTranslator"));
  if (configure) {
    // The library writes to a real DWORD, whose width the ODBC headers set, and not through the
    // caller's uint32_t pointer.
    DWORD value = *option;
    // Its own answer tells nothing the option does not.
    configure(reinterpret_cast<HWND>(static_cast<uintptr_t>(parentWindow)), &value);
    *option = static_cast<uint32_t>(value);
  }
  // Closed only after the call, since configure points into the module; below it is merely
  // compared with null.
  dlclose(module);
  return configure != nullptr;
}

#include "platform/xlate.h"

#include <dlfcn.h>

std::shared_ptr<TranslationLibrary> TranslationLibrary::load(const std::string& fileName) {
  if (fileName.empty()) return nullptr;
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
  if (module_) dlclose(module_);
}

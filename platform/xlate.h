// The door to an ODBC translation library named by a data source: loaded
// by file name, its two entry points resolved by name.
#pragma once

#include <sql.h>

#include <cstdint>
#include <memory>
#include <string>

// The ODBC translation interface: TRUE when the data was translated.
using TranslateFn = BOOL (*)(UDWORD option, SWORD sqlType, PTR in, SDWORD inLength, PTR out, SDWORD outMax,
                             SDWORD* outLength, UCHAR* errorText, SWORD errorMax, SWORD* errorLength);

// A loaded translation library; unloaded when the last holder lets go, so
// a conversion running on another thread keeps it alive.
class TranslationLibrary {
 public:
  // Null when the library cannot be loaded or lacks one of the two entry
  // points (nothing then stays loaded).
  static std::shared_ptr<TranslationLibrary> load(const std::string& fileName);
  // Entry points that are already in the process (no module to unload).
  static std::shared_ptr<TranslationLibrary> fromFunctions(TranslateFn toDataSource, TranslateFn toDriver);
  ~TranslationLibrary();
  TranslationLibrary(const TranslationLibrary&) = delete;
  TranslationLibrary& operator=(const TranslationLibrary&) = delete;

  TranslateFn driverToDataSource() const { return toDataSource_; }
  TranslateFn dataSourceToDriver() const { return toDriver_; }

 private:
  TranslationLibrary() = default;
  void* module_ = nullptr;
  TranslateFn toDataSource_ = nullptr;
  TranslateFn toDriver_ = nullptr;
};

// The setup entry point of a translation library: ConfigTranslator(parent
// window, &option). Loads the library, calls it with `*option` and leaves
// the option it answers in *option, then unloads it. False (and *option
// unchanged) when the library does not load or has no ConfigTranslator.
bool configureTranslator(const std::string& fileName, uint64_t parentWindow, uint32_t* option);

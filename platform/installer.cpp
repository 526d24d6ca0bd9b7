#include "platform/installer.h"

#include <dlfcn.h>
#include <odbcinst.h>

#include <atomic>
#include <cstring>
#include <mutex>

namespace {

// The installer's functions, looked up once at first use.
struct InstallerLibrary {
  decltype(&::SQLGetPrivateProfileString) getPrivateProfileString = nullptr;
  decltype(&::SQLWritePrivateProfileString) writePrivateProfileString = nullptr;
  decltype(&::SQLGetConfigMode) getConfigMode = nullptr;
  decltype(&::SQLSetConfigMode) setConfigMode = nullptr;
  decltype(&::SQLValidDSN) validDsn = nullptr;
  decltype(&::SQLWriteDSNToIni) writeDsnToIni = nullptr;
  decltype(&::SQLRemoveDSNFromIni) removeDsnFromIni = nullptr;
  decltype(&::SQLPostInstallerError) postInstallerError = nullptr;
};

template <typename F>
void lookUp(void* module, const char* name, F& slot) {
  slot = reinterpret_cast<F>(dlsym(module, name));
}

const InstallerLibrary& library() {
  static InstallerLibrary lib;
  static std::once_flag once;
  std::call_once(once, [] {
    // Kept for the life of the process: the Driver Manager holds it anyway.
    void* module = dlopen("libodbcinst.so.2", RTLD_NOW | RTLD_LOCAL);
    if (!module) return;
    lookUp(module, "SQLGetPrivateProfileString", lib.getPrivateProfileString);
    lookUp(module, "SQLWritePrivateProfileString", lib.writePrivateProfileString);
    lookUp(module, "SQLGetConfigMode", lib.getConfigMode);
    lookUp(module, "SQLSetConfigMode", lib.setConfigMode);
    lookUp(module, "SQLValidDSN", lib.validDsn);
    lookUp(module, "SQLWriteDSNToIni", lib.writeDsnToIni);
    lookUp(module, "SQLRemoveDSNFromIni", lib.removeDsnFromIni);
    lookUp(module, "SQLPostInstallerError", lib.postInstallerError);
  });
  return lib;
}

InstallerService gLibraryService;
std::atomic<InstallerService*> gService{&gLibraryService};

// The configuration mode is one value for the whole process; the driver's
// own switches of it are serialised here.
std::mutex gConfigModeLock;

}  // namespace

int InstallerService::getPrivateProfileString(const char* section, const char* entry, const char* defaultText,
                                              char* buffer, int size, const char* file) {
  auto fn = library().getPrivateProfileString;
  if (!fn) {
    if (buffer && size > 0) buffer[0] = 0;
    return 0;
  }
  return fn(section, entry, defaultText, buffer, size, file);
}

bool InstallerService::writePrivateProfileString(const char* section, const char* entry, const char* text,
                                                 const char* file) {
  auto fn = library().writePrivateProfileString;
  return fn && fn(section, entry, text, file);
}

bool InstallerService::getConfigMode(uint16_t* mode) {
  auto fn = library().getConfigMode;
  UWORD value = kConfigBothDsn;
  bool ok = fn && fn(&value);
  *mode = ok ? static_cast<uint16_t>(value) : static_cast<uint16_t>(kConfigBothDsn);
  return ok;
}

bool InstallerService::setConfigMode(uint16_t mode) {
  auto fn = library().setConfigMode;
  return fn && fn(mode);
}

bool InstallerService::validDsn(const char* dsn) {
  auto fn = library().validDsn;
  return fn && fn(dsn);
}

bool InstallerService::writeDsnToIni(const char* dsn, const char* driver) {
  auto fn = library().writeDsnToIni;
  return fn && fn(dsn, driver);
}

bool InstallerService::removeDsnFromIni(const char* dsn) {
  auto fn = library().removeDsnFromIni;
  return fn && fn(dsn);
}

int16_t InstallerService::postInstallerError(uint32_t errorCode, const char* message) {
  auto fn = library().postInstallerError;
  return fn ? static_cast<int16_t>(fn(errorCode, message)) : static_cast<int16_t>(-1);
}

InstallerService& installerService() { return *gService.load(std::memory_order_acquire); }

void setInstallerService(InstallerService* service) {
  gService.store(service ? service : &gLibraryService, std::memory_order_release);
}

namespace {

// Restores the configuration mode found at construction.
class ConfigModeGuard {
 public:
  explicit ConfigModeGuard(InstallerService& service) : service_(service) { service_.getConfigMode(&saved_); }
  ~ConfigModeGuard() { service_.setConfigMode(saved_); }
  ConfigModeGuard(const ConfigModeGuard&) = delete;
  ConfigModeGuard& operator=(const ConfigModeGuard&) = delete;

 private:
  InstallerService& service_;
  uint16_t saved_ = kConfigBothDsn;
};

// A section exists in the mode's file when it lists at least one entry.
bool sectionHasEntries(InstallerService& service, const char* dsn) {
  char keys[64];
  return service.getPrivateProfileString(dsn, nullptr, "", keys, sizeof keys, "ODBC.INI") > 0;
}

}  // namespace

DsnScope dataSourceScope(const char* dsn) {
  if (!dsn || !*dsn) return DsnScope::None;
  InstallerService& service = installerService();
  std::lock_guard<std::mutex> hold(gConfigModeLock);
  ConfigModeGuard restore(service);
  if (service.setConfigMode(kConfigUserDsn) && sectionHasEntries(service, dsn)) return DsnScope::User;
  if (service.setConfigMode(kConfigSystemDsn) && sectionHasEntries(service, dsn)) return DsnScope::System;
  return DsnScope::None;
}

bool writeProfileStringInScope(DsnScope scope, const char* section, const char* entry, const char* text) {
  if (scope == DsnScope::None) return false;
  InstallerService& service = installerService();
  std::lock_guard<std::mutex> hold(gConfigModeLock);
  ConfigModeGuard restore(service);
  if (!service.setConfigMode(scope == DsnScope::User ? kConfigUserDsn : kConfigSystemDsn)) return false;
  return service.writePrivateProfileString(section, entry, text, "ODBC.INI");
}

bool writeInDataSourceScope(const char* dsn, const std::function<bool()>& work) {
  InstallerService& service = installerService();
  uint16_t mode = kConfigBothDsn;
  service.getConfigMode(&mode);
  if (mode != kConfigBothDsn || dataSourceScope(dsn) != DsnScope::System) return work();
  std::lock_guard<std::mutex> hold(gConfigModeLock);
  ConfigModeGuard restore(service);
  if (!service.setConfigMode(kConfigSystemDsn)) return false;
  return work();
}

bool sectionValuesInScope(DsnScope scope, const char* section,
                          std::vector<std::pair<std::string, std::string>>* values) {
  values->clear();
  if (scope == DsnScope::None || !section || !*section) return false;
  InstallerService& service = installerService();
  std::lock_guard<std::mutex> hold(gConfigModeLock);
  ConfigModeGuard restore(service);
  if (!service.setConfigMode(scope == DsnScope::User ? kConfigUserDsn : kConfigSystemDsn)) return false;
  // The key list: each name ended by a NUL, the list by an empty name.
  std::vector<char> keys(65536);
  int n = service.getPrivateProfileString(section, nullptr, "", keys.data(), static_cast<int>(keys.size()),
                                          "ODBC.INI");
  if (n <= 0) return false;
  std::vector<char> value(4096);
  for (const char* key = keys.data(); key < keys.data() + n && *key; key += std::strlen(key) + 1) {
    int length = service.getPrivateProfileString(section, key, "", value.data(), static_cast<int>(value.size()),
                                                 "ODBC.INI");
    values->emplace_back(key, std::string(value.data(), length > 0 ? static_cast<size_t>(length) : 0));
  }
  return true;
}

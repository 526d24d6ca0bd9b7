#include "platform/installer.h"

#include <dlfcn.h>
#include <odbcinst.h>

#include <string.h>
#include <strings.h>

#include <algorithm>
#include <atomic>
#include <cstring>
#include <mutex>
#include <tuple>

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

// ---------------------------------------------------------------------------
// One data source's section
// ---------------------------------------------------------------------------

namespace {

// No option value is longer (the longest, a library list, takes 8,511
// bytes); the installer itself keeps lines far shorter.
constexpr int kValueBytes = 16384;
// The list of a section's entry names grows up to this size; the
// installer keeps names of up to 1,000 bytes.
constexpr int kNamesBytesLimit = 1 << 20;
constexpr int kLongestName = 1000;

void wipe(std::string& s) {
  if (!s.empty()) explicit_bzero(s.data(), s.size());
  s.clear();
}

}  // namespace

void DataSourceSection::read(const char* dsn) {
  clear();
  dsn_ = dsn ? dsn : "";
  read_ = true;
  if (dsn_.empty()) return;
  InstallerService& service = installerService();
  // The names, each with its NUL. The installer leaves out the names that
  // no longer fit whole, so a list that comes within a name's length of
  // the room may lack some, and is asked for again with more room.
  std::string names;
  int n = 0;
  for (int size = 16384;; size *= 2) {
    names.assign(static_cast<size_t>(size), '\0');
    n = service.getPrivateProfileString(dsn_.c_str(), nullptr, "", names.data(), size, "ODBC.INI");
    if (n + kLongestName + 2 <= size || size >= kNamesBytesLimit) break;
  }
  if (n <= 0) return;
  names.resize(static_cast<size_t>(n));
  // Room for every entry first: a value moved when the list grows would
  // leave its bytes behind in the old room.
  entries_.reserve(static_cast<size_t>(std::count(names.begin(), names.end(), '\0')) + 1);
  std::string value(static_cast<size_t>(kValueBytes), '\0');
  for (size_t at = 0; at < names.size();) {
    size_t length = strnlen(names.data() + at, names.size() - at);
    std::string name(names, at, length);
    at += length + 1;
    if (name.empty() || find(name)) continue;
    int got = service.getPrivateProfileString(dsn_.c_str(), name.c_str(), "", value.data(), kValueBytes, "ODBC.INI");
    size_t bytes = got > 0 ? strnlen(value.data(), static_cast<size_t>(got)) : 0;
    entries_.emplace_back(std::piecewise_construct, std::forward_as_tuple(std::move(name)),
                          std::forward_as_tuple(value.data(), bytes));
  }
  wipe(value);
}

void DataSourceSection::clear() {
  for (auto& entry : entries_) wipe(entry.second);
  entries_.clear();
  dsn_.clear();
  read_ = false;
}

const std::string* DataSourceSection::find(std::string_view name) const {
  for (const auto& entry : entries_)
    if (entry.first.size() == name.size() && strncasecmp(entry.first.data(), name.data(), name.size()) == 0)
      return &entry.second;
  return nullptr;
}

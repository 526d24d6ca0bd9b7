#include "setup/odbcsetup.h"

#include <cstring>
#include <string>

#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "host/odbcconn.h"
#include "platform/installer.h"
#include "setup/setupinfo.h"
#include "setup/setupsheet.h"

namespace {

// ConfigDSN's requests and the installer errors it posts.
enum : uint16_t { kAddDsn = 1, kConfigDsn = 2, kRemoveDsn = 3 };
constexpr uint32_t kErrInvalidRequest = 5;
constexpr uint32_t kErrInvalidKeywordValue = 8;
constexpr uint32_t kErrInvalidDsn = 9;
constexpr uint32_t kErrRequestFailed = 11;
constexpr uint32_t kErrUserCanceled = 16;
constexpr uint32_t kErrOutOfMemory = 21;

// The installer drops an error that comes without a text, so each code
// goes with a short one.
const char* installerErrorText(uint32_t code) {
  switch (code) {
    case kErrInvalidRequest: return "Invalid request type";
    case kErrInvalidKeywordValue: return "Invalid keyword-value pairs";
    case kErrInvalidDsn: return "Invalid data source name";
    case kErrUserCanceled: return "Setup canceled by the user";
    case kErrOutOfMemory: return "Out of memory";
    default: return "Request failed";
  }
}

// The attribute list ("k=v\0k=v\0\0") as one connection string: every pair
// ends with ';', so one attribute may carry several pairs.
std::string joinAttributes(const char* attributes) {
  // Sized at once, so that no copy of a password is left behind by a
  // growing buffer; the caller wipes this one.
  size_t total = 0;
  for (const char* p = attributes; *p; p += std::strlen(p) + 1) total += std::strlen(p) + 1;
  std::string joined;
  joined.reserve(total);
  for (const char* p = attributes; *p; p += std::strlen(p) + 1) {
    joined.append(p);
    joined.push_back(';');
  }
  return joined;
}

// What a sheet shown by ConfigDSN answers: success only when it was
// confirmed, every write went through and the data source has its Driver.
uint32_t sheetOutcome(const DSN_SETUP_INFO& context, int shown) {
  if (shown > 0) {
    if (context.writeFailed || !dsnExists(*context.options)) return kErrRequestFailed;
    return 0;
  }
  return context.result == kSetupCancelled ? kErrUserCanceled : kErrRequestFailed;
}

uint32_t showForConfigDsn(CONNECT_OPTIONS& options, uint64_t window, const char* driver, uint32_t mode) {
  DSN_SETUP_INFO context(&options, window, driver, mode);
  return sheetOutcome(context, showSetupSheet(context, window));
}

// The request's work; 0 or the installer error to post.
uint32_t configure(uint64_t window, uint16_t request, const char* driver, const char* attributes) {
  CONNECT_OPTIONS options;
  if (attributes && *attributes) {
    std::string joined = joinAttributes(attributes);
    uint32_t rc = parseConnectString(options, joined.data(), joined.size());
    wipeSecret(joined.data(), joined.size());
    // An add goes on with the pairs parsed before the fault.
    if (rc && request != kAddDsn) return rc == 30027 ? kErrOutOfMemory : kErrInvalidKeywordValue;
  }
  const char* name = options.field(kRowDsn).text();
  const bool valid = installerService().validDsn(name);
  if (request == kConfigDsn && !dsnExists(options)) request = kAddDsn;

  switch (request) {
    case kAddDsn: {
      const bool silent = !options.field(kRowDsn).empty() && !options.field(kRowSystem).empty();
      if (window || silent) options.readAndValidate();
      if (window) return showForConfigDsn(options, window, driver, kSetupFromConfigDsn | kSetupNewDsn);
      if (!silent) return kErrRequestFailed;
      // A name the installer refuses would leave a section without Driver.
      if (!valid) return kErrInvalidDsn;
      if (!installerService().writeDsnToIni(name, driver)) return kErrRequestFailed;
      return writeSetupOptions(options) ? 0 : kErrRequestFailed;
    }
    case kConfigDsn:
      if (!valid) return kErrInvalidDsn;
      options.readAndValidate();
      if (window) return showForConfigDsn(options, window, driver, kSetupFromConfigDsn);
      return writeSetupOptions(options) ? 0 : kErrRequestFailed;
    case kRemoveDsn:
      if (!valid || !dsnExists(options)) return kErrInvalidDsn;
      return installerService().removeDsnFromIni(name) ? 0 : kErrRequestFailed;
    default:
      return kErrInvalidRequest;
  }
}

}  // namespace

int configDsn(uint64_t parentWindow, uint16_t request, const char* driverDescription, const char* attributes) {
  int result = 0;
  odbcTraceScope scope("odbcsetup.ConfigDSN", &result);
  TRACE_DETAIL("Option requested: " << request);
  uint32_t error = configure(parentWindow, request, driverDescription, attributes);
  // Posted last: the installer calls above clear its error stack.
  if (error) installerService().postInstallerError(error, installerErrorText(error));
  result = error == 0;
  return result;
}

int configDsnFailed(bool outOfMemory) noexcept {
  uint32_t error = outOfMemory ? kErrOutOfMemory : kErrRequestFailed;
  installerService().postInstallerError(error, installerErrorText(error));
  return 0;
}

uint32_t driverConnectPrompt(CONNECT_INFO& connection, uint64_t window, const CONNECT_HOOKS& hooks) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsetup.driverConnectPrompt", &rc);
  CONNECT_OPTIONS& options = *connection.connectOptions;
  DSN_SETUP_INFO context(&options, window, nullptr, 0);
  if (!window) return rc = raiseError(&connection.diag, 30183);
  if (options.given[kRowDsn]) {
    context.openedName.assign(options.field(kRowDsn).view());
  } else {
    context.mode |= kSetupNoDsn;
    if (options.field(kRowSystem).empty()) context.mode |= kSetupNewDsn;
  }
  int shown = showSetupSheet(context, window);
  if (shown > 0 || context.result == kSetupCancelled) {
    if (context.result == kSetupCancelled) {
      connection.diag.flags |= kDiagNoData | kDiagRecords;
      return rc = 0;
    }
    rc = attemptConnection(connection, hooks);
    if (rc) return rc;
    if (!connection.diag.has(kDiagNoData) && context.result == kSetupSave) writeSetupOptions(options);
    return rc = 0;
  }
  context.result = kSetupFailed;
  return rc = raiseError(&connection.diag, 30183);
}

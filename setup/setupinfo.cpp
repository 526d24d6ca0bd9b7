/*
 * Builds the context that the setup pages share and gives setup its access to ODBC.INI. The
 * constructor copies a few settings out of the options record, so later changes to the record do
 * not reach those copies. Writes pass through writeInDataSourceScope, which is given the data
 * source name and the write to run.
 */
#include "setup/setupinfo.h"

#include "host/connoptions.h"
#include "platform/installer.h"

DSN_SETUP_INFO::DSN_SETUP_INFO(CONNECT_OPTIONS* options, uint64_t parentWindow, const char* driver, uint32_t mode)
    : options(options), driver(driver), parentWindow(parentWindow), mode(mode) {
  systemName.assign(options->field(kRowSystem).view());
  userId.assign(options->field(kRowUid).view());
  defaultPackageLibrary.assign(options->field(kRowDefaultPkgLibrary).view());
  // The prompt mode is looked up only when no DRIVER was given. The buffer holds one character and
  // its NUL; a missing entry reads as "0" and sets the flag, while "1" does not.
  if (!options->given[kRowDriver]) {
    char prompt[2] = {};
    installerService().getPrivateProfileString(options->field(kRowDsn).text(), "SQLConnectPromptMode", "0", prompt,
                                               sizeof prompt, "ODBC.INI");
    // The parameter hides the member, so this-> is needed for the flag to last.
    if (prompt[0] == 0 || prompt[0] == '0') this->mode |= kSetupPromptModeZero;
  }
}

// Answers null when neither source has a name.
const char* DSN_SETUP_INFO::driverForNewEntry() const {
  if (driver && *driver) return driver;
  return options->field(kRowDriver).empty() ? nullptr : options->field(kRowDriver).text();
}

bool dsnExists(const char* name) {
  char driver[256] = {};
  return installerService().getPrivateProfileString(name, "Driver", "", driver, sizeof driver, "ODBC.INI") > 0 &&
         driver[0] != 0;
}

bool dsnExists(const CONNECT_OPTIONS& options) { return dsnExists(options.field(kRowDsn).text()); }

bool writeSetupOption(const CONNECT_OPTIONS& options, size_t row) {
  return writeInDataSourceScope(options.field(kRowDsn).text(), [&] { return writeDsnOption(options, row); });
}

bool writeSetupOptions(const CONNECT_OPTIONS& options) {
  return writeInDataSourceScope(options.field(kRowDsn).text(), [&] { return writeDsnOptions(options); });
}

bool writeSetupValue(const char* dsn, const char* entry, const char* text) {
  return writeInDataSourceScope(
      dsn, [&] { return installerService().writePrivateProfileString(dsn, entry, text, "ODBC.INI"); });
}


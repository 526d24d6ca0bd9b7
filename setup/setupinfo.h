// The setup context (DSN_SETUP_INFO) that every showing of the setup sheet
// works on, and what setup reads and writes of a data source (module
// odbcsetup).
#pragma once

#include <cstddef>
#include <cstdint>

#include "core/strings.h"

struct CONNECT_OPTIONS;

// Why the sheet is shown (DSN_SETUP_INFO::mode).
enum : uint32_t {
  kSetupFromConfigDsn = 1,  // each page writes its values when the sheet is confirmed
  kSetupNewDsn = 16,        // ConfigDSN adding, or a prompt without data source and without SYSTEM
  kSetupPromptModeZero = 64,  // the data source's "SQLConnectPromptMode" is "0" or missing
  kSetupNoDsn = 128,          // a connect prompt without a data source
};

// What the user decided (DSN_SETUP_INFO::result).
enum : uint32_t { kSetupSave = 0, kSetupNoSave = 1, kSetupCancelled = 2, kSetupFailed = 3 };

// The record that all pages and sub-dialogs of one showing of the setup
// sheet share.
struct DSN_SETUP_INFO {
  DSN_SETUP_INFO(CONNECT_OPTIONS* options, uint64_t parentWindow, const char* driver, uint32_t mode);

  CONNECT_OPTIONS* options;  // being edited; owned by the caller
  const char* driver;        // ConfigDSN's driver description; null for the prompt
  uint64_t parentWindow;     // owner of the sheet and of the file dialogs
  uint32_t result = kSetupSave;
  uint32_t mode;
  uint32_t removeOldOnRename = 1;  // cleared once a per-application package value was written
  BoundedString<32> openedName;    // the data source name when the sheet opened
  BoundedString<10> defaultPackageLibrary;
  uint32_t signonMode = 3;  // 0 to 4, the Signon value being edited
  uint32_t sslMode = 2;     // 0 to 2, the SSL value being edited
  BoundedString<255> systemName;
  BoundedString<10> userId;
  // Set when the entry could not be created or a page's write was refused:
  // a confirmed sheet then does not count as success.
  bool writeFailed = false;

  bool inSetupMode() const { return (mode & kSetupFromConfigDsn) != 0; }
  bool withoutDsn() const { return (mode & kSetupNoDsn) != 0; }
  // The driver to register a new entry under: ConfigDSN's description, or
  // the connection string's DRIVER value for the prompt.
  const char* driverForNewEntry() const;
};

// Whether the data source named by the options has a non-empty "Driver"
// value in ODBC.INI (in the installer's current configuration mode).
bool dsnExists(const CONNECT_OPTIONS& options);
bool dsnExists(const char* name);

// The writes of setup: where the data source lives (platform/installer.h,
// writeInDataSourceScope), so that a prompt never splits a system data
// source. Each answers false when the installer refused.
bool writeSetupOption(const CONNECT_OPTIONS& options, size_t row);
bool writeSetupOptions(const CONNECT_OPTIONS& options);
bool writeSetupValue(const char* dsn, const char* entry, const char* text);


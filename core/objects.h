// The handle objects: environment, connection, statement and descriptor.
//
// Fields that belong to other subsystems are grouped in records of their
// own (the option block, the execution state, the descriptor records) and
// declared beside the code that owns them.
#pragma once

#include <cstdint>
#include <memory>
#include <mutex>
#include <vector>

#include "core/descinfo.h"
#include "core/odbcattr.h"
#include "core/odbcerr.h"
#include "core/odbcobj.h"
#include "core/strings.h"
#include "dtc/odbcmts.h"
#include "host/wire/hostreply.h"
#include "host/wire/odbccomm.h"
#include "host/odbcpkg.h"
#include "host/optblock.h"
#include "platform/xlate.h"
#include "platform/zelcore_convaux.h"

struct CONNECT_INFO;
struct STATEMENT_INFO;
struct CONNECT_OPTIONS;

// Connection states.
enum : uint32_t { kConnAllocated = 2, kConnBrowsing = 3, kConnConnected = 4 };

// Statement states.
enum : uint16_t {
  kStmtAllocated = 1,
  kStmtPreparedNoResult = 2,
  kStmtPrepared = 3,
  kStmtExecuted = 4,
  kStmtCursorOpen = 5,
  kStmtFetched = 6,
  kStmtScrolled = 7,
};

struct ENVIRONMENT_INFO : odbcObject {
  ENVIRONMENT_INFO();
  ~ENVIRONMENT_INFO() override;

  ERROR_LIST diag;
  CriticalSection section;
  // The environment's connections in allocation order, under listLock.
  std::mutex listLock;
  std::vector<CONNECT_INFO*> connections;
};

struct CONNECT_INFO : odbcComm {
  explicit CONNECT_INFO(ENVIRONMENT_INFO* environment);
  ~CONNECT_INFO() override;

  // Back to the connect-time values of a connection that is not connected.
  void resetConnectFields();

  const char* passwordSource() const override;
  DIAG_OWNER_FIELDS diagFields() const override;

  CriticalSection section;
  PACKAGE_SETTINGS package;  // SQL package library, name and their use
  uint32_t connectState = kConnAllocated;
  uint8_t systemObjectCreated = 0;
  char hostVersionText[11] = {};  // "VV.RR.MMMM"
  uint32_t driverCompletion = 0xFFFFFFFFu;

  // The numeric connection options at the places the keyword table names.
  CONNECT_OPTION_BLOCK options;

  // Connection values kept beside the options.
  uint16_t graphicCcsid = 0;
  uint16_t cursorsKeptAcrossCommit = 1;
  uint16_t commitLevelSent = 0;
  uint32_t maxStatementLength = 0;
  uint16_t catalogMode = 0;  // 1 while the last statement request came from a catalog function
  uint8_t promptingAllowed = 1;
  uint8_t transactionPending = 0;
  uint8_t connectStatementMode = 0;
  uint8_t rebuildRequestBlocks = 0;
  uint8_t hostDiagnosticsStarted = 0;
  uint8_t diagEnvVarAdded = 0;     // ADDENVVAR ran at connect: RMVENVVAR runs at disconnect
  uint8_t quotedLibraryNames = 0;  // the library list holds names in double quotes
  uint8_t trimTrailingBlanks = 0;  // connection attribute 2109: fetches of CHAR fields cut trailing blanks
  uint32_t defaultBindType = 0;
  uint32_t xaRmid = 0;
  uint8_t hostJobId[26] = {};  // job name 10, user 10, number 6, EBCDIC as the host sent it

  // Host statement ids 2..65535 in use, most significant bit first; under
  // the conversation lock.
  std::vector<uint8_t> statementIds;

  // Statements and explicit descriptors in allocation order. They change
  // inside calls that hold only a statement's section (catalog workers) or
  // the connection's (disconnect), so a short lock of their own guards them.
  std::mutex listLock;
  std::vector<STATEMENT_INFO*> statements;
  std::vector<DESCRIPTOR_INFO_USER*> descriptors;
  // Under listLock: a copy of the statement list to walk, and the last
  // statement or explicit descriptor (null when none), for freeing them
  // one by one while the lists change.
  std::vector<STATEMENT_INFO*> statementSnapshot() {
    std::lock_guard<std::mutex> guard(listLock);
    return statements;
  }
  STATEMENT_INFO* lastStatement() {
    std::lock_guard<std::mutex> guard(listLock);
    return statements.empty() ? nullptr : statements.back();
  }
  DESCRIPTOR_INFO_USER* lastDescriptor() {
    std::lock_guard<std::mutex> guard(listLock);
    return descriptors.empty() ? nullptr : descriptors.back();
  }

  ENVIRONMENT_INFO* environment;
  ERROR_LIST diag;

  // Connect-time texts.
  BoundedString<32> dataSourceName;
  BoundedString<255> systemName;
  BoundedString<130> defaultSchema;
  BoundedString<975> defaultLibraries;
  BoundedString<975> libraryListSql;
  BoundedString<10> serverLibrary;
  uint32_t libraryCount = 0;

  CONNECT_OPTIONS* connectOptions = nullptr;  // of the connect in progress, owned
  mtsinfo mts;
  STATEMENT_ATTRIBUTES defaultStatementAttributes;

  // Connection attribute values.
  uint32_t accessMode = 0;
  uint32_t loginTimeout = 0;
  uint64_t parentWindow = ~uint64_t{0};
  uint32_t translateOption = 0;
  uint32_t txnIsolation = 0;
  uint16_t xaLooselyCoupled = 1;
  uint32_t xmlDeclaration = 7;
  uint32_t attributeFlags = 0;  // bit 0 keeps the database name across resets
  // The data source's translation library; a conversion takes its own
  // reference (translationLibrary()) so an unload cannot pull it away.
  std::mutex translationLock;
  std::shared_ptr<TranslationLibrary> translation;
  std::shared_ptr<TranslationLibrary> translationLibrary() {
    std::lock_guard<std::mutex> guard(translationLock);
    return translation;
  }
  uint8_t autocommit = 1;
  uint8_t metadataIdDefault = 0;
  uint8_t autoIpd = 1;          // SQL_ATTR_AUTO_IPD
  uint8_t attribute2146 = 1;    // driver attribute 2146, as answered
  uint16_t serverAttributesFlag = 0;  // driver attribute 2104: the server attributes carry 0x380D
  uint16_t attribute2107 = 0;   // driver attribute 2107, answered back only
  uint8_t reportDatalink = 0;   // driver attribute 1006: DATALINK columns described as SQL type -92

  // What connect works out from the options beside the option block.
  uint8_t isolationSetByApplication = 0;  // SQL_ATTR_TXN_ISOLATION was set
  uint8_t ansiApplication = 0;            // SQL_ATTR_ANSI_APP: the application calls narrow functions
  uint8_t commitModeZeroChosen = 0;       // CommitMode 0: no commitment control
  uint32_t xaTransactionTimeout = 0;
  uint32_t xaLockTimeout = 0;
  uint32_t xaValuesSet = 0;  // set by attribute: bit 0 transaction timeout, bit 1 lock timeout
  uint32_t concurrentAccessResolution = 0;

  BoundedWString<36> databaseName;
  BoundedString<260> translationLibraryName;
  BoundedWString<510> clientApplicationName;
  BoundedWString<510> clientAccounting;
  BoundedWString<510> clientWorkstation;
  BoundedWString<510> clientUserId;
  BoundedWString<510> clientProgramId;
};

struct STATEMENT_INFO : odbcComm {
  // *result becomes 30027 when no host statement id was left.
  STATEMENT_INFO(CONNECT_INFO* connection, uint32_t* result);
  ~STATEMENT_INFO() override;

  const char* passwordSource() const override { return connection->passwordSource(); }
  DIAG_OWNER_FIELDS diagFields() const override;
  const uint8_t* lastSqlca() const override { return replies[0].sqlca; }
  bool fetchesAcrossBlocks() const override { return multiBlockFetch != 0; }

  CriticalSection section;
  CONNECT_INFO* connection;
  ERROR_LIST diag;
  BoundedString<128> cursorNameSent;
  BoundedString<128> cursorName;
  BoundedString<128> savedCursorName;
  STATEMENT_ATTRIBUTES attributes;

  // Execution state (statement processing owns these fields).
  uint16_t state = kStmtAllocated;
  uint16_t statementType = 0;
  uint16_t resultKind = 0;
  int64_t rowOperationIndex = -1;
  int32_t piecewiseColumn = -1;
  // The formats in which the host sends this statement's DATE and TIME
  // values: the connection's options, or those the result's data format
  // names.
  uint16_t dateFormat = 5;
  uint16_t dateSeparator = 1;
  uint16_t timeFormat = 0;
  uint16_t timeSeparator = 0;
  // Converters put one message per substituted character here.
  ConversionCollectorOwner conversionCollector;
  uint8_t sensitivitySet = 0;
  uint8_t forUpdate = 0;
  uint8_t resultFromReply = 0;
  uint32_t rowCount = 0;
  uint16_t markerCount = 0;
  uint8_t requestBlockCreated = 0;
  uint8_t markerDescriptorCreated = 0;
  uint8_t multiBlockFetch = 0;     // a rowset is being fetched from more than one host block
  uint32_t prefetchOverride = 0;   // driver attribute 2118: 0 the PreFetch option, 1 off, 2 on
  uint32_t lastCallRowCount = 0;   // SQLERRD(2) of the last CALL (driver attribute 1014)
  uint32_t lastFailedErrd5 = 0;    // SQLERRD(5) of the last failed execute (driver attribute 2114)
  uint32_t currentRowNumber = 0;   // SQL_ATTR_ROW_NUMBER
  uint32_t afterEnd = 0;           // 2 once the cursor is past the last row
  HOST_REPLY replies[2];  // [0] request replies, [1] LOB data

  BoundedString<18> statementName;

  DESCRIPTOR_INFO* activeArd;
  DESCRIPTOR_INFO* activeApd;
  DESCRIPTOR_INFO* activeIpd;
  DESCRIPTOR_INFO ard;
  DESCRIPTOR_INFO apd;
  DESCRIPTOR_INFO ird;
  DESCRIPTOR_INFO ipd;
};

// Whether dynamic and static cursors may be used on this connection.
bool scrollingAllowed(const CONNECT_INFO& connection);
// Whether a statement's row count is known before the cursor reaches its end.
bool isRowCountKnown(const STATEMENT_INFO& statement);

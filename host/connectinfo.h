// The connection handle object (CONNECT_INFO), the connection form of the
// conversation base, with what a connection keeps beside its conversation;
// its allocation and release (module odbchandle) and its host statement
// ids; and CONNECT_HOOKS, the services above the host floor that connection
// code reaches.
#pragma once

#include <cstdint>
#include <mutex>
#include <string>
#include <vector>

#include "core/descinfo.h"
#include "core/odbcattr.h"
#include "core/odbcerr.h"
#include "core/strings.h"
#include "host/optblock.h"
#include "host/wire/odbccomm.h"

struct ENVIRONMENT_INFO;
struct CONNECT_INFO;
struct CONNECT_OPTIONS;
struct MTS_XAMAPPER;

// Connection states.
enum : uint32_t { kConnAllocated = 2, kConnBrowsing = 3, kConnConnected = 4 };

// The connection's SQL package settings: library, name, the four-character
// suffix and the five package numbers with their marks (host/odbcpkg.h
// works them out).
struct PACKAGE_SETTINGS {
  BoundedString<10> library;
  BoundedString<10> name;   // with the suffix once it is applied
  BoundedString<4> suffix;  // the parenthesised part of the value
  uint32_t usage = 0;        // 0 the package is not used, 1 or 2
  uint32_t sendSize = 0;     // 1: the create-package request carries `size`
  uint32_t errorAction = 0;  // 0 to 2
  uint32_t download = 0;     // 0 or 1
  uint32_t size = 0;         // sent with the create-package request, not 0
  uint8_t downloaded = 0;
  uint8_t nameSet = 0;  // the name was set explicitly
  uint8_t suffixApplied = 0;
  uint8_t librarySet = 0;  // the library was set explicitly
  uint8_t created = 0;     // the package exists on the host
};

// The distributed-transaction state of a connection: the enlisted
// transaction and its XA mapper. What is done with it is distributed
// transactions' (dtc/odbcmts.h), reached through CONNECT_HOOKS.
struct mtsinfo {
  mtsinfo();
  ~mtsinfo();
  mtsinfo(const mtsinfo&) = delete;
  mtsinfo& operator=(const mtsinfo&) = delete;

  // The state, as one detail trace line.
  void dump() const;

  uint32_t enlisted = 0;
  void* transaction = nullptr;
  MTS_XAMAPPER* mapper = nullptr;
  // Set with the mapper by distributed transactions: what is done with a
  // mapper that this floor knows only by name.
  struct MapperOps {
    void (*dispose)(MTS_XAMAPPER* mapper);  // ends and destroys it (the connection goes)
    void (*dump)(const MTS_XAMAPPER* mapper);  // its detail trace line
  };
  const MapperOps* mapperOps = nullptr;
};

// The services that connection code needs of the floors above it: the
// connect prompt of data source setup and the XA steps of distributed
// transactions. api/ fills one record with them and passes it to the
// connect, disconnect and connection-attribute workers. Each answers 0 or
// the number it posted on the connection.
struct CONNECT_HOOKS {
  // Shows the connect prompt for what the connection string left out and
  // runs the connect sequence itself (attemptConnection, with these hooks).
  uint32_t (*prompt)(CONNECT_INFO& connection, uint64_t window, const CONNECT_HOOKS& hooks);
  // Registers the connection's XA resource-manager id, when it has one.
  uint32_t (*xaActivate)(CONNECT_INFO& connection);
  // Tells the core library a new XA timeout of a registered id.
  uint32_t (*xaUpdate)(CONNECT_INFO& connection, uint32_t rmid, int32_t attribute, uint32_t value);
  // Enlists the connection in a transaction of the coordinator (null: ends
  // the enlistment).
  uint32_t (*xaEnlist)(CONNECT_INFO& connection, void* transaction);
  // Ends the enlistment and forgets the transaction, at disconnect.
  uint32_t (*xaCleanup)(CONNECT_INFO& connection);
};

struct CONNECT_INFO : odbcComm {
  explicit CONNECT_INFO(ENVIRONMENT_INFO* environment);
  // A connect attempt or browse sequence releases its options record; one
  // left behind (a connection freed while browsing) goes with the
  // connection.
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
  // The statements (STATEMENT_INFO, statement/stmtinfo.h) are held by
  // their conversation base: what the connection does to them goes through
  // the handle base's virtuals.
  std::mutex listLock;
  std::vector<odbcComm*> statements;
  std::vector<DESCRIPTOR_INFO_USER*> descriptors;
  // Under listLock: a copy of the statement list to walk, and the last
  // statement or explicit descriptor (null when none), for freeing them
  // one by one while the lists change.
  std::vector<odbcComm*> statementSnapshot() {
    std::lock_guard<std::mutex> guard(listLock);
    return statements;
  }
  odbcComm* lastStatement() {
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

  // The libraries a catalog call that names no schema looks in, in the
  // client code page without quotes: filled once by the first catalog call
  // that needs them, under catalogLibraryLock, and kept for the connection.
  std::mutex catalogLibraryLock;
  std::vector<std::string> catalogLibraries;
  uint8_t catalogLibrariesFilled = 0;

  CONNECT_OPTIONS* connectOptions = nullptr;  // of the connect in progress, owned
  mtsinfo mts;  // the distributed-transaction state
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
  // The data source's translation library and its file name.
  TRANSLATION_SLOT translation;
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
  BoundedWString<510> clientApplicationName;
  BoundedWString<510> clientAccounting;
  BoundedWString<510> clientWorkstation;
  BoundedWString<510> clientUserId;
  BoundedWString<510> clientProgramId;
};

// Whether dynamic and static cursors may be used on this connection.
bool scrollingAllowed(const CONNECT_INFO& connection);

// The connection of a descriptor.
inline CONNECT_INFO* connectionOf(const DESCRIPTOR_INFO& descriptor) {
  return static_cast<CONNECT_INFO*>(descriptor.connection);
}

// --- Allocation and release -----------------------------------------------------

// Each answers 0 with the new handle value in *out, or 30027 posted on the
// parent. *out is written only on success.
uint32_t allocConnect(ENVIRONMENT_INFO* env, uint64_t* out);
uint32_t allocDescr(CONNECT_INFO* connection, uint64_t* out);

// Unlink the object from its parent, release its handle slot and drop the
// reference the parent's list held. An object not in the list is left
// alone. removeConnection also frees what the connection still holds
// (explicit descriptors; statements of a connection never disconnected).
uint32_t removeConnection(ENVIRONMENT_INFO* env, CONNECT_INFO* connection);
uint32_t removeDescriptor(CONNECT_INFO* connection, DESCRIPTOR_INFO_USER* descriptor);

// The work of SQLFreeHandle on a connection (30032 while connected) and on
// a descriptor (30072 for an implicit one, which goes with its statement).
uint32_t freeConnect(CONNECT_INFO* connection);
uint32_t freeDescr(DESCRIPTOR_INFO* descriptor);

// Host statement ids, lowest first from 2 to 65535; 0 when none is left.
uint16_t allocStatementId(CONNECT_INFO* connection);
void freeStatementId(CONNECT_INFO* connection, uint16_t id);

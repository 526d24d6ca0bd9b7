#include "core/objects.h"

#include <cstdint>

#include "core/odbchandle.h"
#include "host/odbcconn.h"

// ---------------------------------------------------------------------------
// ENVIRONMENT_INFO
// ---------------------------------------------------------------------------

ENVIRONMENT_INFO::ENVIRONMENT_INFO()
    : odbcObject(nullptr, &section, &diag, HandleKind::Environment), diag(DiagOwner::Environment, this) {}

ENVIRONMENT_INFO::~ENVIRONMENT_INFO() = default;

// ---------------------------------------------------------------------------
// CONNECT_INFO
// ---------------------------------------------------------------------------

CONNECT_INFO::CONNECT_INFO(ENVIRONMENT_INFO* env)
    : odbcComm(env, &section, &diag, HandleKind::Connection), environment(env), diag(DiagOwner::Connection, this) {
  diag.odbc3 = env->diag.odbc3;
  options.queryTimeout = 1;
  resetConnectFields();
  // The level that holds until the server attributes say otherwise.
  serverLevel = 53;
  hostStatementId = 1;
}

// A connect attempt or browse sequence releases its options record; one
// left behind (a connection freed while browsing) goes with the connection.
CONNECT_INFO::~CONNECT_INFO() { delete connectOptions; }

void CONNECT_INFO::resetConnectFields() {
  driverCompletion = 0xFFFFFFFFu;
  defaultLibraries.clear();
  promptingAllowed = 1;
  systemObjectCreated = 0;
  if (!(attributeFlags & 1)) databaseName.clear();
  connectState = kConnAllocated;
  xaRmid = 0;
}

const char* CONNECT_INFO::passwordSource() const { return ::passwordSource(connectOptions); }

DIAG_OWNER_FIELDS CONNECT_INFO::diagFields() const {
  DIAG_OWNER_FIELDS fields;
  fields.dataSourceName = &dataSourceName;
  fields.systemName = &systemName;
  return fields;
}

bool scrollingAllowed(const CONNECT_INFO& connection) {
  return connection.serverLevelAtLeast(51) && !(connection.options.debug & 0x20);
}

// ---------------------------------------------------------------------------
// STATEMENT_INFO
// ---------------------------------------------------------------------------

STATEMENT_INFO::STATEMENT_INFO(CONNECT_INFO* conn, uint32_t* result)
    : odbcComm(*conn, conn, &section, &diag, HandleKind::Statement),
      connection(conn),
      diag(DiagOwner::Statement, this),
      activeArd(&ard),
      activeApd(&apd),
      activeIpd(&ipd),
      ard(conn, this, &section, &diag, 1, kDescArd, conn->defaultBindType),
      apd(conn, this, &section, &diag, 1, kDescApd, conn->defaultBindType),
      ird(conn, this, &section, &diag, 1, kDescIrd, conn->defaultBindType),
      ipd(conn, this, &section, &diag, 1, kDescIpd, conn->defaultBindType) {
  diag.odbc3 = conn->diag.odbc3;
  if (conn->options.vexSqlStates) diag.flags |= kDiagHostStates;
  attributes = conn->defaultStatementAttributes;
  attributes.setCursorAttr(scrollingAllowed(*conn), kStmtAllocated, 6, conn->defaultStatementAttributes.cursorType,
                           &diag);
  attributes.metadataId = conn->metadataIdDefault;
  cursorName.format("SQL_CUR%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu));
  hostStatementId = allocStatementId(conn);
  if (hostStatementId == 0) *result = 30027;
}

STATEMENT_INFO::~STATEMENT_INFO() {
  freeStatementId(connection, hostStatementId);
  releaseReply(&replies[1]);
  releaseReply(&replies[0]);
}

DIAG_OWNER_FIELDS STATEMENT_INFO::diagFields() const {
  DIAG_OWNER_FIELDS fields;
  fields.isStatement = true;
  fields.rowCount = rowCount;
  fields.cursorRowCountKnown = isRowCountKnown(*this);
  fields.statementType = statementType;
  return fields;
}

bool isRowCountKnown(const STATEMENT_INFO& s) {
  if (s.attributes.cursorType == 3) return true;
  const CONNECT_INFO& c = *s.connection;
  return c.options.cursorSensitivity == 1 && c.serverLevelAtLeast(52) && !s.sensitivitySet &&
         s.attributes.cursorType == 2;
}

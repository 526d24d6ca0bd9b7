/*
 * Creates a statement under its connection, answers what prepare and execute ask about it, and
 * takes it apart again. allocStmt builds the object, whose constructor also draws a host statement
 * id, then gives out five handles and links it into conn->statements. removeStatement goes the
 * other way: list first, then handles, then the list's reference. Both change the list under
 * conn->listLock, and the connection must outlive the statement, whose destructor still uses it.
 */
#include "statement/stmtinfo.h"

#include <memory>
#include <new>

#include "core/odbchandle.h"
#include "core/trace.h"
#include "statement/sqlclassify.h"

// The base gets the addresses of section and diag, and the active pointers those of the implicit
// descriptors, before these members are constructed, since members are built in declaration order.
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
  // The defaults are copied whole first; the cursor type then passes through setCursorAttr with
  // this connection's scrollingAllowed answer, and messages go to diag, whose flags are already
  // set.
  attributes.setCursorAttr(scrollingAllowed(*conn), kStmtAllocated, 6, conn->defaultStatementAttributes.cursorType,
                           &diag);
  attributes.metadataId = conn->metadataIdDefault;
  // The low 32 bits of the object's address give eight hex digits: an object at 0x7F0012345678 is
  // named SQL_CUR12345678.
  cursorName.format("SQL_CUR%08X", static_cast<unsigned>(reinterpret_cast<uintptr_t>(this) & 0xFFFFFFFFu));
  hostStatementId = allocStatementId(conn);
  // *result is written only on failure, so the caller must set it to 0 beforehand. The object is
  // complete even then, and its destructor runs with id 0.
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
  // Cursor type 2 qualifies only if all the other tests pass: option 1 at level 52 with
  // sensitivitySet 0 answers true, level 51 false.
  return c.options.cursorSensitivity == 1 && c.serverLevelAtLeast(52) && !s.sensitivitySet &&
         s.attributes.cursorType == 2;
}

// The switch only finds early reasons to prepare; a kind that breaks out still faces the general
// test. A direct, unpositioned UPDATE without markers answers false, with one marker true.
bool needsHostPrepare(const STATEMENT_INFO& s) {
  switch (s.statementType) {
    case kStmtTypeSelect:
    case kStmtTypeMerge:
      return true;
    case kStmtTypeInsert:
      if (s.activeApd->arraySize > 1) return true;
      break;
    case kStmtTypeUpdate:
    case kStmtTypeDelete:
      if (s.parserFlags & kParsePositioned) return true;
      break;
    case kStmtTypeCall:
      if (s.connection->connectStatementMode) return true;
      break;
    default:
      break;
  }
  return s.markerCount > 0 || (s.parserFlags & kParseInsertSelect) != 0 || !s.direct;
}

bool hasResultSet(const STATEMENT_INFO& s) {
  return s.statementType == kStmtTypeSelect || (s.statementType == kStmtTypeCall && s.callResultSets);
}

// The result is kept by pointer and read only in the destructor, so the caller's variable must be
// declared before the saver.
StmtStateSaver::StmtStateSaver(STATEMENT_INFO& s, const uint32_t* result)
    : statement_(s),
      result_(result),
      state_(s.state),
      statementType_(s.statementType),
      resultKind_(s.resultKind),
      prepared_(s.prepared),
      markerCount_(s.markerCount) {}

StmtStateSaver::~StmtStateSaver() {
  if (*result_ == 0 || statement_.diag.has(kDiagWithInfo) || statement_.diag.has(kDiagNeedData)) return;
  statement_.state = state_;
  statement_.statementType = statementType_;
  statement_.resultKind = resultKind_;
  statement_.prepared = prepared_;
  statement_.markerCount = markerCount_;
}

uint32_t STATEMENT_INFO::removeFromConnection() { return removeStatement(connection, this); }

// Each pointer is tested on its own because one explicit descriptor can serve in several roles;
// each role falls back to its implicit descriptor.
void STATEMENT_INFO::forgetDescriptor(const odbcObject* descriptor) {
  if (activeArd == descriptor) activeArd = &ard;
  if (activeApd == descriptor) activeApd = &apd;
  if (activeIpd == descriptor) activeIpd = &ipd;
}

CONV_CONTEXT conversionContext(STATEMENT_INFO& s) {
  CONNECT_INFO& c = *s.connection;
  return CONV_CONTEXT{.diag = &s.diag,
                      .position = {},
                      .options = &c.options,
                      .trimTrailingBlanks = c.trimTrailingBlanks,
                      .xmlDeclaration = c.xmlDeclaration,
                      .translateOption = c.translateOption,
                      .hostDateFormat = s.dateFormat,
                      .hostTimeFormat = s.timeFormat,
                      .clientCodePage = s.clientCodePage,
                      .collector = &s.conversionCollector,
                      .translation = c.translation.get()};
}

// ---------------------------------------------------------------------------
// Allocation and release
// ---------------------------------------------------------------------------

uint32_t allocStmt(CONNECT_INFO* conn, uint64_t* out) {
  uint32_t result = 0;
  odbcTraceScope scope("odbchandle.allocStmt", &result);
  uint32_t idResult = 0;
  std::unique_ptr<STATEMENT_INFO> stmt(new (std::nothrow) STATEMENT_INFO(conn, &idResult));
  if (!stmt) {
    TRACE_LINE("failed to carve out a new statement");
    return result = raiseError(&conn->diag, 30027);
  }
  // Nothing is linked yet, so the unique_ptr can simply destroy the statement here.
  if (idResult != 0) return result = raiseError(&conn->diag, idResult);
  // Five handles, in this order: the implicit ARD, APD, IRD and IPD, then
  // the statement itself.
  NewHandleSlot ard(&stmt->ard), apd(&stmt->apd), ird(&stmt->ird), ipd(&stmt->ipd), own(stmt.get());
  {
    std::lock_guard<std::mutex> guard(conn->listLock);
    conn->statements.push_back(stmt.get());
  }
  for (NewHandleSlot* slot : {&ard, &apd, &ird, &ipd, &own}) slot->keep();
  *out = stmt.release()->handle();
  uint64_t live = handleTable().liveHandleCount();
  // A statement adds five handles at once and may step over a multiple of 1024, so remainders 0 to
  // 4 count: 1022 becomes 1027, remainder 3.
  if (live >= 1024 && live % 1024 < 5) TRACE_DETAIL("WARNING:  Handle count is getting large!  Count is:  " << live);
  if (conn->connectStatementMode) conn->rebuildRequestBlocks = 1;
  return result;
}

uint32_t removeStatement(CONNECT_INFO* conn, STATEMENT_INFO* stmt) {
  {
    std::lock_guard<std::mutex> guard(conn->listLock);
    odbcComm* object = stmt;
    // Unlinking decides who releases: a second call for the same statement finds nothing and
    // leaves before touching handles or the reference.
    if (!unlinkFrom(conn->statements, object)) return 0;
  }
  releaseImplicitDescriptorHandles(stmt);
  handleTable().releaseHandleSlot(stmt->handle());
  // This comes last because it may end the statement's life; the handle values had to be read from
  // it before.
  dropListReference(stmt);
  return 0;
}

uint32_t freeStmt(STATEMENT_INFO* stmt) { return removeStatement(stmt->connection, stmt); }

void releaseImplicitDescriptorHandles(STATEMENT_INFO* stmt) {
  for (DESCRIPTOR_INFO* d : {&stmt->ard, &stmt->apd, &stmt->ird, &stmt->ipd})
    if (d->handle()) handleTable().releaseHandleSlot(d->handle());
}

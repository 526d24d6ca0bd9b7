// The SQL service of a session on SQLite: the host objects of every
// statement id (request parameter block, prepared text, formats last sent,
// marker descriptor, open cursor, pending error), the session's
// transaction and commitment control, and the handlers of the statement
// requests. The handler table of hshandlers.cpp points here.
#pragma once

#include <sqlite3.h>

#include <atomic>
#include <chrono>
#include <deque>
#include <functional>
#include <map>
#include <memory>
#include <optional>
#include <set>
#include <string>
#include <vector>

#include "hostsim/hsconfig.h"
#include "hostsim/hscells.h"
#include "hostsim/hsformats.h"
#include "hostsim/hslocators.h"
#include "hostsim/hsmessages.h"
#include "hostsim/hsshim.h"
#include "hostsim/hstypes.h"

namespace hostsim {

class Session;
struct Exchange;

// A failure kept for the statement's next replied request.
struct PendingError {
  uint16_t errorClass = 0;
  int32_t returnCode = 0;
  std::string detail;
  std::string sqlstate;
  std::vector<std::string> tokens;
  uint16_t requestId = 0;
  HostMessage message;  // what 0x1F00 answers once the error is reported
};

// An open cursor. Forward-only cursors step SQLite and stay one row ahead,
// so that they know which block is the last; scrollable cursors, and
// forward-only ones whose rest was read before a ROLLBACK, hold their rows
// in memory, already in the host's form.
struct Cursor {
  bool open = false;
  uint64_t serial = 0;      // names the cursor's locators
  bool scrollable = false;
  bool hostClosed = false;  // forward-only: the last block went out
  std::string name;
  // Stepping source.
  bool ahead = false;       // the statement stands on a row not yet sent
  bool exhausted = false;
  // Memory source.
  bool inMemory = false;
  std::vector<uint8_t> rows;
  std::vector<int16_t> indicators;
  std::vector<int64_t> rowids;
  std::vector<int32_t> errors;  // a conversion error of the row, 0 when none
  uint64_t count = 0;           // rows in memory
  uint64_t next = 0;            // forward-only in memory: the next row to send
  // Scroll position: 0 before the first row, 1..count, count + 1 after.
  int64_t position = 0;
  // The row last sent (positioned statements use it).
  bool onRow = false;
  int64_t rowid = 0;
  BlockWriter block;
};

// A result set of a CALL: its columns (LOBs inline; they become locators
// when the set is opened) and its rows, read when the procedure ran.
struct ResultSet {
  std::vector<HostField> columns;
  std::vector<std::vector<BindValue>> rows;
};

struct CallPlan;

struct Statement {
  explicit Statement(uint16_t i) : id(i) {}
  ~Statement();
  Statement(const Statement&) = delete;
  Statement& operator=(const Statement&) = delete;

  uint16_t id;
  // Request parameter block.
  bool hasRpb = false;
  uint16_t compression = 0;
  uint8_t package = 0;
  std::string packageName, packageLibrary;
  uint16_t packageOptions = 0;
  uint8_t openAttributes = 0xF0;
  std::string name;
  std::string cursorName;
  uint16_t kind = 1;
  uint32_t timeoutSeconds = 0xFFFFFFFF;
  // The statement.
  std::string textReceived;
  ShimResult shim;
  sqlite3_stmt* stmt = nullptr;
  bool prepared = false;
  std::vector<HostField> columns;  // the data format last sent
  std::vector<ColumnOrigin> origins;
  std::vector<HostField> markers;  // the marker format last sent
  std::vector<std::pair<std::string, std::string>> markerColumns;  // table, column of each marker
  // The marker descriptor last received; parameter data is read with it.
  bool hasDescriptor = false;
  MarkerDescriptor descriptor;
  Cursor cursor;
  std::optional<PendingError> pending;
  // The statement was prepared on an XA branch's connection that the
  // session has left: its next execute or open prepares it again.
  bool rehome = false;
  // A prepared CALL: the procedure, its arguments and their markers.
  std::shared_ptr<const CallPlan> call;
  // The result sets of the statement's last CALL not yet opened, in order;
  // `callSets` while its opens read them.
  std::deque<ResultSet> pendingSets;
  bool callSets = false;
  // The package entry the statement was prepared from, when it was.
  std::string packageEntry;

  bool isQuery() const { return shim.kind == StatementKind::Query; }
};

class SqlSession {
 public:
  explicit SqlSession(Session& session);
  ~SqlSession();
  SqlSession(const SqlSession&) = delete;
  SqlSession& operator=(const SqlSession&) = delete;

  bool open(const std::string& path, const std::string& rdbName, std::string& error);
  sqlite3* db() { return db_; }

  Statement* find(uint16_t id);
  void forEachStatement(const std::function<void(Statement&)>& f) {
    for (auto& [id, st] : statements_) f(*st);
  }
  Statement& obtain(uint16_t id);  // made when missing (without a request parameter block)
  void drop(uint16_t id);

  // Called by the progress and busy handlers: should SQLite stop?
  bool interrupted();
  // 0 none, -952 cancel, -666 query timeout.
  int32_t interruptCode() const { return interruptCode_; }
  // A request starts: no interrupt yet, and the statement's query timeout
  // (from its RPB) runs; endRequest clears both.
  void beginRequest(const Statement* st);
  void endRequest();
  std::chrono::steady_clock::time_point deadline() const { return deadline_; }
  bool hasDeadline() const { return hasDeadline_; }

  // Commitment control: the commit level of 0x1F80 or SET TRANSACTION,
  // and autocommit.
  void setCommitLevel(uint16_t level);
  void setAutocommit(bool on);
  bool underCommitment() const { return commitLevel_ != 0 && !autocommit_; }

  // XA: while a branch is associated with the session (from its start to
  // its end), the session's statements run on the branch's connection,
  // inside the branch's transaction (begun by the first of them), whatever
  // the commitment control;
  // the session's own connection and its transaction wait. `lockTimeoutMs`
  // 0 keeps busy_timeout_ms as the lock wait.
  void attachBranch(sqlite3* db, bool wrote, uint32_t lockTimeoutMs);
  // Back on the session's own connection: cursors on the branch's
  // connection close and its statements are prepared again when next run.
  // Answers whether the branch has written anything so far.
  bool detachBranch();
  bool branchAttached() const { return ownDb_ != nullptr; }
  // An open transaction of the session's own connection that changed data.
  bool localWorkPending() const { return !branchAttached() && inTransaction_ && wrote_; }

  Session& session() { return session_; }
  LocatorTable& locators() { return locators_; }
  // What the catalog caches of the session were built from: SQLite's
  // schema and data versions, the server's catalog epoch and the registry
  // version; a rollback forgets it.
  struct CatalogKey {
    int64_t schema = -1, data = -1;
    uint64_t epoch = 0, registry = 0;
    bool operator==(const CatalogKey&) const = default;
  };
  CatalogKey librariesKey;
  std::set<std::string> libraries;
  CatalogKey viewsKey;
  std::vector<HostField> catalogReplyFields;  // of the last catalog-server reply, for the wire log
  uint64_t nextCursorSerial() { return ++cursorSerial_; }

 private:
  friend struct SqlOps;
  Session& session_;
  sqlite3* db_ = nullptr;
  std::map<uint16_t, std::unique_ptr<Statement>> statements_;
  LocatorTable locators_;
  uint64_t cursorSerial_ = 0;
  uint16_t commitLevel_ = 0;
  bool autocommit_ = false;
  bool inTransaction_ = false;
  bool wrote_ = false;  // the open transaction changed data
  // While a branch is attached: the session's own connection and its
  // transaction state; the lock wait of the branch (0: the server's).
  sqlite3* ownDb_ = nullptr;
  bool ownInTransaction_ = false;
  bool ownWrote_ = false;
  uint32_t busyLimitMs_ = 0;
  int32_t interruptCode_ = 0;
  bool hasDeadline_ = false;
  std::chrono::steady_clock::time_point deadline_{};
  std::chrono::steady_clock::time_point busySince_{};
};

// Runs on the session's current connection: a statement prepared on
// another (before an XA branch was attached, or on a branch's connection
// since left) is prepared there again. False with the failure posted.
bool onCurrentConnection(Exchange& ex, Statement& st);

// Handlers of the statement requests (server 0xE004).
void createRpb(Exchange& ex);
void changeRpb(Exchange& ex);
void deleteRpb(Exchange& ex);
void changeDescriptor(Exchange& ex);
void deleteDescriptor(Exchange& ex);
void deleteResultSet(Exchange& ex);
void prepareDescribe(Exchange& ex);
void executeStatement(Exchange& ex);
void executeImmediateSql(Exchange& ex);  // 0x1806 of a statement with a request parameter block
void executeConnect(Exchange& ex);       // 0x1809
void openCursor(Exchange& ex);           // 0x1804
void openFetch(Exchange& ex);            // 0x180E
void fetchRows(Exchange& ex);            // 0x180B
void closeCursor(Exchange& ex);          // 0x180A
void commitWork(Exchange& ex);           // 0x1807
void rollbackWork(Exchange& ex);         // 0x1808
void createPackage(Exchange& ex);        // 0x180F
void packageInformation(Exchange& ex);   // 0x1815
void retrieveLob(Exchange& ex);          // 0x1816
void catalogRequest(Exchange& ex);       // server 0xE006
void writeLob(Exchange& ex);             // 0x1817

// The session's attributes changed commitment control (0x1F80).
void attributesChanged(Exchange& ex);
// SET TRANSACTION ISOLATION LEVEL `word` (NONE ... SERIALIZABLE) sets the
// commit level, on the connection's handle as on a statement's.
void isolationChanged(Exchange& ex, std::string_view word);

}  // namespace hostsim

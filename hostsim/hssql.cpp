/*
 * Runs the SQL requests of a host session on SQLite: request parameter blocks and marker
 * descriptors, prepare and describe, execute, cursors with blocked fetches, commit and rollback. A
 * statement's text is decoded, rewritten by shimStatement and prepared; parameter data is decoded,
 * checked against the inferred markers and bound, and the rows SQLite gives are encoded into
 * blocks in the host's field forms. Requests share the SqlSession: its connection, its statements
 * by handle, its LOB locators and the marks for an open transaction and for writes. A request
 * parameter block must exist before a prepare, and a marker descriptor before parameter data is
 * read. While an XA branch is attached its connection replaces the session's own, and statements
 * from the other connection are prepared again when next used.
 */
#include "hostsim/hssql.h"

#include <algorithm>
#include <cctype>
#include <cstring>
#include <thread>

#include "hostsim/hscatalog.h"
#include "hostsim/hscells.h"
#include "hostsim/hsdatabase.h"
#include "hostsim/hsebcdic.h"
#include "hostsim/hshandlers.h"
#include "hostsim/hsmessages.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssession.h"
#include "hostsim/hssqlcore.h"
#include "hostsim/hstext.h"

namespace hostsim {

// Request code points of the statement requests. The same numbers mean
// other things in replies (0x380C a data format, 0x380E result data), so
// requests and replies keep tables of their own.
enum StatementCodePoint : uint16_t {
  kCpPackageLibrary = 0x3801,
  kCpPackageName = 0x3804,
  kCpStatementName = 0x3806,
  kCpStatementText = 0x3807,
  kCpUsesPackage = 0x3808,
  kCpOpenAttributes = 0x3809,
  kCpCursorName = 0x380B,
  // Connection attributes reuse these numbers too: shimContextOf reads attribute 0x380C as the
  // naming convention, and attributesChanged takes 0x380E as the commit level.
  kCpBlockRows = 0x380C,
  kCpSensitivity = 0x380D,
  kCpOrientation = 0x380E,
  kCpHold = 0x380F,
  kCpCloseOption = 0x3810,
  kCpStatementKind = 0x3812,
  kCpPackageOptions = 0x3813,
  kCpQueryTimeout = 0x3817,
  kCpMarkerDescriptor = 0x381E,
  kCpParameterData = 0x381F,
  kCpCompression = 0x3820,
  kCpMaxRows = 0x3827,
  kCpExtendedColumnsWanted = 0x3829,
  kCpLongStatementText = 0x3831,
  kCpBlockInBytes = 0x3833,
  kCpBlockBytes = 0x3834,
};

constexpr uint16_t kStatementKindBlockedInsert = 7;
// Taken by blockRows when the request gives no row count, or a count of 0.
constexpr uint32_t kDefaultBlockRows = 200;

// Finalizing here ties the SQLite statement's life to its owner, so a session must let go of its
// statements before it closes their connection.
Statement::~Statement() {
  if (stmt) sqlite3_finalize(stmt);
}

// --- the session's SQL side -------------------------------------------------------

namespace {

// A nonzero answer makes SQLite stop the running statement with an interrupt error; sqliteError
// then answers with the code that interrupted() stored.
int progressHandler(void* p) { return static_cast<SqlSession*>(p)->interrupted() ? 1 : 0; }

}  // namespace

// Static helpers that reach the session's own fields, for the free functions below and for the
// callbacks that SQLite calls with a plain pointer.
struct SqlOps {
  static bool& inTransaction(SqlSession& s) { return s.inTransaction_; }
  static bool& wrote(SqlSession& s) { return s.wrote_; }
  static std::map<uint16_t, std::unique_ptr<Statement>>& statements(SqlSession& s) { return s.statements_; }

  // SQLite calls this while another connection holds a lock it needs: 1 means try again, 0 means
  // give up with a busy error. `count` is 0 on the first call for a lock, which starts the clock.
  // With a limit of 100 ms the lock is tried about every 2 ms until 100 ms have passed.
  static int busy(void* p, int count) {
    auto* s = static_cast<SqlSession*>(p);
    // No statement code runs during a lock wait, so the progress handler cannot notice a cancel or
    // a timeout then; this check does it instead.
    if (s->interrupted()) return 0;
    auto now = std::chrono::steady_clock::now();
    if (count == 0) s->busySince_ = now;
    // A branch may bring its own lock timeout; 0 stands for the server's setting.
    uint32_t limit = s->busyLimitMs_ ? s->busyLimitMs_ : s->session_.server().sqlSettings().busyTimeoutMs;
    if (now - s->busySince_ >= std::chrono::milliseconds(limit)) return 0;
    std::this_thread::sleep_for(std::chrono::milliseconds(2));
    return 1;
  }

  static void event(SqlSession& s, JsonObject& e) { s.session_.event(e); }

  // Tells only success or failure; the error itself stays on the connection, where sqliteError can
  // read it.
  static bool exec(SqlSession& s, const char* sql) { return sqlite3_exec(s.db_, sql, nullptr, nullptr, nullptr) == SQLITE_OK; }

  static void transactionEvent(SqlSession& s, const char* what, const char* reason = nullptr) {
    JsonObject e;
    e.str("event", "transaction").str("action", what);
    if (reason) e.str("reason", reason);
    event(s, e);
  }

  // Ends an open transaction because commitment control ended. A branch's
  // transaction ends only through its XA verbs.
  static void commitmentChanged(SqlSession& s) {
    // The work done so far is committed, not rolled back, when commitment control goes away.
    // Statements after this run in SQLite's autocommit mode until ensureTransaction begins again.
    if (s.inTransaction_ && !s.underCommitment() && !s.branchAttached()) {
      exec(s, "COMMIT");
      s.inTransaction_ = false;
      transactionEvent(s, "autocommit", "commitment control ended");
    }
  }
};

SqlSession::SqlSession(Session& session) : session_(session) {}

// The order matters: the old deadline goes first, then the branch, then the open transaction, then
// the statements, and the connection last.
SqlSession::~SqlSession() {
  // Forgets an expired deadline or a stored interrupt code, either of which would make the
  // progress handler stop the cleanup below.
  endRequest();
  // Puts the session's own connection and transaction marks back, so that the rollback and the
  // close below do not hit the branch's connection, which the session does not own.
  detachBranch();
  if (db_ && inTransaction_) {
    SqlOps::exec(*this, "ROLLBACK");
    SqlOps::transactionEvent(*this, "rollback", "session ended");
  }
  // sqlite3_close refuses to close a connection that still has unfinalized statements, and
  // destroying the map finalizes them.
  statements_.clear();
  if (db_) sqlite3_close(db_);
}

// On failure `error` tells why. The connection may be open even then, when only the catalog views
// could not be made; the destructor closes it.
bool SqlSession::open(const std::string& path, const std::string& rdbName, std::string& error) {
  db_ = openSqlConnection(path, false, rdbName, error);
  if (!db_) return false;
  if (!createCatalogViews(db_, error)) return false;
  // Asked about every 1000 virtual machine steps, which bounds how long a busy query can run on
  // after a cancel. Both handlers are set only after the catalog views exist.
  sqlite3_progress_handler(db_, 1000, progressHandler, this);
  sqlite3_busy_handler(db_, SqlOps::busy, this);
  return true;
}

// Puts the branch's connection in the place of the session's own and sets the latter's state aside
// for detachBranch. A non-null ownDb_ is the sign that a branch is attached. The branch's
// connection is borrowed: it is never closed here.
void SqlSession::attachBranch(sqlite3* db, bool wrote, uint32_t lockTimeoutMs) {
  // Without this, a second attach would store the first branch's connection as the session's own
  // and lose the real one.
  if (ownDb_) detachBranch();
  ownDb_ = db_;
  ownInTransaction_ = inTransaction_;
  ownWrote_ = wrote_;
  db_ = db;
  // The branch's transaction begins with its first statement, as a
  // session's does, so that SQLite waits for a lock another holds.
  inTransaction_ = sqlite3_get_autocommit(db) == 0;
  // The branch's earlier write mark comes from the caller and goes back through detachBranch, so
  // it outlasts the attachment. The transaction mark above is read from SQLite itself, as the
  // branch may already be in the middle of its transaction.
  wrote_ = wrote;
  busyLimitMs_ = lockTimeoutMs;
  sqlite3_progress_handler(db_, 1000, progressHandler, this);
  sqlite3_busy_handler(db_, SqlOps::busy, this);
  // The catalog caches were built on the other connection.
  librariesKey = viewsKey = CatalogKey{};
}

// Gives the session its own connection back and tells whether the branch has written; false as
// well when none is attached. Statements prepared on the branch's connection cannot run on
// another, so they are finalized and marked `rehome`, and onCurrentConnection prepares them again
// from their stored text.
bool SqlSession::detachBranch() {
  if (!ownDb_) return false;
  sqlite3* branch = db_;
  for (auto& [id, st] : statements_) {
    // Statements of the session's own connection are passed over, so cursors opened there before
    // the branch came stay open.
    if (!st->stmt || sqlite3_db_handle(st->stmt) != branch) continue;
    if (st->cursor.open) {
      sqlite3_reset(st->stmt);
      locators_.releaseCursor(id, st->cursor.serial);
      JsonObject e;
      e.str("event", "cursor").str("action", "close").num("statement", id).str("cursor", st->cursor.name)
          .str("reason", "XA branch ended");
      SqlOps::event(*this, e);
      st->cursor = Cursor{};
    }
    sqlite3_finalize(st->stmt);
    st->stmt = nullptr;
    st->rehome = true;
  }
  // Both handlers hold a pointer to this session, while the branch's connection lives on and may
  // outlast it, so they have to come off.
  sqlite3_progress_handler(branch, 0, nullptr, nullptr);
  sqlite3_busy_handler(branch, nullptr, nullptr);
  // Has to be read before wrote_ is overwritten with the session's own mark.
  bool wrote = wrote_;
  db_ = ownDb_;
  ownDb_ = nullptr;
  inTransaction_ = ownInTransaction_;
  wrote_ = ownWrote_;
  busyLimitMs_ = 0;
  librariesKey = viewsKey = CatalogKey{};
  // The commit level or autocommit may have changed under the branch, when commitmentChanged left
  // the transaction alone. The session's own transaction catches up here, once its connection and
  // marks are back.
  SqlOps::commitmentChanged(*this);
  return wrote;
}

Statement* SqlSession::find(uint16_t id) {
  auto it = statements_.find(id);
  return it == statements_.end() ? nullptr : it->second.get();
}

// Finds the statement or makes an empty one. The reference holds until the id is dropped, since
// the map owns each statement through a pointer.
Statement& SqlSession::obtain(uint16_t id) {
  std::unique_ptr<Statement>& slot = statements_[id];
  if (!slot) slot = std::make_unique<Statement>(id);
  return *slot;
}

// Destroys the statement and with it its SQLite statement; pointers got from find for this id
// dangle afterwards. Cursor events are the caller's task, so closeCursorOf has to run first.
void SqlSession::drop(uint16_t id) {
  locators_.releaseStatement(id);
  statements_.erase(id);
}

// Called again and again while SQLite works or waits. The first call that sees a cancel or a
// passed deadline stores the code and logs the event; later calls only repeat the answer, so one
// interrupt gives one event. A cancel (-952) wins over a timeout (-666) when both hold.
bool SqlSession::interrupted() {
  if (interruptCode_) return true;
  if (session_.cancelRequested()) {
    interruptCode_ = -952;
  } else if (hasDeadline_ && std::chrono::steady_clock::now() >= deadline_) {
    interruptCode_ = -666;
  } else {
    return false;
  }
  JsonObject e;
  e.str("event", "interrupt").str("reason", interruptCode_ == -952 ? "cancel" : "query timeout");
  SqlOps::event(*this, e);
  return true;
}

// Starts the query timeout of a request. Both 0 and 0xFFFFFFFF seconds mean no limit, as does a
// null statement; 30 sets the deadline 30 seconds from now on the steady clock, which changes of
// the system time do not move.
void SqlSession::beginRequest(const Statement* st) {
  interruptCode_ = 0;
  hasDeadline_ = st && st->timeoutSeconds != 0 && st->timeoutSeconds != 0xFFFFFFFF;
  if (hasDeadline_) deadline_ = std::chrono::steady_clock::now() + std::chrono::seconds(st->timeoutSeconds);
}

void SqlSession::endRequest() {
  interruptCode_ = 0;
  hasDeadline_ = false;
}

// The new level is stored first, because commitmentChanged decides by the new state whether an
// open transaction must be committed now.
void SqlSession::setCommitLevel(uint16_t level) {
  commitLevel_ = level;
  SqlOps::commitmentChanged(*this);
}

void SqlSession::setAutocommit(bool on) {
  autocommit_ = on;
  SqlOps::commitmentChanged(*this);
}

// --- request helpers ----------------------------------------------------------------


SqlSession& sqlOf(Exchange& ex) { return ex.session.sql(); }

void event(Exchange& ex, JsonObject& e) { ex.session.event(e); }

// An attribute that is not exactly two bytes long counts as not set and gives the fallback.
uint16_t attributeU16(Exchange& ex, uint16_t cp, uint16_t fallback) {
  const auto& attrs = ex.session.state().attributes;
  auto it = attrs.find(cp);
  return it != attrs.end() && it->second.size() == 2 ? be16(it->second.data()) : fallback;
}

// The largest LOB length the client wants inside its rows, handed to applyLocator when columns and
// markers are described; 0 when the client has set none.
uint32_t maxFieldLengthOf(Exchange& ex) {
  const auto& attrs = ex.session.state().attributes;
  auto it = attrs.find(0x3822);
  return it != attrs.end() && it->second.size() == 4 ? be32(it->second.data()) : 0;
}

DateTimeFormats formatsOf(Exchange& ex) { return ex.session.formatsOfSession(); }

TypeContext typeContextOf(Exchange& ex) {
  TypeContext t;
  const Config& cfg = ex.session.server().config();
  t.jobCcsid = cfg.jobCcsid;
  t.expressionLength = ex.session.server().sqlSettings().expressionLength;
  t.formats = formatsOf(ex);
  t.level = cfg.level();
  return t;
}

FormatContext formatContextOf(Exchange& ex) {
  FormatContext f;
  f.jobCcsid = ex.session.server().config().jobCcsid;
  f.formats = formatsOf(ex);
  f.level = ex.session.server().config().level();
  return f;
}

ShimContext shimContextOf(Exchange& ex) {
  ShimContext c;
  const Config& cfg = ex.session.server().config();
  c.library = cfg.library;
  c.rdbName = cfg.rdbName;
  c.user = ex.session.user();
  // Attribute value 1 chooses system naming, where S/T is allowed besides S.T; any other value, or
  // none, means SQL naming.
  c.systemNaming = attributeU16(ex, 0x380C, 0) == 1;
  c.libraries = librariesOf(ex);
  return c;
}

// Posts an SQLCODE with its token; used for plain conditions such as 100 (no row) as well as for
// errors. Tokens left from an earlier failure are dropped, and an empty token leaves the list
// empty.
void sqlError(Exchange& ex, int32_t sqlcode, const std::string& token) {
  ex.fail(kClassSql, sqlcode, token);
  ex.sqlcaTokens.clear();
  if (!token.empty()) ex.sqlcaTokens.push_back(token);
}

// Finds `token` in the source, ignoring case; its 1-based character
// position, or 0.
uint32_t tokenPosition(std::string_view source, const std::string& token) {
  // An empty token would match at the very start of the source and give position 1.
  if (token.empty()) return 0;
  // The cast to unsigned char matters: toupper is undefined for the negative values that bytes
  // above 0x7F may have as plain char.
  auto it = std::search(source.begin(), source.end(), token.begin(), token.end(), [](char a, char b) {
    return std::toupper(static_cast<unsigned char>(a)) == std::toupper(static_cast<unsigned char>(b));
  });
  if (it == source.end()) return 0;
  // In "SELECT * FORM T" the token "form" starts at byte 9, so the position is 10.
  return characterPosition(source, static_cast<size_t>(it - source.begin()));
}

// The failure of the last SQLite call as the host's SQL error.
void sqliteError(Exchange& ex, const Statement* st, std::string_view source, const ShimResult* shim) {
  SqlSession& sql = sqlOf(ex);
  sqlite3* db = sql.db();
  // Code and message are taken before anything else uses the connection, since a later SQLite call
  // may replace them.
  int code = sqlite3_extended_errcode(db);
  std::string message = sqlite3_errmsg(db);
  JsonObject e;
  e.str("event", "sqlite_error").num("statement", st ? st->id : ex.statementId).num("code", code).str("message", message);
  event(ex, e);
  // For an interrupted statement SQLite knows only that it was stopped or that a lock stayed busy;
  // the stored code tells a cancel from a timeout, so it goes first.
  if (sql.interruptCode()) return sqlError(ex, sql.interruptCode(), "");
  SqlError m = mapSqliteError(code, message, sqlite3_error_offset(db));
  sqlError(ex, m.sqlcode, m.token);
  // SQLERRD(5) gets the position of a syntax error. SQLite's offset counts in the rewritten text
  // and is mapped back to the source through the shim; when there is no offset or no shim, the
  // first place where the token occurs serves, or 0 when it is not found.
  if (m.sqlcode == -104) {
    uint32_t position = 0;
    if (m.textOffset >= 0 && shim) position = characterPosition(source, shim->sourceOffset(static_cast<size_t>(m.textOffset)));
    if (!position) position = tokenPosition(source, m.token);
    ex.errd[4] = static_cast<int32_t>(position);
  }
}

// A name item in the job CCSID, without trailing blanks.
bool nameItem(Exchange& ex, uint16_t cp, std::string& name) {
  const Item* item = ex.find(cp);
  if (!item) return false;
  // Up to here a missing item has left `name` as it was, so a caller's default survives; an empty
  // item sets an empty name.
  name.clear();
  if (item->size() == 0) return true;
  TextView t;
  if (!decodeRequestText(*item, false, t)) return false;
  // CCSID 0 in the item means the job's CCSID.
  uint16_t ccsid = t.ccsid ? t.ccsid : ex.session.server().config().jobCcsid;
  if (!decodeValueText(ccsid, t.data, t.size, name)) return false;
  while (!name.empty() && name.back() == ' ') name.pop_back();
  return true;
}

// The statement text: 0x3831 (u32 length) or 0x3807 (u16 length), UTF-16
// in CCSID 1200 or 13488, else in its CCSID.
bool statementText(Exchange& ex, std::string& text, TextView* raw) {
  // When a request carries both items, the one with the long length wins.
  const Item* item = ex.find(kCpLongStatementText);
  bool longForm = item != nullptr;
  if (!item) item = ex.find(kCpStatementText);
  TextView t;
  if (!item || !decodeRequestText(*item, longForm, t)) {
    ex.fail(kClassBadRequest, -2, "statement text item 0x3807 or 0x3831 missing");
    return false;
  }
  if (raw) *raw = t;
  if (!decodeText(t.ccsid, t.data, t.size, text)) {
    ex.fail(kClassBadRequest, -2, "statement text not valid in CCSID " + std::to_string(t.ccsid));
    return false;
  }
  return true;
}

// The statement with a request parameter block, or a failure.
Statement* withRpb(Exchange& ex) {
  // Handles 0 and 1 belong to the connection itself; statement handles start at 2.
  if (ex.statementId < 2) {
    ex.fail(kClassUnknownRequest, -1, hex16(ex.header.requestId) + " on the connection's handle");
    return nullptr;
  }
  Statement* st = sqlOf(ex).find(ex.statementId);
  if (!st || !st->hasRpb) {
    ex.fail(kClassBadRequest, -2, "no request parameter block for statement " + std::to_string(ex.statementId));
    return nullptr;
  }
  return st;
}

void cursorEvent(Exchange& ex, const Statement& st, const char* what) {
  JsonObject e;
  e.str("event", "cursor").str("action", what).num("statement", st.id).str("cursor", st.cursor.name);
  event(ex, e);
}

// Closes the statement's cursor; the prepared statement stays.
void closeCursorOf(Exchange& ex, Statement& st, const char* what) {
  if (!st.cursor.open) return;
  if (st.stmt && !st.callSets) sqlite3_reset(st.stmt);
  // The event needs the cursor's name and the locator release its serial, so the cursor is cleared
  // last. An assigned empty Cursor also frees the rows read into memory.
  cursorEvent(ex, st, what);
  sqlOf(ex).locators().releaseCursor(st.id, st.cursor.serial);
  st.cursor = Cursor{};
}

// Marks the transaction as one that wrote, for work that does not go through runToEnd.
// endTransaction uses the mark to decide whether held cursors must be read into memory before a
// rollback.
void noteWrite(Exchange& ex) { SqlOps::wrote(sqlOf(ex)) = true; }

// Begins a transaction if one is needed and none is open. Without commitment control and without a
// branch nothing is begun, and SQLite commits each statement by itself. False means the failure is
// already posted.
bool ensureTransaction(Exchange& ex, const Statement* st) {
  SqlSession& sql = sqlOf(ex);
  if (SqlOps::inTransaction(sql) || (!sql.underCommitment() && !sql.branchAttached())) return true;
  if (!SqlOps::exec(sql, "BEGIN")) {
    sqliteError(ex, st, "", nullptr);
    return false;
  }
  SqlOps::inTransaction(sql) = true;
  // A fresh transaction of the session has written nothing yet. A branch keeps the mark that
  // attachBranch brought in.
  if (!sql.branchAttached()) SqlOps::wrote(sql) = false;
  SqlOps::transactionEvent(sql, "begin");
  return true;
}



// --- describing a prepared statement -------------------------------------------------

// SQLite's storage class of each column of the first row, for the untyped
// columns of a read-only statement; the statement is reset afterwards.
std::vector<StorageClass> firstRowClasses(sqlite3_stmt* s) {
  std::vector<StorageClass> out(static_cast<size_t>(sqlite3_column_count(s)), StorageClass::Null);
  // Stepping a statement that writes would carry out its change merely to describe it.
  if (!sqlite3_stmt_readonly(s)) return out;
  // Markers are still unbound here and count as NULL, so a condition on one often yields no row;
  // the classes then stay Null.
  if (sqlite3_step(s) == SQLITE_ROW)
    for (size_t j = 0; j < out.size(); ++j) switch (sqlite3_column_type(s, static_cast<int>(j))) {
        case SQLITE_INTEGER: out[j] = StorageClass::Integer; break;
        case SQLITE_FLOAT: out[j] = StorageClass::Real; break;
        case SQLITE_BLOB: out[j] = StorageClass::Blob; break;
        case SQLITE_TEXT: out[j] = StorageClass::Text; break;
        default: break;
      }
  // Takes the statement back to its start, so that a later open sees the first row again, and ends
  // the read it began.
  sqlite3_reset(s);
  return out;
}

// Builds a field for each result column. The type comes from the first source that has one: the
// declared type of a table column, the type of a CAST at the top of the select item, INTEGER for
// COUNT, and last the storage class in the first row. A type text that cannot be read falls back
// to the text field. `origins` may be null when only the fields are wanted.
void describeResult(Exchange& ex, sqlite3_stmt* s, const ShimResult& shim, std::vector<HostField>& columns,
                    std::vector<ColumnOrigin>* origins) {
  const TypeContext ctx = typeContextOf(ex);
  sqlite3* db = sqlOf(ex).db();
  int total = sqlite3_column_count(s);
  // The rowid that the shim put at the end serves WHERE CURRENT OF and is not shown to the client.
  int n = total - (shim.rowidAppended ? 1 : 0);
  columns.clear();
  if (origins) origins->clear();
  // Select items line up with the columns from the start until a *, and
  // from the end after the last *.
  const std::vector<SelectItem>& items = shim.selectItems;
  size_t firstStar = items.size(), lastStar = 0;
  for (size_t i = 0; i < items.size(); ++i)
    if (items[i].star) firstStar = std::min(firstStar, i), lastStar = i;
  // Finds the select item behind column j, or null for a column that came from a *. For SELECT A,
  // T.*, COUNT(*) with three columns in T, n is 5 and the star is item 1. Column 0 is item 0;
  // columns 1 to 3 are 4, 3 and 2 from the end, more than the one item after the star, so they
  // have none; column 4 is 1 from the end and gives item 2.
  auto itemOf = [&](int j) -> const SelectItem* {
    size_t col = static_cast<size_t>(j);
    if (firstStar == items.size()) return col < items.size() ? &items[col] : nullptr;
    if (col < firstStar) return &items[col];
    size_t fromEnd = static_cast<size_t>(n - j);  // 1 for the last column
    if (fromEnd <= items.size() - 1 - lastStar) return &items[items.size() - fromEnd];
    return nullptr;
  };
  std::vector<StorageClass> classes;
  bool stepped = false;
  SqliteSchema schema(db);
  for (int j = 0; j < n; ++j) {
    HostField f;
    const char* decl = sqlite3_column_decltype(s, j);
    const SelectItem* item = itemOf(j);
    if (decl) {
      if (!readDeclaredType(decl, ctx, f)) f = fieldForStorage(StorageClass::Text, ctx);
    } else if (item && !item->castType.empty()) {
      if (!readDeclaredType(item->castType, ctx, f)) f = fieldForStorage(StorageClass::Text, ctx);
    } else if (item && item->count) {
      readDeclaredType("INTEGER", ctx, f);
    } else {
      // Reading the first row runs the query, so it happens at most once and only when a column
      // has no other source for its type.
      if (!stepped) {
        classes = firstRowClasses(s);
        stepped = true;
      }
      f = fieldForStorage(classes[static_cast<size_t>(j)], ctx);
    }
    // Expressions count as nullable; a column that leads back to a table gets its real NOT NULL
    // setting below.
    f.nullable = true;
    f.name = sqlite3_column_name(s, j) ? sqlite3_column_name(s, j) : "";
    ColumnOrigin o;
    const char* table = sqlite3_column_table_name(s, j);
    const char* origin = sqlite3_column_origin_name(s, j);
    if (table && origin) {
      const char* type = nullptr;
      const char* collation = nullptr;
      int notNull = 0, primaryKey = 0, autoinc = 0;
      if (sqlite3_table_column_metadata(db, nullptr, table, origin, &type, &collation, &notNull, &primaryKey, &autoinc) ==
          SQLITE_OK) {
        f.nullable = notNull == 0;
        // A column declared exactly INTEGER that alone forms the primary key is SQLite's alias for
        // the rowid. In a key of several columns it is an ordinary column, hence the count of key
        // columns.
        if (primaryKey && type && sqlite3_stricmp(type, "INTEGER") == 0) {
          std::vector<ColumnInfo> cols;
          int keys = 0;
          if (schema.columns(table, cols))
            for (const ColumnInfo& c : cols) keys += c.primaryKey ? 1 : 0;
          o.rowidAlias = keys == 1;
        }
      }
      // Varying texts of the catalog views fill their slots with blanks.
      std::string base = table;
      if (f.form() == FieldForm::Varying && (base.rfind("QSYS2.", 0) == 0 || base.rfind("SYSORV.", 0) == 0))
        f.blankPad = true;
      o.expression = false;
      o.baseColumn = origin;
      splitTableName(table, ex.session.server().config().library, o.schema, o.baseTable);
      o.table = o.baseTable;
      o.updatable = shim.oneTable && !shim.readOnly;
      // A label is kept only when the result column is named differently from its base column, as
      // with AS.
      if (f.name != origin) o.label = f.name;
    }
    o.lob = f.isLob();
    columns.push_back(std::move(f));
    if (origins) origins->push_back(std::move(o));
  }
}

// The statement's columns as its data format sends them: LOBs beyond the
// connection's field length limit as locators.
void describeColumns(Exchange& ex, Statement& st) {
  describeResult(ex, st.stmt, st.shim, st.columns, &st.origins);
  uint32_t limit = maxFieldLengthOf(ex);
  // Done after the description is complete, because a field turned into a locator takes another
  // form in the row and so changes the row length that blocks are built with.
  for (HostField& f : st.columns) applyLocator(f, limit);
}

uint16_t dataFormatCp(Exchange& ex, bool marker) {
  bool extended = ex.session.server().sqlSettings().extendedFormats;
  if (marker) return extended ? kCpSxMarkerFormat : kCpMarkerFormat;
  return extended ? kCpSxDataFormat : kCpDataFormat;
}

void addDataFormat(Exchange& ex, const Statement& st) {
  if (ex.wants(kReplyDataFormat) && !st.columns.empty())
    ex.reply.add(buildFormat(dataFormatCp(ex, false), st.columns, formatContextOf(ex)));
}

// --- parameters ------------------------------------------------------------------

// The value of a column default, for indicator -5; false when it has none.
bool bindDefault(Exchange& ex, sqlite3_stmt* s, int index, const std::pair<std::string, std::string>& target) {
  // An empty table name means that the marker fills no column, so there is no default to take.
  if (target.first.empty()) return false;
  SqliteSchema schema(sqlOf(ex).db());
  std::vector<ColumnInfo> cols;
  if (!schema.columns(target.first, cols)) return false;
  for (const ColumnInfo& c : cols) {
    if (c.name != target.second || c.defaultValue.empty()) continue;
    sqlite3_stmt* d = nullptr;
    // The default is kept as SQL text, so SQLite evaluates it: a literal gives its value, and
    // CURRENT_TIMESTAMP gives the time of this binding.
    std::string sql = "SELECT " + c.defaultValue;
    bool ok = sqlite3_prepare_v2(sqlOf(ex).db(), sql.c_str(), -1, &d, nullptr) == SQLITE_OK && d &&
              sqlite3_step(d) == SQLITE_ROW;
    // sqlite3_bind_value makes a copy, so the helper statement can be finalized right after.
    if (ok) sqlite3_bind_value(s, index, sqlite3_column_value(d, 0));
    sqlite3_finalize(d);
    return ok;
  }
  return false;
}

// Checks a decoded value against the marker the host described, and turns
// character strings for date and time columns into their stored form.
int32_t fitMarker(const HostField& marker, const HostField& sent, const DateTimeFormats& fm, BindValue& v) {
  if (v.kind == BindValue::Text && marker.isDateTime() && sent.isCharacter()) {
    if (marker.type == kTypeDate) {
      CivilDate d;
      if (!parseDateString(v.text, fm, d)) return kBadDate;
      v.text = isoDate(d);
    } else if (marker.type == kTypeTime) {
      CivilTime t;
      if (!parseTimeString(v.text, fm, t)) return kBadDate;
      v.text = isoTime(t);
    } else {
      Timestamp ts;
      if (!parseTimestampString(v.text, fm, ts)) return kBadDate;
      // The timestamp is written with 12 fractional digits, then trailing zeros go until 26
      // characters, that is six digits, are left: .120000000000 becomes .120000 and .123456789000
      // becomes .123456789. The same moment is thus stored as the same text however many zeros the
      // client sent.
      v.text = isoTimestamp(ts, 12);
      while (v.text.back() == '0' && v.text.size() > 26) v.text.pop_back();
    }
    return kValueOk;
  }
  // Only character and binary markers have a length to check; values for numeric markers pass
  // through here as they are.
  if (!marker.isCharacter() && !(marker.binary() && (marker.form() == FieldForm::Fixed || marker.form() == FieldForm::Varying ||
                                                      marker.form() == FieldForm::Lob)))
    return kValueOk;
  if (v.kind != BindValue::Text && v.kind != BindValue::Blob) return kValueOk;
  // Only this view is shortened and measured; the value that gets bound keeps its blanks.
  std::string_view value = v.text;
  // Trailing blanks do not count against a fixed length: "AB" followed by three blanks fits a
  // CHAR(2).
  if (marker.form() == FieldForm::Fixed || marker.form() == FieldForm::Graphic)
    while (!value.empty() && value.back() == ' ') value.remove_suffix(1);
  size_t length;
  if (marker.binary() || v.kind == BindValue::Blob) {
    length = value.size();
  } else if (marker.form() == FieldForm::Graphic || marker.form() == FieldForm::VaryingGraphic ||
             marker.form() == FieldForm::LobGraphic) {
    // Graphic lengths count UTF-16 units, so a character outside the basic plane counts as two.
    length = utf16Units(value);
  } else if (marker.ccsid == sent.ccsid || marker.ccsid == 1208) {
    length = marker.ccsid == 1208 ? value.size() : 0;
    if (length == 0) {  // the same CCSID: the bytes as they came
      std::vector<uint8_t> scratch(value.size() * 4 + 8);
      size_t w = 0;
      encodeValueText(marker.ccsid, value, scratch.data(), scratch.size(), w);
      length = w == kNoRoom ? value.size() : w;
    }
  } else {
    // The text is held as UTF-8, but the limit counts bytes in the marker's CCSID, so a trial
    // encoding gives the length: an accented letter takes two bytes in UTF-8 and one in a
    // single-byte CCSID. When the trial fails or finds no room, the UTF-8 length stands in.
    std::vector<uint8_t> scratch(value.size() * 4 + 8);
    size_t w = 0;
    if (!encodeValueText(marker.ccsid, value, scratch.data(), scratch.size(), w)) w = value.size();
    length = w == kNoRoom ? value.size() : w;
  }
  return length > marker.maxLength ? kTooLong : kValueOk;
}

// The values of every row of the parameter data, decoded and checked
// before any row runs; the SQLCODE, the parameter's name and the row when
// a value is refused. A default or an output keeps the kind Null with the
// indicator beside it.

int32_t decodeRows(Exchange& ex, Statement& st, const ParameterRows& rows, DecodedRows& out, std::string& token,
                   uint32_t& failedRow) {
  const DateTimeFormats fm = formatsOf(ex);
  const MarkerDescriptor& md = st.descriptor;
  // Rows lie one after the other: with 3 parameters, parameter 1 of row 2 is entry 2 * 3 + 1 = 7.
  // Widening to size_t first keeps the product from overflowing 32 bits.
  out.values.assign(size_t{rows.rows} * rows.count, BindValue{});
  out.indicators.assign(size_t{rows.rows} * rows.count, 0);
  for (uint32_t r = 0; r < rows.rows; ++r)
    for (uint16_t p = 0; p < rows.count; ++p) {
      size_t k = size_t{r} * rows.count + p;
      const HostField& f = md.fields[p];
      int16_t ind = rows.indicator(r, p);
      // Whatever the client sent for a parameter of these directions is not read; its null
      // indicator makes bindRow bind NULL.
      bool output = f.direction == 0xF1 || f.direction == 0xD6;
      out.indicators[k] = output ? static_cast<int16_t>(kIndNull) : ind;
      // Without the plain value indicator the field's bytes mean nothing and are skipped.
      if (output || ind != kIndValue) continue;
      const uint8_t* field = rows.data + size_t{r} * md.recordLength + md.places[p];
      int32_t rc;
      if (f.form() == FieldForm::Locator) {
        // The field names a locator whose value the client wrote before.
        const Locator* l = sqlOf(ex).locators().find(be32(field));
        rc = l ? decodeLobBytes(l->lobType, l->ccsid, l->data.data(), l->data.size(), out.values[k]) : kLocatorNotValid;
      } else {
        rc = decodeCell(f, field, fm, out.values[k]);
      }
      // The value was decoded as the client described it; this checks it against what the
      // statement's target can take.
      if (rc == kValueOk && p < st.markers.size()) rc = fitMarker(st.markers[p], f, fm, out.values[k]);
      if (rc != kValueOk) {
        // The error names the target column, or the parameter counted from 1 when the marker has
        // no name.
        token = p < st.markers.size() && !st.markers[p].name.empty() ? st.markers[p].name
                                                                      : "parameter " + std::to_string(p + 1);
        failedRow = r;
        return rc;
      }
    }
  return kValueOk;
}

// Binds row r of the decoded parameter data.
void bindRow(Exchange& ex, Statement& st, const DecodedRows& rows, uint32_t r, uint16_t count) {
  for (uint16_t p = 0; p < count; ++p) {
    size_t k = size_t{r} * count + p;
    // SQLite counts parameters from 1.
    int index = p + 1;
    int16_t ind = rows.indicators[k];
    if (ind == kIndNull || ind == kIndUnassigned) {
      sqlite3_bind_null(st.stmt, index);
      continue;
    }
    // When the target column has no default, or the default cannot be evaluated, NULL is bound.
    if (ind == kIndDefault) {
      if (!bindDefault(ex, st.stmt, index, p < st.markerColumns.size() ? st.markerColumns[p] : std::pair<std::string, std::string>{}))
        sqlite3_bind_null(st.stmt, index);
      continue;
    }
    const BindValue& v = rows.values[k];
    switch (v.kind) {
      case BindValue::Integer: sqlite3_bind_int64(st.stmt, index, v.integer); break;
      case BindValue::Real: sqlite3_bind_double(st.stmt, index, v.real); break;
      case BindValue::Text:
        // SQLITE_TRANSIENT makes SQLite copy the bytes. open needs that: its decoded rows are gone
        // long before the cursor stops stepping.
        sqlite3_bind_text(st.stmt, index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
        break;
      case BindValue::Blob:
        sqlite3_bind_blob(st.stmt, index, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
        break;
      default: sqlite3_bind_null(st.stmt, index); break;
    }
  }
}

// The row the named cursor stands on, for WHERE CURRENT OF.
bool currentRow(Exchange& ex, const std::string& cursor, int64_t& rowid) {
  for (auto& [id, st] : SqlOps::statements(sqlOf(ex))) {
    const Cursor& c = st->cursor;
    // The first open cursor of that name decides; names compare without regard to ASCII case.
    if (!c.open || (c.name != cursor && sqlite3_stricmp(c.name.c_str(), cursor.c_str()) != 0)) continue;
    // Open, but before the first row, after the last or not fetched from yet: there is no current
    // row, and bindPositioned answers -508.
    if (!c.onRow) return false;
    rowid = c.rowid;
    return true;
  }
  return false;
}

// The parameter data of a request decoded against the statement's marker
// descriptor; rows.rows is 0 when the statement has no markers.
bool parameters(Exchange& ex, Statement& st, ParameterRows& rows) {
  rows = ParameterRows{};
  const Item* data = ex.find(kCpParameterData);
  int markers = st.shim.markers;
  // Data sent for a statement without markers is not passed over: it goes through the checks below
  // and must hold zero parameters.
  if (markers == 0 && !data) return true;
  // Markers without data, or data without a descriptor to read it by, give -313, as does a wrong
  // number of parameters below.
  if (!st.hasDescriptor || !data) {
    sqlError(ex, -313, st.name);
    return false;
  }
  std::string why;
  if (!decodeParameterData(data->data, data->size(), st.descriptor, rows, why)) {
    JsonObject e;
    e.str("event", "parameters_refused").num("statement", st.id).str("reason", why);
    event(ex, e);
    sqlError(ex, -302, "parameter data");
    return false;
  }
  if (rows.count != markers) {
    sqlError(ex, -313, st.name);
    return false;
  }
  return true;
}

// Binds the rowid of the named cursor's current row to the extra parameter the shim added. It has
// to come after the bindings are cleared, so executePrepared calls it for each run. Statements
// without WHERE CURRENT OF pass straight through.
bool bindPositioned(Exchange& ex, Statement& st) {
  if (st.shim.positionedCursor.empty()) return true;
  int64_t rowid = 0;
  if (!currentRow(ex, st.shim.positionedCursor, rowid)) {
    sqlError(ex, -508, st.shim.positionedCursor);
    return false;
  }
  sqlite3_bind_int64(st.stmt, st.shim.positionedIndex, rowid);
  return true;
}

bool changesRows(StatementKind k) {
  return k == StatementKind::Insert || k == StatementKind::Update || k == StatementKind::Delete ||
         k == StatementKind::Merge;
}

// Runs a prepared statement to its end; false with the failure posted.
bool runToEnd(Exchange& ex, Statement& st, sqlite3_stmt* s, int64_t& changes) {
  int rc;
  // Rows a statement returns on this path are stepped over and thrown away.
  while ((rc = sqlite3_step(s)) == SQLITE_ROW) {
  }
  if (rc != SQLITE_DONE) {
    sqliteError(ex, &st, st.textReceived, &st.shim);
    // The reset comes after sqliteError has read the error from the connection.
    sqlite3_reset(s);
    return false;
  }
  // SQLite keeps the count of the last INSERT, UPDATE or DELETE, so after a DDL statement it would
  // still give an older number; hence the check of the kind.
  if (changesRows(st.shim.kind)) changes += sqlite3_changes64(sqlOf(ex).db());
  if (!sqlite3_stmt_readonly(s)) SqlOps::wrote(sqlOf(ex)) = true;
  sqlite3_reset(s);
  return true;
}

// Turns a searched change that touched no row into SQLCODE 100, if the server is set up to say so.
// A failure already posted is left alone.
void noRowAnswer(Exchange& ex, const ShimResult& shim, int64_t changes) {
  if (ex.errorClass == kClassOk && changes == 0 && shim.searched && ex.session.server().sqlSettings().noRowSqlcode == 100)
    sqlError(ex, 100, "");
}

// --- rows -----------------------------------------------------------------------------

bool numberForm(FieldForm form) {
  return form == FieldForm::Integer || form == FieldForm::Float || form == FieldForm::Packed ||
         form == FieldForm::Zoned || form == FieldForm::Decfloat;
}

CellValue sqliteCell(sqlite3_stmt* s, int col, const HostField& f) {
  // The storage class is asked first, since reading a value as text may convert it and the class
  // is undefined after that.
  int type = sqlite3_column_type(s, col);
  if (type == SQLITE_NULL) return CellValue::null();
  bool number = numberForm(f.form());
  if (number && type == SQLITE_INTEGER) return CellValue::ofInteger(sqlite3_column_int64(s, col));
  if (number && type == SQLITE_FLOAT) return CellValue::ofReal(sqlite3_column_double(s, col));
  bool binary = f.binary() || lobTypeOf(f.type) == kTypeBlob;
  if (type == SQLITE_BLOB && (binary || number))
    return CellValue::ofBlob(static_cast<const uint8_t*>(sqlite3_column_blob(s, col)),
                             static_cast<size_t>(sqlite3_column_bytes(s, col)));
  // Whatever is left is read as text, with SQLite converting: the integer 12 in a character column
  // gives "12". column_text must come before column_bytes, so that the length is that of the UTF-8
  // text.
  const unsigned char* t = sqlite3_column_text(s, col);
  return CellValue::ofText(
      std::string_view(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s, col))));
}

CellValue storedCell(const BindValue& v) {
  switch (v.kind) {
    case BindValue::Integer: return CellValue::ofInteger(v.integer);
    case BindValue::Real: return CellValue::ofReal(v.real);
    case BindValue::Text: return CellValue::ofText(v.text);
    case BindValue::Blob:
      return CellValue::ofBlob(reinterpret_cast<const uint8_t*>(v.text.data()), v.text.size());
    default: return CellValue::null();
  }
}

// Copies the value out of SQLite's memory, so that it stays valid after the next step or reset.
BindValue storedValue(sqlite3_stmt* s, int col) {
  BindValue v;
  switch (sqlite3_column_type(s, col)) {
    case SQLITE_INTEGER: v.kind = BindValue::Integer, v.integer = sqlite3_column_int64(s, col); break;
    case SQLITE_FLOAT: v.kind = BindValue::Real, v.real = sqlite3_column_double(s, col); break;
    case SQLITE_BLOB:
      v.kind = BindValue::Blob;
      v.text.assign(static_cast<const char*>(sqlite3_column_blob(s, col)), static_cast<size_t>(sqlite3_column_bytes(s, col)));
      break;
    case SQLITE_TEXT:
      v.kind = BindValue::Text;
      v.text.assign(reinterpret_cast<const char*>(sqlite3_column_text(s, col)), static_cast<size_t>(sqlite3_column_bytes(s, col)));
      break;
    default: break;
  }
  return v;
}

// Encodes one value into its slot of the row. A locator field gets a four-byte handle instead,
// while the LOB's bytes go into the session's locator table under the sink's statement and cursor.
// The entry is added only after the bytes were encoded, so a refused value leaves none behind.
int32_t encodeField(const HostField& f, const CellValue& v, const DateTimeFormats& fm, uint8_t* out,
                    const LocatorSink* sink, uint16_t column) {
  if (f.form() != FieldForm::Locator) return encodeCell(f, v, fm, out);
  if (!sink || !sink->table) return kBadValue;
  Locator l;
  l.owner = sink->owner;
  l.statement = sink->statement;
  l.cursor = sink->cursor;
  l.column = column;
  l.lobType = lobTypeOf(f.type);
  l.ccsid = f.ccsid;
  l.maxUnits = f.maxLength;
  if (int32_t rc = encodeLobBytes(f, v, l.data)) return rc;
  putBe32(out, sink->table->add(std::move(l)));
  return kValueOk;
}

// A row in the host's form from a source of cells; the SQLCODE and the
// column's name when a value does not fit its description.
template <class CellAt>
int32_t encodeCells(const std::vector<HostField>& cols, CellAt cellAt, const DateTimeFormats& fm, uint8_t* row,
                    int16_t* ind, std::string& token, const LocatorSink* sink) {
  size_t offset = 0;
  for (size_t j = 0; j < cols.size(); ++j) {
    const HostField& f = cols[j];
    CellValue v = cellAt(j);
    if (v.kind == CellValue::Null) {
      ind[j] = -1;
      // A null still takes up its slot, since fields lie at fixed places. Its bytes are left as
      // they were and only the indicator tells.
      offset += f.length;
      continue;
    }
    int32_t rc = encodeField(f, v, fm, row + offset, sink, static_cast<uint16_t>(j + 1));
    if (rc != kValueOk) {
      token = f.name;
      return rc;
    }
    offset += f.length;
  }
  return kValueOk;
}

// The current row of the statement.
int32_t encodeRow(const Statement& st, const DateTimeFormats& fm, uint8_t* row, int16_t* ind, std::string& token,
                  const LocatorSink* sink) {
  return encodeCells(st.columns, [&](size_t j) { return sqliteCell(st.stmt, static_cast<int>(j), st.columns[j]); }, fm,
                     row, ind, token, sink);
}

int32_t encodeStoredRow(const std::vector<HostField>& cols, const std::vector<BindValue>& values,
                        const DateTimeFormats& fm, uint8_t* row, int16_t* ind, std::string& token,
                        const LocatorSink* sink) {
  return encodeCells(cols, [&](size_t j) { return j < values.size() ? storedCell(values[j]) : CellValue::null(); }, fm,
                     row, ind, token, sink);
}

LocatorSink cursorSink(Exchange& ex, const Statement& st) {
  LocatorSink sink;
  sink.table = &sqlOf(ex).locators();
  sink.statement = st.id;
  // The serial ties the locators to this one opening of the cursor, so that closing it releases
  // them and not those of another opening.
  sink.cursor = st.cursor.serial;
  return sink;
}

uint32_t rowLengthOf(const std::vector<HostField>& cols) {
  uint32_t n = 0;
  for (const HostField& f : cols) n += f.length;
  return n;
}

int64_t rowidOf(const Statement& st) {
  return st.shim.rowidAppended ? sqlite3_column_int64(st.stmt, sqlite3_column_count(st.stmt) - 1) : 0;
}

// Steps to the next row; false with the failure posted.
bool stepAhead(Exchange& ex, Statement& st) {
  // The cursor stays one row ahead of the client, which lets a block know whether it is the last.
  // True means no failure, not that there is a row: at the end `ahead` is false and `exhausted`
  // true.
  int rc = sqlite3_step(st.stmt);
  Cursor& c = st.cursor;
  if (rc == SQLITE_ROW) {
    c.ahead = true;
    return true;
  }
  c.ahead = false;
  c.exhausted = true;
  if (rc == SQLITE_DONE) return true;
  sqliteError(ex, &st, st.textReceived, &st.shim);
  return false;
}

// Reads the stepping rows that are left into memory.
void readAll(Exchange& ex, Statement& st, uint64_t limit, std::string& token, int32_t& failure) {
  Cursor& c = st.cursor;
  const DateTimeFormats fm = formatsOf(ex);
  uint32_t rowLength = rowLengthOf(st.columns);
  size_t cols = st.columns.size();
  failure = 0;
  // The statement already stands on a row whenever `ahead` is set, so the loop encodes first and
  // steps afterwards.
  while (c.ahead && c.count < limit) {
    // The buffers grow by one zeroed row before the pointers into them are taken, because growing
    // may move them.
    c.rows.resize(c.rows.size() + rowLength, 0);
    c.indicators.resize(c.indicators.size() + cols, 0);
    std::string t;
    LocatorSink sink = cursorSink(ex, st);
    int32_t rc = encodeRow(st, fm, c.rows.data() + c.count * rowLength, c.indicators.data() + c.count * cols, t, &sink);
    // A row that cannot be encoded does not stop the reading: its code is kept beside it and
    // answered when a fetch gets to that row.
    c.errors.push_back(rc);
    c.rowids.push_back(rowidOf(st));
    ++c.count;
    if (!stepAhead(ex, st)) {
      // The step has posted its error in the exchange; the cursor is not marked as in memory, and
      // the caller gives up on it.
      failure = ex.returnCode;
      token = t;
      return;
    }
  }
  c.ahead = false;
  c.inMemory = true;
  // From here the rows come from memory, so the statement's read can end.
  sqlite3_reset(st.stmt);
}

void readRestIntoMemory(Exchange& ex, Statement& st) {
  Cursor& c = st.cursor;
  std::string token;
  int32_t failure = 0;
  // Rows already sent are not needed again. The row the cursor is ahead on becomes row 0, and the
  // next fetch starts there.
  c.next = 0;
  c.count = 0;
  c.rows.clear();
  c.indicators.clear();
  c.rowids.clear();
  c.errors.clear();
  readAll(ex, st, UINT64_MAX, token, failure);
  cursorEvent(ex, st, "read_into_memory");
}

// --- statements that never reach SQLite ------------------------------------------------

// CONNECT [TO] name, CONNECT RESET, DISCONNECT, RELEASE, SET CONNECTION:
// this host's relational database, or -950.
void runConnect(Exchange& ex, std::string_view text) {
  std::vector<SqlToken> tokens;
  for (SqlToken& t : tokenizeSql(text))
    if (t.kind != SqlToken::Space && t.kind != SqlToken::Comment) tokens.push_back(std::move(t));
  // The word at place k in upper case and without the quotes of a quoted name; empty past the end,
  // so the checks below need no bounds.
  auto word = [&](size_t k) {
    std::string w = k < tokens.size() ? tokens[k].text : "";
    for (char& c : w) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    if (k < tokens.size() && tokens[k].kind == SqlToken::QuotedName && w.size() >= 2) w = w.substr(1, w.size() - 2);
    return w;
  };
  std::string verb = word(0);
  // Skips to the name: CONNECT TO X goes from place 1 over TO to X at 2, SET CONNECTION X starts
  // at 2, and DISCONNECT X finds it at 1.
  size_t k = 1;
  if (verb == "SET") ++k;
  if (word(k) == "TO") ++k;
  std::string name = word(k);
  const std::string& rdb = ex.session.server().config().rdbName;
  // No name, this database's name and the listed keywords all succeed without changing anything;
  // another name is answered with -950.
  bool mine = name.empty() || name == rdb || name == "RESET" || name == "CURRENT" || name == "ALL" || name == "USER";
  if (!mine) return sqlError(ex, -950, name);
}

// COMMIT and ROLLBACK, by request or by statement. `hold` keeps open
// cursors where they stand; without it every cursor of the session closes.
void endTransaction(Exchange& ex, bool commit, bool hold) {
  SqlSession& sql = sqlOf(ex);
  // The unit of work of an XA branch ends through the branch's verbs.
  if (sql.branchAttached()) return sqlError(ex, commit ? -426 : -427, "");
  auto& statements = SqlOps::statements(sql);
  if (SqlOps::inTransaction(sql)) {
    // SQLite may abort a reader at the ROLLBACK of a transaction that
    // wrote: held forward-only cursors read their rest first.
    if (!commit && hold && SqlOps::wrote(sql))
      for (auto& [id, st] : statements) {
        Cursor& c = st->cursor;
        if (!c.open || c.inMemory || c.hostClosed) continue;
        readRestIntoMemory(ex, *st);
      }
    // When the commit or rollback fails, the transaction still counts as open and the cursors stay
    // as they are.
    if (!SqlOps::exec(sql, commit ? "COMMIT" : "ROLLBACK")) return sqliteError(ex, nullptr, "", nullptr);
    SqlOps::inTransaction(sql) = false;
    // A rollback takes back what the session's catalog caches were built on.
    if (!commit) sql.librariesKey = sql.viewsKey = SqlSession::CatalogKey{};
    SqlOps::transactionEvent(sql, commit ? "commit" : "rollback");
  }
  // Cursors are dealt with even when no transaction was open: a commit in autocommit mode without
  // hold still closes them.
  for (auto& [id, st] : statements) {
    if (!st->cursor.open) continue;
    if (hold) cursorEvent(ex, *st, "held");
    else closeCursorOf(ex, *st, "close");
  }
}


// Rows per block: 0x380C, or as many whole rows as 0x3834 bytes hold (at
// least one); 0 lets the host choose; max_block_rows caps both.
uint32_t blockRows(Exchange& ex, const Statement& st) {
  uint32_t rows = 0;
  const Item* bytes = ex.find(kCpBlockBytes);
  const Item* inBytes = ex.find(kCpBlockInBytes);
  if (bytes && inBytes && inBytes->data[0] == 0xE8) {
    // A row costs its field bytes plus two for each column's indicator. With 96 bytes in 2 columns
    // that is 100, so a block of 32768 bytes holds 327 rows.
    uint64_t per = rowLengthOf(st.columns) + 2ull * st.columns.size();
    rows = static_cast<uint32_t>(std::max<uint64_t>(1, per ? be32(bytes->data) / per : 1));
  } else if (const Item* r = ex.find(kCpBlockRows)) {
    rows = be32(r->data);
  }
  if (rows == 0) rows = kDefaultBlockRows;
  uint32_t cap = ex.session.server().sqlSettings().maxBlockRows;
  // A maximum of 0 means no cap.
  if (cap && rows > cap) rows = cap;
  return rows;
}

void addBlock(Exchange& ex, Statement& st) {
  Cursor& c = st.cursor;
  if (ex.wants(kReplyResultData)) c.block.write(ex.reply.extend(c.block.itemSize()));
  // This is a pointer, not a copy, so the statement's columns have to stay in place until the
  // exchange is done with it.
  ex.logColumns = &st.columns;
}

// The next block of a forward-only cursor. The last block is marked as
// end_of_data says, and the cursor then counts as closed by the host.
void forwardBlock(Exchange& ex, Statement& st, uint32_t wanted) {
  Cursor& c = st.cursor;
  const DateTimeFormats fm = formatsOf(ex);
  const uint32_t rowLength = rowLengthOf(st.columns);
  const size_t cols = st.columns.size();
  c.block.start(static_cast<uint16_t>(cols), rowLength);
  while (c.block.rows() < wanted) {
    int16_t* ind;
    if (c.inMemory) {
      if (c.next >= c.count) break;
      if (int32_t rc = c.errors[c.next]) {
        // The good rows before the bad one go out now. The next FETCH then has the bad row first,
        // answers its error and moves past it.
        if (c.block.rows() > 0) break;  // the next FETCH answers it
        ++c.next;
        return sqlError(ex, rc, "");
      }
      uint8_t* row = c.block.row(ind);
      std::memcpy(row, c.rows.data() + c.next * rowLength, rowLength);
      std::memcpy(ind, c.indicators.data() + c.next * cols, cols * sizeof(int16_t));
      c.rowid = c.rowids[c.next++];
      c.block.commit();
      continue;
    }
    if (!c.ahead) break;
    std::string token;
    uint8_t* row = c.block.row(ind);
    LocatorSink sink = cursorSink(ex, st);
    int32_t rc = encodeRow(st, fm, row, ind, token, &sink);
    if (rc != kValueOk) {
      // The row was never committed to the block, and the statement still stands on it, so the
      // next FETCH meets the error again as its first row.
      if (c.block.rows() > 0) break;
      stepAhead(ex, st);  // past the row; the next FETCH goes on after it
      return sqlError(ex, rc, token);
    }
    c.rowid = rowidOf(st);
    c.block.commit();
    // Stepping failed after a good row: the error is already posted, this block is not sent, and
    // later fetches answer 100.
    if (!stepAhead(ex, st)) {
      c.hostClosed = true;
      return;
    }
  }
  // Known without a further fetch, since the cursor is one row ahead: with 5 rows and a block of
  // 5, the step after the fifth row finds the end, so this block carries the end mark.
  bool last = c.inMemory ? c.next >= c.count : !c.ahead;
  if (c.block.rows() == 0) {
    c.hostClosed = true;
    c.onRow = false;
    if (!c.inMemory) sqlite3_reset(st.stmt);
    cursorEvent(ex, st, "end");
    return sqlError(ex, 100, "");
  }
  // The current row for WHERE CURRENT OF is the last row of the block, whose rowid the loop left
  // in c.rowid.
  c.onRow = true;
  addBlock(ex, st);
  if (!last) return;
  switch (ex.session.server().sqlSettings().endOfData) {
    case SqlSettings::EndOfData::Class2Rc700: ex.fail(kClassUnknownRequest, 700, ""); break;
    case SqlSettings::EndOfData::Class2Rc701: ex.fail(kClassUnknownRequest, 701, ""); break;
    case SqlSettings::EndOfData::Plus700: ex.fail(kClassSql, 700, ""); break;
    case SqlSettings::EndOfData::None: return;  // the next FETCH answers SQLCODE 100
  }
  ex.sqlstate = "02000";
  // The cursor stays `open` beside this mark: a FETCH is answered with 100 instead of -501, and
  // the statement can be opened or executed again without a close.
  c.hostClosed = true;
  if (!c.inMemory) sqlite3_reset(st.stmt);
  cursorEvent(ex, st, "host_closed");
}

// A block of a scrollable cursor from row `from` (1-based), at most
// `wanted` rows; the position becomes the last row sent. Scrollable
// cursors are never closed by the host.
void scrollBlock(Exchange& ex, Statement& st, int64_t from, uint32_t wanted) {
  Cursor& c = st.cursor;
  const int64_t n = static_cast<int64_t>(c.count);
  if (from < 1 || from > n) {
    // Parks the cursor before the first row (0) or after the last (n + 1), so that moving on from
    // there works: with 10 rows, asking for row 12 leaves position 11, and the row before it is
    // 10.
    c.position = from < 1 ? 0 : n + 1;
    c.onRow = false;
    return sqlError(ex, 100, "");
  }
  const uint32_t rowLength = rowLengthOf(st.columns);
  const size_t cols = st.columns.size();
  c.block.start(static_cast<uint16_t>(cols), rowLength);
  for (int64_t r = from; r <= n && c.block.rows() < wanted; ++r) {
    size_t k = static_cast<size_t>(r - 1);
    if (int32_t rc = c.errors[k]) {
      if (c.block.rows() > 0) break;
      // The position moves onto the bad row, so the next FETCH goes on after it and does not fail
      // on it forever.
      c.position = r;
      return sqlError(ex, rc, "");
    }
    int16_t* ind;
    uint8_t* row = c.block.row(ind);
    std::memcpy(row, c.rows.data() + k * rowLength, rowLength);
    std::memcpy(ind, c.indicators.data() + k * cols, cols * sizeof(int16_t));
    c.block.commit();
    c.position = r;
    c.rowid = c.rowids[k];
  }
  c.onRow = true;
  addBlock(ex, st);
}

// Opens the statement's cursor; with `fetch` the first block comes along.
void open(Exchange& ex, bool fetch) {
  Statement* st = withRpb(ex);
  if (!st) return;
  if (!preparePackaged(ex, *st)) return;
  if (st->callSets) return openCallSet(ex, *st, fetch);
  // A statement marked `rehome` has lost its SQLite statement with a branch but counts as
  // prepared; onCurrentConnection makes it anew below.
  if (!st->prepared || (!st->stmt && !st->rehome) || !st->isQuery()) return sqlError(ex, -514, st->name);
  std::string cursorName = st->cursorName;
  // A name in this request holds for this opening only; the one in the parameter block stays.
  if (ex.find(kCpCursorName)) nameItem(ex, kCpCursorName, cursorName);
  // A cursor the host closed at its last row may be opened again; the call below clears what is
  // left of it.
  if (st->cursor.open && !st->cursor.hostClosed) return sqlError(ex, -502, cursorName);
  closeCursorOf(ex, *st, "close");
  if (!onCurrentConnection(ex, *st)) return;
  if (!refreshCatalogViews(ex, st->shim)) return;
  ParameterRows rows;
  if (!parameters(ex, *st, rows)) return;
  // Has to come before the first step, so that the query reads inside the transaction.
  if (!ensureTransaction(ex, st)) return;
  // SQLite refuses new bindings until a statement is reset, and a reset alone keeps the old
  // values, so both calls are needed.
  sqlite3_reset(st->stmt);
  sqlite3_clear_bindings(st->stmt);
  std::string token;
  if (rows.rows) {
    DecodedRows decoded;
    uint32_t failed = 0;
    if (int32_t rc = decodeRows(ex, *st, rows, decoded, token, failed)) return sqlError(ex, rc, token);
    // A query runs once, so only the first row of the parameter data is bound. The binding copies
    // the values, which is why the parameter locators can be emptied right after.
    bindRow(ex, *st, decoded, 0, rows.count);
    sqlOf(ex).locators().emptyParameters(st->id);
  }
  const Item* sensitivity = ex.find(kCpSensitivity);
  uint16_t s = sensitivity ? be16(sensitivity->data) : 0;
  Cursor& c = st->cursor;
  c = Cursor{};
  c.open = true;
  c.serial = sqlOf(ex).nextCursorSerial();
  c.name = cursorName;
  c.scrollable = s == 1 || s == 2 || s == 3;
  // Undoes a failed opening. No close event is written, because the open event comes only once the
  // first step has worked.
  auto abandon = [&] {
    sqlOf(ex).locators().releaseCursor(st->id, c.serial);
    st->cursor = Cursor{};
  };
  // Running to the first row here makes a failure of the query show at the open and not at the
  // first fetch.
  if (!stepAhead(ex, *st)) return abandon();
  // SQLite steps forward only, so a scrollable cursor reads its rows, up to the client's limit,
  // into memory at once; 0 as the limit means no limit.
  if (c.scrollable) {
    const Item* maxRows = ex.find(kCpMaxRows);
    uint64_t limit = maxRows && be32(maxRows->data) ? be32(maxRows->data) : UINT64_MAX;
    int32_t failure = 0;
    readAll(ex, *st, limit, token, failure);
    if (failure) return abandon();
    // The row count is known only for scrollable cursors; it is capped to what the 32-bit field
    // can hold.
    ex.errd[1] = ex.errd[2] = static_cast<int32_t>(std::min<uint64_t>(c.count, INT32_MAX));
  }
  if (st->shim.forUpdate && !st->shim.oneTable) ex.warn[5] = 0xF1;  // FOR UPDATE could not be granted
  cursorEvent(ex, *st, "open");
  addDataFormat(ex, *st);
  if (!fetch) return;
  uint32_t wanted = blockRows(ex, *st);
  if (c.scrollable) {
    if (c.count == 0) return sqlError(ex, 100, "");
    return scrollBlock(ex, *st, 1, wanted);
  }
  forwardBlock(ex, *st, wanted);
}


// --- request parameter blocks and descriptors -------------------------------------------

namespace {

// Takes over the items the request carries and leaves the other settings alone, so that one
// function serves both creating and changing a block.
void readRpbItems(Exchange& ex, Statement& st, bool create) {
  if (const Item* i = ex.find(kCpCompression)) st.compression = be16(i->data);
  if (const Item* i = ex.find(kCpUsesPackage)) st.package = i->data[0];
  if (const Item* i = ex.find(kCpPackageName)) {
    if (i->size() == 0) st.packageName.clear();  // no package
    else nameItem(ex, kCpPackageName, st.packageName);
  }
  if (ex.find(kCpPackageLibrary)) nameItem(ex, kCpPackageLibrary, st.packageLibrary);
  if (create)
    if (const Item* i = ex.find(kCpPackageOptions)) st.packageOptions = be16(i->data);
  if (const Item* i = ex.find(kCpOpenAttributes)) st.openAttributes = i->data[0];
  if (ex.find(kCpStatementName)) nameItem(ex, kCpStatementName, st.name);
  if (ex.find(kCpCursorName)) nameItem(ex, kCpCursorName, st.cursorName);
  if (const Item* i = ex.find(kCpStatementKind)) st.kind = be16(i->data);
  if (const Item* i = ex.find(kCpQueryTimeout)) st.timeoutSeconds = be32(i->data);
}

}  // namespace

// Sets up a statement under the request's handle. An older one there is closed and dropped with
// everything prepared in it; only its pending error is carried over.
void createRpb(Exchange& ex) {
  if (ex.statementId < 2) return ex.fail(kClassBadRequest, -2, "request parameter block on the connection's handle");
  SqlSession& sql = sqlOf(ex);
  std::optional<PendingError> pending;
  if (Statement* old = sql.find(ex.statementId)) {
    // Copied out first, because the drop below destroys the old statement.
    pending = old->pending;
    closeCursorOf(ex, *old, "dropped");
    sql.drop(ex.statementId);
  }
  Statement& st = sql.obtain(ex.statementId);
  st.pending = pending;
  st.hasRpb = true;
  readRpbItems(ex, st, true);
}

void changeRpb(Exchange& ex) {
  if (Statement* st = withRpb(ex)) readRpbItems(ex, *st, false);
}

// Deleting a block that does not exist is no error.
void deleteRpb(Exchange& ex) {
  SqlSession& sql = sqlOf(ex);
  if (Statement* st = sql.find(ex.statementId)) {
    closeCursorOf(ex, *st, "dropped");
    sql.drop(ex.statementId);
  }
}

void changeDescriptor(Exchange& ex) {
  Statement* st = withRpb(ex);
  if (!st) return;
  const Item* item = ex.find(kCpMarkerDescriptor);
  if (!item) return ex.fail(kClassBadRequest, -2, "marker descriptor item 0x381E missing");
  std::string why;
  // Decoded into a local descriptor, so that a bad one leaves the statement's old descriptor in
  // place.
  MarkerDescriptor md;
  if (!decodeMarkerDescriptor(item->data, item->size(), md, why)) return ex.fail(kClassBadRequest, -1, why);
  st->descriptor = std::move(md);
  st->hasDescriptor = true;
}

void deleteDescriptor(Exchange& ex) {
  if (Statement* st = sqlOf(ex).find(ex.statementId)) {
    st->hasDescriptor = false;
    st->descriptor = MarkerDescriptor{};
  }
}

// Closes only the cursor: the prepared statement stays and can be opened again.
void deleteResultSet(Exchange& ex) {
  if (Statement* st = sqlOf(ex).find(ex.statementId)) closeCursorOf(ex, *st, "dropped");
}

// --- prepare, execute, execute immediate --------------------------------------------------

void attachMarkerLocators(Exchange& ex, Statement& st) {
  // Gives each LOB marker that goes by locator an entry the client can write its value into;
  // decodeRows later looks the value up by that handle. Entries of an earlier prepare go first.
  LocatorTable& table = sqlOf(ex).locators();
  table.releaseParameters(st.id);
  uint32_t limit = maxFieldLengthOf(ex);
  for (size_t p = 0; p < st.markers.size(); ++p) {
    HostField& f = st.markers[p];
    applyLocator(f, limit);
    if (f.form() != FieldForm::Locator) continue;
    Locator l;
    l.owner = Locator::Owner::Parameter;
    l.statement = st.id;
    l.column = static_cast<uint16_t>(p + 1);
    l.lobType = lobTypeOf(f.type);
    l.ccsid = f.ccsid;
    l.maxUnits = f.maxLength;
    f.locator = table.add(std::move(l));
  }
}

bool prepareText(Exchange& ex, Statement& st, const std::string& text) {
  SqlSession& sql = sqlOf(ex);
  ShimResult shim = shimStatement(text, shimContextOf(ex));
  JsonObject e;
  e.str("event", "prepare").num("statement", st.id).str("text", text).str("sqlite", shim.text);
  if (!st.packageEntry.empty()) e.str("package_entry", st.packageEntry);
  event(ex, e);
  // All traces of the earlier prepare go before anything can fail, so a failed prepare leaves a
  // statement that answers -514 and never runs the old text.
  if (st.stmt) sqlite3_finalize(st.stmt);
  st.stmt = nullptr;
  st.prepared = false;
  st.columns.clear();
  st.origins.clear();
  st.markers.clear();
  st.markerColumns.clear();
  st.call.reset();
  st.pendingSets.clear();
  st.callSets = false;
  st.rehome = false;
  sql.locators().releaseParameters(st.id);
  sql.locators().releaseOutputs(st.id);
  st.textReceived = text;
  st.shim = shim;
  if (shim.sqlcode) {
    sqlError(ex, shim.sqlcode, shim.errorToken);
    // SQLERRD(5) gets the position of the error in the client's own text.
    ex.errd[4] = static_cast<int32_t>(shim.errorPosition);
    return false;
  }
  switch (shim.kind) {
    case StatementKind::Call:
      if (!prepareCall(ex, st)) return false;
      attachMarkerLocators(ex, st);
      st.prepared = true;
      return true;
    case StatementKind::SetIsolation: case StatementKind::HostCommand: case StatementKind::Connect:
    case StatementKind::Commit: case StatementKind::Rollback: case StatementKind::Schema: case StatementKind::Grant:
      st.prepared = true;  // run at execute, never by SQLite
      return true;
    default: break;
  }
  // SQLite resolves table names while it prepares, so the catalog views a statement names have to
  // be up to date before that.
  if (!refreshCatalogViews(ex, st.shim)) return false;
  const char* tail = nullptr;
  // SQLITE_PREPARE_PERSISTENT tells SQLite that the statement will be kept and used many times.
  if (sqlite3_prepare_v3(sql.db(), st.shim.text.c_str(), static_cast<int>(st.shim.text.size()),
                         SQLITE_PREPARE_PERSISTENT, &st.stmt, &tail) != SQLITE_OK) {
    sqliteError(ex, &st, text, &st.shim);
    return false;
  }
  // Text with nothing but blanks or comments prepares without an error and yields no statement.
  if (!st.stmt) {
    sqlError(ex, -104, "<END-OF-STATEMENT>");
    return false;
  }
  describeColumns(ex, st);
  // Describing may have stepped the statement once; a cancel or the query
  // timeout ended that.
  if (sql.interruptCode()) {
    sqlError(ex, sql.interruptCode(), "");
    return false;
  }
  if (st.shim.markers > 0) {
    SqliteSchema schema(sql.db());
    st.markers = inferMarkers(st.shim, schema, typeContextOf(ex), &st.markerColumns);
    attachMarkerLocators(ex, st);
  }
  st.prepared = true;
  return true;
}

// Makes sure the SQLite statement belongs to the connection now in use, preparing it again from
// the stored text after a branch was attached or detached. The columns and markers described at
// the first prepare stay.
bool onCurrentConnection(Exchange& ex, Statement& st) {
  SqlSession& sql = sqlOf(ex);
  // Nothing to do when the statement is on this connection, or when there is none and none was
  // lost to a branch.
  if (st.stmt ? sqlite3_db_handle(st.stmt) == sql.db() : !st.rehome) return true;
  if (st.stmt) sqlite3_finalize(st.stmt);
  st.stmt = nullptr;
  st.rehome = false;
  if (!refreshCatalogViews(ex, st.shim)) return false;
  if (sqlite3_prepare_v3(sql.db(), st.shim.text.c_str(), static_cast<int>(st.shim.text.size()),
                         SQLITE_PREPARE_PERSISTENT, &st.stmt, nullptr) != SQLITE_OK) {
    sqliteError(ex, &st, st.textReceived, &st.shim);
    return false;
  }
  if (!st.stmt) {
    sqlError(ex, -514, st.name);
    return false;
  }
  return true;
}

void prepareDescribe(Exchange& ex) {
  Statement* st = withRpb(ex);
  if (!st) return;
  std::string text;
  TextView raw;
  if (!statementText(ex, text, &raw)) return;
  if (st->cursor.open && !st->cursor.hostClosed) return sqlError(ex, -502, st->cursor.name);
  closeCursorOf(ex, *st, "close");
  st->packageEntry.clear();
  if (!prepareText(ex, *st, text)) return;
  addDataFormat(ex, *st);
  if (ex.wants(kReplyMarkerFormat) && !st->markers.empty())
    ex.reply.add(buildFormat(dataFormatCp(ex, true), st->markers, formatContextOf(ex)));
  const Item* extended = ex.find(kCpExtendedColumnsWanted);
  if (extended && extended->data[0] == 0xF1 && ex.wants(kReplyExtendedColumns) && !st->columns.empty())
    ex.reply.add(buildExtendedColumnInfo(st->origins, ex.session.server().config().jobCcsid));
  // Comes last, so that only a statement that prepared without error gets here.
  keepInPackage(ex, *st, raw);
}

namespace {

// Statements the host runs itself: isolation, host commands, CONNECT,
// COMMIT and ROLLBACK.
bool runSpecial(Exchange& ex, const ShimResult& shim, std::string_view text) {
  switch (shim.kind) {
    case StatementKind::SetIsolation: case StatementKind::HostCommand: runConnectionCommand(ex, text); return true;
    case StatementKind::Connect: runConnect(ex, text); return true;
    case StatementKind::Commit: endTransaction(ex, true, shim.commitHold); return true;
    case StatementKind::Rollback: endTransaction(ex, false, shim.commitHold); return true;
    case StatementKind::Schema: runSchema(ex, nullptr, shim); return true;
    case StatementKind::Grant: runGrant(ex, nullptr, text); return true;
    default: return false;
  }
}

}  // namespace

namespace {

void executePrepared(Exchange& ex, Statement* st) {
  if (!preparePackaged(ex, *st)) return;
  if (!st->prepared) return sqlError(ex, -514, st->name);
  if (st->call) return executeCall(ex, *st);
  // The source text is passed on, not the rewritten one, since these statements never go to
  // SQLite.
  if (runSpecial(ex, st->shim, st->textReceived)) return;
  if (!st->stmt && !st->rehome) return sqlError(ex, -514, st->name);
  if (st->cursor.open && !st->cursor.hostClosed) return sqlError(ex, -502, st->cursor.name);
  if (!onCurrentConnection(ex, *st)) return;
  ParameterRows rows;
  if (!parameters(ex, *st, rows)) return;
  // A value that cannot be decoded stops the request before any row runs.
  DecodedRows decoded;
  std::string token;
  uint32_t failed = 0;
  if (rows.rows) {
    if (int32_t rc = decodeRows(ex, *st, rows, decoded, token, failed)) {
      sqlError(ex, rc, token);
      ex.errd[2] = static_cast<int32_t>(failed);
      return;
    }
  }
  if (!refreshCatalogViews(ex, st->shim)) return;
  if (!ensureTransaction(ex, st)) return;
  // An array (rows > 1, or a blocked INSERT) runs row by row; when row k
  // fails, rows 0..k-1 stay and SQLERRD(3) tells k.
  uint32_t n = rows.rows ? rows.rows : 1;
  int64_t changes = 0;
  for (uint32_t r = 0; r < n; ++r) {
    // Each row starts from a reset statement with no bindings, so no value of the row before can
    // slip in.
    sqlite3_reset(st->stmt);
    sqlite3_clear_bindings(st->stmt);
    if (rows.rows) bindRow(ex, *st, decoded, r, rows.count);
    if (!bindPositioned(ex, *st)) return;
    if (!runToEnd(ex, *st, st->stmt, changes)) {
      ex.errd[2] = static_cast<int32_t>(n > 1 || st->kind == kStatementKindBlockedInsert ? r : 0);
      return;
    }
  }
  // SQLERRD(3) is the sum of the rows changed over the whole array, capped to 32 bits.
  ex.errd[2] = static_cast<int32_t>(std::min<int64_t>(changes, INT32_MAX));
  noRowAnswer(ex, st->shim, changes);
  if (st->shim.kind == StatementKind::Ddl) afterDdl(ex, st->shim);
}

}  // namespace

void executeStatement(Exchange& ex) {
  Statement* st = withRpb(ex);
  if (!st) return;
  // This may return early at many points; the parameter locators are emptied after each of them,
  // on failure too.
  executePrepared(ex, st);
  // Parameter locators hold their values for one execution.
  sqlOf(ex).locators().emptyParameters(ex.statementId);
}

void executeImmediateSql(Exchange& ex) {
  Statement* st = withRpb(ex);
  if (!st) return;
  SqlSession& sql = sqlOf(ex);
  std::string text;
  if (!statementText(ex, text)) return;
  ShimResult shim = shimStatement(text, shimContextOf(ex));
  JsonObject e;
  e.str("event", "prepare").num("statement", st->id).str("text", text).str("sqlite", shim.text).boolean("immediate", true);
  event(ex, e);
  if (shim.sqlcode) {
    sqlError(ex, shim.sqlcode, shim.errorToken);
    ex.errd[4] = static_cast<int32_t>(shim.errorPosition);
    return;
  }
  if (runSpecial(ex, shim, text)) return;
  if (shim.kind == StatementKind::Query) return sqlError(ex, -84, "SELECT");  // queries are opened, not run
  // This request carries no parameter data, so there is nothing a marker could take its value
  // from.
  if (shim.markers > 0) return sqlError(ex, -313, st->name);
  if (shim.kind == StatementKind::Call) return executeCallImmediate(ex, *st, text, shim);
  if (!refreshCatalogViews(ex, shim)) return;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(sql.db(), shim.text.c_str(), static_cast<int>(shim.text.size()), &s, nullptr) != SQLITE_OK)
    return sqliteError(ex, st, text, &shim);
  if (!s) return sqlError(ex, -104, "<END-OF-STATEMENT>");
  int64_t changes = 0;
  // The statement's own text and shim stay what its prepare left.
  Statement scratch(st->id);
  scratch.textReceived = text;
  scratch.shim = shim;
  if (ensureTransaction(ex, st)) {
    if (runToEnd(ex, scratch, s, changes)) {
      ex.errd[2] = static_cast<int32_t>(std::min<int64_t>(changes, INT32_MAX));
      noRowAnswer(ex, shim, changes);
      if (shim.kind == StatementKind::Ddl) afterDdl(ex, shim);
    }
  }
  // `scratch` was never given this SQLite statement, so its destructor leaves it alone and it is
  // finalized here, after success and failure alike.
  sqlite3_finalize(s);
}

void executeConnect(Exchange& ex) {
  Statement* st = withRpb(ex);
  if (!st) return;
  std::string text;
  if (!statementText(ex, text)) return;
  ShimResult shim = shimStatement(text, shimContextOf(ex));
  // The token is the first word of the text: for SELECT 1 it is SELECT.
  if (shim.kind != StatementKind::Connect) return sqlError(ex, -104, shim.text.substr(0, shim.text.find(' ')));
  runConnect(ex, text);
}

// --- cursors ------------------------------------------------------------------------

void openCursor(Exchange& ex) { open(ex, false); }
void openFetch(Exchange& ex) { open(ex, true); }

void fetchRows(Exchange& ex) {
  Statement* st = withRpb(ex);
  if (!st) return;
  Cursor& c = st->cursor;
  if (!c.open) return sqlError(ex, -501, st->cursorName);
  // A cursor the host closed has simply run out of rows, so the answer is 100; -501 is for one
  // that was never opened or was closed by request.
  if (c.hostClosed) return sqlError(ex, 100, "");
  uint16_t orientation = 0;
  int32_t offset = 0;
  if (const Item* o = ex.find(kCpOrientation)) {
    orientation = be16(o->data);
    // The short form of the item holds only the orientation; the six-byte form adds a signed
    // offset of four bytes.
    if (o->size() == 6) offset = static_cast<int32_t>(be32(o->data + 2));
  }
  uint32_t wanted = blockRows(ex, *st);
  // A request that does not ask for result data wants the cursor moved and no rows sent.
  bool positioning = !ex.wants(kReplyResultData);
  if (!c.scrollable) {
    if (orientation != 0) return ex.fail(kClassBadRequest, -2, "orientation " + hex16(orientation) + " on a forward-only cursor");
    return forwardBlock(ex, *st, wanted);
  }
  const int64_t n = static_cast<int64_t>(c.count);
  int64_t target;
  // Works out the row to go to, counted from 1: next, last, before the first, after the last,
  // relative and absolute. From position 4, a relative offset of -2 gives row 2. Values outside 1
  // to n are allowed here; the code below parks the cursor for them.
  switch (orientation) {
    case 0x0000: target = c.position + 1; break;
    case 0x0003: target = n; break;
    case 0x0004: target = 0; break;
    case 0x0005: target = n + 1; break;
    case 0x0007: target = c.position + offset; break;
    case 0x0008: target = offset; break;
    default: return ex.fail(kClassBadRequest, -2, "orientation " + hex16(orientation));
  }
  if (positioning) {
    // Positioning moves the cursor and sends no rows; out of range it
    // parks before the first or after the last row and answers 100.
    bool parks = orientation == 0x0004 || orientation == 0x0005;
    if (target < 1 || target > n) {
      c.position = target < 1 ? 0 : n + 1;
      c.onRow = false;
      // Going before the first or after the last row was what these two orientations asked for, so
      // it is no "row not found".
      if (!parks) sqlError(ex, 100, "");
      return;
    }
    c.position = target;
    c.onRow = true;
    // Keeps WHERE CURRENT OF in step with the new position although no row was sent.
    c.rowid = c.rowids[static_cast<size_t>(target - 1)];
    return;
  }
  scrollBlock(ex, *st, target, wanted);
}

void closeCursor(Exchange& ex) {
  Statement* st = withRpb(ex);
  if (!st) return;
  closeCursorOf(ex, *st, "close");
  // 0xF2 goes on to the next result set of a CALL; 0xF1 and 0xF0 drop the
  // sets that were not opened.
  const Item* option = ex.find(kCpCloseOption);
  if (!option || option->data[0] != 0xF2) st->pendingSets.clear();
}

// --- transactions ---------------------------------------------------------------------

namespace {
// Without the item, or with any value but 1, cursors are not held.
bool holdOf(Exchange& ex) {
  const Item* hold = ex.find(kCpHold);
  return hold && hold->data[0] == 1;
}
}  // namespace

void commitWork(Exchange& ex) {
  endTransaction(ex, true, holdOf(ex));
}

void rollbackWork(Exchange& ex) {
  endTransaction(ex, false, holdOf(ex));
}

// Maps the word of an isolation statement to the commit level; a word not listed gives level 0.
// Setting the level may at once commit an open transaction, if it ends commitment control.
void isolationChanged(Exchange& ex, std::string_view word) {
  uint16_t level = 0;
  if (word == "CHG" || word == "UR" || word == "READ UNCOMMITTED") level = 1;
  else if (word == "CS" || word == "READ COMMITTED") level = 2;
  else if (word == "ALL" || word == "RS" || word == "REPEATABLE READ") level = 3;
  else if (word == "RR" || word == "SERIALIZABLE") level = 4;
  sqlOf(ex).setCommitLevel(level);
}

// Applies the two attributes that bear on transactions, in the order the request lists them. Items
// of another size are passed over, and for autocommit any byte but 0xE8 means off.
void attributesChanged(Exchange& ex) {
  SqlSession& sql = sqlOf(ex);
  for (const Item& item : ex.items) {
    if (item.cp == 0x380E && item.size() == 2) sql.setCommitLevel(be16(item.data));
    if (item.cp == 0x3824 && item.size() == 1) sql.setAutocommit(item.data[0] == 0xE8);
  }
}

}  // namespace hostsim

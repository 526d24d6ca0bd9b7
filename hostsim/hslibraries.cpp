// Libraries of the SQL service: the libraries the session's statements may
// name, the job library list, CREATE SCHEMA (and CREATE COLLECTION), and
// the record of aliases that DDL keeps.
#include <algorithm>

#include "hostsim/hscatalog.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssqlcore.h"
#include "hostsim/hstext.h"

namespace hostsim {

namespace {

int64_t pragmaValue(sqlite3* db, const char* sql) {
  sqlite3_stmt* s = nullptr;
  int64_t v = -1;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW)
    v = sqlite3_column_int64(s, 0);
  sqlite3_finalize(s);
  return v;
}

// A library name as a library list entry gives it: without its double
// quotes, else in upper case.
std::string listedLibrary(std::string name) {
  while (!name.empty() && name.back() == ' ') name.pop_back();
  if (name.size() >= 2 && name.front() == '"' && name.back() == '"') {
    std::string inner;
    // The bounds leave out the outer quotes, and a doubled quote inside counts once: "A""B" gives
    // A"B. Such a name keeps its case.
    for (size_t i = 1; i + 1 < name.size(); ++i) {
      inner += name[i];
      if (name[i] == '"' && name[i + 1] == '"') ++i;
    }
    return inner;
  }
  return upper(name);
}

}  // namespace

// Runs one statement that returns no rows, with values[0] bound as ?1 and so on, all as text. On
// failure the error is already on the exchange, so callers just return.
bool execBound(Exchange& ex, const char* sql, const std::vector<std::string>& values) {
  sqlite3* db = sqlOf(ex).db();
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, sql, -1, &s, nullptr) != SQLITE_OK) {
    sqliteError(ex, nullptr, "", nullptr);
    return false;
  }
  for (size_t i = 0; i < values.size(); ++i)
    sqlite3_bind_text(s, static_cast<int>(i + 1), values[i].data(), static_cast<int>(values[i].size()),
                      SQLITE_TRANSIENT);
  int rc = sqlite3_step(s);
  sqlite3_finalize(s);
  // Anything but SQLITE_DONE is an error, a returned row included; only a completed statement is
  // noted as a write.
  if (rc != SQLITE_DONE) {
    sqliteError(ex, nullptr, "", nullptr);
    return false;
  }
  noteWrite(ex);
  return true;
}

// Two equal keys mean that the cached library set may be used again. SQLite's data_version moves
// for commits of other connections, not for this one's own, so own changes to catalog rows have to
// be announced through catalogChanged.
SqlSession::CatalogKey catalogKey(Exchange& ex) {
  SqlSession::CatalogKey k;
  sqlite3* db = sqlOf(ex).db();
  k.schema = pragmaValue(db, "PRAGMA main.schema_version");
  k.data = pragmaValue(db, "PRAGMA main.data_version");
  k.epoch = ex.session.server().catalogEpoch();
  k.registry = ex.session.server().procedures()->version();
  return k;
}

void catalogChanged(Exchange& ex) { ex.session.server().catalogChanged(); }

// The set is read again only when the key differs. The reference is to the session's own cache,
// which a later call may refill, so iterators and element references should not be kept across
// calls.
const std::set<std::string>& librariesOf(Exchange& ex) {
  SqlSession& sql = sqlOf(ex);
  SqlSession::CatalogKey key = catalogKey(ex);
  if (!(key == sql.librariesKey)) {
    sql.libraries = CatalogReader(sql.db(), ex.session.server().config().library).libraries();
    sql.librariesKey = key;
  }
  return sql.libraries;
}

// The first source that has entries wins: the list the client sent, then the configured one, then
// the catalog's user libraries, which are returned as they are. A sent list whose names all drop
// out gives an empty result, not the next source.
std::vector<std::string> jobLibraryList(Exchange& ex) {
  const std::set<std::string>& known = librariesOf(ex);
  const Config& cfg = ex.session.server().config();
  std::vector<std::string> names;
  const LibraryList& sent = ex.session.state().libraryList;
  if (!sent.entries.empty()) {
    for (const LibraryEntry& e : sent.entries) {
      std::string name;
      if (decodeText(sent.ccsid, e.name.data(), e.name.size(), name)) names.push_back(listedLibrary(name));
    }
  } else if (!cfg.userLibraries.empty()) {
    names = cfg.userLibraries;
  } else {
    return CatalogReader(sqlOf(ex).db(), cfg.library).userLibraries();
  }
  // Libraries that do not exist, system libraries and repeats are no part
  // of the user part of the list.
  std::vector<std::string> out;
  // Keeps the first occurrence and the order of the list.
  for (const std::string& n : names)
    if (known.count(n) && !isSystemLibrary(n) && std::find(out.begin(), out.end(), n) == out.end()) out.push_back(n);
  return out;
}

void runSchema(Exchange& ex, const Statement* st, const ShimResult& shim) {
  const std::string& name = shim.schemaName;
  // Names have 1 to 10 characters and no dot. Both name checks come before ensureTransaction, so a
  // refused name starts no transaction and writes nothing.
  if (name.empty() || name.size() > 10 || name.find('.') != std::string::npos) return sqlError(ex, -107, name);
  if (librariesOf(ex).count(name)) return sqlError(ex, -601, name);
  if (!ensureTransaction(ex, st)) return;
  if (!execBound(ex, "CREATE TABLE IF NOT EXISTS \"QSYS.SCHEMAS\" (NAME TEXT PRIMARY KEY, TEXT TEXT)", {})) return;
  if (!execBound(ex, "INSERT INTO \"QSYS.SCHEMAS\" (NAME, TEXT) VALUES (?1, '')", {name})) return;
  // Reached only when both statements succeeded, so a failed insert announces no library.
  catalogChanged(ex);
  JsonObject e;
  e.str("event", "library").str("action", "created").str("library", name);
  event(ex, e);
}

void afterDdl(Exchange& ex, const ShimResult& shim) {
  catalogChanged(ex);
  if (shim.aliasName.empty()) return;
  const std::string& configured = ex.session.server().config().library;
  std::string library, name, baseLibrary, baseName;
  splitTableName(shim.aliasName, configured, library, name);
  // Created for a dropped alias as well, because the DELETE below needs the table to exist.
  // Deleting an alias without a row is no error.
  if (!execBound(ex,
                 "CREATE TABLE IF NOT EXISTS \"QSYS.ALIASES\" (SCHEMA TEXT, NAME TEXT, BASE_SCHEMA TEXT, "
                 "BASE_NAME TEXT, PRIMARY KEY (SCHEMA, NAME))",
                 {}))
    return;
  if (shim.dropAlias) {
    execBound(ex, "DELETE FROM \"QSYS.ALIASES\" WHERE SCHEMA = ?1 AND NAME = ?2", {library, name});
    return;
  }
  splitTableName(shim.aliasTarget, configured, baseLibrary, baseName);
  // Library and name are the primary key, so recording an alias again replaces its base and adds
  // no second row.
  execBound(ex, "INSERT OR REPLACE INTO \"QSYS.ALIASES\" VALUES (?1, ?2, ?3, ?4)", {library, name, baseLibrary, baseName});
}

}  // namespace hostsim

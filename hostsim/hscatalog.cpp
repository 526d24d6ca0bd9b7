#include "hostsim/hscatalog.h"

#include <algorithm>
#include <map>

#include "hostsim/hsdatabase.h"

namespace hostsim {

// The comparison is exact, so the library name must already be in the case that kSystemLibraries
// uses.
bool isSystemLibrary(std::string_view library) {
  for (const char* s : kSystemLibraries)
    if (library == s) return true;
  return false;
}

// With APP configured, ORDERS in APP is stored as ORDERS, ORDERS in LIB as LIB.ORDERS, and a table
// A.B in APP as APP.A.B. splitTableName reverses this, so the two must change together.
std::string sqliteTableName(const std::string& library, const std::string& table, const std::string& configured) {
  // A table of the configured library whose own name holds a dot keeps the
  // library in its SQLite name, so that splitting finds it again.
  if (library == configured && table.find('.') == std::string::npos) return table;
  return library + "." + table;
}

void splitTableName(const std::string& sqliteName, const std::string& configured, std::string& library,
                    std::string& table) {
  // The first dot divides the name, so APP.A.B gives library APP and table A.B. A name without a
  // dot, or with one at the very start, belongs whole to the configured library.
  size_t dot = sqliteName.find('.');
  if (dot == std::string::npos || dot == 0) {
    library = configured;
    table = sqliteName;
    return;
  }
  library = sqliteName.substr(0, dot);
  table = sqliteName.substr(dot + 1);
}

std::string quoteIdentifier(std::string_view name) {
  std::string out = "\"";
  for (char c : name) {
    // A quote inside the name is doubled, as SQL requires: a"b becomes "a""b". Without this the
    // name could end early and change the statement built around it.
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

// True for a name that can be written without quotes: uppercase ASCII letters, digits, _, $, # and
// @, not starting with a digit. Lowercase letters make it false, as does an empty name.
bool isOrdinaryIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#' || c == '@'))
      return false;
  return true;
}

// --- LIKE ---------------------------------------------------------------------------

namespace {

// Decodes UTF-8 leniently, without checking continuation bytes. The bytes C3 A9 give n = 2; the
// mask 0xFF >> 3 keeps 3 from the lead byte, and 3 << 6 | 0x29 is 0xE9.
std::vector<uint32_t> codePoints(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    // A sequence cut off by the end of the text is taken as a single byte, which keeps the loop
    // below from reading past the end.
    if (i + n > s.size()) n = 1;
    uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

}  // namespace

// Matches by code point, so _ stands for one character however many bytes it has, and case counts.
// The pattern is first broken into pieces, after which an escaped % or _ is an ordinary literal.
// An escape of 0 means there is none.
bool likeMatch(std::string_view pattern, std::string_view text, uint32_t escape) {
  enum Kind { Literal, One, Any };
  struct Piece {
    Kind kind;
    uint32_t cp;
  };
  std::vector<Piece> p;
  std::vector<uint32_t> raw = codePoints(pattern);
  for (size_t i = 0; i < raw.size(); ++i) {
    // An escape in last position has nothing to protect and is treated like an ordinary pattern
    // character.
    if (escape && raw[i] == escape && i + 1 < raw.size()) {
      p.push_back({Literal, raw[++i]});
    } else if (raw[i] == '%') {
      p.push_back({Any, 0});
    } else if (raw[i] == '_') {
      p.push_back({One, 0});
    } else {
      p.push_back({Literal, raw[i]});
    }
  }
  std::vector<uint32_t> t = codePoints(text);
  // Two pointers; on a mismatch go back to the last '%' and let it take
  // one more character.
  size_t pi = 0, ti = 0, star = SIZE_MAX, mark = 0;
  // For %ab against aab, the % first takes nothing, a matches and b fails on the second a. The
  // match returns to just after the %, which now takes one character, and ab fits the rest.
  // Returning to the last % is enough, because an earlier one taking more could not help where the
  // later one fails.
  while (ti < t.size()) {
    if (pi < p.size() && (p[pi].kind == One || (p[pi].kind == Literal && p[pi].cp == t[ti]))) {
      ++pi;
      ++ti;
    } else if (pi < p.size() && p[pi].kind == Any) {
      star = pi++;
      mark = ti;
    } else if (star != SIZE_MAX) {
      pi = star + 1;
      ti = ++mark;
    } else {
      return false;
    }
  }
  while (pi < p.size() && p[pi].kind == Any) ++pi;
  // Trailing % pieces may match nothing and were skipped; a literal or _ left over means the text
  // was too short.
  return pi == p.size();
}

// --- the catalog of the served file -------------------------------------------------

namespace {

// Owns one prepared statement for its lifetime. A statement that fails to prepare leaves s_ null,
// and row() then returns false, so callers see a query without rows instead of an error.
class Query {
 public:
  Query(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
  }
  ~Query() { sqlite3_finalize(s_); }
  // Not copyable, since two owners would finalize the same statement twice.
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  bool ok() const { return s_ != nullptr; }
  Query& bind(int i, const std::string& v) {
    if (s_) sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool row() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
  // Valid after row() returned true. The text is fetched before its byte count because fetching
  // may convert the value, and the count must be that of the converted text. NULL reads as an
  // empty string; null() tells the two apart.
  std::string text(int i) const {
    const unsigned char* t = sqlite3_column_text(s_, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s_, i))) : "";
  }
  // To be asked before text() on the same column, as SQLite leaves the type undefined once a value
  // was converted.
  bool null(int i) const { return sqlite3_column_type(s_, i) == SQLITE_NULL; }
  int64_t integer(int i) const { return sqlite3_column_int64(s_, i); }

 private:
  sqlite3_stmt* s_ = nullptr;
};

bool tableExists(sqlite3* db, const char* name) {
  Query q(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1");
  q.bind(1, name);
  return q.row();
}

int16_t ruleOf(const std::string& rule) {
  if (rule == "CASCADE") return 0;
  if (rule == "RESTRICT") return 1;
  if (rule == "SET NULL") return 2;
  if (rule == "SET DEFAULT") return 4;
  return 3;  // NO ACTION
}

}  // namespace

// Gathers names from four places: the configured library, the system libraries, the schemas table
// if the file has one, and the prefixes of table and view names. The schemas table lets a library
// without tables appear; the set removes duplicates.
std::set<std::string> CatalogReader::libraries() {
  std::set<std::string> out{configured_};
  for (const char* s : kSystemLibraries) out.insert(s);
  if (tableExists(db_, kSchemasTable)) {
    Query q(db_, "SELECT NAME FROM \"QSYS.SCHEMAS\"");
    while (q.row()) out.insert(q.text(0));
  }
  // A dot beyond the first position marks a library prefix, the same rule that splitTableName
  // follows.
  Query q(db_, "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND instr(name, '.') > 1");
  while (q.row()) {
    std::string library, table;
    splitTableName(q.text(0), configured_, library, table);
    out.insert(library);
  }
  return out;
}

// The configured library comes first and is listed even if it holds nothing; the others follow in
// name order.
std::vector<std::string> CatalogReader::userLibraries() {
  std::vector<std::string> out{configured_};
  for (const std::string& l : libraries())
    if (l != configured_ && !isSystemLibrary(l)) out.push_back(l);
  return out;
}

std::vector<CatalogObject> CatalogReader::objects() {
  // An alias is stored in SQLite as a view, so this list is what separates type A from type V
  // below.
  std::map<std::pair<std::string, std::string>, bool> aliases;
  if (tableExists(db_, kAliasesTable)) {
    Query q(db_, "SELECT SCHEMA, NAME FROM \"QSYS.ALIASES\"");
    while (q.row()) aliases[{q.text(0), q.text(1)}] = true;
  }
  std::vector<CatalogObject> out;
  // Leaves out SQLite's internal tables, whose names begin with sqlite_.
  Query q(db_, "SELECT type, name FROM sqlite_schema WHERE type IN ('table', 'view') AND substr(name, 1, 7) <> 'sqlite_'");
  while (q.row()) {
    CatalogObject o;
    o.sqliteName = q.text(1);
    splitTableName(o.sqliteName, configured_, o.library, o.name);
    if (o.library == "QSYS") continue;  // the simulator's own tables
    o.type = q.text(0) == "view" ? (aliases.count({o.library, o.name}) ? 'A' : 'V') : 'T';
    out.push_back(std::move(o));
  }
  // The catalog views are added from their fixed list, since they live in temp tables that the
  // file's sqlite_schema does not show.
  for (const CatalogView& v : kCatalogViews) {
    CatalogObject o;
    o.library = v.library;
    o.name = v.name;
    o.sqliteName = o.library + "." + o.name;
    o.type = 'V';
    out.push_back(std::move(o));
  }
  std::sort(out.begin(), out.end(), [](const CatalogObject& a, const CatalogObject& b) {
    return a.library != b.library ? a.library < b.library : a.name < b.name;
  });
  return out;
}

// Builds and sorts the full object list on each call, which matters when it is used in a loop.
// Names are compared exactly, and out stays untouched when nothing matches.
bool CatalogReader::find(const std::string& library, const std::string& name, CatalogObject& out) {
  for (CatalogObject& o : objects())
    if (o.library == library && o.name == name) {
      out = std::move(o);
      return true;
    }
  return false;
}

bool CatalogReader::columns(const CatalogObject& o, std::vector<ColumnInfo>& out) {
  SqliteSchema schema(db_);
  return schema.columns(o.sqliteName, out);
}

// Returns the primary key first, if there is one, and then the other indexes by name. foreignKeys
// and bestRowIdentifier rely on the key being in front. A view or alias has none.
std::vector<IndexInfo> CatalogReader::indexes(const CatalogObject& o) {
  std::vector<IndexInfo> out;
  if (o.type != 'T') return out;
  // The primary key: its columns in key order; an INTEGER PRIMARY KEY has
  // no SQLite index, others their autoindex for the order of each column.
  IndexInfo pk;
  pk.library = o.library;
  pk.name = o.name + "_PK";
  pk.unique = pk.primaryKey = true;
  {
    Query q(db_, "SELECT name FROM pragma_table_info(?1) WHERE pk > 0 ORDER BY pk");
    q.bind(1, o.sqliteName);
    while (q.row()) pk.columns.push_back({q.text(0), false});
  }
  std::vector<IndexInfo> others;
  std::vector<std::pair<std::string, std::string>> found;  // (origin, SQLite name)
  {
    Query q(db_, "SELECT name, origin, \"unique\" FROM pragma_index_list(?1) ORDER BY name");
    q.bind(1, o.sqliteName);
    while (q.row()) found.push_back({q.text(1), q.text(0)});
  }
  int constraint = 0;
  for (const auto& [origin, sqliteIndex] : found) {
    std::vector<IndexColumn> cols;
    // key = 1 leaves out the extra columns that SQLite appends to an index to reach the row. An
    // expression has no column name and is kept as an empty string, so positions stay right.
    Query x(db_, "SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
    x.bind(1, sqliteIndex);
    while (x.row()) cols.push_back({x.null(0) ? std::string() : x.text(0), x.integer(1) != 0});
    // The key's own index replaces the columns read above, because it also knows which of them are
    // descending.
    if (origin == "pk") {
      pk.columns = cols;
      continue;
    }
    IndexInfo ix;
    ix.columns = std::move(cols);
    // Indexes behind UNIQUE constraints have generated SQLite names, so they are shown as the
    // table name with _U1, _U2 and so on, counted in the order of those names. Indexes made by
    // CREATE INDEX keep their own name and may carry a library prefix.
    if (origin == "u") {
      ix.library = o.library;
      ix.name = o.name + "_U" + std::to_string(++constraint);
      ix.unique = true;
    } else {
      splitTableName(sqliteIndex, configured_, ix.library, ix.name);
      Query u(db_, "SELECT \"unique\" FROM pragma_index_list(?1) WHERE name = ?2");
      u.bind(1, o.sqliteName).bind(2, sqliteIndex);
      ix.unique = u.row() && u.integer(0) != 0;
    }
    others.push_back(std::move(ix));
  }
  if (!pk.columns.empty()) out.push_back(std::move(pk));
  std::sort(others.begin(), others.end(), [](const IndexInfo& a, const IndexInfo& b) { return a.name < b.name; });
  for (IndexInfo& ix : others) out.push_back(std::move(ix));
  return out;
}

std::vector<ForeignKeyInfo> CatalogReader::foreignKeys(const CatalogObject& o) {
  std::map<int64_t, ForeignKeyInfo> byId;
  Query q(db_, "SELECT id, \"table\", \"from\", \"to\", on_update, on_delete FROM pragma_foreign_key_list(?1) "
               "ORDER BY id, seq");
  q.bind(1, o.sqliteName);
  while (q.row()) {
    ForeignKeyInfo& fk = byId[q.integer(0)];
    // An entry without columns has just been created by the map, so this is the key's first row.
    // Table and rules repeat on its later rows and are read once.
    if (fk.columns.empty()) {
      splitTableName(q.text(1), configured_, fk.pkLibrary, fk.pkTable);
      fk.updateRule = ruleOf(q.text(4));
      fk.deleteRule = ruleOf(q.text(5));
    }
    // The referenced column is NULL when the declaration names just the table; the empty string
    // marks it for the step further down.
    fk.columns.push_back({q.text(2), q.null(3) ? std::string() : q.text(3)});
  }
  // SQLite numbers the keys from the last declared; names count from the first.
  std::vector<ForeignKeyInfo> out;
  size_t n = byId.size();
  for (auto it = byId.rbegin(); it != byId.rend(); ++it) {
    ForeignKeyInfo fk = std::move(it->second);
    // With three keys, the last declared has id 0 and becomes _FK3, while the first has id 2 and
    // becomes _FK1.
    fk.name = o.name + "_FK" + std::to_string(n - static_cast<size_t>(it->first));
    // A reference without columns names the referenced table's key.
    bool implicit = false;
    for (const auto& c : fk.columns) implicit = implicit || c.second.empty();
    // The referenced table's primary key columns are filled in by position. If that table or its
    // key cannot be found, the names stay empty.
    if (implicit) {
      CatalogObject target;
      if (find(fk.pkLibrary, fk.pkTable, target)) {
        std::vector<IndexInfo> keys = indexes(target);
        if (!keys.empty() && keys.front().primaryKey)
          for (size_t k = 0; k < fk.columns.size() && k < keys.front().columns.size(); ++k)
            fk.columns[k].second = keys.front().columns[k].name;
      }
    }
    out.push_back(std::move(fk));
  }
  std::sort(out.begin(), out.end(), [](const ForeignKeyInfo& a, const ForeignKeyInfo& b) { return a.name < b.name; });
  return out;
}

// Returns the primary key or, without one, the first unique index by name whose columns are all
// named and NOT NULL. A nullable column rules an index out because SQLite lets NULL repeat in a
// unique index. The result is empty when nothing qualifies.
std::vector<std::string> CatalogReader::bestRowIdentifier(const CatalogObject& o) {
  std::vector<ColumnInfo> cols;
  columns(o, cols);
  auto notNull = [&](const std::string& name) {
    for (const ColumnInfo& c : cols)
      if (c.name == name) return c.notNull;
    return false;
  };
  for (const IndexInfo& ix : indexes(o)) {
    bool usable = ix.primaryKey || ix.unique;
    // Primary key columns are accepted without the NOT NULL test. An empty column name stands for
    // an expression, which could not be returned as a column.
    for (const IndexColumn& c : ix.columns) usable = usable && !c.name.empty() && (ix.primaryKey || notNull(c.name));
    if (!usable) continue;
    std::vector<std::string> names;
    for (const IndexColumn& c : ix.columns) names.push_back(c.name);
    return names;
  }
  return {};
}

int64_t CatalogReader::rowCount(const CatalogObject& o) {
  // A table name cannot be a bound parameter, so it is quoted into the text. A count that fails is
  // returned as 0, the same as an empty table.
  std::string sql = "SELECT count(*) FROM " + quoteIdentifier(o.sqliteName);
  Query q(db_, sql.c_str());
  return q.row() ? q.integer(0) : 0;
}

// --- the catalog views ----------------------------------------------------------------

namespace {

struct ViewColumn {
  const char* name;
  const char* type;  // as SQLite keeps it; the type reader reads it
  bool notNull;
};

struct ViewTable {
  const char* sqliteName;
  std::vector<ViewColumn> columns;
};

// Built once, on first use, and shared by creating, emptying and filling. Rows are inserted by
// position, so a column added or moved here needs the matching change to the values in
// fillCatalogViews.
const std::vector<ViewTable>& viewTables() {
  static const std::vector<ViewTable> tables = {
      {"QSYS2.SYSCATALOGS",
       {{"LOCATION", "VARCHAR(18) CCSID 37", true},
        {"RDBTEXT", "VARCHAR(50) CCSID 37", true},
        {"RDBTYPE", "VARCHAR(10) CCSID 37", true},
        {"RDBASPSTAT", "VARCHAR(10) CCSID 37", true}}},
      {"QSYS2.SYSTABLES",
       {{"DBNAME", "VARCHAR(128) CCSID 37", true},
        {"NAME", "VARCHAR(128) CCSID 37", true},
        {"TYPE", "CHAR(1) CCSID 37", true},
        {"TABLE_TEXT", "VARCHAR(50) CCSID 37", true},
        {"LONG_COMMENT", "VARCHAR(2000) CCSID 37", true}}},
      {"QSYS2.SYSPROCS",
       {{"SPECIFIC_SCHEMA", "VARCHAR(128) CCSID 37", true},
        {"SPECIFIC_NAME", "VARCHAR(128) CCSID 37", true},
        {"IN_PARMS", "SMALLINT", true},
        {"OUT_PARMS", "SMALLINT", true},
        {"INOUT_PARMS", "SMALLINT", true},
        {"RESULT_SETS", "SMALLINT", true},
        {"REMARKS", "VARCHAR(2000) CCSID 37", false}}},
      {"QSYS2.SYSPARMS",
       {{"SPECIFIC_SCHEMA", "VARCHAR(128) CCSID 37", true},
        {"SPECIFIC_NAME", "VARCHAR(128) CCSID 37", true},
        {"PARAMETER_NAME", "VARCHAR(128) CCSID 37", true},
        {"PARAMETER_MODE", "VARCHAR(5) CCSID 37", true},
        {"CCSID", "INTEGER", false},
        {"DATA_TYPE", "VARCHAR(128) CCSID 37", true},
        {"NUMERIC_PRECISION", "INTEGER", false},
        {"CHARACTER_MAXIMUM_LENGTH", "INTEGER", false},
        {"CHARACTER_OCTET_LENGTH", "INTEGER", false},
        {"NUMERIC_SCALE", "INTEGER", false},
        {"NUMERIC_PRECISION_RADIX", "INTEGER", false},
        {"IS_NULLABLE", "VARCHAR(3) CCSID 37", true},
        {"LONG_COMMENT", "VARCHAR(2000) CCSID 37", false},
        {"ORDINAL_POSITION", "INTEGER", true}}},
      {"SYSORV.SQLTBLPRIV",
       {{"TABLE_CAT", "VARCHAR(18) CCSID 37", true},
        {"TABLE_SCHEM", "VARCHAR(128) CCSID 37", true},
        {"TABLE_NAME", "VARCHAR(128) CCSID 37", true},
        {"GRANTOR", "VARCHAR(128) CCSID 37", true},
        {"GRANTEE", "VARCHAR(128) CCSID 37", true},
        {"PRIVILEGE", "VARCHAR(128) CCSID 37", true},
        {"IS_GRANTABLE", "VARCHAR(3) CCSID 37", true}}},
      {"SYSORV.SQLCOLPRIV",
       {{"TABLE_CAT", "VARCHAR(18) CCSID 37", true},
        {"TABLE_SCHEM", "VARCHAR(128) CCSID 37", true},
        {"TABLE_NAME", "VARCHAR(128) CCSID 37", true},
        {"COLUMN_NAME", "VARCHAR(128) CCSID 37", true},
        {"GRANTOR", "VARCHAR(128) CCSID 37", true},
        {"GRANTEE", "VARCHAR(128) CCSID 37", true},
        {"PRIVILEGE", "VARCHAR(128) CCSID 37", true},
        {"IS_GRANTABLE", "VARCHAR(3) CCSID 37", true}}},
  };
  return tables;
}

// The message from sqlite3_exec belongs to the caller and is copied before it is freed; freeing
// null does nothing. If there is no message, the connection's last error is used.
bool execSql(sqlite3* db, const std::string& sql, std::string& error) {
  char* message = nullptr;
  if (sqlite3_exec(db, sql.c_str(), nullptr, nullptr, &message) == SQLITE_OK) return true;
  error = message ? message : sqlite3_errmsg(db);
  sqlite3_free(message);
  return false;
}

// Inserts rows of text (nullptr for NULL) and integers given as text into
// one view table.
class ViewInsert {
 public:
  // Builds numbered placeholders from the column count, giving VALUES (?1, ?2) for two columns.
  // The temp. prefix keeps the insert away from a table of the same name in the file. If the
  // prepare fails, row() returns false.
  ViewInsert(sqlite3* db, const ViewTable& t) {
    std::string sql = "INSERT INTO temp." + quoteIdentifier(t.sqliteName) + " VALUES (";
    for (size_t i = 0; i < t.columns.size(); ++i) sql += (i ? ", ?" : "?") + std::to_string(i + 1);
    sqlite3_prepare_v2(db, (sql + ")").c_str(), -1, &s_, nullptr);
  }
  ~ViewInsert() { sqlite3_finalize(s_); }
  ViewInsert(const ViewInsert&) = delete;
  ViewInsert& operator=(const ViewInsert&) = delete;
  bool row(const std::vector<BindValue>& values) {
    if (!s_) return false;
    // The statement is reused for each row. A reset keeps old bindings, so a row has to pass a
    // value for every column; a shorter one would repeat values of the row before.
    sqlite3_reset(s_);
    for (size_t i = 0; i < values.size(); ++i) {
      int k = static_cast<int>(i + 1);
      const BindValue& v = values[i];
      // Integer and Text are the kinds handled; other kinds are stored as NULL.
      if (v.kind == BindValue::Integer) sqlite3_bind_int64(s_, k, v.integer);
      else if (v.kind == BindValue::Text) sqlite3_bind_text(s_, k, v.text.data(), static_cast<int>(v.text.size()), SQLITE_TRANSIENT);
      else sqlite3_bind_null(s_, k);
    }
    return sqlite3_step(s_) == SQLITE_DONE;
  }

 private:
  sqlite3_stmt* s_ = nullptr;
};

BindValue textValue(std::string s) {
  BindValue v;
  v.kind = BindValue::Text;
  v.text = std::move(s);
  return v;
}

BindValue intValue(int64_t i) {
  BindValue v;
  v.kind = BindValue::Integer;
  v.integer = i;
  return v;
}

// The name is bound without a copy, which is sound because it outlives the statement finalized
// below.
bool tableExistsIn(sqlite3* db, const char* name) {
  sqlite3_stmt* s = nullptr;
  bool found = sqlite3_prepare_v2(db, "SELECT 1 FROM sqlite_schema WHERE type = 'table' AND name = ?1", -1, &s,
                                  nullptr) == SQLITE_OK &&
               sqlite3_bind_text(s, 1, name, -1, SQLITE_STATIC) == SQLITE_OK && sqlite3_step(s) == SQLITE_ROW;
  sqlite3_finalize(s);
  return found;
}

const char* modeWord(ParameterMode m) {
  switch (m) {
    case ParameterMode::Out: return "OUT";
    case ParameterMode::InOut: return "INOUT";
    default: return "IN";
  }
}

// An empty column means the grant covers the whole table.
struct Grant {
  std::string library, table, column, grantor, grantee, privilege, grantable;
};

// Lists the implied owner grants first, five for each user table or view, so two tables give ten.
// Rows stored in the privileges table follow; without that table the owner grants are the whole
// answer.
std::vector<Grant> grantsOf(sqlite3* db, const CatalogViewSource& source, const std::vector<CatalogObject>& objects) {
  std::vector<Grant> out;
  // Every table and view of a user library grants these to its owner.
  static const char* const owned[] = {"DELETE", "INSERT", "REFERENCES", "SELECT", "UPDATE"};
  for (const CatalogObject& o : objects)
    if (!isSystemLibrary(o.library) && o.type != 'A')
      for (const char* p : owned) out.push_back({o.library, o.name, "", source.owner, source.owner, p, "YES"});
  if (!tableExistsIn(db, kPrivilegesTable)) return out;
  sqlite3_stmt* s = nullptr;
  if (sqlite3_prepare_v2(db, "SELECT SCHEMA, NAME, COLUMN_NAME, GRANTOR, GRANTEE, PRIVILEGE, GRANTABLE FROM "
                             "\"QSYS.PRIVILEGES\"", -1, &s, nullptr) == SQLITE_OK)
    while (sqlite3_step(s) == SQLITE_ROW) {
      // A NULL becomes an empty string, which in the column field makes it a table grant.
      auto text = [&](int i) {
        const unsigned char* t = sqlite3_column_text(s, i);
        return t ? std::string(reinterpret_cast<const char*>(t)) : std::string();
      };
      out.push_back({text(0), text(1), text(2), text(3), text(4), text(5), text(6)});
    }
  sqlite3_finalize(s);
  return out;
}

// A name that is not in the list yields the first table, so callers have to pass names exactly as
// viewTables spells them.
const ViewTable& viewTable(const char* sqliteName) {
  for (const ViewTable& t : viewTables())
    if (std::string(t.sqliteName) == sqliteName) return t;
  return viewTables().front();
}

}  // namespace

// Temp tables belong to the connection and are not written to the file. A second call on the same
// connection does no harm, because existing tables are kept.
bool createCatalogViews(sqlite3* db, std::string& error) {
  for (const ViewTable& t : viewTables()) {
    std::string sql = "CREATE TEMP TABLE IF NOT EXISTS " + quoteIdentifier(t.sqliteName) + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const ViewColumn& c = t.columns[i];
      bool text = std::string(c.type).find("CCSID") != std::string::npos;
      // The type is quoted as a whole because SQLite's grammar would not accept CCSID 37 after the
      // parentheses. SQLite still takes the column's affinity from the text: CHAR in it gives
      // text, INT gives integer. With RTRIM, comparisons ignore trailing spaces, so 'APP  ' equals
      // 'APP'.
      sql += (i ? ", " : "") + quoteIdentifier(c.name) + " " + quoteIdentifier(c.type) +
             (c.notNull ? " NOT NULL" : "") + (text ? " COLLATE RTRIM" : "");
    }
    if (!execSql(db, sql + ")", error)) return false;
  }
  return true;
}

// Expects the tables from createCatalogViews. They are emptied first, so the result does not
// depend on earlier contents. There is no transaction here, so a failure can leave the views
// partly filled. After the first failed insert, the ok && tests skip the inserts that follow.
bool fillCatalogViews(sqlite3* db, const CatalogViewSource& source, std::string& error) {
  for (const ViewTable& t : viewTables())
    if (!execSql(db, "DELETE FROM temp." + quoteIdentifier(t.sqliteName), error)) return false;
  bool ok = true;
  {
    ViewInsert catalogs(db, viewTable("QSYS2.SYSCATALOGS"));
    ok = catalogs.row({textValue(source.rdbName), textValue("Relational database " + source.rdbName),
                       textValue("LOCAL"), textValue("AVAILABLE")});
  }
  CatalogReader reader(db, source.configured);
  // Read once and used for both the table list and the privileges, so the two agree.
  std::vector<CatalogObject> objects = reader.objects();
  {
    ViewInsert tables(db, viewTable("QSYS2.SYSTABLES"));
    for (const CatalogObject& o : objects)
      ok = ok && tables.row({textValue(o.library), textValue(o.name), textValue(std::string(1, o.type)),
                             textValue(""), textValue("")});
  }
  // Without a registry the procedure and parameter views simply stay empty.
  if (source.registry) {
    ViewInsert procs(db, viewTable("QSYS2.SYSPROCS"));
    ViewInsert parms(db, viewTable("QSYS2.SYSPARMS"));
    TypeContext ctx;
    for (const auto& [key, p] : source.registry->all()) {
      int64_t counts[3] = {0, 0, 0};
      // Uses the numeric value of the mode as the index. The values must be 0, 1 and 2 in the
      // order of the columns IN_PARMS, OUT_PARMS and INOUT_PARMS.
      for (const ProcedureParameter& q : p.parameters) ++counts[static_cast<int>(q.mode)];
      ok = ok && procs.row({textValue(p.library), textValue(p.name), intValue(counts[0]), intValue(counts[1]),
                            intValue(counts[2]), intValue(p.resultSets),
                            p.hasRemarks ? textValue(p.remarks) : BindValue{}});
      for (size_t i = 0; i < p.parameters.size(); ++i) {
        const ProcedureParameter& q = p.parameters[i];
        HostField f;
        readKnownType(q.type, ctx, f);
        ParameterDescription d = describeParameter(f);
        ok = ok && parms.row({textValue(p.library), textValue(p.name), textValue(q.name), textValue(modeWord(q.mode)),
                              d.ccsid, textValue(d.dataType), d.precision, d.maxLength, d.octetLength, d.scale,
                              d.radix, textValue(q.nullable ? "YES" : "NO"), BindValue{},
                              intValue(static_cast<int64_t>(i + 1))});
      }
    }
  }
  {
    // Table privileges, and per column the table's INSERT, REFERENCES,
    // SELECT and UPDATE with the column's own grants.
    ViewInsert tablePrivileges(db, viewTable("SYSORV.SQLTBLPRIV"));
    ViewInsert columnPrivileges(db, viewTable("SYSORV.SQLCOLPRIV"));
    std::vector<Grant> grants = grantsOf(db, source, objects);
    // Holds pointers into grants, so that vector must not change while the map is in use.
    std::map<std::pair<std::string, std::string>, std::vector<const Grant*>> byTable;
    for (const Grant& g : grants) {
      byTable[{g.library, g.table}].push_back(&g);
      // A grant on a single column appears in the column view alone.
      if (g.column.empty())
        ok = ok && tablePrivileges.row({textValue(source.rdbName), textValue(g.library), textValue(g.table),
                                        textValue(g.grantor), textValue(g.grantee), textValue(g.privilege),
                                        textValue(g.grantable)});
    }
    for (const CatalogObject& o : objects) {
      auto found = byTable.find({o.library, o.name});
      if (found == byTable.end() || isSystemLibrary(o.library) || o.type == 'A') continue;
      std::vector<ColumnInfo> cols;
      reader.columns(o, cols);
      for (const ColumnInfo& c : cols)
        for (const Grant* grant : found->second) {
          const Grant& g = *grant;
          // A table grant of these four counts for each column, while DELETE has no meaning for a
          // column and is left out. The owner's five grants on a table of three columns thus give
          // 4 * 3 = 12 rows.
          bool tableLevel = g.column.empty() && (g.privilege == "INSERT" || g.privilege == "REFERENCES" ||
                                                 g.privilege == "SELECT" || g.privilege == "UPDATE");
          if (!tableLevel && g.column != c.name) continue;
          ok = ok && columnPrivileges.row({textValue(source.rdbName), textValue(o.library), textValue(o.name),
                                           textValue(c.name), textValue(g.grantor), textValue(g.grantee),
                                           textValue(g.privilege), textValue(g.grantable)});
        }
    }
  }
  if (!ok) error = sqlite3_errmsg(db);
  return ok;
}

// One switch picks the type name, a second the sizes. Members that do not apply to a type stay
// Null and become NULL in SYSPARMS; DATE, for example, gets nothing but its name.
ParameterDescription describeParameter(const HostField& f) {
  ParameterDescription d;
  auto i = [](int64_t v) { return intValue(v); };
  uint16_t type = lobTypeOf(f.type);
  bool graphic = type == kTypeGraphic || type == kTypeVargraphic || type == kTypeLongVargraphic || type == kTypeDbclob;
  switch (type) {
    case kTypeChar: d.dataType = "CHARACTER"; break;
    case kTypeVarchar: case kTypeLongVarchar: d.dataType = "CHARACTER VARYING"; break;
    case kTypeGraphic: d.dataType = "GRAPHIC"; break;
    case kTypeVargraphic: case kTypeLongVargraphic: d.dataType = "GRAPHIC VARYING"; break;
    case kTypeClob: d.dataType = "CHARACTER LARGE OBJECT"; break;
    case kTypeDbclob: d.dataType = "DOUBLE-BYTE CHARACTER LARGE OBJECT"; break;
    case kTypeBlob: d.dataType = "BINARY LARGE OBJECT"; break;
    case kTypeBinary: d.dataType = "BINARY"; break;
    case kTypeVarbinary: d.dataType = "BINARY VARYING"; break;
    case kTypeNumeric: d.dataType = "NUMERIC"; break;
    case kTypeDecimal: d.dataType = "DECIMAL"; break;
    case kTypeSmallint: d.dataType = "SMALLINT"; break;
    case kTypeInteger: d.dataType = "INTEGER"; break;
    case kTypeBigint: d.dataType = "BIGINT"; break;
    // Never FLOAT: the two roads read its precision differently.
    case kTypeFloat: d.dataType = f.length == 4 ? "REAL" : "DOUBLE PRECISION"; break;
    case kTypeDecfloat: d.dataType = "DECFLOAT"; break;
    case kTypeDate: d.dataType = "DATE"; break;
    case kTypeTime: d.dataType = "TIME"; break;
    case kTypeTimestamp: d.dataType = "TIMESTAMP"; break;
    case kTypeRowid: d.dataType = "ROWID"; break;
    case kTypeXml: d.dataType = "XML"; break;
    case kTypeDatalink: d.dataType = "DATALINK"; break;
    default: d.dataType = "UNKNOWN"; break;
  }
  switch (type) {
    case kTypeChar: case kTypeVarchar: case kTypeLongVarchar: case kTypeGraphic: case kTypeVargraphic:
    case kTypeLongVargraphic: case kTypeClob: case kTypeDbclob: case kTypeBlob: case kTypeBinary: case kTypeVarbinary:
    case kTypeRowid: case kTypeXml: case kTypeDatalink:
      d.ccsid = i(f.ccsid);
      d.maxLength = i(f.maxLength);
      // Graphic lengths count characters of two bytes: GRAPHIC(10) has maximum length 10 and octet
      // length 20. The product is formed in 64 bits, so doubling a large LOB length cannot wrap.
      d.octetLength = i(int64_t{f.maxLength} * (graphic ? 2 : 1));
      break;
    case kTypeNumeric: case kTypeDecimal:
      d.precision = i(f.precision), d.scale = i(f.scale), d.radix = i(10);
      break;
    case kTypeSmallint: d.precision = i(5), d.scale = i(0), d.radix = i(10); break;
    case kTypeInteger: d.precision = i(10), d.scale = i(0), d.radix = i(10); break;
    case kTypeBigint: d.precision = i(19), d.scale = i(0), d.radix = i(10); break;
    // Precision in binary digits, hence radix 2; procedureColumn gives decimal digits for the same
    // types.
    case kTypeFloat: d.precision = i(f.length == 4 ? 24 : 53), d.radix = i(2); break;
    case kTypeDecfloat: d.precision = i(f.precision), d.radix = i(10); break;
    // The number of fractional digits is kept in precision by the field and reported as scale.
    case kTypeTimestamp: d.scale = i(f.precision); break;
    default: break;
  }
  return d;
}

// Describes a field in a second form, with numeric type codes and buffer sizes. It is not derived
// from describeParameter, and the two differ in places, such as BIGINT with 20 here and 19 there,
// so a change to one should be checked against the other.
ProcedureColumn procedureColumn(const HostField& f) {
  ProcedureColumn c;
  auto i = [](int64_t v) { return intValue(v); };
  uint16_t type = lobTypeOf(f.type);
  bool bits = f.ccsid == kCcsidBinary;
  // Has to run after the case has set its ordinary code, since it overwrites that code for CCSID
  // 13488 and 1200. GRAPHIC(10) CCSID 1200 ends with code -8, the name GRAPHIC() CCSID 1200, size
  // 10 and buffer 20; with another CCSID it keeps code 1 and the plain name.
  auto graphicName = [&](const char* base, int16_t wide) {
    if (f.ccsid == 13488 || f.ccsid == 1200) {
      c.dataType = c.sqlDataType = wide;
      c.typeName = std::string(base) + "() CCSID " + std::to_string(f.ccsid);
    } else {
      c.typeName = base;
    }
  };
  auto characters = [&](int64_t n, int64_t bytesPerCharacter) {
    c.columnSize = i(n);
    c.bufferLength = c.octetLength = i(n * bytesPerCharacter);
  };
  switch (type) {
    case kTypeChar:
      c.dataType = c.sqlDataType = bits ? -2 : 1;
      c.typeName = bits ? "CHAR() FOR BIT DATA" : "CHAR";
      characters(f.maxLength, 1);
      break;
    case kTypeVarchar: case kTypeLongVarchar:
      c.dataType = c.sqlDataType = bits ? -3 : 12;
      c.typeName = bits ? "VARCHAR() FOR BIT DATA" : "VARCHAR";
      characters(f.maxLength, 1);
      break;
    case kTypeGraphic: c.dataType = c.sqlDataType = 1; graphicName("GRAPHIC", -8); characters(f.maxLength, 2); break;
    case kTypeVargraphic: case kTypeLongVargraphic:
      c.dataType = c.sqlDataType = 12;
      graphicName("VARGRAPHIC", -9);
      characters(f.maxLength, 2);
      break;
    case kTypeDbclob: c.dataType = c.sqlDataType = -1; graphicName("DBCLOB", -10); characters(f.maxLength, 2); break;
    case kTypeClob: c.dataType = c.sqlDataType = -1; c.typeName = "CLOB"; characters(f.maxLength, 1); break;
    case kTypeBlob: c.dataType = c.sqlDataType = -4; c.typeName = "BLOB"; characters(f.maxLength, 1); break;
    case kTypeBinary: c.dataType = c.sqlDataType = -2; c.typeName = "BINARY"; characters(f.maxLength, 1); break;
    case kTypeVarbinary: c.dataType = c.sqlDataType = -3; c.typeName = "VARBINARY"; characters(f.maxLength, 1); break;
    case kTypeRowid: c.dataType = c.sqlDataType = -3; c.typeName = "ROWID"; characters(f.maxLength, 1); break;
    case kTypeDatalink: c.dataType = c.sqlDataType = 12; c.typeName = "DATALINK"; characters(f.maxLength, 1); break;
    case kTypeNumeric: case kTypeDecimal:
      c.dataType = c.sqlDataType = type == kTypeNumeric ? 2 : 3;
      c.typeName = type == kTypeNumeric ? "NUMERIC" : "DECIMAL";
      c.columnSize = i(f.precision);
      // Two more than the digits, room for a sign and a decimal point: DECIMAL(9,2) gives 11.
      c.bufferLength = i(f.precision + 2);
      c.decimalDigits = i(f.scale);
      c.radix = i(10);
      break;
    case kTypeSmallint: case kTypeInteger: case kTypeBigint: {
      int64_t size = type == kTypeSmallint ? 5 : type == kTypeInteger ? 10 : 20;
      c.dataType = c.sqlDataType = type == kTypeSmallint ? 5 : type == kTypeInteger ? 4 : -5;
      c.typeName = type == kTypeSmallint ? "SMALLINT" : type == kTypeInteger ? "INTEGER" : "BIGINT";
      c.columnSize = i(size);
      c.bufferLength = i(f.length);
      c.decimalDigits = i(0);
      c.radix = i(10);
      break;
    }
    case kTypeFloat:
      c.dataType = c.sqlDataType = f.length == 4 ? 7 : 8;
      c.typeName = f.length == 4 ? "REAL" : "DOUBLE";
      // Decimal digits, to agree with the radix of 10 set below.
      c.columnSize = i(f.length == 4 ? 7 : 15);
      c.bufferLength = i(f.length);
      c.radix = i(10);
      break;
    case kTypeDecfloat:  // described as VARCHAR of its digits
      c.dataType = c.sqlDataType = 12;
      c.typeName = "DECFLOAT";
      c.columnSize = i(f.precision);
      c.bufferLength = c.octetLength = i(f.precision == 16 ? 8 : 16);
      c.radix = i(10);
      break;
    case kTypeDate: case kTypeTime: case kTypeTimestamp:
      // The three types share sqlDataType 9 and are told apart by datetimeSub. TIME gets 92, 9 and
      // 2, with size 8 for its hh:mm:ss text. TIMESTAMP gets size 26 and 6 digits whatever
      // precision the field has.
      c.dataType = type == kTypeDate ? 91 : type == kTypeTime ? 92 : 93;
      c.sqlDataType = 9;
      c.typeName = type == kTypeDate ? "DATE" : type == kTypeTime ? "TIME" : "TIMESTAMP";
      c.columnSize = i(type == kTypeDate ? 10 : type == kTypeTime ? 8 : 26);
      c.bufferLength = i(type == kTypeTimestamp ? 16 : 6);
      c.datetimeSub = i(type == kTypeDate ? 1 : type == kTypeTime ? 2 : 3);
      if (type == kTypeTimestamp) c.decimalDigits = i(6);
      break;
    default:  // XML and the like: the type is left open
      c.dataType = c.sqlDataType = type == kTypeXml ? -370 : 0;
      c.typeName = type == kTypeXml ? "XML" : "UNKNOWN";
      c.columnSize = i(f.maxLength);
      c.bufferLength = i(f.maxLength);
      break;
  }
  return c;
}

// Parses by position: k is the index of the next unread token, and the lambdas look at a token
// without moving k. On failure it returns false with the offending token, or the end marker, and g
// may be partly filled.
bool parseGrant(std::string_view text, bool systemNaming, GrantStatement& g, std::string& token) {
  g = GrantStatement{};
  std::vector<SqlToken> all = tokenizeSql(text);
  // Spaces and comments are removed first, so neighbouring indexes are neighbouring words of the
  // statement.
  std::vector<SqlToken> t;
  for (SqlToken& tok : all)
    if (tok.kind != SqlToken::Space && tok.kind != SqlToken::Comment) t.push_back(std::move(tok));
  while (!t.empty() && t.back().kind == SqlToken::Punct && t.back().text == ";") t.pop_back();
  // Gives an empty string past the end or for a token that is not a word, so callers can compare
  // keywords ahead without checking the length. Letters are folded to uppercase.
  auto word = [&](size_t k) {
    std::string w = k < t.size() && t[k].kind == SqlToken::Word ? t[k].text : std::string();
    for (char& c : w)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
    return w;
  };
  // Ordinary names are folded to uppercase, quoted ones keep their case. The outer quotes are
  // dropped and a doubled quote inside becomes one, so "a""b" is read as a"b.
  auto name = [&](size_t k, std::string& out) {
    if (k >= t.size()) return false;
    if (t[k].kind == SqlToken::Word) {
      out = word(k);
      return true;
    }
    if (t[k].kind != SqlToken::QuotedName) return false;
    out.clear();
    for (size_t i = 1; i + 1 < t[k].text.size(); ++i) {
      out += t[k].text[i];
      if (t[k].text[i] == '"' && t[k].text[i + 1] == '"') ++i;
    }
    return true;
  };
  auto punct = [&](size_t k, const char* p) { return k < t.size() && t[k].kind == SqlToken::Punct && t[k].text == p; };
  auto bad = [&](size_t k) {
    token = k < t.size() ? t[k].text : "<END-OF-STATEMENT>";
    return false;
  };
  g.revoke = word(0) == "REVOKE";
  if (word(0) != "GRANT" && !g.revoke) return bad(0);
  static const std::set<std::string> known = {"DELETE", "INSERT", "REFERENCES", "SELECT", "UPDATE", "ALTER", "INDEX"};
  size_t k = 1;
  if (word(k) == "ALL") {
    ++k;
    if (word(k) == "PRIVILEGES") ++k;
    // ALL stands for these five; ALTER and INDEX are accepted by name but not included. A column
    // list is not possible after ALL.
    for (const char* p : {"DELETE", "INSERT", "REFERENCES", "SELECT", "UPDATE"}) g.privileges.push_back({p, {}});
  } else {
    for (;;) {
      std::string p = word(k);
      if (!known.count(p)) return bad(k);
      GrantStatement::Privilege priv{p, {}};
      ++k;
      // A column list belongs to UPDATE and REFERENCES alone. After SELECT the parenthesis is left
      // unread and is reported by the test for ON.
      if ((p == "UPDATE" || p == "REFERENCES") && punct(k, "(")) {
        // At the top of the loop k is at a column name; the loop's own increment steps over the
        // comma. The increment after the loop passes the closing parenthesis.
        for (++k;; ++k) {
          std::string column;
          if (!name(k, column)) return bad(k);
          priv.columns.push_back(column);
          ++k;
          if (punct(k, ")")) break;
          if (!punct(k, ",")) return bad(k);
        }
        ++k;
      }
      g.privileges.push_back(std::move(priv));
      if (!punct(k, ",")) break;
      ++k;
    }
  }
  if (word(k) != "ON") return bad(k);
  ++k;
  if (word(k) == "TABLE") ++k;
  std::string first;
  if (!name(k, first)) return bad(k);
  ++k;
  // The slash separates library and table in system naming only, while the dot works in both. In
  // GRANT SELECT ON LIB.T TO BOB, LIB is token 3, the dot 4 and T 5, so k moves from 4 to 6, at
  // TO. Without a qualifier g.library stays empty.
  if (punct(k, ".") || (systemNaming && punct(k, "/"))) {
    g.library = first;
    if (!name(k + 1, g.table)) return bad(k + 1);
    k += 2;
  } else {
    g.table = first;
  }
  if (word(k) != (g.revoke ? "FROM" : "TO")) return bad(k);
  for (++k;; ++k) {
    std::string grantee;
    if (!name(k, grantee)) return bad(k);
    g.grantees.push_back(grantee);
    ++k;
    if (!punct(k, ",")) break;
  }
  // The clause is read for GRANT alone; after REVOKE its words are left over and rejected below.
  if (!g.revoke && word(k) == "WITH" && word(k + 1) == "GRANT" && word(k + 2) == "OPTION") {
    g.grantOption = true;
    k += 3;
  }
  // Anything left unread is an error, so a statement with extra text is not half accepted.
  if (k != t.size()) return bad(k);
  return true;
}

// --- type names and sizes -----------------------------------------------------------

std::string catalogTypeName(const HostField& in) {
  // These names differ from those of describeParameter: VARG and VARBIN are short forms, and FLOAT
  // covers both lengths of floating point.
  switch (lobTypeOf(in.type)) {
    case kTypeChar: return "CHAR";
    case kTypeVarchar: case kTypeLongVarchar: return "VARCHAR";
    case kTypeGraphic: return "GRAPHIC";
    case kTypeVargraphic: case kTypeLongVargraphic: return "VARG";
    case kTypeBinary: return "BINARY";
    case kTypeVarbinary: return "VARBIN";
    case kTypeClob: return "CLOB";
    case kTypeDbclob: return "DBCLOB";
    case kTypeBlob: return "BLOB";
    case kTypeNumeric: return "NUMERIC";
    case kTypeDecimal: return "DECIMAL";
    case kTypeBigint: return "BIGINT";
    case kTypeInteger: return "INTEGER";
    case kTypeSmallint: return "SMALLINT";
    case kTypeFloat: return "FLOAT";
    case kTypeDate: return "DATE";
    case kTypeTime: return "TIME";
    case kTypeTimestamp: return "TIMESTAMP";
    case kTypeDecfloat: return "DECFLOAT";
    case kTypeXml: return "XML";
    case kTypeRowid: return "ROWID";
    case kTypeDatalink: return "DATALINK";
    default: return "UNKNOWN";
  }
}

namespace {

// Bytes of the value without its length prefix.
int32_t dataLength(const HostField& f) {
  // f.length includes a prefix of two bytes for varying fields and four for LOBs: a VARCHAR(50)
  // field has length 52 and gives 50.
  switch (f.form()) {
    case FieldForm::Varying: case FieldForm::VaryingGraphic: return static_cast<int32_t>(f.length - 2);
    case FieldForm::Lob: case FieldForm::LobGraphic: return static_cast<int32_t>(f.length - 4);
    default: return static_cast<int32_t>(f.length);
  }
}

// Names the types whose size is maxLength. For the binary types a character is one byte; XML is
// not listed and is handled by the callers.
bool sizedInCharacters(uint16_t type) {
  switch (type) {
    case kTypeChar: case kTypeVarchar: case kTypeLongVarchar: case kTypeGraphic: case kTypeVargraphic:
    case kTypeLongVargraphic: case kTypeBinary: case kTypeVarbinary: case kTypeClob: case kTypeDbclob:
    case kTypeBlob:
      return true;
    default: return false;
  }
}

}  // namespace

// Gives characters for strings, digits for decimal types, binary digits for FLOAT and otherwise
// the bytes of the value, so INTEGER yields 4.
int32_t catalogPrecision(const HostField& f) {
  uint16_t type = lobTypeOf(f.type);
  if (sizedInCharacters(type)) return static_cast<int32_t>(f.maxLength);
  switch (type) {
    case kTypeDecimal: case kTypeNumeric: case kTypeDecfloat: return f.precision;
    case kTypeFloat: return f.length == 4 ? 24 : 53;
    case kTypeXml: return static_cast<int32_t>(f.maxLength);
    default: return dataLength(f);
  }
}

// Differs from catalogPrecision for FLOAT and DECFLOAT, which give their byte length here: a
// double yields 8 where the precision is 53.
int32_t catalogLength(const HostField& f) {
  uint16_t type = lobTypeOf(f.type);
  if (sizedInCharacters(type)) return static_cast<int32_t>(f.maxLength);
  switch (type) {
    case kTypeDecimal: case kTypeNumeric: return f.precision;
    case kTypeXml: return static_cast<int32_t>(f.maxLength);
    default: return dataLength(f);
  }
}

// Counts bytes, so graphic types double their length: GRAPHIC(10) yields 20 here and 10 from
// catalogLength. Decimal types give the bytes of the stored field, not their digits.
int32_t catalogBufferLength(const HostField& f) {
  uint16_t type = lobTypeOf(f.type);
  switch (type) {
    case kTypeGraphic: case kTypeVargraphic: case kTypeLongVargraphic: case kTypeDbclob:
      return static_cast<int32_t>(2 * f.maxLength);
    case kTypeChar: case kTypeVarchar: case kTypeLongVarchar: case kTypeBinary: case kTypeVarbinary:
    case kTypeClob: case kTypeBlob: case kTypeXml:
      return static_cast<int32_t>(f.maxLength);
    default: return dataLength(f);
  }
}

// Zero means that the type has no radix; FLOAT gives 2 to match the binary digits of
// catalogPrecision.
int32_t catalogRadix(const HostField& f) {
  switch (f.type) {
    case kTypeDecimal: case kTypeNumeric: case kTypeBigint: case kTypeInteger: case kTypeSmallint:
    case kTypeDecfloat:
      return 10;
    case kTypeFloat: return 2;
    default: return 0;
  }
}

int32_t catalogScale(const HostField& f) {
  switch (f.type) {
    case kTypeDecimal: case kTypeNumeric: return f.scale;
    case kTypeTimestamp: return f.precision;
    default: return 0;
  }
}

// --- replies ---------------------------------------------------------------------------

namespace {

CellValue cellOf(const BindValue& v) {
  switch (v.kind) {
    case BindValue::Integer: return CellValue::ofInteger(v.integer);
    case BindValue::Real: return CellValue::ofReal(v.real);
    case BindValue::Text: return CellValue::ofText(v.text);
    case BindValue::Blob: return CellValue::ofBlob(reinterpret_cast<const uint8_t*>(v.text.data()), v.text.size());
    default: return CellValue::null();
  }
}

}  // namespace

int32_t CatalogResult::addRow(const std::vector<BindValue>& values, const DateTimeFormats& formats) {
  // The block is started by the first row, when the record length and the need for indicators are
  // taken from the fields. The fields must be complete by then, since a later change would no
  // longer fit the block.
  if (!started_) {
    bool nullable = false;
    uint32_t record = 0;
    for (const HostField& f : fields_) {
      nullable = nullable || f.nullable;
      record += f.length;
    }
    block_.start(static_cast<uint16_t>(fields_.size()), record, nullable ? 2 : 0);
    started_ = true;
  }
  int16_t* ind;
  uint8_t* row = block_.row(ind);
  size_t offset = 0;
  for (size_t j = 0; j < fields_.size(); ++j) {
    const HostField& f = fields_[j];
    BindValue none;
    // Values missing at the end of a short row are sent as null.
    const BindValue& v = j < values.size() ? values[j] : none;
    if (v.kind == BindValue::Null) {
      ind[j] = -1;
    } else if (int32_t rc = encodeCell(f, cellOf(v), formats, row + offset)) {
      // Leaves before commit, so the row that failed is not committed to the block.
      return rc;
    }
    // Advances by the full field length even after a null, as places in a row are fixed: an
    // INTEGER followed by a VARCHAR(10) puts the latter at 4 and the next field at 4 + 12 = 16.
    offset += f.length;
  }
  block_.commit();
  return 0;
}

Bytes CatalogResult::format(const FormatContext& ctx) const { return buildFormat(kCpDataFormat, fields_, ctx); }

Bytes CatalogResult::resultData() const {
  BlockWriter empty;
  const BlockWriter* b = &block_;
  // Without rows, a local empty block with the same field count and record length is written, so
  // the client still gets well-formed result data. The member block stays untouched, as this
  // method is const.
  if (!started_) {
    bool nullable = false;
    uint32_t record = 0;
    for (const HostField& f : fields_) {
      nullable = nullable || f.nullable;
      record += f.length;
    }
    empty.start(static_cast<uint16_t>(fields_.size()), record, nullable ? 2 : 0);
    b = &empty;
  }
  Bytes out(b->itemSize());
  b->write(out.data());
  return out;
}

// Fixed length: the bytes in the row equal the declared size, with no prefix.
HostField catalogChar(const char* name, uint32_t n, uint16_t ccsid) {
  HostField f;
  f.type = kTypeChar;
  f.nullable = false;
  f.maxLength = f.length = n;
  f.ccsid = ccsid;
  f.name = name;
  return f;
}

HostField catalogVarchar(const char* name, uint32_t n, uint16_t ccsid, bool nullable) {
  HostField f;
  f.type = kTypeVarchar;
  f.nullable = nullable;
  f.maxLength = n;
  // Two bytes more than the declared size for the length prefix, which dataLength takes off again.
  f.length = n + 2;
  f.ccsid = ccsid;
  f.name = name;
  return f;
}

// maxLength is not set, because the catalog size functions use f.length for integers.
HostField catalogInteger(const char* name) {
  HostField f;
  f.type = kTypeInteger;
  f.nullable = false;
  f.length = 4;
  f.name = name;
  return f;
}

HostField catalogSmallint(const char* name) {
  HostField f;
  f.type = kTypeSmallint;
  f.nullable = false;
  f.length = 2;
  f.name = name;
  return f;
}

}  // namespace hostsim

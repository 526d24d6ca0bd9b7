#include "hostsim/hscatalog.h"

#include <algorithm>
#include <map>

#include "hostsim/hsdatabase.h"

namespace hostsim {

bool isSystemLibrary(std::string_view library) {
  for (const char* s : kSystemLibraries)
    if (library == s) return true;
  return false;
}

std::string sqliteTableName(const std::string& library, const std::string& table, const std::string& configured) {
  // A table of the configured library whose own name holds a dot keeps the
  // library in its SQLite name, so that splitting finds it again.
  if (library == configured && table.find('.') == std::string::npos) return table;
  return library + "." + table;
}

void splitTableName(const std::string& sqliteName, const std::string& configured, std::string& library,
                    std::string& table) {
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
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

bool isOrdinaryIdentifier(std::string_view name) {
  if (name.empty() || (name[0] >= '0' && name[0] <= '9')) return false;
  for (char c : name)
    if (!((c >= 'A' && c <= 'Z') || (c >= '0' && c <= '9') || c == '_' || c == '$' || c == '#' || c == '@'))
      return false;
  return true;
}

// --- LIKE ---------------------------------------------------------------------------

namespace {

std::vector<uint32_t> codePoints(std::string_view s) {
  std::vector<uint32_t> out;
  for (size_t i = 0; i < s.size();) {
    auto c = static_cast<unsigned char>(s[i]);
    size_t n = c >= 0xF0 ? 4 : c >= 0xE0 ? 3 : c >= 0xC0 ? 2 : 1;
    if (i + n > s.size()) n = 1;
    uint32_t cp = n == 1 ? c : c & (0xFF >> (n + 1));
    for (size_t k = 1; k < n; ++k) cp = cp << 6 | (static_cast<unsigned char>(s[i + k]) & 0x3F);
    out.push_back(cp);
    i += n;
  }
  return out;
}

}  // namespace

bool likeMatch(std::string_view pattern, std::string_view text, uint32_t escape) {
  enum Kind { Literal, One, Any };
  struct Piece {
    Kind kind;
    uint32_t cp;
  };
  std::vector<Piece> p;
  std::vector<uint32_t> raw = codePoints(pattern);
  for (size_t i = 0; i < raw.size(); ++i) {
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
  return pi == p.size();
}

// --- the catalog of the served file -------------------------------------------------

namespace {

class Query {
 public:
  Query(sqlite3* db, const char* sql) {
    if (sqlite3_prepare_v2(db, sql, -1, &s_, nullptr) != SQLITE_OK) s_ = nullptr;
  }
  ~Query() { sqlite3_finalize(s_); }
  Query(const Query&) = delete;
  Query& operator=(const Query&) = delete;
  bool ok() const { return s_ != nullptr; }
  Query& bind(int i, const std::string& v) {
    if (s_) sqlite3_bind_text(s_, i, v.data(), static_cast<int>(v.size()), SQLITE_TRANSIENT);
    return *this;
  }
  bool row() { return s_ && sqlite3_step(s_) == SQLITE_ROW; }
  std::string text(int i) const {
    const unsigned char* t = sqlite3_column_text(s_, i);
    return t ? std::string(reinterpret_cast<const char*>(t), static_cast<size_t>(sqlite3_column_bytes(s_, i))) : "";
  }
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

std::set<std::string> CatalogReader::libraries() {
  std::set<std::string> out{configured_};
  for (const char* s : kSystemLibraries) out.insert(s);
  if (tableExists(db_, kSchemasTable)) {
    Query q(db_, "SELECT NAME FROM \"QSYS.SCHEMAS\"");
    while (q.row()) out.insert(q.text(0));
  }
  Query q(db_, "SELECT name FROM sqlite_schema WHERE type IN ('table', 'view') AND instr(name, '.') > 1");
  while (q.row()) {
    std::string library, table;
    splitTableName(q.text(0), configured_, library, table);
    out.insert(library);
  }
  return out;
}

std::vector<std::string> CatalogReader::userLibraries() {
  std::vector<std::string> out{configured_};
  for (const std::string& l : libraries())
    if (l != configured_ && !isSystemLibrary(l)) out.push_back(l);
  return out;
}

std::vector<CatalogObject> CatalogReader::objects() {
  std::map<std::pair<std::string, std::string>, bool> aliases;
  if (tableExists(db_, kAliasesTable)) {
    Query q(db_, "SELECT SCHEMA, NAME FROM \"QSYS.ALIASES\"");
    while (q.row()) aliases[{q.text(0), q.text(1)}] = true;
  }
  std::vector<CatalogObject> out;
  Query q(db_, "SELECT type, name FROM sqlite_schema WHERE type IN ('table', 'view') AND substr(name, 1, 7) <> 'sqlite_'");
  while (q.row()) {
    CatalogObject o;
    o.sqliteName = q.text(1);
    splitTableName(o.sqliteName, configured_, o.library, o.name);
    if (o.library == "QSYS") continue;  // the simulator's own tables
    o.type = q.text(0) == "view" ? (aliases.count({o.library, o.name}) ? 'A' : 'V') : 'T';
    out.push_back(std::move(o));
  }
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
    Query x(db_, "SELECT name, \"desc\" FROM pragma_index_xinfo(?1) WHERE key = 1 ORDER BY seqno");
    x.bind(1, sqliteIndex);
    while (x.row()) cols.push_back({x.null(0) ? std::string() : x.text(0), x.integer(1) != 0});
    if (origin == "pk") {
      pk.columns = cols;
      continue;
    }
    IndexInfo ix;
    ix.columns = std::move(cols);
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
    if (fk.columns.empty()) {
      splitTableName(q.text(1), configured_, fk.pkLibrary, fk.pkTable);
      fk.updateRule = ruleOf(q.text(4));
      fk.deleteRule = ruleOf(q.text(5));
    }
    fk.columns.push_back({q.text(2), q.null(3) ? std::string() : q.text(3)});
  }
  // SQLite numbers the keys from the last declared; names count from the first.
  std::vector<ForeignKeyInfo> out;
  size_t n = byId.size();
  for (auto it = byId.rbegin(); it != byId.rend(); ++it) {
    ForeignKeyInfo fk = std::move(it->second);
    fk.name = o.name + "_FK" + std::to_string(n - static_cast<size_t>(it->first));
    // A reference without columns names the referenced table's key.
    bool implicit = false;
    for (const auto& c : fk.columns) implicit = implicit || c.second.empty();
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
    for (const IndexColumn& c : ix.columns) usable = usable && !c.name.empty() && (ix.primaryKey || notNull(c.name));
    if (!usable) continue;
    std::vector<std::string> names;
    for (const IndexColumn& c : ix.columns) names.push_back(c.name);
    return names;
  }
  return {};
}

int64_t CatalogReader::rowCount(const CatalogObject& o) {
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
    sqlite3_reset(s_);
    for (size_t i = 0; i < values.size(); ++i) {
      int k = static_cast<int>(i + 1);
      const BindValue& v = values[i];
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

const ViewTable& viewTable(const char* sqliteName) {
  for (const ViewTable& t : viewTables())
    if (std::string(t.sqliteName) == sqliteName) return t;
  return viewTables().front();
}

}  // namespace

bool createCatalogViews(sqlite3* db, std::string& error) {
  for (const ViewTable& t : viewTables()) {
    std::string sql = "CREATE TEMP TABLE IF NOT EXISTS " + quoteIdentifier(t.sqliteName) + " (";
    for (size_t i = 0; i < t.columns.size(); ++i) {
      const ViewColumn& c = t.columns[i];
      bool text = std::string(c.type).find("CCSID") != std::string::npos;
      sql += (i ? ", " : "") + quoteIdentifier(c.name) + " " + quoteIdentifier(c.type) +
             (c.notNull ? " NOT NULL" : "") + (text ? " COLLATE RTRIM" : "");
    }
    if (!execSql(db, sql + ")", error)) return false;
  }
  return true;
}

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
  {
    ViewInsert tables(db, viewTable("QSYS2.SYSTABLES"));
    for (const CatalogObject& o : reader.objects())
      ok = ok && tables.row({textValue(o.library), textValue(o.name), textValue(std::string(1, o.type)),
                             textValue(""), textValue("")});
  }
  if (!ok) error = sqlite3_errmsg(db);
  return ok;
}

// --- type names and sizes -----------------------------------------------------------

std::string catalogTypeName(const HostField& in) {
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
  switch (f.form()) {
    case FieldForm::Varying: case FieldForm::VaryingGraphic: return static_cast<int32_t>(f.length - 2);
    case FieldForm::Lob: case FieldForm::LobGraphic: return static_cast<int32_t>(f.length - 4);
    default: return static_cast<int32_t>(f.length);
  }
}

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

int32_t catalogLength(const HostField& f) {
  uint16_t type = lobTypeOf(f.type);
  if (sizedInCharacters(type)) return static_cast<int32_t>(f.maxLength);
  switch (type) {
    case kTypeDecimal: case kTypeNumeric: return f.precision;
    case kTypeXml: return static_cast<int32_t>(f.maxLength);
    default: return dataLength(f);
  }
}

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
    const BindValue& v = j < values.size() ? values[j] : none;
    if (v.kind == BindValue::Null) {
      ind[j] = -1;
    } else if (int32_t rc = encodeCell(f, cellOf(v), formats, row + offset)) {
      return rc;
    }
    offset += f.length;
  }
  block_.commit();
  return 0;
}

Bytes CatalogResult::format(const FormatContext& ctx) const { return buildFormat(kCpDataFormat, fields_, ctx); }

Bytes CatalogResult::resultData() const {
  BlockWriter empty;
  const BlockWriter* b = &block_;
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
  f.length = n + 2;
  f.ccsid = ccsid;
  f.name = name;
  return f;
}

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

// The dialect shim: the host's SQL as the driver sends it, turned into SQL
// that SQLite runs. It works on tokens, so quoted strings, quoted names and
// comments pass untouched; each rule is a small pass over the token list
// (later rules, such as catalog libraries, are further passes). Beside the
// text it tells what the statement is, what its parameter markers stand
// for and how its untyped result columns are typed.
#pragma once

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hstypes.h"

namespace hostsim {

struct SqlToken {
  enum Kind { Space, Comment, Word, QuotedName, String, HexString, Number, Marker, Punct } kind;
  std::string text;  // as it goes to SQLite (emptied when a rule drops it)
  size_t offset;     // byte offset in the source text
};
// Lossless: the tokens' texts joined give the source back.
std::vector<SqlToken> tokenizeSql(std::string_view sql);

struct ShimContext {
  std::string library = "QGPL";  // the library of unqualified names; its tables have plain SQLite names
  std::set<std::string> libraries;  // every library a qualifier may name ("L.T" in SQLite); empty: `library` alone
  std::string rdbName = "ZELHOST";
  std::string user;
  bool systemNaming = false;     // S/T besides S.T
};

enum class StatementKind {
  Query,         // SELECT, VALUES, WITH ... SELECT
  Insert,
  Update,
  Delete,
  Merge,
  Ddl,           // CREATE, ALTER, DROP, ...
  SetIsolation,  // SET TRANSACTION ISOLATION LEVEL: never reaches SQLite
  HostCommand,   // CALL QSYS.QCMDEXC(...): never reaches SQLite
  Call,
  Schema,        // CREATE SCHEMA / CREATE COLLECTION: never reaches SQLite
  Grant,         // GRANT, REVOKE: never reaches SQLite
  Connect,       // CONNECT, DISCONNECT, RELEASE, SET CONNECTION
  Commit,        // COMMIT [WORK] [HOLD]
  Rollback,
  Other,
};

// What a parameter marker stands for, by the first inference rule that
// applies.
struct MarkerTarget {
  enum Kind { None, InsertColumn, Column, Cast } kind = None;
  std::string table;      // InsertColumn: the table; Column: resolved later from `qualifier`
  std::string qualifier;  // Column: table name or alias, may be empty
  std::string column;     // the column's name; InsertColumn with an empty name: by `position`
  size_t position = 0;    // InsertColumn without a column list: the table's column index
  std::string castType;   // Cast
};

struct TableRef {
  std::string name;
  std::string alias;
};

// One top-level item of the outermost select list.
struct SelectItem {
  bool star = false;
  bool count = false;     // COUNT(...)
  std::string castType;   // CAST(... AS T) at the top of the item
};

struct ShimResult {
  int32_t sqlcode = 0;        // -104 a second statement, -204 a foreign qualifier
  std::string errorToken;     // SQLERRMC token of that error
  uint32_t errorPosition = 0; // 1-based character position in the source
  std::string text;           // for SQLite
  StatementKind kind = StatementKind::Other;
  bool forUpdate = false;
  bool readOnly = false;      // FOR READ ONLY, FOR FETCH ONLY
  bool blockedInsert = false; // n ROWS / ? ROWS
  bool searched = false;      // UPDATE or DELETE with a search condition, INSERT ... SELECT
  bool oneTable = false;      // a query over one table without joins or subqueries in FROM
  bool rowidAppended = false; // the query's last column is the rowid, for positioned statements
  std::string positionedCursor;  // WHERE CURRENT OF this cursor
  int positionedIndex = 0;    // the ?N of the rowid in the text
  int markers = 0;            // markers in the text given to SQLite
  std::vector<MarkerTarget> targets;  // one per marker
  std::vector<TableRef> tables;
  std::vector<SelectItem> selectItems;
  bool commitHold = false;    // COMMIT HOLD, ROLLBACK HOLD
  bool namesCatalog = false;  // names a table of QSYS2 or SYSORV (the catalog views)
  std::string schemaName;     // Schema: the library to make
  // CREATE ALIAS (run as a view over the target) and DROP ALIAS: SQLite names.
  std::string aliasName, aliasTarget;
  bool dropAlias = false;

  // The source offset of a byte offset in `text` (SQLite's error offsets).
  size_t sourceOffset(size_t textOffset) const;
  std::vector<std::pair<size_t, size_t>> offsets;  // (text offset, source offset) of each token
};

ShimResult shimStatement(std::string_view sql, const ShimContext& ctx);

// The 1-based character position of a byte offset of UTF-8 text.
uint32_t characterPosition(std::string_view utf8, size_t byteOffset);

// Column declarations as the shim writes them: a quoted type name that
// SQLite keeps as it stands, with " TEXT" inside the quotes for the types
// whose values must keep every character (GRAPHIC, DECIMAL, DECFLOAT, ...).
std::string quotedTypeName(std::string_view typeText);

// What inference needs of a table.
struct ColumnInfo {
  std::string name;
  std::string declaredType;
  bool notNull = false;
  bool primaryKey = false;
  std::string defaultValue;  // the default's SQL text, empty when none
};
class SchemaLookup {
 public:
  virtual ~SchemaLookup() = default;
  // The columns of a table in order; false when there is no such table.
  virtual bool columns(const std::string& table, std::vector<ColumnInfo>& out) = 0;
};

// The marker format of a statement: one field per marker, named after its
// target column (or blank), nullable as the column is; a marker without a
// target is VARCHAR(2000) CCSID 1208. `targets` gets, per marker, the table
// and column it fills (for -5, the column default), or empty.
std::vector<HostField> inferMarkers(const ShimResult& shim, SchemaLookup& schema, const TypeContext& ctx,
                                    std::vector<std::pair<std::string, std::string>>* columnsOut = nullptr);

}  // namespace hostsim

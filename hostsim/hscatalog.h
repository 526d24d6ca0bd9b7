// The host's catalog as the simulator keeps it in the one SQLite file it
// serves: libraries (the configured `library`, whose tables have plain
// SQLite names; every other library L, whose table T is the SQLite table
// "L.T"; and the system libraries), their tables, views and aliases, the
// columns, keys and indexes SQLite records of them, and the pieces of the
// catalog server's replies: LIKE patterns, type names and sizes, and
// result rows of fixed fields.
#pragma once

#include <sqlite3.h>

#include <cstdint>
#include <set>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hscells.h"
#include "hostsim/hsformats.h"
#include "hostsim/hsprocs.h"
#include "hostsim/hsshim.h"
#include "hostsim/hstypes.h"

namespace hostsim {

// System libraries: QSYS holds the simulator's own tables (hidden from
// listings), QSYS2 the catalog views, SYSORV the catalog procedures and the
// privilege views.
bool isSystemLibrary(std::string_view library);
constexpr const char* kSystemLibraries[] = {"QSYS", "QSYS2", "SYSORV"};

// The simulator's own tables, in the served file so that a pre-loaded
// database can carry them.
constexpr const char* kSchemasTable = "QSYS.SCHEMAS";        // NAME, TEXT: user libraries
constexpr const char* kAliasesTable = "QSYS.ALIASES";        // SCHEMA, NAME, BASE_SCHEMA, BASE_NAME
constexpr const char* kPrivilegesTable = "QSYS.PRIVILEGES";  // grants (see the SQLTBLPRIV view)

// The catalog views, kept as temporary tables of each connection.
struct CatalogView {
  const char* library;
  const char* name;
};
constexpr CatalogView kCatalogViews[] = {
    {"QSYS2", "SYSCATALOGS"}, {"QSYS2", "SYSTABLES"},  {"QSYS2", "SYSPROCS"},
    {"QSYS2", "SYSPARMS"},    {"SYSORV", "SQLTBLPRIV"}, {"SYSORV", "SQLCOLPRIV"},
};

// The catalog views as temporary tables of a connection (columns typed
// as the host describes them, texts CCSID 37 compared with COLLATE RTRIM),
// and their rows from the served file. Fill them inside a savepoint.
bool createCatalogViews(sqlite3* db, std::string& error);
struct CatalogViewSource {
  std::string configured;  // the configured library
  std::string rdbName;
  const ProcedureRegistry* registry = nullptr;  // SYSPROCS, SYSPARMS
  std::string owner;  // of every table and view: their implied grants
};

// A parameter as SYSPARMS describes it: the host's word for its type and
// the sizes that go with it (NULL where they do not apply).
struct ParameterDescription {
  std::string dataType;
  BindValue ccsid, precision, maxLength, octetLength, scale, radix;
};
ParameterDescription describeParameter(const HostField& f);

// A parameter as SQLProcedureColumns reports it under ODBC 3.
struct ProcedureColumn {
  int16_t dataType = 0, sqlDataType = 0;
  std::string typeName;
  BindValue columnSize, bufferLength, decimalDigits, radix, datetimeSub, octetLength;
};
ProcedureColumn procedureColumn(const HostField& f);

// GRANT and REVOKE: privileges (with the columns of UPDATE (...) and
// REFERENCES (...)), the table, the grantees.
struct GrantStatement {
  bool revoke = false;
  struct Privilege {
    std::string name;
    std::vector<std::string> columns;
  };
  std::vector<Privilege> privileges;
  std::string library, table;  // library empty when not qualified
  std::vector<std::string> grantees;
  bool grantOption = false;
};
// False with the token that is not valid.
bool parseGrant(std::string_view text, bool systemNaming, GrantStatement& g, std::string& token);
bool fillCatalogViews(sqlite3* db, const CatalogViewSource& source, std::string& error);

// SQLite names of tables: plain in the configured library, "L.T" in
// another; split back at the first dot.
std::string sqliteTableName(const std::string& library, const std::string& table, const std::string& configured);
void splitTableName(const std::string& sqliteName, const std::string& configured, std::string& library,
                    std::string& table);
// The name as an SQLite identifier in double quotes.
std::string quoteIdentifier(std::string_view name);
// An ordinary host identifier: A-Z, 0-9, _, $, #, @, not starting with a digit.
bool isOrdinaryIdentifier(std::string_view name);

// LIKE on UTF-8 text, case-sensitive: '%' any run, '_' one character, the
// escape character (0: none) before either takes it as it stands.
bool likeMatch(std::string_view pattern, std::string_view text, uint32_t escape);

struct CatalogObject {
  std::string library, name, sqliteName;
  char type = 'T';  // 'T' table, 'V' view, 'A' alias
};

struct IndexColumn {
  std::string name;
  bool descending = false;
};
struct IndexInfo {
  std::string library, name;
  bool unique = false;
  bool primaryKey = false;
  std::vector<IndexColumn> columns;
};
struct ForeignKeyInfo {
  std::string name;                     // <FKTABLE>_FK<n>
  std::string pkLibrary, pkTable;       // the table it references
  std::vector<std::pair<std::string, std::string>> columns;  // (foreign-key column, referenced column)
  int16_t updateRule = 3, deleteRule = 3;  // CASCADE 0, RESTRICT 1, SET NULL 2, NO ACTION 3, SET DEFAULT 4
};

// Reads the served file's catalog on a connection; names come out of
// SQLite's schema, never go into SQL text unquoted.
class CatalogReader {
 public:
  CatalogReader(sqlite3* db, std::string configured) : db_(db), configured_(std::move(configured)) {}
  // Every library: the configured one, the recorded ones and those that
  // dotted table names imply, and the system libraries.
  std::set<std::string> libraries();
  // User libraries: the configured library first, then by name.
  std::vector<std::string> userLibraries();
  // Tables, views and aliases of every library (the catalog views of the
  // system libraries among them, the simulator's own tables not), by
  // library and name.
  std::vector<CatalogObject> objects();
  bool find(const std::string& library, const std::string& name, CatalogObject& out);
  bool columns(const CatalogObject& o, std::vector<ColumnInfo>& out);
  // The primary key (named <TABLE>_PK) first, then UNIQUE constraints
  // (<TABLE>_U<n>) and indexes, by name.
  std::vector<IndexInfo> indexes(const CatalogObject& o);
  std::vector<ForeignKeyInfo> foreignKeys(const CatalogObject& o);
  // The best row identifier: the primary key, else the first unique index
  // over NOT NULL columns; empty when there is none.
  std::vector<std::string> bestRowIdentifier(const CatalogObject& o);
  int64_t rowCount(const CatalogObject& o);
  const std::string& configured() const { return configured_; }

 private:
  sqlite3* db_;
  std::string configured_;
};

// Type names of catalog replies (the 13-character forms), and the sizes
// that go with them: P and L of the columns request (characters, digits,
// the binary precision of floats, else the host length), the buffer length
// of the special-columns request (bytes of the value), radix and scale.
std::string catalogTypeName(const HostField& f);
int32_t catalogPrecision(const HostField& f);
int32_t catalogLength(const HostField& f);
int32_t catalogBufferLength(const HostField& f);
int32_t catalogRadix(const HostField& f);
int32_t catalogScale(const HostField& f);

// A reply of the catalog server: the data format 0x380C of its fields and
// the result data 0x380E of all its rows, the same record length in both,
// indicator size 2 only when a field is nullable.
class CatalogResult {
 public:
  explicit CatalogResult(std::vector<HostField> fields) : fields_(std::move(fields)) {}
  // One row; NULL values are the caller's (kind Null). Answers 0 or the
  // SQLCODE of a value that does not fit.
  int32_t addRow(const std::vector<BindValue>& values, const DateTimeFormats& formats);
  uint32_t rows() const { return block_.rows(); }
  Bytes format(const FormatContext& ctx) const;
  Bytes resultData() const;
  const std::vector<HostField>& fields() const { return fields_; }

 private:
  bool started_ = false;
  std::vector<HostField> fields_;
  BlockWriter block_;
};

// Field descriptions of catalog replies: CHAR(n) in a CCSID, INTEGER,
// SMALLINT, VARCHAR(n).
HostField catalogChar(const char* name, uint32_t n, uint16_t ccsid);
HostField catalogVarchar(const char* name, uint32_t n, uint16_t ccsid, bool nullable);
HostField catalogInteger(const char* name);
HostField catalogSmallint(const char* name);

}  // namespace hostsim

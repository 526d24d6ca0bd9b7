// GRANT and REVOKE: SQLite has no privileges, so the simulator records
// them in a table of its own in the served file ("QSYS.PRIVILEGES"), read
// by the privilege views with the owner's implied grants.
#include "hostsim/hscatalog.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssqlcore.h"

namespace hostsim {

// Handles a GRANT or REVOKE as one run: parse the text, check the table and the columns it names,
// then write one row per privilege, column and grantee. A statement that does not parse ends with
// -104, an unknown table, an object of type 'A' or one in a system library with -204. The checks
// come before the transaction and the first write, so a statement they refuse changes nothing in
// the privilege table.
void runGrant(Exchange& ex, const Statement* st, std::string_view text) {
  GrantStatement g;
  std::string token;
  if (!parseGrant(text, attributeU16(ex, 0x380C, 0) == 1, g, token)) return sqlError(ex, -104, token);
  const Config& cfg = ex.session.server().config();
  std::string library = g.library.empty() ? cfg.library : g.library;
  CatalogReader reader(sqlOf(ex).db(), cfg.library);
  CatalogObject o;
  if (!reader.find(library, g.table, o) || o.type == 'A' || isSystemLibrary(o.library))
    return sqlError(ex, -204, library + "." + g.table);
  std::vector<ColumnInfo> cols;
  reader.columns(o, cols);
  // Every named column must be one of the table's own; the comparison is exact, and the first one
  // not found is reported with -206.
  for (const GrantStatement::Privilege& p : g.privileges)
    for (const std::string& c : p.columns) {
      bool found = false;
      for (const ColumnInfo& col : cols) found = found || col.name == c;
      if (!found) return sqlError(ex, -206, c);
    }
  if (!ensureTransaction(ex, st)) return;
  if (!execBound(ex,
                 "CREATE TABLE IF NOT EXISTS \"QSYS.PRIVILEGES\" (SCHEMA TEXT, NAME TEXT, COLUMN_NAME TEXT, "
                 "GRANTOR TEXT, GRANTEE TEXT, PRIVILEGE TEXT, GRANTABLE TEXT, "
                 "PRIMARY KEY (SCHEMA, NAME, COLUMN_NAME, GRANTEE, PRIVILEGE))",
                 {}))
    return;
  const std::string& grantor = ex.session.user();
  for (const GrantStatement::Privilege& p : g.privileges) {
    // A privilege on the whole table is stored with an empty COLUMN_NAME, so the loops below run
    // once for it. Two columns and three grantees give six statements for one privilege.
    std::vector<std::string> columns = p.columns.empty() ? std::vector<std::string>{""} : p.columns;
    for (const std::string& column : columns)
      for (const std::string& grantee : g.grantees) {
        // The primary key leaves out GRANTOR and GRANTABLE, so granting again replaces both: a
        // second grant without the grant option turns YES into NO.
        bool ok = g.revoke
                      ? execBound(ex,
                                  "DELETE FROM \"QSYS.PRIVILEGES\" WHERE SCHEMA = ?1 AND NAME = ?2 AND COLUMN_NAME = ?3 "
                                  "AND GRANTEE = ?4 AND PRIVILEGE = ?5",
                                  {o.library, o.name, column, grantee, p.name})
                      : execBound(ex, "INSERT OR REPLACE INTO \"QSYS.PRIVILEGES\" VALUES (?1, ?2, ?3, ?4, ?5, ?6, ?7)",
                                  {o.library, o.name, column, grantor, grantee, p.name, g.grantOption ? "YES" : "NO"});
        if (!ok) return;
      }
  }
  catalogChanged(ex);
  JsonObject e;
  e.str("event", "grant").str("action", g.revoke ? "revoke" : "grant").str("table", o.library + "." + o.name);
  event(ex, e);
}

}  // namespace hostsim

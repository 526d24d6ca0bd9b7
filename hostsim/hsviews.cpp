// The catalog views of libraries QSYS2 and SYSORV, kept as temporary
// tables of each session's SQLite connection and filled again before a
// statement that names them runs, when the schema, the data, the
// registry or a catalog change of any session moved since they were
// filled.
#include "hostsim/hscatalog.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssqlcore.h"

namespace hostsim {

bool refreshCatalogViews(Exchange& ex, const ShimResult& shim) {
  if (!shim.namesCatalog) return true;
  SqlSession& sql = sqlOf(ex);
  SqlSession::CatalogKey key = catalogKey(ex);
  if (key == sql.viewsKey) return true;
  // A cursor stepping over the views reads its rest first: their rows
  // are about to be replaced under it.
  sql.forEachStatement([&](Statement& st) {
    if (st.cursor.open && !st.cursor.inMemory && !st.cursor.hostClosed && st.shim.namesCatalog)
      readRestIntoMemory(ex, st);
  });
  sqlite3* db = sql.db();
  std::string error;
  CatalogViewSource source;
  source.configured = ex.session.server().config().library;
  source.rdbName = ex.session.server().config().rdbName;
  std::shared_ptr<const ProcedureRegistry> registry = ex.session.server().procedures();
  source.registry = registry.get();
  source.owner = ex.session.server().config().owner();
  bool ok = sqlite3_exec(db, "SAVEPOINT catalog_views", nullptr, nullptr, nullptr) == SQLITE_OK;
  ok = ok && fillCatalogViews(db, source, error);
  sqlite3_exec(db, ok ? "RELEASE catalog_views" : "ROLLBACK TO catalog_views; RELEASE catalog_views", nullptr,
               nullptr, nullptr);
  JsonObject e;
  e.str("event", "catalog_views").boolean("refreshed", ok);
  if (!ok) e.str("error", error);
  event(ex, e);
  if (!ok) {
    sqlError(ex, -901, error);
    return false;
  }
  sql.viewsKey = key;
  return true;
}

}  // namespace hostsim

// SQLTablePrivileges and SQLColumnPrivileges (module odbcprivi): SQL over
// the host's privilege views, or an empty result of the right shape where
// the connection does not take that road.
#include <sql.h>
#include <sqlext.h>

#include <string>
#include <vector>

#include "catalog/catresult.h"
#include "catalog/catsql.h"
#include "catalog/catsqltexts.h"
#include "catalog/odbccat.h"
#include "catalog/odbctable.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/fetchpos.h"
#include "statement/odbcprep.h"
#include "statement/stmtinfo.h"

namespace {

// Every privilege column is VARCHAR, so the type is fixed and size doubles as the display size.
// The name length is in bytes without the terminator.
#define COLUMN(name, size, octets, nullable) \
  RESULT_COLUMN_DEF { u##name, sizeof(u##name) - 2, SQL_VARCHAR, size, 0, 0, octets, size, nullable, 0, 0 }

// The empty results carry the ODBC 3 names, as the SQL road's do.
constexpr RESULT_COLUMN_DEF kTablePrivilegesColumns[] = {
    COLUMN("TABLE_CAT", 18, 36, 1),     COLUMN("TABLE_SCHEM", 128, 256, 1), COLUMN("TABLE_NAME", 128, 256, 0),
    COLUMN("GRANTOR", 128, 256, 1),     COLUMN("GRANTEE", 128, 256, 0),     COLUMN("PRIVILEGE", 128, 256, 0),
    COLUMN("IS_GRANTABLE", 3, 6, 1),
};
// The table privilege columns with COLUMN_NAME inserted fourth, which moves the later ones along
// by one. The order has to match the select list in kColumnPrivilegesHead, so that an application
// sees the same shape on both roads.
constexpr RESULT_COLUMN_DEF kColumnPrivilegesColumns[] = {
    COLUMN("TABLE_CAT", 18, 36, 1),     COLUMN("TABLE_SCHEM", 128, 256, 1), COLUMN("TABLE_NAME", 128, 256, 0),
    COLUMN("COLUMN_NAME", 128, 256, 0), COLUMN("GRANTOR", 128, 256, 1),     COLUMN("GRANTEE", 128, 256, 0),
    COLUMN("PRIVILEGE", 128, 256, 0),   COLUMN("IS_GRANTABLE", 3, 6, 1),
};

#undef COLUMN

// " <column> LIKE ? ESCAPE  '\' " for a LIKE search (the pattern written
// as a literal under the double-byte client code pages), else
// " <column> = ? ".
void privilegeCondition(CatalogSql& sql, const STATEMENT_INFO& s, const char* column, const CATALOG_ARG& arg,
                        uint64_t columnSize) {
  // For TABLE_NAME with a search pattern this yields " TABLE_NAME LIKE ?  ESCAPE  '\' ". The
  // marker is given the address of the argument's text, and the arguments of runPrivileges stay
  // alive until sql.run has returned.
  sql << " " << column;
  if (!arg.like()) {
    sql << " = ? ";
    sql.marker(&arg.text, columnSize);
    return;
  }
  sql << " LIKE ";
  if (isDoubleByteClientCodePage(s.clientCodePage)) {
    sql.literal(arg.text) << " ";
  } else {
    sql << "? ";
    sql.marker(&arg.text, columnSize);
  }
  // Applies to the literal and the marker form alike, so a backslash in the pattern makes a
  // following % or _ an ordinary character.
  sql << " ESCAPE  '\\' ";
}

// Stops right after the library name, because privilegesText appends the separator and the view.
// The order of the columns counts: the ORDER BY there names them by position.
const char* const kTablePrivilegesHead =
    " SELECT DISTINCT  TABLE_CAT,  TABLE_SCHEM,  TABLE_NAME,  GRANTOR,  GRANTEE,  PRIVILEGE,  IS_GRANTABLE  FROM "
    "SYSORV";
const char* const kColumnPrivilegesHead =
    " SELECT DISTINCT  TABLE_CAT,  TABLE_SCHEM,  TABLE_NAME,  COLUMN_NAME,  GRANTOR,  GRANTEE,  PRIVILEGE,  "
    "IS_GRANTABLE  FROM SYSORV";

// Shared by both privilege calls; a null column selects the table form. The library list is
// fetched only when all schemas are wanted and libraryView is not 1. Otherwise libraries stays
// null, and with all schemas wanted the statement has no schema condition at all.
uint32_t runPrivileges(STATEMENT_INFO& s, bool allSchemas, const CATALOG_ARG& schema, const CATALOG_ARG& table,
                       const CATALOG_ARG* column) {
  const std::vector<std::string>* libraries = nullptr;
  if (allSchemas && s.connection->options.libraryView != 1)
    if (uint32_t rc = retrieveLibraryList(s, &libraries)) return rc;
  CatalogSql sql = privilegesText(s, allSchemas, schema, table, column, libraries);
  return sql.run(s);
}

}  // namespace

// Assembles the statement from the head, the view, up to three conditions and the ordering. where
// records whether a condition has been written, so the next one opens with AND or WHERE. With all
// schemas, no library list and a table pattern, the table condition is the first and gets WHERE.
CatalogSql privilegesText(const STATEMENT_INFO& s, bool allSchemas, const CATALOG_ARG& schema,
                          const CATALOG_ARG& table, const CATALOG_ARG* column,
                          const std::vector<std::string>* libraries) {
  CatalogSql sql(s);
  sql << (column ? kColumnPrivilegesHead : kTablePrivilegesHead);
  sql.separator() << (column ? "SQLCOLPRIV " : "SQLTBLPRIV ");
  bool where = false;
  if (allSchemas) {
    // libraryCondition reports whether it wrote a condition, and the table condition below depends
    // on that answer.
    if (libraries) where = sql.libraryCondition(" WHERE", "TABLE_SCHEM", *libraries);
  } else {
    sql << " WHERE";
    privilegeCondition(sql, s, "TABLE_SCHEM", schema, 130);
    where = true;
  }
  if (!table.matchAll()) {
    sql << (where ? " AND " : " WHERE ");
    privilegeCondition(sql, s, "TABLE_NAME", table, 128);
    where = true;
  }
  if (column && !column->matchAll()) {
    sql << (where ? " AND " : " WHERE ");
    privilegeCondition(sql, s, "COLUMN_NAME", *column, 128);
  }
  // The numbers are select list positions. For columns, 4 and 7 are COLUMN_NAME and PRIVILEGE; for
  // tables, 6 and 4 are PRIVILEGE and GRANTOR.
  sql << (column ? " ORDER BY 1, 2, 3, 4, 7 " : " ORDER BY 1, 2, 3, 6, 4 ") << " FOR FETCH ONLY WITH NC ";
  return sql;
}


// Both must hold: bit 2 of the catalog options and host level 52 or higher.
bool privilegesOnHost(const CONNECT_INFO& c) {
  return (c.options.catalogOptions & 2) != 0 && c.serverLevelAtLeast(52);
}

// A schema that matches everything becomes the all-schemas case, so no pattern is compared for it.
uint32_t tablePriviDesc(STATEMENT_INFO& s, const CATALOG_ARG& schema, const CATALOG_ARG& table) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcprivi.tablePriviDesc", &rc);
  return rc = runPrivileges(s, schema.matchAll(), schema, table, nullptr);
}

// With schemaGiven false the schema's text plays no part in the statement, since the all-schemas
// branch never reads it.
uint32_t columnPriviDesc(STATEMENT_INFO& s, const CATALOG_ARG& schema, bool schemaGiven, const CATALOG_ARG& table,
                         const CATALOG_ARG& column) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcprivi.columnPriviDesc", &rc);
  // An absent schema is every schema of the library list, as it is for
  // the table privileges; an empty one still compares exactly.
  return rc = runPrivileges(s, schema.matchAll() || !schemaGiven, schema, table, &column);
}

// Opens a result that has columns but no rows, after the statement was reset for a new request.
// Any kind other than kResultTablePrivilegesEmpty gets the column privileges shape, so a further
// kind would need a branch of its own.
uint32_t setEmptyResultSet(STATEMENT_INFO& s, uint16_t kind) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcprivi.setEmptyResultSet", &rc);
  if ((rc = resetStmtForRequest(s)) != 0) return rc;
  if (kind == kResultTablePrivilegesEmpty) return rc = CatalogResult(kTablePrivilegesColumns).open(s, kind);
  return rc = CatalogResult(kColumnPrivilegesColumns).open(s, kind);
}

// The texts of the catalog SQL, built apart from their running so that
// each text can be read whole: the table list, the procedures and their
// columns, and the privileges. `libraries` is the library list of a call
// that names no schema (null: no list condition).
#pragma once

#include <string>
#include <vector>

#include "catalog/catsql.h"

struct CATALOG_ARG;
struct STATEMENT_INFO;

CatalogSql tableDescText(const STATEMENT_INFO& statement, const CATALOG_ARG& schema, const CATALOG_ARG& table,
                         uint32_t mask, uint16_t selector, const std::vector<std::string>* libraries);
CatalogSql procDescText(const STATEMENT_INFO& statement, const CATALOG_ARG& schema, const CATALOG_ARG& procedure,
                        const std::vector<std::string>& libraries);
CatalogSql procColDescSQLText(const STATEMENT_INFO& statement, const CATALOG_ARG& schema,
                              const CATALOG_ARG& procedure, const CATALOG_ARG& column);
CatalogSql procColDescText(const STATEMENT_INFO& statement, const CATALOG_ARG& schema, const CATALOG_ARG& procedure,
                           const CATALOG_ARG& column, bool noColumnName);
// The table privileges (no column) or the column privileges.
CatalogSql privilegesText(const STATEMENT_INFO& statement, bool allSchemas, const CATALOG_ARG& schema,
                          const CATALOG_ARG& table, const CATALOG_ARG* column,
                          const std::vector<std::string>* libraries);

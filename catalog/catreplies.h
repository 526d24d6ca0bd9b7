// The catalog-server reply converters: each reads the reply in the
// statement's first reply holder (checked whole: a reply that is short or
// lies about itself posts 30187), lays its rows out as the ODBC columns
// of its function and opens the result. 0 or the number posted.
#pragma once

#include <cstdint>

struct STATEMENT_INFO;

uint32_t schemaDescFromReply(STATEMENT_INFO& statement);                 // 0x1800: SQLTables, schemas
uint32_t tableDescFromReply(STATEMENT_INFO& statement, uint32_t mask);   // 0x1804: SQLTables, tables
uint32_t odbcColumnsExtended(STATEMENT_INFO& statement);                 // 0x1807
uint32_t odbcStatsExt(STATEMENT_INFO& statement);                        // 0x1808
uint32_t buildForeignKeys(STATEMENT_INFO& statement);                    // 0x1809
uint32_t buildPrimaryKeys(STATEMENT_INFO& statement);                    // 0x180A
// 0x180B; with `noRows` the columns are described and no row is kept.
uint32_t odbcSpecColumnsExt(STATEMENT_INFO& statement, bool noRows);

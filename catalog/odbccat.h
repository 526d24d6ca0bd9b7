// Catalog and metadata: what the entry points call (each answers 0 or the
// number it posted) and the records the catalog functions share (the rows
// of their fixed result tables, RESULT_COLUMN_DEF, stand with the
// descriptor records in core/descinfo.h; CATALOG_ARG with the catalog
// requests in statement/odbcsql_catalog.h).
#pragma once

#include <cstdint>
#include <string>

#include "statement/odbcsql_catalog.h"

struct CONNECT_INFO;
struct STATEMENT_INFO;

uint32_t getInfo(CONNECT_INFO* connection, uint16_t infoType, void* value, int16_t bufferLength, int16_t* lengthOut);

// --- Catalog arguments (catargs.cpp) ------------------------------------------------

// Catalog function numbers.
enum : uint32_t {
  kCatFnColumnPrivileges = 1,
  kCatFnColumns = 2,
  kCatFnForeignKeys = 3,
  kCatFnPrimaryKeys = 4,
  kCatFnProcedureColumns = 5,
  kCatFnProcedures = 6,
  kCatFnSpecialColumns = 7,
  kCatFnStatistics = 8,
  kCatFnTablePrivileges = 9,
  kCatFnTables = 10,
};

// Prepares argument `argument` (2 schema, 3 table, 4 column, 5 procedure)
// of catalog function `function` from `chars` UTF-16 units of `text` (null:
// the argument was not given). The argument's capacity is set here (260
// for a schema, 256 otherwise). *tooLong is set, and nothing posted, when
// the prepared name is longer than the host takes; the caller posts 30038
// once after its last argument. Answers 0, or 30031 (posted) for a null
// name while SQL_ATTR_METADATA_ID is on.
uint32_t prepareCatalogArg(STATEMENT_INFO& statement, uint32_t function, uint32_t argument, const char16_t* text,
                           uint64_t chars, CATALOG_ARG* out, char escape, bool* tooLong);
// The search-pattern form of a narrow name of `length` bytes: trimmed,
// wildcards analysed, escapes removed where the name has no wildcard
// (`unescape`), double quotes around it dropped (`stripQuotes`). Sets the
// text and ORs flags into out->flags.
void odbcNormalizeSearchArg(const char* source, uint64_t length, CATALOG_ARG* out, uint64_t capacity, char escape,
                            bool unescape, bool stripQuotes);
// The identifier form (SQL_ATTR_METADATA_ID): blanks around it dropped, a
// name in double quotes kept as written without them, any other name
// upper-cased. False when the narrow name exceeds `capacity` bytes.
bool normalizeIdentifierArg(const char16_t* text, uint64_t chars, std::string* out, uint64_t capacity);

// --- The workers --------------------------------------------------------------------

uint32_t tables(STATEMENT_INFO& statement, const char16_t* catalog, int64_t catalogChars, const char16_t* schema,
                int64_t schemaChars, const char16_t* table, int64_t tableChars, const char16_t* types,
                int64_t typesChars);
uint32_t columns(STATEMENT_INFO& statement, const CATALOG_ARG& schema, const CATALOG_ARG& table,
                 const CATALOG_ARG& column);
uint32_t statistics(STATEMENT_INFO& statement, const CATALOG_ARG& schema, const CATALOG_ARG& table,
                    uint16_t unique);
uint32_t specialColumns(STATEMENT_INFO& statement, uint16_t identifierType, const CATALOG_ARG& schema,
                        const CATALOG_ARG& table, uint16_t scope, uint16_t nullable);
uint32_t primaryKeys(STATEMENT_INFO& statement, const CATALOG_ARG& schema, const CATALOG_ARG& table);
uint32_t foreignKeys(STATEMENT_INFO& statement, const CATALOG_ARG& pkSchema, const CATALOG_ARG& pkTable,
                     const CATALOG_ARG& fkSchema, const CATALOG_ARG& fkTable);
uint32_t getTypeInfo(STATEMENT_INFO& statement, int16_t dataType);

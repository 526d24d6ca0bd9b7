// The SQL service's own helpers, shared by its request handlers: the
// LOB, CALL, package and catalog-server handlers use them as the statement
// handlers of hssql.cpp do. Nothing outside the SQL service includes this.
#pragma once

#include <sqlite3.h>

#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hscells.h"
#include "hostsim/hsformats.h"
#include "hostsim/hsprocs.h"
#include "hostsim/hssession.h"
#include "hostsim/hssql.h"

namespace hostsim {

SqlSession& sqlOf(Exchange& ex);
void event(Exchange& ex, JsonObject& e);
uint16_t attributeU16(Exchange& ex, uint16_t cp, uint16_t fallback);
// The field length limit the connection announced (0x3822 of 0x1F80), in
// bytes; 0 when it announced none.
uint32_t maxFieldLengthOf(Exchange& ex);
DateTimeFormats formatsOf(Exchange& ex);
TypeContext typeContextOf(Exchange& ex);
FormatContext formatContextOf(Exchange& ex);
ShimContext shimContextOf(Exchange& ex);

// Class 1 with the SQLCODE and the SQLCA token.
void sqlError(Exchange& ex, int32_t sqlcode, const std::string& token);
// The failure of the last SQLite call of the session's connection.
void sqliteError(Exchange& ex, const Statement* st, std::string_view source, const ShimResult* shim);
// A name item in the job CCSID, without trailing blanks.
bool nameItem(Exchange& ex, uint16_t cp, std::string& name);
// The statement text item (0x3831 or 0x3807), decoded; `raw` gets its
// CCSID and bytes as sent.
bool statementText(Exchange& ex, std::string& text, TextView* raw = nullptr);
// The statement with a request parameter block, or a failure.
Statement* withRpb(Exchange& ex);
void cursorEvent(Exchange& ex, const Statement& st, const char* what);
// Closes the statement's cursor and releases the locators of its rows.
void closeCursorOf(Exchange& ex, Statement& st, const char* what);
// BEGIN when commitment control is in force and no transaction is open.
bool ensureTransaction(Exchange& ex, const Statement* st);
// Marks the open transaction as one that changed data.
void noteWrite(Exchange& ex);

// The columns of a prepared statement as the host describes them (LOBs
// inline; `applyLocator` turns them into locators where they travel so).
void describeResult(Exchange& ex, sqlite3_stmt* s, const ShimResult& shim, std::vector<HostField>& columns,
                    std::vector<ColumnOrigin>* origins);
uint16_t dataFormatCp(Exchange& ex, bool marker);
void addDataFormat(Exchange& ex, const Statement& st);

// Parameter rows decoded against the statement's marker descriptor.
struct DecodedRows {
  std::vector<BindValue> values;  // rows x count
  std::vector<int16_t> indicators;
};
bool parameters(Exchange& ex, Statement& st, ParameterRows& rows);
int32_t decodeRows(Exchange& ex, Statement& st, const ParameterRows& rows, DecodedRows& out, std::string& token,
                   uint32_t& failedRow);
bool runToEnd(Exchange& ex, Statement& st, sqlite3_stmt* s, int64_t& changes);

// Where the locators of encoded rows go: a cursor's cells, or the outputs
// of a CALL.
struct LocatorSink {
  LocatorTable* table = nullptr;
  Locator::Owner owner = Locator::Owner::Result;
  uint16_t statement = 0;
  uint64_t cursor = 0;
};
// One value into its field; a locator field stores the value in the table
// and writes the handle. `column` is 1-based.
int32_t encodeField(const HostField& f, const CellValue& v, const DateTimeFormats& fm, uint8_t* out,
                    const LocatorSink* sink, uint16_t column);
// A column of the current SQLite row as the field's encoder wants it.
CellValue sqliteCell(sqlite3_stmt* s, int col, const HostField& f);
CellValue storedCell(const BindValue& v);
// The value of an SQLite column, kept beyond the row.
BindValue storedValue(sqlite3_stmt* s, int col);
uint32_t rowLengthOf(const std::vector<HostField>& cols);

// A row of stored values (a CALL result set) in the host's form.
int32_t encodeStoredRow(const std::vector<HostField>& cols, const std::vector<BindValue>& values,
                        const DateTimeFormats& fm, uint8_t* row, int16_t* ind, std::string& token,
                        const LocatorSink* sink);

uint32_t blockRows(Exchange& ex, const Statement& st);
void forwardBlock(Exchange& ex, Statement& st, uint32_t wanted);
void scrollBlock(Exchange& ex, Statement& st, int64_t from, uint32_t wanted);
void readRestIntoMemory(Exchange& ex, Statement& st);

// Prepares the text on the statement (no reply items); false with the
// failure posted.
bool prepareText(Exchange& ex, Statement& st, const std::string& text);

// CALL (hscall.cpp): prepare, execute, execute immediate, and the opens of
// its result sets.
bool prepareCall(Exchange& ex, Statement& st);
void executeCall(Exchange& ex, Statement& st);
void executeCallImmediate(Exchange& ex, Statement& st, const std::string& text, const ShimResult& shim);
void openCallSet(Exchange& ex, Statement& st, bool fetch);
// A built-in procedure of SYSORV (hsbuiltins.cpp): its result sets from
// the parameters' values; false with the failure posted.
bool runBuiltin(Exchange& ex, const Procedure& p, std::vector<BindValue>& values, std::vector<ResultSet>& sets);

// The SQL package (hspackages.cpp): a prepare whose request parameter
// block uses a package keeps the statement there; an execute or open whose
// block names a package entry prepares that entry's text first.
void keepInPackage(Exchange& ex, const Statement& st, const TextView& text);
bool preparePackaged(Exchange& ex, Statement& st);

// Libraries (hslibraries.cpp): what the session's statements may name
// (cached until the catalog changes), the user part of the job library
// list, CREATE SCHEMA, and what DDL leaves to record.
SqlSession::CatalogKey catalogKey(Exchange& ex);
const std::set<std::string>& librariesOf(Exchange& ex);
std::vector<std::string> jobLibraryList(Exchange& ex);
void catalogChanged(Exchange& ex);
void runSchema(Exchange& ex, const Statement* st, const ShimResult& shim);
void afterDdl(Exchange& ex, const ShimResult& shim);
// One statement of the simulator's own SQL with text values bound in
// order; false with the failure posted.
bool execBound(Exchange& ex, const char* sql, const std::vector<std::string>& values);
// GRANT and REVOKE (hsprivileges.cpp), recorded with the session's user
// as grantor.
void runGrant(Exchange& ex, const Statement* st, std::string_view text);

// The catalog views (hsviews.cpp), brought up to date before a statement
// that names them runs; false with the failure posted.
bool refreshCatalogViews(Exchange& ex, const ShimResult& shim);

}  // namespace hostsim

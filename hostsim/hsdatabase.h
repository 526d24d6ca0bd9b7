// The SQLite side of the SQL service: opening a session's connection,
// the host's scalar functions that SQLite lacks, the sample database, the
// schema lookup that marker inference uses, and the read-only query of the
// control command `query`.
#pragma once

#include <sqlite3.h>

#include <string>
#include <vector>

#include "hostsim/hsshim.h"

namespace hostsim {

// A connection in WAL mode with synchronous OFF and the host functions;
// null with `error` when the file cannot be opened. `create` lets a missing
// file be created.
sqlite3* openSqlConnection(const std::string& path, bool create, const std::string& rdbName, std::string& error);

// DAY, MONTH, YEAR, HOUR, MINUTE, SECOND, LN and the ODBC scalar functions
// the escape translator passes through (UCASE ... PI), on one connection.
void registerHostFunctions(sqlite3* db, const std::string& rdbName);

// Runs the sample's statements through the shim.
bool loadSample(sqlite3* db, const ShimContext& ctx, std::string& error);

// Writes a fresh sample database to `path` (which must not exist).
bool makeSampleDatabase(const std::string& path, const ShimContext& ctx, std::string& error);

class SqliteSchema : public SchemaLookup {
 public:
  explicit SqliteSchema(sqlite3* db) : db_(db) {}
  bool columns(const std::string& table, std::vector<ColumnInfo>& out) override;

 private:
  sqlite3* db_;
};

// A read-only statement on a connection of its own: the rows as a JSON
// array of arrays (blobs as hex strings), or false with the reason.
bool queryJson(const std::string& path, const std::string& sql, std::string& json);

}  // namespace hostsim

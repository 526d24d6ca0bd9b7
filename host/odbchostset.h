// Connection settings on the host: the transaction isolation level (as an
// SQL statement), commit mode and autocommit (set-SQL-attributes items), the
// library list, an application-supplied attribute block, and the host
// commands that switch server-side diagnostics on at connect and off at
// disconnect.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>

#include "core/strings.h"

struct CONNECT_INFO;

// ODBC transaction isolation values and the commit modes that stand for
// them: 1 read committed (*CS), 2 read uncommitted (*CHG), 3 repeatable
// read (*ALL), 4 serializable (*RR).
enum : uint32_t { kReadUncommitted = 1, kReadCommitted = 2, kRepeatableRead = 4, kSerializable = 8 };

// The commit mode of an isolation value; -1 for a value that has none.
int commitModeOfIsolation(uint32_t isolation);
// The commit mode that belongs to the connection's transaction isolation,
// in wire order (byte-swapped).
uint16_t commitModeForIsolation(const CONNECT_INFO& connection);

// Brings the host's isolation level in line with the connection's settings;
// sends nothing when the host already runs at that level.
uint32_t setServerIsolation(CONNECT_INFO& connection);
// Commit level and/or autocommit as set-SQL-attributes items. Any host
// class other than 0 posts 30176 and answers it.
uint32_t sendCommitMode(CONNECT_INFO& connection, bool withAutocommit, uint8_t autocommitValue);
// The library list of the DefaultLibraries text, as the connect sequence
// splits it: entry 0 is the default schema (empty when the text begins
// with a comma); *USRLIBL is not an entry but its position (1-based,
// entries before it + 1; 0 when absent). Exposed for tests.
struct LibraryListWork {
  static constexpr size_t kMaxEntries = 75;
  std::string entries[kMaxEntries];
  size_t count = 0;
  size_t userListPosition = 0;
  bool quoted = false;  // a name in double quotes was seen
};
void splitLibraryList(const char* text, size_t length, size_t limit, LibraryListWork& work,
                      BoundedStr& defaultSchema);

// The library list of the connect sequence (entry 0 the default schema).
uint32_t sendLibraryList(CONNECT_INFO& connection, const LibraryListWork& work);
uint32_t sendLibraryListRequest(CONNECT_INFO& connection, const uint8_t* block, uint32_t length);
// A block that begins with its own big-endian u16 length (counting the
// whole block), sent as item 0x3831.
uint32_t sendWideAttribute(CONNECT_INFO& connection, const uint8_t* block);

// The SQL statement that runs a host command through QCMDEXC. Single quotes
// of the command are doubled inside the statement's literal; the length
// passed is the command's own.
std::string hostCommandStatement(const std::string& command, bool systemNaming);
// Runs one host command; a command the host rejects is only traced.
// Answers 0 or the failure of the exchange.
uint32_t runHostCommand(CONNECT_INFO& connection, const std::string& command);
uint32_t startServerDiagnostics(CONNECT_INFO& connection);
uint32_t endServerDiagnostics(CONNECT_INFO& connection);

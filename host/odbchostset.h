// Connection settings on the host: the transaction isolation level (as an
// SQL statement), commit mode and autocommit (set-SQL-attributes items), the
// library list, an application-supplied attribute block, and the host
// commands that switch server-side diagnostics on at connect and off at
// disconnect.
#pragma once

#include <cstdint>
#include <string>

struct CONNECT_INFO;
struct LibraryListWork;

// Brings the host's isolation level in line with the connection's settings;
// sends nothing when the host already runs at that level.
uint32_t setServerIsolation(CONNECT_INFO& connection);
// Commit level and/or autocommit as set-SQL-attributes items. Any host
// class other than 0 posts 30176 and answers it.
uint32_t sendCommitMode(CONNECT_INFO& connection, bool withAutocommit, uint8_t autocommitValue);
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

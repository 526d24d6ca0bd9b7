// Connecting and disconnecting (module odbcconn): sign-on through zelcore,
// the connect sequence every connect call runs (attemptConnection) with the
// steps that carry the options into the connection, the workers of
// SQLConnectW, SQLDriverConnectW, SQLBrowseConnectW and SQLDisconnect, and
// the private second connection that a cancel opens. The options record and
// keyword table are host/connoptions.h's; the probe of a live conversation
// is host/connattr.h's.
//
// A connect worker fills the connection's CONNECT_OPTIONS (the record of
// the attempt, released when the attempt ends) and runs attemptConnection:
// defaults, sign-on, the settings that depend on the host level, the
// server attributes (twice when sign-on learned no level), XA, isolation,
// host diagnostics commands, the library list and the translation library.
// A guard closes every attempt: on success the connection is connected
// (state 4), on failure or cancellation it is reset (state 2).
#pragma once

#include <cstdint>
#include <string>

#include "core/strings.h"
#include "platform/zelcore_system.h"

struct CONNECT_INFO;
struct CONNECT_HOOKS;
struct CONNECT_OPTIONS;

// --- Sign-on ------------------------------------------------------------------

// Signs on for the connection's options record: system object,
// credentials, sign-on, prompt and secure-connection settings, the database
// service, the usage policy, code pages and converters. Answers 0 (also
// for a cancelled prompt, which leaves the no-data flag) or the number
// posted: 8007, a zelcore return code, 30189 (login timeout), 30100 (the
// usage policy refused the user). A failure leaves no object that this
// connection created.
uint32_t signOn(CONNECT_INFO& connection);
// Disconnects the database service and lets go of the system object
// (deleted only when this connection created it).
void releaseComm(CONNECT_INFO& connection);
// The user ID that signed on, into the options' UID.
void fetchSignedOnUser(CONNECT_OPTIONS& options, uint64_t systemObject);

// --- Connect and disconnect -----------------------------------------------------

// The three connect workers refuse a handle that is connected already with
// 30015 (08002) and change nothing of its session.
//
// SQLConnectW: texts in UTF-16 with their lengths in bytes; a null user
// or password is not given (an empty one is).
uint32_t odbcConnect(CONNECT_INFO& connection, const CONNECT_HOOKS& hooks, const char16_t* server,
                     uint64_t serverBytes, const char16_t* user, uint64_t userBytes, const char16_t* password,
                     uint64_t passwordBytes);
// SQLDriverConnectW: the narrow (UTF-8) connection string; on success the
// whole completed connection string in *out (the caller cuts it to the
// application's buffer).
uint32_t odbcDriverConnect(CONNECT_INFO& connection, const CONNECT_HOOKS& hooks, uint64_t window, const char* in,
                           size_t inLength, std::string* out, int32_t completion);
// SQLBrowseConnectW. While keywords are missing the need-data flag is set
// and *out holds the whole pieces of what is still needed that fit an
// output buffer of `outSize` characters (each written while the text with
// it stays below that size), *fullLength the length of all of them. Once
// connected, *out holds the whole output connection string (the caller
// cuts it to the application's buffer) and *fullLength its length.
uint32_t odbcBrowseConnect(CONNECT_INFO& connection, const CONNECT_HOOKS& hooks, const char* in, size_t inLength,
                           std::string* out, uint64_t outSize, uint64_t* fullLength);
// Before sign-on: data source, system and library list texts, the package
// library, and every numeric option into the connection's option block.
void applyPostDefaults(CONNECT_OPTIONS& options, CONNECT_INFO& connection);
// After sign-on (and again when the server attributes are reset): the
// settings that depend on the host level. Uses connection.connectOptions.
// Sends nothing to the host.
void applyConnectOptions(CONNECT_INFO& connection);
// The connect sequence of one attempt (also run by the connect prompt).
uint32_t attemptConnection(CONNECT_INFO& connection, const CONNECT_HOOKS& hooks);
// SQLDisconnect: statements, distributed-transaction state, host
// diagnostics, sign-off, reset. 0, 30023 or a posted number.
uint32_t odbcDisconnect(CONNECT_INFO& connection, const CONNECT_HOOKS& hooks);
// Removes the connection's statements, last first. 0 or 30184.
uint32_t freeConnectionStatements(CONNECT_INFO& connection);
// Ends host diagnostics, signs off and resets the connection; answers the
// result of unloading the translation library.
uint32_t releaseConnection(CONNECT_INFO& connection);

// --- The helper connection ---------------------------------------------------------

// The sign-on of a connected connection, for a second connection of the
// same user: system name, signed-on user and password and, from host level
// 52, the relational database name. The user and password are wiped when
// the record goes.
struct HELPER_SIGNON {
  HELPER_SIGNON() = default;
  ~HELPER_SIGNON();
  HELPER_SIGNON(const HELPER_SIGNON&) = delete;
  HELPER_SIGNON& operator=(const HELPER_SIGNON&) = delete;

  char system[zelcore::kSystemNameBytes] = {};
  char user[zelcore::kUserIdBytes] = {};
  char password[zelcore::kPasswordBytes] = {};
  BoundedString<18 * 3> database;
};
void helperSignOn(CONNECT_INFO& connection, HELPER_SIGNON& out);
// Connects as that user, with the values as arguments (no connection
// string is parsed, so a password may hold any character); no prompt.
uint32_t odbcConnectHelper(CONNECT_INFO& connection, const CONNECT_HOOKS& hooks, const HELPER_SIGNON& signon);
// Opens a second connection (environment with ODBC 3, connection, the
// helper connect) through the workers of the entry points, each under its
// handle's lock as the entry point would run it; answers the SQLRETURN of
// the first step that did not succeed, or SQL_SUCCESS with both handles
// set.
int16_t openHelperConnection(const CONNECT_HOOKS& hooks, uint64_t* environment, uint64_t* connection,
                             const HELPER_SIGNON& signon);
// Disconnects and frees what openHelperConnection made; both become 0.
int16_t closeHelperConnection(const CONNECT_HOOKS& hooks, uint64_t* environment, uint64_t* connection);

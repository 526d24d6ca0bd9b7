// The host's messages: the message id and the first- and second-level texts
// that 0x1F00 returns for the last error or warning of a session, the
// SQLSTATE of an SQL error class, and the map from SQLite's errors to the
// host's SQLCODEs.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>

namespace hostsim {

// Error classes of this host. Class 1 carries an SQLCODE; the others are
// the host server's own.
enum HostClass : uint16_t {
  kClassOk = 0,
  kClassSql = 1,
  kClassUnknownRequest = 2,  // rc -1: the request id is not served; 700/701: cursor closed at end of data
  kClassBadRequest = 3,      // rc -1: malformed request, -2: a needed item is missing or wrong
  kClassCancel = 4,          // rc -1: no job with that identity, -2: not the same user
  kClassSignon = 8,          // sign-on refusals, rc = the refusal code
  kClassProtocol = 9,        // rc 8405: malformed sign-on frame
};

struct HostMessage {
  std::string id;       // seven characters
  std::string text;     // first level
  std::string help;     // second level
  std::string sqlstate; // class 1
};

// The message for a class and return code; `detail` is the insert: the
// object an SQL error is about, or SQLite's own message, or what a request
// error is about (a request id, an item).
HostMessage hostMessage(uint16_t errorClass, int32_t returnCode, const std::string& detail);

// The message of an error that a fault rule forces without texts of its
// own. No object is named; the SQLCODEs the first host version answered
// keep its texts, which tests of the connect sequence read.
HostMessage forcedMessage(uint16_t errorClass, int32_t returnCode, const std::string& detail);

// The host's SQLSTATE of an SQLCODE ("58004" for an unknown error, "01000"
// for an unknown warning).
std::string sqlstateOf(int32_t sqlcode);

// An SQLite failure as the host reports it: the SQLCODE and the SQLCA token
// (the object named, or SQLite's message), and for -104 the token's byte
// offset in the text given to SQLite, when SQLite knew it.
struct SqlError {
  int32_t sqlcode = -901;
  std::string token;
  int textOffset = -1;
};
// `extendedCode` is sqlite3_extended_errcode, `message` sqlite3_errmsg and
// `offset` sqlite3_error_offset of the failing call.
SqlError mapSqliteError(int extendedCode, std::string_view message, int offset);

}  // namespace hostsim

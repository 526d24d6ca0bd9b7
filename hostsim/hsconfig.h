// The simulator's configuration: an ini-style text (sections, key = value,
// comments after ';' or '#'), read from --config or from the embedded
// default, then adjusted by command-line flags. Faults can also be changed
// while it runs, by control requests that use the same keys.
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hsprocs.h"
#include "hostsim/hsverifier.h"

namespace hostsim {

enum class SignonStep { Start, Proof };

// A fault on one request id: a forced error class and return code, a delay
// before the answer (during which a cancel can end the request), applied to
// the next `times` requests with that id (0: every one).
struct FaultRule {
  uint16_t serverId = 0;  // 0: any server
  uint16_t requestId = 0;
  uint16_t statementId = 0;  // 0: any statement
  bool forceError = false;
  uint16_t errorClass = 0;
  int32_t returnCode = 0;
  std::string sqlstate;  // class 1 only; empty: the host's own choice
  uint32_t delayMs = 0;
  uint32_t times = 0;
  // SQLERRD(2), (3), (5) of the reply's SQLCA, when given.
  bool haveErrd[3] = {false, false, false};
  int32_t errd[3] = {0, 0, 0};
  // The texts the next 0x1F00 answers; empty: the host's own.
  std::string messageId, firstLevel, secondLevel;
  // -1: keep the handler's reply when the return code is positive (a
  // warning); 0: the forced error replaces it; 1: the handler runs and the
  // class and return code are set on its reply.
  int keepReply = -1;
  bool keeps() const { return keepReply < 0 ? returnCode > 0 : keepReply == 1; }
  // The XA result a verb of server 0xE00F answers instead of its own.
  bool forceXaResult = false;
  int32_t xaResult = 0;
  // The session closes before the request runs (no reply), or after it
  // ran with its reply lost.
  enum class Drop { None, Before, After };
  Drop drop = Drop::None;
};

// The SQL service's [sql] keys, also changed by the control command set.
struct SqlSettings {
  enum class EndOfData { Class2Rc700, Class2Rc701, Plus700, None };
  bool sample = true;
  uint32_t busyTimeoutMs = 2000;
  uint32_t maxBlockRows = 0;
  EndOfData endOfData = EndOfData::Class2Rc700;
  int32_t noRowSqlcode = 0;  // 0 or 100
  bool extendedFormats = false;
  uint32_t expressionLength = 256;
  bool logValues = true;
  bool packageDoubled = true;  // package entries in the doubled descriptor-area form from modification 8
};
bool applySqlKey(SqlSettings& sql, std::string_view key, std::string_view value, std::string& error);

struct HostFaults {
  uint32_t signonDelayMs = 0;   // after accept, before the first byte is read
  uint32_t refuseSignon = 0;    // a class-8 refusal code, 0 = none
  SignonStep refuseStep = SignonStep::Proof;
  uint32_t dropAfter = 0;       // close a session when request dropAfter+1 arrives
  std::vector<FaultRule> rules;
};

struct UserEntry {
  std::string name;  // upper case
  Verifier verifier;
  bool expired = false;   // sign-on needs a new password
  bool disabled = false;  // refused at the start of sign-on
  bool control = false;   // may send control requests
};

struct Config {
  // [host]
  std::string address = "127.0.0.1";
  uint16_t port = 9470;
  unsigned version = 7;
  unsigned release = 1;
  unsigned modification = 0;
  bool reportSignonLevel = true;
  std::string modDigits = "0005";
  uint16_t signonCcsid = 37;
  uint16_t jobCcsid = 37;
  std::string rdbName = "ZELHOST";
  std::string library = "QGPL";
  std::vector<std::string> userLibraries;  // the user part of a job library list when a session sends none
  std::string objectOwner;  // owner of every table and view; empty: the first user of [users]
  std::string jobName = "QZDASOINIT";
  std::string jobUser;  // empty: the signed-on user
  uint32_t firstJobNumber = 100001;
  std::string database = ":memory:";
  bool databaseService = true;
  size_t compressMin = 1024;
  std::string tlsCert;
  std::string tlsKey;
  std::string wireLog;
  uint32_t signonTimeoutMs = 30000;
  uint32_t maxRequestBytes = 16u << 20;
  unsigned maxSessions = 64;
  // [users]
  std::map<std::string, UserEntry> users;
  std::vector<std::string> userOrder;  // their names in file order
  // [faults] and [fault <request id>]
  HostFaults faults;
  // [sql]
  SqlSettings sql;
  // [procedure LIBRARY.NAME] sections, in file order.
  std::vector<Procedure> procedures;

  // Host release level, 10 x version + release.
  unsigned level() const { return version * 10 + release; }
  std::string owner() const { return !objectOwner.empty() ? objectOwner : userOrder.empty() ? "" : userOrder.front(); }
};

// Reads the text onto `cfg` (keys not given keep their values).
bool parseConfig(std::string_view text, Config& cfg, std::string& error);

// One key of [faults], or of a [fault <id>] section; shared with the
// control requests.
bool applyFaultKey(HostFaults& faults, std::string_view key, std::string_view value, std::string& error);
bool applyRuleKey(FaultRule& rule, std::string_view key, std::string_view value, std::string& error);

// A [users] line: "NAME = <verifier> [expired] [disabled] [control]".
bool parseUserLine(std::string_view name, std::string_view value, UserEntry& user, std::string& error);

bool parseNumber(std::string_view text, int64_t& value);  // decimal, or hex with 0x
std::string upper(std::string_view s);
std::string_view trim(std::string_view s);

}  // namespace hostsim

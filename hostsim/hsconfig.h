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

#include "hostsim/hsverifier.h"

namespace hostsim {

enum class SignonStep { Start, Proof };

// A fault on one request id: a forced error class and return code, a delay
// before the answer (during which a cancel can end the request), applied to
// the next `times` requests with that id (0: every one).
struct FaultRule {
  uint16_t serverId = 0;  // 0: any server
  uint16_t requestId = 0;
  bool forceError = false;
  uint16_t errorClass = 0;
  int32_t returnCode = 0;
  std::string sqlstate;  // class 1 only; empty: the host's own choice
  uint32_t delayMs = 0;
  uint32_t times = 0;
};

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
  // [faults] and [fault <request id>]
  HostFaults faults;

  // Host release level, 10 x version + release.
  unsigned level() const { return version * 10 + release; }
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

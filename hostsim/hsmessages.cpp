#include "hostsim/hsmessages.h"

#include <cstdio>
#include <cstdlib>

namespace hostsim {

namespace {

struct SqlMessage {
  int32_t sqlcode;
  const char* sqlstate;
  const char* text;
  const char* help;
};

// The SQLCODEs this host returns itself; faults may force any other.
constexpr SqlMessage kSqlMessages[] = {
    {-84, "42612", "SQL statement not allowed.",
     "Cause: the host cannot run this statement yet: %s. Recovery: use a statement the host serves."},
    {-104, "42601", "Token not valid in the statement.",
     "Cause: the statement could not be read: %s. Recovery: correct the statement and try again."},
    {-204, "42704", "Object not found.", "Cause: the object %s was not found. Recovery: name an existing object."},
    {-952, "57014", "Processing of the SQL statement ended.",
     "Cause: the request was cancelled from another session%s. Recovery: run the request again if needed."},
    {100, "02000", "Row not found.", "Cause: no row met the request%s."},
};

std::string format(const char* pattern, const std::string& detail) {
  char buf[512];
  std::snprintf(buf, sizeof buf, pattern, detail.c_str());
  return buf;
}

std::string sqlMessageId(int32_t sqlcode) {
  char buf[16];
  long v = std::labs(static_cast<long>(sqlcode));
  if (v < 10000) std::snprintf(buf, sizeof buf, "SQL%04ld", v);
  else std::snprintf(buf, sizeof buf, "SQ%05ld", v % 100000);
  return buf;
}

}  // namespace

HostMessage hostMessage(uint16_t errorClass, int32_t rc, const std::string& detail) {
  HostMessage m;
  std::string what = detail.empty() ? std::string() : detail;
  if (errorClass == kClassSql) {
    m.id = sqlMessageId(rc);
    for (const SqlMessage& s : kSqlMessages)
      if (s.sqlcode == rc) {
        m.sqlstate = s.sqlstate;
        m.text = s.text;
        m.help = format(s.help, rc == -952 || rc == 100 ? (what.empty() ? "" : " (" + what + ")") : what);
        return m;
      }
    m.sqlstate = rc < 0 ? "58004" : "01000";
    m.text = std::string(rc < 0 ? "SQL error " : "SQL warning ") + std::to_string(rc) + " reported by the host.";
    m.help = "Cause: " + (what.empty() ? std::string("the host reported this code") : what) + ".";
    return m;
  }
  char id[16];
  std::snprintf(id, sizeof id, "ZHS%02u%02ld", static_cast<unsigned>(errorClass % 100), std::labs(static_cast<long>(rc)) % 100);
  m.id = id;
  switch (errorClass) {
    case kClassUnknownRequest:
      m.text = "Request " + what + " is not supported by this host.";
      m.help = "Cause: the host does not serve this request id on this server. Recovery: none.";
      return m;
    case kClassBadRequest:
      m.text = "Request is not valid: " + what + ".";
      m.help = "Cause: the request does not follow the datastream format. Recovery: correct the client.";
      return m;
    case kClassCancel:
      m.text = rc == -2 ? "Cancel refused: the job belongs to another user." : "Cancel: no job " + what + ".";
      m.help = "Cause: the job identity of the cancel request does not name a job this user may cancel.";
      return m;
    default:
      m.text = "Error class " + std::to_string(errorClass) + ", return code " + std::to_string(rc) +
               (what.empty() ? std::string() : " (" + what + ")") + ".";
      m.help = "Cause: the host reported this class and return code.";
      return m;
  }
}

}  // namespace hostsim

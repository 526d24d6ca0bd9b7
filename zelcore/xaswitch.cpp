// zelcore's X/Open switch: the entries an outside transaction manager calls,
// with the XID in the platform's C layout, onto the verbs of
// zelcore/xa.cpp.
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "platform/zelcore_system.h"
#include "platform/zelcore_xa.h"
#include "zelcore/xareg.h"

namespace zelcore {

namespace {

// Gives an outside transaction manager a table of X/Open entry points and maps them onto the
// registry and the verbs. Opening an rmid either binds an existing registration or parses the open
// string, signs on and registers a new system object, which closing later deletes. The transaction
// verbs and recover first require that the rmid was opened through the switch, then convert XIDs
// between the manager's layout and the internal one. What is remembered about an rmid between
// calls lives in the registry.
constexpr int32_t kSwitchOk = 0;                                         // S_OK
constexpr int32_t kSwitchInvalidArg = static_cast<int32_t>(0x80070057u);  // E_INVALIDARG

// The fields of an open string: ZELXA, then /KEY=value pieces.
bool parseOpenString(const char* text, std::map<std::string, std::string>* fields) {
  if (!text) return false;
  std::string s(text);
  // Only the prefix is compared here. The loop then demands a slash straight after it, so "ZELXAB"
  // fails at the B, while "ZELXA" alone parses to no fields.
  if (s.compare(0, 5, "ZELXA") != 0) return false;
  size_t at = 5;
  while (at < s.size()) {
    if (s[at] != '/') return false;
    // Pieces are cut at raw slashes before any decoding, which works because a slash inside a
    // value is written as %2F.
    size_t end = s.find('/', at + 1);
    if (end == std::string::npos) end = s.size();
    std::string piece = s.substr(at + 1, end - at - 1);
    size_t eq = piece.find('=');
    // A piece needs an equals sign and a key before it. The value may be empty, and a repeated key
    // keeps its last value.
    if (eq == std::string::npos || eq == 0) return false;
    std::string value;
    if (!decodeOpenValue(piece.substr(eq + 1), &value)) return false;
    (*fields)[piece.substr(0, eq)] = value;
    at = end;
  }
  return true;
}

bool parseSeconds(const std::string& text, uint32_t* out) {
  // Ten digits are enough for 4294967295, the largest 32-bit value, and cannot overflow the 64-bit
  // sum. 4294967296 also has ten digits and is caught by the range check below.
  if (text.empty() || text.size() > 10) return false;
  uint64_t v = 0;
  for (char c : text) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + static_cast<uint64_t>(c - '0');
  }
  if (v > 0xFFFFFFFFu) return false;
  *out = static_cast<uint32_t>(v);
  return true;
}

// The options an open string names.
bool optionsOf(const std::map<std::string, std::string>& f, XA_OPEN_OPTIONS* o) {
  // Clearing the record leaves unnamed options at 0 and provides the NUL after rdbName, of which
  // at most size - 1 bytes are filled.
  std::memset(o, 0, sizeof *o);
  if (auto it = f.find("RDB"); it != f.end()) {
    if (it->second.empty() || it->second.size() > sizeof o->rdbName - 1) return false;
    std::memcpy(o->rdbName, it->second.data(), it->second.size());
    o->mask |= kXaOptRdbName;
  }
  // The record is packed: its numbers are set by value, never through a pointer.
  uint32_t seconds = 0;
  if (auto it = f.find("TXTO"); it != f.end()) {
    if (!parseSeconds(it->second, &seconds)) return false;
    o->transactionTimeout = seconds;
    o->mask |= kXaOptTransactionTimeout;
  }
  if (auto it = f.find("LKTO"); it != f.end()) {
    if (!parseSeconds(it->second, &seconds)) return false;
    o->lockTimeout = seconds;
    o->mask |= kXaOptLockTimeout;
  }
  // An LCS value other than 1 is ignored, whereas a bad timeout or database name fails the whole
  // string.
  if (auto it = f.find("LCS"); it != f.end() && it->second == "1") o->mask |= kXaOptLooselyCoupled;
  return true;
}

// xa_open in a process where the rmid is not registered: sign on as the
// string says and register the rmid there.
int openFromString(char* info, int rmid) {
  std::map<std::string, std::string> fields;
  if (!parseOpenString(info, &fields)) return XAER_INVAL;
  auto sys = fields.find("SYS");
  auto user = fields.find("USER");
  XA_OPEN_OPTIONS options;
  // SYS must have a value, while USER only has to be present. This is settled before the system
  // object is created, so there is nothing to clean up yet.
  if (sys == fields.end() || sys->second.empty() || user == fields.end() || !optionsOf(fields, &options))
    return XAER_INVAL;
  SystemHandle system = 0;
  if (createSystemObject(sys->second.c_str(), &system) != 0) return XAER_RMERR;
  uint32_t rc = setUserId(system, user->second.c_str());
  // Each step runs only while rc is 0. Connecting comes before registering, because registration
  // refuses a system whose conversation is not connected.
  if (rc == 0) rc = connectService(system, kDatabaseService, 0);
  // The string written back is not used, but registration refuses a null buffer.
  std::vector<char> openString(kXaOpenStringChars + 1);
  if (rc == 0) rc = zelXaRegister(rmid, system, kXaRegisterOnSystem, &options, openString.data());
  if (rc) {
    deleteSystemObject(system);
    return XAER_RMERR;
  }
  // Marks the system object as the switch's own, so that switchClose will delete it.
  adoptForSwitch(rmid);
  return XA_OK;
}

// The verbs take an rmid that xa_open opened.
int openState(int rmid) {
  // A registered rmid that was not opened through the switch is a call out of order, XAER_PROTO;
  // an unknown one is XAER_INVAL.
  switch (switchUse(rmid)) {
    case SwitchUse::Open: return XA_OK;
    case SwitchUse::NotOpen: return XAER_PROTO;
    case SwitchUse::None: break;
  }
  return XAER_INVAL;
}

bool toXid(const XaSwitchXid* in, XID* out) {
  if (!in || !xidLengthsValid(in->gtrid_length, in->bqual_length)) return false;
  *out = nullXid();
  out->formatID = static_cast<int32_t>(in->formatID);
  out->gtrid_length = static_cast<int32_t>(in->gtrid_length);
  out->bqual_length = static_cast<int32_t>(in->bqual_length);
  std::memcpy(out->data, in->data, sizeof out->data);
  return true;
}

void fromXid(const XID& in, XaSwitchXid* out) {
  std::memset(out, 0, sizeof *out);
  out->formatID = in.formatID;
  out->gtrid_length = in.gtrid_length;
  out->bqual_length = in.bqual_length;
  std::memcpy(out->data, in.data, sizeof out->data);
}

using Verb = int32_t (*)(XID*, int32_t, uint32_t);

int switchVerb(Verb verb, XaSwitchXid* xid, int rmid, long flags) {
  int state = openState(rmid);
  if (state != XA_OK) return state;
  XID x;
  if (!toXid(xid, &x)) return XAER_INVAL;
  return verb(&x, rmid, static_cast<uint32_t>(flags));
}

int switchOpen(char* info, int rmid, long) {
  // A registered rmid is only marked open, and the open string is then not looked at.
  if (bindSwitch(rmid)) return XA_OK;
  return openFromString(info, rmid);
}

int switchClose(char*, int rmid, long) {
  // Only an object that xa_open created comes back here; for a bound registration the system
  // object stays. Closing an unknown rmid also answers XA_OK.
  if (SystemHandle created = closeSwitch(rmid)) deleteSystemObject(created);
  return XA_OK;
}

int switchStart(XaSwitchXid* xid, int rmid, long flags) { return switchVerb(zelXA_start, xid, rmid, flags); }
int switchEnd(XaSwitchXid* xid, int rmid, long flags) { return switchVerb(zelXA_end, xid, rmid, flags); }
int switchRollback(XaSwitchXid* xid, int rmid, long flags) {
  return switchVerb(zelXA_rollback, xid, rmid, flags);
}
int switchPrepare(XaSwitchXid* xid, int rmid, long flags) { return switchVerb(zelXA_prepare, xid, rmid, flags); }
int switchCommit(XaSwitchXid* xid, int rmid, long flags) { return switchVerb(zelXA_commit, xid, rmid, flags); }
int switchForget(XaSwitchXid* xid, int rmid, long flags) { return switchVerb(zelXA_forget, xid, rmid, flags); }

int switchRecover(XaSwitchXid* xids, long count, int rmid, long flags) {
  int state = openState(rmid);
  if (state != XA_OK) return state;
  // The upper bound keeps the conversion to int32_t exact where long has 64 bits.
  if (count < 0 || count > 0x7FFFFFFF || (count > 0 && !xids)) return XAER_INVAL;
  std::vector<XID> found(static_cast<size_t>(count));
  int32_t n = zelXA_recover(found.data(), static_cast<int32_t>(count), rmid, static_cast<uint32_t>(flags));
  // A negative n is an error code: the loop does not run, and the code is returned as it is.
  for (int32_t i = 0; i < n; ++i) fromXid(found[static_cast<size_t>(i)], &xids[i]);
  return n;
}

int switchComplete(int*, int*, int, long) { return XAER_PROTO; }

xa_switch_t makeSwitch() {
  xa_switch_t s{};
  // The structure starts zeroed and its last byte is never copied over, so the name stays
  // terminated.
  std::strncpy(s.name, "zelcore", sizeof s.name - 1);
  s.flags = TMNOMIGRATE;
  s.version = 0;
  s.xa_open_entry = switchOpen;
  s.xa_close_entry = switchClose;
  s.xa_start_entry = switchStart;
  s.xa_end_entry = switchEnd;
  s.xa_rollback_entry = switchRollback;
  s.xa_prepare_entry = switchPrepare;
  s.xa_commit_entry = switchCommit;
  s.xa_recover_entry = switchRecover;
  s.xa_forget_entry = switchForget;
  s.xa_complete_entry = switchComplete;
  return s;
}

}  // namespace

int32_t getXaSwitch(uint32_t, xa_switch_t** out) {
  // Built once, on the first call, even when several threads arrive together. Callers share this
  // one object and must not free it.
  static xa_switch_t theSwitch = makeSwitch();
  if (!out) return kSwitchInvalidArg;
  *out = &theSwitch;
  return kSwitchOk;
}

}  // namespace zelcore

// The same operation under its C name, for managers that look it up.
extern "C" ZELCORE_API int32_t GetXaSwitch(uint32_t flags, zelcore::xa_switch_t** out) {
  return zelcore::getXaSwitch(flags, out);
}

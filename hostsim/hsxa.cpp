/*
 * Keeps XA transaction branches in a map keyed by XID, with a SQLite connection of its own for
 * each branch, and answers the XA verbs clients send. A request is parsed by xaRequest and goes
 * either to request, which runs the verb, or to forced, which replies with a result set by a rule.
 * Start attaches a branch to a session, end detaches it, and prepare, commit, rollback or forget
 * settle it and remove its entry. One mutex guards the branches and the per-session options and
 * scans; the public entry points take it, so the verb methods run with it held and must not lock
 * again.
 */
#include "hostsim/hsxa.h"

#include <algorithm>
#include <cctype>

#include "hostsim/hscatalog.h"
#include "hostsim/hsdatabase.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssession.h"
#include "hostsim/hssql.h"
#include "hostsim/hswirelog.h"

namespace hostsim {

namespace {

using Clock = std::chrono::steady_clock;

// These two states outlast the session and the time limit, and they are what a recovery scan
// lists.
bool finishedWork(XaBranches::State s) {
  return s == XaBranches::State::Prepared || s == XaBranches::State::Heuristic;
}

}  // namespace

const char* xaStateName(XaBranches::State state) {
  switch (state) {
    case XaBranches::State::Active: return "active";
    case XaBranches::State::Idle: return "idle";
    case XaBranches::State::Suspended: return "suspended";
    case XaBranches::State::RollbackOnly: return "rollback_only";
    case XaBranches::State::Prepared: return "prepared";
    case XaBranches::State::Heuristic: return "heuristic";
    case XaBranches::State::TimedOut: return "timed_out";
  }
  // Reached only by a value outside the enumeration, since each enumerator returns above.
  return "?";
}

XaBranches::XaBranches(Server& server) : server_(server) {}

// Rolls back whatever is still open, prepared branches included: prepared work lives only in its
// open connection and does not survive this object.
XaBranches::~XaBranches() {
  for (auto& [xid, b] : branches_) finish(b, false);
}

// Logs the branch as it stands at the call, so call it before erase and mind the order with state
// changes. A commit, for example, is logged with action "committed" and state "prepared". The
// session field appears only while an owner is attached, so events after detach lack it.
void XaBranches::branchEvent(const Branch& b, const char* action, const char* reason) {
  WireLog& log = server_.wireLog();
  if (!log.enabled()) return;
  JsonObject e;
  e.str("time", isoTimeNow());
  if (b.owner) e.num("session", static_cast<int64_t>(b.owner->id()));
  e.str("event", "xa_branch").str("xid", xidText(b.xid)).str("action", action).str("state", xaStateName(b.state));
  if (reason) e.str("reason", reason);
  e.boolean("wrote", b.wrote);
  if (b.looselyCoupled) e.boolean("loosely_coupled", true);
  if (b.heuristic) e.num("heuristic", b.heuristic);
  log.write(e.text());
}

// Ends the SQLite transaction and closes the connection; the map entry and state are left to the
// caller. Returns false only when a wanted COMMIT failed. A second call finds db null and returns
// true, so settled branches can pass through here again.
bool XaBranches::finish(Branch& b, bool commit) {
  if (!b.db) return true;
  bool ok = true;
  // Autocommit is on when no transaction is open, and then there is nothing to commit or roll
  // back.
  if (!sqlite3_get_autocommit(b.db)) {
    if (commit && sqlite3_exec(b.db, "COMMIT", nullptr, nullptr, nullptr) != SQLITE_OK) ok = false;
    // A failed COMMIT can leave the transaction open, so it is rolled back before the connection
    // closes.
    if (!commit || !ok) sqlite3_exec(b.db, "ROLLBACK", nullptr, nullptr, nullptr);
  }
  sqlite3_close_v2(b.db);
  b.db = nullptr;
  return ok;
}

// Takes the branch off its session and brings back whether it has written. That flag is handed
// over again at the next attach and decides in prepare whether a second phase is needed.
void XaBranches::detach(Branch& b) {
  if (!b.owner) return;
  b.wrote = b.owner->sql().detachBranch();
  b.owner = nullptr;
}

void XaBranches::erase(const Xid& xid) { branches_.erase(xid); }

// Rolls back overdue branches that no session holds. The entry stays as TimedOut, so that the next
// verb naming the XID can still be told of the timeout.
void XaBranches::expire(Clock::time_point now) {
  for (auto& [xid, b] : branches_) {
    // An attached branch is passed over because its session may be using the connection; end
    // checks the deadline itself.
    if (b.owner || !b.hasDeadline || now < b.deadline || finishedWork(b.state) || b.state == State::TimedOut) continue;
    finish(b, false);
    b.state = State::TimedOut;
    b.hasDeadline = false;
    branchEvent(b, "rolled_back", "transaction timeout");
  }
}

// Settles a branch that can only be rolled back, putting the code for the client in result. On
// true the entry is erased and the caller's Branch reference dangles, so the caller must return at
// once. A timed-out branch was already rolled back by expire, so it is just reported and removed.
bool XaBranches::finishedEarly(Branch& b, int32_t& result) {
  if (b.state == State::TimedOut) {
    result = kXaRbtimeout;
  } else if (b.state == State::RollbackOnly) {
    finish(b, false);
    branchEvent(b, "rolled_back", "rollback only");
    result = kXaRbrollback;
  } else {
    return false;
  }
  Xid xid = b.xid;  // not a reference into the node that goes
  erase(xid);
  return true;
}

// --- the verbs ----------------------------------------------------------------------

int32_t XaBranches::open(Exchange& ex, const XaCall& call) {
  const XaOptions& o = call.options;
  // Relational database names are upper case (rdb_name is kept so).
  std::string name = o.rdbName;
  for (char& c : name) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  // The name counts only when its mask bit is set, and a mismatch leaves the session's earlier
  // options in place.
  if ((o.mask & kXaOptRdb) && name != ex.session.server().config().rdbName) return kXaerInval;
  // Stored options act on branches started later; a running branch keeps the values copied into it
  // at its start.
  sessions_[ex.session.id()].options = o;
  return kXaOk;
}

int32_t XaBranches::start(Exchange& ex, const XaCall& call) {
  uint32_t f = call.flags;
  // Join and resume exclude each other, and other flag bits are refused.
  if ((f & ~(kTmJoin | kTmResume)) || f == (kTmJoin | kTmResume)) return kXaerInval;
  SqlSession& sql = ex.session.sql();
  if (sql.branchAttached()) return kXaerProto;
  // Work already pending in the session's own transaction must be ended first, as it cannot be
  // moved into a branch.
  if (sql.localWorkPending()) return kXaerOutside;
  auto it = branches_.find(call.xid);
  if (f == kTmNoFlags) {
    if (it != branches_.end()) return kXaerDupid;
    std::string error;
    const Config& cfg = ex.session.server().config();
    // A separate connection lets the branch outlive its session and be finished from another one.
    sqlite3* db = openSqlConnection(ex.session.server().databasePath(), false, cfg.rdbName, error);
    if (!db) return kXaerRmerr;
    if (!createCatalogViews(db, error)) {
      // No Branch holds the connection yet, so this path has to close it.
      sqlite3_close_v2(db);
      return kXaerRmerr;
    }
    const XaOptions& o = sessions_[ex.session.id()].options;
    Branch b;
    b.xid = call.xid;
    b.db = db;
    b.creator = ex.session.id();
    b.looselyCoupled = (o.mask & kXaOptLooselyCoupled) != 0;
    // Seconds become milliseconds: an option of 5 gives 5000. Without the mask bit, or with zero,
    // the Branch default stays.
    if ((o.mask & kXaOptLockTimeout) && o.lockTimeout) b.lockTimeoutMs = o.lockTimeout * 1000;
    if ((o.mask & kXaOptTransactionTimeout) && o.transactionTimeout) {
      b.hasDeadline = true;
      // The limit runs from the first start and is not renewed by join or resume. With an option
      // of 30, the branch is overdue 30 seconds from here on the steady clock, however often it is
      // suspended.
      b.deadline = Clock::now() + std::chrono::seconds(o.transactionTimeout);
    }
    it = branches_.emplace(call.xid, std::move(b)).first;
  } else {
    if (it == branches_.end()) return kXaerNota;
    int32_t result = 0;
    if (finishedEarly(it->second, result)) return result;
    // Refuses a branch that is still attached to a session, prepared or heuristically completed.
    if (it->second.state != State::Idle && it->second.state != State::Suspended) return kXaerProto;
  }
  Branch& b = it->second;
  b.owner = &ex.session;
  b.state = State::Active;
  // Passing the wrote flag keeps earlier writes known when a branch is joined or resumed.
  sql.attachBranch(b.db, b.wrote, b.lockTimeoutMs);
  branchEvent(b, f == kTmNoFlags ? "started" : f == kTmJoin ? "joined" : "resumed");
  return kXaOk;
}

int32_t XaBranches::end(Exchange& ex, const XaCall& call) {
  uint32_t f = call.flags;
  if (f != kTmSuccess && f != kTmFail && f != kTmSuspend) return kXaerInval;
  auto it = branches_.find(call.xid);
  if (it == branches_.end()) return kXaerNota;
  Branch& b = it->second;
  // Just the session holding the branch may end it; with no owner the test fails as well.
  if (b.owner != &ex.session) return kXaerProto;
  detach(b);
  // expire skips attached branches, so an overrun during the work shows up here. The client learns
  // of it from this reply, which is why the entry can go at once.
  if (b.hasDeadline && Clock::now() >= b.deadline) {
    finish(b, false);
    b.state = State::TimedOut;
    branchEvent(b, "rolled_back", "transaction timeout");
    erase(call.xid);
    return kXaRbtimeout;
  }
  // A failed end only marks the branch. Its transaction stays open until the next verb on it, or
  // the end of its creating session, rolls it back.
  b.state = f == kTmSuccess ? State::Idle : f == kTmFail ? State::RollbackOnly : State::Suspended;
  branchEvent(b, f == kTmSuccess ? "ended" : f == kTmFail ? "failed" : "suspended");
  return kXaOk;
}

int32_t XaBranches::prepare(Exchange&, const XaCall& call) {
  if (call.flags != kTmNoFlags) return kXaerInval;
  auto it = branches_.find(call.xid);
  if (it == branches_.end()) return kXaerNota;
  Branch& b = it->second;
  if (b.owner) return kXaerProto;
  int32_t result = 0;
  if (finishedEarly(b, result)) return result;
  if (b.state != State::Idle) return kXaerProto;
  // A branch that wrote nothing needs no second phase: it is finished and forgotten here, and a
  // later commit of the XID gets kXaerNota.
  if (!b.wrote) {
    finish(b, true);
    branchEvent(b, "finished", "read only");
    erase(call.xid);
    return kXaRdonly;
  }
  // The transaction is left open and uncommitted on its connection. Dropping the deadline means
  // that a prepared branch waits for commit or rollback however long that takes.
  b.state = State::Prepared;
  b.hasDeadline = false;
  branchEvent(b, "prepared");
  return kXaOk;
}

int32_t XaBranches::commit(Exchange&, const XaCall& call) {
  bool onePhase = call.flags == kTmOnePhase;
  if (call.flags != kTmNoFlags && !onePhase) return kXaerInval;
  auto it = branches_.find(call.xid);
  if (it == branches_.end()) return kXaerNota;
  Branch& b = it->second;
  if (b.owner) return kXaerProto;
  // The outcome was already decided through control. The entry stays, so the same code is returned
  // until forget removes it.
  if (b.state == State::Heuristic) return b.heuristic;
  int32_t result = 0;
  if (finishedEarly(b, result)) return result;
  // One-phase commit takes an idle branch and two-phase commit a prepared one; the other pairings
  // are protocol errors.
  if (b.state != (onePhase ? State::Idle : State::Prepared)) return kXaerProto;
  bool ok = finish(b, true);
  branchEvent(b, ok ? "committed" : "rolled_back", ok ? (onePhase ? "one phase" : nullptr) : "commit failed");
  erase(call.xid);
  // After a failed COMMIT the work has been rolled back and the entry is gone; the code differs by
  // phase.
  return ok ? kXaOk : onePhase ? kXaRbrollback : kXaerRmerr;
}

int32_t XaBranches::rollback(Exchange&, const XaCall& call) {
  if (call.flags != kTmNoFlags) return kXaerInval;
  auto it = branches_.find(call.xid);
  if (it == branches_.end()) return kXaerNota;
  Branch& b = it->second;
  if (b.owner) return kXaerProto;
  // finishedEarly is not used here because rolling back a RollbackOnly branch is plain success,
  // while a timeout still has its own code.
  if (b.state == State::TimedOut) {
    erase(call.xid);
    return kXaRbtimeout;
  }
  if (b.state == State::Heuristic) return b.heuristic;
  finish(b, false);
  branchEvent(b, "rolled_back");
  erase(call.xid);
  return kXaOk;
}

int32_t XaBranches::forget(Exchange&, const XaCall& call) {
  if (call.flags != kTmNoFlags) return kXaerInval;
  auto it = branches_.find(call.xid);
  if (it == branches_.end()) return kXaerNota;
  // The connection was closed when the heuristic decision was made, so only the entry is left to
  // remove.
  if (it->second.state != State::Heuristic) return kXaerProto;
  branchEvent(it->second, "forgotten");
  erase(call.xid);
  return kXaOk;
}

// Manages the scan position only; request cuts the XIDs for the reply from it.
int32_t XaBranches::recover(Exchange& ex, const XaCall& call) {
  if (call.flags & ~(kTmStartRscan | kTmEndRscan)) return kXaerInval;
  SessionXa& sx = sessions_[ex.session.id()];
  // The start flag takes a snapshot and rewinds. Branches prepared later appear only in a new
  // scan, and listed ones may be settled before the client reads them.
  if (call.flags & kTmStartRscan) {
    sx.scan.clear();
    for (const auto& [xid, b] : branches_)
      if (finishedWork(b.state)) sx.scan.push_back(xid);
    sx.scanAt = 0;
    sx.scanning = true;
  } else if (!sx.scanning) {
    return kXaerInval;
  }
  // The end flag closes the scan to later calls, but this call still gets its share of XIDs.
  if (call.flags & kTmEndRscan) sx.scanning = false;
  return kXaOk;
}

// --- requests -----------------------------------------------------------------------

void XaBranches::request(Exchange& ex, const XaCall& call) {
  std::lock_guard<std::mutex> lock(mutex_);
  // Overdue branches are settled first, so every verb below sees them as TimedOut.
  expire(Clock::now());
  // Stands as the answer for a verb the switch does not handle.
  int32_t result = kXaerProto;
  std::vector<Xid> listed;
  switch (call.verb) {
    case kXaOpen: result = open(ex, call); break;
    case kXaStart: result = start(ex, call); break;
    case kXaEnd: result = end(ex, call); break;
    case kXaPrepare: result = prepare(ex, call); break;
    case kXaCommit: result = commit(ex, call); break;
    case kXaRollback: result = rollback(ex, call); break;
    case kXaForget: result = forget(ex, call); break;
    case kXaRecover: {
      result = recover(ex, call);
      if (result == kXaOk) {
        SessionXa& sx = sessions_[ex.session.id()];
        // Hands out at most count XIDs from the current position. With five in the snapshot and a
        // count of 2, successive calls return 2, 2 and 1, then an empty list while the scan stays
        // open.
        size_t n = std::min<size_t>(call.count, sx.scan.size() - sx.scanAt);
        listed.assign(sx.scan.begin() + static_cast<long>(sx.scanAt), sx.scan.begin() + static_cast<long>(sx.scanAt + n));
        sx.scanAt += n;
        if (!sx.scanning) sx.scan.clear();
      }
      break;
    }
    default: break;
  }
  ex.reply.add(xaResultItem(result));
  if (call.verb == kXaRecover && result == kXaOk) ex.reply.add(xidListItem(listed));
  JsonObject e;
  e.str("event", "xa").str("verb", xaVerbName(call.verb));
  if (call.verb == kXaOpen) {
    e.str("mask", hex32(call.options.mask)).str("rdb_name", call.options.rdbName)
        .num("transaction_timeout", call.options.transactionTimeout).num("lock_timeout", call.options.lockTimeout);
  } else {
    if (call.verb != kXaRecover) e.str("xid", xidText(call.xid));
    e.str("flags", hex32(call.flags));
  }
  if (call.verb == kXaRecover) {
    e.num("count", call.count);
    std::string xids = "[";
    for (size_t i = 0; i < listed.size(); ++i) xids += (i ? "," : "") + jsonQuote(xidText(listed[i]));
    e.raw("xids", xids + "]");
  }
  e.num("result", result);
  ex.session.event(e);
}

// Answers with the given result without running the verb. The branch is touched only when the
// result implies that its work is lost; with other codes it stays as it was.
void XaBranches::forced(Exchange& ex, const XaCall& call, int32_t result) {
  {
    // The inner block releases the mutex before the reply and the session event are made.
    std::lock_guard<std::mutex> lock(mutex_);
    auto it = branches_.find(call.xid);
    bool hasXid = call.verb != kXaOpen && call.verb != kXaRecover;
    if (hasXid && it != branches_.end() && (isRollbackResult(result) || result == kXaerRmerr)) {
      Branch& b = it->second;
      // A branch attached to another session is left alone, since that session may be working on
      // its connection.
      if (!b.owner || b.owner == &ex.session) {
        detach(b);
        finish(b, false);
        branchEvent(b, "rolled_back", "forced result");
        erase(call.xid);
      }
    }
  }
  // A failed host: the session goes, and with it its branches not prepared.
  if (result == kXaerRmfail) ex.closeSession = true;
  ex.reply.add(xaResultItem(result));
  JsonObject e;
  e.str("event", "xa").str("verb", xaVerbName(call.verb));
  if (call.verb != kXaOpen && call.verb != kXaRecover) e.str("xid", xidText(call.xid));
  if (call.verb != kXaOpen) e.str("flags", hex32(call.flags));
  e.num("result", result).boolean("forced", true);
  ex.session.event(e);
}

// Drops the branches this session holds or created, even one that another session has attached,
// which is detached first. Prepared and heuristic branches stay for a later session to recover.
void XaBranches::sessionEnded(Session& session) {
  std::lock_guard<std::mutex> lock(mutex_);
  for (auto it = branches_.begin(); it != branches_.end();) {
    Branch& b = it->second;
    bool mine = b.owner == &session || b.creator == session.id();
    if (!mine) {
      ++it;
      continue;
    }
    detach(b);
    if (finishedWork(b.state)) {
      ++it;
      continue;
    }
    finish(b, false);
    // A timed-out branch had its rollback logged when it expired.
    if (b.state != State::TimedOut) branchEvent(b, "rolled_back", "session ended");
    it = branches_.erase(it);
  }
  sessions_.erase(session.id());
}

// Carries out an operator command and returns the text to show; ok tells a result from an error
// message. w[0] is not checked here.
std::string XaBranches::control(const std::vector<std::string>& w, bool& ok) {
  ok = false;
  std::lock_guard<std::mutex> lock(mutex_);
  if (w.size() == 2 && w[1] == "list") {
    ok = true;
    std::string out;
    for (const auto& [xid, b] : branches_) {
      if (!out.empty()) out += '\n';
      out += xidText(xid) + " " + xaStateName(b.state) + (b.wrote ? " wrote" : "") +
             (b.owner ? " session=" + std::to_string(b.owner->id()) : "");
    }
    return out;
  }
  if (w.size() != 4 || w[1] != "heuristic")
    return "xa list, or xa heuristic <formatID:gtrid:bqual> commit|rollback|mixed|hazard";
  Xid xid;
  if (!parseXidText(w[2], xid)) return "an XID is formatID:gtrid hex:bqual hex";
  const std::string& how = w[3];
  // Zero marks an unknown word and is refused below.
  int32_t code = how == "commit" ? kXaHeurcom : how == "rollback" ? kXaHeurrb : how == "mixed" ? kXaHeurmix
                 : how == "hazard" ? kXaHeurhaz : 0;
  if (!code) return "commit, rollback, mixed or hazard";
  auto it = branches_.find(xid);
  if (it == branches_.end()) return "no branch " + w[2];
  Branch& b = it->second;
  if (b.state != State::Prepared || b.owner) return "branch " + w[2] + " is " + xaStateName(b.state) + ", not prepared";
  // SQLite cannot keep part of a transaction: a mixed outcome keeps the
  // work, a hazard (the outcome unknown) loses it.
  finish(b, code == kXaHeurcom || code == kXaHeurmix);
  b.state = State::Heuristic;
  // Commit and rollback return this code until the branch is forgotten.
  b.heuristic = code;
  branchEvent(b, "heuristic", how.c_str());
  ok = true;
  return "ok";
}

void xaRequest(Exchange& ex) {
  XaCall call;
  std::string why;
  // Items that do not form a valid call fail the request before any branch is looked at.
  if (!readXaCall(ex.header.requestId, ex.items, call, why)) return ex.fail(kClassBadRequest, -2, why);
  XaBranches& xa = ex.session.server().xa();
  if (ex.rule && ex.rule->forceXaResult) xa.forced(ex, call, ex.rule->xaResult);
  else xa.request(ex, call);
}

}  // namespace hostsim

// The XA server 0xE00F: the branches of global transactions, kept by the
// server rather than by a session, so that a prepared branch outlives the
// session that prepared it.
//
// Each branch holds an SQLite connection of its own to the served database
// and its transaction there, begun by the branch's first statement. From
// start to end the branch
// is associated with one session, whose statements then run on the
// branch's connection (SqlSession::attachBranch); after end the session is
// back on its own connection and the branch's work waits, undecided, in
// that open transaction until commit or rollback. Prepared branches keep
// their connection, and with it their locks and changes, until a later
// session of the simulator finishes them; they do not outlive the
// simulator's process (SQLite rolls back what was never committed).
#pragma once

#include <sqlite3.h>

#include <chrono>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hsxawire.h"

namespace hostsim {

class Server;
class Session;
struct Exchange;

class XaBranches {
 public:
  explicit XaBranches(Server& server);
  ~XaBranches();  // rolls back and closes every branch left
  XaBranches(const XaBranches&) = delete;
  XaBranches& operator=(const XaBranches&) = delete;

  // One verb of a session; the result goes into the reply.
  void request(Exchange& ex, const XaCall& call);
  // A forced result (a fault rule) instead of the verb: an XA_RB* or
  // XAER_RMERR rolls the branch back; any other leaves it as it was.
  void forced(Exchange& ex, const XaCall& call, int32_t result);
  // The session ends: its branches that are not prepared are rolled back.
  void sessionEnded(Session& session);

  // Control commands: `xa heuristic <xid> commit|rollback|mixed|hazard`
  // completes a prepared branch on its own; `xa list` shows every branch.
  std::string control(const std::vector<std::string>& words, bool& ok);

  enum class State { Active, Idle, Suspended, RollbackOnly, Prepared, Heuristic, TimedOut };
  struct Branch {
    Xid xid;
    sqlite3* db = nullptr;  // null once the work is finished (heuristic, timed out)
    State state = State::Active;
    uint64_t creator = 0;       // the session that started it
    Session* owner = nullptr;   // associated from start to end
    bool wrote = false;
    bool looselyCoupled = false;
    uint32_t lockTimeoutMs = 0;  // 0: the server's busy_timeout_ms
    bool hasDeadline = false;    // the transaction timeout, until prepared
    std::chrono::steady_clock::time_point deadline{};
    int32_t heuristic = 0;       // XA_HEURCOM ... of a heuristically completed branch
  };

 private:
  struct SessionXa {
    XaOptions options;
    bool scanning = false;
    std::vector<Xid> scan;
    size_t scanAt = 0;
  };

  int32_t start(Exchange& ex, const XaCall& call);
  int32_t end(Exchange& ex, const XaCall& call);
  int32_t prepare(Exchange& ex, const XaCall& call);
  int32_t commit(Exchange& ex, const XaCall& call);
  int32_t rollback(Exchange& ex, const XaCall& call);
  int32_t forget(Exchange& ex, const XaCall& call);
  int32_t recover(Exchange& ex, const XaCall& call);
  int32_t open(Exchange& ex, const XaCall& call);

  // Rolls back branches not prepared within their transaction timeout
  // that no session holds; those a session holds roll back at its next verb.
  void expire(std::chrono::steady_clock::time_point now);
  // Ends the branch's transaction (COMMIT or ROLLBACK) and closes its
  // connection; false when SQLite refused the COMMIT (then rolled back).
  bool finish(Branch& b, bool commit);
  // A branch that can do no more work: timed out, or rollback-only
  // (rolled back now). It leaves the table (`b` with it) and `result` is
  // the verb's answer; false for any other branch.
  bool finishedEarly(Branch& b, int32_t& result);
  void detach(Branch& b);
  void erase(const Xid& xid);
  void branchEvent(const Branch& b, const char* action, const char* reason = nullptr);

  Server& server_;
  std::mutex mutex_;
  std::map<Xid, Branch> branches_;
  std::map<uint64_t, SessionXa> sessions_;
};

const char* xaStateName(XaBranches::State state);

// The handler of every request of server 0xE00F.
void xaRequest(Exchange& ex);

}  // namespace hostsim

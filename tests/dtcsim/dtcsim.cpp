/*
 * Runs two-phase commit in memory for a test: it hands out transaction and enlistment objects,
 * sends prepare, commit and abort requests to the enlisted resources and gathers their answers. A
 * resource manager first registers through the helper for a cookie, then gets an XID for
 * transaction and cookie and enlists its resource. Each phase calls the resources on threads and
 * waits until the answers arrive through the enlistment objects, which write into records shared
 * with the transaction. One mutex in the state guards the records and counters; it is not
 * recursive, so calls to resources and final releases are made with it free. Registrations and
 * commit decisions also go to a log file, from which a new coordinator can be built to settle the
 * branches left prepared.
 */
#include "tests/dtcsim/dtcsim.h"

#include <dlfcn.h>
#include <fcntl.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <condition_variable>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <map>
#include <mutex>
#include <random>
#include <set>
#include <sstream>
#include <thread>

#include "platform/zelcore_xa.h"

namespace dtcsim {

using namespace coordinator;

namespace {

// Two upper-case digits a byte, high half first: 0xAB gives index 10, then 11, so "AB". Reading
// through uint8_t keeps bytes from 0x80 up from becoming negative indexes.
std::string hexOf(const void* data, size_t n) {
  static const char kHex[] = "0123456789ABCDEF";
  const auto* p = static_cast<const uint8_t*>(data);
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    out += kHex[p[i] >> 4];
    out += kHex[p[i] & 15];
  }
  return out;
}

// The cast prints the 32-bit pattern, so a negative result such as -1 reads 0xFFFFFFFF.
std::string hrText(HRESULT hr) {
  char b[16];
  std::snprintf(b, sizeof b, "0x%08X", static_cast<uint32_t>(hr));
  return b;
}

std::string ptrText(const void* p) {
  char b[32];
  std::snprintf(b, sizeof b, "%p", p);
  return b;
}

class Transaction;
class Enlistment;

// One enlistment of a transaction, as the coordinator keeps it.
struct EnlRecord {
  // Written by the coordinator (what was asked) and by the enlistment object (what was answered),
  // in both cases under the state's lock.
  EnlistmentReport report;
  ITransactionResourceAsync* resource = nullptr;  // the coordinator holds one reference
  Enlistment* object = nullptr;                   // the coordinator holds one reference
  bool readOnly = false;
};

// EnlistWithRM admits a transaction only while it is Active. Prepared is set when every vote was
// yes, and Finished makes a second finish() do nothing.
enum class TxState { Active, Prepared, Finished, Crashed };

class Helper;

// Held through shared_ptr by the transaction map and by a phase in progress, so it outlives the
// map entry when the last reference to the transaction object goes during finish().
struct TxRecord {
  // These 16 bytes are the gtrid of each branch's XID and, in hex, the key of a logged commit
  // decision.
  uint8_t id[16];
  TxState state = TxState::Active;
  Transaction* object = nullptr;  // the coordinator's reference, until the transaction is finished
  std::vector<std::shared_ptr<EnlRecord>> enlistments;
};

struct RmRecord {
  uint32_t cookie = 0;
  std::string openString;
  std::string library;
  // A released cookie is refused for new XIDs and enlistments, but its record stays in the map so
  // that recover() still visits the resource manager.
  bool released = false;
};

}  // namespace

struct Coordinator::State {
  // Not recursive. note(), takeFailure() and find() take it themselves and must not be called with
  // it held, while writeLog() expects the caller to hold it.
  mutable std::mutex lock;
  std::condition_variable answered;
  // The trace that log() returns, kept in memory only; the log file that recovery depends on is
  // written by writeLog().
  std::vector<std::string> calls;
  std::string logPath;
  bool available = true;
  // At most one planned result a step; takeFailure() removes it on use, so the call after that
  // runs normally.
  std::map<Step, HRESULT> failures;
  std::chrono::milliseconds voteDeadline{5000};
  CrashPoint crashPoint = CrashPoint::None;
  std::function<void()> onCrash;
  bool crashed = false;
  // Keyed by lower-case library name; the value is the file that recover() loads.
  std::map<std::string, std::string> libraries;

  uint32_t nextCookie = 1;
  std::map<uint32_t, RmRecord> rms;  // by cookie
  // Filled only by the constructor that reads a log. They have no cookie here, so they serve
  // recovery and not enlistment.
  std::vector<std::pair<std::string, std::string>> loggedRms;  // library, open string (from a log)
  std::set<std::string> committed;  // gtrids (hex) with a logged commit
  // Keyed by the object's address. The entry goes when the last reference to the object is
  // released, not when the transaction finishes, so a caller that still holds its pointer can look
  // it up.
  std::map<ITransaction*, std::shared_ptr<TxRecord>> transactions;
  uint32_t liveTransactions = 0;
  uint32_t liveEnlistments = 0;
  // References the coordinator holds on resources: one more for each enlistment, one less when
  // finish() gives it back.
  uint32_t resourceRefs = 0;
  Helper* helper = nullptr;  // made at the first DtcGetTransactionManager

  void note(const std::string& line) {
    std::lock_guard<std::mutex> guard(lock);
    calls.push_back(line);
  }
  // Under lock: a line of the log file, on disk before this returns.
  void writeLog(const std::string& line) {
    // With no path set, decisions live only in memory. The file is opened anew for each line, so a
    // path set between two lines takes effect at once.
    if (logPath.empty()) return;
    int fd = ::open(logPath.c_str(), O_WRONLY | O_CREAT | O_APPEND, 0600);
    if (fd < 0) return;
    std::string text = line + "\n";
    ssize_t ignored = ::write(fd, text.data(), text.size());
    (void)ignored;
    ::fsync(fd);
    ::close(fd);
  }
  bool takeFailure(Step step, HRESULT* hr) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = failures.find(step);
    if (it == failures.end()) return false;
    *hr = it->second;
    failures.erase(it);
    return true;
  }
  // The shared_ptr keeps the record alive for the caller after the lock is dropped, even if the
  // map entry is erased meanwhile.
  std::shared_ptr<TxRecord> find(ITransaction* t) {
    std::lock_guard<std::mutex> guard(lock);
    auto it = transactions.find(t);
    return it == transactions.end() ? nullptr : it->second;
  }
};

namespace {

// --- The coordinator's objects --------------------------------------------------

// The reference counting of a coordinator object that answers only
// IUnknown besides its own interface: at 0 it tells `gone` and deletes
// itself.
template <typename Interface, typename Self>
class Counted : public Interface {
 public:
  // Clears the output before checking the interface, so a refused request leaves null behind. Even
  // the object's own interface id is refused; only IUnknown is answered.
  HRESULT QueryInterface(const GUID& riid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!(riid == IID_IUnknown)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IUnknown*>(this);
    return S_OK;
  }
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override {
    // The count is taken into a local because the object may be gone by the time it is returned.
    // The casts to Self run the final class's gone() and destructor, since the destructor here is
    // neither public nor declared virtual.
    uint32_t left = --refs_;
    if (left == 0) {
      static_cast<Self*>(this)->gone();
      delete static_cast<Self*>(this);
    }
    return left;
  }

 protected:
  ~Counted() = default;

 private:
  // Starts at 1, which belongs to whoever called new; a second holder needs an AddRef.
  std::atomic<uint32_t> refs_{1};
};

class Transaction final : public Counted<ITransaction, Transaction> {
 public:
  explicit Transaction(Coordinator::State* state) : state_(state) {}
  // Takes the state's lock, so the last Release of a transaction must never happen while that lock
  // is held.
  void gone() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->transactions.erase(this);
    state_->liveTransactions -= 1;
  }

 private:
  friend class Counted<ITransaction, Transaction>;
  ~Transaction() = default;
  Coordinator::State* state_;
};

class Enlistment final : public Counted<ITransactionEnlistmentAsync, Enlistment> {
 public:
  // Sharing the record lets an answer that arrives after the phase has ended still be written to
  // valid memory.
  Enlistment(Coordinator::State* state, std::shared_ptr<EnlRecord> record) : state_(state), record_(record) {}
  void gone() {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->liveEnlistments -= 1;
  }
  // Each of the three answers names its own pair of report fields by member pointer, and record()
  // fills the pair. The last two arguments are not used here.
  HRESULT PrepareRequestDone(HRESULT hr, IUnknown*, BOID*) override {
    return record("PrepareRequestDone", hr, &EnlistmentReport::prepareAnswered, &EnlistmentReport::prepare);
  }
  HRESULT CommitRequestDone(HRESULT hr) override {
    return record("CommitRequestDone", hr, &EnlistmentReport::commitAnswered, &EnlistmentReport::commit);
  }
  HRESULT AbortRequestDone(HRESULT hr) override {
    return record("AbortRequestDone", hr, &EnlistmentReport::abortAnswered, &EnlistmentReport::abort);
  }

 private:
  friend class Counted<ITransactionEnlistmentAsync, Enlistment>;
  ~Enlistment() = default;
  // Only records and wakes the coordinator: the resource answers while it
  // holds its connection's section.
  HRESULT record(const char* what, HRESULT hr, bool EnlistmentReport::*flag, HRESULT EnlistmentReport::*value) {
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      state_->calls.push_back(std::string(what) + " cookie=" + std::to_string(record_->report.cookie) +
                              " hr=" + hrText(hr) + (state_->crashed ? " (ignored: crashed)" : ""));
      // After a simulated crash the answer is traced but not stored, so the reports keep what the
      // coordinator knew when it stopped.
      if (!state_->crashed) {
        record_->report.*flag = true;
        record_->report.*value = hr;
      }
    }
    // Wakes every waiter, since phases of different transactions may wait on this one condition;
    // each then checks its own targets again.
    state_->answered.notify_all();
    return S_OK;
  }
  Coordinator::State* state_;
  std::shared_ptr<EnlRecord> record_;
};

// Unlike the other objects it never deletes itself: the count starts at 0, serves only as a figure
// for counts(), and the coordinator's destructor frees the object.
class Helper final : public IDtcToXaHelperSinglePipe {
 public:
  explicit Helper(Coordinator::State* state) : state_(state) {}
  HRESULT QueryInterface(const GUID& riid, void** object) override {
    if (!object) return E_INVALIDARG;
    *object = nullptr;
    if (!(riid == IID_IUnknown) && !(riid == IID_IDtcToXaHelperSinglePipe)) return E_NOINTERFACE;
    AddRef();
    *object = static_cast<IDtcToXaHelperSinglePipe*>(this);
    return S_OK;
  }
  // The helper lives as long as its coordinator; the count is what others hold.
  uint32_t AddRef() override { return ++refs_; }
  uint32_t Release() override { return --refs_; }
  uint32_t refs() const { return refs_.load(); }

  HRESULT XARMCreate(const char* openString, const char* clientLibrary, uint32_t* cookie) override {
    HRESULT hr = S_OK;
    std::string open = openString ? openString : "";
    std::string library = clientLibrary ? clientLibrary : "";
    // The planned failure is asked for first, so it is used up even when the arguments are bad. It
    // also has to come before the guard below, because takeFailure() locks for itself.
    if (!state_->takeFailure(Step::XARMCreate, &hr) && (!openString || !clientLibrary || !cookie)) hr = E_INVALIDARG;
    std::lock_guard<std::mutex> guard(state_->lock);
    uint32_t given = 0;
    if (!failed(hr)) {
      // Cookies count up from 1, so a 0 in the trace means that none was given.
      given = state_->nextCookie++;
      state_->rms[given] = RmRecord{given, open, library, false};
      // Logged before the cookie is handed out: no branch can exist for a resource manager that a
      // coordinator rebuilt from this log would not know to open.
      state_->writeLog("rm\t" + library + "\t" + open);
      *cookie = given;
    }
    state_->calls.push_back("XARMCreate open=" + open + " dll=" + library + " cookie=" + std::to_string(given) +
                            " hr=" + hrText(hr));
    return hr;
  }

  HRESULT ConvertTridToXID(ITransaction* transaction, uint32_t cookie, XID* xid) override {
    HRESULT hr = S_OK;
    // A planned result takes the place of the argument checks below.
    bool forced = state_->takeFailure(Step::ConvertTridToXID, &hr);
    std::lock_guard<std::mutex> guard(state_->lock);
    auto rm = state_->rms.find(cookie);
    auto tx = state_->transactions.find(transaction);
    if (!forced && (!xid || rm == state_->rms.end() || rm->second.released || tx == state_->transactions.end()))
      hr = E_INVALIDARG;
    if (!failed(hr)) {
      *xid = nullXid();
      xid->formatID = kFormatId;
      xid->gtrid_length = 16;
      xid->bqual_length = 4;
      // The gtrid is the transaction's id, so all branches of one transaction share it. The bqual
      // is the cookie, which keeps the branches of different resource managers apart.
      std::memcpy(xid->data, tx->second->id, 16);
      // High byte first: cookie 258 (0x00000102) gives 00 00 01 02, with i = 2 shifting by 8 and i
      // = 3 by 0. The same transaction and cookie therefore yield the same XID each time.
      for (int i = 0; i < 4; ++i) xid->data[16 + i] = static_cast<char>(cookie >> (24 - 8 * i));
    }
    state_->calls.push_back("ConvertTridToXID tx=" + ptrText(transaction) + " cookie=" + std::to_string(cookie) +
                            " hr=" + hrText(hr));
    return hr;
  }

  HRESULT EnlistWithRM(uint32_t cookie, ITransaction* transaction, ITransactionResourceAsync* resource,
                       ITransactionEnlistmentAsync** enlistment) override {
    HRESULT hr = S_OK;
    bool forced = state_->takeFailure(Step::EnlistWithRM, &hr);
    std::shared_ptr<TxRecord> tx;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      auto rm = state_->rms.find(cookie);
      auto t = state_->transactions.find(transaction);
      if (!forced) {
        if (!resource || !enlistment || rm == state_->rms.end() || rm->second.released ||
            t == state_->transactions.end())
          hr = E_INVALIDARG;
        else if (t->second->state != TxState::Active)
          hr = E_UNEXPECTED;
      }
      if (!failed(hr)) tx = t->second;
      state_->calls.push_back("EnlistWithRM cookie=" + std::to_string(cookie) + " tx=" + ptrText(transaction) +
                              " resource=" + ptrText(resource) + " hr=" + hrText(hr));
    }
    if (failed(hr)) return hr;
    // Calls into the resource only after the lock is dropped, and before the pointer is stored.
    // finish() gives this reference back.
    resource->AddRef();
    auto record = std::make_shared<EnlRecord>();
    record->report.cookie = cookie;
    record->resource = resource;
    auto* object = new Enlistment(state_, record);
    // The count is now 2. The caller releases its own, and finish() releases the one in the
    // record.
    object->AddRef();  // one for the caller, one kept here
    record->object = object;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      state_->resourceRefs += 1;
      state_->liveEnlistments += 1;
      // From here on the next phase asks this resource, and finish() returns both references and
      // lowers the counter.
      tx->enlistments.push_back(record);
    }
    *enlistment = object;
    return S_OK;
  }

  void ReleaseRMCookie(uint32_t cookie, int32_t fNormal) override {
    std::lock_guard<std::mutex> guard(state_->lock);
    auto rm = state_->rms.find(cookie);
    // An unknown cookie is traced and otherwise ignored.
    if (rm != state_->rms.end()) rm->second.released = true;
    state_->calls.push_back("ReleaseRMCookie cookie=" + std::to_string(cookie) + " normal=" + std::to_string(fNormal));
  }

 private:
  Coordinator::State* state_;
  std::atomic<uint32_t> refs_{0};
};

// The phases ------------------------------------------------------------------------

enum class Phase { Prepare, Commit, Abort };

const char* phaseName(Phase p) {
  switch (p) {
    case Phase::Prepare: return "PrepareRequest";
    case Phase::Commit: return "CommitRequest";
    case Phase::Abort: return "AbortRequest";
  }
  return "";
}

bool answeredIn(const EnlRecord& e, Phase p) {
  switch (p) {
    case Phase::Prepare: return e.report.prepareAnswered;
    case Phase::Commit: return e.report.commitAnswered;
    case Phase::Abort: return e.report.abortAnswered;
  }
  return false;
}

// Asks each target on a thread of its own and waits for the answers within
// the vote deadline; the threads are joined before this returns.
void ask(Coordinator::State& s, const std::vector<std::shared_ptr<EnlRecord>>& targets, Phase phase,
         bool singlePhase) {
  // One thread a target, so a resource that blocks in its request does not keep the next one from
  // being asked.
  std::vector<std::thread> threads;
  for (const auto& e : targets) {
    {
      // The asked flag and the trace line are set before the thread starts, so a request stands
      // ahead of its answer in the trace.
      std::lock_guard<std::mutex> guard(s.lock);
      switch (phase) {
        case Phase::Prepare:
          e->report.prepareAsked = true;
          e->report.singlePhase = singlePhase;
          break;
        case Phase::Commit: e->report.commitAsked = true; break;
        case Phase::Abort: e->report.abortAsked = true; break;
      }
      s.calls.push_back(std::string(phaseName(phase)) + " cookie=" + std::to_string(e->report.cookie) +
                        (phase == Phase::Prepare ? std::string(" singlePhase=") + (singlePhase ? "1" : "0") : ""));
    }
    // A plain pointer is enough: the coordinator's reference lasts until finish(), which the
    // callers reach only after the threads are joined.
    ITransactionResourceAsync* resource = e->resource;
    threads.emplace_back([resource, phase, singlePhase] {
      switch (phase) {
        case Phase::Prepare: resource->PrepareRequest(0, 0, 0, singlePhase ? 1 : 0); break;
        case Phase::Commit: resource->CommitRequest(0, nullptr); break;
        case Phase::Abort: {
          BOID reason{};
          resource->AbortRequest(&reason, 0, nullptr);
          break;
        }
      }
    });
  }
  {
    std::unique_lock<std::mutex> lock(s.lock);
    // Ends as soon as every target has answered this phase, at once for an empty list, and
    // otherwise at the deadline. The lock is free during the wait, so record() can store answers.
    s.answered.wait_for(lock, s.voteDeadline, [&] {
      return std::all_of(targets.begin(), targets.end(), [&](const auto& e) { return answeredIn(*e, phase); });
    });
  }
  // The deadline bounds the wait for answers, not the request calls themselves: one that has not
  // returned yet holds up the phase here. An answer given meanwhile still lands in the report.
  for (std::thread& t : threads) t.join();
}

bool yesVote(const EnlistmentReport& r) {
  // The flag is tested first because the result means nothing until an answer came; silence counts
  // as a no. XACT_S_SINGLEPHASE is no yes vote either, and commit() judges that case by itself.
  return r.prepareAnswered && (r.prepare == S_OK || r.prepare == XACT_S_READONLY);
}

}  // namespace

const char* outcomeName(Outcome o) {
  switch (o) {
    case Outcome::Committed: return "committed";
    case Outcome::Aborted: return "aborted";
    case Outcome::Prepared: return "prepared";
    case Outcome::InDoubt: return "in doubt";
    case Outcome::Heuristic: return "heuristic";
    case Outcome::Crashed: return "crashed";
  }
  return "";
}

// --- The coordinator ----------------------------------------------------------------

namespace {

// Stops dead at the point when it is the chosen one: answers true.
bool crashHere(Coordinator::State& s, CrashPoint point) {
  std::function<void()> onCrash;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // CrashPoint::None is never passed in here, so with None chosen every call answers false.
    if (s.crashPoint != point) return false;
    s.crashed = true;
    s.calls.push_back("crash");
    // Copied so that it can run after the lock is dropped; the hook may then call methods of the
    // coordinator that lock.
    onCrash = s.onCrash;
  }
  if (onCrash) onCrash();
  return true;
}

Result reportOf(Coordinator::State& s, const TxRecord& tx, Outcome outcome) {
  // The reports are copied under the lock, so an answer arriving later does not change a result
  // already returned.
  std::lock_guard<std::mutex> guard(s.lock);
  Result r;
  r.outcome = outcome;
  for (const auto& e : tx.enlistments) r.enlistments.push_back(e->report);
  return r;
}

// The end of a transaction: the coordinator gives back what it holds.
void finish(Coordinator::State& s, TxRecord& tx) {
  std::vector<std::shared_ptr<EnlRecord>> enlistments;
  Transaction* object;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // Makes the end happen once: of two callers only the first releases the references.
    if (tx.state == TxState::Finished) return;
    tx.state = TxState::Finished;
    enlistments = tx.enlistments;
    object = tx.object;
    tx.object = nullptr;
  }
  // The releases run without the lock, because the last one on an enlistment enters gone(), which
  // takes it. For the same reason the guard for the counter comes after both.
  for (const auto& e : enlistments) {
    e->resource->Release();
    e->object->Release();
    std::lock_guard<std::mutex> guard(s.lock);
    s.resourceRefs -= 1;
  }
  // If the caller has already released its own reference, this one deletes the object and erases
  // it from the map; the caller's shared_ptr keeps the record valid.
  if (object) object->Release();
}

// Phase 2 of a transaction whose votes were yes: the decision on disk, then
// CommitRequest to every S_OK voter, one after another.
Result runPhase2(Coordinator::State& s, std::shared_ptr<TxRecord> tx) {
  // Read-only voters are left out: they have no second phase. Callers must have gathered the votes
  // first, because an enlistment without an S_OK vote is passed over here.
  std::vector<std::shared_ptr<EnlRecord>> voters;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& e : tx->enlistments)
      if (e->report.prepareAnswered && e->report.prepare == S_OK) voters.push_back(e);
    // With no S_OK voter there is no branch to commit after a crash, so nothing is logged and the
    // outcome is Committed.
    if (!voters.empty()) {
      std::string gtrid = hexOf(tx->id, 16);
      // Must come before the first CommitRequest. recover() rolls back a prepared branch whose
      // gtrid it does not find here, so a crash after a partial commit without this entry would
      // split the transaction.
      s.committed.insert(gtrid);
      s.writeLog("commit\t" + gtrid);
      s.calls.push_back("log commit " + gtrid);
    }
  }
  if (crashHere(s, CrashPoint::AfterLogWrite)) return reportOf(s, *tx, Outcome::Crashed);
  bool first = true;
  // Asking one at a time lets the crash after the first commit leave the remaining voters prepared
  // and never asked.
  for (const auto& e : voters) {
    ask(s, {e}, Phase::Commit, false);
    if (first && crashHere(s, CrashPoint::AfterFirstCommit)) return reportOf(s, *tx, Outcome::Crashed);
    first = false;
  }
  Outcome outcome = Outcome::Committed;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& e : voters) {
      // InDoubt outranks Heuristic whatever the order: if A answers E_UNEXPECTED and B stays
      // silent, the result goes from Heuristic to InDoubt, and with A and B swapped the test below
      // keeps it InDoubt.
      if (e->report.commitAnswered && e->report.commit == S_OK) continue;
      if (e->report.commitAnswered && e->report.commit == E_UNEXPECTED) {
        if (outcome == Outcome::Committed) outcome = Outcome::Heuristic;
      } else {
        outcome = Outcome::InDoubt;
      }
    }
  }
  Result r = reportOf(s, *tx, outcome);
  finish(s, *tx);
  return r;
}

// AbortRequest to every enlistment that did not vote read-only or commit in
// a single phase.
Result runAbort(Coordinator::State& s, std::shared_ptr<TxRecord> tx) {
  std::vector<std::shared_ptr<EnlRecord>> targets;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    for (const auto& e : tx->enlistments) {
      const EnlistmentReport& r = e->report;
      // A single-phase enlistment was given the whole decision. One that voted no or did not
      // answer is still asked to abort, as is one that was never asked to prepare.
      if (r.singlePhase) continue;
      if (r.prepareAnswered && r.prepare == XACT_S_READONLY) continue;
      targets.push_back(e);
    }
  }
  if (!targets.empty()) ask(s, targets, Phase::Abort, false);
  // The outcome is Aborted whatever the answers were; each enlistment's report shows whether it
  // answered and how.
  Result r = reportOf(s, *tx, Outcome::Aborted);
  finish(s, *tx);
  return r;
}

// Phase 1; answers whether every vote is yes.
bool runPrepare(Coordinator::State& s, std::shared_ptr<TxRecord> tx, bool singlePhase) {
  std::vector<std::shared_ptr<EnlRecord>> targets;
  {
    std::lock_guard<std::mutex> guard(s.lock);
    // A copy, so the same list is asked and then judged, and ask() can run without the lock.
    targets = tx->enlistments;
  }
  ask(s, targets, Phase::Prepare, singlePhase);
  std::lock_guard<std::mutex> guard(s.lock);
  // An empty list counts as yes, so a transaction without enlistments goes on to phase 2 and
  // commits.
  bool yes = std::all_of(targets.begin(), targets.end(), [](const auto& e) { return yesVote(e->report); });
  // Closes the transaction to further enlistments, whose votes would not have been asked for.
  if (yes) tx->state = TxState::Prepared;
  return yes;
}

}  // namespace

Coordinator::Coordinator() : state_(std::make_unique<State>()) {}

Coordinator::Coordinator(const std::string& logPath) : Coordinator() {
  std::ifstream in(logPath);
  std::string line;
  // Reads the tab-separated lines that writeLog() wrote: "rm", library, open string, or "commit",
  // gtrid in hex. The third field runs to the end of the line, so a tab inside an open string
  // survives. A file that cannot be opened yields no entries.
  while (std::getline(in, line)) {
    std::istringstream fields(line);
    std::string kind, a, b;
    std::getline(fields, kind, '\t');
    std::getline(fields, a, '\t');
    std::getline(fields, b);
    if (kind == "rm") state_->loggedRms.emplace_back(a, b);
    if (kind == "commit") state_->committed.insert(a);
  }
  // Set last; later registrations and decisions are appended to the same file.
  state_->logPath = logPath;
}

Coordinator::~Coordinator() { delete state_->helper; }

Coordinator& Coordinator::instance() {
  static Coordinator* c = new Coordinator;  // lives to the end of the process
  return *c;
}

void Coordinator::setLogFile(const std::string& path) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->logPath = path;
}

ITransaction* Coordinator::begin() {
  auto tx = std::make_shared<TxRecord>();
  std::random_device random;
  for (uint8_t& b : tx->id) b = static_cast<uint8_t>(random());
  auto* object = new Transaction(state_.get());
  // The count is now 2: the caller must release its reference, and finish() releases the other.
  object->AddRef();  // one for the caller, one kept until the transaction is finished
  tx->object = object;
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->transactions[object] = tx;
  state_->liveTransactions += 1;
  state_->calls.push_back("begin tx=" + ptrText(object) + " id=" + hexOf(tx->id, 16));
  return object;
}

Result Coordinator::commit(ITransaction* transaction) {
  std::shared_ptr<TxRecord> tx = state_->find(transaction);
  // A pointer that is not in the map gives a default Result, without a trace line.
  if (!tx) return {};
  if (crashed()) return reportOf(*state_, *tx, Outcome::Crashed);
  state_->note("commit tx=" + ptrText(transaction));
  size_t count;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    count = tx->enlistments.size();
  }
  // A lone enlistment is asked to prepare and commit in one step. The decision is the resource's,
  // so none is logged, and without an answer the outcome can only be InDoubt.
  if (count == 1) {
    runPrepare(*state_, tx, true);
    Outcome outcome;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      const EnlistmentReport& r = tx->enlistments[0]->report;
      outcome = !r.prepareAnswered                                            ? Outcome::InDoubt
                : r.prepare == XACT_S_SINGLEPHASE || r.prepare == XACT_S_READONLY ? Outcome::Committed
                                                                              : Outcome::Aborted;
    }
    Result r = reportOf(*state_, *tx, outcome);
    finish(*state_, *tx);
    return r;
  }
  // One missing or negative vote aborts everyone: if A votes S_OK and B fails, A gets an
  // AbortRequest to undo its prepared work.
  if (!runPrepare(*state_, tx, false)) return runAbort(*state_, tx);
  if (crashHere(*state_, CrashPoint::AfterVotes)) return reportOf(*state_, *tx, Outcome::Crashed);
  return runPhase2(*state_, tx);
}

Result Coordinator::prepare(ITransaction* transaction) {
  std::shared_ptr<TxRecord> tx = state_->find(transaction);
  if (!tx) return {};
  if (crashed()) return reportOf(*state_, *tx, Outcome::Crashed);
  state_->note("prepare tx=" + ptrText(transaction));
  // After a no the transaction is aborted and finished here. After a yes it stays open with its
  // references held, until commitPhase2(), abort() or tmDown() ends it.
  if (!runPrepare(*state_, tx, false)) return runAbort(*state_, tx);
  return reportOf(*state_, *tx, Outcome::Prepared);
}

Result Coordinator::commitPhase2(ITransaction* transaction) {
  std::shared_ptr<TxRecord> tx = state_->find(transaction);
  if (!tx) return {};
  if (crashed()) return reportOf(*state_, *tx, Outcome::Crashed);
  state_->note("commitPhase2 tx=" + ptrText(transaction));
  return runPhase2(*state_, tx);
}

Result Coordinator::abort(ITransaction* transaction) {
  std::shared_ptr<TxRecord> tx = state_->find(transaction);
  if (!tx) return {};
  if (crashed()) return reportOf(*state_, *tx, Outcome::Crashed);
  state_->note("abort tx=" + ptrText(transaction));
  return runAbort(*state_, tx);
}

void Coordinator::tmDown() {
  // Collected first because finish() can erase entries from the map, and because TMDown must be
  // called without the lock.
  std::vector<std::shared_ptr<TxRecord>> open;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->calls.push_back("tmDown");
    for (const auto& [object, tx] : state_->transactions)
      if (tx->state == TxState::Active || tx->state == TxState::Prepared) open.push_back(tx);
  }
  for (const auto& tx : open) {
    std::vector<std::shared_ptr<EnlRecord>> enlistments;
    {
      std::lock_guard<std::mutex> guard(state_->lock);
      enlistments = tx->enlistments;
    }
    for (const auto& e : enlistments) {
      state_->note("TMDown cookie=" + std::to_string(e->report.cookie));
      e->resource->TMDown();
    }
    // Gives back the references without asking for an abort; a branch already prepared at its host
    // is not settled here.
    finish(*state_, *tx);
  }
}

void Coordinator::crashAt(CrashPoint point, std::function<void()> onCrash) {
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->crashPoint = point;
  state_->onCrash = std::move(onCrash);
  // Choosing None also brings a crashed coordinator back to work. What it held for the interrupted
  // transaction is not released by this.
  if (point == CrashPoint::None) state_->crashed = false;
}

bool Coordinator::crashed() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->crashed;
}

RecoveryReport Coordinator::recover() {
  RecoveryReport report;
  std::vector<std::pair<std::string, std::string>> rms;
  std::set<std::string> committed;
  std::map<std::string, std::string> libraries;
  {
    std::lock_guard<std::mutex> guard(state_->lock);
    state_->calls.push_back("recover");
    rms = state_->loggedRms;
    // Released cookies are included, since their hosts may still hold prepared branches.
    for (const auto& [cookie, rm] : state_->rms) rms.emplace_back(rm.library, rm.openString);
    committed = state_->committed;
    libraries = state_->libraries;
  }
  // std::unique drops only neighbours, hence the sort. A resource manager registered under several
  // cookies is then opened once.
  std::sort(rms.begin(), rms.end());
  rms.erase(std::unique(rms.begin(), rms.end()), rms.end());

  // Static, so repeated recoveries in one process do not open two resource managers under the same
  // id.
  static std::atomic<int> nextRmid{0x7E000001};
  // Two open strings can lead to the same host and list the same branch; it is settled only the
  // first time.
  std::set<std::string> seen;
  for (const auto& [library, openString] : rms) {
    std::string lower = library;
    for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
    // An entry from mapLibrary() wins over the built-in name for zelcore.dll. Any other unmapped
    // name gives an empty file and ends as an error in the report.
    std::string file = libraries.count(lower) ? libraries[lower] : lower == "zelcore.dll" ? "libzelcore.so" : "";
    void* lib = file.empty() ? nullptr : dlopen(file.c_str(), RTLD_NOW | RTLD_LOCAL);
    auto getSwitch =
        lib ? reinterpret_cast<zelcore::GetXaSwitchFn>(dlsym(lib, "GetXaSwitch")) : nullptr;
    zelcore::xa_switch_t* sw = nullptr;
    if (!getSwitch || getSwitch(0, &sw) != 0 || !sw) {
      report.errors.push_back("no XA switch in " + library);
      if (lib) dlclose(lib);
      continue;
    }
    int rmid = nextRmid++;
    // A copy, because the switch takes the open string as a writable char pointer.
    std::string open = openString;
    int rc = sw->xa_open_entry(open.data(), rmid, zelcore::TMNOFLAGS);
    state_->note("xa_open rmid=" + std::to_string(rmid) + " rc=" + std::to_string(rc));
    if (rc != zelcore::XA_OK) {
      report.errors.push_back("xa_open " + open + " answered " + std::to_string(rc));
      dlclose(lib);
      continue;
    }
    std::vector<zelcore::XaSwitchXid> found;
    long flags = zelcore::TMSTARTRSCAN;
    for (;;) {
      zelcore::XaSwitchXid batch[16];
      int n = sw->xa_recover_entry(batch, 16, rmid, flags);
      state_->note("xa_recover rmid=" + std::to_string(rmid) + " rc=" + std::to_string(n));
      // Ends the scan only; branches from earlier batches are still settled below.
      if (n < 0) {
        report.errors.push_back("xa_recover answered " + std::to_string(n));
        break;
      }
      found.insert(found.end(), batch, batch + n);
      // A batch that is not full is the last. With 20 branches the calls return 16 and 4; with
      // exactly 16 a second call returning 0 ends the loop.
      if (n < 16) break;
      flags = zelcore::TMNOFLAGS;
    }
    for (zelcore::XaSwitchXid& x : found) {
      // Branches of other transaction managers at the same host are left untouched.
      if (x.formatID != kFormatId || x.gtrid_length != 16) continue;
      std::string key = hexOf(x.data, static_cast<size_t>(x.gtrid_length + x.bqual_length));
      if (!seen.insert(key).second) continue;
      RecoveredBranch b;
      b.xid = nullXid();
      b.xid.formatID = static_cast<int32_t>(x.formatID);
      b.xid.gtrid_length = static_cast<int32_t>(x.gtrid_length);
      b.xid.bqual_length = static_cast<int32_t>(x.bqual_length);
      std::memcpy(b.xid.data, x.data, sizeof b.xid.data);
      // The decision is looked up by the first 16 bytes only, as it holds for the transaction and
      // not for one branch. With no logged commit the branch is rolled back.
      b.committed = committed.count(hexOf(x.data, 16)) != 0;
      b.result = b.committed ? sw->xa_commit_entry(&x, rmid, zelcore::TMNOFLAGS)
                             : sw->xa_rollback_entry(&x, rmid, zelcore::TMNOFLAGS);
      // The host decided by itself and keeps a record of the branch until it is told to forget it,
      // so the forget call follows.
      b.heuristic = b.result >= zelcore::XA_HEURMIX && b.result <= zelcore::XA_HEURHAZ;
      if (b.heuristic) b.forgetResult = sw->xa_forget_entry(&x, rmid, zelcore::TMNOFLAGS);
      state_->note(std::string(b.committed ? "xa_commit " : "xa_rollback ") + key + " rc=" +
                   std::to_string(b.result) + (b.heuristic ? " forget rc=" + std::to_string(b.forgetResult) : ""));
      report.branches.push_back(b);
    }
    // The switch belongs to the library, so it is closed before dlclose() can unload it.
    sw->xa_close_entry(open.data(), rmid, zelcore::TMNOFLAGS);
    dlclose(lib);
  }
  return report;
}

void Coordinator::failNext(Step step, HRESULT hr) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // A second plan for the same step replaces one not yet used.
  state_->failures[step] = hr;
}

void Coordinator::setAvailable(bool available) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Checked only when the helper is requested; helpers already handed out go on working.
  state_->available = available;
}

bool Coordinator::available() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->available;
}

void Coordinator::setVoteDeadline(std::chrono::milliseconds deadline) {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Applies to the answers of each phase, commit and abort included, and is read when the wait
  // begins.
  state_->voteDeadline = deadline;
}

void Coordinator::mapLibrary(const std::string& name, const std::string& file) {
  // Lower case as in recover(), so the spelling in the registration does not matter.
  std::string lower = name;
  for (char& c : lower) c = static_cast<char>(std::tolower(static_cast<unsigned char>(c)));
  std::lock_guard<std::mutex> guard(state_->lock);
  state_->libraries[lower] = file;
}

std::vector<std::string> Coordinator::log() const {
  std::lock_guard<std::mutex> guard(state_->lock);
  return state_->calls;
}

void Coordinator::clearLog() {
  std::lock_guard<std::mutex> guard(state_->lock);
  // Clears the trace only; the log file, the committed set and the counters stay as they are.
  state_->calls.clear();
}

ObjectCounts Coordinator::counts() const {
  ObjectCounts c;
  std::lock_guard<std::mutex> guard(state_->lock);
  c.transactions = state_->liveTransactions;
  c.enlistments = state_->liveEnlistments;
  c.resourceRefs = state_->resourceRefs;
  c.helperRefs = state_->helper ? state_->helper->refs() : 0;
  return c;
}

HRESULT Coordinator::getTransactionManager(const char* host, const char* tmName, const GUID* riid, void** object) {
  HRESULT hr = S_OK;
  // Arguments are checked first, then availability, then the interface. available() locks for
  // itself, so this runs before the guard below.
  if (!object || !riid) hr = E_INVALIDARG;
  else if (!available()) hr = E_FAIL;
  else if (!(*riid == IID_IDtcToXaHelperSinglePipe)) hr = E_NOINTERFACE;
  if (object) *object = nullptr;
  char riidText[16] = "-";
  if (riid) std::snprintf(riidText, sizeof riidText, "%08X", riid->data1);
  std::lock_guard<std::mutex> guard(state_->lock);
  if (hr == S_OK) {
    // Made once and shared by all callers; the AddRef that follows is the caller's reference.
    if (!state_->helper) state_->helper = new Helper(state_.get());
    state_->helper->AddRef();
    *object = static_cast<IDtcToXaHelperSinglePipe*>(state_->helper);
  }
  state_->calls.push_back(std::string("DtcGetTransactionManager host=") + (host ? host : "(null)") +
                          " tm=" + (tmName ? tmName : "(null)") + " riid=" + riidText + " hr=" + hrText(hr));
  return hr;
}

}  // namespace dtcsim

// The helper library's entry.
extern "C" __attribute__((visibility("default"))) coordinator::HRESULT DtcGetTransactionManager(
    const char* host, const char* tmName, const coordinator::GUID* riid, uint32_t, uint16_t, void*, void** object) {
  // Goes to the process-wide instance; a Coordinator built separately from a log cannot be reached
  // through this entry.
  return dtcsim::Coordinator::instance().getTransactionManager(host, tmName, riid, object);
}

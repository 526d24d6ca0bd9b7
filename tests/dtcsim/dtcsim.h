// A stand-in of the transaction coordinator for the tests: a shared library
// that zelcore's loader loads under the name XOLEHLP.DLL (through a
// [Libraries] line of the test's zelcore configuration) and that exports
// DtcGetTransactionManager. A test that links the library and the driver
// that loads it share the one coordinator of the process (instance()).
//
// The face the driver sees is the helper of platform/coordinator.h:
// XARMCreate records the open string and the client library and hands out
// a fresh cookie; ConvertTridToXID gives gtrid = the transaction's 16-byte
// id and bqual = the cookie (big-endian); EnlistWithRM takes a reference on
// the resource and answers an enlistment, whose ...RequestDone calls only
// record the answer and wake the coordinator.
//
// The face a test drives is the Coordinator below: transactions, the
// two-phase commit with its log, crash points, recovery through the
// client library's XA switch, injected failures and a log of every call.
#pragma once

#include <chrono>
#include <cstdint>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "platform/coordinator.h"
#include "platform/xid.h"

namespace dtcsim {

using coordinator::HRESULT;

// The formatID of the coordinator's XIDs; recovery looks only at these.
constexpr int32_t kFormatId = 0x5A445453;

enum class Step { XARMCreate, ConvertTridToXID, EnlistWithRM };

enum class CrashPoint {
  None,
  AfterVotes,        // every vote is in and says yes; nothing logged yet
  AfterLogWrite,     // the commit decision is on disk; no CommitRequest sent
  AfterFirstCommit,  // the first CommitRequest was answered; the others not sent
};

enum class Outcome {
  Committed,
  Aborted,
  Prepared,   // prepare() only: every vote yes, the decision logged
  InDoubt,    // a commit that was not answered with success, or no answer
  Heuristic,  // an enlistment answered its commit with E_UNEXPECTED (the host completed it on its own)
  Crashed,    // the coordinator stopped dead at a crash point
};
const char* outcomeName(Outcome outcome);

// One enlistment's part in a transaction.
struct EnlistmentReport {
  uint32_t cookie = 0;
  bool singlePhase = false;
  bool prepareAsked = false, prepareAnswered = false;
  HRESULT prepare = 0;
  bool commitAsked = false, commitAnswered = false;
  HRESULT commit = 0;
  bool abortAsked = false, abortAnswered = false;
  HRESULT abort = 0;
};

struct Result {
  Outcome outcome = Outcome::Aborted;
  std::vector<EnlistmentReport> enlistments;
};

// One in-doubt branch that recovery found and what it did with it.
struct RecoveredBranch {
  XID xid;
  bool committed = false;  // else rolled back
  int result = 0;          // of xa_commit or xa_rollback
  bool heuristic = false;  // completed by the host on its own: reported and forgotten
  int forgetResult = 0;
};

struct RecoveryReport {
  std::vector<RecoveredBranch> branches;
  std::vector<std::string> errors;  // resource managers that could not be opened
};

// The counts of what the coordinator holds.
struct ObjectCounts {
  uint32_t transactions = 0;  // transactions someone still references
  uint32_t enlistments = 0;   // enlistments someone still references
  uint32_t resourceRefs = 0;  // references the coordinator holds on resources
  uint32_t helperRefs = 0;    // references on the helper beyond the coordinator's own
};

class Coordinator {
 public:
  // The coordinator that DtcGetTransactionManager hands out.
  static Coordinator& instance();

  // A coordinator that starts from the log written by another one (its
  // resource managers and commit decisions), as after a restart.
  explicit Coordinator(const std::string& logPath);
  ~Coordinator();
  Coordinator(const Coordinator&) = delete;
  Coordinator& operator=(const Coordinator&) = delete;

  // Where resource managers and decisions are written (fsync after each).
  void setLogFile(const std::string& path);

  // A new transaction; the caller holds one reference (Release it).
  coordinator::ITransaction* begin();
  // The whole two-phase commit: PrepareRequest to every enlistment, each on
  // a thread of its own (single phase when there is only one); the votes
  // are awaited within the vote deadline. All S_OK or read-only: the
  // decision is logged, then CommitRequest goes to every S_OK voter. Any
  // other vote or no answer: AbortRequest to every enlistment that did not
  // vote read-only or single phase.
  Result commit(coordinator::ITransaction* transaction);
  // The phases one by one.
  Result prepare(coordinator::ITransaction* transaction);
  Result commitPhase2(coordinator::ITransaction* transaction);
  Result abort(coordinator::ITransaction* transaction);
  // TMDown to every enlistment of every transaction not finished.
  void tmDown();

  // Stops dead at the point: the commit in progress answers Crashed and
  // sends nothing more, and so does every later call. onCrash runs first
  // (a child process kills itself there). CrashPoint::None has a crashed
  // coordinator run again, as after a restart in the same process.
  void crashAt(CrashPoint point, std::function<void()> onCrash = {});
  bool crashed() const;

  // For every resource manager of the log: loads its client library,
  // takes its XA switch, xa_open with the recorded open string, xa_recover;
  // commits the branches of this coordinator whose transaction has a
  // logged commit and rolls back the rest (presumed abort); branches the
  // host completed heuristically are reported and forgotten; xa_close.
  RecoveryReport recover();

  // The next call of the step fails with this HRESULT.
  void failNext(Step step, HRESULT hr);
  // false: DtcGetTransactionManager fails, as when no coordinator runs.
  void setAvailable(bool available);
  bool available() const;
  void setVoteDeadline(std::chrono::milliseconds deadline);
  // The file of a client library named in XARMCreate ("zelcore.dll" is
  // libzelcore.so of the library search path unless mapped).
  void mapLibrary(const std::string& name, const std::string& file);

  // Every call with its arguments, in order.
  std::vector<std::string> log() const;
  void clearLog();
  ObjectCounts counts() const;

  // The work of DtcGetTransactionManager: the helper, with a reference,
  // for IID_IDtcToXaHelperSinglePipe.
  HRESULT getTransactionManager(const char* host, const char* tmName, const coordinator::GUID* riid,
                                void** object);

  struct State;

 private:
  Coordinator();
  std::unique_ptr<State> state_;
};

}  // namespace dtcsim

// The two-phase commit of an enlisted connection (module odbcmts): the
// enlistment, the resource object the coordinator calls back, the mapper's
// answers to prepare, commit, abort and TMDown as XA verbs, and the XA
// switch export.
#include <atomic>
#include <new>
#include <optional>

#include "core/handletable.h"
#include "core/trace.h"
#include "dtc/odbcmts.h"
#include "host/connectinfo.h"
#include "platform/zelcore_xa.h"

using namespace coordinator;

namespace {

// Carries an enlistment from the coordinator to zelcore and back. Enlisting converts the
// transaction to an XID, starts the XA branch and gives the coordinator a resource object to call.
// The coordinator's requests come in on that object, pass through onMapper into the connection's
// section, run as XA verbs on the same XID and rmid, and are answered through the enlistment. The
// resource object holds the shared link instead of the mapper, so it can outlive mapper and
// connection. After each request the mapper either keeps the branch for a second phase, releases
// the enlistment or runs Cleanup.
constexpr uint32_t kNoMemory = 30027;
constexpr uint32_t kEnlistmentFailed = 30195;

std::atomic<uint32_t> gLiveResources{0};

// Kept apart from the rollback codes because the two maps differ: prepare answers E_FAIL for both
// groups, commit and abort only for this one.
bool rmFailure(int32_t r) { return r == zelcore::XAER_RMFAIL || r == zelcore::XAER_RMERR; }
bool rollbackResult(int32_t r) { return r >= zelcore::XA_RBBASE && r <= zelcore::XA_RBEND; }

// A reference on the connection taken from a coordinator's thread: refused
// when the connection is already going.
class ConnectionHold {
 public:
  ConnectionHold() = default;
  ~ConnectionHold() {
    if (held_) releaseRefChain(held_);
  }
  ConnectionHold(const ConnectionHold&) = delete;
  ConnectionHold& operator=(const ConnectionHold&) = delete;
  // Must be called with the link's lock held, so that the mapper cannot unlink itself between the
  // read of its connection and the reference. When tryAddRef refuses, held_ stays null and the
  // destructor releases nothing.
  bool take(CONNECT_INFO* c) {
    if (!c->tryAddRef()) return false;
    if (c->parent()) addRefChain(c->parent());
    held_ = c;
    return true;
  }

 private:
  CONNECT_INFO* held_ = nullptr;
};

// Runs `work` on the mapper behind the link inside its connection's
// section; does nothing when the mapper has gone (before or while the
// callback waited for the section).
template <typename Work>
void onMapper(const std::shared_ptr<MapperLink>& link, const char* what, Work&& work) {
  // Declared before the section guard and so destroyed after it: the section is left first, and
  // only then may the last reference on the connection go.
  ConnectionHold hold;
  CONNECT_INFO* connection = nullptr;
  {
    // The link's lock is dropped before the wait for the section; held across it, it would block a
    // thread that owns the section and wants to clear the link.
    std::lock_guard<std::mutex> guard(link->lock);
    if (link->mapper && hold.take(link->mapper->connection)) connection = link->mapper->connection;
  }
  if (!connection) {
    TRACE_DETAIL("mts.enl." << what << " arrived after its mapper was gone");
    return;
  }
  CriticalSectionGuard section(&connection->section);
  MTS_XAMAPPER* mapper;
  {
    // The pointer is read again because the first reading only served to reach the connection; the
    // mapper may have been destroyed while this thread waited.
    std::lock_guard<std::mutex> guard(link->lock);
    mapper = link->mapper;
  }
  if (!mapper) {
    TRACE_DETAIL("mts.enl." << what << " arrived after its mapper was gone");
    return;
  }
  // Prepare, Commit, Abort and TMDown enter the same section once more, so it has to allow its
  // owning thread to enter again.
  work(*mapper);
}

// The driver's ITransactionResourceAsync: one per enlistment.
class MTS_TRA_OBJECT final : public ITransactionResourceAsync {
 public:
  explicit MTS_TRA_OBJECT(std::shared_ptr<MapperLink> link) : link_(std::move(link)) {
    gLiveResources.fetch_add(1);
    TRACE_DETAIL("mts.enl.ctor");
  }

  // Both accepted ids get the same pointer, with a reference added that the caller must release.
  // An unknown id leaves null in *object.
  HRESULT QueryInterface(const GUID& riid, void** object) override {
    if (!object) return E_INVALIDARG;
    if (!(riid == IID_IUnknown) && !(riid == IID_ITransactionResourceAsync)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<ITransactionResourceAsync*>(this);
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override {
    uint32_t rc = 0;
    odbcTraceScope scope("odbcmts.enl.AddRef", &rc);
    // Relaxed order is enough, since whoever adds a reference already holds one. The result goes
    // through rc because the trace scope reads it on leaving.
    return rc = refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  uint32_t Release() override {
    uint32_t rc = 0;
    {
      odbcTraceScope scope("odbcmts.enl.Release", &rc);
      rc = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    // The acquire-release decrement lets the deleting thread see what other threads wrote before
    // they let go. rc is a local, so it can still be returned after the object is gone.
    if (rc == 0) delete this;
    return rc;
  }

  HRESULT PrepareRequest(int32_t fRetaining, uint32_t grfRM, int32_t fWantMoniker, int32_t fSinglePhase) override {
    TRACE_DETAIL("mts.enl.prepare fRetaining=" << fRetaining << " grfRM=" << grfRM << " fWantMoniker=" << fWantMoniker
                                              << " fSinglePhase=" << fSinglePhase);
    // Only the value 1 asks for a single phase. S_OK says no more than that the request was taken;
    // the result travels through PrepareRequestDone.
    onMapper(link_, "prepare", [&](MTS_XAMAPPER& m) { m.Prepare(fSinglePhase == 1); });
    return S_OK;
  }
  HRESULT CommitRequest(uint32_t grfRM, XACTUOW* pNewUOW) override {
    TRACE_DETAIL("mts.enl.commit grfRM=" << grfRM << " xactuow=" << static_cast<void*>(pNewUOW));
    onMapper(link_, "commit", [](MTS_XAMAPPER& m) { m.Commit(); });
    return S_OK;
  }
  HRESULT AbortRequest(BOID* pboidReason, int32_t fRetaining, XACTUOW* pNewUOW) override {
    // The reason may be null, and the dump reads through it, hence the two trace forms.
    if (pboidReason) {
      TRACE_DETAIL("mts.enl.abort pboidReason=" << zelcore::hexDump(pboidReason->rgb, sizeof pboidReason->rgb)
                                               << " fRetaining=" << fRetaining
                                               << " xactuow=" << static_cast<void*>(pNewUOW));
    } else {
      TRACE_DETAIL("mts.enl.abort pboidReason=(null) fRetaining=" << fRetaining
                                                                  << " xactuow=" << static_cast<void*>(pNewUOW));
    }
    onMapper(link_, "abort", [](MTS_XAMAPPER& m) { m.Abort(); });
    return S_OK;
  }
  HRESULT TMDown() override {
    TRACE_DETAIL("mts.enl.tmDown");
    onMapper(link_, "tmDown", [](MTS_XAMAPPER& m) { m.TMDown(); });
    return S_OK;
  }

 private:
  // Private, so that the object can end only through Release.
  ~MTS_TRA_OBJECT() {
    TRACE_DETAIL("mts.enl.dtor");
    gLiveResources.fetch_sub(1);
  }
  std::shared_ptr<MapperLink> link_;
  // The first reference belongs to the creator, which keeps it in the mapper's `resource`.
  std::atomic<uint32_t> refs_{1};
};

// One row of a map from XA results to the coordinator's answers.
struct ResultRow {
  bool (*matches)(int32_t);
  HRESULT hr;
};

bool isOk(int32_t r) { return r == zelcore::XA_OK; }
bool isReadOnly(int32_t r) { return r == zelcore::XA_RDONLY; }
bool isFailure(int32_t r) { return rmFailure(r) || rollbackResult(r); }

// The first matching row wins, and a result that no row matches becomes E_UNEXPECTED. `count` must
// equal the rows of the table passed.
HRESULT mapResult(const ResultRow* rows, size_t count, int32_t r) {
  for (size_t i = 0; i < count; ++i)
    if (rows[i].matches(r)) return rows[i].hr;
  return E_UNEXPECTED;
}

}  // namespace

// Answers null when memory runs out instead of throwing; EnlistInDTC tests for that.
ITransactionResourceAsync* newTransactionResource(std::shared_ptr<MapperLink> link) {
  return new (std::nothrow) MTS_TRA_OBJECT(std::move(link));
}

uint32_t liveTransactionResources() { return gLiveResources.load(); }

// Success in a single phase has its own answer, so S_OK is left to mean one thing: prepared and
// still waiting for an outcome. XA_OK thus gives XACT_S_SINGLEPHASE with singlePhase set and S_OK
// without it; Prepare branches on this difference.
HRESULT prepareResult(int32_t r, bool singlePhase) {
  static const ResultRow kTwoPhase[] = {{isOk, S_OK}, {isReadOnly, XACT_S_READONLY}, {isFailure, E_FAIL}};
  static const ResultRow kSinglePhase[] = {
      {isOk, XACT_S_SINGLEPHASE}, {isReadOnly, XACT_S_READONLY}, {isFailure, E_FAIL}};
  return singlePhase ? mapResult(kSinglePhase, 3, r) : mapResult(kTwoPhase, 3, r);
}

// Rollback codes have no row here: XA_RBBASE, for example, fails both tests and is answered as
// E_UNEXPECTED.
HRESULT commitOrAbortResult(int32_t r) {
  static const ResultRow kRows[] = {{isOk, S_OK}, {rmFailure, E_FAIL}};
  return mapResult(kRows, 2, r);
}

// ---------------------------------------------------------------------------
// The enlistment
// ---------------------------------------------------------------------------

uint32_t MTS_XAMAPPER::EnlistInDTC(ITransaction* transaction) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcmts.xamapper.EnlistInDTC", &rc);
  TRACE_DETAIL("mts.xamapper.EnlistInDTC ITransaction=" << static_cast<void*>(transaction));
  CriticalSectionGuard section(&connection->section);
  // The helper library and rmCookie must be set up before this call; nothing here loads or creates
  // them.
  IDtcToXaHelperSinglePipe* helper = xoleHlpLib().helper;
  ERROR_LIST* diag = &connection->diag;

  // The XID made here names the branch in each later verb, so it must stay unchanged until the
  // enlistment is over. The last argument of raiseError tells the failing step: 3 for this one, 4
  // for xa_start, 5 for EnlistWithRM.
  HRESULT hr = helper->ConvertTridToXID(transaction, rmCookie, &xid);
  if (failed(hr)) {
    rc = raiseError(diag, kEnlistmentFailed, 3);
    Cleanup();
    return rc;
  }
  dump("after ConvertTridToXID", hr);

  // Created before xa_start, so that running out of memory leaves no branch to undo.
  resource = newTransactionResource(link);
  if (!resource) {
    TRACE_LINE("mts.xaMapper.EnlistInDTC new ITransactionResourceAsync failed!");
    rc = raiseError(diag, kNoMemory);
    Cleanup();
    return rc;
  }

  // The branch is started before the coordinator learns of the resource, so a request from the
  // coordinator finds a branch to act on.
  int32_t r = zelcore::zelXA_start(&xid, rmid(), zelcore::TMNOFLAGS);
  if (r != zelcore::XA_OK) {
    dump("after xa_start", 0, r);
    rc = raiseError(diag, kEnlistmentFailed, 4);
    Cleanup();
    return rc;
  }
  branchActive = 1;

  hr = helper->EnlistWithRM(rmCookie, transaction, resource, &enlistment);
  if (failed(hr)) {
    // Cleared so that a value left by the failed call is not taken for a held enlistment and
    // released.
    enlistment = nullptr;
    rc = raiseError(diag, kEnlistmentFailed, 5);
    // No coordinator knows of the branch that xa_start began, so nothing
    // would ever end it, and the connection's later work would run inside
    // it: it is ended and rolled back here (their results do not matter).
    int32_t ended = zelcore::zelXA_end(&xid, rmid(), zelcore::TMFAIL);
    int32_t rolledBack = zelcore::zelXA_rollback(&xid, rmid(), zelcore::TMNOFLAGS);
    branchActive = 0;
    dump("after EnlistWithRM failed: end, rollback", hr, ended ? ended : rolledBack);
    Cleanup();
    return rc;
  }
  dump("after EnlistWithRM", hr);
  return rc;
}

// ---------------------------------------------------------------------------
// The coordinator's requests
// ---------------------------------------------------------------------------

void MTS_XAMAPPER::Prepare(bool singlePhase) {
  odbcTraceScope scope("odbcmts.xaMapper.Prepare");
  HRESULT hr;
  {
    CriticalSectionGuard section(&connection->section);
    dump("Prepare - Before xa_end");
    // XA wants the work on the branch ended before it is prepared or committed. If xa_end fails,
    // no further verb is sent, its result becomes the answer and branchActive stays 1.
    int32_t r = zelcore::zelXA_end(&xid, rmid(), zelcore::TMSUCCESS);
    if (r == zelcore::XA_OK) {
      branchActive = 0;
      // With a single phase the commit takes the place of the prepare, and no CommitRequest
      // follows.
      r = singlePhase ? zelcore::zelXA_commit(&xid, rmid(), zelcore::TMONEPHASE)
                      : zelcore::zelXA_prepare(&xid, rmid(), zelcore::TMNOFLAGS);
    }
    dump("Prepare - After XA_Prepare ", 0, r);
    hr = prepareResult(r, singlePhase);
    // Reset before the coordinator is answered, so that the event already shows a pending outcome
    // once the coordinator knows of the prepare.
    if (hr == S_OK) outcome->reset();
    if (enlistment) {
      TRACE_DETAIL("mts.xaMapper.PrepareRequestDone hResult=" << zelcore::hex(static_cast<uint32_t>(hr)));
      HRESULT answer = enlistment->PrepareRequestDone(hr, nullptr, nullptr);
      TRACE_DETAIL("mts.xaMapper.PrepareRequestDone rc=" << zelcore::hex(static_cast<uint32_t>(answer)));
    } else {
      TRACE_DETAIL("mts.xaMapper.PrepareRequestDone NOT set");
    }
  }
  if (hr == S_OK) return;  // the branch waits for CommitRequest or AbortRequest
  // Read-only and single-phase branches are finished here and need no more than the release of the
  // enlistment; failures take the full Cleanup.
  if (hr == XACT_S_READONLY || hr == XACT_S_SINGLEPHASE) releaseEnlistment();
  else Cleanup();
}

void MTS_XAMAPPER::Commit() {
  odbcTraceScope scope("odbcmts.xaMapper.Commit");
  HRESULT hr;
  {
    CriticalSectionGuard section(&connection->section);
    // The second phase: xa_end and the prepare were done by Prepare, so the commit is sent without
    // the one-phase flag.
    int32_t r = zelcore::zelXA_commit(&xid, rmid(), zelcore::TMNOFLAGS);
    dump("Commit - After XA_Commit", 0, r);
    hr = commitOrAbortResult(r);
    if (enlistment) {
      TRACE_DETAIL("mts.xaMapper.CommitRequestDone hResult=" << zelcore::hex(static_cast<uint32_t>(hr)));
      HRESULT answer = enlistment->CommitRequestDone(hr);
      TRACE_DETAIL("mts.xaMapper.CommitRequestDone rc=" << zelcore::hex(static_cast<uint32_t>(answer)));
    } else {
      TRACE_DETAIL("mts.xaMapper.CommitRequestDone NOT set");
    }
    // Set after a failed commit too, or a thread waiting for the outcome would sit out its whole
    // bound.
    outcome->set();
  }
  if (hr == S_OK) releaseEnlistment();
  else Cleanup();
}

void MTS_XAMAPPER::Abort() {
  odbcTraceScope scope("odbcmts.xaMapper.Abort");
  HRESULT hr;
  {
    CriticalSectionGuard section(&connection->section);
    // An abort can come before any prepare, while the branch is still active; it must then be
    // ended before the rollback. After a successful prepare the flag is 0 and only the rollback is
    // sent. The result of xa_end is dropped, as the rollback's result decides the answer.
    if (branchActive) {
      zelcore::zelXA_end(&xid, rmid(), zelcore::TMFAIL);
      branchActive = 0;
    }
    int32_t r = zelcore::zelXA_rollback(&xid, rmid(), zelcore::TMNOFLAGS);
    dump("Abort - After XA_Rollback", 0, r);
    hr = commitOrAbortResult(r);
    if (hr == E_UNEXPECTED) TRACE_DETAIL("mts.MTS_XAMAPPER.Abort() - received E_UNEXPECTED from zelXA_rollback");
    if (enlistment) {
      TRACE_DETAIL("mts.xaMapper.AbortRequestDone hResult=" << zelcore::hex(static_cast<uint32_t>(hr)));
      HRESULT answer = enlistment->AbortRequestDone(hr);
      TRACE_DETAIL("mts.xaMapper.AbortRequestDone rc=" << zelcore::hex(static_cast<uint32_t>(answer)));
    } else {
      TRACE_DETAIL("mts.xaMapper AbortRequestDone NOT set");
    }
    outcome->set();
  }
  if (hr == S_OK) releaseEnlistment();
  else Cleanup();
}

// Sends no verb of its own and gives the coordinator no answer; the end of the enlistment is left
// to Cleanup.
void MTS_XAMAPPER::TMDown() {
  odbcTraceScope scope("odbcmts.xaMapper.TMDown");
  CriticalSectionGuard section(&connection->section);
  Cleanup();
}

// ---------------------------------------------------------------------------
// GetXaSwitch
// ---------------------------------------------------------------------------

int32_t passXaSwitch(uint32_t flags, zelcore::xa_switch_t** xaSwitch) {
  int32_t rc = 0;
  odbcTraceScope scope("odbcmts.GetXaSwitch", &rc);
  return rc = zelcore::getXaSwitch(flags, xaSwitch);
}

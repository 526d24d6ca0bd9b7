// Enlistment in the coordinator's transactions and the XA resource manager
// of a connection: the mtsinfo operations, the mapper's life, the helper
// library holder, the open options and the XA id of attribute 2142; then
// the two-phase commit: the resource object the coordinator calls back and
// the mapper's answers as XA verbs; and the XA switch export.
#include "dtc/odbcmts.h"

#include <atomic>
#include <cstring>
#include <new>

#include "core/handletable.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/odbchostset.h"
#include "host/wire/commerr.h"
#include "platform/zelcore_text.h"
#include "platform/zelcore_xa.h"

using namespace coordinator;

namespace {

constexpr uint32_t kNoMemory = 30027;
constexpr uint32_t kRmidRefused = 30101;
// Posted with a number for the step that failed: 1 loading the helper library, 2 XARMCreate, 3
// ConvertTridToXID, 4 xa_start, 5 EnlistWithRM. A new step needs a number of its own to stay
// distinguishable.
constexpr uint32_t kEnlistmentFailed = 30195;

// Longest wait, in milliseconds, for the outcome of a transaction. It is atomic because
// setOutcomeWaitBound may change it while connections on other threads read it.
std::atomic<int64_t> gOutcomeWaitMs{20000};

const char kClientLibrary[] = "zelcore.dll";

bool trueAutocommit(const CONNECT_INFO& c) { return c.serverLevelAtLeast(53) && c.options.trueAutoCommit != 2; }

// What the connection's record does with its mapper.
const mtsinfo::MapperOps kMapperOps = {
    // The end of a connection that still has its mapper.
    [](MTS_XAMAPPER* mapper) {
      // The destructor runs Cleanup again; that does no harm, because released pointers and the
      // released cookie are zeroed the first time.
      mapper->Cleanup();
      delete mapper;
    },
    [](const MTS_XAMAPPER* mapper) { mapper->dump("mtsinfo"); },
};

}  // namespace

// ---------------------------------------------------------------------------
// The helper library
// ---------------------------------------------------------------------------

XOleHlpLib& xoleHlpLib() {
  // Made at the first enlistment of the process, after the trace object,
  // and so gone before the core library's trace at the end of the process.
  static XOleHlpLib holder;
  return holder;
}

XOleHlpLib::~XOleHlpLib() { unload(); }

uint32_t XOleHlpLib::load() {
  // The scope keeps a pointer to rc and reads it in its destructor. So rc is declared before the
  // scope, and the returns assign to it first: a plain "return 1" would leave a 0 in the exit
  // line. The other traced functions here follow the same pattern.
  uint32_t rc = 0;
  odbcTraceScope scope("odbcmts.XOleHlpLib.load", &rc);
  // Two connections may enlist for the first time at once; the lock lets one of them fetch the
  // helper while the other waits and then finds it.
  std::lock_guard<std::mutex> guard(lock);
  if (helper) return rc = 0;
  // A module that loaded but gave no helper is kept, so a later attempt goes straight on to the
  // export. The results are 1 for no library, 2 for no export and 3 for no helper object; mtsInit
  // treats them alike.
  if (!module) module = zelcore::loadLibrary("XOLEHLP.DLL");
  if (!module) return rc = 1;
  auto get = reinterpret_cast<DtcGetTransactionManagerFn>(zelcore::findExport(module, "DtcGetTransactionManager"));
  if (!get) return rc = 2;
  void* object = nullptr;
  HRESULT hr = get(nullptr, nullptr, &IID_IDtcToXaHelperSinglePipe, 0, 0, nullptr, &object);
  TRACE_DETAIL("mts.XOleHlpLib.load SinglePipe Helper obj=" << object);
  if (failed(hr) || !object) return rc = 3;
  helper = static_cast<IDtcToXaHelperSinglePipe*>(object);
  return rc;
}

void XOleHlpLib::unload() {
  // The driver's trace object may be gone at this point of unload.
  zelcore::Trace own("Nimbrel", "ODBC", 128);
  const char* name = "mts.XOleHlpLib.unload";
  if (own.isTraceActive()) own.entryLine(name, 0);
  std::lock_guard<std::mutex> guard(lock);
  if (helper) {
    if (own.isDetailOn())
      own.detail() << "mts.XOleHlpLib SinglePipe Helper release() obj=" << helper << zelcore::traceEnd;
    // The helper goes before the library is freed, because the code of its Release lives in that
    // library.
    helper->Release();
    helper = nullptr;
  }
  zelcore::freeLibrary(module);
  module = nullptr;
  if (own.isTraceActive()) own.exitLine(name, 0, 0);
}

// ---------------------------------------------------------------------------
// The mapper
// ---------------------------------------------------------------------------

MTS_XAMAPPER::MTS_XAMAPPER(CONNECT_INFO* c)
    : xid(nullXid()),
      connection(c),
      outcome(std::make_shared<Event>(true)),
      link(std::make_shared<MapperLink>()) {
  // Coordinator callbacks reach the mapper only through this link, which they share ownership of.
  // The link may outlive the mapper; the destructor then leaves a null pointer in it.
  link->mapper = this;
  dump("ctor");
}

MTS_XAMAPPER::~MTS_XAMAPPER() {
  dump("dtor");
  // The section is taken before the link's lock, and a callback works on the mapper inside the
  // same section. The destructor therefore waits for a running callback to finish, and a callback
  // that comes later finds the link empty.
  CriticalSectionGuard section(connection ? &connection->section : nullptr);
  {
    std::lock_guard<std::mutex> guard(link->lock);
    link->mapper = nullptr;
  }
  Cleanup();
  // Nothing can ask for a later abort any more: what a cleanup with the
  // branch still active kept for one is given back, and the id goes.
  releaseEnlistment();
  if (connection) zelcore::zelXaForget(rmid(), connection->systemObject);
  // Drops only the mapper's share of the event; a thread still in waitEventSem holds its own.
  outcome.reset();
}

int32_t MTS_XAMAPPER::rmid() const {
  // The id is the low 32 bits of the connection's address, so it stays the same for the life of
  // the connection and needs no counter: an address of 0x7f12a0b4c010 gives 0xa0b4c010, which is
  // negative as an int32_t. Registering, the XA verbs and forgetting must all use this same value.
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(connection)));
}

void MTS_XAMAPPER::dump(const char* description, HRESULT hrc, int32_t rc) const {
  TRACE_DETAIL("mts.xamapper.dump desc=" << description << " hrc=" << zelcore::hex(static_cast<uint32_t>(hrc))
                                         << " rc=" << rc << " rmCookie=" << rmCookie << " dbc=" << connection
                                         << " ITransResource=" << resource << " ITransEnlist=" << enlistment
                                         << " xid=" << zelcore::hexDump(xid.data, sizeof xid.data));
}

// Gives back both COM references, the coordinator's enlistment first and then the driver's own
// resource object. Both pointers are zeroed, so a repeated call does nothing.
void MTS_XAMAPPER::releaseEnlistment() {
  if (enlistment) {
    TRACE_DETAIL("mts.xaMapper.Release ITransEnlist obj=" << enlistment);
    enlistment->Release();
    enlistment = nullptr;
  }
  if (resource) {
    TRACE_DETAIL("mts.xaMapper.Release ITransResource obj=" << resource);
    resource->Release();
    resource = nullptr;
  }
}

// Registers the connection's id with zelcore, which yields the open string, and then hands that
// string to the coordinator for a cookie. The helper is used without a test, so
// xoleHlpLib().load() must have succeeded before; mtsInit sees to that.
uint32_t MTS_XAMAPPER::CreateRm() {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcmts.xaMapper.CreateRm", &rc);
  CriticalSectionGuard section(&connection->section);
  BoundedString<zelcore::kXaOpenStringChars> openString;
  if (buildXaOpenString(*connection, static_cast<uint32_t>(rmid()), openString) != 0) {
    TRACE_DETAIL("Could not add rmid to our list");
    return rc = raiseError(&connection->diag, kRmidRefused);
  }
  HRESULT hr = xoleHlpLib().helper->XARMCreate(openString.text(), kClientLibrary, &rmCookie);
  dump("after XARMCreate", hr, 0);
  if (failed(hr)) return rc = raiseError(&connection->diag, kEnlistmentFailed, 2);
  return rc;
}

uint32_t MTS_XAMAPPER::Cleanup() {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcmts.xamapper.Cleanup", &rc);
  dump("Cleanup");
  CriticalSectionGuard section(connection ? &connection->section : nullptr);
  // The id stays registered and the enlistment is kept on this path, because a later Abort needs
  // the id for xa_end and xa_rollback and the enlistment for its answer.
  if (branchActive) {
    // The branch may still be aborted: only the cookie goes.
    if (rmCookie && xoleHlpLib().helper) {
      // The flag is 1 when no enlistment is left and 0 when one is still held at the release of
      // the cookie.
      int32_t normal = enlistment == nullptr ? 1 : 0;
      xoleHlpLib().helper->ReleaseRMCookie(rmCookie, normal);
      TRACE_DETAIL("mts.xaMapper.ReleaseRm rm=" << rmCookie << " f=" << normal);
      // Zero marks the cookie as released, so the Cleanup that the destructor runs does not
      // release it a second time.
      rmCookie = 0;
    }
    return rc;
  }
  releaseEnlistment();
  if (connection) zelcore::zelXaForget(rmid(), connection->systemObject);
  return rc;
}

void MTS_XAMAPPER::waitEventSem() {
  // The copy keeps the event alive if the mapper is deleted during the wait. For the same reason
  // nothing after the wait touches a member: the section belongs to the connection, and the depth
  // is a local.
  std::shared_ptr<Event> event = outcome;
  if (!event) return;
  // The outcome comes from callbacks that need the section: leave it
  // fully while waiting and take it back as deep as it was held.
  CriticalSection& section = connection->section;
  // Leaving only one level would not do: if the caller holds the section twice, Commit or Abort
  // would still be shut out and the wait would run to its bound.
  uint32_t depth = section.leaveFully();
  bool set = event->wait(std::chrono::milliseconds(gOutcomeWaitMs.load()));
  section.enterAgain(depth);
  TRACE_DETAIL("mts.xamapper.waitEventSem outcome " << (set ? "set" : "not set in time"));
}

// ---------------------------------------------------------------------------
// The open options
// ---------------------------------------------------------------------------

namespace {

// The connection's XA options as the host level admits them.
zelcore::XA_OPEN_OPTIONS openOptionsOf(const CONNECT_INFO& c) {
  zelcore::XA_OPEN_OPTIONS o;
  // A field counts only when its bit is in the mask; the others stay zero.
  std::memset(&o, 0, sizeof o);
  if (c.serverLevelAtLeast(52)) {
    if (c.attributeFlags & 2) {
      // The name as narrow text of at most 18 bytes, whole characters only.
      char narrow[18 * 3 + 1];
      // The buffer takes 54 bytes and a terminator, enough for 18 UTF-16 units of up to 3 bytes
      // each. A name of 10 three-byte characters converts to 30 bytes and is then cut to 18, which
      // is 6 whole characters.
      size_t n = zelcore::wideToAnsi(c.databaseName.text(), static_cast<size_t>(c.databaseName.units()), narrow,
                                     sizeof narrow - 1);
      n = zelcore::utf8Cut(narrow, n < 18 ? n : 18);
      std::memcpy(o.rdbName, narrow, n);
      o.mask |= zelcore::kXaOptRdbName;
    }
    if (c.modLevelAtLeast(11)) {
      // A timeout of zero means none was set, so neither the field nor its mask bit is passed on.
      if (c.xaTransactionTimeout) {
        o.transactionTimeout = c.xaTransactionTimeout;
        o.mask |= zelcore::kXaOptTransactionTimeout;
      }
      if (c.xaLockTimeout) {
        o.lockTimeout = c.xaLockTimeout;
        o.mask |= zelcore::kXaOptLockTimeout;
      }
    }
  }
  if (c.serverLevelAtLeast(54) && c.xaLooselyCoupled) o.mask |= zelcore::kXaOptLooselyCoupled;
  return o;
}

}  // namespace

// Registers the id with the connection's options and receives the open string in return. zelcore
// writes straight into the buffer, so callers pass a string with room for kXaOpenStringChars. The
// result is zelcore's own code; the callers here turn it into a posted error.
uint32_t buildXaOpenString(CONNECT_INFO& c, uint32_t rmid, BoundedStr& openString) {
  zelcore::XA_OPEN_OPTIONS options = openOptionsOf(c);
  openString.clear();
  uint32_t rc = zelcore::zelXaRegister(static_cast<int32_t>(rmid), c.systemObject, zelcore::kXaRegisterOnSystem,
                                       &options, openString.data());
  // Writing through data() bypasses the length, so it is set from the terminator here; after a
  // refusal the string is made empty whatever the buffer holds.
  openString.setLength(rc == 0 ? std::strlen(openString.text()) : 0);
  TRACE_DETAIL("buildXaOpenString rmid=" << rmid << " mask=" << options.mask << " rc=" << rc
                                         << " open string=" << openString.text());
  return rc;
}

uint32_t activateXA(CONNECT_INFO& c) {
  // An id of zero means the application asked for no XA on this connection, which counts as
  // success.
  if (c.xaRmid == 0) return 0;
  TRACE_DETAIL("Activating XA");
  BoundedString<zelcore::kXaOpenStringChars> openString;
  if (buildXaOpenString(c, c.xaRmid, openString) != 0) {
    TRACE_DETAIL("Could not add rmid to our list");
    return raiseError(&c.diag, kRmidRefused);
  }
  // The server learns the connection's mode only after the id is registered: by a commit mode
  // request where true autocommit applies, otherwise by setting the isolation.
  return trueAutocommit(c) ? sendCommitMode(c, true, 0) : setServerIsolation(c);
}

// Changes the options of an id that is already registered, so it passes no system and takes no
// open string. A value of 30 for attribute 2141 sets the lock timeout to 30 and its bit alone; a
// value of 0, or a host below the needed level, sets neither timeout. The loosely coupled bit is
// added whichever attribute changed.
uint32_t updateXaOpenOptions(CONNECT_INFO& c, uint32_t rmid, int32_t attribute, uint32_t value) {
  zelcore::XA_OPEN_OPTIONS o;
  std::memset(&o, 0, sizeof o);
  if (c.modLevelAtLeast(11) && value != 0) {
    if (attribute == 2140) {
      o.transactionTimeout = value;
      o.mask = zelcore::kXaOptTransactionTimeout;
    } else if (attribute == 2141) {
      o.lockTimeout = value;
      o.mask = zelcore::kXaOptLockTimeout;
    }
  }
  if (c.serverLevelAtLeast(54) && c.xaLooselyCoupled) o.mask |= zelcore::kXaOptLooselyCoupled;
  uint32_t rc = zelcore::zelXaRegister(static_cast<int32_t>(rmid), 0, zelcore::kXaChangeOptions, &o, nullptr);
  TRACE_DETAIL("updateXaOpenOptions rmid=" << rmid << " attribute=" << attribute << " mask=" << o.mask
                                           << " rc=" << rc);
  // zelcore's refusal is a communication result of its own, posted as one.
  return rc ? raiseCommResult(&c.diag, rc) : 0;
}

// ---------------------------------------------------------------------------
// The connection's record
// ---------------------------------------------------------------------------

uint32_t mtsInit(CONNECT_INFO& c) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcmts.mtsinfo.Init", &rc);
  // The helper comes first because CreateRm and EnlistInDTC use it without testing for null.
  if (xoleHlpLib().load() != 0) return rc = raiseError(&c.diag, kEnlistmentFailed, 1);
  auto* mapper = new (std::nothrow) MTS_XAMAPPER(&c);
  if (!mapper) {
    TRACE_LINE("mts.mtsinfo.init new on MTS_XAMAPPER failed!");
    return rc = raiseError(&c.diag, kNoMemory);
  }
  c.mts.mapper = mapper;
  c.mts.mapperOps = &kMapperOps;
  rc = mapper->CreateRm();
  // The record must not keep a pointer to the deleted mapper: enlisted is still 0 here, so the
  // next attempt starts again with a new one.
  if (rc) {
    delete mapper;
    c.mts.mapper = nullptr;
    c.mts.mapperOps = nullptr;
  }
  return rc;
}

// With a transaction, joins it, making the mapper on first use and reusing it for later
// transactions. With null, waits up to the bound for the outcome of the current one and then drops
// the mapper, whether or not the outcome came.
uint32_t enlistInDTC(CONNECT_INFO& c, void* transaction) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcmts.mtsinfo.enlistInDTC", &rc);
  TRACE_DETAIL("mts.mtsinfo.enlistInDTC transaction=" << transaction);
  mtsinfo& mts = c.mts;
  if (!mts.enlisted) {
    rc = mtsInit(c);
    if (rc) return rc;
    mts.enlisted = 1;
  }
  if (transaction) {
    rc = mts.mapper->EnlistInDTC(static_cast<ITransaction*>(transaction));
    // Remembered only after a successful enlistment; after a failure the record keeps its earlier
    // value.
    if (rc == 0) mts.transaction = transaction;
    return rc;
  }
  // While the section is left, another call on the connection may end the
  // enlistment (SQLDisconnect): the record is looked at again afterwards.
  if (mts.mapper) mts.mapper->waitEventSem();
  mtsCleanup(c);
  return rc = 0;
}

uint32_t mtsCleanup(CONNECT_INFO& c) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcmts.mtsinfo.Cleanup", &rc);
  mtsinfo& mts = c.mts;
  if (MTS_XAMAPPER* mapper = mts.mapper) {
    // Taken out of the record first, so that other code looking at the record does not find a
    // mapper that is being torn down.
    mts.mapper = nullptr;
    mapper->Cleanup();
    delete mapper;
  }
  mts.transaction = nullptr;
  mts.enlisted = 0;
  mts.mapperOps = nullptr;
  return rc;
}

// ---------------------------------------------------------------------------
// The two-phase commit
// ---------------------------------------------------------------------------

namespace {

// Counts resource objects from constructor to destructor. As the coordinator holds references too,
// an object can outlive its mapper, and this count shows it.
std::atomic<uint32_t> gLiveResources{0};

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
  // tryAddRef comes first because it can refuse; only then is the parent chain referenced.
  // releaseRefChain in the destructor gives back both, so after a refusal nothing may be left in
  // held_.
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
  // Declared before the section guard and so destroyed after it: the section is left while the
  // connection is still referenced, and dropping that reference may be what ends the connection.
  ConnectionHold hold;
  CONNECT_INFO* connection = nullptr;
  {
    // The link's lock is held only to read the mapper and take the reference. It must be free
    // again before the section is entered: the mapper's destructor holds the section when it asks
    // for this lock, and the opposite order here could deadlock.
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
    std::lock_guard<std::mutex> guard(link->lock);
    // Read a second time because the mapper may have been deleted while this thread waited for the
    // section. From here on it cannot go, since its destructor needs the section too.
    mapper = link->mapper;
  }
  if (!mapper) {
    TRACE_DETAIL("mts.enl." << what << " arrived after its mapper was gone");
    return;
  }
  work(*mapper);
}

// The driver's ITransactionResourceAsync: one per enlistment.
class MTS_TRA_OBJECT final : public ITransactionResourceAsync {
 public:
  // Takes the link and not the mapper, so a late call from the coordinator finds a null pointer in
  // the link instead of a deleted mapper.
  explicit MTS_TRA_OBJECT(std::shared_ptr<MapperLink> link) : link_(std::move(link)) {
    gLiveResources.fetch_add(1);
    TRACE_DETAIL("mts.enl.ctor");
  }

  HRESULT QueryInterface(const GUID& riid, void** object) override {
    if (!object) return E_INVALIDARG;
    if (!(riid == IID_IUnknown) && !(riid == IID_ITransactionResourceAsync)) {
      *object = nullptr;
      return E_NOINTERFACE;
    }
    *object = static_cast<ITransactionResourceAsync*>(this);
    // COM rule: a pointer handed out by QueryInterface carries a reference that the receiver has
    // to release.
    AddRef();
    return S_OK;
  }
  uint32_t AddRef() override {
    uint32_t rc = 0;
    odbcTraceScope scope("odbcmts.enl.AddRef", &rc);
    return rc = refs_.fetch_add(1, std::memory_order_relaxed) + 1;
  }
  uint32_t Release() override {
    uint32_t rc = 0;
    {
      // The inner block ends the scope before the delete, so the exit line of Release comes before
      // the destructor's own line.
      odbcTraceScope scope("odbcmts.enl.Release", &rc);
      rc = refs_.fetch_sub(1, std::memory_order_acq_rel) - 1;
    }
    // The count is judged from the local rc; once this thread has given up its reference, another
    // one may delete the object, so members are out of bounds here.
    if (rc == 0) delete this;
    return rc;
  }

  // S_OK only acknowledges the request. The result of the work travels separately, through
  // PrepareRequestDone on the enlistment; commit and abort answer in the same way.
  HRESULT PrepareRequest(int32_t fRetaining, uint32_t grfRM, int32_t fWantMoniker, int32_t fSinglePhase) override {
    TRACE_DETAIL("mts.enl.prepare fRetaining=" << fRetaining << " grfRM=" << grfRM << " fWantMoniker=" << fWantMoniker
                                              << " fSinglePhase=" << fSinglePhase);
    onMapper(link_, "prepare", [&](MTS_XAMAPPER& m) { m.Prepare(fSinglePhase == 1); });
    return S_OK;
  }
  HRESULT CommitRequest(uint32_t grfRM, XACTUOW* pNewUOW) override {
    TRACE_DETAIL("mts.enl.commit grfRM=" << grfRM << " xactuow=" << static_cast<void*>(pNewUOW));
    onMapper(link_, "commit", [](MTS_XAMAPPER& m) { m.Commit(); });
    return S_OK;
  }
  HRESULT AbortRequest(BOID* pboidReason, int32_t fRetaining, XACTUOW* pNewUOW) override {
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
  // Private, so that the object can end only through Release and cannot be placed on the stack or
  // deleted directly.
  ~MTS_TRA_OBJECT() {
    TRACE_DETAIL("mts.enl.dtor");
    gLiveResources.fetch_sub(1);
  }
  std::shared_ptr<MapperLink> link_;
  // Starts at 1 for the creator: EnlistInDTC stores that reference in resource, and
  // releaseEnlistment gives it back.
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

// Rows are tried in order and the first match decides. A result that no row covers becomes
// E_UNEXPECTED, and count has to equal the number of rows in the table.
HRESULT mapResult(const ResultRow* rows, size_t count, int32_t r) {
  for (size_t i = 0; i < count; ++i)
    if (rows[i].matches(r)) return rows[i].hr;
  return E_UNEXPECTED;
}

}  // namespace

ITransactionResourceAsync* newTransactionResource(std::shared_ptr<MapperLink> link) {
  return new (std::nothrow) MTS_TRA_OBJECT(std::move(link));
}

uint32_t liveTransactionResources() { return gLiveResources.load(); }

// Success is the only answer that differs between the phases. XA_OK becomes S_OK in two-phase
// work, which means a second phase follows, and XACT_S_SINGLEPHASE when the branch is already
// committed. Rollback codes such as XA_RBBASE count as E_FAIL.
HRESULT prepareResult(int32_t r, bool singlePhase) {
  static const ResultRow kTwoPhase[] = {{isOk, S_OK}, {isReadOnly, XACT_S_READONLY}, {isFailure, E_FAIL}};
  static const ResultRow kSinglePhase[] = {
      {isOk, XACT_S_SINGLEPHASE}, {isReadOnly, XACT_S_READONLY}, {isFailure, E_FAIL}};
  return singlePhase ? mapResult(kSinglePhase, 3, r) : mapResult(kTwoPhase, 3, r);
}

// Unlike prepareResult, this has no row for rollback codes: XA_RBBASE gives E_UNEXPECTED here, and
// so does XAER_NOTA.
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
  IDtcToXaHelperSinglePipe* helper = xoleHlpLib().helper;
  ERROR_LIST* diag = &connection->diag;

  // The XA id is derived from the coordinator's transaction, so the branch that zelcore starts and
  // the one the coordinator enlists are the same.
  HRESULT hr = helper->ConvertTridToXID(transaction, rmCookie, &xid);
  if (failed(hr)) {
    rc = raiseError(diag, kEnlistmentFailed, 3);
    Cleanup();
    return rc;
  }
  dump("after ConvertTridToXID", hr);

  resource = newTransactionResource(link);
  if (!resource) {
    TRACE_LINE("mts.xaMapper.EnlistInDTC new ITransactionResourceAsync failed!");
    rc = raiseError(diag, kNoMemory);
    Cleanup();
    return rc;
  }

  // The branch is started before the coordinator learns of the resource, so a request that arrives
  // right after EnlistWithRM finds a branch to work on.
  int32_t r = zelcore::zelXA_start(&xid, rmid(), zelcore::TMNOFLAGS);
  if (r != zelcore::XA_OK) {
    dump("after xa_start", 0, r);
    rc = raiseError(diag, kEnlistmentFailed, 4);
    Cleanup();
    return rc;
  }
  // From here until an xa_end, Cleanup keeps the enlistment, the resource and the id.
  branchActive = 1;

  hr = helper->EnlistWithRM(rmCookie, transaction, resource, &enlistment);
  if (failed(hr)) {
    // Whatever the failed call left in the pointer is not a reference to release.
    enlistment = nullptr;
    rc = raiseError(diag, kEnlistmentFailed, 5);
    // No coordinator knows of the branch that xa_start began, so nothing
    // would ever end it, and the connection's later work would run inside
    // it: it is ended and rolled back here (their results do not matter).
    int32_t ended = zelcore::zelXA_end(&xid, rmid(), zelcore::TMFAIL);
    int32_t rolledBack = zelcore::zelXA_rollback(&xid, rmid(), zelcore::TMNOFLAGS);
    // Cleared before Cleanup, which would otherwise keep the resource object and the id for an
    // abort that nobody will ask for.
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
    int32_t r = zelcore::zelXA_end(&xid, rmid(), zelcore::TMSUCCESS);
    // If xa_end fails, the branch is neither prepared nor marked as ended. An XAER_RMFAIL then
    // answers E_FAIL, and the Cleanup below keeps what a later Abort needs.
    if (r == zelcore::XA_OK) {
      branchActive = 0;
      // In a single phase the branch is committed at once, without a prepare, as XA allows when
      // one resource manager takes part alone.
      r = singlePhase ? zelcore::zelXA_commit(&xid, rmid(), zelcore::TMONEPHASE)
                      : zelcore::zelXA_prepare(&xid, rmid(), zelcore::TMNOFLAGS);
    }
    dump("Prepare - After XA_Prepare ", 0, r);
    hr = prepareResult(r, singlePhase);
    // The reset comes before the coordinator hears the answer, so it cannot wipe out the set of
    // the Commit or Abort which that answer brings about.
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
  // No second phase follows a read-only or a single-phase answer, so the enlistment can go now.
  // The id stays registered, and the mapper can serve the next transaction.
  if (hr == XACT_S_READONLY || hr == XACT_S_SINGLEPHASE) releaseEnlistment();
  else Cleanup();
}

void MTS_XAMAPPER::Commit() {
  odbcTraceScope scope("odbcmts.xaMapper.Commit");
  HRESULT hr;
  {
    CriticalSectionGuard section(&connection->section);
    // The second phase: the branch was ended and prepared in Prepare, so neither an xa_end nor
    // TMONEPHASE belongs here.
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
    // Set after a failure as well, since a thread in waitEventSem waits for the end of the
    // transaction and not for its success.
    outcome->set();
  }
  // Success keeps the id registered for the next transaction on this mapper. After a failure
  // Cleanup also makes zelcore forget the id.
  if (hr == S_OK) releaseEnlistment();
  else Cleanup();
}

void MTS_XAMAPPER::Abort() {
  odbcTraceScope scope("odbcmts.xaMapper.Abort");
  HRESULT hr;
  {
    CriticalSectionGuard section(&connection->section);
    // An abort can come before or after the prepare. Before it, the connection is still working on
    // the branch, and XA requires an xa_end ahead of the rollback; after a successful xa_end in
    // Prepare, the rollback follows directly.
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

void MTS_XAMAPPER::TMDown() {
  odbcTraceScope scope("odbcmts.xaMapper.TMDown");
  CriticalSectionGuard section(&connection->section);
  // With a branch still active this releases only the cookie; otherwise the enlistment and the
  // registered id go. The mapper itself stays until mtsCleanup or the end of the connection.
  Cleanup();
}

// ---------------------------------------------------------------------------
// GetXaSwitch
// ---------------------------------------------------------------------------

int32_t passXaSwitch(uint32_t flags, zelcore::xa_switch_t** xaSwitch) {
  int32_t rc = 0;
  odbcTraceScope scope("odbcmts.GetXaSwitch", &rc);
  // zelcore judges the flags and fills in the pointer; this function adds only the trace lines and
  // passes the result on unchanged.
  return rc = zelcore::getXaSwitch(flags, xaSwitch);
}

// ---------------------------------------------------------------------------
// For tests
// ---------------------------------------------------------------------------

void setOutcomeWaitBound(std::chrono::milliseconds bound) { gOutcomeWaitMs.store(bound.count()); }

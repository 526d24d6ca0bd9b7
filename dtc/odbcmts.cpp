// Enlistment in the coordinator's transactions and the XA resource manager
// of a connection: the mtsinfo operations, the mapper's life, the helper
// library holder, the open options and the XA id of attribute 2142.
#include "dtc/odbcmts.h"

#include <atomic>
#include <cstring>
#include <new>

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
constexpr uint32_t kEnlistmentFailed = 30195;

std::atomic<int64_t> gOutcomeWaitMs{20000};

const char kClientLibrary[] = "zelcore.dll";

bool trueAutocommit(const CONNECT_INFO& c) { return c.serverLevelAtLeast(53) && c.options.trueAutoCommit != 2; }

// The end of a connection that still has its mapper.
void disposeMapper(MTS_XAMAPPER* mapper) {
  mapper->Cleanup();
  delete mapper;
}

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
  uint32_t rc = 0;
  odbcTraceScope scope("odbcmts.XOleHlpLib.load", &rc);
  std::lock_guard<std::mutex> guard(lock);
  if (helper) return rc = 0;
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
    if (own.isDetailOn()) own.detail() << "mts.XOleHlpLib SinglePipe Helper release() obj=" << helper << zelcore::traceEnd;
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
  link->mapper = this;
  dump("ctor");
}

MTS_XAMAPPER::~MTS_XAMAPPER() {
  dump("dtor");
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
  outcome.reset();
}

int32_t MTS_XAMAPPER::rmid() const {
  return static_cast<int32_t>(static_cast<uint32_t>(reinterpret_cast<uintptr_t>(connection)));
}

void MTS_XAMAPPER::dump(const char* description, HRESULT hrc, int32_t rc) const {
  TRACE_DETAIL("mts.xamapper.dump desc=" << description << " hrc=" << zelcore::hex(static_cast<uint32_t>(hrc))
                                         << " rc=" << rc << " rmCookie=" << rmCookie << " dbc=" << connection
                                         << " ITransResource=" << resource << " ITransEnlist=" << enlistment
                                         << " xid=" << zelcore::hexDump(xid.data, sizeof xid.data));
}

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
  if (branchActive) {
    // The branch may still be aborted: only the cookie goes.
    if (rmCookie) {
      int32_t normal = enlistment == nullptr ? 1 : 0;
      xoleHlpLib().helper->ReleaseRMCookie(rmCookie, normal);
      TRACE_DETAIL("mts.xaMapper.ReleaseRm rm=" << rmCookie << " f=" << normal);
      rmCookie = 0;
    }
    return rc;
  }
  releaseEnlistment();
  if (connection) zelcore::zelXaForget(rmid(), connection->systemObject);
  return rc;
}

void MTS_XAMAPPER::waitEventSem() {
  std::shared_ptr<Event> event = outcome;
  if (!event) return;
  // The outcome comes from callbacks that need the section: leave it
  // fully while waiting and take it back as deep as it was held.
  CriticalSection& section = connection->section;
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
  std::memset(&o, 0, sizeof o);
  if (c.serverLevelAtLeast(52)) {
    if (c.attributeFlags & 2) {
      // The name as narrow text of at most 18 bytes, whole characters only.
      char narrow[18 * 3 + 1];
      size_t n = zelcore::wideToAnsi(c.databaseName.text(), static_cast<size_t>(c.databaseName.units()), narrow,
                                     sizeof narrow - 1);
      n = zelcore::utf8Cut(narrow, n < 18 ? n : 18);
      std::memcpy(o.rdbName, narrow, n);
      o.mask |= zelcore::kXaOptRdbName;
    }
    if (c.modLevelAtLeast(11)) {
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

uint32_t buildXaOpenString(CONNECT_INFO& c, uint32_t rmid, BoundedStr& openString) {
  zelcore::XA_OPEN_OPTIONS options = openOptionsOf(c);
  openString.clear();
  uint32_t rc = zelcore::zelXaRegister(static_cast<int32_t>(rmid), c.systemObject, zelcore::kXaRegisterOnSystem,
                                       &options, openString.data());
  openString.setLength(rc == 0 ? std::strlen(openString.text()) : 0);
  TRACE_DETAIL("buildXaOpenString rmid=" << rmid << " mask=" << options.mask << " rc=" << rc
                                         << " open string=" << openString.text());
  return rc;
}

uint32_t activateXA(CONNECT_INFO& c) {
  if (c.xaRmid == 0) return 0;
  TRACE_DETAIL("Activating XA");
  BoundedString<zelcore::kXaOpenStringChars> openString;
  if (buildXaOpenString(c, c.xaRmid, openString) != 0) {
    TRACE_DETAIL("Could not add rmid to our list");
    return raiseError(&c.diag, kRmidRefused);
  }
  return trueAutocommit(c) ? sendCommitMode(c, true, 0) : setServerIsolation(c);
}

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
  if (xoleHlpLib().load() != 0) return rc = raiseError(&c.diag, kEnlistmentFailed, 1);
  auto* mapper = new (std::nothrow) MTS_XAMAPPER(&c);
  if (!mapper) {
    TRACE_LINE("mts.mtsinfo.init new on MTS_XAMAPPER failed!");
    return rc = raiseError(&c.diag, kNoMemory);
  }
  c.mts.mapper = mapper;
  c.mts.disposeMapper = disposeMapper;
  rc = mapper->CreateRm();
  if (rc) {
    delete mapper;
    c.mts.mapper = nullptr;
  }
  return rc;
}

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
    mts.mapper = nullptr;
    mapper->Cleanup();
    delete mapper;
  }
  mts.transaction = nullptr;
  mts.enlisted = 0;
  mts.disposeMapper = nullptr;
  return rc;
}

// ---------------------------------------------------------------------------
// For tests
// ---------------------------------------------------------------------------

void setOutcomeWaitBound(std::chrono::milliseconds bound) { gOutcomeWaitMs.store(bound.count()); }

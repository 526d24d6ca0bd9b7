// Distributed transactions (module odbcmts): a connection enlisted in a
// transaction of the coordinator (connection attribute 1207), or driven by
// an outside transaction manager through zelcore's XA switch under an XA
// resource-manager id (attribute 2142). Both roads end in zelcore's XA
// verbs on the connection's own conversation (platform/zelcore_xa.h).
//
// The connection's state is its mtsinfo (host/connectinfo.h). Connection
// code reaches the first four operations below through CONNECT_HOOKS,
// which api/ fills; each answers 0 or the number posted on the connection.
//
// Locks: every step runs under the connection's critical section, the
// coordinator's callbacks included, so XA verbs never run
// beside an application call on the same connection. The end of an
// enlistment waits for the transaction's outcome with the section left,
// since the callbacks that bring the outcome need it.
#pragma once

#include <chrono>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/strings.h"
#include "platform/coordinator.h"
#include "platform/event.h"
#include "platform/xid.h"
#include "platform/zelcore_loader.h"
#include "platform/zelcore_xa.h"

struct CONNECT_INFO;

// --- Reached through CONNECT_HOOKS ------------------------------------------

// Registers the connection's XA resource-manager id with zelcore (and so
// sends its open options to the host) and switches the host's autocommit
// off; 0 at once when the connection has no id. 30101 when zelcore refuses
// the id.
uint32_t activateXA(CONNECT_INFO& connection);
// New options of a registered id after attribute 2140 (transaction
// timeout) or 2141 (lock timeout) is set to `value`.
uint32_t updateXaOpenOptions(CONNECT_INFO& connection, uint32_t rmid, int32_t attribute, uint32_t value);
// mtsinfo::enlistInDTC: enlists the connection's XA branch in `transaction`
// (an ITransaction of the coordinator); null ends the enlistment: waits for
// the outcome, then cleans up.
uint32_t enlistInDTC(CONNECT_INFO& connection, void* transaction);
// mtsinfo::Cleanup: ends the enlistment at once and destroys the mapper.
uint32_t mtsCleanup(CONNECT_INFO& connection);

// --- The rest of the subsystem -----------------------------------------------

// mtsinfo::Init: the first use of the record: the coordinator's helper,
// the mapper and its resource manager.
uint32_t mtsInit(CONNECT_INFO& connection);

// Registers `rmid` with zelcore on the connection's system object with the
// connection's XA options, and has zelcore write the open string. Answers
// zelcore's result.
uint32_t buildXaOpenString(CONNECT_INFO& connection, uint32_t rmid, BoundedStr& openString);

// The process-wide holder of the coordinator's helper library: loaded at
// the first enlistment of the process, kept until the driver is unloaded.
struct XOleHlpLib {
  XOleHlpLib() = default;
  ~XOleHlpLib();
  XOleHlpLib(const XOleHlpLib&) = delete;
  XOleHlpLib& operator=(const XOleHlpLib&) = delete;

  // 0, or the failing step's code (a failed load leaves nothing held, so
  // the next first enlistment tries again).
  uint32_t load();
  void unload();

  zelcore::Library* module = nullptr;
  coordinator::IDtcToXaHelperSinglePipe* helper = nullptr;
  std::mutex lock;  // guards the first load; taken after a connection's section
};
XOleHlpLib& xoleHlpLib();

struct MTS_XAMAPPER;

// How a callback reaches its mapper: the mapper's destructor clears the
// pointer, so a callback that comes late (after a wait that ran out, after
// SQLDisconnect, after the connection was freed) finds nothing and answers
// nothing.
struct MapperLink {
  std::mutex lock;
  MTS_XAMAPPER* mapper = nullptr;
};

// One connection's mapping of its enlistment onto XA verbs; owned by the
// connection's mtsinfo.
struct MTS_XAMAPPER {
  explicit MTS_XAMAPPER(CONNECT_INFO* connection);
  // Clears the link, runs Cleanup once more, gives back what the mapper
  // still holds and forgets the rmid.
  ~MTS_XAMAPPER();
  MTS_XAMAPPER(const MTS_XAMAPPER&) = delete;
  MTS_XAMAPPER& operator=(const MTS_XAMAPPER&) = delete;

  uint32_t CreateRm();
  uint32_t EnlistInDTC(coordinator::ITransaction* transaction);
  uint32_t Cleanup();
  // Waits (bounded) for the outcome event with the connection's section
  // left; the mapper may be gone when this returns.
  void waitEventSem();

  // The coordinator's requests; each answers the coordinator itself.
  void Prepare(bool singlePhase);
  void Commit();
  void Abort();
  void TMDown();

  // The rmid of every verb: the low 32 bits of the connection's address.
  int32_t rmid() const;
  void dump(const char* description, coordinator::HRESULT hrc = 0, int32_t rc = 0) const;
  // Releases the enlistment and the resource object (each when held).
  void releaseEnlistment();

  uint32_t rmCookie = 0;
  XID xid;
  CONNECT_INFO* connection;
  coordinator::ITransactionResourceAsync* resource = nullptr;   // one reference
  coordinator::ITransactionEnlistmentAsync* enlistment = nullptr;  // one reference
  // Set while no outcome is pending; reset when a two-phase prepare
  // succeeds, set by every commit and abort.
  std::shared_ptr<Event> outcome;
  uint8_t branchActive = 0;  // from a successful xa_start until xa_end
  std::shared_ptr<MapperLink> link;
};

// The driver's resource object for one enlistment, which the coordinator
// calls back.
coordinator::ITransactionResourceAsync* newTransactionResource(std::shared_ptr<MapperLink> link);

// The XA-result maps of the coordinator's answers.
coordinator::HRESULT prepareResult(int32_t xaResult, bool singlePhase);
coordinator::HRESULT commitOrAbortResult(int32_t xaResult);

// The exported GetXaSwitch: zelcore's switch, unchanged.
int32_t passXaSwitch(uint32_t flags, zelcore::xa_switch_t** xaSwitch);

// --- For tests ----------------------------------------------------------------

// The bound of the wait at the end of an enlistment (20000 ms).
void setOutcomeWaitBound(std::chrono::milliseconds bound);
// Resource objects alive in the process.
uint32_t liveTransactionResources();

// The transaction coordinator as the driver reaches it: the interfaces of
// its helper library ("XOLEHLP.DLL", loaded through zelcore's loader,
// platform/zelcore_loader.h), of the transactions it hands to applications,
// and of the enlistments through which a resource answers it, plus the
// interface the driver implements for the coordinator's callbacks.
//
// The interfaces are abstract classes whose slots keep the coordinator's
// order: QueryInterface, AddRef, Release, then each interface's own
// operations. Objects are reference-counted and destroy themselves when
// their count reaches 0, so no interface has a virtual destructor and none
// is deleted through an interface pointer. Types have fixed widths: a
// result is an int32_t HRESULT, a flag an int32_t (0 false, 1 true), a
// cookie a uint32_t.
#pragma once

#include <cstdint>
#include <cstring>

#include "platform/xid.h"

namespace coordinator {

using HRESULT = int32_t;

struct GUID {
  uint32_t data1;
  uint16_t data2;
  uint16_t data3;
  uint8_t data4[8];
};
static_assert(sizeof(GUID) == 16, "a GUID is 16 bytes");
inline bool operator==(const GUID& a, const GUID& b) { return std::memcmp(&a, &b, sizeof a) == 0; }

// The reason of an abort, and a unit of work: 16 opaque bytes each.
struct BOID {
  uint8_t rgb[16];
};
static_assert(sizeof(BOID) == 16, "a BOID is 16 bytes");
using XACTUOW = BOID;

constexpr HRESULT S_OK = 0;
constexpr HRESULT XACT_S_READONLY = 0x0004D002;
constexpr HRESULT XACT_S_SINGLEPHASE = 0x0004D009;
constexpr HRESULT E_FAIL = static_cast<HRESULT>(0x80004005u);
constexpr HRESULT E_UNEXPECTED = static_cast<HRESULT>(0x8000FFFFu);
constexpr HRESULT E_NOINTERFACE = static_cast<HRESULT>(0x80004002u);
constexpr HRESULT E_INVALIDARG = static_cast<HRESULT>(0x80070057u);
constexpr HRESULT E_OUTOFMEMORY = static_cast<HRESULT>(0x8007000Eu);
inline bool failed(HRESULT hr) { return hr < 0; }

constexpr GUID IID_IUnknown = {0x00000000, 0x0000, 0x0000, {0xC0, 0x00, 0x00, 0x00, 0x00, 0x00, 0x00, 0x46}};
constexpr GUID IID_ITransactionResourceAsync = {
    0x69E971F0, 0x23CE, 0x11CF, {0xAD, 0x60, 0x00, 0xAA, 0x00, 0xA7, 0x4C, 0xCD}};
constexpr GUID IID_IDtcToXaHelperSinglePipe = {
    0x47ED4971, 0x53B3, 0x11D1, {0xBB, 0xB9, 0x00, 0xC0, 0x4F, 0xD6, 0x58, 0xF6}};

class IUnknown {
 public:
  // Stores the object in *object (with a reference) when it has the
  // interface; E_NOINTERFACE otherwise.
  virtual HRESULT QueryInterface(const GUID& riid, void** object) = 0;
  virtual uint32_t AddRef() = 0;
  // Answers the count left; at 0 the object is gone.
  virtual uint32_t Release() = 0;

 protected:
  ~IUnknown() = default;
};

// A transaction of the coordinator. The driver only hands it back to the
// helper; its own operations are the application's business.
class ITransaction : public IUnknown {
 protected:
  ~ITransaction() = default;
};

// How a resource answers the coordinator's requests. Each call only records
// the answer: a resource answers while it holds its own locks.
class ITransactionEnlistmentAsync : public IUnknown {
 public:
  virtual HRESULT PrepareRequestDone(HRESULT hr, IUnknown* moniker, BOID* reason) = 0;
  virtual HRESULT CommitRequestDone(HRESULT hr) = 0;
  virtual HRESULT AbortRequestDone(HRESULT hr) = 0;

 protected:
  ~ITransactionEnlistmentAsync() = default;
};

// What the coordinator asks of an enlisted resource, on threads of its
// own; each answers S_OK at once and gives its outcome through the
// enlistment's ...RequestDone.
class ITransactionResourceAsync : public IUnknown {
 public:
  virtual HRESULT PrepareRequest(int32_t fRetaining, uint32_t grfRM, int32_t fWantMoniker, int32_t fSinglePhase) = 0;
  virtual HRESULT CommitRequest(uint32_t grfRM, XACTUOW* pNewUOW) = 0;
  virtual HRESULT AbortRequest(BOID* pboidReason, int32_t fRetaining, XACTUOW* pNewUOW) = 0;
  // The coordinator went down: the resource forgets the enlistment.
  virtual HRESULT TMDown() = 0;

 protected:
  ~ITransactionResourceAsync() = default;
};

// The coordinator's helper for XA resource managers that are driven
// through a single pipe (the connection's own conversation).
class IDtcToXaHelperSinglePipe : public IUnknown {
 public:
  // Creates a resource manager from an open string and the file name of
  // the client library whose XA switch recovers it; answers its cookie.
  virtual HRESULT XARMCreate(const char* openString, const char* clientLibrary, uint32_t* cookie) = 0;
  // The XA id of the resource manager's branch of the transaction.
  virtual HRESULT ConvertTridToXID(ITransaction* transaction, uint32_t cookie, XID* xid) = 0;
  // Enlists the resource; the enlistment comes back with a reference.
  virtual HRESULT EnlistWithRM(uint32_t cookie, ITransaction* transaction, ITransactionResourceAsync* resource,
                               ITransactionEnlistmentAsync** enlistment) = 0;
  // fNormal 1: the resource manager ends normally; 0: it may need recovery.
  virtual void ReleaseRMCookie(uint32_t cookie, int32_t fNormal) = 0;

 protected:
  ~IDtcToXaHelperSinglePipe() = default;
};

// The helper library's entry, exported as "DtcGetTransactionManager": with
// IID_IDtcToXaHelperSinglePipe it hands out the helper with a reference.
using DtcGetTransactionManagerFn = HRESULT (*)(const char* host, const char* tmName, const GUID* riid,
                                               uint32_t reserved1, uint16_t reserved2Size, void* reserved2,
                                               void** object);

}  // namespace coordinator

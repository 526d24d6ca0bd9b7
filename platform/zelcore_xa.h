// zelcore XA: resource-manager registration, the XA verbs on a connection's
// conversation and the X/Open switch that outside transaction managers use.
// The wire of the verbs is docs/xa.md.
//
// A resource manager id (rmid) is registered on the database conversation
// of one system object. The verbs then carry start, end, prepare, commit,
// rollback, forget and recover of the rmid's branches over that
// conversation, under the conversation's exclusive use, so they never
// interleave with the driver's own datastreams on it.
//
// Open strings: zelcore writes one when it registers an rmid, for a
// coordinator to keep on disk for recovery:
//   ZELXA/RMID=7/SYS=<system>/USER=<signed-on user>/RDB=<name>/TXTO=30/LKTO=40/LCS=1
// RDB, TXTO, LKTO and LCS appear when the options hold them; values are
// percent-encoded for '/', '=' and '%'. An open string never holds a
// password: a manager that opens one in another process signs on through
// the prompt hook (platform/zelcore_system.h).
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/xid.h"
#include "platform/zelcore_export.h"
#include "platform/zelcore_system.h"

namespace zelcore {

// --- X/Open values ------------------------------------------------------------

// Flags of the verbs.
constexpr uint32_t TMNOFLAGS = 0;
constexpr uint32_t TMASYNC = 0x80000000u;
constexpr uint32_t TMONEPHASE = 0x40000000u;
constexpr uint32_t TMFAIL = 0x20000000u;
constexpr uint32_t TMNOWAIT = 0x10000000u;
constexpr uint32_t TMRESUME = 0x08000000u;
constexpr uint32_t TMSUCCESS = 0x04000000u;
constexpr uint32_t TMSUSPEND = 0x02000000u;
constexpr uint32_t TMSTARTRSCAN = 0x01000000u;
constexpr uint32_t TMENDRSCAN = 0x00800000u;
constexpr uint32_t TMMULTIPLE = 0x00400000u;
constexpr uint32_t TMJOIN = 0x00200000u;
constexpr uint32_t TMMIGRATE = 0x00100000u;
// Flags of a switch.
constexpr long TMNOMIGRATE = 0x2;

// Results.
constexpr int32_t XA_OK = 0;
constexpr int32_t XA_RDONLY = 3;
constexpr int32_t XA_HEURMIX = 5;
constexpr int32_t XA_HEURRB = 6;
constexpr int32_t XA_HEURCOM = 7;
constexpr int32_t XA_HEURHAZ = 8;
constexpr int32_t XA_RBBASE = 100;
constexpr int32_t XA_RBROLLBACK = 100;
constexpr int32_t XA_RBCOMMFAIL = 101;
constexpr int32_t XA_RBDEADLOCK = 102;
constexpr int32_t XA_RBINTEGRITY = 103;
constexpr int32_t XA_RBOTHER = 104;
constexpr int32_t XA_RBPROTO = 105;
constexpr int32_t XA_RBTIMEOUT = 106;
constexpr int32_t XA_RBTRANSIENT = 107;
constexpr int32_t XA_RBEND = 107;
constexpr int32_t XAER_RMERR = -3;   // a malformed or refused reply
constexpr int32_t XAER_NOTA = -4;
constexpr int32_t XAER_INVAL = -5;   // an unknown rmid, a bad XID or argument
constexpr int32_t XAER_PROTO = -6;
constexpr int32_t XAER_RMFAIL = -7;  // the conversation is lost or closed
constexpr int32_t XAER_DUPID = -8;
constexpr int32_t XAER_OUTSIDE = -9;

// --- Registration -------------------------------------------------------------

// The options of an rmid, byte-packed, numbers in native order; every byte
// not named is zero.
#pragma pack(push, 1)
struct XA_OPEN_OPTIONS {
  uint32_t mask;               // kXaOpt* bits
  char rdbName[19];            // narrow text of at most 18 characters and a zero (kXaOptRdbName)
  uint32_t transactionTimeout; // seconds (kXaOptTransactionTimeout)
  uint32_t lockTimeout;        // seconds (kXaOptLockTimeout)
};
#pragma pack(pop)
static_assert(sizeof(XA_OPEN_OPTIONS) == 31, "the open options are 31 packed bytes");
static_assert(offsetof(XA_OPEN_OPTIONS, rdbName) == 4 && offsetof(XA_OPEN_OPTIONS, transactionTimeout) == 23 &&
                  offsetof(XA_OPEN_OPTIONS, lockTimeout) == 27,
              "the open options keep their offsets");

enum : uint32_t {
  kXaOptRdbName = 1,
  kXaOptTransactionTimeout = 2,
  kXaOptLockTimeout = 4,
  kXaOptLooselyCoupled = 16,  // branches of one transaction share no locks; no value field
};

// Kinds of registration.
enum : int {
  kXaChangeOptions = 0,  // no system object: new options of a registered rmid
  kXaRegisterOnSystem = 5,  // the rmid on the system object's database conversation
};

// An open string is at most this many characters; its buffer holds one more.
constexpr size_t kXaOpenStringChars = 1139;

// Return codes of the registration (besides those of platform/zelcore_system.h).
constexpr uint32_t kRcXaRmidInUse = 8450;       // registered for another system object
constexpr uint32_t kRcXaNotRegistered = 8451;   // new options for an rmid nobody registered
constexpr uint32_t kRcXaOptionsRefused = 8452;  // the host refused the open options
constexpr uint32_t kRcXaOpenStringTooLong = 8453;  // the open string would pass kXaOpenStringChars

// kXaRegisterOnSystem: registers `rmid` on the conversation of `system`
// (connected), sends the options to the host and writes the open string
// into `openString` (kXaOpenStringChars + 1 bytes, terminated). The same
// rmid registered again for the same system object takes the new options;
// for another system object that still exists it is refused
// (kRcXaRmidInUse), so two connections whose ids collide never share
// branches.
// kXaChangeOptions: `system` 0 and `openString` null; sends the new options
// of a registered rmid and keeps them.
// Answers 0 or a return code; on failure the registration is as it was.
ZELCORE_API uint32_t zelXaRegister(int32_t rmid, SystemHandle system, int kind, const XA_OPEN_OPTIONS* options,
                                   char* openString);
// Forgets the rmid when `system` registered it. Forgetting an rmid that is
// not registered, or not for that system, does nothing, so a connection
// whose id collided with another's never forgets the other's.
ZELCORE_API void zelXaForget(int32_t rmid, SystemHandle system);

// --- Verbs --------------------------------------------------------------------

// Each answers an X/Open result: the host's, or XAER_INVAL for an unknown
// rmid or an XID whose lengths are out of range, XAER_RMFAIL when the
// conversation is lost or closed, XAER_RMERR for a reply that is malformed
// or was not served.
ZELCORE_API int32_t zelXA_start(XID* xid, int32_t rmid, uint32_t flags);
ZELCORE_API int32_t zelXA_end(XID* xid, int32_t rmid, uint32_t flags);
ZELCORE_API int32_t zelXA_prepare(XID* xid, int32_t rmid, uint32_t flags);
ZELCORE_API int32_t zelXA_commit(XID* xid, int32_t rmid, uint32_t flags);
ZELCORE_API int32_t zelXA_rollback(XID* xid, int32_t rmid, uint32_t flags);
ZELCORE_API int32_t zelXA_forget(XID* xid, int32_t rmid, uint32_t flags);
// Lists at most `count` in-doubt XIDs into `xids`; answers how many, or a
// negative result. TMSTARTRSCAN starts a scan, TMENDRSCAN ends it.
ZELCORE_API int32_t zelXA_recover(XID* xids, int32_t count, int32_t rmid, uint32_t flags);

// --- The X/Open switch --------------------------------------------------------

// The XID as an outside manager passes it: the X/Open C layout with the
// platform's `long` (152 bytes on LP64).
struct XaSwitchXid {
  long formatID;
  long gtrid_length;
  long bqual_length;
  char data[128];
};

constexpr size_t kRmNameBytes = 32;

// The X/Open switch, with the platform's `int` and `long`.
struct xa_switch_t {
  char name[kRmNameBytes];
  long flags;
  long version;
  int (*xa_open_entry)(char* openString, int rmid, long flags);
  int (*xa_close_entry)(char* closeString, int rmid, long flags);
  int (*xa_start_entry)(XaSwitchXid* xid, int rmid, long flags);
  int (*xa_end_entry)(XaSwitchXid* xid, int rmid, long flags);
  int (*xa_rollback_entry)(XaSwitchXid* xid, int rmid, long flags);
  int (*xa_prepare_entry)(XaSwitchXid* xid, int rmid, long flags);
  int (*xa_commit_entry)(XaSwitchXid* xid, int rmid, long flags);
  int (*xa_recover_entry)(XaSwitchXid* xids, long count, int rmid, long flags);
  int (*xa_forget_entry)(XaSwitchXid* xid, int rmid, long flags);
  int (*xa_complete_entry)(int* handle, int* result, int rmid, long flags);
};

// Hands out zelcore's switch: name "zelcore", flags TMNOMIGRATE, version 0.
// Answers 0 (S_OK), or 0x80070057 (E_INVALIDARG) for a null `out`. The
// flags are not examined. zelcore exports the same operation under the C
// name GetXaSwitch (GetXaSwitchFn), for managers that find it by name.
//
// The switch's entries:
// - xa_open with an rmid registered in this process binds to that
//   registration (the application's connection, on which its SQL then
//   runs inside the branch). Otherwise, as a recovering manager does, it
//   reads SYS and USER of the open string, creates a system object, signs
//   on (the password comes from the prompt hook) and registers the rmid
//   with the string's options. XAER_INVAL for a string that is not an open
//   string, XAER_RMERR when the sign-on or the registration fails.
// - xa_close ends what xa_open created; XA_OK for an rmid not open.
// - The verbs answer XAER_PROTO for an rmid that xa_open did not open, and
//   XAER_INVAL for an XID whose lengths are out of range.
// - xa_complete answers XAER_PROTO: there is no asynchronous mode.
ZELCORE_API int32_t getXaSwitch(uint32_t flags, xa_switch_t** out);
using GetXaSwitchFn = int32_t (*)(uint32_t flags, xa_switch_t** out);

}  // namespace zelcore

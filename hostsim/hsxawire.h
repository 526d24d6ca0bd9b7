// The XA server 0xE00F as the host reads and writes it: the requests of the
// branch verbs, their items (XID, flags, open options, count) and the reply
// items (the XA result and the XID list of a recover). Written from
// docs/xa.md; numbers are big-endian.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

#include "hostsim/hscodec.h"

namespace hostsim {

constexpr uint16_t kServerXa = 0xE00F;

enum XaRequest : uint16_t {
  kXaOpen = 0x1A00,
  kXaStart = 0x1A01,
  kXaEnd = 0x1A02,
  kXaPrepare = 0x1A03,
  kXaCommit = 0x1A04,
  kXaRollback = 0x1A05,
  kXaForget = 0x1A06,
  kXaRecover = 0x1A07,
};

enum XaCodePoint : uint16_t {
  kCpXid = 0x3A01,
  kCpXaFlags = 0x3A02,
  kCpXaOptions = 0x3A03,
  kCpXaCount = 0x3A04,
  kCpXaResult = 0x3A11,
  kCpXidList = 0x3A12,
};

// Flags (X/Open values).
enum XaFlag : uint32_t {
  kTmNoFlags = 0,
  kTmJoin = 0x00200000,
  kTmEndRscan = 0x00800000,
  kTmStartRscan = 0x01000000,
  kTmSuspend = 0x02000000,
  kTmSuccess = 0x04000000,
  kTmResume = 0x08000000,
  kTmFail = 0x20000000,
  kTmOnePhase = 0x40000000,
};

// Results (X/Open values).
enum XaResult : int32_t {
  kXaOk = 0,
  kXaRdonly = 3,
  kXaHeurmix = 5,
  kXaHeurrb = 6,
  kXaHeurcom = 7,
  kXaHeurhaz = 8,
  kXaRbrollback = 100,
  kXaRbtimeout = 106,
  kXaRbend = 107,
  kXaerRmerr = -3,
  kXaerNota = -4,
  kXaerInval = -5,
  kXaerProto = -6,
  kXaerRmfail = -7,
  kXaerDupid = -8,
  kXaerOutside = -9,
};
inline bool isRollbackResult(int32_t r) { return r >= kXaRbrollback && r <= kXaRbend; }

struct Xid {
  int32_t formatId = 0;
  Bytes gtrid;  // 1 to 64 bytes
  Bytes bqual;  // 0 to 64 bytes, at most 128 with the gtrid
  bool operator<(const Xid& o) const {
    if (formatId != o.formatId) return formatId < o.formatId;
    if (gtrid != o.gtrid) return gtrid < o.gtrid;
    return bqual < o.bqual;
  }
  bool operator==(const Xid&) const = default;
};

// Open options, 31 bytes: u32 mask, 19-byte name, u32 transaction
// timeout, u32 lock timeout.
enum XaOptionBit : uint32_t {
  kXaOptRdb = 1,
  kXaOptTransactionTimeout = 2,
  kXaOptLockTimeout = 4,
  kXaOptLooselyCoupled = 16,
};
struct XaOptions {
  uint32_t mask = 0;
  std::string rdbName;          // up to the first zero of the 19 bytes
  uint32_t transactionTimeout = 0;
  uint32_t lockTimeout = 0;
};

// The data of an XID item (0x3A01 or one entry of 0x3A12): 12 bytes of
// lengths, then the gtrid and bqual. Reads one XID from `data` and sets
// `used` to its size; false with the reason when the lengths are out of
// range or run past `n`.
bool readXid(const uint8_t* data, size_t n, Xid& xid, size_t& used, std::string& why);
void appendXid(Bytes& out, const Xid& xid);

// One request of the XA server, its items read.
struct XaCall {
  uint16_t verb = 0;
  Xid xid;            // every verb but open and recover
  uint32_t flags = 0; // every verb but open
  XaOptions options;  // open
  uint32_t count = 0; // recover
};
// The items a verb needs, each once (the last of a code point counts, as
// for every request); unknown items are skipped. False with the reason
// when an item is missing or does not have its form.
bool readXaCall(uint16_t requestId, const std::vector<Item>& items, XaCall& call, std::string& why);

Bytes xaResultItem(int32_t result);
Bytes xidListItem(const std::vector<Xid>& xids);

// An XID as text: formatID in decimal, the gtrid and the bqual in hex,
// separated by ':' ("1515869267:00112233:0A"); the bqual may be empty.
std::string xidText(const Xid& xid);
bool parseXidText(std::string_view text, Xid& xid);

const char* xaVerbName(uint16_t requestId);  // "start" ..., nullptr for another id

}  // namespace hostsim

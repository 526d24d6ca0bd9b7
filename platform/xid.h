// The XA transaction id as the driver, zelcore's verbs and the transaction
// coordinator hand it to each other: fixed-width fields, 140 bytes on every
// platform. An outside transaction manager passes the X/Open C layout with
// `long` fields instead; zelcore's switch converts between the two
// (platform/zelcore_xa.h).
#pragma once

#include <cstdint>
#include <cstring>

struct XID {
  int32_t formatID;      // -1: the null XID
  int32_t gtrid_length;  // 1 to 64
  int32_t bqual_length;  // 0 to 64
  char data[128];        // the global transaction id, then the branch qualifier
};
static_assert(sizeof(XID) == 140, "an XID is 140 bytes: three i32 and 128 data bytes");

constexpr int32_t kXidGtridMax = 64;
constexpr int32_t kXidBqualMax = 64;
constexpr int32_t kXidDataBytes = 128;

// formatID -1, both lengths 0, the data zero.
inline XID nullXid() {
  XID x;
  std::memset(&x, 0, sizeof x);
  x.formatID = -1;
  return x;
}

// Whether the lengths describe a usable id: gtrid 1-64, bqual 0-64, and
// both together within the 128 data bytes.
inline bool xidLengthsValid(int64_t gtrid, int64_t bqual) {
  return gtrid >= 1 && gtrid <= kXidGtridMax && bqual >= 0 && bqual <= kXidBqualMax &&
         gtrid + bqual <= kXidDataBytes;
}

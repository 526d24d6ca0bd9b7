// The frames of the XA wire (docs/xa.md): requests written and replies
// read. Pure routines; the exchange itself is zelcore/xa.cpp's.
#pragma once

#include <cstddef>
#include <cstdint>
#include <vector>

#include "platform/xid.h"
#include "platform/zelcore_xa.h"

namespace zelcore::xawire {

constexpr uint16_t kXaServer = 0xE00F;

enum : uint16_t {
  kReqOpen = 0x1A00,
  kReqStart = 0x1A01,
  kReqEnd = 0x1A02,
  kReqPrepare = 0x1A03,
  kReqCommit = 0x1A04,
  kReqRollback = 0x1A05,
  kReqForget = 0x1A06,
  kReqRecover = 0x1A07,
};

enum : uint16_t {
  kCpXid = 0x3A01,
  kCpFlags = 0x3A02,
  kCpOptions = 0x3A03,
  kCpCount = 0x3A04,
  kCpResult = 0x3A11,
  kCpXidList = 0x3A12,
};

// The bytes of 0x3A01's data for an XID with valid lengths.
constexpr size_t kXidHeadBytes = 12;
constexpr size_t kOptionsBytes = 31;

// The items of one request; each pointer may be null (item left out).
struct XaRequest {
  uint16_t requestId = 0;
  uint32_t correlation = 0;
  const XID* xid = nullptr;
  const uint32_t* flags = nullptr;
  const XA_OPEN_OPTIONS* options = nullptr;
  const uint32_t* count = nullptr;
};
// The whole request frame. The XID's lengths must be valid.
std::vector<uint8_t> buildRequest(const XaRequest& request);

enum class ReplyStatus { Ok, NotServed, Malformed, OutOfStep };

struct XaReply {
  int32_t result = 0;
  std::vector<XID> xids;  // recover only
};

// Reads a whole reply frame (header and items, the length word big-endian
// as it came). OutOfStep: the frame does not answer this request (length,
// server id, request id or correlation id); Malformed: items that do not
// follow docs/xa.md; NotServed: a class other than 0. A recover reply may
// list at most maxXids.
ReplyStatus parseReply(const uint8_t* frame, size_t size, uint16_t requestId, uint32_t correlation,
                       size_t maxXids, XaReply* out);

// The largest reply to a recover request for `count` XIDs.
size_t maxReplyBytes(uint32_t count);

}  // namespace zelcore::xawire

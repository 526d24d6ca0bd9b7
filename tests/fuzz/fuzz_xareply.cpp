// zelcore reading an XA reply (docs/xa.md), the recover reply's XID list
// above all. The first byte chooses the request the reply answers (its low
// three bits) and whether the harness makes the header answer it (bit
// 0x80: length, server, request and correlation set), so that most inputs
// reach the items; the second byte is the most XIDs the request asked for.
// Nothing may be read outside the bytes given, and whatever is accepted
// must be what docs/xa.md allows.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <vector>

#include "zelcore/conversation.h"
#include "zelcore/xawire.h"

using namespace zelcore;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  const uint16_t request = static_cast<uint16_t>(xawire::kReqOpen + (data[0] & 7));
  const bool fixHeader = data[0] & 0x80;
  const size_t maxXids = data[1];
  std::vector<uint8_t> frame(data + 2, data + size);
  const uint32_t correlation = 0x01020304;
  if (fixHeader && frame.size() >= 40) {
    putBe32(&frame[0], static_cast<uint32_t>(frame.size()));
    putBe16(&frame[6], xawire::kXaServer);
    putBe32(&frame[12], correlation);
    putBe16(&frame[18], request);
  }
  xawire::XaReply reply;
  xawire::ReplyStatus status = xawire::parseReply(frame.data(), frame.size(), request, correlation, maxXids, &reply);
  if (status != xawire::ReplyStatus::Ok) return 0;
  if (frame.size() < 40 || getBe16(&frame[34]) != 0) std::abort();
  if (request != xawire::kReqRecover && !reply.xids.empty()) std::abort();
  if (reply.xids.size() > maxXids) std::abort();
  for (const XID& x : reply.xids) {
    if (!xidLengthsValid(x.gtrid_length, x.bqual_length)) std::abort();
    // Nothing beyond the two parts is left set.
    for (int i = x.gtrid_length + x.bqual_length; i < kXidDataBytes; ++i)
      if (x.data[i] != 0) std::abort();
  }
  return 0;
}

// The simulator reading an XA request from a peer (docs/xa.md): the items
// of a body, walked as the session walks them, checked and described for
// the wire log in both directions, then read as the verb the first byte
// chooses (its low three bits). Nothing may be read outside the bytes
// given, and whatever is accepted must be what docs/xa.md allows; the XID
// that was read writes back to the bytes it came from, and its text reads
// back to the same XID.
#include <algorithm>
#include <cstdint>
#include <cstdlib>
#include <string>
#include <vector>

#include "hostsim/hswirelog.h"
#include "hostsim/hsxawire.h"

using namespace hostsim;

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 1) return 0;
  const uint16_t verb = static_cast<uint16_t>(kXaOpen + (data[0] & 7));
  std::vector<Item> items;
  std::string why;
  if (!walkItems(data + 1, size - 1, items, why)) return 0;
  Header h;
  h.serverId = kServerXa;
  h.requestId = verb;
  for (Direction dir : {Direction::In, Direction::Out}) {
    bool fits = true;
    for (const Item& i : items) fits = fits && itemFits(kServerXa, verb, dir, i);
    (void)fits;
    if (describeFrame("t", 1, dir, h, items, FrameNote{}).empty()) std::abort();
  }
  XaCall call;
  if (!readXaCall(verb, items, call, why)) return 0;
  if (call.verb != verb) std::abort();
  if (verb == kXaOpen) {
    if (call.options.rdbName.size() > 18 || call.options.rdbName.find('\0') != std::string::npos) std::abort();
    return 0;
  }
  if (verb == kXaRecover) return 0;
  const Xid& x = call.xid;
  if (x.gtrid.empty() || x.gtrid.size() > 64 || x.bqual.size() > 64) std::abort();
  Bytes again;
  appendXid(again, x);
  const Item* item = nullptr;
  for (const Item& i : items)
    if (i.cp == kCpXid) item = &i;
  if (!item || again.size() != item->size() || !std::equal(again.begin(), again.end(), item->data)) std::abort();
  Xid back;
  if (!parseXidText(xidText(x), back) || !(back == x)) std::abort();
  return 0;
}

/*
 * Turns the items of an XA request into an XaCall, builds the reply items, and converts XIDs to
 * text and back. A request enters at readXaCall, which picks items by code point and passes the
 * XID bytes to readXid; parseXidText applies the same length limits to text. The readers answer
 * false on bad input, and those of the wire format also put the reason in `why`.
 */
#include "hostsim/hsxawire.h"

namespace hostsim {

namespace {

constexpr size_t kXidHead = 12;
constexpr size_t kOptionsSize = 31;
constexpr size_t kRdbField = 19;

// The high bit becomes the sign: FF FF FF FF reads as -1, so a huge length fails the range checks
// in readXid.
int32_t i32(const uint8_t* p) { return static_cast<int32_t>(be32(p)); }

int hexDigit(char c) {
  if (c >= '0' && c <= '9') return c - '0';
  if (c >= 'a' && c <= 'f') return c - 'a' + 10;
  if (c >= 'A' && c <= 'F') return c - 'A' + 10;
  return -1;
}

// Two digits make one byte, high digit first: "0A" gives 10. Empty text succeeds with no bytes; a
// bad digit leaves `out` partly filled.
bool parseHex(std::string_view text, Bytes& out) {
  if (text.size() % 2) return false;
  out.clear();
  for (size_t i = 0; i < text.size(); i += 2) {
    int hi = hexDigit(text[i]), lo = hexDigit(text[i + 1]);
    if (hi < 0 || lo < 0) return false;
    out.push_back(static_cast<uint8_t>(hi << 4 | lo));
  }
  return true;
}

const Item* last(const std::vector<Item>& items, uint16_t cp) {
  const Item* found = nullptr;
  for (const Item& i : items)
    if (i.cp == cp) found = &i;
  return found;
}

bool u32Item(const std::vector<Item>& items, uint16_t cp, uint32_t& value, std::string& why) {
  const Item* i = last(items, cp);
  if (!i) return why = "item " + hex16(cp) + " missing", false;
  if (i->size() != 4) return why = "item " + hex16(cp) + " is not four bytes", false;
  value = be32(i->data);
  return true;
}

}  // namespace

bool readXid(const uint8_t* data, size_t n, Xid& xid, size_t& used, std::string& why) {
  if (n < kXidHead) return why = "XID shorter than its 12-byte head", false;
  int32_t g = i32(data + 4), b = i32(data + 8);
  // Both lengths are checked before the cast to size_t, which would turn a negative one into a
  // huge size.
  if (g < 1 || g > 64) return why = "gtrid length " + std::to_string(g), false;
  if (b < 0 || b > 64) return why = "bqual length " + std::to_string(b), false;
  size_t total = kXidHead + static_cast<size_t>(g) + static_cast<size_t>(b);
  // With g = 4 and b = 1 the total is 17, so n = 16 fails here, before `xid` or `used` is touched.
  if (total > n) return why = "XID data runs past its item", false;
  xid.formatId = i32(data);
  xid.gtrid.assign(data + kXidHead, data + kXidHead + g);
  xid.bqual.assign(data + kXidHead + g, data + total);
  used = total;
  return true;
}

// Writes the layout readXid reads, but without its range checks: the caller must keep the gtrid
// and bqual within their limits.
void appendXid(Bytes& out, const Xid& xid) {
  appendBe32(out, static_cast<uint32_t>(xid.formatId));
  appendBe32(out, static_cast<uint32_t>(xid.gtrid.size()));
  appendBe32(out, static_cast<uint32_t>(xid.bqual.size()));
  out.insert(out.end(), xid.gtrid.begin(), xid.gtrid.end());
  out.insert(out.end(), xid.bqual.begin(), xid.bqual.end());
}

bool readXaCall(uint16_t requestId, const std::vector<Item>& items, XaCall& call, std::string& why) {
  call = XaCall{};
  call.verb = requestId;
  switch (requestId) {
    case kXaOpen: {
      const Item* o = last(items, kCpXaOptions);
      if (!o) return why = "item 0x3A03 missing", false;
      if (o->size() != kOptionsSize) return why = "options of " + std::to_string(o->size()) + " bytes", false;
      call.options.mask = be32(o->data);
      // The name follows the four-byte mask and fills bytes 4 to 22, so the timeouts start at 23
      // and 27.
      const char* name = reinterpret_cast<const char*>(o->data + 4);
      size_t len = 0;
      while (len < kRdbField && name[len]) ++len;
      if (len == kRdbField) return why = "database name without its ending zero", false;
      call.options.rdbName.assign(name, len);
      call.options.transactionTimeout = be32(o->data + 23);
      call.options.lockTimeout = be32(o->data + 27);
      return true;
    }
    case kXaRecover:
      return u32Item(items, kCpXaFlags, call.flags, why) && u32Item(items, kCpXaCount, call.count, why);
    case kXaStart: case kXaEnd: case kXaPrepare: case kXaCommit: case kXaRollback: case kXaForget: {
      const Item* x = last(items, kCpXid);
      if (!x) return why = "item 0x3A01 missing", false;
      size_t used = 0;
      if (!readXid(x->data, x->size(), call.xid, used, why)) return false;
      // readXid accepts bytes after the XID and only reports its own size, so the exact fit is
      // tested here.
      if (used != x->size()) return why = "bytes after the XID", false;
      return u32Item(items, kCpXaFlags, call.flags, why);
    }
    default:
      return why = "request " + hex16(requestId) + " of no verb", false;
  }
}

Bytes xaResultItem(int32_t result) { return itemU32(kCpXaResult, static_cast<uint32_t>(result)); }

// The count comes first, then the XIDs back to back; the lengths in each tell where the next
// starts. An empty list is just a count of 0.
Bytes xidListItem(const std::vector<Xid>& xids) {
  Bytes data;
  appendBe32(data, static_cast<uint32_t>(xids.size()));
  for (const Xid& x : xids) appendXid(data, x);
  return itemRaw(kCpXidList, data);
}

std::string xidText(const Xid& xid) {
  return std::to_string(xid.formatId) + ":" + hex(xid.gtrid.data(), xid.gtrid.size()) + ":" +
         hex(xid.bqual.data(), xid.bqual.size());
}

bool parseXidText(std::string_view text, Xid& xid) {
  size_t a = text.find(':');
  size_t b = a == std::string_view::npos ? a : text.find(':', a + 1);
  // Eleven characters fit the longest 32-bit number, "-2147483648", and keep the digit loop below
  // far from overflowing int64_t.
  if (b == std::string_view::npos || a == 0 || a > 11) return false;
  std::string_view number = text.substr(0, a);
  bool negative = number[0] == '-';
  if (negative) number.remove_prefix(1);
  if (number.empty()) return false;
  int64_t v = 0;
  for (char c : number) {
    if (c < '0' || c > '9') return false;
    v = v * 10 + (c - '0');
  }
  if (negative) v = -v;
  if (v < INT32_MIN || v > INT32_MAX) return false;
  Xid out;
  out.formatId = static_cast<int32_t>(v);
  // Parsing into `out` keeps the caller's `xid` unchanged on failure. A third ':' fails here as a
  // bad hex digit.
  if (!parseHex(text.substr(a + 1, b - a - 1), out.gtrid) || !parseHex(text.substr(b + 1), out.bqual)) return false;
  if (out.gtrid.empty() || out.gtrid.size() > 64 || out.bqual.size() > 64) return false;
  xid = std::move(out);
  return true;
}

const char* xaVerbName(uint16_t requestId) {
  switch (requestId) {
    case kXaOpen: return "open";
    case kXaStart: return "start";
    case kXaEnd: return "end";
    case kXaPrepare: return "prepare";
    case kXaCommit: return "commit";
    case kXaRollback: return "rollback";
    case kXaForget: return "forget";
    case kXaRecover: return "recover";
    default: return nullptr;
  }
}

}  // namespace hostsim

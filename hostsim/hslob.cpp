// Retrieve LOB (0x1816) and write LOB (0x1817): pieces of the values that
// the connection's locators stand for.
#include "hostsim/hsserver.h"
#include "hostsim/hssqlcore.h"
#include "hostsim/hstext.h"

namespace hostsim {

namespace {

enum LobCodePoint : uint16_t {
  kCpLocator = 0x3818,
  kCpLength = 0x3819,
  kCpOffset = 0x381A,
  kCpRleAllowed = 0x381B,
  kCpPiece = 0x381D,
  kCpColumn = 0x3828,
  kCpLobData = 0x380F,    // reply: {u16 CCSID, u32 characters, data}
  kCpLobLength = 0x3810,  // reply: {u16 CCSID, u32 total characters}
};

// False when the item is missing or not exactly 4 bytes long; `v` then keeps the caller's value.
bool u32Item(Exchange& ex, uint16_t cp, uint32_t& v) {
  const Item* item = ex.find(cp);
  if (!item || item->size() != 4) return false;
  v = be32(item->data);
  return true;
}

void lobEvent(Exchange& ex, const char* action, uint32_t handle, uint32_t offset, uint32_t length, uint64_t total) {
  JsonObject e;
  e.str("event", "lob").str("action", action).str("locator", hex32(handle)).num("offset", offset);
  e.num("length", length).num("total", static_cast<int64_t>(total));
  event(ex, e);
}

// The header takes 12 bytes and the length word counts itself: 5 bytes of data make an item of
// length 17. `units` counts characters, not bytes, and `data` may be null when `n` is 0.
Bytes lobItem(uint16_t cp, uint16_t ccsid, uint32_t units, const uint8_t* data, size_t n) {
  Bytes b(12 + n);
  putBe32(&b[0], static_cast<uint32_t>(b.size()));
  putBe16(&b[4], cp);
  putBe16(&b[6], ccsid);
  putBe32(&b[8], units);
  if (n) std::copy(data, data + n, b.begin() + 12);
  return b;
}

}  // namespace

void retrieveLob(Exchange& ex) {
  uint32_t handle = 0, length = 0, offset = 0;
  if (!u32Item(ex, kCpLocator, handle) || !u32Item(ex, kCpLength, length) || !u32Item(ex, kCpOffset, offset))
    return ex.fail(kClassBadRequest, -2, "retrieve LOB needs 0x3818, 0x3819 and 0x381A");
  const Locator* l = sqlOf(ex).locators().find(handle);
  if (!l) return sqlError(ex, kLocatorNotValid, hex32(handle));
  // A result locator belongs to one column of its cursor; 0 names none.
  uint32_t column = 0;
  // A missing column item skips the check, as 0 does, and locators that are not of a result ignore
  // it.
  if (u32Item(ex, kCpColumn, column) && column != 0 && l->owner == Locator::Owner::Result && column != l->column)
    return sqlError(ex, kLocatorNotValid, hex32(handle));
  // The piece may be shorter than asked: 100 units from offset 950 of 1000 give 50. The event
  // reports the length requested.
  Bytes piece = lobPiece(*l, offset, length);
  uint64_t total = l->units();
  lobEvent(ex, "read", handle, offset, length, total);
  if (!ex.wants(kReplyResultData)) return;
  // Length 0 asks for the total alone. A positive length at or past the end still gets a data
  // item, with 0 units.
  if (length > 0) {
    Bytes item = lobItem(kCpLobData, l->ccsid, static_cast<uint32_t>(piece.size() / l->unitBytes()), piece.data(),
                         piece.size());
    ex.reply.add(item);
  }
  ex.reply.add(lobItem(kCpLobLength, l->ccsid, static_cast<uint32_t>(total), nullptr, 0));
}

void writeLob(Exchange& ex) {
  uint32_t handle = 0, length = 0, offset = 0;
  const Item* piece = ex.find(kCpPiece);
  if (!u32Item(ex, kCpLocator, handle) || !u32Item(ex, kCpLength, length) || !u32Item(ex, kCpOffset, offset) ||
      !piece || piece->size() < 6)
    return ex.fail(kClassBadRequest, -2, "write LOB needs 0x3818, 0x3819, 0x381A and 0x381D");
  Locator* l = sqlOf(ex).locators().find(handle);
  // Only a parameter locator takes values from the client.
  if (!l || l->owner != Locator::Owner::Parameter) return sqlError(ex, kLocatorNotValid, hex32(handle));
  uint16_t ccsid = be16(piece->data);
  uint32_t units = be32(piece->data + 2);
  const uint8_t* data = piece->data + 6;
  size_t n = piece->size() - 6;
  // The piece's own count, the length item and the bytes present must agree, in units of the
  // locator: 10 units of a DBCLOB need 20 bytes. The 64-bit product cannot wrap.
  if (units != length || uint64_t{units} * l->unitBytes() != n) return sqlError(ex, kPieceNotValid, "LOB piece");
  // Character data in another CCSID is stored in the locator's.
  Bytes converted;
  // Binary on either side means that the bytes are stored as sent; so are pieces that go from one
  // UTF-16 CCSID to another.
  bool character = l->lobType != kTypeBlob && l->ccsid != kCcsidBinary && ccsid != kCcsidBinary;
  if (character && ccsid != l->ccsid && !(isUtf16Ccsid(ccsid) && isUtf16Ccsid(l->ccsid))) {
    std::string text;
    if (!decodeValueText(ccsid, data, n, text) || !encodeText(l->ccsid, text, converted))
      return sqlError(ex, kPieceNotValid, "LOB piece");
    // `converted` is declared outside this block because `data` points into it until the write
    // below.
    data = converted.data();
    n = converted.size();
    // Conversion can change the number of bytes, so the count is taken again; writeLobPiece
    // refuses a count that does not fit `n`.
    units = static_cast<uint32_t>(n / l->unitBytes());
  }
  int32_t rc = writeLobPiece(*l, offset, units, data, n);
  // Recorded for a refused write too, with the length as sent and the total as it stands after the
  // attempt.
  lobEvent(ex, "write", handle, offset, length, l->units());
  if (rc) sqlError(ex, rc, rc == kPieceTooLong ? "LOB" : hex32(handle));
}

}  // namespace hostsim

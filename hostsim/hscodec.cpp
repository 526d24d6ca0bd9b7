/*
 * Turns wire bytes into structs and structs into wire bytes, with bounds checked before
 * variable-length input is read. Request decoding starts with the fixed header; a compressed body
 * is first expanded, then split into items, and text or library-list decoders work on an item's
 * data. The decoded items and text views point into the caller's buffer, so that buffer must
 * outlive them. In the other direction, item builders return whole items that a reply builder
 * gathers into one body, and the header's total length is written last, once the final size is
 * known.
 */
#include "hostsim/hscodec.h"

#include <cstring>

#include "hostsim/hsebcdic.h"

namespace hostsim {

void appendBe16(Bytes& b, uint16_t v) {
  b.push_back(static_cast<uint8_t>(v >> 8));
  b.push_back(static_cast<uint8_t>(v));
}

void appendBe32(Bytes& b, uint32_t v) {
  appendBe16(b, static_cast<uint16_t>(v >> 16));
  appendBe16(b, static_cast<uint16_t>(v));
}

// Reads fixed offsets without a size check, so the caller must supply at least 40 bytes.
Header decodeHeader(const uint8_t* p) {
  Header h;
  h.length = be32(p);
  h.headerId = be16(p + 4);
  h.serverId = be16(p + 6);
  h.instance = be32(p + 8);
  h.correlation = be32(p + 12);
  h.templateLength = be16(p + 16);
  h.requestId = be16(p + 18);
  h.bitmap = be32(p + 20);
  h.flags = p[24];
  for (int i = 0; i < 5; ++i) h.handles[i] = be16(p + 28 + 2 * i);
  // Requests and replies share these bytes: errorClass at 34 is also handles[3], and returnCode at
  // 36 covers handles[4] and itemCount. All are filled, and the caller uses the set that fits the
  // direction.
  h.itemCount = be16(p + 38);
  h.errorClass = be16(p + 34);
  h.returnCode = static_cast<int32_t>(be32(p + 36));
  return h;
}

// An empty body succeeds with no items. On failure, `items` keeps those read before the bad one.
bool walkItems(const uint8_t* body, size_t n, std::vector<Item>& items, std::string& error) {
  items.clear();
  size_t off = 0;
  while (off < n) {
    if (n - off < kItemHead) {
      error = "item head cut at offset " + std::to_string(off);
      return false;
    }
    uint32_t ll = be32(body + off);
    // LL counts its own head, so requiring at least 6 also guarantees that the walk advances.
    // Comparing with n - off, which cannot wrap while off < n, keeps a huge LL from overflowing a
    // sum.
    if (ll < kItemHead || ll > n - off) {
      error = "item at offset " + std::to_string(off) + " has length " + std::to_string(ll) + " with " +
              std::to_string(n - off) + " bytes left";
      return false;
    }
    Item item;
    item.ll = ll;
    item.cp = be16(body + off + 4);
    item.data = body + off + kItemHead;
    items.push_back(item);
    off += ll;
  }
  return true;
}

namespace {

// LL covers head and data: two data bytes give LL 8. The caller must append exactly `dataSize`
// bytes afterwards, or the next item would be sought at the wrong place.
Bytes itemHead(uint16_t cp, size_t dataSize) {
  Bytes b;
  b.reserve(kItemHead + dataSize);
  appendBe32(b, static_cast<uint32_t>(kItemHead + dataSize));
  appendBe16(b, cp);
  return b;
}

}  // namespace

Bytes itemEmpty(uint16_t cp) { return itemHead(cp, 0); }

Bytes itemU8(uint16_t cp, uint8_t v) {
  Bytes b = itemHead(cp, 1);
  b.push_back(v);
  return b;
}

Bytes itemU16(uint16_t cp, uint16_t v) {
  Bytes b = itemHead(cp, 2);
  appendBe16(b, v);
  return b;
}

Bytes itemU32(uint16_t cp, uint32_t v) {
  Bytes b = itemHead(cp, 4);
  appendBe32(b, v);
  return b;
}

Bytes itemRaw(uint16_t cp, const uint8_t* data, size_t n) {
  Bytes b = itemHead(cp, n);
  b.insert(b.end(), data, data + n);
  return b;
}

Bytes itemCcsidText(uint16_t cp, uint16_t ccsid, const Bytes& text) {
  Bytes b = itemHead(cp, 4 + text.size());
  appendBe16(b, ccsid);
  appendBe16(b, static_cast<uint16_t>(text.size()));
  b.insert(b.end(), text.begin(), text.end());
  return b;
}

// The form is recognised by an exact size match. Five text bytes make 9 data bytes in the short
// form and 11 in the long one. A long item cannot pass the first test, because the high half of
// its length plus 4 is always less than its size.
bool decodeTextItem(const Item& item, TextView& text) {
  size_t n = item.size();
  if (n >= 4 && 4 + size_t{be16(item.data + 2)} == n) {
    text.ccsid = be16(item.data);
    text.size = be16(item.data + 2);
    text.data = item.data + 4;
    text.longForm = false;
    return true;
  }
  if (n >= 6 && 6 + uint64_t{be32(item.data + 2)} == n) {
    text.ccsid = be16(item.data);
    text.size = be32(item.data + 2);
    text.data = item.data + 6;
    text.longForm = true;
    return true;
  }
  return false;
}

bool decodeRequestText(const Item& item, bool longForm, TextView& text) {
  size_t n = item.size();
  size_t head = longForm ? 6 : 4;
  if (n < head) return false;
  uint64_t length = longForm ? be32(item.data + 2) : be16(item.data + 2);
  // Bytes after the text are accepted: 20 data bytes in the short form with length 5 leave 11
  // ignored. The head check above keeps n - head from wrapping.
  if (length > n - head) return false;
  text.ccsid = be16(item.data);
  text.size = static_cast<size_t>(length);
  text.data = item.data + head;
  text.longForm = longForm;
  return true;
}

ReplyBuilder::ReplyBuilder(const Header& request) : request_(request) {}

// Leaves the stored body unchanged; compression works on a copy.
Bytes ReplyBuilder::finish(bool compress) const {
  Bytes out;
  out.reserve(kHeaderSize + body_.size());
  out.resize(kHeaderSize, 0);
  putBe16(&out[4], request_.headerId);
  putBe16(&out[6], request_.serverId);
  putBe32(&out[8], request_.instance);
  putBe32(&out[12], request_.correlation);
  putBe16(&out[16], request_.templateLength);
  putBe16(&out[18], request_.requestId);
  putBe16(&out[34], errorClass_);
  putBe32(&out[36], static_cast<uint32_t>(returnCode_));
  bool packed = false;
  if (compress && !body_.empty()) {
    Bytes packedBody = rleEncode(body_.data(), body_.size());
    // The 10 extra bytes are the item head (6) and the uncompressed length (4). For a 100-byte
    // body, 89 packed bytes are used (99 in all), while 90 are not, since that saves nothing.
    if (packedBody.size() + 10 < body_.size()) {
      appendBe32(out, static_cast<uint32_t>(packedBody.size() + 10));
      appendBe16(out, kCpCompressed);
      appendBe32(out, static_cast<uint32_t>(body_.size()));
      out.insert(out.end(), packedBody.begin(), packedBody.end());
      out[24] = kReplyCompressedFlag;
      packed = true;
    }
  }
  if (!packed) out.insert(out.end(), body_.begin(), body_.end());
  putBe32(&out[0], static_cast<uint32_t>(out.size()));
  return out;
}

namespace {
constexpr uint8_t kEscape = 0x1B;
// A run shorter than this costs less as plain bytes than as 1B c N.
constexpr size_t kMinRun = 7;
}  // namespace

// Input full of 1B doubles in size, so the result can be longer than the input; the caller
// compares sizes.
Bytes rleEncode(const uint8_t* data, size_t n) {
  Bytes out;
  out.reserve(n);
  size_t i = 0;
  while (i < n) {
    uint8_t c = data[i];
    // Escapes are doubled one by one, whatever their number, because 1B 1B already means a literal
    // and cannot also start a run.
    if (c == kEscape) {
      out.push_back(kEscape);
      out.push_back(kEscape);
      ++i;
      continue;
    }
    size_t run = 1;
    while (i + run < n && data[i + run] == c && run < 0xFFFFFFFFu) ++run;
    // Seven equal bytes shrink to six: 1B, c, 00 00 00 07. Six would gain nothing.
    if (run >= kMinRun) {
      out.push_back(kEscape);
      out.push_back(c);
      appendBe32(out, static_cast<uint32_t>(run));
    } else {
      out.insert(out.end(), run, c);
    }
    i += run;
  }
  return out;
}

// Output never grows past `expected`, which keeps the subtraction in the run check from wrapping.
// A run count of zero is accepted and adds nothing. After false, `out` may hold a partial result.
bool rleDecode(const uint8_t* data, size_t n, size_t expected, Bytes& out) {
  out.clear();
  out.reserve(expected);
  size_t i = 0;
  while (i < n) {
    uint8_t b = data[i];
    if (b != kEscape) {
      if (out.size() == expected) return false;
      out.push_back(b);
      ++i;
      continue;
    }
    if (i + 1 >= n) return false;  // a stray escape at the end
    if (data[i + 1] == kEscape) {
      if (out.size() == expected) return false;
      out.push_back(kEscape);
      i += 2;
      continue;
    }
    // A run needs six bytes: escape, value and four of count.
    if (n - i < 6) return false;
    uint32_t count = be32(data + i + 2);
    if (count > expected - out.size()) return false;
    out.insert(out.end(), count, data[i + 1]);
    i += 6;
  }
  return out.size() == expected;
}

bool decompressBody(const Item& item, size_t maxSize, Bytes& body, std::string& error) {
  if (item.cp != kCpCompressed || item.size() < 4) {
    error = "compressed request without a 0x3832 item";
    return false;
  }
  uint32_t length = be32(item.data);
  // Must come before the expansion, because rleDecode reserves the announced size at once.
  if (length > maxSize) {
    error = "compressed request announces " + std::to_string(length) + " bytes";
    return false;
  }
  if (!rleDecode(item.data + 4, item.size() - 4, length, body)) {
    error = "compressed request body does not expand to " + std::to_string(length) + " bytes";
    return false;
  }
  return true;
}

// Starts from zeros, so the unused part of the token area stays zero.
Bytes buildSqlcaItem(const Sqlca& sqlca) {
  Bytes b(kSqlcaItemLength, 0);
  putBe32(&b[0], kSqlcaItemLength);
  putBe16(&b[4], kCpSqlca);
  Bytes eye = toEbcdicFixed("SQLCA", 8);
  std::memcpy(&b[6], eye.data(), 8);
  putBe32(&b[14], 136);
  putBe32(&b[18], static_cast<uint32_t>(sqlca.sqlcode));
  // Tokens as far as they fit in the 70 bytes of SQLERRMC.
  std::vector<Bytes> tokens = sqlca.encodedTokens;
  if (tokens.empty())
    for (const std::string& token : sqlca.tokens) tokens.push_back(toEbcdic(token));
  size_t used = 0;
  for (const Bytes& token : tokens) {
    size_t len = token.size();
    if (used + 2 > 70) break;
    // The last token is cut to fit. Two tokens of 40 bytes: the first uses 42, the second is cut
    // to 70 - 42 - 2 = 26, and the area is full. Writing beyond 70 would run into the field at 94.
    if (used + 2 + len > 70) len = 70 - used - 2;
    putBe16(&b[24 + used], static_cast<uint16_t>(len));
    if (len) std::memcpy(&b[24 + used + 2], token.data(), len);
    used += 2 + len;
  }
  putBe16(&b[22], static_cast<uint16_t>(used));
  Bytes errp = toEbcdicFixed("ZELHSIM", 8);
  std::memcpy(&b[94], errp.data(), 8);
  for (int k = 0; k < 6; ++k) putBe32(&b[102 + 4 * k], static_cast<uint32_t>(sqlca.errd[k]));
  std::memcpy(&b[126], sqlca.warn, 11);
  Bytes state = toEbcdicFixed(sqlca.sqlstate, 5);
  std::memcpy(&b[137], state.data(), 5);
  return b;
}

Bytes encodeJobId(const JobId& job) {
  Bytes b = toEbcdicFixed(job.name, 10);
  Bytes user = toEbcdicFixed(job.user, 10);
  Bytes number = toEbcdicFixed(job.number, 6);
  b.insert(b.end(), user.begin(), user.end());
  b.insert(b.end(), number.begin(), number.end());
  return b;
}

namespace {
std::string trimRight(std::string s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
  return s;
}
}  // namespace

// Needs 26 readable bytes. Only trailing blanks go; leading ones stay part of the value.
JobId decodeJobId(const uint8_t* p) {
  JobId job;
  job.name = trimRight(fromEbcdic(p, 10));
  job.user = trimRight(fromEbcdic(p + 10, 10));
  job.number = trimRight(fromEbcdic(p + 20, 6));
  return job;
}

namespace {
// Copies at most `width` bytes: a longer field is cut, and a shorter one leaves the remaining
// bytes as they were. The buffer must already reach off + width.
void place(Bytes& b, size_t off, const Bytes& field, size_t width) {
  for (size_t i = 0; i < width && i < field.size(); ++i) b[off + i] = field[i];
}
}  // namespace

Bytes buildServerAttributesItem(const ServerAttributes& attrs) {
  Bytes b(kServerAttributesLength, 0);
  putBe32(&b[0], kServerAttributesLength);
  putBe16(&b[4], kCpServerAttributes);
  putBe16(&b[27], attrs.jobCcsid);
  place(b, 58, attrs.levelText, 10);
  // Must follow the level text, which fills 58 to 67: these digits replace its last four bytes.
  // With empty digits the level text's own bytes remain.
  place(b, 64, attrs.modDigits, 4);
  place(b, 68, attrs.rdbName, 18);
  place(b, 86, attrs.library, 10);
  place(b, 96, attrs.jobId, kJobIdLength);
  return b;
}

// Always nine data bytes: a short id is filled with EBCDIC blanks and a long one is cut to seven.
Bytes itemMessageId(uint16_t ccsid, const Bytes& sevenChars) {
  Bytes b = itemHead(kCpMessageId, 9);
  appendBe16(b, ccsid);
  for (size_t i = 0; i < 7; ++i) b.push_back(i < sevenChars.size() ? sevenChars[i] : kEbcdicBlank);
  return b;
}

// The entries must fill the block exactly: one four-character name takes 4 + 3 + 4 = 11 bytes, and
// a count of zero takes 4. Names are copied, so the list does not depend on `data` afterwards. On
// failure the entries read so far remain in `list`.
bool decodeLibraryList(const uint8_t* data, size_t n, LibraryList& list, std::string& error) {
  list = {};
  if (n < 4) {
    error = "library list block shorter than 4 bytes";
    return false;
  }
  list.ccsid = be16(data);
  uint16_t count = be16(data + 2);
  size_t off = 4;
  for (uint16_t i = 0; i < count; ++i) {
    if (n - off < 3) {
      error = "library list entry " + std::to_string(i + 1) + " is cut";
      return false;
    }
    LibraryEntry entry;
    entry.indicator = data[off];
    uint16_t len = be16(data + off + 1);
    if (entry.indicator != 0xC3 && entry.indicator != 0xC6 && entry.indicator != 0xD3) {
      error = "library list entry " + std::to_string(i + 1) + " has indicator " + hex(&entry.indicator, 1);
      return false;
    }
    // The check for three bytes above makes n - off - 3 safe from wrapping.
    if (len > 10 || n - off - 3 < len) {
      error = "library list entry " + std::to_string(i + 1) + " has length " + std::to_string(len);
      return false;
    }
    entry.name.assign(data + off + 3, data + off + 3 + len);
    list.entries.push_back(std::move(entry));
    off += 3 + len;
  }
  if (off != n) {
    error = std::to_string(n - off) + " bytes after the last library list entry";
    return false;
  }
  return true;
}

// High half of each byte first, without prefix or separators: bytes 1B 05 give "1B05".
std::string hex(const uint8_t* data, size_t n) {
  static const char digits[] = "0123456789ABCDEF";
  std::string s;
  s.reserve(n * 2);
  for (size_t i = 0; i < n; ++i) {
    s.push_back(digits[data[i] >> 4]);
    s.push_back(digits[data[i] & 15]);
  }
  return s;
}

std::string hex16(uint16_t v) {
  uint8_t b[2];
  putBe16(b, v);
  return "0x" + hex(b, 2);
}

std::string hex32(uint32_t v) {
  uint8_t b[4];
  putBe32(b, v);
  return "0x" + hex(b, 4);
}

}  // namespace hostsim

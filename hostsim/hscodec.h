// The host's datastream as the server sees it: the 40-byte header, the
// code-point items, whole-body compression and run-length encoding, and the
// reply items the host writes (SQLCA, server attributes, message texts).
// Every number on the wire is big-endian.
#pragma once

#include <cstddef>
#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

using Bytes = std::vector<uint8_t>;

// --- big-endian access -------------------------------------------------------
inline uint16_t be16(const uint8_t* p) { return static_cast<uint16_t>(p[0] << 8 | p[1]); }
inline uint32_t be32(const uint8_t* p) {
  return static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 | static_cast<uint32_t>(p[2]) << 8 | p[3];
}
inline void putBe16(uint8_t* p, uint16_t v) {
  p[0] = static_cast<uint8_t>(v >> 8);
  p[1] = static_cast<uint8_t>(v);
}
inline void putBe32(uint8_t* p, uint32_t v) {
  p[0] = static_cast<uint8_t>(v >> 24);
  p[1] = static_cast<uint8_t>(v >> 16);
  p[2] = static_cast<uint8_t>(v >> 8);
  p[3] = static_cast<uint8_t>(v);
}
void appendBe16(Bytes& b, uint16_t v);
void appendBe32(Bytes& b, uint32_t v);

// --- constants ----------------------------------------------------------------
constexpr size_t kHeaderSize = 40;
constexpr size_t kItemHead = 6;
constexpr uint16_t kTemplateLength = 20;

enum ServerId : uint16_t {
  kServerSql = 0xE004,
  kServerLibraryList = 0xE005,
  kServerCatalog = 0xE006,
  kServerSignon = 0xE00A,
  kServerControl = 0xE0FF,  // the simulator's own control requests
};

// Reply-part bitmap bits.
enum ReplyPart : uint32_t {
  kReplyWanted = 0x80000000,
  kReplyMessageId = 0x40000000,
  kReplyFirstLevel = 0x20000000,
  kReplySecondLevel = 0x10000000,
  kReplyDataFormat = 0x08000000,
  kReplyResultData = 0x04000000,
  kReplySqlca = 0x02000000,
  kReplyServerAttributes = 0x01000000,
  kReplyMarkerFormat = 0x00800000,
  kReplyPackageInfo = 0x00100000,
  kRequestCompressed = 0x00080000,
  kReplyMayCompress = 0x00040000,
  kReplyExtendedColumns = 0x00020000,
};

// Code points of the reply items the host writes.
enum ReplyCodePoint : uint16_t {
  kCpMessageId = 0x3801,
  kCpFirstLevelText = 0x3802,
  kCpSecondLevelText = 0x3803,
  kCpServerAttributes = 0x3804,
  kCpSqlca = 0x3807,
  kCpCompressed = 0x3832,  // in both directions
};

// Header byte 24, bit 7: the reply body is compressed.
constexpr uint8_t kReplyCompressedFlag = 0x80;

// --- header ---------------------------------------------------------------------
// Every field of the 40-byte header. Requests use the handles and the item
// count; replies use the error class and return code in the same bytes.
struct Header {
  uint32_t length = 0;
  uint16_t headerId = 0;
  uint16_t serverId = 0;
  uint32_t instance = 0;
  uint32_t correlation = 0;
  uint16_t templateLength = 0;
  uint16_t requestId = 0;
  uint32_t bitmap = 0;
  uint8_t flags = 0;              // byte 24
  uint16_t handles[5] = {};       // return, fill, based-on, RPB, PMD (28..37)
  uint16_t itemCount = 0;         // 38
  uint16_t errorClass = 0;        // reply: 34
  int32_t returnCode = 0;         // reply: 36
};

Header decodeHeader(const uint8_t* p);

// --- items ----------------------------------------------------------------------
struct Item {
  uint16_t cp = 0;
  uint32_t ll = 0;
  const uint8_t* data = nullptr;  // LL - 6 bytes after the head
  size_t size() const { return ll - kItemHead; }
};

// Walks the items of a body. An LL below 6 or past the end ends the walk
// with false and a reason; nothing beyond `n` is read.
bool walkItems(const uint8_t* body, size_t n, std::vector<Item>& items, std::string& error);

// Item builders: each returns the whole item, head included.
Bytes itemEmpty(uint16_t cp);
Bytes itemU8(uint16_t cp, uint8_t v);
Bytes itemU16(uint16_t cp, uint16_t v);
Bytes itemU32(uint16_t cp, uint32_t v);
Bytes itemRaw(uint16_t cp, const uint8_t* data, size_t n);
inline Bytes itemRaw(uint16_t cp, const Bytes& data) { return itemRaw(cp, data.data(), data.size()); }
// u16 CCSID, u16 length, text.
Bytes itemCcsidText(uint16_t cp, uint16_t ccsid, const Bytes& text);

// Text in the two forms of the text writers: {u16 CCSID, u16 n, n bytes}
// (LL n + 10) or {u16 CCSID, u32 n, n bytes} (LL n + 12). False when the
// item fits neither.
struct TextView {
  uint16_t ccsid = 0;
  const uint8_t* data = nullptr;
  size_t size = 0;
  bool longForm = false;
};
bool decodeTextItem(const Item& item, TextView& text);
// Text items of requests, read by their length word: {u16 CCSID, u16 n}
// or, with `longForm`, {u16 CCSID, u32 n}; the item may be longer than the
// text (writers leave a reserve). False when the length runs past the item.
bool decodeRequestText(const Item& item, bool longForm, TextView& text);

// --- replies --------------------------------------------------------------------
// A reply to a request: offsets 4..19 echo the request (the client matches
// replies by the correlation id at 12), bytes 20..33 are zero but for the
// compression flag, 34 holds the error class and 36 the return code.
class ReplyBuilder {
 public:
  explicit ReplyBuilder(const Header& request);
  void setResult(uint16_t errorClass, int32_t returnCode) {
    errorClass_ = errorClass;
    returnCode_ = returnCode;
  }
  void add(const Bytes& item) { body_.insert(body_.end(), item.begin(), item.end()); }
  void add(const uint8_t* data, size_t n) { body_.insert(body_.end(), data, data + n); }
  // Room for `n` more bytes at the end of the body, for writers that fill
  // an item in place.
  uint8_t* extend(size_t n) {
    size_t at = body_.size();
    body_.resize(at + n);
    return body_.data() + at;
  }
  size_t bodySize() const { return body_.size(); }
  uint8_t* at(size_t offset) { return body_.data() + offset; }
  const Bytes& body() const { return body_; }
  // The finished datastream. With `compress`, the body is replaced by one
  // 0x3832 item when that makes it shorter, and byte 24 bit 7 is set.
  Bytes finish(bool compress) const;

 private:
  Header request_;
  uint16_t errorClass_ = 0;
  int32_t returnCode_ = 0;
  Bytes body_;
};

// --- compression ----------------------------------------------------------------
// Run-length form with escape byte 0x1B: 1B 1B stands for one 1B; 1B c N
// (c not 1B, N a u32) for N bytes c; every other byte for itself.
Bytes rleEncode(const uint8_t* data, size_t n);
// Expands into exactly `expected` bytes; false when the input is cut, a run
// overflows `expected` or the output comes out shorter.
bool rleDecode(const uint8_t* data, size_t n, size_t expected, Bytes& out);

// A compressed body: the 0x3832 item {u32 uncompressed length, data}.
// Expands it into the original items; `maxSize` bounds the announced length.
bool decompressBody(const Item& item, size_t maxSize, Bytes& body, std::string& error);

// --- reply items of the host -------------------------------------------------------
// The SQL communication area, item 0x3807, LL 142: eyecatcher "SQLCA   " at 6,
// length 136 at 14, SQLCODE at 18, SQLERRML at 22, SQLERRMC (70 bytes of
// {u16 length, text} tokens) at 24, SQLERRP at 94, SQLERRD(1..6) at 102,
// SQLWARN at 126, SQLSTATE at 137. Texts are EBCDIC.
struct Sqlca {
  int32_t sqlcode = 0;
  std::vector<std::string> tokens;  // ASCII, through the invariant table
  std::vector<Bytes> encodedTokens; // already in the job CCSID; used instead when given
  std::string sqlstate = "00000";
  int32_t errd[6] = {};
  // SQLWARN0..A at 126..136; SQLWARN5 (131) 0xF1: the cursor was opened read-only.
  uint8_t warn[11] = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};
};
constexpr size_t kSqlcaItemLength = 142;
Bytes buildSqlcaItem(const Sqlca& sqlca);

// Job identity: job name 10, user 10, job number 6, EBCDIC, blank-filled.
struct JobId {
  std::string name;
  std::string user;
  std::string number;
};
constexpr size_t kJobIdLength = 26;
Bytes encodeJobId(const JobId& job);
JobId decodeJobId(const uint8_t* p);  // 26 bytes; trailing blanks removed

// The server-attributes item 0x3804 (LL 122): job CCSID at 27, level text at
// 58 (10 bytes: version digit at 59, release digit at 61, and its last four
// bytes are the four modification digits at 64), relational database name (18 bytes) at 68, library (10) at 86, job
// identity (26) at 96; every other byte zero.
struct ServerAttributes {
  uint16_t jobCcsid = 37;
  Bytes levelText;   // 10 bytes
  Bytes modDigits;   // 4 bytes
  Bytes rdbName;     // 18 bytes, job CCSID
  Bytes library;     // 10 bytes, job CCSID
  Bytes jobId;       // 26 bytes EBCDIC
};
constexpr size_t kServerAttributesLength = 122;
Bytes buildServerAttributesItem(const ServerAttributes& attrs);

// Message id item 0x3801: u16 CCSID, seven characters.
Bytes itemMessageId(uint16_t ccsid, const Bytes& sevenChars);

// --- request items --------------------------------------------------------------
// The library-list block of 0x180C: u16 CCSID, u16 count, then entries
// {u8 indicator, u16 length (at most 10), name}.
struct LibraryEntry {
  uint8_t indicator = 0;  // EBCDIC 'C' 0xC3, 'F' 0xC6, 'L' 0xD3
  Bytes name;
};
struct LibraryList {
  uint16_t ccsid = 0;
  std::vector<LibraryEntry> entries;
};
bool decodeLibraryList(const uint8_t* data, size_t n, LibraryList& list, std::string& error);

std::string hex(const uint8_t* data, size_t n);
std::string hex16(uint16_t v);  // "0x1F80"
std::string hex32(uint32_t v);  // "0x81000000"

}  // namespace hostsim

// The reply datastream: parsing, run-length expansion, decompression, and
// the reply and request objects.
#include <cstring>

#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "host/wire/odbcrqds.h"
#include "tests/unit/host/host_fixture.h"

using namespace hosttest;
using zeltest::ReplyBuilder;

namespace {

// A reply holder that releases itself.
struct Reply {
  HOST_REPLY r;
  explicit Reply(const Bytes& frame) : r(replyFrom(frame)) {}
  // Releases the reply also when an ASSERT leaves the test early. Tests declare the connection
  // before the reply, so the reply goes first.
  ~Reply() { releaseReply(&r); }
};

// The fixed part is 4 + 4 + 2 + 2 + 4 + 4 = 20 bytes. With the 6-byte item head, the data starts
// at item offset 26: first rows * columns * indicator bytes, then rows * rowLength bytes.
Bytes resultData(uint32_t rows, uint16_t columns, uint16_t indicator, uint32_t rowLength, const Bytes& data) {
  return cat({be32(0x11223344), be32(rows), be16(columns), be16(indicator), be32(0), be32(rowLength), data});
}

// A CCSID and a length come first, so with the item head the LOB data starts at offset 12.
Bytes lobData(uint32_t length, const Bytes& data) { return cat({be16(1200), be32(length), data}); }

TEST(ParseReply, HeaderOnlyGivesClassAndReturnCode) {
  Connection k;
  Reply reply(ReplyBuilder(0xE004, 0x1805, 1, 100).bytes());
  EXPECT_EQ(parseReply(*k.conn, &reply.r), 0u);
  EXPECT_EQ(reply.r.errorClass, 1u);
  EXPECT_EQ(reply.r.returnCode, 100);
  // Parsing also leaves class and code in the error list, where postHostError takes them from.
  EXPECT_EQ(k.diag().lastHostErrorClass, 1u);
  EXPECT_EQ(k.diag().lastHostReturnCode, 100);
  EXPECT_EQ(reply.r.sqlca, nullptr);
  EXPECT_NE(k.conn->lastReceiveTick, 0u);
}

TEST(ParseReply, RecordsEveryItemTheReadersUse) {
  // The member pointer names the field each code point must set, so one loop can check them all.
  // Some code points share a field: 0x380C and 0x3812 both set dataFormat. The result data row
  // holds 2 * 1 * 2 indicator bytes and 2 * 3 row bytes, 10 in all.
  struct Route {
    uint16_t cp;
    uint8_t* HOST_REPLY::*field;
    Bytes data;
  } routes[] = {
      {0x3801, &HOST_REPLY::messageId, cat({be16(37), Bytes(7, 0xC1)})},
      {0x3802, &HOST_REPLY::messageText, cat({be16(37), be16(3), Bytes(3, 0xC2)})},
      {0x3803, &HOST_REPLY::secondLevelText, cat({be16(37), be16(0)})},
      {0x3804, &HOST_REPLY::serverAttributes, Bytes(120, 0)},
      {0x3807, &HOST_REPLY::sqlca, Bytes(136, 0)},
      {0x380A, &HOST_REPLY::item380A, Bytes(4, 0)},
      {0x380B, &HOST_REPLY::packageInfo, Bytes(4, 0)},
      {0x380C, &HOST_REPLY::dataFormat, Bytes(20, 0)},
      {0x380D, &HOST_REPLY::markerFormat, Bytes(20, 0)},
      {0x380E, &HOST_REPLY::resultData, resultData(2, 1, 2, 3, Bytes(2 * 2 + 2 * 3, 0x40))},
      {0x3810, &HOST_REPLY::item3810, Bytes(6, 0)},
      {0x3811, &HOST_REPLY::extendedColumnInfo, Bytes(8, 0)},
      {0x3812, &HOST_REPLY::dataFormat, Bytes(20, 1)},
      {0x3813, &HOST_REPLY::markerFormat, Bytes(20, 1)},
      {0x380F, &HOST_REPLY::resultData, lobData(3, Bytes(3, 0x41))},
  };
  for (const Route& route : routes) {
    Connection k;
    ReplyBuilder b(0xE004, 0x1805);
    b.item(0x9999, Bytes(5, 0));  // not read by anyone: skipped
    b.item(route.cp, route.data);
    Reply reply(b.bytes());
    ASSERT_EQ(parseReply(*k.conn, &reply.r), 0u) << std::hex << route.cp;
    // Fields point at the item's head, not its data. The skipped item ahead takes 6 + 5 = 11 bytes
    // after the 40-byte header.
    EXPECT_EQ(reply.r.*(route.field), reply.r.replyBuffer + 40 + 11) << std::hex << route.cp;
  }
}

TEST(ParseReply, HeadOnlyItemsAreSkippedAndLaterItemsWin) {
  Connection k;
  Reply reply(ReplyBuilder(0xE004, 0x1805)
                  .item(0x3801, {})
                  .item(0x3804, Bytes(4, 1))
                  .item(0x3804, Bytes(4, 2))
                  .bytes());
  ASSERT_EQ(parseReply(*k.conn, &reply.r), 0u);
  // An item that is nothing but its head has no data to read, so its field stays null and readers
  // treat it as absent.
  EXPECT_EQ(reply.r.messageId, nullptr);
  ASSERT_NE(reply.r.serverAttributes, nullptr);
  // Offset 6 is the first data byte, and 2 is the second item's fill.
  EXPECT_EQ(reply.r.serverAttributes[6], 2);
}

TEST(ParseReply, ACancelledStatementAnswersHY008) {
  Connection k;
  Reply reply(ReplyBuilder(0xE004, 0x1805, 1, -952).bytes());
  // Return code -952 gets a result of its own, and parseReply posts the record itself.
  EXPECT_EQ(parseReply(*k.conn, &reply.r), 30071u);
  ASSERT_EQ(k.diag().count(), 1u);
  EXPECT_STREQ(k.diag().records[0]->sqlstate, "HY008");
}

TEST(ParseReply, ABrokenReplyIsRefusedWithoutReadingPastIt) {
  // Appends an item whose length word is chosen freely, so it can disagree with the data that
  // follows.
  auto withItemHead = [](uint32_t ll, uint16_t cp, const Bytes& data) {
    Bytes f = ReplyBuilder(0xE004, 0x1805).bytes();
    Bytes item = cat({be32(ll), be16(cp), data});
    f.insert(f.end(), item.begin(), item.end());
    return f;
  };
  // Each size is checked against the bytes present before anything is read. 1000 rows with two
  // 2-byte indicators and 100 data bytes need 4000 + 100000 bytes where 10 exist. With all counts
  // at their maximum the sum no longer fits 64 bits, so a wrapped result must not pass as small.
  struct Case {
    const char* what;
    Bytes frame;
    // Used by the last case: its frame is 40 + 6 + 9 = 55 bytes, but the parser is told that 45
    // are there.
    uint64_t sizeCut = 0;  // hand over fewer bytes than the length word says
  } cases[] = {
      {"an item length below its head", withItemHead(5, 0x3801, Bytes(10, 0))},
      {"an item running past the reply", withItemHead(200, 0x3801, Bytes(10, 0))},
      {"bytes after the last item", cat({ReplyBuilder(0xE004, 0x1805).item(0x3801, Bytes(9, 0)).bytes(), {1, 2, 3}})},
      {"an SQLCA too short to hold its SQLSTATE", ReplyBuilder(0xE004, 0x1805).item(0x3807, Bytes(100, 0)).bytes()},
      {"a message text longer than its item",
       ReplyBuilder(0xE004, 0x1805).item(0x3802, cat({be16(37), be16(50), Bytes(10, 0)})).bytes()},
      {"a message id without its characters", ReplyBuilder(0xE004, 0x1805).item(0x3801, Bytes(4, 0)).bytes()},
      {"rows beyond the result data item",
       ReplyBuilder(0xE004, 0x1805).item(0x380E, resultData(1000, 2, 2, 100, Bytes(10, 0))).bytes()},
      {"rows whose size overflows",
       ReplyBuilder(0xE004, 0x1805).item(0x380E, resultData(0xFFFFFFFF, 0xFFFF, 0xFFFF, 0xFFFFFFFF, {})).bytes()},
      {"LOB data beyond its item", ReplyBuilder(0xE004, 0x1805).item(0x380F, lobData(100, Bytes(5, 0))).bytes()},
      {"a length word beyond the buffer", ReplyBuilder(0xE004, 0x1805).item(0x3801, Bytes(9, 0)).bytes(), 10},
  };
  for (const Case& c : cases) {
    Connection k;
    Bytes f = c.frame;
    Reply reply(f);
    reply.r.size -= c.sizeCut;
    EXPECT_EQ(parseReply(*k.conn, &reply.r), 30187u) << c.what;
    // One record per broken reply; the connection is new in each round, so nothing adds up.
    ASSERT_EQ(k.diag().count(), 1u) << c.what;
    EXPECT_STREQ(k.diag().records[0]->sqlstate, "HY000") << c.what;
  }
}

// A reply with run-length-encoded result data (a host below level 51).
Bytes encoded(uint16_t cp, const Bytes& head, const Bytes& data) {
  // Byte 24 set to 0x80 marks the reply as carrying compressed data.
  return ReplyBuilder(0xE004, 0x180B).byte24(0x80).item(cp, cat({head, data})).bytes();
}

TEST(ExpandResultData, RunLengthDataExpandsToItsRows) {
  // 0x1B is the escape. Doubled, it stands for one 0x1B byte; otherwise a value and a 4-byte
  // big-endian count follow, so 1B 40 00 00 00 05 becomes five bytes of 0x40. In the third case
  // the first run fills 2 * 1 * 2 indicator bytes and the second 2 * 2 row bytes.
  struct Case {
    const char* what;
    uint16_t cp;
    Bytes head;
    Bytes data;
    Bytes expanded;
    uint8_t doubleByte = 0;
  } cases[] = {
      {"an escaped escape", 0x380E, resultData(1, 0, 0, 3, {}), {0x41, 0x1B, 0x1B, 0x42}, {0x41, 0x1B, 0x42}},
      {"a run", 0x380E, resultData(1, 0, 0, 5, {}), {0x1B, 0x40, 0, 0, 0, 5}, Bytes(5, 0x40)},
      {"indicators and rows", 0x380E, resultData(2, 1, 2, 2, {}), {0x1B, 0x00, 0, 0, 0, 4, 0x1B, 0x41, 0, 0, 0, 4},
       {0, 0, 0, 0, 0x41, 0x41, 0x41, 0x41}},
      {"LOB data", 0x380F, lobData(4, {}), {0x1B, 0x5A, 0, 0, 0, 4}, Bytes(4, 0x5A)},
      {"double-byte LOB data counts characters", 0x380F, lobData(2, {}), {0x1B, 0x5A, 0, 0, 0, 4}, Bytes(4, 0x5A), 1},
  };
  for (const Case& c : cases) {
    Connection k;
    // Off, so the single result item is expanded rather than the whole body.
    k.conn->compressionUsable = 0;
    // For double-byte LOB data the announced length counts characters, so a length of 2 expects 4
    // bytes.
    k.conn->doubleByteLob = c.doubleByte;
    Reply reply(encoded(c.cp, c.head, c.data));
    ASSERT_EQ(parseReply(*k.conn, &reply.r), 0u) << c.what;
    // The expanded item lives in a buffer of its own, which the reply has to free apart from the
    // reply buffer.
    ASSERT_EQ(reply.r.ownsResultData, 1) << c.what;
    const uint8_t* item = reply.r.resultData;
    // Where the data starts: 6 + 2 + 4 = 12 for LOB data and 6 + 20 = 26 for rows.
    size_t head = c.cp == 0x380F ? 12 : 26;
    EXPECT_EQ(Bytes(item + head, item + head + c.expanded.size()), c.expanded) << c.what;
    // The expanded item tells its own length.
    EXPECT_EQ(wire::get32(item), head + c.expanded.size()) << c.what;
  }
}

TEST(ExpandResultData, BrokenRunLengthDataIsRefused) {
  // The expanded data has to match the announced size exactly, neither more nor less. One row of 3
  // bytes refuses a run of 4, and two rows of 3 refuse 3 bytes. A huge announced size is refused
  // too, however little data came.
  struct Case {
    const char* what;
    uint16_t cp;
    Bytes head;
    Bytes data;
  } cases[] = {
      {"a stray escape at the end", 0x380E, resultData(1, 0, 0, 3, {}), {0x41, 0x42, 0x1B}},
      {"a run without its count", 0x380E, resultData(1, 0, 0, 9, {}), {0x1B, 0x41, 0, 0}},
      {"more data than the rows", 0x380E, resultData(1, 0, 0, 3, {}), {0x1B, 0x40, 0, 0, 0, 4}},
      {"less data than the rows", 0x380E, resultData(2, 0, 0, 3, {}), {0x41, 0x42, 0x43}},
      {"a size past the limit", 0x380E, resultData(0x7FFFFFFF, 0, 0, 0x7FFFFFFF, {}), {0x41}},
      {"LOB data shorter than announced", 0x380F, lobData(10, {}), {0x41}},
  };
  for (const Case& c : cases) {
    Connection k;
    k.conn->compressionUsable = 0;
    Reply reply(encoded(c.cp, c.head, c.data));
    EXPECT_EQ(parseReply(*k.conn, &reply.r), 30187u) << c.what;
    // After a refusal the reply owns no expanded buffer, so releasing it frees nothing twice.
    EXPECT_EQ(reply.r.ownsResultData, 0) << c.what;
    EXPECT_EQ(k.diag().count(), 1u) << c.what;
  }
}

// A whole-body compressed reply (host level 51 and up).
Bytes compressedReply(const Bytes& items, int32_t lengthAdjust = 0) {
  // Twice the input is room for data in which each byte is an escape and is written as two.
  Bytes packed(items.size() * 2 + 16);
  uint32_t n = static_cast<uint32_t>(packed.size());
  EXPECT_EQ(zelcore::compress(items.data(), static_cast<uint32_t>(items.size()), packed.data(), &n, 0x1B), 0u);
  packed.resize(n);
  Bytes f = ReplyBuilder(0xE004, 0x180B, 0, 0).byte24(0x80).bytes();
  // The wrapping item has a 10-byte head: its length, code point 0x3832 and the expanded size.
  // lengthAdjust makes that last number wrong on purpose.
  Bytes body = cat({be32(n + 10), be16(0x3832), be32(static_cast<uint32_t>(items.size() + lengthAdjust)), packed});
  f.insert(f.end(), body.begin(), body.end());
  // The body was appended after the builder had set the length word, so it is written again.
  wire::put32(f.data(), static_cast<uint32_t>(f.size()));
  return f;
}

TEST(DecompressReply, AWholeCompressedBodyIsParsedAfterExpansion) {
  Connection k;
  k.conn->compressionUsable = 1;
  // The builder is used just for its items here. The 306 data bytes are 3 * 1 * 2 for indicators
  // and 3 * 100 for rows.
  Bytes items = ReplyBuilder(0, 0).item(0x3807, Bytes(136, 0)).item(0x380E, resultData(3, 1, 2, 100, Bytes(306, 0x40)))
                    .bytes();
  // Removes the 40-byte header, because only the items are compressed.
  items.erase(items.begin(), items.begin() + 40);
  Reply reply(compressedReply(items));
  ASSERT_EQ(parseReply(*k.conn, &reply.r), 0u);
  EXPECT_EQ(reply.r.size, items.size() + 40);
  // After expansion the length word is in the machine's own byte order and counts the expanded
  // items, not the bytes received.
  EXPECT_EQ(wire::getNative32(reply.r.replyBuffer), items.size() + 40);
  ASSERT_NE(reply.r.sqlca, nullptr);
  ASSERT_NE(reply.r.resultData, nullptr);
  // The result data lies inside the expanded reply buffer, so it must not be freed by itself.
  EXPECT_EQ(reply.r.ownsResultData, 0);
  // The last of the 306 data bytes, which shows that the expansion reached the end.
  EXPECT_EQ(reply.r.resultData[26 + 305], 0x40);

  // An announced size one too large or one too small is refused alike.
  for (int32_t adjust : {+1, -1}) {
    Connection bad;
    bad.conn->compressionUsable = 1;
    Reply wrong(compressedReply(items, adjust));
    EXPECT_EQ(parseReply(*bad.conn, &wrong.r), 30187u) << adjust;
  }
}

// --- Request and reply objects ------------------------------------------------

TEST(RequestObject, WritesItemsAndFinishesHeaderAndSendList) {
  Connection k;
  odbcRqDs request(k.conn, kServerSql, 16);
  request.setRequest(kReqSetAttributes, 0x81000000);
  // Numbers are stored as they are handed over, so the caller swaps them into wire order.
  addShortParamToRequest(request, 0x3806, wire::swap16(1));
  addTextParamToRequest(request, 0x380F, "MYLIB", 5);
  addSortParamToRequest(request, wire::swap16(2), "ENU", 3);
  finishRequestObject(&request);

  const uint8_t* a = request.start();
  EXPECT_EQ(Bytes(a, a + 8), (Bytes{0, 0, 0, 8, 0x38, 0x06, 0, 1}));
  // 4 + 2 + 2 + 2 + 5 = 15 bytes: length, code point, CCSID 37 (0x0025), the text's length and
  // MYLIB in EBCDIC.
  EXPECT_EQ(Bytes(a + 8, a + 23), (Bytes{0, 0, 0, 15, 0x38, 0x0F, 0x00, 0x25, 0, 5, 0xD4, 0xE8, 0xD3, 0xC9, 0xC2}));
  // 4 + 2 + 2 + 2 + 3 = 13 bytes. The language id follows its CCSID without a length of its own.
  EXPECT_EQ(Bytes(a + 23, a + 36), (Bytes{0, 0, 0, 13, 0x38, 0x04, 0, 2, 0x00, 0x25, 0xC5, 0xD5, 0xE4}));
  EXPECT_EQ(request.written(), 36u);

  const uint8_t* h = request.header.bytes;
  // The 40-byte header plus the items' 8 + 15 + 13 = 36 bytes.
  EXPECT_EQ(wire::get32(h), 76u);
  EXPECT_EQ(wire::get16(h + kHdrServerId), 0xE004);
  EXPECT_EQ(wire::get16(h + kHdrRequestId), 0x1F80);
  EXPECT_EQ(wire::get32(h + kHdrReplyBitmap), 0x81000000u);
  EXPECT_EQ(wire::get16(h + kHdrTemplateLength), 20);
  EXPECT_EQ(wire::get16(h + kHdrReturnHandle), 1);
  EXPECT_EQ(wire::get16(h + kHdrItemCount), 3);
  // Entries are packed: read them by value.
  uint32_t headerEntry = zelcore::bufferEntry(&request.sendList, 0).length;
  uint64_t areaEntry = zelcore::bufferEntry(&request.sendList, 1).address;
  uint32_t count = request.sendList.count, total = request.sendList.total;
  // Header and items stay in separate buffers and go out as two entries. The second holds the
  // address of the item area, so the request has to live until it is sent.
  EXPECT_EQ(count, 2u);
  EXPECT_EQ(total, 76u);
  EXPECT_EQ(headerEntry, 40u);
  EXPECT_EQ(areaEntry, reinterpret_cast<uint64_t>(request.start()));
}

TEST(RequestObject, QualifiedNamesCarryTheirConvertedLengths) {
  // The library/name text goes out with the name first, and the lengths count converted bytes. TBL
  // and MYLIB take 3 and 5 bytes in CCSID 37, for an item of 12 + 3 + 2 + 5 = 22. In UTF-16 they
  // take 6 and 10, which makes 30.
  struct Case {
    uint16_t job;
    Bytes item;
  } cases[] = {
      {37, {0, 0, 0, 22, 0x38, 0x04, 0, 3, 0x00, 0x25, 0, 3, 0xE3, 0xC2, 0xD3, 0, 5, 0xD4, 0xE8, 0xD3, 0xC9, 0xC2}},
      // In a UTF-16 job every character takes two bytes.
      {1200, {0, 0, 0, 30, 0x38, 0x04, 0, 3, 0x04, 0xB0, 0, 6, 0, 'T', 0, 'B', 0, 'L',
              0, 10, 0, 'M', 0, 'Y', 0, 'L', 0, 'I', 0, 'B'}},
  };
  for (const Case& c : cases) {
    Connection k(c.job);
    odbcRqDs request(k.conn, kServerSql);
    ASSERT_NE(writeQualifiedNameParam(request, "MYLIB/TBL", 9), nullptr);
    EXPECT_EQ(Bytes(request.start(), request.start() + request.written()), c.item) << c.job;
  }
}

// A reply object with a body buffer and handlers that count.
class CountingReply : public odbcRpDs {
 public:
  explicit CountingReply(ERROR_LIST* list) : odbcRpDs(list) { setBodyBuffer(body, sizeof body); }
  void onCp3804(uint8_t* item, uint32_t length) override {
    ++attributes;
    lastLength = length;
    lastValue = item[6];
  }
  // No item in these tests belongs to this handler, so spare has to stay 0.
  void onSlot8(uint8_t*, uint32_t) override { ++spare; }
  // Puts a reply into the buffers as the receive would.
  void deliver(const Bytes& frame) {
    uint32_t n = static_cast<uint32_t>(frame.size());
    // Sizes the buffer list for this frame first, as a receive would. The frame must have at least
    // its 40-byte header and at most 4214 bytes, since the copies below go by its size.
    getReplyBuffers(&n);
    std::memcpy(header, frame.data(), 40);
    // parse expects the length word in the machine's own byte order, as the receive leaves it.
    wire::putNative32(header, n);
    std::memcpy(body, frame.data() + 40, frame.size() - 40);
  }
  int attributes = 0;
  int spare = 0;
  uint32_t lastLength = 0;
  uint8_t lastValue = 0;
  uint8_t body[4174];
};

TEST(ReplyObject, ParseDispatchesItemsByClass) {
  // Flag 1 stands for a warning and 2 for an error. A warning returns 30176 like an error, but it
  // still runs the handlers and posts nothing, so the result alone does not tell the two apart.
  // Class 7 with -704 has a result of its own.
  struct Case {
    const char* what;
    uint16_t errorClass;
    int32_t rc;
    uint32_t result;
    uint32_t flags;
    int handlers;
    size_t records;
  } cases[] = {
      {"no error", 0, 0, 0, 0, 2, 0},
      {"a warning runs the handlers", 1, 100, 30176, 1, 2, 0},
      {"an error runs none", 1, -204, 30176, 2, 0, 1},
      {"no relational database", 7, -704, 30305, 2, 0, 1},
  };
  for (const Case& c : cases) {
    Connection k;
    CountingReply reply(&k.diag());
    reply.deliver(ReplyBuilder(0xE004, 0x1F80, c.errorClass, c.rc)
                      .item(0x3804, Bytes(3, 1))
                      .item(0x380E, resultData(0, 0, 0, 0, {}))
                      .item(0x3804, Bytes(30, 2))
                      .bytes());
    EXPECT_EQ(reply.parse(), c.result) << c.what;
    EXPECT_EQ(reply.flags & 3, c.flags) << c.what;
    EXPECT_EQ(reply.attributes, c.handlers) << c.what;
    EXPECT_EQ(k.diag().count(), c.records) << c.what;
    if (c.handlers) {
      EXPECT_EQ(reply.lastValue, 2) << c.what;
      // The length given to a handler includes the 6-byte head, so 30 data bytes give 36.
      EXPECT_EQ(reply.lastLength, 36u) << c.what;
      // The later of the two items is kept. It lies behind an item of 3 + 6 = 9 bytes and one of
      // 20 + 6 = 26, so at body offset 35.
      EXPECT_EQ(reply.reply.serverAttributes, reply.body + 35) << c.what;
      EXPECT_EQ(reply.flags & 4, 4u) << c.what;
    }
    EXPECT_EQ(reply.spare, 0);
  }
}

TEST(ReplyObject, AnItemRunningPastTheBodyEndsTheWalk) {
  Connection k;
  CountingReply reply(&k.diag());
  Bytes f = ReplyBuilder(0xE004, 0x1F80).item(0x3804, Bytes(3, 1)).bytes();
  // The first item starts at frame offset 40. It now claims 100 bytes where the body has 9.
  wire::put32(f.data() + 40, 100);
  reply.deliver(f);
  EXPECT_EQ(reply.parse(), 30187u);
  EXPECT_EQ(reply.attributes, 0);

  // A reply without items is valid, so an empty body is not taken for a broken one.
  CountingReply empty(&k.diag());
  empty.deliver(ReplyBuilder(0xE004, 0x1F80).bytes());
  EXPECT_EQ(empty.parse(), 0u);
}

TEST(ReplyObject, AReplyLongerThanTheBuffersLeavesTheListAlone) {
  Connection k;
  CountingReply reply(&k.diag());
  // One byte more than the header and body buffers hold together. The list keeps its full size of
  // 40 + 4174 = 4214 instead of promising room that does not exist.
  uint32_t n = 40 + 4174 + 1;
  uint32_t total = reply.getReplyBuffers(&n)->total;
  uint32_t body = zelcore::bufferEntry(&reply.bufferList, 1).length;
  EXPECT_EQ(total, 4214u);
  EXPECT_EQ(body, 4174u);
  // A reply that fits shrinks the body entry to what is expected, 100 - 40 = 60 bytes.
  n = 100;
  reply.getReplyBuffers(&n);
  body = zelcore::bufferEntry(&reply.bufferList, 1).length;
  EXPECT_EQ(body, 60u);
}

}  // namespace

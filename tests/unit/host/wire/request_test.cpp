// The request datastream: header, item writers, growth, compression.
#include <functional>
#include <random>

#include "host/wire/hostrequest.h"
#include "tests/unit/host/host_fixture.h"

using namespace hosttest;

namespace {

// These tests drive the code that builds one request in an odbcComm taken from a fresh Connection.
// startRequest lays down a 40-byte header, the item writers append at writeCursor and raise the
// count in the header, and compressRequest or sendRequest then works on the whole. The expected
// values are big-endian bytes counted by hand, so they pin the layout itself and not just a round
// trip. State builds up in the odbcComm: a request can move from the inline area to the heap, and
// a failed item stays in force until the send.
Bytes written(const odbcComm& c) {
  return Bytes(c.requestHeader + kHeaderBytes, c.writeCursor);
}
// The count is read in the machine's own byte order, unlike the neighbouring header fields, which
// are read with get16 and get32.
uint16_t itemCount(const odbcComm& c) { return wire::getNative16(c.requestHeader + kHdrItemCount); }

TEST(RequestHeader, StartWritesServerRequestBitmapAndHandles) {
  Connection k;
  odbcComm& c = *k.conn;
  // Two different bytes, so a handle written in the wrong byte order would show.
  c.hostStatementId = 0x0203;
  ASSERT_EQ(startRequest(c, kServerCatalog, kCatColumns, 0x8C000000), 0u);
  const uint8_t* h = c.requestHeader;
  EXPECT_EQ(h, c.inlineRequest);
  EXPECT_EQ(wire::get16(h + kHdrServerId), 0xE006);
  EXPECT_EQ(wire::get16(h + kHdrRequestId), 0x1807);
  EXPECT_EQ(wire::get32(h + kHdrReplyBitmap), 0x8C000000u);
  EXPECT_EQ(wire::get16(h + kHdrReturnHandle), 0x0203);
  EXPECT_EQ(wire::get16(h + kHdrFillHandle), 0x0203);
  // startRequest fills in the return and fill handles but leaves this one zero until
  // setRequestBlockHandles asks for it.
  EXPECT_EQ(wire::get16(h + kHdrRpbHandle), 0);
  EXPECT_EQ(c.replyExpected, 1);
  setRequestBlockHandles(c, true, true);
  EXPECT_EQ(wire::get16(h + kHdrRpbHandle), 0x0203);
  EXPECT_EQ(wire::get16(h + kHdrPmdHandle), 0x0203);
  EXPECT_EQ(requestLength(c), 40u);

  // A request without reply leaves no reply state behind.
  c.replyFlag = 1;
  // A zero reply bitmap is what marks a request without a reply. replyFlag was set by hand just
  // before, so the checks show that startRequest clears it.
  startRequest(c, kServerSql, kReqDeleteRpb, 0);
  EXPECT_EQ(c.replyExpected, 0);
  EXPECT_EQ(c.replyFlag, 0);
  EXPECT_TRUE(c.isComplete());

  // A large estimate starts on the heap.
  ASSERT_EQ(startRequest(c, kServerSql, kReqExecute, 0x82000000, 5000), 0u);
  // The estimate in the last argument picks the buffer; the first request, started without one,
  // sat in inlineRequest.
  EXPECT_EQ(c.requestHeader, c.heapBuffer);
  EXPECT_GE(c.heapSize, 5000u);
}

TEST(RequestWriters, EveryItemForm) {
  // An item is a four-byte length that counts itself, a two-byte code point and the data, so one
  // byte of data gives 4 + 2 + 1 = 7. Text items put a CCSID and the converted length before the
  // bytes.
  struct Case {
    const char* what;
    std::function<uint8_t*(odbcComm&)> write;
    Bytes item;
  } cases[] = {
      {"empty", [](odbcComm& c) { return addEmptyParam(c, 0x3801); }, {0, 0, 0, 6, 0x38, 0x01}},
      {"byte", [](odbcComm& c) { return addByteParam(c, 0x3802, 0xF1); }, {0, 0, 0, 7, 0x38, 0x02, 0xF1}},
      {"short, wire order", [](odbcComm& c) { return addShortParam(c, 0x3803, wire::swap16(5)); },
       {0, 0, 0, 8, 0x38, 0x03, 0, 5}},
      {"long, wire order", [](odbcComm& c) { return addLongParam(c, 0x3804, __builtin_bswap32(7)); },
       {0, 0, 0, 10, 0x38, 0x04, 0, 0, 0, 7}},
      {"raw", [](odbcComm& c) { return addRawParam(c, 0x3805, "\x01\x02\x03", 3); },
       {0, 0, 0, 9, 0x38, 0x05, 1, 2, 3}},
      {"CCSID and bytes", [](odbcComm& c) { return addCcsidBytesParam(c, 0x3806, "\xC1\xC2", 2); },
       {0, 0, 0, 12, 0x38, 0x06, 0x00, 0x25, 0, 2, 0xC1, 0xC2}},
      {"client text", [](odbcComm& c) { return addTextParam(c, 0x3807, "Ab", 2, false); },
       {0, 0, 0, 12, 0x38, 0x07, 0x00, 0x25, 0, 2, 0xC1, 0x82}},
      {"empty text", [](odbcComm& c) { return addTextParam(c, 0x3808, "", 0, false); },
       {0, 0, 0, 10, 0x38, 0x08, 0x00, 0x25, 0, 0}},
      {"wide text converted", [](odbcComm& c) { return addWideTextParam(c, 0x3809, u"AB", 4, false); },
       {0, 0, 0, 12, 0x38, 0x09, 0x00, 0x25, 0, 2, 0xC1, 0xC2}},
      {"wide text as 13488", [](odbcComm& c) { return addWideTextParam(c, 0x380A, u"AB", 4, true); },
       {0, 0, 0, 14, 0x38, 0x0A, 0x34, 0xB0, 0, 4, 0, 0x41, 0, 0x42}},
      {"wide text as 1200",
       [](odbcComm& c) {
         // Must be set before the writer runs. It changes only the CCSID tag, from 0x34B0 (13488)
         // to 0x04B0 (1200); the text bytes are the same as in the row above.
         c.unicodeMode = 2;
         return addWideTextParam(c, 0x380B, u"AB", 4, true);
       },
       {0, 0, 0, 14, 0x38, 0x0B, 0x04, 0xB0, 0, 4, 0, 0x41, 0, 0x42}},
      {"long text as 13488", [](odbcComm& c) { return addLongTextParam(c, 0x380C, u"AB", 4, true); },
       {0, 0, 0, 16, 0x38, 0x0C, 0x34, 0xB0, 0, 0, 0, 4, 0, 0x41, 0, 0x42}},
      {"long text converted", [](odbcComm& c) { return addLongTextParam(c, 0x380D, u"AB", 4, false); },
       {0, 0, 0, 14, 0x38, 0x0D, 0x00, 0x25, 0, 0, 0, 2, 0xC1, 0xC2}},
      {"parameter head", [](odbcComm& c) { return addParamHeader(c, 0x380E, 3, 0x1234); },
       {0, 0, 0, 11, 0x38, 0x0E, 0x12, 0x34, 0, 0, 0}},
  };
  for (const Case& cs : cases) {
    // A new connection for each row puts every item directly behind the header and keeps
    // unicodeMode from reaching the next row.
    Connection k;
    odbcComm& c = *k.conn;
    startRequest(c, kServerSql, kReqExecute, kReplyWanted);
    uint8_t* item = cs.write(c);
    ASSERT_NE(item, nullptr) << cs.what;
    // A writer returns the start of its item, not the place where the next one goes.
    EXPECT_EQ(item, c.requestHeader + kHeaderBytes) << cs.what;
    EXPECT_EQ(written(c), cs.item) << cs.what;
    EXPECT_EQ(itemCount(c), 1) << cs.what;
  }
}

TEST(RequestWriters, ConvertedTextKeepsItsReserveBlank) {
  Connection k;
  odbcComm& c = *k.conn;
  startRequest(c, kServerSql, kReqExecute, kReplyWanted);
  // "ABC": a reserve of 3 + 4 / 3 * 2 = 5 bytes, two of them beyond the item.
  uint8_t* item = addTextParam(c, 0x3831, "ABC", 3, false);
  ASSERT_NE(item, nullptr);
  // 4 for the length, 2 for the code point, 2 for the CCSID, 2 for the text length and 3 for the
  // text.
  EXPECT_EQ(wire::get32(item), 13u);
  EXPECT_EQ(c.writeCursor, item + 13);
  // The unused reserve is filled with EBCDIC blanks, but it lies past writeCursor and so belongs
  // to neither the item nor the request length.
  EXPECT_EQ(item[13], 0x40);
  EXPECT_EQ(item[14], 0x40);
  // The next item overwrites the blanks.
  addByteParam(c, 0x3802, 0x77);
  EXPECT_EQ(wire::get32(item + 13), 7u);
  EXPECT_EQ(itemCount(c), 2);
}

TEST(RequestWriters, TextThatGrowsInConversionGetsTheRoomItNeeds) {
  std::string umlauts;
  // 200 characters of two bytes each: 400 bytes go in and 200 come out, so neither the source
  // length nor the reserve can stand in for the converted length.
  for (int i = 0; i < 200; ++i) umlauts += "\xC3\xA4";
  struct Case {
    const char* what;
    uint16_t job;
    std::string text;
    uint32_t converted;
  } cases[] = {
      // ASCII to UTF-16: two bytes for each, more than the reserve.
      {"UTF-8 client text to a UTF-16 job", 1200, std::string(300, 'x'), 600},
      {"option values of many kilobytes", 37, std::string(6000, 'y'), 6000},
      {"two-byte UTF-8 to single-byte EBCDIC", 273, umlauts, 200},
  };
  for (const Case& cs : cases) {
    Connection k(cs.job);
    odbcComm& c = *k.conn;
    startRequest(c, kServerSql, kReqSetAttributes, kReplyWanted);
    uint8_t* item = addTextParam(c, 0x380F, cs.text.data(), cs.text.size(), false);
    ASSERT_NE(item, nullptr) << cs.what;
    // Offset 8 holds the converted length, after the item length, code point and CCSID. These four
    // fields make the 10 added below: 600 bytes give an item of 610 and a request of 650.
    EXPECT_EQ(wire::get16(item + 8), cs.converted) << cs.what;
    EXPECT_EQ(wire::get32(item), cs.converted + 10) << cs.what;
    EXPECT_EQ(requestLength(c), 40u + cs.converted + 10) << cs.what;
  }
}

TEST(RequestWriters, GrowingPastTheInlineAreaKeepsWhatWasWritten) {
  Connection k;
  odbcComm& c = *k.conn;
  c.hostStatementId = 9;
  startRequest(c, kServerSql, kReqExecute, kReplyWanted);
  Bytes data(700, 0xAB);
  // Each item takes 6 + 700 bytes, so ten of them reach 7060 and the request has to leave the
  // inline area on the way.
  for (int i = 0; i < 10; ++i) ASSERT_NE(addRawParam(c, 0x3811, data.data(), data.size()), nullptr);
  EXPECT_EQ(c.requestHeader, c.heapBuffer);
  EXPECT_EQ(requestLength(c), 40u + 10 * 706);
  EXPECT_EQ(wire::get16(c.requestHeader + kHdrReturnHandle), 9);
  EXPECT_EQ(itemCount(c), 10);
  for (int i = 0; i < 10; ++i) {
    // Items are found again from the current requestHeader, because a pointer returned before the
    // move refers to the old buffer.
    const uint8_t* item = c.requestHeader + 40 + i * 706;
    EXPECT_EQ(wire::get32(item), 706u);
    EXPECT_EQ(item[705], 0xAB);
  }
  // The data area of a parameter head starts at offset 8, behind the length, code point and type.
  // It must be zeroed to its last byte even when making room for it forces more growth.
  uint8_t* head = addParamHeader(c, 0x3812, 100000, 1);
  ASSERT_NE(head, nullptr);
  EXPECT_EQ(head[8 + 99999], 0);
}

TEST(RequestWriters, APlacedItemKeepsItsBytesAndNeedsItsRoom) {
  Connection k;
  odbcComm& c = *k.conn;
  ASSERT_EQ(startRequest(c, kServerSql, kReqExecute, kReplyWanted, 5000), 0u);
  // The caller puts the data in place first and leaves six bytes free for the length and code
  // point, which addPlacedParam fills in afterwards. The estimate of 5000 covers the 40 + 6 + 4000
  // bytes needed.
  for (int i = 0; i < 4000; ++i) c.writeCursor[6 + i] = static_cast<uint8_t>(i);
  uint8_t* item = addPlacedParam(c, 0x381F, 4000);
  ASSERT_NE(item, nullptr);
  EXPECT_EQ(item, c.requestHeader + kHeaderBytes);
  EXPECT_EQ(wire::get32(item), 4006u);
  EXPECT_EQ(wire::get16(item + 4), 0x381F);
  for (int i = 0; i < 4000; ++i) ASSERT_EQ(item[6 + i], static_cast<uint8_t>(i)) << i;
  EXPECT_EQ(requestLength(c), 40u + 4006);
  EXPECT_EQ(itemCount(c), 1);

  // Past the room the request was started with, nothing is moved: the
  // request fails and is not sent.
  startRequest(c, kServerSql, kReqExecute, kReplyWanted);
  // Moving the request would lose data already placed behind the cursor, so this writer fails
  // where the others grow.
  EXPECT_EQ(addPlacedParam(c, 0x381F, kInlineRequestBytes), nullptr);
  EXPECT_EQ(sendRequest(c), 30400u);
  EXPECT_EQ(c.requestHeader, nullptr);
}

TEST(RequestWriters, AFailedItemKeepsTheRequestFromBeingSent) {
  Connection k(65535);  // no converter to a job CCSID of binary data
  odbcComm& c = *k.conn;
  startRequest(c, kServerSql, kReqExecute, kReplyWanted);
  EXPECT_EQ(addTextParam(c, 0x3831, "SELECT 1", 8, false), nullptr);
  // This item would fit and needs no conversion; it returns null only because the one before it
  // failed.
  EXPECT_EQ(addByteParam(c, 0x3802, 1), nullptr);  // the request stays failed
  EXPECT_EQ(sendRequest(c), 30027u);
  // Two writers returned null and the send failed, yet there is a single diagnostic.
  EXPECT_EQ(k.diag().count(), 1u);
  EXPECT_EQ(c.requestHeader, nullptr);
  EXPECT_EQ(c.heapBuffer, nullptr);
}

TEST(RequestWriters, SearchEscapeFollowsTheJobCcsid) {
  // Every byte that changes here stands before 0x6C or 0x6D, the EBCDIC percent sign and
  // underscore. The second 0x5B of the first row stands before neither and stays.
  struct Case {
    uint16_t ccsid;
    Bytes text, fixed;
  } cases[] = {
      {930, {0x5B, 0x6C, 0x5B, 0xC1}, {0xB2, 0x6C, 0x5B, 0xC1}},
      {939, {0xB2, 0x6D}, {0xE0, 0x6D}},
      {933, {0xE0, 0x6C}, {0xB2, 0x6C}},
      {37, {0x5B, 0x6C}, {0x5B, 0x6C}},
  };
  for (const Case& cs : cases) {
    // The function receives just the item's address, so the CCSID and text length have to be in
    // the item. The text starts at offset 10 and is changed in place.
    Bytes item = cat({be32(static_cast<uint32_t>(10 + cs.text.size())), be16(0x3831), be16(cs.ccsid),
                      be16(static_cast<uint16_t>(cs.text.size())), cs.text});
    fixSearchEscapeForCcsid(item.data());
    EXPECT_EQ(Bytes(item.begin() + 10, item.end()), cs.fixed) << cs.ccsid;
  }
}

// A request of exactly n bytes whose body is one raw item of a pattern.
void buildRequest(odbcComm& c, size_t n, bool compressible) {
  startRequest(c, kServerSql, kReqExecute, kReplyWanted);
  // The header and the item's own head come off, so n = 1024 leaves 978 bytes of data.
  Bytes body(n - 40 - 6);
  // A fixed seed gives the same bytes on every run.
  std::mt19937 rng(7);
  // Runs of 100 equal bytes compress well; the low bytes of random numbers do not.
  for (size_t i = 0; i < body.size(); ++i) body[i] = compressible ? static_cast<uint8_t>(i / 100) : rng();
  addRawParam(c, 0x3811, body.data(), body.size());
}

TEST(RequestCompression, TriedFromOneKilobyteAndKeptOnlyWhenItPays) {
  Connection k;
  odbcComm& c = *k.conn;
  buildRequest(c, 1023, true);
  Bytes before(c.requestHeader, c.writeCursor);
  // One byte under the limit, even a body that compresses well is left as it was.
  EXPECT_EQ(compressRequest(c), 111u);
  EXPECT_EQ(Bytes(c.requestHeader, c.writeCursor), before);

  buildRequest(c, 1024, true);
  before.assign(c.requestHeader, c.writeCursor);
  ASSERT_EQ(compressRequest(c), 0u);
  const uint8_t* h = c.requestHeader;
  EXPECT_NE(wire::get32(h + kHdrReplyBitmap) & kRequestCompressed, 0u);
  // The compressed item holds its length at 40, the code point at 44, the original body length at
  // 46 and the data from 50, so the data is ll - 10 bytes long. The header itself stays
  // uncompressed.
  uint32_t ll = wire::get32(h + 40);
  EXPECT_EQ(wire::get16(h + 44), kCpCompressedBody);
  EXPECT_EQ(wire::get32(h + 46), 1024u - 40);
  EXPECT_EQ(requestLength(c), ll + 40u);
  // The result is kept if the data takes at most four fifths of the body: 984 * 4 / 5 = 787 bytes.
  EXPECT_LE(ll - 10, (1024u - 40) * 4 / 5);
  Bytes body(1024 - 40);
  uint32_t n = static_cast<uint32_t>(body.size());
  ASSERT_EQ(zelcore::decompress(h + 50, ll - 10, body.data(), &n, 0x1B), 0u);
  // What comes back is everything behind the header, including the length and code point of the
  // original item.
  EXPECT_EQ(body, Bytes(before.begin() + 40, before.end()));

  buildRequest(c, 3000, false);
  before.assign(c.requestHeader, c.writeCursor);
  EXPECT_EQ(compressRequest(c), zelcore::kRcCompressNoGain);
  // An attempt without gain must leave the request intact, as it still has to be sent in this
  // form.
  EXPECT_EQ(Bytes(c.requestHeader, c.writeCursor), before);
}

}  // namespace

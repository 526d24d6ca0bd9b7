// zelcore's codec of the XA wire against bytes written by hand from
// docs/xa.md.
#include <gtest/gtest.h>

#include <cstring>
#include <vector>

#include "zelcore/xawire.h"

using namespace zelcore;
using namespace zelcore::xawire;
using Bytes = std::vector<uint8_t>;

namespace {

// Builds the 40-byte header that both tests put before their items. Numbers go in big-endian, and
// bytes that no call sets stay zero. The total is whatever the caller passes, so it has to cover
// the header as well as the items.
Bytes header(uint32_t total, uint16_t server, uint32_t correlation, uint16_t request, uint32_t bitmap,
             uint16_t handles, uint16_t errorClass, uint16_t items) {
  Bytes h(40, 0);
  auto p32 = [&](size_t at, uint32_t v) {
    // The shift puts the top byte first: a total of 71 becomes 00 00 00 47.
    for (int i = 0; i < 4; ++i) h[at + i] = static_cast<uint8_t>(v >> (24 - 8 * i));
  };
  auto p16 = [&](size_t at, uint16_t v) {
    h[at] = static_cast<uint8_t>(v >> 8);
    h[at + 1] = static_cast<uint8_t>(v);
  };
  p32(0, total);
  p16(6, server);
  p32(12, correlation);
  p16(16, 20);
  p16(18, request);
  p32(20, bitmap);
  // The one handle count is written twice, at offsets 28 and 30, so a frame with differing counts
  // cannot be built here.
  p16(28, handles);
  p16(30, handles);
  p16(34, errorClass);
  p16(38, items);
  return h;
}

// The left operand is taken by value, so shared pieces such as resultOk can be joined into many
// frames without changing.
Bytes operator+(Bytes a, const Bytes& b) {
  a.insert(a.end(), b.begin(), b.end());
  return a;
}

// Lengths come from strlen, so neither part can hold a zero byte, and both together must fit in
// data.
XID xidOf(int32_t format, const char* gtrid, const char* bqual) {
  XID x = nullXid();
  x.formatID = format;
  x.gtrid_length = static_cast<int32_t>(std::strlen(gtrid));
  x.bqual_length = static_cast<int32_t>(std::strlen(bqual));
  std::memcpy(x.data, gtrid, std::strlen(gtrid));
  // The bqual follows the gtrid with no gap or terminator: "GT" and "B" give data "GTB" with
  // lengths 2 and 1.
  std::memcpy(x.data + x.gtrid_length, bqual, std::strlen(bqual));
  return x;
}

}  // namespace

TEST(XaWire, RequestsAreFramedAsTheDocumentWritesThem) {
  XID x = xidOf(0x10203040, "GT", "B");
  uint32_t flags = TMSUCCESS;
  XaRequest end;
  end.requestId = kReqEnd;
  end.correlation = 9;
  end.xid = &x;
  end.flags = &flags;
  // An item's length counts its own four bytes and the two-byte code: 4 + 2 + three 4-byte numbers
  // + 3 data bytes = 21. The format 0x10203040 has four different bytes, so a wrong byte order
  // would show.
  Bytes items = {0, 0, 0, 21, 0x3A, 0x01, 0x10, 0x20, 0x30, 0x40, 0, 0, 0, 2, 0, 0, 0, 1, 'G', 'T', 'B',
                 0, 0, 0, 10, 0x3A, 0x02, 0x04, 0, 0, 0};
  Bytes expected = header(40 + 21 + 10, 0xE00F, 9, 0x1A02, 0x80000000, 1, 0, 2) + items;
  EXPECT_EQ(buildRequest(end), expected);

  XA_OPEN_OPTIONS o{};
  o.mask = kXaOptRdbName | kXaOptTransactionTimeout | kXaOptLooselyCoupled;
  std::memcpy(o.rdbName, "SIMDB", 5);
  o.transactionTimeout = 30;
  // The lock timeout is left out of the mask, yet its four zero bytes are still expected at the
  // end of the item.
  o.lockTimeout = 0;
  XaRequest open;
  open.requestId = kReqOpen;
  open.correlation = 0x01020304;
  open.options = &o;
  Bytes options = {0, 0, 0, 37, 0x3A, 0x03, 0, 0, 0, 19, 'S', 'I', 'M', 'D', 'B'};
  // Pads the five-letter name with zeros to its fixed 19 bytes. With the two timeouts after it the
  // item is 6 + 4 + 19 + 8 = 37 bytes.
  options.resize(6 + 4 + 19, 0);
  options = options + Bytes{0, 0, 0, 30, 0, 0, 0, 0};
  EXPECT_EQ(buildRequest(open), header(40 + 37, 0xE00F, 0x01020304, 0x1A00, 0x80000000, 1, 0, 1) + options);

  uint32_t scan = TMSTARTRSCAN | TMENDRSCAN, count = 5;
  XaRequest recover;
  recover.requestId = kReqRecover;
  recover.correlation = 3;
  recover.flags = &scan;
  recover.count = &count;
  Bytes scanItems = {0, 0, 0, 10, 0x3A, 0x02, 0x01, 0x80, 0, 0, 0, 0, 0, 10, 0x3A, 0x04, 0, 0, 0, 5};
  EXPECT_EQ(buildRequest(recover), header(60, 0xE00F, 3, 0x1A07, 0x80000000, 1, 0, 2) + scanItems);
}

TEST(XaWire, RepliesAreReadOrRefused) {
  const Bytes result7 = {0, 0, 0, 10, 0x3A, 0x11, 0, 0, 0, 7};
  const Bytes resultOk = {0, 0, 0, 10, 0x3A, 0x11, 0, 0, 0, 0};
  // Two XIDs: {1, "A", ""} and {2, "BC", "D"}.
  const Bytes list = {0, 0, 0, 6 + 4 + 13 + 15, 0x3A, 0x12, 0, 0, 0, 2, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 'A',
                      0, 0, 0, 2, 0, 0, 0, 2, 0, 0, 0, 1, 'B', 'C', 'D'};
  auto reply = [](uint16_t request, uint32_t correlation, uint16_t errorClass, const Bytes& items,
                  uint16_t server = 0xE00F) {
    // The total is computed from the items, so it matches the frame size in every row; only the
    // cut frame at the end of the test breaks that. The header's item count stays 0 even when
    // items follow.
    return header(static_cast<uint32_t>(40 + items.size()), server, correlation, request, 0, 0, errorClass, 0) + items;
  };
  struct Case {
    const char* what;
    Bytes frame;
    uint16_t request;
    size_t maxXids;
    ReplyStatus status;
    int32_t result;
    size_t xids;
  };
  // Refused rows carry 0 for result and xids because those are not compared. Ok means only that
  // the reply could be read: the failed recover is Ok with result -7, from FF FF FF F9. The
  // oversized count comes with an equally large maxXids, so the caller's limit cannot be what
  // refuses it; the item has just 12 bytes after the count.
  const Case cases[] = {
      {"a result", reply(0x1A04, 5, 0, result7), 0x1A04, 0, ReplyStatus::Ok, 7, 0},
      {"unknown items are skipped", reply(0x1A04, 5, 0, Bytes{0, 0, 0, 7, 0x3A, 0x7F, 1} + result7), 0x1A04, 0,
       ReplyStatus::Ok, 7, 0},
      {"not served", reply(0x1A04, 5, 1, result7), 0x1A04, 0, ReplyStatus::NotServed, 0, 0},
      {"no result", reply(0x1A04, 5, 0, {}), 0x1A04, 0, ReplyStatus::Malformed, 0, 0},
      {"a short result", reply(0x1A04, 5, 0, {0, 0, 0, 8, 0x3A, 0x11, 0, 0}), 0x1A04, 0, ReplyStatus::Malformed, 0, 0},
      {"an item past the end", reply(0x1A04, 5, 0, {0, 0, 0, 20, 0x3A, 0x11, 0, 0}), 0x1A04, 0,
       ReplyStatus::Malformed, 0, 0},
      {"another request's reply", reply(0x1A05, 5, 0, result7), 0x1A04, 0, ReplyStatus::OutOfStep, 0, 0},
      {"another correlation", reply(0x1A04, 6, 0, result7), 0x1A04, 0, ReplyStatus::OutOfStep, 0, 0},
      {"another server", reply(0x1A04, 5, 0, result7, 0xE004), 0x1A04, 0, ReplyStatus::OutOfStep, 0, 0},
      {"a recover list", reply(0x1A07, 5, 0, resultOk + list), 0x1A07, 2, ReplyStatus::Ok, 0, 2},
      {"more XIDs than asked for", reply(0x1A07, 5, 0, resultOk + list), 0x1A07, 1, ReplyStatus::Malformed, 0, 0},
      {"a recover without its list", reply(0x1A07, 5, 0, resultOk), 0x1A07, 2, ReplyStatus::Malformed, 0, 0},
      {"a failed recover needs no list", reply(0x1A07, 5, 0, {0, 0, 0, 10, 0x3A, 0x11, 0xFF, 0xFF, 0xFF, 0xF9}),
       0x1A07, 2, ReplyStatus::Ok, -7, 0},
      {"a count the item cannot hold",
       reply(0x1A07, 5, 0, resultOk + Bytes{0, 0, 0, 10 + 12, 0x3A, 0x12, 0x7F, 0xFF, 0xFF, 0xFF, 0, 0, 0, 1, 0, 0,
                                            0, 1, 0, 0, 0, 0}),
       0x1A07, 0x7FFFFFFF, ReplyStatus::Malformed, 0, 0},
      {"a gtrid length out of range",
       reply(0x1A07, 5, 0, resultOk + Bytes{0, 0, 0, 22, 0x3A, 0x12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 0, 0, 0, 0,
                                            0}),
       0x1A07, 2, ReplyStatus::Malformed, 0, 0},
      {"bytes after the last XID",
       reply(0x1A07, 5, 0, resultOk + Bytes{0, 0, 0, 24, 0x3A, 0x12, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0, 1, 0, 0, 0,
                                            0, 'A', 'Z'}),
       0x1A07, 2, ReplyStatus::Malformed, 0, 0},
  };
  for (const Case& c : cases) {
    // A fresh reply for each row keeps one row's XIDs from leaking into the next.
    XaReply out;
    EXPECT_EQ(parseReply(c.frame.data(), c.frame.size(), c.request, 5, c.maxXids, &out), c.status) << c.what;
    if (c.status != ReplyStatus::Ok) continue;
    EXPECT_EQ(out.result, c.result) << c.what;
    EXPECT_EQ(out.xids.size(), c.xids) << c.what;
  }

  XaReply out;
  Bytes frame = reply(0x1A07, 5, 0, resultOk + list);
  // The frame carries correlation 5, so asking for 2 refuses a reply that is otherwise well
  // formed.
  ASSERT_EQ(parseReply(frame.data(), frame.size(), 0x1A07, 2, 2, &out), ReplyStatus::OutOfStep);
  // This has to be an ASSERT: the lines below index xids[1], which exists only if the list was
  // read.
  ASSERT_EQ(parseReply(frame.data(), frame.size(), 0x1A07, 5, 2, &out), ReplyStatus::Ok);
  EXPECT_EQ(out.xids[1].formatID, 2);
  EXPECT_EQ(out.xids[1].gtrid_length, 2);
  EXPECT_EQ(out.xids[1].bqual_length, 1);
  EXPECT_EQ(std::string(out.xids[1].data, 3), "BCD");
  // One byte is dropped while the header still says 88, so 87 bytes arrive. The expected answer is
  // OutOfStep, not Malformed, which is kept for bad items inside a complete frame.
  Bytes cut(frame.begin(), frame.end() - 1);
  EXPECT_EQ(parseReply(cut.data(), cut.size(), 0x1A07, 5, 2, &out), ReplyStatus::OutOfStep);
}

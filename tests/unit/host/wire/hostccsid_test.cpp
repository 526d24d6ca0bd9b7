// The conversation's six converters and the wrappers around them.
#include <cstring>

#include "host/wire/hostccsid.h"
#include "platform/ccsid.h"
#include "tests/unit/host/host_fixture.h"

using namespace hosttest;

namespace {

TEST(HostCcsid, ClientToHostFillsTheRoomWithBlanks) {
  Connection k;
  uint8_t out[10];
  std::memset(out, 0xEE, sizeof out);
  uint64_t length = sizeof out;
  EXPECT_EQ(convertClientToHost(*k.conn, "ABC", out, 3, &length), 0u);
  EXPECT_EQ(length, 3u);
  EXPECT_EQ(Bytes(out, out + 10), (Bytes{0xC1, 0xC2, 0xC3, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40}));

  // Substituted characters from UTF-16 are filled the same way and answered.
  std::memset(out, 0xEE, sizeof out);
  length = 4;
  EXPECT_EQ(convertWideToHost(*k.conn, u"A\u20AC", out, 4, &length), zelcore::kConvSubstituted);
  EXPECT_EQ(length, 2u);
  EXPECT_EQ(Bytes(out, out + 5), (Bytes{0xC1, 0x3F, 0x40, 0x40, 0xEE}));

  // Too small: nothing filled, the length stays.
  length = 2;
  EXPECT_EQ(convertClientToHost(*k.conn, "ABC", out, 3, &length), zelcore::kConvTargetTooSmall);
  EXPECT_EQ(length, 2u);
}

TEST(HostCcsid, TerminatingWrappers) {
  Connection k;
  uint8_t out[16];
  // A room of one byte for UTF-16 text leaves none: nothing is written.
  std::memset(out, 0xEE, sizeof out);
  uint64_t length = 1;
  convertClientToWideNts(*k.conn, "AB", out, 2, &length, nullptr);
  EXPECT_EQ(length, 0u);
  EXPECT_EQ(out[0], 0xEE);

  length = 8;
  uint64_t count = 0;
  EXPECT_EQ(convertClientToWideNts(*k.conn, "AB", out, 2, &length, &count), 0u);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(count, 4u);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{'A', 0, 'B', 0, 0, 0}));

  // Host text cut at the room still ends in its terminator.
  std::memset(out, 0xEE, sizeof out);
  length = 3;
  EXPECT_EQ(convertHostToClientNts(*k.conn, "\xC1\xC2\xC3\xC4\xC5", out, 5, &length), zelcore::kConvTargetTooSmall);
  EXPECT_EQ(length, 5u);  // the total length
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{'A', 'B', 'C', 0}));

  std::memset(out, 0xEE, sizeof out);
  length = 4;
  EXPECT_EQ(convertHostToWideNts(*k.conn, "\xC1\xC2\xC3", out, 3, &length), zelcore::kConvTargetTooSmall);
  EXPECT_EQ(Bytes(out, out + 6), (Bytes{'A', 0, 'B', 0, 0, 0}));

  length = 8;
  EXPECT_EQ(convertWideToClientNtsNoCount(*k.conn, u"\u00E9t\u00E9", out, 6, &length), 0u);
  EXPECT_EQ(length, 5u);
  EXPECT_EQ(out[5], 0);
}

TEST(HostCcsid, AMissingConverterAnswers30027WithNothingPosted) {
  Connection k(65535);
  uint8_t out[8];
  uint64_t length = sizeof out;
  EXPECT_EQ(convertClientToHost(*k.conn, "A", out, 1, &length), 30027u);
  EXPECT_EQ(convertHostToWide(*k.conn, "A", out, 1, &length), 30027u);
  EXPECT_EQ(convertClientToWide(*k.conn, "A", out, 1, &length, nullptr), 0u);  // client <-> UTF-16 exist
  EXPECT_EQ(k.diag().count(), 0u);
}

TEST(HostCcsid, SwapWideBytes) {
  Connection k;
  uint8_t out[4];
  uint64_t length = 0;
  EXPECT_EQ(swapWideBytes(*k.conn, u"AB", out, 4, &length), 0u);
  EXPECT_EQ(length, 4u);
  EXPECT_EQ(Bytes(out, out + 4), (Bytes{0, 'A', 0, 'B'}));
}

// Counts what the driver opens and closes.
class CountingService : public ConverterService {
 public:
  zelcore::Converter* open(uint16_t s, uint16_t t, int flag, uint32_t option) override {
    ++opened;
    return ConverterService::open(s, t, flag, option);
  }
  void close(zelcore::Converter* c) override {
    ++closed;
    ConverterService::close(c);
  }
  int opened = 0, closed = 0;
};

TEST(HostCcsid, StatementsKeepTheirConvertersAndTheLastOwnerClosesThem) {
  CountingService counting;
  setConverterService(&counting);
  {
    Connection k;
    EXPECT_EQ(counting.opened, 6);
    uint32_t rc = 0;
    auto* statement = new STATEMENT_INFO(k.conn, &rc);
    EXPECT_EQ(statement->converters, k.conn->converters);

    // The connection's client code page changes: new converters for it,
    // the statement keeps the old ones, which stay open.
    k.conn->clientCodePage = 819;
    createConverters(*k.conn);
    EXPECT_EQ(counting.opened, 12);
    EXPECT_EQ(counting.closed, 0);
    EXPECT_NE(statement->converters, k.conn->converters);
    uint8_t out[4];
    uint64_t length = sizeof out;
    EXPECT_EQ(convertHostToClient(*statement, "\xC1", out, 1, &length), 0u);
    EXPECT_EQ(out[0], 'A');
    delete statement;
    EXPECT_EQ(counting.closed, 6);
  }
  EXPECT_EQ(counting.closed, 12);
  setConverterService(nullptr);
}

// Item text of ASCII characters converts through the converter's map of
// them while the service is zelcore's; a scripted service sees every
// conversion. Both give the same bytes and the same blank reserve, in every
// single-byte job CCSID, and text with other characters takes the service.
TEST(HostCcsid, AsciiItemTextMatchesTheService) {
  std::string ascii;
  for (int ch = 1; ch < 0x80; ++ch) ascii += static_cast<char>(ch);
  const std::string texts[] = {ascii, "", "Gr\xC3\xBC\xC3\x9F" "e"};
  CountingService counting;
  for (uint16_t job : {37, 273, 277, 297, 500, 1208}) {
    for (const std::string& text : texts) {
      Bytes outs[2];
      uint64_t lengths[2] = {0, 0};
      uint32_t results[2] = {0, 0};
      for (int scripted = 0; scripted < 2; ++scripted) {
        if (scripted) setConverterService(&counting);
        Connection k(job);
        outs[scripted].assign(text.size() + 8, 0);
        results[scripted] = convertToHostForItem(*k.conn, false, text.data(), text.size(), outs[scripted].data(),
                                                 outs[scripted].size(), &lengths[scripted]);
        setConverterService(nullptr);
      }
      EXPECT_EQ(results[0], results[1]) << job << " " << text.size();
      EXPECT_EQ(lengths[0], lengths[1]) << job << " " << text.size();
      EXPECT_EQ(outs[0], outs[1]) << job << " " << text.size();
    }
  }
}

}  // namespace

// LOB locators over a scripted conversation: the retrieve-LOB request and
// the checks of its reply (pieces longer than asked for or than their
// item), pieces that grow in conversion, an empty value, the character
// width of each locator form, and the bytes of the LOB write request.
#include <cstring>

#include "convert/convtypes.h"
#include "host/wire/hostrequest.h"
#include "statement/odbcfetch_lob.h"
#include "statement/odbcsql.h"
#include "tests/unit/statement/fetch_fixture.h"

using namespace fetchtest;

namespace {

constexpr uint16_t kOpenFetch = 0x180E;
constexpr uint16_t kRetrieve = 0x1816;

// The 0x380F piece (CCSID, length in characters, data) and the 0x3810 total.
Bytes piece(uint16_t ccsid, uint32_t characters, const Bytes& data) {
  Bytes d(6, 0);
  wire::put16(d.data(), ccsid);
  wire::put32(d.data() + 2, characters);
  formats::append(d, data);
  return formats::item(0x380F, d);
}
Bytes total(uint32_t characters) {
  Bytes d(6, 0);
  wire::put32(d.data() + 2, characters);
  return formats::item(0x3810, d);
}
Bytes lobReply(const std::vector<Bytes>& items) { return reply(kRetrieve, 0, 0, items); }

// The code point's data in a request, or none.
std::optional<Bytes> itemOf(const Bytes& request, uint16_t codePoint) {
  for (const auto& [cp, data] : itemsOf(request))
    if (cp == codePoint) return data;
  return std::nullopt;
}
uint32_t u32Of(const Bytes& request, uint16_t codePoint) {
  std::optional<Bytes> d = itemOf(request, codePoint);
  return d && d->size() >= 4 ? wire::get32(d->data()) : 0xFFFFFFFFu;
}
std::vector<Bytes> retrieves(Script& script) {
  std::vector<Bytes> out;
  std::lock_guard<std::mutex> g(script.lock);
  for (const Bytes& r : script.requests)
    if (wire::get16(&r[18]) == kRetrieve) out.push_back(r);
  return out;
}

class LobTest : public FetchTest {
 protected:
  // One locator column of `locatorType` (nullable), CCSID `ccsid`, LOB
  // maximum `maximum`, and one more INTEGER column so that no value is
  // read whole with its length; one row holding locator 0x01020304.
  void openLocator(uint16_t locatorType, uint16_t ccsid, uint32_t maximum) {
    stmt->modLevel = 7;
    stmt->clientCodePage = 1208;
    Field f(static_cast<uint16_t>(locatorType | 1), 4, "L", 0, 0, ccsid, maximum);
    Bytes handle = {0x01, 0x02, 0x03, 0x04};
    openQuery({f, {497, 4, "N"}},
              reply(kOpenFetch, 2, 700, {block({{Cell{handle}, integer(1)}}, 8)}));
    ASSERT_EQ(fetch(), SQL_SUCCESS);
  }
};

TEST_F(LobTest, TheRetrieveRequestNamesTheLocatorLengthOffsetAndColumn) {
  openLocator(kHostTypeBlobLocator, 65535, 100000);
  script.push(lobReply({piece(65535, 5, {1, 2, 3, 4, 5}), total(5)}));
  uint8_t buffer[11] = {};
  SQLLEN ind = 0;
  ASSERT_EQ(getData(1, SQL_C_BINARY, buffer, sizeof buffer, &ind), SQL_SUCCESS) << state();
  EXPECT_EQ(ind, 5);
  EXPECT_EQ(std::memcmp(buffer, "\x01\x02\x03\x04\x05", 5), 0);
  EXPECT_EQ(getData(1, SQL_C_BINARY, buffer, sizeof buffer, &ind), SQL_NO_DATA);
  std::vector<Bytes> sent = retrieves(script);
  ASSERT_EQ(sent.size(), 1u);
  const Bytes& r = sent[0];
  EXPECT_EQ(wire::get32(&r[20]), 0x84000000u);
  EXPECT_EQ(itemOf(r, 0x3818), (Bytes{0x01, 0x02, 0x03, 0x04}));
  EXPECT_EQ(u32Of(r, 0x3819), 11u);
  EXPECT_EQ(u32Of(r, 0x381A), 0u);
  EXPECT_EQ(u32Of(r, 0x3828), 1u);
  EXPECT_EQ(itemOf(r, 0x3821), (Bytes{0xF1}));
}

TEST_F(LobTest, HostileRetrieveRepliesAreRefused) {
  struct {
    const char* what;
    Bytes reply;
  } cases[] = {
      // Asked for 11 bytes, the piece has 12.
      {"longer than asked", lobReply({piece(65535, 12, Bytes(12, 7)), total(12)})},
      // The length claims more than the item holds.
      {"longer than its item", lobReply({piece(65535, 9, Bytes(3, 7)), total(9)})},
      // A piece that stops short of the total the host named, empty.
      {"empty before the end", lobReply({piece(65535, 0, {}), total(9)})},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    openLocator(kHostTypeBlobLocator, 65535, 100000);
    script.push(k.reply);
    uint8_t buffer[11] = {};
    SQLLEN ind = 0;
    EXPECT_EQ(getData(1, SQL_C_BINARY, buffer, sizeof buffer, &ind), SQL_ERROR);
    EXPECT_EQ(state(), "HY000");
    stmt->replies[1] = HOST_REPLY{};
  }
}

TEST_F(LobTest, APieceThatGrowsInConversionLosesNothing) {
  // Three EBCDIC 'é' (0x51) read as UTF-8 into a buffer of 4 bytes: each
  // call takes one character, and the next request starts after it.
  openLocator(kHostTypeClobLocator, 37, 100000);
  script.push(lobReply({piece(37, 3, {0x51, 0x51, 0x51}), total(3)}));
  script.push(lobReply({piece(37, 2, {0x51, 0x51}), total(3)}));
  script.push(lobReply({piece(37, 1, {0x51}), total(3)}));
  std::string joined;
  char buffer[4] = {};
  SQLLEN ind = 0;
  for (int i = 0; i < 3; ++i) {
    const int rc = getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind);
    ASSERT_TRUE(rc == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) << state();
    joined += buffer;
  }
  EXPECT_EQ(joined, "ééé");
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_NO_DATA);
  std::vector<Bytes> sent = retrieves(script);
  ASSERT_EQ(sent.size(), 3u);
  EXPECT_EQ(u32Of(sent[0], 0x381A), 0u);
  EXPECT_EQ(u32Of(sent[1], 0x381A), 1u);
  EXPECT_EQ(u32Of(sent[2], 0x381A), 2u);
}

TEST_F(LobTest, AnEmptyValueAnswersOnceThenNoData) {
  openLocator(kHostTypeClobLocator, 1208, 100000);
  script.push(lobReply({piece(1208, 0, {}), total(0)}));
  char buffer[8] = "xxxxxxx";
  SQLLEN ind = 99;
  ASSERT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS) << state();
  EXPECT_EQ(ind, 0);
  EXPECT_EQ(buffer[0], 0);
  EXPECT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_NO_DATA);
  EXPECT_EQ(retrieves(script).size(), 1u);
}

TEST_F(LobTest, ADbclobReadAsCharCountsItsRemainderInCharacters) {
  openLocator(kHostTypeDbclobLocator, 1200, 50000);
  // Buffer of 5: 4 bytes of room, made even, asks for 4 characters.
  script.push(lobReply({piece(1200, 4, {0, 'a', 0, 'b', 0, 'c', 0, 'd'}), total(10)}));
  char buffer[5] = {};
  SQLLEN ind = 0;
  ASSERT_EQ(getData(1, SQL_C_CHAR, buffer, sizeof buffer, &ind), SQL_SUCCESS_WITH_INFO);
  EXPECT_EQ(state(), "01004");
  EXPECT_STREQ(buffer, "abcd");
  EXPECT_EQ(ind, 10);
  std::vector<Bytes> sent = retrieves(script);
  ASSERT_EQ(sent.size(), 1u);
  EXPECT_EQ(u32Of(sent[0], 0x3819), 4u);
}

TEST(LobPieces, ReadLobPieceChecksThePieceAgainstItsItemAndTheRequest) {
  struct {
    const char* what;
    Bytes item;
    uint32_t width;
    uint64_t asked;
    bool ok;
    uint64_t bytes;
  } cases[] = {
      {"fits", piece(37, 3, {1, 2, 3}), 1, 3, true, 3},
      {"double-byte", piece(1200, 2, {0, 1, 0, 2}), 2, 2, true, 4},
      {"double-byte past its item", piece(1200, 3, {0, 1, 0, 2}), 2, 3, false, 0},
      {"more than asked", piece(37, 3, {1, 2, 3}), 1, 2, false, 0},
      {"short item", Bytes{0, 0, 0, 8, 0x38, 0x0F, 0, 0}, 1, 9, false, 0},
  };
  for (const auto& k : cases) {
    SCOPED_TRACE(k.what);
    LOB_PIECE p;
    Bytes t = total(7);
    EXPECT_EQ(readLobPiece(k.item.data(), t.data(), k.width, k.asked, &p), k.ok);
    if (k.ok) {
      EXPECT_EQ(p.bytes, k.bytes);
      EXPECT_EQ(p.total, 7u * k.width);
    }
  }
}

TEST(LobPieces, TheCharacterWidthOfEachLocatorForm) {
  struct {
    uint16_t type;
    int xmlFlag;  // -1 none
    uint32_t width;
  } cases[] = {
      {kHostTypeBlobLocator, -1, 1}, {kHostTypeClobLocator, -1, 1}, {kHostTypeDbclobLocator, -1, 2},
      {kHostTypeXmlLocator, 4, 1},   {kHostTypeXmlLocator, 5, 2},   {kHostTypeXmlLocator, 6, 1},
      {kHostTypeXmlLocator, 7, 2},
  };
  for (const auto& k : cases) {
    DESCRIPTOR_RECORD r;
    r.hostType = k.type;
    if (k.xmlFlag >= 0) r.xmlFlags[k.xmlFlag] = 1;
    EXPECT_EQ(lobCharWidth(r), k.width) << k.type << " " << k.xmlFlag;
  }
}

TEST_F(LobTest, TheWriteRequestCountsCharactersOfADbclobFromWideText) {
  // 100 UTF-16 characters at character offset 200.
  DESCRIPTOR_RECORD apd, ipd;
  apd.type = SQL_C_WCHAR;
  apd.ccsid = 1202;
  ipd.hostType = kHostTypeDbclobLocator;
  ipd.ccsid = 1200;
  ipd.hostLength = 100000;
  ipd.lobLocator = 0x0A0B0C0D;
  std::u16string text(100, u'x');
  uint32_t units = 0;
  ASSERT_EQ(buildWriteLob(*stmt, text.data(), 200, 200, &apd, &ipd, &units), 0u);
  EXPECT_EQ(units, 100u);
  Bytes request(stmt->requestHeader, stmt->requestHeader + requestLength(*stmt));
  EXPECT_EQ(wire::get16(&request[18]), 0x1817);
  EXPECT_EQ(u32Of(request, 0x3819), 100u);
  EXPECT_EQ(u32Of(request, 0x381A), 200u);
  std::optional<Bytes> data = itemOf(request, 0x381D);
  ASSERT_TRUE(data);
  ASSERT_EQ(data->size(), 6u + 200u);
  EXPECT_EQ(wire::get16(data->data()), 1200);
  EXPECT_EQ(wire::get32(data->data() + 2), 100u);
  EXPECT_EQ((*data)[6], 0);
  EXPECT_EQ((*data)[7], 'x');
}

TEST(LobWrites, TheBufferOfAPieceHoldsItsWorstGrowth) {
  DESCRIPTOR_RECORD utf8, utf16, mixed, blob;
  utf8.hostType = kHostTypeClobLocator, utf8.ccsid = 1208;
  utf16.hostType = kHostTypeDbclobLocator, utf16.ccsid = 1200;
  mixed.hostType = kHostTypeClobLocator, mixed.ccsid = 937;
  blob.hostType = kHostTypeBlobLocator, blob.ccsid = 65535;
  struct {
    int16_t cType;
    const DESCRIPTOR_RECORD* ipd;
    uint32_t clientCodePage;
    uint64_t atLeast;  // bytes for a piece of 1000
  } cases[] = {
      {SQL_C_CHAR, &utf8, 1252, 3000}, {SQL_C_CHAR, &utf8, 1208, 1000}, {SQL_C_CHAR, &utf16, 1208, 2000},
      {SQL_C_CHAR, &mixed, 1208, 4000}, {SQL_C_WCHAR, &utf8, 1208, 1500}, {SQL_C_BINARY, &blob, 1208, 1000},
  };
  for (const auto& k : cases)
    EXPECT_GE(lobWriteCapacity(k.cType, *k.ipd, k.clientCodePage, 1000), k.atLeast) << k.cType << " " << k.ipd->ccsid;
}

}  // namespace

// The simulator's datastream codec against byte vectors written by hand
// from the wire tables: header, items, reply header, compression and
// run-length form, SQLCA, server attributes, library list, text items.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/hscodec.h"
#include "hostsim/hsebcdic.h"
#include "hostsim/hstext.h"

namespace hostsim {
namespace {

// Checks the codec in both directions: hexBytes turns hand-written hex into bytes, which are fed
// to a decoder or compared with what a builder produced. Decoding goes in stages: walkItems first
// cuts a body into items, and only such an item is passed to decodeTextItem or decompressBody.
// Replies go the other way, as a ReplyBuilder made from a decoded request header collects a result
// and items until finish returns the datagram. The tests share no state, so each can run alone.
Bytes hexBytes(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  // Blanks are dropped before pairing, so spacing in the vectors is for the reader only: "0025 C1"
  // gives the three bytes 00 25 C1. The bound i + 1 leaves out an odd last digit without an error.
  for (size_t i = 0; i + 1 < digits.size(); i += 2) out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

TEST(HostsimHeader, DecodesEveryRequestField) {
  // A server-attributes request header: length 0x86, server E004,
  // correlation 7, template 20, request 1F80, bitmap 81000000,
  // return/fill handles 1, RPB 0, PMD 0, 10 items.
  Bytes h = hexBytes(
      "00000086 0000 E004 00000000 00000007 0014 1F80 81000000 00000000"
      "0001 0001 0000 0000 0000 000A");
  // decodeHeader is given a pointer and no size, so the vector must be a full header, 40 bytes,
  // before it is read.
  ASSERT_EQ(h.size(), kHeaderSize);
  Header d = decodeHeader(h.data());
  EXPECT_EQ(d.length, 0x86u);
  EXPECT_EQ(d.serverId, 0xE004);
  EXPECT_EQ(d.correlation, 7u);
  EXPECT_EQ(d.templateLength, 20);
  EXPECT_EQ(d.requestId, 0x1F80);
  EXPECT_EQ(d.bitmap, 0x81000000u);
  EXPECT_EQ(d.handles[0], 1);
  EXPECT_EQ(d.handles[1], 1);
  EXPECT_EQ(d.handles[2], 0);
  // The count is the last u16 of the header, at offset 38, so a shift of any earlier field would
  // show up here too.
  EXPECT_EQ(d.itemCount, 10);
}

TEST(HostsimItems, WalkStopsAtBrokenLengths) {
  struct Case {
    const char* name;
    const char* body;
    bool ok;
    size_t items;
  };
  // LL counts the whole item, its own four bytes and the two of the code point included, so 6 is
  // the smallest legal value and 5 is refused. "LL past the end" claims 10 bytes where 8 are
  // present, and "head cut" leaves 5 bytes, too few for a head. An empty body is valid and gives
  // no items.
  const Case cases[] = {
      {"empty body", "", true, 0},
      {"u16 and byte items", "00000008 3807 0001  00000007 3824 E8", true, 2},
      {"head-only item", "00000006 380A", true, 1},
      {"LL below the head", "00000005 3807 00", false, 0},
      {"LL past the end", "0000000A 3807 0001", false, 0},
      {"head cut", "00000008 38", false, 0},
  };
  for (const Case& c : cases) {
    Bytes body = hexBytes(c.body);
    std::vector<Item> items;
    std::string error;
    EXPECT_EQ(walkItems(body.data(), body.size(), items, error), c.ok) << c.name;
    // The item count is checked only for accepted bodies. A refused one must explain itself
    // through error, and nothing is asked of items.
    if (c.ok) {
      EXPECT_EQ(items.size(), c.items) << c.name;
    } else {
      EXPECT_FALSE(error.empty()) << c.name;
    }
  }
  Bytes body = hexBytes("00000008 3807 0001 00000007 3824 E8");
  std::vector<Item> items;
  std::string error;
  ASSERT_TRUE(walkItems(body.data(), body.size(), items, error));
  EXPECT_EQ(items[0].cp, 0x3807);
  EXPECT_EQ(items[0].ll, 8u);
  // data starts after the six-byte head, so a u16 item is read with be16 from its start. The
  // second item holds one byte, and reading two there would run past the body.
  EXPECT_EQ(be16(items[0].data), 1);
  EXPECT_EQ(items[1].cp, 0x3824);
  EXPECT_EQ(items[1].data[0], 0xE8);
}

TEST(HostsimItems, BuildersWriteTheForms) {
  EXPECT_EQ(itemEmpty(0x3801), hexBytes("00000006 3801"));
  // LL grows with the payload on top of the head: 6 + 1 here, 6 + 2 for a u16 and 6 + 4 for a u32.
  EXPECT_EQ(itemU8(0x3824, 0xE8), hexBytes("00000007 3824 E8"));
  EXPECT_EQ(itemU16(0x380E, 2), hexBytes("00000008 380E 0002"));
  EXPECT_EQ(itemU32(0x3822, 32768), hexBytes("0000000A 3822 00008000"));
  // The inner length counts the text bytes alone, while LL covers everything: 6 head + 2 CCSID + 2
  // length + 2 text = 12, or 0x0C.
  EXPECT_EQ(itemCcsidText(0x3802, 37, hexBytes("C1C2")), hexBytes("0000000C 3802 0025 0002 C1C2"));
  // A message id carries its CCSID but no length field, so LL is 6 + 2 + 7 = 15, or 0x0F.
  EXPECT_EQ(itemMessageId(37, toEbcdic("SQL0204")), hexBytes("0000000F 3801 0025 E2D8D3F0F2F0F4"));
}

TEST(HostsimItems, TextItemInShortAndLongForm) {
  // "SET" in CCSID 13488 with a u16 length (LL n + 10) and a u32 length
  // (LL n + 12).
  Bytes shortForm = hexBytes("00000010 3807 34B0 0006 0053 0045 0054");
  Bytes longForm = hexBytes("00000012 3807 34B0 00000006 0053 0045 0054");
  // The text is 6 bytes but its length says 7. LL is 16, while the short form would need 17 and
  // the long form 19, so neither reading fits.
  Bytes neither = hexBytes("00000010 3807 34B0 0007 0053 0045 0054");
  for (const Bytes* b : {&shortForm, &longForm}) {
    std::vector<Item> items;
    std::string error;
    ASSERT_TRUE(walkItems(b->data(), b->size(), items, error));
    TextView t;
    ASSERT_TRUE(decodeTextItem(items[0], t));
    EXPECT_EQ(t.ccsid, 13488);
    // The loop runs over addresses, so comparing the pointer tells which of the two vectors is
    // being decoded.
    EXPECT_EQ(t.longForm, b == &longForm);
    std::string text;
    ASSERT_TRUE(decodeText(t.ccsid, t.data, t.size, text));
    EXPECT_EQ(text, "SET");
  }
  std::vector<Item> items;
  std::string error;
  // The walk accepts this item because its LL matches the body. The inner length is checked later,
  // by decodeTextItem.
  ASSERT_TRUE(walkItems(neither.data(), neither.size(), items, error));
  TextView t;
  EXPECT_FALSE(decodeTextItem(items[0], t));
}

TEST(HostsimReply, EchoesTheRequestAndPlacesClassAndReturnCode) {
  Bytes request = hexBytes(
      "00000028 0000 E004 00000000 0000002A 0014 0000 80000000 00000000"
      "0001 0001 0000 0000 0000 0000");
  ReplyBuilder reply(decodeHeader(request.data()));
  // The return code is written as a big-endian two's complement number: 952 is 0x3B8, so -952
  // becomes FFFFFC48. The request's bitmap of 80000000 must not come back, since the reply has
  // zeros there.
  reply.setResult(1, -952);
  // Offsets 4..19 echoed, 20..33 zero, class at 34, return code at 36.
  EXPECT_EQ(reply.finish(false), hexBytes("00000028 0000 E004 00000000 0000002A 0014 0000 00000000 00000000"
                                          "0000 0000 0000 0001 FFFFFC48"));
  // finish leaves the builder usable, so an item can still be added and the length is worked out
  // again: 40 + 8 = 48.
  reply.add(itemU16(0x3801, 5));
  Bytes withItem = reply.finish(false);
  EXPECT_EQ(be32(withItem.data()), 48u);
  EXPECT_EQ(Bytes(withItem.begin() + 40, withItem.end()), hexBytes("00000008 3801 0005"));
}

TEST(HostsimCompression, RunLengthFormCases) {
  struct Case {
    const char* name;
    const char* encoded;
    size_t expected;
    bool ok;
    const char* decoded;
  };
  // 1B escapes: doubled it stands for one 1B, otherwise it is followed by the byte to repeat and a
  // u32 count. The output must reach exactly the expected size, so a run of 9 into 5 bytes fails
  // as surely as 2 plain bytes where 3 are due.
  const Case cases[] = {
      {"escaped escape", "41 1B1B 42", 3, true, "41 1B 42"},
      {"a run of five", "1B 40 00000005", 5, true, "4040404040"},
      {"plain bytes", "010203", 3, true, "010203"},
      {"stray escape at the end", "41 1B", 2, false, ""},
      {"run count cut", "1B 40 0000", 4, false, ""},
      {"run past the expected size", "1B 40 00000009", 5, false, ""},
      {"shorter than expected", "4142", 3, false, ""},
  };
  for (const Case& c : cases) {
    Bytes in = hexBytes(c.encoded);
    Bytes out;
    EXPECT_EQ(rleDecode(in.data(), in.size(), c.expected, out), c.ok) << c.name;
    if (c.ok) {
      EXPECT_EQ(out, hexBytes(c.decoded)) << c.name;
    }
  }
  // Encoding: runs of seven or more become 1B c N, escapes double.
  Bytes data = hexBytes("00000000000000000000 1B 41 42");
  // A run costs six bytes whatever its length, so shorter runs gain nothing. Here the ten zeros
  // shrink to 6 bytes, the 1B grows to 2, and 13 bytes become 10.
  EXPECT_EQ(rleEncode(data.data(), data.size()), hexBytes("1B 00 0000000A 1B1B 41 42"));
  Bytes back;
  Bytes enc = rleEncode(data.data(), data.size());
  // The encoded form does not hold its own decoded size, so the caller has to supply it.
  ASSERT_TRUE(rleDecode(enc.data(), enc.size(), data.size(), back));
  EXPECT_EQ(back, data);
}

TEST(HostsimCompression, CompressedReplyLayout) {
  Bytes request = hexBytes(
      "00000028 0000 E004 00000000 00000003 0014 1F80 81040000 00000000"
      "0001 0001 0000 0000 0000 0000");
  ReplyBuilder reply(decodeHeader(request.data()));
  Bytes zeros(200, 0);
  reply.add(itemRaw(0x3804, zeros));  // 206 bytes of body, mostly zero
  Bytes out = reply.finish(true);
  // Body: 00000CE 3804 then 1B 00 000000C8 -> 12 bytes.
  Bytes packed = hexBytes("000000CE 3804 1B00000000C8");
  // The 50 bytes before the packed data are the 40-byte header, a 6-byte item head and the u32
  // uncompressed length. The three zeros that begin the packed body are too short a run and stay
  // plain.
  ASSERT_EQ(out.size(), 50 + packed.size());
  // The header length is that of the compressed reply, 62 bytes, not of the body it expands to.
  EXPECT_EQ(be32(out.data()), out.size());
  EXPECT_EQ(out[24], 0x80);
  // The wrapper's LL covers its head, the u32 length and the packed bytes: 6 + 4 + 12 = 22.
  EXPECT_EQ(be32(&out[40]), packed.size() + 10);
  EXPECT_EQ(be16(&out[44]), 0x3832);
  EXPECT_EQ(be32(&out[46]), 206u);
  EXPECT_EQ(Bytes(out.begin() + 50, out.end()), packed);

  // A body that does not shrink goes out as it is, flag clear.
  ReplyBuilder plain(decodeHeader(request.data()));
  // This body is only 8 bytes, fewer than the 10 the wrapper alone would add, so asking for
  // compression has no effect and the reply is 40 + 8 bytes.
  plain.add(itemU16(0x3801, 0x1234));
  Bytes p = plain.finish(true);
  EXPECT_EQ(p[24], 0);
  EXPECT_EQ(p.size(), 48u);
}

TEST(HostsimCompression, CompressedRequestBodyExpands) {
  // 0x3832 {u32 uncompressed length 8, then three zeros as a run and five
  // plain bytes} wraps the item 00000008 3807 0001.
  Bytes wrapped = hexBytes("00000015 3832 00000008 1B00 00000003 08 3807 0001");
  std::vector<Item> items;
  std::string error;
  ASSERT_TRUE(walkItems(wrapped.data(), wrapped.size(), items, error));
  Bytes body;
  // The limit applies to the expanded size. The wrapped item announces 8 bytes, well within 1024,
  // and yields 3 from the run and 5 plain.
  ASSERT_TRUE(decompressBody(items[0], 1024, body, error)) << error;
  EXPECT_EQ(body, hexBytes("00000008 3807 0001"));
  EXPECT_FALSE(decompressBody(items[0], 4, body, error));  // announced length above the limit
}

TEST(HostsimReplyItems, SqlcaOffsets) {
  Sqlca s;
  s.sqlcode = -204;
  s.tokens = {"T1", "QGPL"};
  s.sqlstate = "42704";
  s.errd[2] = 5;  // SQLERRD(3)
  Bytes b = buildSqlcaItem(s);
  // The item is 142 bytes, and the inner length at offset 14 is 136 because it leaves out the
  // six-byte head.
  ASSERT_EQ(b.size(), 142u);
  EXPECT_EQ(be32(&b[0]), 142u);
  EXPECT_EQ(be16(&b[4]), 0x3807);
  EXPECT_EQ(Bytes(b.begin() + 6, b.begin() + 14), hexBytes("E2D8D3C3C1404040"));  // "SQLCA   "
  EXPECT_EQ(be32(&b[14]), 136u);
  // be32 gives an unsigned value, so the cast is needed to get the negative code back.
  EXPECT_EQ(static_cast<int32_t>(be32(&b[18])), -204);
  EXPECT_EQ(be16(&b[22]), 10);  // 2+2 and 2+4
  // Each token is preceded by its own u16 length and follows the last without padding.
  EXPECT_EQ(Bytes(b.begin() + 24, b.begin() + 34), hexBytes("0002 E3F1 0004 D8C7D7D3"));
  // errd[i] lies at 102 + 4 * i, so index 1 is here and index 2 four bytes on. An entry that was
  // not set is sent as zero.
  EXPECT_EQ(be32(&b[106]), 0u);  // SQLERRD(2)
  EXPECT_EQ(be32(&b[110]), 5u);  // SQLERRD(3)
  EXPECT_EQ(b[126], 0x40);       // SQLWARN blank
  EXPECT_EQ(Bytes(b.begin() + 137, b.end()), hexBytes("F4F2F7F0F4"));
}

TEST(HostsimReplyItems, ServerAttributesAsTheClientReadsThem) {
  // The text fields are handed over already in EBCDIC and padded to their field widths.
  ServerAttributes a;
  a.jobCcsid = 273;
  a.levelText = toEbcdicFixed("V7R1M0", 10);
  a.modDigits = toEbcdic("0005");
  a.rdbName = toEbcdicFixed("ZELHOST", 18);
  a.library = toEbcdicFixed("QGPL", 10);
  a.jobId = encodeJobId({"QZDASOINIT", "DEMO", "100001"});
  Bytes b = buildServerAttributesItem(a);
  ASSERT_EQ(b.size(), 122u);
  EXPECT_EQ(be32(&b[0]), 122u);
  EXPECT_EQ(be16(&b[4]), 0x3804);
  EXPECT_EQ(be16(&b[27]), 273);
  // The level text's last four bytes are the modification digits.
  EXPECT_EQ(Bytes(b.begin() + 58, b.begin() + 68), hexBytes("E5F7D9F1D4F0 F0F0F0F5"));
  // Version digit at 59, release at 61, modification from 66 and 67.
  EXPECT_EQ((b[59] & 0x0F) * 10 + (b[61] & 0x0F), 71);
  // An EBCDIC digit is F0 to F9, so its low four bits are its value: F0 and F5 give 0 * 10 + 5.
  EXPECT_EQ((b[66] & 0x0F) * 10 + (b[67] & 0x0F), 5);
  EXPECT_EQ(Bytes(b.begin() + 68, b.begin() + 86), hexBytes("E9C5D3C8D6E2E3 4040404040404040404040"));
  EXPECT_EQ(Bytes(b.begin() + 86, b.begin() + 96), hexBytes("D8C7D7D3 404040404040"));
  // The job id fills the last 26 bytes: name 10, user 10, number 6, with short parts padded by
  // blanks. decodeJobId below must strip that padding again.
  EXPECT_EQ(Bytes(b.begin() + 96, b.end()),
            hexBytes("D8E9C4C1E2D6C9D5C9E3 C4C5D4D6404040404040 F1F0F0F0F0F1"));
  // Everything else is zero.
  for (size_t i : {6u, 26u, 29u, 57u}) EXPECT_EQ(b[i], 0) << i;
  JobId back = decodeJobId(&b[96]);
  EXPECT_EQ(back.name, "QZDASOINIT");
  EXPECT_EQ(back.user, "DEMO");
  EXPECT_EQ(back.number, "100001");
}

TEST(HostsimRequestItems, LibraryListBlock) {
  // CCSID 37, three entries: F B, F A, L C.
  Bytes block = hexBytes("0025 0003 C6 0001 C2 C6 0001 C1 D3 0001 C3");
  // After the CCSID and the count, each entry is an indicator byte, a u16 name length and the
  // name.
  LibraryList list;
  std::string error;
  ASSERT_TRUE(decodeLibraryList(block.data(), block.size(), list, error)) << error;
  EXPECT_EQ(list.ccsid, 37);
  ASSERT_EQ(list.entries.size(), 3u);
  EXPECT_EQ(list.entries[0].indicator, 0xC6);
  // Names stay in the block's own CCSID: C2 is kept as it is, not turned into "B".
  EXPECT_EQ(list.entries[0].name, hexBytes("C2"));
  EXPECT_EQ(list.entries[2].indicator, 0xD3);

  const char* broken[] = {
      "0025",                                     // no count
      "0025 0001 C6 0001",                        // name cut
      "0025 0001 C1 0001 C2",                     // indicator 'A'
      "0025 0001 C3 000B C1C1C1C1C1C1C1C1C1C1C1",  // 11 characters
      "0025 0001 C3 0001 C2 C2",                  // a byte after the last entry
      "0025 0002 C3 0001 C2",                     // one entry short
  };
  // Each vector breaks one rule. The entries must match the count and use up the block exactly, so
  // both a missing entry and a spare byte are refused.
  for (const char* b : broken) {
    Bytes bytes = hexBytes(b);
    EXPECT_FALSE(decodeLibraryList(bytes.data(), bytes.size(), list, error)) << b;
  }
}

TEST(HostsimText, ConvertsByCcsid) {
  struct Case {
    uint16_t ccsid;
    const char* bytes;
    const char* text;
  };
  // The text side is UTF-8 throughout, so U+00E9 is two bytes there, while CCSID 13488 holds it as
  // the single unit 00E9.
  const Case cases[] = {
      {37, "C1C2 40 F1", "AB 1"},
      {1200, "0053 0045 0054", "SET"},
      {13488, "00E9", "\xC3\xA9"},
      {1208, "C3A9", "\xC3\xA9"},
      {273, "C0", "\xC3\xA4"},  // a-umlaut in the German EBCDIC CCSID
  };
  for (const Case& c : cases) {
    Bytes b = hexBytes(c.bytes);
    std::string text;
    ASSERT_TRUE(decodeText(c.ccsid, b.data(), b.size(), text)) << c.ccsid;
    EXPECT_EQ(text, c.text) << c.ccsid;
    Bytes back;
    // Encoding the decoded text must restore the input bytes, which checks both directions against
    // one vector.
    ASSERT_TRUE(encodeText(c.ccsid, text, back)) << c.ccsid;
    EXPECT_EQ(back, b) << c.ccsid;
  }
  std::string text;
  Bytes lone = hexBytes("D800");
  EXPECT_FALSE(decodeText(1200, lone.data(), lone.size(), text));  // lone surrogate
  EXPECT_FALSE(decodeText(9, lone.data(), lone.size(), text));     // no such CCSID
  Bytes fixed;
  ASSERT_TRUE(encodeTextFixed(37, "AB", 4, fixed));
  EXPECT_EQ(fixed, hexBytes("C1C24040"));
  // The width is in bytes, not characters: 6 bytes hold "AB" and one two-byte blank, 0020, where
  // CCSID 37 pads with 40.
  ASSERT_TRUE(encodeTextFixed(13488, "AB", 6, fixed));
  EXPECT_EQ(fixed, hexBytes("0041 0042 0020"));
  // Text that is too long is cut to the width, and the call still succeeds.
  ASSERT_TRUE(encodeTextFixed(37, "ABCDE", 3, fixed));
  EXPECT_EQ(fixed, hexBytes("C1C2C3"));
}

TEST(HostsimEbcdic, FixedFieldCharacters) {
  EXPECT_EQ(toEbcdic("AZaz09 ./_*"), hexBytes("C1E981A9F0F9 40 4B 61 6D 5C"));
  // The temporary vector lives until the end of the full expression, so its data pointer stays
  // valid during the call.
  EXPECT_EQ(fromEbcdic(hexBytes("E2D8D3F0F2F0F4").data(), 7), "SQL0204");
  // Characters without a mapping are replaced rather than refused, by 3F in this direction and by
  // a question mark in the other.
  EXPECT_EQ(asciiToEbcdic('\x7F'), 0x3F);  // not in the table
  EXPECT_EQ(ebcdicToAscii(0xFF), '?');
}

}  // namespace
}  // namespace hostsim

// The simulator's XA codec against byte vectors written by hand from
// docs/xa.md: the items of each verb, XIDs at the edges of their lengths,
// malformed items, the reply items and the XID text of the logs and the
// control command.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "hostsim/hsxawire.h"
#include "tests/unit/hostsim/hostsim_test_bytes.h"

namespace hostsim {
namespace {

// The items of a request body written as hex.
std::vector<Item> itemsOf(const Bytes& body) {
  std::vector<Item> items;
  std::string why;
  // ASSERT_TRUE returns without a value and can't be used in a function that returns one.
  // EXPECT_TRUE records the failure, and the items are returned regardless.
  EXPECT_TRUE(walkItems(body.data(), body.size(), items, why)) << why;
  return items;
}

// An item starts with a four-byte length that counts itself and the two-byte code after it. The
// flags item is thus 4 + 2 + 4 = 10 bytes, 0000000A, and the first XID item is 6 + 12 + 4 + 2 =
// 24, 00000018.
TEST(HostsimXaCodec, ReadsTheItemsOfEveryVerb) {
  // start: XID formatID 0x5A445453, gtrid 4 bytes, bqual 2 bytes; flags TMJOIN.
  Bytes start = hexBytes(
      "00000018 3A01 5A445453 00000004 00000002 01020304 0A0B"
      "0000000A 3A02 00200000");
  XaCall call;
  std::string why;
  // The verb isn't among the items, so it is passed beside them. itemsOf splits the body first,
  // and readXaCall then picks items by code.
  ASSERT_TRUE(readXaCall(0x1A01, itemsOf(start), call, why)) << why;
  EXPECT_EQ(call.verb, 0x1A01);
  EXPECT_EQ(call.xid.formatId, 0x5A445453);
  // The bytes after the XID head have no divider; the two lengths in the head, 4 and 2, decide
  // where gtrid ends and bqual starts.
  EXPECT_EQ(call.xid.gtrid, hexBytes("01020304"));
  EXPECT_EQ(call.xid.bqual, hexBytes("0A0B"));
  EXPECT_EQ(call.flags, 0x00200000u);

  // The same items serve end, prepare, commit, rollback and forget; an
  // unknown item is skipped.
  Bytes commit = hexBytes(
      "00000008 3AFF 0102"
      "00000016 3A01 FFFFFFFF 00000001 00000003 AA BBCCDD"
      "0000000A 3A02 40000000");
  for (uint16_t verb : {0x1A02, 0x1A03, 0x1A04, 0x1A05, 0x1A06}) {
    ASSERT_TRUE(readXaCall(verb, itemsOf(commit), call, why)) << verb << " " << why;
    // formatID is a signed 32-bit number, so FFFFFFFF reads as -1 and is accepted.
    EXPECT_EQ(call.xid.formatId, -1);
    EXPECT_EQ(call.xid.gtrid, hexBytes("AA"));
    EXPECT_EQ(call.xid.bqual, hexBytes("BBCCDD"));
    EXPECT_EQ(call.flags, 0x40000000u);
  }

  // recover: flags TMSTARTRSCAN|TMENDRSCAN, count 5.
  Bytes recover = hexBytes("0000000A 3A02 01800000  0000000A 3A04 00000005");
  // This verb is read without an XID item, which start can't do without, and takes a count
  // instead.
  ASSERT_TRUE(readXaCall(0x1A07, itemsOf(recover), call, why)) << why;
  EXPECT_EQ(call.flags, 0x01800000u);
  EXPECT_EQ(call.count, 5u);

  // open: mask 1|2|4|16, "ZELB" and 15 zero bytes, timeouts 30 and 40.
  Bytes open = hexBytes(
      "00000025 3A03 00000017 5A454C42 000000000000000000000000000000 0000001E 00000028");
  ASSERT_TRUE(readXaCall(0x1A00, itemsOf(open), call, why)) << why;
  EXPECT_EQ(call.options.mask, 0x17u);
  // The name field is 19 bytes wide and padded with zeros; the name ends before the first of them.
  EXPECT_EQ(call.options.rdbName, "ZELB");
  EXPECT_EQ(call.options.transactionTimeout, 30u);
  EXPECT_EQ(call.options.lockTimeout, 40u);
}

TEST(HostsimXaCodec, RefusesMalformedItems) {
  struct Case {
    const char* what;
    uint16_t verb;
    const char* body;
  };
  // Item lengths are right in these bodies, so itemsOf passes and the refusal has to come from
  // readXaCall. XID bytes must match the head exactly: with lengths 4 and 0, two bytes are too
  // few, and with 1 and 0 they are too many. A name may fill 18 of its 19 bytes, as the last must
  // stay zero.
  const Case cases[] = {
      {"no XID", 0x1A01, "0000000A 3A02 00000000"},
      {"no flags", 0x1A02, "00000013 3A01 00000001 00000001 00000000 AA"},
      {"gtrid length 0", 0x1A03, "00000012 3A01 00000001 00000000 00000000 0000000A 3A02 00000000"},
      {"gtrid length 65", 0x1A03, "00000013 3A01 00000001 00000041 00000000 AA 0000000A 3A02 00000000"},
      {"bqual length 65", 0x1A03, "00000013 3A01 00000001 00000001 00000041 AA 0000000A 3A02 00000000"},
      {"negative bqual length", 0x1A03, "00000013 3A01 00000001 00000001 FFFFFFFF AA 0000000A 3A02 00000000"},
      {"XID bytes cut", 0x1A04, "00000014 3A01 00000001 00000004 00000000 AABB 0000000A 3A02 00000000"},
      {"bytes after the XID", 0x1A04, "00000014 3A01 00000001 00000001 00000000 AABB 0000000A 3A02 00000000"},
      {"XID head cut", 0x1A05, "0000000C 3A01 00000001 0000 0000000A 3A02 00000000"},
      {"flags of two bytes", 0x1A06, "00000013 3A01 00000001 00000001 00000000 AA 00000008 3A02 0000"},
      {"recover without count", 0x1A07, "0000000A 3A02 01000000"},
      {"options of 30 bytes", 0x1A00, "00000024 3A03 00000000 000000000000000000000000000000000000 0000000000000000"},
      {"name without its zero", 0x1A00,
       "00000025 3A03 00000001 41414141414141414141414141414141414141 00000000 00000000"},
      {"no verb", 0x1A08, ""},
  };
  for (const Case& c : cases) {
    XaCall call;
    // A fresh string for each case ensures that a reason found below was set by this call and not
    // left by an earlier one.
    std::string why;
    EXPECT_FALSE(readXaCall(c.verb, itemsOf(hexBytes(c.body)), call, why)) << c.what;
    EXPECT_FALSE(why.empty()) << c.what;
  }
}

TEST(HostsimXaCodec, XidsAtTheEdgesOfTheirLengths) {
  // 64 + 64 bytes, the largest; 1 + 0, the smallest.
  struct Case {
    size_t gtrid, bqual;
    const char* head;
  };
  const Case cases[] = {{64, 64, "00000007 00000040 00000040"}, {1, 0, "00000007 00000001 00000000"}};
  for (const Case& c : cases) {
    Xid xid;
    xid.formatId = 7;
    xid.gtrid.assign(c.gtrid, 0x11);
    // The fill differs from that of gtrid, so swapping the two parts would show in the largest
    // case even though their lengths are equal.
    xid.bqual.assign(c.bqual, 0x22);
    Bytes data;
    appendXid(data, xid);
    // The head is three four-byte fields: formatID and the two lengths. The largest XID therefore
    // takes 12 + 64 + 64 = 140 bytes and the smallest takes 13.
    ASSERT_EQ(data.size(), 12 + c.gtrid + c.bqual);
    EXPECT_EQ(Bytes(data.begin(), data.begin() + 12), hexBytes(c.head));
    Xid back;
    size_t used = 0;
    std::string why;
    ASSERT_TRUE(readXid(data.data(), data.size(), back, used, why)) << why;
    EXPECT_EQ(used, data.size());
    EXPECT_EQ(back, xid);
  }
}

TEST(HostsimXaCodec, WritesTheReplyItems) {
  EXPECT_EQ(xaResultItem(0), hexBytes("0000000A 3A11 00000000"));
  // Negative results go out in two's complement, so -7 is FFFFFFF9.
  EXPECT_EQ(xaResultItem(-7), hexBytes("0000000A 3A11 FFFFFFF9"));
  EXPECT_EQ(xaResultItem(106), hexBytes("0000000A 3A11 0000006A"));
  Xid a{0x5A445453, hexBytes("0102"), hexBytes("03")};
  Xid b{1, hexBytes("FF"), {}};
  // An empty list is still a whole item, with a count of zero.
  EXPECT_EQ(xidListItem({}), hexBytes("0000000A 3A12 00000000"));
  // The XIDs follow the count without padding. The length is 6 + 4 + 15 + 13 = 38, or 26 in hex,
  // where 15 and 13 are the XID heads of 12 bytes plus 3 and 1 bytes of data.
  EXPECT_EQ(xidListItem({a, b}),
            hexBytes("00000026 3A12 00000002"
                     "5A445453 00000002 00000001 0102 03"
                     "00000001 00000001 00000000 FF"));
}

TEST(HostsimXaCodec, XidTextRoundTripsAndRefusesWhatIsNoXid) {
  Xid xid{1515869267, hexBytes("00112233"), hexBytes("0A")};
  EXPECT_EQ(xidText(xid), "1515869267:00112233:0A");
  Xid back;
  // Hex digits are read in either case but written in upper case, so 0a here equals the 0A above.
  ASSERT_TRUE(parseXidText("1515869267:00112233:0a", back));
  EXPECT_EQ(back, xid);
  // bqual may be empty, but its colon must be there: 1:AA is refused below.
  ASSERT_TRUE(parseXidText("-1:FF:", back));
  EXPECT_EQ(back.formatId, -1);
  EXPECT_TRUE(back.bqual.empty());
  // gtrid may not be empty, hex digits must come in pairs, and a formatID must be present and fit
  // in 32 bits, which 99999999999 doesn't.
  for (const char* bad : {"", "1", "1:AA", "x:AA:BB", "1::BB", "1:A:BB", "1:AA:B", "1:GG:00", "99999999999:AA:",
                          ":AA:BB"})
    EXPECT_FALSE(parseXidText(bad, back)) << bad;
}

}  // namespace
}  // namespace hostsim

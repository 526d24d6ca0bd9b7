// zelcore's CCSID converters.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <thread>
#include <vector>

#include "platform/zelcore_conv.h"

using namespace zelcore;
using Bytes = std::vector<uint8_t>;

namespace {

struct Result {
  uint32_t rc;
  Bytes out;
  CONVERSION_STATUS status;
};

Bytes bytesOf(const std::string& s) { return Bytes(s.begin(), s.end()); }

Result run(uint16_t from, uint16_t to, const Bytes& in, uint32_t room, ConversionCollector* collector = nullptr,
           uint32_t shiftState = 0) {
  Converter* c = openConverter(from, to, 1, converterOptionTable[0]);
  EXPECT_NE(c, nullptr) << from << " -> " << to;
  Result r{};
  if (!c) return r;
  r.status.requestTotalLength = 1;
  r.status.collector = collector;
  r.status.shiftState = shiftState;
  Bytes target(room + 1, 0xEE);
  r.rc = convert(c, in.data(), static_cast<uint32_t>(in.size()), target.data(), room, &r.status);
  EXPECT_EQ(target[room], 0xEE) << "written past the room";
  target.resize(r.status.bytesWrittenSet ? r.status.bytesWritten : 0);
  r.out = target;
  closeConverter(c);
  return r;
}

TEST(Ccsid, ConvertsBetweenClientWideAndHostCcsids) {
  struct Case {
    uint16_t from, to;
    Bytes in, out;
  } cases[] = {
      {1208, 37, bytesOf("AB1 az[]@$#!"), {0xC1, 0xC2, 0xF1, 0x40, 0x81, 0xA9, 0xBA, 0xBB, 0x7C, 0x5B, 0x7B, 0x5A}},
      {1208, 500, bytesOf("[]!"), {0x4A, 0x5A, 0x4F}},
      {1208, 273, bytesOf("@\xC3\x84\xC3\x96\xC3\x9C\xC3\x9F"), {0xB5, 0x4A, 0xE0, 0x5A, 0xA1}},
      // The characters in which 277 differs from 500.
      {1208, 277, bytesOf("#$@[]{}~\xC3\x85\xC3\x86\xC3\x98\xC3\xA5\xC3\xA6\xC3\xB8\xC3\xBC"),
       {0x4A, 0x67, 0x80, 0x9E, 0x9F, 0x9C, 0x47, 0xDC, 0x5B, 0x7B, 0x7C, 0xD0, 0xC0, 0x6A, 0xA1}},
      // Mixed EBCDIC: double-byte characters between shift-out and shift-in.
      {1208, 937, bytesOf("A\xE4\xB8\xAD\xE6\x96\x87" "B"), {0xC1, 0x0E, 0x4C, 0x84, 0x4C, 0xC5, 0x0F, 0xC2}},
      {1208, 1200, bytesOf("A\xC3\xA9\xE2\x82\xAC"), {0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC}},
      {1208, 13488, bytesOf("A\xC3\xA9\xE2\x82\xAC"), {0x00, 0x41, 0x00, 0xE9, 0x20, 0xAC}},
      {1202, 13488, {0x41, 0x00, 0xAC, 0x20}, {0x00, 0x41, 0x20, 0xAC}},
      {1202, 1202, {0x41, 0x00, 0xAC, 0x20}, {0x41, 0x00, 0xAC, 0x20}},
      {37, 1208, {0xC1, 0x4B, 0x5B}, bytesOf("A.$")},
      {37, 37, {0xC1, 0x4B, 0x5B}, {0xC1, 0x4B, 0x5B}},
      // A graphic (double-byte only) CCSID goes through its mixed CCSID.
      {1208, 835, bytesOf("\xE4\xB8\xAD\xE6\x96\x87"), {0x4C, 0x84, 0x4C, 0xC5}},
      {835, 1200, {0x4C, 0x84}, {0x4E, 0x2D}},
  };
  for (const Case& c : cases) {
    Result r = run(c.from, c.to, c.in, 64);
    EXPECT_EQ(r.rc, 0u) << c.from << " -> " << c.to;
    EXPECT_EQ(r.out, c.out) << c.from << " -> " << c.to;
    EXPECT_EQ(r.status.totalLength, c.out.size());
    EXPECT_EQ(r.status.bytesRead, c.in.size());
    // And back again.
    Result back = run(c.to, c.from, r.out, 64);
    EXPECT_EQ(back.out, c.in) << c.to << " -> " << c.from;
  }
}

TEST(Ccsid, NoConverterForBinaryOrUnknownCcsids) {
  EXPECT_EQ(openConverter(65535, 37, 1, 0), nullptr);
  EXPECT_EQ(openConverter(1208, 65535, 1, 0), nullptr);
  EXPECT_EQ(openConverter(1208, 4711, 1, 0), nullptr);
}

TEST(Ccsid, SubstitutionsAreAnsweredAndCollectedOnePerCharacter) {
  ConversionCollector* collector = createConversionCollector();
  // The euro sign and a CJK character have no place in CCSID 37.
  Result r = run(1208, 37, bytesOf("A\xE2\x82\xAC" "B\xE4\xB8\xAD"), 64, collector);
  EXPECT_EQ(r.rc, kConvSubstituted);
  EXPECT_EQ(r.out, (Bytes{0xC1, 0x3F, 0xC2, 0x3F}));
  ASSERT_EQ(conversionMessageCount(collector), 2u);
  EXPECT_NE(std::string(conversionMessageText(collector, 0)).find("U+20AC"), std::string::npos);
  EXPECT_NE(std::string(conversionMessageText(collector, 1)).find("U+4E2D"), std::string::npos);
  clearConversionMessages(collector);
  resetConversionMessageState();

  // A byte that is not UTF-8 at all.
  r = run(1208, 37, {0x41, 0xFF, 0x42}, 64, collector);
  EXPECT_EQ(r.rc, kConvSubstitutedAlt);
  EXPECT_EQ(conversionMessageCount(collector), 1u);
  destroyConversionCollector(collector);
}

TEST(Ccsid, ACutTextCollectsEachSubstitutionOnce) {
  // The euro sign has no place in CCSID 37; the text does not fit, so the
  // converter measures it whole before it cuts it.
  ConversionCollector* collector = createConversionCollector();
  Result r = run(1208, 37, bytesOf("\xE2\x82\xAC" "ABCDEFG"), 3, collector);
  EXPECT_EQ(r.rc, kConvTargetTooSmall);
  EXPECT_EQ(r.out, (Bytes{0x3F, 0xC1, 0xC2}));
  EXPECT_EQ(conversionMessageCount(collector), 1u);
  clearConversionMessages(collector);
  resetConversionMessageState();
  // An invalid byte at the start of a cut text, likewise.
  r = run(1208, 37, {0xFF, 0x41, 0x42, 0x43, 0x44}, 2, collector);
  EXPECT_EQ(r.rc, kConvTargetTooSmall);
  EXPECT_EQ(conversionMessageCount(collector), 1u);
  destroyConversionCollector(collector);
}

TEST(Ccsid, ATargetTooSmallGetsWholeCharactersAndTheTotalLength) {
  struct Case {
    const char* what;
    uint16_t from, to;
    Bytes in;
    uint32_t room;
    Bytes out;
    uint32_t read, total;
  } cases[] = {
      {"single-byte", 1208, 37, bytesOf("ABCDE"), 3, {0xC1, 0xC2, 0xC3}, 3, 5},
      {"no half UTF-8 character", 1202, 1208, {0xE9, 0x00, 0xE9, 0x00}, 3, {0xC3, 0xA9}, 2, 4},
      {"a cut run keeps its shift-in", 1208, 937, bytesOf("\xE4\xB8\xAD\xE6\x96\x87"), 5,
       {0x0E, 0x4C, 0x84, 0x0F}, 3, 6},
      {"measuring into no room", 1208, 37, bytesOf("ABC"), 0, {}, 0, 3},
  };
  for (const Case& c : cases) {
    Result r = run(c.from, c.to, c.in, c.room);
    EXPECT_EQ(r.rc, kConvTargetTooSmall) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.status.bytesRead, c.read) << c.what;
    EXPECT_EQ(r.status.totalLength, c.total) << c.what;
    EXPECT_EQ(r.status.totalLengthValid, 1) << c.what;
  }
}

// UTF-16 to UTF-16 is copied or byte-swapped; a cut between the halves of
// a pair gives the lead half back, so no piece ends on half a character.
TEST(Ccsid, ACutUtf16CopyNeverEndsOnALeadSurrogate) {
  // "A" U+1D11E "B" big-endian: 0041 D834 DD1E 0042.
  const Bytes big = {0x00, 0x41, 0xD8, 0x34, 0xDD, 0x1E, 0x00, 0x42};
  const Bytes little = {0x41, 0x00, 0x34, 0xD8, 0x1E, 0xDD, 0x42, 0x00};
  struct Case {
    const char* what;
    uint16_t from, to;
    const Bytes& in;
    uint32_t room;
    Bytes out;
    uint32_t rc;
  } cases[] = {
      {"swap, the cut falls inside the pair", 13488, 1202, big, 4, {0x41, 0x00}, kConvTargetTooSmall},
      {"swap, odd room inside the pair", 1200, 1202, big, 5, {0x41, 0x00}, kConvTargetTooSmall},
      {"swap, the pair fits", 13488, 1202, big, 6, {0x41, 0x00, 0x34, 0xD8, 0x1E, 0xDD}, kConvTargetTooSmall},
      {"swap, no room for even the pair", 1200, 1202, Bytes{0xD8, 0x34, 0xDD, 0x1E}, 2, {}, kConvTargetTooSmall},
      {"copy, the cut falls inside the pair", 1202, 1202, little, 4, {0x41, 0x00}, kConvTargetTooSmall},
      {"copy big-endian", 13488, 1200, big, 5, {0x00, 0x41}, kConvTargetTooSmall},
      {"swap to the host", 1202, 13488, little, 4, {0x00, 0x41}, kConvTargetTooSmall},
      {"everything fits", 13488, 1202, big, 8, little, 0},
      // A text that itself ends on a lone lead half is the text's own.
      {"a lone lead half at the end", 13488, 1202, Bytes{0x00, 0x41, 0xD8, 0x34}, 8, {0x41, 0x00, 0x34, 0xD8}, 0},
  };
  for (const Case& c : cases) {
    Result r = run(c.from, c.to, c.in, c.room);
    EXPECT_EQ(r.rc, c.rc) << c.what;
    EXPECT_EQ(r.out, c.out) << c.what;
    EXPECT_EQ(r.status.bytesRead, c.out.size()) << c.what;
    EXPECT_EQ(r.status.totalLength, c.in.size()) << c.what;
  }
}

TEST(Ccsid, ContinuingInsideADoubleByteRun) {
  // The target already stands in double-byte mode: no shift-out first...
  EXPECT_EQ(run(1208, 937, bytesOf("\xE4\xB8\xAD"), 16, nullptr, 1).out, (Bytes{0x4C, 0x84, 0x0F}));
  // ...and a single-byte character first needs the shift-in.
  EXPECT_EQ(run(1208, 937, bytesOf("A"), 16, nullptr, 1).out, (Bytes{0x0F, 0xC1}));
}

TEST(Ccsid, RetryLengthEndsOnAWholeCharacter) {
  struct Case {
    uint16_t ccsid;
    Bytes in;
    uint32_t length;
  } cases[] = {
      {1208, bytesOf("A\xE4\xB8"), 1},
      {1208, bytesOf("A\xE4\xB8\xAD"), 4},
      {1200, {0x00, 0x41, 0x00}, 2},
      {1202, {0x41, 0x00, 0x3D, 0xD8}, 2},  // a lone high surrogate at the end
      {937, {0xC1, 0x0E, 0x4C, 0x84, 0x4C}, 4},
      {37, {0xC1, 0xC2, 0xC3}, 3},
  };
  for (const Case& c : cases)
    EXPECT_EQ(retryLength(c.in.data(), static_cast<uint32_t>(c.in.size()), c.ccsid), c.length) << c.ccsid;
}

TEST(Ccsid, CodePageFacts) {
  EXPECT_EQ(clientCodePage(), 1208);
  EXPECT_EQ(graphicCcsidFor(937), 835);
  EXPECT_EQ(graphicCcsidFor(5035), 4396);
  EXPECT_EQ(graphicCcsidFor(37), 0);
  EXPECT_STREQ(clientLanguageFeatureCode(), "2924");
}

// ASCII text into a single-byte CCSID goes through a map of the 128
// characters; every one of them must come out as the general road (taken
// when a character past ASCII leads the text) converts it.
TEST(Ccsid, AsciiTextThroughTheMapMatchesTheGeneralRoad) {
  struct Case {
    uint16_t from, to;
    bool mapped;
  } cases[] = {
      {1208, 37, true},    {1202, 37, true},   {1200, 500, true},  {13488, 273, true},
      {1208, 277, true},   {1208, 937, false}, {1208, 1200, false}, {37, 1208, false},
  };
  for (const Case& c : cases) {
    Converter* conv = openConverter(c.from, c.to, 1, converterOptionTable[0]);
    ASSERT_NE(conv, nullptr) << c.from << " -> " << c.to;
    EXPECT_EQ(asciiMap(conv) != nullptr, c.mapped) << c.from << " -> " << c.to;
    closeConverter(conv);
    if (!c.mapped) continue;
    // Every ASCII character, in the source's form, after and without a
    // leading e-acute.
    std::string text;
    for (int ch = 0; ch < 128; ++ch) text += static_cast<char>(ch);
    auto encode = [&](const std::string& s, bool accent) {
      Bytes b;
      auto unit = [&](uint16_t u) {
        if (c.from == 1208) {
          if (u < 0x80) b.push_back(static_cast<uint8_t>(u));
          else b.insert(b.end(), {static_cast<uint8_t>(0xC0 | u >> 6), static_cast<uint8_t>(0x80 | (u & 0x3F))});
        } else if (c.from == 1202) {
          b.insert(b.end(), {static_cast<uint8_t>(u), static_cast<uint8_t>(u >> 8)});
        } else {
          b.insert(b.end(), {static_cast<uint8_t>(u >> 8), static_cast<uint8_t>(u)});
        }
      };
      if (accent) unit(0xE9);
      for (char ch : s) unit(static_cast<uint8_t>(ch));
      return b;
    };
    Result mapped = run(c.from, c.to, encode(text, false), 256);
    Result general = run(c.from, c.to, encode(text, true), 256);
    ASSERT_EQ(mapped.rc, 0u) << c.from << " -> " << c.to;
    ASSERT_EQ(general.out.size(), 129u) << c.from << " -> " << c.to;
    EXPECT_EQ(mapped.out, Bytes(general.out.begin() + 1, general.out.end())) << c.from << " -> " << c.to;
    EXPECT_EQ(mapped.status.bytesRead, encode(text, false).size());
    EXPECT_EQ(mapped.status.totalLength, 128u);
    // Too little room takes the general road: whole characters, the total.
    Result cut = run(c.from, c.to, encode("ABCDE", false), 3);
    EXPECT_EQ(cut.rc, kConvTargetTooSmall);
    EXPECT_EQ(cut.out, Bytes(mapped.out.begin() + 'A', mapped.out.begin() + 'D'));
    EXPECT_EQ(cut.status.totalLength, 5u);
  }
}

TEST(Ccsid, OneConverterServesSeveralThreads) {
  Converter* c = openConverter(1208, 937, 1, converterOptionTable[0]);
  ASSERT_NE(c, nullptr);
  const Bytes in = bytesOf("A\xE4\xB8\xAD\xE6\x96\x87" "B");
  const Bytes want = {0xC1, 0x0E, 0x4C, 0x84, 0x4C, 0xC5, 0x0F, 0xC2};
  std::vector<std::thread> threads;
  std::vector<int> wrong(4, 0);
  for (int t = 0; t < 4; ++t) {
    threads.emplace_back([&, t] {
      for (int i = 0; i < 2000; ++i) {
        CONVERSION_STATUS st{};
        uint8_t out[16];
        // Every other call overflows, which takes the slow path.
        uint32_t room = i % 2 ? 16 : 5;
        uint32_t rc = convert(c, in.data(), static_cast<uint32_t>(in.size()), out, room, &st);
        bool ok = room == 16 ? rc == 0 && Bytes(out, out + st.bytesWritten) == want
                             : rc == kConvTargetTooSmall && st.bytesWritten == 5;
        if (!ok) ++wrong[t];
      }
    });
  }
  for (std::thread& t : threads) t.join();
  for (int w : wrong) EXPECT_EQ(w, 0);
  closeConverter(c);
}

}  // namespace

// The conversion dispatch: the steps around the routines and the
// translation library on both sides.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <set>
#include <string>
#include <vector>

#include "convert/convdispatch.h"
#include "convert/convout.h"
#include "convert/convtypes.h"
#include "convfixture.h"
#include "core/descinfo.h"
#include "platform/decfloat.h"

namespace {

using Bytes = std::vector<uint8_t>;

// Drives convertParameterValue and convertFetchedValue from end to end, and runs single pre-steps
// and post-steps taken from their lookup functions. The fixture installs a recording DECFLOAT
// service, so a conversion to or from DECFLOAT reveals the lengths that reached the routine after
// the steps before it. The two descriptors, the buffer and the returned length are shared by the
// rows of a test, so each loop sets the fields its rows depend on, and posted messages are cleared
// before a new list is compared.
class Dispatch : public ConvFixture {
 protected:
  // Writes nothing to the target and reports the whole target length as returned. A fetch into 4
  // bytes therefore looks as if it produced 4, which leaves no room for a terminator.
  struct Recorder : DecfloatService {
    uint64_t sourceLength = 0, targetLength = 0;
    uint32_t answer = 0;
    uint32_t convert(uint32_t, uint32_t, uint64_t sl, uint64_t tl, const void*, void*, uint64_t* returned, int32_t,
                     uint16_t, uint16_t) override {
      sourceLength = sl;
      targetLength = tl;
      *returned = tl;
      return answer;
    }
  } recorder;
  // The service is set process-wide and points into this fixture, so TearDown must unset it before
  // the recorder is destroyed.
  void SetUp() override { setDecfloatService(&recorder); }
  void TearDown() override { setDecfloatService(nullptr); }
  DESCRIPTOR_RECORD app, host;
  uint8_t buffer[64];
  uint64_t returned = 0;
};

// A type without an index is answered with 30039, which is posted twice. Two known types with no
// conversion between them give 30009, posted once.
TEST_F(Dispatch, UnknownTypesAndUnsupportedPairs) {
  struct Case {
    bool param;
    int32_t cType;
    int32_t hostType;
    uint32_t answer;
    Posted posted;
  };
  const Case cases[] = {
      {true, SQL_C_DATE, kHostTypeChar, 30039, {"30039", "30039"}},
      {true, SQL_C_DEFAULT, kHostTypeChar, 30039, {"30039", "30039"}},
      {false, SQL_C_DATE, kHostTypeChar, 30039, {"30039", "30039"}},
      {false, SQL_C_CHAR, 12, 30039, {"30039", "30039"}},
      {true, SQL_C_CHAR, kHostTypeUtf16Vargraphic, 30039, {"30039", "30039"}},  // only ever read
      {true, SQL_C_TYPE_TIME, kHostTypeDate, 30009, {"30009"}},
      {false, SQL_C_SLONG, kHostTypeBlob, 30009, {"30009"}},
  };
  for (const Case& c : cases) {
    clearPosted();
    // The first four bytes are a valid big-endian prefix of 4, so the BLOB row passes its length
    // check and the 30009 comes from the missing conversion.
    uint8_t field[8] = {0, 0, 0, 4, 1, 2, 3, 4};
    // The two entry points mirror each other: a parameter names the C type and application record
    // first, a fetch the host type and host record.
    uint32_t rc = c.param ? convertParameterValue(&context, c.cType, c.hostType, "1", buffer, 1, 8, &app, &host, &returned)
                          : convertFetchedValue(&context, c.hostType, c.cType, field, buffer, 4, 8, &host, &app, &returned);
    EXPECT_EQ(rc, c.answer) << c.cType << " " << c.hostType;
    EXPECT_EQ(posted(), c.posted) << c.cType << " " << c.hostType;
  }
  // The list was cleared before each row, so the first five characters are the SQLSTATE of the
  // last row, the unsupported BLOB fetch.
  EXPECT_EQ(states().substr(0, 5), "07006");
}

// With SQL_NTS the length stops before the NUL. With a counted length a final NUL stays in the
// count and sets trailingNul, unless debug bit 0x80 takes it off: "12" plus NUL counted as 3 hands
// on 3 with the flag, or 2 without it.
TEST_F(Dispatch, ParameterPreStepMeasuresTextAndItsTrailingNul) {
  struct Case {
    int32_t cType;
    Bytes value;
    int64_t length;
    uint32_t debug;
    // Counted in bytes for wide text too, so two UTF-16 characters hand on 4.
    uint64_t handedOn;
    uint8_t flag;
  };
  auto wide = [](std::u16string s, bool nul) {
    Bytes b(reinterpret_cast<const uint8_t*>(s.data()), reinterpret_cast<const uint8_t*>(s.data()) + 2 * s.size());
    if (nul) b.insert(b.end(), {0, 0});
    return b;
  };
  const Case cases[] = {
      {SQL_C_CHAR, {'1', '2', 0, 'x'}, SQL_NTS, 0, 2, 0},
      {SQL_C_CHAR, {'1', '2', 0}, 3, 0, 3, 1},
      {SQL_C_CHAR, {'1', '2', 0}, 3, 0x80, 2, 0},
      {SQL_C_CHAR, {'1', '2'}, 2, 0, 2, 0},
      {SQL_C_CHAR, {'1'}, -7, 0, 0, 0},  // a negative length describes no data
      {SQL_C_WCHAR, wide(u"12", true), SQL_NTS, 0, 4, 0},
      {SQL_C_WCHAR, wide(u"12", true), 6, 0, 6, 1},
      {SQL_C_WCHAR, wide(u"12", true), 6, 0x80, 4, 0},
      {SQL_C_WCHAR, {0}, 1, 0, 1, 0},
  };
  // Only a DECFLOAT target leads to the recorder, which is where the handed-on length is read.
  host.hostType = kHostTypeDecfloat;
  for (const Case& c : cases) {
    options().debug = c.debug;
    app.trailingNul = 1;  // cleared before every conversion
    // The length parameter is unsigned, so SQL_NTS and -7 arrive as huge values; the pre-step has
    // to treat them as negative to reach 2 and 0.
    ASSERT_EQ(convertParameterValue(&context, c.cType, kHostTypeDecfloat, c.value.data(), buffer,
                                    static_cast<uint64_t>(c.length), 8, &app, &host, &returned),
              0u);
    EXPECT_EQ(recorder.sourceLength, c.handedOn);
    EXPECT_EQ(app.trailingNul, c.flag);
  }
}

// A pre-step moves the source past its prefix and past what earlier calls delivered, then sets the
// length to what is left. A VARCHAR prefix beyond the field is cut to it (10 becomes 8), while a
// BLOB or DBCLOB prefix beyond it is an error.
TEST_F(Dispatch, FetchPreStepsReadLengthPrefixesWithinTheField) {
  struct Case {
    uint16_t hostType;
    Bytes field;
    // Excludes the prefix: the first row has a field of 10 bytes and passes 8.
    uint64_t sourceLength;
    // Goes into host.bytesReturned. With 1 consumed of "abc", "bc" is left.
    uint32_t consumed;
    uint32_t answer;
    // Graphic prefixes count two-byte units, so 2 gives four bytes for VARGRAPHIC; the UTF-16
    // VARGRAPHIC prefix counts bytes, so the same 2 gives one character.
    std::string delivered;  // what the pending CHAR routine would have seen
  };
  // The CHAR C type reaches a pending routine; a DECFLOAT-less fetch
  // cannot show the source, so the steps are run one by one.
  const Case cases[] = {
      {kHostTypeVarchar, {0, 10, 'a', 'b', 'c', 'd', 'e', 'f', 'g', 'h'}, 8, 0, 0, "abcdefgh"},
      {kHostTypeVarchar, {0, 3, 'a', 'b', 'c', 'd'}, 4, 1, 0, "bc"},
      {kHostTypeVarchar, {0, 3, 'a', 'b', 'c'}, 3, 7, 0, ""},  // consumed past the value
      {kHostTypeVargraphic, {0, 2, 0, 'a', 0, 'b', 0, 'c'}, 6, 0, 0, std::string("\0a\0b", 4)},
      {kHostTypeBlob, {0, 0, 0, 3, 'x', 'y', 'z', 'q'}, 4, 1, 0, "yz"},
      {kHostTypeBlob, {0, 0, 0, 9, 'x', 'y', 'z'}, 3, 0, kMsgHostDataError, ""},  // the prefix claims too much
      {kHostTypeDbclob, {0, 0, 0, 1, 0, 'x', 0, 'y'}, 4, 0, 0, std::string("\0x", 2)},
      {kHostTypeDbclob, {0, 0, 0, 3, 0, 'x', 0, 'y'}, 4, 0, kMsgHostDataError, ""},
      {kHostTypeBinary, {1, 2, 3, 4}, 4, 3, 0, "\x04"},
      {kHostTypeUtf16Vargraphic, {0, 2, 0, 'a', 0, 'b'}, 4, 0, 0, std::string("\0a", 2)},
  };
  for (const Case& c : cases) {
    clearPosted();
    host.bytesReturned = c.consumed;
    host.hostType = c.hostType;
    const void* source = c.field.data();
    uint64_t length = c.sourceLength;
    uint32_t rc = fetchPreStep(hostTypeIndex(c.hostType, &host))(&context, &source, &length, &host);
    EXPECT_EQ(rc, c.answer) << c.hostType;
    if (rc == 0) {
      // Built with an explicit length because the graphic rows contain zero bytes.
      EXPECT_EQ(std::string(static_cast<const char*>(source), length), c.delivered) << c.hostType;
      EXPECT_LE(static_cast<const uint8_t*>(source) + length, c.field.data() + c.field.size());
    } else {
      EXPECT_EQ(posted(), Posted{std::to_string(c.answer)});
    }
  }
  // The entry point stops at such a field and converts nothing.
  clearPosted();
  // The prefix claims 200 bytes where the call passes a source length of 4.
  uint8_t lying[8] = {0, 0, 0, 200, 'a'};
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeBlob, SQL_C_CHAR, lying, buffer, 4, 8, &host, &app, &returned),
            kMsgHostDataError);
  EXPECT_EQ(posted(), Posted{std::to_string(kMsgHostDataError)});
}

// Trimming can be requested by host flag 0x100, debug bit 0x2000 or the connection setting, each
// enough by itself. The blank follows the CCSID: 0x40 for 37, 0x20 for 1208 and the pair 00 20 for
// 1200. Trimming comes before skipping: C1 C2 40 shrinks to 2, and 1 already delivered leaves 1.
TEST_F(Dispatch, FetchPreStepOfCharCutsBlanksOfTheHostFamily) {
  struct Case {
    uint16_t ccsid;
    Bytes field;
    uint32_t flags;
    uint32_t debug;
    uint8_t connectionTrim;
    uint32_t consumed;
    uint64_t left;
  };
  const Case cases[] = {
      {37, {0xC1, 0x40, 0x40}, 0x100, 0, 0, 0, 1},
      {37, {0xC1, 0x40, 0x40}, 0, 0x2000, 0, 0, 1},
      {37, {0xC1, 0x40, 0x40}, 0, 0, 1, 0, 1},
      {37, {0xC1, 0x40, 0x40}, 0, 0, 0, 0, 3},  // no trim asked for
      {1208, {'a', ' ', ' '}, 0x100, 0, 0, 0, 1},
      {1200, {0x00, 'a', 0x00, 0x20}, 0x100, 0, 0, 0, 2},
      {37, {0xC1, 0xC2, 0x40}, 0x100, 0, 0, 1, 1},  // trim, then skip what was delivered
      {37, {0xC1, 0x40}, 0x100, 0, 0, 9999, 0},
  };
  for (const Case& c : cases) {
    host.ccsid = c.ccsid;
    host.flags = c.flags;
    host.bytesReturned = c.consumed;
    options().debug = c.debug;
    context.trimTrailingBlanks = c.connectionTrim;
    const void* source = c.field.data();
    uint64_t length = c.field.size();
    fetchPreStep(kHostChar)(&context, &source, &length, &host);
    EXPECT_EQ(length, c.left) << c.ccsid;
  }
}

TEST_F(Dispatch, FetchMarksFixedFieldsDeliveredAndPostStepsSetSizes) {
  // Starts at 0 so that the 9999 below can only come from this conversion. That mark exceeds the
  // length of a fixed field, so it reads as fully delivered.
  host.bytesReturned = 0;
  uint8_t packed[3] = {0x12, 0x34, 0x5F};
  convertFetchedValue(&context, kHostTypeDecimal, SQL_C_SLONG, packed, buffer, 3, 4, &host, &app, &returned);
  EXPECT_EQ(host.bytesReturned, 9999u);
  EXPECT_EQ(returned, 4u);
  struct Case {
    int32_t cType;
    uint64_t size;
  };
  const Case cases[] = {{SQL_C_BIT, 1},       {SQL_C_NUMERIC, 19},      {SQL_C_USHORT, 2}, {SQL_C_FLOAT, 4},
                        {SQL_C_UBIGINT, 8},   {SQL_C_TYPE_DATE, 6},     {SQL_C_TYPE_TIME, 6},
                        {SQL_C_TYPE_TIMESTAMP, 16}};
  for (const Case& c : cases) {
    // A value that no row expects, so a post-step that leaves the length alone fails.
    uint64_t r = 77;
    fetchPostStep(cTypeIndex(c.cType))(&context, buffer, 64, &app, &r);
    EXPECT_EQ(r, c.size) << c.cType;
  }
  // Character data keeps its full length of 100 despite a room of 10, which lets the caller see
  // the truncation.
  uint64_t r = 100;
  fetchPostStep(kCChar)(&context, buffer, 10, &app, &r);
  EXPECT_EQ(r, 100u);
  // With this debug bit the reported length is held to the room.
  options().debug = 0x10000;
  fetchPostStep(kCWChar)(&context, buffer, 10, &app, &r);
  EXPECT_EQ(r, 10u);
}

// The prefix is limited to the target length while the returned length is not: 50 bytes into 10
// writes a prefix of 10 and still returns 50. Graphic prefixes count characters, so 6 bytes give
// 3. The large object rows add their 4 prefix bytes to the returned length, 7 becoming 11; the
// VARCHAR rows add none.
TEST_F(Dispatch, ParameterPostStepsWriteLengthPrefixes) {
  struct Case {
    uint16_t hostType;
    // Seven digits take 4 bytes packed, sign included, and 7 bytes zoned.
    int16_t precision;
    uint64_t routineLength;
    uint64_t targetLength;
    Bytes prefix;
    uint64_t returnedAfter;
  };
  const Case cases[] = {
      {kHostTypeVarchar, 0, 5, 10, {0, 5}, 5},
      {kHostTypeVarchar, 0, 50, 10, {0, 10}, 50},
      {kHostTypeVargraphic, 0, 6, 10, {0, 3}, 6},
      {kHostTypeClob, 0, 7, 10, {0, 0, 0, 7}, 11},
      {kHostTypeDbclob, 0, 8, 10, {0, 0, 0, 4}, 12},
      {kHostTypeDecimal, 7, 0, 4, {}, 4},
      {kHostTypeNumeric, 7, 0, 7, {}, 7},
      {kHostTypeFloat, 0, 0, 8, {}, 8},
      {kHostTypeBigint, 0, 0, 8, {}, 8},
  };
  for (const Case& c : cases) {
    host.hostType = c.hostType;
    host.precision = c.precision;
    uint8_t field[16];
    // A filler that differs from the expected prefixes, so a prefix byte left unwritten shows up.
    std::memset(field, 0xEE, sizeof field);
    uint64_t r = c.routineLength;
    paramPostStep(hostTypeIndex(c.hostType, &host))(&context, field, c.targetLength, &host, &r);
    EXPECT_EQ(Bytes(field, field + c.prefix.size()), c.prefix) << c.hostType;
    EXPECT_EQ(r, c.returnedAfter) << c.hostType;
  }
  // The post-step runs whatever the routine answered.
  clearPosted();
  uint8_t field[16];
  // The unsupported conversion leaves this value alone, so it is what the post-step writes as the
  // prefix.
  returned = 3;
  EXPECT_EQ(convertParameterValue(&context, SQL_C_SLONG, kHostTypeBlob, buffer, field, 4, 10, &app, &host, &returned),
            30009u);
  EXPECT_EQ(Bytes(field, field + 4), (Bytes{0, 0, 0, 3}));
}

// A translation library: lower-cases what it is given, refuses text that
// starts with "!".
int gTranslateCalls = 0;
// Keeps the length as it was passed in, before SQL_NTS is resolved, so a test can tell a marker
// from a count.
SDWORD gInLength = 0;
BOOL fakeTranslate(UDWORD option, SWORD, PTR in, SDWORD inLength, PTR out, SDWORD outMax, SDWORD* outLength,
                   UCHAR* message, SWORD, SWORD* messageLength) {
  ++gTranslateCalls;
  gInLength = inLength;
  const char* src = static_cast<const char*>(in);
  if (inLength == SQL_NTS) inLength = static_cast<SDWORD>(std::strlen(src));
  if (inLength > 0 && src[0] == '!') {
    // A refusal returns 0 with a message. Option 2 also claims 10 bytes more than the output
    // holds, to exercise the caller's check.
    std::strcpy(reinterpret_cast<char*>(message), "refused");
    *messageLength = 7;
    *outLength = option == 2 ? outMax + 10 : 1;
    return 0;
  }
  char* dst = static_cast<char*>(out);
  for (SDWORD k = 0; k < inLength && k < outMax; ++k) dst[k] = static_cast<char>(std::tolower(src[k]));
  *outLength = inLength;
  return 1;
}

// A refused parameter fails the conversion, whereas a refused fetch posts 30200 and still answers
// 0.
TEST_F(Dispatch, TranslationLibraryOnBothSides) {
  context.translation = TranslationLibrary::fromFunctions(&fakeTranslate, &fakeTranslate);
  host.hostType = kHostTypeDecfloat;
  host.hostLength = 8;
  app.type = SQL_C_CHAR;
  // The parameter is translated before its pre-step; the routine sees the
  // translated bytes.
  context.translateOption = 1;
  EXPECT_EQ(convertParameterValue(&context, SQL_C_CHAR, kHostTypeDecfloat, "ABC", buffer, SQL_NTS, 8, &app, &host,
                                  &returned),
            0u);
  // Translation precedes the measuring pre-step, so the library receives SQL_NTS itself.
  EXPECT_EQ(gInLength, SQL_NTS);
  EXPECT_EQ(recorder.sourceLength, 3u);
  clearPosted();
  context.position.column = 2;
  EXPECT_EQ(convertParameterValue(&context, SQL_C_CHAR, kHostTypeDecfloat, "!x", buffer, 2, 8, &app, &host, &returned),
            30200u);
  EXPECT_EQ(posted(), Posted{"30200"});
  clearPosted();
  context.translateOption = 2;  // the library claims more than the buffer
  EXPECT_EQ(convertParameterValue(&context, SQL_C_CHAR, kHostTypeDecfloat, "!x", buffer, 2, 8, &app, &host, &returned),
            30016u);
  EXPECT_EQ(posted(), (Posted{"30200", "30016"}));

  // Fetched data is translated in place, given only the bytes in the buffer.
  clearPosted();
  context.translateOption = 1;
  int before = gTranslateCalls;
  // The recorder never writes to the target, so this text plays the routine's output.
  std::memcpy(buffer, "XYZ", 4);
  uint8_t field[8] = {};
  options().mapDecimalFloatDescribe = 2;
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeDecfloat, SQL_C_CHAR, field, buffer, 8, 4, &host, &app, &returned),
            0u);  // the recorder answers a returned length of 4: cut, so 3 bytes are handed on
  EXPECT_EQ(gTranslateCalls, before + 1);
  EXPECT_EQ(gInLength, 3);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer), 3), "xyz");
  EXPECT_EQ(returned, 4u);
  struct NoTotal : DecfloatService {
    uint32_t convert(uint32_t, uint32_t, uint64_t, uint64_t, const void*, void*, uint64_t* r, int32_t, uint16_t,
                     uint16_t) override {
      *r = static_cast<uint64_t>(static_cast<int64_t>(SQL_NO_TOTAL));
      return 0;
    }
  } noTotal;
  setDecfloatService(&noTotal);
  before = gTranslateCalls;
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeDecfloat, SQL_C_CHAR, field, buffer, 8, 4, &host, &app, &returned),
            0u);
  EXPECT_EQ(gTranslateCalls, before);  // nothing to hand on without a length
  // A character that did not fit whole leaves the cut text shorter than
  // the room it had: the library sees only the text before its terminator.
  const uint8_t graphic[8] = {0x00, 0x03, 0x00, 'A', 0xD8, 0x3D, 0xDE, 0x00};
  // The value is "A" and one surrogate pair, 1 + 4 = 5 bytes in UTF-8. Three bytes remain beside
  // the terminator, so only "A" fits, yet 5 is returned.
  DESCRIPTOR_RECORD wideHost;
  wideHost.hostType = kHostTypeVargraphic;
  wideHost.ccsid = 1200;
  app.ccsid = 1208;
  std::memset(buffer, 'Q', 4);
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeVargraphic, SQL_C_CHAR, graphic, buffer, 6, 4, &wideHost, &app,
                                &returned),
            0u);
  EXPECT_EQ(gInLength, 1);
  EXPECT_EQ(std::string(reinterpret_cast<char*>(buffer)), "a");
  EXPECT_EQ(returned, 5u);
  // The next fetch goes through DECFLOAT again and needs a reported length, or the library would
  // not be called.
  setDecfloatService(&recorder);
  std::memcpy(buffer, "!ab", 4);
  clearPosted();
  EXPECT_EQ(convertFetchedValue(&context, kHostTypeDecfloat, SQL_C_CHAR, field, buffer, 8, 4, &host, &app, &returned),
            0u);
  EXPECT_EQ(posted(), Posted{"30200"});
}

}  // namespace

// Character data by CCSID: a scripted converter reaches every branch
// (retry, rest, substitution, truncation, missing counts); the real
// converters run the same paths when zelcore has them.
#include <gtest/gtest.h>

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <deque>
#include <string>
#include <vector>

#include "convert/ccsidconv.h"
#include "convfixture.h"
#include "core/descinfo.h"
#include "platform/ccsid.h"
#include "platform/zelcore_convaux.h"

namespace {

using Bytes = std::vector<uint8_t>;

// One scripted answer of convert().
struct Step {
  uint32_t result = 0;
  uint32_t read = 0;
  uint32_t written = 0;  // bytes written (as 'w' characters, or `bytes` when given)
  // Cleared to play a converter that gives no count, which the caller must tell apart from a count
  // of 0.
  bool readSet = true;
  bool writtenSet = true;
  uint32_t total = 0;
  bool totalValid = false;
  std::vector<std::string> messages;
  // When filled, the size of this vector replaces written.
  Bytes bytes;
};

// Records the arguments of one convert() call. Offsets are relative to the fixture's source and
// target buffers, so a test can see where a second or third call resumed.
struct Call {
  uint32_t sourceOffset;
  uint32_t sourceLength;
  uint32_t targetOffset;
  uint32_t targetLength;
  uint32_t shiftState;
  uint8_t requestTotal;
  uint8_t requestSecond;
};

// Stands in for the converter service and converts nothing. Each convert() call is recorded and
// answered with the next Step in the queue, which lets a test force results that real converters
// give only for particular text.
class ScriptedConverters : public ConverterService {
 public:
  std::deque<Step> steps;
  std::vector<Call> calls;
  const uint8_t* sourceBase = nullptr;
  uint8_t* targetBase = nullptr;
  int opened = 0, closed = 0;
  uint16_t lastSource = 0, lastTarget = 0;
  int lastFlag = -1;
  uint32_t lastOption = 99;
  // Answer of retryLength(): how many source bytes the conversion code should try again after its
  // first attempt did not fit.
  uint32_t retry = 0;
  bool refuse = false;

  zelcore::Converter* open(uint16_t s, uint16_t t, int flag, uint32_t option) override {
    if (refuse) return nullptr;
    lastSource = s;
    lastTarget = t;
    lastFlag = flag;
    lastOption = option;
    ++opened;
    // The handle only has to be non-null and different for each open: the first is 0x1001. It
    // points at nothing and must go back to this class alone.
    return reinterpret_cast<zelcore::Converter*>(static_cast<uintptr_t>(0x1000 + opened));
  }
  void close(zelcore::Converter*) override { ++closed; }
  uint32_t retryLength(const void*, uint32_t, uint16_t) override { return retry; }
  uint32_t convert(zelcore::Converter*, const void* source, uint32_t sourceLength, void* target,
                   uint32_t targetLength, zelcore::CONVERSION_STATUS* status) override {
    // Recorded before the status is filled in, so shiftState and the two request flags show what
    // the caller passed in.
    calls.push_back({static_cast<uint32_t>(static_cast<const uint8_t*>(source) - sourceBase), sourceLength,
                     static_cast<uint32_t>(static_cast<uint8_t*>(target) - targetBase), targetLength,
                     status->shiftState, status->requestTotalLength, status->requestSecond});
    // When the script runs out, the default Step answers with success and counts of 0. An
    // unexpected extra call therefore does not fail by itself; tests that care check calls.size().
    Step s = steps.empty() ? Step{} : steps.front();
    if (!steps.empty()) steps.pop_front();
    uint8_t* out = static_cast<uint8_t*>(target);
    if (!s.bytes.empty()) {
      std::memcpy(out, s.bytes.data(), s.bytes.size());
      s.written = static_cast<uint32_t>(s.bytes.size());
    } else {
      // Writing stops at the target length, but the scripted count is reported uncut below. A step
      // can thus claim 500 bytes for a 20-byte target without overrunning it.
      for (uint32_t k = 0; k < s.written && k < targetLength; ++k) out[k] = 'w';
    }
    status->bytesRead = s.read;
    status->bytesWritten = s.written;
    status->bytesReadSet = s.readSet;
    status->bytesWrittenSet = s.writtenSet;
    status->totalLength = s.total;
    status->totalLengthValid = s.totalValid;
    // Messages go to the collector the caller put into the status, the same way a converter
    // reports a substituted character.
    for (const std::string& m : s.messages) zelcore::addConversionMessage(status->collector, m.c_str());
    return s.result;
  }
};

class CcsidConversion : public ConvFixture {
 protected:
  ScriptedConverters scripted;
  // Records live in the test so that they close their converters through
  // the scripted service.
  DESCRIPTOR_RECORD* app = new DESCRIPTOR_RECORD;
  DESCRIPTOR_RECORD* host = new DESCRIPTOR_RECORD;
  uint8_t source[64] = {};
  uint8_t target[64];

  void SetUp() override {
    setConverterService(&scripted);
    scripted.sourceBase = source;
    scripted.targetBase = target;
    // The pattern shows which bytes were left alone, above all the one just behind the stated
    // target length.
    std::memset(target, 0xEE, sizeof target);
    app->ccsid = 1208;
    app->type = SQL_C_CHAR;
    host->ccsid = 37;
    host->hostType = 452;
    context.position.column = 3;
  }
  void TearDown() override {
    // The records go first, while the scripted service is still installed, because the converters
    // they hold are its made-up handles.
    delete app;
    delete host;
    setConverterService(nullptr);
  }
  uint32_t param(uint64_t sourceLength, uint64_t targetLength, uint64_t* written, int32_t option = 0,
                 int32_t flag = 1) {
    // Parameters travel from the application record to the host record; fetch() below passes the
    // same two records the other way round.
    return convertCcsidForParam(&context, source, target, sourceLength, targetLength, app, host, written, option, flag);
  }
  uint32_t fetch(uint64_t sourceLength, uint64_t targetLength, uint64_t* returned, int32_t option = 0,
                 int32_t flag = 1) {
    return convertCcsidForFetch(&context, source, target, sourceLength, targetLength, host, app, returned, option, flag);
  }
  size_t collected() { return zelcore::conversionMessageCount(collector.get()); }
};

// A successful step that consumed read bytes and produced written bytes; total stays unknown
// unless a test sets it.
Step ok(uint32_t read, uint32_t written) {
  Step s;
  s.read = read;
  s.written = written;
  return s;
}
Step result(uint32_t r, uint32_t read, uint32_t written, std::vector<std::string> messages = {}) {
  Step s = ok(read, written);
  s.result = r;
  s.messages = std::move(messages);
  return s;
}

// A result of 111 starts a second attempt with the length from retryLength(), and what that leaves
// over is converted by a third call. In "retry and rest fit" the retry turns 6 bytes into 8 and
// the rest turns 4 into 3, so 11 are written.
TEST_F(CcsidConversion, ParameterRetryAndItsRest) {
  struct Case {
    const char* name;
    std::vector<Step> steps;
    uint8_t trailingNul;
    uint16_t allowUnsupported, dbcsNoTrunc;
    uint32_t answer;
    Posted posted;
    uint64_t written;
  };
  const Case cases[] = {
      {"converts", {ok(10, 7)}, 0, 0, 0, 0, {}, 7},
      {"retry and rest fit", {result(111, 6, 8), ok(6, 8), ok(4, 3)}, 0, 0, 0, 0, {}, 11},
      {"only the rest overflows", {result(111, 6, 10), ok(6, 8), result(111, 2, 2, {"x"})}, 0, 0, 0, 0, {"30016w"},
       10},
      {"retry fails", {result(111, 6, 10), result(111, 6, 10, {"a", "b"})}, 0, 0, 0, 30126,
       {"30207", "30207", "30126"}, 10},
      {"retry fails, input ends in NUL", {result(111, 6, 10), result(111, 6, 10, {"a"})}, 1, 0, 0, 30127,
       {"30207", "30127"}, 10},
      {"retry fails under DBCSNoTruncErr", {result(111, 6, 10), result(111, 6, 10, {"a"})}, 0, 0, 1, 0, {}, 10},
      {"NUL passed through", {result(0, 10, 10, {"n"})}, 1, 0, 0, 30127, {"30207", "30127"}, 10},
      {"NUL under AllowUnsupportedChar", {ok(10, 10)}, 1, 1, 0, 0, {}, 10},
      {"substituted", {result(6107, 10, 10, {"sub 1", "sub 2"})}, 0, 0, 0, 30019, {"30200", "30200", "30019"}, 10},
      {"substituted, allowed", {result(6107, 10, 10, {"sub"})}, 0, 1, 0, 0, {}, 10},
      {"6108 is never allowed", {result(6108, 10, 10, {"sub"})}, 0, 1, 0, 30019, {"30200", "30019"}, 10},
      {"other failure", {result(8405, 0, 0)}, 0, 0, 0, 30019, {"30019"}, 0},
  };
  for (const Case& c : cases) {
    clearPosted();
    // Messages left by one case would otherwise be posted as 30207 or 30200 by the next.
    zelcore::clearConversionMessages(collector.get());
    scripted.steps.assign(c.steps.begin(), c.steps.end());
    scripted.calls.clear();
    scripted.retry = 6;
    app->trailingNul = c.trailingNul;
    // Both options are set for every case, so none inherits the setting of the case before it.
    options().allowUnsupportedChar = c.allowUnsupported;
    options().dbcsNoTruncErr = c.dbcsNoTrunc;
    uint64_t written = 0;
    EXPECT_EQ(param(10, 20, &written), c.answer) << c.name;
    EXPECT_EQ(posted(), c.posted) << c.name;
    EXPECT_EQ(written, c.written) << c.name;
    // A leftover step means the code stopped early, for instance by not converting the rest after
    // a retry.
    EXPECT_TRUE(scripted.steps.empty()) << c.name << ": a scripted call was not made";
  }
  // The retry converted the first 6 bytes into the whole target; the rest
  // went from byte 6 into the target after the 8 bytes written.
  clearPosted();
  scripted.steps = {result(111, 6, 8), ok(6, 8), ok(4, 3)};
  scripted.calls.clear();
  uint64_t written;
  param(10, 20, &written);
  // An assertion, because the lines below index the calls.
  ASSERT_EQ(scripted.calls.size(), 3u);
  EXPECT_EQ(scripted.calls[1].sourceLength, 6u);
  EXPECT_EQ(scripted.calls[1].targetLength, 20u);
  EXPECT_EQ(scripted.calls[2].sourceOffset, 6u);
  EXPECT_EQ(scripted.calls[2].sourceLength, 4u);
  EXPECT_EQ(scripted.calls[2].targetOffset, 8u);
  // The 20 bytes of the target less the 8 that the retry had written.
  EXPECT_EQ(scripted.calls[2].targetLength, 12u);
  // The collector has to be empty once the parameter is done, so that its messages cannot turn up
  // on a later value.
  EXPECT_EQ(collected(), 0u);
}

// 0x0E and 0x0F are the EBCDIC shift-out and shift-in. When the retry ends in a shift-in and the
// text goes on in the same double-byte run, the rest overwrites that byte and starts in the
// shifted state.
TEST_F(CcsidConversion, ParameterRestContinuesInsideAShiftedRun) {
  Step retried = ok(6, 0);
  retried.bytes = {0x0E, 0x41, 0x42, 0x0F};
  scripted.steps = {result(111, 6, 4), retried, ok(4, 3)};
  scripted.retry = 6;
  uint64_t written;
  EXPECT_EQ(param(10, 20, &written, 4, 1), 0u);
  ASSERT_EQ(scripted.calls.size(), 3u);
  EXPECT_EQ(scripted.calls[2].targetOffset, 3u);  // over the shift-in
  EXPECT_EQ(scripted.calls[2].shiftState, 1u);
  // Three bytes are kept from the retry, without its shift-in, and the rest adds 3.
  EXPECT_EQ(written, 6u);
  // Only option 4 with the open flag continues the run.
  scripted.steps = {result(111, 6, 4), retried, ok(4, 3)};
  scripted.calls.clear();
  // With option 3 the run is left closed: the rest starts after the shift-in, at offset 4, in the
  // unshifted state.
  param(10, 20, &written, 3, 1);
  EXPECT_EQ(scripted.calls[2].targetOffset, 4u);
  EXPECT_EQ(scripted.calls[2].shiftState, 0u);
}

TEST_F(CcsidConversion, ParameterCountsThatAreMissingOrLie) {
  // With neither count reported there is nothing to measure by, and the conversion still succeeds.
  Step unset = ok(0, 0);
  unset.readSet = false;
  unset.writtenSet = false;
  scripted.steps = {unset};
  uint64_t written = 0;
  EXPECT_EQ(param(10, 20, &written), 0u);
  EXPECT_EQ(written, 20u);  // the whole target is taken as written
  // Both counts exceed what was offered, 10 source and 20 target bytes.
  scripted.steps = {ok(99, 500)};
  EXPECT_EQ(param(10, 20, &written), 0u);
  EXPECT_EQ(written, 20u);  // never more than the target
  // A retry without counts does not convert a rest.
  Step retryUnset = ok(0, 0);
  // Without the number of bytes read, the place where the rest would begin is unknown, so no third
  // call may follow.
  retryUnset.readSet = false;
  scripted.steps = {result(111, 6, 8), retryUnset};
  scripted.calls.clear();
  scripted.retry = 400;  // longer than the source: cut to it
  EXPECT_EQ(param(10, 20, &written), 0u);
  EXPECT_EQ(scripted.calls.size(), 2u);
  EXPECT_EQ(scripted.calls[1].sourceLength, 10u);
}

// The host record keeps its converter between calls. An identical second call reuses it, and a
// change of target CCSID or option closes it before or after opening another, so at most one stays
// open once the call is over.
TEST_F(CcsidConversion, ParameterConvertersAreChosenCachedAndClosed) {
  uint64_t written;
  scripted.steps = {ok(1, 1), ok(1, 1), ok(1, 1)};
  param(1, 20, &written, 4, 1);
  param(1, 20, &written, 4, 1);
  EXPECT_EQ(scripted.opened, 1);
  EXPECT_EQ(scripted.lastSource, 1208);
  EXPECT_EQ(scripted.lastTarget, 37);
  EXPECT_EQ(scripted.lastOption, 4u);
  EXPECT_EQ(scripted.lastFlag, 1);
  host->xmlFlags[1] = 1;  // XML goes to the host as UTF-8
  param(1, 20, &written, 0, 7);
  EXPECT_EQ(scripted.lastTarget, 1208);
  EXPECT_EQ(scripted.lastFlag, 0);  // only 1 counts as the open flag
  EXPECT_EQ(scripted.opened, 2);
  EXPECT_EQ(scripted.closed, 1);
  // Releasing the buffers also closes the converter the record still held, which brings closed
  // level with opened.
  releaseRecordBuffers(host);
  EXPECT_EQ(scripted.closed, 2);
  // Refusing works here because the release left no cached converter, so the next call has to open
  // one.
  scripted.refuse = true;
  clearPosted();
  EXPECT_EQ(param(1, 20, &written), 30019u);
  EXPECT_EQ(posted(), Posted{"30019"});
}

// A fetch keeps room for a terminator, two bytes for SQL_C_WCHAR and one for SQL_C_CHAR, and
// converts into what remains. In "cut", 10 bytes leave 8 usable, the terminator lands at offset 8,
// the total of 30 is returned and only the 4 source bytes read count as consumed.
TEST_F(CcsidConversion, FetchPiecesTerminatorsAndCounts) {
  struct Case {
    const char* name;
    int16_t cType;
    uint64_t targetLength;
    Step step;
    uint32_t debug;
    uint16_t allowUnsupported;
    uint32_t answer;
    Posted posted;
    int64_t returned;
    uint32_t consumed;  // bytes returned after the call
    uint32_t terminatorAt;
  };
  // Works on a copy and marks the total as known; without that mark the returned length is
  // SQL_NO_TOTAL, except in the case run with debug 0x80000.
  auto total = [](Step s, uint32_t t) {
    s.total = t;
    s.totalValid = true;
    return s;
  };
  const Case cases[] = {
      {"whole value", SQL_C_CHAR, 20, total(ok(5, 5), 5), 0, 0, 0, {}, 5, 5, 5},
      {"no total", SQL_C_CHAR, 20, ok(5, 5), 0, 0, 0, {}, SQL_NO_TOTAL, 5, 5},
      {"no total under Debug", SQL_C_CHAR, 20, ok(5, 5), 0x80000, 0, 0, {}, 40, 5, 5},
      {"cut", SQL_C_WCHAR, 10, total(result(111, 4, 8, {"m"}), 30), 0, 0, 0, {"30200", "30016w"}, 30, 4, 8},
      {"substituted", SQL_C_CHAR, 20, result(6107, 5, 5, {"m"}), 0, 0, 0, {"30200", "30019w"}, SQL_NO_TOTAL, 5, 5},
      {"substituted, allowed", SQL_C_CHAR, 20, result(6107, 5, 5), 0, 1, 0, {}, SQL_NO_TOTAL, 5, 5},
      {"6108", SQL_C_CHAR, 20, result(6108, 5, 5), 0, 0, 30019, {"30019"}, SQL_NO_TOTAL, 5, 5},
      {"6108 under Debug", SQL_C_CHAR, 20, result(6108, 5, 5), 0x40000, 0, 0, {"30019w"}, SQL_NO_TOTAL, 5, 5},
      {"failure still counts", SQL_C_CHAR, 20, result(8405, 2, 1), 0, 0, 30019, {"30019"}, SQL_NO_TOTAL, 2, 1},
      {"1-byte wide buffer", SQL_C_WCHAR, 1, total(result(111, 0, 0), 8), 0, 0, 0, {"30016w"}, 8, 0, 0},
  };
  for (const Case& c : cases) {
    clearPosted();
    std::memset(target, 0xEE, sizeof target);
    scripted.steps = {c.step};
    scripted.calls.clear();
    app->type = c.cType;
    // The field accumulates over the pieces of one value, so each case has to start from 0.
    host->bytesReturned = 0;
    options().debug = c.debug;
    options().allowUnsupportedChar = c.allowUnsupported;
    uint64_t returned = 0;
    EXPECT_EQ(fetch(10, c.targetLength, &returned), c.answer) << c.name;
    EXPECT_EQ(posted(), c.posted) << c.name;
    // SQL_NO_TOTAL is negative, hence the signed comparison.
    EXPECT_EQ(static_cast<int64_t>(returned), c.returned) << c.name;
    EXPECT_EQ(host->bytesReturned, c.consumed) << c.name;
    uint64_t fullWidth = c.cType == SQL_C_WCHAR ? 2 : 1;
    // A buffer smaller than the terminator gets as many zero bytes as it holds: one for the 1-byte
    // wide buffer, whose usable length below is 0.
    uint64_t width = fullWidth > c.targetLength ? c.targetLength : fullWidth;
    for (uint64_t k = 0; k < width; ++k) EXPECT_EQ(target[c.terminatorAt + k], 0) << c.name;
    EXPECT_EQ(target[c.targetLength], 0xEE) << c.name << ": wrote past the buffer";
    ASSERT_EQ(scripted.calls.size(), 1u);
    uint64_t usable = c.targetLength < fullWidth ? 0 : c.targetLength - fullWidth;
    EXPECT_EQ(scripted.calls[0].targetLength, usable) << c.name;
    EXPECT_EQ(scripted.calls[0].requestTotal, (c.debug & 0x80000) ? 1 : 0) << c.name;
  }
}

// With no room at all the converter is asked for the total only. The caller learns the length and
// gets the truncation warning 01004, while bytesReturned stays at 3 so that the next fetch still
// starts from the same place.
TEST_F(CcsidConversion, FetchIntoNoBufferOnlyMeasures) {
  Step measured = ok(10, 0);
  measured.total = 25;
  measured.totalValid = true;
  scripted.steps = {measured};
  host->bytesReturned = 3;
  uint64_t returned = 0;
  EXPECT_EQ(fetch(10, 0, &returned), 0u);
  EXPECT_EQ(returned, 25u);
  EXPECT_EQ(host->bytesReturned, 3u);
  EXPECT_EQ(posted(), Posted{"30016w"});
  EXPECT_EQ(states(), "01004 ");
  EXPECT_EQ(target[0], 0xEE);
  ASSERT_EQ(scripted.calls.size(), 1u);
  EXPECT_EQ(scripted.calls[0].requestTotal, 1);
  EXPECT_EQ(scripted.calls[0].requestSecond, 0);

  // What the converter said of the text it only measured is not said on
  // a later value (here one that is cut, and so reports its own messages).
  Step substituted = measured;
  // The measuring call now reports a substitution with its message, yet only the truncation
  // warning may be posted for it.
  substituted.result = zelcore::kConvSubstituted;
  substituted.messages = {"The character U+20AC cannot be represented in CCSID 37 and was substituted."};
  // The second step carries no message of its own, so a 30200 after the second fetch could only
  // come from the measured value.
  scripted.steps = {substituted, result(zelcore::kConvTargetTooSmall, 4, 4)};
  clearPosted();
  EXPECT_EQ(fetch(10, 0, &returned), 0u);
  EXPECT_EQ(posted(), Posted{"30016w"});
  clearPosted();
  EXPECT_EQ(fetch(8, 5, &returned), 0u);
  EXPECT_EQ(posted(), Posted{"30016w"});
}

// Each 5-byte buffer takes 4 characters and a NUL. The remaining source length goes 10, 6, 2 as
// bytesReturned grows by the bytes read, and the pieces add up to 10 characters.
TEST_F(CcsidConversion, FetchPiecewiseAdvancesByTheBytesRead) {
  host->bytesReturned = 0;
  scripted.steps = {result(111, 4, 4), result(111, 4, 4), ok(2, 2)};
  std::string got;
  for (int piece = 0; piece < 3; ++piece) {
    uint32_t before = host->bytesReturned;
    uint64_t returned;
    EXPECT_EQ(fetch(10 - before, 5, &returned), 0u);
    // Building the string without a length depends on that terminator, since the buffer holds
    // older bytes behind it.
    got += std::string(reinterpret_cast<char*>(target));  // each piece is terminated
    EXPECT_EQ(host->bytesReturned, before + (piece < 2 ? 4u : 2u));
  }
  EXPECT_EQ(got, "wwwwwwwwww");
  EXPECT_EQ(scripted.opened, 1);  // one converter and one status serve every piece
  EXPECT_TRUE(host->conversionStatus);
  // A new CCSID on the application side opens a new converter.
  app->ccsid = 1202;
  app->type = SQL_C_WCHAR;
  scripted.steps = {ok(1, 2)};
  uint64_t returned;
  fetch(1, 8, &returned, 2);
  EXPECT_EQ(scripted.opened, 2);
  // The converter for the former CCSID is closed when the new one takes its place, so the record
  // does not pile them up.
  EXPECT_EQ(scripted.closed, 1);
  EXPECT_EQ(scripted.lastTarget, 1202);
  scripted.refuse = true;
  app->ccsid = 819;
  clearPosted();
  // The changed CCSID makes the cached converter unusable and forces an open, which is refused. A
  // fetch answers this with 30009, a parameter with 30019.
  EXPECT_EQ(fetch(1, 8, &returned), 30009u);
}

TEST(ConversionCollector, BoundedAndReset) {
  ConversionCollectorOwner owner;
  zelcore::ConversionCollector* c = owner.get();
  ASSERT_NE(c, nullptr);
  zelcore::resetConversionMessageState();
  std::string longText(600, 'x');
  zelcore::addConversionMessage(c, longText.c_str());
  // The 600 characters are cut to the size of a message slot, less one byte for the NUL.
  EXPECT_EQ(std::strlen(zelcore::conversionMessageText(c, 0)), zelcore::kConversionMessageBytes - 1);
  // Far more messages than the collector keeps: the count stops at the maximum and the surplus is
  // only counted as dropped.
  for (int i = 0; i < 1000; ++i) zelcore::addConversionMessage(c, "m");
  EXPECT_EQ(zelcore::conversionMessageCount(c), zelcore::kMaxConversionMessages);
  EXPECT_GT(zelcore::droppedConversionMessages(c), 0u);
  zelcore::clearConversionMessages(c);
  zelcore::resetConversionMessageState();
  zelcore::addConversionMessage(c, "again");
  EXPECT_EQ(zelcore::conversionMessageCount(c), 1u);
  // An index past the last message yields an empty string, not a null pointer.
  EXPECT_STREQ(zelcore::conversionMessageText(c, 5), "");
}

// ---------------------------------------------------------------------------
// The real converters
// ---------------------------------------------------------------------------

class RealConverters : public ConvFixture {
 protected:
  void SetUp() override {
    // zelcore's converters are part of the build: one that cannot be
    // opened is a broken set-up, not a reason to pass over these tests.
    zelcore::Converter* probe = zelcore::openConverter(37, 1208, 1, 0);
    ASSERT_NE(probe, nullptr) << "zelcore cannot open the CCSID 37 to 1208 converter";
    zelcore::closeConverter(probe);
    context.position.column = 1;
  }
};

TEST_F(RealConverters, ParameterIntoEbcdicAndBack) {
  DESCRIPTOR_RECORD app, host;
  app.ccsid = 1208;
  app.type = SQL_C_CHAR;
  host.ccsid = 37;
  host.hostType = 448;
  uint8_t field[16];
  uint64_t written = 0;
  const char text[] = "Hello";
  // The length of 5 leaves the literal's NUL out, so exactly five EBCDIC bytes are expected: 0xC8
  // is H and 0x96 is o.
  ASSERT_EQ(convertCcsidForParam(&context, text, field, 5, sizeof field, &app, &host, &written, 0, 1), 0u) << states();
  ASSERT_EQ(written, 5u);
  EXPECT_EQ(Bytes(field, field + 5), (Bytes{0xC8, 0x85, 0x93, 0x93, 0x96}));

  // Back, piece by piece into 4-byte buffers: 3 characters and a NUL each.
  DESCRIPTOR_RECORD hostField, client;
  // A fresh record, so that bytesReturned starts at 0 and can serve as the read position.
  hostField.ccsid = 37;
  client.ccsid = 1208;
  client.type = SQL_C_CHAR;
  std::string got;
  for (int piece = 0; piece < 2; ++piece) {
    char buffer[4];
    uint64_t returned = 0;
    uint32_t done = hostField.bytesReturned;
    // The caller moves the source pointer and shortens the length by what earlier pieces consumed:
    // first 5 bytes from offset 0, giving "Hel", then 2 from offset 3, giving "lo".
    EXPECT_EQ(convertCcsidForFetch(&context, field + done, buffer, 5 - done, sizeof buffer, &hostField, &client,
                                   &returned, 0, 1),
              0u);
    got += buffer;
  }
  EXPECT_EQ(got, "Hello");
  EXPECT_EQ(hostField.bytesReturned, 5u);
}

TEST_F(RealConverters, TextOutsideTheBmpToWideAndATooSmallField) {
  DESCRIPTOR_RECORD host, app;
  host.ccsid = 1208;
  app.ccsid = 1202;
  app.type = SQL_C_WCHAR;
  const char text[] = "a\xF0\x9F\x98\x80";  // a, U+1F600
  uint8_t buffer[16];
  uint64_t returned = 0;
  ASSERT_EQ(convertCcsidForFetch(&context, text, buffer, 5, sizeof buffer, &host, &app, &returned, 2, 1), 0u)
      << states();
  // U+1F600 takes four bytes in UTF-8 and a surrogate pair in UTF-16, so with the a and the
  // terminator 8 of the 16 buffer bytes are used.
  const char16_t expect[] = {u'a', 0xD83D, 0xDE00, 0};
  EXPECT_EQ(std::memcmp(buffer, expect, sizeof expect), 0);

  DESCRIPTOR_RECORD client, field;
  client.ccsid = 1208;
  field.ccsid = 37;
  field.hostType = 452;
  uint8_t small[3];
  uint64_t written = 0;
  clearPosted();
  // Six characters need six bytes in CCSID 37 and the field has three. Unlike a fetch, which cuts
  // the value and warns, the parameter must be refused; the test leaves the code open but holds
  // the count to the field size.
  uint32_t rc = convertCcsidForParam(&context, "abcdef", small, 6, sizeof small, &client, &field, &written, 4, 1);
  EXPECT_NE(rc, 0u);  // the host field cannot take the value
  EXPECT_LE(written, sizeof small);
}

}  // namespace

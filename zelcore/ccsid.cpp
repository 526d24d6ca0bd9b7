// CCSID converters on ICU.
//
// A converter runs source -> UTF-16 -> target through two ICU converters.
// The common case (everything fits the target) converts straight into the
// caller's buffer. When the target is too small, the whole text is converted
// once to learn its total length and then the longest prefix of whole source
// characters whose conversion fits is written: a cut never splits a
// character, and a cut inside a double-byte run still ends with its
// shift-in.
//
// Substitutions are counted by ICU callbacks: a source byte sequence that is
// not valid in the source CCSID answers 6108, a character that the target
// CCSID cannot represent 6107; each puts one message into the caller's
// collector.
//
// Graphic (double-byte only) CCSIDs that ICU has no table for are converted
// through their mixed CCSID: their data is the inside of a shift-out /
// shift-in pair.
#include <unicode/ucnv.h>
#include <unicode/ucnv_cb.h>
#include <unicode/utf16.h>

#include <algorithm>
#include <cstdio>
#include <cstring>
#include <mutex>
#include <string>
#include <vector>

#include "platform/zelcore_conv.h"
#include "platform/zelcore_convaux.h"
#include "platform/zelcore_text.h"

namespace zelcore {

const uint32_t converterOptionTable[kConverterOptionCount] = {
    kConvOptReportSubstitution, kConvOptReportSubstitution, kConvOptReportSubstitution, kConvOptReportSubstitution,
    kConvOptReportSubstitution, kConvOptReportSubstitution, kConvOptReportSubstitution, kConvOptReportSubstitution,
};

namespace {

constexpr uint8_t kShiftOut = 0x0E;
constexpr uint8_t kShiftIn = 0x0F;
// Messages go to the statement's collector, which bounds their number.
void collect(ConversionCollector* collector, const char* text) { addConversionMessage(collector, text); }

bool isUtf16(uint16_t ccsid) { return ccsid == 1200 || ccsid == 1202 || ccsid == 13488; }

struct DbcsOnly {
  uint16_t graphic;
  uint16_t mixed;
};
constexpr DbcsOnly kDbcsOnly[] = {{300, 930}, {4396, 5026}, {835, 937}, {837, 935}, {834, 933}, {1362, 1371}};

struct Graphic {
  uint16_t host;
  uint16_t graphic;
};
constexpr Graphic kGraphic[] = {
    {930, 300},   {939, 300},   {5026, 4396}, {5035, 4396}, {1390, 16684}, {1399, 16684}, {935, 837},
    {1388, 837},  {937, 835},   {1371, 1362}, {933, 834},   {1364, 834},   {1200, 1200},  {13488, 13488},
    {1208, 1200},
};

uint16_t mixedFor(uint16_t ccsid) {
  for (const DbcsOnly& d : kDbcsOnly)
    if (d.graphic == ccsid) return d.mixed;
  return 0;
}

UConverter* openIcu(uint16_t ccsid) {
  if (ccsid == 0 || ccsid == 65535) return nullptr;
  UErrorCode e = U_ZERO_ERROR;
  UConverter* c = ucnv_openCCSID(ccsid, UCNV_IBM, &e);
  if (U_FAILURE(e)) {
    if (c) ucnv_close(c);
    return nullptr;
  }
  return c;
}

struct CallState {
  ConversionCollector* collector = nullptr;
  bool record = true;
  bool report = true;
  uint32_t invalidSource = 0;   // 6108
  uint32_t unmappable = 0;      // 6107
  // Replacement characters put in for invalid source bytes; the target's
  // substitution of them is the same substitution, not a second one.
  uint32_t pendingReplacements = 0;
  uint16_t sourceCcsid = 0;
  uint16_t targetCcsid = 0;
};

}  // namespace

class Converter {
 public:
  enum class Kind { Copy, Swap, Icu };

  ~Converter() {
    if (from) ucnv_close(from);
    if (to) ucnv_close(to);
  }

  std::mutex lock;  // one conversion at a time: ICU converters carry state
  uint16_t sourceCcsid = 0;
  uint16_t targetCcsid = 0;
  int flag = 0;
  uint32_t option = 0;
  Kind kind = Kind::Icu;
  unsigned unit = 1;
  UConverter* from = nullptr;
  UConverter* to = nullptr;
  bool sourceDbcsOnly = false;
  bool targetDbcsOnly = false;
  bool targetStateful = false;
  // Single-byte source into UTF-8 or UTF-16LE: the ASCII character each
  // source byte converts to, 0 for a byte that converts to anything else.
  bool hasAsciiFromBytes = false;
  uint8_t asciiFromBytes[256] = {};
  // Source text of ASCII characters only (UTF-8, or UTF-16 in either byte
  // order) into a single-byte target goes through this map of the 128
  // ASCII characters: the common text of an application never reaches ICU.
  enum class AsciiSource : uint8_t { None, Utf8, Utf16Be, Utf16Le } asciiSource = AsciiSource::None;
  uint8_t asciiMap[128] = {};
  CallState state;
};

namespace {

void toUCallback(const void* context, UConverterToUnicodeArgs* args, const char* units, int32_t length,
                 UConverterCallbackReason reason, UErrorCode* err) {
  auto* st = static_cast<CallState*>(const_cast<void*>(context));
  if (reason <= UCNV_IRREGULAR) {
    ++st->invalidSource;
    ++st->pendingReplacements;
    if (st->record && st->report) {
      char hex[3 * 8 + 1] = {};
      for (int32_t i = 0; i < length && i < 8; ++i)
        std::snprintf(hex + 2 * i, 3, "%02X", static_cast<unsigned char>(units[i]));
      char text[160];
      std::snprintf(text, sizeof text, "The bytes X'%s' are not valid in CCSID %u and were substituted.", hex,
                    st->sourceCcsid);
      collect(st->collector, text);
    }
  }
  UCNV_TO_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, reason, err);
}

void fromUCallback(const void* context, UConverterFromUnicodeArgs* args, const UChar* units, int32_t length,
                   UChar32 codePoint, UConverterCallbackReason reason, UErrorCode* err) {
  auto* st = static_cast<CallState*>(const_cast<void*>(context));
  if (reason <= UCNV_IRREGULAR && codePoint == 0xFFFD && st->pendingReplacements > 0) {
    --st->pendingReplacements;
  } else if (reason <= UCNV_IRREGULAR) {
    ++st->unmappable;
    if (st->record && st->report) {
      char text[160];
      std::snprintf(text, sizeof text, "The character U+%04X cannot be represented in CCSID %u and was substituted.",
                    static_cast<unsigned>(codePoint), st->targetCcsid);
      collect(st->collector, text);
    }
  }
  UCNV_FROM_U_CALLBACK_SUBSTITUTE(nullptr, args, units, length, codePoint, reason, err);
}

// Source -> UTF-16, with the source offset of each unit.
bool toUnicodeAll(Converter& c, const uint8_t* src, uint32_t n, std::vector<UChar>& u, std::vector<int32_t>& off) {
  std::vector<uint8_t> wrapped;
  const uint8_t* in = src;
  size_t inLength = n;
  bool oddTail = false;
  if (c.sourceDbcsOnly) {
    oddTail = n % 2 != 0;
    wrapped.reserve(n + 2);
    wrapped.push_back(kShiftOut);
    wrapped.insert(wrapped.end(), src, src + (n & ~1u));
    wrapped.push_back(kShiftIn);
    in = wrapped.data();
    inLength = wrapped.size();
  }
  ucnv_resetToUnicode(c.from);
  u.resize(inLength * 2 + 16);
  off.resize(u.size());
  UChar* t = u.data();
  const char* s = reinterpret_cast<const char*>(in);
  const char* sLimit = s + inLength;
  for (;;) {
    UErrorCode e = U_ZERO_ERROR;
    size_t done = t - u.data();
    // Each call numbers its offsets from the start of its own source.
    int32_t base = static_cast<int32_t>(s - reinterpret_cast<const char*>(in));
    ucnv_toUnicode(c.from, &t, u.data() + u.size(), &s, sLimit, off.data() + done, true, &e);
    for (size_t i = done; i < static_cast<size_t>(t - u.data()); ++i) off[i] = off[i] < 0 ? base : off[i] + base;
    if (e == U_BUFFER_OVERFLOW_ERROR) {
      done = t - u.data();
      u.resize(u.size() * 2);
      off.resize(u.size());
      t = u.data() + done;
      continue;
    }
    if (U_FAILURE(e)) return false;
    break;
  }
  size_t units = t - u.data();
  u.resize(units);
  off.resize(units);
  if (c.sourceDbcsOnly) {
    for (int32_t& o : off) o = std::clamp<int32_t>(o - 1, 0, static_cast<int32_t>(n));
    if (oddTail) {
      ++c.state.invalidSource;
      if (c.state.record && c.state.report) {
        char text[160];
        std::snprintf(text, sizeof text, "The last byte of the double-byte text in CCSID %u is incomplete and was substituted.",
                      c.sourceCcsid);
        collect(c.state.collector, text);
      }
      ++c.state.pendingReplacements;
      u.push_back(0xFFFD);
      off.push_back(static_cast<int32_t>(n - 1));
    }
  }
  return true;
}

// Shift handling of the target, applied to a finished conversion.
void adjustTarget(Converter& c, std::vector<uint8_t>& out, bool continueShifted) {
  if (c.targetDbcsOnly) {
    std::vector<uint8_t> pure;
    pure.reserve(out.size());
    bool dbcs = false;
    for (size_t i = 0; i < out.size(); ++i) {
      uint8_t b = out[i];
      if (b == kShiftOut) {
        dbcs = true;
      } else if (b == kShiftIn) {
        dbcs = false;
      } else if (dbcs && i + 1 < out.size()) {
        pure.push_back(b);
        pure.push_back(out[++i]);
      } else {
        // A single-byte character has no place in double-byte data.
        ++c.state.unmappable;
        if (c.state.record && c.state.report) {
          char text[160];
          std::snprintf(text, sizeof text, "A single-byte character cannot be represented in CCSID %u and was substituted.",
                        c.targetCcsid);
          collect(c.state.collector, text);
        }
        pure.push_back(0xFE);
        pure.push_back(0xFE);
      }
    }
    out.swap(pure);
    return;
  }
  if (continueShifted && c.targetStateful && !out.empty()) {
    // The target already stands inside a double-byte run.
    if (out[0] == kShiftOut)
      out.erase(out.begin());
    else
      out.insert(out.begin(), kShiftIn);
  }
}

bool fromUnicodeAll(Converter& c, const UChar* u, size_t units, std::vector<uint8_t>& out, bool continueShifted) {
  ucnv_resetFromUnicode(c.to);
  out.resize(UCNV_GET_MAX_BYTES_FOR_STRING(units, ucnv_getMaxCharSize(c.to)) + 8);
  char* t = reinterpret_cast<char*>(out.data());
  const UChar* s = u;
  for (;;) {
    UErrorCode e = U_ZERO_ERROR;
    ucnv_fromUnicode(c.to, &t, reinterpret_cast<char*>(out.data()) + out.size(), &s, u + units, nullptr, true, &e);
    if (e == U_BUFFER_OVERFLOW_ERROR) {
      size_t done = t - reinterpret_cast<char*>(out.data());
      out.resize(out.size() * 2);
      t = reinterpret_cast<char*>(out.data()) + done;
      continue;
    }
    if (U_FAILURE(e)) return false;
    break;
  }
  out.resize(t - reinterpret_cast<char*>(out.data()));
  adjustTarget(c, out, continueShifted);
  return true;
}

struct Outcome {
  uint32_t read = 0;
  uint32_t written = 0;
  uint32_t total = 0;
  bool overflow = false;
  bool failed = false;
};

Outcome convertSlow(Converter& c, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t room, bool shifted) {
  Outcome r;
  std::vector<UChar> u;
  std::vector<int32_t> off;
  std::vector<uint8_t> full;
  if (!toUnicodeAll(c, src, n, u, off) || !fromUnicodeAll(c, u.data(), u.size(), full, shifted)) {
    r.failed = true;
    return r;
  }
  r.total = static_cast<uint32_t>(full.size());
  if (full.size() <= room) {
    if (!full.empty()) std::memcpy(dst, full.data(), full.size());
    r.read = n;
    r.written = r.total;
    return r;
  }
  r.overflow = true;
  // Prefixes that end on a whole character: unit indexes not inside a pair.
  std::vector<size_t> cuts;
  cuts.reserve(u.size() + 1);
  for (size_t i = 0; i <= u.size(); ++i)
    if (i == u.size() || !U16_IS_TRAIL(u[i]) || i == 0 || !U16_IS_LEAD(u[i - 1])) cuts.push_back(i);
  // The last cut is the whole text, which does not fit; find the longest
  // prefix that does (the empty one always does).
  c.state.record = false;
  std::vector<uint8_t> part, best;
  size_t lo = 0, hi = cuts.size() - 1;
  while (lo + 1 < hi) {
    size_t mid = (lo + hi) / 2;
    if (!fromUnicodeAll(c, u.data(), cuts[mid], part, shifted)) {
      r.failed = true;
      return r;
    }
    if (part.size() <= room) {
      lo = mid;
      best.swap(part);
    } else {
      hi = mid;
    }
  }
  if (lo > 0 && best.empty() && !fromUnicodeAll(c, u.data(), cuts[lo], best, shifted)) {
    r.failed = true;
    return r;
  }
  if (lo == 0) best.clear();
  if (!best.empty()) std::memcpy(dst, best.data(), best.size());
  r.written = static_cast<uint32_t>(best.size());
  r.read = cuts[lo] < off.size() ? static_cast<uint32_t>(off[cuts[lo]]) : n;
  return r;
}

Outcome convertFast(Converter& c, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t room) {
  Outcome r;
  char dummyOut = 0;
  const char dummyIn = 0;
  char* t = room ? reinterpret_cast<char*>(dst) : &dummyOut;
  char* tLimit = t + room;
  const char* s = n ? reinterpret_cast<const char*>(src) : &dummyIn;
  UChar pivot[1024];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  UErrorCode e = U_ZERO_ERROR;
  ucnv_convertEx(c.to, c.from, &t, tLimit, &s, s + n, pivot, &pivotSource, &pivotTarget, pivot + 1024, true, true,
                 &e);
  if (e == U_BUFFER_OVERFLOW_ERROR) {
    r.overflow = true;
    return r;
  }
  if (U_FAILURE(e)) {
    r.failed = true;
    return r;
  }
  r.written = static_cast<uint32_t>(t - (room ? reinterpret_cast<char*>(dst) : &dummyOut));
  r.read = n;
  r.total = r.written;
  return r;
}

// The ASCII character of each byte of a single-byte CCSID (0 where a byte
// is unassigned or converts to a character outside ASCII, or to U+0000).
bool mapBytesToAscii(uint16_t ccsid, uint8_t* table) {
  UConverter* c = openIcu(ccsid);
  if (!c) return false;
  UErrorCode e = U_ZERO_ERROR;
  ucnv_setToUCallBack(c, UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
  for (int b = 0; b < 256 && U_SUCCESS(e); ++b) {
    const char in = static_cast<char>(b);
    UChar out[4];
    UErrorCode one = U_ZERO_ERROR;
    ucnv_reset(c);
    int32_t n = ucnv_toUChars(c, out, 4, &in, 1, &one);
    table[b] = U_SUCCESS(one) && n == 1 && out[0] > 0 && out[0] < 0x80 ? static_cast<uint8_t>(out[0]) : 0;
  }
  ucnv_close(c);
  return U_SUCCESS(e);
}

// The target bytes of the 128 ASCII characters, when the target is a
// single-byte CCSID that holds every one of them.
void buildAsciiMap(Converter& c) {
  if (c.targetDbcsOnly || c.targetStateful || ucnv_getMaxCharSize(c.to) != 1) return;
  Converter::AsciiSource source = c.sourceCcsid == 1208   ? Converter::AsciiSource::Utf8
                                  : c.sourceCcsid == 1202 ? Converter::AsciiSource::Utf16Le
                                  : c.sourceCcsid == 1200 || c.sourceCcsid == 13488 ? Converter::AsciiSource::Utf16Be
                                                                                    : Converter::AsciiSource::None;
  if (source == Converter::AsciiSource::None) return;
  UConverter* probe = openIcu(c.targetCcsid);
  if (!probe) return;
  UErrorCode e = U_ZERO_ERROR;
  ucnv_setFromUCallBack(probe, UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &e);
  bool whole = U_SUCCESS(e);
  for (int ch = 0; whole && ch < 128; ++ch) {
    const UChar unit = static_cast<UChar>(ch);
    char out[4];
    e = U_ZERO_ERROR;
    int32_t n = ucnv_fromUChars(probe, out, sizeof out, &unit, 1, &e);
    whole = U_SUCCESS(e) && n == 1;
    if (whole) c.asciiMap[ch] = static_cast<uint8_t>(out[0]);
  }
  ucnv_close(probe);
  if (whole) c.asciiSource = source;
}

// ASCII text through the map; false (nothing written) when the text holds
// another character or does not fit, for the general road to handle.
bool convertAscii(const Converter& c, const uint8_t* src, uint32_t n, uint8_t* dst, uint32_t room, uint32_t* written) {
  const bool wide = c.asciiSource != Converter::AsciiSource::Utf8;
  const uint32_t chars = wide ? n / 2 : n;
  if ((wide && n % 2) || chars > room) return false;
  if (!wide) {
    for (uint32_t i = 0; i < n; ++i)
      if (src[i] >= 0x80) return false;
    for (uint32_t i = 0; i < n; ++i) dst[i] = c.asciiMap[src[i]];
  } else {
    const uint32_t low = c.asciiSource == Converter::AsciiSource::Utf16Le ? 0 : 1;
    for (uint32_t i = 0; i < chars; ++i)
      if (src[2 * i + 1 - low] != 0 || src[2 * i + low] >= 0x80) return false;
    for (uint32_t i = 0; i < chars; ++i) dst[i] = c.asciiMap[src[2 * i + low]];
  }
  *written = chars;
  return true;
}

}  // namespace

const uint8_t* asciiFromBytes(const Converter* converter) {
  return converter && converter->hasAsciiFromBytes ? converter->asciiFromBytes : nullptr;
}

Converter* openConverter(uint16_t sourceCcsid, uint16_t targetCcsid, int flag, uint32_t optionWord) {
  auto* c = new Converter;
  c->sourceCcsid = sourceCcsid;
  c->targetCcsid = targetCcsid;
  c->flag = flag;
  c->option = optionWord;
  if (uint16_t m = mixedFor(sourceCcsid)) {
    c->sourceDbcsOnly = true;
    c->from = openIcu(m);
  } else {
    c->from = openIcu(sourceCcsid);
  }
  if (uint16_t m = mixedFor(targetCcsid)) {
    c->targetDbcsOnly = true;
    c->to = openIcu(m);
  } else {
    c->to = openIcu(targetCcsid);
  }
  if (!c->from || !c->to) {
    delete c;
    return nullptr;
  }
  c->targetStateful = ucnv_getType(c->to) == UCNV_EBCDIC_STATEFUL;
  if (isUtf16(sourceCcsid) && isUtf16(targetCcsid)) {
    c->kind = (sourceCcsid == 1202) == (targetCcsid == 1202) ? Converter::Kind::Copy : Converter::Kind::Swap;
    c->unit = 2;
  } else if (sourceCcsid == targetCcsid && !c->sourceDbcsOnly && ucnv_getMaxCharSize(c->from) == 1) {
    c->kind = Converter::Kind::Copy;
    c->unit = 1;
  }
  if (c->kind == Converter::Kind::Icu) buildAsciiMap(*c);
  c->state.sourceCcsid = sourceCcsid;
  c->state.targetCcsid = targetCcsid;
  if ((targetCcsid == 1208 || targetCcsid == 1202) && !c->sourceDbcsOnly && !isUtf16(sourceCcsid) &&
      sourceCcsid != 1208 && ucnv_getMaxCharSize(c->from) == 1 && ucnv_getType(c->from) != UCNV_EBCDIC_STATEFUL)
    c->hasAsciiFromBytes = mapBytesToAscii(sourceCcsid, c->asciiFromBytes);
  UErrorCode e = U_ZERO_ERROR;
  ucnv_setToUCallBack(c->from, toUCallback, &c->state, nullptr, nullptr, &e);
  ucnv_setFromUCallBack(c->to, fromUCallback, &c->state, nullptr, nullptr, &e);
  if (U_FAILURE(e)) {
    delete c;
    return nullptr;
  }
  return c;
}

void closeConverter(Converter* converter) { delete converter; }

const uint8_t* asciiMap(const Converter* c) {
  return c && c->asciiSource != Converter::AsciiSource::None ? c->asciiMap : nullptr;
}

uint32_t convert(Converter* c, const void* source, uint32_t sourceLength, void* target, uint32_t targetLength,
                 CONVERSION_STATUS* status) {
  if (!c || !status || (!source && sourceLength) || (!target && targetLength)) return kConvFailed;
  std::lock_guard<std::mutex> guard(c->lock);
  const auto* src = static_cast<const uint8_t*>(source);
  auto* dst = static_cast<uint8_t*>(target);
  bool shifted = status->shiftState != 0;
  status->alternateEndFlag = 0;
  status->bytesReadSet = status->bytesWrittenSet = status->totalLengthValid = 0;

  Outcome r;
  uint32_t ascii = 0;
  if (c->asciiSource != Converter::AsciiSource::None && !shifted &&
      convertAscii(*c, src, sourceLength, dst, targetLength, &ascii)) {
    r.read = sourceLength;
    r.written = r.total = ascii;
    c->state.invalidSource = c->state.unmappable = c->state.pendingReplacements = 0;
  } else if (c->kind != Converter::Kind::Icu && sourceLength % c->unit == 0) {
    uint32_t n = std::min(sourceLength, targetLength) / c->unit * c->unit;
    // A cut UTF-16 text never ends on the lead half of a pair whose trail
    // does not fit: the pair goes whole to the next piece.
    if (c->unit == 2 && n >= 2 && n < sourceLength) {
      uint16_t last = c->sourceCcsid == 1202 ? static_cast<uint16_t>(src[n - 2] | (src[n - 1] << 8))
                                             : static_cast<uint16_t>((src[n - 2] << 8) | src[n - 1]);
      if (U16_IS_LEAD(last)) n -= 2;
    }
    if (c->kind == Converter::Kind::Copy) {
      if (n) std::memcpy(dst, src, n);
    } else {
      for (uint32_t i = 0; i < n; i += 2) {
        dst[i] = src[i + 1];
        dst[i + 1] = src[i];
      }
    }
    r.read = r.written = n;
    r.total = sourceLength;
    r.overflow = n < sourceLength;
    c->state.invalidSource = c->state.unmappable = c->state.pendingReplacements = 0;
  } else {
    c->state.collector = status->collector;
    c->state.record = true;
    c->state.report = (c->option & kConvOptReportSubstitution) != 0;
    c->state.invalidSource = c->state.unmappable = c->state.pendingReplacements = 0;
    bool simple = !c->sourceDbcsOnly && !c->targetDbcsOnly && !(shifted && c->targetStateful);
    if (simple) r = convertFast(*c, src, sourceLength, dst, targetLength);
    if (!simple || r.overflow) {
      c->state.invalidSource = c->state.unmappable = c->state.pendingReplacements = 0;
      r = convertSlow(*c, src, sourceLength, dst, targetLength, shifted);
    }
    c->state.collector = nullptr;
  }
  if (r.failed) return kConvFailed;
  status->bytesRead = r.read;
  status->bytesWritten = r.written;
  status->totalLength = r.total;
  status->bytesReadSet = status->bytesWrittenSet = status->totalLengthValid = 1;
  if (r.overflow) return kConvTargetTooSmall;
  if (c->option & kConvOptReportSubstitution) {
    if (c->state.invalidSource) return kConvSubstitutedAlt;
    if (c->state.unmappable) return kConvSubstituted;
  }
  return 0;
}

uint32_t retryLength(const void* source, uint32_t sourceLength, uint16_t sourceCcsid) {
  const auto* s = static_cast<const uint8_t*>(source);
  if (!s || sourceLength == 0) return 0;
  if (isUtf16(sourceCcsid)) {
    uint32_t n = sourceLength & ~1u;
    if (n >= 2) {
      uint16_t last = sourceCcsid == 1202 ? static_cast<uint16_t>(s[n - 2] | (s[n - 1] << 8))
                                          : static_cast<uint16_t>((s[n - 2] << 8) | s[n - 1]);
      if (U16_IS_LEAD(last)) n -= 2;
    }
    return n;
  }
  if (sourceCcsid == 1208) return static_cast<uint32_t>(utf8Cut(reinterpret_cast<const char*>(s), sourceLength));
  if (mixedFor(sourceCcsid)) return sourceLength & ~1u;
  UConverter* c = openIcu(sourceCcsid);
  if (!c) return sourceLength;
  UConverterType type = ucnv_getType(c);
  ucnv_close(c);
  if (type != UCNV_EBCDIC_STATEFUL) return sourceLength;
  // Mixed EBCDIC: single bytes, and pairs between shift-out and shift-in.
  uint32_t whole = 0;
  bool dbcs = false;
  for (uint32_t i = 0; i < sourceLength;) {
    if (s[i] == kShiftOut || s[i] == kShiftIn) {
      dbcs = s[i] == kShiftOut;
      whole = ++i;
    } else if (dbcs) {
      if (i + 1 >= sourceLength) break;
      whole = i += 2;
    } else {
      whole = ++i;
    }
  }
  return whole;
}

uint16_t graphicCcsidFor(uint16_t hostCcsid) {
  for (const Graphic& g : kGraphic)
    if (g.host == hostCcsid) return g.graphic;
  return 0;
}

uint16_t clientCodePage() { return 1208; }
const char* clientLanguageFeatureCode() { return "2924"; }

}  // namespace zelcore

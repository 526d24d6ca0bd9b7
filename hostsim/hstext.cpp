/*
 * Converts text between UTF-8 and the bytes of a CCSID in two ways. The strict pair, decodeText
 * and encodeText, opens fresh converters for a call and fails on the first character that does not
 * fit. The value pair, encodeValueText and decodeValueText, replaces such characters and takes its
 * ICU converters from a per-thread cache, ValueConverters. UTF-16 and UTF-8 values bypass that
 * cache and go through hand-written code point routines or a plain copy. A pointer taken from the
 * cache must be used before another CCSID is looked up, because that lookup may close the
 * converter behind it.
 */
#include "hostsim/hstext.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <array>
#include <memory>
#include <cstring>

namespace hostsim {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops on the first unmappable or malformed character,
// so that a wrong CCSID on the wire shows as an error, not as substitutes.
Converter openStrict(uint16_t ccsid) {
  UErrorCode err = U_ZERO_ERROR;
  // UTF-16 is opened by name, so that 1200 and 13488 share one big-endian converter.
  Converter conv(isUtf16Ccsid(ccsid) ? ucnv_open("UTF-16BE", &err)
                 : ccsid == 1208     ? ucnv_open("UTF-8", &err)
                                     : ucnv_openCCSID(ccsid, UCNV_IBM, &err));
  if (U_FAILURE(err)) return nullptr;
  // ICU substitutes by default. Both directions are set to stop, because the same converter may
  // serve as source or as target.
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return nullptr;
  return conv;
}

bool isEbcdic(uint16_t ccsid) { return !isUtf16Ccsid(ccsid) && ccsid != 1208 && ccsid != 819 && ccsid != 367; }

}  // namespace

bool isUtf16Ccsid(uint16_t ccsid) { return ccsid == 1200 || ccsid == 13488; }

// Empty input succeeds before the CCSID is looked at, so even an unknown CCSID gives an empty
// text. After a false return utf8 may hold leftovers and must not be used.
bool decodeText(uint16_t ccsid, const uint8_t* data, size_t n, std::string& utf8) {
  utf8.clear();
  if (n == 0) return true;
  Converter from = openStrict(ccsid);
  Converter to = openStrict(1208);
  if (!from || !to) return false;
  // Room for four bytes per input byte plus 16: 10 host bytes get 56. If a text needed more, ICU
  // would report an overflow and the call would fail rather than cut the text.
  utf8.resize(n * 4 + 16);
  UErrorCode err = U_ZERO_ERROR;
  char* target = utf8.data();
  const char* source = reinterpret_cast<const char*>(data);
  // Without a pivot buffer from the caller ICU uses its own, which it allows only when the whole
  // text comes in one call, hence the flush flag (the last true).
  ucnv_convertEx(to.get(), from.get(), &target, utf8.data() + utf8.size(), &source, source + n, nullptr,
                 nullptr, nullptr, nullptr, true, true, &err);
  if (U_FAILURE(err)) return false;
  utf8.resize(static_cast<size_t>(target - utf8.data()));
  return true;
}

bool encodeText(uint16_t ccsid, std::string_view utf8, std::vector<uint8_t>& out) {
  out.clear();
  if (utf8.empty()) return true;
  Converter from = openStrict(1208);
  Converter to = openStrict(ccsid);
  if (!from || !to) return false;
  out.resize(utf8.size() * 4 + 16);
  UErrorCode err = U_ZERO_ERROR;
  char* begin = reinterpret_cast<char*>(out.data());
  char* target = begin;
  const char* source = utf8.data();
  ucnv_convertEx(to.get(), from.get(), &target, begin + out.size(), &source, source + utf8.size(), nullptr,
                 nullptr, nullptr, nullptr, true, true, &err);
  if (U_FAILURE(err)) return false;
  out.resize(static_cast<size_t>(target - begin));
  return true;
}

bool encodeTextFixed(uint16_t ccsid, std::string_view utf8, size_t width, std::vector<uint8_t>& out) {
  if (!encodeText(ccsid, utf8, out)) return false;
  if (isUtf16Ccsid(ccsid)) {
    // Whole UTF-16 units only, the rest U+0020.
    size_t keep = std::min(out.size(), width & ~size_t{1});
    // Clearing the low bit of the width keeps the cut from splitting a unit. For AB at width 7, 4
    // bytes are kept, one blank makes 6, and the odd last byte becomes 0x00.
    out.resize(keep);
    while (out.size() + 2 <= width) {
      out.push_back(0x00);
      out.push_back(0x20);
    }
    out.resize(width, 0x00);
    return true;
  }
  // One resize both cuts and fills: ABC in CCSID 37 at width 5 becomes C1 C2 C3 40 40.
  out.resize(width, isEbcdic(ccsid) ? 0x40 : 0x20);
  return true;
}

// --- value conversions ----------------------------------------------------------

namespace {

// One decoded code point of UTF-8 at s[i], advancing i; U+FFFD for a byte
// that starts no valid sequence.
uint32_t nextUtf8(std::string_view s, size_t& i) {
  auto b = static_cast<uint8_t>(s[i]);
  if (b < 0x80) {
    ++i;
    return b;
  }
  size_t len = b >= 0xF0 && b < 0xF5 ? 4 : b >= 0xE0 ? 3 : b >= 0xC2 && b < 0xE0 ? 2 : 0;
  // Bytes 0x80 to 0xC1 have length 0: they are continuation bytes or could only start an overlong
  // form. Failures advance by one byte only, so that a valid character right after the bad byte is
  // still found.
  if (len == 0 || i + len > s.size()) {
    ++i;
    return 0xFFFD;
  }
  // The mask keeps the payload bits of the lead byte. For E2 82 AC it leaves 2, and the loop makes
  // 0x82 and then 0x20AC.
  uint32_t cp = b & (0xFF >> (len + 1));
  for (size_t k = 1; k < len; ++k) {
    auto c = static_cast<uint8_t>(s[i + k]);
    if ((c & 0xC0) != 0x80) {
      ++i;
      return 0xFFFD;
    }
    cp = cp << 6 | (c & 0x3F);
  }
  // Rejects overlong forms, surrogates and values above U+10FFFF. Two-byte forms need no check,
  // since the lead bytes 0xC0 and 0xC1 were refused above.
  bool bad = (len == 3 && (cp < 0x800 || (cp >= 0xD800 && cp < 0xE000))) || (len == 4 && (cp < 0x10000 || cp > 0x10FFFF));
  i += bad ? 1 : len;
  return bad ? 0xFFFD : cp;
}

void appendUtf8(std::string& out, uint32_t cp) {
  if (cp < 0x80) {
    out += static_cast<char>(cp);
  } else if (cp < 0x800) {
    out += static_cast<char>(0xC0 | cp >> 6);
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out += static_cast<char>(0xE0 | cp >> 12);
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out += static_cast<char>(0xF0 | cp >> 18);
    out += static_cast<char>(0x80 | (cp >> 12 & 0x3F));
    out += static_cast<char>(0x80 | (cp >> 6 & 0x3F));
    out += static_cast<char>(0x80 | (cp & 0x3F));
  }
}

// Returns true even when the text does not fit; the caller must compare written with kNoRoom, and
// out may then be partly filled.
bool utf8ToUtf16be(std::string_view s, uint8_t* out, size_t cap, size_t& written) {
  size_t n = 0;
  for (size_t i = 0; i < s.size();) {
    uint32_t cp = nextUtf8(s, i);
    if (cp >= 0x10000) {
      if (n + 4 > cap) return written = kNoRoom, true;
      // U+1F600 leaves 0xF600, which splits into 0xD83D and 0xDE00 and is written as D8 3D DE 00.
      uint32_t v = cp - 0x10000;
      uint16_t hi = static_cast<uint16_t>(0xD800 | v >> 10), lo = static_cast<uint16_t>(0xDC00 | (v & 0x3FF));
      out[n++] = static_cast<uint8_t>(hi >> 8), out[n++] = static_cast<uint8_t>(hi);
      out[n++] = static_cast<uint8_t>(lo >> 8), out[n++] = static_cast<uint8_t>(lo);
    } else {
      if (n + 2 > cap) return written = kNoRoom, true;
      out[n++] = static_cast<uint8_t>(cp >> 8), out[n++] = static_cast<uint8_t>(cp);
    }
  }
  written = n;
  return true;
}

void utf16beToUtf8(const uint8_t* d, size_t n, std::string& out) {
  for (size_t i = 0; i + 1 < n; i += 2) {
    uint32_t u = static_cast<uint32_t>(d[i] << 8 | d[i + 1]);
    // A high surrogate counts only with a low one behind it. Otherwise it alone becomes U+FFFD,
    // and the next unit is read on its own.
    if (u >= 0xD800 && u < 0xDC00 && i + 3 < n) {
      uint32_t lo = static_cast<uint32_t>(d[i + 2] << 8 | d[i + 3]);
      if (lo >= 0xDC00 && lo < 0xE000) {
        appendUtf8(out, 0x10000 + ((u - 0xD800) << 10) + (lo - 0xDC00));
        i += 2;
        continue;
      }
    }
    appendUtf8(out, u >= 0xD800 && u < 0xE000 ? 0xFFFD : u);
  }
  if (n % 2) appendUtf8(out, 0xFFFD);
}

// The converters of one thread: UTF-8 and the CCSIDs met so far, with
// substitution in both directions.
class ValueConverters {
 public:
  ~ValueConverters() {
    for (Slot& s : slots_)
      if (s.conv) ucnv_close(s.conv);
    if (utf8_) ucnv_close(utf8_);
  }
  UConverter* utf8() {
    if (!utf8_) {
      UErrorCode err = U_ZERO_ERROR;
      utf8_ = ucnv_open("UTF-8", &err);
      if (U_FAILURE(err)) utf8_ = nullptr;
    }
    // Clears any state that an earlier conversion, possibly a failed one, left in the kept
    // converter.
    if (utf8_) ucnv_reset(utf8_);
    return utf8_;
  }
  // The single-byte codes of the ASCII characters in a CCSID (-1 where a
  // character takes more than one byte), or null when ICU has no converter.
  const std::array<int16_t, 128>* asciiTable(uint16_t ccsid) {
    // Called for its side effect: it points last_ at the slot of this CCSID, whose table is
    // returned below.
    of(ccsid);
    return last_ && last_->conv ? &last_->ascii : nullptr;
  }
  // The converter of a CCSID, or null when ICU has none.
  UConverter* of(uint16_t ccsid, uint8_t* blank = nullptr) {
    // A slot whose converter could not be opened matches too, so an unknown CCSID is not tried
    // again while its slot lasts.
    for (Slot& s : slots_)
      if (s.used && s.ccsid == ccsid) {
        if (s.conv) ucnv_reset(s.conv);
        if (blank) *blank = s.blank;
        last_ = &s;
        return s.conv;
      }
    // Slots are reused in turn: the 17th different CCSID takes over the first slot, whatever its
    // last use.
    Slot& s = slots_[next_++ % slots_.size()];
    if (s.conv) ucnv_close(s.conv);
    s = Slot{};
    s.used = true;
    s.ccsid = ccsid;
    UErrorCode err = U_ZERO_ERROR;
    s.conv = ucnv_openCCSID(ccsid, UCNV_IBM, &err);
    if (U_FAILURE(err)) s.conv = nullptr;
    if (s.conv) {
      UChar space = 0x20;
      char b[8];
      int32_t n = ucnv_fromUChars(s.conv, b, sizeof b, &space, 1, &err);
      // 0x40 also remains the blank when the CCSID has no converter.
      s.blank = U_SUCCESS(err) && n >= 1 ? static_cast<uint8_t>(b[0]) : 0x40;
      for (UChar c = 0; c < 128; ++c) {
        UErrorCode e = U_ZERO_ERROR;
        ucnv_reset(s.conv);
        n = ucnv_fromUChars(s.conv, b, sizeof b, &c, 1, &e);
        // The cast through uint8_t keeps high codes positive: A in CCSID 37 is 193 (0xC1) and
        // cannot be mistaken for the -1 mark.
        s.ascii[c] = U_SUCCESS(e) && n == 1 ? static_cast<uint8_t>(b[0]) : -1;
      }
      ucnv_reset(s.conv);
    }
    if (blank) *blank = s.blank;
    last_ = &s;
    return s.conv;
  }

 private:
  struct Slot {
    bool used = false;
    uint16_t ccsid = 0;
    UConverter* conv = nullptr;
    uint8_t blank = 0x40;
    std::array<int16_t, 128> ascii{};
  };
  std::array<Slot, 16> slots_{};
  size_t next_ = 0;
  Slot* last_ = nullptr;
  UConverter* utf8_ = nullptr;
};

ValueConverters& converters() {
  // An ICU converter carries state and must not be used by two threads at once, so each thread has
  // its own set, closed when the thread ends.
  thread_local ValueConverters c;
  return c;
}

}  // namespace

bool encodeValueText(uint16_t ccsid, std::string_view utf8, uint8_t* out, size_t cap, size_t& written) {
  if (isUtf16Ccsid(ccsid)) return utf8ToUtf16be(utf8, out, cap, written);
  if (ccsid == 1208) {
    if (utf8.size() > cap) return written = kNoRoom, true;
    if (!utf8.empty()) std::memcpy(out, utf8.data(), utf8.size());
    written = utf8.size();
    return true;
  }
  // Text of ASCII characters only, the most common, goes by table.
  if (const std::array<int16_t, 128>* table = converters().asciiTable(ccsid)) {
    size_t n = utf8.size();
    bool plain = true;
    // The whole text is checked before a byte is written. One character outside the table sends
    // all of it to ICU, which can then place shift codes correctly.
    for (size_t i = 0; i < n && plain; ++i) {
      auto c = static_cast<unsigned char>(utf8[i]);
      plain = c < 0x80 && (*table)[c] >= 0;
    }
    if (plain) {
      if (n > cap) return written = kNoRoom, true;
      for (size_t i = 0; i < n; ++i) out[i] = static_cast<uint8_t>((*table)[static_cast<unsigned char>(utf8[i])]);
      written = n;
      return true;
    }
  }
  UConverter* target = converters().of(ccsid);
  UConverter* source = converters().utf8();
  if (!target || !source) return false;
  if (utf8.empty()) return written = 0, true;
  // The pivot holds 256 UTF-16 units at a time and does not limit the text, since ICU refills it
  // until the source is used up.
  UChar pivot[256];
  UChar* pivotSource = pivot;
  UChar* pivotTarget = pivot;
  char* t = reinterpret_cast<char*>(out);
  const char* src = utf8.data();
  UErrorCode err = U_ZERO_ERROR;
  ucnv_convertEx(target, source, &t, t + cap, &src, src + utf8.size(), pivot, &pivotSource, &pivotTarget,
                 pivot + 256, true, true, &err);
  // Lack of room is reported through written, not as a failure, so that the caller can tell it
  // from an unknown CCSID.
  if (err == U_BUFFER_OVERFLOW_ERROR) return written = kNoRoom, true;
  if (U_FAILURE(err)) return false;
  written = static_cast<size_t>(t - reinterpret_cast<char*>(out));
  return true;
}

bool decodeValueText(uint16_t ccsid, const uint8_t* data, size_t n, std::string& utf8) {
  if (isUtf16Ccsid(ccsid)) {
    utf16beToUtf8(data, n, utf8);
    return true;
  }
  if (ccsid == 1208) {
    std::string_view s(reinterpret_cast<const char*>(data), n);
    // Decoding and encoding again replaces malformed bytes by U+FFFD, which a plain append would
    // let through.
    for (size_t i = 0; i < s.size();) appendUtf8(utf8, nextUtf8(s, i));
    return true;
  }
  UConverter* source = converters().of(ccsid);
  UConverter* target = converters().utf8();
  if (!source || !target) return false;
  if (n == 0) return true;
  // Text already in utf8 stays in front, and a failure cuts back to this length.
  size_t base = utf8.size();
  utf8.resize(base + n * 4 + 16);
  UErrorCode err = U_ZERO_ERROR;
  // Taken after the resize, which may have moved the buffer.
  char* t = utf8.data() + base;
  const char* src = reinterpret_cast<const char*>(data);
  ucnv_convertEx(target, source, &t, utf8.data() + utf8.size(), &src, src + n, nullptr, nullptr, nullptr, nullptr,
                 true, true, &err);
  if (U_FAILURE(err)) {
    utf8.resize(base);
    return false;
  }
  utf8.resize(static_cast<size_t>(t - utf8.data()));
  return true;
}

// For UTF-16 this is only the low byte of U+0020. The first call for another CCSID opens its
// converter.
uint8_t blankByte(uint16_t ccsid) {
  if (ccsid == 1208 || isUtf16Ccsid(ccsid)) return 0x20;
  uint8_t blank = 0x40;
  converters().of(ccsid, &blank);
  return blank;
}

size_t utf16Units(std::string_view utf8) {
  size_t n = 0;
  // Counts as utf8ToUtf16be writes, two bytes per unit: the letter a and U+1F600 give 3 units, or
  // 6 bytes. A malformed byte counts 1.
  for (size_t i = 0; i < utf8.size();) n += nextUtf8(utf8, i) >= 0x10000 ? 2 : 1;
  return n;
}

}  // namespace hostsim

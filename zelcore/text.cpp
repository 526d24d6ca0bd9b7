/*
 * Converts text between UTF-8 and UTF-16 and appends printf-style text to bounded buffers without
 * cutting a character in half. The converters and their length counterparts run the same decoders,
 * so a length call gives exactly the room that a full conversion needs. Ill-formed input turns
 * into U+FFFD and does not fail the call. A converter that runs out of room stops before the first
 * character that does not fit, and it writes no terminating zero.
 */
#include <cstdio>
#include <cstring>

#include "platform/zelcore_text.h"

namespace zelcore {

namespace {

constexpr char32_t kReplacement = 0xFFFD;

// Decodes one UTF-8 character at s[0..n); answers its length (>= 1) and
// the code point (U+FFFD for an ill-formed sequence, which consumes one
// byte so that decoding always makes progress).
size_t decodeUtf8(const unsigned char* s, size_t n, char32_t* cp) {
  unsigned char c = s[0];
  if (c < 0x80) {
    *cp = c;
    return 1;
  }
  size_t len;
  // min is the smallest code point that really needs this length; the check after the loop uses it
  // to refuse overlong forms such as C0 80, which would decode to 0.
  char32_t v, min;
  if ((c & 0xE0) == 0xC0) {
    len = 2, v = c & 0x1F, min = 0x80;
  } else if ((c & 0xF0) == 0xE0) {
    len = 3, v = c & 0x0F, min = 0x800;
  } else if ((c & 0xF8) == 0xF0) {
    len = 4, v = c & 0x07, min = 0x10000;
  } else {
    *cp = kReplacement;
    return 1;
  }
  // A sequence cut off by the end of the input loses its lead byte first, then the rest one at a
  // time: E2 82 at the end gives two U+FFFD.
  if (len > n) {
    *cp = kReplacement;
    return 1;
  }
  for (size_t i = 1; i < len; ++i) {
    if ((s[i] & 0xC0) != 0x80) {
      *cp = kReplacement;
      return 1;
    }
    // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
    v = (v << 6) | (s[i] & 0x3F);
  }
  // Overlong forms, values above the Unicode range and encoded surrogates are refused here, so the
  // UTF-16 writer never sees a code point it cannot express.
  if (v < min || v > 0x10FFFF || (v >= 0xD800 && v <= 0xDFFF)) {
    *cp = kReplacement;
    return 1;
  }
  *cp = v;
  return len;
}

// Decodes one UTF-16 character; unpaired surrogates become U+FFFD.
size_t decodeUtf16(const char16_t* s, size_t n, char32_t* cp) {
  char16_t u = s[0];
  if (u >= 0xD800 && u <= 0xDBFF) {
    // The pair D83D DE00 gives 0x10000 + (0x3D << 10) + 0x200 = 0x1F600.
    if (n >= 2 && s[1] >= 0xDC00 && s[1] <= 0xDFFF) {
      *cp = 0x10000 + ((static_cast<char32_t>(u) - 0xD800) << 10) + (s[1] - 0xDC00);
      return 2;
    }
    *cp = kReplacement;
    return 1;
  }
  if (u >= 0xDC00 && u <= 0xDFFF) {
    *cp = kReplacement;
    return 1;
  }
  *cp = u;
  return 1;
}

size_t utf8Size(char32_t cp) { return cp < 0x80 ? 1 : cp < 0x800 ? 2 : cp < 0x10000 ? 3 : 4; }

// The caller must have made sure of utf8Size(cp) bytes at out; nothing is checked here.
void encodeUtf8(char32_t cp, char* out) {
  if (cp < 0x80) {
    out[0] = static_cast<char>(cp);
  } else if (cp < 0x800) {
    out[0] = static_cast<char>(0xC0 | (cp >> 6));
    out[1] = static_cast<char>(0x80 | (cp & 0x3F));
  } else if (cp < 0x10000) {
    out[0] = static_cast<char>(0xE0 | (cp >> 12));
    out[1] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[2] = static_cast<char>(0x80 | (cp & 0x3F));
  } else {
    out[0] = static_cast<char>(0xF0 | (cp >> 18));
    out[1] = static_cast<char>(0x80 | ((cp >> 12) & 0x3F));
    out[2] = static_cast<char>(0x80 | ((cp >> 6) & 0x3F));
    out[3] = static_cast<char>(0x80 | (cp & 0x3F));
  }
}

}  // namespace

size_t ansiToWide(const char* src, size_t srcBytes, char16_t* dst, size_t dstUnits) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  size_t i = 0, o = 0;
  while (i < srcBytes) {
    char32_t cp;
    size_t n = decodeUtf8(s + i, srcBytes - i, &cp);
    size_t need = cp >= 0x10000 ? 2 : 1;
    // The room is checked for the whole character, so a surrogate pair is never split at the end
    // of dst.
    if (o + need > dstUnits) break;
    if (need == 2) {
      // For 0x1F600 the offset is 0xF600: its upper bits 0x3D give D83D, its lower ten bits 0x200
      // give DE00.
      dst[o++] = static_cast<char16_t>(0xD800 + ((cp - 0x10000) >> 10));
      dst[o++] = static_cast<char16_t>(0xDC00 + ((cp - 0x10000) & 0x3FF));
    } else {
      dst[o++] = static_cast<char16_t>(cp);
    }
    i += n;
  }
  return o;
}

size_t ansiToWideLength(const char* src, size_t srcBytes) {
  const auto* s = reinterpret_cast<const unsigned char*>(src);
  size_t i = 0, o = 0;
  while (i < srcBytes) {
    char32_t cp;
    i += decodeUtf8(s + i, srcBytes - i, &cp);
    o += cp >= 0x10000 ? 2 : 1;
  }
  return o;
}

size_t wideToAnsi(const char16_t* src, size_t srcUnits, char* dst, size_t dstBytes) {
  size_t i = 0, o = 0;
  while (i < srcUnits) {
    char32_t cp;
    size_t n = decodeUtf16(src + i, srcUnits - i, &cp);
    size_t need = utf8Size(cp);
    if (o + need > dstBytes) break;
    encodeUtf8(cp, dst + o);
    o += need;
    i += n;
  }
  return o;
}

size_t wideToAnsiLength(const char16_t* src, size_t srcUnits) {
  size_t i = 0, o = 0;
  while (i < srcUnits) {
    char32_t cp;
    i += decodeUtf16(src + i, srcUnits - i, &cp);
    o += utf8Size(cp);
  }
  return o;
}

// Null counts as empty text; other text must end in a zero unit.
size_t wideLength(const char16_t* text) {
  size_t n = 0;
  if (text)
    while (text[n]) ++n;
  return n;
}

size_t utf8Cut(const char* text, size_t bytes) {
  // Step back over continuation bytes to the start of the last character,
  // then keep it only when it is complete.
  if (bytes == 0) return 0;
  size_t start = bytes;
  size_t back = 0;
  // Four bytes is the longest UTF-8 character, so looking further back is pointless. For "a" E2 82
  // with bytes = 3, the lead E2 is found at back = 2 but wants 3, so the cut falls at 1.
  while (start > 0 && back < 4) {
    --start;
    ++back;
    unsigned char c = static_cast<unsigned char>(text[start]);
    if ((c & 0xC0) != 0x80) {
      size_t want = c < 0x80 ? 1 : (c & 0xE0) == 0xC0 ? 2 : (c & 0xF0) == 0xE0 ? 3 : (c & 0xF8) == 0xF0 ? 4 : 1;
      return back >= want ? bytes : start;
    }
  }
  return bytes;  // only continuation bytes: not UTF-8, cut nothing
}

// *length is the text length before and after the call, and a value above capacity is pulled back
// to it. False means that the text was cut or could not be formatted.
bool formatAppendV(char* buf, size_t capacity, uint64_t* length, const char* fmt, va_list args) {
  size_t at = *length <= capacity ? static_cast<size_t>(*length) : capacity;
  size_t room = capacity - at;  // text bytes left; buf has capacity + 1 bytes
  va_list copy;
  // vsnprintf uses up the list it is given; the copy leaves the caller's args unread.
  va_copy(copy, args);
  int n = std::vsnprintf(buf + at, room + 1, fmt, copy);
  va_end(copy);
  if (n < 0) {
    // A failed format may have left bytes behind, so the old end of the text is restored.
    buf[at] = 0;
    *length = at;
    return false;
  }
  size_t written = static_cast<size_t>(n);
  bool whole = written <= room;
  // n is the length the full text would have had. With capacity 10 and 8 bytes in use, "xyz" gives
  // n = 3 against room 2, and "xy" is kept.
  if (!whole) written = utf8Cut(buf + at, room);
  buf[at + written] = 0;
  *length = at + written;
  return whole;
}

bool formatAppend(char* buf, size_t capacity, uint64_t* length, const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  bool whole = formatAppendV(buf, capacity, length, fmt, args);
  va_end(args);
  return whole;
}

}  // namespace zelcore

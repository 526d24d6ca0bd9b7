// zelcore text: the narrow encoding of this platform is UTF-8 (what the
// driver's texts call the ANSI code page), the wide encoding UTF-16.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>

#include "platform/zelcore_export.h"

namespace zelcore {

// A narrow buffer that holds any UTF-16 text of n units needs 3n + 1 bytes.
constexpr size_t narrowBytesFor(size_t wideUnits) { return wideUnits * 3 + 1; }

// UTF-8 -> UTF-16. Converts srcBytes bytes (no terminator is looked for) into
// at most dstUnits units, cutting before a character that does not fit whole.
// Ill-formed input becomes U+FFFD. Answers the units written; writes no
// terminator.
ZELCORE_API size_t ansiToWide(const char* src, size_t srcBytes, char16_t* dst, size_t dstUnits);

// UTF-16 -> UTF-8, likewise: at most dstBytes bytes, whole characters only,
// unpaired surrogates become U+FFFD. Answers the bytes written.
ZELCORE_API size_t wideToAnsi(const char16_t* src, size_t srcUnits, char* dst, size_t dstBytes);

// Units / bytes the full conversion would take.
ZELCORE_API size_t ansiToWideLength(const char* src, size_t srcBytes);
ZELCORE_API size_t wideToAnsiLength(const char16_t* src, size_t srcUnits);

// Length of a NUL-terminated UTF-16 text, in units.
ZELCORE_API size_t wideLength(const char16_t* text);

// The longest prefix of text[0..bytes) that ends on a UTF-8 character
// boundary; used to cut narrow text at a capacity.
ZELCORE_API size_t utf8Cut(const char* text, size_t bytes);

// printf into a bounded narrow buffer of `capacity` text bytes (plus one for
// the terminator) starting at offset *length; the result is cut on a
// character boundary and *length updated. Answers true when nothing was cut.
ZELCORE_API bool formatAppendV(char* buf, size_t capacity, uint64_t* length, const char* fmt,
                               va_list args);
ZELCORE_API bool formatAppend(char* buf, size_t capacity, uint64_t* length, const char* fmt, ...)
    __attribute__((format(printf, 4, 5)));

}  // namespace zelcore

// Single-byte host text of ASCII characters into UTF-8 or UTF-16, by the
// table of its converter: asciiTextForFetch (convert/ccsidconv.h), here
// to be made part of the loops that take it for many values.
#pragma once

#include <cstdint>
#include <cstring>

#include "core/descinfo.h"
#include "core/trace.h"

[[gnu::always_inline]] inline bool asciiTextInto(const uint8_t* table, const void* source, uint64_t sourceLength,
                                                 void* target, uint64_t targetLength, uint64_t width,
                                                 DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  if (sourceLength > 0xFFFFFFFFu || (sourceLength + 1) * width > targetLength) return false;
  // One pass: a byte without an ASCII character ends it, after the
  // characters before it, which the converter writes the same.
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  if (width == 1) {
    uint64_t i = 0;
    // Eight characters at a time, while none of them lacks one.
    for (; i + 8 <= sourceLength; i += 8) {
      uint8_t eight[8];
      for (int k = 0; k < 8; ++k) eight[k] = table[in[i + k]];
      uint64_t w;
      std::memcpy(&w, eight, 8);
      if ((w - 0x0101010101010101u) & ~w & 0x8080808080808080u) break;  // one of them is 0
      std::memcpy(out + i, eight, 8);
    }
    for (; i < sourceLength; ++i) {
      const uint8_t c = table[in[i]];
      if (c == 0) return false;
      out[i] = c;
    }
    out[sourceLength] = 0;
  } else {
    for (uint64_t i = 0; i < sourceLength; ++i) {
      const uint8_t c = table[in[i]];
      if (c == 0) return false;
      out[2 * i] = c;
      out[2 * i + 1] = 0;
    }
    out[2 * sourceLength] = out[2 * sourceLength + 1] = 0;
  }
  *returnedLength = sourceLength * width;
  TRACE_DETAIL("offset: " << host->bytesReturned << ", bytesRead: " << sourceLength
                          << ", bytesWritten: " << sourceLength * width);
  const uint64_t consumed = static_cast<uint64_t>(host->bytesReturned) + sourceLength;
  host->bytesReturned = consumed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(consumed);
  return true;
}

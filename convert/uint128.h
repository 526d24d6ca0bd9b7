// 128-bit unsigned arithmetic for the magnitudes of SQL_NUMERIC_STRUCT.
//
// Decimal digit text becomes a sum of table entries and a value becomes
// digits by subtracting table entries, so no division (and no 128-bit
// machine type) is needed. Up to 38 decimal digits are supported.
#pragma once

#include <cstdint>

struct UInt128 {
  uint64_t high = 0;
  uint64_t low = 0;

  // a := a + b and a := a - b, modulo 2^128.
  void add(const UInt128& b) {
    uint64_t oldLow = low;
    low += b.low;
    high += b.high + (low < oldLow ? 1 : 0);
  }
  void subtract(const UInt128& b) {
    uint64_t borrow = low < b.low ? 1 : 0;
    low -= b.low;
    high -= b.high + borrow;
  }
  bool less(const UInt128& b) const { return high != b.high ? high < b.high : low < b.low; }
  bool greaterOrEqual(const UInt128& b) const { return !less(b); }
  bool isZero() const { return high == 0 && low == 0; }
};

// The digit multiples of the powers of ten: entry 10k + d is d x 10^k for
// places k = 0 to 37 and digits d = 0 to 9.
constexpr int kUInt128Places = 38;
const UInt128& uint128PowerEntry(int place, int digit);

// Text of at most 38 characters to a value; each character contributes its
// low 4 bits as a digit (characters are not validated). Answers 1, with
// *out 0, for a text longer than 38 characters.
uint32_t decimalTextToUInt128(UInt128* out, const char* text);

// The value as 38 digits, zero-padded on the left, and a NUL. Answers 1,
// with 38 zeros, for a value of 10^38 or more.
uint32_t uint128ToDecimalText(const UInt128* in, char out[39]);

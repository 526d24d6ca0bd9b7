// 128-bit decimal arithmetic, checked against the compiler's unsigned
// __int128.
#include <gtest/gtest.h>

#include <random>
#include <string>

#include "convert/uint128.h"

namespace {

using U128 = unsigned __int128;

// The high word is widened before the shift, since shifting a 64-bit value by 64 is undefined.
U128 toNative(const UInt128& v) { return (static_cast<U128>(v.high) << 64) | v.low; }
UInt128 fromNative(U128 v) { return UInt128{static_cast<uint64_t>(v >> 64), static_cast<uint64_t>(v)}; }

// Reference text padded with leading zeros. The value must be below 10^38, as any digits above the
// 38th place would be dropped silently.
std::string digits38(U128 v) {
  std::string s(38, '0');
  for (int i = 37; i >= 0 && v; --i) {
    s[static_cast<size_t>(i)] = static_cast<char>('0' + static_cast<int>(v % 10));
    v /= 10;
  }
  return s;
}

// The count must not be negative. The highest power used here, 10^38, still fits, as 2^128 is
// about 3.4 * 10^38.
U128 pow10(int k) {
  U128 v = 1;
  while (k--) v *= 10;
  return v;
}

TEST(UInt128, OperationsMatchNativeArithmetic) {
  std::mt19937_64 rng(7);
  for (int i = 0; i < 2000; ++i) {
    U128 a = (static_cast<U128>(rng()) << 64) | rng();
    // The shift makes the high word of b shorter step by step, so the operands differ in size by
    // varying amounts.
    U128 b = (static_cast<U128>(rng() >> (i % 64)) << 64) | rng();
    if (i % 3 == 0) b = static_cast<U128>(rng());  // carries and borrows across the words
    UInt128 x = fromNative(a);
    x.add(fromNative(b));
    EXPECT_EQ(toNative(x), static_cast<U128>(a + b));
    UInt128 y = fromNative(a);
    y.subtract(fromNative(b));
    // When a is below b, both sides wrap modulo 2^128, so borrowing out of the top word is checked
    // as well.
    EXPECT_EQ(toNative(y), static_cast<U128>(a - b));
    EXPECT_EQ(fromNative(a).less(fromNative(b)), a < b);
    EXPECT_EQ(fromNative(a).greaterOrEqual(fromNative(b)), a >= b);
  }
}

TEST(UInt128, PowerTableFollowsItsRule) {
  // Entry (k, d) is d times 10^k, for example 700 for k = 2 and d = 7.
  for (int k = 0; k < kUInt128Places; ++k)
    for (int d = 0; d < 10; ++d) EXPECT_EQ(toNative(uint128PowerEntry(k, d)), pow10(k) * static_cast<U128>(d));
}

TEST(UInt128, ValuesBecome38Digits) {
  struct Case {
    U128 value;
    uint32_t answer;
  };
  const U128 max128 = ~static_cast<U128>(0);
  const Case cases[] = {
      {0, 0},
      {1, 0},
      {static_cast<U128>(1) << 64, 0},
      {pow10(37), 0},           // the top place: no power above it in the table
      {pow10(37) * 9 + 5, 0},
      {pow10(38) - 1, 0},
      {pow10(38), 1},
      {max128, 1},
  };
  for (const Case& c : cases) {
    UInt128 v = fromNative(c.value);
    char out[39];
    EXPECT_EQ(uint128ToDecimalText(&v, out), c.answer);
    // A refused value still leaves text behind: 38 zeros and a terminator.
    EXPECT_EQ(std::string(out), c.answer ? std::string(38, '0') : digits38(c.value));
  }
  std::mt19937_64 rng(11);
  for (int i = 0; i < 2000; ++i) {
    // The modulus runs from 10^38 down to 10, so values of every length from 38 digits to one
    // occur, the short ones with many leading zeros.
    U128 value = ((static_cast<U128>(rng()) << 64) | rng()) % pow10(38 - i % 38);
    UInt128 v = fromNative(value);
    char out[39];
    ASSERT_EQ(uint128ToDecimalText(&v, out), 0u);
    ASSERT_EQ(std::string(out), digits38(value));
    UInt128 back;
    ASSERT_EQ(decimalTextToUInt128(&back, out), 0u);
    ASSERT_EQ(toNative(back), value);
  }
}

TEST(UInt128, DigitTextBecomesAValue) {
  struct Case {
    std::string text;
    uint32_t answer;
    U128 value;
  };
  // Thirty-nine ones are about 1.1 * 10^38 and would fit in 128 bits, but are refused: the limit
  // is the number of digits, not the size of the value.
  const Case cases[] = {
      {std::string(38, '9'), 0, pow10(38) - 1},
      {std::string(39, '1'), 1, 0},
      {"00012", 0, 12},
      {"", 0, 0},
      {"18446744073709551616", 0, static_cast<U128>(1) << 64},
  };
  for (const Case& c : cases) {
    // Starts as something other than zero, so the zero expected for empty and for refused text
    // must really have been written.
    UInt128 v{5, 5};
    EXPECT_EQ(decimalTextToUInt128(&v, c.text.c_str()), c.answer) << c.text;
    EXPECT_EQ(toNative(v), c.value) << c.text;
  }
}

}  // namespace

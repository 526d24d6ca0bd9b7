#include "convert/uint128.h"

#include <array>
#include <cstring>

namespace {

constexpr int kEntries = kUInt128Places * 10;

constexpr UInt128 multiplyBySmall(UInt128 v, uint64_t m) {
  // m <= 10: split the low word so that no partial product overflows.
  uint64_t lo32 = (v.low & 0xFFFFFFFFu) * m;
  uint64_t hi32 = (v.low >> 32) * m + (lo32 >> 32);
  UInt128 r;
  r.low = (lo32 & 0xFFFFFFFFu) | (hi32 << 32);
  r.high = v.high * m + (hi32 >> 32);
  return r;
}

constexpr std::array<UInt128, kEntries> buildTable() {
  std::array<UInt128, kEntries> t{};
  UInt128 power{0, 1};
  for (int k = 0; k < kUInt128Places; ++k) {
    for (int d = 0; d < 10; ++d) t[static_cast<size_t>(10 * k + d)] = multiplyBySmall(power, static_cast<uint64_t>(d));
    power = multiplyBySmall(power, 10);
  }
  return t;
}

constexpr std::array<UInt128, kEntries> kPowerTable = buildTable();

// 10^38, the first value that 38 digits cannot hold; not a table entry.
constexpr UInt128 kTenPow38 = multiplyBySmall(kPowerTable[371], 10);

const UInt128& powerOfTen(int k) { return kPowerTable[static_cast<size_t>(10 * k + 1)]; }

}  // namespace

const UInt128& uint128PowerEntry(int place, int digit) { return kPowerTable[static_cast<size_t>(10 * place + digit)]; }

uint32_t decimalTextToUInt128(UInt128* out, const char* text) {
  *out = UInt128{};
  size_t n = text ? std::strlen(text) : 0;
  if (n > static_cast<size_t>(kUInt128Places)) return 1;
  for (size_t i = 0; i < n; ++i) {
    int d = static_cast<unsigned char>(text[n - 1 - i]) & 0x0F;
    // A letter may contribute up to 15; the table holds digits 0 to 9, so
    // larger nibbles add 9 x 10^k plus the rest from the same place.
    int k = static_cast<int>(i);
    while (d > 9) {
      out->add(kPowerTable[static_cast<size_t>(10 * k + 9)]);
      d -= 9;
    }
    if (d != 0) out->add(kPowerTable[static_cast<size_t>(10 * k + d)]);
  }
  return 0;
}

uint32_t uint128ToDecimalText(const UInt128* in, char out[39]) {
  std::memset(out, '0', 38);
  out[38] = 0;
  UInt128 v = *in;
  if (v.greaterOrEqual(kTenPow38)) return 1;
  int k = 4;
  while (!v.isZero()) {
    if (v.less(powerOfTen(k))) {
      --k;
    } else if (k + 1 < kUInt128Places && v.greaterOrEqual(powerOfTen(k + 1))) {
      // At the top place there is no 10^(k+1) in the table; the value is
      // below 10^38 here, so its leading digit belongs to place 37.
      ++k;
    } else {
      int d = 9;
      while (d > 1 && v.less(kPowerTable[static_cast<size_t>(10 * k + d)])) --d;
      v.subtract(kPowerTable[static_cast<size_t>(10 * k + d)]);
      out[37 - k] = static_cast<char>('0' + d);
      --k;
    }
  }
  return 0;
}

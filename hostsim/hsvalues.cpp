/*
 * Converts single values between the bytes or text of a host row (packed, zoned and decimal
 * floating point, big-endian binary, date and time text) and plain C++ values. Exact numbers pass
 * through Decimal, digits times a power of ten: parsers and decoders fill it, encoders and text
 * writers read it, and scaleDecimal fits it to a precision and scale. Date readers match one fixed
 * layout at a time and then check the calendar, while the writers expect valid fields. No state is
 * kept between calls. Raw output buffers belong to the caller, who must size them, and get no
 * terminating zero.
 */
#include "hostsim/hsvalues.h"

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstring>

namespace hostsim {

// --- exact decimals ---------------------------------------------------------

namespace {

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }

// Keeps d's digits free of leading zeros.
void normalize(Decimal& d) {
  // The last digit stays even when it is 0, so count does not drop below 1. The exponent needs no
  // change, because leading zeros add nothing to the value.
  int lead = 0;
  while (lead < d.count - 1 && d.digits[lead] == '0') ++lead;
  if (lead) {
    // Source and target overlap, hence memmove.
    std::memmove(d.digits, d.digits + lead, static_cast<size_t>(d.count - lead));
    d.count -= lead;
  }
}

}  // namespace

// Takes blanks around the number, a sign, digits with at most one point, and an exponent.
// "12.50E3" becomes digits 1250 with exponent 3 - 2 = 1. Trailing zeros are kept as digits, so the
// written scale survives. After a false return d has been reset and is not a usable value.
bool parseDecimal(std::string_view s, Decimal& d) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  d = Decimal{};
  size_t i = 0;
  if (i < s.size() && (s[i] == '+' || s[i] == '-')) d.negative = s[i++] == '-';
  // Digits go into a scratch area first: leading zeros are skipped, and a
  // run of trailing zeros beyond the room folds into the exponent.
  char buf[Decimal::kMaxDigits];
  int count = 0;
  int64_t dropped = 0;  // digits that did not fit (all zeros)
  int64_t fraction = 0;
  bool any = false, point = false;
  for (; i < s.size(); ++i) {
    char c = s[i];
    if (c == '.') {
      if (point) return false;
      point = true;
      continue;
    }
    if (!isDigit(c)) break;
    any = true;
    // Counted before the leading-zero test below, so that 0.005 yields digit 5 with three fraction
    // digits, exponent -3.
    if (point) ++fraction;
    if (count == 0 && c == '0') continue;
    if (count < Decimal::kMaxDigits) {
      buf[count++] = c;
    } else if (c == '0') {
      // count stays at the maximum from here on, so a nonzero digit after dropped zeros still
      // fails; otherwise its place value would be lost.
      ++dropped;
    } else {
      return false;  // more significant digits than the room holds
    }
  }
  // A sign or a point alone is no number, but "5." and ".5" both pass.
  if (!any) return false;
  int64_t exponent = 0;
  if (i < s.size() && (s[i] == 'E' || s[i] == 'e')) {
    ++i;
    bool negative = false;
    if (i < s.size() && (s[i] == '+' || s[i] == '-')) negative = s[i++] == '-';
    if (i >= s.size() || !isDigit(s[i])) return false;
    for (; i < s.size() && isDigit(s[i]); ++i) {
      exponent = exponent * 10 + (s[i] - '0');
      // Checked after each digit, so a long exponent stops here before the 64-bit sum could
      // overflow.
      if (exponent > 1000000) return false;
    }
    if (negative) exponent = -exponent;
  }
  if (i != s.size()) return false;
  // Each dropped zero raises the power of ten by one and each digit after the point lowers it by
  // one.
  exponent += dropped - fraction;
  if (exponent > 1000000 || exponent < -1000000) return false;
  // A zero is stored as one digit but keeps its sign and exponent: "-0.00" is 0 with exponent -2,
  // negative.
  if (count == 0) {
    d.count = 1;
    d.digits[0] = '0';
  } else {
    std::memcpy(d.digits, buf, static_cast<size_t>(count));
    d.count = count;
  }
  d.exponent = static_cast<int32_t>(exponent);
  return true;
}

void decimalFromInt(int64_t v, Decimal& d) {
  d = Decimal{};
  d.negative = v < 0;
  // Negating as unsigned is defined for the smallest int64_t too, whose magnitude does not fit a
  // signed 64-bit integer.
  uint64_t u = v < 0 ? 0 - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  char buf[24];
  int n = 0;
  // Digits come out lowest first and are reversed below. The test at the end of the loop makes 0
  // produce one digit.
  do {
    buf[n++] = static_cast<char>('0' + u % 10);
    u /= 10;
  } while (u);
  for (int k = 0; k < n; ++k) d.digits[k] = buf[n - 1 - k];
  d.count = n;
}

// Goes through text of 17 significant digits, enough to tell any two doubles apart. The result
// shows the binary value's tail: 0.1 becomes 0.10000000000000001. Infinity and NaN give false.
bool decimalFromDouble(double v, Decimal& d) {
  if (!std::isfinite(v)) return false;
  char buf[40];
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::general, 17);
  return parseDecimal(std::string_view(buf, static_cast<size_t>(r.ptr - buf)), d);
}

// Writes exactly `precision` digit characters to out, right-aligned with zeros in front and no
// point. Surplus fraction digits are rounded half away from zero: 1.25 at scale 1 gives 13. False
// means the integer part does not fit, and out is then untouched.
bool scaleDecimal(const Decimal& d, int precision, int scale, char* out, bool& negative) {
  // The unscaled integer is digits x 10^(exponent + scale).
  int64_t shift = int64_t{d.exponent} + scale;
  char buf[Decimal::kMaxDigits + 80];
  int n = 0;
  if (shift >= 0) {
    // Tested before any zeros are appended, which also bounds the loop below: a number such as
    // 1E900000 fails here instead of running past buf.
    if (!d.isZero() && d.count + shift > precision) return false;
    if (d.isZero()) {
      buf[n++] = '0';
    } else {
      std::memcpy(buf, d.digits, static_cast<size_t>(d.count));
      n = d.count;
      for (int64_t k = 0; k < shift; ++k) buf[n++] = '0';
    }
  } else {
    int64_t drop = -shift;
    // When the whole number lies below the last kept place, no digit is kept and the result is 0
    // or, after rounding, 1.
    int keep = drop >= d.count ? 0 : d.count - static_cast<int>(drop);
    bool up = false;
    // With drop equal to count the first digit decides: 0.05 at scale 1 rounds to 0.1. With a
    // larger drop the value is under a tenth of the last place, so 0.005 at scale 1 becomes 0.
    if (drop <= d.count) up = d.digits[keep] >= '5';
    std::memcpy(buf, d.digits, static_cast<size_t>(keep));
    n = keep;
    if (n == 0) buf[n++] = '0';
    if (up) {
      int k = n - 1;
      while (k >= 0 && buf[k] == '9') buf[k--] = '0';
      if (k >= 0) {
        ++buf[k];
      } else {
        // All kept digits were 9 and are now 0, so a 1 goes in front: 9.99 at scale 1 turns 99
        // into 100. The precision test below must come after this, since the carry can add a
        // digit.
        for (int j = n; j > 0; --j) buf[j] = buf[j - 1];
        buf[0] = '1';
        ++n;
      }
    }
  }
  int lead = 0;
  while (lead < n - 1 && buf[lead] == '0') ++lead;
  int significant = n - lead;
  bool zero = significant == 1 && buf[lead] == '0';
  if (!zero && significant > precision) return false;
  std::memset(out, '0', static_cast<size_t>(precision));
  if (!zero) std::memcpy(out + precision - significant, buf + lead, static_cast<size_t>(significant));
  // A negative number that rounds to zero loses its sign, as -0.004 at scale 2 does, while a zero
  // that came in negative keeps it.
  negative = d.negative && (!zero || d.isZero());
  return true;
}

bool decimalToFixed(const Decimal& d, int precision, int scale, std::string& text) {
  char digits[128];
  bool negative = false;
  // The precision limit keeps scaleDecimal within the 128 characters of digits.
  if (precision > 120 || !scaleDecimal(d, precision, scale, digits, negative)) return false;
  int intDigits = precision - scale;
  int lead = 0;
  while (lead < intDigits - 1 && digits[lead] == '0') ++lead;
  text.clear();
  if (negative) text += '-';
  // With the scale equal to the precision there is no integer digit, so a 0 is written before the
  // point.
  if (intDigits <= 0) text += '0';
  else text.append(digits + lead, static_cast<size_t>(intDigits - lead));
  if (scale > 0) {
    text += '.';
    text.append(digits + (intDigits > 0 ? intDigits : 0), static_cast<size_t>(scale));
  }
  return true;
}

// Writes every stored digit, trailing zeros included, so 150 with exponent -2 reads "1.50".
// Exponents from -60 to 40 give plain notation; outside that range scientific notation avoids long
// runs of zeros.
std::string decimalToText(const Decimal& d) {
  std::string out;
  if (d.negative) out += '-';
  int32_t e = d.exponent;
  if (e >= 0 && e <= 40) {
    out.append(d.digits, static_cast<size_t>(d.count));
    if (!d.isZero()) out.append(static_cast<size_t>(e), '0');
    return out;
  }
  if (e < 0 && -e <= 60) {
    int intDigits = d.count + e;
    if (intDigits > 0) {
      out.append(d.digits, static_cast<size_t>(intDigits));
      out += '.';
      out.append(d.digits + intDigits, static_cast<size_t>(-e));
    } else {
      // The point lies at or left of the first digit: 5 with exponent -3 has intDigits -2 and
      // becomes "0." + "00" + "5".
      out += "0.";
      out.append(static_cast<size_t>(-intDigits), '0');
      out.append(d.digits, static_cast<size_t>(d.count));
    }
    return out;
  }
  out += d.digits[0];
  if (d.count > 1) {
    out += '.';
    out.append(d.digits + 1, static_cast<size_t>(d.count - 1));
  }
  // The exponent as seen from the first digit, since the point now follows it: 125 with exponent
  // 41 becomes 1.25E+43.
  int32_t adjusted = e + d.count - 1;
  out += adjusted < 0 ? "E-" : "E+";
  out += std::to_string(adjusted < 0 ? -int64_t{adjusted} : int64_t{adjusted});
  return out;
}

// --- packed and zoned --------------------------------------------------------

size_t packedLength(int precision) { return static_cast<size_t>(precision / 2 + 1); }

// Two digits to a byte, with the sign in the last half byte. 123.45 at precision 5, scale 2 gives
// 12 34 5F, and its negative 12 34 5D. On kOutOfRange nothing has been written to out.
int32_t encodePacked(const Decimal& d, int precision, int scale, uint8_t* out) {
  char digits[128];
  bool negative = false;
  if (precision > 63 || !scaleDecimal(d, precision, scale, digits, negative)) return kOutOfRange;
  size_t len = packedLength(precision);
  size_t nibbles = len * 2 - 1;  // digit nibbles; an even precision has a leading 0
  size_t pad = nibbles - static_cast<size_t>(precision);
  // The bytes must start at zero because the digits and the sign are ORed in.
  std::memset(out, 0, len);
  for (size_t k = 0; k < nibbles; ++k) {
    uint8_t digit = k < pad ? 0 : static_cast<uint8_t>(digits[k - pad] - '0');
    out[k / 2] |= static_cast<uint8_t>(k % 2 ? digit : digit << 4);
  }
  out[len - 1] |= negative ? 0x0D : 0x0F;
  return kValueOk;
}

namespace {

// +1, -1, or 0 for a nibble that is no sign.
int signOf(uint8_t nibble) {
  switch (nibble) {
    case 0xA: case 0xC: case 0xE: case 0xF: return 1;
    case 0xB: case 0xD: return -1;
    default: return 0;
  }
}

// Takes n digits read as an integer and places the point through the exponent: 00125 at scale 2
// becomes 125 with exponent -2. normalize comes last, so it sees the final count.
void fromDigits(const char* digits, int n, bool negative, int scale, Decimal& d) {
  d = Decimal{};
  std::memcpy(d.digits, digits, static_cast<size_t>(n));
  d.count = n;
  d.exponent = -scale;
  d.negative = negative;
  normalize(d);
}

}  // namespace

// Reads what encodePacked writes and checks each half byte. d is set only once the digits and the
// sign have passed, so a bad field leaves it unchanged.
int32_t decodePacked(const uint8_t* in, int precision, int scale, Decimal& d) {
  if (precision < 1 || precision > 63) return kBadValue;
  size_t len = packedLength(precision);
  size_t nibbles = len * 2 - 1;
  size_t pad = nibbles - static_cast<size_t>(precision);
  char digits[64];
  for (size_t k = 0; k < nibbles; ++k) {
    uint8_t nibble = k % 2 ? in[k / 2] & 0x0F : in[k / 2] >> 4;
    if (nibble > 9) return kBadValue;
    if (k < pad) {
      // An even precision leaves one spare digit in front; a value there would exceed the declared
      // precision.
      if (nibble != 0) return kBadValue;  // beyond the precision
      continue;
    }
    digits[k - pad] = static_cast<char>('0' + nibble);
  }
  int sign = signOf(in[len - 1] & 0x0F);
  if (sign == 0) return kBadValue;
  fromDigits(digits, precision, sign < 0, scale, d);
  return kValueOk;
}

// One byte a digit, with F in the high half. The last byte's high half carries the sign: -123 at
// precision 3, scale 0 gives F1 F2 D3.
int32_t encodeZoned(const Decimal& d, int precision, int scale, uint8_t* out) {
  char digits[128];
  bool negative = false;
  if (precision > 63 || !scaleDecimal(d, precision, scale, digits, negative)) return kOutOfRange;
  for (int k = 0; k < precision; ++k) out[k] = static_cast<uint8_t>(0xF0 | (digits[k] - '0'));
  if (negative) out[precision - 1] = static_cast<uint8_t>(0xD0 | (out[precision - 1] & 0x0F));
  return kValueOk;
}

int32_t decodeZoned(const uint8_t* in, int precision, int scale, Decimal& d) {
  if (precision < 1 || precision > 63) return kBadValue;
  char digits[64];
  for (int k = 0; k < precision; ++k) {
    uint8_t zone = in[k] >> 4, digit = in[k] & 0x0F;
    if (digit > 9) return kBadValue;
    // The last byte is exempt, as its zone holds the sign checked after the loop.
    if (k < precision - 1 && zone != 0xF) return kBadValue;
    digits[k] = static_cast<char>('0' + digit);
  }
  int sign = signOf(in[precision - 1] >> 4);
  if (sign == 0) return kBadValue;
  fromDigits(digits, precision, sign < 0, scale, d);
  return kValueOk;
}

// --- DECFLOAT ----------------------------------------------------------------

namespace {

struct DecfloatFormat {
  int digits;
  int exponentBits;  // of the exponent continuation
  int32_t bias;
  int32_t qmin, qmax;  // exponent of the coefficient's last digit
};
// The bits add up to the field size: 1 sign, 5 combination, the exponent continuation, and 10 for
// every three digits after the first. That is 1 + 5 + 8 + 50 = 64 and 1 + 5 + 12 + 110 = 128.
constexpr DecfloatFormat kDecimal64{16, 8, 398, -398, 369};
constexpr DecfloatFormat kDecimal128{34, 12, 6176, -6176, 6111};

// Three digits into ten bits of densely packed decimal.
uint32_t toDeclet(int a, int b, int c) {
  // A digit up to 7 needs three bits; 8 or 9 needs just its lowest bit once it is marked as large.
  // Bit 3 says that some digit is large, and bits 1-2, with bits 5-6 when two or more are, say
  // which. So 1, 2, 3 gives 0x0A3 and 9, 9, 9 gives 0x0FF.
  bool A = a > 7, B = b > 7, C = c > 7;
  uint32_t y = static_cast<uint32_t>(c & 1);
  if (!A && !B && !C) return static_cast<uint32_t>(a << 7 | b << 4 | c);
  if (!A && !B) return static_cast<uint32_t>(a << 7 | b << 4) | 0x8 | y;
  if (!A && !C) return static_cast<uint32_t>(a << 7 | (c & 6) << 4 | (b & 1) << 4) | 0xA | y;
  if (!B && !C) return static_cast<uint32_t>((c & 6) << 7 | (a & 1) << 7 | b << 4) | 0xC | y;
  if (!A) return static_cast<uint32_t>(a << 7 | 2 << 5 | (b & 1) << 4) | 0xE | y;
  if (!B) return static_cast<uint32_t>((b & 6) << 7 | (a & 1) << 7 | 1 << 5 | (b & 1) << 4) | 0xE | y;
  if (!C) return static_cast<uint32_t>((c & 6) << 7 | (a & 1) << 7 | (b & 1) << 4) | 0xE | y;
  return static_cast<uint32_t>((a & 1) << 7 | 3 << 5 | (b & 1) << 4) | 0xE | y;
}

// Undoes toDeclet by testing the same marker bits. For three large digits bits 8 and 9 are
// ignored, so four patterns read as the same digits and every 10-bit input yields digits 0 to 9.
void fromDeclet(uint32_t v, int& a, int& b, int& c) {
  int p = v >> 9 & 1, q = v >> 8 & 1, r = v >> 7 & 1, s = v >> 6 & 1, t = v >> 5 & 1, u = v >> 4 & 1;
  int w = v >> 2 & 1, x = v >> 1 & 1, y = v & 1;
  int pqr = p << 2 | q << 1 | r, stu = s << 2 | t << 1 | u, wxy = w << 2 | x << 1 | y;
  if (!(v >> 3 & 1)) {
    a = pqr, b = stu, c = wxy;
    return;
  }
  switch (w << 1 | x) {
    case 0: a = pqr, b = stu, c = 8 + y; return;
    case 1: a = pqr, b = 8 + u, c = s << 2 | t << 1 | y; return;
    case 2: a = 8 + r, b = stu, c = p << 2 | q << 1 | y; return;
    default:
      switch (s << 1 | t) {
        case 0: a = 8 + r, b = 8 + u, c = p << 2 | q << 1 | y; return;
        case 1: a = 8 + r, b = p << 2 | q << 1 | u, c = 8 + y; return;
        case 2: a = pqr, b = 8 + u, c = 8 + y; return;
        default: a = 8 + r, b = 8 + u, c = 8 + y; return;
      }
  }
}

// Writes fields from the highest bit down, across byte borders. It can set bits but not clear
// them, so the buffer must be zeroed first.
class BitWriter {
 public:
  explicit BitWriter(uint8_t* out) : out_(out) {}
  void put(uint32_t value, int bits) {
    for (int i = bits - 1; i >= 0; --i, ++pos_)
      if (value >> i & 1) out_[pos_ >> 3] |= static_cast<uint8_t>(0x80 >> (pos_ & 7));
  }

 private:
  uint8_t* out_;
  size_t pos_ = 0;
};

// Counterpart of BitWriter: fields must be read in the order and with the widths they were
// written. It does not know the buffer's end.
class BitReader {
 public:
  explicit BitReader(const uint8_t* in) : in_(in) {}
  uint32_t get(int bits) {
    uint32_t v = 0;
    for (int i = 0; i < bits; ++i, ++pos_) v = v << 1 | (in_[pos_ >> 3] >> (7 - (pos_ & 7)) & 1);
    return v;
  }

 private:
  const uint8_t* in_;
  size_t pos_ = 0;
};

// Rounds the digits half even to `keep` of them; answers the exponent step.
int roundHalfEven(char* digits, int& count, int keep) {
  int drop = count - keep;
  char first = digits[keep];
  bool rest = false;
  for (int k = keep + 1; k < count; ++k) rest = rest || digits[k] != '0';
  bool up = first > '5' || (first == '5' && (rest || (digits[keep - 1] - '0') % 2 == 1));
  count = keep;
  if (up) {
    int k = keep - 1;
    while (k >= 0 && digits[k] == '9') digits[k--] = '0';
    if (k >= 0) {
      ++digits[k];
    } else {  // 99..9 became 100..0: one digit more, dropped again
      digits[0] = '1';
      // 9995 cut to three digits becomes 100 with a step of 2, not 1, which is 100 x 10^2 = 10000.
      return drop + 1;
    }
  }
  return drop;
}

}  // namespace

// Digits beyond the 16 or 34 of the format are rounded rather than refused; kOutOfRange is left
// for numbers too large. Any size other than 8 is written as 16 bytes.
int32_t encodeDecfloat(const Decimal& value, size_t bytes, uint8_t* out) {
  const DecfloatFormat& f = bytes == 8 ? kDecimal64 : kDecimal128;
  char digits[Decimal::kMaxDigits + 40];
  int count = value.count;
  std::memcpy(digits, value.digits, static_cast<size_t>(count));
  int64_t q = value.exponent;
  if (count > f.digits) q += roundHalfEven(digits, count, f.digits);
  if (q < f.qmin) {  // below the smallest exponent: digits go, rounded
    int64_t drop = f.qmin - q;
    // The value is under a tenth of the smallest unit and becomes zero: in 8 bytes 5E-400 has drop
    // 2 with one digit.
    if (drop >= count + 1) {
      count = 1, digits[0] = '0';
    } else if (drop == count) {
      bool up = digits[0] > '5';
      count = 1, digits[0] = up ? '1' : '0';
    } else {
      int keep = count - static_cast<int>(drop);
      roundHalfEven(digits, count, keep);
    }
    q = f.qmin;
  }
  bool zero = true;
  for (int k = 0; k < count; ++k) zero = zero && digits[k] == '0';
  if (q > f.qmax) {
    if (zero) {
      q = f.qmax;
    } else {
      // A too large exponent can be traded for zeros while the coefficient has room. In 8 bytes
      // 1E370 is stored as 10 x 10^369, 1E384 just fits with 15 zeros, and 1E385 would need 17
      // digits and fails.
      int64_t pad = q - f.qmax;
      int lead = 0;
      while (lead < count - 1 && digits[lead] == '0') ++lead;
      if (count - lead + pad > f.digits) return kOutOfRange;
      for (int64_t k = 0; k < pad; ++k) digits[count++] = '0';
      q = f.qmax;
    }
  }
  // The coefficient as exactly `digits` digits, leading zeros first.
  char coeff[34];
  std::memset(coeff, '0', static_cast<size_t>(f.digits));
  int lead = 0;
  while (lead < count - 1 && digits[lead] == '0') ++lead;
  std::memcpy(coeff + f.digits - (count - lead), digits + lead, static_cast<size_t>(count - lead));
  // The steps above have brought q into qmin to qmax, so the biased exponent is not negative and
  // its top two bits are 0, 1 or 2.
  uint32_t biased = static_cast<uint32_t>(q + f.bias);
  uint32_t expHigh = biased >> f.exponentBits;
  uint32_t expLow = biased & ((1u << f.exponentBits) - 1);
  int msd = coeff[0] - '0';
  // The five bits hold the exponent's top two bits and the first digit. As those two bits are not
  // 11, a leading 11 can mark a first digit of 8 or 9, of which only the low bit is stored. The
  // number 1 in 8 bytes has biased exponent 398 and becomes 22 38 00 00 00 00 00 01.
  uint32_t combination = msd < 8 ? (expHigh << 3 | static_cast<uint32_t>(msd))
                                 : (0x18 | expHigh << 1 | static_cast<uint32_t>(msd - 8));
  std::memset(out, 0, bytes);
  BitWriter w(out);
  w.put(value.negative ? 1 : 0, 1);
  w.put(combination, 5);
  w.put(expLow, f.exponentBits);
  for (int k = 1; k < f.digits; k += 3) w.put(toDeclet(coeff[k] - '0', coeff[k + 1] - '0', coeff[k + 2] - '0'), 10);
  return kValueOk;
}

int32_t decodeDecfloat(const uint8_t* in, size_t bytes, Decimal& d) {
  if (bytes != 8 && bytes != 16) return kBadValue;
  const DecfloatFormat& f = bytes == 8 ? kDecimal64 : kDecimal128;
  BitReader r(in);
  bool negative = r.get(1) != 0;
  uint32_t combination = r.get(5);
  // Such values have no digits a Decimal could hold, so they are refused before d is touched.
  if ((combination >> 1) == 0xF) return kBadValue;  // infinity or NaN
  uint32_t expHigh, msd;
  if ((combination >> 3) != 3) {
    expHigh = combination >> 3;
    msd = combination & 7;
  } else {
    expHigh = combination >> 1 & 3;
    msd = 8 + (combination & 1);
  }
  uint32_t expLow = r.get(f.exponentBits);
  char digits[34];
  digits[0] = static_cast<char>('0' + msd);
  for (int k = 1; k < f.digits; k += 3) {
    int a, b, c;
    fromDeclet(r.get(10), a, b, c);
    digits[k] = static_cast<char>('0' + a);
    digits[k + 1] = static_cast<char>('0' + b);
    digits[k + 2] = static_cast<char>('0' + c);
  }
  int32_t biased = static_cast<int32_t>(expHigh << f.exponentBits | expLow);
  if (biased > f.qmax + f.bias) return kBadValue;  // not a canonical exponent
  d = Decimal{};
  std::memcpy(d.digits, digits, static_cast<size_t>(f.digits));
  d.count = f.digits;
  d.negative = negative;
  d.exponent = biased - f.bias;
  // Leading zeros of the fixed-width coefficient go, but trailing zeros stay with their exponent,
  // so 1.50 keeps two decimals.
  normalize(d);
  return kValueOk;
}

// --- binary numbers -------------------------------------------------------------

void putBe64(uint8_t* p, uint64_t v) {
  // Shifting fixes the byte order, highest byte first, whatever order the machine uses.
  for (int i = 7; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(v);
    v >>= 8;
  }
}

uint64_t be64(const uint8_t* p) {
  uint64_t v = 0;
  for (int i = 0; i < 8; ++i) v = v << 8 | p[i];
  return v;
}

void putFloat(uint8_t* p, float v) {
  uint32_t bits;
  // Copying the bytes is the defined way to get a float's bit pattern; a pointer cast would break
  // the aliasing rules.
  std::memcpy(&bits, &v, 4);
  for (int i = 3; i >= 0; --i) {
    p[i] = static_cast<uint8_t>(bits);
    bits >>= 8;
  }
}

void putDouble(uint8_t* p, double v) {
  uint64_t bits;
  std::memcpy(&bits, &v, 8);
  putBe64(p, bits);
}

float getFloat(const uint8_t* p) {
  uint32_t bits = static_cast<uint32_t>(p[0]) << 24 | static_cast<uint32_t>(p[1]) << 16 |
                  static_cast<uint32_t>(p[2]) << 8 | p[3];
  float v;
  std::memcpy(&v, &bits, 4);
  return v;
}

double getDouble(const uint8_t* p) {
  uint64_t bits = be64(p);
  double v;
  std::memcpy(&v, &bits, 8);
  return v;
}

// --- dates and times -------------------------------------------------------------

namespace {

bool leap(int y) { return (y % 4 == 0 && y % 100 != 0) || y % 400 == 0; }
// Days before each month, by leap year and by months already passed. The last entry is the length
// of the year, so neighbouring entries give a month's length and the table also converts to and
// from the day of the year.
constexpr int kDaysBefore[2][13] = {{0, 31, 59, 90, 120, 151, 181, 212, 243, 273, 304, 334, 365},
                                    {0, 31, 60, 91, 121, 152, 182, 213, 244, 274, 305, 335, 366}};

// m must be 1 to 12, since it indexes the table unchecked.
int daysIn(int y, int m) { return kDaysBefore[leap(y)][m] - kDaysBefore[leap(y)][m - 1]; }

void put2(char* p, int v) {
  p[0] = static_cast<char>('0' + v / 10 % 10);
  p[1] = static_cast<char>('0' + v % 10);
}

void put4(char* p, int v) {
  put2(p, v / 100);
  put2(p + 2, v % 100);
}

// n digits at p, or -1.
int digitsAt(std::string_view s, size_t p, size_t n) {
  // Text that is too short answers -1 just like a character that is no digit, so callers need one
  // test for both.
  if (p + n > s.size()) return -1;
  int v = 0;
  for (size_t k = 0; k < n; ++k) {
    if (!isDigit(s[p + k])) return -1;
    v = v * 10 + (s[p + k] - '0');
  }
  return v;
}

// Two-digit years cover 1940 to 2039: 39 is 2039 and 40 is 1940. formatHostDate refuses years
// outside the same window, so a date written with two digits reads back the same.
int twoDigitYear(int yy) { return yy < 40 ? 2000 + yy : 1900 + yy; }

std::string_view trimBlanks(std::string_view s) {
  while (!s.empty() && isBlank(s.front())) s.remove_prefix(1);
  while (!s.empty() && isBlank(s.back())) s.remove_suffix(1);
  return s;
}

// Date text of the layout `format` with separator `sep`.
bool readDate(std::string_view s, uint8_t format, char sep, CivilDate& d) {
  // The exact length comes first because the separator tests index the text at fixed places. It
  // also rejects trailing characters.
  if (s.size() != dateTextLength(format)) return false;
  auto sepAt = [&](size_t p) { return s[p] == sep; };
  switch (format) {
    case 0: {  // yy?ddd
      int yy = digitsAt(s, 0, 2), ddd = digitsAt(s, 3, 3);
      if (yy < 0 || ddd < 1 || !sepAt(2)) return false;
      d.year = twoDigitYear(yy);
      // Day 366 passes in a leap year only.
      if (ddd > kDaysBefore[leap(d.year)][12]) return false;
      // Finds the first month whose end reaches the day. Day 60 of 2023 passes 31 and 59 and gives
      // March 1; in 2024 February ends at 60, which gives February 29.
      int m = 1;
      while (kDaysBefore[leap(d.year)][m] < ddd) ++m;
      d.month = m;
      d.day = ddd - kDaysBefore[leap(d.year)][m - 1];
      return true;
    }
    case 1: case 2: case 3: {
      if (!sepAt(2) || !sepAt(5)) return false;
      int a = digitsAt(s, 0, 2), b = digitsAt(s, 3, 2), c = digitsAt(s, 6, 2);
      if (a < 0 || b < 0 || c < 0) return false;
      if (format == 1) d = {twoDigitYear(c), a, b};
      else if (format == 2) d = {twoDigitYear(c), b, a};
      else d = {twoDigitYear(a), b, c};
      return validDate(d);
    }
    case 4: case 6: {
      if (!sepAt(2) || !sepAt(5)) return false;
      int a = digitsAt(s, 0, 2), b = digitsAt(s, 3, 2), y = digitsAt(s, 6, 4);
      if (a < 0 || b < 0 || y < 0) return false;
      d = format == 4 ? CivilDate{y, a, b} : CivilDate{y, b, a};
      return validDate(d);
    }
    default: {
      if (!sepAt(4) || !sepAt(7)) return false;
      int y = digitsAt(s, 0, 4), m = digitsAt(s, 5, 2), dd = digitsAt(s, 8, 2);
      if (y < 0 || m < 0 || dd < 0) return false;
      d = {y, m, dd};
      return validDate(d);
    }
  }
}

bool readUsaTime(std::string_view s, CivilTime& t) {
  if (s.size() != 8 || s[5] != ' ') return false;
  int h = digitsAt(s, 0, 2), m = digitsAt(s, 3, 2);
  // Clearing this bit turns lower-case ASCII letters into capitals, so "pm" and "PM" read alike.
  char a = static_cast<char>(s[6] & ~0x20), mm = static_cast<char>(s[7] & ~0x20);
  if (h < 1 || h > 12 || m < 0 || m > 59 || mm != 'M' || (a != 'A' && a != 'P')) return false;
  // 12 AM is hour 0 and 12 PM is hour 12; other PM hours add 12.
  if (a == 'A') h = h == 12 ? 0 : h;
  else h = h == 12 ? 12 : h + 12;
  t = {h, m, 0};
  return true;
}

// hh?mm?ss with the separator `sep` (any of ":." when sep is 0).
bool readHms(std::string_view s, char sep, CivilTime& t) {
  if (s.size() != 8) return false;
  // With sep 0 each separator is tested alone, so "10:30.00" passes as well.
  auto ok = [&](char c) { return sep ? c == sep : (c == ':' || c == '.'); };
  if (!ok(s[2]) || !ok(s[5])) return false;
  t = {digitsAt(s, 0, 2), digitsAt(s, 3, 2), digitsAt(s, 6, 2)};
  return t.hour >= 0 && t.minute >= 0 && t.second >= 0 && validTime(t);
}

// Fraction digits after position p (at most 12 kept); false for a
// character that is no digit.
bool readFraction(std::string_view s, size_t p, Timestamp& ts) {
  // Filling with zeros first makes short fractions right-padded: ".5" is 500000000000 in twelve
  // digits. With p at the end of the text the fraction is simply zero.
  std::memset(ts.fraction, '0', sizeof ts.fraction);
  for (size_t k = p; k < s.size(); ++k) {
    if (!isDigit(s[k])) return false;
    // Digits past the room are cut off without rounding, but must still be digits.
    if (k - p < sizeof ts.fraction) ts.fraction[k - p] = s[k];
  }
  return true;
}

}  // namespace

bool validDate(const CivilDate& d) {
  // The month is tested before daysIn uses it as an index.
  return d.year >= 1 && d.year <= 9999 && d.month >= 1 && d.month <= 12 && d.day >= 1 &&
         d.day <= daysIn(d.year, d.month);
}

bool validTime(const CivilTime& t) {
  // 24:00:00 is valid as the end of a day; no other time in hour 24 is.
  if (t.hour == 24) return t.minute == 0 && t.second == 0;
  return t.hour >= 0 && t.hour < 24 && t.minute >= 0 && t.minute < 60 && t.second >= 0 && t.second < 60;
}

size_t dateTextLength(uint8_t format) { return format == 0 ? 6 : format <= 3 ? 8 : 10; }

char dateSeparatorChar(uint8_t code) {
  switch (code) {
    case 1: return '-';
    case 2: return '.';
    case 3: return ',';
    case 4: return ' ';
    default: return '/';
  }
}

char timeSeparatorChar(uint8_t code) {
  switch (code) {
    case 1: return '.';
    case 2: return ',';
    case 3: return ' ';
    default: return ':';
  }
}

// Writes dateTextLength characters and expects a valid date, as the month indexes the day table.
// False, with out untouched, when a two-digit year could not stand for the year.
bool formatHostDate(const CivilDate& d, const DateTimeFormats& f, char* out) {
  char s = dateSeparatorChar(f.dateSeparator);
  uint8_t format = f.dateFormat > 7 ? 5 : f.dateFormat;
  if (format <= 3 && (d.year < 1940 || d.year > 2039)) return false;
  int yy = d.year % 100;
  switch (format) {
    case 0:
      put2(out, yy);
      out[2] = s;
      // The day of the year takes three digits: March 1, 2024 is 60 + 1, so with separator "/" the
      // text is 24/061.
      out[3] = static_cast<char>('0' + (kDaysBefore[leap(d.year)][d.month - 1] + d.day) / 100);
      put2(out + 4, (kDaysBefore[leap(d.year)][d.month - 1] + d.day) % 100);
      return true;
    case 1: put2(out, d.month), out[2] = s, put2(out + 3, d.day), out[5] = s, put2(out + 6, yy); return true;
    case 2: put2(out, d.day), out[2] = s, put2(out + 3, d.month), out[5] = s, put2(out + 6, yy); return true;
    case 3: put2(out, yy), out[2] = s, put2(out + 3, d.month), out[5] = s, put2(out + 6, d.day); return true;
    case 4: put2(out, d.month), out[2] = s, put2(out + 3, d.day), out[5] = s, put4(out + 6, d.year); return true;
    case 6: put2(out, d.day), out[2] = s, put2(out + 3, d.month), out[5] = s, put4(out + 6, d.year); return true;
    default: put4(out, d.year), out[4] = s, put2(out + 5, d.month), out[7] = s, put2(out + 8, d.day); return true;
  }
}

// Both layouts fill eight characters. The AM/PM one has no seconds, so these are lost.
void formatHostTime(const CivilTime& t, const DateTimeFormats& f, char* out) {
  char s = timeSeparatorChar(f.timeSeparator);
  if (f.timeFormat == 1) {
    int h = t.hour % 12 == 0 ? 12 : t.hour % 12;
    // Hour 24 counts as AM, so the end of the day reads 12:00 AM, the same text as hour 0.
    bool pm = t.hour >= 12 && t.hour < 24;
    put2(out, h);
    out[2] = s;
    put2(out + 3, t.minute);
    std::memcpy(out + 5, pm ? " PM" : " AM", 3);
    return;
  }
  put2(out, t.hour);
  out[2] = s;
  put2(out + 3, t.minute);
  out[5] = s;
  put2(out + 6, t.second);
}

// Fills 19 characters, or 20 plus the fraction digits when there are any, up to 32. Digits beyond
// those asked for are cut off, not rounded.
void formatHostTimestamp(const Timestamp& ts, int fractionDigits, char* out) {
  put4(out, ts.date.year);
  out[4] = '-';
  put2(out + 5, ts.date.month);
  out[7] = '-';
  put2(out + 8, ts.date.day);
  out[10] = '-';
  put2(out + 11, ts.time.hour);
  out[13] = '.';
  put2(out + 14, ts.time.minute);
  out[16] = '.';
  put2(out + 17, ts.time.second);
  if (fractionDigits > 0) {
    out[19] = '.';
    std::memcpy(out + 20, ts.fraction, static_cast<size_t>(fractionDigits > 12 ? 12 : fractionDigits));
  }
}

bool parseHostDate(std::string_view text, const DateTimeFormats& f, CivilDate& d) {
  return readDate(text, f.dateFormat > 7 ? 5 : f.dateFormat, dateSeparatorChar(f.dateSeparator), d);
}

bool parseHostTime(std::string_view text, const DateTimeFormats& f, CivilTime& t) {
  if (f.timeFormat == 1) return readUsaTime(text, t);
  return readHms(text, timeSeparatorChar(f.timeSeparator), t);
}

bool parseHostTimestamp(std::string_view s, Timestamp& ts) {
  // 19 characters have no fraction, and 21 to 32 have a point and 1 to 12 digits. A length of 20
  // would be a point with nothing after it.
  if (s.size() < 19 || s.size() == 20 || s.size() > 32) return false;
  if (s[4] != '-' || s[7] != '-' || s[10] != '-' || s[13] != '.' || s[16] != '.') return false;
  ts.date = {digitsAt(s, 0, 4), digitsAt(s, 5, 2), digitsAt(s, 8, 2)};
  ts.time = {digitsAt(s, 11, 2), digitsAt(s, 14, 2), digitsAt(s, 17, 2)};
  if (!validDate(ts.date) || ts.time.hour < 0 || ts.time.minute < 0 || ts.time.second < 0 || !validTime(ts.time))
    return false;
  if (s.size() == 19) return readFraction(s, 19, ts);
  return s[19] == '.' && readFraction(s, 20, ts);
}

bool parseStoredDate(std::string_view s, CivilDate& d) {
  s = trimBlanks(s);
  // A stored timestamp is accepted for a date. Its time part is dropped without being checked.
  if (s.size() > 10 && (s[10] == ' ' || s[10] == 'T' || s[10] == '-')) s = s.substr(0, 10);
  return readDate(s, 5, '-', d);
}

bool parseStoredTime(std::string_view s, CivilTime& t) {
  s = trimBlanks(s);
  if (s.size() == 5) {
    std::string full(s);
    // "10:30" gets its own separator again and zero seconds, giving "10:30:00", so readHms does
    // all the checking.
    full += s[2];
    full += "00";
    return readHms(full, 0, t);
  }
  if (s.size() > 8 && (s[8] == '.' || s[8] == ',')) s = s.substr(0, 8);  // a fraction of a second
  return readHms(s, 0, t);
}

bool parseStoredTimestamp(std::string_view s, Timestamp& ts) {
  s = trimBlanks(s);
  std::memset(ts.fraction, '0', sizeof ts.fraction);
  // A date alone means midnight of that day, with the zero fraction set above.
  if (s.size() == 10) {
    ts.time = {};
    return readDate(s, 5, '-', ts.date);
  }
  // 16 characters are the shortest text with a time: date, one separator and hh:mm.
  if (s.size() < 16 || !readDate(s.substr(0, 10), 5, '-', ts.date)) return false;
  if (s[10] != ' ' && s[10] != 'T' && s[10] != '-') return false;
  std::string_view rest = s.substr(11);
  if (rest.size() == 5) return parseStoredTime(rest, ts.time);
  if (rest.size() < 8 || !readHms(rest.substr(0, 8), 0, ts.time)) return false;
  if (rest.size() == 8) return true;
  if (rest[8] != '.' && rest[8] != ',') return false;
  return readFraction(rest, 9, ts);
}

std::string isoDate(const CivilDate& d) {
  char b[10];
  put4(b, d.year);
  b[4] = '-';
  put2(b + 5, d.month);
  b[7] = '-';
  put2(b + 8, d.day);
  return std::string(b, 10);
}

std::string isoTime(const CivilTime& t) {
  char b[8];
  put2(b, t.hour);
  b[2] = ':';
  put2(b + 3, t.minute);
  b[5] = ':';
  put2(b + 6, t.second);
  return std::string(b, 8);
}

// Uses a blank and colons, which parseStoredTimestamp reads back; formatHostTimestamp writes a
// dash and dots instead. Extra fraction digits are cut off.
std::string isoTimestamp(const Timestamp& ts, int fractionDigits) {
  std::string s = isoDate(ts.date) + " " + isoTime(ts.time);
  if (fractionDigits > 0) {
    s += '.';
    s.append(ts.fraction, static_cast<size_t>(fractionDigits > 12 ? 12 : fractionDigits));
  }
  return s;
}

bool parseDateString(std::string_view text, const DateTimeFormats& f, CivilDate& d) {
  std::string_view s = trimBlanks(text);
  // The first layout that fits wins, and the connection's own format comes last. So 04/03/2024 is
  // April 3 whatever f says. A failed attempt may leave values in d, so d counts only on true.
  return readDate(s, 5, '-', d) || readDate(s, 4, '/', d) || readDate(s, 6, '.', d) || parseHostDate(s, f, d);
}

bool parseTimeString(std::string_view text, const DateTimeFormats& f, CivilTime& t) {
  std::string_view s = trimBlanks(text);
  // The colon and dot forms and AM/PM go first. The connection's format then adds other separators
  // such as a comma, and parseStoredTime adds times without seconds or with a fraction.
  return readHms(s, 0, t) || readUsaTime(s, t) || parseHostTime(s, f, t) || parseStoredTime(s, t);
}

bool parseTimestampString(std::string_view text, const DateTimeFormats&, Timestamp& ts) {
  std::string_view s = trimBlanks(text);
  // The strict host layout goes first; the stored form then takes the blank or T separator,
  // missing seconds and a date alone. The connection's formats play no part.
  return parseHostTimestamp(s, ts) || parseStoredTimestamp(s, ts);
}

}  // namespace hostsim

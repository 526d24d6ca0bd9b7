// DECFLOAT conversion on the Intel decimal floating-point library.
//
// The library gives the binary-integer (BID) encodings, their conversions
// from and to densely packed decimal (the host's form), text, integers and
// binary floating point with five rounding directions. Values going into
// DECFLOAT are rounded here, on their decimal digits, so that all seven
// rounding modes of the host apply alike; the library then encodes the
// already exact result. From DECFLOAT into FLOAT and DOUBLE the library
// rounds, and the two modes it lacks are built from the ones it has.
#include <bid_conf.h>
#include <bid_functions.h>

#include <charconv>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <type_traits>
#include <utility>

#include "platform/zelcore_decfloat.h"

namespace zelcore {

namespace {

// ---------------------------------------------------------------------------
// Formats, unaligned access
// ---------------------------------------------------------------------------

struct Format {
  // Precision of the coefficient. A finite value is an integer of at most this many digits times
  // ten to an exponent from qmin to qmax.
  int digits;
  int64_t qmin;  // smallest exponent of the coefficient
  int64_t qmax;  // largest exponent of the coefficient
};
// Used for 8-byte fields; its largest magnitude is 9999999999999999E369 and its smallest non-zero
// one 1E-398.
constexpr Format kFormat16{16, -398, 369};
// Used for 16-byte fields.
constexpr Format kFormat34{34, -6176, 6111};

// Goes through memcpy because the caller's buffers may lie at any address; a cast and dereference
// would need alignment.
template <typename T>
T load(const void* p) {
  T v;
  std::memcpy(&v, p, sizeof v);
  return v;
}
template <typename T>
void store(void* p, T v) {
  std::memcpy(p, &v, sizeof v);
}
// The field holds its bytes most significant first. The unconditional swap makes this pair correct
// on a little-endian host only.
uint64_t loadBE64(const uint8_t* p) { return __builtin_bswap64(load<uint64_t>(p)); }
void storeBE64(uint8_t* p, uint64_t v) { store<uint64_t>(p, __builtin_bswap64(v)); }

constexpr _IDEC_flags kInvalid = BID_INVALID_EXCEPTION;
constexpr _IDEC_flags kOverflow = BID_OVERFLOW_EXCEPTION;
constexpr _IDEC_flags kUnderflow = BID_UNDERFLOW_EXCEPTION;
constexpr _IDEC_flags kInexact = BID_INEXACT_EXCEPTION;

// ---------------------------------------------------------------------------
// A decimal value on its way into DECFLOAT: its significant digits (at most
// kKeep of them; further non-zero digits only set `sticky`) and exponent.
// ---------------------------------------------------------------------------

constexpr int kKeep = 40;
// Far outside the range of both formats, so clamping here cannot change a result, yet small enough
// that later sums such as exponent plus digit count stay well inside int64_t.
constexpr int64_t kExponentLimit = 1000000000;

enum class ValueKind { Finite, Infinite, QuietNaN, SignalingNaN };

// The digits never start with a zero, and count == 0 means the value is zero. A zero still carries
// its exponent: "0.00" ends as count 0 and exponent -2. The filling functions expect a freshly
// constructed object.
struct Decimal {
  bool negative = false;
  ValueKind kind = ValueKind::Finite;
  char digits[kKeep];
  int count = 0;
  // Set only once all kKeep places are taken. As 40 places exceed the 34 digits of the wide
  // format, the first digit to be rounded off is itself still stored, and sticky only has to say
  // whether something non-zero follows.
  bool sticky = false;
  int64_t exponent = 0;  // value = digits x 10^exponent

  void addExponent(int64_t e) {
    exponent += e;
    if (exponent > kExponentLimit) exponent = kExponentLimit;
    if (exponent < -kExponentLimit) exponent = -kExponentLimit;
  }
};

// Feeds the digits of a number from left to right.
class DigitSink {
 public:
  explicit DigitSink(Decimal& d) : d_(d) {}
  // Leading zeros are not stored but still move the exponent when they follow the point. "0.0012"
  // lowers it four times, giving digits "12" and exponent -4.
  void digit(int v) {
    if (d_.count == 0 && v == 0) {
      if (afterPoint_) d_.addExponent(-1);
      return;
    }
    if (d_.count < kKeep) {
      d_.digits[d_.count++] = static_cast<char>('0' + v);
      if (afterPoint_) d_.addExponent(-1);
    } else {
      // A digit without a place before the point raises the exponent instead, so a 42-digit
      // integer becomes 40 digits with exponent 2. After the point such a digit changes no
      // exponent.
      if (v) d_.sticky = true;
      if (!afterPoint_) d_.addExponent(1);
    }
  }
  void point() { afterPoint_ = true; }

 private:
  Decimal& d_;
  bool afterPoint_ = false;
};

bool isBlank(uint32_t c) { return c == ' ' || c == '\t'; }
bool isDigit(uint32_t c) { return c >= '0' && c <= '9'; }
uint32_t lower(uint32_t c) { return (c >= 'A' && c <= 'Z') ? c + 32 : c; }

// Number text: blanks, a sign, digits with one "." or "," as the point, an
// exponent, blanks; or a sign and Inf, Infinity, NaN or sNaN. `at(i)`
// answers the character at i (0 ends the text).
template <typename At>
bool parseNumber(size_t n, At at, Decimal& d) {
  // On false, d may already be partly filled and must not be used. A zero character ends the text
  // even before n, so anything behind it is ignored.
  size_t i = 0;
  auto peek = [&]() -> uint32_t { return i < n ? at(i) : 0; };
  while (isBlank(peek())) ++i;
  // No blank is skipped after the sign, so "- 5" is rejected.
  if (peek() == '+' || peek() == '-') {
    d.negative = peek() == '-';
    ++i;
  }
  auto restIsBlank = [&]() {
    while (isBlank(peek())) ++i;
    return peek() == 0;
  };
  // Matches a whole word without regard to ASCII case and accepts it only if nothing but blanks
  // follows. Otherwise i is put back, since restIsBlank moves it, and the next word can be tried
  // from the same place.
  auto word = [&](const char* w) {
    size_t k = 0;
    for (; w[k]; ++k) {
      if (i + k >= n || lower(at(i + k)) != static_cast<uint32_t>(w[k])) return false;
    }
    size_t save = i;
    i += k;
    if (restIsBlank()) return true;
    i = save;
    return false;
  };
  uint32_t c = lower(peek());
  if (c == 'i' || c == 'n' || c == 's') {
    if (word("infinity") || word("inf")) {
      d.kind = ValueKind::Infinite;
      return true;
    }
    if (word("nan")) {
      d.kind = ValueKind::QuietNaN;
      return true;
    }
    if (word("snan")) {
      d.kind = ValueKind::SignalingNaN;
      return true;
    }
    return false;
  }
  DigitSink sink(d);
  bool any = false;
  while (isDigit(peek())) {
    sink.digit(static_cast<int>(peek() - '0'));
    any = true;
    ++i;
  }
  if (peek() == '.' || peek() == ',') {
    ++i;
    sink.point();
    while (isDigit(peek())) {
      sink.digit(static_cast<int>(peek() - '0'));
      any = true;
      ++i;
    }
  }
  // At least one digit is needed on either side of the point: "5." and ".5" pass, "." alone does
  // not.
  if (!any) return false;
  if (peek() == 'E' || peek() == 'e') {
    ++i;
    bool minus = false;
    if (peek() == '+' || peek() == '-') {
      minus = peek() == '-';
      ++i;
    }
    if (!isDigit(peek())) return false;
    int64_t e = 0;
    while (isDigit(peek())) {
      // Stops accumulating once the limit is reached, while still consuming the digits, so a very
      // long exponent cannot overflow; addExponent then clamps the result.
      if (e < kExponentLimit) e = e * 10 + (peek() - '0');
      ++i;
    }
    // Adds to the exponent the fraction digits have already produced. "1.25E3" has digits 125 and
    // exponent -2, which becomes 1, hence 1250.
    d.addExponent(minus ? -e : e);
  }
  return restIsBlank();
}

// Takes the most significant digit first. Going through DigitSink strips leading zeros and limits
// the stored digits as for parsed text.
void decimalFromDigits(Decimal& d, const char* digits, size_t n, int64_t exponent, bool negative) {
  DigitSink sink(d);
  for (size_t k = 0; k < n; ++k) sink.digit(digits[k] - '0');
  d.addExponent(exponent);
  d.negative = negative;
}

void decimalFromU64(Decimal& d, uint64_t v, bool negative) {
  // The largest 64-bit value has 20 digits, so to_chars cannot run out of room.
  char buf[24];
  auto r = std::to_chars(buf, buf + sizeof buf, v);
  decimalFromDigits(d, buf, static_cast<size_t>(r.ptr - buf), 0, negative);
}

void decimalFromS64(Decimal& d, int64_t v) {
  // Negates in unsigned arithmetic, because the smallest int64_t has no positive counterpart: its
  // magnitude 9223372036854775808 fits only the unsigned type.
  uint64_t m = v < 0 ? uint64_t{0} - static_cast<uint64_t>(v) : static_cast<uint64_t>(v);
  decimalFromU64(d, m, v < 0);
}

// The shortest decimal text that reads back as the same binary value.
template <typename F>
void decimalFromBinary(Decimal& d, F v) {
  char buf[64];
  // The overload for F decides what "shortest" means: a float 0.1 gives 1e-01, while the same
  // value widened to double would give many more digits. Negative zero keeps its sign through the
  // text.
  auto r = std::to_chars(buf, buf + sizeof buf, v, std::chars_format::scientific);
  size_t n = static_cast<size_t>(r.ptr - buf);
  parseNumber(
      n, [&](size_t i) -> uint32_t { return static_cast<unsigned char>(buf[i]); }, d);
}

// ---------------------------------------------------------------------------
// Rounding a Decimal to a format
// ---------------------------------------------------------------------------

struct Rounded {
  bool negative = false;
  // Has room for 34 digits plus the one that a carry can add for a moment. There is no terminating
  // zero; count gives the length.
  char coefficient[36];
  int count = 0;  // 0: the value is zero
  // Exponent of the last coefficient digit. It is not meaningful when overflow is set.
  int64_t q = 0;
  bool inexact = false;
  bool underflow = false;
  bool overflow = false;
};

// Decides whether the magnitude of the kept digits grows by one unit. Because it works on the
// magnitude, ceiling and floor need the sign: ceiling moves -1.2 to -1 by leaving the digits
// alone.
bool shouldIncrement(int32_t mode, bool negative, int lastKept, int firstDropped, bool restNonZero) {
  bool exact = firstDropped == 0 && !restNonZero;
  if (exact) return false;
  bool above = firstDropped > 5 || (firstDropped == 5 && restNonZero);
  bool half = firstDropped == 5 && !restNonZero;
  switch (mode) {
    case kRoundHalfEven:
      // On an exact half only an odd last digit goes up: 2.5 becomes 2 and 3.5 becomes 4.
      return above || (half && (lastKept & 1));
    case kRoundHalfUp:
      return above || half;
    case kRoundHalfDown:
      return above;
    case kRoundDown:
      return false;
    case kRoundUp:
      return true;
    case kRoundCeiling:
      return !negative;
    case kRoundFloor:
      return negative;
    default:
      return false;
  }
}

// Cuts the digits to what the format can hold, rounds once on the cut part, then brings the
// exponent into range. Rounding once matters: a first rounding to the precision and a second for
// small exponents could move a value twice.
Rounded roundToFormat(const Decimal& d, const Format& f, int32_t mode) {
  Rounded r;
  r.negative = d.negative;
  int64_t q = d.exponent;
  int n = d.count;
  // Zero is exact at any exponent, so the exponent is only brought into range: 0E-500 becomes
  // 0E-398 in the 8-byte format.
  if (n == 0) {
    r.q = q < f.qmin ? f.qmin : (q > f.qmax ? f.qmax : q);
    return r;
  }
  int64_t drop = n > f.digits ? n - f.digits : 0;
  // Digits below the smallest exponent must go even if the precision would allow them. In the
  // 8-byte format 123E-400 drops two digits; half-even leaves 1E-398 and reports underflow.
  if (q + drop < f.qmin) drop = f.qmin - q;
  // Tiny: below the smallest normal magnitude, before rounding.
  bool tiny = q + n - 1 < f.qmin + f.digits - 1;
  int64_t kept = n - drop;
  // Nothing is kept when the whole value lies below the last place of the format. The directed
  // modes can still lift it to one unit.
  if (kept < 0) kept = 0;
  int firstDropped = 0;
  bool rest = d.sticky;
  if (drop > 0) {
    // Index of the first dropped digit. At 0 the leading digit itself decides the rounding; below
    // 0 there are empty places above it, so the first dropped digit counts as 0.
    int64_t idx = n - drop;
    if (idx >= 0) {
      firstDropped = d.digits[idx] - '0';
      for (int64_t k = idx + 1; k < n; ++k) rest = rest || d.digits[k] != '0';
    } else {
      rest = true;  // every digit lies below the first dropped place
    }
  }
  r.inexact = drop > 0 && (firstDropped != 0 || rest);
  // With nothing kept the last digit counts as an even 0, so 5E-399 goes to zero under half-even
  // but to 1E-398 under half-up in the 8-byte format.
  int lastKept = kept > 0 ? d.digits[kept - 1] - '0' : 0;
  std::memcpy(r.coefficient, d.digits, static_cast<size_t>(kept));
  int count = static_cast<int>(kept);
  if (shouldIncrement(mode, d.negative, lastKept, firstDropped, rest)) {
    // Carries through trailing nines. If all digits are nines, or none were kept, a new leading 1
    // is needed.
    int k = count - 1;
    while (k >= 0 && r.coefficient[k] == '9') r.coefficient[k--] = '0';
    if (k >= 0) {
      ++r.coefficient[k];
    } else {
      std::memmove(r.coefficient + 1, r.coefficient, static_cast<size_t>(count));
      r.coefficient[0] = '1';
      ++count;
      // The carry made one digit too many. In the 8-byte format 99999999999999995 rounds to 1 and
      // sixteen zeros; one zero is taken off and counted as dropped, giving 1000000000000000E2.
      if (count > f.digits) {
        --count;  // the dropped digit is a 0
        ++drop;
      }
    }
  }
  // Each dropped place raises the exponent by one, including the zero removed after a carry.
  q += drop;
  // Strip leading zeros (a coefficient that rounded to nothing is zero).
  int lead = 0;
  while (lead < count && r.coefficient[lead] == '0') ++lead;
  if (lead == count) {
    count = 0;
  } else if (lead) {
    std::memmove(r.coefficient, r.coefficient + lead, static_cast<size_t>(count - lead));
    count -= lead;
  }
  if (count == 0) {
    r.q = q < f.qmin ? f.qmin : (q > f.qmax ? f.qmax : q);
  } else if (q > f.qmax) {
    // A large exponent may still fit with the coefficient padded by zeros.
    if (count + (q - f.qmax) <= f.digits) {
      // Moves the excess exponent into the coefficient: 1E370 becomes 10E369 in the 8-byte format.
      // The check above keeps the total within the precision, so 1E384 still fits and 1E385
      // overflows.
      std::memset(r.coefficient + count, '0', static_cast<size_t>(q - f.qmax));
      count += static_cast<int>(q - f.qmax);
      r.q = f.qmax;
    } else {
      r.overflow = true;
      r.inexact = true;
    }
  } else {
    r.q = q;
  }
  r.count = count;
  // A tiny value that is stored exactly, such as 1E-398, is not an underflow; digits must also
  // have been lost.
  r.underflow = tiny && r.inexact;
  return r;
}

// ---------------------------------------------------------------------------
// The field: BID encodings through text the library reads exactly
// ---------------------------------------------------------------------------

void encodeText(const Decimal& d, const Rounded* r, char* out, size_t size) {
  // The caller passes a null r for infinities and NaNs, whose sign comes from d. For a finite
  // value r is required.
  const char* sign = (r ? r->negative : d.negative) ? "-" : "+";
  switch (d.kind) {
    case ValueKind::Infinite:
      std::snprintf(out, size, "%sInf", sign);
      return;
    case ValueKind::QuietNaN:
      std::snprintf(out, size, "%sNaN", sign);
      return;
    case ValueKind::SignalingNaN:
      std::snprintf(out, size, "%sSNaN", sign);
      return;
    case ValueKind::Finite:
      break;
  }
  // The coefficient is printed with its count as the limit because it has no terminating zero.
  if (r->count == 0)
    std::snprintf(out, size, "%s0E%lld", sign, static_cast<long long>(r->q));
  else
    std::snprintf(out, size, "%s%.*sE%lld", sign, r->count, r->coefficient, static_cast<long long>(r->q));
}

void writeField(const char* text, uint8_t* field, uint64_t length) {
  _IDEC_flags flags = 0;
  char buf[96];
  // Gives the library's parser a writable copy of the text.
  std::snprintf(buf, sizeof buf, "%s", text);
  if (length == 8) {
    // The rounding argument has no effect on a finite value here: roundToFormat has already made
    // the coefficient and exponent fit this length, so the flags are not looked at either.
    BID_UINT64 v = bid64_from_string(buf, BID_ROUNDING_TO_NEAREST, &flags);
    storeBE64(field, bid_to_dpd64(v));
  } else {
    BID_UINT128 v = bid128_from_string(buf, BID_ROUNDING_TO_NEAREST, &flags);
    BID_UINT128 dpd = bid_to_dpd128(v);
    // w[1] is the more significant half and goes first, matching the byte order within each half.
    storeBE64(field, dpd.w[1]);
    storeBE64(field + 8, dpd.w[0]);
  }
}

// A field value: the BID encoding and its parts as the library reads them.
struct FieldValue {
  // Tells which encoding is filled: v128 when true, v64 when false. Conversions to integers and
  // binary floating point use the encoding, while text, bit and numeric output use the digits
  // below.
  bool wide = false;
  BID_UINT64 v64 = 0;
  BID_UINT128 v128{};
  bool negative = false;
  ValueKind kind = ValueKind::Finite;
  char coefficient[40];  // no leading zeros; "0" for zero
  int count = 0;
  int64_t exponent = 0;
  // Relies on readField having removed leading zeros. The sign plays no part, so -0 is zero too.
  bool isZero() const { return kind == ValueKind::Finite && count == 1 && coefficient[0] == '0'; }
};

// Expects a fresh fv and a length of 8 or 16. The library prints sign, coefficient, E and
// exponent, so a text "+1234E-2" gives coefficient 1234 and exponent -2.
void readField(const uint8_t* field, uint64_t length, FieldValue& fv) {
  _IDEC_flags flags = 0;
  char text[96];
  if (length == 8) {
    fv.v64 = bid_dpd_to_bid64(loadBE64(field));
    bid64_to_string(text, fv.v64, &flags);
  } else {
    fv.wide = true;
    BID_UINT128 dpd;
    dpd.w[1] = loadBE64(field);
    dpd.w[0] = loadBE64(field + 8);
    fv.v128 = bid_dpd_to_bid128(dpd);
    bid128_to_string(text, fv.v128, &flags);
  }
  const char* p = text;
  fv.negative = *p == '-';
  if (*p == '-' || *p == '+') ++p;
  // The first letter after the sign tells the special values apart. They return with count 0, so
  // their coefficient must not be read.
  if (*p == 'I' || *p == 'i') {
    fv.kind = ValueKind::Infinite;
    return;
  }
  if (*p == 'S' || *p == 's') {
    fv.kind = ValueKind::SignalingNaN;
    return;
  }
  if (*p == 'N' || *p == 'n') {
    fv.kind = ValueKind::QuietNaN;
    return;
  }
  while (*p == '0' && isDigit(static_cast<unsigned char>(p[1]))) ++p;
  while (isDigit(static_cast<unsigned char>(*p)) && fv.count < 39) fv.coefficient[fv.count++] = *p++;
  if (fv.count == 0) fv.coefficient[fv.count++] = '0';
  if (*p == 'E' || *p == 'e') fv.exponent = std::strtoll(p + 1, nullptr, 10);
}

// The integer part of value x 10^shift as digit text without leading
// zeros ("0" for zero); *fraction tells whether non-zero digits were cut.
// Answers false when it would have more than `maxDigits` digits.
bool integerPart(const FieldValue& fv, int64_t shift, char* out, int maxDigits, int* outCount, bool* fraction) {
  *fraction = false;
  // With shift 0, 12345E-3 gives "12" and sets *fraction for the cut 345; with shift 2 it gives
  // "1234". Digits are cut, never rounded, and no terminator is written to out.
  int64_t q = fv.exponent + shift;
  int n = 0;
  // Handled first because a zero may carry a large exponent: 0E300 would otherwise seem to need
  // 301 digits.
  if (fv.isZero()) {
    out[0] = '0';
    *outCount = 1;
    return true;
  }
  if (q >= 0) {
    // Compared in 64 bits before the zeros are written, so a large exponent can neither overrun
    // out nor be narrowed to int.
    if (fv.count + q > maxDigits) return false;
    std::memcpy(out, fv.coefficient, static_cast<size_t>(fv.count));
    std::memset(out + fv.count, '0', static_cast<size_t>(q));
    n = fv.count + static_cast<int>(q);
  } else {
    // Number of digits before the point. Zero or less means the value is below 1, as with 5E-3,
    // where it is -2 and the result is "0".
    int64_t keep = fv.count + q;
    for (int64_t k = keep < 0 ? 0 : keep; k < fv.count; ++k) *fraction = *fraction || fv.coefficient[k] != '0';
    if (keep <= 0) {
      out[0] = '0';
      *outCount = 1;
      return true;
    }
    if (keep > maxDigits) return false;
    std::memcpy(out, fv.coefficient, static_cast<size_t>(keep));
    n = static_cast<int>(keep);
  }
  *outCount = n;
  return true;
}

// The scientific string form of a field value.
size_t formatText(const FieldValue& fv, char point, char* out) {
  // The result is not terminated. The longest text is 42 characters, for instance a sign, "0.",
  // five zeros and 34 digits.
  size_t o = 0;
  auto put = [&](char c) { out[o++] = c; };
  auto puts = [&](const char* s) {
    while (*s) put(*s++);
  };
  if (fv.negative) put('-');
  switch (fv.kind) {
    case ValueKind::Infinite:
      puts("Infinity");
      return o;
    case ValueKind::QuietNaN:
      puts("NaN");
      return o;
    case ValueKind::SignalingNaN:
      puts("sNaN");
      return o;
    case ValueKind::Finite:
      break;
  }
  int64_t q = fv.exponent;
  // Exponent of the first digit. Plain notation is used only for q <= 0 and a first digit no lower
  // than the sixth decimal place: 1234E-2 gives 12.34, but 5E-7 stays 5E-7 and 1E3 becomes 1E+3,
  // so no zeros are added that the coefficient does not have.
  int64_t adjusted = q + fv.count - 1;
  if (q <= 0 && adjusted >= -6) {
    int64_t pointAt = fv.count + q;  // digits before the point
    if (q == 0) {
      for (int k = 0; k < fv.count; ++k) put(fv.coefficient[k]);
    } else if (pointAt > 0) {
      for (int64_t k = 0; k < pointAt; ++k) put(fv.coefficient[k]);
      put(point);
      for (int64_t k = pointAt; k < fv.count; ++k) put(fv.coefficient[k]);
    } else {
      // Here the value starts after the point: 5E-3 has pointAt -2, so two zeros go between the
      // point and the 5.
      put('0');
      put(point);
      for (int64_t k = 0; k < -pointAt; ++k) put('0');
      for (int k = 0; k < fv.count; ++k) put(fv.coefficient[k]);
    }
  } else {
    put(fv.coefficient[0]);
    if (fv.count > 1) {
      put(point);
      for (int k = 1; k < fv.count; ++k) put(fv.coefficient[k]);
    }
    char e[24];
    // The sign is written separately so that a positive exponent also shows its plus.
    std::snprintf(e, sizeof e, "E%c%lld", adjusted < 0 ? '-' : '+',
                  static_cast<long long>(adjusted < 0 ? -adjusted : adjusted));
    puts(e);
  }
  return o;
}

// ---------------------------------------------------------------------------
// Rounding directions of the library
// ---------------------------------------------------------------------------

_IDEC_round libraryRounding(int32_t mode, bool negative) {
  // Half-down falls to the default with half-even; roundToBinary handles it before coming here.
  switch (mode) {
    case kRoundHalfUp:
      return BID_ROUNDING_TIES_AWAY;
    case kRoundDown:
      return BID_ROUNDING_TO_ZERO;
    case kRoundCeiling:
      return BID_ROUNDING_UP;
    case kRoundFloor:
      return BID_ROUNDING_DOWN;
    case kRoundUp:
      // Rounding up means away from zero, which for a negative value is toward minus infinity.
      return negative ? BID_ROUNDING_DOWN : BID_ROUNDING_UP;
    default:
      return BID_ROUNDING_TO_NEAREST;
  }
}

template <typename F>
F toBinary(const FieldValue& fv, _IDEC_round rnd, _IDEC_flags* flags) {
  // The size of F selects the target: 8 bytes for double, otherwise float.
  if constexpr (sizeof(F) == 8) {
    return fv.wide ? bid128_to_binary64(fv.v128, rnd, flags) : bid64_to_binary64(fv.v64, rnd, flags);
  } else {
    return fv.wide ? bid128_to_binary32(fv.v128, rnd, flags) : bid64_to_binary32(fv.v64, rnd, flags);
  }
}

// The binary value of a field in a rounding mode; half-down (ties toward
// zero) rounds toward zero on an exact tie and to nearest otherwise.
template <typename F>
F roundToBinary(const FieldValue& fv, int32_t mode, _IDEC_flags* flags) {
  if (mode != kRoundHalfDown) return toBinary<F>(fv, libraryRounding(mode, fv.negative), flags);
  // Each attempt gets its own flags, so that only those of the result finally chosen reach the
  // caller.
  _IDEC_flags fz = 0, fa = 0;
  F towardZero = toBinary<F>(fv, BID_ROUNDING_TO_ZERO, &fz);
  F away = toBinary<F>(fv, BID_ROUNDING_TIES_AWAY, &fa);
  // Equal results mean the value is exact or nearer to the neighbour toward zero, so there is no
  // tie to settle. An infinite result has no finite midpoint and is passed on with its overflow
  // flag.
  if (towardZero == away || std::isinf(away)) {
    *flags |= fa;
    return away;
  }
  // The midpoint of two neighbouring binary values is exact one precision
  // up; the value is a tie only when that midpoint is the decimal itself.
  _IDEC_flags fm = 0;
  BID_UINT128 mid;
  if constexpr (sizeof(F) == 8) {
    // The sum of two neighbouring doubles needs one bit more than a double has, which the 64-bit
    // significand of the 80-bit format provides.
    long double m = (static_cast<long double>(towardZero) + static_cast<long double>(away)) / 2;
    mid = binary80_to_bid128(m, BID_ROUNDING_TO_NEAREST, &fm);
  } else {
    double m = (static_cast<double>(towardZero) + static_cast<double>(away)) / 2;
    mid = binary64_to_bid128(m, BID_ROUNDING_TO_NEAREST, &fm);
  }
  BID_UINT128 x = fv.wide ? fv.v128 : bid64_to_bid128(fv.v64, &fm);
  _IDEC_flags fe = 0;
  // If the midpoint did not convert exactly, it has more than 34 digits and no field can equal it.
  // For float, 16777217 lies exactly between 16777216 and 16777218, so it is a tie and gives
  // 16777216.
  bool tie = !(fm & kInexact) && bid128_quiet_equal(x, mid, &fe);
  *flags |= tie ? fz : fa;
  return tie ? towardZero : away;
}

// ---------------------------------------------------------------------------
// Into DECFLOAT
// ---------------------------------------------------------------------------

size_t kindSize(uint32_t kind) {
  // Answers 0 both for kinds whose length varies, such as text and binary, and for unknown kinds;
  // the callers tell these apart.
  switch (kind) {
    case kDecfloatBit:
    case kDecfloatU8:
    case kDecfloatS8:
      return 1;
    case kDecfloatNumeric:
      // One byte each for precision, scale and sign, then a 16-byte magnitude, least significant
      // byte first.
      return 19;
    case kDecfloatU16:
    case kDecfloatS16:
      return 2;
    case kDecfloatU32:
    case kDecfloatS32:
    case kDecfloatFloat:
      return 4;
    case kDecfloatS64:
    case kDecfloatU64:
    case kDecfloatDouble:
      return 8;
    default:
      return 0;
  }
}

// The error answers leave the field and *returned untouched. Rounded, underflow and special-value
// answers come with a valid field.
uint32_t toField(uint32_t kind, uint64_t sourceLength, uint64_t targetLength, const void* source, uint8_t* field,
                 uint64_t* returned, int32_t mode) {
  if (targetLength != 8 && targetLength != 16) return kDecfloatBadLength;
  const Format& f = targetLength == 8 ? kFormat16 : kFormat34;
  const uint8_t* in = static_cast<const uint8_t*>(source);
  size_t need = kindSize(kind);
  if (need && sourceLength < need) return kDecfloatBufferTooSmall;
  Decimal d;
  // Set only for infinities and NaNs from binary floating point; the same values read from text
  // leave it at 0.
  uint32_t special = 0;
  switch (kind) {
    case kDecfloatText:
      if (!parseNumber(
              sourceLength, [in](size_t i) -> uint32_t { return in[i]; }, d))
        return kDecfloatNotANumber;
      break;
    case kDecfloatWideText:
      // The length is in bytes, so it is halved to count characters; an odd last byte is ignored.
      if (!parseNumber(
              sourceLength / 2,
              [in](size_t i) -> uint32_t {
                char16_t u = load<char16_t>(in + 2 * i);
                return u < 0x80 ? u : 0xFFFF;  // nothing outside ASCII belongs to a number
              },
              d))
        return kDecfloatNotANumber;
      break;
    case kDecfloatBit:
      decimalFromU64(d, in[0] ? 1 : 0, false);
      break;
    case kDecfloatNumeric: {
      unsigned __int128 m = 0;
      for (int k = 15; k >= 0; --k) m = (m << 8) | in[3 + k];
      char buf[48];
      int n = 0;
      // Produces the lowest digit first, at most 39 of them, and runs once even for zero; the loop
      // below puts them in order.
      do {
        buf[n++] = static_cast<char>('0' + static_cast<int>(m % 10));
        m /= 10;
      } while (m);
      for (int a = 0, b = n - 1; a < b; ++a, --b) std::swap(buf[a], buf[b]);
      // The scale counts places after the point, so it is negated: magnitude 12345 with scale 2 is
      // 123.45. A sign byte of 0 means negative, and the precision byte is not consulted.
      decimalFromDigits(d, buf, static_cast<size_t>(n), -static_cast<int8_t>(in[1]), in[2] == 0);
      break;
    }
    case kDecfloatU8:
      decimalFromU64(d, in[0], false);
      break;
    case kDecfloatS8:
      decimalFromS64(d, static_cast<int8_t>(in[0]));
      break;
    case kDecfloatU16:
      decimalFromU64(d, load<uint16_t>(in), false);
      break;
    case kDecfloatS16:
      decimalFromS64(d, load<int16_t>(in));
      break;
    case kDecfloatU32:
      decimalFromU64(d, load<uint32_t>(in), false);
      break;
    case kDecfloatS32:
      decimalFromS64(d, load<int32_t>(in));
      break;
    case kDecfloatS64:
      decimalFromS64(d, load<int64_t>(in));
      break;
    case kDecfloatU64:
      decimalFromU64(d, load<uint64_t>(in), false);
      break;
    case kDecfloatFloat:
    case kDecfloatDouble: {
      // Widening a float is exact, so one variable serves for the tests on special values. The
      // digits are taken from the original float further down.
      double v = kind == kDecfloatFloat ? static_cast<double>(load<float>(in)) : load<double>(in);
      if (std::isnan(v)) {
        d.kind = ValueKind::QuietNaN;
        d.negative = std::signbit(v);
        special = kDecfloatSpecialValue;
      } else if (std::isinf(v)) {
        d.kind = ValueKind::Infinite;
        d.negative = v < 0;
        special = kDecfloatSpecialValue;
      } else if (kind == kDecfloatFloat) {
        decimalFromBinary(d, load<float>(in));
      } else {
        decimalFromBinary(d, v);
      }
      break;
    }
    case kDecfloatBinary:
      // The bytes must already be a field of exactly the target's length; they are copied as they
      // are, without conversion or rounding.
      if (sourceLength < targetLength) return kDecfloatBadLength;
      if (sourceLength > targetLength) return kDecfloatBinaryTruncated;
      std::memcpy(field, in, targetLength);
      *returned = targetLength;
      return kDecfloatOk;
    default:
      return kDecfloatUnsupported;
  }
  char text[96];
  uint32_t answer = special;
  if (d.kind == ValueKind::Finite) {
    Rounded r = roundToFormat(d, f, mode);
    // Overflow is an error in every rounding mode; the largest finite value is never substituted.
    if (r.overflow) return kDecfloatOverflow;
    encodeText(d, &r, text, sizeof text);
    if (r.underflow)
      answer = kDecfloatUnderflow;
    else if (r.inexact)
      answer = kDecfloatRounded;
  } else {
    encodeText(d, nullptr, text, sizeof text);
  }
  writeField(text, field, targetLength);
  *returned = targetLength;
  return answer;
}

// ---------------------------------------------------------------------------
// From DECFLOAT
// ---------------------------------------------------------------------------

uint32_t textOut(const FieldValue& fv, bool wide, uint64_t targetLength, uint8_t* out, uint64_t* returned,
                 char point) {
  char text[80];
  size_t len = formatText(fv, point, text);
  size_t width = wide ? 2 : 1;
  *returned = len * width;
  // *returned already holds the full length in bytes, without the terminator, so the caller can
  // size a buffer even when nothing is written.
  if (targetLength < width) return kDecfloatTextTruncated;
  // One character is reserved for the terminator.
  size_t room = targetLength / width - 1;
  size_t n = len;
  uint32_t answer = kDecfloatOk;
  if (len > room) {
    // Only fraction digits may be cut; a cut through the integer digits or
    // the exponent would change the value.
    const char* sep = static_cast<const char*>(std::memchr(text, point, len));
    // For "123.45", room for five characters gives "123.4" and room for two is refused. Text with
    // an exponent is never cut.
    bool scientific = std::memchr(text, 'E', len) != nullptr;
    if (fv.kind != ValueKind::Finite || scientific || !sep || static_cast<size_t>(sep - text) > room)
      return kDecfloatOutOfRange;
    n = room;
    // Avoids ending on a bare separator: "123.45" with room for four becomes "123".
    if (n && text[n - 1] == point) --n;
    answer = kDecfloatTextTruncated;
  }
  for (size_t k = 0; k < n; ++k) {
    if (wide)
      store<char16_t>(out + 2 * k, static_cast<char16_t>(text[k]));
    else
      out[k] = static_cast<uint8_t>(text[k]);
  }
  if (wide)
    store<char16_t>(out + 2 * n, 0);
  else
    out[n] = 0;
  return answer;
}

template <typename T>
uint32_t integerOut(const FieldValue& fv, uint8_t* out) {
  // Fractions are cut toward zero whatever the rounding mode, and the inexact flag reports them.
  // An out-of-range value leaves out unwritten.
  if (fv.kind != ValueKind::Finite) return kDecfloatOutOfRange;
  _IDEC_flags flags = 0;
  T value;
  // uint64_t needs its own call because its upper half does not fit int64_t; the other types go
  // through int64_t and a range check.
  if constexpr (std::is_same_v<T, uint64_t>) {
    value = fv.wide ? bid128_to_uint64_xint(fv.v128, &flags) : bid64_to_uint64_xint(fv.v64, &flags);
  } else {
    int64_t v = fv.wide ? bid128_to_int64_xint(fv.v128, &flags) : bid64_to_int64_xint(fv.v64, &flags);
    // Must come before the range check: on an invalid conversion the library returns the smallest
    // int64_t, which would pass as a real value when T is int64_t.
    if (flags & kInvalid) return kDecfloatOutOfRange;
    if (v < static_cast<int64_t>(std::numeric_limits<T>::min()) ||
        v > static_cast<int64_t>(std::numeric_limits<T>::max()))
      return kDecfloatOutOfRange;
    value = static_cast<T>(v);
  }
  if (flags & kInvalid) return kDecfloatOutOfRange;
  store<T>(out, value);
  return (flags & kInexact) ? kDecfloatFractionDropped : kDecfloatOk;
}

template <typename F>
uint32_t binaryOut(const FieldValue& fv, uint8_t* out, int32_t mode) {
  if (fv.kind == ValueKind::Infinite) {
    store<F>(out, fv.negative ? -std::numeric_limits<F>::infinity() : std::numeric_limits<F>::infinity());
    return kDecfloatSpecialValue;
  }
  if (fv.kind != ValueKind::Finite) {
    // Quiet and signaling NaNs both come out as a quiet NaN, keeping only the sign.
    F nan = std::numeric_limits<F>::quiet_NaN();
    store<F>(out, fv.negative ? -nan : nan);
    return kDecfloatSpecialValue;
  }
  _IDEC_flags flags = 0;
  F v = roundToBinary<F>(fv, mode, &flags);
  // Tests the flag rather than the result, because rounding toward zero turns an overflow into the
  // largest finite value. 1E39 is thus out of range for float in every mode.
  if (flags & kOverflow) return kDecfloatOutOfRange;
  store<F>(out, v);
  // Plain inexactness is not reported, since most decimal fractions, such as 0.1, have no exact
  // binary form.
  return (flags & kUnderflow) ? kDecfloatUnderflow : kDecfloatOk;
}

uint32_t fromField(uint32_t kind, uint64_t sourceLength, uint64_t targetLength, const uint8_t* field, uint8_t* out,
                   uint64_t* returned, int32_t mode, char point, int16_t scale) {
  if (sourceLength != 8 && sourceLength != 16) return kDecfloatBadLength;
  // Hands out the field's bytes unread, so even infinities and NaNs pass here. A short target
  // receives the leading bytes, and *returned still tells the full length.
  if (kind == kDecfloatBinary) {
    *returned = sourceLength;
    if (targetLength < sourceLength) {
      std::memcpy(out, field, targetLength);
      return kDecfloatBinaryTruncated;
    }
    std::memcpy(out, field, sourceLength);
    return kDecfloatOk;
  }
  size_t need = kindSize(kind);
  // Separates unknown kinds from the text kinds, for which kindSize also answers 0.
  if (kind != kDecfloatText && kind != kDecfloatWideText && need == 0) return kDecfloatUnsupported;
  FieldValue fv;
  readField(field, sourceLength, fv);
  if (kind == kDecfloatText || kind == kDecfloatWideText)
    return textOut(fv, kind == kDecfloatWideText, targetLength, out, returned, point);
  *returned = need;
  if (targetLength < need) return kDecfloatBufferTooSmall;
  switch (kind) {
    case kDecfloatBit: {
      // ODBC takes 0 <= value < 2; the fraction is dropped.
      if (fv.kind != ValueKind::Finite || (fv.negative && !fv.isZero())) return kDecfloatOutOfRange;
      char digits[40];
      int n;
      bool fraction;
      // A limit of one digit refuses 10 and above, and the comparison refuses 2 to 9. 1.9 gives 1
      // with the fraction reported.
      if (!integerPart(fv, 0, digits, 1, &n, &fraction) || digits[0] > '1') return kDecfloatOutOfRange;
      out[0] = static_cast<uint8_t>(digits[0] - '0');
      return fraction ? kDecfloatFractionDropped : kDecfloatOk;
    }
    case kDecfloatNumeric: {
      if (fv.kind != ValueKind::Finite) return kDecfloatOutOfRange;
      // The scale is stored in one signed byte, so it is limited before it is used as the shift;
      // digits and stored scale then agree.
      if (scale > 127) scale = 127;
      if (scale < -128) scale = -128;
      char digits[40];
      int n;
      bool fraction;
      if (!integerPart(fv, scale, digits, 38, &n, &fraction)) return kDecfloatOutOfRange;
      unsigned __int128 m = 0;
      // Cannot overflow: 38 decimal digits stay below 2^128.
      for (int k = 0; k < n; ++k) m = m * 10 + static_cast<unsigned>(digits[k] - '0');
      std::memset(out, 0, 19);
      out[0] = 38;
      out[1] = static_cast<uint8_t>(static_cast<int8_t>(scale));
      // 1 stands for non-negative. A negative value whose kept digits are all zero, such as -0.001
      // at scale 2, is written as a positive zero.
      out[2] = fv.negative && m != 0 ? 0 : 1;
      for (int k = 0; k < 16; ++k) out[3 + k] = static_cast<uint8_t>(m >> (8 * k));
      return fraction ? kDecfloatFractionDropped : kDecfloatOk;
    }
    case kDecfloatU8:
      return integerOut<uint8_t>(fv, out);
    case kDecfloatS8:
      return integerOut<int8_t>(fv, out);
    case kDecfloatU16:
      return integerOut<uint16_t>(fv, out);
    case kDecfloatS16:
      return integerOut<int16_t>(fv, out);
    case kDecfloatU32:
      return integerOut<uint32_t>(fv, out);
    case kDecfloatS32:
      return integerOut<int32_t>(fv, out);
    case kDecfloatS64:
      return integerOut<int64_t>(fv, out);
    case kDecfloatU64:
      return integerOut<uint64_t>(fv, out);
    case kDecfloatFloat:
      return binaryOut<float>(fv, out, mode);
    case kDecfloatDouble:
      return binaryOut<double>(fv, out, mode);
    default:
      return kDecfloatUnsupported;
  }
}

}  // namespace

// Checks what both directions share, then hands over to toField or fromField. Exactly one of the
// two kinds must be the DECFLOAT field.
uint32_t convertDecfloat(uint32_t sourceKind, uint32_t targetKind, uint64_t sourceLength, uint64_t targetLength,
                         const void* source, void* target, uint64_t* returnedLength, int32_t roundingMode,
                         uint16_t decimalSeparator, uint16_t scale) {
  uint64_t ignored = 0;
  uint64_t* returned = returnedLength ? returnedLength : &ignored;
  // Treats the modes as one contiguous range of numbers, so a new mode outside these two ends
  // would be refused here.
  if (roundingMode < kRoundHalfEven || roundingMode > kRoundUp) return kDecfloatBadRoundingMode;
  if ((sourceKind == kDecfloatField) == (targetKind == kDecfloatField)) return kDecfloatUnsupported;
  // A null target is accepted with length 0, which lets a caller ask for the length of a text:
  // textOut sets it and answers truncated.
  if (!source || (!target && targetLength)) return kDecfloatBufferTooSmall;
  // Any value other than 1 selects the dot. This affects text output only; parseNumber takes
  // either separator.
  char point = decimalSeparator == 1 ? ',' : '.';
  if (targetKind == kDecfloatField)
    return toField(sourceKind, sourceLength, targetLength, source, static_cast<uint8_t*>(target), returned,
                   roundingMode);
  // The scale arrives unsigned and is read as signed here, so 65534 means -2.
  return fromField(targetKind, sourceLength, targetLength, static_cast<const uint8_t*>(source),
                   static_cast<uint8_t*>(target), returned, roundingMode, point, static_cast<int16_t>(scale));
}

}  // namespace zelcore

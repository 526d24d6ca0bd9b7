// Parameters from the numeric C types (BIT, NUMERIC, the TINYINT, SHORT,
// LONG and BIGINT types, FLOAT and DOUBLE) into host integers, with or
// without a scale, FLOAT, packed and zoned decimals, and as text into
// character, graphic, CLOB and DBCLOB fields. Host numbers are written
// big-endian; application values are read in the machine's order from any
// address.
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <utility>

#include "convert/bytes.h"
#include "convert/convout.h"
#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "convert/numtext.h"
#include "convert/paramchar.h"
#include "convert/routines.h"
#include "core/descinfo.h"

namespace {

// Bytes in front of the data of a varying field: two for VARCHAR and VARGRAPHIC, four for CLOB and
// DBCLOB. The text routines step over them and hand the length back in returnedLength. The
// targetLength they pass on as room therefore has to count the data area alone, without the
// prefix.
constexpr uint64_t kPrefix2 = 2;
constexpr uint64_t kPrefix4 = 4;
// The longest case is a sign, 309 digits before the point, the point, 64 places and the NUL, 376
// bytes in all. More places than 64 would need this raised.
constexpr size_t kNumberTextBytes = 400;  // the "%.*f" text of any double with up to 64 places

// The kind fixes both how many bytes are read from the application's buffer and which member of
// Number holds the result, so it has to match the type that buffer really has.
enum class Kind : uint8_t { Bit, Numeric, S8, U8, S16, U16, S32, U32, S64, U64, F32, F64 };

bool isFloatKind(Kind k) { return k == Kind::F32 || k == Kind::F64; }
// Bit and Numeric answer false here. For Bit that matters: its value is kept in the signed member,
// and the callers' signed branch picks it up there.
bool isUnsignedKind(Kind k) { return k == Kind::U8 || k == Kind::U16 || k == Kind::U32 || k == Kind::U64; }

// An application number read from its buffer: integers as a signed or an
// unsigned 64-bit value, floating point as a double (a FLOAT widened).
struct Number {
  // readNumber fills one member according to the kind and leaves the others zero. Reading the
  // wrong member gives a silent 0, so choose it with isFloatKind and isUnsignedKind as asDouble
  // does.
  int64_t s = 0;
  uint64_t u = 0;
  double d = 0;
};

Number readNumber(Kind k, const void* source) {
  Number n;
  switch (k) {
    case Kind::Bit:
      // Any nonzero byte counts as 1, so a buffer holding 0x02 is sent as 1 and no range check is
      // needed afterwards.
      n.s = loadUnaligned<uint8_t>(source) != 0 ? 1 : 0;
      break;
    case Kind::S8:
      n.s = loadUnaligned<int8_t>(source);
      break;
    case Kind::U8:
      n.u = loadUnaligned<uint8_t>(source);
      break;
    case Kind::S16:
      n.s = loadUnaligned<int16_t>(source);
      break;
    case Kind::U16:
      n.u = loadUnaligned<uint16_t>(source);
      break;
    case Kind::S32:
      n.s = loadUnaligned<int32_t>(source);
      break;
    case Kind::U32:
      n.u = loadUnaligned<uint32_t>(source);
      break;
    case Kind::S64:
      n.s = loadUnaligned<int64_t>(source);
      break;
    case Kind::U64:
      n.u = loadUnaligned<uint64_t>(source);
      break;
    case Kind::F32:
      // The widening is exact but shows the float's own error: 0.1 stored as a FLOAT becomes about
      // 0.100000001490116 as a double.
      n.d = loadUnaligned<float>(source);
      break;
    case Kind::F64:
      n.d = loadUnaligned<double>(source);
      break;
    // The structure has no single machine value, so the result stays all zero. Callers must branch
    // on Numeric and take the text route before they use the members.
    case Kind::Numeric:
      break;
  }
  return n;
}

double asDouble(Kind k, const Number& n) {
  // Integers beyond 2 to the 53rd may round here: 9007199254740993 becomes 9007199254740992. The
  // integer fields without a scale compare the 64-bit members directly and so avoid this.
  if (isFloatKind(k)) return n.d;
  if (isUnsignedKind(k)) return static_cast<double>(n.u);
  return static_cast<double>(n.s);
}

// "%G" as the host's clients write it: the exponent with at least three
// digits (1.23457E+006).
void formatGeneral(double value, char* target, size_t capacity) {
  char buf[64];
  // Without a precision, %G keeps six significant digits and uses an exponent only for large or
  // very small values: 100 stays 100, while 1234567 becomes 1.23457E+06.
  std::snprintf(buf, sizeof buf, "%G", value);
  // Text without an exponent, including INF and NAN, has no E and passes through unchanged.
  char* e = std::strchr(buf, 'E');
  if (e && (e[1] == '+' || e[1] == '-')) {
    size_t digits = std::strlen(e + 2);
    if (digits < 3) {
      char exponent[8];
      // Zero-fills the exponent to three digits and leaves its sign in place: for E+06 the digits
      // 06 are read as 6 and written back as 006, giving E+006.
      std::snprintf(exponent, sizeof exponent, "%0*d", 3, std::atoi(e + 2));
      std::snprintf(e + 2, sizeof buf - static_cast<size_t>(e + 2 - buf), "%s", exponent);
    }
  }
  std::snprintf(target, capacity, "%s", buf);
}

// The value of an SQL_NUMERIC_STRUCT as decimal text with `separator`.
uint32_t numericText(CONV_CONTEXT* context, const void* source, char separator, char* text, size_t capacity) {
  // The one answer turned into an error here is 30160, posted together with the number from
  // convNumber.
  if (numericStructToText(source, text, capacity, separator) == 30160)
    return convRaise(context, 30160, convNumber(context));
  return 0;
}

// The text of a number for character and graphic fields.
uint32_t numberText(CONV_CONTEXT* context, Kind k, const void* source, char* text, size_t capacity) {
  Number n = readNumber(k, source);
  switch (k) {
    case Kind::Numeric:
      // Character text follows the context's decimal separator. The routes that parse the text
      // again ask numericText for a fixed point instead.
      return numericText(context, source, decimalSeparator(context), text, capacity);
    case Kind::F32:
    case Kind::F64:
      formatGeneral(n.d, text, capacity);
      return 0;
    default:
      // BIT also comes this way when decimalText needs its digits, and is written from the signed
      // member as 0 or 1.
      if (isUnsignedKind(k))
        std::snprintf(text, capacity, "%llu", static_cast<unsigned long long>(n.u));
      else
        std::snprintf(text, capacity, "%lld", static_cast<long long>(n.s));
      return 0;
  }
}

// The text of a number for DECIMAL and NUMERIC fields: floating point
// rounded to the field's scale.
uint32_t decimalText(CONV_CONTEXT* context, Kind k, const void* source, const DESCRIPTOR_RECORD* host, char* text,
                     size_t capacity) {
  // The text is an intermediate form read again by the decimal writers, so it takes a point
  // whatever separator the context has.
  if (k == Kind::Numeric) return numericText(context, source, '.', text, capacity);
  if (isFloatKind(k)) {
    if (formatDoubleText(readNumber(k, source).d, 'f', host->scale, text, capacity))
      return convRaise(context, 30019);
    return 0;
  }
  // Only BIT and the integers get this far. Their text has no fraction, so the context's separator
  // plays no part in it.
  return numberText(context, k, source, text, capacity);
}

// --- Integer fields ------------------------------------------------------------------------

struct IntegerField {
  // Width of the host field in bytes: 2, 4 or 8. It selects the writer, the float range test and
  // the order in which numericToInteger reports errors.
  uint64_t width;
  int64_t minimum;
  int64_t maximum;
};
constexpr IntegerField kSmallint{2, std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
constexpr IntegerField kInteger{4, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
constexpr IntegerField kBigint{8, std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};

void writeHostInteger(void* target, uint64_t width, int64_t value) {
  // The casts keep only the low bits, so the caller must have checked the range first. Negative
  // values go out in two's complement: -2 in a SMALLINT is the bytes FF FE. Any width other than 2
  // or 4 writes eight bytes.
  if (width == 2)
    writeBE16(target, static_cast<uint16_t>(value));
  else if (width == 4)
    writeBE32(target, static_cast<uint32_t>(value));
  else
    writeBE64(target, static_cast<uint64_t>(value));
}

// The NUMERIC text route: the structure's value as text (its point moved
// right by `shift` places for a scaled field) through the text-to-integer
// rules. SMALLINT reports a value out of range before fraction digits
// left over; INTEGER and BIGINT report the fraction first.
uint32_t numericToInteger(CONV_CONTEXT* context, const void* source, void* target, const IntegerField& field,
                          int32_t shift) {
  char text[kNumberTextBytes];
  if (uint32_t rc = numericText(context, source, '.', text, sizeof text)) return rc;
  NUMBER_TEXT r;
  parseNumberText(&r, text);
  // Tested before the conversion below, which reports a range error through the same status
  // member.
  if (r.status == kNumberBadCharacter) return convRaise(context, 30019);
  // Scaling moves the point in the text, so no digit is lost to binary rounding: 12.34 with a
  // shift of 2 is read as 1234.
  if (shift) numberTextShiftPoint(&r, -shift, '.');
  // Taken after the shift, so that digits moved across the point no longer count as fraction: with
  // a shift of 2, 12.34 has none left, while 12.345 becomes 1234.5 and is refused.
  bool fraction = r.fractionDigits != 0;
  int64_t value = numberTextToS64(&r, field.minimum, field.maximum);
  // The status has to be read after numberTextToS64, since that call is what tests the value
  // against the field's limits.
  bool outOfRange = r.status == kNumberOutOfRange;
  // With both faults present the width decides: 70000.5 into a SMALLINT gives 30160, while
  // 3000000000.5 into an INTEGER gives 30126. The target is written only when neither applies.
  if (field.width != 2 && fraction) return convRaise(context, 30126, convNumber(context));
  if (outOfRange) return convRaise(context, 30160, convNumber(context));
  if (fraction) return convRaise(context, 30126, convNumber(context));
  writeHostInteger(target, field.width, value);
  return 0;
}

uint32_t toIntegerField(CONV_CONTEXT* context, Kind k, const void* source, void* target,
                        const IntegerField& field) {
  // A shift of 0 leaves the point where it is, so a fraction in the NUMERIC value is an error
  // here, whereas a float's fraction is cut.
  if (k == Kind::Numeric) return numericToInteger(context, source, target, field, 0);
  Number n = readNumber(k, source);
  int64_t value = 0;
  if (isFloatKind(k)) {
    // Tested before the fraction is cut; a NaN lies outside every range.
    double limit = std::ldexp(1.0, static_cast<int>(8 * field.width - 1));
    // The largest 64-bit integer has no exact double and rounds up to 2 to the 63rd. BIGINT is
    // therefore tested with a strict less-than against that power; a less-or-equal would let 2 to
    // the 63rd through to a cast that cannot hold it. The narrower limits are exact as doubles and
    // can be compared directly: 32767.5 is refused for a SMALLINT although its whole part would
    // fit.
    bool inside = field.width == 8 ? (n.d >= -limit && n.d < limit)
                                   : (n.d >= static_cast<double>(field.minimum) &&
                                      n.d <= static_cast<double>(field.maximum));
    if (!inside) return convRaise(context, 30018);
    // The cast cuts toward zero, so 2.9 becomes 2 and -2.9 becomes -2, and the lost fraction is
    // not reported.
    value = static_cast<int64_t>(n.d);
  } else if (isUnsignedKind(k)) {
    // Compared as unsigned before the conversion, because a value above the signed range would
    // otherwise turn negative and seem to fit. No lower limit is needed.
    if (n.u > static_cast<uint64_t>(field.maximum)) {
      // An unsigned 32-bit value reports the column; the others do not.
      if (k == Kind::U32) return convRaise(context, 30160, convNumber(context));
      return convRaise(context, 30018);
    }
    value = static_cast<int64_t>(n.u);
  } else {
    // BIT, being 0 or 1, always passes this test.
    if (n.s < field.minimum || n.s > field.maximum) return convRaise(context, 30018);
    value = n.s;
  }
  writeHostInteger(target, field.width, value);
  return 0;
}

// SMALLINT and INTEGER with a scale: the value times ten to the scale, as
// a double, must lie within the field before its fraction is cut.
uint32_t toScaledField(CONV_CONTEXT* context, Kind k, const void* source, void* target,
                       const DESCRIPTOR_RECORD* host, const IntegerField& field) {
  // The scale becomes the number of places the point moves right, which keeps the NUMERIC route in
  // text throughout.
  if (k == Kind::Numeric) return numericToInteger(context, source, target, field, host->scale);
  // The scale is negated because a negative second argument multiplies: 1.5 with a scale of 2
  // becomes 150.
  double scaled = scaleDoubleByPow10(asDouble(k, readNumber(k, source)), -static_cast<int32_t>(host->scale));
  // A NaN fails the first comparison and is refused. Unsigned sources cannot be negative, so they
  // skip the lower limit.
  bool inside = scaled <= static_cast<double>(field.maximum) &&
                (isUnsignedKind(k) || scaled >= static_cast<double>(field.minimum));
  if (!inside) return convRaise(context, 30018);
  writeHostInteger(target, field.width, static_cast<int64_t>(scaled));
  return 0;
}

// --- FLOAT fields --------------------------------------------------------------------------

void writeHostDouble(void* target, double value) {
  uint64_t bits;
  // Copying the bytes keeps the bit pattern; a cast would convert the value to an integer. In IEEE
  // form 1.0 is then written as 3F F0 followed by six zero bytes.
  std::memcpy(&bits, &value, 8);
  writeBE64(target, bits);
}
void writeHostReal(void* target, float value) {
  uint32_t bits;
  std::memcpy(&bits, &value, 4);
  writeBE32(target, bits);
}

uint32_t toHostFloat(CONV_CONTEXT* context, Kind k, const void* source, void* target, uint64_t targetLength) {
  if (k == Kind::Numeric) {
    char text[kNumberTextBytes];
    if (uint32_t rc = numericText(context, source, '.', text, sizeof text)) return rc;
    // The structure's digits go through the same text conversion as character data, which posts
    // its own errors, so the answer is passed on as it is.
    return charTextToHostFloat(context, text, target, targetLength);
  }
  bool real = targetLength == 4;
  // For a REAL the integers are later converted straight from their 64-bit member, not by way of a
  // double, which could round twice.
  Number n = readNumber(k, source);
  // DOUBLE into REAL is the one pairing here that narrows a floating-point value, so it alone goes
  // through the checked conversion. That call gets the context and its error code is returned
  // without a second post.
  if (k == Kind::F64 && real) {
    float narrow;
    if (uint32_t rc = doubleToFloatChecked(n.d, &narrow, context)) return rc;
    writeHostReal(target, narrow);
    return 0;
  }
  if (k == Kind::F32) {
    // Read again as a float, so a REAL field receives the application's value without a detour
    // through double; a DOUBLE field receives it widened.
    float f = loadUnaligned<float>(source);
    if (real)
      writeHostReal(target, f);
    else
      writeHostDouble(target, f);
    return 0;
  }
  // BIT and the integers to the nearest value of the field's type; a
  // DOUBLE keeps its eight bytes.
  if (real)
    writeHostReal(target, isUnsignedKind(k) ? static_cast<float>(n.u) : static_cast<float>(n.s));
  else
    writeHostDouble(target, asDouble(k, n));
  return 0;
}

// --- Text fields ----------------------------------------------------------------------------

uint8_t* dataArea(void* target, uint64_t prefix) { return static_cast<uint8_t*>(target) + prefix; }

uint32_t toCharField(CONV_CONTEXT* context, Kind k, const void* source, void* target, uint64_t targetLength,
                     const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, uint64_t prefix) {
  char text[kNumberTextBytes];
  if (uint32_t rc = numberText(context, k, source, text, sizeof text)) return rc;
  // The full text length is stored before the copy, so a caller that gets 30125 still finds the
  // length of the whole text in returnedLength.
  uint64_t length = std::strlen(text);
  *returnedLength = length;
  if (asciiToEbcdicPadded(text, length, dataArea(target, prefix), targetLength, plainTextCcsid(host->ccsid)))
    return convRaise(context, 30125);
  return 0;
}

uint32_t toGraphicField(CONV_CONTEXT* context, Kind k, const void* source, void* target, uint64_t targetLength,
                        const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, uint64_t prefix) {
  // Checked before anything is formatted, so a field with another CCSID is refused with target and
  // returnedLength untouched.
  if (!isUtf16HostCcsid(host->ccsid)) return convRaise(context, 30009);
  char text[kNumberTextBytes];
  if (uint32_t rc = numberText(context, k, source, text, sizeof text)) return rc;
  uint64_t length = std::strlen(text);
  // Each character takes two bytes, and an odd last byte holds none: seven bytes give three units.
  // Unlike toCharField, the length returned is cut to what the field holds, so 12345 into six
  // bytes returns 6, not 10.
  uint64_t units = targetLength / 2;
  *returnedLength = 2 * (length < units ? length : units);
  if (asciiToUtf16BEPadded(text, length, dataArea(target, prefix), targetLength)) return convRaise(context, 30125);
  return 0;
}

uint32_t toDecimalField(CONV_CONTEXT* context, Kind k, const void* source, void* target, uint64_t targetLength,
                        const DESCRIPTOR_RECORD* host, bool packed) {
  char text[kNumberTextBytes];
  if (uint32_t rc = decimalText(context, k, source, host, text, sizeof text)) return rc;
  // A negative precision becomes 0 before the conversion to unsigned; -1 would otherwise turn into
  // 4294967295.
  uint32_t precision = host->precision < 0 ? 0 : static_cast<uint32_t>(host->precision);
  uint8_t* field = static_cast<uint8_t*>(target);
  // Both writers receive the context and their code is returned as it stands, so nothing is posted
  // again here.
  return packed ? textToPacked(text, field, targetLength, precision, host->scale, context)
                : textToZoned(text, field, targetLength, precision, host->scale, context);
}

// --- BIT into text fields ---------------------------------------------------------------------

char bitCharacter(const void* source) { return loadUnaligned<uint8_t>(source) != 0 ? '1' : '0'; }

}  // namespace

// ---------------------------------------------------------------------------
// Byte swaps: the C and host forms are the same integer
// ---------------------------------------------------------------------------

namespace {
// Both directions use these; the dispatch has checked the host field's
// width, and the application's buffer holds its type.
template <uint64_t Width>
void swapInteger(const void* source, void* target) {
  // Working on a local copy means that neither address needs alignment and that source and target
  // may be the same buffer.
  uint8_t bytes[Width];
  std::memcpy(bytes, source, Width);
  // Swaps the outer pair and moves inward: 01 02 03 04 becomes 04 03 02 01. The swap is
  // unconditional, so it gives the big-endian host form only on a little-endian machine.
  for (uint64_t i = 0; i < Width / 2; ++i) std::swap(bytes[i], bytes[Width - 1 - i]);
  std::memcpy(target, bytes, Width);
}
}  // namespace

// Every 16-bit value fits its counterpart, so there is no range check and no error. The lengths
// are ignored: exactly two bytes are read and written, and returnedLength is left alone.
CONV_ROUTINE_DECL(convertSwap2) {
  (void)context, (void)sourceLength, (void)targetLength, (void)first, (void)second, (void)returnedLength;
  swapInteger<2>(source, target);
  return 0;
}
CONV_ROUTINE_DECL(convertSwap4) {
  (void)context, (void)sourceLength, (void)targetLength, (void)first, (void)second, (void)returnedLength;
  swapInteger<4>(source, target);
  return 0;
}
CONV_ROUTINE_DECL(convertSwap8) {
  (void)context, (void)sourceLength, (void)targetLength, (void)first, (void)second, (void)returnedLength;
  swapInteger<8>(source, target);
  return 0;
}

// ---------------------------------------------------------------------------
// The routines, by source and target
// ---------------------------------------------------------------------------

#define PARAM_NUMBER_TO(name, call)                                                          \
  CONV_ROUTINE_DECL(name) {                                                                  \
    (void)first, (void)second, (void)sourceLength, (void)returnedLength, (void)targetLength; \
    return call;                                                                             \
  }

// Targets every numeric source has.
#define PARAM_COMMON_TARGETS(Name, K)                                                                             \
  PARAM_NUMBER_TO(param##Name##ToPacked, toDecimalField(context, K, source, target, targetLength, second, true)) \
  PARAM_NUMBER_TO(param##Name##ToZoned, toDecimalField(context, K, source, target, targetLength, second, false)) \
  PARAM_NUMBER_TO(param##Name##ToScaledSmallint,                                                                  \
                  toScaledField(context, K, source, target, second, kSmallint))                   \
  PARAM_NUMBER_TO(param##Name##ToScaledInteger,                                                                   \
                  toScaledField(context, K, source, target, second, kInteger))                    \
  PARAM_NUMBER_TO(param##Name##ToHostFloat, toHostFloat(context, K, source, target, targetLength))

// Text targets of every source but BIT.
#define PARAM_TEXT_TARGETS(Name, K)                                                                                  \
  PARAM_NUMBER_TO(param##Name##ToChar, toCharField(context, K, source, target, targetLength, second, returnedLength, \
                                                   0))                                                             \
  PARAM_NUMBER_TO(param##Name##ToVarchar,                                                                           \
                  toCharField(context, K, source, target, targetLength, second, returnedLength, kPrefix2))         \
  PARAM_NUMBER_TO(param##Name##ToClob,                                                                              \
                  toCharField(context, K, source, target, targetLength, second, returnedLength, kPrefix4))         \
  PARAM_NUMBER_TO(param##Name##ToGraphic,                                                                           \
                  toGraphicField(context, K, source, target, targetLength, second, returnedLength, 0))             \
  PARAM_NUMBER_TO(param##Name##ToVargraphic,                                                                        \
                  toGraphicField(context, K, source, target, targetLength, second, returnedLength, kPrefix2))      \
  PARAM_NUMBER_TO(param##Name##ToDbclob,                                                                            \
                  toGraphicField(context, K, source, target, targetLength, second, returnedLength, kPrefix4))

// Kept apart from the common targets so that a source with the same layout as the field can leave
// its macro out and use a byte swap instead, as SShort does here, SLong for INTEGER and SBigInt
// for BIGINT.
#define PARAM_SMALLINT(Name, K) \
  PARAM_NUMBER_TO(param##Name##ToSmallint, toIntegerField(context, K, source, target, kSmallint))
#define PARAM_INTEGER(Name, K) \
  PARAM_NUMBER_TO(param##Name##ToInteger, toIntegerField(context, K, source, target, kInteger))
#define PARAM_BIGINT(Name, K) \
  PARAM_NUMBER_TO(param##Name##ToBigint, toIntegerField(context, K, source, target, kBigint))

// BIT takes no PARAM_TEXT_TARGETS; its text routines are written out at the end because they place
// a single character and have length rules of their own.
PARAM_COMMON_TARGETS(Bit, Kind::Bit)
PARAM_SMALLINT(Bit, Kind::Bit)
PARAM_INTEGER(Bit, Kind::Bit)
PARAM_BIGINT(Bit, Kind::Bit)

PARAM_COMMON_TARGETS(Numeric, Kind::Numeric)
PARAM_TEXT_TARGETS(Numeric, Kind::Numeric)
PARAM_SMALLINT(Numeric, Kind::Numeric)
PARAM_INTEGER(Numeric, Kind::Numeric)
PARAM_BIGINT(Numeric, Kind::Numeric)

PARAM_COMMON_TARGETS(STinyInt, Kind::S8)
PARAM_TEXT_TARGETS(STinyInt, Kind::S8)
PARAM_SMALLINT(STinyInt, Kind::S8)
PARAM_INTEGER(STinyInt, Kind::S8)
PARAM_BIGINT(STinyInt, Kind::S8)

PARAM_COMMON_TARGETS(UTinyInt, Kind::U8)
PARAM_TEXT_TARGETS(UTinyInt, Kind::U8)
PARAM_SMALLINT(UTinyInt, Kind::U8)
PARAM_INTEGER(UTinyInt, Kind::U8)
PARAM_BIGINT(UTinyInt, Kind::U8)

PARAM_COMMON_TARGETS(SShort, Kind::S16)
PARAM_TEXT_TARGETS(SShort, Kind::S16)
PARAM_INTEGER(SShort, Kind::S16)  // SMALLINT: convertSwap2
PARAM_BIGINT(SShort, Kind::S16)

PARAM_COMMON_TARGETS(UShort, Kind::U16)
PARAM_TEXT_TARGETS(UShort, Kind::U16)
PARAM_SMALLINT(UShort, Kind::U16)
PARAM_INTEGER(UShort, Kind::U16)
PARAM_BIGINT(UShort, Kind::U16)

PARAM_COMMON_TARGETS(SLong, Kind::S32)
PARAM_TEXT_TARGETS(SLong, Kind::S32)
PARAM_SMALLINT(SLong, Kind::S32)  // INTEGER: convertSwap4
PARAM_BIGINT(SLong, Kind::S32)

PARAM_COMMON_TARGETS(ULong, Kind::U32)
PARAM_TEXT_TARGETS(ULong, Kind::U32)
PARAM_SMALLINT(ULong, Kind::U32)
PARAM_INTEGER(ULong, Kind::U32)
PARAM_BIGINT(ULong, Kind::U32)

PARAM_COMMON_TARGETS(SBigInt, Kind::S64)
PARAM_TEXT_TARGETS(SBigInt, Kind::S64)
PARAM_SMALLINT(SBigInt, Kind::S64)  // BIGINT: convertSwap8
PARAM_INTEGER(SBigInt, Kind::S64)

PARAM_COMMON_TARGETS(UBigInt, Kind::U64)
PARAM_TEXT_TARGETS(UBigInt, Kind::U64)
PARAM_SMALLINT(UBigInt, Kind::U64)
PARAM_INTEGER(UBigInt, Kind::U64)
PARAM_BIGINT(UBigInt, Kind::U64)

PARAM_COMMON_TARGETS(Float, Kind::F32)
PARAM_TEXT_TARGETS(Float, Kind::F32)
PARAM_SMALLINT(Float, Kind::F32)
PARAM_INTEGER(Float, Kind::F32)
PARAM_BIGINT(Float, Kind::F32)

PARAM_COMMON_TARGETS(Double, Kind::F64)
PARAM_TEXT_TARGETS(Double, Kind::F64)
PARAM_SMALLINT(Double, Kind::F64)
PARAM_INTEGER(Double, Kind::F64)
PARAM_BIGINT(Double, Kind::F64)

// ---------------------------------------------------------------------------
// BIT as one character
// ---------------------------------------------------------------------------

CONV_ROUTINE_DECL(paramBitToChar) {
  (void)first, (void)sourceLength;
  // With at least one byte of room the single character always fits, which is why the answer of
  // the copy below is not examined.
  if (targetLength == 0) return convRaise(context, 30018);
  char c = bitCharacter(source);
  // The whole field length is passed so that the rest of a fixed CHAR field is padded, yet
  // returnedLength counts only the one character.
  asciiToEbcdicPadded(&c, 1, target, targetLength, plainTextCcsid(second->ccsid));
  *returnedLength = 1;
  return 0;
}

namespace {
// The one character at the start of a data area; an area that holds none
// takes nothing.
uint32_t bitToVaryingChar(CONV_CONTEXT* context, const void* source, void* target, uint64_t targetLength,
                          const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, uint64_t prefix) {
  if (targetLength == 0) return convRaise(context, 30018);
  char c = bitCharacter(source);
  // The length given is 1, not targetLength, so the data area behind the character is not padded.
  asciiToEbcdicPadded(&c, 1, dataArea(target, prefix), 1, plainTextCcsid(host->ccsid));
  *returnedLength = 1;
  return 0;
}

uint32_t bitToVaryingGraphic(CONV_CONTEXT* context, const void* source, void* target, uint64_t targetLength,
                             const DESCRIPTOR_RECORD* host, uint64_t* returnedLength, uint64_t prefix) {
  // One UTF-16 unit needs two bytes. The length is tested before the CCSID, so a field failing
  // both tests reports 30018.
  if (targetLength < 2) return convRaise(context, 30018);
  if (!isUtf16HostCcsid(host->ccsid)) return convRaise(context, 30009);
  char c = bitCharacter(source);
  // Exactly one unit is written behind the prefix: a 1 in a VARGRAPHIC field puts 00 31 at offsets
  // 2 and 3.
  asciiToUtf16BEPadded(&c, 1, dataArea(target, prefix), 2);
  *returnedLength = 2;
  return 0;
}
}  // namespace

CONV_ROUTINE_DECL(paramBitToVarchar) {
  (void)first, (void)sourceLength;
  return bitToVaryingChar(context, source, target, targetLength, second, returnedLength, kPrefix2);
}
CONV_ROUTINE_DECL(paramBitToClob) {
  (void)first, (void)sourceLength;
  return bitToVaryingChar(context, source, target, targetLength, second, returnedLength, kPrefix4);
}
CONV_ROUTINE_DECL(paramBitToGraphic) {
  (void)first, (void)sourceLength;
  uint8_t* field = static_cast<uint8_t*>(target);
  // The fixed field differs from the varying ones: a length below 2 reports 30126 with the number
  // from convNumber, and a single byte of room is first set to zero.
  if (targetLength < 2) {
    if (targetLength) field[0] = 0x00;
    return convRaise(context, 30126, convNumber(context));
  }
  if (!isUtf16HostCcsid(second->ccsid)) return convRaise(context, 30009);
  char c = bitCharacter(source);
  // The full targetLength lets the copy pad the rest of the fixed field, while the length returned
  // stays at the two bytes of the character.
  asciiToUtf16BEPadded(&c, 1, field, targetLength);
  *returnedLength = 2;
  return 0;
}
CONV_ROUTINE_DECL(paramBitToVargraphic) {
  (void)first, (void)sourceLength;
  return bitToVaryingGraphic(context, source, target, targetLength, second, returnedLength, kPrefix2);
}
CONV_ROUTINE_DECL(paramBitToDbclob) {
  (void)first, (void)sourceLength;
  return bitToVaryingGraphic(context, source, target, targetLength, second, returnedLength, kPrefix4);
}

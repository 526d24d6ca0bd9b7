// Fetch into the numeric C types: host character and graphic text, packed
// and zoned decimals, binary integers with or without a scale, and FLOAT,
// each into BIT, NUMERIC, the TINYINT, SHORT, LONG and BIGINT types, FLOAT
// and DOUBLE, with the range checks of each pair. Results are written in
// the machine's byte order at any address. Every numeric value is
// delivered whole.
#include <bit>
#include <cmath>
#include <cstring>
#include <limits>

#include "convert/bytes.h"
#include "convert/convout.h"
#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "convert/fetchplan.h"
#include "convert/numtext.h"
#include "convert/routines.h"
#include "convert/shortcuts.h"
#include "core/descinfo.h"

namespace {

enum class Target : uint8_t { Bit, Numeric, S8, U8, S16, U16, S32, U32, S64, U64, F32, F64 };

constexpr uint64_t kNumericStructSize = 19;

int32_t numericPrecision(const DESCRIPTOR_RECORD* app) { return app && app->precision > 0 ? app->precision : 0; }
int32_t numericScale(const DESCRIPTOR_RECORD* app) { return app ? app->scale : 0; }

// Text through the text-to-integer operation of the target type (30019,
// 30160 with the column, warning 30074 for dropped places), into
// SQL_NUMERIC_STRUCT, or through a double.
uint32_t textToTarget(CONV_CONTEXT* context, const char* text, Target t, void* target,
                      const DESCRIPTOR_RECORD* app) {
  switch (t) {
    case Target::S8:
      return textToS8(text, target, context);
    case Target::U8:
      return textToU8(text, target, context);
    case Target::S16:
      return textToS16(text, target, context);
    case Target::U16:
      return textToU16(text, target, context);
    case Target::S32:
      return textToS32(text, target, context);
    case Target::U32:
      return textToU32(text, target, context);
    case Target::S64:
      return textToInt64Checked(text, target, context);
    case Target::U64:
      return textToUInt64Checked(text, target, context);
    case Target::Numeric:
      return textToNumericStruct(text, target, static_cast<uint32_t>(numericPrecision(app)), numericScale(app),
                                 context);
    case Target::F32:
      return doubleToFloatCheckedTo(atofAnySeparator(text), target, context);
    case Target::F64:
      storeUnaligned<double>(target, atofAnySeparator(text));
      return 0;
    case Target::Bit: {
      // 0 to 255, stored as 1 when not 0.
      uint8_t value = 0;
      uint32_t rc = textToU8(text, &value, context);
      if (rc == 0) storeUnaligned<uint8_t>(target, value != 0 ? 1 : 0);
      return rc;
    }
  }
  return 0;
}

// Tab, blank, signs, separators, digits and exponent letters.
bool inNumericClass(const char* text, uint64_t length) {
  for (uint64_t i = 0; i < length; ++i) {
    char c = text[i];
    bool digit = c >= '0' && c <= '9';
    if (!digit && c != '\t' && c != ' ' && c != '+' && c != ',' && c != '-' && c != '.' && c != 'E' && c != 'e')
      return false;
  }
  return true;
}

// A text of characters of the class may still be no number ("--", "",
// "1.2.3"); through a double it would read as one.
bool isNumberText(const char* text) {
  NUMBER_TEXT r;
  parseNumberText(&r, text);
  return r.status != kNumberBadCharacter;
}

// Host text as numbers: character fields by their CCSID, graphic fields
// (UTF-16) by the low byte of each unit.
enum class TextSource : uint8_t { Char, Graphic };

uint32_t hostTextToNumber(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                          uint64_t targetLength, DESCRIPTOR_RECORD* host, const DESCRIPTOR_RECORD* app, Target t,
                          TextSource kind) {
  markDeliveredWhole(host);
  const uint8_t* bytes = static_cast<const uint8_t*>(source);
  if (kind == TextSource::Graphic && !isUtf16HostCcsid(host->ccsid)) return convRaise(context, 30009);
  if (t == Target::Bit) {
    // No text is made: the first character tells, and an empty value is
    // no number.
    if (kind == TextSource::Char) {
      if (sourceLength == 0) return convRaise(context, 30019);
      storeUnaligned<uint8_t>(target, bytes[0] & 1);
    } else {
      if (sourceLength < 2) return convRaise(context, 30019);
      storeUnaligned<uint8_t>(target, (bytes[0] == 0x00 && bytes[1] == 0x30) ? 0 : 1);
    }
    return 0;
  }
  uint64_t characters = kind == TextSource::Char ? sourceLength : sourceLength / 2;
  CONV_SCRATCH scratch(characters);
  if (!scratch.ok()) return convRaise(context, 30027);
  char* text = scratch.text();
  if (kind == TextSource::Char) {
    hostTextToNarrow(source, characters, text, characters + 1, host->ccsid);
  } else {
    utf16BEToNarrow(source, 2 * characters, text, characters);
    text[characters] = 0;
  }
  bool checked = (kind == TextSource::Char && (t == Target::Numeric || t == Target::F32 || t == Target::F64)) ||
                 (kind == TextSource::Graphic && t == Target::Numeric);
  if (checked && !inNumericClass(text, characters)) return convRaise(context, 30019);
  if (kind == TextSource::Char && t == Target::Numeric && targetLength < kNumericStructSize)
    return convRaise(context, 30019);
  if ((t == Target::F32 || t == Target::F64) && !isNumberText(text)) return convRaise(context, 30019);
  return textToTarget(context, text, t, target, app);
}

// --- Decimals -----------------------------------------------------------------------------------

uint32_t scaleOf(const DESCRIPTOR_RECORD* host) { return host->scale < 0 ? 0u : static_cast<uint32_t>(host->scale); }

// 10^k for k = 0..38.
struct PowersOfTen {
  unsigned __int128 p[39];
  constexpr PowersOfTen() : p() {
    p[0] = 1;
    for (int k = 1; k < 39; ++k) p[k] = p[k - 1] * 10;
  }
};
constexpr PowersOfTen kPowersOfTen;

// The value 0 to 99 of a byte of two packed digits, 0xFF for a byte with
// a nibble that is no digit.
struct PackedPairs {
  uint8_t value[256];
  constexpr PackedPairs() : value() {
    for (int b = 0; b < 256; ++b)
      value[b] = (b >> 4) > 9 || (b & 15) > 9 ? 0xFF : static_cast<uint8_t>((b >> 4) * 10 + (b & 15));
  }
};
constexpr PackedPairs kPackedPairs;

// The digits of a packed field before its sign nibble, two to a byte, as
// an integer of T; false for a nibble that is no digit.
template <typename T>
bool packedDigits(const uint8_t* field, uint64_t length, T* value) {
  T v = 0;
  for (uint64_t i = 0; i + 1 < length; ++i) {
    const uint8_t pair = kPackedPairs.value[field[i]];
    if (pair > 99) return false;
    v = v * 100 + pair;
  }
  const uint8_t last = field[length - 1] >> 4;
  if (last > 9) return false;
  *value = v * 10 + last;
  return true;
}

// The same for a field of at most 8 bytes (15 digits), all its digits at
// once: the nibbles before the sign checked together, then each byte of
// two digits, each pair of bytes, each pair of those and the two halves
// made binary in turn.
bool packedDigitsShort(const uint8_t* field, uint64_t length, uint64_t* value) {
  uint64_t w = 0;
  if (length == 8) {
    w = readBE64(field);
  } else {
    uint64_t i = 0;
    if (length >= 4) w = readBE32(field), i = 4;
    for (; i < length; ++i) w = w << 8 | field[i];
  }
  const uint64_t d = w >> 4;
  // A nibble above 9 has its bit 3 and bit 2 or 1 set.
  if (d & (d << 1 | d << 2) & 0x8888888888888888u) return false;
  uint64_t v = d - 6 * ((d >> 4) & 0x0F0F0F0F0F0F0F0Fu);
  v -= 156 * ((v >> 8) & 0x00FF00FF00FF00FFu);
  v -= 55536 * ((v >> 16) & 0x0000FFFF0000FFFFu);
  v -= 4194967296u * (v >> 32);
  *value = v;
  return true;
}

// A packed decimal into an SQL_NUMERIC_STRUCT of the field's own scale,
// straight from its digits: what the text road gives for a value that is
// not zero, has valid digits and fits the structure's precision. False
// (nothing written) for anything else, which the text road then takes
// with its messages.
bool packedToNumericDirect(const uint8_t* field, uint64_t length, const DESCRIPTOR_RECORD* host,
                           const DESCRIPTOR_RECORD* app, void* target) {
  if (length == 0) return false;
  const int32_t precision = numericPrecision(app);
  const uint64_t digits = 2 * length - 1;
  if (digits > 38 || precision < 1 || precision > 38 || numericScale(app) != host->scale || host->scale < 0 ||
      static_cast<uint64_t>(host->scale) > digits)
    return false;
  unsigned __int128 magnitude = 0;
  if (digits <= 15) {
    uint64_t v = 0;
    if (!packedDigitsShort(field, length, &v)) return false;
    magnitude = v;
  } else if (digits <= 19) {
    uint64_t v = 0;
    if (!packedDigits(field, length, &v)) return false;
    magnitude = v;
  } else if (!packedDigits(field, length, &magnitude)) {
    return false;
  }
  // The digits from the first that is not 0 must fit the precision.
  if (magnitude == 0 || magnitude >= kPowersOfTen.p[precision]) return false;
  const uint8_t sign = field[length - 1] & 0x0F;
  uint8_t s[19];
  s[0] = static_cast<uint8_t>(precision);
  s[1] = static_cast<uint8_t>(static_cast<int8_t>(host->scale));
  s[2] = sign == 0x0D || sign == 0x0B ? 0 : 1;
  // The magnitude is little-endian in the structure.
  if constexpr (std::endian::native == std::endian::little) {
    std::memcpy(s + 3, &magnitude, 16);
  } else {
    for (int k = 0; k < 16; ++k) s[3 + k] = static_cast<uint8_t>(magnitude >> (8 * k));
  }
  std::memcpy(target, s, sizeof s);
  return true;
}

// Packed or zoned digits through their text.
[[gnu::noinline]] uint32_t decimalTextToNumber(CONV_CONTEXT* context, const void* source, uint64_t sourceLength,
                                               void* target, const DESCRIPTOR_RECORD* host,
                                               const DESCRIPTOR_RECORD* app, Target t, bool packed) {
  char text[2 * 128 + 8];
  const uint8_t* field = static_cast<const uint8_t*>(source);
  uint32_t bytes = sourceLength > 128 ? 128u : static_cast<uint32_t>(sourceLength);
  if (packed)
    packedToText(field, text, sizeof text, bytes, scaleOf(host));
  else
    zonedToText(field, text, sizeof text, bytes, scaleOf(host));
  return textToTarget(context, text, t, target, app);
}

uint32_t decimalToNumber(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                         const DESCRIPTOR_RECORD* host, const DESCRIPTOR_RECORD* app, Target t, bool packed) {
  if (packed && t == Target::Numeric && sourceLength <= 128 && fetchShortcutsOn() &&
      packedToNumericDirect(static_cast<const uint8_t*>(source), sourceLength, host, app, target))
    return 0;
  return decimalTextToNumber(context, source, sourceLength, target, host, app, t, packed);
}

// --- Binary integers ------------------------------------------------------------------------------

int64_t readHostInteger(const void* source, uint64_t width) {
  if (width == 2) return static_cast<int16_t>(readBE16(source));
  if (width == 4) return static_cast<int32_t>(readBE32(source));
  return static_cast<int64_t>(readBE64(source));
}

struct Range {
  int64_t minimum;
  int64_t maximum;  // for U64 the check is only minimum 0
};

Range rangeOf(Target t) {
  switch (t) {
    case Target::S8:
      return {std::numeric_limits<int8_t>::min(), std::numeric_limits<int8_t>::max()};
    case Target::U8:
      return {0, std::numeric_limits<uint8_t>::max()};
    case Target::S16:
      return {std::numeric_limits<int16_t>::min(), std::numeric_limits<int16_t>::max()};
    case Target::U16:
      return {0, std::numeric_limits<uint16_t>::max()};
    case Target::S32:
      return {std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max()};
    case Target::U32:
      return {0, std::numeric_limits<uint32_t>::max()};
    case Target::U64:
      return {0, std::numeric_limits<int64_t>::max()};
    default:
      return {std::numeric_limits<int64_t>::min(), std::numeric_limits<int64_t>::max()};
  }
}

void storeInteger(void* target, Target t, int64_t v) {
  switch (t) {
    case Target::S8:
    case Target::U8:
      storeUnaligned<uint8_t>(target, static_cast<uint8_t>(v));
      break;
    case Target::S16:
    case Target::U16:
      storeUnaligned<uint16_t>(target, static_cast<uint16_t>(v));
      break;
    case Target::S32:
    case Target::U32:
      storeUnaligned<uint32_t>(target, static_cast<uint32_t>(v));
      break;
    default:
      storeUnaligned<uint64_t>(target, static_cast<uint64_t>(v));
      break;
  }
}

// SMALLINT and INTEGER values out of the target's range report the column
// (30160); BIGINT values report 30018 without it.
uint32_t integerToNumber(CONV_CONTEXT* context, int64_t v, void* target, const DESCRIPTOR_RECORD* app, Target t,
                         bool bigint) {
  switch (t) {
    case Target::Bit:
      storeUnaligned<uint8_t>(target, v != 0 ? 1 : 0);
      return 0;
    case Target::Numeric: {
      NUMBER_TEXT r = numberTextFromS64(v);
      return textToTarget(context, r.text, t, target, app);
    }
    case Target::F32:
      storeUnaligned<float>(target, static_cast<float>(v));
      return 0;
    case Target::F64:
      storeUnaligned<double>(target, static_cast<double>(v));
      return 0;
    default:
      break;
  }
  Range range = rangeOf(t);
  if (v < range.minimum || v > range.maximum) {
    if (bigint) return convRaise(context, 30018);
    return convRaise(context, 30160, convNumber(context));
  }
  storeInteger(target, t, v);
  return 0;
}

uint32_t hostIntegerToNumber(CONV_CONTEXT* context, const void* source, void* target,
                             const DESCRIPTOR_RECORD* app, Target t, uint64_t width) {
  return integerToNumber(context, readHostInteger(source, width), target, app, t, width == 8);
}

// SMALLINT and INTEGER with a scale stand for value / 10^scale.
uint32_t scaledToNumber(CONV_CONTEXT* context, const void* source, void* target, const DESCRIPTOR_RECORD* host,
                        const DESCRIPTOR_RECORD* app, Target t, uint64_t width) {
  int64_t v = readHostInteger(source, width);
  int32_t scale = host->scale;
  switch (t) {
    case Target::Bit:
      storeUnaligned<uint8_t>(target, v != 0 ? 1 : 0);
      return 0;
    case Target::F32:
      if (width == 2) return doubleToFloatCheckedTo(scaleDoubleByPow10(static_cast<double>(v), scale), target, context);
      // An INTEGER goes through single precision first and is stored
      // narrowed without a check.
      storeUnaligned<float>(
          target, static_cast<float>(scaleDoubleByPow10(static_cast<double>(static_cast<float>(v)), scale)));
      return 0;
    case Target::F64:
      storeUnaligned<double>(target, scaleDoubleByPow10(static_cast<double>(v), scale));
      return 0;
    default: {
      NUMBER_TEXT r = numberTextFromS64(v);
      numberTextShiftPoint(&r, scale, '.');
      return textToTarget(context, r.text, t, target, app);
    }
  }
}

// --- FLOAT -------------------------------------------------------------------------------------------

uint32_t hostFloatToNumber(CONV_CONTEXT* context, const void* source, uint64_t sourceLength, void* target,
                           const DESCRIPTOR_RECORD* app, Target t) {
  bool real = sourceLength == 4;
  double value;
  if (real) {
    uint32_t bits = readBE32(source);
    float f;
    std::memcpy(&f, &bits, 4);
    value = f;
  } else {
    uint64_t bits = readBE64(source);
    std::memcpy(&value, &bits, 8);
  }
  if (std::isnan(value)) return convRaise(context, 30018);
  switch (t) {
    case Target::Bit:
      storeUnaligned<uint8_t>(target, value == 0.0 ? 0 : 1);
      return 0;
    case Target::Numeric: {
      // Formatted with the places the application asked for; the host's
      // own scale is 0 for REAL and DOUBLE.
      if (std::isinf(value)) return convRaise(context, 30018);
      char text[400];
      if (formatDoubleText(value, 'f', numericScale(app) < 0 ? 0 : numericScale(app), text, sizeof text))
        return convRaise(context, 30018);
      return textToTarget(context, text, t, target, app);
    }
    case Target::F32:
      if (real) {
        storeUnaligned<float>(target, static_cast<float>(value));
        return 0;
      }
      return doubleToFloatCheckedTo(value, target, context);
    case Target::F64:
      storeUnaligned<double>(target, value);
      return 0;
    case Target::S64: {
      double limit = std::ldexp(1.0, 63);
      if (!(value >= -limit && value < limit)) return convRaise(context, 30018);
      storeUnaligned<int64_t>(target, static_cast<int64_t>(value));
      return 0;
    }
    case Target::U64: {
      if (!(value >= 0.0 && value < std::ldexp(1.0, 64))) return convRaise(context, 30018);
      storeUnaligned<uint64_t>(target, static_cast<uint64_t>(value));
      return 0;
    }
    default: {
      Range range = rangeOf(t);
      if (!(value >= static_cast<double>(range.minimum) && value <= static_cast<double>(range.maximum)))
        return convRaise(context, 30018);
      storeInteger(target, t, static_cast<int64_t>(value));
      return 0;
    }
  }
}

}  // namespace

bool fetchPackedToNumericWhole(const FETCH_CONVERSION& conversion, const CONV_CONTEXT*, const void* source,
                               uint64_t sourceLength, void* target, uint64_t, DESCRIPTOR_RECORD* host,
                               const DESCRIPTOR_RECORD* app, uint64_t* returnedLength) {
  if (sourceLength > 128 ||
      !packedToNumericDirect(static_cast<const uint8_t*>(source), sourceLength, host, app, target))
    return false;
  markDeliveredWhole(host);
  *returnedLength = conversion.size;
  return true;
}

uint32_t fetchPackedToNumericRun(const FETCH_CONVERSION& conversion, const CONV_CONTEXT* context,
                                 const FETCH_RUN_COLUMN& column, uint32_t k, uint32_t end, uint32_t blockRow) {
  return runOfWholeValues<fetchPackedToNumericWhole>(conversion, context, column, k, end, blockRow);
}

// ---------------------------------------------------------------------------
// The routines, by source and target
// ---------------------------------------------------------------------------

#define FETCH_CHAR_NUMBER(Target_, T)                                                                            \
  CONV_ROUTINE_DECL(fetchCharTo##Target_) {                                                                      \
    (void)returnedLength;                                                                                        \
    return hostTextToNumber(context, source, sourceLength, target, targetLength, first, second, T,             \
                            TextSource::Char);                                                                   \
  }                                                                                                              \
  CONV_ROUTINE_DECL(fetchGraphicTo##Target_) {                                                                   \
    (void)returnedLength;                                                                                        \
    return hostTextToNumber(context, source, sourceLength, target, targetLength, first, second, T,             \
                            TextSource::Graphic);                                                                \
  }                                                                                                              \
  CONV_ROUTINE_DECL(fetchPackedTo##Target_) {                                                                    \
    (void)targetLength, (void)returnedLength;                                                                    \
    return decimalToNumber(context, source, sourceLength, target, first, second, T, true);                     \
  }                                                                                                              \
  CONV_ROUTINE_DECL(fetchZonedTo##Target_) {                                                                     \
    (void)targetLength, (void)returnedLength;                                                                    \
    return decimalToNumber(context, source, sourceLength, target, first, second, T, false);                    \
  }                                                                                                              \
  CONV_ROUTINE_DECL(fetchScaledSmallintTo##Target_) {                                                            \
    (void)sourceLength, (void)targetLength, (void)returnedLength;                                                \
    return scaledToNumber(context, source, target, first, second, T, 2);                                       \
  }                                                                                                              \
  CONV_ROUTINE_DECL(fetchScaledIntegerTo##Target_) {                                                             \
    (void)sourceLength, (void)targetLength, (void)returnedLength;                                                \
    return scaledToNumber(context, source, target, first, second, T, 4);                                       \
  }                                                                                                              \
  CONV_ROUTINE_DECL(fetchHostFloatTo##Target_) {                                                                 \
    (void)first, (void)targetLength, (void)returnedLength;                                                       \
    return hostFloatToNumber(context, source, sourceLength, target, second, T);                                \
  }

#define FETCH_INTEGER_NUMBER(Source, Target_, T, width)                                \
  CONV_ROUTINE_DECL(fetch##Source##To##Target_) {                                      \
    (void)first, (void)sourceLength, (void)targetLength, (void)returnedLength;         \
    return hostIntegerToNumber(context, source, target, second, T, width);           \
  }

FETCH_CHAR_NUMBER(Bit, Target::Bit)
FETCH_CHAR_NUMBER(Numeric, Target::Numeric)
FETCH_CHAR_NUMBER(STinyInt, Target::S8)
FETCH_CHAR_NUMBER(UTinyInt, Target::U8)
FETCH_CHAR_NUMBER(SShort, Target::S16)
FETCH_CHAR_NUMBER(UShort, Target::U16)
FETCH_CHAR_NUMBER(SLong, Target::S32)
FETCH_CHAR_NUMBER(ULong, Target::U32)
FETCH_CHAR_NUMBER(SBigInt, Target::S64)
FETCH_CHAR_NUMBER(UBigInt, Target::U64)
FETCH_CHAR_NUMBER(Float, Target::F32)
FETCH_CHAR_NUMBER(Double, Target::F64)

// SMALLINT to SSHORT, INTEGER to SLONG and BIGINT to SBIGINT are the byte
// swaps.
#define FETCH_INTEGER_ROW(Source, width)                                 \
  FETCH_INTEGER_NUMBER(Source, Bit, Target::Bit, width)                  \
  FETCH_INTEGER_NUMBER(Source, Numeric, Target::Numeric, width)          \
  FETCH_INTEGER_NUMBER(Source, STinyInt, Target::S8, width)              \
  FETCH_INTEGER_NUMBER(Source, UTinyInt, Target::U8, width)              \
  FETCH_INTEGER_NUMBER(Source, UShort, Target::U16, width)               \
  FETCH_INTEGER_NUMBER(Source, ULong, Target::U32, width)                \
  FETCH_INTEGER_NUMBER(Source, UBigInt, Target::U64, width)              \
  FETCH_INTEGER_NUMBER(Source, Float, Target::F32, width)                \
  FETCH_INTEGER_NUMBER(Source, Double, Target::F64, width)

FETCH_INTEGER_ROW(Smallint, 2)
FETCH_INTEGER_NUMBER(Smallint, SLong, Target::S32, 2)
FETCH_INTEGER_NUMBER(Smallint, SBigInt, Target::S64, 2)
FETCH_INTEGER_ROW(Integer, 4)
FETCH_INTEGER_NUMBER(Integer, SShort, Target::S16, 4)
FETCH_INTEGER_NUMBER(Integer, SBigInt, Target::S64, 4)
FETCH_INTEGER_ROW(Bigint, 8)
FETCH_INTEGER_NUMBER(Bigint, SShort, Target::S16, 8)
FETCH_INTEGER_NUMBER(Bigint, SLong, Target::S32, 8)

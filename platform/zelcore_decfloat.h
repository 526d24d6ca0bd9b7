// zelcore DECFLOAT: conversion between a host DECFLOAT field and an
// application value.
//
// A host DECFLOAT field is an IEEE 754 decimal floating-point number in
// densely packed decimal, big-endian: 8 bytes (DECFLOAT(16): 16 digits,
// exponents -383..384) or 16 bytes (DECFLOAT(34): 34 digits, exponents
// -6143..6144). One side of a conversion is such a field (kind 996), the
// other an application value of one of the kinds below, in the
// application's byte order and at any address.
#pragma once

#include <cstdint>

#include "platform/zelcore_export.h"

namespace zelcore {

// The value kinds.
enum DecfloatKind : uint32_t {
  kDecfloatText = 1,      // narrow text; read up to its length or a NUL, written NUL-terminated
  kDecfloatWideText = 2,  // UTF-16 text in machine order, lengths in bytes
  kDecfloatBit = 3,       // one byte, 0 or 1
  kDecfloatNumeric = 4,   // SQL_NUMERIC_STRUCT (19 bytes)
  kDecfloatU8 = 5,
  kDecfloatS8 = 6,
  kDecfloatU16 = 7,
  kDecfloatS16 = 8,
  kDecfloatU32 = 9,
  kDecfloatS32 = 10,
  kDecfloatS64 = 11,
  kDecfloatU64 = 12,
  kDecfloatFloat = 13,
  kDecfloatDouble = 14,
  kDecfloatBinary = 15,   // the field's own bytes, unchanged
  kDecfloatField = 996,
};

// The rounding modes (the connection's DecFloatRoundMode). They apply
// where a value must lose digits: into DECFLOAT (more digits than the
// format holds, or a tiny value), and from DECFLOAT into FLOAT or DOUBLE.
// Conversions to integer kinds and to SQL_NUMERIC_STRUCT drop the fraction
// (toward zero), as ODBC asks.
enum DecfloatRounding : int32_t {
  kRoundHalfEven = 0,  // to nearest, ties to the even digit
  kRoundHalfUp = 1,    // to nearest, ties away from zero
  kRoundDown = 2,      // toward zero
  kRoundCeiling = 3,   // toward +infinity
  kRoundFloor = 4,     // toward -infinity
  kRoundHalfDown = 5,  // to nearest, ties toward zero
  kRoundUp = 6,        // away from zero
};

// The answers. Errors leave the target unwritten unless said otherwise;
// warnings leave a value written.
enum DecfloatAnswer : uint32_t {
  kDecfloatOk = 0,
  // Error: a binary target shorter than the field (its first bytes are
  // written), or a binary source longer than the field.
  kDecfloatBinaryTruncated = 31001,
  // Error: the pair of kinds is not a conversion (neither side 996, both
  // sides 996, or a kind outside 1 to 15).
  kDecfloatUnsupported = 31002,
  // Warning: a text target cut inside its fraction digits (the cut text
  // is written and terminated; the returned length is the full length),
  // or a text target of no room that only measures.
  kDecfloatTextTruncated = 31003,
  // Error: a DECFLOAT length other than 8 or 16, or a binary source
  // shorter than the field.
  kDecfloatBadLength = 31004,
  // Error: text that is not a number.
  kDecfloatNotANumber = 31005,
  // Error: a missing buffer, or a buffer too small for its fixed-size kind.
  kDecfloatBufferTooSmall = 31006,
  // Warning: fraction digits dropped into an integer kind, BIT or
  // SQL_NUMERIC_STRUCT.
  kDecfloatFractionDropped = 31007,
  // Error: a rounding mode outside 0 to 6.
  kDecfloatBadRoundingMode = 31009,
  // Error: the value exceeds the range of the DECFLOAT format.
  kDecfloatOverflow = 31010,
  // Error: the value does not fit the target kind (integer and BIT ranges,
  // SQL_NUMERIC_STRUCT beyond 38 digits, FLOAT or DOUBLE overflow, a NaN
  // or infinity into a kind that has none), or a text target too short
  // for the integer digits.
  kDecfloatOutOfRange = 31012,
  // Warning: the value was rounded to the format's digits by the rounding
  // mode.
  kDecfloatRounded = 31014,
  // Warning: a tiny value lost digits (it became subnormal or zero).
  kDecfloatUnderflow = 31020,
  // Warning: a NaN or an infinity crossed between binary floating point
  // and DECFLOAT.
  kDecfloatSpecialValue = 31021,
  // 31008, 31011, 31013 and 31015 to 31019 are never answered.
};

// Converts between a DECFLOAT field and an application value. Exactly one
// of the kinds is 996; the DECFLOAT side's length is 8 or 16. The
// returned length is the bytes of the value written or available (text:
// its full length without the NUL; wide text: in bytes; binary: the
// field's length; fixed kinds: their size). decimalSeparator 1 writes ","
// as the decimal point of text (text read accepts "." and ","). `scale` is
// the scale of a SQL_NUMERIC_STRUCT target (the digits kept after the
// point); other kinds ignore it.
//
// Text written is the scientific string form: plain digits while the
// exponent is at most 0 and the adjusted exponent at least -6 (123.45,
// 0.000123, -0), else one digit, the point and the rest with an exponent
// (1.23E+10, 1E-7); specials are Infinity, -Infinity, NaN and sNaN.
// Float and double sources convert through their shortest text that reads
// back to the same binary value, so 0.1 gives 0.1.
ZELCORE_API uint32_t convertDecfloat(uint32_t sourceKind, uint32_t targetKind, uint64_t sourceLength,
                                     uint64_t targetLength, const void* source, void* target,
                                     uint64_t* returnedLength, int32_t roundingMode, uint16_t decimalSeparator,
                                     uint16_t scale);

}  // namespace zelcore

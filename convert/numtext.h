// Numeric text: the normalised decimal text through which most numeric
// conversions pass, and its conversions to and from packed and zoned
// decimal, SQL_NUMERIC_STRUCT and the integer types with their range rules.
//
// Every routine that takes a conversion context posts its failures on the
// context's list and answers the number; a null context only answers.
// Routines documented as "not posted" leave posting to their callers.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <string_view>

struct CONV_CONTEXT;

constexpr size_t kNumberTextCapacity = 318;  // 317 characters and a NUL

enum NumberTextStatus : uint32_t {
  kNumberValid = 0,
  kNumberFractionDropped = 1,
  kNumberBadCharacter = 2,
  kNumberOutOfRange = 3,
};

// A parsed decimal number.
//
// text: "-" when negative, the integer digits without leading zeros, the
// separator as it was typed ("." or ",") when fraction digits remain, the
// fraction without trailing zeros, and an exponent as typed. A zero value
// is the text "0". Digits that do not fit the text are counted but not
// stored; integer or exponent digits lost that way make the number out of
// range (status 3), since the text no longer holds its value.
struct NUMBER_TEXT {
  uint32_t status = kNumberValid;
  uint32_t integerDigits = 0;   // before the separator, leading zeros not counted
  uint32_t fractionDigits = 0;  // after the separator, trailing zeros not counted
  uint32_t textLength = 0;
  uint8_t zero = 1;             // no digit other than 0 was seen
  uint8_t negative = 0;
  char text[kNumberTextCapacity] = {'0', 0};
  // Fraction digits that did not fit the text (counted in fractionDigits).
  uint32_t unstoredFractionDigits = 0;
};

// The scanner. Reads up to the end of the text, an embedded NUL, or the
// first blank after the number.
void parseNumberText(NUMBER_TEXT* record, const char* text);
void parseNumberText(NUMBER_TEXT* record, std::string_view text);
NUMBER_TEXT numberTextFromString(const char* text);
NUMBER_TEXT numberTextFromU64(uint64_t v);
NUMBER_TEXT numberTextFromS64(int64_t v);
inline NUMBER_TEXT numberTextFromU32(uint32_t v) { return numberTextFromU64(v); }
inline NUMBER_TEXT numberTextFromU16(uint16_t v) { return numberTextFromU64(v); }
inline NUMBER_TEXT numberTextFromU8(uint8_t v) { return numberTextFromU64(v); }
inline NUMBER_TEXT numberTextFromS32(int32_t v) { return numberTextFromS64(v); }
inline NUMBER_TEXT numberTextFromS16(int16_t v) { return numberTextFromS64(v); }
inline NUMBER_TEXT numberTextFromS8(int8_t v) { return numberTextFromS64(v); }

// Moves the decimal point: n > 0 divides by 10^n, n < 0 multiplies by
// 10^-n; a text without separator gets `separator`. The record is parsed
// again (a result too long for the text is out of range).
void numberTextShiftPoint(NUMBER_TEXT* record, int32_t n, char separator);

// Applies an exponent in decimal text: 1.5E2 becomes 150, 25E-3 becomes
// .025. A record without exponent is left alone.
void numberTextApplyExponent(NUMBER_TEXT* record);

// The same shift on plain digit text in place; `capacity` is the size of
// the buffer. Answers 0, or 30125 when the result would not fit (the text
// is then unchanged).
uint32_t shiftDecimalText(char* text, size_t capacity, int32_t n);

// Normalises number text into target (which may be the source) of
// `capacity` bytes. Answers 0, or 30019 (not posted) when characters other
// than a number and blanks are present (the target keeps the number read
// so far). An empty or absent source gives an empty target.
uint32_t normalizeNumericText(const char* source, char* target, size_t capacity);

// Fits the fraction to `scale` digits in place (zeros appended up to the
// capacity, extra digits cut). Answers 0, or -1 when a cut digit was not 0.
int32_t fitFractionToScale(char* text, size_t capacity, int32_t scale);

// Host decimals as normalised text fitted to the scale; answer the length
// of the text. The scale is clamped to the number of digits; the target
// holds at least 2 x digits + 4 bytes.
size_t packedToText(const uint8_t* field, char* target, size_t capacity, uint32_t lengthBytes, uint32_t scale);
size_t zonedToText(const uint8_t* field, char* target, size_t capacity, uint32_t digits, uint32_t scale);

// Text to host decimals of the given precision and scale, written into a
// field of fieldLength bytes (the precision is clamped to what the field
// holds, the scale to the precision). An exponent is applied in decimal
// text. Answers 0, 30019, 30126 (fraction cut, value written) or 30160.
uint32_t textToPacked(const char* text, uint8_t* field, uint64_t fieldLength, uint32_t precision, int32_t scale,
                      CONV_CONTEXT* context);
uint32_t textToZoned(const char* text, uint8_t* field, uint64_t fieldLength, uint32_t precision, int32_t scale,
                     CONV_CONTEXT* context);

// SQL_NUMERIC_STRUCT (19 bytes: precision, scale, sign, 16-byte
// little-endian magnitude) to text. Answers 0, 30125 (not posted) when the
// text was cut to capacity - 1 characters, or 30160 (not posted) when the
// magnitude has more than 38 digits.
uint32_t numericStructToText(const void* structure, char* target, uint64_t capacity, char separator);

// Text to SQL_NUMERIC_STRUCT. Answers 0 (30074 posted as a warning when
// fraction digits were dropped), 30019, or 30160 when the value has more
// integer digits than the precision or the precision is above 38.
uint32_t textToNumericStruct(const char* text, void* structure, uint32_t precision, int32_t scale,
                             CONV_CONTEXT* context);

// Text to integers, native order unless named host (big-endian). Each
// posts what it answers: 30019 not a number (nothing written), 30160 out
// of range, and for dropped fraction digits the warning 30074 (answer 0)
// or, for the host forms, 30126. The exponent of the text is applied.
uint32_t textToS8(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToU8(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToS16(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToHostSmallint(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToU16(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToS32(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToU32(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToHostBigint(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToInt32Checked(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToInt64Checked(const char* text, void* target, CONV_CONTEXT* context);
uint32_t textToUInt64Checked(const char* text, void* target, CONV_CONTEXT* context);

// The range getters of a parsed record (status 3 out of range, 1 fraction
// digits left, else unchanged); the value is the integer part.
int64_t numberTextToS64(NUMBER_TEXT* record, int64_t minimum, int64_t maximum);
uint64_t numberTextToU64(NUMBER_TEXT* record, uint64_t maximum);

// "," when the connection's Decimal option is 1, else ".".
char decimalSeparator(const CONV_CONTEXT* context);

// Text to double accepting "." or "," as the decimal point.
double atofAnySeparator(const char* text);

// Narrows a double; 30018 (posted) when the narrowing over- or underflows
// or is invalid. The value is stored in either case (native order; the
// second form writes 4 bytes at any address).
uint32_t doubleToFloatChecked(double value, float* target, CONV_CONTEXT* context);
uint32_t doubleToFloatCheckedTo(double value, void* target, CONV_CONTEXT* context);

// Formats a double with the C conversion "%.*f", "%.*E" or "%.*G"
// (`conversion` 'f', 'E' or 'G') into a target of `capacity` bytes. The
// precision is clamped to 0..kMaxFormatPrecision, so no precision or scale
// from outside can ask for an unbounded text. Answers 0, 30019 (not
// posted) for an infinity or NaN (the target empty), or 30125 (not posted)
// when the text does not fit (the target then holds nothing usable but is
// terminated).
constexpr int32_t kMaxFormatPrecision = 64;
uint32_t formatDoubleText(double value, char conversion, int32_t precision, char* target, size_t capacity);

// Removes the zeros that end a mantissa just before its exponent letter
// (1.2300000E+005 -> 1.23E+005), keeping the point. No letter: unchanged.
void stripMantissaZeros(char* text, char* exponentLetter);
void stripMantissaZerosWide(char16_t* text, char16_t* exponentLetter);

// x / 10^n, one division (or multiplication) by 10.0 per place.
double scaleDoubleByPow10(double x, int32_t n);

// The value of n characters taken as decimal digits (low 4 bits each).
uint64_t digitsToInt(const char* text, size_t n);

// Formats text (narrow format, plain characters) as UTF-16 units in
// machine order into a target of `capacityBytes` bytes at any address, cut
// to leave room for a NUL unit; answers the units written without the NUL.
// A target below 2 bytes receives nothing.
size_t formatWide(void* target, size_t capacityBytes, const char* format, ...) __attribute__((format(printf, 3, 4)));

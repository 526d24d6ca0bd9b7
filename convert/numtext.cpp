/*
 * Converts decimal text to and from binary integers, packed and zoned fields, SQL_NUMERIC_STRUCT
 * and floating point. The integer, packed, zoned and struct conversions from text share one path:
 * parseNumberText scans the input into a NUMBER_TEXT (canonical text, digit counts, status),
 * numberTextApplyExponent works the exponent in by moving the point, and the digits are checked
 * for fit before they are written. A bad-character status has to be tested before the exponent is
 * applied, because moving the point parses the text again and resets the status. The remaining
 * routines work on plain character buffers and report by return value.
 */
#include "convert/numtext.h"

#include <cfenv>
#include <cmath>
#include <clocale>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>
#include <string>
#include <type_traits>

#include "convert/bytes.h"
#include "convert/convpost.h"
#include "convert/uint128.h"

namespace {

// One place is kept back for the terminating NUL, so finish() has room even when the writer is
// full.
constexpr size_t kMaxText = kNumberTextCapacity - 1;

bool isBlank(char c) { return c == ' ' || c == '\t'; }
bool isDigit(char c) { return c >= '0' && c <= '9'; }
// Both separators are accepted everywhere in the scanner, whatever the context's decimal option
// says.
bool isSeparator(char c) { return c == '.' || c == ',' ; }
bool isExponent(char c) { return c == 'E' || c == 'e'; }

// Writes into a record's text, counting what does not fit.
class TextWriter {
 public:
  explicit TextWriter(NUMBER_TEXT* r) : r_(r) {}
  size_t length() const { return len_; }
  // Answers 0 for an empty text, which matches neither a digit nor a separator in the scanner's
  // tests.
  char last() const { return len_ ? r_->text[len_ - 1] : 0; }
  bool full() const { return len_ >= kMaxText; }
  // Answers false when the character did not fit.
  bool put(char c) {
    if (full()) return false;
    r_->text[len_++] = c;
    return true;
  }
  void drop() {
    if (len_) --len_;
  }
  void replaceLast(char c) {
    if (len_) r_->text[len_ - 1] = c;
  }
  void finish() { r_->text[len_] = 0; }

 private:
  NUMBER_TEXT* r_;
  size_t len_ = 0;
};

// Where the parts of a record's text lie.
struct TextParts {
  const char* sign;  // "-" or ""
  std::string_view integer;
  char separator;    // 0 when none
  std::string_view fraction;
  std::string_view exponent;  // from the letter on, or empty
};

// The views point into r.text, so they hold only until that text is rewritten. It expects the form
// parseNumberText leaves: "-12.5E3" splits into sign "-", integer "12", separator '.', fraction
// "5" and exponent "E3".
TextParts splitText(const NUMBER_TEXT& r) {
  std::string_view t(r.text, std::strlen(r.text));
  TextParts p{"", {}, 0, {}, {}};
  size_t i = 0;
  if (!t.empty() && t[0] == '-') {
    p.sign = "-";
    i = 1;
  }
  size_t b = i;
  while (i < t.size() && isDigit(t[i])) ++i;
  p.integer = t.substr(b, i - b);
  if (i < t.size() && isSeparator(t[i])) {
    p.separator = t[i++];
    b = i;
    while (i < t.size() && isDigit(t[i])) ++i;
    p.fraction = t.substr(b, i - b);
  }
  if (i < t.size() && isExponent(t[i])) p.exponent = t.substr(i);
  // The lone "0" of a zero record counts as no digits, in step with its integerDigits of 0.
  if (p.integer == "0" && r.zero) p.integer = {};
  return p;
}

// The integer part of a record as a magnitude of up to 20 digits; false
// when it has more.
bool integerMagnitude(const NUMBER_TEXT& r, unsigned __int128* out) {
  *out = 0;
  if (r.zero) return true;
  // Twenty digits are enough for the largest uint64_t, 18446744073709551615, and stay far below
  // 2^127, so numberTextToS64 can negate the magnitude without overflow.
  if (r.integerDigits > 20) return false;
  TextParts p = splitText(r);
  for (char c : p.integer) *out = *out * 10 + static_cast<unsigned>(c - '0');
  return true;
}

}  // namespace

// ---------------------------------------------------------------------------
// The scanner
// ---------------------------------------------------------------------------

void parseNumberText(NUMBER_TEXT* r, const char* text) {
  parseNumberText(r, std::string_view(text ? text : "", text ? std::strlen(text) : 0));
}

// One pass over the input stores the digits that matter and counts them even when the text is
// full, so a caller can judge the size of a number whose text was cut. Every result field is set
// again here; nothing of the record's earlier state survives.
void parseNumberText(NUMBER_TEXT* r, std::string_view in) {
  r->status = kNumberValid;
  r->integerDigits = 0;
  r->fractionDigits = 0;
  r->unstoredFractionDigits = 0;
  r->zero = 1;
  r->negative = 0;
  TextWriter w(r);
  bool lostValue = false;         // integer or exponent characters not stored
  bool unstoredNonZero = false;   // a fraction digit not stored was not 0
  // States: 0 before the number, 1 and 2 after a sign (2 once a blank followed it), 3 in leading
  // zeros, 4 in integer digits, 5 just after the separator, 6 in fraction digits, 7 after the
  // exponent letter, 8 after the exponent's sign, 9 in its digits. Only 3, 4, 5, 6 and 9 accept
  // the end of the input.
  int state = 0;

  // An integer digit that does not fit changes the magnitude, so it makes the number out of range.
  // A fraction digit that does not fit only costs precision and is counted separately by
  // putFraction.
  auto putInteger = [&](char c) {
    ++r->integerDigits;
    if (!w.put(c)) lostValue = true;
  };
  auto putFraction = [&](char c) {
    ++r->fractionDigits;
    if (!w.put(c)) {
      ++r->unstoredFractionDigits;
      if (c != '0') unstoredNonZero = true;
    }
  };
  auto putExponent = [&](char c) {
    if (!w.put(c)) lostValue = true;
  };
  // Trailing fraction zeros go, unless digits that were not stored may
  // follow them.
  auto stripFractionZeros = [&]() {
    if (unstoredNonZero) return;
    // Every unstored digit was 0 at this point, so those leave the count first. The stored zeros
    // follow one by one: "1.500" goes from three fraction digits to one.
    r->fractionDigits -= r->unstoredFractionDigits;
    r->unstoredFractionDigits = 0;
    while (r->fractionDigits && w.last() == '0') {
      w.drop();
      --r->fractionDigits;
    }
  };

  size_t i = 0;
  bool stop = false;
  while (!stop) {
    // A NUL inside the view ends the number just as running off its end does.
    char c = i < in.size() ? in[i] : 0;
    bool end = c == 0;
    ++i;
    switch (state) {
      case 0:
        if (isBlank(c)) break;
        if (c == '+') {
          state = 1;
        } else if (c == '-') {
          w.put('-');
          r->negative = 1;
          state = 1;
        } else if (isSeparator(c)) {
          w.put(c);
          state = 5;
        } else if (c == '0') {
          // Leading zeros are neither stored nor counted: "007" becomes "7", and "0.5" becomes
          // ".5" with integerDigits 0.
          state = 3;
        } else if (isDigit(c)) {
          putInteger(c);
          r->zero = 0;
          state = 4;
        } else {
          // Empty and all-blank input ends up here as well, since the end of the input is none of
          // the characters accepted above.
          r->status = kNumberBadCharacter;
          stop = true;
        }
        break;
      case 1:
      case 2:
        if (isBlank(c)) {
          state = 2;
        } else if (isSeparator(c)) {
          w.put(c);
          state = 5;
        } else if (c == '0') {
          state = 3;
        } else if (isDigit(c)) {
          putInteger(c);
          r->zero = 0;
          state = 4;
        } else {
          r->status = kNumberBadCharacter;
          stop = true;
        }
        break;
      case 3:
        if (end || isBlank(c)) {
          stop = true;
        } else if (isSeparator(c)) {
          w.put(c);
          state = 5;
        } else if (c == '0') {
        } else if (isDigit(c)) {
          putInteger(c);
          r->zero = 0;
          state = 4;
        } else if (isExponent(c)) {
          // The zeros before the letter were not stored, so one is put back to give the exponent a
          // mantissa.
          putExponent('0');
          putExponent(c);
          state = 7;
        } else {
          r->status = kNumberBadCharacter;
          stop = true;
        }
        break;
      case 4:
        // The first blank after the digits ends the scan; the characters behind it are not read.
        if (end || isBlank(c)) {
          stop = true;
        } else if (isSeparator(c)) {
          w.put(c);  // when it does not fit, neither do the fraction digits after it
          state = 5;
        } else if (isDigit(c)) {
          putInteger(c);
          // The flag is cleared by a digit other than 0, so it keeps telling whether the whole
          // number is zero, however many zeros are written.
          if (c != '0') r->zero = 0;
        } else if (isExponent(c)) {
          putExponent(c);
          state = 7;
        } else {
          r->status = kNumberBadCharacter;
          stop = true;
        }
        break;
      case 5:
        if (end || isBlank(c)) {
          // "5." is stored as "5". The test matters when the text was full: the separator was then
          // never stored, and the last character is a digit that has to stay.
          if (isSeparator(w.last())) w.drop();
          stop = true;
        } else if (isDigit(c)) {
          putFraction(c);
          if (c != '0') r->zero = 0;
          state = 6;
        } else if (isExponent(c)) {
          // "1.E5" is stored as "1E5", the letter taking the separator's place. If the separator
          // is not the last character, the text was already full, so the exponent cannot be stored
          // either and the value is lost.
          if (isSeparator(w.last())) {
            if (r->zero) {
              w.replaceLast('0');
              putExponent(c);
            } else {
              w.replaceLast(c);
            }
          } else {
            lostValue = true;
          }
          state = 7;
        } else {
          r->status = kNumberBadCharacter;
          stop = true;
        }
        break;
      case 6:
        if (end || isBlank(c)) {
          // The zeros go first, because only then can the separator become the last character:
          // "3.00" shrinks to "3." and then to "3".
          stripFractionZeros();
          if (isSeparator(w.last())) w.drop();
          stop = true;
        } else if (isDigit(c)) {
          putFraction(c);
          if (c != '0') r->zero = 0;
        } else if (isExponent(c)) {
          stripFractionZeros();
          // With the fraction gone the letter overwrites the separator, so "2.00E3" is stored as
          // "2E3".
          if (isSeparator(w.last()))
            w.replaceLast(c);
          else
            putExponent(c);
          state = 7;
        } else {
          r->status = kNumberBadCharacter;
          stop = true;
        }
        break;
      case 7:
        // A plus sign is read but not stored, so "1E+5" becomes "1E5". numberTextApplyExponent
        // relies on this: it looks only for '-' after the letter.
        if (c == '+') {
          state = 8;
        } else if (c == '-') {
          putExponent(c);
          state = 8;
        } else if (isDigit(c)) {
          putExponent(c);
          state = 9;
        } else {
          // An exponent letter without digits is refused, also when the input ends right here.
          r->status = kNumberBadCharacter;
          stop = true;
        }
        break;
      case 8:
        if (isDigit(c)) {
          putExponent(c);
          state = 9;
        } else {
          r->status = kNumberBadCharacter;
          stop = true;
        }
        break;
      case 9:
        if (end || isBlank(c)) {
          stop = true;
        } else if (isDigit(c)) {
          putExponent(c);
        } else {
          r->status = kNumberBadCharacter;
          stop = true;
        }
        break;
    }
    if (end) stop = true;
  }

  // Every form of zero, such as "-0.00" or "0E99", collapses to the text "0" without digits. The
  // negative flag and the status stay as scanned, and characters lost for lack of room do not
  // matter, since zero is zero at any exponent.
  if (r->zero) {
    r->text[0] = '0';
    r->text[1] = 0;
    r->textLength = 1;
    r->integerDigits = 0;
    r->fractionDigits = 0;
    r->unstoredFractionDigits = 0;
    return;
  }
  w.finish();
  r->textLength = static_cast<uint32_t>(w.length());
  // A bad character outranks lost digits, so callers that test for it first see it whatever the
  // length of the text.
  if (lostValue && r->status != kNumberBadCharacter) r->status = kNumberOutOfRange;
}

NUMBER_TEXT numberTextFromString(const char* text) {
  NUMBER_TEXT r;
  parseNumberText(&r, text);
  return r;
}

NUMBER_TEXT numberTextFromU64(uint64_t v) {
  NUMBER_TEXT r;
  // For 0 only the length is set; the other fields keep what the record's own defaults give them.
  if (v == 0) {
    r.textLength = 1;
    return r;
  }
  char buf[24];
  int n = std::snprintf(buf, sizeof buf, "%llu", static_cast<unsigned long long>(v));
  std::memcpy(r.text, buf, static_cast<size_t>(n) + 1);
  r.textLength = static_cast<uint32_t>(n);
  r.integerDigits = static_cast<uint32_t>(n);
  r.zero = 0;
  return r;
}

NUMBER_TEXT numberTextFromS64(int64_t v) {
  if (v >= 0) return numberTextFromU64(static_cast<uint64_t>(v));
  // Subtracting in unsigned arithmetic gives the magnitude of the smallest int64_t too,
  // 9223372036854775808, where negating the signed value would overflow.
  uint64_t magnitude = static_cast<uint64_t>(0) - static_cast<uint64_t>(v);
  NUMBER_TEXT r = numberTextFromU64(magnitude);
  // The move takes the NUL along. integerDigits stays as it is, because the sign is not a digit.
  std::memmove(r.text + 1, r.text, r.textLength + 1);
  r.text[0] = '-';
  ++r.textLength;
  r.negative = 1;
  return r;
}

// ---------------------------------------------------------------------------
// Moving the point
// ---------------------------------------------------------------------------

void numberTextShiftPoint(NUMBER_TEXT* r, int32_t n, char separator) {
  // Beyond this many places every digit has left the text's capacity in
  // either direction, so the outcome no longer changes.
  constexpr int32_t kMaxShift = 1200;
  if (n > kMaxShift) n = kMaxShift;
  if (n < -kMaxShift) n = -kMaxShift;
  // Moving the point leaves zero alone. It is parsed again as "-0" when negative, because the
  // parser clears the flag and only a minus sign sets it.
  if (r->zero) {
    parseNumberText(r, std::string_view(r->negative ? "-0" : "0"));
    return;
  }
  // These are kept aside because the parse further down resets the status and the counts of
  // unstored digits.
  uint32_t unstored = r->unstoredFractionDigits;
  uint32_t storedFraction = r->fractionDigits - unstored;
  bool wasOutOfRange = r->status == kNumberOutOfRange;
  TextParts p = splitText(*r);
  char sep = p.separator ? p.separator : separator;
  // The new text needs a buffer of its own: the parts in p still point into r->text. Zeros are
  // added on one side at most, up to kMaxShift of them.
  char buf[kNumberTextCapacity + 2 * kMaxShift + 16];
  size_t len = 0;
  auto put = [&](char c) { buf[len++] = c; };
  if (*p.sign) put('-');
  int64_t digitsTotal = static_cast<int64_t>(p.integer.size() + p.fraction.size());
  // A positive n moves the point left and a negative one right. "123" with n = 2 puts it at 1 and
  // gives "1.23"; with n = 5 it would be at -2, so two zeros go in front and the result is
  // ".00123". "1.5" with n = -2 puts it at 3 behind two digits, so one zero is appended: "150".
  int64_t point = static_cast<int64_t>(p.integer.size()) - n;  // new place of the point among the digits
  std::string_view digitsA = p.integer, digitsB = p.fraction;
  int64_t leadingZeros = point < 0 ? -point : 0;
  if (point < 0) point = 0;
  int64_t trailingZeros = point > digitsTotal + leadingZeros ? point - digitsTotal - leadingZeros : 0;
  int64_t written = 0;
  auto emitDigit = [&](char c) {
    // The separator is written only in front of a digit, so a point that ends up behind the last
    // one leaves a plain integer.
    if (written == point) put(sep);
    put(c);
    ++written;
  };
  for (int64_t k = 0; k < leadingZeros; ++k) emitDigit('0');
  for (char c : digitsA) emitDigit(c);
  for (char c : digitsB) emitDigit(c);
  for (int64_t k = 0; k < trailingZeros; ++k) emitDigit('0');
  for (char c : p.exponent) put(c);
  buf[len] = 0;
  // Parsing the result again drops superfluous zeros and recounts the digits on both sides of the
  // point.
  parseNumberText(r, std::string_view(buf, len));
  // Digits lost in an earlier scan cannot come back by moving the point, so the range error stays.
  if (wasOutOfRange) r->status = kNumberOutOfRange;
  if (unstored && r->status != kNumberBadCharacter) {
    // Digits that never reached the text lie right of every stored one: a
    // shift that makes them integer digits loses the value; otherwise they
    // stay fraction digits.
    if (n < 0 && static_cast<uint32_t>(-static_cast<int64_t>(n)) > storedFraction) {
      r->status = kNumberOutOfRange;
    } else {
      r->fractionDigits += unstored;
      r->unstoredFractionDigits += unstored;
    }
  }
}

void numberTextApplyExponent(NUMBER_TEXT* r) {
  char* e = nullptr;
  for (char* c = r->text; *c; ++c) {
    if (isExponent(*c)) {
      e = c;
      break;
    }
  }
  // Without an exponent the record is left as it is, status included.
  if (!e) return;
  const char* d = e + 1;
  bool negative = false;
  if (*d == '-') {
    negative = true;
    ++d;
  }
  int64_t exponent = 0;
  for (; isDigit(*d); ++d) {
    // The value stops growing once it has reached 100000, so no number of exponent digits can
    // overflow it.
    if (exponent < 100000) exponent = exponent * 10 + (*d - '0');
  }
  *e = 0;
  r->textLength = static_cast<uint32_t>(e - r->text);
  // The sign turns round because a positive shift moves the point left: "1.5E3" is cut to "1.5"
  // and shifted by -3, giving "1500".
  int64_t shift = negative ? exponent : -exponent;
  if (shift > 100000) shift = 100000;
  if (shift < -100000) shift = -100000;
  numberTextShiftPoint(r, static_cast<int32_t>(shift), '.');
}

uint32_t shiftDecimalText(char* text, size_t capacity, int32_t n) {
  size_t len = std::strlen(text);
  if (n >= 0) {
    size_t un = static_cast<size_t>(n);
    // Besides the zeros there must be room for a point and the NUL. The text is still unchanged
    // when this is refused.
    if (len + un + 2 > capacity) return 30125;
    // The zeros go in behind a sign, so that it stays the first character.
    size_t start = (len && (text[0] == '-' || text[0] == '+')) ? 1 : 0;
    std::memmove(text + start + un, text + start, len - start + 1);
    std::memset(text + start, '0', un);
    len += un;
    char* point = std::strchr(text, '.');
    if (point) {
      // Move it n places to the left.
      size_t at = static_cast<size_t>(point - text);
      // The n characters before the point move one place right, over it. "12.5" with n = 2 was
      // widened to "0012.5" and now becomes "00.125"; the zeros are not trimmed here.
      std::memmove(text + at - un + 1, text + at - un, un);
      text[at - un] = '.';
    } else {
      // Without a point the last n digits and the NUL make way for one: "00125" becomes "001.25"
      // for n = 2.
      std::memmove(text + len - un + 1, text + len - un, un + 1);
      text[len - un] = '.';
    }
    return 0;
  }
  // Widened before it is negated, so the smallest int32_t is handled too.
  size_t un = static_cast<size_t>(-static_cast<int64_t>(n));
  if (len + un + 1 > capacity) return 30125;
  std::memset(text + len, '0', un);
  len += un;
  text[len] = 0;
  char* point = std::strpbrk(text, ".,");
  if (point) {
    size_t at = static_cast<size_t>(point - text);
    // With n = -2, "1.5" has grown to "1.500"; the two characters behind the point move left over
    // it and the point follows them, giving "150.0". A text without a point is finished once the
    // zeros are appended.
    std::memmove(text + at, text + at + 1, un);
    text[at + un] = '.';
  }
  return 0;
}

// ---------------------------------------------------------------------------
// Normalising and fitting
// ---------------------------------------------------------------------------

uint32_t normalizeNumericText(const char* source, char* target, size_t capacity) {
  // Skips blanks, a sign and leading zeros, then marks off the integer and fraction digits without
  // trailing zeros and copies just these: "  +007.50 " gives "7.5".
  if (capacity == 0) return 0;
  if (!source || !*source) {
    target[0] = 0;
    return 0;
  }
  size_t len = std::strlen(source);
  size_t i = 0;
  while (i < len && isBlank(source[i])) ++i;
  if (i < len && source[i] == '+') ++i;
  bool minus = false;
  if (i < len && source[i] == '-') {
    minus = true;
    ++i;
  }
  while (i < len && (isBlank(source[i]) || source[i] == '0')) ++i;
  size_t intBegin = i;
  while (i < len && isDigit(source[i])) ++i;
  size_t intEnd = i;
  char sep = 0;
  size_t fracBegin = i, fracEnd = i;
  if (i < len && isSeparator(source[i])) {
    sep = source[i++];
    fracBegin = i;
    while (i < len && isDigit(source[i])) ++i;
    fracEnd = i;
    while (fracEnd > fracBegin && source[fracEnd - 1] == '0') --fracEnd;
  }
  size_t rest = i;
  while (rest < len && isBlank(source[rest])) ++rest;
  bool bad = rest < len;

  // Segments are copied in order to places never after their source, so
  // the target may be the source.
  size_t o = 0;
  auto put = [&](char c) {
    // One place stays free for the NUL; characters that do not fit are dropped without a report.
    if (o + 1 < capacity) target[o++] = c;
  };
  if (minus) put('-');
  for (size_t k = intBegin; k < intEnd; ++k) put(source[k]);
  if (fracEnd > fracBegin) {
    put(sep);
    for (size_t k = fracBegin; k < fracEnd; ++k) put(source[k]);
  }
  // When no digit is left on either side, as for "0.00", a single 0 stands for the number.
  if (intEnd == intBegin && fracEnd == fracBegin) put('0');
  target[o] = 0;
  // The target holds the digits read so far even when something other than blanks follows them.
  return bad ? 30019 : 0;
}

int32_t fitFractionToScale(char* text, size_t capacity, int32_t scale) {
  // A plain zero stays "0" and gets no fraction zeros, whatever the scale.
  if (std::strcmp(text, "0") == 0) return 0;
  if (scale < 0) scale = 0;
  size_t len = std::strlen(text);
  char* sep = std::strpbrk(text, ".,");
  if (!sep) {
    // Without room for a separator the text stays as it is, and 0 is answered.
    if (len + 1 >= capacity) return 0;
    text[len++] = '.';
    text[len] = 0;
    sep = text + len - 1;
  }
  size_t at = static_cast<size_t>(sep - text);
  size_t frac = len - at - 1;
  size_t want = static_cast<size_t>(scale);
  int32_t answer = 0;
  if (frac < want) {
    // Padding stops quietly when the buffer is full.
    while (frac < want && len + 1 < capacity) {
      text[len++] = '0';
      ++frac;
    }
    text[len] = 0;
  } else if (frac > want) {
    // The surplus digits are cut, not rounded, and -1 reports that one of them was not 0: at scale
    // 2, "7.125" becomes "7.12" with -1, while "7.120" gives the same text with 0.
    for (size_t k = at + 1 + want; k < len; ++k) {
      if (text[k] != '0') answer = -1;
    }
    len = at + 1 + want;
    text[len] = 0;
  }
  // Scale 0 takes the separator away as well.
  if (want == 0) text[at] = 0;
  return answer;
}

// Writes the digits with a point, then lets normalizeNumericText drop the leading zeros and
// fitFractionToScale restore the fraction zeros that went with them. The bytes 12 34 0D at scale 2
// become "-123.40", by way of "-123.4". The answer is the length without the NUL, cut to what the
// target holds.
size_t packedToText(const uint8_t* field, char* target, size_t capacity, uint32_t lengthBytes, uint32_t scale) {
  if (capacity == 0) return 0;
  constexpr uint32_t kMaxBytes = 64;
  if (lengthBytes > kMaxBytes) lengthBytes = kMaxBytes;
  if (lengthBytes == 0) {
    target[0] = 0;
    return 0;
  }
  // Each byte holds two digits except the last, whose low half is the sign: three bytes give five
  // digits.
  uint32_t digits = 2 * lengthBytes - 1;
  if (scale > digits) scale = digits;
  char buf[2 * kMaxBytes + 8];
  size_t o = 0;
  uint8_t sign = field[lengthBytes - 1] & 0x0F;
  if (sign == 0x0D || sign == 0x0B) buf[o++] = '-';
  for (uint32_t k = 0; k < digits; ++k) {
    // With scale 0 this place is never reached and no point is written; with the scale equal to
    // the digit count the point comes first.
    if (k == digits - scale) buf[o++] = '.';
    uint8_t b = field[k / 2];
    uint8_t nib = (k % 2 == 0) ? (b >> 4) : (b & 0x0F);
    buf[o++] = static_cast<char>('0' + nib);
  }
  buf[o] = 0;
  normalizeNumericText(buf, buf, sizeof buf);
  fitFractionToScale(buf, sizeof buf, static_cast<int32_t>(scale));
  size_t n = std::strlen(buf);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(target, buf, n);
  target[n] = 0;
  return n;
}

// The same road as packedToText, with one digit in the low half of each byte and the sign in the
// high half of the last: F1 F2 D3 at scale 1 gives "-12.3".
size_t zonedToText(const uint8_t* field, char* target, size_t capacity, uint32_t digits, uint32_t scale) {
  if (capacity == 0) return 0;
  constexpr uint32_t kMaxDigits = 128;
  if (digits > kMaxDigits) digits = kMaxDigits;
  if (digits == 0) {
    target[0] = 0;
    return 0;
  }
  if (scale > digits) scale = digits;
  char buf[kMaxDigits + 8];
  size_t o = 0;
  uint8_t zone = field[digits - 1] & 0xF0;
  if (zone == 0xD0 || zone == 0xB0) buf[o++] = '-';
  for (uint32_t k = 0; k < digits; ++k) {
    if (k == digits - scale) buf[o++] = '.';
    buf[o++] = static_cast<char>('0' + (field[k] & 0x0F));
  }
  buf[o] = 0;
  normalizeNumericText(buf, buf, sizeof buf);
  fitFractionToScale(buf, sizeof buf, static_cast<int32_t>(scale));
  size_t n = std::strlen(buf);
  if (n > capacity - 1) n = capacity - 1;
  std::memcpy(target, buf, n);
  target[n] = 0;
  return n;
}

// ---------------------------------------------------------------------------
// Text to host decimals
// ---------------------------------------------------------------------------

namespace {

// Parses text for a decimal field: 0, or the message posted.
uint32_t parseForField(const char* text, NUMBER_TEXT* r, CONV_CONTEXT* context) {
  parseNumberText(r, text);
  if (r->status == kNumberBadCharacter) return convRaise(context, 30019);
  // This comes before the range check because an exponent can push digits over the limits or bring
  // up digits that were never stored.
  numberTextApplyExponent(r);
  if (r->status == kNumberOutOfRange) return convRaise(context, 30160, convNumber(context));
  return 0;
}

// Places the digits of a record into `digits` positions (right-aligned
// integer part, then `scale` fraction positions), as values 0..9.
void placeDigits(const NUMBER_TEXT& r, uint8_t* out, uint32_t positions, uint32_t scale) {
  std::memset(out, 0, positions);
  if (r.zero) return;
  TextParts p = splitText(r);
  // The scale must not exceed the positions, or this wraps; clampPrecisionScale sees to that for
  // both callers. With 5 positions and scale 2, "12.3" is placed as 0 1 2 3 0. Fraction digits
  // beyond the scale are left out.
  uint32_t intEnd = positions - scale;
  uint32_t n = static_cast<uint32_t>(p.integer.size());
  for (uint32_t k = 0; k < n && k < intEnd; ++k)
    out[intEnd - 1 - k] = static_cast<uint8_t>(p.integer[n - 1 - k] - '0');
  for (uint32_t k = 0; k < scale && k < p.fraction.size(); ++k)
    out[intEnd + k] = static_cast<uint8_t>(p.fraction[k] - '0');
}

uint32_t checkDecimalFit(const NUMBER_TEXT& r, uint32_t precision, uint32_t scale, CONV_CONTEXT* context,
                         bool* cut) {
  *cut = false;
  // Too many integer digits are refused before anything is written, while too many fraction digits
  // are only noted in `cut`, so the caller can store the shortened value first and then report it.
  if (!r.zero && r.integerDigits > precision - scale) return convRaise(context, 30160, convNumber(context));
  if (r.fractionDigits > scale) *cut = true;
  return 0;
}

void clampPrecisionScale(uint32_t* precision, int32_t* scale, uint32_t maxDigits) {
  if (*precision > maxDigits) *precision = maxDigits;
  if (*scale < 0) *scale = 0;
  if (static_cast<uint32_t>(*scale) > *precision) *scale = static_cast<int32_t>(*precision);
}

}  // namespace

// The sign takes the last half byte, so "-12.3" with precision 5 and scale 2 is stored as 01 23
// 0D.
uint32_t textToPacked(const char* text, uint8_t* field, uint64_t fieldLength, uint32_t precision, int32_t scale,
                      CONV_CONTEXT* context) {
  NUMBER_TEXT r;
  if (uint32_t rc = parseForField(text, &r, context)) return rc;
  if (fieldLength == 0) return convRaise(context, 30160, convNumber(context));
  // A field of n bytes has room for 2n - 1 digits. The cap of 127 belongs to 64 bytes and keeps
  // the positions within digits[128].
  uint64_t maxDigits = fieldLength > 64 ? 127 : 2 * fieldLength - 1;
  clampPrecisionScale(&precision, &scale, static_cast<uint32_t>(maxDigits));
  bool cut;
  if (uint32_t rc = checkDecimalFit(r, precision, static_cast<uint32_t>(scale), context, &cut)) return rc;
  // An even precision leaves one digit position over at the front: precision 4 takes three bytes,
  // so five positions, the first of them 0. Bytes of the field beyond these are not touched.
  uint32_t bytes = precision / 2 + 1;
  uint32_t positions = 2 * bytes - 1;
  uint8_t digits[128];
  placeDigits(r, digits, positions, static_cast<uint32_t>(scale));
  for (uint32_t b = 0; b < bytes; ++b) {
    uint8_t hi = digits[2 * b];
    uint8_t lo = (2 * b + 1 < positions) ? digits[2 * b + 1] : (r.negative ? 0x0D : 0x0F);
    field[b] = static_cast<uint8_t>((hi << 4) | lo);
  }
  // Reported only now, so the field already holds the number with its fraction cut to the scale.
  if (cut) return convRaise(context, 30126, convNumber(context));
  return 0;
}

uint32_t textToZoned(const char* text, uint8_t* field, uint64_t fieldLength, uint32_t precision, int32_t scale,
                     CONV_CONTEXT* context) {
  NUMBER_TEXT r;
  if (uint32_t rc = parseForField(text, &r, context)) return rc;
  if (fieldLength == 0) return convRaise(context, 30160, convNumber(context));
  clampPrecisionScale(&precision, &scale, static_cast<uint32_t>(fieldLength > 127 ? 127 : fieldLength));
  bool cut;
  if (uint32_t rc = checkDecimalFit(r, precision, static_cast<uint32_t>(scale), context, &cut)) return rc;
  uint8_t digits[128];
  placeDigits(r, digits, precision, static_cast<uint32_t>(scale));
  // Every digit gets the zone F first, and a negative number then has its last byte rewritten with
  // zone D: "-12.3" with precision 4 and scale 1 is stored as F0 F1 F2 D3.
  for (uint32_t k = 0; k < precision; ++k) field[k] = static_cast<uint8_t>(0xF0 | digits[k]);
  if (precision && r.negative) field[precision - 1] = static_cast<uint8_t>(0xD0 | digits[precision - 1]);
  if (cut) return convRaise(context, 30126, convNumber(context));
  return 0;
}

// ---------------------------------------------------------------------------
// SQL_NUMERIC_STRUCT
// ---------------------------------------------------------------------------

uint32_t numericStructToText(const void* structure, char* target, uint64_t capacity, char separator) {
  // The structure is read byte by byte: scale at 1, sign at 2 (0 for negative), then 16 bytes of
  // magnitude with the lowest first. Neither its alignment nor the machine's byte order plays a
  // part.
  const uint8_t* s = static_cast<const uint8_t*>(structure);
  int8_t scale = static_cast<int8_t>(s[1]);
  UInt128 v;
  for (int k = 7; k >= 0; --k) v.low = (v.low << 8) | s[3 + k];
  for (int k = 7; k >= 0; --k) v.high = (v.high << 8) | s[11 + k];
  char digits[40];
  // The minus sign stands ready in front of the digits; the parse starts at it or just behind it,
  // depending on the sign byte.
  digits[0] = '-';
  if (uint128ToDecimalText(&v, digits + 1)) {
    if (capacity) target[0] = 0;
    return 30160;
  }
  NUMBER_TEXT r;
  parseNumberText(&r, s[2] == 0 ? digits : digits + 1);
  // A scale of 2 turns 12345 into "123.45". The shift parses the text again, so fraction zeros
  // vanish: 1500 at scale 2 becomes "15".
  if (scale != 0) numberTextShiftPoint(&r, scale, separator);
  size_t len = std::strlen(r.text);
  if (capacity > len) {
    std::memcpy(target, r.text, len + 1);
    return 0;
  }
  if (capacity == 0) return 30125;
  // A short buffer gets as many leading characters as fit, always terminated, together with the
  // code.
  std::memcpy(target, r.text, capacity - 1);
  target[capacity - 1] = 0;
  return 30125;
}

uint32_t textToNumericStruct(const char* text, void* structure, uint32_t precision, int32_t scale,
                             CONV_CONTEXT* context) {
  if (precision > 38) return convRaise(context, 30160, convNumber(context));
  // The structure keeps the scale in one signed byte.
  if (scale > 127) scale = 127;
  if (scale < -128) scale = -128;
  NUMBER_TEXT r;
  parseNumberText(&r, text);
  if (r.status == kNumberBadCharacter) return convRaise(context, 30019);
  numberTextApplyExponent(&r);
  // The structure holds an integer, so the point moves right by the scale: "12.345" at scale 2
  // becomes 1234.5. The integer part 1234 is stored, and the digit left over causes the warning
  // below.
  if (scale != 0) numberTextShiftPoint(&r, -scale, '.');
  if (r.status == kNumberOutOfRange || (!r.zero && r.integerDigits > precision))
    return convRaise(context, 30160, convNumber(context));
  if (r.fractionDigits) convWarn(context, 30074);
  uint8_t* s = static_cast<uint8_t*>(structure);
  // Nothing is written before this line, so a refused text leaves the structure unchanged. The 19
  // bytes are the three leading ones and the magnitude.
  std::memset(s, 0, 19);
  UInt128 v;
  if (!r.zero) {
    TextParts p = splitText(r);
    char digits[40];
    // At most 38 digits, since integerDigits was checked against a precision of at most 38, so the
    // digits and the NUL fit.
    size_t n = p.integer.size();
    if (n) std::memcpy(digits, p.integer.data(), n);
    digits[n] = 0;
    decimalTextToUInt128(&v, digits);
  }
  for (int k = 0; k < 8; ++k) s[3 + k] = static_cast<uint8_t>(v.low >> (8 * k));
  for (int k = 0; k < 8; ++k) s[11 + k] = static_cast<uint8_t>(v.high >> (8 * k));
  s[0] = static_cast<uint8_t>(precision);
  s[1] = static_cast<uint8_t>(static_cast<int8_t>(scale));
  s[2] = r.negative ? 0 : 1;
  return 0;
}

// ---------------------------------------------------------------------------
// Text to integers
// ---------------------------------------------------------------------------

int64_t numberTextToS64(NUMBER_TEXT* r, int64_t minimum, int64_t maximum) {
  if (r->zero) return 0;
  unsigned __int128 m;
  if (r->status == kNumberOutOfRange || !integerMagnitude(*r, &m)) {
    r->status = kNumberOutOfRange;
    return 0;
  }
  __int128 v = r->negative ? -static_cast<__int128>(m) : static_cast<__int128>(m);
  // The limits are compared with the integer part alone: "127.9" still fits an int8_t, as 127 with
  // kNumberFractionDropped. The fraction is cut toward zero for negative numbers too.
  if (v < minimum || v > maximum) {
    r->status = kNumberOutOfRange;
    return 0;
  }
  if (r->fractionDigits) r->status = kNumberFractionDropped;
  return static_cast<int64_t>(v);
}

uint64_t numberTextToU64(NUMBER_TEXT* r, uint64_t maximum) {
  if (r->zero) return 0;
  unsigned __int128 m;
  // Any negative number other than zero is out of range, even "-0.5", whose integer part is 0.
  if (r->status == kNumberOutOfRange || r->negative || !integerMagnitude(*r, &m) || m > maximum) {
    r->status = kNumberOutOfRange;
    return 0;
  }
  if (r->fractionDigits) r->status = kNumberFractionDropped;
  return static_cast<uint64_t>(m);
}

namespace {

// What a dropped fraction leads to: a warning with a successful return, or an error.
enum class FractionRule { Warn, HostError };

// The scan, range check and reports shared by all the integer targets; `store` decides the byte
// order. Nothing is stored for a bad or out-of-range text, but a value that lost its fraction is
// stored before that is reported, so under HostError the target already holds the shortened value
// when 30126 is raised.
template <typename T, typename Store>
uint32_t textToInteger(const char* text, CONV_CONTEXT* context, FractionRule rule, Store store) {
  NUMBER_TEXT r;
  parseNumberText(&r, text);
  if (r.status == kNumberBadCharacter) return convRaise(context, 30019);
  numberTextApplyExponent(&r);
  T value;
  if constexpr (std::is_signed_v<T>) {
    value = static_cast<T>(numberTextToS64(&r, std::numeric_limits<T>::min(), std::numeric_limits<T>::max()));
  } else {
    value = static_cast<T>(numberTextToU64(&r, std::numeric_limits<T>::max()));
  }
  if (r.status == kNumberOutOfRange) return convRaise(context, 30160, convNumber(context));
  store(value);
  if (r.status == kNumberFractionDropped) {
    if (rule == FractionRule::HostError) return convRaise(context, 30126, convNumber(context));
    convWarn(context, 30074);
  }
  return 0;
}

// Stores in the machine's own byte order at any alignment.
template <typename T>
auto nativeStore(void* target) {
  return [target](T v) { storeUnaligned<T>(target, v); };
}

}  // namespace

uint32_t textToS8(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<int8_t>(text, context, FractionRule::Warn, nativeStore<int8_t>(target));
}
uint32_t textToU8(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<uint8_t>(text, context, FractionRule::Warn, nativeStore<uint8_t>(target));
}
uint32_t textToS16(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<int16_t>(text, context, FractionRule::Warn, nativeStore<int16_t>(target));
}
// The host form: big-endian, and a dropped fraction is an error.
uint32_t textToHostSmallint(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<int16_t>(text, context, FractionRule::HostError,
                                [target](int16_t v) { writeBE16(target, static_cast<uint16_t>(v)); });
}
uint32_t textToU16(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<uint16_t>(text, context, FractionRule::Warn, nativeStore<uint16_t>(target));
}
uint32_t textToS32(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<int32_t>(text, context, FractionRule::Warn, nativeStore<int32_t>(target));
}
uint32_t textToU32(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<uint32_t>(text, context, FractionRule::Warn, nativeStore<uint32_t>(target));
}
uint32_t textToHostBigint(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<int64_t>(text, context, FractionRule::HostError,
                                [target](int64_t v) { writeBE64(target, static_cast<uint64_t>(v)); });
}
// Follows the host rules in spite of its name: the value is written big-endian and a dropped
// fraction is an error. textToS32 is the form in native byte order.
uint32_t textToInt32Checked(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<int32_t>(text, context, FractionRule::HostError,
                                [target](int32_t v) { writeBE32(target, static_cast<uint32_t>(v)); });
}
// Unlike textToInt32Checked this stores in native byte order and only warns about a dropped
// fraction; textToHostBigint is the big-endian form.
uint32_t textToInt64Checked(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<int64_t>(text, context, FractionRule::Warn, nativeStore<int64_t>(target));
}
uint32_t textToUInt64Checked(const char* text, void* target, CONV_CONTEXT* context) {
  return textToInteger<uint64_t>(text, context, FractionRule::Warn, nativeStore<uint64_t>(target));
}

// ---------------------------------------------------------------------------
// Separators and floating point
// ---------------------------------------------------------------------------

char decimalSeparator(const CONV_CONTEXT* context) { return convOptions(context).decimal == 1 ? ',' : '.'; }

double atofAnySeparator(const char* text) {
  if (!text) return 0.0;
  // strtod expects the decimal point of the current locale, so the other separator is exchanged
  // for it in a copy, at its first occurrence only. With '.' in the locale, "1,5" is read as
  // "1.5".
  const lconv* lc = std::localeconv();
  char point = (lc && lc->decimal_point && lc->decimal_point[0]) ? lc->decimal_point[0] : '.';
  char other = point == '.' ? ',' : '.';
  const char* at = std::strchr(text, other);
  if (!at) return std::strtod(text, nullptr);
  std::string copy(text);
  copy[static_cast<size_t>(at - text)] = point;
  return std::strtod(copy.c_str(), nullptr);
}

uint32_t doubleToFloatChecked(double value, float* target, CONV_CONTEXT* context) {
  // The volatile variables keep the conversion between the two calls on the exception flags;
  // otherwise it could be done at compile time or moved, and the flags would say nothing about it.
  volatile double in = value;
  std::feclearexcept(FE_ALL_EXCEPT);
  volatile float out = static_cast<float>(in);
  // Inexactness is not among the flags tested, so ordinary rounding passes: 0.1 is accepted, while
  // 1e300 overflows. The result is stored in either case.
  int raised = std::fetestexcept(FE_UNDERFLOW | FE_OVERFLOW | FE_DIVBYZERO | FE_INVALID);
  std::feclearexcept(FE_ALL_EXCEPT);
  *target = out;
  if (raised) return convRaise(context, 30018);
  return 0;
}

uint32_t doubleToFloatCheckedTo(double value, void* target, CONV_CONTEXT* context) {
  // The conversion needs an aligned float, which the target may not be.
  float f;
  uint32_t rc = doubleToFloatChecked(value, &f, context);
  storeUnaligned<float>(target, f);
  return rc;
}

uint32_t formatDoubleText(double value, char conversion, int32_t precision, char* target, size_t capacity) {
  if (capacity == 0) return 30125;
  target[0] = 0;
  // Infinities and NaN have no numeric text; the target is left empty.
  if (!std::isfinite(value)) return 30019;
  if (precision < 0) precision = 0;
  if (precision > kMaxFormatPrecision) precision = kMaxFormatPrecision;
  const char* format = conversion == 'E' ? "%.*E" : conversion == 'G' ? "%.*G" : "%.*f";
  int n = std::snprintf(target, capacity, format, static_cast<int>(precision), value);
  // A text that does not fit is emptied rather than cut, because a number with missing digits
  // would still read as a number.
  if (n < 0 || static_cast<size_t>(n) >= capacity) {
    target[0] = 0;
    return 30125;
  }
  return 0;
}

// Closes the gap by moving the exponent left: "1.500E+02" becomes "1.5E+02" and "1.000E+02"
// becomes "1.E+02", with the point kept. Zeros go without a look for a point, so the mantissa must
// have one: "100E+02" would become "1E+02".
void stripMantissaZeros(char* text, char* exponentLetter) {
  if (!exponentLetter) return;
  char* p = exponentLetter;
  while (p > text && p[-1] == '0') --p;
  if (p != exponentLetter) std::memmove(p, exponentLetter, std::strlen(exponentLetter) + 1);
}

void stripMantissaZerosWide(char16_t* text, char16_t* exponentLetter) {
  if (!exponentLetter) return;
  char16_t* p = exponentLetter;
  while (p > text && p[-1] == u'0') --p;
  if (p == exponentLetter) return;
  char16_t* end = exponentLetter;
  while (*end) ++end;
  // memmove counts bytes, so the units up to and including the NUL are multiplied by their size.
  std::memmove(p, exponentLetter, static_cast<size_t>(end - exponentLetter + 1) * sizeof(char16_t));
}

// A positive n divides, the same direction as in numberTextShiftPoint: 150 with n = 2 gives 1.5.
double scaleDoubleByPow10(double x, int32_t n) {
  // Past a few hundred places the result is 0 or infinite and stays so.
  int64_t places = n < 0 ? -static_cast<int64_t>(n) : n;
  if (places > 2000) places = 2000;
  for (int64_t k = 0; k < places; ++k) x = n > 0 ? x / 10.0 : x * 10.0;
  return x;
}

// Only the low half of each byte counts, so ASCII digits (0x37) and EBCDIC digits (0xF7) both give
// 7. Nothing is checked: the caller passes digits only, and no more than 19 of them if the value
// must be sure not to wrap.
uint64_t digitsToInt(const char* text, size_t n) {
  uint64_t v = 0;
  for (size_t k = 0; k < n; ++k) v = v * 10 + (static_cast<unsigned char>(text[k]) & 0x0F);
  return v;
}

size_t formatWide(void* target, size_t capacityBytes, const char* format, ...) {
  // Not even the terminator fits, so nothing is written.
  if (capacityBytes < 2) return 0;
  char buf[512];
  va_list args;
  va_start(args, format);
  int n = std::vsnprintf(buf, sizeof buf, format, args);
  va_end(args);
  if (n < 0) n = 0;
  // vsnprintf answers the full length even when it had to cut the text, so the count is held to
  // what the buffer really contains.
  size_t units = static_cast<size_t>(n) < sizeof buf ? static_cast<size_t>(n) : sizeof buf - 1;
  // The capacity is in bytes and one unit goes to the terminator: 7 bytes leave room for two
  // characters.
  size_t room = capacityBytes / 2 - 1;
  if (units > room) units = room;
  uint8_t* out = static_cast<uint8_t*>(target);
  // Each byte becomes one UTF-16 unit of the same value, which is right for ASCII text only.
  for (size_t k = 0; k < units; ++k)
    storeUnaligned<char16_t>(out + 2 * k, static_cast<char16_t>(static_cast<unsigned char>(buf[k])));
  storeUnaligned<char16_t>(out + 2 * units, 0);
  return units;
}

#include "convert/paramwriters.h"

#include <sql.h>
#include <sqlext.h>

#include <cstring>

#include "convert/convcontext.h"
#include "convert/convout.h"
#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "convert/datetext.h"
#include "core/bytes.h"
#include "core/descinfo.h"
#include "platform/ccsid.h"

namespace {

constexpr uint16_t kBinaryCcsid = 65535;

bool isNts(uint64_t length) { return static_cast<int64_t>(length) == SQL_NTS; }

// --- ASCII text into a single-byte CHAR or VARCHAR field ----------------------------

// The text of SQL_C_CHAR converted through the target's map of the ASCII
// characters; a fixed field is filled with blanks. Text with another
// character, text that does not fit (a cut warns or fails), and text that
// ends in a NUL (which has rules of its own) take the general road.
template <bool Varying>
uint32_t asciiTextWriter(const PARAM_CONVERSION& c, CONV_CONTEXT* context, const void* source, void* target,
                         uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* app,
                         DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  const auto* in = static_cast<const uint8_t*>(source);
  if (isNts(sourceLength) || sourceLength > targetLength || (sourceLength && in[sourceLength - 1] == 0))
    return c.general(c, context, source, target, sourceLength, targetLength, app, host, returnedLength);
  uint64_t high = 0, i = 0;
  for (; i + 8 <= sourceLength; i += 8) high |= loadUnaligned<uint64_t>(in + i);
  for (; i < sourceLength; ++i) high |= in[i];
  if (high & 0x8080808080808080ull)
    return c.general(c, context, source, target, sourceLength, targetLength, app, host, returnedLength);
  uint8_t* out = static_cast<uint8_t*>(target) + (Varying ? 2 : 0);
  for (uint64_t i = 0; i < sourceLength; ++i) out[i] = c.asciiMap[in[i]];
  if (app) app->trailingNul = 0;
  *returnedLength = sourceLength;
  if (Varying)
    writeBE16(target, static_cast<uint16_t>(sourceLength));
  else if (sourceLength < targetLength)
    std::memset(out + sourceLength, c.blank, targetLength - sourceLength);
  return 0;
}

// --- Decimal text into a packed field -------------------------------------------------

// "[+-]digits[.digits]" whose digits fit the field without a cut; zero
// values, exponents, blanks, other separators and numbers that need a
// warning or an error take the general road.
uint32_t decimalTextWriter(const PARAM_CONVERSION& c, CONV_CONTEXT* context, const void* source, void* target,
                           uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* app,
                           DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  auto general = [&] {
    return c.general(c, context, source, target, sourceLength, targetLength, app, host, returnedLength);
  };
  const auto* text = static_cast<const char*>(source);
  if (isNts(sourceLength) || sourceLength == 0 || sourceLength > 64 || targetLength == 0 || targetLength > 64)
    return general();
  uint64_t i = 0;
  const bool negative = text[0] == '-';
  if (text[0] == '-' || text[0] == '+') ++i;
  const uint64_t integerStart = i;
  while (i < sourceLength && text[i] >= '0' && text[i] <= '9') ++i;
  const uint64_t integerEnd = i;
  uint64_t fractionStart = i, fractionEnd = i;
  if (i < sourceLength && text[i] == '.') {
    fractionStart = ++i;
    while (i < sourceLength && text[i] >= '0' && text[i] <= '9') ++i;
    fractionEnd = i;
  }
  if (i != sourceLength || (integerEnd == integerStart && fractionEnd == fractionStart)) return general();
  uint64_t lead = integerStart;
  while (lead < integerEnd && text[lead] == '0') ++lead;
  bool zero = lead == integerEnd;
  for (uint64_t k = fractionStart; zero && k < fractionEnd; ++k) zero = text[k] == '0';
  if (zero) return general();

  // The precision and scale as the general road clamps them to the field.
  const uint32_t maxDigits = static_cast<uint32_t>(2 * targetLength - 1);
  uint32_t precision = host->precision < 0 ? 0 : static_cast<uint32_t>(host->precision);
  if (precision > maxDigits) precision = maxDigits;
  int32_t scale = host->scale < 0 ? 0 : host->scale;
  if (static_cast<uint32_t>(scale) > precision) scale = static_cast<int32_t>(precision);
  const uint64_t integerDigits = integerEnd - lead, fractionDigits = fractionEnd - fractionStart;
  if (integerDigits > precision - static_cast<uint32_t>(scale) || fractionDigits > static_cast<uint32_t>(scale))
    return general();

  const uint32_t bytes = precision / 2 + 1;
  const uint32_t positions = 2 * bytes - 1;
  auto* field = static_cast<uint8_t*>(target);
  for (uint32_t b = 0; b < bytes; ++b) field[b] = 0;
  // Digit position p (0 first) is the high half of byte p / 2 when p is
  // even; the last half holds the sign.
  auto place = [field](uint32_t p, uint8_t digit) { field[p / 2] |= static_cast<uint8_t>(p % 2 ? digit : digit << 4); };
  const uint32_t integerEndAt = positions - static_cast<uint32_t>(scale);
  for (uint64_t k = 0; k < integerDigits; ++k)
    place(integerEndAt - 1 - static_cast<uint32_t>(k), static_cast<uint8_t>(text[integerEnd - 1 - k] - '0'));
  for (uint64_t k = 0; k < fractionDigits; ++k)
    place(integerEndAt + static_cast<uint32_t>(k), static_cast<uint8_t>(text[fractionStart + k] - '0'));
  field[bytes - 1] |= negative ? 0x0D : 0x0F;
  if (app) app->trailingNul = 0;
  // What the general road's post-step reports: the bytes of the host's
  // precision.
  *returnedLength = static_cast<uint64_t>(host->precision < 0 ? 0 : host->precision) / 2 + 1;
  return 0;
}

// --- Dates and timestamps into host text -----------------------------------------------

// Digits and separators in the field's text: EBCDIC, or ASCII for fields
// whose blank is the ASCII one (as the general road's EBCDIC table writes
// them).
void setTextBytes(PARAM_CONVERSION& c, bool ascii) {
  auto byte = [ascii](char ch) { return ascii ? static_cast<uint8_t>(ch) : kAsciiToEbcdic[static_cast<uint8_t>(ch)]; };
  c.zero = byte('0');
  c.dash = byte('-');
  c.dot = byte('.');
  c.blank = byte(' ');
}

// The two digits of 0..99, tens first, in EBCDIC and in ASCII.
struct DigitPairs {
  uint8_t pair[100][2];
  constexpr explicit DigitPairs(uint8_t zero) : pair() {
    for (int v = 0; v < 100; ++v) {
      pair[v][0] = static_cast<uint8_t>(zero + v / 10);
      pair[v][1] = static_cast<uint8_t>(zero + v % 10);
    }
  }
};
constexpr DigitPairs kEbcdicPairs(0xF0);
constexpr DigitPairs kAsciiPairs('0');

inline void put2(uint8_t* at, uint32_t v, const DigitPairs& d) { std::memcpy(at, d.pair[v], 2); }
inline void put4(uint8_t* at, uint32_t v, const DigitPairs& d) {
  put2(at, v / 100, d);
  put2(at + 2, v % 100, d);
}

// yyyy-mm-dd-hh.mm.ss.fffffffff000, cut to the field (fraction digits
// beyond it go without a message) or filled with blanks: what the general
// road writes for every value within the ranges of its fields.
uint32_t timestampWriter(const PARAM_CONVERSION& c, CONV_CONTEXT* context, const void* source, void* target,
                         uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* app,
                         DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  const TIMESTAMP_VALUE ts = loadUnaligned<TIMESTAMP_VALUE>(source);
  if (ts.year < 1 || ts.year > 9999 || ts.fraction >= 1000000000u || ts.month > 99 || ts.day > 99 || ts.hour > 99 ||
      ts.minute > 99 || ts.second > 99)
    return c.general(c, context, source, target, sourceLength, targetLength, app, host, returnedLength);
  const DigitPairs& d = c.zero == '0' ? kAsciiPairs : kEbcdicPairs;
  // The text goes in place when the field holds its first 26 characters
  // (the digits of the microseconds) and then either ends or holds it all.
  uint8_t text[kHostTimestampLength];
  const bool inPlace = targetLength == 26 || targetLength >= kHostTimestampLength;
  uint8_t* t = inPlace ? static_cast<uint8_t*>(target) : text;
  put4(t, static_cast<uint32_t>(ts.year), d);
  t[4] = t[7] = t[10] = c.dash;
  t[13] = t[16] = t[19] = c.dot;
  put2(t + 5, ts.month, d);
  put2(t + 8, ts.day, d);
  put2(t + 11, ts.hour, d);
  put2(t + 14, ts.minute, d);
  put2(t + 17, ts.second, d);
  const uint32_t micros = ts.fraction / 1000;
  put2(t + 20, micros / 10000, d);
  put4(t + 22, micros % 10000, d);
  if (!inPlace || targetLength > 26) {
    const uint32_t rest = ts.fraction % 1000;
    put2(t + 26, rest / 10, d);
    t[28] = d.pair[rest % 10][1];
    t[29] = t[30] = t[31] = d.pair[0][0];
  }
  if (!inPlace) std::memcpy(target, text, targetLength);
  if (targetLength > kHostTimestampLength)
    std::memset(static_cast<uint8_t*>(target) + kHostTimestampLength, c.blank, targetLength - kHostTimestampLength);
  *returnedLength = kHostTimestampLength;
  return 0;
}

// A date in the host's date format with four-digit years (ISO, USA, EUR,
// JIS) and the connection's separator, the rest of the field blank.
uint32_t dateWriter(const PARAM_CONVERSION& c, CONV_CONTEXT* context, const void* source, void* target,
                    uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* app, DESCRIPTOR_RECORD* host,
                    uint64_t* returnedLength) {
  const DATE_VALUE date = loadUnaligned<DATE_VALUE>(source);
  if (date.year < 1 || date.year > 9999 || date.month > 99 || date.day > 99 || targetLength < 10)
    return c.general(c, context, source, target, sourceLength, targetLength, app, host, returnedLength);
  auto* out = static_cast<uint8_t*>(target);
  const DigitPairs& d = c.zero == '0' ? kAsciiPairs : kEbcdicPairs;
  switch (c.dateFormat) {
    case 4:  // USA mm?dd?yyyy
      put2(out, date.month, d);
      put2(out + 3, date.day, d);
      put4(out + 6, static_cast<uint32_t>(date.year), d);
      out[2] = out[5] = c.dateSeparator;
      break;
    case 6:  // EUR dd?mm?yyyy
      put2(out, date.day, d);
      put2(out + 3, date.month, d);
      put4(out + 6, static_cast<uint32_t>(date.year), d);
      out[2] = out[5] = c.dateSeparator;
      break;
    default:  // ISO and JIS yyyy?mm?dd
      put4(out, static_cast<uint32_t>(date.year), d);
      put2(out + 5, date.month, d);
      put2(out + 8, date.day, d);
      out[4] = out[7] = c.dateSeparator;
      break;
  }
  if (targetLength > 10) std::memset(out + 10, c.blank, targetLength - 10);
  *returnedLength = 10;
  return 0;
}

// --- Integers of the host's width ----------------------------------------------------

// The matrix cells that only turn an integer's bytes around.
template <uint64_t Width>
uint32_t swapWriter(const PARAM_CONVERSION&, CONV_CONTEXT*, const void* source, void* target, uint64_t, uint64_t,
                    DESCRIPTOR_RECORD* app, DESCRIPTOR_RECORD*, uint64_t* returnedLength) {
  if constexpr (Width == 2) writeBE16(target, loadUnaligned<uint16_t>(source));
  if constexpr (Width == 4) writeBE32(target, loadUnaligned<uint32_t>(source));
  if constexpr (Width == 8) writeBE64(target, loadUnaligned<uint64_t>(source));
  if (app) app->trailingNul = 0;
  *returnedLength = Width;
  return 0;
}

}  // namespace

PARAM_CONVERSION::Writer chooseFastParamWriter(PARAM_CONVERSION& c, const CONV_CONTEXT* context,
                                               DESCRIPTOR_RECORD* app, DESCRIPTOR_RECORD* host, uint64_t targetLength) {
  (void)targetLength;
  if (!host || !app) return nullptr;
  if (!c.fieldTooNarrow) {
    if (c.routine == convertSwap2) return swapWriter<2>;
    if (c.routine == convertSwap4) return swapWriter<4>;
    if (c.routine == convertSwap8) return swapWriter<8>;
  }
  const uint16_t host16 = static_cast<uint16_t>(c.hostType & ~1);
  if (c.cIndex == kCChar && (c.hostIndex == kHostChar || c.hostIndex == kHostVarchar) && host->ccsid != kBinaryCcsid &&
      !isXmlColumn(host)) {
    // The converter the general road takes for the field, opened now.
    const bool fixed = c.hostIndex == kHostChar;
    const int32_t option = fixed ? (host->ccsid == 1208 ? 3 : 4) : 0;
    zelcore::Converter* converter = host->converter.forSettings(app->ccsid, host->ccsid, 1, option);
    c.asciiMap = converterAsciiMap(converter);
    HostBlank blank = hostBlankFor(host->ccsid);
    if (!c.asciiMap || blank.width != 1) return nullptr;
    c.blank = blank.bytes[0];
    return fixed ? asciiTextWriter<false> : asciiTextWriter<true>;
  }
  if (c.cIndex == kCChar && c.hostIndex == kHostDecimal && host16 == kHostTypeDecimal) return decimalTextWriter;
  if (c.cIndex == kCTimestamp && c.hostIndex == kHostTimestamp) {
    setTextBytes(c, plainTextCcsid(host->ccsid) == 1208);
    return timestampWriter;
  }
  if (c.cIndex == kCDate && c.hostIndex == kHostDate && context) {
    const CONNECT_OPTION_BLOCK& o = convOptions(context);
    if (o.dateFormat != 4 && o.dateFormat != 5 && o.dateFormat != 6 && o.dateFormat != 7) return nullptr;
    setTextBytes(c, plainTextCcsid(host->ccsid) == 1208);
    c.dateFormat = static_cast<uint8_t>(o.dateFormat);
    const char separator = dateSeparatorFor(o.dateSeparator);
    c.dateSeparator = plainTextCcsid(host->ccsid) == 1208 ? static_cast<uint8_t>(separator)
                                                           : kAsciiToEbcdic[static_cast<uint8_t>(separator)];
    return dateWriter;
  }
  return nullptr;
}

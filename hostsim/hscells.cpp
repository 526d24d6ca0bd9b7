/*
 * Converts single values between their internal form and the bytes of a host field. encodeCell
 * chooses by the form of the HostField, brings the CellValue to an integer, double, Decimal or
 * text, and writes into a buffer that the caller must have sized for the field. decodeCell goes
 * the other way into a BindValue, and cellJson builds on it to show a cell as JSON. encodeLobBytes
 * and decodeLobBytes handle the content of a large object without a length prefix. Success is
 * kValueOk; after another code the output may be partly written and should not be used.
 */
#include "hostsim/hscells.h"

#include <cfloat>
#include <cmath>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <limits>

#include "hostsim/hstext.h"
#include "hostsim/hswirelog.h"

namespace hostsim {

namespace {

// The text form of a number that lands in a character field.
std::string numberText(const CellValue& v) {
  if (v.kind == CellValue::Integer) return std::to_string(v.integer);
  char buf[40];
  // Seventeen significant digits are enough to read the same double back, at the price of longer
  // text: 0.1 becomes 0.10000000000000001.
  std::snprintf(buf, sizeof buf, "%.17g", v.real);
  return buf;
}

// The UTF-8 text of any value for character data.
std::string_view textOf(const CellValue& v, std::string& scratch) {
  // The view refers either to the value itself or to `scratch`, so both must outlive it.
  if (v.kind == CellValue::Text || v.kind == CellValue::Blob) return v.text();
  scratch = numberText(v);
  return scratch;
}

bool decimalOf(const CellValue& v, Decimal& d, int32_t& code) {
  // Sets `code` just on failure. A double that does not convert is out of range, text that does
  // not parse is a bad value, and so are the remaining kinds.
  switch (v.kind) {
    case CellValue::Integer: decimalFromInt(v.integer, d); return true;
    case CellValue::Real:
      if (decimalFromDouble(v.real, d)) return true;
      code = kOutOfRange;
      return false;
    case CellValue::Text:
      if (parseDecimal(v.text(), d)) return true;
      code = kBadValue;
      return false;
    default: code = kBadValue; return false;
  }
}

// The integer part of d, or false when it does not fit in 64 bits.
bool truncateToInt(const Decimal& d, int64_t& out) {
  int32_t intDigits = d.integerDigits();
  // A number below one has no integer digits: 0.75 becomes 0.
  if (intDigits <= 0) {
    out = 0;
    return true;
  }
  // INT64_MAX has 19 digits, so longer numbers are refused before the 128-bit sum is built.
  if (intDigits > 19) return false;
  unsigned __int128 v = 0;
  // Positions after the stored digits count as zeros: the digits "12" with four integer digits
  // give 1200.
  for (int32_t k = 0; k < intDigits; ++k) v = v * 10 + static_cast<unsigned>(k < d.count ? d.digits[k] - '0' : 0);
  // The negative range reaches one further than the positive one. The negation below is done
  // unsigned, because negating -2^63 as a signed value would overflow.
  unsigned __int128 limit = d.negative ? static_cast<unsigned __int128>(INT64_MAX) + 1 : INT64_MAX;
  if (v > limit) return false;
  out = d.negative ? static_cast<int64_t>(0 - static_cast<uint64_t>(v)) : static_cast<int64_t>(v);
  return true;
}

int32_t encodeInteger(const HostField& f, const CellValue& v, uint8_t* out) {
  int64_t x = 0;
  switch (v.kind) {
    case CellValue::Integer: x = v.integer; break;
    case CellValue::Real:
      // The upper test is >= because 2^63 itself no longer fits, while -2^63 does. NaN and the
      // infinities must be stopped here as well, since casting them to an integer is undefined.
      if (!std::isfinite(v.real) || v.real >= 9.2233720368547758e18 || v.real < -9.2233720368547758e18)
        return kOutOfRange;
      // The cast drops the fraction, so -2.9 becomes -2. Text such as "12.7" is cut the same way
      // by truncateToInt.
      x = static_cast<int64_t>(v.real);
      break;
    case CellValue::Text: {
      Decimal d;
      if (!parseDecimal(v.text(), d)) return kBadValue;
      if (!truncateToInt(d, x)) return kOutOfRange;
      break;
    }
    default: return kBadValue;
  }
  // The range is checked before narrowing, which would otherwise drop the high bytes silently.
  // Lengths other than 2 and 4 write eight bytes.
  switch (f.length) {
    case 2:
      if (x < INT16_MIN || x > INT16_MAX) return kOutOfRange;
      putBe16(out, static_cast<uint16_t>(x));
      return kValueOk;
    case 4:
      if (x < INT32_MIN || x > INT32_MAX) return kOutOfRange;
      putBe32(out, static_cast<uint32_t>(x));
      return kValueOk;
    default: putBe64(out, static_cast<uint64_t>(x)); return kValueOk;
  }
}

int32_t encodeFloat(const HostField& f, const CellValue& v, uint8_t* out) {
  double x = 0;
  switch (v.kind) {
    case CellValue::Integer: x = static_cast<double>(v.integer); break;
    case CellValue::Real: x = v.real; break;
    case CellValue::Text: {
      Decimal d;
      // parseDecimal checks the form of the text first, since strtod alone would return 0 for text
      // that is no number. The copy into a string gives strtod the terminating zero that a view
      // need not have.
      if (!parseDecimal(v.text(), d)) return kBadValue;
      std::string text(v.text());
      x = std::strtod(text.c_str(), nullptr);
      if (!std::isfinite(x)) return kOutOfRange;
      break;
    }
    default: return kBadValue;
  }
  if (f.length == 4) {
    // A finite value such as 1e39 is refused, because it is beyond FLT_MAX. An infinity passes and
    // is stored as one.
    if (std::isfinite(x) && std::fabs(x) > FLT_MAX) return kOutOfRange;
    putFloat(out, static_cast<float>(x));
  } else {
    putDouble(out, x);
  }
  return kValueOk;
}

// Character data in the field's CCSID into at most `cap` bytes; trailing
// blanks that do not fit are dropped, anything else that does not fit is
// too long. `written` gets the length.
int32_t encodeChars(const HostField& f, std::string_view text, uint8_t* out, size_t cap, size_t& written) {
  // The two failures are told apart: a false result means the text cannot be converted, while
  // kNoRoom in `written` means it is too long and may still fit without its trailing blanks.
  if (!encodeValueText(f.ccsid, text, out, cap, written)) return kBadValue;
  if (written != kNoRoom) return kValueOk;
  size_t end = text.size();
  while (end > 0 && text[end - 1] == ' ') --end;
  if (end == text.size()) return kTooLong;
  // With a capacity of 3 in a single-byte CCSID, "AB" followed by three blanks does not fit. "AB"
  // alone takes 2 bytes, and the loop below puts one blank back, so `written` ends at 3.
  if (!encodeValueText(f.ccsid, text.substr(0, end), out, cap, written)) return kBadValue;
  if (written == kNoRoom) return kTooLong;
  // As many of the dropped blanks as fit.
  uint8_t blank = blankByte(f.ccsid);
  bool wide = isUtf16Ccsid(f.ccsid);
  size_t step = wide ? 2 : 1;
  for (size_t k = end; k < text.size() && written + step <= cap; ++k) {
    if (wide) out[written++] = 0;
    out[written++] = wide ? 0x20 : blank;
  }
  return kValueOk;
}

void padBlanks(const HostField& f, uint8_t* out, size_t from, size_t to) {
  if (isUtf16Ccsid(f.ccsid)) {
    // A UTF-16 blank is the byte pair 00 20, which memset cannot produce.
    for (size_t k = from; k + 1 < to; k += 2) out[k] = 0, out[k + 1] = 0x20;
    return;
  }
  std::memset(out + from, blankByte(f.ccsid), to - from);
}

// Bytes of binary data: a blob as it is, text as its UTF-8 bytes.
int32_t encodeBytes(std::string_view bytes, uint8_t* out, size_t cap, size_t& written) {
  // Unlike encodeChars, this drops nothing to make the data fit, because a trailing 0x20 in binary
  // data is content.
  if (bytes.size() > cap) return kTooLong;
  // An empty view may hold a null pointer, which memcpy must not be given even for zero bytes.
  if (!bytes.empty()) std::memcpy(out, bytes.data(), bytes.size());
  written = bytes.size();
  return kValueOk;
}

// ASCII date and time text in the field's CCSID.
int32_t putDateText(const HostField& f, const char* text, size_t n, uint8_t* out) {
  size_t written = 0;
  // A field without a CCSID is written in 37. dateText makes the same choice when reading, and the
  // two must agree.
  uint16_t ccsid = f.ccsid ? f.ccsid : 37;
  if (!encodeValueText(ccsid, std::string_view(text, n), out, f.length, written) || written == kNoRoom)
    return kBadValue;
  if (written < f.length) std::memset(out + written, blankByte(ccsid), f.length - written);
  return kValueOk;
}

}  // namespace

int32_t encodeCell(const HostField& f, const CellValue& v, const DateTimeFormats& fm, uint8_t* out) {
  std::string scratch;
  switch (f.form()) {
    case FieldForm::Integer: return encodeInteger(f, v, out);
    case FieldForm::Float: return encodeFloat(f, v, out);
    case FieldForm::Packed: case FieldForm::Zoned: case FieldForm::Decfloat: {
      Decimal d;
      int32_t code = kValueOk;
      if (!decimalOf(v, d, code)) return code;
      if (f.form() == FieldForm::Packed) return encodePacked(d, f.precision, f.scale, out);
      if (f.form() == FieldForm::Zoned) return encodeZoned(d, f.precision, f.scale, out);
      return encodeDecfloat(d, f.length, out);
    }
    case FieldForm::Fixed: {
      size_t written = 0;
      int32_t rc;
      if (f.binary()) {
        rc = encodeBytes(textOf(v, scratch), out, f.length, written);
        // Short data is filled with 0x00 for kTypeBinary and with 0x40 for the other binary
        // fields.
        if (rc == kValueOk && written < f.length)
          std::memset(out + written, f.type == kTypeBinary ? 0x00 : 0x40, f.length - written);
        return rc;
      }
      rc = encodeChars(f, textOf(v, scratch), out, f.length, written);
      if (rc == kValueOk) padBlanks(f, out, written, f.length);
      return rc;
    }
    case FieldForm::Graphic: {
      size_t written = 0;
      int32_t rc = encodeChars(f, textOf(v, scratch), out, f.length, written);
      if (rc == kValueOk) padBlanks(f, out, written, f.length);
      return rc;
    }
    case FieldForm::Varying: case FieldForm::VaryingGraphic: {
      size_t written = 0;
      // The field length includes the two bytes of the prefix. The data is written behind them
      // first, because its encoded length is known just afterwards.
      int32_t rc = f.binary() ? encodeBytes(textOf(v, scratch), out + 2, f.length - 2, written)
                              : encodeChars(f, textOf(v, scratch), out + 2, f.length - 2, written);
      if (rc != kValueOk) return rc;
      // Graphic fields count characters of two bytes, so 10 bytes give a prefix of 5.
      putBe16(out, static_cast<uint16_t>(f.form() == FieldForm::VaryingGraphic ? written / 2 : written));
      // The padding is not counted in the prefix; it just gives the unused rest of the field a
      // defined content.
      if (f.blankPad && !f.binary()) padBlanks(f, out + 2, written, f.length - 2);
      return kValueOk;
    }
    case FieldForm::Lob: case FieldForm::LobGraphic: {
      size_t written = 0;
      int32_t rc = f.binary() ? encodeBytes(textOf(v, scratch), out + 4, f.length - 4, written)
                              : encodeChars(f, textOf(v, scratch), out + 4, f.length - 4, written);
      if (rc != kValueOk) return rc;
      putBe32(out, static_cast<uint32_t>(f.form() == FieldForm::LobGraphic ? written / 2 : written));
      return kValueOk;
    }
    case FieldForm::Date: {
      CivilDate d;
      char text[10];
      if (v.kind != CellValue::Text || !parseStoredDate(v.text(), d) || !formatHostDate(d, fm, text)) return kBadDate;
      return putDateText(f, text, dateTextLength(fm.dateFormat), out);
    }
    case FieldForm::Time: {
      CivilTime t;
      char text[8];
      if (v.kind != CellValue::Text || !parseStoredTime(v.text(), t)) return kBadDate;
      formatHostTime(t, fm, text);
      return putDateText(f, text, 8, out);
    }
    case FieldForm::Timestamp: {
      Timestamp ts;
      char text[32];
      if (v.kind != CellValue::Text || !parseStoredTimestamp(v.text(), ts)) return kBadDate;
      // Nineteen characters hold a timestamp without a fraction. A longer field spends one more on
      // the point, so a length of 26 leaves 6 fraction digits.
      int digits = f.length <= 19 ? 0 : static_cast<int>(f.length) - 20;
      formatHostTimestamp(ts, digits, text);
      return putDateText(f, text, f.length, out);
    }
    case FieldForm::Locator: case FieldForm::Unsupported: break;
  }
  return kBadValue;
}

int32_t encodeLobBytes(const HostField& field, const CellValue& v, Bytes& out) {
  std::string scratch;
  std::string_view text = textOf(v, scratch);
  uint16_t type = lobTypeOf(field.type);
  out.clear();
  if (type == kTypeBlob || field.binary()) {
    out.assign(text.begin(), text.end());
  } else {
    // Double-byte data is written in 1200 unless the field already has a UTF-16 CCSID.
    // decodeLobBytes makes the same substitution.
    uint16_t ccsid = type == kTypeDbclob && !isUtf16Ccsid(field.ccsid) ? 1200 : field.ccsid;
    // Mixed CCSIDs add shift bytes; UTF-16 doubles ASCII: four bytes per
    // input byte is room for every CCSID.
    out.resize(text.size() * 4 + 16);
    size_t written = 0;
    if (!encodeValueText(ccsid, text, out.data(), out.size(), written) || written == kNoRoom) return kBadValue;
    out.resize(written);
  }
  // The limit counts characters for kTypeDbclob and bytes otherwise. It is tested after
  // conversion, so `out` holds the full data even when the result is kTooLong.
  uint64_t units = type == kTypeDbclob ? out.size() / 2 : out.size();
  return units > field.maxLength ? kTooLong : kValueOk;
}

int32_t decodeLobBytes(uint16_t lobType, uint16_t ccsid, const uint8_t* data, size_t n, BindValue& v) {
  v = BindValue{};
  if (lobType == kTypeBlob || ccsid == kCcsidBinary) {
    v.kind = BindValue::Blob;
    v.text.assign(reinterpret_cast<const char*>(data), n);
    return kValueOk;
  }
  v.kind = BindValue::Text;
  uint16_t from = lobType == kTypeDbclob && !isUtf16Ccsid(ccsid) ? 1200 : ccsid;
  return decodeValueText(from, data, n, v.text) ? kValueOk : kBadValue;
}

namespace {

void trimTrailingBlanks(std::string& s) {
  while (!s.empty() && s.back() == ' ') s.pop_back();
}

int32_t decodeCharacters(const HostField& f, const uint8_t* in, size_t n, bool trim, BindValue& v) {
  if (f.binary()) {
    v.kind = BindValue::Blob;
    v.text.assign(reinterpret_cast<const char*>(in), n);
    return kValueOk;
  }
  v.kind = BindValue::Text;
  v.text.clear();
  if (!decodeValueText(f.ccsid, in, n, v.text)) return kBadValue;
  if (trim) trimTrailingBlanks(v.text);
  return kValueOk;
}

// Date and time characters of the field as ASCII.
bool dateText(const HostField& f, const uint8_t* in, std::string& text) {
  text.clear();
  if (!decodeValueText(f.ccsid ? f.ccsid : 37, in, f.length, text)) return false;
  trimTrailingBlanks(text);
  return true;
}

}  // namespace

int32_t decodeCell(const HostField& f, const uint8_t* in, const DateTimeFormats& fm, BindValue& v) {
  v = BindValue{};
  switch (f.form()) {
    case FieldForm::Integer:
      v.kind = BindValue::Integer;
      // The cast to the signed type of the same width carries the sign over: the bytes FF FE give
      // -2, not 65534.
      if (f.length == 2) v.integer = static_cast<int16_t>(be16(in));
      else if (f.length == 4) v.integer = static_cast<int32_t>(be32(in));
      else if (f.length == 8) v.integer = static_cast<int64_t>(be64(in));
      else return kBadValue;
      return kValueOk;
    case FieldForm::Float:
      v.kind = BindValue::Real;
      if (f.length == 4) v.real = getFloat(in);
      else if (f.length == 8) v.real = getDouble(in);
      else return kBadValue;
      // NaN is refused, but the infinities pass, which is why cellJson has to deal with them.
      return std::isnan(v.real) ? kBadValue : kValueOk;
    case FieldForm::Packed: case FieldForm::Zoned: case FieldForm::Decfloat: {
      Decimal d;
      int32_t rc;
      if (f.form() == FieldForm::Packed) {
        // The length must agree with the precision, because decodePacked is given just the
        // precision and not the size of the field.
        if (f.length != packedLength(f.precision)) return kBadValue;
        rc = decodePacked(in, f.precision, f.scale, d);
      } else if (f.form() == FieldForm::Zoned) {
        if (f.length != f.precision) return kBadValue;
        rc = decodeZoned(in, f.precision, f.scale, d);
      } else {
        rc = decodeDecfloat(in, f.length, d);
      }
      if (rc != kValueOk) return rc;
      // Decimal numbers are handed on as text, so that no digits are lost in a double.
      v.kind = BindValue::Text;
      if (f.form() == FieldForm::Decfloat) v.text = decimalToText(d);
      else if (!decimalToFixed(d, f.precision, f.scale, v.text)) return kBadValue;
      return kValueOk;
    }
    // Fixed character and graphic fields lose their trailing blanks, which cannot be told from
    // padding. The varying forms keep theirs, since the prefix states how much is data.
    case FieldForm::Fixed: return decodeCharacters(f, in, f.length, !f.binary(), v);
    case FieldForm::Graphic: return decodeCharacters(f, in, f.length, true, v);
    case FieldForm::Varying: case FieldForm::VaryingGraphic: {
      // The u16 prefix counts bytes, or characters of graphic data.
      if (f.length < 2) return kBadValue;
      size_t n = size_t{be16(in)} * (f.form() == FieldForm::VaryingGraphic ? 2 : 1);
      // The prefix is part of the data, so it must be checked before it is used as a length. The
      // earlier test for at least 2 bytes keeps this subtraction from wrapping.
      if (n > f.length - 2) return kBadValue;
      return decodeCharacters(f, in + 2, n, false, v);
    }
    case FieldForm::Lob: case FieldForm::LobGraphic: {
      if (f.length < 4) return kBadValue;
      // Held in 64 bits so that doubling a graphic count of 0x80000000 or more does not wrap to a
      // small number and pass the check.
      uint64_t n = be32(in);
      if (f.form() == FieldForm::LobGraphic) n *= 2;
      if (n > f.length - 4) return kBadValue;
      return decodeCharacters(f, in + 4, static_cast<size_t>(n), false, v);
    }
    case FieldForm::Date: {
      std::string text;
      CivilDate d;
      if (!dateText(f, in, text) || !parseHostDate(text, fm, d)) return kBadDate;
      v.kind = BindValue::Text;
      // The job's date format applies just to reading the field; the value goes on in ISO form.
      v.text = isoDate(d);
      return kValueOk;
    }
    case FieldForm::Time: {
      std::string text;
      CivilTime t;
      if (!dateText(f, in, text) || !parseHostTime(text, fm, t)) return kBadDate;
      v.kind = BindValue::Text;
      v.text = isoTime(t);
      return kValueOk;
    }
    case FieldForm::Timestamp: {
      std::string text;
      Timestamp ts;
      if (!dateText(f, in, text) || !parseHostTimestamp(text, ts)) return kBadDate;
      v.kind = BindValue::Text;
      // The number of fraction digits comes from the trimmed text, not from the field: 23
      // characters give 3 digits.
      v.text = isoTimestamp(ts, text.size() <= 19 ? 0 : static_cast<int>(text.size()) - 20);
      return kValueOk;
    }
    case FieldForm::Locator: case FieldForm::Unsupported: break;
  }
  return kBadValue;
}

std::string cellJson(const HostField& f, const uint8_t* in, const DateTimeFormats& fm, size_t maxBytes) {
  // Handled ahead of decodeCell, which has no value for a locator and would return an error.
  if (f.form() == FieldForm::Locator && f.length == 4) return JsonObject().str("locator", hex32(be32(in))).text();
  BindValue v;
  int32_t rc = decodeCell(f, in, fm, v);
  if (rc != kValueOk) {
    // A cell that does not decode is shown as its code and raw bytes, cut at maxBytes.
    size_t n = f.length < maxBytes ? f.length : maxBytes;
    return JsonObject().num("error", rc).str("hex", hex(in, n)).text();
  }
  switch (v.kind) {
    case BindValue::Integer: return std::to_string(v.integer);
    case BindValue::Real: {
      // JSON has no number for infinity, so it is written as a string.
      if (!std::isfinite(v.real)) return jsonQuote(v.real > 0 ? "Infinity" : "-Infinity");
      char buf[40];
      std::snprintf(buf, sizeof buf, "%.17g", v.real);
      return buf;
    }
    case BindValue::Text: {
      if (v.text.size() <= maxBytes) return jsonQuote(v.text);
      // The cut moves back to the start of a UTF-8 character. With a maxBytes of 4, the bytes 61
      // 62 63 C3 A9 are cut at 3, as A9 is a continuation byte, and the result is "abc...".
      size_t cut = maxBytes;
      while (cut > 0 && (static_cast<uint8_t>(v.text[cut]) & 0xC0) == 0x80) --cut;
      return jsonQuote(v.text.substr(0, cut) + "...");
    }
    case BindValue::Blob: {
      size_t n = v.text.size() < maxBytes ? v.text.size() : maxBytes;
      return jsonQuote("x'" + hex(reinterpret_cast<const uint8_t*>(v.text.data()), n) +
                       (n < v.text.size() ? "...'" : "'"));
    }
    default: return "null";
  }
}

}  // namespace hostsim

// The number and date parsers of data conversion on arbitrary text: the
// scanner and its conversions, decimal fields, SQL_NUMERIC_STRUCT, the
// integer family, the date, time and timestamp readers, timestamp text
// normalisation and DECFLOAT text. None may read or write outside the
// bytes it is given.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string>
#include <vector>

#include "convert/datetext.h"
#include "convert/numtext.h"
#include "platform/zelcore_decfloat.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size == 0) return 0;
  // The first byte chooses shifts, scales and formats; the rest is the text,
  // in a buffer of exactly its size (plus the NUL the NUL-terminated forms
  // need).
  uint8_t choice = data[0];
  std::vector<char> text(data + 1, data + size);
  text.push_back(0);
  const char* t = text.data();
  size_t n = size - 1;

  NUMBER_TEXT r;
  parseNumberText(&r, std::string_view(t, n));
  numberTextShiftPoint(&r, static_cast<int8_t>(choice), (choice & 1) ? ',' : '.');
  numberTextApplyExponent(&r);

  std::vector<char> normal(n + 3);
  normalizeNumericText(t, normal.data(), normal.size());
  std::vector<char> fitted(n + 72);
  std::memcpy(fitted.data(), t, n + 1);
  fitFractionToScale(fitted.data(), fitted.size(), choice % 64);
  std::vector<char> shifted(n + 300);
  std::memcpy(shifted.data(), t, n + 1);
  shiftDecimalText(shifted.data(), shifted.size(), static_cast<int8_t>(choice));

  uint32_t precision = choice % 40;
  int32_t scale = (choice >> 3) % (precision + 1);
  std::vector<uint8_t> packed(precision / 2 + 1);
  textToPacked(t, packed.data(), packed.size(), precision, scale, nullptr);
  std::vector<uint8_t> zoned(precision ? precision : 1);
  textToZoned(t, zoned.data(), zoned.size(), precision, scale, nullptr);
  char digits[300];
  packedToText(packed.data(), digits, sizeof digits, static_cast<uint32_t>(packed.size()), scale);
  zonedToText(zoned.data(), digits, sizeof digits, static_cast<uint32_t>(zoned.size()), scale);
  uint8_t numeric[19];
  if (textToNumericStruct(t, numeric, precision, scale - 3, nullptr) == 0)
    numericStructToText(numeric, digits, choice % 48, '.');
  uint8_t integer[8];
  textToS8(t, integer, nullptr);
  textToU16(t, integer, nullptr);
  textToInt32Checked(t, integer, nullptr);
  textToHostBigint(t, integer, nullptr);
  textToUInt64Checked(t, integer, nullptr);
  atofAnySeparator(t);

  DATE_VALUE d;
  TIME_VALUE tm;
  TIMESTAMP_VALUE ts;
  parseHostDate(t, n, static_cast<int16_t>(choice % 9), &d);
  parseHostTime(t, n, static_cast<int16_t>(choice % 6), &tm);
  parseHostTimestamp(t, n, &ts);
  char host[33];
  normalizeTimestampText(t, host, n, (choice & 1) ? 32 : 26);
  char written[33];
  uint64_t length;
  formatDate(d, static_cast<int16_t>(choice % 9), '-', written, &length, nullptr);
  formatTime(tm, static_cast<int16_t>(choice % 6), ':', written, &length, nullptr);
  formatHostTimestamp(ts, written, &length, nullptr);

  for (uint64_t fieldLength : {uint64_t{8}, uint64_t{16}}) {
    uint8_t field[16];
    uint64_t returned;
    int32_t mode = choice % 7;
    if (zelcore::convertDecfloat(zelcore::kDecfloatText, zelcore::kDecfloatField, n, fieldLength, t, field,
                                 &returned, mode, 0, 0) == 0) {
      std::vector<char> out(choice % 50);
      zelcore::convertDecfloat(zelcore::kDecfloatField, zelcore::kDecfloatText, fieldLength, out.size(), field,
                               out.data(), &returned, mode, choice & 1, 0);
    }
  }
  return 0;
}

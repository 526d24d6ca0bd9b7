#include "hostsim/hstext.h"

#include <unicode/ucnv.h>

#include <algorithm>
#include <memory>

namespace hostsim {

namespace {

struct ConverterCloser {
  void operator()(UConverter* c) const { ucnv_close(c); }
};
using Converter = std::unique_ptr<UConverter, ConverterCloser>;

// A converter that stops on the first unmappable or malformed character,
// so that a wrong CCSID on the wire shows as an error, not as substitutes.
Converter openStrict(uint16_t ccsid) {
  UErrorCode err = U_ZERO_ERROR;
  Converter conv(isUtf16Ccsid(ccsid) ? ucnv_open("UTF-16BE", &err)
                 : ccsid == 1208     ? ucnv_open("UTF-8", &err)
                                     : ucnv_openCCSID(ccsid, UCNV_IBM, &err));
  if (U_FAILURE(err)) return nullptr;
  ucnv_setToUCallBack(conv.get(), UCNV_TO_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  ucnv_setFromUCallBack(conv.get(), UCNV_FROM_U_CALLBACK_STOP, nullptr, nullptr, nullptr, &err);
  if (U_FAILURE(err)) return nullptr;
  return conv;
}

bool isEbcdic(uint16_t ccsid) { return !isUtf16Ccsid(ccsid) && ccsid != 1208 && ccsid != 819 && ccsid != 367; }

}  // namespace

bool isUtf16Ccsid(uint16_t ccsid) { return ccsid == 1200 || ccsid == 13488; }

bool decodeText(uint16_t ccsid, const uint8_t* data, size_t n, std::string& utf8) {
  utf8.clear();
  if (n == 0) return true;
  Converter from = openStrict(ccsid);
  Converter to = openStrict(1208);
  if (!from || !to) return false;
  utf8.resize(n * 4 + 16);
  UErrorCode err = U_ZERO_ERROR;
  char* target = utf8.data();
  const char* source = reinterpret_cast<const char*>(data);
  ucnv_convertEx(to.get(), from.get(), &target, utf8.data() + utf8.size(), &source, source + n, nullptr,
                 nullptr, nullptr, nullptr, true, true, &err);
  if (U_FAILURE(err)) return false;
  utf8.resize(static_cast<size_t>(target - utf8.data()));
  return true;
}

bool encodeText(uint16_t ccsid, std::string_view utf8, std::vector<uint8_t>& out) {
  out.clear();
  if (utf8.empty()) return true;
  Converter from = openStrict(1208);
  Converter to = openStrict(ccsid);
  if (!from || !to) return false;
  out.resize(utf8.size() * 4 + 16);
  UErrorCode err = U_ZERO_ERROR;
  char* begin = reinterpret_cast<char*>(out.data());
  char* target = begin;
  const char* source = utf8.data();
  ucnv_convertEx(to.get(), from.get(), &target, begin + out.size(), &source, source + utf8.size(), nullptr,
                 nullptr, nullptr, nullptr, true, true, &err);
  if (U_FAILURE(err)) return false;
  out.resize(static_cast<size_t>(target - begin));
  return true;
}

bool encodeTextFixed(uint16_t ccsid, std::string_view utf8, size_t width, std::vector<uint8_t>& out) {
  if (!encodeText(ccsid, utf8, out)) return false;
  if (isUtf16Ccsid(ccsid)) {
    // Whole UTF-16 units only, the rest U+0020.
    size_t keep = std::min(out.size(), width & ~size_t{1});
    out.resize(keep);
    while (out.size() + 2 <= width) {
      out.push_back(0x00);
      out.push_back(0x20);
    }
    out.resize(width, 0x00);
    return true;
  }
  out.resize(width, isEbcdic(ccsid) ? 0x40 : 0x20);
  return true;
}

}  // namespace hostsim

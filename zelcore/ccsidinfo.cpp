// Facts about CCSIDs that the driver needs without converting text: the
// blank of a CCSID (for cutting trailing blanks of host fields).
#include <unicode/ucnv.h>

#include <atomic>
#include <cstring>

#include "platform/zelcore_convaux.h"

namespace zelcore {

namespace {

// Per CCSID: 0 not yet asked, else 0x80 | length, with the bytes beside it.
std::atomic<uint8_t> gBlankState[65536];
uint8_t gBlankBytes[65536][4];

}  // namespace

size_t ccsidBlank(uint16_t ccsid, uint8_t out[4]) {
  uint8_t state = gBlankState[ccsid].load(std::memory_order_acquire);
  if (state == 0) {
    uint8_t bytes[4] = {0, 0, 0, 0};
    size_t n = 0;
    if (ccsid != 65535) {
      UErrorCode err = U_ZERO_ERROR;
      UConverter* cnv = ucnv_openCCSID(ccsid, UCNV_IBM, &err);
      if (U_SUCCESS(err) && cnv) {
        const UChar blank = 0x0020;
        char buf[8];
        err = U_ZERO_ERROR;
        int32_t len = ucnv_fromUChars(cnv, buf, sizeof buf, &blank, 1, &err);
        if (U_SUCCESS(err) && len > 0 && len <= 4) {
          std::memcpy(bytes, buf, static_cast<size_t>(len));
          n = static_cast<size_t>(len);
        }
      }
      if (cnv) ucnv_close(cnv);
    }
    // Two threads may ask at once; both compute the same answer.
    std::memcpy(gBlankBytes[ccsid], bytes, 4);
    state = static_cast<uint8_t>(0x80 | n);
    gBlankState[ccsid].store(state, std::memory_order_release);
  }
  size_t n = state & 0x7F;
  std::memcpy(out, gBlankBytes[ccsid], 4);
  return n;
}

}  // namespace zelcore

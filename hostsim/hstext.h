// Text conversion by CCSID for the texts whose CCSID travels with them:
// statement text, names in the job CCSID, message texts. 1200 and 13488 are
// big-endian UTF-16, 1208 is UTF-8, every other CCSID is ICU's converter of
// that CCSID (ucnv_openCCSID).
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

// Host bytes in `ccsid` to UTF-8. False when the CCSID is unknown or the
// bytes are not valid in it.
bool decodeText(uint16_t ccsid, const uint8_t* data, size_t n, std::string& utf8);
// UTF-8 to host bytes in `ccsid`. False when the CCSID is unknown or a
// character has no form in it.
bool encodeText(uint16_t ccsid, std::string_view utf8, std::vector<uint8_t>& out);
// encodeText, then cut or filled to `width` bytes with the CCSID's blank
// (EBCDIC 0x40 for EBCDIC CCSIDs, 0x20 for UTF-8, U+0020 for UTF-16).
bool encodeTextFixed(uint16_t ccsid, std::string_view utf8, size_t width, std::vector<uint8_t>& out);

bool isUtf16Ccsid(uint16_t ccsid);

// Value conversions of result and parameter rows. Converters are kept per
// thread, and a character the CCSID cannot hold becomes its substitute
// (0x3F in EBCDIC, 0xFEFE between shift-out and shift-in in mixed CCSIDs,
// U+FFFD from bytes that are not valid), as the host stores them.
//
// UTF-8 into `ccsid` at `out`, at most `cap` bytes; `written` is the length,
// or kNoRoom when the text needs more. False for an unknown CCSID.
constexpr size_t kNoRoom = static_cast<size_t>(-1);
bool encodeValueText(uint16_t ccsid, std::string_view utf8, uint8_t* out, size_t cap, size_t& written);
// Host bytes in `ccsid` to UTF-8, appended to `utf8`.
bool decodeValueText(uint16_t ccsid, const uint8_t* data, size_t n, std::string& utf8);
// The CCSID's blank: 0x40 in EBCDIC, 0x20 in ASCII-based CCSIDs.
uint8_t blankByte(uint16_t ccsid);
// UTF-16 code units of a UTF-8 text (a character beyond the BMP counts 2).
size_t utf16Units(std::string_view utf8);

}  // namespace hostsim

// The few EBCDIC characters the host writes in fixed fields: job
// identities, SQLSTATEs, SQLCA tokens, message ids and the level text.
// CCSID 37 for A-Z, a-z, 0-9, blank and common punctuation. Letters,
// digits, blank and the punctuation of job names and SQLSTATEs have the
// same codes in every single-byte EBCDIC CCSID, so one table serves the
// fixed fields whatever the job CCSID is.
#pragma once

#include <cstdint>
#include <string>
#include <string_view>
#include <vector>

namespace hostsim {

// One ASCII character to EBCDIC; characters outside the table become the
// EBCDIC substitute 0x3F.
uint8_t asciiToEbcdic(char c);
// One EBCDIC byte to ASCII; bytes outside the table become '?'.
char ebcdicToAscii(uint8_t b);

std::vector<uint8_t> toEbcdic(std::string_view ascii);
// ASCII text of width bytes, cut or filled with EBCDIC blanks (0x40).
std::vector<uint8_t> toEbcdicFixed(std::string_view ascii, size_t width);
std::string fromEbcdic(const uint8_t* data, size_t n);

constexpr uint8_t kEbcdicBlank = 0x40;

}  // namespace hostsim

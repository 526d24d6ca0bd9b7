// Byte vectors written as hex in the simulator's codec tests.
#pragma once

#include <string>

#include "hostsim/hscodec.h"

namespace hostsim {

// "12 34 5F" -> {0x12, 0x34, 0x5F}; blanks are ignored.
inline Bytes hexBytes(const std::string& text) {
  Bytes out;
  std::string digits;
  for (char c : text)
    if (c != ' ') digits += c;
  for (size_t i = 0; i + 1 < digits.size(); i += 2)
    out.push_back(static_cast<uint8_t>(std::stoi(digits.substr(i, 2), nullptr, 16)));
  return out;
}

}  // namespace hostsim

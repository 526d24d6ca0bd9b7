// The connection string reader and the package value reader on arbitrary
// text: no crash, no overflow, bounded fields, and no password that the
// parser stored can be read back from the masked trace text.
#include <cstddef>
#include <cstdint>
#include <cstdlib>
#include <string>

#include "host/connoptions.h"
#include "host/odbcpkg.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  std::string text(reinterpret_cast<const char*>(data), size);

  CONNECT_OPTIONS options;
  uint32_t result = parseConnectString(options, text.data(), text.size());
  if (result != 0 && result != 30119 && result != 30137) std::abort();
  for (size_t row = 0; row < kConnectRowCount; ++row)
    if (optionTextUnits(options.field(row).text(), options.field(row).length()) > connectKeywordTable[row].capacity)
      std::abort();

  std::string masked;
  maskConnectString(text, masked);
  // Read back, the masked text never yields a password the original gave.
  CONNECT_OPTIONS reread;
  parseConnectString(reread, masked.data(), masked.size());
  for (size_t row : {size_t{kRowPwd}, size_t{kRowNewPwd}}) {
    std::string secret(options.field(row).view());
    if (!secret.empty() && secret.find('*') == std::string::npos && reread.field(row).view() == secret) std::abort();
  }

  char out[256];
  uint64_t full = buildOutConnectString(options, out, sizeof out, true, nullptr);
  if (full < sizeof out && std::string(out).size() != full) std::abort();
  buildBrowseResult(options, out, sizeof out);

  std::string value = text.substr(0, 100);
  PackageValueParts parts;
  int count = scanPackageValue(value.c_str(), 6, 4, parts);
  if (count < 0 || count > 8) std::abort();
  return 0;
}

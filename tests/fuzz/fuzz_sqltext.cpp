// Statement text of any length and content through the scanner, the escape
// translator and the classifier. The first byte is the host release level;
// the second chooses how the rest becomes UTF-16: as UTF-8 text (even) or
// as raw UTF-16 code units (odd), so both SQL-like text and arbitrary units
// (NULs, lone surrogates) are covered.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <memory>

#include "core/objects.h"
#include "host/connectinfo.h"
#include "platform/zelcore_text.h"
#include "statement/sqlclassify.h"
#include "statement/sqlescape.h"
#include "statement/sqlscan.h"

namespace {

CONNECT_INFO& connection() {
  static ENVIRONMENT_INFO* environment = new ENVIRONMENT_INFO;
  static CONNECT_INFO* conn = new CONNECT_INFO(environment);
  return *conn;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  CONNECT_INFO& conn = connection();
  conn.serverLevel = data[0];
  const bool rawUnits = data[1] & 1;
  data += 2;
  size -= 2;

  // The text sits in a buffer of exactly its size, so any read past its
  // length is caught.
  size_t units = rawUnits ? size / 2 : zelcore::ansiToWideLength(reinterpret_cast<const char*>(data), size);
  std::unique_ptr<char16_t[]> text(new char16_t[units ? units : 1]);
  if (rawUnits) std::memcpy(text.get(), data, units * 2);
  else units = zelcore::ansiToWide(reinterpret_cast<const char*>(data), size, text.get(), units);

  SQL_PARSER parser(text.get(), uint64_t{units} * 2, &conn);
  translateEscapes(parser);
  if (parser.failure() == 0) {
    // The output length is exactly what the join produces.
    const uint64_t length = parser.outputLength();
    std::unique_ptr<char16_t[]> out(new char16_t[length / 2 + 1]);
    if (copyTokensToText(parser.tokens, out.get(), length + 2) != length) std::abort();
    if (out[length / 2] != 0) std::abort();
    // A smaller buffer is never overrun and always terminated.
    const uint64_t small = (length / 2) / 2 + 1;
    std::unique_ptr<char16_t[]> cut(new char16_t[small]);
    uint64_t written = copyTokensToText(parser.tokens, cut.get(), small * 2);
    if (written > (small - 1) * 2 || cut[written / 2] != 0) std::abort();
  }
  classifyStatement(parser);
  return 0;
}

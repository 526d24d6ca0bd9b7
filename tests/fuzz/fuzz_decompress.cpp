// zelcore's decompressor on arbitrary bytes: the first two bytes give the
// room, the rest is the compressed data. Whatever expands must fit the room
// exactly as reported, and compressing it again must give it back.
#include <cstdint>
#include <cstdlib>
#include <vector>

#include "platform/zelcore_comm.h"

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  if (size < 2) return 0;
  uint32_t room = (uint32_t{data[0]} << 8 | data[1]) * 4;
  data += 2;
  size -= 2;
  std::vector<uint8_t> out(room);
  uint32_t n = room;
  uint32_t rc = zelcore::decompress(data, static_cast<uint32_t>(size), out.data(), &n, zelcore::kCompressEscape);
  if (rc != 0) return 0;
  if (n > room) std::abort();
  std::vector<uint8_t> packed(uint64_t{n} * 2 + 16);
  uint32_t p = static_cast<uint32_t>(packed.size());
  if (zelcore::compress(out.data(), n, packed.data(), &p, zelcore::kCompressEscape) != 0) std::abort();
  std::vector<uint8_t> again(n);
  uint32_t m = n;
  if (zelcore::decompress(packed.data(), p, again.data(), &m, zelcore::kCompressEscape) != 0 || m != n) std::abort();
  again.resize(m);
  out.resize(n);
  if (again != out) std::abort();
  return 0;
}

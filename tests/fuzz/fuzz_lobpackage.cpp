// Three kinds of host input of LOBs and SQL packages from arbitrary bytes:
// the package-information item read into a cache, an entry's format in
// the basic descriptor-area layout built into descriptors, and a
// retrieve-LOB reply parsed and read as a piece.
//
// Input: one selector byte (low two bits: 0 package information, 1 a
// basic data format, 2 a basic marker format, 3 a retrieve-LOB reply; bit
// 2 the doubled form allowed; bit 3 a double-byte LOB), then the bytes.
#include <cstdint>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "core/objects.h"
#include "host/connectinfo.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hostreply.h"
#include "host/wire/wire.h"
#include "statement/odbcdesc_package.h"
#include "statement/odbcfetch_lob.h"
#include "statement/odbcsql.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

struct Setup {
  ENVIRONMENT_INFO* env = new ENVIRONMENT_INFO;
  CONNECT_INFO* conn = new CONNECT_INFO(env);
  Setup() {
    setReplySizeLimit(1u << 22);
    conn->jobCcsid = 37;
    conn->jobCcsidWire = wire::swap16(37);
    conn->clientCodePage = 1208;
    conn->graphicCcsid = 13488;
    createConverters(*conn);
  }
};

// Each byte two UTF-16 units, so that texts grow.
bool doubling(void*, const uint8_t* text, uint64_t bytes, std::u16string* out) {
  out->clear();
  for (uint64_t i = 0; i < bytes; ++i) out->append(2, static_cast<char16_t>(text[i]));
  return true;
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  const uint8_t selector = data[0];
  std::vector<uint8_t> bytes(data + 1, data + size);
  switch (selector & 3) {
    case 0: {
      PACKAGE_CACHE cache;
      const char* why = "";
      readPackageInformation(bytes.data(), bytes.size(), doubling, nullptr, &cache, &why);
      return 0;
    }
    case 1:
    case 2: {
      uint32_t id = 0;
      auto s = std::make_unique<STATEMENT_INFO>(setup.conn, &id);
      s->modLevel = (selector & 4) ? 8 : 1;
      s->statementType = (selector & 3) == 1 ? kStmtTypeSelect : kStmtTypeCall;
      s->parserFlags = (selector & 8) ? kParseReturnValue : 0;
      if ((selector & 3) == 1) {
        odbcDescBldDescrFromDtaFmt(s.get(), bytes.data(), bytes.size());
      } else {
        s->markerCount = 2;
        descBldParamsFromCache(s.get(), bytes.data(), bytes.size(), *setup.conn);
      }
      return 0;
    }
    default: {
      // A reply: the header, then the items as given.
      uint32_t id = 0;
      auto s = std::make_unique<STATEMENT_INFO>(setup.conn, &id);
      std::vector<uint8_t> frame(40, 0);
      frame.insert(frame.end(), bytes.begin(), bytes.end());
      HOST_REPLY& r = s->replies[1];
      r.replyBuffer = new uint8_t[frame.size()];
      std::memcpy(r.replyBuffer, frame.data(), frame.size());
      r.size = frame.size();
      wire::putNative32(r.replyBuffer, static_cast<uint32_t>(frame.size()));
      const uint32_t width = (selector & 8) ? 2 : 1;
      s->doubleByteLob = width == 2 ? 1 : 0;
      if (parseReply(*s, &r) != 0) return 0;
      LOB_PIECE piece;
      if (!readLobPiece(r.resultData, r.item3810, width, uint64_t{selector} << 8, &piece)) return 0;
      // Every byte of the piece is read, as a conversion would.
      volatile uint8_t sum = 0;
      if (piece.field)
        for (uint64_t i = 0; i < piece.bytes + 4; ++i) sum = static_cast<uint8_t>(sum + piece.field[i]);
      return 0;
    }
  }
}

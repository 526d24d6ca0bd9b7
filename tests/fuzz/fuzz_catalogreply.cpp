// A catalog-server reply from arbitrary bytes, turned into its ODBC rows by
// one of the reply converters and fetched whole as text.
//
// Input: one byte choosing the converter (low 3 bits: schemas, tables,
// columns, statistics, foreign keys, primary keys, special columns) and
// the options (0x08 DelimitNames, 0x10 ODBC 2, 0x20 ODBCRemarks, 0x40 host
// level 43, 0x80 class 0 with return code 1), then the reply's items as
// they follow its header. With a first byte of 0x2A after the switches the
// items' length words and code points are made to tell the truth about a
// data format and a result data item split at the next u16.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "catalog/catreplies.h"
#include "core/objects.h"
#include "host/connectinfo.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hostreply.h"
#include "host/wire/wire.h"
#include "statement/odbcfetch.h"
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
    conn->databaseName.assign(u"ZELHOST");
    createConverters(*conn);
  }
};

uint32_t convert(STATEMENT_INFO& s, uint8_t which) {
  switch (which & 7) {
    case 0: return schemaDescFromReply(s);
    case 1: return tableDescFromReply(s, 1);
    case 2: return odbcColumnsExtended(s);
    case 3: return odbcStatsExt(s);
    case 4: return buildForeignKeys(s);
    case 5: return buildPrimaryKeys(s);
    default: return odbcSpecColumnsExt(s, false);
  }
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 2) return 0;
  const uint8_t switches = data[0];
  ++data;
  --size;
  std::vector<uint8_t> items(data, data + size);
  if (items.size() >= 3 && items[0] == 0x2A) {
    // Two items whose heads agree with the bytes there.
    size_t split = wire::get16(items.data() + 1);
    items.erase(items.begin(), items.begin() + 3);
    if (split > items.size()) split = items.size();
    if (split >= 6 && items.size() - split >= 6) {
      wire::put32(items.data(), static_cast<uint32_t>(split));
      wire::put16(items.data() + 4, 0x380C);
      wire::put32(items.data() + split, static_cast<uint32_t>(items.size() - split));
      wire::put16(items.data() + split + 4, 0x380E);
    }
  }
  CONNECT_INFO& c = *setup.conn;
  c.options.delimitNames = (switches & 0x08) ? 1 : 0;
  c.options.odbcRemarks = (switches & 0x20) ? 1 : 0;
  c.options.catalogOptions = 11;

  uint32_t id = 0;
  auto s = std::make_unique<STATEMENT_INFO>(&c, &id);
  s->diag.odbc3 = (switches & 0x10) ? 0 : 1;
  s->serverLevel = (switches & 0x40) ? 43 : 71;
  s->modLevel = 15;

  std::vector<uint8_t> frame(40, 0);
  wire::put16(frame.data() + 6, 0xE006);
  if (switches & 0x80) wire::put32(frame.data() + 36, 1);
  frame.insert(frame.end(), items.begin(), items.end());
  HOST_REPLY& r = s->replies[0];
  r.replyBuffer = new uint8_t[frame.size()];
  std::memcpy(r.replyBuffer, frame.data(), frame.size());
  r.size = frame.size();
  wire::putNative32(r.replyBuffer, static_cast<uint32_t>(frame.size()));
  if (parseReply(*s, &r) != 0) return 0;
  if (convert(*s, switches) != 0) return 0;

  const uint32_t columns = s->ird.columns.count;
  for (int fetches = 0; fetches < 64; ++fetches) {
    clearErrors(&s->diag);
    if (odbcFetch(*s) != 0 || s->diag.has(kDiagNoData)) break;
    for (uint32_t j = 1; j <= columns; ++j) {
      char16_t target[64];
      int64_t indicator = 0;
      clearErrors(&s->diag);
      odbcGetData(*s, static_cast<uint16_t>(j), SQL_C_WCHAR, target, sizeof target, &indicator);
    }
  }
  return 0;
}

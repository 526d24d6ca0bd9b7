// A data format and a block of rows from arbitrary bytes, walked as a
// result: the format builder makes the IRD, the block becomes the open's
// first block, and every row is fetched through bound columns (rowsets of
// one or several rows) and SQLGetData in small pieces.
//
// Input: one byte of switches, a u16 format length, the format item, then
// the result data item. Switch bits: 1 the items' length words tell the
// truth; 2 the format is an SX format; 4 variable-length rows; 8 rowsets
// of four rows; 0x30 the C type of the bound columns and of SQLGetData.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "core/objects.h"
#include "host/connectinfo.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hostreply.h"
#include "host/wire/wire.h"
#include "statement/fetchpos.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch.h"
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

constexpr int16_t kCTypes[] = {SQL_C_CHAR, SQL_C_WCHAR, SQL_C_SLONG, SQL_C_DEFAULT};

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 3) return 0;
  const uint8_t switches = data[0];
  size_t formatLength = wire::get16(data + 1);
  data += 3;
  size -= 3;
  if (formatLength > size) formatLength = size;
  std::vector<uint8_t> format(data, data + formatLength);
  std::vector<uint8_t> rows(data + formatLength, data + size);
  if (format.size() < 6 || rows.size() < 26) return 0;
  const bool truthful = switches & 1;
  if (truthful) {
    wire::put32(format.data(), static_cast<uint32_t>(format.size()));
    wire::put16(format.data() + 4, (switches & 2) ? 0x3812 : 0x380C);
    wire::put32(rows.data(), static_cast<uint32_t>(rows.size()));
    wire::put16(rows.data() + 4, 0x380E);
  }
  // The item's length word must not claim more than is there; the reply
  // parser holds every item to that before the builder sees it.
  if (wire::get32(format.data()) > format.size()) return 0;

  uint32_t id = 0;
  auto s = std::make_unique<STATEMENT_INFO>(setup.conn, &id);
  s->statementType = kStmtTypeSelect;
  s->resultKind = kResultQuery;
  s->state = kStmtCursorOpen;
  if (odbcDescBldDescrFromDtaFmtStrm(s.get(), &s->ird, format.data(), nullptr) != 0) return 0;

  // The reply: header (class 2, 700: the block ends the result) and the
  // result data item.
  std::vector<uint8_t> frame(40, 0);
  wire::put16(frame.data() + 34, 2);
  wire::put32(frame.data() + 36, 700);
  if (switches & 4) frame[21] |= 0x01;
  frame.insert(frame.end(), rows.begin(), rows.end());
  HOST_REPLY& r = s->replies[0];
  r.replyBuffer = new uint8_t[frame.size()];
  std::memcpy(r.replyBuffer, frame.data(), frame.size());
  r.size = frame.size();
  wire::putNative32(r.replyBuffer, static_cast<uint32_t>(frame.size()));
  if (parseReply(*s, &r) != 0 || startFirstBlock(*s) != 0) return 0;

  const uint32_t columns = s->ird.columns.count < 8 ? s->ird.columns.count : 8;
  const uint32_t rowset = (switches & 8) ? 4 : 1;
  const int16_t cType = kCTypes[(switches >> 4) & 3];
  s->activeArd->arraySize = rowset;
  std::vector<uint8_t> buffers(uint64_t{columns} * rowset * 24, 0);
  std::vector<int64_t> indicators(uint64_t{columns} * rowset, 0);
  for (uint32_t j = 1; j <= columns; ++j)
    bindCol(s->activeArd, j, cType, buffers.data() + (j - 1) * rowset * 24, 24,
            indicators.data() + (j - 1) * rowset, columns, &s->diag);
  for (int fetches = 0; fetches < 64; ++fetches) {
    clearErrors(&s->diag);
    uint32_t rc = odbcFetch(*s);
    if (rc || s->diag.has(kDiagNoData)) break;
    if (rowset != 1) continue;
    for (uint32_t j = 1; j <= columns; ++j) {
      for (int piece = 0; piece < 8; ++piece) {
        // Pieces of 7 bytes; a fixed-size C type takes its own size.
        uint8_t target[32];
        int64_t ind = 0;
        clearErrors(&s->diag);
        if (odbcGetData(*s, static_cast<uint16_t>(j), cType, target, 7, &ind) != 0 ||
            s->diag.has(kDiagNoData))
          break;
      }
    }
  }
  return 0;
}

// Catalog results (module odbccatres): reading catalog-server replies and
// laying out the catalog functions' own rows as a block of result data.
#include "catalog/catresult.h"

#include <sql.h>

#include <cstring>
#include <memory>
#include <new>

#include "core/descinfo.h"
#include "core/strings.h"
#include "core/trace.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hostreply.h"
#include "host/wire/wire.h"
#include "statement/odbcdesc.h"
#include "statement/odbcsql_catalog.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kNoMemory = 30027;
constexpr uint32_t kBrokenReply = 30187;

// read() and build() share these sizes, so a change to one alters both the replies accepted and
// the blocks laid out.
constexpr uint64_t kFormatHead = 22;
constexpr uint64_t kFieldDescBytes = 64;
constexpr uint64_t kResultHead = 26;

constexpr uint16_t kVargraphic = 464;
constexpr uint16_t kSmallint = 500;
constexpr uint16_t kInteger = 496;
constexpr uint16_t kUtf16Be = 1200;

// Compares even codes, so the nullable bit must already be cleared, as read() does.
bool isVarying(uint16_t hostType) {
  switch (hostType) {
    case 448:  // VARCHAR
    case 456:  // LONG VARCHAR
    case 908:  // VARBINARY
      return true;
    default:
      return false;
  }
}

enum class CellKind : uint8_t { Text, Small, Int };

// build() asks this for the lengths, the field descriptions and the cell writing; the three must
// agree or cells would overrun their fields.
CellKind kindOf(const RESULT_COLUMN_DEF& c) {
  if (c.sqlType == SQL_SMALLINT) return CellKind::Small;
  if (c.sqlType == SQL_INTEGER) return CellKind::Int;
  return CellKind::Text;
}

}  // namespace

// ---------------------------------------------------------------------------
// Replies
// ---------------------------------------------------------------------------

uint32_t CatalogReply::read(const HOST_REPLY& r, uint32_t minimumFields) {
  *this = CatalogReply{};
  const uint8_t* result = r.resultData;
  // The object was reset just above, so this answer leaves no fields and no rows.
  if ((r.errorClass == 0 && r.returnCode == 1) || !result) return 0;
  const uint8_t* format = r.dataFormat;
  if (!format) return kBrokenReply;
  const uint64_t formatLength = wire::get32(format);
  // The length is tested first, so the later head fields lie inside the item and the subtraction
  // of kFormatHead below cannot wrap.
  if (formatLength < kFormatHead || wire::get16(format + 4) != 0x380C) return kBrokenReply;
  const uint64_t count = wire::get32(format + 10);
  const uint64_t recordLength = wire::get32(format + 18);
  // Dividing the room avoids multiplying an unchecked count: a format of 150 bytes has room for
  // (150 - 22) / 64 = 2 fields.
  if (count < minimumFields || count > (formatLength - kFormatHead) / kFieldDescBytes) return kBrokenReply;
  uint64_t offset = 0;
  fields_.reserve(count);
  for (uint64_t i = 0; i < count; ++i) {
    const uint8_t* d = format + kFormatHead + i * kFieldDescBytes;
    CatalogField f;
    const uint16_t type = wire::get16(d + 2);
    // The low bit of the type code marks a nullable field: 449 is stored as 448 with nullable set.
    f.hostType = type & ~1;
    f.nullable = (type & 1) != 0;
    f.length = wire::get32(d + 4);
    f.scale = wire::get16(d + 8);
    f.precision = wire::get16(d + 10);
    f.ccsid = wire::get16(d + 12);
    f.offset = static_cast<uint32_t>(offset);
    // No field is empty: rows of no bytes would let a short reply claim
    // any number of them.
    if (f.length == 0) return kBrokenReply;
    offset += f.length;  // each term below 2^32, at most 2^26 of them
    if (offset > recordLength) return kBrokenReply;
    fields_.push_back(f);
  }
  const uint64_t resultLength = wire::get32(result);
  if (resultLength < kResultHead) return kBrokenReply;
  const uint64_t rows = wire::get32(result + 10);
  const uint64_t columns = wire::get16(result + 14);
  const uint64_t indicatorSize = wire::get16(result + 16);
  const uint64_t rowLength = wire::get32(result + 22);
  // The row length must equal the format's record length, because the field offsets were checked
  // against the latter.
  if (columns != count || (indicatorSize != 0 && indicatorSize != 2) || rowLength != recordLength)
    return kBrokenReply;
  const uint64_t room = resultLength - kResultHead;
  uint64_t rowBytes = 0;
  const uint64_t indicatorBytes = rows * columns * indicatorSize;  // below 2^50
  // The indicators are compared first so that room - indicatorBytes cannot wrap. For 3 rows of 2
  // columns with 2-byte indicators and 10-byte rows, 12 + 30 bytes must follow the 26-byte head.
  if (indicatorBytes > room || __builtin_mul_overflow(rows, rowLength, &rowBytes) ||
      rowBytes > room - indicatorBytes)
    return kBrokenReply;
  // Members are set after the last check, so a refused reply shows no rows. The data is not
  // copied: the reply's result item must outlive the use of this object.
  result_ = result;
  rows_ = static_cast<uint32_t>(rows);
  columns_ = static_cast<uint32_t>(columns);
  indicatorSize_ = static_cast<uint32_t>(indicatorSize);
  rowLength_ = static_cast<uint32_t>(rowLength);
  rowsAt_ = kResultHead + indicatorBytes;
  return 0;
}

// Indicators stand row by row ahead of the row data. With 2 columns, row 1 field 1 has its
// indicator at 26 + (1 * 2 + 1) * 2 = 32. A reply without indicators has no nulls.
bool CatalogReply::isNull(uint32_t row, size_t f) const {
  if (!indicatorSize_) return false;
  const uint8_t* indicator = result_ + kResultHead + (uint64_t{row} * columns_ + f) * indicatorSize_;
  return static_cast<int16_t>(wire::get16(indicator)) < 0;
}

// Neither index is checked: row must be below rows() and f below fieldCount(). Widening row to 64
// bits keeps the product from overflowing in a large reply.
const uint8_t* CatalogReply::at(uint32_t row, size_t f) const {
  return result_ + rowsAt_ + uint64_t{row} * rowLength_ + fields_[f].offset;
}

// The span points into the reply and is valid only as long as that is. A varying field of 12 bytes
// that states 50 yields at most 10, the room behind its prefix; trailing padding is then cut from
// either kind.
std::span<const uint8_t> CatalogReply::text(uint32_t row, size_t f) const {
  const CatalogField& d = fields_[f];
  const uint8_t* p = at(row, f);
  uint64_t n = d.length;
  if (isVarying(d.hostType)) {
    if (n < 2) return {};
    const uint64_t stated = wire::get16(p);
    p += 2;
    n = stated < n - 2 ? stated : n - 2;
  }
  while (n > 0 && (p[n - 1] == 0x40 || p[n - 1] == 0x20 || p[n - 1] == 0)) --n;
  return {p, static_cast<size_t>(n)};
}

// Both widths are sign-extended, so a 2-byte 0xFFFF reads as -1.
int32_t CatalogReply::integer(uint32_t row, size_t f) const {
  const uint8_t* p = at(row, f);
  switch (fields_[f].length) {
    case 2: return static_cast<int16_t>(wire::get16(p));
    case 4: return static_cast<int32_t>(wire::get32(p));
    default: return 0;
  }
}

uint8_t CatalogReply::firstByte(uint32_t row, size_t f) const { return fields_[f].length ? *at(row, f) : 0; }

std::u16string hostTextToWide(STATEMENT_INFO& s, std::span<const uint8_t> text) {
  if (text.empty()) return {};
  // Every host code page gives at most one UTF-16 unit per byte.
  std::u16string wide(text.size() + 1, u'\0');
  // Counted in bytes: the buffer size going in, the converted length coming out. Three host bytes
  // get 4 units, thus 8 bytes, the extra unit being for the terminator.
  uint64_t length = wide.size() * 2;
  const uint32_t rc = convertHostToWideNts(s, text.data(), wide.data(), text.size(), &length);
  // The failure is not passed on, so a caller cannot tell it from an empty text.
  if (rc != 0) return {};
  wide.resize(static_cast<size_t>(length / 2));
  while (!wide.empty() && wide.back() == u'\0') wide.pop_back();
  return wide;
}

std::u16string clientTextToWide(std::string_view text) {
  DUAL_STRING d = DUAL_STRING::fromNarrowBuffer(text.data(), text.size());
  const char16_t* w = d.wide();
  if (!w) throw std::bad_alloc();
  return std::u16string(w, static_cast<size_t>(d.wideLength()));
}

// ---------------------------------------------------------------------------
// Results
// ---------------------------------------------------------------------------

CatalogResult::CatalogResult(std::span<const RESULT_COLUMN_DEF> columns) : columns_(columns) {}

void CatalogResult::addRow() { cells_.resize(cells_.size() + columns_.size()); }

// Needs a row from addRow() and a column from 1 up to the column count. With 3 columns and 2 rows,
// column 2 is cell 6 - 3 + 2 - 1 = 4.
void CatalogResult::setText(uint32_t column, std::u16string text) {
  CatalogCell& c = cells_[cells_.size() - columns_.size() + column - 1];
  c.null = false;
  if (texts_.size() + text.size() > 0x7FFFFFFF) throw std::bad_alloc();
  // The cell keeps an offset and not a pointer, since the pool may move as it grows.
  c.textAt = static_cast<uint32_t>(texts_.size());
  c.textUnits = static_cast<uint32_t>(text.size());
  texts_.append(text);
}

// For a SMALLINT column build() writes just the low 16 bits, so the value must fit them.
void CatalogResult::setNumber(uint32_t column, int32_t value) {
  CatalogCell& c = cells_[cells_.size() - columns_.size() + column - 1];
  c.null = false;
  c.number = value;
}

// Resetting the whole cell also zeroes textUnits, so a text set earlier no longer widens the
// column.
void CatalogResult::setNull(uint32_t column) { cells_[cells_.size() - columns_.size() + column - 1] = CatalogCell{}; }

// Sizes are worked out first, then both items are allocated and filled. The block is assigned at
// the very end, so a failure leaves it as it was.
uint32_t CatalogResult::build(CatalogBlock* block) const {
  const size_t n = columns_.size();
  // Each field's length on the wire: text as wide as its longest value
  // (one unit at least, so that no field is empty) and a length prefix.
  std::vector<uint32_t> lengths(n), offsets(n);
  uint64_t rowLength = 0;
  for (size_t c = 0; c < n; ++c) {
    switch (kindOf(columns_[c])) {
      case CellKind::Small: lengths[c] = 2; break;
      case CellKind::Int: lengths[c] = 4; break;
      case CellKind::Text: {
        size_t widest = 1;
        for (size_t at = c; at < cells_.size(); at += n)
          if (cells_[at].textUnits > widest) widest = cells_[at].textUnits;
        // Keeps the field length at 32002 bytes or less, and the unit count within its 2-byte
        // prefix.
        if (widest > 16000) return kBrokenReply;
        lengths[c] = static_cast<uint32_t>(2 + 2 * widest);
        break;
      }
    }
    // A SMALLINT, a text of at most 5 units and an INTEGER get lengths 2, 12 and 4, thus offsets
    // 0, 2 and 14 and a row of 18 bytes.
    offsets[c] = static_cast<uint32_t>(rowLength);
    rowLength += lengths[c];
  }
  const uint64_t rows = this->rows();
  const uint64_t formatBytes = kFormatHead + n * kFieldDescBytes;
  const uint64_t resultBytes = kResultHead + rows * n * 2 + rows * rowLength;
  // Tested before the allocation, as the item's length must also fit its 32-bit field.
  if (resultBytes > 0x7FFFFFFF) return kNoMemory;
  // Both items start zeroed, and the code below relies on it: header bytes not written, indicators
  // of non-null cells and the tails of short texts stay 0.
  std::unique_ptr<uint8_t[]> format(new (std::nothrow) uint8_t[formatBytes]());
  std::unique_ptr<uint8_t[]> result(new (std::nothrow) uint8_t[resultBytes]());
  if (!format || !result) return kNoMemory;

  uint8_t* f = format.get();
  wire::put32(f, static_cast<uint32_t>(formatBytes));
  wire::put16(f + 4, 0x380C);
  wire::put32(f + 10, static_cast<uint32_t>(n));
  wire::put32(f + 18, static_cast<uint32_t>(rowLength));
  for (size_t c = 0; c < n; ++c) {
    uint8_t* d = f + kFormatHead + c * kFieldDescBytes;
    const CellKind k = kindOf(columns_[c]);
    wire::put16(d, kFieldDescBytes);
    // Each column is described as nullable by the low bit, since a cell of any kind can be null.
    wire::put16(d + 2, (k == CellKind::Small ? kSmallint : k == CellKind::Int ? kInteger : kVargraphic) | 1);
    wire::put32(d + 4, lengths[c]);
    wire::put16(d + 10, k == CellKind::Small ? 5 : k == CellKind::Int ? 10 : 0);
    wire::put16(d + 12, k == CellKind::Text ? kUtf16Be : 0);
  }

  uint8_t* r = result.get();
  wire::put32(r, static_cast<uint32_t>(resultBytes));
  wire::put16(r + 4, 0x380E);
  wire::put32(r + 10, static_cast<uint32_t>(rows));
  wire::put16(r + 14, static_cast<uint16_t>(n));
  wire::put16(r + 16, 2);
  wire::put32(r + 22, static_cast<uint32_t>(rowLength));
  uint8_t* indicator = r + kResultHead;
  uint8_t* data = r + kResultHead + rows * n * 2;
  for (uint64_t row = 0; row < rows; ++row) {
    for (size_t c = 0; c < n; ++c, indicator += 2) {
      const CatalogCell& cell = cells_[row * n + c];
      uint8_t* at = data + offsets[c];
      if (cell.null) {
        // The loop header advances the indicator, so skipping the cell here keeps it in step; the
        // cell's data bytes stay zero.
        wire::put16(indicator, 0xFFFF);
        continue;
      }
      switch (kindOf(columns_[c])) {
        case CellKind::Small: wire::put16(at, static_cast<uint16_t>(cell.number)); break;
        case CellKind::Int: wire::put32(at, static_cast<uint32_t>(cell.number)); break;
        case CellKind::Text:
          wire::put16(at, static_cast<uint16_t>(cell.textUnits));
          for (size_t i = 0; i < cell.textUnits; ++i) wire::put16(at + 2 + 2 * i, texts_[cell.textAt + i]);
          break;
      }
    }
    data += rowLength;
  }
  block->format = std::move(format);
  block->result = std::move(result);
  block->rows = static_cast<uint32_t>(rows);
  return 0;
}

// The block is built before the old reply is released, so a failed build leaves that reply in
// place. build() does not post its number, so it is posted here.
uint32_t CatalogResult::open(STATEMENT_INFO& s, uint16_t kind) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbccatres.open", &rc);
  CatalogBlock block;
  if ((rc = build(&block)) != 0) return rc = raiseError(&s.diag, rc);
  return rc = openCatalogBlock(s, kind, columns_, block, true);
}

uint32_t openCatalogBlock(STATEMENT_INFO& s, uint16_t kind, std::span<const RESULT_COLUMN_DEF> columns,
                          CatalogBlock& block, bool owned) {
  HOST_REPLY& reply = s.replies[0];
  releaseReply(&reply);
  // When owned, release() hands the buffers to the reply; otherwise the block keeps them and the
  // flags below record that the reply does not own them.
  if (owned) {
    reply.dataFormat = block.format.release();
    reply.resultData = block.result.release();
  } else {
    reply.dataFormat = block.format.get();
    reply.resultData = block.result.get();
  }
  reply.ownsDataFormat = owned ? 1 : 0;
  reply.ownsResultData = owned ? 1 : 0;
  // The descriptor is built from the format first, and the column names are applied to it
  // afterwards.
  if (uint32_t rc = odbcDescBldDescrFromDtaFmtStrm(&s, &s.ird, reply.dataFormat, reply.resultData)) return rc;
  odbcDescSetColumnNames(&s.ird, columns);
  // The row count is read back from the result item, at the offset where build() put it.
  return setResultFromReply(s, kind, wire::get32(reply.resultData + 10));
}

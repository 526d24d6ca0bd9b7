// Descriptors (module odbcdesc): the implementation records of results:
// their rows in a block of result data, the fixed result tables of the
// catalog, the catalog server's own formats, and the extended column
// information of a prepare.
//
// Everything read here comes from the host and is bounded by the item it
// lies in before it is used.
#include <cstring>
#include <memory>
#include <new>

#include "convert/convtypes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hostreply.h"
#include "host/wire/wire.h"
#include "platform/ccsid.h"
#include "statement/odbcdesc.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kNoMemory = 30027;
constexpr uint32_t kBrokenReply = 30187;

// DS_RESULT_DATA: a 26-byte head, the indicators of every row, the rows.
constexpr uint64_t kResultHead = 26;

// A DS_FIELD_DESC of a data format: 64 bytes each from byte 22.
constexpr uint64_t kFormatHead = 22;
constexpr uint64_t kFieldDescBytes = 64;

// The extended column information item: a 16-byte head, then one 16-byte
// entry per column.
constexpr uint64_t kEntryBytes = 16;

// The bytes a field of a variable-length row occupies, read from its
// length prefix at `at` of an item of `size` bytes; false when the prefix
// lies outside the item.
bool occupiedInVariableRow(const DESCRIPTOR_RECORD& r, const uint8_t* item, uint64_t at, uint64_t size,
                           uint64_t* occupied) {
  switch (r.hostType & ~1) {
    case kHostTypeVargraphic:
    case kHostTypeLongVargraphic:
      if (size - at < 2) return false;
      *occupied = 2 + 2 * uint64_t{wire::get16(item + at)};
      return true;
    case kHostTypeDatalink:
    case kHostTypeVarchar:
    case kHostTypeLongVarchar:
    case kHostTypeVarbinary:
      if (size - at < 2) return false;
      *occupied = 2 + uint64_t{wire::get16(item + at)};
      return true;
    // Fields that keep their whole width: their data and the length
    // prefix the conversion reads in front of it.
    case kHostTypeBlob:
    case kHostTypeClob:
    case kHostTypeDbclob:
    case kHostTypeXml:
      *occupied = 4 + uint64_t{r.hostLength};
      return true;
    case kHostTypeRowid:
    case kHostTypeUtf16Vargraphic:
      *occupied = 2 + uint64_t{r.hostLength};
      return true;
    default:
      *occupied = r.hostLength;
      return true;
  }
}

// A label in a CCSID of its own, converted to UTF-16 through a converter
// opened for it; left as it was when there is none for that CCSID.
void convertLabel(STATEMENT_INFO* s, uint16_t ccsid, const uint8_t* text, uint64_t bytes, LABEL_BLOCK* label) {
  if (ccsid == s->jobCcsid) return convertHostName(s, text, bytes, label);
  ConverterService& service = converterService();
  zelcore::Converter* converter = service.open(ccsid, kWideCcsid, 1, 5);
  if (!converter) return;
  zelcore::CONVERSION_STATUS status{};
  status.requestTotalLength = 1;
  uint32_t room = static_cast<uint32_t>(label->capacity());
  uint32_t rc = service.convert(converter, text, static_cast<uint32_t>(bytes), label->data(), room, &status);
  service.close(converter);
  if (rc != 0 && rc != zelcore::kConvTargetTooSmall) {
    label->clear();
    return;
  }
  uint64_t length = status.totalLength < room ? status.totalLength : room;
  label->setUnits(static_cast<size_t>(length / 2));
}

bool isOrdinaryIdentifierChar(char16_t c) {
  return (c >= u'A' && c <= u'Z') || (c >= u'0' && c <= u'9') || c == u'$' || c == u'#' || c == u'@' || c == u'_';
}

}  // namespace

void convertHostName(STATEMENT_INFO* s, const uint8_t* text, uint64_t bytes, BoundedWStr* block) {
  uint64_t length = block->capacity();
  uint32_t rc = convertHostToWideNts(*s, text, block->data(), bytes, &length);
  if (rc != 0 && rc != zelcore::kConvTargetTooSmall) {
    block->clear();
    return;
  }
  block->setUnits(static_cast<size_t>((length < block->capacity() ? length : block->capacity()) / 2));
}

// ---------------------------------------------------------------------------
// Rows of a block
// ---------------------------------------------------------------------------

uint32_t updateColumnInfoForFetch(DESCRIPTOR_INFO* ird, HOST_REPLY* reply) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.updateColumnInfoForFetch", &rc);
  const uint8_t* item = reply->resultData;
  if (!item || wire::get16(item + 4) != 0x380E) return rc;
  // The reply parser has checked that the rows (r x (row length + c x
  // indicator size) bytes) lie inside the item.
  const uint64_t itemLength = wire::get32(item);
  const uint64_t rows = wire::get32(item + 10);
  const uint64_t columns = wire::get16(item + 14);
  const uint64_t indicatorSize = wire::get16(item + 16);
  const uint64_t rowLength = wire::get32(item + 22);
  DESCRIPTOR_COLUMNS& c = ird->columns;
  if (columns == 0 && c.count == 0) return rc;
  const CONNECT_INFO& conn = *connectionOf(*ird);
  const bool variableRows = reply->size >= 40 && (reply->replyBuffer[21] & 0x01) != 0 && !conn.catalogMode;
  // The block must be the one its description promised: a column per
  // record, indicators of 2 bytes or none, rows of a fixed layout as long
  // as the format's.
  if (columns != c.count || columns >= c.slots() || (indicatorSize != 0 && indicatorSize != 2) ||
      (!variableRows && ird->hostRowLength != 0 && ird->hostRowLength != rowLength))
    return rc = kBrokenReply;
  const uint64_t rowsAt = kResultHead + rows * columns * indicatorSize;
  const uint32_t stride = static_cast<uint32_t>(columns * indicatorSize);
  for (uint64_t i = columns; i >= 1; --i) {
    DESCRIPTOR_RECORD* r = c.at(i);
    r->hostIndicatorPtr = indicatorSize ? item + kResultHead + 2 * (i - 1) : nullptr;
    r->indicatorStride = indicatorSize ? stride : 0;
  }
  uint8_t* data = reply->resultData;
  if (!variableRows) {
    for (uint64_t i = columns; i >= 1; --i) {
      DESCRIPTOR_RECORD* r = c.at(i);
      r->dataPtr = data + rowsAt + r->place;
      r->rowLength = static_cast<uint32_t>(rowLength);
    }
    return rc;
  }
  // Variable-length rows: each varying field takes only its prefix and its
  // value, so each field's place is found by walking the block, and kept
  // in a table of rows x columns offsets from record 1's data pointer.
  const uint64_t firstAt = rowsAt + 8;
  const uint64_t fields = rows * columns;
  if (firstAt > itemLength || fields > itemLength) return rc = kBrokenReply;
  std::unique_ptr<uint8_t[]> table(new (std::nothrow) uint8_t[fields ? fields * 4 : 1]);
  if (!table) return rc = kNoMemory;
  TRACE_DETAIL("Processing variable-length truncated data");
  uint64_t at = firstAt;
  for (uint64_t f = 0; f < fields; ++f) {
    const uint32_t entry = static_cast<uint32_t>(at - firstAt);
    std::memcpy(table.get() + f * 4, &entry, 4);
    uint64_t occupied = 0;
    if (!occupiedInVariableRow(*c.at(f % columns + 1), item, at, itemLength, &occupied) ||
        occupied > itemLength - at)
      return rc = kBrokenReply;
    at += occupied;
  }
  c.at(1)->dataPtr = data + firstAt;
  uint8_t*& slot = reply->ownedBuffers[kRowOffsetTableSlot];
  delete[] slot;
  slot = table.release();
  return rc;
}

// ---------------------------------------------------------------------------
// Fixed result tables and catalog-server formats
// ---------------------------------------------------------------------------

void odbcDescSetColumnNames(DESCRIPTOR_INFO* ird, std::span<const RESULT_COLUMN_DEF> table) {
  DESCRIPTOR_COLUMNS& c = ird->columns;
  for (uint64_t i = 1; i <= c.count && i < c.slots() && i <= table.size(); ++i) {
    const RESULT_COLUMN_DEF& row = table[i - 1];
    DESCRIPTOR_RECORD* r = c.at(i);
    r->name.assign(row.name, row.nameBytes / 2);
    r->type = row.sqlType;
    r->length = row.length;
    r->scale = row.scale;
    r->precision = row.precision;
    r->iOctetLength_ = row.octetLength;
    r->displaySize = row.displaySize;
    r->nullable = row.nullable;
  }
}

uint32_t odbcDescBldFromColumnTable(DESCRIPTOR_INFO* ird, uint64_t n, const uint8_t* format) {
  DESCRIPTOR_COLUMNS& c = ird->columns;
  if (n > c.count || n >= c.slots() || kFormatHead + n * kFieldDescBytes > wire::get32(format))
    return raiseError(ird->diag(), kBrokenReply);
  for (uint64_t i = 1; i <= n; ++i) {
    const uint8_t* d = format + kFormatHead + (i - 1) * kFieldDescBytes;
    DESCRIPTOR_RECORD* r = c.at(i);
    static_cast<DESCRIPTOR_RECORD_FIELDS&>(*r) = DESCRIPTOR_RECORD_FIELDS{};
    r->hostType = wire::get16(d + 2) & ~1;
    r->ccsid = wire::get16(d + 12);
    const uint32_t fieldLength = wire::get32(d + 4);
    // The catalog code lays out its rows by the field lengths on the wire.
    r->place = fieldLength;
    uint32_t prefix = 0;
    switch (r->hostType) {
      case kHostTypeVarchar:
      case kHostTypeLongVarchar:
      case kHostTypeVargraphic:
      case kHostTypeLongVargraphic:
      case kHostTypeUtf16Vargraphic:
      case kHostTypeRowid:
        prefix = 2;
        break;
      case kHostTypeBlob:
      case kHostTypeClob:
      case kHostTypeDbclob:
        prefix = 4;
        break;
      case kHostTypeXml:
        // An XML field states its own length, or none (0).
        if (fieldLength == 0) {
          r->hostLength = 0x7FFFFFFB;
          continue;
        }
        prefix = fieldLength <= 4 ? 0 : 4;
        break;
      default:
        break;
    }
    if (fieldLength < prefix) return raiseError(ird->diag(), kBrokenReply);
    r->hostLength = fieldLength - prefix;
  }
  return 0;
}

void odbcDescClearRowOffsets(DESCRIPTOR_INFO* ird) {
  DESCRIPTOR_COLUMNS& c = ird->columns;
  for (uint64_t i = 1; i <= c.count && i < c.slots(); ++i) {
    DESCRIPTOR_RECORD* r = c.at(i);
    r->place = 0;
    r->hostLength = 0;
    r->dataPtr = nullptr;
    r->hostIndicatorPtr = nullptr;
    r->rowLength = 0;
    r->indicatorStride = 0;
    r->hostType = 0;
    r->ccsid = 0;
  }
}

// ---------------------------------------------------------------------------
// Names
// ---------------------------------------------------------------------------

void checkOrdinaryIdentifier(const STATEMENT_INFO& s, BoundedWStr& name) {
  const size_t n = static_cast<size_t>(name.units());
  char16_t* t = name.data();
  if (n == 0) return;
  bool quote = s.serverLevel < 55 && t[0] == u'_';
  if (!quote) {
    if (n >= 2 && t[0] == u'"' && t[n - 1] == u'"') return;
    for (size_t i = 0; i < n && !quote; ++i) quote = !isOrdinaryIdentifierChar(t[i]);
  }
  // A name that fills its block cannot take the quotes: it stays as it is.
  if (!quote || (n + 2) * 2 > name.capacity()) return;
  std::memmove(t + 1, t, n * 2);
  t[0] = u'"';
  t[n + 1] = u'"';
  name.setUnits(n + 2);
}

uint32_t odbcDescBldExtColInfoDescr(STATEMENT_INFO* s, const uint8_t* item) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.odbcDescBldExtColInfoDescr", &rc);
  const uint64_t itemLength = wire::get32(item);
  if (itemLength < 10) {
    TRACE_DETAIL("Warning: Extended column information was received but contains no data");
    return rc;
  }
  const uint64_t n = wire::get32(item + 6);
  if (kEntryBytes * (n + 1) > itemLength) return rc = raiseError(&s->diag, kBrokenReply);
  const CONNECT_INFO& conn = *s->connection;
  DESCRIPTOR_COLUMNS& c = s->ird.columns;
  for (uint64_t i = 1; i <= n && i <= c.count && i < c.slots(); ++i) {
    const uint8_t* entry = item + kEntryBytes * i;
    DESCRIPTOR_RECORD* r = c.at(i);
    r->updatableCode = entry[0];
    r->searchableCode = entry[1];
    r->columnFlags[0] = entry[2];
    r->columnFlags[1] = entry[3];
    const uint64_t offset = wire::get32(entry + 4);
    const uint64_t total = wire::get32(entry + 8);
    if (total == 0) {
      // An expression: no base names, but a DATALINK column stays named.
      r->noBaseColumn = (r->hostType & ~1) != kHostTypeDatalink;
      BoundedWStr* blocks[] = {baseColumnNameBlock(r), tableNameBlock(r), labelBlock(r), schemaNameBlock(r)};
      for (BoundedWStr* b : blocks) {
        if (!b) return rc;
        b->clear();
      }
      continue;
    }
    if (offset > itemLength || total > itemLength - offset) return rc = raiseError(&s->diag, kBrokenReply);
    const uint8_t* sub = item + offset;
    uint64_t remaining = total;
    while (remaining >= 6) {
      const uint64_t ll = wire::get32(sub);
      if (ll < 6 || ll > remaining) break;
      const uint16_t codePoint = wire::get16(sub + 4);
      if (ll > 6) {
        BoundedWStr* block = nullptr;
        switch (codePoint) {
          case 0x3900: block = baseColumnNameBlock(r); break;
          case 0x3901: block = baseTableNameBlock(r); break;
          case 0x3904: block = schemaNameBlock(r); break;
          case 0x3905: block = tableNameBlock(r); break;
          case 0x3902: {
            // The label carries its CCSID before its text.
            if (ll < 8) return rc = raiseError(&s->diag, kBrokenReply);
            if (LABEL_BLOCK* label = labelBlock(r)) convertLabel(s, wire::get16(sub + 6), sub + 8, ll - 8, label);
            break;
          }
          default: break;
        }
        if (block) {
          convertHostName(s, sub + 6, ll - 6, block);
          if (conn.options.delimitNames == 1) checkOrdinaryIdentifier(*s, *block);
        }
      }
      sub += ll;
      remaining -= ll;
    }
  }
  return rc;
}

// Descriptors (module odbcdesc): descriptors from a package entry. The
// basic descriptor-area layout is turned into the field descriptions of a
// prepare-describe reply and built by the same code, so that a statement
// found in the package is described as the host's prepare describes it.
#include "statement/odbcdesc_package.h"

#include <algorithm>
#include <cstring>

#include "convert/convtypes.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/odbcdesc.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint64_t kHead = 16;
constexpr uint64_t kEntry = 80;
constexpr uint64_t kField = 64;
constexpr uint64_t kItemHead = 22;
// The name closes both layouts, 50 + 30 = 80 in an entry and 34 + 30 = 64 in a field description,
// so a copy of all 30 bytes stays inside each.
constexpr uint64_t kNameBytes = 30;
constexpr uint8_t kEbcdicBlank = 0x40;
constexpr uint32_t kBrokenFormat = 30187;

bool isLob(uint16_t type) { return type == kHostTypeBlob || type == kHostTypeClob || type == kHostTypeDbclob; }
bool isGraphicType(uint16_t type) {
  return type == kHostTypeGraphic || type == kHostTypeVargraphic || type == kHostTypeLongVargraphic ||
         type == kHostTypeDbclob;
}
bool hasShortPrefix(uint16_t type) {
  return type == kHostTypeVarchar || type == kHostTypeLongVarchar || type == kHostTypeVargraphic ||
         type == kHostTypeLongVargraphic || type == kHostTypeVarbinary;
}
// Call only for a type that passes isLob: whatever is neither BLOB nor CLOB comes out as the
// DBCLOB locator.
uint16_t locatorOf(uint16_t type) {
  return type == kHostTypeBlob ? kHostTypeBlobLocator : type == kHostTypeClob ? kHostTypeClobLocator
                                                                              : kHostTypeDbclobLocator;
}

uint32_t refused(STATEMENT_INFO* s, const char* why) {
  TRACE_DETAIL("package entry format refused: " << why);
  return raiseError(&s->diag, kBrokenFormat);
}

// The 0-based default names of this road.
void nameUnnamedColumns(STATEMENT_INFO* s, const uint8_t* format) {
  // Read without a length check: build calls this only after basicFormatToItem has proved that the
  // N entries fit.
  const uint32_t n = readBE16(format + 14);
  for (uint32_t i = 0; i < n && i < s->ird.columns.count; ++i) {
    const uint8_t* e = format + kHead + kEntry * i;
    // Trailing blanks don't count, so a name of blanks alone is unnamed as well. Records count
    // from 1 but the default name from 0: entry 0 names record 1 _COLUMN_0.
    uint64_t length = std::min<uint64_t>(readBE16(e + 48), kNameBytes);
    while (length && e[50 + length - 1] == kEbcdicBlank) --length;
    if (length == 0) s->ird.columns.at(i + 1)->name.format("_COLUMN_%u", i);
  }
}

uint32_t build(STATEMENT_INFO* s, DESCRIPTOR_INFO* descriptor, const uint8_t* format, uint64_t length, bool marker) {
  const CONNECT_INFO& c = *s->connection;
  std::vector<uint8_t> item;
  const char* why = "";
  if (!basicFormatToItem(format, length, marker, s->modLevelAtLeast(8), uint64_t{c.options.maxFieldLength} * 1024,
                         static_cast<uint16_t>(s->jobCcsid), &item, &why))
    return refused(s, why);
  uint32_t rc = odbcDescBldDescrFromDtaFmtStrm(s, descriptor, item.data(), nullptr);
  // Has to follow the build, which fills the records whose names are replaced here. Markers get no
  // default names.
  if (rc == 0 && !marker) nameUnnamedColumns(s, format);
  return rc;
}

}  // namespace

// Once the item has been sized, a refusal leaves it partly filled, so its content counts only when
// the result is true.
bool basicFormatToItem(const uint8_t* format, uint64_t length, bool marker, bool doubledAllowed,
                       uint64_t maxFieldBytes, uint16_t jobCcsid, std::vector<uint8_t>* item, const char** why) {
  if (length < kHead) {
    *why = "shorter than its head";
    return false;
  }
  const uint64_t n = readBE16(format + 14);
  const bool doubled = doubledAllowed && format[6] != kEbcdicBlank;
  // N has 16 bits, so the sum peaks at 16 + 80 * 65535 * 2 = 10485616 and cannot wrap.
  if (kHead + kEntry * n * (doubled ? 2 : 1) > length) {
    *why = "entries past the format";
    return false;
  }
  // Zero-filled, so bytes not written below read as 0. Two entries give 22 + 2 * 64 = 150 bytes.
  item->assign(kItemHead + kField * n, 0);
  uint8_t* out = item->data();
  writeBE16(out + 4, marker ? 0x380D : 0x380C);
  writeBE32(out + 10, static_cast<uint32_t>(n));
  uint64_t row = 0;
  for (uint64_t i = 0; i < n; ++i) {
    const uint8_t* e = format + kHead + kEntry * i;
    uint8_t* d = out + kItemHead + kField * i;
    const uint16_t typeWord = readBE16(e);
    // The low bit is dropped for comparing types only; typeWord carries it into the reply,
    // locators included.
    const uint16_t type = typeWord & ~1;
    uint16_t precision = 0, scale = 0;
    uint64_t dataLength = readBE16(e + 2);
    // Here the length word is two bytes, precision and scale. DECIMAL(7,2) holds 7 and 2 and takes
    // 7 / 2 + 1 = 4 bytes; NUMERIC(7,2) takes 7.
    if (type == kHostTypeDecimal || type == kHostTypeNumeric) {
      precision = e[2];
      scale = e[3];
      dataLength = type == kHostTypeDecimal ? precision / 2 + 1 : precision;
    } else if (type == kHostTypeTimestamp) {
      // The timestamp's length, in the slot a level-72 host gives it.
      scale = static_cast<uint16_t>(dataLength);
    }
    // The twin lies N entries further on, within the doubled size checked above.
    if (doubled && isLob(type)) dataLength = readBE32(e + kEntry * n);
    // Kept before the doubling: a DBCLOB of 1000000 characters is held against the limit as
    // 2000000 bytes, but as a locator reports a maximum of 1000000.
    const uint64_t lobCharacters = dataLength;
    if (isGraphicType(type)) dataLength *= 2;
    uint16_t fieldType = typeWord;
    uint64_t fieldLength = dataLength;
    uint32_t lobMaximum = 0;
    if (isLob(type)) {
      if (!marker && dataLength > maxFieldBytes) {
        fieldType = static_cast<uint16_t>(locatorOf(type) | (typeWord & 1));
        fieldLength = 4;
        lobMaximum = static_cast<uint32_t>(std::min<uint64_t>(lobCharacters, 0xFFFFFFFFu));
      } else {
        fieldLength = dataLength + 4;
      }
    } else if (hasShortPrefix(type)) {
      // The field length includes its prefix: VARGRAPHIC(10) gives 10 * 2 + 2 = 22.
      fieldLength = dataLength + 2;
    }
    // Checked in 64 bits, before the cast to 32 bits below could cut the length.
    if (fieldLength > 0x7FFFFFFF) {
      *why = "field too long";
      return false;
    }
    writeBE16(d, kField);
    writeBE16(d + 2, fieldType);
    writeBE32(d + 4, static_cast<uint32_t>(fieldLength));
    writeBE16(d + 8, scale);
    writeBE16(d + 10, precision);
    writeBE16(d + 12, readBE16(e + 18));
    d[14] = marker ? e[32] : 0;
    writeBE32(d + 26, lobMaximum);
    // Clamped because the copy below moves exactly 30 bytes, whatever length the entry states.
    const uint64_t nameLength = std::min<uint64_t>(readBE16(e + 48), kNameBytes);
    writeBE16(d + 30, static_cast<uint16_t>(nameLength));
    writeBE16(d + 32, jobCcsid);
    std::memcpy(d + 34, e + 50, kNameBytes);
    row += fieldLength;
  }
  if (row > 0xFFFFFFFFu) {
    *why = "row too long";
    return false;
  }
  writeBE32(out + 18, static_cast<uint32_t>(row));
  writeBE32(out, static_cast<uint32_t>(item->size()));
  return true;
}

uint32_t odbcDescBldDescrFromDtaFmt(STATEMENT_INFO* s, const uint8_t* format, uint64_t length) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.odbcDescBldDescrFromDtaFmt", &rc);
  // A format without columns succeeds and leaves the IRD untouched; one shorter than its head goes
  // on to build, which refuses it.
  if (length >= kHead && readBE16(format + 14) == 0) return rc;
  return rc = build(s, &s->ird, format, length, false);
}

uint32_t descBldParamsFromCache(STATEMENT_INFO* s, const uint8_t* format, uint64_t length, const CONNECT_INFO&) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcdesc.descBldParamsFromCache", &rc);
  // Cleared before the build, so it is 0 even when the format is refused. Unlike the IRD, a format
  // with no markers still goes through build.
  s->fetch.hasOutputParameters = 0;
  return rc = build(s, s->activeIpd, format, length, true);
}

// Result sets and fetch (module odbcfetch): rowset binding. The rows of
// the current block go column by column into the application's buffers
// bound through the ARD, each value converted straight from the block;
// a rowset that runs past its block is completed from further blocks.
//
// What a column's values share is worked out once per column and rowset
// (the C type, the element size and strides, the lengths handed to the
// conversion); the row loop only computes addresses and converts.
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <optional>

#include "convert/convdispatch.h"
#include "convert/convout.h"
#include "convert/convtypes.h"
#include "convert/fetchplan.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/fetchpos.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch.h"
#include "statement/odbcfetch_inner.h"
#include "statement/odbcfetch_lob.h"
#include "statement/sqlclassify.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kDebugNoSpanWithSingleRows = 0x1000;

// The length of the host data a conversion may read: the field's, cut to
// SQL_ATTR_MAX_LENGTH for character and binary columns (numbers, dates
// and times are never cut).
uint64_t sourceLengthOf(const STATEMENT_INFO& s, const DESCRIPTOR_RECORD& ird) {
  const uint64_t maxLength = s.attributes.maxLength;
  if (maxLength && maxLength < ird.hostLength && isCharacterOrBinarySqlType(ird.type)) return maxLength;
  return ird.hostLength;
}

// The CCSID a character C type receives: UTF-16 for SQL_C_WCHAR, the
// client's code page for SQL_C_CHAR (UTF-8 for an XML column).
uint16_t applicationCcsid(const STATEMENT_INFO& s, const DESCRIPTOR_RECORD& ird, int32_t cType) {
  if (cType == SQL_C_WCHAR) return 1202;
  if (cType == SQL_C_CHAR) return isXmlColumn(&ird) ? 1208 : static_cast<uint16_t>(s.clientCodePage);
  return 0;
}

}  // namespace

uint16_t fetchApplicationCcsid(const STATEMENT_INFO& s, const DESCRIPTOR_RECORD& ird, int32_t cType) {
  return applicationCcsid(s, ird, cType);
}

// ---------------------------------------------------------------------------
// One column of the rowset
// ---------------------------------------------------------------------------

namespace {

// Whether the field of a block row is NULL, by its indicator (as
// blockFieldIsNull answers), for the loops over a column's rows.
inline bool nullAt(const uint8_t* indicators, uint64_t stride, uint32_t row) {
  return indicators && static_cast<int16_t>(readBE16(indicators + uint64_t{row} * stride)) < 0;
}

// A column of big-endian integers bound at their own width, in one pass
// over the block's fixed rows: what the general loop below gives for it
// (no such value can fail or warn), without its steps per value.
template <typename T>
bool swapRows(STATEMENT_INFO& s, CONV_CONTEXT& context, uint32_t column, DESCRIPTOR_RECORD* ird, uint8_t* data,
              uint64_t dataStride, uint8_t* indicators, uint8_t* lengths, uint64_t lengthStride, uint32_t firstRow,
              uint32_t reachedEnd) {
  uint16_t* status = s.fetch.rowStatus.get();
  const uint8_t* field = static_cast<const uint8_t*>(ird->dataPtr);
  const uint64_t rowLength = ird->rowLength;
  const uint8_t* nulls = ird->hostIndicatorPtr;
  const uint64_t nullStride = ird->indicatorStride;
  const uint32_t position = s.fetch.position;
  bool converted = false;
  for (uint32_t k = firstRow; k < reachedEnd; ++k) {
    const uint32_t blockRow = position + (k - firstRow);
    auto* indicator = indicators ? reinterpret_cast<int64_t*>(indicators + lengthStride * k) : nullptr;
    if (nullAt(nulls, nullStride, blockRow)) {
      if (indicator) {
        *indicator = SQL_NULL_DATA;
      } else {
        context.position = DIAG_POSITION{.row = k, .column = static_cast<int32_t>(column)};
        postErrorAt(&s.diag, context.position, 30078);
        status[k] = SQL_ROW_ERROR;
      }
      continue;
    }
    if (indicator) *indicator = 0;
    const uint8_t* source = field + uint64_t{blockRow} * rowLength;
    if constexpr (sizeof(T) == 2) storeUnaligned<uint16_t>(data + dataStride * k, readBE16(source));
    else if constexpr (sizeof(T) == 4) storeUnaligned<uint32_t>(data + dataStride * k, readBE32(source));
    else storeUnaligned<uint64_t>(data + dataStride * k, readBE64(source));
    if (lengths) *reinterpret_cast<int64_t*>(lengths + lengthStride * k) = sizeof(T);
    converted = true;
  }
  return converted;
}

void bindSwappedColumn(STATEMENT_INFO& s, CONV_CONTEXT& context, uint32_t column, DESCRIPTOR_RECORD* ird,
                       uint8_t width, uint8_t* data, uint64_t dataStride, uint8_t* indicators, uint8_t* lengths,
                       uint64_t lengthStride, uint32_t endRow, uint32_t firstRow) {
  FETCH_POSITION& f = s.fetch;
  uint16_t* status = f.rowStatus.get();
  // The rows the block holds, then those it has not.
  const uint64_t held = f.rowsInBlock > f.position ? f.rowsInBlock - f.position : 0;
  const uint32_t span = endRow > firstRow ? endRow - firstRow : 0;
  const uint32_t reachedEnd = firstRow + static_cast<uint32_t>(span < held ? span : held);
  for (uint32_t k = reachedEnd; k < endRow; ++k) status[k] = SQL_ROW_NOROW;
  const bool reached = reachedEnd > firstRow;
  bool converted = false;
  if (width == 2)
    converted = swapRows<uint16_t>(s, context, column, ird, data, dataStride, indicators, lengths, lengthStride,
                                   firstRow, reachedEnd);
  else if (width == 4)
    converted = swapRows<uint32_t>(s, context, column, ird, data, dataStride, indicators, lengths, lengthStride,
                                   firstRow, reachedEnd);
  else
    converted = swapRows<uint64_t>(s, context, column, ird, data, dataStride, indicators, lengths, lengthStride,
                                   firstRow, reachedEnd);
  if (reached && ird->conversionStatus) ird->conversionStatus->shiftState = 0;
  if (converted) {
    markDeliveredWhole(ird);
    ird->bytesReturned = 0;
  }
}

}  // namespace

void getColData(STATEMENT_INFO& s, CONV_CONTEXT& context, uint32_t column, DESCRIPTOR_RECORD* ard,
                int64_t bindOffset, uint32_t endRow, uint32_t firstRow) {
  FETCH_POSITION& f = s.fetch;
  DESCRIPTOR_RECORD* ird = s.ird.columns.at(column);
  const DESCRIPTOR_INFO& ardHeader = *s.activeArd;
  const CONNECT_INFO& c = *s.connection;
  uint16_t* status = f.rowStatus.get();

  // The column's conversion, once: its C type (SQL_C_DEFAULT resolved from
  // the host description), the record it converts into, its sizes.
  const int32_t cType = defaultCTypeForColumn(ard->type, ird, s.diag.odbc3, c.options.convertDateTimeToChar);
  std::optional<DESCRIPTOR_RECORD> resolved;
  DESCRIPTOR_RECORD* app = ard;
  if (cType != ard->type) {
    resolved.emplace();
    static_cast<DESCRIPTOR_RECORD_FIELDS&>(*resolved) = *ard;
    resolved->type = static_cast<int16_t>(cType);
    setRecordTypeDefaults(&*resolved);
    app = &*resolved;
  }
  app->ccsid = applicationCcsid(s, *ird, cType);
  const bool fixed = isFixedSizeCType(cType);
  const uint64_t octetLength = ard->iOctetLength_ > 0 ? static_cast<uint64_t>(ard->iOctetLength_) : 0;
  // Fixed-size C types are as long as their type, whatever BufferLength
  // said.
  const uint64_t elementSize = fixed ? cTypeOctetSize(cType) : octetLength;
  const uint64_t bufferLength = elementSize;
  const uint64_t dataStride = ardHeader.bindType ? ardHeader.bindType : elementSize;
  const uint64_t lengthStride = ardHeader.bindType ? ardHeader.bindType : sizeof(int64_t);
  uint8_t* const data = static_cast<uint8_t*>(ard->dataPtr) + bindOffset;
  uint8_t* const indicators =
      ard->indicatorPtr ? reinterpret_cast<uint8_t*>(ard->indicatorPtr) + bindOffset : nullptr;
  uint8_t* const lengths =
      ard->piOctetLengthPtr_ ? reinterpret_cast<uint8_t*>(ard->piOctetLengthPtr_) + bindOffset : nullptr;
  // A NULL empties a character buffer that holds at least its terminator.
  const uint64_t charWidth = cTypeCharWidth(cType);
  const bool zeroOnNull = charWidth && elementSize >= charWidth;
  const uint64_t sourceLength = sourceLengthOf(s, *ird);
  const int32_t hostType = ird->hostType;
  const FETCH_CONVERSION conversion = chooseFetchConversion(&context, hostType, cType, ird, app);

  // LOB locator columns are read from the host through their locators;
  // a failed request ends the column for the rest of the rowset.
  const bool locator = isLocatorHostType(*ird);
  bool locatorFailed = false;

  if (conversion.road == FETCH_CONVERSION::Road::Swap && sourceLength >= conversion.width &&
      !s.replies[0].ownedBuffers[kRowOffsetTableSlot]) {
    bindSwappedColumn(s, context, column, ird, conversion.width, data, dataStride, indicators, lengths, lengthStride,
                      endRow, firstRow);
    return;
  }

  // Fixed rows: a field lies at its place in each row.
  const bool fixedRows = !s.replies[0].ownedBuffers[kRowOffsetTableSlot];
  const uint8_t* const fields = static_cast<const uint8_t*>(ird->dataPtr);
  const uint64_t rowLength = ird->rowLength;
  const uint8_t* const nulls = ird->hostIndicatorPtr;
  const uint64_t nullStride = ird->indicatorStride;
  const FETCH_WHOLE whole = locator ? nullptr : conversion.whole;
  // One reached row, every step of it: NULL, a locator, the conversion
  // with its messages and the row's status.
  auto bindRow = [&](uint32_t k, uint32_t blockRow, bool tryWhole) {
    uint8_t* target = data + dataStride * k;
    auto* indicator = indicators ? reinterpret_cast<int64_t*>(indicators + lengthStride * k) : nullptr;
    auto* length = lengths ? reinterpret_cast<int64_t*>(lengths + lengthStride * k) : nullptr;
    context.position = DIAG_POSITION{.row = k, .column = static_cast<int32_t>(column)};
    if (ird->conversionStatus) ird->conversionStatus->shiftState = 0;

    if (nullAt(nulls, nullStride, blockRow)) {
      if (zeroOnNull) {
        target[0] = 0;
        if (charWidth == 2) target[1] = 0;
      }
      if (indicator) {
        *indicator = SQL_NULL_DATA;
      } else {
        // Nowhere to say NULL: the row fails.
        postErrorAt(&s.diag, context.position, 30078);
        status[k] = SQL_ROW_ERROR;
      }
      return;
    }
    if (indicator) *indicator = 0;
    s.diag.flags &= static_cast<uint8_t>(~kDiagWithInfo);
    if (locator) {
      const uint32_t rc = locatorFailed ? 1
                                        : bindLocatorValue(s, context, ird, column, cType, app,
                                                           blockField(s, *ird, column, blockRow), target, elementSize,
                                                           length);
      if (rc) locatorFailed = true;
      if (status[k] != SQL_ROW_ERROR) {
        if (rc) status[k] = SQL_ROW_ERROR;
        else if (s.diag.has(kDiagWithInfo)) status[k] = SQL_ROW_SUCCESS_WITH_INFO;
      }
      ird->bytesReturned = 0;
      return;
    }
    uint64_t returned = 0;
    ird->bytesReturned = 0;
    const uint8_t* field = fixedRows ? fields + uint64_t{blockRow} * rowLength : blockField(s, *ird, column, blockRow);
    // The road's whole-value form leaves no message and the row as it is.
    if (tryWhole && whole(conversion, &context, field, sourceLength, target, bufferLength, ird, app, &returned)) {
      if (length) *length = static_cast<int64_t>(returned);
      ird->bytesReturned = 0;
      return;
    }
    const uint32_t rc = convertFetchedWith(conversion, &context, hostType, cType, field, target, sourceLength,
                                           bufferLength, ird, app, &returned);
    if (rc == 0 && length) *length = static_cast<int64_t>(returned);
    if (status[k] != SQL_ROW_ERROR) {
      if (rc) status[k] = SQL_ROW_ERROR;
      else if (s.diag.has(kDiagWithInfo)) status[k] = SQL_ROW_SUCCESS_WITH_INFO;
    }
    ird->bytesReturned = 0;
  };

  if (conversion.run && whole && fixedRows) {
    // Runs of values that the whole-value form takes need none of the
    // row's other steps; what those steps leave behind (no warning
    // pending, and after the last row its position and no shift state) is
    // set once, before the next row that takes them and at the end.
    const FETCH_RUN_COLUMN run{.fields = fields,
                               .rowLength = rowLength,
                               .nulls = nulls,
                               .nullStride = nullStride,
                               .data = data,
                               .dataStride = dataStride,
                               .indicators = indicators,
                               .lengths = lengths,
                               .lengthStride = lengthStride,
                               .sourceLength = sourceLength,
                               .targetLength = bufferLength,
                               .host = ird,
                               .app = app};
    bool lastWhole = false, withInfoCleared = false;
    uint32_t last = 0;
    // The rows the block holds, then those it has not.
    const uint64_t held = f.rowsInBlock > f.position ? f.rowsInBlock - f.position : 0;
    const uint32_t span = endRow > firstRow ? endRow - firstRow : 0;
    const uint32_t reachedEnd = firstRow + static_cast<uint32_t>(span < held ? span : held);
    for (uint32_t k = reachedEnd; k < endRow; ++k) status[k] = SQL_ROW_NOROW;
    const uint32_t position = f.position;
    uint32_t k = firstRow;
    while (k < reachedEnd) {
      const uint32_t stop = conversion.run(conversion, &context, run, k, reachedEnd, position + (k - firstRow));
      if (stop > k) {
        lastWhole = withInfoCleared = true;
        last = stop - 1;
      }
      if (stop == reachedEnd) break;
      if (withInfoCleared) s.diag.flags &= static_cast<uint8_t>(~kDiagWithInfo);
      bindRow(stop, position + (stop - firstRow), false);
      lastWhole = withInfoCleared = false;
      k = stop + 1;
    }
    if (withInfoCleared) s.diag.flags &= static_cast<uint8_t>(~kDiagWithInfo);
    if (lastWhole) {
      context.position = DIAG_POSITION{.row = last, .column = static_cast<int32_t>(column)};
      if (ird->conversionStatus) ird->conversionStatus->shiftState = 0;
    }
    return;
  }
  for (uint32_t k = firstRow; k < endRow; ++k) {
    const uint32_t blockRow = f.position + (k - firstRow);
    if (blockRow >= f.rowsInBlock) {
      status[k] = SQL_ROW_NOROW;
      continue;
    }
    bindRow(k, blockRow, whole != nullptr);
  }
}

// ---------------------------------------------------------------------------
// The rowset
// ---------------------------------------------------------------------------

namespace {

// Every bound column for the rowset rows firstRow..endRow-1.
void bindColumns(STATEMENT_INFO& s, uint32_t columns, int64_t bindOffset, uint32_t endRow, uint32_t firstRow,
                 bool* warned) {
  DESCRIPTOR_COLUMNS& ard = s.activeArd->columns;
  CONV_CONTEXT context = conversionContext(s);
  for (uint32_t j = 1; j <= columns; ++j) {
    DESCRIPTOR_RECORD* a = ard.at(j);
    DESCRIPTOR_RECORD* ird = s.ird.columns.at(j);
    ird->bytesReturned = 0;
    if (!a->dataPtr) continue;
    if (s.serverLevelAtLeast(53) && a->type == SQL_C_NUMERIC && ird->precision > 38) {
      postErrorAt(&s.diag, DIAG_POSITION{.row = DIAG_POSITION::kNoRow, .column = static_cast<int32_t>(j)},
                  30051 | kWarning, static_cast<int>(ird->precision));
      *warned = true;
    }
    getColData(s, context, j, a, bindOffset, endRow, firstRow);
  }
}

}  // namespace

void bindRowsFromNextBlock(STATEMENT_INFO& s, uint32_t columns, int64_t bindOffset) {
  FETCH_POSITION& f = s.fetch;
  const uint64_t end = uint64_t{f.rowsBoundAcross} + f.rowsInBlock;
  const uint32_t endRow = static_cast<uint32_t>(end < f.rowsetSize ? end : f.rowsetSize);
  bool warned = false;
  bindColumns(s, columns, bindOffset, endRow, f.rowsBoundAcross, &warned);
  if (warned) s.diag.flags |= kDiagWithInfo;
  const uint32_t missing = f.rowsetSize - f.rowsBoundAcross;
  const uint32_t taken = missing < f.rowsInBlock ? missing : f.rowsInBlock;
  f.rowsReturned += taken;
  f.rowsBoundAcross += taken;
  f.position = taken;
}

uint32_t multiFetch(STATEMENT_INFO& s, int64_t bindOffset) {
  FETCH_POSITION& f = s.fetch;
  const CONNECT_INFO& c = *s.connection;
  const uint32_t ardCount = s.activeArd->columns.count;
  const uint32_t columns = ardCount < s.ird.columns.count ? ardCount : s.ird.columns.count;
  f.rowsBoundAcross = 0;
  const bool withInfoBefore = s.diag.has(kDiagWithInfo);
  bool warned = false;

  // Whether the rowset runs past the block and is completed from further
  // blocks: a forward-only cursor (or a CALL's result set below host level
  // 53) whose rowset does not fit what is left of the block.
  bool forwardOnly = !isScrollable(s) || (s.statementType == kStmtTypeCall && !s.serverLevelAtLeast(53));
  if (s.multiBlockFetch) {
    f.rowsBoundAcross = f.rowsInBlock - f.position;
  } else if (forwardOnly && fetchesFurtherBlocks(s) &&
             !(s.fetch.oneRowPerBlock && f.rowsInBlock && !(c.options.debug & kDebugNoSpanWithSingleRows))) {
    if (f.rowsetSize >= 2 && uint64_t{f.position} + f.rowsetSize > f.rowsInBlock) {
      s.multiBlockFetch = 1;
      f.rowsBoundAcross = f.rowsInBlock - f.position;
    }
  }
  const uint32_t endRow = s.multiBlockFetch ? f.rowsBoundAcross : f.rowsetSize;
  bindColumns(s, columns, bindOffset, endRow, 0, &warned);

  bool failed = false;
  if (!s.multiBlockFetch) {
    if (!isScrollable(s)) {
      const uint32_t left = f.rowsInBlock > f.position ? f.rowsInBlock - f.position : 0;
      f.rowsReturned += f.rowsetSize < left ? f.rowsetSize : left;
    }
  } else {
    TRACE_DETAIL("multiFetch needed");
    f.rowsReturned += f.rowsBoundAcross;
    bool early = false;
    while (f.rowsBoundAcross < f.rowsetSize) {
      if (f.orientation == 0) f.orientation = SQL_FETCH_NEXT;
      f.position = f.rowsInBlock;
      bool noData = false;
      const uint32_t rc = fetchBlockIfNeeded(s, &noData);
      if (rc) failed = true;
      if (rc || noData || f.scrollPosition == kScrollAfter || isEndOfResult(s)) {
        if (noData) f.rowsInBlock = 0;
        early = true;
        break;
      }
      bindRowsFromNextBlock(s, columns, bindOffset);
    }
    if (early) {
      // The rows the last block cannot fill have no row; the first of them
      // failed when the block could not be fetched.
      uint32_t first = f.rowsBoundAcross;
      if (!failed) {
        const uint32_t missing = f.rowsetSize - f.rowsBoundAcross;
        first += missing < f.rowsInBlock ? missing : f.rowsInBlock;
      }
      for (uint32_t k = first; k < f.rowsetSize; ++k)
        f.rowStatus[k] = k == first && failed ? SQL_ROW_ERROR : SQL_ROW_NOROW;
      if (!failed) bindRowsFromNextBlock(s, columns, bindOffset);
    }
    s.multiBlockFetch = 0;
  }
  if (withInfoBefore || warned || failed) s.diag.flags |= kDiagWithInfo;
  else s.diag.flags &= static_cast<uint8_t>(~kDiagWithInfo);
  return 0;
}

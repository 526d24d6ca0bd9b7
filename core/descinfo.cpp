/*
 * Manages what descriptor records own: a cached character converter, name blocks allocated on
 * first use, and data buffers. Copying a record carries over its plain fields and name but drops
 * the target's owned resources, which are built again on demand.
 */
#include "core/descinfo.h"

#include <new>

#include "platform/ccsid.h"

zelcore::Converter* RECORD_CONVERTER::forSettings(uint16_t sourceCcsid, uint16_t targetCcsid, int32_t flag,
                                                   int32_t optionIndex) {
  // Reopens only when one of the four settings differs, so repeated values with the same CCSIDs
  // share one converter.
  if (converter_ && sourceCcsid == sourceCcsid_ && targetCcsid == targetCcsid_ && flag == flag_ &&
      optionIndex == optionIndex_)
    return converter_;
  close();
  converter_ = converterService().open(sourceCcsid, targetCcsid, flag, static_cast<uint32_t>(optionIndex));
  // After a failed open the converter stays null, so the next call tries again whatever settings
  // are stored.
  if (converter_) {
    sourceCcsid_ = sourceCcsid;
    targetCcsid_ = targetCcsid;
    flag_ = flag;
    optionIndex_ = optionIndex;
  }
  return converter_;
}

void RECORD_CONVERTER::close() {
  if (converter_) converterService().close(converter_);
  converter_ = nullptr;
  optionIndex_ = -1;
}

namespace {

template <typename Block>
Block* blockOf(std::unique_ptr<Block>& slot) {
  // A failed allocation leaves the slot empty and yields null, so callers must check the result.
  if (!slot) slot.reset(new (std::nothrow) Block);
  return slot.get();
}

}  // namespace

SECOND_NAME_BLOCK* secondNameBlock(DESCRIPTOR_RECORD* r) { return blockOf(r->secondName); }
BASE_COLUMN_NAME_BLOCK* baseColumnNameBlock(DESCRIPTOR_RECORD* r) { return blockOf(r->baseColumnName); }
BASE_TABLE_NAME_BLOCK* baseTableNameBlock(DESCRIPTOR_RECORD* r) { return blockOf(r->baseTableName); }
LABEL_BLOCK* labelBlock(DESCRIPTOR_RECORD* r) { return blockOf(r->label); }
SCHEMA_NAME_BLOCK* schemaNameBlock(DESCRIPTOR_RECORD* r) { return blockOf(r->schemaName); }
TABLE_NAME_BLOCK* tableNameBlock(DESCRIPTOR_RECORD* r) { return blockOf(r->tableName); }

void copyDescRecord(DESCRIPTOR_RECORD* target, const DESCRIPTOR_RECORD& source) {
  // A self-copy must stop here, or the release below would destroy the record's own blocks.
  if (target == &source) return;
  static_cast<DESCRIPTOR_RECORD_FIELDS&>(*target) = source;
  target->name = source.name;
  releaseRecordBuffers(target);
  // Without the source's buffer the copy holds no collected data.
  target->dataBuffer.reset();
  target->dataBufferSize = 0;
  target->ulDataLen_ = 0;
}

void releaseRecordBuffers(DESCRIPTOR_RECORD* record) {
  record->secondName.reset();
  record->baseColumnName.reset();
  record->baseTableName.reset();
  record->label.reset();
  record->schemaName.reset();
  record->tableName.reset();
  record->conversionStatus.reset();
  // The converter is closed, not destroyed; a later forSettings opens it again.
  record->converter.close();
}

void setRecordKindDefaults(DESCRIPTOR_RECORD* record, uint16_t kind) {
  switch (kind) {
    case kDescArd:
    case kDescApd:
      record->type = 99;  // SQL_C_DEFAULT
      break;
    case kDescIpd:
      record->parameterType = 1;  // SQL_PARAM_INPUT
      break;
    default:
      break;
  }
}

void releaseRecords(DESCRIPTOR_INFO* d) {
  d->columns.records.clear();
  d->columns.records.shrink_to_fit();
  d->columns.count = 0;
  d->columns.allocatedForBinding = 0;
}

void releaseBoundBuffers(DESCRIPTOR_INFO* d) {
  DESCRIPTOR_COLUMNS& c = d->columns;
  // Record 0 is left alone, and the start is capped by the slots present: count 5 with 4 slots
  // starts at 3. The unsigned index ends the loop at 0 without wrapping.
  uint64_t last = c.slots() ? c.slots() - 1 : 0;
  for (uint64_t i = c.count < last ? c.count : last; i >= 1; --i) {
    DESCRIPTOR_RECORD* r = c.at(i);
    r->flags = 0;
    r->dataBuffer.reset();
    r->dataBufferSize = 0;
    r->ulDataLen_ = 0;
  }
}

// The statement, when given, is the parent object; otherwise the connection is.
DESCRIPTOR_INFO::DESCRIPTOR_INFO(odbcObject* conn, odbcObject* stmt, CriticalSection* lock, ERROR_LIST* diag,
                                 uint16_t alloc, uint16_t kind, uint32_t bind)
    : odbcObject(stmt ? stmt : conn, lock, diag, HandleKind::Descriptor),
      statement(stmt),
      bindType(bind),
      allocType(alloc),
      connection(conn),
      kind_(kind) {}

DESCRIPTOR_INFO::~DESCRIPTOR_INFO() = default;

// The base receives the addresses of section and diag before these members are constructed, so
// base constructors may store them but not use them.
DESCRIPTOR_INFO_USER::DESCRIPTOR_INFO_USER(odbcObject* conn, uint32_t bind)
    : DESCRIPTOR_INFO(conn, nullptr, &section, &diag, 2, kDescArd, bind), diag(DiagOwner::Descriptor, this) {
  // Reads the connection's diagnostics, so conn must not be null.
  diag.odbc3 = conn->diag()->odbc3;
}

DESCRIPTOR_INFO_USER::~DESCRIPTOR_INFO_USER() = default;

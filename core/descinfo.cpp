#include "core/descinfo.h"

#include "platform/ccsid.h"

zelcore::Converter* RECORD_CONVERTER::forSettings(uint16_t sourceCcsid, uint16_t targetCcsid, int32_t flag,
                                                   int32_t optionIndex) {
  if (converter_ && sourceCcsid == sourceCcsid_ && targetCcsid == targetCcsid_ && flag == flag_ &&
      optionIndex == optionIndex_)
    return converter_;
  close();
  converter_ = converterService().open(sourceCcsid, targetCcsid, flag, static_cast<uint32_t>(optionIndex));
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

void releaseRecordBuffers(DESCRIPTOR_RECORD* record) {
  record->conversionStatus.reset();
  record->converter.close();
  record->dataBuffer.reset();
  record->dataBufferSize = 0;
  record->ulDataLen_ = 0;
}

DESCRIPTOR_INFO::DESCRIPTOR_INFO(odbcObject* conn, odbcObject* stmt, CriticalSection* lock, ERROR_LIST* diag,
                                 uint16_t alloc, uint16_t kind, uint32_t bind)
    : odbcObject(stmt ? stmt : conn, lock, diag, HandleKind::Descriptor),
      statement(stmt),
      bindType(bind),
      allocType(alloc),
      descKind(kind),
      connection(conn) {}

DESCRIPTOR_INFO::~DESCRIPTOR_INFO() = default;

DESCRIPTOR_INFO_USER::DESCRIPTOR_INFO_USER(odbcObject* conn, uint32_t bind)
    : DESCRIPTOR_INFO(conn, nullptr, &section, &diag, 2, kDescArd, bind), diag(DiagOwner::Descriptor, this) {
  diag.odbc3 = conn->diag()->odbc3;
}

DESCRIPTOR_INFO_USER::~DESCRIPTOR_INFO_USER() = default;

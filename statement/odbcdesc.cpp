#include "statement/odbcdesc.h"

#include "core/objects.h"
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

void releaseRecords(DESCRIPTOR_INFO* descriptor) {
  for (DESCRIPTOR_RECORD* r : descriptor->records) delete r;
  descriptor->records.clear();
  descriptor->allocatedRecords = 0;
}

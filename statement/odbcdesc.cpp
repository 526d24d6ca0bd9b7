#include "statement/odbcdesc.h"

#include "core/globals.h"
#include "core/handletable.h"
#include "core/objects.h"
#include "platform/ccsid.h"
#include "statement/odbcstmt.h"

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

uint32_t attachDescriptor(STATEMENT_INFO* statement, int32_t attribute, uint64_t descriptorHandle) {
  DESCRIPTOR_INFO* own = attribute == kDescArd ? &statement->ard
                         : attribute == kDescApd ? &statement->apd
                                                 : &statement->ipd;
  DESCRIPTOR_INFO** active = attribute == kDescArd ? &statement->activeArd
                             : attribute == kDescApd ? &statement->activeApd
                                                     : &statement->activeIpd;
  if (descriptorHandle == 0 || descriptorHandle == own->handle()) {
    *active = own;
    return 0;
  }
  int32_t found = 0;
  odbcObject* object = handleTable().lookupAndRef(descriptorHandle, HandleKind::Descriptor, &found);
  auto* descriptor = found == 0 ? static_cast<DESCRIPTOR_INFO*>(object) : nullptr;
  // Only a descriptor the application allocated on this connection; it
  // outlives the statement's use of it (freeing it resets the statements).
  bool usable = descriptor && descriptor->allocType == 2 && descriptor->connection == statement->connection;
  releaseRefChain(object);
  if (!usable) return raiseError(&statement->diag, 30070);
  *active = descriptor;
  return 0;
}

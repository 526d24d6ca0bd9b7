#include "statement/odbcdesc.h"

#include "core/globals.h"
#include "core/handletable.h"
#include "statement/stmtinfo.h"

void releaseRecords(DESCRIPTOR_INFO* descriptor) {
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
  bool usable = descriptor && descriptor->allocType == 2 && connectionOf(*descriptor) == statement->connection;
  releaseRefChain(object);
  if (!usable) return raiseError(&statement->diag, 30070);
  *active = descriptor;
  return 0;
}

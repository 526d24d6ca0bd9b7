#include "statement/odbcdesc.h"

#include "core/objects.h"

void releaseRecords(DESCRIPTOR_INFO* descriptor) {
  for (DESCRIPTOR_RECORD* r : descriptor->records) delete r;
  descriptor->records.clear();
  descriptor->allocatedRecords = 0;
}

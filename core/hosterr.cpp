#include "core/hosterr.h"

#include <cstring>

// Until the host message exchange exists, a host error is a general error
// carrying the host prefix and the last host error class and return code.
ERROR_INFO* storeHostError(ERROR_LIST* list, ERROR_INFO* record, uint32_t, MsgInserts, BoundedStr& text) {
  text.append(hostMessagePrefix().view());
  text.appendFormat("class %u rc %d", list->lastHostErrorClass, list->lastHostReturnCode);
  record->rank = list->returnCode == 1 ? 16 : 6;
  std::memcpy(record->sqlstate, list->odbc3 ? "HY000" : "S1000", 6);
  return finishAndInsertErr(list, record, text);
}

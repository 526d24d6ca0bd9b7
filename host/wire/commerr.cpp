// Communication errors (module odbcerr).
#include "host/wire/commerr.h"

#include <cstring>
#include <memory>

#include "host/wire/odbccomm.h"

namespace {

ERROR_INFO* storeCommReturnCode(ERROR_LIST* list, std::unique_ptr<ERROR_INFO> record, uint32_t rc, BoundedStr& text) {
  // Without a conversation the record is still posted, with the general text and the SQLSTATE but
  // no return-code or sign-on details.
  odbcComm* owner = list->conversionOwner ? asConversation(list->conversionOwner) : nullptr;
  BoundedString<511> part;
  loadMessageText(30135, part);
  text.append(part.view());
  if (owner && commHasSystemObject(*owner)) {
    text.appendFormat(" comm rc=%u - ", rc);
    if (rc == 8500) {
      loadMessageText(30098, part);
      text.append(part.view());
    } else {
      commReturnCodeText(*owner, rc, part);
      text.append(part.view());
    }
  }
  record->rank = 2;
  // Six bytes are the five characters of the state and its terminator.
  std::memcpy(record->sqlstate, commReturnCodeState(rc), 6);
  if (rc >= 8000 && rc <= 8299 && owner) {
    // Sign-on refusals tell whether a password was given and where it came
    // from; never anything of the password itself, not even its length.
    text.append(", Password ");
    text.append(commPasswordSource(*owner));
    // A negative mode leaves the prompt part out of the text.
    int mode = commPromptMode(*owner);
    if (mode >= 0) {
      text.append(", Prompt Mode = ");
      text.append(mode == 1 ? "Always" : mode == 2 ? "Never" : "If Necessary");
    }
    BoundedString<46> ip;
    if (commIpAddress(*owner, ip)) {
      text.append(", System IP Address = ");
      text.append(ip.view());
    }
  }
  return finishAndInsertErr(list, std::move(record), text);
}

}  // namespace

const char* commReturnCodeState(uint32_t rc) {
  // 10061 is the Windows sockets code for a refused connection. By the ranges here 8299 gives
  // 28000 and 8300 gives 08S01.
  if (rc == 8500 || rc == 10061) return "08004";
  if (rc >= 8000 && rc <= 8299) return "28000";
  return "08S01";
}

ERROR_INFO* postCommResult(ERROR_LIST* list, uint32_t number) {
  // The warning bit is masked off before the range test, since it would distort the comparison
  // with 30000. The unmasked number is what goes on to the posting functions, so they still see
  // the bit.
  const uint32_t rc = number & ~kWarning;
  if (rc >= 30000) return postError(list, number);
  return postBuiltRecord(list, number, [&](std::unique_ptr<ERROR_INFO> record, BoundedStr& text) {
    return storeCommReturnCode(list, std::move(record), rc, text);
  });
}

uint32_t raiseCommResult(ERROR_LIST* list, uint32_t number) {
  postCommResult(list, number);
  return number & ~kWarning;
}

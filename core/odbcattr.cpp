/*
 * Applies environment, statement and cursor attributes, swaps the translation library, and copies
 * text out to application buffers. The setters change the fields of the object they are given; a
 * value out of range is mostly replaced by a supported one with warning 30005, while refusals
 * return what raiseError gives. Cursor type, concurrency, sensitivity and scrollability depend on
 * each other, so setting one may rewrite the others and the order of calls matters. The copy
 * functions report the full length and post 30002 when the text was cut.
 */
#include "core/odbcattr.h"

#include <cstring>
#include <string>

#include "core/objects.h"
#include "core/trace.h"
#include "platform/zelcore_text.h"

// An unsupported version is refused and leaves the flag as it was.
uint32_t attrSetEnvAttr(ENVIRONMENT_INFO* env, int32_t attribute, uint32_t value) {
  if (attribute != 200) return 0;  // SQL_ATTR_ODBC_VERSION; every other attribute is accepted
  switch (value) {
    case 3:
      env->diag.odbc3 = 1;
      return 0;
    case 2:
      env->diag.odbc3 = 0;
      return 0;
    default:
      return raiseError(&env->diag, 30041);
  }
}

// Stricter than the setter: an attribute that was accepted and ignored there is an error here.
uint32_t getEnvAttr(ENVIRONMENT_INFO* env, int32_t attribute, OutputSlot& out) {
  if (attribute != 200) return raiseError(&env->diag, 30033);
  out.write<uint32_t>(env->diag.odbc3 ? 3 : 2);
  return 0;
}

// The caller gets its own share of the library, so it stays usable when setTranslateLib empties
// the slot meanwhile.
std::shared_ptr<TranslationLibrary> TRANSLATION_SLOT::get() {
  if (!library.present()) return nullptr;
  std::lock_guard<std::mutex> guard(lock);
  return library.library();
}

// The old library and name go first, so an empty name or a failed load leaves the slot empty.
uint32_t setTranslateLib(TRANSLATION_SLOT& slot, const BoundedStr& name, ERROR_LIST* list) {
  uint32_t result = 0;
  odbcTraceScope scope("odbcattr.setTranslateLib", &result);
  {
    std::lock_guard<std::mutex> guard(slot.lock);
    slot.library.reset();
    slot.name.clear();
  }
  if (name.empty()) return result;
  // Loaded with the slot's lock released, so that get does not wait for the load.
  std::shared_ptr<TranslationLibrary> lib = TranslationLibrary::load(std::string(name.view()));
  // The trace scope holds the address of result, so the error is stored there as well as returned.
  if (!lib) return result = raiseError(list, 30123);
  std::lock_guard<std::mutex> guard(slot.lock);
  slot.library = std::move(lib);
  slot.name.assign(name.view());
  return result;
}

// Limits are reported only as warnings in the list: the result is 0 even for an unknown attribute,
// which changes nothing.
uint32_t STATEMENT_ATTRIBUTES::setAttr(int32_t attribute, uint64_t value, ERROR_LIST* list) {
  odbcTraceScope scope("odbcattr.STATEMENT_ATTRIBUTES::setAttr");
  TRACE_DETAIL("Attribute requested: " << attribute);
  switch (attribute) {
    case 0:  // SQL_ATTR_QUERY_TIMEOUT
      queryTimeout = static_cast<uint32_t>(value);
      break;
    case 1:  // SQL_ATTR_MAX_ROWS
      if (value > 0xFFFFFFFFull) {
        maxRows = 0xFFFFFFFFull;
        postWarning(list, 30005);
      } else {
        maxRows = value;
      }
      break;
    case 2:  // SQL_ATTR_NOSCAN
      noscan = static_cast<uint32_t>(value);
      break;
    case 3:  // SQL_ATTR_MAX_LENGTH
      // 2147483647 is kept silently; 2147483648 becomes 2147483647 with a warning.
      if (value >= 2147483648ull) {
        maxLength = 2147483647ull;
        postWarning(list, 30005);
      } else {
        maxLength = value;
      }
      break;
    case 8:  // SQL_ATTR_KEYSET_SIZE: keysets are not kept; the rowset stands in
      postWarning(list, 30005);
      keysetSize = rowsetSize;
      break;
    case 9:  // SQL_ROWSET_SIZE
      // Saved before the new size overwrites it.
      previousRowsetSize = rowsetSize;
      if (value >= 32768) {
        rowsetSize = 32767;
        postWarning(list, 30005);
      } else {
        rowsetSize = static_cast<uint32_t>(value);
      }
      break;
    default:
      break;
  }
  return 0;
}

uint32_t STATEMENT_ATTRIBUTES::setCursorAttr(bool scrolling, uint16_t state, int32_t attribute, uint32_t value,
                                             ERROR_LIST* list) {
  // Taken before the switch, so a derived sensitivity follows the concurrency in force when the
  // call began.
  bool readOnly = concurrency == 1;
  uint32_t derived = readOnly ? 1 : 2;
  // Type and concurrency can change only in states 1 and 2: states 3 and 4 give 30033, 5 and above
  // 30022. Sensitivity and scrollability are not held to this.
  if (attribute == 6 || attribute == 7) {
    if (state >= kStmtCursorOpen) return raiseError(list, 30022);
    if (state == kStmtPrepared || state == kStmtExecuted) return raiseError(list, 30033);
  }
  switch (attribute) {
    case 6:  // SQL_ATTR_CURSOR_TYPE
      switch (value) {
        case 0:
          cursorType = 0;
          scrollable = 0;
          break;
        case 1:  // keyset driven is served by a static or dynamic cursor
          scrollable = 1;
          cursorType = scrolling ? 3 : 2;
          sensitivity = derived;
          postWarning(list, 30005);
          break;
        case 2:
          scrollable = 1;
          cursorType = 2;
          sensitivity = derived;
          break;
        case 3:
          // Without scrolling the static request becomes a dynamic cursor, type 2, and no warning
          // tells of it.
          if (scrolling) {
            scrollable = 1;
            concurrency = 1;
            sensitivity = 1;
            cursorType = 3;
          } else {
            cursorType = 2;
            scrollable = 1;
            sensitivity = derived;
          }
          break;
        default:
          break;
      }
      break;
    case 7:  // SQL_ATTR_CONCURRENCY
      switch (value) {
        case 1:
          concurrency = 1;
          sensitivity = 2;
          break;
        case 2:
          concurrency = 2;
          sensitivity = 0;
          // A static cursor cannot stay with this concurrency, so type 3 turns into 2.
          if (cursorType == 3) cursorType = 2;
          break;
        case 3:
        case 4:
          concurrency = 2;
          postWarning(list, 30005);
          sensitivity = 0;
          break;
        default:
          break;
      }
      break;
    case -2:  // SQL_ATTR_CURSOR_SENSITIVITY
      switch (value) {
        case 0:
          sensitivity = 0;
          break;
        case 1:
          sensitivity = 1;
          concurrency = 1;
          // With scrolling off, a scrollable cursor becomes type 2 and any other type 0.
          cursorType = scrolling ? 3 : (scrollable == 1 ? 2 : 0);
          break;
        case 2:
          sensitivity = 2;
          concurrency = 2;
          cursorType = 2;
          break;
        default:
          break;
      }
      break;
    case -1:  // SQL_ATTR_CURSOR_SCROLLABLE
      if (value == 0) {
        cursorType = 0;
        scrollable = 0;
      } else if (value == 1) {
        scrollable = 1;
        cursorType = 2;
      }
      break;
    default:
      break;
  }
  return 0;
}

// Returns the bytes copied without the terminator. With 8 bytes of capacity and 10 of text, room
// is 6; if the third unit is a high surrogate, 4 bytes are copied and the terminator becomes the
// third unit.
uint64_t copyWideText(char16_t* out, uint64_t capacityBytes, const char16_t* text, uint64_t textBytes) {
  textBytes &= ~uint64_t{1};
  if (capacityBytes < 2) return 0;
  uint64_t room = (capacityBytes - 2) & ~uint64_t{1};
  uint64_t copied = textBytes < room ? textBytes : room;
  // Never end inside a surrogate pair.
  if (copied < textBytes && copied >= 2 && text[copied / 2 - 1] >= 0xD800 && text[copied / 2 - 1] <= 0xDBFF)
    copied -= 2;
  std::memcpy(out, text, copied);
  out[copied / 2] = 0;
  return copied;
}

// The length is set even without a buffer, so a caller can ask for the size alone; that case posts
// no warning.
void copyWideOut(OutputSlot& slot, const char16_t* text, uint64_t textBytes, uint64_t capacityBytes,
                 uint64_t* lengthOut, ERROR_LIST* list) {
  textBytes &= ~uint64_t{1};
  *lengthOut = textBytes;
  if (!slot.hasBuffer()) return;
  uint64_t copied = copyWideText(static_cast<char16_t*>(slot.target()), capacityBytes, text, textBytes);
  if (copied < textBytes) postWarning(list, 30002);
}

void copyOutWide(OutputSlot& out, const char16_t* source, uint64_t* length, uint64_t sourceBytes, ERROR_LIST* list) {
  // The length comes in as the capacity and goes out as the text's size, so it is read before it
  // is overwritten.
  uint64_t capacity = *length;
  copyWideOut(out, source, sourceBytes, capacity, length, list);
}

void copyOutNarrow(void* buffer, const char* source, uint64_t* length, uint64_t sourceBytes, ERROR_LIST* list) {
  uint64_t capacity = *length;
  *length = sourceBytes;
  // No room even for a terminator: the buffer is left untouched.
  if (capacity == 0) {
    if (sourceBytes) postWarning(list, 30002);
    return;
  }
  // One byte is kept for the terminator: capacity 5 holds 4 bytes of text whole, while 5 bytes are
  // cut to at most 4.
  size_t room = static_cast<size_t>(capacity - 1 < sourceBytes ? capacity - 1 : sourceBytes);
  size_t n = room < sourceBytes ? zelcore::utf8Cut(source, room) : room;
  auto* target = static_cast<char*>(buffer);
  std::memcpy(target, source, n);
  target[n] = 0;
  if (n < sourceBytes) postWarning(list, 30002);
}

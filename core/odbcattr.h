// Attributes (module odbcattr), the part below the connection: the workers
// behind SQLSetEnvAttr and SQLGetEnvAttr, the statement attribute record
// that every statement carries and every connection keeps as the defaults
// of its new statements, a connection's translation library, and answering
// attribute texts. The connection attributes are host/connattr.h's, the
// statement attributes statement/stmtattr.h's.
#pragma once

#include <atomic>
#include <cstdint>
#include <memory>
#include <mutex>

#include "core/outputs.h"
#include "core/strings.h"
#include "platform/xlate.h"

struct ENVIRONMENT_INFO;
struct ERROR_LIST;

struct STATEMENT_ATTRIBUTES {
  uint32_t concurrency = 1;  // SQL_ATTR_CONCURRENCY: 1 read only, 2 lock
  uint32_t scrollable = 0;   // SQL_ATTR_CURSOR_SCROLLABLE
  uint32_t sensitivity = 0;  // SQL_ATTR_CURSOR_SENSITIVITY
  uint32_t cursorType = 0;   // SQL_ATTR_CURSOR_TYPE: 0 forward only, 2 dynamic, 3 static
  uint64_t keysetSize = 0;
  uint64_t maxLength = 0;
  uint64_t maxRows = 0;
  uint32_t queryTimeout = 0;
  uint8_t metadataId = 0;
  uint32_t noscan = 0;
  uint32_t rowsetSize = 1;
  uint32_t previousRowsetSize = 0;
  uint32_t rowsPerBlock = 0;  // driver attribute 2459; 0 lets block fetch choose

  // Stores a numeric attribute, clamping where needed (warnings on list).
  uint32_t setAttr(int32_t attribute, uint64_t value, ERROR_LIST* list);
  // Keeps cursor type, concurrency, sensitivity and scrollable consistent
  // with each other. `state` is the statement's state (0 for a
  // connection's defaults). Answers 0, 30022 or 30033 (posted).
  uint32_t setCursorAttr(bool scrollingAllowed, uint16_t state, int32_t attribute, uint32_t value,
                         ERROR_LIST* list);
};

// SQL_ATTR_ODBC_VERSION (200) chooses ODBC 3 or ODBC 2 SQLSTATEs; every
// other environment attribute is accepted and has no effect.
uint32_t attrSetEnvAttr(ENVIRONMENT_INFO* env, int32_t attribute, uint32_t value);
uint32_t getEnvAttr(ENVIRONMENT_INFO* env, int32_t attribute, OutputSlot& out);


// A text result into an application buffer of *length bytes (in: the
// buffer's size; out: the source's full length in bytes): what fits with
// its terminator, cut on a whole character; 30002 as a warning on `list`
// when it was cut. copyOutWide only reports the length when the slot holds
// no application buffer.
void copyOutWide(OutputSlot& out, const char16_t* source, uint64_t* length, uint64_t sourceBytes, ERROR_LIST* list);
void copyOutNarrow(void* buffer, const char* source, uint64_t* length, uint64_t sourceBytes, ERROR_LIST* list);

// The loaded translation library, and beside it whether there is one,
// readable without the slot's lock: nearly every conversion finds none, and
// learns it from that flag alone. Changed only under the slot's lock.
class LoadedTranslation {
 public:
  LoadedTranslation& operator=(std::shared_ptr<TranslationLibrary> library) {
    library_ = std::move(library);
    present_.store(library_ != nullptr, std::memory_order_release);
    return *this;
  }
  void reset() { *this = nullptr; }
  explicit operator bool() const { return library_ != nullptr; }
  bool present() const { return present_.load(std::memory_order_acquire); }
  const std::shared_ptr<TranslationLibrary>& library() const { return library_; }
  friend bool operator==(const std::shared_ptr<TranslationLibrary>& a, const LoadedTranslation& b) {
    return a == b.library_;
  }

 private:
  std::shared_ptr<TranslationLibrary> library_;
  std::atomic<bool> present_{false};
};

// A connection's translation library: the library and the file name it
// was loaded from, under a short lock of their own. A conversion takes a
// reference of its own (get), so that an unload on another thread cannot
// pull the library away meanwhile.
struct TRANSLATION_SLOT {
  std::mutex lock;
  LoadedTranslation library;
  BoundedString<260> name;
  std::shared_ptr<TranslationLibrary> get();
};

// Loads a connection's translation library (an empty name only unloads
// the current one). 30123 (IM009), posted on `list`, when it cannot be
// loaded or lacks an entry point; the slot is then left empty.
uint32_t setTranslateLib(TRANSLATION_SLOT& slot, const BoundedStr& name, ERROR_LIST* list);

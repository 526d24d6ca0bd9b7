// Diagnostics: the diagnostics area of a handle (ERROR_LIST), its records
// (ERROR_INFO) and posting driver message numbers with their inserts.
//
// A worker reports a failure by posting a message number on the handle's
// list and returning that number; a number with kWarning set posts a
// warning and the worker goes on. postError posts the driver's own
// messages (30000 and above). Host errors (30176, 30995) and return codes
// of the core library (below 30000) take their texts from the host side,
// which builds their records and stores them through postBuiltRecord
// (host/wire/hosterr.h).
#pragma once

#include <cstdint>
#include <initializer_list>
#include <memory>
#include <span>
#include <string_view>
#include <utility>
#include <vector>

#include "core/strings.h"
#include "core/trace.h"
#include "platform/zelcore_lock.h"
#include "platform/zelcore_res.h"

class odbcObject;
class CriticalSection;

constexpr uint32_t kWarning = 0x80000000u;

// The diagnostics flags of an ERROR_LIST.
enum DiagFlag : uint8_t {
  kDiagRecords = 0x01,        // at least one post since the last clear
  kDiagWithInfo = 0x02,       // a warning was posted
  kDiagNoData = 0x04,         // the call answers SQL_NO_DATA
  kDiagNeedData = 0x08,       // the call answers SQL_NEED_DATA
  kDiagRowCountValid = 0x10,  // the statement's row count means something
  kDiagHostStates = 0x20,     // report the host's own SQLSTATEs
};

// The handle types a list is built for.
enum class DiagOwner : int { Invalid = 0, Environment = 1, Connection = 2, Statement = 3, Descriptor = 4 };

struct ERROR_INFO {
  int32_t column = -1;  // SQL_DIAG_COLUMN_NUMBER
  int32_t native = 0;
  int64_t row = -1;     // SQL_DIAG_ROW_NUMBER
  BoundedString<511> text;
  char sqlstate[6] = {0, 0, 0, 0, 0, 0};
  uint8_t rank = 0;
};

struct ERROR_LIST {
  // `owner` is the object the list belongs to (for a descriptor list the
  // descriptor, whose connection the list then names).
  ERROR_LIST(DiagOwner type, odbcObject* owner);
  ~ERROR_LIST();
  ERROR_LIST(const ERROR_LIST&) = delete;
  ERROR_LIST& operator=(const ERROR_LIST&) = delete;

  size_t count() const { return records.size(); }
  bool has(uint8_t flag) const { return (flags & flag) != 0; }

  CriticalSection* lock = nullptr;
  // The connection the list reports about (its own, its statement's or its
  // descriptor's), the statement of a statement list, and the connection or
  // statement whose conversation serves the host texts of its records.
  // Held as handle objects: the diagnostics read them only through the
  // handle base; the host side turns them back into conversations.
  odbcObject* connection = nullptr;
  odbcObject* statement = nullptr;
  odbcObject* conversionOwner = nullptr;
  // Ordered by row (records without a row first), then rank, then posting.
  std::vector<std::unique_ptr<ERROR_INFO>> records;
  int32_t returnCode = 0;
  uint32_t postDepth = 0;
  uint32_t lastHostErrorClass = 0;
  int32_t lastHostReturnCode = 0;
  uint8_t odbc3 = 1;
  uint8_t flags = 0;
};

// One insert of a message template: an integer or a narrow text.
class MsgInsert {
 public:
  enum class Kind : uint8_t { Signed, Unsigned, Text };

  MsgInsert(int v) : kind_(Kind::Signed), i_(v) {}
  MsgInsert(long v) : kind_(Kind::Signed), i_(v) {}
  MsgInsert(long long v) : kind_(Kind::Signed), i_(v) {}
  MsgInsert(short v) : kind_(Kind::Signed), i_(v) {}
  MsgInsert(unsigned v) : kind_(Kind::Unsigned), u_(v) {}
  MsgInsert(unsigned long v) : kind_(Kind::Unsigned), u_(v) {}
  MsgInsert(unsigned long long v) : kind_(Kind::Unsigned), u_(v) {}
  MsgInsert(unsigned short v) : kind_(Kind::Unsigned), u_(v) {}
  MsgInsert(unsigned char v) : kind_(Kind::Unsigned), u_(v) {}
  MsgInsert(const char* text) : kind_(Kind::Text), text_(text ? text : "") {}
  MsgInsert(std::string_view text) : kind_(Kind::Text), text_(text) {}
  MsgInsert(const BoundedStr& text) : kind_(Kind::Text), text_(text.view()) {}

  Kind kind() const { return kind_; }
  int64_t asSigned() const { return kind_ == Kind::Signed ? i_ : static_cast<int64_t>(u_); }
  uint64_t asUnsigned() const { return kind_ == Kind::Unsigned ? u_ : static_cast<uint64_t>(i_); }
  std::string_view text() const { return text_; }

 private:
  Kind kind_;
  union {
    int64_t i_;
    uint64_t u_;
  };
  std::string_view text_;
};

using MsgInserts = std::span<const MsgInsert>;

// The static record handed back for refused posts; never read. With the
// two below a load-time global (core/globals.cpp).
ERROR_INFO* dummyErrorInfo();
// Guards the first load of the message prefixes.
zelcore::OnceLock& messagePrefixLock();
// The message module; null when it could not be opened.
const zelcore::ResourceModule* messageModule();

// The value a record is about: the row (counted from 0) and the column or
// parameter (-1: none) of the value being converted. The record carries
// row + 1 (-1 without a row) and the column; records are read back ordered
// by row.
struct DIAG_POSITION {
  static constexpr uint32_t kNoRow = 0xFFFFFFFFu;
  uint32_t row = kNoRow;
  int32_t column = -1;
};

// Posts one diagnostic and answers the new record, or the static dummy
// record when the post is refused (a third nested post, no memory).
ERROR_INFO* postErrorV(ERROR_LIST* list, uint32_t number, MsgInserts inserts, const DIAG_POSITION& position = {});

inline ERROR_INFO* postError(ERROR_LIST* list, uint32_t number) { return postErrorV(list, number, {}); }
template <typename... A>
ERROR_INFO* postError(ERROR_LIST* list, uint32_t number, const A&... inserts) {
  const MsgInsert all[] = {MsgInsert(inserts)...};
  return postErrorV(list, number, MsgInserts(all, sizeof...(A)));
}
// The same for a record about one value.
template <typename... A>
ERROR_INFO* postErrorAt(ERROR_LIST* list, const DIAG_POSITION& position, uint32_t number, const A&... inserts) {
  if constexpr (sizeof...(A) == 0) {
    return postErrorV(list, number, {}, position);
  } else {
    const MsgInsert all[] = {MsgInsert(inserts)...};
    return postErrorV(list, number, MsgInserts(all, sizeof...(A)), position);
  }
}

// Posts an error and answers its number, for `return raiseError(...)`.
template <typename... A>
uint32_t raiseError(ERROR_LIST* list, uint32_t number, const A&... inserts) {
  postError(list, number, inserts...);
  return number & ~kWarning;
}

// Posts a warning (the number with kWarning); the worker goes on.
template <typename... A>
void postWarning(ERROR_LIST* list, uint32_t number, const A&... inserts) {
  postError(list, number | kWarning, inserts...);
}

// The SQLRETURN of a call whose worker answered `workerResult`: SQL_ERROR
// (-1) when it failed; otherwise, in this order, the list's no-data flag
// gives SQL_NO_DATA (100), with-info SQL_SUCCESS_WITH_INFO (1), need-data
// SQL_NEED_DATA (99); else SQL_SUCCESS (0).
inline int16_t sqlReturnOf(const ERROR_LIST& list, uint32_t workerResult) {
  if (workerResult != 0) return -1;
  if (list.flags & kDiagNoData) return 100;
  if (list.flags & kDiagWithInfo) return 1;
  if (list.flags & kDiagNeedData) return 99;
  return 0;
}

// Deletes every record, clears flags 0 to 4 and the return code.
void clearErrors(ERROR_LIST* list);


// --- Records built by their poster -------------------------------------------
//
// postBuiltRecord is the store through which a poster that builds its own
// record (host/wire/hosterr.h) posts it: it counts the post among the
// list's nested ones (a third is refused), sets the list's header as
// postError does, and hands `build` a new record, whose native error is the
// number, with the driver prefix in `text`. `build(record, text)` fills in
// the rest and answers finishAndInsertErr's result. Posts that building the
// record makes (a host exchange for a message text) nest under it.

// A post in progress on a list, for its whole building: false (and
// nothing counted) for a post made while two are in progress, which
// records nothing; every accepted post ends with endPost.
bool beginPost(ERROR_LIST* list);
void endPost(ERROR_LIST* list);

// Sets the header of a post of `number` (kWarning for a warning) and
// answers its record with the driver prefix in `text`; null when no memory
// was left (traced; the header still shows the post).
std::unique_ptr<ERROR_INFO> startRecord(ERROR_LIST* list, uint32_t number, BoundedStr& text);

template <typename Build>
ERROR_INFO* postBuiltRecord(ERROR_LIST* list, uint32_t number, Build&& build) {
  if (!list || !beginPost(list)) return dummyErrorInfo();
  struct End {
    ERROR_LIST* list;
    ~End() { endPost(list); }
  } end{list};
  int32_t result = static_cast<int32_t>(number & ~kWarning);
  odbcTraceScope scope("odbcerr.storeError", &result);
  BoundedString<511> text;
  std::unique_ptr<ERROR_INFO> record = startRecord(list, number, text);
  if (!record) return dummyErrorInfo();
  return build(std::move(record), text);
}

// Completes a record (text, row, column, trace) and inserts it in order.
ERROR_INFO* finishAndInsertErr(ERROR_LIST* list, std::unique_ptr<ERROR_INFO> record, const BoundedStr& text,
                               const DIAG_POSITION& position = {});

// The driver prefix (messages 3000 and 3001) and the host prefix (3002),
// loaded once per process.
const BoundedStr& driverMessagePrefix();
const BoundedStr& hostMessagePrefix();

// Loads message `id` from the message module into out (empty when absent).
void loadMessageText(uint32_t id, BoundedStr& out);

// Expands a message template: %1 .. %99 take the inserts in order, with an
// optional printf conversion between '!' marks (%1!08X!); %% is a percent
// sign. Appended to out and cut at its capacity.
void expandMessageTemplate(std::string_view tmpl, MsgInserts inserts, BoundedStr& out);

// --- The message table ------------------------------------------------------

struct ErrorMessageRow {
  uint32_t number;
  uint8_t rankWarning;
  uint8_t rankError;
  const char* state3;  // ODBC 3 SQLSTATE
  const char* state2;  // ODBC 2 SQLSTATE
};

// The row of a driver message number, or null when it has none.
const ErrorMessageRow* findErrorMessageRow(uint32_t number);
std::span<const ErrorMessageRow> errorMessageTable();

// Host errors and communication errors (module odbcerr).
#include "host/wire/hosterr.h"

#include <algorithm>
#include <climits>
#include <cstring>
#include <memory>
#include <string>

#include "core/bytes.h"
#include "core/trace.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "host/wire/odbccomm.h"
#include "host/wire/wire.h"
#include "platform/zelcore.h"

namespace {

struct SqlcodeRow {
  int16_t sqlcode;
  const char* state3;
  const char* state2;
};

// SQLCODEs whose SQLSTATE is not the general one; searched from the top.
constexpr SqlcodeRow kSqlcodeMap[] = {
    {-502, "07005", "24000"}, {-507, "07005", "24000"}, {-508, "07005", "24000"},
    {-501, "07005", "24000"}, {-227, "07005", "24000"}, {-226, "07005", "24000"},
    {-334, "22001", "22001"},
    {-180, "22008", "22008"}, {183, "22008", "22008"},   {-181, "22008", "22008"},
    {181, "22008", "22008"},  {-183, "22008", "22008"},  {180, "22008", "22008"},
    {-406, "22018", "22005"}, {-304, "22018", "22005"},
    {-803, "23000", "23000"}, {-407, "23000", "23000"},
    {-913, "HY000", "S1000"},
    {-84, "42000", "37000"},  {-10, "42000", "37000"},   {-104, "42000", "37000"},
    {-105, "42000", "37000"}, {-106, "42000", "37000"},  {-109, "42000", "37000"},
    {-110, "42000", "37000"}, {-112, "42000", "37000"},  {-113, "42000", "37000"},
    {-115, "42000", "37000"}, {-103, "42000", "37000"},  {-170, "42000", "37000"},
    {-184, "42000", "37000"}, {-198, "42000", "37000"},  {-199, "42000", "37000"},
    {-228, "42000", "37000"}, {-251, "42000", "37000"},  {-312, "42000", "37000"},
    {-417, "42000", "37000"}, {-418, "42000", "37000"},  {-604, "42000", "37000"},
    {-637, "42000", "37000"}, {-128, "42000", "37000"},  {-7, "42000", "37000"},
    {-551, "42000", "42000"}, {552, "42000", "42000"},   {-552, "42000", "42000"},
    {-556, "42000", "42000"}, {-30053, "42000", "42000"}, {-30060, "42000", "42000"},
    {551, "42000", "42000"},
    {-601, "42S01", "S0001"},
    {-204, "42S02", "S0002"},
    {-612, "42S21", "S0021"},
    {-206, "42S22", "S0022"}, {-205, "42S22", "S0022"},
};
static_assert(std::size(kSqlcodeMap) == 54);

// Offsets in an SQLCA item (its head included).
enum : uint32_t { kSqlcaCode = 18, kSqlcaErrml = 22, kSqlcaErrmc = 24, kSqlcaState = 137, kSqlcaBytes = 142 };
constexpr uint32_t kErrmcBytes = 70;
constexpr size_t kPieceBytes = 510;

void setState(char* sqlstate, const char* state) { std::memcpy(sqlstate, state, 6); }

// Host text of the fixed EBCDIC table (ISO 8859-1) appended as UTF-8.
void appendFixedEbcdic(BoundedStr& text, const uint8_t* bytes, size_t n) {
  std::string out;
  for (size_t i = 0; i < n; ++i) {
    uint8_t ch = kEbcdicToAscii[bytes[i]];
    if (ch < 0x80) {
      out += static_cast<char>(ch);
    } else {
      out += static_cast<char>(0xC0 | (ch >> 6));
      out += static_cast<char>(0x80 | (ch & 0x3F));
    }
  }
  text.append(out);
}

// Host text (job CCSID) converted to client text; false when it cannot be.
bool hostToClient(odbcComm& owner, const uint8_t* source, size_t n, std::string& out) {
  out.assign(n * 4 + 16, '\0');
  uint64_t length = out.size();
  uint32_t rc = convertHostToClient(owner, source, out.data(), n, &length);
  if (rc != 0 && rc != zelcore::kConvSubstituted && rc != zelcore::kConvSubstitutedAlt) return false;
  out.resize(static_cast<size_t>(length < out.size() ? length : out.size()));
  return true;
}

// One short-lived helper of a post: asks the host for the message text of
// the last error and keeps its second-level text.
class HostErrorRetriever {
 public:
  HostErrorRetriever(odbcComm* connection, uint8_t odbc3) : connection_(connection), odbc3_(odbc3) {}
  ~HostErrorRetriever() { releaseReply(&reply_); }
  HostErrorRetriever(const HostErrorRetriever&) = delete;
  HostErrorRetriever& operator=(const HostErrorRetriever&) = delete;

  uint32_t retrieveServerError(ERROR_INFO* record, uint32_t errorClass, int32_t returnCode, BoundedStr& text,
                               odbcComm* owner, bool keepState) {
    odbcTraceScope scope("odbcerr.HostErrorRetriever::retrieveServerError");
    uint32_t rc = 0;
    if (errorClass == 1) {
      record->native = returnCode;
      rc = requestMessageText(text, owner);
      if (!keepState) mapSqlcodeToState(record->native, returnCode < 0, odbc3_ != 0, record->sqlstate);
    } else if (errorClass >= 2 && errorClass <= 8) {
      // The host's return code is any 32-bit value: the sum is taken in 64
      // bits and held to the native error's range.
      int64_t native = int64_t{errorClass} * 10000 + returnCode;
      record->native = static_cast<int32_t>(std::clamp<int64_t>(native, INT32_MIN, INT32_MAX));
      rc = requestMessageText(text, owner);
      setState(record->sqlstate, returnCode >= 0 ? "01000" : odbc3_ ? "HY000" : "S1000");
    } else {
      record->native = 0;
    }
    return rc;
  }

  const std::string& secondLevelText() const { return secondLevel_; }

 private:
  uint32_t requestMessageText(BoundedStr& text, odbcComm* owner) {
    // A list without a conversation (or one that never signed on) has no
    // host to ask.
    if (!owner || !owner->commHandle) return 0;
    uint32_t bitmap = kReplyWanted | kReplyMessageId | kReplyFirstLevelText;
    if (connection_ && connection_->secondLevelTexts == 1) bitmap |= kReplySecondLevelText;
    uint32_t rc = startRequest(*owner, kServerSql, kReqMessageText, bitmap);
    if (rc == 0) rc = sendAndReceive(*owner, &reply_);
    if (rc) return rc;
    std::string converted;
    if (reply_.messageId && hostToClient(*owner, reply_.messageId + 8, 7, converted)) text.append(converted);
    if (const uint8_t* item = reply_.messageText) {
      text.append(" - ");
      if (hostToClient(*owner, item + 10, wire::get16(item + 8), converted)) {
        text.append(converted);
      } else {
        BoundedString<511> replacement;
        loadMessageText(3003, replacement);
        text.append(replacement.view());
      }
    }
    if (const uint8_t* item = reply_.secondLevelText) {
      if (!hostToClient(*owner, item + 10, wire::get16(item + 8), secondLevel_)) secondLevel_.clear();
    }
    return 0;
  }

  odbcComm* connection_;
  uint8_t odbc3_;
  HOST_REPLY reply_;
  std::string secondLevel_;
};

// The second-level text as records of their own after the main one: at
// most 510 bytes each (whole characters), native error 0. They carry the
// main record's SQLSTATE: Driver Managers read five characters of every
// record's SQLSTATE, so none is left empty.
void postSecondLevelText(ERROR_LIST* list, const std::string& text, uint8_t rank, const char* sqlstate) {
  size_t at = 0;
  while (at < text.size()) {
    size_t n = text.size() - at < kPieceBytes ? text.size() - at : kPieceBytes;
    if (n < text.size() - at) n = zelcore::utf8Cut(text.data() + at, n);
    if (n == 0) n = 1;
    std::unique_ptr<ERROR_INFO> piece(new (std::nothrow) ERROR_INFO);
    if (!piece) return;
    piece->column = 0;
    piece->native = 0;
    piece->rank = rank;
    setState(piece->sqlstate, sqlstate);
    BoundedString<511> part;
    part.assign(text.data() + at, n);
    finishAndInsertErr(list, std::move(piece), part);
    at += n;
  }
}

// The SQLSTATE of a statement's last SQLCA, converted from the job CCSID;
// false when it has none.
bool getSqlStateFromSqlca(odbcComm& statement, char* sqlstate) {
  const uint8_t* sqlca = statement.lastSqlca();
  std::string state;
  if (sqlca && hostToClient(statement, sqlca + kSqlcaState, 5, state) && state.size() >= 5) {
    std::memcpy(sqlstate, state.data(), 5);
    sqlstate[5] = 0;
    return true;
  }
  TRACE_DETAIL("couldn't get VEX SQL State.  SQLCA not present");
  return false;
}

ERROR_INFO* storeLastReplyError(ERROR_LIST* list, std::unique_ptr<ERROR_INFO> record, bool warning,
                                BoundedStr& text) {
  text.append(hostMessagePrefix().view());
  // A sound state until the host's answer says more.
  setState(record->sqlstate, warning ? "01000" : list->odbc3 ? "HY000" : "S1000");
  bool keepState = false;
  odbcComm* statement = list->statement ? asConversation(list->statement) : nullptr;
  if ((list->flags & kDiagHostStates) && statement) keepState = getSqlStateFromSqlca(*statement, record->sqlstate);
  const bool multiBlock = statement && statement->fetchesAcrossBlocks();
  if (multiBlock) list->lastHostErrorClass = 1;
  const uint32_t errorClass = list->lastHostErrorClass;
  const int32_t returnCode = list->lastHostReturnCode;

  odbcComm* owner = list->conversionOwner ? asConversation(list->conversionOwner) : nullptr;
  HostErrorRetriever retriever(list->connection ? asConversation(list->connection) : nullptr, list->odbc3);
  if (retriever.retrieveServerError(record.get(), errorClass, returnCode, text, owner, keepState))
    TRACE_DETAIL("failed to retrieve host error");
  // The message exchange parsed a reply of its own.
  list->lastHostErrorClass = errorClass;
  list->lastHostReturnCode = returnCode;
  if (multiBlock) {
    record->native = -913;
    if (!keepState) setState(record->sqlstate, "42000");
  }
  record->rank = warning ? 16 : 6;
  const uint8_t rank = record->rank;
  char state[6];
  std::memcpy(state, record->sqlstate, 6);
  ERROR_INFO* stored = finishAndInsertErr(list, std::move(record), text);
  postSecondLevelText(list, retriever.secondLevelText(), rank, state);
  return stored;
}

// The text of an SQLCA's message tokens (below host level 54): the whole
// token area for an error the application's SQL raised, else the sixth
// token.
void appendSqlcaTokens(BoundedStr& text, const uint8_t* sqlca, int32_t returnCode) {
  const uint8_t* area = sqlca + kSqlcaErrmc;
  if (returnCode == 438 || returnCode == -438) {
    uint32_t n = wire::get16(sqlca + kSqlcaErrml);
    appendFixedEbcdic(text, area, n < kErrmcBytes ? n : kErrmcBytes);
    return;
  }
  uint32_t offset = 0;
  for (int token = 0; token < 5; ++token) {
    if (offset + 2 > kErrmcBytes) return;
    int16_t length = static_cast<int16_t>(wire::get16(area + offset));
    int16_t whole = static_cast<int16_t>(length + 2);
    if (whole < 0 || offset + static_cast<uint32_t>(whole) > kErrmcBytes) return;
    offset += static_cast<uint32_t>(whole);
  }
  if (offset + 2 > kErrmcBytes) return;
  uint32_t length = wire::get16(area + offset);
  uint32_t room = kErrmcBytes - offset - 2;
  appendFixedEbcdic(text, area + offset + 2, length < room ? length : room);
}

ERROR_INFO* storeSqlcaError(ERROR_LIST* list, std::unique_ptr<ERROR_INFO> record, bool warning, const uint8_t* sqlca,
                            BoundedStr& text) {
  record->rank = warning ? 16 : 6;
  if (!sqlca || itemLength(sqlca) < kSqlcaBytes) {
    // No SQLCA to read: a general error.
    setState(record->sqlstate, warning ? "01000" : list->odbc3 ? "HY000" : "S1000");
    return finishAndInsertErr(list, std::move(record), text);
  }
  odbcComm* connection = list->connection ? asConversation(list->connection) : nullptr;
  if (connection && connection->serverLevelAtLeast(54)) {
    const uint32_t errorClass = list->lastHostErrorClass;
    const int32_t returnCode = list->lastHostReturnCode;
    HostErrorRetriever retriever(connection, list->odbc3);
    odbcComm* owner = list->conversionOwner ? asConversation(list->conversionOwner) : nullptr;
    if (retriever.retrieveServerError(record.get(), errorClass, returnCode, text, owner, false))
      TRACE_DETAIL("failed to retrieve host error");
    list->lastHostErrorClass = errorClass;
    list->lastHostReturnCode = returnCode;
  } else {
    appendSqlcaTokens(text, sqlca, list->lastHostReturnCode);
  }
  for (int i = 0; i < 5; ++i) record->sqlstate[i] = static_cast<char>(kEbcdicToAscii[sqlca[kSqlcaState + i]] & 0x7F);
  record->sqlstate[5] = 0;
  record->native = wire::getI32(sqlca + kSqlcaCode);
  return finishAndInsertErr(list, std::move(record), text);
}

}  // namespace

void mapSqlcodeToState(int32_t sqlcode, bool negative, bool odbc3, char* sqlstate) {
  for (const SqlcodeRow& row : kSqlcodeMap) {
    if (row.sqlcode == sqlcode) {
      setState(sqlstate, odbc3 ? row.state3 : row.state2);
      return;
    }
  }
  setState(sqlstate, !negative ? "01000" : odbc3 ? "HY000" : "S1000");
}

ERROR_INFO* postHostError(ERROR_LIST* list, bool warning) {
  return postBuiltRecord(list, kHostError | (warning ? kWarning : 0),
                         [&](std::unique_ptr<ERROR_INFO> record, BoundedStr& text) {
                           return storeLastReplyError(list, std::move(record), warning, text);
                         });
}

uint32_t raiseHostError(ERROR_LIST* list) {
  postHostError(list, false);
  return kHostError;
}

ERROR_INFO* postSqlcaError(ERROR_LIST* list, const uint8_t* sqlca, bool warning) {
  return postBuiltRecord(list, kHostSqlcaError | (warning ? kWarning : 0),
                         [&](std::unique_ptr<ERROR_INFO> record, BoundedStr& text) {
                           return storeSqlcaError(list, std::move(record), warning, sqlca, text);
                         });
}

namespace {

// The exchange of a checked request, keeping the reply's error class and
// return code as the last ones tested.
uint32_t exchange(odbcComm& comm, HOST_REPLY* reply) {
  uint32_t rc = sendAndReceive(comm, reply);
  if (rc) return rc;
  comm.lastErrorClass = reply->errorClass;
  comm.lastReturnCode = reply->returnCode;
  return 0;
}

// A reply with an error class: a positive return code is a warning.
uint32_t postReplyClass(odbcComm& comm, const HOST_REPLY& reply) {
  if (reply.returnCode > 0) {
    postHostWarning(comm.diag());
    return 0;
  }
  return raiseHostError(comm.diag());
}

}  // namespace

uint32_t sendAndCheckReply(odbcComm& comm, HOST_REPLY* reply) {
  uint32_t rc = exchange(comm, reply);
  if (rc || reply->errorClass == 0) return rc;
  return postReplyClass(comm, *reply);
}

uint32_t sendAndCheckSQLCA(odbcComm& statement, HOST_REPLY* reply) {
  uint32_t rc = exchange(statement, reply);
  if (rc || reply->errorClass == 0) return rc;
  if (reply->errorClass == 1) {
    int32_t code = reply->returnCode;
    if (code == 438 || code == 443 || code == -438 || code == -443) {
      // Raised by the application's own SQL: statement processing reports
      // these itself when the SQLCA says so.
      if (reply->sqlca && wire::getI32(reply->sqlca + 114) == 0) return 0;
    }
    if (code == 466) return 0;
  }
  return postReplyClass(statement, *reply);
}

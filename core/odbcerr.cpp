/*
 * Turns a message number and its inserts into a diagnostic record and files it in an ERROR_LIST
 * sorted by row and rank. startRecord sets the list's return code and begins the text with the
 * driver prefix; storeDriverMessage then looks up rank and SQLSTATE, loads the template and
 * expands it behind that prefix; finishAndInsertErr stores the text and finds the record's place.
 * The order matters, because the rank depends on the return code set first. The prefixes are
 * shared by all lists and loaded once, on first use.
 */
#include "core/odbcerr.h"

#include <algorithm>
#include <cinttypes>
#include <cstdio>
#include <new>

#include "core/odbcobj.h"
#include "core/trace.h"
#include "platform/zelcore.h"

namespace {

// Message number -> ranks and SQLSTATEs. Ranks order records of one row
// (lower first); the SQLSTATE is chosen by the list's ODBC version when the
// record is posted. 30015, 30030, 30127, 30209 and 30210 are posted by the
// driver without a row of their own in the original table; they are given
// the states that name their cases (a connect on a connected handle,
// invalid SQL data type, right truncation, DECFLOAT warnings).
constexpr ErrorMessageRow kErrorMessageTable[] = {
    {0, 99, 99, "00000", "00000"},
    {30001, 15, 5, "01002", "01002"},
    {30002, 15, 5, "01004", "01004"},
    {30005, 15, 5, "01S02", "01S02"},
    {30007, 15, 5, "07002", "07001"},
    {30009, 15, 5, "07006", "07006"},
    {30013, 15, 5, "08003", "08003"},
    {30014, 15, 5, "08007", "08007"},
    {30015, 15, 5, "08002", "08002"},
    {30016, 15, 5, "01004", "01004"},
    {30018, 14, 4, "HY019", "22003"},
    {30019, 15, 5, "22018", "22005"},
    {30022, 15, 5, "24000", "24000"},
    {30023, 2, 2, "25000", "25000"},
    {30024, 15, 5, "34000", "34000"},
    {30025, 15, 5, "42000", "37000"},
    {30027, 14, 4, "HY001", "S1001"},
    {30028, 15, 5, "07009", "S1002"},
    {30029, 14, 4, "HY003", "S1003"},
    {30030, 14, 4, "HY004", "S1004"},
    {30031, 14, 4, "HY009", "S1009"},
    {30032, 14, 4, "HY010", "S1010"},
    {30033, 14, 4, "HY011", "S1011"},
    {30038, 14, 4, "HY090", "S1090"},
    {30039, 14, 4, "HY091", "S1091"},
    {30041, 14, 4, "HY092", "S1092"},
    {30042, 15, 5, "07009", "S1002"},
    {30043, 16, 6, "HY094", "S1094"},
    {30045, 14, 4, "HY096", "S1096"},
    {30051, 14, 4, "HY104", "S1104"},
    {30053, 14, 4, "HY106", "S1106"},
    {30054, 14, 4, "HY107", "S1107"},
    {30055, 14, 4, "HY108", "S1108"},
    {30058, 14, 4, "HYC00", "S1C00"},
    {30059, 16, 6, "HYDE0", "HYDE0"},
    {30070, 14, 4, "HY024", "S1009"},
    {30071, 14, 4, "HY008", "S1008"},
    {30072, 14, 4, "HY017", "S1000"},
    {30073, 15, 5, "01S01", "01S01"},
    {30074, 15, 5, "01S07", "01000"},
    {30076, 15, 5, "07005", "24000"},
    {30077, 15, 5, "07009", "S1002"},
    {30078, 15, 5, "22002", "S1000"},
    {30079, 15, 5, "22007", "22007"},
    {30080, 15, 5, "22007", "22007"},
    {30085, 15, 5, "42S01", "S0001"},
    {30086, 15, 5, "42S02", "S0002"},
    {30089, 15, 5, "42S21", "S0021"},
    {30090, 15, 5, "42S22", "S0022"},
    {30091, 14, 4, "HY000", "S1000"},
    {30096, 15, 15, "01000", "01000"},
    {30098, 14, 4, "HY000", "S1000"},
    {30100, 15, 5, "08001", "08001"},
    {30101, 14, 4, "HY000", "S1000"},
    {30102, 15, 5, "42000", "37000"},
    {30104, 15, 15, "01000", "01000"},
    {30110, 14, 4, "HY007", "S1010"},
    {30111, 16, 6, "HY005", "HY005"},
    {30113, 15, 5, "42000", "37000"},
    {30114, 2, 2, "40001", "40001"},
    {30115, 15, 5, "3C000", "3C000"},
    {30116, 2, 2, "23000", "23000"},
    {30118, 14, 4, "HY000", "S1000"},
    {30119, 14, 4, "HY000", "S1000"},
    {30121, 15, 5, "22008", "22008"},
    {30122, 15, 5, "01000", "01000"},
    {30123, 15, 5, "IM009", "IM009"},
    {30124, 15, 5, "22001", "22001"},
    {30125, 15, 5, "22001", "22001"},
    {30126, 15, 5, "22001", "22001"},
    {30127, 15, 5, "22001", "22001"},
    {30128, 16, 6, "07008", "07008"},
    {30129, 15, 5, "01000", "01000"},
    {30130, 15, 5, "42000", "37000"},
    {30131, 15, 5, "42000", "37000"},
    {30133, 15, 5, "42000", "37000"},
    {30135, 15, 5, "08S01", "08S01"},
    {30137, 14, 4, "HY000", "S1000"},
    {30138, 15, 5, "07002", "07001"},
    {30139, 14, 4, "HY007", "S1010"},
    {30141, 14, 4, "HY016", "S1000"},
    {30142, 14, 4, "HY018", "70100"},
    {30144, 14, 4, "HY020", "S1000"},
    {30145, 14, 4, "HY021", "S1000"},
    {30149, 14, 4, "HY105", "S1105"},
    {30156, 15, 5, "01S06", "01000"},
    {30159, 15, 5, "07S01", "S1000"},
    {30160, 15, 5, "22003", "22003"},
    {30162, 15, 5, "22015", "S1000"},
    {30165, 15, 5, "22026", "22026"},
    {30166, 2, 2, "25S01", "S1000"},
    {30167, 2, 2, "25S02", "S1000"},
    {30170, 2, 2, "40002", "40002"},
    {30171, 14, 4, "HYT01", "S1T00"},
    {30183, 15, 5, "IM008", "IM008"},
    {30184, 14, 4, "HY000", "S1000"},
    {30185, 15, 5, "42000", "37000"},
    {30186, 15, 5, "42000", "37000"},
    {30187, 14, 4, "HY000", "S1000"},
    {30188, 14, 4, "HY000", "S1000"},
    {30189, 14, 4, "HYT00", "S1T00"},
    {30190, 15, 5, "07002", "07001"},
    {30191, 14, 4, "HY000", "S1000"},
    {30193, 14, 4, "HY000", "S1000"},
    {30194, 14, 4, "HY000", "S1000"},
    {30195, 14, 4, "HY000", "S1000"},
    {30196, 15, 5, "01004", "01004"},
    {30197, 14, 4, "HY090", "S1090"},
    {30200, 15, 5, "22018", "22005"},
    {30201, 14, 4, "HY000", "S1000"},
    {30202, 15, 15, "01000", "01000"},
    {30203, 15, 5, "HY000", "S1000"},
    {30204, 15, 5, "HY000", "HY000"},
    {30205, 15, 15, "01000", "01000"},
    {30206, 15, 5, "HY000", "HY000"},
    {30207, 15, 5, "22001", "22001"},
    {30208, 15, 15, "01000", "01000"},
    {30209, 15, 15, "01000", "01000"},
    {30210, 15, 15, "01000", "01000"},
    {30304, 15, 15, "01000", "01000"},
    {30305, 15, 5, "08001", "08001"},
    {30306, 14, 4, "HY000", "S1000"},
    {30400, 14, 4, "HY000", "S1000"},
};

// The buffer a message template is loaded into holds 1,024 characters.
constexpr size_t kTemplateBytes = 1024 * 3 + 1;

// The prefixes; filled once under messagePrefixLock().
BoundedString<511> gDriverPrefix;
// Holds message 3002, while the driver prefix above is joined from 3000 and 3001.
BoundedString<511> gHostPrefix;

// Callers that find the strings ready leave at once. Otherwise begin tells whether this caller has
// to load them, and complete is called in either case with that answer, so the two calls stay
// paired.
void ensurePrefixesLoaded() {
  zelcore::OnceLock& once = messagePrefixLock();
  if (once.ready()) return;
  bool mustLoad = once.begin();
  if (mustLoad) {
    // loadMessageText overwrites its target, so the second half needs a string of its own before
    // it can be appended.
    BoundedString<511> part;
    loadMessageText(3000, gDriverPrefix);
    loadMessageText(3001, part);
    gDriverPrefix.append(part.view());
    loadMessageText(3002, gHostPrefix);
  }
  once.complete(mustLoad);
}

// Appends one insert formatted by an optional printf conversion spec
// (flags, width, precision, length modifiers and one conversion letter).
// The conversion is rebuilt from its parts, so a template can never make
// printf read an argument of another type than the insert has.
void appendInsert(const MsgInsert& insert, std::string_view spec, BoundedStr& out) {
  // The spec is read strictly left to right as flags, width, precision, length modifiers and
  // letter. For 08lX that gives flag 0, width 8, a dropped l and the letter X, so an insert of 255
  // comes out as 000000FF.
  std::string_view flags, width, precision;
  char conv = 0;
  size_t i = 0;
  // Consumes the longest run of characters that satisfy pred and moves i past it; the run may be
  // empty.
  auto take = [&](auto pred) {
    size_t b = i;
    while (i < spec.size() && pred(spec[i])) ++i;
    return spec.substr(b, i - b);
  };
  flags = take([](char c) { return c == '-' || c == '+' || c == ' ' || c == '#' || c == '0'; });
  width = take([](char c) { return c >= '0' && c <= '9'; });
  if (i < spec.size() && spec[i] == '.') {
    ++i;
    precision = take([](char c) { return c >= '0' && c <= '9'; });
  }
  // Length modifiers are skipped and not kept: numbers are passed as 64-bit values, and the PRI
  // macros below supply the matching modifier.
  take([](char c) { return c == 'h' || c == 'l' || c == 'L' || c == 'z' || c == 'j' || c == 'I' || c == '6' || c == '4'; });
  if (i < spec.size()) conv = spec[i];
  // Three digits at most are kept of width and precision, which bounds their share of fmt; a width
  // of 1000 becomes 100.
  if (width.size() > 3) width = width.substr(0, 3);
  if (precision.size() > 3) precision = precision.substr(0, 3);

  char fmt[32];
  char buf[96];
  // Puts the parts together again, with tail giving the length modifier and letter. The pieces are
  // views without a terminator, hence the explicit sizes.
  auto build = [&](const char* tail) {
    std::snprintf(fmt, sizeof fmt, "%%%.*s%.*s%s%.*s%s", static_cast<int>(flags.size()), flags.data(),
                  static_cast<int>(width.size()), width.data(), precision.empty() ? "" : ".",
                  static_cast<int>(precision.size()), precision.data(), tail);
  };
  switch (insert.kind()) {
    case MsgInsert::Kind::Text: {
      std::string_view t = insert.text();
      if (conv == 0 || conv == 's' || conv == 'S') {
        // Formatted text passes through buf, so at most 95 bytes of it reach out; text without
        // width or precision is appended directly and is not subject to that limit.
        if (!width.empty() || !precision.empty()) {
          build("s");
          // A string_view need not end in a terminator, which the %s conversion relies on when no
          // precision is given.
          std::string copy(t);
          std::snprintf(buf, sizeof buf, fmt, copy.c_str());
          out.append(buf);
        } else {
          out.append(t);
        }
      } else {
        // A numeric conversion on a text insert is ignored and the text goes in as it is, so
        // printf never takes a pointer for a number.
        out.append(t);
      }
      return;
    }
    case MsgInsert::Kind::Signed:
    case MsgInsert::Kind::Unsigned: {
      // A known letter decides whether the value is read as signed or unsigned, whatever the
      // insert's kind.
      switch (conv) {
        case 'x': build(PRIx64); std::snprintf(buf, sizeof buf, fmt, insert.asUnsigned()); break;
        case 'X': build(PRIX64); std::snprintf(buf, sizeof buf, fmt, insert.asUnsigned()); break;
        case 'o': build(PRIo64); std::snprintf(buf, sizeof buf, fmt, insert.asUnsigned()); break;
        case 'u': build(PRIu64); std::snprintf(buf, sizeof buf, fmt, insert.asUnsigned()); break;
        case 'd':
        case 'i': build(PRId64); std::snprintf(buf, sizeof buf, fmt, insert.asSigned()); break;
        // With no letter, or one not listed above, the insert's own kind selects plain decimal
        // output; flags, width and precision still apply.
        default:
          if (insert.kind() == MsgInsert::Kind::Unsigned) {
            build(PRIu64);
            std::snprintf(buf, sizeof buf, fmt, insert.asUnsigned());
          } else {
            build(PRId64);
            std::snprintf(buf, sizeof buf, fmt, insert.asSigned());
          }
      }
      out.append(buf);
      return;
    }
  }
}

// Completes a record from startRecord. text must already hold the prefix, as the expanded template
// is appended to it.
ERROR_INFO* storeDriverMessage(ERROR_LIST* list, std::unique_ptr<ERROR_INFO> record, uint32_t number,
                               MsgInserts inserts, BoundedStr& text, const DIAG_POSITION& position) {
  const ErrorMessageRow* row = findErrorMessageRow(number);
  // Only rank and SQLSTATE come from the substitute row. The native number and the message text
  // still follow the number that was posted.
  if (!row) row = findErrorMessageRow(30400);  // a number without a row: a general error
  // startRecord has set returnCode to 1 for a warning and -1 for an error, which selects the rank:
  // 30002 ranks 15 as a warning and 5 as an error.
  record->rank = list->returnCode == 1 ? row->rankWarning : row->rankError;
  // Six bytes are the five characters and their terminator. For 30019 an ODBC 3 list gets 22018,
  // another one 22005. Later changes of the list's version do not alter a stored record.
  std::memcpy(record->sqlstate, list->odbc3 ? row->state3 : row->state2, 6);
  // A UTF-16 unit takes at most three bytes in UTF-8, which is where the factor three in this size
  // comes from.
  BoundedString<kTemplateBytes> tmpl;
  loadMessageText(number, tmpl);
  expandMessageTemplate(tmpl.view(), inserts, text);
  return finishAndInsertErr(list, std::move(record), text, position);
}

}  // namespace

// ---------------------------------------------------------------------------

ERROR_LIST::ERROR_LIST(DiagOwner type, odbcObject* owner) {
  // Room for four records avoids regrowing the vector for short lists; longer ones still grow as
  // needed.
  records.reserve(4);
  if (owner) lock = owner->lock();
  // Statement and descriptor lists need a non-null owner, because its parent is asked for the
  // connection. A descriptor converts text through that connection, a statement through itself.
  // Invalid and environment lists set none of these links.
  switch (type) {
    case DiagOwner::Connection:
      connection = owner;
      conversionOwner = owner;
      break;
    case DiagOwner::Statement:
      statement = owner;
      connection = owner->parent();
      conversionOwner = owner;
      break;
    case DiagOwner::Descriptor:
      connection = owner->parent();
      conversionOwner = connection;
      break;
    case DiagOwner::Invalid:
    case DiagOwner::Environment:
      break;
  }
}

ERROR_LIST::~ERROR_LIST() { clearErrors(this); }

// The number goes to postBuiltRecord with its warning bit, while the callback masks the bit off,
// since table rows and message texts are keyed by the bare number.
ERROR_INFO* postErrorV(ERROR_LIST* list, uint32_t number, MsgInserts inserts, const DIAG_POSITION& position) {
  return postBuiltRecord(list, number, [&](std::unique_ptr<ERROR_INFO> record, BoundedStr& text) {
    return storeDriverMessage(list, std::move(record), number & ~kWarning, inserts, text, position);
  });
}

// Allows a post to run inside another one, but no deeper: the depth goes from 0 to 1 to 2, and a
// third call gets false. A refused call has not raised the depth, so endPost belongs only to a
// call that returned true.
bool beginPost(ERROR_LIST* list) {
  if (list->postDepth >= 2) return false;
  ++list->postDepth;
  return true;
}

void endPost(ERROR_LIST* list) { --list->postDepth; }

std::unique_ptr<ERROR_INFO> startRecord(ERROR_LIST* list, uint32_t number, BoundedStr& text) {
  bool warning = (number & kWarning) != 0;
  // Return code and flags are set before the allocation, so the list still shows that something
  // was posted when memory runs out and the result is null.
  list->returnCode = warning ? 1 : -1;
  if (warning) list->flags |= kDiagWithInfo;
  list->flags |= kDiagRecords;
  std::unique_ptr<ERROR_INFO> record(new (std::nothrow) ERROR_INFO);
  if (!record) {
    TRACE_DETAIL("out of memory storing error");
    return record;
  }
  // The native number is the bare message number, without the warning bit.
  record->native = static_cast<int32_t>(number & ~kWarning);
  ensurePrefixesLoaded();
  // assign replaces whatever text held; what is added later follows the prefix.
  text.assign(gDriverPrefix.view());
  return record;
}

// Drops the records, resets the return code and clears the low five flag bits. The upper three
// bits survive, as does postDepth, so clearing does not disturb a post in progress.
void clearErrors(ERROR_LIST* list) {
  list->records.clear();
  list->flags &= static_cast<uint8_t>(~0x1F);
  list->returnCode = 0;
}

ERROR_INFO* finishAndInsertErr(ERROR_LIST* list, std::unique_ptr<ERROR_INFO> record, const BoundedStr& text,
                               const DIAG_POSITION& position) {
  odbcTraceScope scope("odbcerr.finishAndInsertErr");
  record->text.assign(text.view());
  // Positions count rows from 0, records from 1: position 4 is stored as 5. A record without a row
  // gets -1 and so sorts ahead of those that have one.
  record->row = position.row == DIAG_POSITION::kNoRow ? -1 : static_cast<int64_t>(position.row) + 1;
  record->column = position.column;
  // The owner's names are fetched only when detail tracing is on, which spares ordinary posts that
  // work.
  if (odbcTrace().isDetailOn()) {
    DIAG_OWNER_FIELDS names = list->connection ? list->connection->diagFields() : DIAG_OWNER_FIELDS{};
    if (names.dataSourceName && names.systemName) {
      TRACE_DETAIL("err: " << record->text.view() << " dsn: " << names.dataSourceName->view()
                           << " sys: " << names.systemName->view() << " row: " << record->row
                           << " col: " << record->column);
    } else {
      TRACE_DETAIL("err: " << record->text.view());
    }
  }
  const int64_t row = record->row;
  const uint8_t rank = record->rank;
  // Finds the first record with a later row, or with the same row and a higher rank. Equal ones
  // are passed over, so they keep the order of posting. With (row 1, rank 5), (1, 15) and (2, 4)
  // in the list, a new (1, 5) goes in second. This relies on the list being sorted already.
  auto at = std::find_if(list->records.begin(), list->records.end(), [row, rank](const auto& r) {
    return r->row > row || (r->row == row && r->rank > rank);
  });
  // The list owns the record. Later inserts move only the owning pointers, so the returned address
  // holds until the record is removed, for example by clearErrors.
  return list->records.insert(at, std::move(record))->get();
}

// Returns a reference to the shared string, whose content stays fixed once loaded, so callers can
// read it without copying.
const BoundedStr& driverMessagePrefix() {
  ensurePrefixesLoaded();
  return gDriverPrefix;
}

const BoundedStr& hostMessagePrefix() {
  ensurePrefixesLoaded();
  return gHostPrefix;
}

// Replaces the content of out. The loader writes straight into the string's storage, with one byte
// beyond the capacity for the terminator, so the length has to be set afterwards for the string to
// know its new content.
void loadMessageText(uint32_t id, BoundedStr& out) {
  size_t n = zelcore::loadResourceString(messageModule(), id, out.data(),
                                         static_cast<size_t>(out.capacity()) + 1);
  out.setLength(n);
}

// Appends to out without clearing it, copying plain text and replacing each % sequence. With a
// signed insert of 42, the template "%1!5d! rows" gives "   42 rows". Inserts are not scanned
// again, so a % inside one stays literal.
void expandMessageTemplate(std::string_view tmpl, MsgInserts inserts, BoundedStr& out) {
  size_t i = 0;
  while (i < tmpl.size()) {
    size_t pct = tmpl.find('%', i);
    if (pct == std::string_view::npos) {
      out.append(tmpl.substr(i));
      return;
    }
    out.append(tmpl.substr(i, pct - i));
    i = pct + 1;
    // A single % at the very end has nothing to introduce and is dropped.
    if (i >= tmpl.size()) return;
    char c = tmpl[i];
    if (c >= '1' && c <= '9') {
      unsigned n = static_cast<unsigned>(c - '0');
      ++i;
      // A second digit always belongs to the number: %10 means insert 10, not insert 1 followed by
      // a 0.
      if (i < tmpl.size() && tmpl[i] >= '0' && tmpl[i] <= '9') n = n * 10 + static_cast<unsigned>(tmpl[i++] - '0');
      std::string_view spec;
      if (i < tmpl.size() && tmpl[i] == '!') {
        size_t end = tmpl.find('!', i + 1);
        // Without a closing ! the spec stays empty and i does not move, so the opening ! and what
        // follows are copied as ordinary text.
        if (end != std::string_view::npos) {
          spec = tmpl.substr(i + 1, end - i - 1);
          i = end + 1;
        }
      }
      // Inserts are numbered from 1. A number beyond those supplied adds nothing, and its spec has
      // already been skipped.
      if (n <= inserts.size()) appendInsert(inserts[n - 1], spec, out);
      continue;
    }
    ++i;
    switch (c) {
      case '0': return;  // end of the message
      case 't': out.append("\t"); break;
      // %r is swallowed, so a %r%n pair leaves a single line feed.
      case 'r': break;
      case 'n': out.append("\n"); break;
      default: out.append(std::string_view(&c, 1)); break;  // %% %. %! and the like
    }
  }
}

// The binary search needs kErrorMessageTable in ascending order of number, so a new row must go in
// its sorted place. For a number without a row, such as 30003, the search stops at 30005, the
// comparison fails and the result is null.
const ErrorMessageRow* findErrorMessageRow(uint32_t number) {
  auto end = std::end(kErrorMessageTable);
  auto it = std::lower_bound(std::begin(kErrorMessageTable), end, number,
                             [](const ErrorMessageRow& r, uint32_t n) { return r.number < n; });
  return it != end && it->number == number ? it : nullptr;
}

// The span refers to the constant table itself, so it remains valid for as long as the program
// runs.
std::span<const ErrorMessageRow> errorMessageTable() { return kErrorMessageTable; }

#include "statement/sqlescape.h"

#include <cstring>
#include <new>
#include <vector>

#include "convert/datetext.h"
#include "host/connectinfo.h"
#include "platform/zelcore_text.h"

// ---------------------------------------------------------------------------
// Tables
// ---------------------------------------------------------------------------

#define TXT(text) u"" text, (sizeof(u"" text) - sizeof(char16_t))

// Rows without a replacement lose their keyword; an empty replacement
// keeps it; the "?" row turns the marker into a blank of the return-value
// kind (its value is the byte length of that blank).
const KEYWORD_ENTRY escapeKeywordTable[8] = {
    {TXT("d"), nullptr, nullptr, 0, kEscDate},
    {TXT("t"), nullptr, nullptr, 0, kEscTime},
    {TXT("ts"), nullptr, nullptr, 0, kEscTimestamp},
    {TXT("fn"), nullptr, nullptr, 0, kEscFunction},
    {TXT("call"), u"", nullptr, 0, kEscCall},
    {TXT("?"), u" ", nullptr, 2, kEscReturnValue},
    {TXT("escape"), u"", nullptr, 0, kEscLikeEscape},
    {TXT("oj"), nullptr, nullptr, 0, kEscOuterJoin},
};

namespace {

constexpr REWRITE_PART kLengthParts[] = {{TXT("length(strip("), 0}};
constexpr REWRITE_PART kLogParts[] = {{TXT("ln("), 0}};
constexpr REWRITE_PART kInsertParts[] = {
    {TXT("substr("), 0}, {TXT(", 1, "), 1}, {TXT("-1) concat "), 3},
    {TXT(" concat substr("), 0}, {TXT(", "), 1}, {TXT("+"), 2},
};
constexpr REWRITE_PART kRightParts[] = {
    {TXT("substr("), 0}, {TXT(", length("), 0}, {TXT(")+1-("), 1}, {TXT("), "), 1},
};
constexpr REWRITE_PART kDayParts[] = {{TXT("day(date("), 0}};
constexpr REWRITE_PART kHourParts[] = {{TXT("hour(time("), 0}};
constexpr REWRITE_PART kMinuteParts[] = {{TXT("minute(time("), 0}};
constexpr REWRITE_PART kMonthParts[] = {{TXT("month(date("), 0}};
constexpr REWRITE_PART kSecondParts[] = {{TXT("second(time("), 0}};
constexpr REWRITE_PART kYearParts[] = {{TXT("year(date("), 0}};

#define PARTS(array) (sizeof(array) / sizeof(array[0])), array

constexpr FUNCTION_REWRITE kLength = {PARTS(kLengthParts), TXT(", t))")};
constexpr FUNCTION_REWRITE kLog = {PARTS(kLogParts), TXT(")")};
constexpr FUNCTION_REWRITE kDatabase = {0, nullptr, TXT("current server")};
constexpr FUNCTION_REWRITE kInsert = {PARTS(kInsertParts), TXT(")")};
constexpr FUNCTION_REWRITE kRight = {PARTS(kRightParts), TXT(")")};
constexpr FUNCTION_REWRITE kDayOfMonth = {PARTS(kDayParts), TXT("))")};
constexpr FUNCTION_REWRITE kHour = {PARTS(kHourParts), TXT("))")};
constexpr FUNCTION_REWRITE kMinute = {PARTS(kMinuteParts), TXT("))")};
constexpr FUNCTION_REWRITE kMonth = {PARTS(kMonthParts), TXT("))")};
constexpr FUNCTION_REWRITE kPi = {0, nullptr, TXT("3.1415926535897931e0")};
constexpr FUNCTION_REWRITE kSecond = {PARTS(kSecondParts), TXT("))")};
constexpr FUNCTION_REWRITE kYear = {PARTS(kYearParts), TXT("))")};

#undef PARTS

}  // namespace

// The order matters: the host level puts the first rows in force.
const KEYWORD_ENTRY scalarFunctionTable[12] = {
    {TXT("length"), nullptr, &kLength, 1, 1},
    {TXT("log"), nullptr, &kLog, 1, 2},
    {TXT("database"), nullptr, &kDatabase, 0, 3},
    {TXT("insert"), nullptr, &kInsert, 4, 4},
    {TXT("right"), nullptr, &kRight, 2, 5},
    {TXT("dayofmonth"), nullptr, &kDayOfMonth, 1, 6},
    {TXT("hour"), nullptr, &kHour, 1, 7},
    {TXT("minute"), nullptr, &kMinute, 1, 8},
    {TXT("month"), nullptr, &kMonth, 1, 9},
    {TXT("pi"), nullptr, &kPi, 0, 10},
    {TXT("second"), nullptr, &kSecond, 1, 11},
    {TXT("year"), nullptr, &kYear, 1, 12},
};

#undef TXT

void setScalarFunctionLimit(SQL_PARSER& parser, uint32_t hostLevel) {
  parser.scalarFunctionLimit = hostLevel < 51 ? 12 : hostLevel < 53 ? 5 : 2;
}

// ---------------------------------------------------------------------------
// Translation
// ---------------------------------------------------------------------------

namespace {

// The next token after pos that is not a blank or comment, not going past
// stop (answers stop when only blanks lie between).
SQL_TOKEN* nextNonBlankBefore(SQL_TOKEN* pos, SQL_TOKEN* stop) {
  SQL_TOKEN* t = pos->next;
  while (t != stop && t->isBlankOrComment()) t = t->next;
  return t;
}

// A one-character token (brace, marker) becomes a blank of the given kind;
// the byte length stays 2.
void makeBlank(SQL_TOKEN* token, uint32_t kind) {
  if (token->text && token->length == 2) token->text[0] = u' ';
  token->kind = kind;
}

// Host timestamps are 26 characters below level 72 and 32 from it on
// (12 fraction digits).
void normalizeTimestampOperand(SQL_PARSER& parser, SQL_TOKEN* operand) {
  uint64_t units = operand->units();
  if (units < 2 || !operand->text) return;
  const uint64_t width = parser.connection && parser.connection->serverLevel >= 72 ? 32 : 26;
  // Only the first `width` characters reach the result, and each unit makes
  // at least one byte: converting width + 1 units is enough.
  uint64_t inner = units - 2;
  if (inner > width + 1) inner = width + 1;
  char narrow[zelcore::narrowBytesFor(33)];
  size_t bytes = zelcore::wideToAnsi(operand->text + 1, static_cast<size_t>(inner), narrow, sizeof narrow - 1);
  char host[33];
  normalizeTimestampText(narrow, host, bytes, width);
  char16_t literal[34];
  literal[0] = u'\'';
  size_t n = zelcore::ansiToWide(host, static_cast<size_t>(width), literal + 1, static_cast<size_t>(width));
  literal[n + 1] = u'\'';
  if (parser.tokens.replaceText(operand, literal, n + 2)) operand->kind = kTokWord;
}

// The rewrite of a scalar function whose name, parentheses and arguments
// are known: the row's rewrite filled with the arguments' texts, each the
// tokens of one argument joined, written straight from the tokens into the
// rewrite's one text.
class FunctionRewriter {
 public:
  FunctionRewriter(SQL_PARSER& parser, const KEYWORD_ENTRY& row, SQL_TOKEN* open, SQL_TOKEN* close)
      : list_(parser.tokens), row_(row), open_(open), close_(close) {
    forEachArgumentToken([&](size_t arg, SQL_TOKEN* t) { argUnits_[arg] += t->units(); });
  }

  // Inserts the rewrite before pos, to replace `replacedBytes` of text;
  // answers its token or null.
  SQL_TOKEN* emit(SQL_TOKEN* pos, uint64_t replacedBytes) {
    const FUNCTION_REWRITE& fr = *row_.function;
    uint64_t total = fr.closingLength / 2;
    for (uint64_t i = 0; i < fr.partCount; ++i) total += fr.parts[i].length / 2 + argUnits_[fr.parts[i].argument];
    if (list_.byteLength() - replacedBytes + total * 2 > list_.byteLimit()) {
      list_.markFailed(kScanTooLong);
      return nullptr;
    }
    SQL_TOKEN* token = list_.insertNewText(pos, kTokWord, static_cast<size_t>(total));
    if (!token) return nullptr;
    char16_t* w = token->text;
    auto put = [&w](const char16_t* s, uint64_t unitCount) {
      if (unitCount) std::memcpy(w, s, unitCount * sizeof(char16_t));
      w += unitCount;
    };
    for (uint64_t i = 0; i < fr.partCount; ++i) {
      const REWRITE_PART& p = fr.parts[i];
      put(p.text, p.length / 2);
      forEachArgumentToken([&](size_t arg, SQL_TOKEN* t) {
        if (arg == p.argument && t->text) put(t->text, t->units());
      });
    }
    put(fr.closing, fr.closingLength / 2);
    return token;
  }

 private:
  static constexpr size_t kMaxArgs = 4;

  // Calls f(argument index, token) for each token of the arguments that the
  // row takes; a comma outside nested parentheses starts the next argument
  // and belongs to none.
  template <typename F>
  void forEachArgumentToken(F&& f) {
    size_t arg = 0;
    uint64_t depth = 0;
    for (SQL_TOKEN* t = open_->next; t != close_; t = t->next) {
      if (t->kind == kTokComma && depth == 0) {
        ++arg;
        continue;
      }
      if (t->kind == kTokOpenParen) ++depth;
      else if (t->kind == kTokCloseParen && depth > 0) --depth;
      if (arg < row_.value && arg < kMaxArgs) f(arg, t);
    }
  }

  TOKEN_LIST& list_;
  const KEYWORD_ENTRY& row_;
  SQL_TOKEN* open_;
  SQL_TOKEN* close_;
  uint64_t argUnits_[kMaxArgs] = {};
};

// {fn name(args)}: answers the rewrite's token, or close when the clause
// stays as written.
SQL_TOKEN* translateFunction(SQL_PARSER& parser, SQL_TOKEN* name, SQL_TOKEN* close) {
  TOKEN_LIST& list = parser.tokens;
  if (name == close || name->kind != kTokWord) return close;
  const KEYWORD_ENTRY* row = lookupKeyword(name->text, name->length, scalarFunctionTable, parser.scalarFunctionLimit);
  if (!row) return close;
  SQL_TOKEN* open = nextNonBlankBefore(name, close);
  if (open == close || open->kind != kTokOpenParen) return close;
  SQL_TOKEN* balance = close;
  uint64_t depth = 0;
  for (SQL_TOKEN* t = open->next; t != close; t = t->next) {
    if (t->kind == kTokOpenParen) {
      ++depth;
    } else if (t->kind == kTokCloseParen) {
      if (depth == 0) {
        balance = t;
        break;
      }
      --depth;
    }
  }
  if (balance == close) return close;

  FunctionRewriter rewriter(parser, *row, open, balance);
  // The name, the parentheses and every argument token go; blanks between
  // the name and "(" stay.
  SQL_TOKEN* after = balance->next;
  uint64_t replaced = name->length;
  for (SQL_TOKEN* t = open; t != after; t = t->next) replaced += t->length;
  SQL_TOKEN* rewrite = rewriter.emit(open, replaced);
  if (!rewrite) return close;
  for (SQL_TOKEN* t = open; t != after;) t = list.remove(t);
  list.remove(name);
  return rewrite;
}

}  // namespace

void translateCallEscape(SQL_PARSER& parser, SQL_TOKEN* pos, SQL_TOKEN* stop) {
  TOKEN_LIST& list = parser.tokens;
  if (pos == stop) return;
  SQL_TOKEN* name = nextNonBlankBefore(pos, stop);
  if (name == stop) return;
  SQL_TOKEN* open = nextNonBlankBefore(name, stop);
  if (open == stop || open->kind != kTokOpenParen) return;
  // name = value leaves the value; the walk ends at the first ")".
  SQL_TOKEN* t = open->next;
  while (t != stop && t->kind != kTokCloseParen) {
    SQL_TOKEN* following = nextNonBlankBefore(t, stop);
    if (following != stop && following->kind == kTokEquals) {
      SQL_TOKEN* after = following->next;
      list.remove(t);
      list.remove(following);
      t = after;
    } else {
      t = t->next;
    }
  }
}

SQL_TOKEN* translateEscape(SQL_PARSER& parser, SQL_TOKEN* open, SQL_TOKEN* close) {
  TOKEN_LIST& list = parser.tokens;
  makeBlank(open, kTokBlank);
  makeBlank(close, kTokBlank);

  SQL_TOKEN* keyword = nextNonBlankBefore(open, close);
  if (keyword == close) return close;
  // Only a word (or the marker of {?=call}) can be an escape keyword;
  // quoted text keeps its case.
  if (keyword->kind != kTokWord && keyword->kind != kTokMarker) return close;
  const KEYWORD_ENTRY* row = lookupKeyword(keyword->text, keyword->length, escapeKeywordTable, 8);
  if (!row) return close;

  switch (row->id) {
    case kEscDate:
    case kEscTime:
    case kEscTimestamp:
    case kEscFunction:
    case kEscOuterJoin: {
      SQL_TOKEN* operand = nextNonBlankBefore(keyword, close);
      list.remove(keyword);
      if (row->id == kEscTimestamp && operand != close && operand->kind == kTokQuoted)
        normalizeTimestampOperand(parser, operand);
      if (row->id == kEscFunction) return translateFunction(parser, operand, close);
      return close;
    }
    case kEscReturnValue: {
      makeBlank(keyword, kTokReturnMarker);
      SQL_TOKEN* next = nextNonBlankBefore(keyword, close);
      SQL_TOKEN* callWord = next;
      if (next != close && next->kind == kTokEquals) {
        SQL_TOKEN* after = next->next;
        list.remove(next);
        callWord = after;
        while (callWord != close && callWord->isBlankOrComment()) callWord = callWord->next;
      }
      // The call keyword keeps its spelling here.
      translateCallEscape(parser, callWord, close);
      return close;
    }
    case kEscCall:
      translateCallEscape(parser, keyword, close);
      return close;
    default:  // {escape 'c'}: the keyword and its character stay
      return close;
  }
}

SQL_TOKEN* processEscapes(SQL_PARSER& parser, SQL_TOKEN* pos) {
  TOKEN_LIST& list = parser.tokens;
  while (pos != list.end() && pos->kind != kTokOpenBrace) pos = pos->next;
  if (pos == list.end()) return pos;
  // The opening braces not yet closed, innermost last. An explicit stack
  // (the parser's, kept between statements) keeps deep nesting off the
  // call stack.
  std::vector<SQL_TOKEN*>& open = parser.openBraces;
  open.clear();
  open.push_back(pos);
  for (SQL_TOKEN* t = pos->next; t != list.end(); t = t->next) {
    if (t->kind == kTokOpenBrace) {
      open.push_back(t);
    } else if (t->kind == kTokCloseBrace) {
      SQL_TOKEN* o = open.back();
      open.pop_back();
      t = translateEscape(parser, o, t);
      // Text that cannot be used is not worth translating further.
      if (list.failure()) return list.end();
      if (open.empty()) return t;
    }
  }
  return list.end();
}

void processEscapes(SQL_PARSER& parser) {
  TOKEN_LIST& list = parser.tokens;
  for (SQL_TOKEN* pos = list.begin(); pos != list.end();) {
    pos = processEscapes(parser, pos);
    if (pos != list.end()) pos = pos->next;
  }
}

void translateEscapes(SQL_PARSER& parser) {
  setScalarFunctionLimit(parser, parser.connection ? parser.connection->serverLevel : 0);
  processEscapes(parser);
}

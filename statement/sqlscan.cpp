#include "statement/sqlscan.h"

#include <cstdlib>
#include <cstring>
#include <new>


// ---------------------------------------------------------------------------
// Keyword table
// ---------------------------------------------------------------------------

#define KW(word) u"" word, (sizeof(u"" word) - sizeof(char16_t))

const KEYWORD_ENTRY statementKeywordTable[16] = {
    {KW("call"), nullptr, nullptr, 7, 1},
    {KW("connect"), nullptr, nullptr, 201, 2},
    {KW("connection"), nullptr, nullptr, 201, 3},
    {KW("create"), nullptr, nullptr, 77, 4},
    {KW("declare"), nullptr, nullptr, 203, 5},
    {KW("delete"), nullptr, nullptr, 19, 6},
    {KW("disconnect"), nullptr, nullptr, 202, 7},
    {KW("drop"), nullptr, nullptr, 32, 8},
    {KW("insert"), nullptr, nullptr, 50, 9},
    {KW("release"), nullptr, nullptr, 202, 10},
    {KW("select"), nullptr, nullptr, 85, 11},
    {KW("set"), nullptr, nullptr, 0, kKeywordSet},
    {KW("update"), nullptr, nullptr, 82, 13},
    {KW("with"), nullptr, nullptr, 85, 14},
    {KW("values"), nullptr, nullptr, 85, 81},
    {KW("merge"), nullptr, nullptr, 205, 28},
};

#undef KW

// ---------------------------------------------------------------------------
// Token list
// ---------------------------------------------------------------------------

TOKEN_LIST::TOKEN_LIST(CONNECT_INFO* connection) : connection_(connection) {
  sentinel_.prev = sentinel_.next = &sentinel_;
}

TOKEN_LIST::~TOKEN_LIST() { clear(); }

char16_t* TOKEN_LIST::allocTokenText(size_t units) {
  if (units > (SIZE_MAX / sizeof(char16_t)) - 1) return nullptr;
  auto* text = static_cast<char16_t*>(std::malloc((units + 1) * sizeof(char16_t)));
  if (text) text[units] = 0;
  return text;
}

void TOKEN_LIST::freeTokenText(char16_t* text) { std::free(text); }

SQL_TOKEN* TOKEN_LIST::insertBefore(SQL_TOKEN* pos, uint32_t kind, const char16_t* text, size_t units) {
  auto* token = new (std::nothrow) SQL_TOKEN;
  char16_t* copy = allocTokenText(units);
  if (!token || !copy) {
    delete token;
    freeTokenText(copy);
    markFailed();
    return nullptr;
  }
  if (units) std::memcpy(copy, text, units * sizeof(char16_t));
  token->text = copy;
  token->length = uint64_t{units} * 2;
  token->kind = kind;
  token->next = pos;
  token->prev = pos->prev;
  pos->prev->next = token;
  pos->prev = token;
  ++count_;
  byteLength_ += token->length;
  return token;
}

SQL_TOKEN* TOKEN_LIST::remove(SQL_TOKEN* token) {
  SQL_TOKEN* next = token->next;
  token->prev->next = next;
  next->prev = token->prev;
  --count_;
  byteLength_ -= token->length;
  freeTokenText(token->text);
  delete token;
  return next;
}

void TOKEN_LIST::adoptText(SQL_TOKEN* token, char16_t* text, size_t units) {
  byteLength_ -= token->length;
  freeTokenText(token->text);
  token->text = text;
  token->length = text ? uint64_t{units} * 2 : 0;
  byteLength_ += token->length;
}

bool TOKEN_LIST::replaceText(SQL_TOKEN* token, const char16_t* text, size_t units) {
  char16_t* copy = allocTokenText(units);
  if (!copy) {
    markFailed();
    return false;
  }
  if (units) std::memcpy(copy, text, units * sizeof(char16_t));
  adoptText(token, copy, units);
  return true;
}

bool TOKEN_LIST::appendTokenText(SQL_TOKEN* token, const char16_t* text, size_t units) {
  size_t have = static_cast<size_t>(token->units());
  char16_t* joined = allocTokenText(have + units);
  if (!joined) {
    markFailed();
    return false;
  }
  if (have) std::memcpy(joined, token->text, have * sizeof(char16_t));
  if (units) std::memcpy(joined + have, text, units * sizeof(char16_t));
  adoptText(token, joined, have + units);
  return true;
}

void TOKEN_LIST::clear() {
  SQL_TOKEN* t = begin();
  while (t != end_) {
    SQL_TOKEN* next = t->next;
    freeTokenText(t->text);
    delete t;
    t = next;
  }
  sentinel_.prev = sentinel_.next = &sentinel_;
  count_ = 0;
  byteLength_ = 0;
}

void freeTokenList(TOKEN_LIST& list) { list.clear(); }

// ---------------------------------------------------------------------------
// Words and navigation
// ---------------------------------------------------------------------------

bool isSqlWhiteSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

static inline char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

void lowerTokenText(SQL_TOKEN* token) {
  if (!token->text) return;
  for (uint64_t i = 0, n = token->units(); i < n; ++i) token->text[i] = lowerAscii(token->text[i]);
}

bool tokenEquals(const SQL_TOKEN* token, const char16_t* word, size_t units) {
  return token->length == uint64_t{units} * 2 &&
         (units == 0 || std::memcmp(token->text, word, units * sizeof(char16_t)) == 0);
}

const KEYWORD_ENTRY* lookupKeyword(char16_t* text, uint64_t length, const KEYWORD_ENTRY* table, size_t rows) {
  if (!text) length = 0;
  bool lowered = false;
  for (size_t i = 0; i < rows; ++i) {
    const KEYWORD_ENTRY& row = table[i];
    if (row.length != length) continue;
    if (!lowered) {
      for (uint64_t k = 0; k < length / 2; ++k) text[k] = lowerAscii(text[k]);
      lowered = true;
    }
    if (length == 0 || std::memcmp(text, row.word, length) == 0) return &row;
  }
  return nullptr;
}

SQL_TOKEN* firstWord(const TOKEN_LIST& list) {
  SQL_TOKEN* t = list.begin();
  while (t != list.end() && t->kind != kTokWord) t = t->next;
  return t;
}

SQL_TOKEN* nextWord(const TOKEN_LIST& list, SQL_TOKEN* pos) {
  if (pos == list.end()) return pos;
  SQL_TOKEN* t = pos->next;
  while (t != list.end() && t->kind != kTokWord) t = t->next;
  return t;
}

SQL_TOKEN* previousWord(const TOKEN_LIST& list, SQL_TOKEN* pos) {
  if (pos == list.begin()) return list.end();
  for (SQL_TOKEN* t = pos->prev; t != list.end(); t = t->prev)
    if (t->kind == kTokWord) return t;
  return list.end();
}

SQL_TOKEN* lastWord(const TOKEN_LIST& list) { return previousWord(list, list.end()); }

SQL_TOKEN* skipBlanks(const TOKEN_LIST& list, SQL_TOKEN* pos) {
  while (pos != list.end() && pos->isBlankOrComment()) pos = pos->next;
  return pos;
}

SQL_TOKEN* nextNonBlank(const TOKEN_LIST& list, SQL_TOKEN* pos) {
  if (pos == list.end()) return pos;
  return skipBlanks(list, pos->next);
}

// ---------------------------------------------------------------------------
// Tokenizer
// ---------------------------------------------------------------------------

namespace {

uint32_t punctuationKind(char16_t c) {
  switch (c) {
    case u'{': return kTokOpenBrace;
    case u'}': return kTokCloseBrace;
    case u'(': return kTokOpenParen;
    case u')': return kTokCloseParen;
    case u',': return kTokComma;
    case u'?': return kTokMarker;
    case u'*': return kTokStar;
    case u'=': return kTokEquals;
    default: return kTokWord;
  }
}

bool isCreate(const SQL_TOKEN* t) {
  static constexpr char16_t upper[] = u"CREATE";
  static constexpr char16_t lower[] = u"create";
  return t->length == 12 && (std::memcmp(t->text, upper, 12) == 0 || std::memcmp(t->text, lower, 12) == 0);
}

class Tokenizer {
 public:
  Tokenizer(SQL_PARSER& parser, const char16_t* text, uint64_t units)
      : parser_(parser), list_(parser.tokens), pos_(text), end_(text + units) {}

  void run() {
    while (pos_ < end_) {
      char16_t c = *pos_;
      if (isSqlWhiteSpace(c)) {
        const char16_t* stop = pos_ + 1;
        if (collapse_)
          while (stop < end_ && isSqlWhiteSpace(*stop)) ++stop;
        emit(kTokBlank, stop);
      } else if (c == u'/' && pos_ + 1 < end_ && pos_[1] == u'*') {
        emit(kTokBlockComment, blockCommentEnd());
      } else if (c == u'-' && pos_ + 1 < end_ && pos_[1] == u'-') {
        const char16_t* stop = pos_ + 2;
        while (stop < end_ && *stop != u'\n') ++stop;
        if (stop < end_) ++stop;  // the line feed belongs to the comment
        emit(kTokLineComment, stop);
      } else if (c == u'\'' || c == u'"') {
        emit(kTokQuoted, quotedEnd(c));
      } else if (uint32_t kind = punctuationKind(c); kind != kTokWord) {
        if (kind == kTokMarker) ++parser_.markerCount;
        emit(kind, pos_ + 1);
      } else {
        if (!wordStart_) wordStart_ = pos_;
        ++pos_;
      }
    }
    if (wordStart_) list_.append(kTokWord, wordStart_, static_cast<size_t>(end_ - wordStart_));
  }

 private:
  // Nested pairs are counted; an unclosed comment runs to the end.
  const char16_t* blockCommentEnd() const {
    const char16_t* p = pos_ + 2;
    uint64_t depth = 1;
    while (p < end_) {
      if (p + 1 < end_ && p[0] == u'/' && p[1] == u'*') {
        ++depth;
        p += 2;
      } else if (p + 1 < end_ && p[0] == u'*' && p[1] == u'/') {
        p += 2;
        if (--depth == 0) return p;
      } else {
        ++p;
      }
    }
    return end_;
  }

  // Up to the next quote of the same kind that is not doubled; an unclosed
  // quote runs to the end.
  const char16_t* quotedEnd(char16_t quote) const {
    const char16_t* p = pos_ + 1;
    while (p < end_) {
      if (*p == quote) {
        if (p + 1 < end_ && p[1] == quote) {
          p += 2;
          continue;
        }
        return p + 1;
      }
      ++p;
    }
    return end_;
  }

  // Appends the pending word, then the token from pos_ to stop.
  void emit(uint32_t kind, const char16_t* stop) {
    if (wordStart_) {
      SQL_TOKEN* word = list_.append(kTokWord, wordStart_, static_cast<size_t>(pos_ - wordStart_));
      wordStart_ = nullptr;
      if (collapse_ && word) createCheck(word);
    }
    if (kind == kTokBlank) {
      // Collapsed white space is one blank; kept white space is the
      // character itself (the last of a run when collapsing stopped just
      // now, right after a CREATE statement's second word).
      static constexpr char16_t blank = u' ';
      list_.append(kTokBlank, collapse_ ? &blank : stop - 1, 1);
    } else {
      list_.append(kind, pos_, static_cast<size_t>(stop - pos_));
    }
    pos_ = stop;
  }

  // A statement that begins with CREATE (after at most a blank or a
  // comment and a blank) keeps its own white space from its second word
  // on, so that line comments in routine bodies stay ended by their line
  // feeds.
  void createCheck(SQL_TOKEN* word) {
    uint64_t n = list_.count();
    if (n < 3 || n > 5) return;
    if (isCreate(word->prev->prev)) collapse_ = false;
  }

  SQL_PARSER& parser_;
  TOKEN_LIST& list_;
  const char16_t* pos_;
  const char16_t* end_;
  const char16_t* wordStart_ = nullptr;
  bool collapse_ = true;
};

}  // namespace

// ---------------------------------------------------------------------------
// The parser
// ---------------------------------------------------------------------------

void parseStatement(SQL_PARSER& parser, const char16_t* text, uint64_t byteLength) {
  parser.flags = 0;
  parser.markerCount = 0;
  if (byteLength > parser.tokens.byteLimit()) parser.tokens.setByteLimit(byteLength);
  if (text && byteLength >= 2) Tokenizer(parser, text, byteLength / 2).run();
}

SQL_PARSER::SQL_PARSER(const char16_t* text, uint64_t byteLength, CONNECT_INFO* conn)
    : tokens(conn), connection(conn) {
  parseStatement(*this, text, byteLength);
}

SQL_PARSER::~SQL_PARSER() { freeTokenList(tokens); }

uint64_t copyTokensToText(const TOKEN_LIST& list, char16_t* target, uint64_t capacityBytes) {
  if (!target || capacityBytes < 2) return 0;
  // Units of text that fit before the NUL.
  const uint64_t room = capacityBytes / 2 - 1;
  uint64_t written = 0;
  for (SQL_TOKEN* t = list.begin(); t != list.end(); t = t->next) {
    uint64_t n = t->units();
    if (n == 0 || !t->text) continue;
    if (written + n <= room) {
      std::memcpy(target + written, t->text, n * sizeof(char16_t));
      written += n;
      continue;
    }
    uint64_t part = room - written;
    // Never end on the first half of a surrogate pair.
    if (part > 0 && t->text[part - 1] >= 0xD800 && t->text[part - 1] <= 0xDBFF) --part;
    std::memcpy(target + written, t->text, part * sizeof(char16_t));
    written += part;
    break;
  }
  target[written] = 0;
  return written * 2;
}

/*
 * Splits UTF-16 statement text into a circular, doubly linked list of tokens, lets later passes
 * edit that list, and joins it into text again. parseStatement copies the text into the list's
 * buffer and the Tokenizer appends tokens that point into this copy; texts added later stand in
 * pooled blocks or in allocations of their own. Each token records its kind of storage, which
 * decides how its text is released. Failed allocations are recorded on the list and answered with
 * null or false. clear() starts the next statement and makes all earlier token pointers invalid.
 */
#include "statement/sqlscan.h"

#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <new>


// ---------------------------------------------------------------------------
// Keyword table
// ---------------------------------------------------------------------------

#define KW(word) u"" word, (sizeof(u"" word) - sizeof(char16_t))

// Lengths are bytes without the NUL: "call" gives 10 - 2 = 8. The last two columns are the
// statement type and the row's id. SET has type 0 and an id of its own, by which classifyStatement
// knows to go on to the next word. The row count is repeated in that call.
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

namespace {

// Blocks of tokens start at 64 and double; a list keeps up to this many
// tokens' and text units' worth of blocks, and a statement copy of up to
// this many units, between statements.
constexpr size_t kFirstTokenBlock = 64;
constexpr size_t kFirstTextBlock = 2048;
// With plain doubling from 64, the first seven blocks hold 64 + 128 + ... + 4096 = 8128 tokens and
// stay; an eighth, of 8192, is released.
constexpr size_t kKeptTokens = 8192;
// Likewise 2048 + 4096 + 8192 + 16384 = 30720 units stay.
constexpr size_t kKeptTextUnits = 32768;
constexpr size_t kKeptStatementUnits = 65536;
// Replaced texts may stand in the text blocks up to the units in use plus
// this many; beyond, texts are allocations of their own until the next
// statement.
constexpr uint64_t kReplacedSlack = 8192;

// Zero units still allocate one, so null can only mean failure. The text comes from malloc and
// must go back through free, as dropText and clear do.
char16_t* allocateText(size_t units) {
  if (units > SIZE_MAX / sizeof(char16_t)) return nullptr;
  return static_cast<char16_t*>(std::malloc((units ? units : 1) * sizeof(char16_t)));
}

}  // namespace

// Moves on to the next block with room for n items, or adds one. Smaller blocks on the way, and
// the unused end of the current one, stay unused until rewind.
template <typename T>
T* TOKEN_LIST::Blocks<T>::takeSlow(size_t n, size_t first) {
  for (; current + 1 < blocks.size();) {
    Block& b = blocks[++current];
    cursor = b.items.get();
    limit = cursor + b.size;
    if (b.size >= n) return take(n, first);
  }
  // Each new block doubles the last one, or has exactly n items when doubling is not enough.
  size_t size = blocks.empty() ? first : blocks.back().size * 2;
  if (size < n) size = n;
  if (size > SIZE_MAX / sizeof(T)) return nullptr;
  try {
    blocks.reserve(blocks.size() + 1);  // the push below cannot throw then
  } catch (const std::bad_alloc&) {
    return nullptr;
  }
  // Raw storage: an item is written when it is handed out.
  T* items = static_cast<T*>(::operator new(size * sizeof(T), std::nothrow));
  if (!items) return nullptr;
  blocks.push_back(Block{std::unique_ptr<T, RawDelete>(items), size});
  current = blocks.size() - 1;
  cursor = items;
  limit = items + size;
  return take(n, first);
}

// Makes the blocks available again from the first one without freeing them. Items handed out
// before are overwritten by later ones, and no destructor runs for them.
template <typename T>
void TOKEN_LIST::Blocks<T>::rewind() {
  current = 0;
  cursor = blocks.empty() ? nullptr : blocks[0].items.get();
  limit = blocks.empty() ? nullptr : cursor + blocks[0].size;
}

// Keeps leading blocks while their sum stays within keep; from the first that does not fit, all
// go. The cursor may have stood in a released block, hence the rewind.
template <typename T>
void TOKEN_LIST::Blocks<T>::trim(size_t keep) {
  size_t total = 0;
  size_t kept = 0;
  while (kept < blocks.size() && total + blocks[kept].size <= keep) total += blocks[kept++].size;
  blocks.erase(blocks.begin() + static_cast<std::ptrdiff_t>(kept), blocks.end());
  rewind();
}

// An empty list is the sentinel linked to itself, so linking and unlinking need no special case at
// either end.
TOKEN_LIST::TOKEN_LIST(CONNECT_INFO* connection) : connection_(connection) {
  sentinel_.prev = sentinel_.next = &sentinel_;
}

// Blocks and the statement copy are released by their owners; clear is needed for the texts that
// came from malloc.
TOKEN_LIST::~TOKEN_LIST() { clear(); }

// Removed tokens are chained through next and used first. The chain must advance before the
// placement new, which overwrites that field.
SQL_TOKEN* TOKEN_LIST::newToken() {
  SQL_TOKEN* token = freeTokens_;
  if (token) {
    freeTokens_ = token->next;
  } else {
    token = tokens_.take(1, kFirstTokenBlock);
    if (!token) return nullptr;
  }
  return new (token) SQL_TOKEN;
}

// Units dropped from blocks cannot be handed out again, so they are counted: with 1000 units in
// use, blocks serve short texts until more than 9192 have been dropped. A failed block falls back
// to an own allocation. The caller raises ownTexts_ once the text belongs to a token.
char16_t* TOKEN_LIST::newText(size_t units, uint32_t* storage) {
  if (units <= kShortTextUnits && textsReplaced_ <= textsInUse_ + kReplacedSlack) {
    char16_t* text = texts_.take(units ? units : 1, kFirstTextBlock);
    if (text) {
      *storage = kTextInBlocks;
      textsInUse_ += units;
      return text;
    }
  }
  *storage = kTextOwn;
  return allocateText(units);
}

// Must run while the token still has its old length, which the counters use. Text in the statement
// copy needs nothing, since the list owns that buffer.
void TOKEN_LIST::dropText(SQL_TOKEN* token) {
  if (token->storage == kTextOwn) {
    std::free(token->text);
    --ownTexts_;
  } else if (token->storage == kTextInBlocks) {
    textsInUse_ -= token->units();
    textsReplaced_ += token->units();
  }
}

// The old text is released first, so new text that is copied from it must be complete before this
// call.
void TOKEN_LIST::setText(SQL_TOKEN* token, char16_t* text, size_t units, uint32_t storage) {
  dropText(token);
  if (storage == kTextOwn) ++ownTexts_;
  byteLength_ -= token->length;
  token->text = text;
  token->length = text ? uint64_t{units} * 2 : 0;
  token->storage = storage;
  byteLength_ += token->length;
}

// The token's length must be set beforehand, because it is added to the list's total here.
void TOKEN_LIST::link(SQL_TOKEN* token, SQL_TOKEN* pos, uint32_t kind) {
  token->kind = kind;
  token->next = pos;
  token->prev = pos->prev;
  pos->prev->next = token;
  pos->prev = token;
  ++count_;
  byteLength_ += token->length;
}

// Empties the list before copying, so text must not lie in the list's own buffer: clear may have
// released it. For zero units the answer can be null without a failure.
char16_t* TOKEN_LIST::takeStatementText(const char16_t* text, size_t units) {
  clear();
  if (units > statementRoom_) {
    statement_.reset(new (std::nothrow) char16_t[units]);
    // After a failed allocation the room is 0, so the next statement tries again instead of
    // writing to a null buffer.
    statementRoom_ = statement_ ? units : 0;
    if (!statement_) {
      markFailed();
      return nullptr;
    }
  }
  if (units) std::memcpy(statement_.get(), text, units * sizeof(char16_t));
  return statement_.get();
}

SQL_TOKEN* TOKEN_LIST::appendStatementText(uint32_t kind, char16_t* text, size_t units) {
  // The tokenizer's path: every field written once.
  void* room = freeTokens_ ? freeTokens_ : tokens_.take(1, kFirstTokenBlock);
  if (!room) {
    markFailed();
    return nullptr;
  }
  // The free chain is advanced before the token is built over its first entry, as that overwrites
  // next.
  if (room == freeTokens_) freeTokens_ = freeTokens_->next;
  SQL_TOKEN* last = end_->prev;
  auto* token = new (room) SQL_TOKEN{last, end_, text, uint64_t{units} * 2, kind, kTextInStatement};
  last->next = token;
  end_->prev = token;
  ++count_;
  byteLength_ += token->length;
  return token;
}

// Links a token whose text is still uninitialized; the caller must write all its units. If the
// text cannot be had, the token returns to the free chain and the list stays as it was.
SQL_TOKEN* TOKEN_LIST::insertNewText(SQL_TOKEN* pos, uint32_t kind, size_t units) {
  SQL_TOKEN* token = newToken();
  uint32_t storage = 0;
  char16_t* text = token ? newText(units, &storage) : nullptr;
  if (!text) {
    if (token) {
      token->next = freeTokens_;
      freeTokens_ = token;
    }
    markFailed();
    return nullptr;
  }
  token->text = text;
  token->length = uint64_t{units} * 2;
  token->storage = storage;
  if (storage == kTextOwn) ++ownTexts_;
  link(token, pos, kind);
  return token;
}

SQL_TOKEN* TOKEN_LIST::insertBefore(SQL_TOKEN* pos, uint32_t kind, const char16_t* text, size_t units) {
  SQL_TOKEN* token = insertNewText(pos, kind, units);
  if (token && units) std::memcpy(token->text, text, units * sizeof(char16_t));
  return token;
}

// Answers the following token so that a loop can remove as it walks. The removed token may be
// handed out by the next insertion, so no pointer to it may be kept. next is reused for the free
// chain only after the neighbours are joined and the text is dropped.
SQL_TOKEN* TOKEN_LIST::remove(SQL_TOKEN* token) {
  SQL_TOKEN* next = token->next;
  token->prev->next = next;
  next->prev = token->prev;
  --count_;
  byteLength_ -= token->length;
  dropText(token);
  token->next = freeTokens_;
  freeTokens_ = token;
  return next;
}

// The copy is made before the old text goes, so text may be part of the token's own. On failure
// the token keeps its old text; its kind is left to the caller.
bool TOKEN_LIST::replaceText(SQL_TOKEN* token, const char16_t* text, size_t units) {
  uint32_t storage = 0;
  char16_t* copy = newText(units, &storage);
  if (!copy) {
    markFailed();
    return false;
  }
  if (units) std::memcpy(copy, text, units * sizeof(char16_t));
  setText(token, copy, units, storage);
  return true;
}

// Builds a new text because the old one cannot grow in place: in the statement copy the next
// token's characters follow directly. Joining 3 and 2 units gives 5 units, 10 bytes.
bool TOKEN_LIST::appendTokenText(SQL_TOKEN* token, const char16_t* text, size_t units) {
  size_t have = static_cast<size_t>(token->units());
  uint32_t storage = 0;
  char16_t* joined = newText(have + units, &storage);
  if (!joined) {
    markFailed();
    return false;
  }
  if (have) std::memcpy(joined, token->text, have * sizeof(char16_t));
  if (units) std::memcpy(joined + have, text, units * sizeof(char16_t));
  setText(token, joined, have + units, storage);
  return true;
}

void TOKEN_LIST::clear() {
  // Stops once no own text is left, so a list without any is not walked. This must come before the
  // trim, which may release the blocks the tokens live in. Removed tokens need no visit, as remove
  // has dropped their texts.
  for (SQL_TOKEN* t = begin(); ownTexts_ && t != end_; t = t->next) {
    if (t->storage != kTextOwn) continue;
    std::free(t->text);
    --ownTexts_;
  }
  textsInUse_ = textsReplaced_ = 0;
  sentinel_.prev = sentinel_.next = &sentinel_;
  count_ = 0;
  byteLength_ = 0;
  // A recorded failure is lost here, so callers must look at it before the next statement.
  failure_ = 0;
  // The free tokens lie in the same blocks, so the chain must not outlive the trim.
  freeTokens_ = nullptr;
  tokens_.trim(kKeptTokens);
  texts_.trim(kKeptTextUnits);
  if (statementRoom_ > kKeptStatementUnits) {
    statement_.reset();
    statementRoom_ = 0;
  }
}

void freeTokenList(TOKEN_LIST& list) { list.clear(); }

// ---------------------------------------------------------------------------
// Words and navigation
// ---------------------------------------------------------------------------


static inline char16_t lowerAscii(char16_t c) { return (c >= u'A' && c <= u'Z') ? static_cast<char16_t>(c + 32) : c; }

// Changes ASCII letters alone, so the length stays the same. It writes into the token's storage,
// which may be the statement copy but is not the caller's original text.
void lowerTokenText(SQL_TOKEN* token) {
  if (!token->text) return;
  for (uint64_t i = 0, n = token->units(); i < n; ++i) token->text[i] = lowerAscii(token->text[i]);
}

// Compares case as well, so callers lower the token first. Four units match a token length of 8
// bytes.
bool tokenEquals(const SQL_TOKEN* token, const char16_t* word, size_t units) {
  return token->length == uint64_t{units} * 2 &&
         (units == 0 || std::memcmp(token->text, word, units * sizeof(char16_t)) == 0);
}

// Lowers text in place at the first row of equal length, even if no row then matches; text whose
// length fits no row keeps its case. Null text counts as empty.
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
  // Stepping on from the sentinel would wrap round to the first token.
  if (pos == list.end()) return pos;
  SQL_TOKEN* t = pos->next;
  while (t != list.end() && t->kind != kTokWord) t = t->next;
  return t;
}

// pos may be list.end(): the search then starts at the last token, which is how lastWord works.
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

// kTokWord here means that the character is not punctuation; the class table relies on that.
constexpr uint32_t punctuationKind(char16_t c) {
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

// What a character can begin, for the tokenizer: ASCII by a table, every
// other character is part of a word.
enum CharClass : uint8_t { kCharWord, kCharSpace, kCharSlash, kCharHyphen, kCharQuote, kCharPunctuation };

// Entries start as 0, which is kCharWord, so that must stay the first class. The slash, hyphen and
// quotes are set last because they need a closer look in run.
constexpr std::array<uint8_t, 128> kCharClasses = [] {
  std::array<uint8_t, 128> classes{};
  for (char16_t c = 0; c < 128; ++c) {
    if (isSqlWhiteSpace(c)) classes[c] = kCharSpace;
    else if (punctuationKind(c) != kTokWord) classes[c] = kCharPunctuation;
  }
  classes['/'] = kCharSlash;
  classes['-'] = kCharHyphen;
  classes['\''] = kCharQuote;
  classes['"'] = kCharQuote;
  return classes;
}();

inline uint8_t charClass(char16_t c) { return c < 128 ? kCharClasses[c] : uint8_t{kCharWord}; }

// Accepts the all-upper and the all-lower spelling, not a mixed one such as Create. The length
// test comes first and keeps memcmp inside the text.
bool isCreate(const SQL_TOKEN* t) {
  static constexpr char16_t upper[] = u"CREATE";
  static constexpr char16_t lower[] = u"create";
  return t->length == 12 && (std::memcmp(t->text, upper, 12) == 0 || std::memcmp(t->text, lower, 12) == 0);
}

// Makes one pass over the text. A word stays pending from wordStart_ to pos_ until another token
// or the end of the text closes it, so a-b becomes one word, while x=? becomes a word, an equals
// sign and a marker.
class Tokenizer {
 public:
  // `text` is the list's own copy of the statement: the tokens look into
  // it, and collapsed white space is written into it as a blank.
  Tokenizer(SQL_PARSER& parser, char16_t* text, uint64_t units)
      : parser_(parser), list_(parser.tokens), pos_(text), end_(text + units) {}

  void run() {
    while (pos_ < end_) {
      char16_t c = *pos_;
      switch (charClass(c)) {
        case kCharSpace: {
          char16_t* stop = pos_ + 1;
          if (collapse_)
            while (stop < end_ && charClass(*stop) == kCharSpace) ++stop;
          emit(kTokBlank, stop);
          continue;
        }
        case kCharSlash:
          if (pos_ + 1 < end_ && pos_[1] == u'*') {
            emit(kTokBlockComment, blockCommentEnd());
            continue;
          }
          break;
        case kCharHyphen:
          if (pos_ + 1 < end_ && pos_[1] == u'-') {
            char16_t* stop = pos_ + 2;
            while (stop < end_ && *stop != u'\n') ++stop;
            if (stop < end_) ++stop;  // the line feed belongs to the comment
            emit(kTokLineComment, stop);
            continue;
          }
          break;
        case kCharQuote:
          emit(kTokQuoted, quotedEnd(c));
          continue;
        case kCharPunctuation: {
          uint32_t kind = punctuationKind(c);
          // Question marks in quotes and comments do not get here, so they are not counted as
          // parameters.
          if (kind == kTokMarker) ++parser_.markerCount;
          emit(kind, pos_ + 1);
          continue;
        }
        default:
          break;
      }
      // Part of a word (a slash or hyphen that opens no comment as well):
      // the run of plain word characters goes at once.
      if (!wordStart_) wordStart_ = pos_;
      // The step comes before the test because the first character may be a slash or hyphen, which
      // is not of the word class; testing first would never move past it.
      do ++pos_;
      while (pos_ < end_ && charClass(*pos_) == kCharWord);
    }
    if (wordStart_) list_.appendStatementText(kTokWord, wordStart_, static_cast<size_t>(end_ - wordStart_));
  }

 private:
  // Nested pairs are counted; an unclosed comment runs to the end.
  char16_t* blockCommentEnd() const {
    char16_t* p = pos_ + 2;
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
  char16_t* quotedEnd(char16_t quote) const {
    // 'it''s' is one token, both outer quotes included: the doubled quote is skipped as a pair. A
    // quote of the other kind is plain text.
    char16_t* p = pos_ + 1;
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
  void emit(uint32_t kind, char16_t* stop) {
    // The word goes first to keep the tokens in text order. Its check may switch collapsing off,
    // which then already holds for the white space being added.
    if (wordStart_) {
      SQL_TOKEN* word = list_.appendStatementText(kTokWord, wordStart_, static_cast<size_t>(pos_ - wordStart_));
      wordStart_ = nullptr;
      if (collapse_ && word) createCheck(word);
    }
    if (kind == kTokBlank) {
      // Collapsed white space is one blank, written over the run's first
      // character; kept white space is the character itself (the last of a
      // run when collapsing stopped just now, right after a CREATE
      // statement's second word).
      if (collapse_) {
        *pos_ = u' ';
        // The rest of the run stays in the copy without a token, so copyTokensToText leaves it
        // out.
        list_.appendStatementText(kTokBlank, pos_, 1);
      } else {
        list_.appendStatementText(kTokBlank, stop - 1, 1);
      }
    } else {
      list_.appendStatementText(kind, pos_, static_cast<size_t>(stop - pos_));
    }
    pos_ = stop;
  }

  // A statement that begins with CREATE (after at most a blank or a
  // comment and a blank) keeps its own white space from its second word
  // on, so that line comments in routine bodies stay ended by their line
  // feeds.
  void createCheck(SQL_TOKEN* word) {
    // The new word is already counted: CREATE, blank, word makes 3, a leading blank 4, a leading
    // comment and blank 5. At least 3 tokens also means that two steps back is a real token and
    // not the sentinel.
    uint64_t n = list_.count();
    if (n < 3 || n > 5) return;
    if (isCreate(word->prev->prev)) collapse_ = false;
  }

  SQL_PARSER& parser_;
  TOKEN_LIST& list_;
  char16_t* pos_;
  char16_t* end_;
  char16_t* wordStart_ = nullptr;
  bool collapse_ = true;
};

}  // namespace

// ---------------------------------------------------------------------------
// The parser
// ---------------------------------------------------------------------------

void parseStatement(SQL_PARSER& parser, const char16_t* text, uint64_t byteLength) {
  // Results of the last statement must go, because classifyStatement ORs its flags in and does not
  // store a zero type.
  parser.flags = 0;
  parser.statementType = 0;
  parser.markerCount = 0;
  TOKEN_LIST& list = parser.tokens;
  // An odd last byte is dropped: 9 bytes give 4 units. Null text is taken as an empty statement.
  const size_t units = text ? static_cast<size_t>(byteLength / 2) : 0;
  char16_t* copy = list.takeStatementText(text, units);
  // The limit is at least the statement's own length, so a long statement does not exceed it
  // before anything is rewritten. FunctionRewriter::emit checks against it.
  list.setByteLimit(byteLength > kMaxRewrittenBytes ? byteLength : kMaxRewrittenBytes);
  if (copy && units) Tokenizer(parser, copy, units).run();
}

SQL_PARSER::SQL_PARSER(CONNECT_INFO* conn) : tokens(conn), connection(conn) {}

// A failed copy does not throw; it leaves an empty list with the failure recorded.
SQL_PARSER::SQL_PARSER(const char16_t* text, uint64_t byteLength, CONNECT_INFO* conn)
    : tokens(conn), connection(conn) {
  parseStatement(*this, text, byteLength);
}

SQL_PARSER::~SQL_PARSER() { freeTokenList(tokens); }

// Answers the bytes written without the NUL; a result below the list's byte length means the text
// was cut. With no target or under 2 bytes of room nothing is written, not even the NUL.
uint64_t copyTokensToText(const TOKEN_LIST& list, char16_t* target, uint64_t capacityBytes) {
  if (!target || capacityBytes < 2) return 0;
  // Units of text that fit before the NUL.
  const uint64_t room = capacityBytes / 2 - 1;
  uint64_t written = 0;
  // Tokens that lie one after the other in the statement copy (most of
  // them) go over in one copy.
  const char16_t* run = nullptr;
  uint64_t runUnits = 0;
  // written already includes the pending run, so the run begins runUnits before it.
  auto flush = [&] {
    if (runUnits) std::memcpy(target + written - runUnits, run, runUnits * sizeof(char16_t));
    runUnits = 0;
  };
  for (SQL_TOKEN* t = list.begin(); t != list.end(); t = t->next) {
    uint64_t n = t->units();
    if (n == 0 || !t->text) continue;
    if (written + n <= room) {
      if (!runUnits || run + runUnits != t->text) {
        flush();
        run = t->text;
      }
      runUnits += n;
      written += n;
      continue;
    }
    // The pending run must go out before written grows by the partial token, or its place would be
    // computed wrongly. Copying stops at this token even if a later one would fit, so the result
    // is a true beginning of the text.
    flush();
    uint64_t part = room - written;
    // Never end on the first half of a surrogate pair.
    if (part > 0 && t->text[part - 1] >= 0xD800 && t->text[part - 1] <= 0xDBFF) --part;
    std::memcpy(target + written, t->text, part * sizeof(char16_t));
    written += part;
    break;
  }
  flush();
  target[written] = 0;
  return written * 2;
}

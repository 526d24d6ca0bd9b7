// The SQL scanner: cuts UTF-16 statement text into tokens, counts the
// parameter markers, collapses runs of white space and has the ODBC escape
// clauses translated in the token list. Joining the tokens again gives the
// text that goes to the host.
//
// The scanner is not a full SQL lexer. It knows white space, comments,
// quoted text, braces, parentheses, the comma, the marker, the star and the
// equals sign; everything else (names, numbers, operators, the period, the
// semicolon) runs together into words.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>
#include <vector>

struct CONNECT_INFO;

// What a token is.
enum TOKEN_KIND : uint32_t {
  kTokWord = 0,            // any run of characters of no other kind
  kTokBlank = 15,          // white space
  kTokLineComment = 16,    // two hyphens up to and including the next line feed
  kTokBlockComment = 17,   // slash-star to the matching star-slash, nesting counted
  kTokQuoted = 19,         // text in single or double quotes, quotes included
  kTokOpenBrace = 20,
  kTokCloseBrace = 21,
  kTokOpenParen = 22,
  kTokCloseParen = 23,
  kTokComma = 24,
  kTokMarker = 25,         // "?"
  kTokStar = 26,
  kTokEquals = 27,
  kTokReturnMarker = 34,   // the "?" of {?=call}; only the escape translator makes it
};

// One piece of the statement text. The text is not NUL-terminated: it is
// `length` bytes (a token without text counts as empty). Most tokens are
// views into the list's own copy of the statement; the texts that escape
// translation writes live in the list's storage. Either may be changed in
// place (lowering, braces becoming blanks): the application's text never
// is.
// Where a token's text lives.
enum TOKEN_TEXT : uint32_t {
  kTextInStatement = 0,  // the list's copy of the statement
  kTextInBlocks = 1,     // the list's blocks of rewritten text
  kTextOwn = 2,          // an allocation of its own, freed with the token
};

struct SQL_TOKEN {
  SQL_TOKEN* prev = nullptr;
  SQL_TOKEN* next = nullptr;
  char16_t* text = nullptr;
  uint64_t length = 0;
  uint32_t kind = kTokWord;
  uint32_t storage = kTextInStatement;  // TOKEN_TEXT

  uint64_t units() const { return length / 2; }
  bool isBlankOrComment() const {
    return kind == kTokBlank || kind == kTokLineComment || kind == kTokBlockComment;
  }
};

// Why a token list cannot be used: memory ran out (a piece of the text is
// missing), or scalar-function rewrites would make the text longer than
// any host takes.
constexpr uint32_t kScanNoMemory = 30027;
constexpr uint32_t kScanTooLong = 30197;

// Rewrites may make a statement grow up to this many bytes (twice the
// longest statement any host level accepts), or up to the original text's
// own length when that is longer. Nested rewrites that repeat an argument
// double it at each level; the limit stops them long before memory does.
constexpr uint64_t kMaxRewrittenBytes = uint64_t{2097152} * 2 * 2;

// The tokens of one statement in text order: a doubly linked list closed by
// a sentinel, which is also the list's end position. The list keeps the sum
// of its tokens' byte lengths, so the length of the joined text is known
// after every change. An allocation that fails leaves the list consistent
// and marks it failed; the joined text then lacks a piece and must not be
// used.
//
// Scanning a statement allocates nothing per token: the list holds one copy
// of the statement text that the tokens look into, its tokens come from
// blocks it keeps, and short rewritten texts from blocks of text storage;
// only a rewritten text longer than kShortTextUnits is an allocation of
// its own (and every text, once the blocks hold more texts that were
// replaced than texts in use: nested rewrites never pile up there).
// clear() keeps the blocks (up to a bound), so a list that is used again
// for the next statement allocates nothing at all.
class TOKEN_LIST {
 public:
  explicit TOKEN_LIST(CONNECT_INFO* connection);
  ~TOKEN_LIST();
  TOKEN_LIST(const TOKEN_LIST&) = delete;
  TOKEN_LIST& operator=(const TOKEN_LIST&) = delete;

  SQL_TOKEN* begin() const { return end_->next; }
  SQL_TOKEN* end() const { return end_; }
  bool empty() const { return begin() == end(); }
  uint64_t count() const { return count_; }
  uint64_t byteLength() const { return byteLength_; }
  // 0, or why the list must not be used (kScanNoMemory, kScanTooLong).
  uint32_t failure() const { return failure_; }
  uint64_t byteLimit() const { return byteLimit_; }
  void setByteLimit(uint64_t limit) { byteLimit_ = limit; }
  CONNECT_INFO* connection() const { return connection_; }
  void setConnection(CONNECT_INFO* connection) { connection_ = connection; }

  // Empties the list and copies `units` of statement text into it, for
  // tokens made with appendStatementText. Null when memory ran out (the
  // list is then marked failed).
  char16_t* takeStatementText(const char16_t* text, size_t units);
  // Appends a token over `units` of the statement text that
  // takeStatementText answered (nothing is copied).
  SQL_TOKEN* appendStatementText(uint32_t kind, char16_t* text, size_t units);

  // Inserts a new token with a copy of `units` code units before `pos`;
  // answers it, or null (and marks the list failed) when memory runs out.
  SQL_TOKEN* insertBefore(SQL_TOKEN* pos, uint32_t kind, const char16_t* text, size_t units);
  SQL_TOKEN* append(uint32_t kind, const char16_t* text, size_t units) {
    return insertBefore(end_, kind, text, units);
  }
  // Inserts a new token whose text has room for `units` code units, which
  // the caller writes; null (and the list marked failed) when memory runs
  // out.
  SQL_TOKEN* insertNewText(SQL_TOKEN* pos, uint32_t kind, size_t units);
  // Unlinks the token and gives it back; answers the one that followed it.
  SQL_TOKEN* remove(SQL_TOKEN* token);
  // Gives the token a copy of new text (same kind unless changed by the
  // caller). Answers false, keeping the old text, when memory runs out.
  bool replaceText(SQL_TOKEN* token, const char16_t* text, size_t units);
  // Appends units to a token's text. `text` must not be a text of this
  // list. False, keeping the old text, when memory runs out.
  bool appendTokenText(SQL_TOKEN* token, const char16_t* text, size_t units);

  // The first failure is kept.
  void markFailed(uint32_t why = kScanNoMemory) {
    if (!failure_) failure_ = why;
  }

  // Rewritten texts up to this many units share the list's text storage.
  static constexpr size_t kShortTextUnits = 512;

  // Empties the list and clears its failure. Its blocks stay for the next
  // statement, except what goes beyond a bound (a statement of megabytes
  // leaves nothing behind).
  void clear();

 private:
  // Items handed out in order from blocks that are kept (raw storage,
  // written only as it is handed out): cursor..limit is what is left of
  // the block in use; rewind() makes every block free again; trim() lets
  // go of the blocks beyond a total size.
  template <typename T>
  struct Blocks {
    struct RawDelete {
      void operator()(T* p) const { ::operator delete(p); }
    };
    struct Block {
      std::unique_ptr<T, RawDelete> items;
      size_t size;
    };
    std::vector<Block> blocks;
    size_t current = 0;
    T* cursor = nullptr;
    T* limit = nullptr;

    T* take(size_t n, size_t first) {
      if (static_cast<size_t>(limit - cursor) >= n) {
        T* at = cursor;
        cursor += n;
        return at;
      }
      return takeSlow(n, first);
    }
    // In a later block kept, else in a new one of at least `first` items
    // (doubling); null when memory ran out.
    T* takeSlow(size_t n, size_t first);
    void rewind();
    void trim(size_t keep);
  };

  SQL_TOKEN* newToken();
  // Room for `units` units of rewritten text and where it is (*storage).
  // Null when memory ran out.
  char16_t* newText(size_t units, uint32_t* storage);
  // Gives back the token's text (its blocks' units count as replaced).
  void dropText(SQL_TOKEN* token);
  // The token's text becomes `text` (its old one given back).
  void setText(SQL_TOKEN* token, char16_t* text, size_t units, uint32_t storage);
  void link(SQL_TOKEN* token, SQL_TOKEN* pos, uint32_t kind);

  SQL_TOKEN sentinel_;
  SQL_TOKEN* end_ = &sentinel_;
  uint64_t count_ = 0;
  uint64_t byteLength_ = 0;
  uint32_t failure_ = 0;
  uint64_t byteLimit_ = kMaxRewrittenBytes;
  CONNECT_INFO* connection_;

  // The statement text the tokenizer's tokens look into.
  std::unique_ptr<char16_t[]> statement_;
  size_t statementRoom_ = 0;
  Blocks<SQL_TOKEN> tokens_;
  SQL_TOKEN* freeTokens_ = nullptr;  // given back, linked through next
  Blocks<char16_t> texts_;           // short rewritten texts
  uint64_t textsInUse_ = 0;          // units of texts_ that tokens hold
  uint64_t textsReplaced_ = 0;       // units of texts_ given back
  uint64_t ownTexts_ = 0;            // tokens whose text is an allocation of its own
};

// One row of a keyword table. The word is lower case. Escape rows carry a
// replacement text (null: the keyword is removed), scalar-function rows
// their rewrite.
struct FUNCTION_REWRITE;
struct KEYWORD_ENTRY {
  const char16_t* word;
  uint64_t length;  // bytes
  const char16_t* replacement;
  const FUNCTION_REWRITE* function;
  uint32_t value;
  uint32_t id;
};

// Keyword id of "set": the one statement word the classifier passes over.
constexpr uint32_t kKeywordSet = 12;

// The 16 words that can open a statement, with their STATEMENT_TYPE.
extern const KEYWORD_ENTRY statementKeywordTable[16];

// The scanner's state for one statement text. Construction on a text
// tokenizes it; parseStatement scans another text with the same parser,
// which then allocates nothing for it (a statement keeps its parser for
// every text it prepares). Destruction frees the tokens.
//
// Calling order for each text: scan (construct or parseStatement);
// translateEscapes (statement/sqlescape.h); copyTokensToText into a buffer
// of outputLength() + 2 bytes; classifyStatement. Classifying lowers the
// words it looks at in place, so copy the text out first.
struct SQL_PARSER {
  explicit SQL_PARSER(CONNECT_INFO* connection);
  SQL_PARSER(const char16_t* text, uint64_t byteLength, CONNECT_INFO* connection);
  ~SQL_PARSER();
  // The connection whose host level the next texts are translated for.
  void setConnection(CONNECT_INFO* c) {
    connection = c;
    tokens.setConnection(c);
  }
  SQL_PARSER(const SQL_PARSER&) = delete;
  SQL_PARSER& operator=(const SQL_PARSER&) = delete;

  // Byte length of the rewritten text: exactly what copyTokensToText
  // produces from the whole list.
  uint64_t outputLength() const { return tokens.byteLength(); }
  // 0, or the message to post instead of using the text: 30027 when
  // memory ran out while scanning or translating (the joined text misses
  // pieces), 30197 when rewrites made it too long.
  uint32_t failure() const { return tokens.failure(); }

  uint32_t flags = 0;          // PARSER_FLAGS, set by the classifier
  uint32_t statementType = 0;  // STATEMENT_TYPE, set by the classifier
  TOKEN_LIST tokens;
  uint32_t markerCount = 0;    // "?" tokens made by the tokenizer
  uint32_t scalarFunctionLimit = 0;
  CONNECT_INFO* connection;
  // The escape translator's opening braces not yet closed (kept between
  // texts like the tokens' blocks).
  std::vector<SQL_TOKEN*> openBraces;
};

// Scans `text` into `parser` (what the constructor does), replacing what
// the parser held: flags, type, marker count and tokens start afresh.
void parseStatement(SQL_PARSER& parser, const char16_t* text, uint64_t byteLength);
// Frees every token (what the destructor does).
void freeTokenList(TOKEN_LIST& list);

// Joins the token texts into `target` (capacity in bytes) and answers the
// bytes written without the NUL. Two bytes always stay free for the NUL,
// which follows the text; the text is cut on a whole character and nothing
// after a cut token is written. A capacity below 2 writes nothing.
uint64_t copyTokensToText(const TOKEN_LIST& list, char16_t* target, uint64_t capacityBytes);

// The first of `rows` rows whose word equals the token text, or null. When
// a row has the token's byte length the token text is lowered in place
// (A-Z only) before comparing. Callers pass word tokens (and the marker for
// the escape table), never quoted text: a delimited name keeps its case.
const KEYWORD_ENTRY* lookupKeyword(char16_t* text, uint64_t length, const KEYWORD_ENTRY* table, size_t rows);

// Lowers A-Z of a token's text in place.
void lowerTokenText(SQL_TOKEN* token);
// True when the token's text equals the given lower-case ASCII word.
bool tokenEquals(const SQL_TOKEN* token, const char16_t* word, size_t units);

// Navigation; each answers a token or list.end().
SQL_TOKEN* firstWord(const TOKEN_LIST& list);
SQL_TOKEN* nextWord(const TOKEN_LIST& list, SQL_TOKEN* pos);
SQL_TOKEN* previousWord(const TOKEN_LIST& list, SQL_TOKEN* pos);
SQL_TOKEN* lastWord(const TOKEN_LIST& list);
// From pos (included) the first token that is not a blank or comment.
SQL_TOKEN* skipBlanks(const TOKEN_LIST& list, SQL_TOKEN* pos);
SQL_TOKEN* nextNonBlank(const TOKEN_LIST& list, SQL_TOKEN* pos);

// The white space the tokenizer collapses: blank, tab, line feed, vertical
// tab, form feed and carriage return.
constexpr bool isSqlWhiteSpace(char16_t c) { return c == u' ' || (c >= 0x09 && c <= 0x0D); }

#include "statement/nativesql.h"

#include <memory>
#include <mutex>
#include <string_view>
#include <vector>

#include "core/odbcerr.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "statement/sqlescape.h"
#include "statement/sqlscan.h"

namespace {

int32_t clampToInt32(uint64_t v) { return v > INT32_MAX ? INT32_MAX : static_cast<int32_t>(v); }

// Parsers kept between calls, so that translating a text allocates nothing
// once a parser has been used: each serves one call at a time, and a few
// are kept (a parser keeps only a bounded amount of memory between texts).
class ParserCache {
 public:
  std::unique_ptr<SQL_PARSER> take(CONNECT_INFO* connection) {
    std::unique_ptr<SQL_PARSER> parser;
    {
      std::lock_guard<std::mutex> hold(lock_);
      if (!kept_.empty()) {
        parser = std::move(kept_.back());
        kept_.pop_back();
      }
    }
    if (!parser) return std::make_unique<SQL_PARSER>(connection);
    parser->setConnection(connection);
    return parser;
  }
  void give(std::unique_ptr<SQL_PARSER> parser) {
    freeTokenList(parser->tokens);
    parser->setConnection(nullptr);
    std::lock_guard<std::mutex> hold(lock_);
    if (kept_.size() < kKept) kept_.push_back(std::move(parser));
  }

 private:
  static constexpr size_t kKept = 2;
  std::mutex lock_;
  std::vector<std::unique_ptr<SQL_PARSER>> kept_;
};

ParserCache& parsers() {
  static ParserCache cache;
  return cache;
}

// A parser of the cache for the length of one call.
class CachedParser {
 public:
  explicit CachedParser(CONNECT_INFO* connection) : parser_(parsers().take(connection)) {}
  ~CachedParser() { parsers().give(std::move(parser_)); }
  CachedParser(const CachedParser&) = delete;
  CachedParser& operator=(const CachedParser&) = delete;
  SQL_PARSER& operator*() { return *parser_; }

 private:
  std::unique_ptr<SQL_PARSER> parser_;
};

}  // namespace

uint32_t nativeSql(CONNECT_INFO* connection, const char16_t* in, int64_t chars, int32_t textLength1, char16_t* out,
                   int32_t bufferLength, int32_t* outLength) {
  ERROR_LIST* list = &connection->diag;
  // A buffer's length is judged before any capacity is taken from it.
  if (chars < 0 || (out && bufferLength < 0)) return raiseError(list, 30038);
  const uint64_t capacity = out ? static_cast<uint64_t>(bufferLength) * 2 : 0;

  if (chars == 0) {
    if (capacity >= 2) out[0] = 0;
    if (outLength) *outLength = 0;
    return 0;
  }
  if (!out && !outLength) return 0;

  if (!out || outLength)
    TRACE_DETAIL("input statement text is: " << std::u16string_view(in, static_cast<size_t>(chars)) << "\nlen: "
                                             << textLength1 << ", outlen: " << bufferLength);

  CachedParser cached(connection);
  SQL_PARSER& parser = *cached;
  parseStatement(parser, in, static_cast<uint64_t>(chars) * 2);
  translateEscapes(parser);
  // Text with a piece missing must not be shown as the statement.
  if (uint32_t failure = parser.failure()) return raiseError(list, failure);

  const uint64_t full = parser.outputLength();
  uint64_t copied = 0;
  if (out) {
    copied = copyTokensToText(parser.tokens, out, capacity);
    // Text of exactly BufferLength characters leaves no room for the NUL
    // and is cut as well.
    if (copied < full) postWarning(list, 30002);
  }
  if (outLength) {
    *outLength = clampToInt32(full / 2);
    if (out)
      TRACE_DETAIL("output statement text: " << std::u16string_view(out, static_cast<size_t>(copied / 2))
                                             << "\noutlen: " << *outLength);
  }
  return 0;
}

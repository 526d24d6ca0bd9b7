// Shared by the statement-text tests: a connection at a chosen host level
// and the scanner's result as UTF-8 text.
#pragma once

#include <gtest/gtest.h>

#include <string>
#include <string_view>
#include <vector>

#include "core/objects.h"
#include "host/connectinfo.h"
#include "platform/zelcore_text.h"
#include "statement/sqlescape.h"
#include "statement/sqlscan.h"

namespace sqltext {

inline std::u16string u16(std::string_view s) {
  std::u16string out(s.size(), u'\0');
  out.resize(zelcore::ansiToWide(s.data(), s.size(), out.data(), out.size()));
  return out;
}

inline std::string utf8(std::u16string_view s) {
  std::string out(zelcore::narrowBytesFor(s.size()), '\0');
  out.resize(zelcore::wideToAnsi(s.data(), s.size(), out.data(), out.size()));
  return out;
}

// A connection that is not registered anywhere, at a given host level.
struct HostConnection {
  explicit HostConnection(uint8_t level) { connection.serverLevel = level; }
  ENVIRONMENT_INFO environment;
  CONNECT_INFO connection{&environment};
};

// The joined text of the whole list; also checks that the parser's output
// length is exactly what the join produces.
inline std::u16string joined(const SQL_PARSER& parser) {
  std::u16string out(parser.outputLength() / 2 + 1, u'\0');
  uint64_t bytes = copyTokensToText(parser.tokens, out.data(), out.size() * 2);
  EXPECT_EQ(bytes, parser.outputLength());
  out.resize(bytes / 2);
  return out;
}

// Scans and translates sql at the host level and answers the text that
// would go to the host.
inline std::string translated(std::string_view sql, uint8_t level) {
  HostConnection host(level);
  std::u16string text = u16(sql);
  SQL_PARSER parser(text.data(), text.size() * 2, &host.connection);
  translateEscapes(parser);
  EXPECT_EQ(parser.failure(), 0u);
  return utf8(joined(parser));
}

// Each token as kind:text.
inline std::vector<std::string> tokensOf(const SQL_PARSER& parser) {
  std::vector<std::string> out;
  for (SQL_TOKEN* t = parser.tokens.begin(); t != parser.tokens.end(); t = t->next)
    out.push_back(std::to_string(t->kind) + ":" + utf8(std::u16string_view(t->text, t->units())));
  return out;
}

}  // namespace sqltext

// The ODBC escape translator: turns the escape clauses {d}, {t}, {ts},
// {fn}, {call}, {?=call}, {escape} and {oj} into host SQL, in place in the
// token list of an SQL_PARSER while the parser is built. Nested clauses are
// translated innermost first. A clause's translation never reaches outside
// its own braces.
#pragma once

#include <cstddef>
#include <cstdint>

#include "statement/sqlscan.h"

// Keyword ids of the escape table.
enum : uint32_t {
  kEscCall = 1,
  kEscDate = 30,
  kEscTime = 31,
  kEscTimestamp = 32,
  kEscReturnValue = 34,
  kEscOuterJoin = 35,
  kEscFunction = 36,
  kEscLikeEscape = 37,
};

// One piece of a scalar-function rewrite: a text, then the argument it is
// followed by (0 = first).
struct REWRITE_PART {
  const char16_t* text;
  uint64_t length;  // bytes
  uint64_t argument;
};

// The rewrite of one scalar function: each part's text followed by its
// argument, then the closing text.
struct FUNCTION_REWRITE {
  uint64_t partCount;
  const REWRITE_PART* parts;
  const char16_t* closing;
  uint64_t closingLength;  // bytes
};

extern const KEYWORD_ENTRY escapeKeywordTable[8];
// The twelve rewritten scalar functions; `value` is the number of
// arguments taken. The host level decides how many rows are in force.
extern const KEYWORD_ENTRY scalarFunctionTable[12];

// Below host level 51 all 12 rewrites are in force, up to 52 the first 5,
// from 53 the first 2; the other functions go to the host as written.
void setScalarFunctionLimit(SQL_PARSER& parser, uint32_t hostLevel);

// From pos (included) finds the next "{", translates its clause (nested
// clauses first) and answers the position after which scanning goes on:
// the clause's closing brace (now a blank) or the token of a rewritten
// scalar function; list.end() when there is no "{" or the clause is not
// closed (an unclosed clause stays as written).
SQL_TOKEN* processEscapes(SQL_PARSER& parser, SQL_TOKEN* pos);
// Runs processEscapes from the start of the list to its end.
void processEscapes(SQL_PARSER& parser);

// The escape pass over a scanned statement: the scalar-function limit of
// the connection's host level, then every clause. Callers scan, then
// translate, then copy the text out and classify.
void translateEscapes(SQL_PARSER& parser);

// Translates the clause between `open` and `close`; answers the position
// after which scanning goes on.
SQL_TOKEN* translateEscape(SQL_PARSER& parser, SQL_TOKEN* open, SQL_TOKEN* close);

// Removes the names of named arguments (name = value) from the argument
// list of the procedure named after `pos`, up to `stop`.
void translateCallEscape(SQL_PARSER& parser, SQL_TOKEN* pos, SQL_TOKEN* stop);

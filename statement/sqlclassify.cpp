/*
 * Matches the leading words of a scanned statement against the keyword table to pick its type,
 * then looks for the few phrases that set flags for that type. The helpers walk word tokens alone,
 * so blanks, punctuation and markers between two words do not matter. They answer list.end() for
 * no match, and is() takes that as false, so calls can be chained. The result goes both to the
 * caller and into the parser.
 */
#include "statement/sqlclassify.h"

#include "statement/sqlscan.h"

namespace {

// A word compared after lowering it in place.
template <size_t N>
bool is(SQL_TOKEN* word, const TOKEN_LIST& list, const char16_t (&text)[N]) {
  if (word == list.end()) return false;
  lowerTokenText(word);
  return tokenEquals(word, text, N - 1);
}

// The first word from pos (included) that equals text.
template <size_t N>
SQL_TOKEN* findWord(const TOKEN_LIST& list, SQL_TOKEN* pos, const char16_t (&text)[N]) {
  // The whole token must match: t.current is one word token and does not equal current.
  for (; pos != list.end(); pos = nextWord(list, pos))
    if (is(pos, list, text)) return pos;
  return list.end();
}

// FOR FETCH ONLY / FOR READ ONLY as the last three words; otherwise a FOR
// UPDATE anywhere.
uint32_t queryFlags(const TOKEN_LIST& list) {
  SQL_TOKEN* last = lastWord(list);
  if (is(last, list, u"only")) {
    SQL_TOKEN* mode = previousWord(list, last);
    if (is(mode, list, u"fetch") || is(mode, list, u"read")) {
      if (is(previousWord(list, mode), list, u"for")) return kParseReadOnly;
    }
  }
  for (SQL_TOKEN* w = firstWord(list); w != list.end();) {
    if (!is(w, list, u"for")) {
      w = nextWord(list, w);
      continue;
    }
    SQL_TOKEN* next = nextWord(list, w);
    if (is(next, list, u"update")) return kParseForUpdate;
    w = nextWord(list, next);
  }
  return 0;
}

// n ROWS VALUES: the marker before ROWS gives the row count.
bool blockedRows(const TOKEN_LIST& list) {
  SQL_TOKEN* values = findWord(list, firstWord(list), u"values");
  return values != list.end() && is(previousWord(list, values), list, u"rows");
}

}  // namespace

uint32_t classifyStatement(SQL_PARSER& parser) {
  const TOKEN_LIST& list = parser.tokens;
  SQL_TOKEN* keyword = firstWord(list);
  const KEYWORD_ENTRY* row = nullptr;
  // SET is stepped over, so SET CONNECTION takes its type, 201, from the second word. Clearing row
  // makes a lone SET end as kStmtTypeOther before any flag is set.
  while (keyword != list.end()) {
    lowerTokenText(keyword);
    row = lookupKeyword(keyword->text, keyword->length, statementKeywordTable, 16);
    if (!row || row->id != kKeywordSet) break;
    keyword = nextWord(list, keyword);
    row = nullptr;
  }
  if (!row) return kStmtTypeOther;
  uint32_t type = row->value;

  uint32_t flags = 0;
  // The return marker exists once translateEscape has rewritten {?=call}, so escapes must be
  // translated before this runs.
  for (SQL_TOKEN* t = list.begin(); t != list.end(); t = t->next) {
    if (t->kind == kTokReturnMarker) {
      flags |= kParseReturnValue;
      break;
    }
  }

  switch (type) {
    case kStmtTypeSelect:
      flags |= queryFlags(list);
      break;
    case kStmtTypeInsert:
      if (findWord(list, firstWord(list), u"select") != list.end()) flags |= kParseInsertSelect;
      if (blockedRows(list)) flags |= kParseBlockedInsert;
      break;
    case kStmtTypeMerge:
      if (blockedRows(list)) flags |= kParseBlockedMerge;
      break;
    case kStmtTypeUpdate:
    case kStmtTypeDelete: {
      SQL_TOKEN* current = findWord(list, firstWord(list), u"current");
      if (current != list.end() && findWord(list, nextWord(list, current), u"of") != list.end())
        flags |= kParsePositioned;
      break;
    }
    case kStmtTypeDisconnect:
      // keyword still stands on the matched word: RELEASE SAVEPOINT s gives 204, while RELEASE
      // alone keeps 202.
      if (is(nextWord(list, keyword), list, u"savepoint")) type = kStmtTypeReleaseSavepoint;
      break;
    default:
      break;
  }

  parser.flags |= flags;
  if (type != kStmtTypeOther) parser.statementType = type;
  return type;
}

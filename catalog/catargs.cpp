// Catalog arguments: the name arguments of the catalog entry points turned
// into the narrow texts and flags that the catalog requests and the catalog
// SQL use.
#include <cstring>
#include <new>

#include "catalog/odbccat.h"
#include "core/strings.h"
#include "host/connectinfo.h"
#include "statement/stmtinfo.h"

namespace {

// Posted by prepareCatalogArg for a null argument while metadataId is set; with it off, a null
// argument is accepted.
constexpr uint32_t kBadArgument = 30031;

bool isWildcard(char c) { return c == '%' || c == '_'; }

void trimTrailingBlanks(std::string& t) {
  while (!t.empty() && t.back() == ' ') t.pop_back();
}

// How each function takes an argument when names are not identifiers.
enum class Road : uint8_t { Pattern, PatternKeepEscapes, Identifier };

// Consulted when metadataId is off. A function not listed here falls to Identifier, so a null
// argument of it does not become a match-all pattern.
Road roadOf(uint32_t function, uint32_t argument) {
  switch (function) {
    case kCatFnColumns:
    case kCatFnTablePrivileges:
    case kCatFnTables:
      return Road::Pattern;
    case kCatFnColumnPrivileges:
      return argument == 4 ? Road::Pattern : Road::Identifier;
    case kCatFnProcedureColumns:
    case kCatFnProcedures:
      return Road::PatternKeepEscapes;
    default:
      return Road::Identifier;
  }
}

// The length is handed over in bytes, hence chars * 2. The result is copied into a string because
// the narrow buffer belongs to the local d.
std::string narrowOf(const char16_t* text, uint64_t chars) {
  DUAL_STRING d = DUAL_STRING::fromWideBuffer(text, chars * 2);
  const char* n = d.narrow();
  if (!n) throw std::bad_alloc();
  return std::string(n, static_cast<size_t>(d.narrowLength()));
}

}  // namespace

// One pass copies the source into t and notes quotes, escapes and wildcards; what it saw then
// decides whether the source or t becomes the text. Flags are added to out->flags, so the caller
// clears them first. Input ends at length or at a NUL, and capacity bounds the text.
void odbcNormalizeSearchArg(const char* source, uint64_t length, CATALOG_ARG* out, uint64_t capacity, char escape,
                            bool unescape, bool stripQuotes) {
  const uint64_t n = length < capacity ? length : capacity;
  std::string t;
  t.reserve(static_cast<size_t>(n));
  int64_t escapes = 0;
  bool quoted = false, escaped = false, wildcard = false;
  size_t firstEscape = 0;
  for (uint64_t i = 0; t.size() < n && i < length && source[i] != 0; ++i) {
    const char c = source[i];
    if (c == '"') {
      quoted = true;
    } else if (isWildcard(c) && !t.empty() && t.back() == escape) {
      // The escape was counted when it was copied, so a wildcard behind it takes that count back.
      // With unescape, "A\_B" ends at 0; without it, the first pair adds one again and the end
      // value 1 sets kArgEscapesKept.
      --escapes;
      if (!escaped) {
        escaped = true;
        firstEscape = t.size() - 1;
        if (!unescape) ++escapes;
      }
    } else if (isWildcard(c)) {
      wildcard = true;
      if (c == '%') {
        // A run of '%' means what one does.
        while (i + 1 < length && source[i + 1] == '%') ++i;
      }
    } else if (c == escape) {
      ++escapes;
    }
    // Escapes are copied too, which is what lets the next character find its escape in t.back().
    t.push_back(c);
  }

  if (quoted) {
    // A name with a double quote anywhere is taken as written, without
    // the blanks around it and, where allowed, its enclosing quotes.
    size_t m = 0;
    while (m < n && source[m] != 0) ++m;
    size_t begin = 0, end = m;
    while (begin < end && source[begin] == ' ') ++begin;
    while (end > begin && source[end - 1] == ' ') --end;
    // The length test keeps a lone quote from counting as both the opening and the closing one.
    if (stripQuotes && end - begin >= 2 && source[begin] == '"' && source[end - 1] == '"') {
      ++begin;
      --end;
    }
    out->text.assign(source + begin, end - begin);
    // The text still holds its escapes here. A '%' or '_' without an escape sets no flag in a
    // quoted name.
    if (escaped) out->flags |= kArgWildcard | kArgEscapedWildcard;
    return;
  }

  // Beside a real wildcard the escapes must stay, or the literal '_' in "A\_B%" would turn into a
  // pattern character.
  if (!wildcard && escaped && unescape) {
    // No wildcard is meant: the escapes before '%' and '_' go and the
    // name is exact.
    std::string exact = t.substr(0, firstEscape);
    // An escape before any other character is kept: "A\B\_C" becomes "A\B_C", and its count of 1
    // still sets kArgEscapesKept.
    for (size_t i = firstEscape; i < t.size(); ++i) {
      if (t[i] == escape && i + 1 < t.size() && isWildcard(t[i + 1])) continue;
      exact.push_back(t[i]);
    }
    t = std::move(exact);
    escaped = false;
  }
  out->text = std::move(t);
  if (out->text == "%") out->flags |= kArgMatchAll;
  if (escaped) out->flags |= kArgEscapedWildcard;
  if (escapes != 0) out->flags |= kArgEscapesKept;
  if (wildcard) out->flags |= kArgWildcard;
}

// Blanks around the name go first, then one pair of enclosing quotes. Unquoted a-z is folded to
// upper case, so " abc " gives ABC while "abc" in quotes stays abc. False means the narrow text
// exceeds capacity; out then still holds it uncut.
bool normalizeIdentifierArg(const char16_t* text, uint64_t chars, std::string* out, uint64_t capacity) {
  out->clear();
  uint64_t begin = 0, end = chars;
  while (begin < end && text[begin] == u' ') ++begin;
  while (end > begin && text[end - 1] == u' ') --end;
  bool keepCase = false;
  if (end - begin >= 2 && text[begin] == u'"' && text[end - 1] == u'"') {
    ++begin;
    --end;
    keepCase = true;
  }
  *out = narrowOf(text + begin, end - begin);
  if (!keepCase)
    for (char& c : *out)
      if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out->size() <= capacity;
}

// Answers 0 or the number posted. Excess length is reported through tooLong alone, which is set
// here but never cleared, so the caller must initialise it.
uint32_t prepareCatalogArg(STATEMENT_INFO& s, uint32_t function, uint32_t argument, const char16_t* text,
                           uint64_t chars, CATALOG_ARG* out, char escape, bool* tooLong) {
  const CONNECT_INFO& c = *s.connection;
  const uint64_t limit = argument == 2 ? 130 : 128;
  out->flags = 0;
  // Twice the limit, which leaves room for an escape before each character of a pattern.
  out->capacity = argument == 2 ? 260 : 256;
  out->text.clear();
  if (!text) chars = 0;

  if (s.attributes.metadataId) {
    if (!text) return raiseError(&s.diag, kBadArgument);
    // The narrow name must fit whole: a cut name would be searched as
    // another name.
    if (!normalizeIdentifierArg(text, chars, &out->text, out->capacity) || chars > limit) *tooLong = true;
  } else {
    const uint32_t options = c.options.catalogOptions;
    const Road road = roadOf(function, argument);
    std::string narrow = text ? narrowOf(text, chars) : std::string();
    if (road != Road::Identifier && !text) {
      out->text = "%";
      out->flags = kArgWildcard | kArgLikeSearch | kArgMatchAll;
    } else if (road == Road::Identifier && !text) {
      // Without option bit 4 a null identifier stays an empty text with no flags.
      if ((options & 4) && argument == 2) {
        if (function == kCatFnColumnPrivileges || function == kCatFnForeignKeys || function == kCatFnPrimaryKeys) {
          out->text = "NO!SCHEMA!";
        } else if (function == kCatFnSpecialColumns || function == kCatFnStatistics) {
          const std::string library(c.defaultSchema.text(), static_cast<size_t>(c.defaultSchema.length()));
          odbcNormalizeSearchArg(library.data(), library.size(), out, out->capacity, escape, true, false);
        }
      }
    } else {
      // Text is not null here, so an empty narrow means the caller passed an empty string.
      if (function == kCatFnTables && (options & 4) && narrow.empty())
        narrow = argument == 2 ? std::string(c.defaultSchema.text(), static_cast<size_t>(c.defaultSchema.length()))
                               : std::string("%");
      odbcNormalizeSearchArg(narrow.data(), narrow.size(), out, out->capacity, escape,
                             road != Road::PatternKeepEscapes, road != Road::Identifier);
    }
    const uint64_t n = out->text.size();
    // A pattern may run to 255 bytes (259 for argument 2), an exact name to 128 (130). Trailing
    // blanks still count, as they are trimmed afterwards.
    if ((out->flags & kArgWildcard) ? n > 2 * limit - 1 : n > limit) *tooLong = true;
  }

  trimTrailingBlanks(out->text);
  if (c.options.searchPattern != 0 && (out->flags & kArgWildcard)) out->flags |= kArgLikeSearch;
  return 0;
}

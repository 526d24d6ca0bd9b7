// The options record's other half (host/connoptions.h): its outside forms,
// connection strings, data source values, the output connection string and
// the browse result, and their traces, which never show a password.
#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string>

#include "core/odbcerr.h"
#include "core/trace.h"
#include "host/connoptions.h"
#include "platform/installer.h"

namespace {

const CONNECT_KEYWORD& kw(size_t r) { return connectKeywordTable[r]; }

// One keyword=value pair found by scanConnectString; offsets into the text.
struct ConnectPair {
  uint32_t hash;      // of the lower-cased keyword
  size_t keyStart;    // the keyword, lower-cased in the scratch copy
  size_t keyEnd;
  size_t equalsAt;    // the '=' after the keyword
  size_t valueStart;  // after the blanks, braces and quotes that follow '='
  size_t valueEnd;    // the ';' that ends the value, or the end of the text
};

// The one reading of a connection string, shared by the parser and by the
// trace that masks passwords, so that both always agree on which text is
// the value of which keyword.
//
// Works on a scratch copy: keywords are lower-cased in it and closing
// braces and quotes become blanks. Calls onPair(pair) for every
// keyword=value pair in order; a non-zero answer ends the scan with it.
// Answers 0, that answer, or 30137 for a malformed string, with *errorAt
// the offset from which the text could not be read.
template <typename OnPair>
uint32_t scanConnectString(char* text, size_t length, OnPair&& onPair, size_t* errorAt) {
  size_t nesting = 0;  // braces and quotes opened after the last separator
  bool inValue = false;
  size_t tokenStart = 0;  // the first keyword starts at the very first character
  ConnectPair pair{0, 0, 0, 0, 0, 0};
  auto malformed = [&] {
    *errorAt = tokenStart;
    return 30137u;
  };
  // After '=' or ';': nothing may be left open, and the blanks, opening
  // braces and quotes that follow are skipped (each one opened).
  auto startToken = [&](size_t separatorAt) {
    size_t p = separatorAt + 1;
    for (; p < length && (text[p] == ' ' || text[p] == '{' || text[p] == '"'); ++p)
      if (text[p] != ' ') ++nesting;
    tokenStart = p;
    return p;
  };

  for (size_t i = 0; i < length;) {
    char c = text[i];
    if (c == '"' || c == '}') {
      if (nesting == 0) return malformed();
      text[i++] = ' ';
      --nesting;
      continue;
    }
    if (c == '=') {
      size_t end = i;
      while (end > tokenStart && text[end - 1] == ' ') --end;
      if (inValue || end == tokenStart) return malformed();
      for (size_t k = tokenStart; k < end; ++k)
        if (text[k] >= 'A' && text[k] <= 'Z') text[k] = static_cast<char>(text[k] - 'A' + 'a');
      pair.hash = keywordHash(std::string_view(text + tokenStart, end - tokenStart));
      pair.keyStart = tokenStart;
      pair.keyEnd = end;
      pair.equalsAt = i;
      inValue = true;
      if (nesting != 0) return malformed();
      i = startToken(i);
      pair.valueStart = tokenStart;
      continue;
    }
    if (c == ';') {
      if (inValue) {
        pair.valueEnd = i;
        if (uint32_t result = onPair(pair)) return result;
      }
      inValue = false;
      if (nesting != 0) return malformed();
      i = startToken(i);
      continue;
    }
    ++i;
  }
  if (!inValue) return 0;
  pair.valueEnd = length;
  return onPair(pair);
}

bool isPasswordRow(int r) { return r == kRowPwd || r == kRowNewPwd; }

// Wipes a scratch copy of a connection string when it goes out of scope.
struct WipeOnExit {
  char* text;
  size_t bytes;
  ~WipeOnExit() { wipeSecret(text, bytes); }
};

// The first keyword of a string counts from its very first character, so
// " PWD=x" names no option; its value is still masked, as is that of a
// first keyword in braces or quotes: whatever was meant as a password.
bool meantAsPassword(const char* scratch, const ConnectPair& p) {
  size_t start = p.keyStart;
  while (start < p.keyEnd && (scratch[start] == ' ' || scratch[start] == '{' || scratch[start] == '"')) ++start;
  return start != p.keyStart &&
         isPasswordRow(findConnectRow(keywordHash(std::string_view(scratch + start, p.keyEnd - start))));
}

bool onlyBlanks(const char* text, size_t length) {
  for (size_t i = 0; i < length; ++i)
    if (text[i] != ' ') return false;
  return true;
}

}  // namespace

uint32_t parseConnectString(CONNECT_OPTIONS& options, const char* text, size_t length) {
  // The string ends at its first NUL whatever length came with it, so that
  // no value carries a NUL into the texts handed on as C strings.
  length = text ? strnlen(text, length) : 0;
  if (length == 0) {
    // An empty string means the default data source, unless an earlier
    // string of the same browse sequence named one.
    if (!options.given[kRowDsn]) options.field(kRowDsn).assign("Default");
    return 0;
  }
  std::unique_ptr<char[]> copy(new (std::nothrow) char[length + 1]);
  if (!copy) return 30027;
  // The copy holds the passwords too: wiped before it goes.
  WipeOnExit wipe{copy.get(), length + 1};
  std::memcpy(copy.get(), text, length);
  copy[length] = 0;
  char* scratch = copy.get();
  size_t errorAt = 0;
  return scanConnectString(
      scratch, length,
      [&](const ConnectPair& p) {
        return options.setFromConnectString(p.hash, scratch + p.valueStart, p.valueEnd - p.valueStart);
      },
      &errorAt);
}

void maskConnectString(std::string_view text, std::string& out) {
  text = text.substr(0, text.find('\0'));  // what the parser reads
  std::string scratch(text);
  // The scanner's copy holds the passwords too.
  WipeOnExit wipe{scratch.data(), scratch.size()};
  out.clear();
  out.reserve(text.size() + 8);
  size_t copied = 0;
  size_t errorAt = 0;
  uint32_t result = scanConnectString(
      scratch.data(), scratch.size(),
      [&](const ConnectPair& p) {
        if ((isPasswordRow(findConnectRow(p.hash)) || meantAsPassword(scratch.data(), p)) &&
            !onlyBlanks(scratch.data() + p.valueStart, p.valueEnd - p.valueStart)) {
          out.append(text.substr(copied, p.equalsAt + 1 - copied));
          out.append("***");
          copied = p.valueEnd;
        }
        return 0u;
      },
      &errorAt);
  if (result != 0) {
    // The rest of a string the parser cannot read is no one's business:
    // it may be a password that the parser never got to see as one.
    size_t keep = errorAt > copied ? errorAt : copied;
    out.append(text.substr(copied, keep - copied));
    out.append("***");
    return;
  }
  out.append(text.substr(copied));
}

void traceConnectString(const char* text, size_t length) {
  if (!odbcTrace().isDetailOn()) return;
  std::string masked;
  maskConnectString(std::string_view(text ? text : "", text ? length : 0), masked);
  TRACE_DETAIL("connection string: " << masked);
  // Wiped too: a password written in a form the mask does not know would
  // still stand in it.
  wipeSecret(masked.data(), masked.size());
}

// ---------------------------------------------------------------------------
// Data source values
// ---------------------------------------------------------------------------

BoundedStr& readOptionFromDsn(CONNECT_OPTIONS& options, size_t row) {
  BoundedStr& field = options.field(row);
  const CONNECT_KEYWORD& k = kw(row);
  if (!k.hasDsnName()) return field;  // nothing to read; TST shares TSFT's field
  // A present value may be empty.
  const std::string* value = options.dataSourceValues().find(k.dsnName);
  if (!value) {
    field.clear();
    return field;
  }
  // At most the field's bytes, then whole characters, at most the row's
  // capacity of them.
  size_t bytes = std::min(value->size(), static_cast<size_t>(field.capacity()));
  field.assign(value->data(), optionTextPrefix(value->data(), bytes, k.capacity));
  options.fromDsn[row] = 1;
  return field;
}

bool writeDsnOption(const CONNECT_OPTIONS& options, size_t row) {
  const CONNECT_KEYWORD& k = kw(row);
  if (!k.hasDsnName()) return false;
  options.forgetDataSourceValues();
  return installerService().writePrivateProfileString(options.field(kRowDsn).text(), k.dsnName,
                                                      options.field(row).text(), "ODBC.INI");
}

bool writeDsnOptions(const CONNECT_OPTIONS& options) {
  for (size_t r = kRowSystem; r <= kRowDebug; ++r) {
    if (r == kRowAlwaysScrollable || r == kRowRecordBlocking || !kw(r).hasDsnName()) continue;
    if (!writeDsnOption(options, r)) return false;
  }
  // Older setups kept these two; they now only steer BlockFetch and
  // Concurrency at connect time.
  const char* dsn = options.field(kRowDsn).text();
  options.forgetDataSourceValues();
  installerService().writePrivateProfileString(dsn, "RecordBlocking", nullptr, "ODBC.INI");
  installerService().writePrivateProfileString(dsn, "AlwaysScrollable", nullptr, "ODBC.INI");
  return true;
}

// ---------------------------------------------------------------------------
// Output connection string and browse result
// ---------------------------------------------------------------------------

namespace {

// Writes whole pieces into a cleared buffer while they fit; counts every
// piece whether written or not. `running` starts at 1 for the NUL.
class PieceWriter {
 public:
  PieceWriter(char* buffer, uint64_t size, bool strictlyBelow)
      : buffer_(buffer), size_(buffer ? size : 0), strict_(strictlyBelow) {
    if (buffer_ && size_) std::memset(buffer_, 0, static_cast<size_t>(size_));
  }

  void add(std::initializer_list<std::string_view> parts) {
    uint64_t length = 0;
    for (std::string_view p : parts) length += p.size();
    uint64_t after = running_ + length;
    bool fits = strict_ ? after < size_ : after <= size_;
    if (fits) {
      char* at = buffer_ + (running_ - 1);
      for (std::string_view p : parts) {
        std::memcpy(at, p.data(), p.size());
        at += p.size();
      }
    }
    running_ = after;
  }
  uint64_t running() const { return running_; }

 private:
  char* buffer_;
  uint64_t size_;
  bool strict_;
  uint64_t running_ = 1;
};

std::string_view keywordOf(size_t r) { return kw(r).keyword ? std::string_view(kw(r).keyword) : std::string_view(); }

}  // namespace

uint64_t buildOutConnectString(const CONNECT_OPTIONS& options, char* buffer, uint64_t size, bool noWarning,
                               ERROR_LIST* diag) {
  PieceWriter out(buffer, size, false);
  auto piece = [&](size_t r) { out.add({keywordOf(r), "=", options.field(r).view(), ";"}); };
  piece(options.given[kRowDsn] ? kRowDsn : kRowDriver);
  piece(kRowSystem);
  if (!options.given[kRowDriver] || options.number(kRowSignon) == 1) piece(kRowUid);
  for (size_t r = kRowDefaultLibraries; r <= kRowDescription; ++r)
    if (!options.field(r).empty()) piece(r);
  for (size_t r = kRowCommitMode; r <= kRowDebug; ++r) {
    if (r == kRowAlwaysScrollable || r == kRowRecordBlocking) continue;
    if (options.number(r) != kw(r).defaultValue) piece(r);
  }
  uint64_t full = out.running() - 1;
  if (out.running() > size && !noWarning && diag) postWarning(diag, 30002);
  return full;
}

uint64_t buildBrowseResult(const CONNECT_OPTIONS& options, char* buffer, uint64_t size) {
  PieceWriter out(buffer, size, true);
  if (!options.given[kRowPwd]) out.add({"*", keywordOf(kRowPwd), ":", kw(kRowPwd).dsnName, "=?;"});
  if (!options.given[kRowSystem]) out.add({keywordOf(kRowSystem), ":", kw(kRowSystem).dsnName, "=?;"});
  for (size_t r = kRowUid; r <= kRowDebug; ++r) {
    if (r == kRowAlwaysScrollable || r == kRowRecordBlocking || options.given[r]) continue;
    out.add({"*", keywordOf(r), ":", kw(r).dsnName, "=?;"});
  }
  return out.running() - 1;
}

// ---------------------------------------------------------------------------
// The option banner of a connect attempt
// ---------------------------------------------------------------------------

void traceConnectBanner(const CONNECT_OPTIONS& options, bool odbc3, bool narrowApplication) {
  if (!odbcTrace().isDetailOn()) return;
  const std::string rule(104, '#');
  TRACE_DETAIL("ODBC Application version: " << (odbc3 ? "3.x " : "2.x ") << (narrowApplication ? "Narrow" : "Wide"));
  TRACE_DETAIL("keywords after setting defaults: ");
  TRACE_DETAIL(rule);
  static const char* const kLegend[] = {
      "Example: ",
      "/------------> '>' indicates the driver modified the user's value because it was invalid,",
      "|                  see previous trace messages for more details",
      "|/-----------> set on the conn string ('*'), read from the registry ('+'), or default value (' ')",
      "||/----------> the connection string keyword, if the option is supported on the connection string",
      "|||        /-> the registry keyword, in [], if the option is supported in the registry",
      "|||        |",
      "VVV        V",
      ">+XLATEOPT [TranslationOption]=0",
      "",
      "Note: Passwords will not be traced, only an indication of whether one was set and from where",
  };
  for (const char* line : kLegend) TRACE_DETAIL(line);
  TRACE_DETAIL(rule);

  std::string line;
  for (size_t r = 0; r < kConnectRowCount; ++r) {
    const CONNECT_KEYWORD& k = kw(r);
    std::string entry;
    entry += options.changed[r] ? '>' : ' ';
    entry += options.given[r] ? '*' : options.fromDsn[r] ? '+' : ' ';
    if (k.keyword) entry += k.keyword;
    if (k.hasDsnName()) {
      entry += k.keyword ? " [" : "[";
      entry += k.dsnName;
      entry += ']';
    }
    if (r == kRowNewPwd || r == kRowPwd) {
      entry += ' ';
    } else {
      entry += '=';
      entry += options.field(r).view();
    }
    if (r % 2 == 0) {
      line = std::move(entry);
      if (r == kConnectRowCount - 1) TRACE_DETAIL(line);
    } else {
      if (line.size() < 60) line.append(60 - line.size(), ' ');
      line += entry;
      TRACE_DETAIL(line);
    }
  }
}

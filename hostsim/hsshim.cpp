/*
 * Turns one host SQL statement into text that SQLite can run, and gives each parameter marker a
 * host type. The statement is cut into tokens, and a chain of passes then edits those tokens in
 * place: a pass replaces a token's text, or empties it to drop the token, and the last step joins
 * what is left. Passes look at neighbouring tokens through an index that leaves out blanks,
 * comments and emptied tokens, so the index has to be rebuilt after a drop before a later pass can
 * see the new neighbours. Along the way the passes record the statement kind, its tables, the
 * select items and what each marker is compared with or stored in. The marker inference runs
 * afterwards on that result and looks the recorded columns up in the schema.
 */
#include "hostsim/hsshim.h"

#include <algorithm>
#include <cctype>
#include <set>

namespace hostsim {

// --- tokens -------------------------------------------------------------------

namespace {

// Bytes from 0x80 up count as letters, so a UTF-8 name stays one word. The parameter is unsigned
// because std::isalpha is undefined for negative values.
bool wordStart(unsigned char c) { return std::isalpha(c) || c == '_' || c == '$' || c == '#' || c == '@' || c >= 0x80; }
bool wordPart(unsigned char c) { return wordStart(c) || std::isdigit(c); }

}  // namespace

// Each byte of the input lands in exactly one token, blanks and comments included, so joining the
// texts gives the input back. A string, quoted name or block comment that is never closed runs to
// the end of the input.
std::vector<SqlToken> tokenizeSql(std::string_view s) {
  std::vector<SqlToken> out;
  size_t i = 0, n = s.size();
  // Takes the text from `from` up to the current i, so a branch must move i past the token before
  // it calls this.
  auto push = [&](SqlToken::Kind k, size_t from) { out.push_back({k, std::string(s.substr(from, i - from)), from}); };
  while (i < n) {
    size_t from = i;
    auto c = static_cast<unsigned char>(s[i]);
    if (c == ' ' || c == '\t' || c == '\r' || c == '\n' || c == '\f') {
      while (i < n && (s[i] == ' ' || s[i] == '\t' || s[i] == '\r' || s[i] == '\n' || s[i] == '\f')) ++i;
      push(SqlToken::Space, from);
    } else if (c == '-' && i + 1 < n && s[i + 1] == '-') {
      while (i < n && s[i] != '\n') ++i;
      push(SqlToken::Comment, from);
    } else if (c == '/' && i + 1 < n && s[i + 1] == '*') {
      size_t end = s.find("*/", i + 2);
      i = end == std::string_view::npos ? n : end + 2;
      push(SqlToken::Comment, from);
    } else if (c == '\'' || ((c == 'X' || c == 'x' || c == 'G' || c == 'g' || c == 'N' || c == 'n') && i + 1 < n &&
                             s[i + 1] == '\'')) {
      // A prefix letter counts only when the quote follows at once; otherwise it starts a word. X
      // gets a kind of its own, because literals() strips the prefix of String tokens and must
      // leave X'...' whole.
      bool hexString = c == 'X' || c == 'x';
      if (c != '\'') ++i;
      ++i;
      while (i < n) {
        if (s[i] == '\'') {
          // A doubled quote is part of the value: 'it''s' is one token, not two.
          if (i + 1 < n && s[i + 1] == '\'') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      push(hexString ? SqlToken::HexString : SqlToken::String, from);
    } else if (c == '"') {
      ++i;
      while (i < n) {
        if (s[i] == '"') {
          if (i + 1 < n && s[i + 1] == '"') {
            i += 2;
            continue;
          }
          ++i;
          break;
        }
        ++i;
      }
      push(SqlToken::QuotedName, from);
    } else if (std::isdigit(c) || (c == '.' && i + 1 < n && std::isdigit(static_cast<unsigned char>(s[i + 1])))) {
      while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      if (i < n && s[i] == '.') {
        ++i;
        while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
      }
      // The exponent is taken only when a digit follows: 1E5 and 1E-5 are one number, while 1E is
      // the number 1 and the word E. In the same way 64K becomes 64 and K, which typeText() joins
      // again.
      if (i < n && (s[i] == 'E' || s[i] == 'e')) {
        size_t j = i + 1;
        if (j < n && (s[j] == '+' || s[j] == '-')) ++j;
        if (j < n && std::isdigit(static_cast<unsigned char>(s[j]))) {
          i = j;
          while (i < n && std::isdigit(static_cast<unsigned char>(s[i]))) ++i;
        }
      }
      push(SqlToken::Number, from);
    } else if (c == '?') {
      ++i;
      push(SqlToken::Marker, from);
    } else if (wordStart(c)) {
      while (i < n && wordPart(static_cast<unsigned char>(s[i]))) ++i;
      push(SqlToken::Word, from);
    } else {
      static const char* pairs[] = {"||", "<>", "!=", "<=", ">=", "^="};
      // One byte is the default and the pairs widen it to two. An operator that is not in the
      // table comes out as single characters, which finish() writes side by side again.
      i += 1;
      for (const char* p : pairs)
        if (from + 1 < n && s[from] == p[0] && s[from + 1] == p[1]) i = from + 2;
      push(SqlToken::Punct, from);
    }
  }
  return out;
}

// Counts the bytes that are not UTF-8 continuation bytes, so the position is in characters and
// starts at 1. With a two-byte letter first, byte offset 2 gives position 2.
uint32_t characterPosition(std::string_view utf8, size_t byteOffset) {
  uint32_t chars = 0;
  for (size_t i = 0; i < byteOffset && i < utf8.size(); ++i)
    if ((static_cast<unsigned char>(utf8[i]) & 0xC0) != 0x80) ++chars;
  return chars + 1;
}

// Maps an offset in the rewritten text back to the source. The last pair at or before it is used
// plus the distance from there: with pairs (0,0) and (7,12), offset 9 gives 12 + 2 = 14. The pairs
// must ascend by text offset, as finish() writes them. Within a replaced token the answer is only
// approximate.
size_t ShimResult::sourceOffset(size_t textOffset) const {
  size_t best = 0;
  for (const auto& [t, s] : offsets) {
    if (t > textOffset) break;
    best = s + (textOffset - t);
  }
  return best;
}

// SQLite derives a column's affinity from words in its declared type. DECIMAL or GRAPHIC would get
// numeric affinity and values such as 1.50 would lose their form, so TEXT is appended:
// DECIMAL(5,2) becomes "DECIMAL(5,2) TEXT". The quotes make the whole text one type name.
std::string quotedTypeName(std::string_view typeText) {
  std::string t(typeText);
  std::string first = t.substr(0, t.find_first_of(" ("));
  std::string second;
  if (first == "LONG") {
    size_t sp = t.find(' ');
    second = sp == std::string::npos ? "" : t.substr(sp + 1, t.find_first_of(" (", sp + 1) - sp - 1);
  }
  static const std::set<std::string> keepText = {"GRAPHIC", "VARGRAPHIC", "DECIMAL", "DEC", "NUMERIC",
                                                  "DECFLOAT", "XML", "DATALINK"};
  bool suffix = keepText.count(first) || (first == "LONG" && second == "VARGRAPHIC");
  // A type that already holds TEXT is left alone, so the suffix is not added twice.
  if (suffix && t.find("TEXT") == std::string::npos) t += " TEXT";
  std::string out = "\"";
  for (char c : t) {
    if (c == '"') out += '"';
    out += c;
  }
  return out + "\"";
}

namespace {

// Words that end a table reference or cannot be an alias.
const std::set<std::string>& clauseWords() {
  // Tokens::name() refuses these words unless they are quoted, so a word added here also stops
  // being read as a table, column or alias in the passes that use it. Upper case is enough, since
  // fold() runs first.
  static const std::set<std::string> words = {
      "WHERE", "GROUP", "ORDER", "HAVING", "UNION", "EXCEPT", "INTERSECT", "LIMIT", "OFFSET", "JOIN", "INNER",
      "LEFT", "RIGHT", "FULL", "OUTER", "CROSS", "NATURAL", "ON", "USING", "SET", "VALUES", "SELECT", "FROM",
      "WITH", "FOR", "FETCH", "OPTIMIZE", "AND", "OR", "NOT", "AS", "WINDOW", "RETURNING", "DEFAULT", "INTO",
      "WHEN", "THEN", "ELSE", "END", "IS", "IN", "LIKE", "BETWEEN", "ESCAPE", "NULL", "CASE", "ALL", "DISTINCT",
      "EXISTS", "ADD", "COLUMN", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN", "REFERENCES", "CONSTRAINT", "KEY",
      "LATERAL", "TABLE", "VIEW", "INDEX", "IF"};
  return words;
}

bool isClauseWord(const SqlToken& t) { return t.kind == SqlToken::Word && clauseWords().count(t.text); }

// The significant tokens of the statement, by index into the token list.
class Tokens {
 public:
  explicit Tokens(std::vector<SqlToken>& t) : t_(t) { rebuild(); }
  // Indexes into the significant tokens hold until the next call of this. A pass can therefore
  // drop tokens while it walks, but must not carry an index across a rebuild.
  void rebuild() {
    sig_.clear();
    for (size_t i = 0; i < t_.size(); ++i)
      if (t_[i].kind != SqlToken::Space && t_[i].kind != SqlToken::Comment && !t_[i].text.empty()) sig_.push_back(i);
  }
  size_t size() const { return sig_.size(); }
  SqlToken& at(size_t k) { return t_[sig_[k]]; }
  const SqlToken& at(size_t k) const { return t_[sig_[k]]; }
  // Here and in punct() and name() an index past the end is just false, so callers may look ahead
  // without a test of their own. at() has no such check.
  bool word(size_t k, const char* w) const { return k < size() && at(k).kind == SqlToken::Word && at(k).text == w; }
  bool punct(size_t k, const char* p) const { return k < size() && at(k).kind == SqlToken::Punct && at(k).text == p; }
  bool name(size_t k) const {
    // A quoted name is accepted whatever it spells, so "ORDER" in quotes can name a table.
    return k < size() && (at(k).kind == SqlToken::QuotedName || (at(k).kind == SqlToken::Word && !isClauseWord(at(k))));
  }
  // The token keeps its slot and its kind; only the text goes. finish() sees from the empty text
  // that something was dropped there. Until rebuild(), word() and punct() no longer match it, but
  // name() still accepts a dropped word.
  void drop(size_t k) { at(k).text.clear(); }
  // The index of the parenthesis closing the one at k, or size().
  size_t closing(size_t k) const {
    // Counts nested pairs: for the tokens ( a ( b ) ) the depth runs 1, 2, 1, 0 and the last one
    // is found. Callers use the size() of an unclosed parenthesis as an end bound.
    int depth = 0;
    for (size_t j = k; j < size(); ++j) {
      if (punct(j, "(")) ++depth;
      if (punct(j, ")") && --depth == 0) return j;
    }
    return size();
  }
  std::vector<SqlToken>& all() { return t_; }

 private:
  std::vector<SqlToken>& t_;
  std::vector<size_t> sig_;
};

// An identifier's value: a word as folded, a quoted name without quotes.
std::string identifier(const SqlToken& t) {
  if (t.kind != SqlToken::QuotedName) return t.text;
  std::string out;
  // Leaves out the outer quotes and reduces each doubled one: "a""b" gives a"b.
  for (size_t i = 1; i + 1 < t.text.size(); ++i) {
    out += t.text[i];
    if (t.text[i] == '"' && i + 2 < t.text.size() && t.text[i + 1] == '"') ++i;
  }
  return out;
}

// Quotes inside are doubled, so O'BRIEN becomes 'O''BRIEN'.
std::string sqlLiteral(const std::string& s) {
  std::string out = "'";
  for (char c : s) {
    if (c == '\'') out += '\'';
    out += c;
  }
  return out + "'";
}

// Type text of tokens [from, to): words apart, arguments as written.
std::string typeText(const Tokens& t, size_t from, size_t to) {
  std::string out;
  for (size_t k = from; k < to; ++k) {
    const SqlToken& tok = t.at(k);
    bool suffix = k > from && t.at(k - 1).kind == SqlToken::Number && tok.kind == SqlToken::Word &&
                  (tok.text == "K" || tok.text == "M" || tok.text == "G");  // CLOB(64K)
    // No blank goes before punctuation or after an opening parenthesis or a comma, so DECIMAL ( 5
    // , 2 ) reads DECIMAL(5,2). Words after a closing parenthesis stay apart, as in VARCHAR(10)
    // FOR BIT DATA.
    bool tight = suffix || tok.kind == SqlToken::Punct || (!out.empty() && (out.back() == '(' || out.back() == ','));
    if (!out.empty() && !tight) out += ' ';
    out += tok.kind == SqlToken::QuotedName ? identifier(tok) : tok.text;
  }
  return out;
}

// Serves one statement and one run(): the passes edit the tokens in place, so a second run would
// start from text already rewritten.
class Shim {
 public:
  Shim(std::string_view sql, const ShimContext& ctx) : sql_(sql), ctx_(ctx), all_(tokenizeSql(sql)), t_(all_) {}

  // The order matters. fold() comes first because the other passes compare upper-case words.
  // aliases() needs the tables names() found, selectList() needs their depths, the FOR UPDATE flag
  // from clauses() and the cursor from positioned(). targets() comes last, when the tokens stand
  // as they will be sent. On an error the result returns early, with the code set and no text
  // built.
  ShimResult run() {
    fold();
    if (!oneStatement()) return r_;
    classify();
    // These kinds get no rewriting: finish() only joins the folded tokens, and no tables, select
    // items or marker targets are collected.
    if (r_.kind == StatementKind::SetIsolation || r_.kind == StatementKind::HostCommand ||
        r_.kind == StatementKind::Connect || r_.kind == StatementKind::Commit || r_.kind == StatementKind::Rollback ||
        r_.kind == StatementKind::Schema || r_.kind == StatementKind::Grant) {
      finish();
      return r_;
    }
    literals();
    clauses();
    blockedInsert();
    // clauses() and blockedInsert() drop tokens. Without this, names() would look for a table or
    // alias among words that are gone.
    t_.rebuild();
    if (!names()) return r_;
    t_.rebuild();
    aliases();
    t_.rebuild();
    specialRegisters();
    functions();
    t_.rebuild();
    columnTypes();
    t_.rebuild();
    positioned();
    t_.rebuild();
    selectList();
    targets();
    finish();
    return r_;
  }

 private:
  // The position is counted in the statement as it came in, so sourceOffset has to be a token's
  // own offset and not one in the rewritten text.
  void fail(int32_t sqlcode, const std::string& token, size_t sourceOffset) {
    r_.sqlcode = sqlcode;
    r_.errorToken = token;
    r_.errorPosition = characterPosition(sql_, sourceOffset);
  }

  // Unquoted words are upper case on the host.
  void fold() {
    // Only ASCII letters change, and the length stays the same. Strings and quoted names have
    // other kinds and keep their case.
    for (SqlToken& tok : all_)
      if (tok.kind == SqlToken::Word)
        for (char& c : tok.text)
          if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  }

  bool oneStatement() {
    for (size_t k = 0; k < t_.size(); ++k)
      if (t_.punct(k, ";")) {
        // A semicolon at the very end is dropped. Anything significant after it answers -104 with
        // that token, so "SELECT 1;;" fails on the second semicolon. Comments after it do not
        // count.
        if (k + 1 < t_.size()) {
          fail(-104, t_.at(k + 1).text, t_.at(k + 1).offset);
          return false;
        }
        t_.drop(k);
      }
    t_.rebuild();
    return true;
  }

  void classify() {
    // The first word decides. An empty statement, or one that starts with a word not listed, keeps
    // the kind the result was created with.
    if (t_.size() == 0) return;
    const std::string& w = t_.at(0).text;
    if (w == "SELECT" || w == "VALUES" || w == "WITH" || t_.punct(0, "(")) r_.kind = StatementKind::Query;
    else if (w == "INSERT" || w == "REPLACE") r_.kind = StatementKind::Insert;
    else if (w == "UPDATE") r_.kind = StatementKind::Update;
    else if (w == "DELETE") r_.kind = StatementKind::Delete;
    else if (w == "MERGE") r_.kind = StatementKind::Merge;
    else if (w == "CREATE" && (t_.word(1, "SCHEMA") || t_.word(1, "COLLECTION")) && t_.name(2)) {
      r_.kind = StatementKind::Schema;
      r_.schemaName = identifier(t_.at(2));
    } else if (w == "GRANT" || w == "REVOKE")
      r_.kind = StatementKind::Grant;
    else if (w == "CREATE" || w == "ALTER" || w == "DROP" || w == "COMMENT" || w == "LABEL" || w == "RENAME" ||
             w == "TRUNCATE" || w == "LOCK")
      r_.kind = StatementKind::Ddl;
    else if (w == "SET" && t_.word(1, "TRANSACTION")) r_.kind = StatementKind::SetIsolation;
    else if (w == "SET" && t_.word(1, "CONNECTION")) r_.kind = StatementKind::Connect;
    else if (w == "CONNECT" || w == "DISCONNECT" || w == "RELEASE") r_.kind = StatementKind::Connect;
    else if (w == "COMMIT" || w == "ROLLBACK") {
      r_.kind = w == "COMMIT" ? StatementKind::Commit : StatementKind::Rollback;
      // HOLD is looked for anywhere after the first word, so both COMMIT HOLD and COMMIT WORK HOLD
      // set it.
      for (size_t k = 1; k < t_.size(); ++k) r_.commitHold = r_.commitHold || t_.word(k, "HOLD");
    } else if (w == "CALL") {
      // Both QSYS.QCMDEXC and QSYS/QCMDEXC are recognised, whichever naming is in force. Any other
      // procedure is an ordinary call.
      bool qcmdexc = t_.word(1, "QSYS") && (t_.punct(2, ".") || t_.punct(2, "/")) && t_.word(3, "QCMDEXC");
      r_.kind = qcmdexc ? StatementKind::HostCommand : StatementKind::Call;
    }
    if (r_.kind == StatementKind::Query && w == "WITH") {
      // WITH ... INSERT/UPDATE/DELETE runs as what follows the common table expressions.
      int depth = 0;
      for (size_t k = 1; k < t_.size(); ++k) {
        if (t_.punct(k, "(")) ++depth;
        if (t_.punct(k, ")")) --depth;
        if (depth == 0 && (t_.word(k, "INSERT") || t_.word(k, "UPDATE") || t_.word(k, "DELETE"))) {
          r_.kind = t_.word(k, "INSERT") ? StatementKind::Insert
                    : t_.word(k, "UPDATE") ? StatementKind::Update
                                           : StatementKind::Delete;
          break;
        }
        // The search ends at the main SELECT. Without this, the UPDATE in WITH A AS (...) SELECT *
        // FROM A FOR UPDATE would turn the query into an update.
        if (depth == 0 && t_.word(k, "SELECT")) break;
      }
    }
  }

  // G'...' and N'...' are graphic literals on the host; SQLite's are plain.
  void literals() {
    for (size_t k = 0; k < t_.size(); ++k) {
      SqlToken& tok = t_.at(k);
      // Only the prefix goes: N'abc' becomes 'abc'. The token stays a String, so caseType() can
      // count on the quote coming first.
      if (tok.kind == SqlToken::String && tok.text[0] != '\'') tok.text.erase(0, 1);
    }
  }

  // FOR READ ONLY, FOR FETCH ONLY, FOR UPDATE [OF ...], WITH UR|CS|RS|RR|NC,
  // OPTIMIZE FOR n ROWS go; FETCH FIRST n ROWS ONLY becomes LIMIT n.
  void clauses() {
    static const std::set<std::string> levels = {"UR", "CS", "RS", "RR", "NC"};
    // Each branch sets k to the last token it used up and the loop steps past it. Dropped tokens
    // keep their index here, so the arithmetic holds until the rebuild in run().
    for (size_t k = 0; k < t_.size(); ++k) {
      if (t_.word(k, "FOR") && (t_.word(k + 1, "READ") || t_.word(k + 1, "FETCH")) && t_.word(k + 2, "ONLY")) {
        r_.readOnly = true;
        for (size_t j = k; j < k + 3; ++j) t_.drop(j);
        k += 2;
      } else if (t_.word(k, "FOR") && t_.word(k + 1, "UPDATE")) {
        r_.forUpdate = true;
        t_.drop(k);
        t_.drop(k + 1);
        size_t j = k + 2;
        if (t_.word(j, "OF")) {
          t_.drop(j++);
          // Uses up the column list. For FOR UPDATE OF A, B with FOR at 5, tokens 5 to 10 go, j
          // ends at 11 and k at 10.
          while (j < t_.size() && t_.name(j)) {
            t_.drop(j++);
            if (!t_.punct(j, ",")) break;
            t_.drop(j++);
          }
        }
        k = j - 1;
      } else if (k > 0 && t_.word(k, "WITH") && k + 1 < t_.size() && t_.at(k + 1).kind == SqlToken::Word &&
                 levels.count(t_.at(k + 1).text) && !t_.word(k + 2, "AS") && !t_.punct(k + 2, "(")) {
        // A WITH that opens the statement starts a common table expression and is excluded by k >
        // 0. One inside the statement is told apart by the AS or the parenthesis after its name,
        // so an expression named CS survives.
        t_.drop(k);
        t_.drop(k + 1);
        size_t j = k + 2;
        // USE AND KEEP ... LOCKS is five tokens long; the one at j + 3 names the kind of lock and
        // is not looked at.
        if (t_.word(j, "USE") && t_.word(j + 1, "AND") && t_.word(j + 2, "KEEP") && t_.word(j + 4, "LOCKS"))
          for (size_t e = j + 5; j < e; ++j) t_.drop(j);
        k = j - 1;
      } else if (t_.word(k, "OPTIMIZE") && t_.word(k + 1, "FOR") && k + 3 < t_.size() &&
                 t_.at(k + 2).kind == SqlToken::Number && (t_.word(k + 3, "ROWS") || t_.word(k + 3, "ROW"))) {
        for (size_t j = k; j < k + 4; ++j) t_.drop(j);
        k += 3;
      } else if (t_.word(k, "FETCH") && (t_.word(k + 1, "FIRST") || t_.word(k + 1, "NEXT"))) {
        size_t j = k + 2;
        // The count may be left out: FETCH FIRST ROW ONLY becomes LIMIT 1.
        std::string n = "1";
        if (j < t_.size() && t_.at(j).kind == SqlToken::Number) n = t_.at(j++).text;
        if ((t_.word(j, "ROWS") || t_.word(j, "ROW")) && t_.word(j + 1, "ONLY")) {
          // The two leading tokens are reused, so FETCH FIRST 10 ROWS ONLY turns into LIMIT 10
          // with the blank between them intact. The second becomes a Number so that later passes
          // do not take it for a name.
          t_.at(k).text = "LIMIT";
          t_.at(k + 1).text = n;
          t_.at(k + 1).kind = SqlToken::Number;
          for (size_t d = k + 2; d <= j + 1; ++d) t_.drop(d);
          k = j + 1;
        }
      }
    }
  }

  // INSERT INTO T ? ROWS VALUES / INSERT INTO T n ROWS VALUES: the row
  // count comes with the parameter data.
  void blockedInsert() {
    if (r_.kind != StatementKind::Insert) return;
    for (size_t k = 0; k + 2 < t_.size(); ++k)
      if ((t_.at(k).kind == SqlToken::Marker || t_.at(k).kind == SqlToken::Number) && t_.word(k + 1, "ROWS") &&
          t_.word(k + 2, "VALUES")) {
        // INSERT INTO T ? ROWS VALUES (?, ?) keeps only the two markers of the row. Dropping the
        // count marker here also keeps it out of the numbering in targets().
        t_.drop(k);
        t_.drop(k + 1);
        r_.blockedInsert = true;
        return;
      }
  }

  // Tables named where a table is expected; a qualifier equal to the
  // configured library goes, any other answers -204.
  bool names() {
    // One entry for each open parenthesis, true while that level is inside a FROM list. Only there
    // does a comma announce another table: in FROM A, (SELECT X, Y FROM B) C, D the comma after X
    // is not taken for one, but the comma after C is.
    std::vector<bool> inFrom{false};
    // Set when the next token should be a table. If that token is no name, such as the parenthesis
    // of a subquery, the expectation lapses.
    bool pending = false;
    bool aliasable = false;  // a position where SQLite takes an alias after the table
    bool createIndex = t_.word(0, "CREATE") && (t_.word(1, "INDEX") || (t_.word(1, "UNIQUE") && t_.word(2, "INDEX")));
    bool createAlias = t_.word(0, "CREATE") && t_.word(1, "ALIAS");
    for (size_t k = 0; k < t_.size(); ++k) {
      if (pending && t_.name(k)) {
        pending = false;
        size_t end = k;
        // The depth handed over is 0 for the outermost level; selectList() counts the tables found
        // there.
        if (!tableRef(k, end, inFrom.size() - 1, aliasable)) return false;
        k = end;
        continue;
      }
      pending = false;
      aliasable = false;
      const SqlToken& tok = t_.at(k);
      if (t_.punct(k, "(")) {
        inFrom.push_back(false);
      } else if (t_.punct(k, ")")) {
        // The bottom entry is never removed, so a stray closing parenthesis cannot leave back()
        // without an element.
        if (inFrom.size() > 1) inFrom.pop_back();
      } else if (t_.punct(k, ",")) {
        pending = aliasable = inFrom.back();
      } else if (tok.kind == SqlToken::Word) {
        const std::string& w = tok.text;
        if (w == "FROM" || (w == "FOR" && createAlias)) {
          inFrom.back() = true;
          pending = aliasable = true;
        } else if (w == "JOIN") {
          pending = aliasable = true;
        } else if (w == "REFERENCES") {
          pending = true;
        } else if (w == "INTO" && (r_.kind == StatementKind::Insert || r_.kind == StatementKind::Merge)) {
          pending = true;
        } else if (w == "UPDATE" && k == 0) {
          pending = aliasable = true;
        } else if (w == "TABLE" || w == "VIEW" || w == "ALIAS" || (w == "INDEX" && k > 0)) {
          size_t j = k + 1;
          // Steps over IF EXISTS (two tokens) or IF NOT EXISTS (three), so that the next turn of
          // the loop stands on the name.
          if (t_.word(j, "IF")) j += t_.word(j + 1, "NOT") ? 3 : 2;
          k = j - 1;
          pending = true;
        } else if (w == "ON" && createIndex) {
          pending = true;
        } else if (clauseWords().count(w) && w != "AS") {
          // Another clause word ends the FROM list, so the commas of ORDER BY A, B name no tables.
          // AS is excepted because FROM A AS X, B is still the same list.
          inFrom.back() = false;
        }
      }
    }
    // Column references qualified with the library: LIB.T.C loses LIB.
    // (a table of another library has its own name as its alias).
    for (size_t k = 0; k + 4 < t_.size(); ++k)
      if (t_.name(k) && knownLibrary(identifier(t_.at(k))) && t_.punct(k + 1, ".") && t_.name(k + 2) &&
          t_.punct(k + 3, ".") && t_.name(k + 4)) {
        t_.drop(k);
        t_.drop(k + 1);
      }
    return true;
  }

  bool knownLibrary(const std::string& library) const {
    return library == ctx_.library || ctx_.libraries.count(library) != 0;
  }

  // CREATE ALIAS a FOR t runs as CREATE VIEW a AS SELECT * FROM t; DROP
  // ALIAS a as DROP VIEW a. The SQL service records the alias.
  void aliases() {
    // Relies on names() having recorded the new name first and the target second. Other counts
    // mean the statement did not have that form, and it passes through unchanged.
    if (t_.word(0, "CREATE") && t_.word(1, "ALIAS") && r_.tables.size() == 2) {
      t_.at(1).text = "VIEW";
      for (size_t k = 2; k < t_.size(); ++k)
        if (t_.word(k, "FOR")) {
          // Several words go into one token, since finish() writes a token's text as it stands.
          // The target after it may already carry its own quoted name and alias, which also fit
          // after FROM.
          t_.at(k).text = "AS SELECT * FROM";
          break;
        }
      r_.aliasName = r_.tables[0].name;
      r_.aliasTarget = r_.tables[1].name;
    } else if (t_.word(0, "DROP") && t_.word(1, "ALIAS") && r_.tables.size() == 1) {
      t_.at(1).text = "VIEW";
      r_.aliasName = r_.tables[0].name;
      r_.dropAlias = true;
    }
  }

  // The slash parts library and table only under system naming; otherwise A/B is a division.
  bool separator(size_t k) const { return t_.punct(k, ".") || (ctx_.systemNaming && t_.punct(k, "/")); }

  // A table of another library is the SQLite table "L.T", given its own
  // name as alias where SQLite takes one, so that T.C still finds it.
  bool tableRef(size_t k, size_t& end, size_t depth, bool aliasable) {
    // On return `end` is the last token of the reference, alias included, so names() goes on
    // behind it.
    TableRef ref;
    end = k;
    std::string autoAlias;
    if (separator(k + 1) && t_.name(k + 2)) {
      std::string qualifier = identifier(t_.at(k));
      std::string table = identifier(t_.at(k + 2));
      if (!knownLibrary(qualifier)) {
        // The token reported is the qualified name with the separator the client used, and the
        // position is that of the qualifier.
        fail(-204, qualifier + t_.at(k + 1).text + table, t_.at(k).offset);
        return false;
      }
      if (qualifier == "QSYS2" || qualifier == "SYSORV") r_.namesCatalog = true;
      t_.drop(k);
      t_.drop(k + 1);
      end = k + 2;
      // A table of the configured library just loses its qualifier. One whose own name holds a
      // period is qualified even then: with MYLIB configured, MYLIB."A.B" becomes "MYLIB.A.B" and
      // cannot be mistaken for table B of library A.
      if (qualifier != ctx_.library || table.find('.') != std::string::npos) {
        t_.at(end).text = sqliteName(qualifier + "." + table);
        t_.at(end).kind = SqlToken::QuotedName;
        if (aliasable) autoAlias = table;
      }
    }
    ref.name = identifier(t_.at(end));
    size_t a = end + 1;
    if (t_.word(a, "AS") && t_.name(a + 1)) {
      ref.alias = identifier(t_.at(a + 1));
      end = a + 1;
    } else if (t_.name(a) && !t_.punct(a + 1, "(")) {
      ref.alias = identifier(t_.at(a));
      end = a;
    } else if (!autoAlias.empty()) {
      ref.alias = autoAlias;
      // An alias the statement gives itself wins over this one. The text is added to the same
      // token, so no index moves: FROM OTHER.T is sent as FROM "OTHER.T" AS "T".
      t_.at(end).text += " AS " + sqliteName(autoAlias);
    }
    r_.tables.push_back(ref);
    // Kept in step with r_.tables, one depth for each reference.
    tableDepths_.push_back(depth);
    return true;
  }

  static std::string sqliteName(const std::string& name) {
    std::string out = "\"";
    for (char c : name) {
      if (c == '"') out += '"';
      out += c;
    }
    return out + "\"";
  }

  void specialRegisters() {
    // SQLite takes an expression as a column default only in parentheses, so these values carry
    // their own and fit there as well as in a query.
    const std::string dateNow = "(date('now','localtime'))";
    const std::string timeNow = "(time('now','localtime'))";
    const std::string stampNow = "(strftime('%Y-%m-%d %H:%M:%f','now','localtime'))";
    for (size_t k = 0; k < t_.size(); ++k) {
      SqlToken& tok = t_.at(k);
      if (tok.kind != SqlToken::Word) continue;
      bool afterDot = k > 0 && t_.punct(k - 1, ".");
      // Next to a period or before a parenthesis the word is a column, qualifier or function, as
      // in T.USER, and stays.
      if (afterDot || t_.punct(k + 1, ".") || t_.punct(k + 1, "(")) continue;
      std::string value;
      size_t used = 1;
      std::string w = tok.text;
      if (w == "CURRENT" && k + 1 < t_.size() && t_.at(k + 1).kind == SqlToken::Word) {
        // The spellings with a blank and with an underscore meet here: CURRENT DATE is looked up
        // as CURRENT_DATE. WHERE CURRENT OF gives CURRENT_OF, which matches nothing and so is left
        // for positioned().
        w = "CURRENT_" + t_.at(k + 1).text;
        used = 2;
      }
      if (w == "CURRENT_DATE") value = dateNow;
      else if (w == "CURRENT_TIME") value = timeNow;
      else if (w == "CURRENT_TIMESTAMP") value = stampNow;
      else if (w == "CURRENT_SERVER") value = sqlLiteral(ctx_.rdbName);
      else if (w == "CURRENT_USER" || (w == "USER" && used == 1 && !(k > 0 && t_.word(k - 1, "AS"))))
        value = sqlLiteral(ctx_.user);
      else if (w == "CURRENT_SCHEMA") value = sqlLiteral(ctx_.library);
      else continue;
      tok.text = value;
      if (used == 2) t_.drop(k + 1);
      ++k;
    }
  }

  // The output of the escape translator: STRIP, infix CONCAT, and LEFT and
  // RIGHT, which are SQLite keywords and are called by quoted name.
  void functions() {
    for (size_t k = 0; k < t_.size(); ++k) {
      SqlToken& tok = t_.at(k);
      if (tok.kind != SqlToken::Word) continue;
      // Only the infix form changes, so A CONCAT B becomes A || B while CONCAT( stays a call.
      if (tok.text == "CONCAT" && !t_.punct(k + 1, "(")) {
        tok.text = "||";
      } else if ((tok.text == "LEFT" || tok.text == "RIGHT") && t_.punct(k + 1, "(")) {
        tok.text = "\"" + tok.text + "\"";
      } else if (tok.text == "STRIP" && t_.punct(k + 1, "(")) {
        size_t close = t_.closing(k + 1);
        // The top-level commas inside the call.
        std::vector<size_t> commas;
        // The walk starts on the call's own parenthesis, so the commas of the call are at depth 1
        // and those of nested calls lie deeper.
        int depth = 0;
        for (size_t j = k + 1; j < close; ++j) {
          if (t_.punct(j, "(")) ++depth;
          if (t_.punct(j, ")")) --depth;
          if (depth == 1 && t_.punct(j, ",")) commas.push_back(j);
        }
        std::string fn = "TRIM";
        if (!commas.empty() && commas[0] + 1 < close && t_.at(commas[0] + 1).kind == SqlToken::Word) {
          const std::string& mode = t_.at(commas[0] + 1).text;
          if (mode == "T" || mode == "TRAILING") fn = "RTRIM";
          else if (mode == "L" || mode == "LEADING") fn = "LTRIM";
          if (mode == "T" || mode == "TRAILING" || mode == "L" || mode == "LEADING" || mode == "B" || mode == "BOTH") {
            // With a third argument the drop stops before the second comma: STRIP(X, T, '0')
            // becomes RTRIM(X, '0'). Without one it runs up to the parenthesis, and STRIP(X, B)
            // becomes TRIM(X).
            size_t to = commas.size() > 1 ? commas[1] : close;
            // STRIP(x, B, c) keeps ", c" after dropping ", B".
            for (size_t j = commas[0]; j < to; ++j) t_.drop(j);
          }
        }
        tok.text = fn;
      }
    }
  }

  // Column types of CREATE TABLE and ALTER TABLE ... ADD as quoted type
  // names, which SQLite keeps as written.
  void columnTypes() {
    if (r_.kind != StatementKind::Ddl) return;
    if (t_.word(0, "CREATE") && t_.word(1, "TABLE")) {
      size_t k = 2;
      while (k < t_.size() && !t_.punct(k, "(")) {
        // An AS before the first parenthesis means the columns come from a query, so there are no
        // definitions to rewrite.
        if (t_.word(k, "AS")) return;  // CREATE TABLE ... AS SELECT
        ++k;
      }
      size_t close = t_.closing(k);
      size_t start = k + 1;
      int depth = 0;
      for (size_t j = k + 1; j <= close && j < t_.size(); ++j) {
        if (t_.punct(j, "(")) ++depth;
        if (t_.punct(j, ")")) --depth;
        // Only commas outside inner parentheses part two definitions, so the one in DECIMAL(5,2)
        // does not. The closing parenthesis ends the last definition.
        if ((depth == 0 && t_.punct(j, ",")) || j == close) {
          columnDefinition(start, j);
          start = j + 1;
        }
      }
    } else if (t_.word(0, "ALTER") && t_.word(1, "TABLE")) {
      for (size_t k = 2; k < t_.size(); ++k)
        if (t_.word(k, "ADD")) {
          // The word COLUMN is optional. An added constraint has no type and ends the pass.
          size_t s = t_.word(k + 1, "COLUMN") ? k + 2 : k + 1;
          if (t_.word(s, "CONSTRAINT") || t_.word(s, "PRIMARY") || t_.word(s, "UNIQUE") || t_.word(s, "FOREIGN") ||
              t_.word(s, "CHECK"))
            return;
          columnDefinition(s, t_.size());
          return;
        }
    }
  }

  void columnDefinition(size_t from, size_t to) {
    // Entries starting with one of these are table constraints or LIKE, not columns. The test is
    // on words only, so a column named "CHECK" in quotes is still a column.
    static const std::set<std::string> notColumns = {"CONSTRAINT", "PRIMARY", "UNIQUE", "CHECK", "FOREIGN", "LIKE"};
    static const std::set<std::string> stops = {"NOT", "NULL", "DEFAULT", "PRIMARY", "UNIQUE", "CHECK",
                                                "REFERENCES", "CONSTRAINT", "GENERATED", "COLLATE", "WITH", "AS",
                                                "IMPLICITLY", "AUTOINCREMENT"};
    if (from + 1 >= to) return;
    if (t_.at(from).kind == SqlToken::Word && notColumns.count(t_.at(from).text)) return;
    size_t typeFrom = from + 1;
    // A column with no type, where the name is followed by NOT NULL or DEFAULT for example, is
    // left as it is.
    if (t_.at(typeFrom).kind != SqlToken::Word || stops.count(t_.at(typeFrom).text)) return;
    size_t typeTo = typeFrom;
    int depth = 0;
    // The type runs to the first stop word outside parentheses. Attributes such as FOR BIT DATA or
    // CCSID are not stops and so become part of the type name.
    while (typeTo < to) {
      if (t_.punct(typeTo, "(")) ++depth;
      else if (t_.punct(typeTo, ")")) --depth;
      else if (depth == 0 && t_.at(typeTo).kind == SqlToken::Word && stops.count(t_.at(typeTo).text)) break;
      if (depth < 0) break;
      ++typeTo;
    }
    std::string text = typeText(t_, typeFrom, typeTo);
    // The whole type moves into its first token and the rest are dropped: PRICE DECIMAL(7, 2) NOT
    // NULL becomes PRICE "DECIMAL(7,2) TEXT" NOT NULL.
    t_.at(typeFrom).text = quotedTypeName(text);
    for (size_t j = typeFrom + 1; j < typeTo; ++j) t_.drop(j);
  }

  // WHERE CURRENT OF C reads the row cursor C stands on by its rowid, bound
  // as the last parameter.
  void positioned() {
    if (r_.kind != StatementKind::Update && r_.kind != StatementKind::Delete) return;
    // All markers of the statement are counted, so the row's number follows the client's own:
    // UPDATE T SET A = ? WHERE CURRENT OF C ends in WHERE ROWID = ?2.
    int markers = 0;
    for (size_t k = 0; k < t_.size(); ++k)
      if (t_.at(k).kind == SqlToken::Marker) ++markers;
    for (size_t k = 0; k + 3 < t_.size(); ++k)
      if (t_.word(k, "WHERE") && t_.word(k + 1, "CURRENT") && t_.word(k + 2, "OF") && t_.name(k + 3)) {
        r_.positionedCursor = identifier(t_.at(k + 3));
        r_.positionedIndex = markers + 1;
        // The token stays a Word, so targets() does not count this parameter among the client's
        // markers; callers find it through positionedIndex.
        t_.at(k + 1).text = "ROWID = ?" + std::to_string(r_.positionedIndex);
        t_.drop(k + 2);
        t_.drop(k + 3);
        return;
      }
  }

  // The outermost select list, the one-table test and, for a one-table
  // FOR UPDATE query, the rowid as a last column.
  void selectList() {
    if (r_.kind != StatementKind::Query) {
      // An update or delete counts as searched unless it names a cursor, and an insert only when
      // it draws its rows from a SELECT.
      r_.searched = (r_.kind == StatementKind::Update || r_.kind == StatementKind::Delete);
      if (r_.kind == StatementKind::Insert)
        for (size_t k = 0; k < t_.size(); ++k) r_.searched = r_.searched || t_.word(k, "SELECT");
      if ((r_.kind == StatementKind::Update || r_.kind == StatementKind::Delete) && !r_.positionedCursor.empty())
        r_.searched = false;
      return;
    }
    int depth = 0;
    size_t select = t_.size();
    for (size_t k = 0; k < t_.size(); ++k) {
      if (t_.punct(k, "(")) ++depth;
      else if (t_.punct(k, ")")) --depth;
      else if (depth == 0 && t_.word(k, "SELECT")) {
        select = k;
        break;
      }
    }
    // VALUES, or a query wholly in parentheses, has no SELECT at the top level and gets no select
    // items.
    if (select == t_.size()) return;
    size_t k = select + 1;
    if (t_.word(k, "DISTINCT") || t_.word(k, "ALL")) ++k;
    // While `from` still equals size(), the walk is inside the select list. The first clause word
    // at the top level sets it, and no more items are taken after that; the later branches of a
    // UNION are therefore not described.
    size_t itemStart = k, from = t_.size();
    bool compound = false, join = false, fromList = false;
    depth = 0;
    for (; k < t_.size(); ++k) {
      if (t_.punct(k, "(")) ++depth;
      else if (t_.punct(k, ")")) --depth;
      if (depth != 0) continue;
      if (from == t_.size()) {
        bool end = t_.word(k, "FROM") || t_.word(k, "WHERE") || t_.word(k, "GROUP") || t_.word(k, "ORDER") ||
                   t_.word(k, "UNION") || t_.word(k, "EXCEPT") || t_.word(k, "INTERSECT") || t_.word(k, "LIMIT") ||
                   t_.word(k, "HAVING");
        if (t_.punct(k, ",") || end) {
          item(itemStart, k);
          itemStart = k + 1;
        }
        if (end) from = k;
      }
      if (t_.word(k, "UNION") || t_.word(k, "EXCEPT") || t_.word(k, "INTERSECT")) compound = true;
      // Commas mean a second table only inside the FROM list; those of ORDER BY or GROUP BY must
      // not count as a join.
      if (t_.word(k, "FROM")) fromList = true;
      else if (isClauseWord(t_.at(k)) && !t_.word(k, "AS")) fromList = false;
      if (t_.word(k, "JOIN") || (fromList && t_.punct(k, ","))) join = true;
    }
    if (from == t_.size()) item(itemStart, t_.size());
    size_t outer = 0;
    // Tables inside parentheses do not count, so SELECT A FROM T WHERE B IN (SELECT B FROM U)
    // still reads one table.
    for (size_t d : tableDepths_) outer += d == 0 ? 1 : 0;
    bool subqueryInFrom = from + 1 < t_.size() && t_.word(from, "FROM") && t_.punct(from + 1, "(");
    r_.oneTable = from < t_.size() && t_.word(from, "FROM") && outer == 1 && !compound && !join && !subqueryInFrom;
    if (r_.forUpdate && r_.oneTable && from > select + 1) {
      // The addition goes onto the last token of the list, so SELECT A, B FROM T is sent as SELECT
      // A, B, ROWID FROM T. item() has run by then, which leaves selectItems without an entry for
      // the extra column.
      t_.at(from - 1).text += ", ROWID";
      r_.rowidAppended = true;
    }
  }

  // The type of CAST(x AS T) whose opening parenthesis is at `open`.
  std::string castTypeAt(size_t open) const {
    // Only an AS directly inside this call counts. For CAST(CAST(A AS INTEGER) AS CHAR(5)) the
    // inner one is at depth 2 and the result is CHAR(5). The text is empty when there is none.
    size_t close = t_.closing(open);
    int depth = 0;
    size_t as = close;
    for (size_t j = open; j < close; ++j) {
      if (t_.punct(j, "(")) ++depth;
      if (t_.punct(j, ")")) --depth;
      if (depth == 1 && t_.word(j, "AS")) as = j;
    }
    return as < close ? typeText(t_, as + 1, close) : std::string();
  }

  // A CASE whose results are all string literals is a VARCHAR of its
  // longest; all integers, an INTEGER; else nothing is known of it.
  std::string caseType(size_t from, size_t end) const {
    size_t longest = 0;
    bool strings = true, integers = true, any = false;
    // Parentheses and nested CASE ... END both add depth, so the THEN and ELSE of an inner CASE
    // are not taken for results of this one.
    int depth = 0;
    for (size_t k = from + 1; k + 1 < end; ++k) {
      if (t_.punct(k, "(") || t_.word(k, "CASE")) ++depth;
      if (t_.punct(k, ")") || t_.word(k, "END")) --depth;
      if (depth != 0 || !(t_.word(k, "THEN") || t_.word(k, "ELSE"))) continue;
      size_t v = k + 1;
      bool single = v + 1 < end && (t_.word(v + 1, "WHEN") || t_.word(v + 1, "ELSE") || t_.word(v + 1, "END"));
      // A result longer than one token is an expression whose type cannot be read off here, so the
      // whole CASE is given up.
      if (!single) return {};
      any = true;
      const SqlToken& tok = t_.at(v);
      // NULL fits either type and decides nothing. A CASE with only NULL results comes out as
      // VARCHAR(1).
      if (tok.kind == SqlToken::Word && tok.text == "NULL") continue;
      if (tok.kind == SqlToken::String) {
        integers = false;
        // characterPosition() at the end gives the characters plus one, so 3 takes off that one
        // and the two quotes: 'ABC' is five characters, 6 - 3 = 3.
        longest = std::max<size_t>(longest, characterPosition(tok.text, tok.text.size()) - 3);
      } else if (tok.kind == SqlToken::Number && tok.text.find_first_not_of("0123456789") == std::string::npos) {
        strings = false;
      } else {
        return {};
      }
    }
    if (!any) return {};
    if (strings) return "VARCHAR(" + std::to_string(std::max<size_t>(longest, 1)) + ")";
    if (integers) return "INTEGER";
    return {};
  }

  // One item of the select list. Columns SQLite gives no declared type are
  // described from a CAST at the top or within, VARCHAR(x, n) and
  // SMALLINT(x), a CASE of literals, or an integer constant.
  void item(size_t from, size_t to) {
    SelectItem it;
    if (from >= to) return;
    // The expression without its alias (AS name, or a name after it).
    size_t end = to;
    if (end - from >= 3 && t_.word(end - 2, "AS") && t_.name(end - 1)) {
      end -= 2;
    } else if (end - from >= 2 && t_.name(end - 1) && !t_.punct(end - 2, ".")) {
      const SqlToken& before = t_.at(end - 2);
      // A name right after a complete operand is an alias, as in A + 1 N. After an operator it is
      // an operand itself, so A + B keeps its B.
      if (t_.punct(end - 2, ")") || t_.word(end - 2, "END") || before.kind == SqlToken::String ||
          before.kind == SqlToken::Number || t_.name(end - 2))
        --end;
    }
    // The call must be the whole expression, its parenthesis closing on the last token. COUNT(*) +
    // 1 is therefore not treated as a count.
    bool call = from + 1 < end && t_.punct(from + 1, "(") && t_.closing(from + 1) == end - 1;
    if (t_.punct(from, "*") || (t_.name(from) && t_.punct(from + 1, ".") && t_.punct(from + 2, "*"))) {
      it.star = true;
    } else if (call && t_.word(from, "COUNT")) {
      it.count = true;
    } else if (call && t_.word(from, "CAST")) {
      it.castType = castTypeAt(from + 1);
    } else if (call && t_.word(from, "VARCHAR")) {
      int depth = 0;
      size_t comma = 0;
      for (size_t j = from + 1; j < end - 1; ++j) {
        if (t_.punct(j, "(")) ++depth;
        if (t_.punct(j, ")")) --depth;
        if (depth == 1 && t_.punct(j, ",")) comma = j;
      }
      // The length is used only when it is a single number and the last argument, as in VARCHAR(X,
      // 10).
      if (comma && comma + 2 == end - 1 && t_.at(comma + 1).kind == SqlToken::Number)
        it.castType = "VARCHAR(" + t_.at(comma + 1).text + ")";
    } else if (call && t_.word(from, "SMALLINT")) {
      it.castType = "SMALLINT";
    } else if (t_.word(from, "CASE") && t_.word(end - 1, "END")) {
      it.castType = caseType(from, end);
    } else if (end == from + 1 && t_.at(from).kind == SqlToken::Number &&
               t_.at(from).text.find_first_not_of("0123456789") == std::string::npos) {
      it.castType = "INTEGER";
    }
    if (!it.star && !it.count && it.castType.empty()) {
      // A CAST inside the expression (TRIM(CAST(x AS T))): the outermost.
      int depth = 0, best = INT32_MAX;
      for (size_t j = from; j + 1 < end; ++j) {
        if (t_.word(j, "CAST") && t_.punct(j + 1, "(") && depth < best) {
          best = depth;
          it.castType = castTypeAt(j + 1);
        }
        if (t_.punct(j, "(")) ++depth;
        if (t_.punct(j, ")")) --depth;
      }
    }
    // Added for each item that is not empty, even when nothing was learned about it, so the
    // entries follow the order of the select list.
    r_.selectItems.push_back(it);
  }

  // A column reference ending at k (C or Q.C); false when there is none.
  bool columnBefore(size_t k, MarkerTarget& m) const {
    // Leaves m untouched when it answers false, so a caller can go on to its next rule. For T.C =
    // ? it records column C with qualifier T.
    if (!t_.name(k) || k + 1 > t_.size()) return false;
    m.kind = MarkerTarget::Column;
    m.column = identifier(t_.at(k));
    if (k >= 2 && t_.punct(k - 1, ".") && t_.name(k - 2)) m.qualifier = identifier(t_.at(k - 2));
    return true;
  }
  bool columnAfter(size_t k, MarkerTarget& m) const {
    // A name followed by a parenthesis is a function, so ? = UPPER(A) gives no column.
    if (!t_.name(k) || t_.punct(k + 1, "(")) return false;
    m.kind = MarkerTarget::Column;
    if (t_.punct(k + 1, ".") && t_.name(k + 2)) {
      m.qualifier = identifier(t_.at(k));
      m.column = identifier(t_.at(k + 2));
    } else {
      m.column = identifier(t_.at(k));
    }
    return true;
  }

  void targets() {
    std::vector<size_t> markers;
    for (size_t k = 0; k < t_.size(); ++k)
      if (t_.at(k).kind == SqlToken::Marker && t_.at(k).text == "?") markers.push_back(k);
    r_.markers = static_cast<int>(markers.size());
    // Runs parallel to the markers, in statement order. The INSERT and UPDATE rules fill their
    // entries first, and the general rules below skip what is already filled.
    std::vector<MarkerTarget> found(markers.size());
    // k must be the index of a marker; for anything else the result would lie past the end of
    // `found`. Callers test the token's kind first.
    auto indexOf = [&](size_t k) {
      return static_cast<size_t>(std::find(markers.begin(), markers.end(), k) - markers.begin());
    };
    // 1. INSERT INTO t [(cols)] VALUES (?, ...)
    if (r_.kind == StatementKind::Insert && !r_.tables.empty()) {
      size_t k = 0;
      while (k < t_.size() && !t_.word(k, "INTO")) ++k;
      size_t j = k + 1;
      while (j < t_.size() && !t_.punct(j, "(") && !t_.word(j, "VALUES") && !t_.word(j, "SELECT")) ++j;
      std::vector<std::string> cols;
      if (t_.punct(j, "(")) {
        size_t close = t_.closing(j);
        for (size_t c = j + 1; c < close; ++c)
          if (t_.name(c)) cols.push_back(identifier(t_.at(c)));
        j = close + 1;
      }
      if (t_.word(j, "VALUES")) {
        size_t row = j + 1;
        while (t_.punct(row, "(")) {
          size_t close = t_.closing(row);
          // The position starts again for each row, so with several rows of VALUES the same
          // columns are matched each time.
          size_t pos = 0, start = row + 1;
          int depth = 0;
          for (size_t c = row + 1; c <= close && c < t_.size(); ++c) {
            if (t_.punct(c, "(")) ++depth;
            if (t_.punct(c, ")") && c != close) --depth;
            if ((depth == 0 && t_.punct(c, ",")) || c == close) {
              // The value must be the marker alone. Something like CAST(? AS INTEGER) is left to
              // the later rules, but still counts as a position.
              if (c == start + 1 && t_.at(start).kind == SqlToken::Marker) {
                MarkerTarget& m = found[indexOf(start)];
                m.kind = MarkerTarget::InsertColumn;
                m.table = r_.tables[0].name;
                // INSERT INTO T (A, B) VALUES (1, ?) gives B. Without a column list the name stays
                // empty, and inferMarkers() goes by the position.
                if (pos < cols.size()) m.column = cols[pos];
                m.position = pos;
              }
              ++pos;
              start = c + 1;
            }
          }
          row = close + 1;
          if (!t_.punct(row, ",")) break;
          ++row;
        }
      }
    }
    // 2. UPDATE t SET c = ?
    if (r_.kind == StatementKind::Update && !r_.tables.empty()) {
      size_t k = 0;
      while (k < t_.size() && !t_.word(k, "SET")) ++k;
      // Looks only as far as WHERE, and only at a marker assigned by itself: in SET A = ?, B = B +
      // ? just the first gets its column here.
      for (size_t j = k + 1; j + 2 < t_.size() && !t_.word(j, "WHERE"); ++j)
        if (t_.name(j) && t_.punct(j + 1, "=") && t_.at(j + 2).kind == SqlToken::Marker &&
            (j + 3 >= t_.size() || t_.punct(j + 3, ",") || t_.word(j + 3, "WHERE"))) {
          MarkerTarget& m = found[indexOf(j + 2)];
          if (m.kind != MarkerTarget::None) continue;
          // The same kind serves an update, since table and column name are all the lookup needs.
          m.kind = MarkerTarget::InsertColumn;
          m.table = r_.tables[0].name;
          m.column = identifier(t_.at(j));
        }
    }
    static const std::set<std::string> ops = {"=", "<>", "!=", "<", ">", "<=", ">=", "^="};
    for (size_t i = 0; i < markers.size(); ++i) {
      MarkerTarget& m = found[i];
      if (m.kind != MarkerTarget::None) continue;
      size_t k = markers[i];
      auto isOp = [&](size_t j) {
        return j < t_.size() && ((t_.at(j).kind == SqlToken::Punct && ops.count(t_.at(j).text)) || t_.word(j, "LIKE"));
      };
      // 3. col op ?, ? op col, col [NOT] LIKE ?, col BETWEEN ? AND ?, col IN (?, ...)
      if (k >= 2 && isOp(k - 1)) {
        size_t c = k - 2;
        // In A NOT LIKE ? the column stands one token further back.
        if (t_.word(k - 1, "LIKE") && t_.word(c, "NOT") && c > 0) --c;
        if (columnBefore(c, m)) continue;
      }
      if (isOp(k + 1) && columnAfter(k + 2, m)) continue;
      if (k >= 2 && t_.word(k - 1, "BETWEEN")) {
        size_t c = t_.word(k - 2, "NOT") && k >= 3 ? k - 3 : k - 2;
        if (columnBefore(c, m)) continue;
      }
      // The upper bound of BETWEEN ? AND ?. The lower bound must be a marker too, because the
      // column is found by counting back a fixed number of tokens.
      if (k >= 4 && t_.word(k - 1, "AND") && t_.at(k - 2).kind == SqlToken::Marker && t_.word(k - 3, "BETWEEN")) {
        size_t c = t_.word(k - 4, "NOT") && k >= 5 ? k - 5 : k - 4;
        if (columnBefore(c, m)) continue;
      }
      {
        size_t j = k;
        while (j >= 2 && t_.punct(j - 1, ",") && t_.at(j - 2).kind == SqlToken::Marker) j -= 2;
        if (j >= 3 && t_.punct(j - 1, "(") && t_.word(j - 2, "IN")) {
          size_t c = t_.word(j - 3, "NOT") && j >= 4 ? j - 4 : j - 3;
          if (columnBefore(c, m)) continue;
        }
      }
      // 4. CAST(? AS T)
      if (k >= 2 && t_.punct(k - 1, "(") && t_.word(k - 2, "CAST") && t_.word(k + 1, "AS")) {
        size_t close = t_.closing(k - 1);
        m.kind = MarkerTarget::Cast;
        m.castType = typeText(t_, k + 2, close);
        continue;
      }
      // No rule applied; the target stays without a kind and inferMarkers() falls back to the
      // untyped marker.
      m = MarkerTarget{};
    }
    r_.targets = std::move(found);
  }

  void finish() {
    std::string out;
    // Blanks beside what the rules dropped are kept only where they part
    // two tokens, and never twice.
    std::vector<char> nextFirst(all_.size() + 1, '\0');
    // Going backwards, each slot gets the first character of the next token that is neither
    // dropped nor blank, or zero at the end. The extra last slot lets the loop below read i + 1
    // without a test.
    for (size_t i = all_.size(); i-- > 0;) {
      const SqlToken& tok = all_[i];
      nextFirst[i] = (!tok.text.empty() && tok.kind != SqlToken::Space) ? tok.text[0] : nextFirst[i + 1];
    }
    for (size_t i = 0; i < all_.size(); ++i) {
      const SqlToken& tok = all_[i];
      if (tok.text.empty()) continue;
      if (tok.kind == SqlToken::Space) {
        bool besideDropped = (i > 0 && all_[i - 1].text.empty()) || (i + 1 < all_.size() && all_[i + 1].text.empty());
        if (besideDropped) {
          char next = nextFirst[i + 1];
          // For T ? ROWS VALUES with the count dropped, the blank after T is kept and the next two
          // are skipped, because the output already ends in one. The result is T VALUES.
          if (out.empty() || out.back() == ' ' || out.back() == '(' || next == ',' || next == ')' || next == '\0')
            continue;
          r_.offsets.emplace_back(out.size(), tok.offset);
          out += tok.text.find('\n') == std::string::npos ? ' ' : '\n';  // a line comment ends there
          continue;
        }
      }
      // One pair for each token written, in ascending text order, which sourceOffset() depends on.
      r_.offsets.emplace_back(out.size(), tok.offset);
      // Host names may hold $, # and @, which SQLite takes only quoted.
      if (tok.kind == SqlToken::Word && tok.text.find_first_of("$#@") != std::string::npos)
        out += "\"" + tok.text + "\"";
      else
        out += tok.text;
    }
    while (!out.empty() && (out.back() == ' ' || out.back() == '\n' || out.back() == '\t' || out.back() == '\r'))
      out.pop_back();
    r_.text = out;
  }

  // A view of the caller's text and a reference to its context; both must outlive the object, as
  // they do in shimStatement().
  std::string_view sql_;
  const ShimContext& ctx_;
  // Must be declared before t_, which is built on it in the constructor; members are initialised
  // in the order of declaration.
  std::vector<SqlToken> all_;
  Tokens t_;
  ShimResult r_;
  std::vector<size_t> tableDepths_;
};

}  // namespace

ShimResult shimStatement(std::string_view sql, const ShimContext& ctx) { return Shim(sql, ctx).run(); }

// --- marker inference -----------------------------------------------------------

namespace {

// Ignores case, as SQLite does for column names: a word folded by the shim has to match a column
// the schema spells in lower case.
bool sameName(const std::string& a, const std::string& b) {
  if (a.size() != b.size()) return false;
  for (size_t i = 0; i < a.size(); ++i)
    if (std::toupper(static_cast<unsigned char>(a[i])) != std::toupper(static_cast<unsigned char>(b[i]))) return false;
  return true;
}

// The type of a marker about which nothing is known. completeField() comes last because it works
// on the type and length set above.
HostField untypedMarker(const TypeContext& ctx) {
  HostField f;
  f.type = kTypeVarchar;
  f.maxLength = 2000;
  f.ccsid = 1208;
  completeField(f, ctx);
  return f;
}

}  // namespace

// Returns one field for each target, in marker order; columnsOut, when given, gets a table and
// column pair for each as well, empty where no column was found. The row parameter of a positioned
// statement has no target and so no field here.
std::vector<HostField> inferMarkers(const ShimResult& shim, SchemaLookup& schema, const TypeContext& ctx,
                                    std::vector<std::pair<std::string, std::string>>* columnsOut) {
  std::vector<HostField> fields;
  if (columnsOut) columnsOut->clear();
  for (const MarkerTarget& m : shim.targets) {
    HostField f = untypedMarker(ctx);
    std::pair<std::string, std::string> target;
    auto fromColumn = [&](const std::string& table, const ColumnInfo& c) {
      // When the declared type cannot be read, the field starts afresh. The name and nullability
      // are set afterwards because this replaces f as a whole.
      if (!readDeclaredType(c.declaredType, ctx, f)) f = untypedMarker(ctx);
      f.nullable = !c.notNull;
      f.name = c.name;
      target = {table, c.name};
    };
    std::vector<ColumnInfo> cols;
    switch (m.kind) {
      case MarkerTarget::InsertColumn:
        if (schema.columns(m.table, cols)) {
          if (m.column.empty()) {
            // A value beyond the table's last column keeps the untyped marker.
            if (m.position < cols.size()) fromColumn(m.table, cols[m.position]);
          } else {
            for (const ColumnInfo& c : cols)
              if (sameName(c.name, m.column)) {
                fromColumn(m.table, c);
                break;
              }
          }
        }
        break;
      case MarkerTarget::Column: {
        bool done = false;
        for (const TableRef& t : shim.tables) {
          // A qualifier may be the table's name or its alias. Without one, the first table in
          // statement order that has the column decides, those of subqueries included.
          if (!m.qualifier.empty() && !sameName(m.qualifier, t.name) && !sameName(m.qualifier, t.alias)) continue;
          if (!schema.columns(t.name, cols)) continue;
          for (const ColumnInfo& c : cols)
            if (sameName(c.name, m.column)) {
              fromColumn(t.name, c);
              done = true;
              break;
            }
          if (done) break;
        }
        break;
      }
      case MarkerTarget::Cast:
        if (!readDeclaredType(m.castType, ctx, f)) f = untypedMarker(ctx);
        break;
      case MarkerTarget::None: break;
    }
    // Set after the switch, since the branches above may replace f entirely.
    f.direction = 0xF0;
    fields.push_back(std::move(f));
    if (columnsOut) columnsOut->push_back(target);
  }
  return fields;
}

}  // namespace hostsim

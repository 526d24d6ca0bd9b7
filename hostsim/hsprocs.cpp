/*
 * Turns text into procedure definitions and calls, and keeps the definitions in a registry. A
 * definition is built up key by key with applyProcedureKey and needs a closing checkProcedure,
 * since parameters and steps may come in either order. The registry maps library and name to the
 * definition and counts its changes. parseCallText reads the other side, the CALL statement, into
 * a name and a list of arguments without looking anything up. Names outside double quotes are
 * upper-cased on both sides, which is what lets plain map lookups match them.
 */
#include "hostsim/hsprocs.h"

#include <cctype>
#include <set>

#include "hostsim/hsshim.h"
#include "hostsim/hstypes.h"

namespace hostsim {

namespace {

// Changes the letters a to z and leaves other bytes alone, so UTF-8 text survives and the result
// has the same length as the input. applyProcedureKey relies on the equal length when it cuts NOT
// NULL off a type.
std::string upperText(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

// The result is a view into the caller's characters and lives no longer than they do. A carriage
// return is dropped at the end of the text but not at its start.
std::string_view trimmed(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// The first word of `s` (up to a blank), and the rest.
std::string_view firstWord(std::string_view s, std::string_view& rest) {
  s = trimmed(s);
  size_t end = s.find_first_of(" \t");
  // Without a blank the whole text is the word and the rest is empty, which callers then see as a
  // missing name, type or text.
  rest = end == std::string_view::npos ? std::string_view{} : trimmed(s.substr(end));
  return s.substr(0, end);
}

// Letters, digits, _, $, # and @, not starting with a digit; an empty name fails. The casts to
// unsigned char are needed because isalpha and isalnum are undefined for negative values, which a
// plain char can hold.
bool ordinaryName(std::string_view s) {
  if (s.empty() || !(std::isalpha(static_cast<unsigned char>(s[0])) || s[0] == '_' || s[0] == '$' || s[0] == '#' ||
                     s[0] == '@'))
    return false;
  for (char c : s)
    if (!(std::isalnum(static_cast<unsigned char>(c)) || c == '_' || c == '$' || c == '#' || c == '@')) return false;
  return true;
}

// Runs the type reader just for its verdict; the field it fills is thrown away.
bool knownType(std::string_view type) {
  HostField f;
  TypeContext ctx;
  return readKnownType(type, ctx, f);
}

}  // namespace

// Splits at the first separator, so a second one lands in the name and fails there: A.B.C gives
// library A and name B.C, which is not an ordinary name. The two outputs may already be
// overwritten when it returns false.
bool parseProcedureName(std::string_view text, std::string& library, std::string& name, std::string& error) {
  text = trimmed(text);
  size_t sep = text.find_first_of("./");
  if (sep == std::string_view::npos) {
    error = "a procedure is named LIBRARY.NAME, not " + std::string(text);
    return false;
  }
  library = upperText(trimmed(text.substr(0, sep)));
  name = upperText(trimmed(text.substr(sep + 1)));
  if (!ordinaryName(library) || library.size() > 10 || !ordinaryName(name) || name.size() > 128) {
    error = "procedure name " + std::string(text) + " is not LIBRARY.NAME of ordinary names";
    return false;
  }
  return true;
}

// Adds one key to a definition under construction. parameter and step append, so their order in
// the input is the order kept; result_sets and remarks overwrite an earlier value. A key that
// fails sets the error and leaves p as it was.
bool applyProcedureKey(Procedure& p, std::string_view key, std::string_view value, std::string& error) {
  value = trimmed(value);
  if (key == "parameter") {
    // IN|OUT|INOUT name type [NOT NULL]
    std::string_view rest;
    std::string mode = upperText(firstWord(value, rest));
    ProcedureParameter parameter;
    if (mode == "IN") parameter.mode = ParameterMode::In;
    else if (mode == "OUT") parameter.mode = ParameterMode::Out;
    else if (mode == "INOUT") parameter.mode = ParameterMode::InOut;
    else return error = "parameter " + std::string(value) + ": the mode is IN, OUT or INOUT", false;
    std::string_view type;
    parameter.name = upperText(firstWord(rest, type));
    if (!ordinaryName(parameter.name) || parameter.name.size() > 128)
      return error = "parameter " + std::string(value) + ": the name is not an ordinary name", false;
    std::string upperType = upperText(type);
    // The test runs on the upper-cased copy while the cut is made in the original text. For
    // "integer not null", 16 characters, the last 8 go and trimming leaves "integer".
    if (upperType.size() >= 8 && upperType.compare(upperType.size() - 8, 8, "NOT NULL") == 0) {
      parameter.nullable = false;
      type = trimmed(type.substr(0, type.size() - 8));
    }
    parameter.type = upperText(type);
    if (!knownType(parameter.type))
      return error = "parameter " + parameter.name + ": " + std::string(type) + " is no type of this host", false;
    p.parameters.push_back(std::move(parameter));
    return true;
  }
  if (key == "result_sets") {
    // At most five digits are let through before the conversion, so std::stoul cannot overflow or
    // throw: 99999 still converts and then fails the range test.
    if (value.empty() || value.size() > 5 || value.find_first_not_of("0123456789") != std::string_view::npos ||
        std::stoul(std::string(value)) > 32767)
      return error = "result_sets must be a number from 0 to 32767", false;
    p.resultSets = static_cast<uint32_t>(std::stoul(std::string(value)));
    return true;
  }
  if (key == "remarks") {
    p.hasRemarks = true;
    p.remarks = std::string(value);
    return true;
  }
  if (key == "step") {
    std::string_view rest;
    std::string verb = upperText(firstWord(value, rest));
    ProcedureStep step;
    if (verb == "SET") {
      // The first equals sign divides target and expression, so the expression may hold more of
      // them: "X = A = B" assigns "A = B" to X. Whether X is a parameter is left to
      // checkProcedure, because its parameter key may still follow.
      size_t eq = rest.find('=');
      if (eq == std::string_view::npos) return error = "step set needs <parameter> = <expression>", false;
      step.kind = ProcedureStep::Kind::Set;
      step.target = upperText(trimmed(rest.substr(0, eq)));
      step.text = std::string(trimmed(rest.substr(eq + 1)));
    } else if (verb == "EXEC" || verb == "RESULT" || verb == "RETURN") {
      step.kind = verb == "EXEC" ? ProcedureStep::Kind::Exec
                  : verb == "RESULT" ? ProcedureStep::Kind::Result
                                     : ProcedureStep::Kind::Return;
      step.text = std::string(rest);
    } else if (verb == "SIGNAL") {
      std::string_view text;
      std::string code(firstWord(rest, text));
      // Skips one leading sign, so that "-443" is tested from its first digit. A sign on its own
      // is not skipped and then fails as a character that is no digit.
      size_t digits = code.size() > 1 && (code[0] == '-' || code[0] == '+') ? 1 : 0;
      if (code.size() <= digits || code.size() > 10 || code.find_first_not_of("0123456789", digits) != std::string::npos)
        return error = "step signal needs <SQLCODE> <text>", false;
      step.kind = ProcedureStep::Kind::Signal;
      step.sqlcode = static_cast<int32_t>(std::stol(code));
      if (step.sqlcode == 0) return error = "step signal needs a SQLCODE other than 0", false;
      step.text = std::string(text);
    } else {
      return error = "a step is set, exec, result, return or signal: " + std::string(value), false;
    }
    // Holds for all step kinds, so a return without an expression and a signal without a message
    // text are refused as well.
    if (step.text.empty()) return error = "step " + std::string(value) + " has nothing to run", false;
    p.steps.push_back(std::move(step));
    return true;
  }
  error = "unknown key " + std::string(key) + " of a procedure";
  return false;
}

// Meant to run after the last key. Finds repeated parameter names by the failed insert into the
// set, then uses the finished set to check the targets of the set steps. The types were already
// checked as each parameter was read.
bool checkProcedure(const Procedure& p, std::string& error) {
  std::set<std::string> names;
  for (const ProcedureParameter& parameter : p.parameters)
    if (!names.insert(parameter.name).second) {
      error = p.qualifiedName() + ": parameter " + parameter.name + " is named twice";
      return false;
    }
  for (const ProcedureStep& step : p.steps)
    if (step.kind == ProcedureStep::Kind::Set && !names.count(step.target)) {
      error = p.qualifiedName() + ": step set names " + step.target + ", which is no parameter";
      return false;
    }
  return true;
}

namespace {

// The parameters keep the defaults of their struct, so they are nullable and of mode IN. There are
// no steps; the builtin field is what tells such a procedure from a registered one.
Procedure builtin(const char* name, BuiltinProcedure kind, const char* remarks,
                  std::vector<std::pair<const char*, const char*>> parameters) {
  Procedure p;
  p.library = "SYSORV";
  p.name = name;
  p.builtin = kind;
  p.resultSets = 1;
  p.hasRemarks = true;
  p.remarks = remarks;
  for (const auto& [parameterName, type] : parameters) {
    ProcedureParameter q;
    q.name = parameterName;
    q.type = type;
    p.parameters.push_back(std::move(q));
  }
  return p;
}

}  // namespace

std::vector<Procedure> builtinProcedures() {
  std::vector<Procedure> out;
  out.push_back(builtin("SQLSTATISTICS", BuiltinProcedure::Statistics, "Index information of a table",
                        {{"CATALOG_NAME", "VARCHAR(128)"},
                         {"SCHEMA_NAME", "CHAR(130)"},
                         {"TABLE_NAME", "CHAR(128)"},
                         {"UNIQUE", "SMALLINT"},
                         {"RESERVED", "SMALLINT"},
                         {"OPTIONS", "VARCHAR(4000)"}}));
  out.push_back(builtin("SQLPROCEDURECOLS", BuiltinProcedure::ProcedureColumns, "Parameters of procedures",
                        {{"CATALOG_NAME", "VARCHAR(128)"},
                         {"SCHEMA_NAME", "CHAR(130)"},
                         {"PROCEDURE_NAME", "CHAR(128)"},
                         {"PARAMETER_NAME", "CHAR(128)"},
                         {"OPTIONS", "VARCHAR(4000)"}}));
  return out;
}

// An entry with the same key is replaced, and the version goes up even if the new definition
// equals the old one.
void ProcedureRegistry::put(Procedure p) {
  // The key is copied out first, because the move on the next line empties the names in p.
  Key key{p.library, p.name};
  procedures_[key] = std::move(p);
  ++version_;
}

// Removing a name that is not there leaves the version alone.
bool ProcedureRegistry::remove(const std::string& library, const std::string& name) {
  if (!procedures_.erase({library, name})) return false;
  ++version_;
  return true;
}

// The comparison is exact, so callers pass names in the stored case. The pointer belongs to the
// map and dies with the entry or the registry.
const Procedure* ProcedureRegistry::find(const std::string& library, const std::string& name) const {
  auto it = procedures_.find({library, name});
  return it == procedures_.end() ? nullptr : &it->second;
}

// --- CALL text --------------------------------------------------------------------

namespace {

std::string identifierOf(const SqlToken& t) {
  if (t.kind != SqlToken::QuotedName) return upperText(t.text);
  std::string out;
  // Leaves out the outer quotes and turns a doubled quote into one: "A""B" becomes A"B. The test
  // against i + 2 keeps the closing quote from being taken as the second half of a pair.
  for (size_t i = 1; i + 1 < t.text.size(); ++i) {
    out += t.text[i];
    if (t.text[i] == '"' && i + 2 < t.text.size() && t.text[i + 1] == '"') ++i;
  }
  return out;
}

bool isName(const SqlToken& t) { return t.kind == SqlToken::Word || t.kind == SqlToken::QuotedName; }

}  // namespace

// Works on the tokens without blanks and comments, but cuts each argument out of the original text
// by offset, so spacing inside an expression stays. Parts read before an error remain in call,
// which therefore counts for nothing when the result is false.
bool parseCallText(std::string_view sql, CallText& call, std::string& token) {
  call = CallText{};
  std::vector<SqlToken> all = tokenizeSql(sql);
  std::vector<const SqlToken*> t;
  for (const SqlToken& tok : all)
    if (tok.kind != SqlToken::Space && tok.kind != SqlToken::Comment) t.push_back(&tok);
  while (!t.empty() && t.back()->kind == SqlToken::Punct && t.back()->text == ";") t.pop_back();
  // False beyond the last token, which lets the code below look ahead without testing the length
  // first.
  auto punct = [&](size_t k, const char* p) { return k < t.size() && t[k]->kind == SqlToken::Punct && t[k]->text == p; };
  if (t.empty() || upperText(t[0]->text) != "CALL") {
    token = t.empty() ? "<END-OF-STATEMENT>" : t[0]->text;
    return false;
  }
  size_t k = 1;
  if (k >= t.size() || !isName(*t[k])) {
    token = k < t.size() ? t[k]->text : "<END-OF-STATEMENT>";
    return false;
  }
  call.name = identifierOf(*t[k++]);
  // Either separator under either naming.
  if (punct(k, ".") || punct(k, "/")) {
    if (k + 1 >= t.size() || !isName(*t[k + 1])) {
      token = k + 1 < t.size() ? t[k + 1]->text : "<END-OF-STATEMENT>";
      return false;
    }
    // The name read first turns out to be the library once a separator follows.
    call.library = call.name;
    call.name = identifierOf(*t[k + 1]);
    k += 2;
  }
  if (k == t.size()) return true;
  if (!punct(k, "(")) {
    token = t[k]->text;
    return false;
  }
  if (punct(k + 1, ")")) {
    if (k + 2 == t.size()) return true;
    token = k + 2 < t.size() ? t[k + 2]->text : "<END-OF-STATEMENT>";
    return false;
  }
  size_t start = k + 1;
  int depth = 0;
  // Splits the list at commas outside nested parentheses. In (?, F(1, 2)) the comma inside F is
  // met at depth 1 and passed over, which gives the arguments "?" and "F(1, 2)".
  for (size_t j = start; j < t.size(); ++j) {
    bool open = punct(j, "("), close = punct(j, ")");
    if (open) ++depth;
    if (close && depth > 0) {
      --depth;
      continue;
    }
    if (open) continue;
    if (depth == 0 && (close || punct(j, ","))) {
      // Nothing stands between the last separator and this one, as in (,1) or (1,).
      if (j == start) {
        token = t[j]->text;
        return false;
      }
      CallArgument arg;
      size_t from = t[start]->offset, to = t[j - 1]->offset + t[j - 1]->text.size();
      arg.text = std::string(sql.substr(from, to - from));
      arg.marker = j == start + 1 && t[start]->kind == SqlToken::Marker;
      for (size_t m = start; m < j && !arg.marker; ++m)
        if (t[m]->kind == SqlToken::Marker) {
          token = "?";  // a marker inside an expression: this host takes lone markers only
          return false;
        }
      call.arguments.push_back(std::move(arg));
      start = j + 1;
      if (close) {
        if (j + 1 != t.size()) {
          token = t[j + 1]->text;
          return false;
        }
        return true;
      }
    }
  }
  // The tokens ran out before the parenthesis of the list was closed.
  token = "<END-OF-STATEMENT>";
  return false;
}

}  // namespace hostsim

/*
 * Turns ini-style text into a Config, and also parses single keys for callers that have no text to
 * read. parseConfig walks the lines, remembers the current section and passes each key to that
 * section's apply function, which converts the value through numberIn or flag or compares it with
 * fixed words. Failure travels upward as false plus a text in `error`, to which parseConfig adds
 * the line number. Values go straight into the target as they are read, so a parse that stops
 * halfway leaves the earlier lines applied. Procedures are checked once more after the last line,
 * when their keys are complete.
 */
#include "hostsim/hsconfig.h"

#include <charconv>
#include <limits>

namespace hostsim {

// Works byte by byte on ASCII letters, whatever the locale. Bytes from 0x80 up pass unchanged, so
// UTF-8 text stays intact and the length is the same before and after.
std::string upper(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'a' && c <= 'z') c = static_cast<char>(c - 'a' + 'A');
  return out;
}

namespace {
// Makes section names, keys and keyword values match in any case; the comparisons below are all
// against lower-case words unless upper was applied.
std::string lower(std::string_view s) {
  std::string out(s);
  for (char& c : out)
    if (c >= 'A' && c <= 'Z') c = static_cast<char>(c - 'A' + 'a');
  return out;
}
}  // namespace

// The result points into the caller's text, which must outlive it. Dropping '\r' lets files with
// CRLF line ends parse, since parseConfig splits at '\n' alone.
std::string_view trim(std::string_view s) {
  while (!s.empty() && (s.front() == ' ' || s.front() == '\t' || s.front() == '\r')) s.remove_prefix(1);
  while (!s.empty() && (s.back() == ' ' || s.back() == '\t' || s.back() == '\r')) s.remove_suffix(1);
  return s;
}

// Reads an optional sign, an optional 0x and then digits, so "-0x10" gives -16. `value` is written
// on success only.
bool parseNumber(std::string_view text, int64_t& value) {
  text = trim(text);
  bool negative = false;
  if (!text.empty() && (text[0] == '-' || text[0] == '+')) {
    negative = text[0] == '-';
    text.remove_prefix(1);
  }
  int base = 10;
  // Asks for at least one character after the prefix. A bare "0x" stays decimal and fails below,
  // because parsing stops at the x.
  if (text.size() > 2 && text[0] == '0' && (text[1] == 'x' || text[1] == 'X')) {
    base = 16;
    text.remove_prefix(2);
  }
  if (text.empty()) return false;
  uint64_t v = 0;
  auto r = std::from_chars(text.data(), text.data() + text.size(), v, base);
  // from_chars stops at the first character that is no digit, so the end pointer must be compared
  // to refuse "12ab". The cap of 2^40 keeps the cast and the negation from overflowing and lies
  // above every range used in this file.
  if (r.ec != std::errc() || r.ptr != text.data() + text.size() || v > uint64_t{1} << 40) return false;
  value = negative ? -static_cast<int64_t>(v) : static_cast<int64_t>(v);
  return true;
}

namespace {

// Checks the range, both ends included, before narrowing: port 65536 is refused instead of
// wrapping to 0. The caller must pick lo and hi that T can hold. On failure `out` keeps its old
// value.
template <typename T>
bool numberIn(std::string_view key, std::string_view value, int64_t lo, int64_t hi, T& out, std::string& error) {
  int64_t v = 0;
  if (!parseNumber(value, v) || v < lo || v > hi) {
    error = std::string(key) + " must be a number from " + std::to_string(lo) + " to " + std::to_string(hi);
    return false;
  }
  out = static_cast<T>(v);
  return true;
}

// Any other word is an error and leaves `out` as it was, so a typing mistake doesn't silently
// switch something off.
bool flag(std::string_view key, std::string_view value, bool& out, std::string& error) {
  std::string v = lower(trim(value));
  if (v == "1" || v == "yes" || v == "true" || v == "on") {
    out = true;
    return true;
  }
  if (v == "0" || v == "no" || v == "false" || v == "off") {
    out = false;
    return true;
  }
  error = std::string(key) + " must be 0 or 1";
  return false;
}

// Expects the key in lower case and the value trimmed, as parseConfig passes them. Branches that
// return are finished; those that just assign a string go on to the length checks at the end.
// Names are stored in upper case, while address, database and file paths keep their case.
bool applyHostKey(Config& c, std::string_view key, std::string_view value, std::string& error) {
  std::string v(value);
  if (key == "address") c.address = v;
  else if (key == "port") return numberIn(key, value, 0, 65535, c.port, error);
  else if (key == "version") return numberIn(key, value, 0, 9, c.version, error);
  else if (key == "release") return numberIn(key, value, 0, 9, c.release, error);
  else if (key == "modification") return numberIn(key, value, 0, 255, c.modification, error);
  else if (key == "report_signon_level") return flag(key, value, c.reportSignonLevel, error);
  else if (key == "mod_digits") {
    // Kept as text, not as a number, so leading zeros survive: "0005" is taken, "5" is refused.
    if (v.size() != 4 || v.find_first_not_of("0123456789") != std::string::npos) {
      error = "mod_digits must be four digits";
      return false;
    }
    c.modDigits = v;
  } else if (key == "signon_ccsid") return numberIn(key, value, 1, 65535, c.signonCcsid, error);
  else if (key == "job_ccsid") return numberIn(key, value, 1, 65535, c.jobCcsid, error);
  else if (key == "rdb_name") c.rdbName = upper(v);
  else if (key == "library") c.library = upper(v);
  else if (key == "object_owner") {
    c.objectOwner = upper(v);
    // The comma operator sets the message first and then makes false the returned value; the same
    // form is used throughout the file.
    if (c.objectOwner.size() > 10) return error = "object_owner has more than 10 characters", false;
  } else if (key == "user_libraries") {
    // A repeated key replaces the earlier list instead of adding to it, and an empty value leaves
    // the list empty.
    c.userLibraries.clear();
    std::string_view rest = value;
    while (!rest.empty()) {
      size_t comma = rest.find(',');
      // Without a comma, npos makes substr take the whole rest, and the next line then ends the
      // loop. "qgpl, ,mylib" gives QGPL, an empty name that is skipped, and MYLIB.
      std::string name = upper(trim(rest.substr(0, comma)));
      rest = comma == std::string_view::npos ? std::string_view{} : rest.substr(comma + 1);
      if (name.empty()) continue;
      if (name.size() > 10) return error = "user_libraries: " + name + " has more than 10 characters", false;
      c.userLibraries.push_back(name);
    }
  }
  else if (key == "job_name") c.jobName = upper(v);
  else if (key == "job_user") c.jobUser = upper(v);
  else if (key == "job_number") return numberIn(key, value, 0, 999999, c.firstJobNumber, error);
  else if (key == "database") c.database = v;
  else if (key == "database_service") return flag(key, value, c.databaseService, error);
  else if (key == "compress_min") return numberIn(key, value, 0, int64_t{1} << 30, c.compressMin, error);
  else if (key == "tls_cert") c.tlsCert = v;
  else if (key == "tls_key") c.tlsKey = v;
  else if (key == "wire_log") c.wireLog = v;
  else if (key == "signon_timeout_ms") return numberIn(key, value, 1, 3600000, c.signonTimeoutMs, error);
  else if (key == "max_request_bytes") return numberIn(key, value, 1024, 1 << 30, c.maxRequestBytes, error);
  else if (key == "max_sessions") return numberIn(key, value, 1, 10000, c.maxSessions, error);
  else {
    error = "unknown key " + std::string(key) + " in [host]";
    return false;
  }
  // Reached by the keys whose branch above did not return. Lengths are counted in bytes of the
  // stored name.
  if (key == "rdb_name" && c.rdbName.size() > 18) return error = "rdb_name has more than 18 characters", false;
  if (key == "library" && c.library.size() > 10) return error = "library has more than 10 characters", false;
  if (key == "job_name" && c.jobName.size() > 10) return error = "job_name has more than 10 characters", false;
  if (key == "job_user" && c.jobUser.size() > 10) return error = "job_user has more than 10 characters", false;
  return true;
}

// The pointer leads into the rules vector, so it holds only until a rule is added or removed. Null
// means that no rule has this id yet.
FaultRule* findRule(HostFaults& f, uint16_t requestId) {
  for (FaultRule& r : f.rules)
    if (r.requestId == requestId) return &r;
  return nullptr;
}

}  // namespace

// A refused value leaves the old setting in place, since each branch assigns only after the value
// has been accepted.
bool applyFaultKey(HostFaults& f, std::string_view key, std::string_view value, std::string& error) {
  if (key == "signon_delay_ms") return numberIn(key, value, 0, 600000, f.signonDelayMs, error);
  if (key == "refuse_signon") return numberIn(key, value, 0, 65535, f.refuseSignon, error);
  if (key == "drop_after") return numberIn(key, value, 0, 1 << 30, f.dropAfter, error);
  if (key == "refuse_signon_step") {
    std::string v = lower(trim(value));
    if (v == "start") f.refuseStep = SignonStep::Start;
    else if (v == "proof") f.refuseStep = SignonStep::Proof;
    else return error = "refuse_signon_step must be start or proof", false;
    return true;
  }
  error = "unknown fault key " + std::string(key);
  return false;
}

// As with the fault keys, `q` changes only once a value is accepted. The lowered copy `v` serves
// the keys that take words; numbers and flags do their own trimming.
bool applySqlKey(SqlSettings& q, std::string_view key, std::string_view value, std::string& error) {
  std::string v = lower(trim(value));
  if (key == "sample") return flag(key, value, q.sample, error);
  if (key == "busy_timeout_ms") return numberIn(key, value, 0, 3600000, q.busyTimeoutMs, error);
  if (key == "max_block_rows") return numberIn(key, value, 0, 1 << 30, q.maxBlockRows, error);
  if (key == "expression_length") return numberIn(key, value, 1, 32739, q.expressionLength, error);
  if (key == "log_values") return flag(key, value, q.logValues, error);
  if (key == "package_doubled") return flag(key, value, q.packageDoubled, error);
  // 700 and 701 are compared as words, not numbers, so 0x2BC is refused although it equals 700.
  if (key == "end_of_data") {
    if (v == "700") q.endOfData = SqlSettings::EndOfData::Class2Rc700;
    else if (v == "701") q.endOfData = SqlSettings::EndOfData::Class2Rc701;
    else if (v == "plus700") q.endOfData = SqlSettings::EndOfData::Plus700;
    else if (v == "none") q.endOfData = SqlSettings::EndOfData::None;
    else return error = "end_of_data must be 700, 701, plus700 or none", false;
    return true;
  }
  if (key == "no_row_sqlcode") {
    if (v == "0") q.noRowSqlcode = 0;
    else if (v == "100") q.noRowSqlcode = 100;
    else return error = "no_row_sqlcode must be 0 or 100", false;
    return true;
  }
  if (key == "formats") {
    if (v == "basic") q.extendedFormats = false;
    else if (v == "extended") q.extendedFormats = true;
    else return error = "formats must be basic or extended", false;
    return true;
  }
  error = "unknown key " + std::string(key) + " in [sql]";
  return false;
}

// Values whose zero is meaningful have a separate flag in the rule, which tells a given 0 from a
// key that was left out.
bool applyRuleKey(FaultRule& r, std::string_view key, std::string_view value, std::string& error) {
  if (key == "statement") return numberIn(key, value, 1, 65535, r.statementId, error);
  if (key == "errd2" || key == "errd3" || key == "errd5") {
    // Maps the SQLERRD numbers 2, 3 and 5 to the array slots 0, 1 and 2; the same slot is used in
    // haveErrd and errd.
    int k = key == "errd2" ? 0 : key == "errd3" ? 1 : 2;
    r.haveErrd[k] = true;
    return numberIn(key, value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(), r.errd[k],
                    error);
  }
  if (key == "message_id") {
    std::string v = upper(trim(value));
    if (v.empty() || v.size() > 7) return error = "message_id has 1 to 7 characters", false;
    r.messageId = v;
    return true;
  }
  // The message texts keep their case, unlike message_id. An empty value is accepted and returns
  // the rule to the host's own text.
  if (key == "first_level") return r.firstLevel = std::string(trim(value)), true;
  if (key == "second_level") return r.secondLevel = std::string(trim(value)), true;
  if (key == "keep_reply") {
    // Goes through a local bool because keepReply has three states. The key can give 0 or 1; the
    // default -1, which decides by the sign of the return code, stays while the key is absent.
    bool keep = false;
    if (!flag(key, value, keep, error)) return false;
    r.keepReply = keep ? 1 : 0;
    return true;
  }
  // Either class or rc turns the forced error on, even with the value 0. The one not given keeps
  // its present value, 0 in a new rule.
  if (key == "class") {
    r.forceError = true;
    return numberIn(key, value, 0, 65535, r.errorClass, error);
  }
  if (key == "rc") {
    r.forceError = true;
    return numberIn(key, value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    r.returnCode, error);
  }
  if (key == "server") return numberIn(key, value, 0, 65535, r.serverId, error);
  if (key == "xa_result") {
    // Separate from forceError, so a rule can force an XA result, even 0, without forcing an error
    // class.
    r.forceXaResult = true;
    return numberIn(key, value, std::numeric_limits<int32_t>::min(), std::numeric_limits<int32_t>::max(),
                    r.xaResult, error);
  }
  if (key == "drop") {
    std::string v = upper(trim(value));
    if (v == "BEFORE") r.drop = FaultRule::Drop::Before;
    else if (v == "AFTER") r.drop = FaultRule::Drop::After;
    else return error = "drop is before or after", false;
    return true;
  }
  if (key == "delay_ms") return numberIn(key, value, 0, 600000, r.delayMs, error);
  if (key == "times") return numberIn(key, value, 0, 1 << 30, r.times, error);
  if (key == "sqlstate") {
    std::string v = upper(trim(value));
    if (v.size() != 5) return error = "sqlstate must have five characters", false;
    r.sqlstate = v;
    return true;
  }
  error = "unknown fault rule key " + std::string(key);
  return false;
}

bool parseUserLine(std::string_view name, std::string_view value, UserEntry& user, std::string& error) {
  // Starts from an empty entry, so flags from an earlier use of `user` don't carry over.
  user = {};
  user.name = upper(trim(name));
  if (user.name.empty() || user.name.size() > 10) {
    error = "user names have 1 to 10 characters";
    return false;
  }
  value = trim(value);
  // The value is trimmed, so the verifier runs up to the first blank or tab, or to the end when no
  // flags follow.
  size_t space = value.find_first_of(" \t");
  std::string_view verifier = value.substr(0, space);
  if (!parseVerifier(verifier, user.verifier, error)) {
    // Puts the user's name before the reason that parseVerifier left in `error`.
    error = "user " + user.name + ": " + error;
    return false;
  }
  std::string_view rest = space == std::string_view::npos ? std::string_view{} : value.substr(space);
  // Trims, tests for the end and takes one word per round. " expired control" yields "expired",
  // leaves " control", yields "control" and then stops on the empty rest.
  while (!(rest = trim(rest)).empty()) {
    size_t end = rest.find_first_of(" \t");
    std::string word = lower(rest.substr(0, end));
    rest = end == std::string_view::npos ? std::string_view{} : rest.substr(end);
    if (word == "expired") user.expired = true;
    else if (word == "disabled") user.disabled = true;
    else if (word == "control") user.control = true;
    else return error = "user " + user.name + ": unknown flag " + word, false;
  }
  return true;
}

// Stops at the first bad line. The section set by a header stays in force until the next header.
bool parseConfig(std::string_view text, Config& cfg, std::string& error) {
  enum class Section { None, Host, Users, Faults, Rule, Sql, Procedure, Ignored } section = Section::None;
  // These two point into vectors of `cfg` that may move when they grow. They are therefore cleared
  // at each header and taken again after a push_back.
  FaultRule* rule = nullptr;
  Procedure* procedure = nullptr;
  size_t lineNo = 0;
  while (!text.empty()) {
    // The last line may lack its newline, in which case npos takes the whole rest. Lines are
    // counted before blanks and comments are skipped, so the number in an error matches the text.
    size_t nl = text.find('\n');
    std::string_view line = text.substr(0, nl);
    text = nl == std::string_view::npos ? std::string_view{} : text.substr(nl + 1);
    ++lineNo;
    auto fail = [&](const std::string& why) {
      error = "line " + std::to_string(lineNo) + ": " + why;
      return false;
    };
    // A comment starts a line, or follows a blank.
    for (size_t i = 0; i < line.size(); ++i)
      if ((line[i] == ';' || line[i] == '#') && (i == 0 || line[i - 1] == ' ' || line[i - 1] == '\t')) {
        // With "a;b" the value stays whole, because no blank stands before the sign; "a ;b" is cut
        // to "a". This holds inside values too.
        line = line.substr(0, i);
        break;
      }
    line = trim(line);
    if (line.empty()) continue;
    if (line.front() == '[') {
      // A lone "[" fails here, so the subtraction of 2 below works on a line of at least two
      // characters.
      if (line.back() != ']') return fail("section header without ]");
      std::string_view inner = trim(line.substr(1, line.size() - 2));
      // Splits "fault 0x1800" into the name "fault" and the argument "0x1800". Sections that take
      // no argument demand an empty one, so "[host x]" ends as an unknown section.
      size_t space = inner.find(' ');
      std::string name = lower(inner.substr(0, space));
      std::string_view arg = space == std::string_view::npos ? std::string_view{} : trim(inner.substr(space));
      rule = nullptr;
      procedure = nullptr;
      if (name == "host" && arg.empty()) section = Section::Host;
      else if (name == "users" && arg.empty()) section = Section::Users;
      else if (name == "faults" && arg.empty()) section = Section::Faults;
      else if (name == "sql" && arg.empty()) section = Section::Sql;
      else if (name == "demo" && arg.empty()) section = Section::Ignored;  // read by the demo scripts only
      else if (name == "fault" && !arg.empty()) {
        int64_t id = 0;
        // The range is tested before the cast, which would otherwise fold 0x10001 onto id 1.
        if (!parseNumber(arg, id) || id < 0 || id > 0xFFFF) return fail("[fault <request id>] needs a 16-bit id");
        section = Section::Rule;
        // A second section with the same id continues the existing rule and adds to its keys,
        // whereas a repeated procedure section starts afresh.
        rule = findRule(cfg.faults, static_cast<uint16_t>(id));
        if (!rule) {
          cfg.faults.rules.push_back({});
          rule = &cfg.faults.rules.back();
          rule->requestId = static_cast<uint16_t>(id);
        }
      } else if (name == "procedure" && !arg.empty()) {
        Procedure p;
        std::string why;
        if (!parseProcedureName(arg, p.library, p.name, why)) return fail(why);
        section = Section::Procedure;
        // Looks for an entry with the same library and name, so that the list gets no second one.
        for (Procedure& existing : cfg.procedures)
          if (existing.library == p.library && existing.name == p.name) procedure = &existing;
        if (procedure) {
          *procedure = p;  // a later section replaces an earlier one of the same name
        } else {
          cfg.procedures.push_back(p);
          procedure = &cfg.procedures.back();
        }
      } else {
        return fail("unknown section [" + std::string(inner) + "]");
      }
      continue;
    }
    // Splits at the first '=', so a value may contain further ones: "a=b=c" gives key "a" and
    // value "b=c".
    size_t eq = line.find('=');
    if (eq == std::string_view::npos) return fail("expected key = value");
    // The raw key is kept beside the lowered one because in [users] it is the user's name, not a
    // keyword.
    std::string_view rawKey = trim(line.substr(0, eq));
    std::string key = lower(rawKey);
    std::string_view value = trim(line.substr(eq + 1));
    std::string why;
    bool ok = true;
    // `rule` and `procedure` can be dereferenced here because their sections are entered only by a
    // header that sets the pointer.
    switch (section) {
      case Section::None: return fail("key outside a section");
      case Section::Host: ok = applyHostKey(cfg, key, value, why); break;
      case Section::Faults: ok = applyFaultKey(cfg.faults, key, value, why); break;
      case Section::Rule: ok = applyRuleKey(*rule, key, value, why); break;
      case Section::Sql: ok = applySqlKey(cfg.sql, key, value, why); break;
      case Section::Procedure: ok = applyProcedureKey(*procedure, key, value, why); break;
      case Section::Ignored: break;
      case Section::Users: {
        UserEntry user;
        ok = parseUserLine(rawKey, value, user, why);
        // The count must come before the insert below. A repeated user replaces the earlier entry
        // but keeps the first position in userOrder, on which Config::owner depends.
        if (ok && !cfg.users.count(user.name)) cfg.userOrder.push_back(user.name);
        if (ok) cfg.users[user.name] = std::move(user);
        break;
      }
    }
    if (!ok) return fail(why);
  }
  // Waits until the whole text is read, since a procedure's keys are spread over several lines. An
  // error from here carries no line number.
  for (const Procedure& p : cfg.procedures)
    if (!checkProcedure(p, error)) return false;
  return true;
}

}  // namespace hostsim

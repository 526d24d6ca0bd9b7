// The handlers of the datastream requests, one row per server and request
// id. A request without a row answers error class 2; the SQL service adds
// its rows here.
#include <cctype>
#include <cstdio>

#include "hostsim/hshandlers.h"

#include "hostsim/hsebcdic.h"
#include "hostsim/hsserver.h"
#include "hostsim/hssession.h"
#include "hostsim/hssql.h"
#include "hostsim/hstext.h"
#include "hostsim/hsxa.h"

namespace hostsim {

namespace {

// Code points of the requests handled here.
constexpr uint16_t kCpStatement = 0x3807;    // 0x1806: statement text
constexpr uint16_t kCpLibraryBlock = 0x3813;  // 0x180C: library-list block
constexpr uint16_t kCpCancelJob = 0x3826;     // 0x1818: job identity

// Text in the job CCSID; characters the CCSID cannot hold fall back to the
// invariant EBCDIC table, which substitutes what it does not know.
Bytes jobText(uint16_t ccsid, const std::string& text) {
  Bytes out;
  if (encodeText(ccsid, text, out)) return out;
  return toEbcdic(text);
}

// Same fallback at a fixed width; the fallback starts again from the text, so nothing that
// encodeTextFixed may have left in `out` is used.
Bytes jobTextFixed(uint16_t ccsid, const std::string& text, size_t width) {
  Bytes out;
  if (encodeTextFixed(ccsid, text, width, out)) return out;
  return toEbcdicFixed(text, width);
}

// The empty body is enough: the row in kHandlers makes the request known, and no item goes into
// the reply.
void ping(Exchange&) {}

// --- set SQL attributes (0x1F80) ---------------------------------------------------

// The fixed block that opens the server-attributes request: code points and
// lengths of its ten items, in order.
constexpr struct {
  uint16_t cp;
  // Compared with the item's own `ll`, so a right code point with another length also ends the
  // match.
  uint32_t ll;
} kFixedBlock[] = {{0x3802, 12}, {0x3803, 18}, {0x3807, 8}, {0x3808, 8}, {0x3809, 8},
                   {0x380A, 8},  {0x380B, 8},  {0x380C, 8}, {0x380E, 8}, {0x3806, 8}};

// Items that the client leaves out on its second pass (and that belong to
// the first): Unicode CCSID, package, debug, default schema, concurrency,
// sort sequence, 0x3821 and the field length limit.
bool inGroupA(uint16_t cp) {
  // Every code point not listed, known or not, counts as group B.
  switch (cp) {
    case 0x3801: case 0x3812: case 0x380D: case 0x380F: case 0x3811: case 0x3804: case 0x3821: case 0x3822:
      return true;
    default:
      return false;
  }
}

Bytes serverAttributes(Session& s) {
  const Config& cfg = s.server().config();
  char level[16];
  // The remainder keeps the modification to one digit: version 7, release 4 and modification 15
  // give "V7R4M5", padded to 10 characters below. The modification digits item comes from its own
  // configured text and is not derived from this one.
  std::snprintf(level, sizeof level, "V%uR%uM%u", cfg.version, cfg.release, cfg.modification % 10);
  ServerAttributes a;
  a.jobCcsid = cfg.jobCcsid;
  a.levelText = toEbcdicFixed(level, 10);
  a.modDigits = toEbcdic(cfg.modDigits);
  a.rdbName = jobTextFixed(cfg.jobCcsid, cfg.rdbName, 18);
  a.library = jobTextFixed(cfg.jobCcsid, cfg.library, 10);
  a.jobId = s.jobId();
  return buildServerAttributesItem(a);
}

void setSqlAttributes(Exchange& ex) {
  SessionState& st = ex.session.state();
  // More items than the block may follow, hence >= and not ==. The loop then needs all ten to
  // match in code point, length and order; one difference makes the whole request count as having
  // no fixed block.
  bool fixed = ex.items.size() >= std::size(kFixedBlock);
  for (size_t i = 0; fixed && i < std::size(kFixedBlock); ++i)
    fixed = ex.items[i].cp == kFixedBlock[i].cp && ex.items[i].ll == kFixedBlock[i].ll;
  std::string groupA = "[", groupB = "[";
  // With a fixed block the lists start at the eleventh item; without one they start at the first,
  // so no item goes unreported.
  for (size_t i = fixed ? std::size(kFixedBlock) : 0; i < ex.items.size(); ++i) {
    const Item& item = ex.items[i];
    std::string& list = inGroupA(item.cp) ? groupA : groupB;
    // The list already holds its opening bracket, so a size of 1 means that no entry has been
    // written yet.
    if (list.size() > 1) list += ',';
    list += jsonQuote(hex16(item.cp));
  }
  // Items of the fixed block are stored too. The bytes are copied because an Item only points at
  // its data, and when a code point repeats the last item wins.
  for (const Item& item : ex.items) st.attributes[item.cp] = Bytes(item.data, item.data + item.size());
  JsonObject e;
  e.str("event", "sql_attributes").boolean("fixed_block", fixed).raw("group_a", groupA + "]").raw("group_b", groupB + "]");
  ex.session.event(e);
  // Comes after the loop above, so that it finds the new values in the session state, and before
  // the reply is built.
  attributesChanged(ex);
  if (ex.wants(kReplyServerAttributes)) ex.reply.add(serverAttributes(ex.session));
}

// --- execute immediate (0x1806) ------------------------------------------------------

std::string upperAscii(std::string s) {
  // toupper is undefined for negative values other than EOF, which a plain char above 0x7F can be;
  // hence the cast.
  for (char& c : s) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
  return s;
}

bool isSpace(char c) { return c == ' ' || c == '\t' || c == '\r' || c == '\n'; }

// Text after `prefix` (matched without regard to case, blanks around the
// words of the prefix collapsed), or false.
bool eatWords(std::string_view& s, std::string_view prefix) {
  // `i` walks the text and `p` the prefix. Only the text is folded to upper case, so the prefix
  // must be given in upper case. The view is advanced on success alone; after false the caller
  // still has its text whole. Leading blanks are not skipped, so callers trim first.
  size_t i = 0;
  size_t p = 0;
  while (p < prefix.size()) {
    if (prefix[p] == ' ') {
      // A blank in the prefix needs at least one in the text and takes all that follow. A prefix
      // that ends in a blank thus also demands the end of the word, while one without it, such as
      // "CALL QSYS", leaves that check to the caller.
      if (i >= s.size() || !isSpace(s[i])) return false;
      while (i < s.size() && isSpace(s[i])) ++i;
      ++p;
      continue;
    }
    if (i >= s.size() || std::toupper(static_cast<unsigned char>(s[i])) != prefix[p]) return false;
    ++i;
    ++p;
  }
  s.remove_prefix(i);
  return true;
}

// Blanks and semicolons go from the end in any mixture, but only blanks from the front: " CALL X ;
// ; " becomes "CALL X". The result points into the caller's text and must not outlive it.
std::string_view trimSql(std::string_view s) {
  while (!s.empty() && isSpace(s.front())) s.remove_prefix(1);
  while (!s.empty() && (isSpace(s.back()) || s.back() == ';')) s.remove_suffix(1);
  return s;
}

// Spelled in upper case with single blanks, the form that setIsolation brings the text to before
// it compares.
constexpr const char* kIsolationWords[] = {"NONE", "NC", "CHG", "UR", "CS", "ALL", "RS", "RR",
                                           "NO COMMIT", "READ UNCOMMITTED", "READ COMMITTED",
                                           "REPEATABLE READ", "SERIALIZABLE"};

bool setIsolation(Exchange& ex, std::string_view rest) {
  std::string word = upperAscii(std::string(trimSql(rest)));
  std::string collapsed;
  // A blank is kept only after a character that is not one, so a run becomes one space: "read \n
  // committed" is compared as "READ COMMITTED".
  for (char c : word)
    if (!isSpace(c) || (!collapsed.empty() && collapsed.back() != ' ')) collapsed += isSpace(c) ? ' ' : c;
  for (const char* w : kIsolationWords)
    if (collapsed == w) {
      // Set before isolationChanged is called, so that the session state already shows the new
      // level there. A word outside the table changes nothing and the caller reports it.
      ex.session.state().isolation = collapsed;
      isolationChanged(ex, collapsed);
      JsonObject e;
      e.str("event", "isolation").str("level", collapsed);
      ex.session.event(e);
      return true;
    }
  return false;
}

// CALL QSYS.QCMDEXC('<command>', <length>) with '.' (SQL naming) or '/'
// (system naming); quotes inside the command are doubled.
bool hostCommand(Exchange& ex, std::string_view rest, char naming) {
  // Parses from the outside in: procedure name, parentheses, quoted command, comma, length. Any
  // mismatch returns false before the session state is touched, and the caller turns that into the
  // SQL error.
  rest = trimSql(rest);
  if (!eatWords(rest, "QCMDEXC")) return false;
  while (!rest.empty() && isSpace(rest.front())) rest.remove_prefix(1);
  // The size check keeps a single character from serving as both parentheses.
  if (rest.size() < 2 || rest.front() != '(' || rest.back() != ')') return false;
  rest = trimSql(rest.substr(1, rest.size() - 2));
  if (rest.empty() || rest.front() != '\'') return false;
  std::string command;
  size_t i = 1;
  for (;; ++i) {
    if (i >= rest.size()) return false;
    if (rest[i] == '\'') {
      // Two quotes in a row stand for one in the command, and the extra step passes the second:
      // 'DLTF FILE(''A'')' yields DLTF FILE('A'). A single quote ends the literal, and running out
      // of text before it is an error.
      if (i + 1 < rest.size() && rest[i + 1] == '\'') {
        command += '\'';
        ++i;
        continue;
      }
      break;
    }
    command += rest[i];
  }
  // `i` stands on the closing quote, so the rest begins one further; it is empty when the quote
  // was the last character, and then the comma is missing.
  std::string_view tail = trimSql(rest.substr(i + 1));
  if (tail.empty() || tail.front() != ',') return false;
  tail = trimSql(tail.substr(1));
  // The length: digits, optionally a decimal point and more digits.
  size_t dot = tail.find('.');
  // Without a point `dot` is npos and the whole tail is taken. For "0000000020.00000" the parts
  // are "0000000020" and "00000", and the length becomes 20; the fraction is checked for digits
  // and then dropped.
  std::string_view whole = tail.substr(0, dot);
  std::string_view frac = dot == std::string_view::npos ? std::string_view{} : tail.substr(dot + 1);
  // At most 15 digits always fit a long long, so the stoll below can neither overflow nor meet a
  // character it cannot read.
  if (whole.empty() || whole.size() > 15 || whole.find_first_not_of("0123456789") != std::string_view::npos ||
      frac.find_first_not_of("0123456789") != std::string_view::npos)
    return false;
  long long length = std::stoll(std::string(whole));
  // The command is stored unquoted, in order of arrival. The length goes into the event only and
  // is not compared with the size of the command.
  ex.session.state().hostCommands.push_back(command);
  JsonObject e;
  e.str("event", "host_command")
      .str("command", command)
      .num("length", length)
      .str("naming", naming == '/' ? "system" : "sql");
  ex.session.event(e);
  return true;
}

}  // namespace

// True means that the text was recognised, not that it succeeded: a bad level or a malformed call
// sets error -104 on the exchange and still returns true, so callers must not go on to run the
// text elsewhere.
bool runConnectionCommand(Exchange& ex, std::string_view sql) {
  std::string_view s = trimSql(sql);
  std::string_view rest = s;
  if (eatWords(rest, "SET TRANSACTION ISOLATION LEVEL ")) {
    if (!setIsolation(ex, rest)) {
      // The token is the rejected text, cut to 30 characters.
      std::string token = std::string(trimSql(rest)).substr(0, 30);
      ex.sqlcaTokens = {token};
      ex.fail(kClassSql, -104, token);
    }
    return true;
  }
  rest = s;
  // The next character decides: "CALL QSYS.X" belongs here, while "CALL QSYS2.X" goes on to the
  // final false. Once the separator is seen, anything but a well-formed QCMDEXC call fails with
  // -104.
  if (eatWords(rest, "CALL QSYS") && !rest.empty() && (rest.front() == '.' || rest.front() == '/')) {
    char naming = rest.front();
    if (!hostCommand(ex, rest.substr(1), naming)) {
      ex.sqlcaTokens = {"QCMDEXC"};
      ex.fail(kClassSql, -104, "QCMDEXC");
    }
    return true;
  }
  return false;
}

namespace {

// On the connection's own handle only isolation and host commands run (the
// connect sequence sends them); a statement with a request parameter block
// runs any statement on SQLite.
void executeImmediate(Exchange& ex) {
  // Statement ids 0 and 1 stay here and get only the connection commands; from 2 on the SQL path
  // takes the request.
  if (ex.statementId >= 2) return executeImmediateSql(ex);
  const Item* item = ex.find(kCpStatement);
  TextView text;
  if (!item || !decodeTextItem(*item, text)) return ex.fail(kClassBadRequest, -2, "statement item 0x3807 missing");
  std::string sql;
  if (!decodeText(text.ccsid, text.data, text.size, sql))
    return ex.fail(kClassBadRequest, -2, "statement text not valid in CCSID " + std::to_string(text.ccsid));
  if (runConnectionCommand(ex, sql)) return;
  // The event carries the whole trimmed statement, the error only its first 200 characters.
  std::string_view s = trimSql(sql);
  JsonObject e;
  e.str("event", "statement_refused").str("statement", s);
  ex.session.event(e);
  ex.fail(kClassSql, -84, std::string(s.substr(0, 200)));
}

// --- library list (0x180C on 0xE005) ---------------------------------------------------

void libraryList(Exchange& ex) {
  const Item* item = ex.find(kCpLibraryBlock);
  if (!item) return ex.fail(kClassBadRequest, -2, "library list item 0x3813 missing");
  LibraryList list;
  std::string error;
  if (!decodeLibraryList(item->data, item->size(), list, error)) return ex.fail(kClassBadRequest, -2, error);
  // Entries are collected for the event while each name is decoded. A name that does not decode
  // ends the request here, before the session is touched, and the earlier library list stays in
  // force.
  std::string entries = "[";
  for (const LibraryEntry& entry : list.entries) {
    std::string name;
    if (!decodeText(list.ccsid, entry.name.data(), entry.name.size(), name))
      return ex.fail(kClassBadRequest, -2, "library name not valid in CCSID " + std::to_string(list.ccsid));
    if (entries.size() > 1) entries += ',';
    entries += jsonQuote(std::string(1, ebcdicToAscii(entry.indicator)) + " " + name);
  }
  // Replaces the earlier list and does not add to it. It must come after the loop, which still
  // reads from `list`.
  ex.session.state().libraryList = std::move(list);
  JsonObject e;
  e.str("event", "library_list").raw("entries", entries + "]");
  ex.session.event(e);
}

// --- message text (0x1F00) ------------------------------------------------------------

void messageText(Exchange& ex) {
  const SessionState& st = ex.session.state();
  // With no message kept the request still succeeds, with nothing added to the reply. Otherwise
  // each of the three parts is added only if the client asked for it.
  if (!st.haveLastMessage) return;
  uint16_t ccsid = ex.session.server().config().jobCcsid;
  const HostMessage& m = st.lastMessage;
  if (ex.wants(kReplyMessageId)) ex.reply.add(itemMessageId(ccsid, jobTextFixed(ccsid, m.id, 7)));
  if (ex.wants(kReplyFirstLevel)) ex.reply.add(itemCcsidText(kCpFirstLevelText, ccsid, jobText(ccsid, m.text)));
  if (ex.wants(kReplySecondLevel)) ex.reply.add(itemCcsidText(kCpSecondLevelText, ccsid, jobText(ccsid, m.help)));
}

// --- cancel (0x1818) -------------------------------------------------------------------

void cancel(Exchange& ex) {
  const Item* item = ex.find(kCpCancelJob);
  // The 26 bytes alone, or {u16 CCSID, u16 26, 26 bytes} as the driver's
  // cancel sends them.
  const uint8_t* id = nullptr;
  if (item && item->size() == kJobIdLength) id = item->data;
  // The longer form has 30 bytes: the length word at offset 2 must say 26, and the identity then
  // starts at offset 4. Any other size or length word leaves `id` null.
  if (item && item->size() == kJobIdLength + 4 && be16(item->data + 2) == kJobIdLength) id = item->data + 4;
  if (!id) return ex.fail(kClassBadRequest, -2, "job identity item 0x3826 missing");
  // The lookup uses the raw bytes; the decoded form serves only for the number/user/name text in
  // events and errors.
  Bytes jobId(id, id + kJobIdLength);
  JobId job = decodeJobId(id);
  std::string jobText = job.number + "/" + job.user + "/" + job.name;
  // The shared pointer keeps the target session alive to the end of this function, even if its
  // connection closes meanwhile.
  std::shared_ptr<Session> target = ex.session.server().findJob(jobId);
  JsonObject e;
  e.str("event", "cancel").str("job", jobText);
  if (!target) {
    ex.session.event(e.str("result", "no such job"));
    return ex.fail(kClassCancel, -1, jobText);
  }
  // Only the job's own user may end its requests.
  if (target->user() != ex.session.user()) {
    ex.session.event(e.str("result", "refused"));
    return ex.fail(kClassCancel, -2, jobText);
  }
  // A session that names its own job cancels nothing. That case and a target for which
  // cancelRunning returns false are both reported as "idle" and are no error to the client.
  bool ended = target.get() != &ex.session && target->cancelRunning();
  e.num("target", static_cast<int64_t>(target->id()));
  ex.session.event(e.str("result", ended ? "cancelled" : "idle"));
}

// Statement requests (`statement` true) are answered with their
// statement's pending error, when one is kept, instead of being run.
constexpr HandlerRow kHandlers[] = {
    {kServerSql, 0x0000, "ping", ping, false},
    {kServerSql, 0x1803, "prepare and describe", prepareDescribe, true},
    {kServerSql, 0x1804, "open and describe", openCursor, true},
    {kServerSql, 0x1805, "execute", executeStatement, true},
    {kServerSql, 0x1806, "execute immediate", executeImmediate, true},
    {kServerSql, 0x1807, "commit", commitWork, false},
    {kServerSql, 0x1808, "rollback", rollbackWork, false},
    {kServerSql, 0x1809, "execute immediate, CONNECT and DISCONNECT", executeConnect, true},
    {kServerSql, 0x180A, "close cursor", closeCursor, true},
    {kServerSql, 0x180B, "fetch", fetchRows, true},
    {kServerSql, 0x180E, "open, describe and fetch", openFetch, true},
    {kServerSql, 0x180F, "create package", createPackage, false},
    {kServerSql, 0x1815, "return package information", packageInformation, false},
    {kServerSql, 0x1816, "retrieve LOB", retrieveLob, true},
    {kServerSql, 0x1817, "write LOB", writeLob, true},
    {kServerSql, 0x1818, "cancel", cancel, false},
    {kServerSql, 0x1D00, "create request parameter block", createRpb, true},
    {kServerSql, 0x1D02, "delete request parameter block", deleteRpb, true},
    {kServerSql, 0x1D03, "change request parameter block", changeRpb, true},
    {kServerSql, 0x1E00, "change marker descriptor", changeDescriptor, true},
    {kServerSql, 0x1E01, "delete marker descriptor", deleteDescriptor, true},
    {kServerSql, 0x1F00, "message text", messageText, false},
    {kServerSql, 0x1F01, "delete result set", deleteResultSet, true},
    {kServerSql, 0x1F80, "set SQL attributes", setSqlAttributes, false},
    {kServerLibraryList, 0x180C, "library list", libraryList, false},
    {kServerXa, kXaOpen, "XA open", xaRequest, false},
    {kServerXa, kXaStart, "XA start", xaRequest, false},
    {kServerXa, kXaEnd, "XA end", xaRequest, false},
    {kServerXa, kXaPrepare, "XA prepare", xaRequest, false},
    {kServerXa, kXaCommit, "XA commit", xaRequest, false},
    {kServerXa, kXaRollback, "XA rollback", xaRequest, false},
    {kServerXa, kXaForget, "XA forget", xaRequest, false},
    {kServerXa, kXaRecover, "XA recover", xaRequest, false},
    // The catalog server: no request parameter block, no cursor left behind.
    {kServerCatalog, 0x1800, "library information", catalogRequest, false},
    {kServerCatalog, 0x1804, "file information", catalogRequest, false},
    {kServerCatalog, 0x1807, "column information", catalogRequest, false},
    {kServerCatalog, 0x1808, "statistics", catalogRequest, false},
    {kServerCatalog, 0x1809, "foreign keys", catalogRequest, false},
    {kServerCatalog, 0x180A, "primary keys", catalogRequest, false},
    {kServerCatalog, 0x180B, "special columns", catalogRequest, false},
};

}  // namespace

// Both ids form the key, because request ids recur between servers: 0x1804 opens a cursor on the
// SQL server and asks for file information on the catalog server. The pointer leads into a
// constant table and stays valid; null means that there is no row.
const HandlerRow* findHandler(uint16_t serverId, uint16_t requestId) {
  for (const HandlerRow& row : kHandlers)
    if (row.serverId == serverId && row.requestId == requestId) return &row;
  return nullptr;
}

}  // namespace hostsim

/*
 * Sets up the server job behind a connection over the wire: isolation level, commit mode, library
 * list, attribute blocks and the host commands that start and end diagnostics. Each sender opens a
 * request with startRequest, adds its parameters, exchanges it for a reply and releases that
 * reply. The connection record carries the state between calls: the last commit level sent, the
 * chosen options and a flag for an environment variable that must be removed again.
 * splitLibraryList fills the work record that sendLibraryList turns into a wire block, and the
 * diagnostics functions build command texts that runHostCommand wraps in an SQL CALL.
 */
#include "host/odbchostset.h"

#include <cctype>
#include <cstdio>
#include <cstring>
#include <vector>

#include "core/bytes.h"
#include "core/globals.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "host/odbcpkg.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "host/wire/wire.h"
#include "platform/zelcore.h"

namespace {


// Isolation words by commit level (the 0 to 4 scale of CommitMode).
constexpr const char16_t* kIsolationWords[] = {u"NONE", u"CS", u"CHG", u"ALL", u"RR"};

// The commit level that stands for an ODBC transaction isolation value.
uint16_t commitLevelOf(uint32_t isolation) {
  switch (isolation) {
    case 1: return 2;  // read uncommitted: *CHG
    case 2: return 1;  // read committed: *CS
    case 4: return 3;  // repeatable read: *ALL
    case 8: return 4;  // serializable: *RR
    // An isolation value outside the four gives level 0, so setServerIsolation sends NONE.
    // commitModeForIsolation differs: it falls back to 2 for such a value.
    default: return 0;
  }
}

// Applications that coordinate transactions themselves keep their isolation
// under autocommit.
bool transactionCoordinatorProgram() {
  BoundedString<40> exe;
  getExeNameShort(exe);
  return exe.equalsIgnoreCase("MTX") || exe.equalsIgnoreCase("MSDTC");
}

bool unicodeText(const CONNECT_INFO& c) { return c.serverLevelAtLeast(51) && c.unicodeMode != 0; }

// The first call gives the room needed; the text is then cut to the count really written, so no
// zero characters trail in a statement.
std::u16string toWide(const std::string& text) {
  std::u16string wide(zelcore::ansiToWideLength(text.data(), text.size()), u'\0');
  size_t n = zelcore::ansiToWide(text.data(), text.size(), wide.data(), wide.size());
  wide.resize(n);
  return wide;
}

// One exchange of a request with a reply, checked: a host error posts
// 30176, a host warning its warning form.
uint32_t exchangeChecked(CONNECT_INFO& c) {
  HOST_REPLY reply;
  uint32_t rc = sendAndCheckReply(c, &reply);
  releaseReply(&reply);
  return rc;
}

// The job number, user and job name of the server job, as ASCII text with
// trailing blanks cut.
struct JobParts {
  char name[11] = {};
  char user[11] = {};
  char number[7] = {};
};

void cutBlanks(char* text) {
  size_t n = std::strlen(text);
  while (n > 0 && text[n - 1] == ' ') text[--n] = 0;
}

// Splits the 26-byte EBCDIC job identifier: 10 bytes of name, 10 of user, 6 of number. The target
// arrays are one byte longer than their fields and start zeroed. The number keeps its full width
// because the trace session and monitor file names are built from it.
JobParts jobParts(const CONNECT_INFO& c) {
  JobParts p;
  ebcdicToAscii(c.hostJobId, 10, p.name, sizeof p.name, 37);
  ebcdicToAscii(c.hostJobId + 10, 10, p.user, sizeof p.user, 37);
  ebcdicToAscii(c.hostJobId + 20, 6, p.number, sizeof p.number, 37);
  cutBlanks(p.name);
  cutBlanks(p.user);
  return p;
}

// A text placed inside a quoted string of a host command: quotes doubled,
// so that the value cannot end the string.
std::string quotedValue(std::string_view value) {
  std::string out;
  for (char ch : value) {
    out += ch;
    if (ch == '\'') out += '\'';
  }
  return out;
}

// Library-list entries: indicator, u16 length, the name in the job CCSID.
class LibraryBlock {
 public:
  // The block starts with four bytes: the CCSID in native byte order, then the entry count, which
  // add() rewrites after each entry. A three-byte name adds 3 + 3 bytes, so the first one takes
  // the block from 4 to 10.
  explicit LibraryBlock(CONNECT_INFO& c) : c_(c) {
    block_.resize(4);
    wire::putNative16(block_.data(), static_cast<uint16_t>(c.jobCcsidWire));
  }
  size_t entries() const { return count_; }
  const uint8_t* data() const { return block_.data(); }
  uint32_t size() const { return static_cast<uint32_t>(block_.size()); }

  // The name converted to the job CCSID; false when it cannot be.
  bool convert(const std::string& name, std::string& out) {
    // Room for four host bytes per source byte plus eight. n goes in as the capacity and comes
    // back as the length written. A conversion that only substituted characters still counts as
    // success.
    out.assign(name.size() * 4 + 8, '\0');
    uint64_t n = out.size();
    uint32_t rc = convertClientToHost(c_, name.data(), out.data(), name.size(), &n);
    if (rc != 0 && rc != zelcore::kConvSubstituted) return false;
    out.resize(static_cast<size_t>(n));
    return true;
  }
  // Growing the vector may move it, so a pointer taken from data() earlier is stale after this
  // call.
  void add(uint8_t indicator, const std::string& hostName) {
    size_t at = block_.size();
    block_.resize(at + 3 + hostName.size());
    block_[at] = indicator;
    wire::put16(&block_[at + 1], static_cast<uint16_t>(hostName.size()));
    std::memcpy(&block_[at + 3], hostName.data(), hostName.size());
    ++count_;
    wire::put16(&block_[2], static_cast<uint16_t>(count_));
  }

 private:
  CONNECT_INFO& c_;
  std::vector<uint8_t> block_;
  size_t count_ = 0;
};

constexpr uint8_t kCurrentLibrary = 0xC3;  // C
constexpr uint8_t kFirstLibrary = 0xC6;    // F: before the user's own library list
constexpr uint8_t kLastLibrary = 0xD3;     // L: after it

// Characters of UTF-8 text (not bytes).
size_t characters(const std::string& s) {
  size_t n = 0;
  for (unsigned char ch : s)
    if ((ch & 0xC0) != 0x80) ++n;
  return n;
}

// Stops at the first byte of the character after the last one wanted, so a multi-byte character is
// never split: two characters of "ÄBC" are three bytes.
std::string firstCharacters(const std::string& s, size_t count) {
  size_t n = 0, i = 0;
  for (; i < s.size(); ++i) {
    if ((static_cast<unsigned char>(s[i]) & 0xC0) != 0x80) {
      if (n == count) break;
      ++n;
    }
  }
  return s.substr(0, i);
}

}  // namespace

int commitModeOfIsolation(uint32_t isolation) {
  switch (isolation) {
    case kReadUncommitted: return 2;
    case kReadCommitted: return 1;
    case kRepeatableRead: return 3;
    case kSerializable: return 4;
    default: return -1;
  }
}


// The result is byte-swapped: read committed gives 1 and is returned as 0x0100. Callers that need
// the plain level must swap it back, as sendCommitMode does. An unknown isolation counts as 2.
uint16_t commitModeForIsolation(const CONNECT_INFO& connection) {
  int mode = commitModeOfIsolation(connection.txnIsolation);
  uint16_t value = static_cast<uint16_t>(mode < 0 ? 2 : mode);
  return static_cast<uint16_t>((value << 8) | (value >> 8));
}


uint32_t setServerIsolation(CONNECT_INFO& c) {
  uint16_t index = 0;
  // Plain autocommit runs at NONE. An XA resource manager, an enlisted transaction or a
  // coordinator program lifts that, so the application's isolation applies even with autocommit
  // on.
  bool underAutocommit = c.autocommit && c.xaRmid == 0 && !c.mts.enlisted && !transactionCoordinatorProgram();
  if (!underAutocommit && (c.isolationSetByApplication || c.options.commitMode != 0))
    index = commitLevelOf(c.txnIsolation);
  // Nothing is sent when the server already has this level. The remembered level changes only
  // after a successful exchange, so a failed one is tried again on the next call.
  if (index == c.commitLevelSent) return 0;

  std::u16string statement = u"SET TRANSACTION ISOLATION LEVEL ";
  statement += kIsolationWords[index];
  uint32_t rc = startRequest(c, kServerSql, kReqExecuteImmediate, kReplyWanted);
  if (rc) return rc;
  addWideTextParam(c, 0x3807, statement.data(), statement.size() * 2, unicodeText(c));
  rc = exchangeChecked(c);
  if (rc == 0) c.commitLevelSent = index;
  return rc;
}

// Sends the commit level, alone or together with the autocommit switch. With the switch, true
// autocommit leaves the level out altogether, autocommit on sends level 0, and autocommit off
// sends the level of the isolation unless level 0 was chosen and the application set no isolation
// itself.
uint32_t sendCommitMode(CONNECT_INFO& c, bool withAutocommit, uint8_t autocommitValue) {
  bool sendLevel = true;
  uint16_t level = 0;
  if (!withAutocommit) {
    level = wire::swap16(commitModeForIsolation(c));
  } else if (c.options.trueAutoCommit != 0) {
    sendLevel = false;
  } else if (autocommitValue == 1 || (!c.isolationSetByApplication && c.commitModeZeroChosen)) {
    level = 0;
  } else {
    level = wire::swap16(commitModeForIsolation(c));
  }
  uint32_t rc = startRequest(c, kServerSql, kReqSetAttributes, kReplyWanted);
  if (rc) return rc;
  if (withAutocommit) addByteParam(c, 0x3824, autocommitValue == 1 ? 0xE8 : 0xD5);
  if (sendLevel) addShortParam(c, 0x380E, wire::swap16(level));
  HOST_REPLY reply;
  rc = sendAndReceive(c, &reply);
  if (rc == 0) {
    c.lastErrorClass = reply.errorClass;
    c.lastReturnCode = reply.returnCode;
    if (reply.errorClass != 0) rc = raiseHostError(&c.diag);
  }
  releaseReply(&reply);
  if (rc) return rc;
  // The package suffix is worked out again from the new commit level, which is possible only while
  // the package has not been created. The level is stored here in plain order, not swapped, and
  // setServerIsolation reads it too.
  if (c.options.extendedDynamic == 1 && !c.package.created && sendLevel) {
    c.options.commitMode = level;
    applyPackageSuffix(c.package, c);
  }
  return 0;
}

// Splits at blanks and commas; unquoted names become upper case, quoted ones keep theirs. The
// first name is also the default schema, unless a leading comma leaves entry 0 empty.
void splitLibraryList(const char* text, size_t length, size_t limit, LibraryListWork& work, BoundedStr& schema) {
  work = LibraryListWork{};
  if (limit > LibraryListWork::kMaxEntries) limit = LibraryListWork::kMaxEntries;
  schema.clear();
  size_t i = 0;
  while (i < length && text[i] == ' ') ++i;
  if (i < length && text[i] == ',') {
    // No default schema: entry 0 stays empty.
    work.count = 1;
    ++i;
  }
  while (i < length && work.count < limit) {
    while (i < length && (text[i] == ' ' || text[i] == ',')) ++i;
    size_t start = i;
    while (i < length && text[i] != ' ' && text[i] != ',') ++i;
    if (i == start) break;
    std::string token(text + start, i - start);
    if (token[0] == '"') {
      work.quoted = true;
    } else {
      for (char& ch : token) ch = static_cast<char>(std::toupper(static_cast<unsigned char>(ch)));
    }
    if (token.compare(0, 8, "*USRLIBL") == 0) {
      // The marker takes no entry; it records the one-based position of the name that follows. "A
      // *USRLIBL B" gives entries A and B with position 2, while 0 means that there was no marker.
      work.userListPosition = work.count + 1;
      continue;
    }
    // Only a repeat of the default schema is dropped: "A,B,A" gives A and B, but "A,B,B" keeps
    // both Bs.
    if (!schema.empty() && schema.view() == token) continue;
    work.entries[work.count++] = token;
    if (work.count == 1) schema.assign(token);
  }
}

uint32_t sendLibraryList(CONNECT_INFO& c, const LibraryListWork& work) {
  LibraryBlock block(c);
  bool overLongUsed = false;
  std::string host;
  // A name of at most 10 characters becomes an entry as it is. A longer one
  // cannot: only the default schema (entry 0), while no other entry has
  // been written, stands in as the library the server resolved it to.
  auto addName = [&](size_t i, uint8_t indicator, bool cutToTen) {
    const std::string& name = work.entries[i];
    if (name.empty()) return;
    std::string text = cutToTen ? firstCharacters(name, 10) : name;
    // The length is checked twice, since ten characters can become more than ten bytes in the job
    // CCSID.
    bool fits = characters(text) <= 10 && block.convert(text, host) && host.size() <= 10;
    if (!fits) {
      if (i != 0 || overLongUsed || block.entries() != 0 || c.serverLibrary.empty() ||
          !block.convert(std::string(c.serverLibrary.view()), host)) {
        TRACE_DETAIL("library name too long, left out of the library list: " << name);
        return;
      }
      overLongUsed = true;
      host.resize(10, '\x40');
    }
    block.add(indicator, host);
  };
  size_t position = work.userListPosition;
  if (position != 0) {
    for (size_t i = position - 1; i-- > 0;) addName(i, kFirstLibrary, false);
    for (size_t i = position - 1; i < work.count; ++i) addName(i, kLastLibrary, true);
  } else {
    // The first entry really written becomes the current library, whatever its index, because
    // empty or unusable names add nothing to the block.
    for (size_t i = 0; i < work.count; ++i) addName(i, block.entries() == 0 ? kCurrentLibrary : kLastLibrary, false);
  }
  if (block.entries() == 0) return 0;
  return sendLibraryListRequest(c, block.data(), block.size());
}

uint32_t sendLibraryListRequest(CONNECT_INFO& c, const uint8_t* block, uint32_t length) {
  // A block above 928 bytes asks for a larger request buffer with 96 bytes to spare, so 929 bytes
  // ask for 1025.
  uint32_t rc = startRequest(c, kServerLibraryList, kReqLibraryList, kReplyWanted, length > 928 ? length + 96 : 0);
  if (rc) return rc;
  addRawParam(c, 0x3813, block, length);
  return exchangeChecked(c);
}

uint32_t sendWideAttribute(CONNECT_INFO& c, const uint8_t* block) {
  // The block's first two bytes give its length, and that many bytes are sent counting from the
  // block's start, so the length must include the prefix itself.
  uint32_t length = wire::get16(block);
  uint32_t rc = startRequest(c, kServerSql, kReqSetAttributes, kReplyWanted, length > 978 ? length + 46 : 0);
  if (rc) return rc;
  addRawParam(c, 0x3831, block, length);
  return exchangeChecked(c);
}

std::string hostCommandStatement(const std::string& command, bool systemNaming) {
  char length[32];
  // The length is that of the command before its quotes are doubled, because the server sees each
  // doubled quote as one. A 13-byte command ends with 0000000013.00000.
  std::snprintf(length, sizeof length, "', %.10d.00000)", static_cast<int>(command.size()));
  std::string statement = systemNaming ? "CALL QSYS/QCMDEXC('" : "CALL QSYS.QCMDEXC('";
  statement += quotedValue(command);
  statement += length;
  return statement;
}

// The caller gets only the result of the exchange; the error class and return code of the reply go
// to the trace and post no diagnostic.
uint32_t runHostCommand(CONNECT_INFO& c, const std::string& command) {
  std::string statement = hostCommandStatement(command, c.options.naming == 1);
  std::u16string wide = toWide(statement);
  uint32_t rc = startRequest(c, kServerSql, kReqExecuteImmediate, kReplyWanted);
  if (rc) return rc;
  addWideTextParam(c, 0x3807, wide.data(), wide.size() * 2, unicodeText(c));
  HOST_REPLY reply;
  rc = sendAndReceive(c, &reply);
  TRACE_DETAIL("rc: " << rc << " class: " << reply.errorClass << " lRc: " << reply.returnCode
                      << " for cmd: " << statement);
  releaseReply(&reply);
  return rc;
}

namespace {

// The trace row of the diagnostics commands: the job trace (below level 51)
// or the session trace with its type chosen by bits 16 and 32.
std::string traceStart(const CONNECT_INFO& c, const JobParts& job) {
  // Bit 32 counts only from level 53, so alone on an older server it yields no command. With both
  // bits at level 54, the session trace gets JOBTRCTYPE(*ALL) and the type *DBHSVR.
  uint32_t t = c.options.trace;
  bool b16 = (t & 16) != 0;
  bool b32 = (t & 32) != 0 && c.serverLevelAtLeast(53);
  if (!b16 && !b32) return {};
  if (!c.serverLevelAtLeast(51)) return "TRCJOB MAXSTG(16000)";
  std::string cmd = std::string("STRTRC SSNID(QDPC") + job.number;
  const char* type = c.serverLevelAtLeast(54) ? "*DBHSVR" : "TESTA";
  if (b16 && !b32) return cmd + ") JOB(*) MAXSTG(128000)";
  return cmd + ") JOB(*) MAXSTG(128000) JOBTRCTYPE(" + (b16 ? "*ALL" : "*TRCTYPE") + ") TRCTYPE((" + type + " *INFO))";
}

}  // namespace

// A failing command does not stop the later ones; the results are combined with OR, so the answer
// is 0 only if every command returned 0.
uint32_t startServerDiagnostics(CONNECT_INFO& c) {
  JobParts job = jobParts(c);
  uint32_t t = c.options.trace;
  uint32_t all = 0;
  auto run = [&](const std::string& cmd) {
    uint32_t rc = runHostCommand(c, cmd);
    all |= rc;
    return rc;
  };
  if (t & 4) run("STRDBG UPDPROD(*YES)");
  if (t & 2) {
    std::string cmd = std::string("STRDBMON OUTFILE(QUSRSYS/QODB") + job.number + ") JOB(*) TYPE(*DETAIL)";
    if (c.serverLevelAtLeast(54)) cmd += " INCSYSSQL(*YES)";
    run(cmd);
  }
  std::string trace = traceStart(c, job);
  if (!trace.empty()) run(trace);
  if (const CONNECT_OPTIONS* o = c.connectOptions) {
    const BoundedStr& library = o->field(kRowQaqqiniLibrary);
    if (!library.empty()) run("CHGQRYA QRYOPTLIB(" + std::string(library.view()) + ")");
    const BoundedStr& code = o->field(kRowSqDiagCode);
    if (!code.empty()) {
      // Quotes are doubled here for the command and again by hostCommandStatement for the SQL
      // literal, so one quote in the code travels as four.
      run("ADDENVVAR QORV_SQL_SERVICE VALUE('" + quotedValue(code.view()) + "')");
      // Set whatever the command returned, so that endServerDiagnostics sends the removal.
      c.diagEnvVarAdded = 1;
      if (all == 0) run("CHGQRYA JOB(*)");
    }
  }
  return all;
}

uint32_t endServerDiagnostics(CONNECT_INFO& c) {
  JobParts job = jobParts(c);
  uint32_t t = c.options.trace;
  uint32_t all = 0;
  auto run = [&](const std::string& cmd) { all |= runHostCommand(c, cmd); };
  if (t & 4) run("ENDDBG");
  if (t & (16 | 32)) {
    if (!c.serverLevelAtLeast(51)) {
      run("TRCJOB SET(*OFF) OUTPUT(*PRINT)");
    } else {
      run(std::string("ENDTRC SSNID(QDPC") + job.number + ") DTAOPT(*LIB) DTALIB(QUSRSYS) RPLDTA(*YES) PRTTRC(*YES)");
      // Must follow ENDTRC, which stores the trace data in QUSRSYS under the name that is deleted
      // here.
      run(std::string("DLTTRC DTAMBR(QDPC") + job.number + ") DTALIB(QUSRSYS)");
    }
  }
  if (c.diagEnvVarAdded) {
    run("RMVENVVAR ENVVAR(QORV_SQL_SERVICE)");
    c.diagEnvVarAdded = 0;
  }
  if (t & 2) run("ENDDBMON");
  if ((t & 8) && c.serverLevelAtLeast(51)) run("DSPJOBLOG JOB(*) OUTPUT(*PRINT)");
  return all;
}

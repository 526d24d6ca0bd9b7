// The connect workers (module odbcconn): SQLConnectW, SQLDriverConnectW and
// SQLBrowseConnectW fill the options record of an attempt and run the one
// connect sequence; SQLDisconnect undoes it. Also the private second
// connection.
#include "host/odbcconn.h"

#include <sql.h>
#include <sqlext.h>

#include <cctype>
#include <chrono>
#include <exception>
#include <cstring>
#include <memory>
#include <new>
#include <vector>

#include "core/handletable.h"
#include "core/objects.h"
#include "core/odbcattr.h"
#include "core/odbchandle.h"
#include "core/trace.h"
#include "host/connattr.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "host/odbchostset.h"
#include "host/odbcpkg.h"
#include "host/odbcsrvattr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "platform/zelcore.h"

namespace {

// The same code parseConnectString answers when it cannot allocate its scratch copy.
constexpr uint32_t kNoMemory = 30027;
constexpr uint32_t kNameInUse = 30015;  // 08002: the handle is connected already
constexpr uint32_t kLoginTimeout = 30189;  // HYT00

// Closes every connect attempt once its options are in place: a failed or
// cancelled attempt resets the connection (state 2) and gives back the
// isolation and metadata-id attributes it found; a successful one makes
// the connection connected (state 4) with the settings that only hold
// once connected. The options record goes in both cases. An attempt left
// by an exception (which the entry point's frame reports) has failed.
class FinishConnectAttempt {
 public:
  // The result is kept as a pointer and read only on destruction, so the caller must declare it
  // before this guard and store every failure in it before returning. Isolation and metadata id
  // are copied now, before attemptConnection can change them.
  FinishConnectAttempt(CONNECT_INFO& c, const uint32_t* result)
      : c_(c), result_(result), isolation_(c.txnIsolation), metadataId_(c.metadataIdDefault) {}
  ~FinishConnectAttempt() {
    // Compared with the count taken at construction, so an exception that was already in flight
    // when the attempt began does not make it look failed.
    const bool unwinding = std::uncaught_exceptions() > uncaught_;
    // A cancelled attempt can carry a result of 0 and is known only by kDiagNoData, so both are
    // tested.
    if (unwinding || *result_ != 0 || c_.diag.has(kDiagNoData)) {
      c_.resetConnectFields();
      c_.txnIsolation = isolation_;
      c_.metadataIdDefault = metadataId_;
    } else {
      c_.connectState = kConnConnected;
      c_.compressionAllowed = c_.options.allowDataCompression != 0;
      c_.compressionUsable = c_.serverLevelAtLeast(51);
      if (c_.levelChanged) {
        c_.levelChanged = 0;
        c_.resetPass = 0;
        TRACE_DETAIL("server version was out of date from what comm told us");
      }
      if (c_.options.maxFieldLength == 0) c_.options.maxFieldLength = 32;
      // Level 51 gives 32767, levels 52 and 53 give 65535, and 54 or higher gives 2097152.
      c_.maxStatementLength = !c_.serverLevelAtLeast(52) ? 32767 : !c_.serverLevelAtLeast(54) ? 65535 : 2097152;
    }
    c_.lastErrorClass = 0;
    c_.lastReturnCode = 0;
    // Callers that build an output string from the record must do so before this guard is
    // destroyed; their own pointer to the record dangles afterwards.
    delete c_.connectOptions;
    c_.connectOptions = nullptr;
  }
  FinishConnectAttempt(const FinishConnectAttempt&) = delete;
  FinishConnectAttempt& operator=(const FinishConnectAttempt&) = delete;

 private:
  CONNECT_INFO& c_;
  const uint32_t* result_;
  uint32_t isolation_;
  uint8_t metadataId_;
  const int uncaught_ = std::uncaught_exceptions();
};

// The rest of an attempt once sign-on succeeded: whatever ends it lifts
// the bound that the login timeout put on its exchanges, and an attempt
// that fails (or is left by an exception) signs off again.
class SignedOnAttempt {
 public:
  SignedOnAttempt(CONNECT_INFO& c, const uint32_t* result) : c_(c), result_(result) {}
  ~SignedOnAttempt() {
    // The bound is lifted before releaseComm, so that signing off does not run under what little
    // time the login timeout had left.
    zelcore::boundExchanges(c_.commHandle, 0, 0);
    if (*result_ != 0 || std::uncaught_exceptions() > uncaught_) releaseComm(c_);
  }
  SignedOnAttempt(const SignedOnAttempt&) = delete;
  SignedOnAttempt& operator=(const SignedOnAttempt&) = delete;

 private:
  CONNECT_INFO& c_;
  const uint32_t* result_;
  const int uncaught_ = std::uncaught_exceptions();
};

// A browse sequence left by an exception ends: its options record goes and
// the connection is no longer browsing.
class EndBrowseOnThrow {
 public:
  explicit EndBrowseOnThrow(CONNECT_INFO& c) : c_(c) {}
  ~EndBrowseOnThrow() {
    // Does nothing on a normal return, because the record has to survive until the next call of
    // the browse sequence.
    if (std::uncaught_exceptions() <= uncaught_) return;
    delete c_.connectOptions;
    c_.connectOptions = nullptr;
    c_.connectState = kConnAllocated;
  }
  EndBrowseOnThrow(const EndBrowseOnThrow&) = delete;
  EndBrowseOnThrow& operator=(const EndBrowseOnThrow&) = delete;

 private:
  CONNECT_INFO& c_;
  const int uncaught_ = std::uncaught_exceptions();
};

// A fresh options record for the connection (an earlier one, left by a
// browse sequence, goes first). Null when there is no memory (posted).
CONNECT_OPTIONS* newOptions(CONNECT_INFO& c) {
  // The member is overwritten at once, with null if the allocation fails, so it never keeps
  // pointing at the deleted record.
  delete c.connectOptions;
  c.connectOptions = new (std::nothrow) CONNECT_OPTIONS;
  if (!c.connectOptions) postError(&c.diag, kNoMemory);
  return c.connectOptions;
}

void dropOptions(CONNECT_INFO& c) {
  delete c.connectOptions;
  c.connectOptions = nullptr;
}

// A UTF-16 argument of SQLConnectW as option text.
uint32_t setWideOption(CONNECT_OPTIONS& o, size_t row, const char16_t* text, uint64_t bytes) {
  // The length arrives in bytes and is halved into UTF-16 units: 14 bytes are 7 units. The first
  // call measures the narrow text, the second converts it, and the string is then cut to what was
  // really written.
  std::string narrow(zelcore::wideToAnsiLength(text, static_cast<size_t>(bytes / 2)), '\0');
  narrow.resize(zelcore::wideToAnsi(text, static_cast<size_t>(bytes / 2), narrow.data(), narrow.size()));
  uint32_t rc = o.setGiven(row, narrow.data(), narrow.size());
  wipeSecret(narrow.data(), narrow.size());  // the password among them
  return rc;
}

// Used for the trace only. The name follows the number, as in "0=SQL_DRIVER_NOPROMPT"; an unknown
// value is traced as the bare number.
const char* completionName(int32_t completion) {
  switch (completion) {
    case SQL_DRIVER_NOPROMPT: return "=SQL_DRIVER_NOPROMPT";
    case SQL_DRIVER_COMPLETE: return "=SQL_DRIVER_COMPLETE";
    case SQL_DRIVER_PROMPT: return "=SQL_DRIVER_PROMPT";
    case SQL_DRIVER_COMPLETE_REQUIRED: return "=SQL_DRIVER_COMPLETE_REQUIRED";
    default: return "";
  }
}

// The output connection string of an attempt, whole.
void outConnectString(const CONNECT_OPTIONS& o, std::string* out) {
  if (!out) return;
  // The first call has no buffer and only measures. The second needs one byte more for the NUL: a
  // text of 40 characters gets a size of 41, which its last piece just fits. The final resize
  // drops that NUL again.
  uint64_t full = buildOutConnectString(o, nullptr, 0, true, nullptr);
  out->assign(static_cast<size_t>(full) + 1, '\0');
  buildOutConnectString(o, out->data(), full + 1, true, nullptr);
  out->resize(static_cast<size_t>(full));
}

}  // namespace

// ---------------------------------------------------------------------------
// The connect sequence
// ---------------------------------------------------------------------------

void applyPostDefaults(CONNECT_OPTIONS& options, CONNECT_INFO& connection) {
  connection.dataSourceName.assign(options.field(kRowDsn).view());
  connection.systemName.assign(options.field(kRowSystem).view());
  connection.defaultLibraries.assign(options.field(kRowDefaultLibraries).view());
  // A package library that was set on the connection earlier wins over the option.
  if (!connection.package.librarySet) {
    const BoundedStr& library = options.field(kRowDefaultPkgLibrary);
    setPackageName(connection.package, PackagePart::Library, library.text(), static_cast<size_t>(library.length()),
                   connection, options.given[kRowDefaultPkgLibrary] != 0);
  }
  // The unsigned comparison catches negative numbers too: -1 becomes 4294967295 and is cut to
  // 15360. The field itself is rewritten, and before the loop below, so that the loop copies the
  // cut value. A 0 passes here and becomes 32 when the attempt succeeds.
  if (static_cast<uint32_t>(options.number(kRowMaxFieldLength)) > 15360) options.field(kRowMaxFieldLength).assign("15360");
  // The table's member pointers say which setting each row fills; rows of other kinds are skipped.
  // 16-bit settings keep only the low 16 bits of the number.
  for (size_t r = kRowCommitMode; r < kConnectRowCount; ++r) {
    const CONNECT_KEYWORD& k = connectKeywordTable[r];
    if (k.kind == OptionKind::Number16) connection.options.*k.field16 = static_cast<uint16_t>(options.number(r));
    if (k.kind == OptionKind::Number32) connection.options.*k.field32 = static_cast<uint32_t>(options.number(r));
  }
}

// Needs the server level, so it runs after sign-on, and a second time if the level only became
// known from the server attributes. It works on the settings applyPostDefaults stored and adjusts
// some of them in place.
void applyConnectOptions(CONNECT_INFO& connection) {
  if (!connection.connectOptions) return;
  const CONNECT_OPTIONS& options = *connection.connectOptions;
  CONNECT_OPTION_BLOCK& block = connection.options;
  const uint8_t level = connection.serverLevel;

  // An isolation level the application set beforehand decides the commit mode, unless the
  // connection string or call gave one. An isolation with no matching mode answers a negative
  // number and leaves the option's value standing.
  if (connection.isolationSetByApplication && !options.given[kRowCommitMode]) {
    int mode = commitModeOfIsolation(connection.txnIsolation);
    if (mode >= 0) block.commitMode = static_cast<uint16_t>(mode);
  }
  // Now the other way round, so that isolation and commit mode agree whichever of them was
  // decisive. Mode 0 has no case and leaves the isolation as it was.
  switch (block.commitMode) {
    case 1: connection.txnIsolation = kReadCommitted; break;
    case 2: connection.txnIsolation = kReadUncommitted; break;
    case 3: connection.txnIsolation = kRepeatableRead; break;
    case 4: connection.txnIsolation = kSerializable; break;
    default: break;
  }
  // Must be noted before the autocommit rule below, which can set the mode to 0 without anyone
  // having chosen 0.
  connection.commitModeZeroChosen = block.commitMode == 0;
  // Order matters: this line can clear trueAutoCommit, which the next one tests. With mode 2,
  // trueAutoCommit 0, autocommit on and level 54, the isolation stays kReadUncommitted while the
  // commit level sent becomes 0.
  if (block.commitMode == 0 && level >= 53 && block.trueAutoCommit != 2) block.trueAutoCommit = 0;
  if (connection.autocommit && level >= 53 && block.trueAutoCommit == 0) block.commitMode = 0;
  connection.commitLevelSent = block.commitMode;

  // Bit 1 of the flags protects a database name the connection already holds; only a name given
  // for this attempt replaces it.
  if (options.given[kRowDatabase] || !(connection.attributeFlags & 1))
    connection.databaseName.assignNarrow(options.field(kRowDatabase).view());
  if (level >= 52 && !connection.databaseName.empty()) connection.attributeFlags |= 2;

  // Below level 51 the mode stays 0. With unicodeSql 2, a wide application gets 1 at levels 51 and
  // 52 and 2 from 53 on, while an ANSI application gets 0.
  uint16_t unicodeMode = 0;
  if (level >= 51) {
    switch (block.unicodeSql) {
      case 1: unicodeMode = 1; break;
      case 2: unicodeMode = connection.ansiApplication ? 0 : level < 53 ? 1 : 2; break;
      default: break;
    }
  }
  connection.unicodeMode = unicodeMode;

  // Bits 1 and 2 of xaValuesSet protect the two timeouts separately. Values given for this attempt
  // override them; data source values and defaults do not.
  if (options.given[kRowXaTransactionTimeout] || !(connection.xaValuesSet & 1))
    connection.xaTransactionTimeout = block.xaTransactionTimeout;
  if (options.given[kRowXaLockTimeout] || !(connection.xaValuesSet & 2)) connection.xaLockTimeout = block.xaLockTimeout;
  if (options.given[kRowXaLooselyCoupledSupport]) connection.xaLooselyCoupled = block.xaLooselyCoupledSupport;

  if (level >= 55) {
    struct ClientText {
      size_t row;
      BoundedWStr& target;
    };
    const ClientText texts[] = {{kRowClientUserId, connection.clientUserId},
                                {kRowClientWrkstnName, connection.clientWorkstation},
                                {kRowClientAcctStr, connection.clientAccounting},
                                {kRowClientProgramId, connection.clientProgramId},
                                {kRowClientApplName, connection.clientApplicationName}};
    // Only given texts are copied; one that came from the data source leaves the connection's own
    // text in place.
    for (const ClientText& t : texts)
      if (options.given[t.row]) t.target.assignNarrow(options.field(t.row).view());
    if (!options.given[kRowClientApplName]) {
      BoundedString<40> exe;
      getExeNameShort(exe);
      connection.clientApplicationName.assignNarrow(exe.view());
    }
  }

  // Here data source values count as well as given ones, but a plain default does not overwrite
  // what the connection holds.
  if (level >= 71) {
    if (options.given[kRowConcurrentAccessResolution] || options.fromDsn[kRowConcurrentAccessResolution])
      connection.concurrentAccessResolution = block.concurrentAccessResolution;
    if (options.given[kRowXmlDeclarationFormat] || options.fromDsn[kRowXmlDeclarationFormat])
      connection.xmlDeclaration = block.xmlDeclarationFormat;
  }
}

uint32_t attemptConnection(CONNECT_INFO& c, const CONNECT_HOOKS& hooks) {
  // The caller must have stored an options record in the connection, since it is used without a
  // null check, and must have a FinishConnectAttempt in place, which undoes the changes made here
  // if the attempt fails.
  uint32_t rc = 0;
  odbcTraceScope scope("odbcconn.attemptConnection", &rc);
  CONNECT_OPTIONS& o = *c.connectOptions;

  // The cast to unsigned char is needed because toupper is undefined for negative values, which
  // characters above 127 have where char is signed.
  BoundedStr& database = o.field(kRowDatabase);
  for (size_t i = 0; i < database.length(); ++i)
    database.data()[i] = static_cast<char>(std::toupper(static_cast<unsigned char>(database.data()[i])));
  c.requestHeader = c.inlineRequest;
  // What an earlier attempt that failed part way may have left.
  c.levelUnset = 0;
  c.resetPass = 0;
  c.levelChanged = 0;
  c.diagEnvVarAdded = 0;

  // Traced before applyPostDefaults, so the banner shows a maximum field length as the record held
  // it before the cut to 15360.
  traceConnectBanner(o, c.diag.odbc3 != 0, c.ansiApplication != 0);
  applyPostDefaults(o, c);

  // The login timeout bounds the whole connect: sign-on runs under it, and
  // every exchange after sign-on gets what is left of it.
  const auto started = std::chrono::steady_clock::now();
  rc = signOn(c);
  if (rc || c.diag.has(kDiagNoData)) return rc;
  // Created only after sign-on succeeded, so there is a session to sign off from. It is destroyed
  // before the caller's FinishConnectAttempt, so releaseComm still sees the connection's fields
  // before they are reset.
  SignedOnAttempt signedOn(c, &rc);
  // A timeout of 0 sets no bound. With 15 seconds allowed and 4.2 used by sign-on, the remaining
  // exchanges get 10800 milliseconds.
  if (c.loginTimeout) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(std::chrono::seconds(c.loginTimeout) -
                                                                      (std::chrono::steady_clock::now() - started));
    // Nothing left must fail here: a bound of 0 would lift the limit, and a negative rest would
    // turn into a huge unsigned one. The assignment to rc makes the guard sign off.
    if (left.count() <= 0) return rc = raiseError(&c.diag, kLoginTimeout);
    // An exchange that runs out answers (and posts) the driver's own
    // message, not a communication failure.
    zelcore::boundExchanges(c.commHandle, static_cast<uint32_t>(left.count()), kLoginTimeout);
  }

  applyConnectOptions(c);

  // Split once into work, which serves both the default schema and the list sent further down. Up
  // to 75 libraries are allowed from level 51 on, 25 below it.
  LibraryListWork work;
  const BoundedStr& libraries = o.field(kRowDefaultLibraries);
  splitLibraryList(libraries.text(), static_cast<size_t>(libraries.length()), c.serverLevelAtLeast(51) ? 75 : 25,
                   work, c.defaultSchema);
  c.quotedLibraryNames = work.quoted ? 1 : 0;

  // The steps sit in a lambda so that each early return still ends up in rc, which the
  // SignedOnAttempt guard reads on the way out; a direct return of the code would leave the
  // session signed on.
  auto steps = [&]() -> uint32_t {
    uint32_t r = exchangeServerAttributes(c, c.defaultSchema);
    if (r) return r;
    if (c.levelUnset) {
      // Sign-on learned no level; the reply has now given it, so the
      // settings that depend on it are worked out again and sent.
      TRACE_DETAIL("Resetting server attributes");
      c.levelUnset = 0;
      c.resetPass = 1;
      applyConnectOptions(c);
      BoundedString<130> schema(work.entries[0]);
      r = exchangeServerAttributes(c, schema);
      if (r) return r;
    }
    r = hooks.xaActivate(c);
    if (r) return r;
    // Isolation is set by a separate step only below level 53 or when trueAutoCommit is 2; other
    // connections go straight on to diagnostics.
    if (!c.serverLevelAtLeast(53) || c.options.trueAutoCommit == 2) {
      r = setServerIsolation(c);
      if (r) return r;
    }
    r = startServerDiagnostics(c);
    if (r) return r;
    r = sendLibraryList(c, work);
    if (r) return r;
    if (c.options.vexSqlStates) c.diag.flags |= kDiagHostStates;
    else c.diag.flags &= static_cast<uint8_t>(~kDiagHostStates);
    const BoundedStr& translation = o.field(kRowTranslationDll);
    if (!translation.empty()) {
      BoundedString<260> name(translation.view());
      r = setTranslateLib(c.translation, name, &c.diag);
      if (r) return r;
      // Set only once the library is in place. The cast through uint32_t keeps a negative option
      // from being sign-extended: -1 is passed as 4294967295.
      if (!o.field(kRowTranslationOption).empty())
        setConnectAttr(c, hooks, SQL_ATTR_TRANSLATE_OPTION,
                       static_cast<uint64_t>(static_cast<uint32_t>(o.number(kRowTranslationOption))), 0);
    }
    return 0;
  };
  rc = steps();
  return rc;
}

uint32_t odbcConnect(CONNECT_INFO& c, const CONNECT_HOOKS& hooks, const char16_t* server, uint64_t serverBytes,
                     const char16_t* user, uint64_t userBytes, const char16_t* password, uint64_t passwordBytes) {
  if (c.connectState == kConnConnected) return raiseError(&c.diag, kNameInUse);
  CONNECT_OPTIONS* o = newOptions(c);
  if (!o) return kNoMemory;
  uint32_t rc = setWideOption(*o, kRowDsn, server, serverBytes);
  if (rc == 0 && o->field(kRowDsn).empty()) rc = o->setGiven(kRowDsn, "Default", 7);
  // A null user or password leaves its row not given, whereas an empty one still goes through
  // setGiven.
  if (rc == 0 && user) rc = setWideOption(*o, kRowUid, user, userBytes);
  if (rc == 0 && password) rc = setWideOption(*o, kRowPwd, password, passwordBytes);
  if (rc == 0) {
    o->readAndValidate();
    rc = checkRequiredOptions(*o);
  }
  // No FinishConnectAttempt exists yet, so the record must be dropped by hand.
  if (rc) {
    dropOptions(c);
    return raiseError(&c.diag, rc);
  }

  c.driverCompletion = 0xFFFFFFFFu;
  FinishConnectAttempt finish(c, &rc);
  // Prompting is allowed when the value is missing, empty or begins with '0'; any other first
  // character turns it off.
  const std::string* mode = o->dataSourceValues().find("SQLConnectPromptMode");
  c.promptingAllowed = !mode || mode->empty() || (*mode)[0] == '0';
  TRACE_DETAIL("SQLConnectPromptMode: " << (c.promptingAllowed ? "PROMPT" : "NOPROMPT"));
  rc = attemptConnection(c, hooks);
  return rc;
}

uint32_t odbcDriverConnect(CONNECT_INFO& c, const CONNECT_HOOKS& hooks, uint64_t window, const char* in,
                           size_t inLength, std::string* out, int32_t completion) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcconn.odbcDriverConnect", &rc);
  // A connected handle keeps its session: nothing of it changes.
  if (c.connectState == kConnConnected) return rc = raiseError(&c.diag, kNameInUse);
  traceConnectString(in, inLength);
  CONNECT_OPTIONS* o = newOptions(c);
  if (!o) return rc = kNoMemory;
  rc = parseConnectString(*o, in, inLength);
  if (rc) {
    dropOptions(c);
    return rc = raiseError(&c.diag, rc);
  }
  // Runs before the required options are checked, so that what the data source supplies is already
  // in the record when the need for a dialog is decided.
  o->readAndValidate();

  FinishConnectAttempt finish(c, &rc);
  c.driverCompletion = static_cast<uint32_t>(completion);
  TRACE_DETAIL("DriverConnect prompt mode: " << completion << completionName(completion));
  bool dialog = false;
  // The two COMPLETE modes open the dialog only if something required is missing, and PROMPT opens
  // it regardless. Every other value, NOPROMPT among them, fails with the code of the missing
  // option.
  switch (completion) {
    case SQL_DRIVER_COMPLETE:
    case SQL_DRIVER_COMPLETE_REQUIRED:
      dialog = checkRequiredOptions(*o) != 0;
      break;
    case SQL_DRIVER_PROMPT:
      dialog = true;
      break;
    default: {
      uint32_t missing = checkRequiredOptions(*o);
      if (missing) return rc = raiseError(&c.diag, missing);
      break;
    }
  }
  rc = dialog ? hooks.prompt(c, window, hooks) : attemptConnection(c, hooks);
  // A cancelled dialog can answer 0 with kDiagNoData set; the output string is then left
  // untouched.
  if (rc || c.diag.has(kDiagNoData)) return rc;
  // After a dialog the string is rebuilt from the record, which holds what the user entered.
  // Without one the application's own text goes back, up to its first NUL. The record still exists
  // here because the guard has not run yet.
  if (dialog) outConnectString(*o, out);
  else if (out) out->assign(in, strnlen(in, inLength));
  return rc;
}

uint32_t odbcBrowseConnect(CONNECT_INFO& c, const CONNECT_HOOKS& hooks, const char* in, size_t inLength,
                           std::string* out, uint64_t outSize, uint64_t* fullLength) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcconn.odbcBrowseConnect", &rc);
  if (c.connectState == kConnConnected) return rc = raiseError(&c.diag, kNameInUse);
  // A browsing connection keeps its record, so each call adds its keywords to those of the calls
  // before.
  CONNECT_OPTIONS* o = c.connectState == kConnBrowsing ? c.connectOptions : newOptions(c);
  if (!o) {
    c.connectState = kConnAllocated;
    return rc = kNoMemory;
  }
  rc = parseConnectString(*o, in, inLength);
  // A string that cannot be read ends the whole browse sequence, and the options collected so far
  // go with it.
  if (rc) {
    dropOptions(c);
    c.connectState = kConnAllocated;
    return rc = raiseError(&c.diag, rc);
  }
  if (checkRequiredOptions(*o) != 0) {
    // The pieces are keywords and value names, one byte a character, so
    // what fits the application's buffer is measured here.
    EndBrowseOnThrow endOnThrow(c);
    // The buffer is zeroed and takes whole pieces only, so reading it as a C string stops after
    // the last one that fitted. A single piece of 10 characters needs an outSize of 12, because
    // the running count of 11 must stay below the size. The full length counts the pieces left out
    // as well.
    std::string pieces(static_cast<size_t>(outSize), '\0');
    uint64_t full = buildBrowseResult(*o, pieces.data(), outSize);
    if (out) out->assign(pieces.c_str());
    if (fullLength) *fullLength = full;
    // The return code stays 0; the need for more data is reported through these flags alone.
    c.diag.flags |= kDiagNeedData | kDiagRecords;
    c.connectState = kConnBrowsing;
    return rc;
  }
  o->readAndValidate();
  // Created only now, because it deletes the record on its way out, and the browsing return above
  // has to keep it.
  FinishConnectAttempt finish(c, &rc);
  rc = attemptConnection(c, hooks);
  if (rc || c.diag.has(kDiagNoData)) return rc;
  outConnectString(*o, out);
  if (fullLength) *fullLength = out ? out->size() : buildOutConnectString(*o, nullptr, 0, true, nullptr);
  return rc;
}

// ---------------------------------------------------------------------------
// Disconnect
// ---------------------------------------------------------------------------

uint32_t freeConnectionStatements(CONNECT_INFO& c) {
  // The loop ends when no statement is left, so a successful removeFromConnection must take its
  // statement off the connection. After a failure, the statements already removed stay removed.
  while (odbcComm* stmt = c.lastStatement())
    if (stmt->removeFromConnection() != 0) return raiseError(&c.diag, 30184);
  return 0;
}

uint32_t releaseConnection(CONNECT_INFO& c) {
  // Server diagnostics end first because they need the conversation that releaseComm then gives
  // up.
  if (c.connectState == kConnConnected) endServerDiagnostics(c);
  releaseComm(c);
  c.resetConnectFields();
  BoundedString<1> none;
  return setTranslateLib(c.translation, none, &c.diag);
}

uint32_t odbcDisconnect(CONNECT_INFO& c, const CONNECT_HOOKS& hooks) {
  // Refused before anything is touched, so the application can still commit or roll back and then
  // disconnect.
  if (c.transactionPending) return raiseError(&c.diag, 30023);
  // A browsing connection has not signed on yet, so dropping its collected options is enough.
  if (c.connectState == kConnBrowsing) {
    dropOptions(c);
    c.connectState = kConnAllocated;
    return 0;
  }
  uint32_t rc = freeConnectionStatements(c);
  if (rc) return rc;
  // The XA cleanup hook runs while the conversation is still there; releaseConnection takes it
  // away.
  if (c.mts.enlisted) hooks.xaCleanup(c);
  rc = releaseConnection(c);
  if (rc == 0) c.connectState = kConnAllocated;
  return rc;
}

// ---------------------------------------------------------------------------
// The helper connection
// ---------------------------------------------------------------------------

HELPER_SIGNON::~HELPER_SIGNON() {
  wipeSecret(password, sizeof password);
  wipeSecret(user, sizeof user);
}

void helperSignOn(CONNECT_INFO& c, HELPER_SIGNON& out) {
  // The size passed leaves the last byte of the array for a NUL.
  size_t size = sizeof out.system - 1;
  zelcore::getSystemName(c.systemObject, out.system, &size);
  zelcore::getSignedOnUser(c.systemObject, out.user, sizeof out.user, out.password, sizeof out.password);
  // Cleared first so that no earlier name survives. Below level 52 it stays empty, and
  // odbcConnectHelper then leaves the database option not given.
  out.database.clear();
  if (c.serverLevelAtLeast(52)) out.database.assignWide(c.databaseName.text(), static_cast<size_t>(c.databaseName.units()));
}

uint32_t odbcConnectHelper(CONNECT_INFO& c, const CONNECT_HOOKS& hooks, const HELPER_SIGNON& signon) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcconn.odbcConnectHelper", &rc);
  CONNECT_OPTIONS* o = newOptions(c);
  if (!o) return rc = kNoMemory;
  // The values go into the options as they are: no connection string is
  // parsed, so any character of a password passes.
  struct Given {
    size_t row;
    const char* text;
  };
  const Given given[] = {{kRowSystem, signon.system}, {kRowUid, signon.user}, {kRowPwd, signon.password},
                         {kRowDatabase, signon.database.text()}};
  // Empty texts are skipped, so their rows do not count as given. The first value that is refused
  // ends the loop with its code in rc.
  for (const Given& g : given) {
    const size_t length = strnlen(g.text, kConnectOptionStorageBytes);
    if (length && (rc = o->setGiven(g.row, g.text, length)) != 0) break;
  }
  if (rc == 0) {
    o->readAndValidate();
    rc = checkRequiredOptions(*o);
  }
  if (rc) {
    dropOptions(c);
    return rc = raiseError(&c.diag, rc);
  }
  c.driverCompletion = SQL_DRIVER_NOPROMPT;
  FinishConnectAttempt finish(c, &rc);
  rc = attemptConnection(c, hooks);
  return rc;
}

int16_t openHelperConnection(const CONNECT_HOOKS& hooks, uint64_t* environment, uint64_t* connection,
                             const HELPER_SIGNON& signon) {
  *environment = 0;
  *connection = 0;
  // Every stage returns from this lambda, so its handle locks are released before
  // closeHelperConnection locks the connection again to clean up.
  int16_t rc = [&]() -> int16_t {
    if (allocEnv(environment) != 0) return SQL_ERROR;
    uint64_t dbc = 0;
    {
      int32_t result = 0;
      odbcHandleLock lock(*environment, &result, HandleKind::Environment);
      if (result != 0) return static_cast<int16_t>(result);
      auto* env = static_cast<ENVIRONMENT_INFO*>(lock.object());
      // ODBC requires the version to be set on an environment before a connection is allocated
      // from it.
      int16_t r = sqlReturnOf(env->diag, attrSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, SQL_OV_ODBC3));
      if (r != SQL_SUCCESS) return r;
      r = sqlReturnOf(env->diag, allocConnect(env, &dbc));
      if (r != SQL_SUCCESS) return r;
    }
    *connection = dbc;
    // The handle is already stored for the caller, so a failure from here on lets
    // closeHelperConnection find it and free it.
    int32_t result = 0;
    odbcHandleLock lock(dbc, &result, HandleKind::Connection);
    if (result != 0) return static_cast<int16_t>(result);
    auto& c = *static_cast<CONNECT_INFO*>(lock.object());
    return sqlReturnOf(c.diag, odbcConnectHelper(c, hooks, signon));
  }();
  // Any result other than SQL_SUCCESS closes both handles and sets them back to 0.
  if (rc != SQL_SUCCESS) closeHelperConnection(hooks, environment, connection);
  return rc;
}

int16_t closeHelperConnection(const CONNECT_HOOKS& hooks, uint64_t* environment, uint64_t* connection) {
  // Handles of 0 are skipped, which lets this clean up after a partial open and be called twice.
  // The connection goes first, since an environment cannot be freed while it still has
  // connections.
  if (*connection) {
    {
      // The inner block gives the lock back before the handle's object is freed. The result of the
      // disconnect is not looked at, so the free is attempted either way.
      int32_t result = 0;
      odbcHandleLock lock(*connection, &result, HandleKind::Connection);
      if (result == 0) odbcDisconnect(*static_cast<CONNECT_INFO*>(lock.object()), hooks);
    }
    freeHandleObject(*connection, HandleKind::Connection,
                     [](odbcObject* o) { return freeConnect(static_cast<CONNECT_INFO*>(o)); });
    *connection = 0;
  }
  if (*environment) {
    freeHandleObject(*environment, HandleKind::Environment,
                     [](odbcObject* o) { return freeEnv(static_cast<ENVIRONMENT_INFO*>(o)); });
    *environment = 0;
  }
  return SQL_SUCCESS;
}

// Connection attributes (module odbcattr).
#include "host/connattr.h"

#include <sql.h>
#include <sqlext.h>

#include <cstdio>
#include <cstring>
#include <string>
#include <vector>

#include "core/bytes.h"
#include "core/globals.h"
#include "core/handletable.h"
#include "core/odbcattr.h"
#include "core/trace.h"
#include "host/commit.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "host/odbchostset.h"
#include "host/odbcpkg.h"
#include "host/wire/commerr.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "host/wire/wire.h"
#include "platform/zelcore.h"

namespace {

// Sets and reads connection attributes, and sends to the host those that it must know.
// setConnectAttr and getConnectAttr dispatch on the attribute number; before a connection exists
// many values are only stored in the CONNECT_INFO, afterwards a change may cost a request.
// Autocommit, isolation, enlistment and the XA id depend on each other: they share autocommit,
// transactionPending, mts and xaRmid, and each setter refuses states that the others could not
// handle. Most setters for host values store the new value after the host has accepted it, or put
// the old one back on failure. Errors are posted on the connection's diag, and their number is
// returned.
constexpr uint32_t kNotConnected = 30013;
constexpr uint32_t kBadValue = 30031;
constexpr uint32_t kCannotNow = 30033;
constexpr uint32_t kUnknownAttribute = 30041;
constexpr uint32_t kNotSupported = 30058;
constexpr uint32_t kPackageInUse = 30400;

bool connected(const CONNECT_INFO& c) { return c.connectState == kConnConnected; }
// Chooses between two ways to tell the host of autocommit: sendCommitMode when this is true,
// setServerIsolation otherwise. Level 52 gives false whatever the option says; level 54 gives
// false only for option 2.
bool trueAutocommitMode(const CONNECT_INFO& c) { return c.serverLevelAtLeast(53) && c.options.trueAutoCommit != 2; }

template <typename T>
const T* pointerOf(uint64_t value) {
  // Attribute values travel as 64-bit integers, so pointers are first narrowed to the platform's
  // pointer size.
  return reinterpret_cast<const T*>(static_cast<uintptr_t>(value));
}

// Bytes of a UTF-16 attribute value: SQL_NTS (and 0) count to the
// terminator; at most `limit` bytes (whole units).
uint64_t wideBytes(const char16_t* text, int64_t length, uint64_t limit) {
  uint64_t bytes = 0;
  if (!text) return 0;
  // Every length of 0 or less takes this road, not just SQL_NTS. The limit is tested before the
  // unit is read, so an unterminated text is not read beyond it.
  if (length <= 0) {
    while (bytes < limit && text[bytes / 2]) bytes += 2;
    return bytes;
  }
  // An odd byte count loses its last byte: 7 becomes 6, which is three units.
  bytes = static_cast<uint64_t>(length) & ~uint64_t{1};
  return bytes < limit ? bytes : limit;
}

// The counterpart for narrow text, with the same meaning of lengths of 0 or less.
size_t narrowBytes(const char* text, int64_t length, size_t limit) {
  if (!text) return 0;
  if (length <= 0) return strnlen(text, limit);
  return static_cast<size_t>(length) < limit ? static_cast<size_t>(length) : limit;
}

// Client information: attribute and the code point that carries it.
struct ClientInfoAttribute {
  int32_t attribute;
  uint16_t codePoint;
};
constexpr ClientInfoAttribute kClientInfo[] = {
    {1281, 0x3839}, {1282, 0x383A}, {1283, 0x3838}, {1284, 0x3837}, {2511, 0x383B},
};

// The default branch stands for 2511, so callers must pass one of the five attributes of
// kClientInfo.
BoundedWStr& clientInfoField(CONNECT_INFO& c, int32_t attribute) {
  switch (attribute) {
    case 1281: return c.clientUserId;
    case 1282: return c.clientWorkstation;
    case 1283: return c.clientApplicationName;
    case 1284: return c.clientAccounting;
    default: return c.clientProgramId;
  }
}

// Null for an attribute outside the table. setClientInfo uses the result without a test, since
// setConnectAttr sends it only listed attributes.
const ClientInfoAttribute* clientInfoOf(int32_t attribute) {
  for (const ClientInfoAttribute& a : kClientInfo)
    if (a.attribute == attribute) return &a;
  return nullptr;
}

// A statement attribute set on the connection reaches each of its
// statements in turn, under that statement's section; the first failure
// ends the walk.
uint32_t applyToStatements(CONNECT_INFO& c, int32_t attribute, uint64_t value, int64_t length) {
  // Works on a snapshot, so statements may come and go during the walk; the reference keeps each
  // one alive while its section is awaited and held. Statements changed before a failure keep the
  // new value.
  std::vector<odbcComm*> statements = c.statementSnapshot();
  for (odbcComm* s : statements) {
    ObjectRef keep(s);
    CriticalSectionGuard section(s->lock());
    // Errors go to the connection's diag, because the application made its call on the connection
    // and not on the statement.
    uint32_t rc = s->setAttributeFromConnection(attribute, value, static_cast<int32_t>(length), &c.diag);
    if (rc) return rc;
  }
  return 0;
}

// Goes by the name of the running program, ignoring case. setIsolation uses it to decide whether a
// new isolation level can wait.
bool coordinatorProgram() {
  BoundedString<40> exe;
  getExeNameShort(exe);
  return exe.equalsIgnoreCase("MTX") || exe.equalsIgnoreCase("MSDTC");
}

uint32_t setAutocommit(CONNECT_INFO& c, uint64_t value) {
  // Under an enlistment or an XA id the transaction manager ends the work, so autocommit cannot
  // change. Asking for 1 succeeds without effect; any other value gets 30033.
  if (c.mts.enlisted || c.xaRmid) return value == 1 ? 0 : raiseError(&c.diag, kCannotNow);
  // Without a host to tell, the choice is only remembered.
  if (!connected(c)) {
    c.autocommit = value != 0;
    return 0;
  }
  const uint8_t old = c.autocommit;
  uint32_t rc = 0;
  if (!c.autocommit && value == 1) {
    const bool pending = c.transactionPending != 0;
    // Going from off to on ends the open unit of work. With true autocommit and nothing pending
    // the commit is skipped: at level 54, option 0 and no pending work, only sendCommitMode goes
    // out. A failed commit returns with autocommit still off and the pending flag untouched.
    if (pending || !c.serverLevelAtLeast(53) || c.options.trueAutoCommit == 2) {
      rc = odbcCommit(c);
      if (rc) return rc;
    }
    if (trueAutocommitMode(c)) {
      rc = sendCommitMode(c, true, 1);
    } else {
      // setServerIsolation is given nothing but the connection, so the new mode has to be in the
      // record before the call; the old one is put back if it fails.
      c.autocommit = 1;
      c.commitLevelSent = c.options.commitMode;
      rc = setServerIsolation(c);
    }
    if (rc) {
      c.autocommit = old;
      return rc;
    }
    c.autocommit = 1;
    // Tells the application that switching autocommit on has committed its open work.
    if (pending) postWarning(&c.diag, 30122);
    c.transactionPending = 0;
    return 0;
  }
  // Reached for switching off and for values that change nothing. True autocommit sends only on a
  // change from on to off; the other mode sends the isolation each time.
  if (trueAutocommitMode(c)) {
    if (c.autocommit && value == 0) {
      c.autocommit = 0;
      rc = sendCommitMode(c, true, 0);
    }
  } else {
    c.autocommit = value != 0;
    rc = setServerIsolation(c);
  }
  // The mode was changed ahead of the request, so a refusal has to undo it.
  if (rc) c.autocommit = old;
  return rc;
}

uint32_t setIsolation(CONNECT_INFO& c, uint64_t value) {
  // Only the four single-bit ODBC levels pass; a combination such as 3 gets 30031.
  if (value != 1 && value != 2 && value != 4 && value != 8) return raiseError(&c.diag, kBadValue);
  const uint32_t old = c.txnIsolation;
  c.txnIsolation = static_cast<uint32_t>(value);
  c.isolationSetByApplication = 1;
  if (!connected(c)) return 0;
  uint32_t rc = 0;
  // Without true autocommit the isolation is sent even when it equals the old one; with it, an
  // equal value sends nothing.
  if (!trueAutocommitMode(c)) {
    rc = setServerIsolation(c);
  } else if (value == old) {
    rc = 0;
  } else if (c.autocommit && c.options.trueAutoCommit == 0 && !c.xaRmid && !c.mts.enlisted) {
    // Under autocommit the isolation takes effect when autocommit goes
    // off; programs that coordinate transactions need it at once.
    if (coordinatorProgram()) rc = sendCommitMode(c, false, 0);
  } else {
    // Reached with manual commit, an XA id, an enlistment or a trueAutoCommit option other than 0:
    // here the level cannot wait for autocommit to go off.
    rc = sendCommitMode(c, false, 0);
  }
  // Puts the old level back so that the record keeps matching the host.
  if (rc) c.txnIsolation = old;
  return rc;
}

uint32_t setCurrentCatalog(CONNECT_INFO& c, uint64_t value, int64_t length) {
  const char16_t* name = pointerOf<char16_t>(value);
  if (!name) return raiseError(&c.diag, kBadValue);
  uint64_t bytes = wideBytes(name, length, 4096);
  // Capacity and length of the stored name count bytes, while assign takes UTF-16 units: a name of
  // 20 bytes is assigned as 10 units.
  if (bytes > c.databaseName.capacity()) return raiseError(&c.diag, kNotSupported);
  // The database is fixed once connected. Setting the same name again succeeds; a name that
  // differs in length or in any byte is refused with 30058.
  if (connected(c) && (bytes != c.databaseName.length() || std::memcmp(name, c.databaseName.text(), bytes) != 0))
    return raiseError(&c.diag, kNotSupported);
  c.databaseName.assign(name, static_cast<size_t>(bytes / 2));
  c.attributeFlags |= 1;
  return 0;
}

uint32_t setClientInfo(CONNECT_INFO& c, int32_t attribute, uint64_t value, int64_t length) {
  if (!connected(c)) return raiseError(&c.diag, kNotConnected);
  const ClientInfoAttribute* info = clientInfoOf(attribute);
  BoundedWStr& stored = clientInfoField(c, attribute);
  const char16_t* text = pointerOf<char16_t>(value);
  // The field's capacity is the limit, so a longer text is cut to what the field holds, and the
  // cut text is what the host receives.
  uint64_t bytes = wideBytes(text, length, stored.capacity());
  // An unchanged text costs no request. The test for 0 bytes comes before memcmp, so a null text
  // is never compared.
  if (bytes == stored.length() && (bytes == 0 || std::memcmp(text, stored.text(), bytes) == 0)) return 0;
  uint32_t rc = sendStringAttribute(c, info->codePoint, text ? text : u"", bytes);
  // Stored only after the host took it, so that a read gives the value the host has.
  if (rc == 0) stored.assign(text ? text : u"", static_cast<size_t>(bytes / 2));
  return rc;
}

uint32_t setPackage(CONNECT_INFO& c, int32_t attribute, uint64_t value, int64_t length) {
  if (value == 0) return raiseError(&c.diag, kBadValue);
  // Once connected, the package can be renamed only while extended dynamic support is on and the
  // package has not been created yet.
  if (connected(c) && (c.options.extendedDynamic == 0 || c.package.created)) return raiseError(&c.diag, kPackageInUse);
  BoundedString<10 * 3> text;
  // The ODBC version of the application decides whether the value points to UTF-16 or to narrow
  // text; getConnectAttr answers these attributes by the same flag.
  if (c.diag.odbc3) {
    const char16_t* wide = pointerOf<char16_t>(value);
    uint64_t bytes = wideBytes(wide, length, 20);
    text.assignWide(wide, static_cast<size_t>(bytes / 2));
  } else {
    const char* narrow = pointerOf<char>(value);
    text.assign(narrow, narrowBytes(narrow, length, 30));
  }
  // At most 10 characters.
  size_t keep = 0, characters = 0;
  // Counts characters instead of bytes: bytes of the form 10xxxxxx continue a UTF-8 character and
  // are passed over. The loop stops on the first byte of the eleventh character, so no character
  // is split. Eleven ASCII letters leave keep at 10; ten two-byte characters run to the end with
  // keep at 20.
  for (; keep < text.length(); ++keep) {
    if ((static_cast<unsigned char>(text.text()[keep]) & 0xC0) == 0x80) continue;
    if (characters++ == 10) break;
  }
  text.setLength(keep);
  setPackageName(c.package, attribute == 2100 ? PackagePart::Library : PackagePart::Name, text.text(),
                 static_cast<size_t>(text.length()), c, true);
  // With a live connection the settings held so far belong to the former name and are loaded anew.
  if (connected(c)) loadPackageSettings(c.package, c);
  return 0;
}

uint32_t setXaTimeout(CONNECT_INFO& c, const CONNECT_HOOKS& hooks, int32_t attribute, uint64_t value) {
  // The timeouts are part of the open options, which must not change under a running enlistment.
  if (c.mts.enlisted || !c.modLevelAtLeast(11)) return raiseError(&c.diag, kNotSupported);
  uint32_t v = static_cast<uint32_t>(value);
  if (c.xaRmid) {
    // A registered id is updated first; if zelcore refuses, the record keeps its former value and
    // flag.
    uint32_t rc = hooks.xaUpdate(c, c.xaRmid, attribute, v);
    if (rc) return rc;
  }
  if (attribute == 2140) {
    // The flag bits, 1 for the transaction timeout and 2 for the lock timeout, allow a timeout set
    // to 0 to be told from one that was never set.
    c.xaValuesSet |= 1;
    c.xaTransactionTimeout = v;
  } else {
    c.xaValuesSet |= 2;
    c.xaLockTimeout = v;
  }
  return 0;
}

uint32_t setEnlistment(CONNECT_INFO& c, const CONNECT_HOOKS& hooks, uint64_t value) {
  c.mts.dump();
  if (!c.serverLevelAtLeast(51)) return raiseError(&c.diag, kNotSupported);
  void* transaction = reinterpret_cast<void*>(static_cast<uintptr_t>(value));
  // Ending an enlistment that does not exist is a success and touches neither coordinator nor
  // host.
  if (!c.mts.enlisted && !transaction) return 0;
  // Local work must not slip into the coordinator's transaction, so an enlistment starts only from
  // autocommit with nothing pending. The same test applies when it ends; setAutocommit keeps
  // autocommit from being switched off in between.
  if (c.transactionPending || !c.autocommit) return raiseError(&c.diag, kCannotNow);
  uint32_t rc = hooks.xaEnlist(c, transaction);
  if (rc) return rc;
  // The host leaves autocommit for the enlistment and returns to it at the
  // end: the connection still counts as autocommit, so work done after
  // the end is never ended by the driver and must be committed by the host.
  return trueAutocommitMode(c) ? sendCommitMode(c, true, transaction ? 0 : 1) : setServerIsolation(c);
}

// Adopts the application's zelcore system object.
uint32_t adoptSystemObject(CONNECT_INFO& c, uint64_t value) {
  // A connected connection keeps the object it signed on with.
  if (connected(c)) return raiseError(&c.diag, kCannotNow);
  // Only the low 32 bits of the value name the system object.
  uint64_t system = value & 0xFFFFFFFFu;
  zelcore::ServiceHandle service = 0;
  // Obtaining a service handle proves the object usable before anything is stored, so a refused
  // object leaves the connection as it was.
  uint32_t rc = zelcore::obtainServiceHandle(system, &service);
  if (rc) return raiseCommResult(&c.diag, rc);
  c.systemObject = system;
  c.serviceHandle = service;
  zelcore::releaseServiceHandle(service);
  return 0;
}

uint32_t setSendableByte(CONNECT_INFO& c, int32_t attribute, uint64_t value) {
  if (connected(c) && !c.serverLevelAtLeast(71)) return raiseError(&c.diag, kNotSupported);
  if (attribute == 2145) {
    // Leaves 0 to 3, 6 and 7 as valid values.
    if (value > 7 || value == 4 || value == 5) return raiseError(&c.diag, kBadValue);
    if (!connected(c)) return 0;
    uint32_t rc = sendByteAttribute(c, 0x3844, static_cast<uint8_t>(value));
    if (rc == 0) c.xmlDeclaration = static_cast<uint32_t>(value);
    return rc;
  }
  if (value > 1) return raiseError(&c.diag, kBadValue);
  if (!connected(c)) return 0;
  uint32_t rc = sendByteAttribute(c, 0x3843, value == 0 ? 0xE8 : 0xD5);
  // The field holds the opposite of the attribute, and getConnectAttr turns it round again:
  // setting 0 stores 1 and reads back as 0.
  if (rc == 0) c.attribute2146 = value == 0 ? 1 : 0;
  return rc;
}

uint32_t setConcurrentAccess(CONNECT_INFO& c, uint64_t value) {
  if (connected(c) && !c.serverLevelAtLeast(71)) return raiseError(&c.diag, kNotSupported);
  if (value > 3) return raiseError(&c.diag, kBadValue);
  // An unchanged value is not sent again.
  if (!connected(c) || value == c.concurrentAccessResolution) return 0;
  uint32_t rc = sendShortAttribute(c, 0x3840, static_cast<uint16_t>(value));
  if (rc == 0) c.concurrentAccessResolution = static_cast<uint32_t>(value);
  return rc;
}

uint32_t sendWideBlock(CONNECT_INFO& c, uint64_t value, int64_t length) {
  if (!connected(c)) return raiseError(&c.diag, kNotConnected);
  if (!c.serverLevelAtLeast(54)) return raiseError(&c.diag, kNotSupported);
  const uint8_t* block = pointerOf<uint8_t>(value);
  if (!block) return raiseError(&c.diag, kBadValue);
  // The block says how long it is; a byte count given with it must cover
  // that much, so nothing beyond the application's buffer is read.
  uint16_t own = wire::get16(block);
  // The block's own length includes its two length bytes, hence the minimum of 2. With a length of
  // 8 a block that claims 12 bytes is refused; a length below 2 counts as not given and is not
  // compared.
  if (own < 2 || (length >= 2 && own > length)) return raiseError(&c.diag, kBadValue);
  return sendWideAttribute(c, block);
}

}  // namespace

// Each case returns through rc so that the trace scope can report the result. Attributes without a
// case succeed without effect, whereas getConnectAttr answers them with 30041.
uint32_t setConnectAttr(CONNECT_INFO& c, const CONNECT_HOOKS& hooks, int32_t attribute, uint64_t value,
                        int64_t length) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcattr.setConnectAttr", &rc);
  TRACE_DETAIL("setConnectAttr attr=" << attribute << " value=" << value << " len=" << length);
  // These three affect how open work behaves, so they are refused while a transaction is pending,
  // before any default or statement has changed.
  if ((attribute == SQL_ATTR_TXN_ISOLATION || attribute == SQL_ATTR_CURSOR_TYPE ||
       attribute == SQL_ATTR_CONCURRENCY) &&
      c.transactionPending)
    return rc = raiseError(&c.diag, kCannotNow);
  STATEMENT_ATTRIBUTES& defaults = c.defaultStatementAttributes;
  switch (attribute) {
    // Statement attributes: the defaults of new statements, then every
    // statement the connection has.
    case SQL_ATTR_QUERY_TIMEOUT:
      if (c.options.queryTimeout == 0) return rc = raiseError(&c.diag, kNotSupported);
      // The default changes before the walk, so new statements get the value even if one of the
      // existing statements refuses it.
      defaults.setAttr(attribute, value, &c.diag);
      return rc = applyToStatements(c, attribute, value, length);
    case SQL_ATTR_MAX_ROWS:
    case SQL_ATTR_NOSCAN:
    case SQL_ATTR_MAX_LENGTH:
    case SQL_ATTR_KEYSET_SIZE:
    case SQL_ROWSET_SIZE:
      defaults.setAttr(attribute, value, &c.diag);
      return rc = applyToStatements(c, attribute, value, length);
    case SQL_ATTR_ROW_BIND_TYPE:
      c.defaultBindType = static_cast<uint32_t>(value);
      return rc = applyToStatements(c, attribute, value, length);
    case SQL_ATTR_CURSOR_TYPE:
    case SQL_ATTR_CONCURRENCY:
      // A value refused here returns before the walk, so existing statements are not touched.
      rc = defaults.setCursorAttr(scrollingAllowed(c), 0, attribute, static_cast<uint32_t>(value), &c.diag);
      if (rc) return rc;
      return rc = applyToStatements(c, attribute, value, length);
    case SQL_ATTR_CURSOR_SENSITIVITY:
    case SQL_ATTR_CURSOR_SCROLLABLE:
    case SQL_ATTR_SIMULATE_CURSOR:
    case SQL_ATTR_RETRIEVE_DATA:
    case SQL_ATTR_USE_BOOKMARKS:
    case SQL_ATTR_APP_ROW_DESC:
    case SQL_ATTR_APP_PARAM_DESC:
    case SQL_ATTR_IMP_ROW_DESC:
    case SQL_ATTR_IMP_PARAM_DESC:
      // No default is kept on the connection for this group: only statements that exist now are
      // reached.
      return rc = applyToStatements(c, attribute, value, length);
    case SQL_ATTR_ASYNC_ENABLE:
      // Off is the only state supported. Asking for 1 gets 30058, any other value 30070.
      if (value == 0) return rc;
      return rc = raiseError(&c.diag, value == 1 ? kNotSupported : 30070);
    case SQL_GET_BOOKMARK:
    case SQL_ATTR_ROW_NUMBER:
      return rc;

    // ODBC connection attributes.
    case SQL_ATTR_ACCESS_MODE:
      c.accessMode = static_cast<uint32_t>(value);
      return rc;
    case SQL_ATTR_AUTOCOMMIT:
      return rc = setAutocommit(c, value);
    case SQL_ATTR_LOGIN_TIMEOUT:
      c.loginTimeout = static_cast<uint32_t>(value);
      return rc;
    case SQL_ATTR_TRANSLATE_LIB: {
      const char16_t* name = pointerOf<char16_t>(value);
      if (!name) return rc = raiseError(&c.diag, kBadValue);
      BoundedString<260> library;
      // Reads at most 1024 units, whatever length the application gives.
      uint64_t bytes = wideBytes(name, length, 2 * 1024);
      library.assignWide(name, static_cast<size_t>(bytes / 2));
      return rc = setTranslateLib(c.translation, library, &c.diag);
    }
    case SQL_ATTR_TRANSLATE_OPTION:
      c.translateOption = static_cast<uint32_t>(value);
      return rc;
    case SQL_ATTR_TXN_ISOLATION:
      return rc = setIsolation(c, value);
    case SQL_ATTR_CURRENT_CATALOG:
      return rc = setCurrentCatalog(c, value, length);
    case SQL_ATTR_QUIET_MODE:
      c.parentWindow = value;
      return rc;
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_CONNECTION_TIMEOUT:
      return rc = raiseError(&c.diag, kNotSupported);
    case SQL_ATTR_ANSI_APP:
      c.ansiApplication = value == 1;
      return rc;
    case SQL_ATTR_ENLIST_IN_DTC:
      return rc = setEnlistment(c, hooks, value);
    case SQL_ATTR_METADATA_ID:
      c.metadataIdDefault = value != 0;
      return rc;

    // The driver's own attributes.
    case 1005:
      return rc = adoptSystemObject(c, value);
    case 1006:
      c.reportDatalink = value != 0;
      return rc;
    case 1204:
      c.cursorsKeptAcrossCommit = value != 0;
      return rc;
    case 1281:
    case 1282:
    case 1283:
    case 1284:
    case 2511:
      return rc = setClientInfo(c, attribute, value, length);
    case 2100:
    case 2101:
      return rc = setPackage(c, attribute, value, length);
    case 2102:
      c.secondLevelTexts = value != 0;
      return rc;
    case 2104:
      c.serverAttributesFlag = value != 0;
      return rc;
    case 2105:
      // A size outside 2 to 9999 is replaced by 512 without an error: 1 and 10000 both give 512.
      c.package.size = value >= 2 && value <= 9999 ? static_cast<uint32_t>(value) : 512;
      return rc;
    case 2106:
      if (!connected(c)) return rc = raiseError(&c.diag, kNotConnected);
      c.compressionAllowed = value != 0;
      c.compressionUsable = c.serverLevelAtLeast(51);
      return rc;
    case 2107:
      c.attribute2107 = value == 1 ? 1 : 0;
      return rc;
    case 2108:
      // Values above 1 become 0, so option 2, which trueAutocommitMode takes as off, cannot be set
      // through this attribute.
      c.options.trueAutoCommit = value <= 1 ? static_cast<uint16_t>(value) : 0;
      return rc;
    case 2109:
      c.trimTrailingBlanks = value != 0;
      return rc;
    case 2116:
      return rc = sendWideBlock(c, value, length);
    case 2117:
      if (value > 1) return rc = raiseError(&c.diag, kBadValue);
      c.options.extendedColInfo = static_cast<uint16_t>(value);
      return rc;
    case 2119:
      c.options.debug = static_cast<uint32_t>(value);
      return rc;
    case 2140:
    case 2141:
      return rc = setXaTimeout(c, hooks, attribute, value);
    case 2142:
      if (!c.serverLevelAtLeast(51)) return rc = raiseError(&c.diag, kNotSupported);
      // An XA manager ends the work itself, so an id is not taken while the application is in
      // manual commit; this also lets setXaRmid return the host to autocommit when the id is
      // removed.
      if (!c.autocommit) return rc = raiseError(&c.diag, kCannotNow);
      return rc = setXaRmid(c, hooks, static_cast<uint32_t>(value));
    case 2144:
      c.xaLooselyCoupled = static_cast<uint16_t>(value);
      return rc;
    case 2145:
    case 2146:
      return rc = setSendableByte(c, attribute, value);
    case 2147:
      c.clientCodePage = static_cast<uint32_t>(value);
      // The converters depend on the client code page and have to be rebuilt after it changes.
      createConverters(c);
      return rc;
    case 2149:
      if (value > 7) return rc = raiseError(&c.diag, kBadValue);
      c.options.convertDateTimeToChar = static_cast<uint32_t>(value);
      return rc;
    case 2595:
      return rc = setConcurrentAccess(c, value);
    default:
      return rc;  // accepted, nothing done
  }
}

uint32_t setXaRmid(CONNECT_INFO& c, const CONNECT_HOOKS& hooks, uint32_t id) {
  // An id is registered with zelcore once the connection is connected.
  const uint32_t old = c.xaRmid;
  // The old registration goes first, even if the new id is the same, so that a connection never
  // has two ids registered.
  if (old && connected(c)) zelcore::zelXaForget(static_cast<int32_t>(old), c.systemObject);
  if (id != 0) {
    // Stored before the hook runs, because activation receives only the connection and finds the
    // id there.
    c.xaRmid = id;
    return connected(c) ? hooks.xaActivate(c) : 0;
  }
  c.xaRmid = 0;
  if (!connected(c)) return 0;
  // Activation had switched the host's autocommit off; with the id gone, the host has to commit
  // the connection's work again.
  return trueAutocommitMode(c) ? sendCommitMode(c, true, 1) : setServerIsolation(c);
}

bool pingServer(CONNECT_INFO& c) {
  if (startRequest(c, kServerSql, kReqPing, kReplyWanted) != 0) return false;
  HOST_REPLY reply;
  // The reply is received but its return codes are not examined here: a host that answers at all
  // is alive. It is released before the result is tested, so both ways out give it back.
  uint32_t rc = sendAndReceive(c, &reply);
  releaseReply(&reply);
  if (rc) {
    // A failed probe answers "dead"; it is no error of the call.
    if (c.diag.count()) clearErrors(&c.diag);
    return false;
  }
  return true;
}

// The id is EBCDIC with fixed fields: 10 bytes of job name, 10 of user and 6 of number, so at
// least 26 bytes must be readable. The output reverses their order and trims trailing blanks from
// name and user: job JOBA, user USERB and number 000123 give 000123/USERB/JOBA.
size_t formatJobName(char* target, size_t capacity, const uint8_t* jobId) {
  char name[11] = {}, user[11] = {}, number[7] = {};
  ebcdicToAscii(jobId, 10, name, sizeof name, 37);
  ebcdicToAscii(jobId + 10, 10, user, sizeof user, 37);
  ebcdicToAscii(jobId + 20, 6, number, sizeof number, 37);
  for (char* t : {name, user}) {
    size_t n = std::strlen(t);
    while (n > 0 && t[n - 1] == ' ') t[--n] = 0;
  }
  int n = std::snprintf(target, capacity, "%s/%s/%s", number, user, name);
  // snprintf answers the length it wanted to write, so a cut result is counted as capacity - 1 and
  // an error as 0. The longest name has 28 characters.
  return n < 0 ? 0 : static_cast<size_t>(n) < capacity ? static_cast<size_t>(n) : capacity - 1;
}

// ---------------------------------------------------------------------------
// Reading
// ---------------------------------------------------------------------------

namespace {

// The connection-dead probe: true when the connection is dead.
bool connectionDead(CONNECT_INFO& c) {
  // The tests run from cheap to costly, and the host is asked only when none of them settles the
  // question.
  if (!connected(c)) return true;
  bool alive = false;
  if (zelcore::testService(c.systemObject, zelcore::kDatabaseService, &alive) != 0 || !alive) return true;
  // Another call on the connection or one of its statements: its reply
  // will tell; nothing is sent across it.
  if (c.refCount() > 2) {
    postWarning(&c.diag, 30096);
    return false;
  }
  uint32_t now = tickCount();
  TRACE_DETAIL("tick count: " << now << ", last rcv" << c.lastReceiveTick);
  // A recent reply proves the connection alive without a request: at tick 50000 with the last
  // reply at 25000 the difference is 25000, so it is not dead.
  if (now - c.lastReceiveTick < 30000) return false;
  std::vector<odbcComm*> statements = c.statementSnapshot();
  for (odbcComm* s : statements) {
    ObjectRef keep(s);
    CriticalSectionGuard section(s->lock());
    TRACE_DETAIL("tick count: " << now << ", stmt's last rcv: " << s->lastReceiveTick);
    // Statements keep receive times of their own, so a reply to any one of them counts as a sign
    // of life as well.
    if (now - s->lastReceiveTick < 30000) return false;
  }
  return !pingServer(c);
}

// Narrow text answered as UTF-16 through the ANSI code page: the length is
// twice the characters; a cut posts 30002.
uint32_t answerAnsiAsWide(CONNECT_INFO& c, OutputSlot& out, const BoundedStr& text, int64_t bufferLength,
                          uint64_t* length) {
  // Without a buffer, or with a length of 0 or less, the capacity is 0 and nothing can be written.
  uint64_t capacity = out.hasBuffer() && bufferLength > 0 ? static_cast<uint64_t>(bufferLength) : 0;
  bool cut = false;
  *length = text.toWideBuffer(out.hasBuffer() ? static_cast<char16_t*>(out.target()) : nullptr, capacity, &cut);
  if (cut) postWarning(&c.diag, 30002);
  return 0;
}

uint32_t answerWide(CONNECT_INFO& c, OutputSlot& out, std::u16string_view text, int64_t bufferLength,
                    uint64_t* length) {
  *length = bufferLength > 0 ? static_cast<uint64_t>(bufferLength) : 0;
  // *length goes in as the buffer size in bytes, with a negative size taken as 0. The text's size
  // is in units, hence the doubling: 5 units are 10 bytes.
  copyOutWide(out, text.data(), length, text.size() * 2, &c.diag);
  return 0;
}

uint32_t answerNarrow(CONNECT_INFO& c, OutputSlot& out, std::string_view text, int64_t bufferLength,
                      uint64_t* length) {
  *length = bufferLength > 0 ? static_cast<uint64_t>(bufferLength) : 0;
  copyOutNarrow(out.target(), text.data(), length, text.size(), &c.diag);
  return 0;
}

// Narrow text as UTF-16 (ODBC 3) or narrow (ODBC 2).
uint32_t answerByVersion(CONNECT_INFO& c, OutputSlot& out, std::string_view text, int64_t bufferLength,
                         uint64_t* length) {
  if (!c.diag.odbc3) return answerNarrow(c, out, text, bufferLength, length);
  // The first call only measures; the second converts, and the string is then set to the units
  // really written.
  std::u16string wide(zelcore::ansiToWideLength(text.data(), text.size()), u'\0');
  wide.resize(zelcore::ansiToWide(text.data(), text.size(), wide.data(), wide.size()));
  return answerWide(c, out, wide, bufferLength, length);
}

}  // namespace

uint32_t getConnectAttr(CONNECT_INFO& c, int32_t attribute, OutputSlot& out, int64_t bufferLength, uint64_t* length) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcattr.getConnectAttr", &rc);
  TRACE_DETAIL("Attribute requested: " << attribute);
  // Answers 0 so that a case can write and return in one expression. It leaves *length alone,
  // whereas the 64-bit form sets it to 8.
  auto u32 = [&](uint32_t v) {
    out.write<uint32_t>(v);
    return 0u;
  };
  auto u64 = [&](uint64_t v) {
    out.write<uint64_t>(v);
    *length = 8;
    return 0u;
  };
  // Widens with the sign: 0xFFFF is answered as 0xFFFFFFFF, while 1 stays 1.
  auto signed16 = [&](uint16_t v) { return u32(static_cast<uint32_t>(static_cast<int32_t>(static_cast<int16_t>(v)))); };
  auto needConnection = [&] { return connected(c) ? 0u : raiseError(&c.diag, kNotConnected); };

  switch (attribute) {
    case SQL_ATTR_ASYNC_ENABLE:
    case SQL_ATTR_PACKET_SIZE:
    case SQL_ATTR_CONNECTION_TIMEOUT:
      return rc = raiseError(&c.diag, kNotSupported);
    case SQL_ATTR_ACCESS_MODE: return rc = u32(c.accessMode);
    // During an enlistment the host's autocommit is off, but the connection still counts as
    // autocommit and says so.
    case SQL_ATTR_AUTOCOMMIT: return rc = u32(c.mts.enlisted ? 1 : c.autocommit);
    case SQL_ATTR_LOGIN_TIMEOUT: return rc = u32(c.loginTimeout);
    case SQL_ATTR_TRANSLATE_LIB: return rc = answerAnsiAsWide(c, out, c.translation.name, bufferLength, length);
    case SQL_ATTR_TRANSLATE_OPTION: return rc = u32(c.translateOption);
    // A level of 0 means none was chosen and is reported as 1.
    case SQL_ATTR_TXN_ISOLATION: return rc = u32(c.txnIsolation ? c.txnIsolation : 1);
    case SQL_ATTR_CURRENT_CATALOG: return rc = answerWide(c, out, c.databaseName.view(), bufferLength, length);
    case SQL_ATTR_QUIET_MODE:
      // No windows on this platform: a parent never set is none (0).
      if (c.parentWindow == ~uint64_t{0}) c.parentWindow = 0;
      return rc = u64(c.parentWindow);
    case 1204: return rc = u32(c.cursorsKeptAcrossCommit == 1 ? 1 : 0);
    case SQL_ATTR_ENLIST_IN_DTC: return rc = u64(reinterpret_cast<uintptr_t>(c.mts.transaction));
    case SQL_ATTR_CONNECTION_DEAD: return rc = u32(connectionDead(c) ? SQL_CD_TRUE : SQL_CD_FALSE);
    case 1281:
    case 1282:
    case 1283:
    case 1284:
    case 2511:
      if ((rc = needConnection())) return rc;
      return rc = answerWide(c, out, clientInfoField(c, attribute).view(), bufferLength, length);
    case 2100:
    case 2101: {
      // The cast gives both arms of the choice one type, so that no copy of the text is made.
      const BoundedStr& text = attribute == 2100 ? static_cast<const BoundedStr&>(c.package.library) : c.package.name;
      if (c.diag.odbc3) return rc = answerAnsiAsWide(c, out, text, bufferLength, length);
      return rc = answerNarrow(c, out, text.view(), bufferLength, length);
    }
    case 2102: return rc = u32(c.secondLevelTexts ? 1 : 0);
    case 2103:
      if ((rc = needConnection())) return rc;
      return rc = u32(c.jobCcsid);
    case 2104: return rc = signed16(c.serverAttributesFlag);
    case 2107: return rc = signed16(c.attribute2107);
    case 2108: return rc = signed16(c.options.trueAutoCommit);
    case 2144: return rc = signed16(c.xaLooselyCoupled);
    case 2106:
      if ((rc = needConnection())) return rc;
      return rc = u32(c.compressionAllowed);
    case 2110: {
      if ((rc = needConnection())) return rc;
      char16_t wide[64] = {};
      uint64_t bytes = sizeof wide - 2;
      convertHostToWide(c, c.hostJobId, wide, sizeof c.hostJobId, &bytes);
      // The converter's byte count is capped at the room in the array, which keeps one unit for
      // the terminator: 52 bytes give 26 units, and no count gives more than 63.
      size_t units = static_cast<size_t>((bytes < sizeof wide - 2 ? bytes : sizeof wide - 2) / 2);
      if (c.diag.odbc3) return rc = answerWide(c, out, std::u16string_view(wide, units), bufferLength, length);
      BoundedString<64 * 3> narrow;
      narrow.assignWide(wide, units);
      return rc = answerNarrow(c, out, narrow.view(), bufferLength, length);
    }
    case 2111: {
      if ((rc = needConnection())) return rc;
      // The first name of DefaultLibraries (names are separated by blanks
      // once the list is read, a comma first means no default library).
      std::string_view list = c.defaultLibraries.view();
      // "LIBA LIBB" gives LIBA, and a list without a separator is taken whole. ",LIBB" gives an
      // empty name, answered with length 0.
      size_t end = list.find_first_of(", ");
      std::string_view first = list.substr(0, end);
      if (first.empty()) {
        *length = 0;
        return rc;
      }
      BoundedString<975> text(first);
      return rc = answerAnsiAsWide(c, out, text, bufferLength, length);
    }
    case 2119: return rc = u32(c.options.debug);
    case 2140: return rc = u32(c.xaTransactionTimeout);
    case 2141: return rc = u32(c.xaLockTimeout);
    case 2142: return rc = u32(c.xaRmid);
    case 2143: return rc = answerByVersion(c, out, "zelcore.dll", bufferLength, length);
    case 2145: return rc = u32(c.xmlDeclaration);
    case 2146: return rc = u32(c.attribute2146 ? 0 : 1);
    case 2147: return rc = u32(c.clientCodePage);
    case 2148: {
      if ((rc = needConnection())) return rc;
      char name[40];
      size_t n = formatJobName(name, sizeof name, c.hostJobId);
      return rc = answerByVersion(c, out, std::string_view(name, n), bufferLength, length);
    }
    case 2149: return rc = u32(c.options.convertDateTimeToChar);
    case 2595: return rc = u32(c.concurrentAccessResolution);
    case SQL_ATTR_AUTO_IPD: return rc = u32(c.autoIpd);
    case SQL_ATTR_METADATA_ID: return rc = u32(c.metadataIdDefault);
    default:
      return rc = raiseError(&c.diag, kUnknownAttribute);
  }
}

// ---------------------------------------------------------------------------
// Set-SQL-attributes senders
// ---------------------------------------------------------------------------

namespace {

// The reply is released whether or not the exchange succeeded; callers must have started the
// request and added its parameter.
uint32_t exchangeAttribute(odbcComm& comm) {
  HOST_REPLY reply;
  uint32_t rc = sendAndCheckReply(comm, &reply);
  releaseReply(&reply);
  return rc;
}

}  // namespace

// Takes the size in bytes, not units. When the request cannot be started there is no reply yet, so
// the error returns at once.
uint32_t sendStringAttribute(odbcComm& comm, uint16_t codePoint, const char16_t* text, uint64_t bytes) {
  uint32_t rc = startRequest(comm, kServerSql, kReqSetAttributes, kReplyWanted);
  if (rc) return rc;
  addWideTextParam(comm, codePoint, text, bytes, false);
  return exchangeAttribute(comm);
}

uint32_t sendByteAttribute(odbcComm& comm, uint16_t codePoint, uint8_t value) {
  uint32_t rc = startRequest(comm, kServerSql, kReqSetAttributes, kReplyWanted);
  if (rc) return rc;
  addByteParam(comm, codePoint, value);
  return exchangeAttribute(comm);
}

uint32_t sendShortAttribute(odbcComm& comm, uint16_t codePoint, uint16_t value) {
  uint32_t rc = startRequest(comm, kServerSql, kReqSetAttributes, kReplyWanted);
  if (rc) return rc;
  // The two bytes are swapped before they are added, so 0x0001 is passed on as 0x0100.
  addShortParam(comm, codePoint, wire::swap16(value));
  return exchangeAttribute(comm);
}

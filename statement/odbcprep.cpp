/*
 * Takes SQL text from the application to a statement that is described on the host, or already run
 * there. prepare scans and rewrites the text and stores its classification on the statement;
 * odbcPrepare then drops the earlier reply and columns, and odbcPrePrepare checks access, looks in
 * the package and sets up names and request block. From there control splits: a host prepare whose
 * reply fills the descriptors, a package entry that has already filled them, or immediate
 * execution. The steps share state through STATEMENT_INFO, so classification must come before the
 * access and package decisions that read it.
 */
#include "statement/odbcprep.h"

#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <memory>
#include <new>
#include <string_view>

#include "core/bytes.h"
#include "core/descinfo.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hostreply.h"
#include "statement/odbcdesc.h"
#include "statement/odbcdesc_package.h"
#include "statement/odbcexec.h"
#include "statement/odbcsql.h"
#include "statement/sqlclassify.h"
#include "statement/sqlescape.h"
#include "statement/sqlscan.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint32_t kMsgTooLong = 30197;
// Debug option bits: queries without markers use the package too;
// positioned UPDATE and DELETE use it.
constexpr uint32_t kDebugPackageQueries = 0x4;
constexpr uint32_t kDebugPackagePositioned = 0x10;
// SQL_DESC_COUNT holds the markers of a statement: more cannot be
// described or bound.
constexpr uint32_t kMaxMarkers = kMaxDescriptorCount;

// The marker format a CALL whose only marker is its return value gets in
// place of the host's: no fields, a record of 4 bytes.
uint8_t* madeUpMarkerFormat() {
  // The trailing parentheses zero the array, so every byte not written below reads as 0.
  auto* item = new (std::nothrow) uint8_t[100]();
  if (!item) return nullptr;
  // The length written into the item equals the allocation; change both together.
  writeBE32(item, 100);
  writeBE16(item + 4, 0x380D);
  writeBE32(item + 18, 4);
  return item;
}

uint32_t expectedItemMissing(STATEMENT_INFO& s, const char* what) {
  TRACE_DETAIL("Expected " << what << " but it was not present!");
  // string_view compares the characters, not the pointers, so this text must stay identical to the
  // one describeFromReply passes.
  if (std::string_view(what) == "data format")
    TRACE_DETAIL("We expected the host to return a data format but they did not.");
  releaseReply(&s.replies[0]);
  return raiseError(&s.diag, 30187);
}

// The descriptors from a prepare-describe reply: the IRD from its data
// format (with names and labels from extended column information), the
// IPD from its marker format.
uint32_t describeFromReply(STATEMENT_INFO& s) {
  HOST_REPLY& r = s.replies[0];
  uint32_t rc = 0;
  if (s.statementType == kStmtTypeSelect) {
    if (!r.dataFormat) return expectedItemMissing(s, "data format");
    if ((rc = odbcDescBldDescrFromDtaFmtStrm(&s, &s.ird, r.dataFormat, nullptr)) != 0) return rc;
    if (r.extendedColumnInfo && (rc = odbcDescBldExtColInfoDescr(&s, r.extendedColumnInfo)) != 0) return rc;
  }
  if (!r.markerFormat) {
    if (s.markerCount == 0) return 0;
    // Only a lone return-value marker may lack a format: "? = CALL P()" has one marker and gets
    // the made-up one, while "? = CALL P(?)" has two and ends in 30187.
    if (!((s.parserFlags & kParseReturnValue) && s.markerCount == 1))
      return expectedItemMissing(s, "parameter marker format");
    if (!(r.markerFormat = madeUpMarkerFormat())) return raiseError(&s.diag, 30027);
    // The made-up format is our own allocation, not part of the received data; the reply has to
    // know that it owns it.
    r.ownsMarkerFormat = 1;
  }
  // The descriptor is built before the reply is released, because the marker format belongs to
  // that reply. The release happens whether or not the build succeeded.
  rc = odbcDescBldDescrFromDtaFmtStrm(&s, s.activeIpd, r.markerFormat, nullptr);
  releaseReply(&r);
  return rc;
}

bool isCall(const STATEMENT_INFO& s) { return s.statementType == kStmtTypeCall; }

}  // namespace

bool checkCursorNotOpen(STATEMENT_INFO& s) {
  // Relies on the numeric order of the states: every state from kStmtCursorOpen upward counts as
  // open.
  if (s.state < kStmtCursorOpen) return true;
  postError(&s.diag, 30022);
  return false;
}

bool isPackageEligible(const STATEMENT_INFO& s) {
  const CONNECT_INFO& c = *s.connection;
  if (c.package.usage == 0) return false;
  const uint32_t debug = c.options.debug;
  const bool positioned = (s.parserFlags & kParsePositioned) != 0;
  if (s.statementType == kStmtTypeSelect && ((debug & kDebugPackageQueries) || s.forUpdate)) return true;
  // Positioned statements are held back here even when they have markers, so that the narrower
  // rule further down decides. A positioned UPDATE with two markers and no debug bit is eligible
  // only where modLevelAtLeast(2) is false.
  if (s.markerCount > 0 && !positioned) return true;
  if (s.parserFlags & kParseInsertSelect) return true;
  if (s.statementType == kStmtTypeMerge || s.statementType == kStmtTypeDeclare) return true;
  if (positioned) return (debug & kDebugPackagePositioned) || !c.modLevelAtLeast(2);
  return false;
}

uint32_t execDirect(STATEMENT_INFO& s, const char16_t* text, uint64_t chars) {
  if (s.state == kStmtCursorOpen) return raiseError(&s.diag, 30022);
  s.direct = 1;
  if (chars == 0) return raiseError(&s.diag, 30038);
  // The number is returned bare because checkCursorNotOpen has already posted it; raising it again
  // would post it twice.
  if (!checkCursorNotOpen(s)) return 30022;
  s.applicationText = 1;
  // The length arrives in UTF-16 units but prepare counts bytes, hence the doubling.
  uint32_t rc = prepare(s, text, chars * 2);
  if (rc == 0) rc = odbcExecute(s);
  return rc;
}

uint32_t prepare(STATEMENT_INFO& s, const char16_t* text, uint64_t bytes) {
  uint32_t rc = 0;
  // The scope holds the address of rc, so every exit below assigns rc before returning, even where
  // a plain return would do.
  odbcTraceScope scope("odbcprep.prepare", &rc);
  TRACE_DETAIL("input statement text is: " << std::u16string_view(text, static_cast<size_t>(bytes / 2))
                                            << "\nlen: " << bytes);
  CONNECT_INFO& c = *s.connection;
  SQL_PARSER parser(text, bytes, &c);
  const bool noscan = s.attributes.noscan == SQL_NOSCAN_ON;
  // SQL_NOSCAN_ON skips only the escape translation. The parser is still built, and its marker
  // count and flags are used either way.
  if (!noscan) translateEscapes(parser);
  if (uint32_t failure = parser.failure()) return rc = raiseError(&s.diag, failure);

  const uint64_t rewritten = noscan ? bytes : parser.outputLength();
  // Room for the longer of the two texts plus a terminator: 10 bytes in and 16 after rewriting
  // give 9 units, 18 bytes.
  const uint64_t units = std::max(rewritten, bytes) / 2 + 1;
  std::unique_ptr<char16_t[]> sql(new (std::nothrow) char16_t[units]);
  if (!sql) return rc = raiseError(&s.diag, 30027);
  uint64_t length = 0;
  if (noscan) {
    std::memcpy(sql.get(), text, bytes);
    sql[bytes / 2] = 0;
    length = bytes;
  } else {
    length = copyTokensToText(parser.tokens, sql.get(), units * 2);
  }

  // The limit counts bytes when the text goes to the host as UTF-16.
  const bool unicode = s.serverLevelAtLeast(51) && s.unicodeMode != 0;
  // For 3000 characters, length is 6000: that is compared as 6000 when unicode, as 3000 otherwise.
  if ((unicode ? length : length / 2) > c.maxStatementLength) return rc = raiseError(&s.diag, kMsgTooLong);
  // Each marker is a record of a descriptor, whose count is 16 bits.
  if (parser.markerCount > kMaxMarkers) return rc = raiseError(&s.diag, kMsgTooLong);

  // Nothing on the statement has changed up to here, so a text refused by the checks above leaves
  // the previous classification in place.
  s.markerCount = parser.markerCount;
  s.statementType = static_cast<uint16_t>(classifyStatement(parser));
  if (s.statementType == kStmtTypeSelect) s.resultKind = 1;
  s.parserFlags = parser.flags;
  s.readOnlyCursor = (parser.flags & kParseReadOnly) != 0;
  s.forUpdate = (parser.flags & kParseForUpdate) != 0;
  if ((s.parserFlags & kParseReturnValue) && !s.serverLevelAtLeast(44)) return rc = raiseError(&s.diag, 30058);
  // The row count of a blocked INSERT or MERGE travels as the data
  // block's row count, not as a marker.
  if ((s.parserFlags & (kParseBlockedInsert | kParseBlockedMerge)) && s.markerCount > 0) --s.markerCount;

  StmtStateSaver saver(s, &rc);
  rc = odbcPrepare(s, sql.get(), length);
  return rc;
}

uint32_t odbcPrePrepare(STATEMENT_INFO& s, const char16_t* text, uint64_t bytes, uint16_t* statementId) {
  CONNECT_INFO& c = *s.connection;
  TRACE_DETAIL("odbcPrePrepare fCatalogProcedure Flag: " << static_cast<int>(s.catalogProcedure));
  const bool select = s.statementType == kStmtTypeSelect;
  // SELECT always passes. A CALL passes when the option allows procedure calls or when it is a
  // catalog function's own.
  if (c.accessMode == SQL_MODE_READ_ONLY && !select &&
      !(isCall(s) && (c.options.allowProcCalls == 1 || s.catalogProcedure)))
    return raiseError(&s.diag, 30186);
  if (c.options.connectionType == 1 && !select && !isCall(s)) return raiseError(&s.diag, 30185);
  if (c.options.connectionType == 2 && !select && !(isCall(s) && s.catalogProcedure))
    return raiseError(&s.diag, 30186);
  uint32_t rc = 0;
  // Cleared first, so that an entry found for an earlier text cannot outlive it.
  s.packageEntry = nullptr;
  if (c.package.usage != 0 && (rc = createPackage(c, s)) != 0) return rc;
  // 0 means not eligible, 1 eligible but not found, 2 found; odbcPrepare skips the host's prepare
  // and describe on 2.
  s.packageState = isPackageEligible(s) ? 1 : 0;
  if (s.packageState == 1 && c.packageCache) {
    // Found in the package: described from the entry, not on the host.
    if (const PACKAGE_STATEMENT* entry = findPackageStatement(c, s, text, bytes)) {
      if (s.statementType == kStmtTypeSelect &&
          (rc = odbcDescBldDescrFromDtaFmt(&s, entry->dataFormat.data(), entry->dataFormat.size())) != 0)
        return rc;
      if (s.markerCount > 0 &&
          (rc = descBldParamsFromCache(&s, entry->markerFormat.data(), entry->markerFormat.size(), c)) != 0)
        return rc;
      // Set only once the descriptors are built, so a failed build never leaves the state at 2.
      s.packageEntry = entry;
      s.packageState = 2;
      TRACE_DETAIL("statement found in the package");
    }
  }

  // Host id 7 gives STMT0007; the width is a minimum, so 12345 gives STMT12345.
  s.statementName.format("STMT%04u", unsigned{s.hostStatementId});
  if (c.connectStatementMode) {
    // Saved once only: a second prepare would otherwise overwrite the saved name with a generated
    // one.
    if (!s.cursorNameSaved) {
      s.savedCursorName = s.cursorName;
      s.cursorNameSaved = 1;
    }
    s.cursorName.format(s.attributes.scrollable == SQL_SCROLLABLE ? "SCRSR%04u" : "CRSR%04u",
                        unsigned{s.hostStatementId});
  }
  // Clearing requestBlockCreated here steers the choice below to createRPB, since the block to
  // change has just been deleted.
  if (c.rebuildRequestBlocks) {
    deleteORS(s);
    deleteRPB(s);
    c.rebuildRequestBlocks = 0;
    s.requestBlockCreated = 0;
  }
  rc = s.requestBlockCreated ? changeRPB(s, &s.statementName, nullptr) : createRPB(s);
  if (rc) return rc;
  *statementId = s.hostStatementId;
  s.requestBlockCreated = 1;
  if (s.markerDescriptorCreated) {
    deleteDescriptor(s);
    s.markerDescriptorCreated = 0;
  }
  return 0;
}

uint32_t odbcPrepare(STATEMENT_INFO& s, const char16_t* text, uint64_t bytes) {
  releaseReply(&s.replies[0]);
  // The old columns go before anything can fail, so a failed prepare does not show those of the
  // earlier statement.
  uint32_t rc = setCount(&s.ird, 0, &s.diag);
  if (rc) return rc;
  s.fetch.hasOutputParameters = 0;
  s.fetch.hasLocatorParameters = 0;
  uint16_t id = 0;
  if ((rc = odbcPrePrepare(s, text, bytes, &id)) != 0) return rc;
  if (needsHostPrepare(s)) {
    s.executionMode = 1;
    if (s.packageState != 2) {
      if ((rc = prepareDescribeRequest(s, text, bytes)) != 0) return rc;
      if ((rc = describeFromReply(s)) != 0) return rc;
    }
  } else {
    s.executionMode = 2;
    if (queryTimeoutChanged(s) && (rc = changeRPB(s, nullptr, nullptr)) != 0) return rc;
    // Zeroed before the request because the count is read afterwards to decide whether the reply
    // is kept.
    if (isCall(s)) s.callResultSets = 0;
    rc = executeImmediateRequest(s, text, bytes);
    // Comes before the test of rc, so the transaction is marked pending even when the execution
    // failed.
    markTransactionPending(s);
    if (rc) return rc;
    rc = applyRowCount(s);
    // A CALL that returned result sets keeps its first one open.
    if (!(isCall(s) && s.callResultSets)) releaseReply(&s.replies[0]);
    if (rc) return rc;
  }
  // Reached by all paths, including immediate execution; any failure above returns before the
  // statement is marked prepared.
  s.prepared = 1;
  s.state = kStmtPrepared;
  return 0;
}

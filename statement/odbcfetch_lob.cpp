// Result sets and fetch (module odbcfetch): reading LOB values through
// their locators.
//
// The position within a locator column is its IRD record's bytes
// delivered, counted in host bytes of the LOB; it moves by the host bytes
// that each conversion consumed, so that a piece whose characters grow on
// the way (EBCDIC or UTF-16 into UTF-8, bytes into hexadecimal text) loses
// nothing: the next piece starts where the conversion stopped.
#include "statement/odbcfetch_lob.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <algorithm>
#include <cstring>

#include "convert/convdispatch.h"
#include "convert/convout.h"
#include "convert/convtypes.h"
#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "statement/fetchpos.h"
#include "statement/odbcdesc.h"
#include "statement/odbcfetch.h"
#include "statement/odbcfetch_inner.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint16_t kCpLocator = 0x3818;
constexpr uint16_t kCpLobLength = 0x3819;
constexpr uint16_t kCpLobOffset = 0x381A;
constexpr uint16_t kCpLobCompression = 0x381B;
constexpr uint16_t kCpLobOption = 0x3821;
constexpr uint16_t kCpLobColumn = 0x3828;
constexpr uint32_t kBrokenReply = 30187;
constexpr uint32_t kLobTruncated = 30196;
// A one-column LOB of at most this many bytes is read whole when the
// application first asks for its length.
constexpr uint64_t kPrefetchLimit = 15728640;
constexpr uint64_t kLargestPiece = 2147483647;

// Host bytes of the value that one byte of the C type's buffer can take
// at most: bytes become two hexadecimal characters, characters of a
// DBCLOB are two bytes, and an SQL_C_WCHAR buffer holds a character in
// two bytes. The request for a buffer asks for no more characters than
// could fit.
uint64_t bufferBytesPerCharacter(const DESCRIPTOR_RECORD& ird, int32_t cType, uint32_t width) {
  const bool binary = ird.hostType == kHostTypeBlobLocator;
  if (cType == SQL_C_WCHAR) return binary ? 4 : 2;
  if (cType == SQL_C_CHAR) return binary ? 2 : 1;
  return width;
}

// The LOB's length in host bytes, cut to SQL_ATTR_MAX_LENGTH when that
// is set: no more of the value is ever returned.
uint64_t cappedLength(const STATEMENT_INFO& s, uint64_t length) {
  const uint64_t maxLength = s.attributes.maxLength;
  return maxLength && maxLength < length ? maxLength : length;
}

// What is left of the value (host bytes from `from`) in the C type's
// terms: characters of a double-byte LOB read as SQL_C_CHAR are half its
// bytes, bytes of a single-byte one read as SQL_C_WCHAR twice them.
uint64_t remainingFor(const DESCRIPTOR_RECORD& ird, int32_t cType, uint32_t width, uint64_t total, uint64_t from) {
  uint64_t remaining = total > from ? total - from : 0;
  if (width == 2 && cType == SQL_C_CHAR) remaining /= 2;
  else if (width == 1 && cType == SQL_C_WCHAR && ird.hostType != kHostTypeBlobLocator) remaining *= 2;
  else if (ird.hostType == kHostTypeBlobLocator && (cType == SQL_C_CHAR || cType == SQL_C_WCHAR))
    remaining *= 2 * cTypeCharWidth(cType);
  return remaining;
}

// Whether a record posted since `before` already says the data was cut.
bool postedTruncation(const ERROR_LIST& list, size_t before) {
  for (size_t i = before; i < list.count(); ++i)
    if (std::strcmp(list.records[i]->sqlstate, "01004") == 0) return true;
  return false;
}

uint32_t brokenPiece(STATEMENT_INFO& s) {
  TRACE_DETAIL("retrieve-LOB reply refused: the piece does not fit its item or the request");
  releaseReply(&s.replies[1]);
  s.lobPrefetched = 0;
  s.lobPrefetchLocator = 0;
  return raiseError(&s.diag, kBrokenReply);
}

// Converts the piece of `piece` that starts `skip` host bytes in into
// the target; *consumed receives the host bytes the conversion took.
uint32_t convertPiece(CONV_CONTEXT& context, DESCRIPTOR_RECORD* ird, int32_t cType,
                      DESCRIPTOR_RECORD* app, const LOB_PIECE& piece, uint64_t skip, void* target,
                      uint64_t targetLength, uint64_t* returned, uint64_t* consumed) {
  ird->deliveredWhole = 0;
  ird->bytesReturned = static_cast<uint32_t>(skip);
  const uint32_t rc = convertFetchedValue(&context, ird->hostType, cType, piece.field, target, piece.bytes,
                                          targetLength, ird, app, returned);
  const uint64_t left = piece.bytes > skip ? piece.bytes - skip : 0;
  if (isDeliveredWhole(ird)) *consumed = left;
  else *consumed = std::min<uint64_t>(ird->bytesReturned > skip ? ird->bytesReturned - skip : 0, left);
  ird->deliveredWhole = 0;
  return rc;
}

// The column's position after `b` host bytes of a value of `total`: at
// the end the value is marked delivered, so the next call answers
// SQL_NO_DATA whatever the value's length.
void setPosition(DESCRIPTOR_RECORD* ird, uint64_t b, uint64_t total) {
  if (b >= total) {
    markDeliveredWhole(ird);
    return;
  }
  ird->deliveredWhole = 0;
  ird->bytesReturned = static_cast<uint32_t>(b);
}

// A piece that does not end the value may stop inside a character (a
// UTF-8 sequence, a UTF-16 pair): those bytes are left for the next
// piece, which the request then starts with. The piece's length word in
// the reply is lowered to match.
void holdBackOpenCharacter(LOB_PIECE& piece, const DESCRIPTOR_RECORD& ird, uint32_t width, uint64_t from) {
  if (!piece.field || !piece.hasTotal || from + piece.bytes >= piece.total) return;
  const uint8_t* data = piece.field + 4;
  const uint64_t n = piece.bytes;
  uint64_t tail = 0;
  if (ird.ccsid == 1208) {
    for (uint64_t k = 1; k <= 3 && k <= n; ++k) {
      const uint8_t b = data[n - k];
      if ((b & 0xC0) == 0x80) continue;
      const uint64_t length = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
      tail = length > k ? k : 0;
      break;
    }
  } else if ((ird.ccsid == 1200 || ird.ccsid == 13488) && n >= 2) {
    const uint16_t unit = readBE16(data + n - 2);
    if (unit >= 0xD800 && unit <= 0xDBFF) tail = 2;
  }
  if (tail == 0 || tail >= n || (n - tail) % width != 0) return;
  piece.bytes = n - tail;
  writeBE32(const_cast<uint8_t*>(piece.field), static_cast<uint32_t>(piece.bytes / width));
}

// Whether replies[1] holds the value of this locator, read whole.
bool prefetchedFor(const STATEMENT_INFO& s, uint32_t locator) {
  return s.lobPrefetched && s.lobPrefetchLocator == locator && s.replies[1].replyBuffer;
}
void dropPrefetched(STATEMENT_INFO& s) {
  releaseReply(&s.replies[1]);
  s.lobPrefetched = 0;
  s.lobPrefetchLocator = 0;
}

void zeroTerminator(void* target, uint64_t width, uint64_t bufferLength) {
  std::memset(target, 0, std::min<uint64_t>(width, bufferLength));
}

}  // namespace

uint32_t lobCharWidth(const DESCRIPTOR_RECORD& r) {
  if (r.hostType == kHostTypeDbclobLocator) return 2;
  if (r.hostType == kHostTypeXmlLocator && (r.xmlFlags[5] || r.xmlFlags[7])) return 2;
  return 1;
}

uint16_t inlineTypeOfLocator(uint16_t locatorType) {
  switch (locatorType) {
    case kHostTypeBlobLocator: return kHostTypeBlob;
    case kHostTypeClobLocator: return kHostTypeClob;
    case kHostTypeDbclobLocator: return kHostTypeDbclob;
    case kHostTypeXmlLocator: return kHostTypeXml;
    default: return locatorType;
  }
}

bool readLobPiece(const uint8_t* pieceItem, const uint8_t* totalItem, uint32_t width, uint64_t askedChars,
                  LOB_PIECE* out) {
  *out = LOB_PIECE{};
  if (totalItem && itemLength(totalItem) >= 12) {
    out->total = uint64_t{readBE32(totalItem + 8)} * width;
    out->hasTotal = true;
  }
  if (!pieceItem) return true;
  const uint64_t ll = itemLength(pieceItem);
  if (ll < 12) return false;
  const uint64_t claimed = readBE32(pieceItem + 8);
  const uint64_t bytes = claimed * width;
  if (claimed > askedChars || bytes > ll - 12) return false;
  out->field = pieceItem + 8;
  out->bytes = bytes;
  return true;
}

// ---------------------------------------------------------------------------
// The retrieve-LOB request
// ---------------------------------------------------------------------------

uint32_t buildRetrieveLob(STATEMENT_INFO& s, const DESCRIPTOR_RECORD& record, uint32_t locator, uint32_t length,
                          uint32_t offset, uint32_t column) {
  uint32_t rc = startRequest(s, kServerSql, kReqRetrieveLob, kReplyWanted | kReplyResultData);
  if (rc) return rc;
  setRequestBlockHandles(s, true, true);
  // The handle goes back as the host gave it in the row.
  addLongParam(s, kCpLocator, locator);
  addLongParam(s, kCpLobLength, byteSwap32(length));
  addLongParam(s, kCpLobOffset, byteSwap32(offset));
  if (s.modLevelAtLeast(6)) addLongParam(s, kCpLobColumn, byteSwap32(column));
  if (!s.serverLevelAtLeast(51) && s.compressionAllowed) addByteParam(s, kCpLobCompression, 0xF1);
  if (s.modLevelAtLeast(4)) addByteParam(s, kCpLobOption, 0xF1);
  // The piece of a double-byte LOB counts characters of two bytes, also
  // when it comes run-length encoded.
  s.doubleByteLob = lobCharWidth(record) == 2 ? 1 : 0;
  return 0;
}

uint32_t fetchRtvLobData(STATEMENT_INFO& s, const DESCRIPTOR_RECORD& record, uint32_t locator, uint32_t length,
                         uint32_t offset, uint32_t column) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcfetch.fetchRtvLobData", &rc);
  HOST_REPLY& r = s.replies[1];
  dropPrefetched(s);
  if ((rc = buildRetrieveLob(s, record, locator, length, offset, column)) != 0) {
    s.doubleByteLob = 0;
    return rc;
  }
  if ((rc = sendAndReceive(s, &r)) != 0) return rc;
  s.lastErrorClass = r.errorClass;
  s.lastReturnCode = r.returnCode;
  if (r.errorClass == 0 || r.returnCode == 0) return 0;
  LobReplyErrors lob(s);
  if (r.returnCode < 0) {
    rc = raiseHostError(&s.diag);
    releaseReply(&r);
    return rc;
  }
  TRACE_DETAIL("fetchRtvLobData received a sClass of " << r.errorClass << " and lRC of " << r.returnCode);
  postHostWarning(&s.diag);
  return 0;
}

// ---------------------------------------------------------------------------
// SQLGetData of a locator column
// ---------------------------------------------------------------------------

uint32_t getLocatorData(STATEMENT_INFO& s, DESCRIPTOR_RECORD* ird, uint16_t column, int32_t cType,
                        DESCRIPTOR_RECORD* app, const uint8_t* field, void* target, int64_t bufferLength,
                        int64_t* indicator) {
  if (isDeliveredWhole(ird)) return answerNoData(s);
  const uint32_t width = lobCharWidth(*ird);
  const uint64_t c = cTypeCharWidth(cType);
  const uint64_t buffer = static_cast<uint64_t>(bufferLength);
  uint64_t total = cappedLength(s, ird->hostLength);
  const uint64_t b = ird->bytesReturned;
  if (b >= total && total > 0) return answerNoData(s);
  uint32_t locator;
  std::memcpy(&locator, field, 4);
  HOST_REPLY& lob = s.replies[1];
  const uint64_t perChar = bufferBytesPerCharacter(*ird, cType, width);
  const uint64_t hostChars = ird->hostLength / width;
  uint64_t room = buffer > c ? std::min<uint64_t>(buffer - c, kLargestPiece) : 0;
  if (width == 2) room &= ~uint64_t{1};
  uint64_t chars = std::min<uint64_t>(room / perChar, hostChars);
  CONV_CONTEXT context = conversionContext(s);
  context.position = DIAG_POSITION{.row = 0, .column = column};

  if (chars > 0) {
    // A value read whole when its length was asked is taken from there;
    // otherwise the next piece is asked for.
    LOB_PIECE piece;
    uint64_t skip = 0;
    bool fromPrefetch = prefetchedFor(s, locator);
    if (fromPrefetch) {
      if (!readLobPiece(lob.resultData, lob.item3810, width, kLargestPiece, &piece)) return brokenPiece(s);
      // A value read only in part is read on from the host.
      if (piece.bytes > b) skip = b;
      else fromPrefetch = false;
    }
    if (!fromPrefetch) {
      uint32_t rc = fetchRtvLobData(s, *ird, locator, static_cast<uint32_t>(chars), static_cast<uint32_t>(b / width),
                                    column);
      if (rc) return rc;
      if (!readLobPiece(lob.resultData, lob.item3810, width, chars, &piece)) return brokenPiece(s);
      holdBackOpenCharacter(piece, *ird, width, b);
    }
    if (piece.hasTotal) total = cappedLength(s, piece.total);
    const uint64_t available = piece.bytes > skip ? piece.bytes - skip : 0;
    if (available == 0) {
      // An empty value answers once with length 0; a piece that stops
      // short of the total the host named is broken.
      if (b < total && piece.hasTotal) return brokenPiece(s);
      zeroTerminator(target, c, buffer);
      if (indicator) *indicator = 0;
      markDeliveredWhole(ird);
      dropPrefetched(s);
      return 0;
    }
    const size_t before = s.diag.count();
    uint64_t returned = 0;
    uint64_t consumed = 0;
    const uint32_t rc =
        convertPiece(context, ird, cType, app, piece, skip, target, buffer, &returned, &consumed);
    if (rc) {
      ird->bytesReturned = static_cast<uint32_t>(b);
      return rc;
    }
    const uint64_t next = b + consumed;
    // The value's own length is known once the host named it; until then
    // a piece shorter than asked for ends it.
    const uint64_t end = piece.hasTotal ? total : (available < chars * width ? next : total);
    setPosition(ird, next, std::min(end, total));
    const uint64_t remaining = remainingFor(*ird, cType, width, std::min(end, total), b);
    if (next < std::min(end, total) || remaining > buffer - c) {
      if (indicator) *indicator = static_cast<int64_t>(remaining);
      if (!postedTruncation(s.diag, before))
        postErrorAt(&s.diag, DIAG_POSITION{.row = DIAG_POSITION::kNoRow, .column = column}, kLobTruncated | kWarning,
                    static_cast<int>(column));
    } else if (indicator) {
      *indicator = static_cast<int64_t>(returned);
    }
    if (!fromPrefetch || isDeliveredWhole(ird)) dropPrefetched(s);
    return 0;
  }

  // No room for data: the application asks for the length. A one-column
  // result's LOB that is small enough is read whole now, so that the call
  // with a buffer that follows needs no request.
  uint32_t rc;
  const bool alreadyRead = prefetchedFor(s, locator);
  if (!alreadyRead && s.ird.columns.count == 1 && ird->hostLength <= kPrefetchLimit && b == 0) {
    uint64_t n = cappedLength(s, kPrefetchLimit);
    if (cType == SQL_C_WCHAR) n /= 2;
    n = std::min(n, hostChars);
    if ((rc = fetchRtvLobData(s, *ird, locator, static_cast<uint32_t>(n), 0, column)) != 0) return rc;
    LOB_PIECE piece;
    if (!readLobPiece(lob.resultData, lob.item3810, width, n, &piece)) return brokenPiece(s);
    s.lobPrefetched = 1;
    s.lobPrefetchLocator = locator;
  } else if (!alreadyRead) {
    if ((rc = fetchRtvLobData(s, *ird, locator, 0, static_cast<uint32_t>(b / width), column)) != 0) return rc;
  }
  LOB_PIECE piece;
  if (!readLobPiece(nullptr, lob.item3810, width, 0, &piece)) return brokenPiece(s);
  if (piece.hasTotal) total = cappedLength(s, piece.total);
  if (!prefetchedFor(s, locator)) releaseReply(&lob);
  const uint64_t remaining = remainingFor(*ird, cType, width, total, b);
  if (buffer >= c) zeroTerminator(target, c, buffer);
  if (indicator) *indicator = static_cast<int64_t>(remaining);
  if (remaining > (buffer > c ? buffer - c : 0) || buffer == 0)
    postErrorAt(&s.diag, DIAG_POSITION{.row = DIAG_POSITION::kNoRow, .column = column}, kLobTruncated | kWarning,
                static_cast<int>(column));
  return 0;
}

// ---------------------------------------------------------------------------
// Bound locator columns
// ---------------------------------------------------------------------------

uint32_t bindLocatorValue(STATEMENT_INFO& s, CONV_CONTEXT& context, DESCRIPTOR_RECORD* ird, uint32_t column,
                          int32_t cType, DESCRIPTOR_RECORD* app, const uint8_t* field, uint8_t* target,
                          uint64_t elementSize, int64_t* length) {
  const uint32_t width = lobCharWidth(*ird);
  const uint64_t c = cTypeCharWidth(cType);
  uint32_t locator;
  std::memcpy(&locator, field, 4);
  TRACE_DETAIL("getting data for locator: " << locator);
  HOST_REPLY& lob = s.replies[1];
  const DIAG_POSITION at = context.position;
  const uint64_t perChar = bufferBytesPerCharacter(*ird, cType, width);
  uint64_t room = elementSize > c ? elementSize - c : 0;
  if (width == 2) room &= ~uint64_t{1};
  uint64_t total = cappedLength(s, ird->hostLength);
  const uint64_t hostChars = total / width;
  uint32_t rc = 0;

  if (room / perChar == 0) {
    // An element with no room for a character: only the length is asked
    // for, and no data is written.
    if ((rc = fetchRtvLobData(s, *ird, locator, 0, 0, column)) != 0) return rc;
    LOB_PIECE piece;
    if (!readLobPiece(nullptr, lob.item3810, width, 0, &piece)) return brokenPiece(s);
    if (piece.hasTotal) total = cappedLength(s, piece.total);
    releaseReply(&lob);
    if (length) *length = static_cast<int64_t>(remainingFor(*ird, cType, width, total, 0));
    if (total > 0 || elementSize == 0) postErrorAt(&s.diag, at, kLobTruncated | kWarning, static_cast<int>(column));
    else if (elementSize >= c) zeroTerminator(target, c, elementSize);
    return 0;
  }

  uint64_t b = 0;        // host bytes of the value delivered
  uint64_t written = 0;  // bytes of the element filled
  const size_t before = s.diag.count();
  bool cut = false;
  for (;;) {
    const uint64_t chars = std::min<uint64_t>((room - written) / perChar, hostChars);
    if (chars == 0) {
      cut = b < total;
      break;
    }
    if ((rc = fetchRtvLobData(s, *ird, locator, static_cast<uint32_t>(chars), static_cast<uint32_t>(b / width),
                              column)) != 0)
      return rc;
    LOB_PIECE piece;
    if (!readLobPiece(lob.resultData, lob.item3810, width, chars, &piece)) return brokenPiece(s);
    holdBackOpenCharacter(piece, *ird, width, b);
    if (piece.hasTotal) total = cappedLength(s, piece.total);
    if (piece.bytes == 0) {
      if (b < total && piece.hasTotal) return brokenPiece(s);
      if (b == 0) zeroTerminator(target, c, elementSize);
      releaseReply(&lob);
      break;
    }
    uint64_t returned = 0;
    uint64_t consumed = 0;
    rc = convertPiece(context, ird, cType, app, piece, 0, target + written, elementSize - written, &returned,
                      &consumed);
    releaseReply(&lob);
    ird->bytesReturned = 0;
    if (rc) return rc;
    b += consumed;
    const uint64_t added = std::min(returned, elementSize - written > c ? elementSize - written - c : 0);
    written += added;
    if (b >= total) break;
    // A piece the conversion could not take whole filled the element.
    if (consumed < piece.bytes || consumed == 0) {
      cut = true;
      break;
    }
  }
  if (cut) {
    if (length) *length = static_cast<int64_t>(remainingFor(*ird, cType, width, total, 0));
    if (!postedTruncation(s.diag, before)) postErrorAt(&s.diag, at, kLobTruncated | kWarning, static_cast<int>(column));
  } else if (length) {
    *length = static_cast<int64_t>(written);
  }
  return 0;
}

// ---------------------------------------------------------------------------
// A whole value (output parameters)
// ---------------------------------------------------------------------------

uint32_t readWholeLocatorValue(STATEMENT_INFO& s, DESCRIPTOR_RECORD* ipd, uint32_t parameter, uint32_t locator,
                               int32_t cType, DESCRIPTOR_RECORD* app, void* target, uint64_t bufferLength,
                               uint64_t* returned, bool* empty) {
  const uint32_t width = lobCharWidth(*ipd);
  const uint64_t chars = std::min<uint64_t>(ipd->hostLength / width, kLargestPiece);
  HOST_REPLY& lob = s.replies[1];
  *returned = 0;
  *empty = false;
  uint32_t rc = fetchRtvLobData(s, *ipd, locator, static_cast<uint32_t>(chars), 0, 0);
  if (rc) return rc;
  LOB_PIECE piece;
  if (!readLobPiece(lob.resultData, lob.item3810, width, chars, &piece)) return brokenPiece(s);
  if (piece.bytes == 0) {
    releaseReply(&lob);
    *empty = true;
    return 0;
  }
  CONV_CONTEXT context = conversionContext(s);
  context.position = DIAG_POSITION{.row = 0, .column = static_cast<int32_t>(parameter)};
  uint64_t consumed = 0;
  rc = convertPiece(context, ipd, cType, app, piece, 0, target, bufferLength, returned, &consumed);
  ipd->bytesReturned = 0;
  releaseReply(&lob);
  return rc;
}

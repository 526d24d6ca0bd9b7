// The request datastream: a 40-byte big-endian header (DS_HEADER) followed
// by code-point items (DS_PARAM: u32 LL including its 6-byte head, u16 code
// point, LL - 6 bytes of data), built in a conversation object's request
// buffer and sent with sendRequest (no reply) or the exchanges of
// host/hostreply.h.
//
// Building a request, in this order:
//   1. startRequest (area, cleared header, server, request id, reply-part
//      bitmap, return and fill handles, reply expected);
//   2. setRequestBlockHandles where the request uses the statement's
//      request parameter block or parameter-marker descriptor;
//   3. the writers;
//   4. sendRequest, sendAndReceive, sendAndCheckReply or sendAndCheckSQLCA.
//
// Every writer makes room for its head and its reserve first, moving the
// request from the inline area to the heap or to a larger heap buffer as
// needed, so no item is ever written past the buffer. A writer answers the
// address of its item, valid until the next writer call, or null when the
// item could not be written (no memory, text that cannot be converted); the
// failure stays on the object and sendRequest then posts it and sends
// nothing.
#pragma once

#include <cstddef>
#include <cstdint>

class odbcComm;

constexpr uint32_t kHeaderBytes = 40;

// Offsets of the header fields (request form).
enum DsHeaderOffset : uint32_t {
  kHdrTotalLength = 0,
  kHdrHeaderId = 4,
  kHdrServerId = 6,
  kHdrInstance = 8,
  kHdrCorrelation = 12,
  kHdrTemplateLength = 16,
  kHdrRequestId = 18,
  kHdrReplyBitmap = 20,
  kHdrReserved = 24,
  kHdrReturnHandle = 28,
  kHdrFillHandle = 30,
  kHdrBasedOnHandle = 32,
  kHdrRpbHandle = 34,
  kHdrPmdHandle = 36,
  kHdrItemCount = 38,
};

// The header of a request (or reply), big-endian on the wire.
struct DS_HEADER {
  uint8_t bytes[kHeaderBytes];
};

// DS_SERVER_ID
enum DsServerId : uint16_t {
  kServerSql = 0xE004,
  kServerLibraryList = 0xE005,
  kServerCatalog = 0xE006,
};

// DS_REPLY_PART: the reply-part bitmap.
enum DsReplyPart : uint32_t {
  kReplyWanted = 0x80000000u,
  kReplyMessageId = 0x40000000u,
  kReplyFirstLevelText = 0x20000000u,
  kReplySecondLevelText = 0x10000000u,
  kReplyDataFormat = 0x08000000u,
  kReplyResultData = 0x04000000u,
  kReplySqlca = 0x02000000u,
  kReplyServerAttributes = 0x01000000u,
  kReplyMarkerFormat = 0x00800000u,
  kReplyPackageInfo = 0x00100000u,
  kRequestCompressed = 0x00080000u,
  kReplyMayBeCompressed = 0x00040000u,
  kReplyExtendedColumnInfo = 0x00020000u,
};

// DS_REQUEST_ID (server 0xE004 unless the name says otherwise).
enum DsRequestId : uint16_t {
  kReqPing = 0x0000,
  kReqPrepareDescribe = 0x1803,
  kReqOpenDescribe = 0x1804,
  kReqExecute = 0x1805,
  kReqExecuteImmediate = 0x1806,
  kReqCommit = 0x1807,
  kReqRollback = 0x1808,
  kReqExecuteConnect = 0x1809,
  kReqCloseCursor = 0x180A,
  kReqFetch = 0x180B,
  kReqLibraryList = 0x180C,  // server 0xE005
  kReqOpenDescribeFetch = 0x180E,
  kReqCreatePackage = 0x180F,
  kReqReturnPackage = 0x1815,
  kReqRetrieveLob = 0x1816,
  kReqWriteLob = 0x1817,
  kReqCancel = 0x1818,
  kReqCreateRpb = 0x1D00,
  kReqDeleteRpb = 0x1D02,
  kReqChangeRpb = 0x1D03,
  kReqChangePmd = 0x1E00,
  kReqDeletePmd = 0x1E01,
  kReqMessageText = 0x1F00,
  kReqDeleteResultSet = 0x1F01,
  kReqSetAttributes = 0x1F80,
  // Catalog server 0xE006.
  kCatLibraries = 0x1800,
  kCatTables = 0x1804,
  kCatColumns = 0x1807,
  kCatStatistics = 0x1808,
  kCatForeignKeys = 0x1809,
  kCatPrimaryKeys = 0x180A,
  kCatSpecialColumns = 0x180B,
};

// The compressed request body replaces every item with this one.
constexpr uint16_t kCpCompressedBody = 0x3832;
// Requests are compressed from this length on.
constexpr uint64_t kCompressFrom = 1024;

// Steps 1 to 4 of the building order. `estimate` is the builder's estimate
// of the whole request; above 1024 bytes the request starts on the heap.
// Answers 0, or 30027 (posted) when the heap buffer cannot be had.
uint32_t startRequest(odbcComm& comm, uint16_t serverId, uint16_t requestId, uint32_t replyBitmap,
                      uint64_t estimate = 0);
// Writes the object's statement id as request-parameter-block handle
// (offset 34) and/or parameter-marker-descriptor handle (offset 36).
void setRequestBlockHandles(odbcComm& comm, bool requestBlock, bool markerDescriptor);

// Frees the heap buffer; for n > 0 allocates n bytes as the new heap
// buffer and request header. Answers 0, or 30027 (posted).
uint32_t allocRequestBuffer(odbcComm& comm, uint64_t n);

// The length of the request built so far, header included.
uint64_t requestLength(const odbcComm& comm);

// --- Writers ------------------------------------------------------------------

uint8_t* addEmptyParam(odbcComm& comm, uint16_t codePoint);
uint8_t* addByteParam(odbcComm& comm, uint16_t codePoint, uint8_t value);
// The value is copied as it is: callers pass it in wire order.
uint8_t* addShortParam(odbcComm& comm, uint16_t codePoint, uint16_t value);
uint8_t* addLongParam(odbcComm& comm, uint16_t codePoint, uint32_t value);
uint8_t* addRawParam(odbcComm& comm, uint16_t codePoint, const void* bytes, uint64_t n);
// u16 job CCSID, u16 n, the bytes unchanged.
uint8_t* addCcsidBytesParam(odbcComm& comm, uint16_t codePoint, const void* bytes, uint64_t n);
// u16 job CCSID, u16 m, the client text converted to the job CCSID. The
// converted text gets a reserve of n + (n + 1) / 3 * 2 bytes, filled with
// EBCDIC blanks beyond the text (the next item overwrites them); text that
// needs more is converted again into a larger reserve. With fixEscape the
// item's search escape byte is adapted to the job CCSID.
uint8_t* addTextParam(odbcComm& comm, uint16_t codePoint, const char* text, uint64_t n, bool fixEscape);
// UTF-16 text (n bytes): as Unicode (asUnicode: CCSID 1200 when unicodeMode
// is 2, else 13488, the text byte-swapped) or converted to the job CCSID.
// Callers set asUnicode from host level 51 with unicodeMode not 0.
uint8_t* addWideTextParam(odbcComm& comm, uint16_t codePoint, const char16_t* text, uint64_t n, bool asUnicode);
// As addWideTextParam with a u32 length field.
uint8_t* addLongTextParam(odbcComm& comm, uint16_t codePoint, const char16_t* text, uint64_t n, bool asUnicode);
// An item of n bytes that the caller wrote already at the write cursor + 6,
// in the room the request was started with: only its head is written, the
// bytes stay as they are. Null (the request failed) without that room.
uint8_t* addPlacedParam(odbcComm& comm, uint16_t codePoint, uint64_t n);
// u16 value (native in, big-endian out), then n bytes (zeroed) that the
// caller writes at item + 8.
uint8_t* addParamHeader(odbcComm& comm, uint16_t codePoint, uint64_t n, uint16_t value);

// Rewrites, for the job CCSIDs that place it elsewhere, the byte before an
// EBCDIC "%" (0x6C) or "_" (0x6D) in an item written by addTextParam (CCSID
// at offset 6, length at 8, text from 10). Answers the item.
uint8_t* fixSearchEscapeForCcsid(uint8_t* item);

// --- Sending --------------------------------------------------------------------

// Finishes the request (compressed when the connection allows and it pays),
// sends it and ends the request whatever the result: a failed one frees
// its heap buffer, a sent one keeps its buffers for the next request
// unless they are larger than 256 KiB. Answers 0,
// or the number posted: the first writer failure, 30027, or zelcore's
// return code of the send.
uint32_t sendRequest(odbcComm& comm);
// 0 compressed; 111 shorter than kCompressFrom; 30027 (posted); or the
// compressor's result (the request then goes out as it is).
uint32_t compressRequest(odbcComm& comm);

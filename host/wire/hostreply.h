// The reply datastream: a reply has the shape of a request (40-byte header,
// then code-point items). sendAndReceive exchanges the request being built
// in a conversation object and parses the reply into a HOST_REPLY that the
// caller owns and empties with releaseReply.
//
// Reply header fields besides the request form's: the total length at 0
// (native order once received), byte 24 bit 7 (the reply is compressed),
// the error class at 34 (u16; 0 none, 1 SQL with the SQLCODE as return
// code) and the return code at 36 (i32).
//
// Everything the host sends is checked before it is used: the item walk,
// every item that the parser records against its own layout, the
// decompressed and expanded sizes. A reply that does not hold together is
// refused with 30187 (HY000); nothing is read or written outside the reply.
#pragma once

#include <cstdint>

class odbcComm;

struct HOST_REPLY {
  uint32_t errorClass = 0;
  int32_t returnCode = 0;
  uint8_t* replyBuffer = nullptr;  // the whole reply, owned
  uint64_t size = 0;               // bytes of replyBuffer
  uint8_t* messageId = nullptr;        // 0x3801
  uint8_t* messageText = nullptr;      // 0x3802
  uint8_t* secondLevelText = nullptr;  // 0x3803
  uint8_t* serverAttributes = nullptr; // 0x3804
  uint8_t* dataFormat = nullptr;       // 0x380C or 0x3812 (owned when ownsDataFormat)
  uint8_t* resultData = nullptr;       // 0x380E or 0x380F (owned when ownsResultData)
  uint8_t* sqlca = nullptr;            // 0x3807
  uint8_t* markerFormat = nullptr;     // 0x380D or 0x3813 (owned when ownsMarkerFormat)
  uint8_t* extendedColumnInfo = nullptr;  // 0x3811
  uint8_t* item380A = nullptr;
  uint8_t* packageInfo = nullptr;      // 0x380B
  uint8_t* item3810 = nullptr;
  // Buffers that statement and catalog processing attach (allocated with
  // new uint8_t[]); always freed with the reply.
  uint8_t* ownedBuffers[3] = {nullptr, nullptr, nullptr};
  uint8_t ownsResultData = 0;
  uint8_t ownsDataFormat = 0;
  uint8_t ownsMarkerFormat = 0;
};

// The length word of an item as received (big-endian), for readers.
uint32_t itemLength(const uint8_t* item);

// Items every record of a HOST_REPLY has been checked to hold at least:
// 0x3801 (CCSID and 7 characters): 15; 0x3802/0x3803: 10 plus their text;
// 0x3807: 142 (the SQLCA up to its SQLSTATE); 0x380E: 26 plus its
// indicators and rows; 0x380F: 12 plus its data; 0x3810: 12. Every other
// recorded item is longer than its 6-byte head. An item expanded from
// run-length form carries its expanded length in its length word.

// Exchanges the request being built in comm and parses the reply into
// `reply`, which must be empty. Answers 0 or the number posted.
uint32_t sendAndReceive(odbcComm& comm, HOST_REPLY* reply);
// Parses reply->replyBuffer (reply->size bytes, the length word native).
uint32_t parseReply(odbcComm& comm, HOST_REPLY* reply);
uint32_t decompressReply(odbcComm& comm, HOST_REPLY* reply);
uint32_t expandResultData(odbcComm& comm, HOST_REPLY* reply);
// releaseReply for a reply of `comm` whose buffers the next exchange may
// use again: the reply buffer and an expanded result data buffer are kept
// by the conversation object.
void recycleReply(odbcComm& comm, HOST_REPLY* reply);
// Frees what the reply owns and clears every field; safe on an empty reply.
void releaseReply(HOST_REPLY* reply);

// The largest reply (after decompression or expansion) the parser accepts;
// tests and fuzzing lower it.
uint64_t replySizeLimit();
void setReplySizeLimit(uint64_t bytes);

// Request and reply objects: the object-based path of an exchange.
//
// An odbcRqDs carries its own header, parameter area and two-entry send list;
// an odbcRpDs receives its reply into buffers of its own (the 40-byte header
// and a body buffer that a derived class registers) and dispatches each item
// to a virtual handler. exchangeRequest joins the two over a conversation.
// Requests of this path are never compressed and never ask for a compressed
// reply.
#pragma once

#include <cstddef>
#include <cstdint>
#include <memory>

#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "host/wire/odbccomm.h"
#include "platform/zelcore_comm.h"

class odbcComm;
struct ERROR_LIST;

// A request built outside the conversation object. The parameter area is
// owned and grows as the writers need, so no item can run past it.
struct odbcRqDs {
  // Starts the header: cleared from the bitmap field on, server id written;
  // the parameter area gets `capacity` bytes to begin with.
  odbcRqDs(odbcComm* comm, uint16_t serverId, size_t capacity = 0);
  ~odbcRqDs();
  odbcRqDs(const odbcRqDs&) = delete;
  odbcRqDs& operator=(const odbcRqDs&) = delete;

  // Writes the request id and the reply-part bitmap.
  void setRequest(uint16_t requestId, uint32_t replyBitmap);
  // Makes room for n bytes at the cursor and answers their address
  // (valid until the next writer call), advancing the cursor; null when no
  // memory could be had (the request then fails to send).
  uint8_t* claim(size_t n);
  // Counts items written directly through claim().
  void countItems(uint16_t n);
  // The parameter area and what has been written of it.
  uint8_t* start() const { return area_.get(); }
  size_t written() const { return static_cast<size_t>(cursor - area_.get()); }

  odbcComm* comm;
  uint8_t* cursor = nullptr;
  DS_HEADER header{};
  zelcore::DsBufferListOf<2> sendList{};
  uint32_t failure = 0;  // the first writer failure (30027, 30019)

 private:
  std::unique_ptr<uint8_t[]> area_;
  size_t capacity_ = 0;
};

// Items of a request object, each advancing the cursor by its LL and
// counting itself; null when the item could not be written.
uint8_t* addByteParamToRequest(odbcRqDs& request, uint16_t codePoint, uint8_t value);
// Values in wire order, copied as they are.
uint8_t* addShortParamToRequest(odbcRqDs& request, uint16_t codePoint, uint16_t value);
uint8_t* addLongParamToRequest(odbcRqDs& request, uint16_t codePoint, uint32_t value);
uint8_t* addRawParamToRequest(odbcRqDs& request, uint16_t codePoint, const void* bytes, size_t n);
// u16 job CCSID, u16 m, the client text converted to the job CCSID.
uint8_t* addTextParamToRequest(odbcRqDs& request, uint16_t codePoint, const char* text, size_t n);
// Code point 0x3804: u16 value (wire order), u16 job CCSID, the converted
// text.
uint8_t* addSortParamToRequest(odbcRqDs& request, uint16_t value, const char* text, size_t n);
// Code point 0x3804 in the qualified-name form of a text LIB/NAME: u16 3,
// u16 job CCSID, u16 length of the converted NAME, NAME converted, u16
// length of the converted LIB, LIB converted. The text is split at its first
// "/". The lengths are those of the converted bytes.
uint8_t* writeQualifiedNameParam(odbcRqDs& request, const char* text, size_t n);

// Makes the request ready to send: header fields, send list {header,
// parameter area}, total length.
void finishRequestObject(odbcRqDs* request);

// The reply side. Virtual operations, in this order: parse, isReplyReceived,
// getReplyBuffers, checkReplyRC, then the item handlers of 0x3801, 0x3802,
// 0x3803, 0x3804, a spare slot, 0x380C, 0x380E, 0x3807, 0x380D, a spare
// slot, 0x380B and 0x380F. The spare slots are never called. A handler gets
// the item (its length word already in native order) and its length. The
// two receive questions are those a conversation passes on to the reply
// object attached to it.
class odbcRpDs {
 public:
  // kFlagError: the host answered an error, or parse refused the reply as
  // one that does not hold together (30187).
  enum Flag : uint32_t { kFlagWarning = 1, kFlagError = 2, kFlagResultData = 4 };

  explicit odbcRpDs(ERROR_LIST* diagnostics);
  // Not virtual: reply objects live on their caller's stack.
  ~odbcRpDs();
  odbcRpDs(const odbcRpDs&) = delete;
  odbcRpDs& operator=(const odbcRpDs&) = delete;

  virtual uint32_t parse();
  virtual bool isReplyReceived();
  virtual zelcore::DS_BUFFER_LIST* getReplyBuffers(uint32_t* replyLength);
  virtual uint32_t checkReplyRC();
  virtual void onCp3801(uint8_t* item, uint32_t length);
  virtual void onCp3802(uint8_t* item, uint32_t length);
  virtual void onCp3803(uint8_t* item, uint32_t length);
  virtual void onCp3804(uint8_t* item, uint32_t length);
  virtual void onSlot8(uint8_t* item, uint32_t length);
  virtual void onCp380C(uint8_t* item, uint32_t length);
  virtual void onCp380E(uint8_t* item, uint32_t length);
  virtual void onCp3807(uint8_t* item, uint32_t length);
  virtual void onCp380D(uint8_t* item, uint32_t length);
  virtual void onSlot13(uint8_t* item, uint32_t length);
  virtual void onCp380B(uint8_t* item, uint32_t length);
  virtual void onCp380F(uint8_t* item, uint32_t length);

  uint32_t flags = 0;
  uint8_t* firstParam = nullptr;
  ERROR_LIST* diagnostics;
  alignas(8) uint8_t header[kHeaderBytes] = {};
  HOST_REPLY reply;
  zelcore::DsBufferListOf<2> bufferList{};

  // The error class and return code of the reply, native (after parse).
  uint32_t errorClass() const;
  int32_t returnCode() const;

 protected:
  // Registers the body buffer as entry 1 of the receive list.
  void setBodyBuffer(uint8_t* body, uint32_t size);

 private:
  uint32_t bodyCapacity_ = 0;
  bool parsed_ = false;
};

// One send and one receive over comm's conversation, the reply going into
// the reply object's buffers. Does not parse. Answers 0 or zelcore's return
// code (posted on comm's diagnostics).
uint32_t exchangeRequest(odbcComm& comm, odbcRqDs& request, odbcRpDs& reply);

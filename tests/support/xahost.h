// The host side of the XA wire (docs/xa.md) for tests, written from that
// document and not from zelcore: it decodes each XA request that reaches a
// SignonTestServer, records it and answers with a scripted result. Any
// other datastream request is answered with an empty class-0 reply of its
// own server and request id (enough for the set-SQL-attributes requests
// the driver sends around an enlistment).
#pragma once

#include <cstdint>
#include <deque>
#include <functional>
#include <map>
#include <mutex>
#include <string>
#include <vector>

#include "tests/support/signonserver.h"

namespace zeltest {

// One XA request as the host read it.
struct XaSeen {
  uint16_t requestId = 0;
  uint16_t returnHandle = 0, fillHandle = 0;
  uint32_t replyBitmap = 0;
  bool hasXid = false;
  int32_t formatID = 0;
  std::string gtrid, bqual;  // the bytes
  bool hasFlags = false;
  uint32_t flags = 0;
  bool hasOptions = false;
  uint32_t mask = 0;
  std::string rdb;  // up to the zero
  uint32_t transactionTimeout = 0, lockTimeout = 0;
  bool hasCount = false;
  uint32_t count = 0;
  bool wellFormed = true;  // every item of docs/xa.md's shape
};

// An XID the host lists in a recover reply.
struct XaListed {
  int32_t formatID;
  std::string gtrid, bqual;
};

class XaScriptHost {
 public:
  // Puts the script in front of `options.onRequest` and `closeAfter`.
  void attach(HostOptions& options);

  // The result of every later request with this id (default XA_OK).
  void setResult(uint16_t requestId, int32_t result);
  // The result of the next request with this id only (queued in order).
  void queueResult(uint16_t requestId, int32_t result);
  // Replaces the reply of the next request with this id by these bytes
  // (a whole frame; the server sets its correlation id).
  void queueRawReply(uint16_t requestId, std::vector<uint8_t> frame);
  // The next request with this id closes the connection: before it is
  // answered, or after its (lost) reply was made.
  void dropAt(uint16_t requestId);
  // What recover lists (all at once, up to the count asked for).
  void setRecoverList(std::vector<XaListed> xids);

  std::vector<XaSeen> seen();
  // The ids of the XA requests seen, in order ("1A01 1A02 ...").
  std::string verbs();
  void clear();

  std::vector<uint8_t> answer(const std::vector<uint8_t>& request);

 private:
  std::mutex lock_;
  std::map<uint16_t, int32_t> results_;
  std::map<uint16_t, std::deque<int32_t>> queued_;
  std::map<uint16_t, std::deque<std::vector<uint8_t>>> raw_;
  std::map<uint16_t, int> drops_;
  bool dropNow_ = false;
  std::vector<XaListed> recoverList_;
  std::vector<XaSeen> seen_;
};

// The decoding alone, for tests that look at bytes a client wrote.
XaSeen decodeXaRequest(const std::vector<uint8_t>& frame);

}  // namespace zeltest

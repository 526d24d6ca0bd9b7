// The server-attributes exchange of a connect: a set-SQL-attributes request
// (0x1F80, reply wanted with the server attributes) that tells the host how
// this client works, and the reply item 0x3804 from which the connection
// learns the server job's CCSID, the relational database name, the host
// release and modification levels and the server job's identity.
#pragma once

#include <cstdint>

#include "core/strings.h"
#include "host/wire/odbcrqds.h"

struct CONNECT_INFO;

// Bytes of the fixed block of ten items that opens the request.
constexpr size_t kServerAttributesBlockBytes = 94;
// The body buffer of the reply object.
constexpr uint32_t kServerAttributesReplyBytes = 4174;

// The request, built on a connection and the default schema of its
// library list (empty on the repeated exchange).
struct odbcRqDsOptServerAttr : odbcRqDs {
  odbcRqDsOptServerAttr(CONNECT_INFO* connection, const BoundedStr& defaultSchema);
  CONNECT_INFO* connection;
  const BoundedStr& defaultSchema;
};

// Copies the fixed block into target and fills in the job CCSID, the
// language feature code and the format options.
void initServerAttributesBlock(uint8_t* target, CONNECT_INFO& connection);
// Fills the request: the fixed block, the items of the first pass (left out
// when the exchange is repeated) and those that depend on a known host
// level (left out while it is unknown), then finishes it.
void buildServerAttributesRequest(odbcRqDsOptServerAttr& request, uint16_t unicodeMode);

class odbcRpDsOptServerAttr : public odbcRpDs {
 public:
  explicit odbcRpDsOptServerAttr(CONNECT_INFO* connection);

  // A host warning other than class 7 and return code 304 is posted as a
  // warning; a host error is posted by the base parse.
  uint32_t checkReplyRC() override;
  // The base parse, then the refusal of a host below level 44 (30101).
  uint32_t parse() override;
  void onCp3804(uint8_t* item, uint32_t length) override;

 private:
  CONNECT_INFO* connection_;
  bool itemBroken_ = false;
  alignas(8) uint8_t body_[kServerAttributesReplyBytes];
};

// Builds, exchanges and parses one server-attributes request. 0 or the
// number posted.
uint32_t exchangeServerAttributes(CONNECT_INFO& connection, const BoundedStr& defaultSchema);

// The connect sequence's readers of host replies on arbitrary bytes: the
// server-attributes reply object (header, then body, as zelcore fills
// them) and the SQLCA of a host error, whose message tokens are walked
// below host level 54. The first byte chooses what is read and whether the
// length word and the item count tell the truth.
#include <cstdint>
#include <cstring>
#include <vector>

#include "core/objects.h"
#include "host/connectinfo.h"
#include "host/odbcsrvattr.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hosterr.h"
#include "host/wire/wire.h"

namespace {

struct Setup {
  ENVIRONMENT_INFO* env = new ENVIRONMENT_INFO;
  CONNECT_INFO* conn = new CONNECT_INFO(env);
  Setup() {
    conn->jobCcsid = 37;
    conn->jobCcsidWire = wire::swap16(37);
    conn->clientCodePage = 1208;
    createConverters(*conn);
  }
};

void serverAttributes(CONNECT_INFO& c, const uint8_t* data, size_t size, bool trueLength) {
  if (size < 40) return;
  odbcRpDsOptServerAttr reply(&c);
  std::memcpy(reply.header, data, 40);
  uint32_t length = static_cast<uint32_t>(size);
  if (trueLength) wire::putNative32(reply.header, length);
  else length = wire::getNative32(reply.header);
  zelcore::DS_BUFFER_LIST* list = reply.getReplyBuffers(&length);
  // What zelcore writes: at most the list's room, the body after the header.
  zelcore::DS_BUFFER_ENTRY body = zelcore::bufferEntry(list, 1);
  size_t n = size - 40 < body.length ? size - 40 : body.length;
  std::memcpy(reinterpret_cast<uint8_t*>(body.address), data + 40, n);
  reply.parse();
  // The connection goes back to where the next input finds it.
  c.jobCcsid = 37;
  c.jobCcsidWire = wire::swap16(37);
  createConverters(c);
  c.serverLevel = 53;
  c.modLevel = 0;
}

void sqlcaError(CONNECT_INFO& c, const uint8_t* data, size_t size, int32_t returnCode) {
  std::vector<uint8_t> sqlca(142, 0);
  std::memcpy(sqlca.data(), data, size < 142 ? size : 142);
  wire::put32(sqlca.data(), 142);
  c.serverLevel = 53;
  c.diag.lastHostErrorClass = 1;
  c.diag.lastHostReturnCode = returnCode;
  postSqlcaError(&c.diag, sqlca.data(), false);
}

}  // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  if (size < 1) return 0;
  CONNECT_INFO& c = *setup.conn;
  uint8_t mode = data[0];
  ++data;
  --size;
  if (mode & 1) sqlcaError(c, data, size, (mode & 2) ? -438 : -443);
  else serverAttributes(c, data, size, (mode & 2) != 0);
  clearErrors(&c.diag);
  return 0;
}

// A minimal client of the host simulator for tests: TCP or TLS, the sign-on
// exchange of docs/signon.md, and raw datastream frames. It is written for
// the tests alone and shares no code with the simulator or the driver.
#pragma once

#include <openssl/ssl.h>

#include <cstdint>
#include <string>
#include <vector>

namespace zeltest {

using Bytes = std::vector<uint8_t>;

struct WireItem {
  uint16_t cp = 0;
  Bytes data;  // after the 6-byte head
};

// A frame as received: the 40-byte header and the items after it.
struct WireFrame {
  Bytes bytes;
  uint32_t length() const;
  uint16_t serverId() const;
  uint32_t correlation() const;
  uint16_t requestId() const;
  uint8_t flags() const { return bytes.size() > 24 ? bytes[24] : 0; }
  uint16_t errorClass() const;
  int32_t returnCode() const;
  std::vector<WireItem> items() const;  // empty when the items do not parse
  const WireItem* find(uint16_t cp, std::vector<WireItem>& storage) const;
};

// Builds a request: header fields, then items, in wire order.
class RequestBuilder {
 public:
  RequestBuilder(uint16_t serverId, uint16_t requestId, uint32_t bitmap, uint16_t handle = 1);
  RequestBuilder& raw(uint16_t cp, const Bytes& data);
  RequestBuilder& u8(uint16_t cp, uint8_t v) { return raw(cp, Bytes{v}); }
  RequestBuilder& u16(uint16_t cp, uint16_t v);
  RequestBuilder& u32(uint16_t cp, uint32_t v);
  RequestBuilder& text(uint16_t cp, uint16_t ccsid, const Bytes& bytes);  // u16 CCSID, u16 length
  RequestBuilder& itemCount(uint16_t n) {  // forces a wrong count
    forcedCount_ = n;
    forceCount_ = true;
    return *this;
  }
  // The finished frame with this correlation id.
  Bytes finish(uint32_t correlation) const;
  const Bytes& body() const { return body_; }

 private:
  Bytes header_;
  Bytes body_;
  uint16_t count_ = 0;
  uint16_t forcedCount_ = 0;
  bool forceCount_ = false;
};

Bytes be16Bytes(uint16_t v);
Bytes be32Bytes(uint32_t v);
uint16_t readBe16(const uint8_t* p);
uint32_t readBe32(const uint8_t* p);
Bytes utf16be(const std::string& ascii);
Bytes ebcdic37(const std::string& ascii);  // letters, digits, blank and a few marks

class HostSimClient {
 public:
  HostSimClient() = default;
  ~HostSimClient();
  HostSimClient(const HostSimClient&) = delete;
  HostSimClient& operator=(const HostSimClient&) = delete;

  // Connects to 127.0.0.1:port; reads time out after `timeoutMs`.
  bool connect(int port, int timeoutMs = 3000);
  // TLS from the first byte, verifying the host against `caFile` as "localhost".
  bool startTls(const std::string& caFile);
  void setTimeout(int timeoutMs);

  // The sign-on exchange. Answers 0, the class-8 refusal code, or -1 when
  // the transport failed or the host broke the protocol.
  int signOn(const std::string& user, const std::string& password, const std::string& newPassword = {});
  // 0x7003; 0 with the 26-byte job identity, or the refusal code.
  int startDatabase(Bytes* jobId = nullptr);
  int connectAndSignOn(int port, const std::string& user, const std::string& password, Bytes* jobId = nullptr);

  bool send(const Bytes& frame);
  bool receive(WireFrame& frame);
  // Sends a request with the next correlation id and reads its reply.
  bool exchange(const RequestBuilder& request, WireFrame& reply);
  uint32_t nextCorrelation() { return ++correlation_; }
  // A control request; false when it fails, the host's answer in `answer`.
  bool control(const std::string& command, std::string* answer = nullptr);
  void signOff();
  void close();

  bool serverSignatureOk = false;
  uint32_t hostLevel = 0;
  uint16_t hostCcsid = 0;
  std::string signedOnUser;
  std::string lastError;

 private:
  bool readExact(uint8_t* p, size_t n);
  int fd_ = -1;
  SSL_CTX* ctx_ = nullptr;
  SSL* ssl_ = nullptr;
  uint32_t correlation_ = 0;
};

}  // namespace zeltest

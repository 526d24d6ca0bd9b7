// One signed-on client: its connection (plain or TLS), the sign-on
// exchange, and the datastream requests it sends, answered in arrival order
// on the session's own thread.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <cstdint>
#include <map>
#include <memory>
#include <mutex>
#include <string>
#include <vector>

#include "hostsim/hscodec.h"
#include "hostsim/hsconfig.h"
#include "hostsim/hsmessages.h"
#include "hostsim/hstypes.h"
#include "hostsim/hsverifier.h"
#include "hostsim/hswirelog.h"

namespace hostsim {

class Server;
class Session;
class SqlSession;

// What a handler answers: the class, the return code and what the error is
// about; the items go straight into the reply.
struct Exchange {
  Exchange(Session& s, const Header& h, const std::vector<Item>& i, ReplyBuilder& r)
      : session(s), header(h), items(i), reply(r) {}
  Session& session;
  const Header& header;
  const std::vector<Item>& items;
  ReplyBuilder& reply;
  uint16_t errorClass = 0;
  int32_t returnCode = 0;
  std::string detail;
  std::vector<std::string> sqlcaTokens;
  std::string sqlstate;  // empty: from the message table
  std::string messageText;  // the first-level text when the handler has its own (a signalled error)
  // The statement the request is about: its RPB handle (34), or the return
  // handle (28) when it has none; 1 is the connection.
  uint16_t statementId = 0;
  int32_t errd[6] = {};  // SQLERRD(1)-(6) of the reply's SQLCA
  uint8_t warn[11] = {0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40, 0x40};
  // The columns of the result rows the reply carries, for the wire log.
  const std::vector<HostField>* logColumns = nullptr;
  // The fault rule in force for the request, if any.
  const FaultRule* rule = nullptr;
  // The session closes once the reply is sent (a failed host).
  bool closeSession = false;

  void fail(uint16_t cls, int32_t rc, std::string what) {
    errorClass = cls;
    returnCode = rc;
    detail = std::move(what);
  }
  bool wants(uint32_t part) const { return (header.bitmap & part) != 0; }
  const Item* find(uint16_t cp) const;  // the last item with that code point
};

using Handler = void (*)(Exchange&);
struct HandlerRow {
  uint16_t serverId;
  uint16_t requestId;
  const char* name;
  Handler handler;
  bool statement;  // a statement request: its statement's pending error answers it
};
// The request handlers by server and request id.
const HandlerRow* findHandler(uint16_t serverId, uint16_t requestId);

// What the session has been told, kept for later requests and for tests.
struct SessionState {
  std::map<uint16_t, Bytes> attributes;  // last 0x1F80 item of each code point
  std::string isolation;
  std::vector<std::string> hostCommands;
  LibraryList libraryList;
  bool haveLastMessage = false;
  HostMessage lastMessage;
};

class Session : public std::enable_shared_from_this<Session> {
 public:
  Session(Server& server, int fd, uint64_t id, std::string peer);
  ~Session();
  Session(const Session&) = delete;
  Session& operator=(const Session&) = delete;

  void run();
  // From another thread: ends the session's reads and writes.
  void stop();

  uint64_t id() const { return id_; }
  Server& server() { return server_; }
  const std::string& user() const { return user_; }
  const Bytes& jobId() const { return jobId_; }
  const JobId& job() const { return job_; }
  SessionState& state() { return state_; }
  bool secure() const { return ssl_ != nullptr; }

  // Cancel from another session: a running request ends with class 1,
  // return code -952, and SQLite stops at its next step. False when nothing
  // was running.
  bool cancelRunning();
  bool cancelRequested() const { return cancelFlag_.load(std::memory_order_relaxed); }
  // The SQL service of the session, from the start of the database service.
  SqlSession& sql() { return *sql_; }
  // The date and time codes of the last 0x1F80 (ISO with '-' and
  // hh:mm:ss before one came).
  DateTimeFormats formatsOfSession() const;
  // Waits up to `ms`; true when the wait ended because of a cancel.
  bool waitCancellable(uint32_t ms);

  void event(JsonObject& fields);  // writes an event line for this session

 private:
  enum class Stage { Start, Challenged, SignedOn, Database };

  bool acceptTransport();
  bool readFrame(Bytes& frame, size_t limit);
  bool readExact(uint8_t* p, size_t n);
  bool writeAll(const Bytes& b);
  void setReadTimeout(uint32_t ms);
  void logFrame(Direction dir, const Bytes& frame, const std::vector<Item>& items, const FrameNote& note);
  bool sendReply(const ReplyBuilder& reply, bool compress, FrameNote note = {});

  bool handleSignonFrame(const Bytes& frame, const Header& h, const std::vector<Item>& items);
  bool signonStart(const Header& h, const std::vector<Item>& items);
  bool signonProof(const Header& h, const std::vector<Item>& items);
  bool startDatabase(const Header& h, const std::vector<Item>& items);
  bool refuse(const Header& h, uint16_t cls, int32_t rc, const char* why);
  bool handleControl(const Header& h, const std::vector<Item>& items);
  bool handleDatastream(const Bytes& frame, const Header& h);

  Server& server_;
  int fd_;
  uint64_t id_;
  std::string peer_;
  SSL* ssl_ = nullptr;
  Stage stage_ = Stage::Start;
  unsigned refusals_ = 0;
  uint64_t requests_ = 0;

  // sign-on
  std::string userSent_;
  std::string user_;
  Bytes clientNonce_;
  Bytes serverNonce_;
  Verifier verifier_;
  UserEntry entry_;

  JobId job_;
  Bytes jobId_;
  SessionState state_;

  std::mutex busyMutex_;
  std::condition_variable busyCv_;
  bool busy_ = false;
  bool cancelled_ = false;
  std::atomic<bool> cancelFlag_{false};
  std::atomic<bool> stopping_{false};
  std::unique_ptr<SqlSession> sql_;
};

}  // namespace hostsim

// The listener: accepts connections on the configured address, runs each
// session on a thread of its own, holds what sessions share (users, faults,
// the job registry, the wire log, the database) and stops on a signal.
#pragma once

#include <openssl/ssl.h>

#include <atomic>
#include <condition_variable>
#include <map>
#include <memory>
#include <mutex>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "hostsim/hsconfig.h"
#include "hostsim/hspackage.h"
#include "hostsim/hsprocs.h"
#include "hostsim/hswirelog.h"

namespace hostsim {

class Session;
class XaBranches;

class Server {
 public:
  explicit Server(Config config);
  ~Server();
  Server(const Server&) = delete;
  Server& operator=(const Server&) = delete;

  // Opens the database, loads the certificate and listens. The port is
  // known afterwards.
  bool start(std::string& error);
  uint16_t port() const { return port_; }
  // Accepts until a signal arrives on `signalFd`, then stops every session.
  void run(int signalFd);

  const Config& config() const { return config_; }
  WireLog& wireLog() { return log_; }
  SSL_CTX* tls() { return tls_; }
  // The SQLite file every session opens a connection to.
  const std::string& databasePath() const { return databasePath_; }
  // The [sql] keys as they stand (control commands change them).
  SqlSettings sqlSettings();

  // Incremented whenever a session changes the catalog (DDL, libraries,
  // aliases, grants), so that every session's catalog caches refresh.
  uint64_t catalogEpoch() const { return catalogEpoch_.load(); }
  void catalogChanged() { ++catalogEpoch_; }
  // The SQL packages, shared by every session.
  PackageStore& packages() { return packages_; }
  // The procedure registry as it stands; control commands replace it.
  std::shared_ptr<const ProcedureRegistry> procedures();
  // The branches of global transactions (server 0xE00F).
  XaBranches& xa() { return *xa_; }

  std::optional<UserEntry> findUser(const std::string& name);
  void storeVerifier(const std::string& name, const Verifier& v);

  HostFaults faults();
  // The fault rule for this request, counting down its uses.
  std::optional<FaultRule> takeRule(uint16_t serverId, uint16_t requestId, uint16_t statementId);
  // A control command; the answer text, ok false when it was refused.
  std::string control(const std::string& command, bool& ok);

  uint32_t nextJobNumber();
  void registerJob(const std::shared_ptr<Session>& s);
  void unregisterJob(const Session* s);
  std::shared_ptr<Session> findJob(const Bytes& jobId);

 private:
  void sessionEnded(uint64_t id);
  bool prepareDatabase(std::string& error);
  std::string procedureCommand(const std::vector<std::string>& words, bool& ok);

  Config config_;
  WireLog log_;
  SSL_CTX* tls_ = nullptr;
  std::string databasePath_;
  std::string privateDirectory_;  // of a private database, removed at the end
  int listenFd_ = -1;
  uint16_t port_ = 0;

  PackageStore packages_;
  // Destroyed after the sessions, which leave their branches to it.
  std::unique_ptr<XaBranches> xa_;
  std::atomic<uint64_t> catalogEpoch_{0};
  std::mutex procedureMutex_;
  std::shared_ptr<const ProcedureRegistry> procedures_;
  std::mutex mutex_;  // users, faults, jobs, sessions
  std::condition_variable ended_;
  struct Running {
    std::shared_ptr<Session> session;
    std::thread thread;
  };
  std::map<uint64_t, Running> sessions_;
  // Threads whose session has ended, joined by the accept loop and at stop,
  // so that each one finishes (its thread-local state freed) before exit.
  std::vector<std::thread> finished_;
  std::map<Bytes, std::weak_ptr<Session>> jobs_;
  uint32_t jobCounter_ = 0;
  uint64_t nextSession_ = 1;
};

}  // namespace hostsim

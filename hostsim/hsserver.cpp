/*
 * Accepts client connections and runs each one as a session on a thread of its own, while holding
 * what the sessions share. start prepares the log, the database, TLS and the listening socket, and
 * must succeed before run, which blocks until its signal descriptor becomes readable. Ending
 * sessions hand their threads back through sessionEnded, and run joins them. mutex_ guards the
 * session and job tables and the settings that can change at run time; the procedure registry has
 * its own mutex and is replaced as a whole. Control commands change the same state while sessions
 * are running.
 */
#include "hostsim/hsserver.h"

#include <arpa/inet.h>
#include <netdb.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <openssl/err.h>
#include <poll.h>
#include <sys/signalfd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <thread>

#include "hostsim/hsdatabase.h"
#include "hostsim/hssession.h"
#include "hostsim/hsxa.h"

namespace hostsim {

Server::Server(Config config) : config_(std::move(config)) {
  auto registry = std::make_shared<ProcedureRegistry>();
  for (Procedure& p : builtinProcedures()) registry->put(std::move(p));
  // Reads the member, not the constructor's argument, which has been moved from. These go in after
  // the built-ins, so put lets a configured procedure take the place of one with the same name.
  for (const Procedure& p : config_.procedures) registry->put(p);
  procedures_ = registry;
  xa_ = std::make_unique<XaBranches>(*this);
}

// The caller gets a snapshot: a later procedure command installs a new registry and leaves this
// one unchanged for as long as it is held.
std::shared_ptr<const ProcedureRegistry> Server::procedures() {
  std::lock_guard<std::mutex> lock(procedureMutex_);
  return procedures_;
}

Server::~Server() {
  xa_.reset();  // every branch left rolls back before the database goes
  // run closes the socket itself and sets the descriptor to -1, so this covers a server that was
  // started but did not run, or whose start failed late.
  if (listenFd_ >= 0) ::close(listenFd_);
  if (tls_) SSL_CTX_free(tls_);
  // Set just for a private database, so a configured file is not deleted. The error code keeps a
  // failed removal from throwing out of the destructor.
  if (!privateDirectory_.empty()) {
    std::error_code ec;
    std::filesystem::remove_all(privateDirectory_, ec);
  }
}

// `:memory:` or nothing: a private file with the sample in a directory of
// its own, removed at the end; an existing file: served as it is; a
// missing file: created, with the sample unless `sample = 0`.
bool Server::prepareDatabase(std::string& error) {
  const std::string& configured = config_.database;
  ShimContext ctx;
  ctx.library = config_.library;
  ctx.rdbName = config_.rdbName;
  if (configured.empty() || configured == ":memory:") {
    const char* tmp = std::getenv("TMPDIR");
    std::string pattern = std::string(tmp && *tmp ? tmp : "/tmp") + "/zelhostsim-db-XXXXXX";
    // mkdtemp replaces the six X characters in place, so from here on pattern holds the real
    // directory name.
    if (!mkdtemp(pattern.data())) {
      error = "cannot make a directory for the private database: " + std::string(std::strerror(errno));
      return false;
    }
    privateDirectory_ = pattern;
    databasePath_ = pattern + "/host.db";
  } else {
    databasePath_ = configured;
    std::error_code ec;
    // Returns before any sample statement could run against a file that already has data.
    if (std::filesystem::exists(databasePath_, ec)) return true;
  }
  if (config_.sql.sample) return makeSampleDatabase(databasePath_, ctx, error);
  sqlite3* db = openSqlConnection(databasePath_, true, config_.rdbName, error);
  if (!db) return false;
  sqlite3_close(db);
  return true;
}

// Returns a copy, because a set command can change these settings at any moment.
SqlSettings Server::sqlSettings() {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.sql;
}

namespace {
std::string sslError(const char* what) {
  char buf[256] = "";
  // Takes the oldest entry of OpenSSL's error queue; the rest is then cleared so that it cannot
  // show up in a later message. With an empty queue nothing follows the colon.
  if (unsigned long err = ERR_get_error()) ERR_error_string_n(err, buf, sizeof buf);
  ERR_clear_error();
  return std::string(what) + ": " + buf;
}
}  // namespace

// Stops at the first step that fails, with the reason in error. What was already acquired stays in
// the members, and the destructor releases it.
bool Server::start(std::string& error) {
  if (!config_.wireLog.empty() && !log_.open(config_.wireLog)) {
    error = "cannot open the wire log " + config_.wireLog;
    return false;
  }
  if (!prepareDatabase(error)) return false;
  // Either setting alone counts as a wish for TLS, and the missing half is then an error instead
  // of a silent start without encryption.
  if (!config_.tlsCert.empty() || !config_.tlsKey.empty()) {
    if (config_.tlsCert.empty() || config_.tlsKey.empty()) {
      error = "TLS needs both tls_cert and tls_key";
      return false;
    }
    tls_ = SSL_CTX_new(TLS_server_method());
    if (!tls_ || SSL_CTX_set_min_proto_version(tls_, TLS1_2_VERSION) != 1) {
      error = sslError("cannot set up TLS");
      return false;
    }
    if (SSL_CTX_use_certificate_chain_file(tls_, config_.tlsCert.c_str()) != 1) {
      error = sslError(("cannot load the certificate " + config_.tlsCert).c_str());
      return false;
    }
    // The certificate has to be loaded by now, since the check compares the key with it.
    if (SSL_CTX_use_PrivateKey_file(tls_, config_.tlsKey.c_str(), SSL_FILETYPE_PEM) != 1 ||
        SSL_CTX_check_private_key(tls_) != 1) {
      error = sslError(("cannot load the key " + config_.tlsKey).c_str());
      return false;
    }
  }
  addrinfo hints{};
  // The numeric flags rule out name lookups, so a host name fails at once instead of waiting for a
  // resolver.
  hints.ai_flags = AI_NUMERICHOST | AI_NUMERICSERV | AI_PASSIVE;
  hints.ai_socktype = SOCK_STREAM;
  addrinfo* found = nullptr;
  std::string portText = std::to_string(config_.port);
  if (getaddrinfo(config_.address.c_str(), portText.c_str(), &hints, &found) != 0 || !found) {
    error = "address " + config_.address + " is not a numeric IPv4 or IPv6 address";
    return false;
  }
  listenFd_ = ::socket(found->ai_family, SOCK_STREAM | SOCK_CLOEXEC, 0);
  int one = 1;
  // Lets a restarted server bind while connections of the previous one are still in TIME_WAIT.
  if (listenFd_ >= 0) setsockopt(listenFd_, SOL_SOCKET, SO_REUSEADDR, &one, sizeof one);
  bool ok = listenFd_ >= 0 && ::bind(listenFd_, found->ai_addr, found->ai_addrlen) == 0 && ::listen(listenFd_, 64) == 0;
  freeaddrinfo(found);
  if (!ok) {
    error = "cannot listen on " + config_.address + " port " + portText + ": " + std::strerror(errno);
    return false;
  }
  // Asks the system for the port actually bound, which matters when port 0 is configured and the
  // system picks one.
  sockaddr_storage bound{};
  socklen_t len = sizeof bound;
  getsockname(listenFd_, reinterpret_cast<sockaddr*>(&bound), &len);
  port_ = ntohs(bound.ss_family == AF_INET6 ? reinterpret_cast<sockaddr_in6*>(&bound)->sin6_port
                                            : reinterpret_cast<sockaddr_in*>(&bound)->sin_port);
  if (log_.enabled())
    log_.write(JsonObject().str("time", isoTimeNow()).str("event", "listening").num("port", port_).text());
  return true;
}

namespace {
// An IPv6 address goes into brackets, as its own colons would otherwise run into the one before
// the port.
std::string peerText(const sockaddr_storage& a) {
  char host[INET6_ADDRSTRLEN] = "";
  uint16_t port = 0;
  if (a.ss_family == AF_INET6) {
    auto* v6 = reinterpret_cast<const sockaddr_in6*>(&a);
    inet_ntop(AF_INET6, &v6->sin6_addr, host, sizeof host);
    port = ntohs(v6->sin6_port);
    return "[" + std::string(host) + "]:" + std::to_string(port);
  }
  auto* v4 = reinterpret_cast<const sockaddr_in*>(&a);
  inet_ntop(AF_INET, &v4->sin_addr, host, sizeof host);
  port = ntohs(v4->sin_port);
  return std::string(host) + ":" + std::to_string(port);
}
}  // namespace

// Accepts connections until signalFd has an event, then shuts down. The signal is checked before
// the socket, so a pending stop wins over a waiting client. The descriptor is not read here.
void Server::run(int signalFd) {
  for (;;) {
    pollfd fds[2] = {{listenFd_, POLLIN, 0}, {signalFd, POLLIN, 0}};
    int n = ::poll(fds, 2, -1);
    if (n < 0) {
      if (errno == EINTR) continue;
      break;
    }
    if (fds[1].revents) break;
    if (!(fds[0].revents & POLLIN)) continue;
    sockaddr_storage peer{};
    socklen_t len = sizeof peer;
    int fd = ::accept4(listenFd_, reinterpret_cast<sockaddr*>(&peer), &len, SOCK_CLOEXEC);
    if (fd < 0) continue;
    // Writes to a client that stopped reading end after a while, not never.
    timeval tv{30, 0};
    setsockopt(fd, SOL_SOCKET, SO_SNDTIMEO, &tv, sizeof tv);
    // Replies go out at once: small ones (TLS session tickets among them)
    // would otherwise wait for the client's delayed acknowledgement.
    int one = 1;
    setsockopt(fd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    // Threads of ended sessions are taken out under the lock and joined after it is released, so
    // the wait holds up nobody who needs mutex_. This happens when a connection arrives, so ended
    // threads may lie in finished_ until the next one or the stop.
    std::vector<std::thread> done;
    {
      std::lock_guard<std::mutex> lock(mutex_);
      done.swap(finished_);
      // At the limit the new connection is closed without a reply.
      if (sessions_.size() >= config_.maxSessions) {
        ::close(fd);
      } else {
        auto session = std::make_shared<Session>(*this, fd, nextSession_++, peerText(peer));
        Running& slot = sessions_[session->id()];
        slot.session = session;
        // Created under the lock, so sessionEnded finds the thread in place.
        // The session dies in sessionEnded, under the lock that the stop
        // waits on, so that nothing of it outlives the server.
        slot.thread = std::thread([this, session]() mutable {
          session->run();
          // The id is read first because the next line gives up this thread's reference to the
          // session.
          uint64_t id = session->id();
          session.reset();
          sessionEnded(id);
        });
      }
    }
    for (std::thread& t : done) t.join();
  }
  // Stop: no new connections, every session's reads end, and the threads
  // get a few seconds to finish their last reply.
  ::close(listenFd_);
  listenFd_ = -1;
  std::vector<std::thread> done;
  {
    std::unique_lock<std::mutex> lock(mutex_);
    for (auto& [id, running] : sessions_) running.session->stop();
    // Waiting releases mutex_, which sessionEnded needs to take entries out; it returns early once
    // the table is empty. Threads still in the table after five seconds are detached, because
    // destroying a joinable std::thread ends the process.
    ended_.wait_for(lock, std::chrono::seconds(5), [&] { return sessions_.empty(); });
    // A session that did not end in time is left to the exit.
    for (auto& [id, running] : sessions_) running.thread.detach();
    done.swap(finished_);
  }
  for (std::thread& t : done) t.join();
  if (log_.enabled()) log_.write(JsonObject().str("time", isoTimeNow()).str("event", "stopped").text());
}

// Runs on the session's own thread, which cannot join itself. It therefore moves its thread object
// to finished_ for run to join, and does so before the erase, which would otherwise destroy a
// joinable thread.
void Server::sessionEnded(uint64_t id) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = sessions_.find(id);
  if (it == sessions_.end()) return;
  finished_.push_back(std::move(it->second.thread));
  sessions_.erase(it);
  ended_.notify_all();
}

// Returns a copy, so the caller can go on using the entry without the lock while storeVerifier
// changes the original.
std::optional<UserEntry> Server::findUser(const std::string& name) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = config_.users.find(name);
  if (it == config_.users.end()) return std::nullopt;
  return it->second;
}

// An unknown user is ignored. The change is made in the configuration in memory, and it also ends
// the expired state.
void Server::storeVerifier(const std::string& name, const Verifier& v) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = config_.users.find(name);
  if (it == config_.users.end()) return;
  it->second.verifier = v;
  it->second.expired = false;
}

HostFaults Server::faults() {
  std::lock_guard<std::mutex> lock(mutex_);
  return config_.faults;
}

// Finds the first rule that fits and uses up one of its times. A server or statement id of 0 in a
// rule fits any value, and times of 0 puts no limit on it. With times=2 the first hit leaves 1,
// the second removes the rule, and a third request finds nothing.
std::optional<FaultRule> Server::takeRule(uint16_t serverId, uint16_t requestId, uint16_t statementId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto& rules = config_.faults.rules;
  for (auto it = rules.begin(); it != rules.end(); ++it) {
    if (it->requestId != requestId || (it->serverId != 0 && it->serverId != serverId)) continue;
    if (it->statementId != 0 && it->statementId != statementId) continue;
    // Copied before the erase below, which invalidates the iterator.
    FaultRule rule = *it;
    if (it->times == 1) rules.erase(it);
    else if (it->times > 1) --it->times;
    return rule;
  }
  return std::nullopt;
}

namespace {

// Words of a control command; double quotes keep blanks inside a word
// (first_level="Some text"), and "" stands for one quote.
std::vector<std::string> words(std::string_view s) {
  std::vector<std::string> out;
  size_t i = 0;
  while (i < s.size()) {
    while (i < s.size() && (s[i] == ' ' || s[i] == '\t')) ++i;
    if (i >= s.size()) break;
    std::string w;
    bool quoted = false;
    for (; i < s.size(); ++i) {
      char c = s[i];
      if (c == '"') {
        // A doubled quote counts as a character just inside a quoted part. Outside one, "" opens
        // and closes at once, so key="" yields the word key= with an empty value.
        if (quoted && i + 1 < s.size() && s[i + 1] == '"') {
          w += '"';
          ++i;
        } else {
          quoted = !quoted;
        }
        continue;
      }
      if (!quoted && (c == ' ' || c == '\t')) break;
      w += c;
    }
    // A quote left open runs to the end of the text, and what was collected still becomes a word.
    out.push_back(std::move(w));
  }
  return out;
}

// One line of general settings, then one line per rule. Fields of a rule that are unset are left
// out, in a key=value form close to what the fault command reads.
std::string describeFaults(const HostFaults& f) {
  std::string s = "signon_delay_ms=" + std::to_string(f.signonDelayMs) +
                  " refuse_signon=" + std::to_string(f.refuseSignon) +
                  " refuse_signon_step=" + (f.refuseStep == SignonStep::Start ? "start" : "proof") +
                  " drop_after=" + std::to_string(f.dropAfter);
  for (const FaultRule& r : f.rules) {
    s += "\nfault " + hex16(r.requestId);
    if (r.serverId) s += " server=" + hex16(r.serverId);
    if (r.statementId) s += " statement=" + std::to_string(r.statementId);
    if (r.forceError) s += " class=" + std::to_string(r.errorClass) + " rc=" + std::to_string(r.returnCode);
    if (!r.sqlstate.empty()) s += " sqlstate=" + r.sqlstate;
    if (r.delayMs) s += " delay_ms=" + std::to_string(r.delayMs);
    if (r.times) s += " times=" + std::to_string(r.times);
    for (int k = 0; k < 3; ++k)
      if (r.haveErrd[k]) s += " errd" + std::to_string(k == 0 ? 2 : k == 1 ? 3 : 5) + "=" + std::to_string(r.errd[k]);
    if (!r.messageId.empty()) s += " message_id=" + r.messageId;
    if (!r.firstLevel.empty()) s += " first_level=\"" + r.firstLevel + "\"";
    if (!r.secondLevel.empty()) s += " second_level=\"" + r.secondLevel + "\"";
    // Negative means unset here, so a value of 0 is still shown.
    if (r.keepReply >= 0) s += " keep_reply=" + std::to_string(r.keepReply);
    if (r.forceXaResult) s += " xa_result=" + std::to_string(r.xaResult);
    if (r.drop != FaultRule::Drop::None) s += r.drop == FaultRule::Drop::Before ? " drop=before" : " drop=after";
  }
  return s;
}

}  // namespace

// procedure add LIBRARY.NAME key=value ...; procedure remove LIBRARY.NAME.
// Built-in procedures stay.
std::string Server::procedureCommand(const std::vector<std::string>& w, bool& ok) {
  // Changes a copy of the registry and installs it at the end, so an error on the way leaves the
  // current one in force and sessions holding it are not disturbed. An add for a registered name
  // replaces the whole definition; keys not given fall back to their defaults.
  ok = false;
  if (w.size() < 3 || (w[1] != "add" && w[1] != "remove"))
    return "procedure add LIBRARY.NAME key=value ... or procedure remove LIBRARY.NAME";
  Procedure p;
  std::string error;
  if (!parseProcedureName(w[2], p.library, p.name, error)) return error;
  // Held from the lookup to the exchange, so two commands at the same time cannot lose one
  // another's change.
  std::lock_guard<std::mutex> lock(procedureMutex_);
  const Procedure* old = procedures_->find(p.library, p.name);
  if (old && old->builtin != BuiltinProcedure::None) return p.qualifiedName() + " is a built-in procedure";
  auto registry = std::make_shared<ProcedureRegistry>(*procedures_);
  if (w[1] == "remove") {
    if (w.size() != 3) return "procedure remove takes one name";
    if (!registry->remove(p.library, p.name)) return p.qualifiedName() + " is not registered";
  } else {
    for (size_t i = 3; i < w.size(); ++i) {
      // Splits at the first equals sign, so step="set X = 1" gives the key step and the value "set
      // X = 1".
      size_t eq = w[i].find('=');
      if (eq == std::string::npos) return "expected key=value, got " + w[i];
      if (!applyProcedureKey(p, w[i].substr(0, eq), w[i].substr(eq + 1), error)) return error;
    }
    // Waits until all keys are read, because a set step may come before the parameter it assigns.
    if (!checkProcedure(p, error)) return error;
    registry->put(std::move(p));
  }
  procedures_ = registry;
  ok = true;
  return "ok";
}

// Runs one command line and returns its answer; ok stays false unless a branch succeeds. query,
// procedure and xa are dealt with before mutex_ is taken, the others run under it.
std::string Server::control(const std::string& command, bool& ok) {
  ok = false;
  // query <sql>: a read-only statement on a connection of its own, outside
  // the lock that sessions take.
  std::string_view rest = trim(command);
  if (rest.substr(0, 6) == "query " || rest.substr(0, 6) == "query\t") {
    std::string json;
    ok = queryJson(databasePath_, std::string(trim(rest.substr(6))), json);
    return json;
  }
  std::vector<std::string> w = words(command);
  if (!w.empty() && w[0] == "procedure") return procedureCommand(w, ok);
  if (!w.empty() && w[0] == "xa") return xa_->control(w, ok);
  std::lock_guard<std::mutex> lock(mutex_);
  HostFaults& faults = config_.faults;
  std::string error;
  if (w.empty()) return "empty command";
  if (w[0] == "show" && w.size() == 1) {
    ok = true;
    return describeFaults(faults);
  }
  if (w[0] == "clear" && w.size() == 1) {
    faults = HostFaults{};
    ok = true;
    return "ok";
  }
  if (w[0] == "set" && w.size() == 3) {
    // Both groups of settings are changed as copies and stored after the key was accepted, so a
    // bad value leaves them untouched.
    HostFaults copy = faults;
    SqlSettings sql = config_.sql;
    // Tries the key as a fault setting first, then as an SQL setting. If both refuse it, a fault
    // error that begins with "unknown" means the key was not a fault key, so the SQL message is
    // the useful one; otherwise the fault message names the bad value.
    if (!applyFaultKey(copy, w[1], w[2], error)) {
      std::string sqlError;
      if (!applySqlKey(sql, w[1], w[2], sqlError)) return error.find("unknown") == 0 ? sqlError : error;
    }
    faults = copy;
    config_.sql = sql;
    ok = true;
    return "ok";
  }
  if (w[0] == "fault" && w.size() >= 3) {
    int64_t id = 0;
    if (!parseNumber(w[1], id) || id < 0 || id > 0xFFFF) return "fault needs a 16-bit request id";
    auto& rules = config_.faults.rules;
    // Takes out the first rule with this request id, whatever server or statement it is limited
    // to.
    auto drop = [&] {
      for (auto it = rules.begin(); it != rules.end(); ++it)
        if (it->requestId == id) {
          rules.erase(it);
          break;
        }
    };
    if (w.size() == 3 && w[2] == "off") {
      drop();
      ok = true;
      return "ok";
    }
    // A rule that does not read leaves the one in force.
    FaultRule rule;
    rule.requestId = static_cast<uint16_t>(id);
    for (size_t i = 2; i < w.size(); ++i) {
      size_t eq = w[i].find('=');
      if (eq == std::string::npos) return "expected key=value, got " + w[i];
      if (!applyRuleKey(rule, w[i].substr(0, eq), w[i].substr(eq + 1), error)) return error;
    }
    drop();
    // The new rule goes to the end of the list, and takeRule picks the first that fits, so older
    // rules come before it.
    rules.push_back(rule);
    ok = true;
    return "ok";
  }
  return "unknown command; use show, clear, set <key> <value>, fault <id> key=value..., fault <id> off, "
         "procedure add|remove LIBRARY.NAME ..., xa list, xa heuristic <xid> <outcome> or query <sql>";
}

uint32_t Server::nextJobNumber() {
  std::lock_guard<std::mutex> lock(mutex_);
  // The counter is raised after use: with a first number of 100 the jobs get 100, 101 and so on.
  return config_.firstJobNumber + jobCounter_++;
}

// The table holds weak references, so being listed does not keep a session alive.
void Server::registerJob(const std::shared_ptr<Session>& s) {
  std::lock_guard<std::mutex> lock(mutex_);
  jobs_[s->jobId()] = s;
}

void Server::unregisterJob(const Session* s) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = jobs_.find(s->jobId());
  if (it != jobs_.end()) {
    std::shared_ptr<Session> current = it->second.lock();
    // The entry goes if its session is gone or is the one given. If another session has since
    // registered under the same id, its entry stays.
    if (!current || current.get() == s) jobs_.erase(it);
  }
}

// Null for an unknown id and also for a session that has already been destroyed. Otherwise the
// returned pointer keeps the session alive while the caller uses it.
std::shared_ptr<Session> Server::findJob(const Bytes& jobId) {
  std::lock_guard<std::mutex> lock(mutex_);
  auto it = jobs_.find(jobId);
  return it == jobs_.end() ? nullptr : it->second.lock();
}

}  // namespace hostsim

// Starts the host simulator (build/bin/zelhostsim) for one test: a
// throwaway configuration in a TempDir, users made at run time, optionally
// a throwaway CA and server certificate (openssl command line), a free
// port, and the wire log parsed for assertions. The destructor stops it
// with SIGTERM.
#pragma once

#include <sys/types.h>

#include <string>
#include <vector>

#include "tests/support/json.h"
#include "tests/support/testenv.h"

namespace zeltest {

struct HostSimUser {
  std::string name;
  std::string password;
  std::string flags;  // "expired", "disabled", "control", blank-separated
};

struct HostSimOptions {
  bool tls = false;
  std::vector<HostSimUser> users = {{"TESTUSER", "test-pass-1", ""}};
  std::string host;   // more lines for [host], e.g. "version = 4\nrelease = 5\n"
  std::string extra;  // more sections, e.g. "[fault 0x1806]\nclass = 1\nrc = -204\n"
};

class HostSim {
 public:
  explicit HostSim(const HostSimOptions& options = {});
  ~HostSim();
  HostSim(const HostSim&) = delete;
  HostSim& operator=(const HostSim&) = delete;

  // False when the simulator did not start; error() says why.
  bool ok() const { return port_ > 0; }
  const std::string& error() const { return error_; }
  int port() const { return port_; }
  pid_t pid() const { return pid_; }  // -1 once stopped
  const std::string& caFile() const { return caFile_; }  // empty without TLS
  const std::string& wireLogPath() const { return wireLog_; }
  const TempDir& dir() const { return dir_; }

  // Every line of the wire log so far, parsed.
  std::vector<Json> wireLog() const;
  // Lines with "event" == name.
  std::vector<Json> events(const std::string& name) const;
  // Events the simulator logs after the request that caused them was
  // answered (a sign-off closes the session with no reply): waits until
  // `count` of them are there, at most timeoutMs.
  std::vector<Json> waitForEvents(const std::string& name, size_t count, int timeoutMs = 3000) const;
  // Lines of datastreams in one direction ("in" or "out") for a request id
  // such as "0x1F80".
  std::vector<Json> frames(const std::string& dir, const std::string& request) const;

  // A control request sent as the fixture's own control user; the host's
  // answer, with `ok` false when it refused the command.
  std::string control(const std::string& command, bool* ok = nullptr) const;
  // The rows of a read-only statement that the simulator runs on a
  // connection of its own (SQLite's own SQL), as a JSON array of arrays;
  // null, with `ok` false and the reason in `error`, when it is refused.
  Json query(const std::string& sql, bool* ok = nullptr, std::string* error = nullptr) const;

  // SIGTERM and wait (at most 5 s); true when it exited with status 0.
  // Later calls answer the first one's result.
  bool stop();
  std::string stderrText() const { return readFile(dir_.file("stderr.txt")); }

 private:
  bool makeCertificates();
  TempDir dir_;
  std::string error_;
  std::string caFile_;
  std::string wireLog_;
  std::string controlPassword_;
  pid_t pid_ = -1;
  int port_ = 0;
  bool stopResult_ = false;
};

// Runs a program, feeding `input` to its standard input; its standard output
// in `output`. True when it exited with status 0.
bool runProgram(const std::vector<std::string>& argv, const std::string& input, std::string* output);

}  // namespace zeltest

/*
 * Runs the simulator as a child process for one test and reaches it in three ways: its standard
 * output gives the port, its log file feeds the assertions, and a control session carries commands
 * and queries. The constructor goes through certificates, password verifiers, configuration, fork
 * and a wait for the listening line; a step that fails leaves port_ at 0 and a reason in error_.
 * The log readers parse the whole file again on each call, so nothing is cached between them.
 * stop() ends the child and remembers the outcome, which lets the destructor call it again.
 */
#include "tests/support/hostsim_fixture.h"

#include <fcntl.h>
#include <openssl/rand.h>
#include <poll.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <chrono>
#include <cstring>
#include <sstream>
#include <thread>

#include "tests/support/hostsim_client.h"

namespace zeltest {

namespace {

constexpr const char* kControlUser = "SIMCTL";

std::string simulatorPath() { return std::string(binDir()) + "/zelhostsim"; }

// The pointers lead into the strings of `args`, so that vector must outlive the result and stay
// unchanged; the null at the end is what execv stops at.
std::vector<char*> argvOf(const std::vector<std::string>& args) {
  std::vector<char*> out;
  for (const std::string& a : args) out.push_back(const_cast<char*>(a.c_str()));
  out.push_back(nullptr);
  return out;
}

// Two hex digits per byte, high half first: 0x3F gives "3f", and 12 bytes give 24 characters. Hex
// holds no line feed, which would end the password early on standard input.
std::string randomPassword() {
  unsigned char b[12];
  RAND_bytes(b, sizeof b);
  static const char digits[] = "0123456789abcdef";
  std::string s;
  for (unsigned char c : b) {
    s += digits[c >> 4];
    s += digits[c & 15];
  }
  return s;
}

}  // namespace

bool runProgram(const std::vector<std::string>& args, const std::string& input, std::string* output) {
  int in[2], out[2];
  if (pipe2(in, O_CLOEXEC) != 0) return false;
  if (pipe2(out, O_CLOEXEC) != 0) {
    ::close(in[0]);
    ::close(in[1]);
    return false;
  }
  pid_t pid = fork();
  if (pid == 0) {
    // Copies made by dup2 do not inherit O_CLOEXEC, so 0 and 1 survive execv while the original
    // pipe ends close.
    dup2(in[0], 0);
    dup2(out[1], 1);
    int devnull = open("/dev/null", O_WRONLY);
    if (devnull >= 0) dup2(devnull, 2);
    std::vector<char*> argv = argvOf(args);
    execv(argv[0], argv.data());
    // Reached only when execv failed. _exit skips the exit handlers and buffered output inherited
    // from the test process, and 127 makes the parent answer false.
    _exit(127);
  }
  ::close(in[0]);
  ::close(out[1]);
  if (!input.empty()) (void)!write(in[1], input.data(), input.size());
  ::close(in[1]);
  // Reading ends when no write end is left open, which is why the parent closed its own out[1]
  // first.
  std::string text;
  char buf[4096];
  ssize_t n;
  while ((n = read(out[0], buf, sizeof buf)) > 0) text.append(buf, static_cast<size_t>(n));
  ::close(out[0]);
  int status = 0;
  waitpid(pid, &status, 0);
  if (output) *output = text;
  return WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

// Makes a self-signed CA, then a server key and request, then the server certificate signed by
// that CA. Each command needs the files of the one before, and && stops at the first failure.
bool HostSim::makeCertificates() {
  const std::string openssl = "/usr/bin/openssl";
  std::string d = dir_.path();
  dir_.write("server.ext",
             "subjectAltName = DNS:localhost, IP:127.0.0.1\nbasicConstraints = CA:FALSE\n"
             "keyUsage = digitalSignature, keyEncipherment\nextendedKeyUsage = serverAuth\n");
  bool ok = runProgram({openssl, "req", "-x509", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1",
                        "-nodes", "-keyout", d + "/ca.key", "-out", d + "/ca.pem", "-days", "2", "-subj",
                        "/CN=zelodbc test CA", "-addext", "basicConstraints=critical,CA:TRUE", "-addext",
                        "keyUsage=critical,keyCertSign,cRLSign"},
                       "", nullptr) &&
            runProgram({openssl, "req", "-newkey", "ec", "-pkeyopt", "ec_paramgen_curve:prime256v1", "-nodes",
                        "-keyout", d + "/server.key", "-out", d + "/server.csr", "-subj", "/CN=localhost"},
                       "", nullptr) &&
            runProgram({openssl, "x509", "-req", "-in", d + "/server.csr", "-CA", d + "/ca.pem", "-CAkey",
                        d + "/ca.key", "-CAcreateserial", "-out", d + "/server.pem", "-days", "2", "-extfile",
                        d + "/server.ext"},
                       "", nullptr);
  if (!ok) error_ = "openssl could not make the test certificates";
  caFile_ = d + "/ca.pem";
  return ok;
}

HostSim::HostSim(const HostSimOptions& options) {
  wireLog_ = dir_.file("wire.jsonl");
  if (options.tls && !makeCertificates()) return;
  controlPassword_ = randomPassword();

  std::string users = "[users]\n";
  std::vector<HostSimUser> all = options.users;
  // Added to a copy, so the caller's options stay as they were; the control user goes through the
  // same verifier loop as the test's users.
  all.push_back({kControlUser, controlPassword_, "control"});
  for (const HostSimUser& u : all) {
    std::string line;
    // The password travels on standard input and so does not show in the process list.
    if (!runProgram({simulatorPath(), "--make-verifier", u.name, "-"}, u.password + "\n", &line) || line.empty()) {
      error_ = "zelhostsim --make-verifier failed for " + u.name;
      return;
    }
    while (!line.empty() && line.back() == '\n') line.pop_back();
    users += line + (u.flags.empty() ? "" : " " + u.flags) + "\n";
  }
  // Port 0 lets the system pick a free port; the real number comes back in the LISTENING line.
  std::string config = "[host]\naddress = 127.0.0.1\nport = 0\nwire_log = " + wireLog_ + "\n";
  if (options.tls)
    config += "tls_cert = " + dir_.file("server.pem") + "\ntls_key = " + dir_.file("server.key") + "\n";
  // The order matters: options.host must follow the [host] lines directly to belong to that
  // section, and options.extra comes last because it opens sections of its own.
  config += options.host + "\n" + users + "\n" + options.extra + "\n";
  dir_.write("hostsim.ini", config);

  int out[2];
  if (pipe2(out, O_CLOEXEC) != 0) {
    error_ = "pipe failed";
    return;
  }
  std::string stderrPath = dir_.file("stderr.txt");
  std::string exe = simulatorPath();
  std::string configPath = dir_.file("hostsim.ini");
  pid_ = fork();
  if (pid_ == 0) {
    dup2(out[1], 1);
    int err = open(stderrPath.c_str(), O_WRONLY | O_CREAT | O_TRUNC, 0600);
    if (err >= 0) dup2(err, 2);
    std::vector<std::string> args = {exe, "--config", configPath};
    std::vector<char*> argv = argvOf(args);
    execv(argv[0], argv.data());
    _exit(127);
  }
  ::close(out[1]);
  // Wait for "LISTENING <port>".
  std::string text;
  // One deadline covers the whole wait: each poll gets only the time that is left, so output in
  // small pieces cannot stretch it. A child that dies closes the pipe and ends the loop at once.
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(10);
  while (text.find('\n') == std::string::npos) {
    int left = static_cast<int>(
        std::chrono::duration_cast<std::chrono::milliseconds>(deadline - std::chrono::steady_clock::now()).count());
    if (left <= 0) break;
    pollfd p{out[0], POLLIN, 0};
    if (poll(&p, 1, left) <= 0) break;
    char buf[256];
    ssize_t n = read(out[0], buf, sizeof buf);
    if (n <= 0) break;
    text.append(buf, static_cast<size_t>(n));
  }
  ::close(out[0]);
  // The prefix is 10 characters long, so for "LISTENING 40123" atoi starts at the 4.
  if (text.rfind("LISTENING ", 0) == 0) port_ = std::atoi(text.c_str() + 10);
  if (port_ <= 0) {
    error_ = "zelhostsim did not start (stdout \"" + text + "\"): " + stderrText();
    stop();
  }
}

HostSim::~HostSim() { stop(); }

bool HostSim::stop() {
  if (pid_ <= 0) return stopResult_;
  pid_t pid = pid_;
  // Cleared before the wait, so a second call returns the stored result and does not signal a
  // process id that is already reaped.
  pid_ = -1;
  kill(pid, SIGTERM);
  int status = 0;
  auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(5);
  pid_t r = 0;
  while ((r = waitpid(pid, &status, WNOHANG)) == 0 && std::chrono::steady_clock::now() < deadline)
    std::this_thread::sleep_for(std::chrono::milliseconds(5));
  // Still running after the deadline: SIGKILL cannot be ignored, so the blocking waitpid returns
  // and leaves no zombie. The result is false however the child then ended.
  if (r != pid) {
    kill(pid, SIGKILL);
    waitpid(pid, &status, 0);
    return stopResult_ = false;
  }
  return stopResult_ = WIFEXITED(status) && WEXITSTATUS(status) == 0;
}

std::vector<Json> HostSim::wireLog() const {
  std::vector<Json> lines;
  std::string text = readFile(wireLog_);
  // A line the simulator is still writing has no line feed yet.
  size_t complete = text.rfind('\n');
  // For "{}\n{" the last line feed is at 2, so 3 characters stay and the unfinished "{" is
  // dropped.
  text.resize(complete == std::string::npos ? 0 : complete + 1);
  std::istringstream in(text);
  std::string line;
  while (std::getline(in, line))
    if (!line.empty()) lines.push_back(Json::parse(line));
  return lines;
}

std::vector<Json> HostSim::waitForEvents(const std::string& name, size_t count, int timeoutMs) const {
  auto deadline = std::chrono::steady_clock::now() + std::chrono::milliseconds(timeoutMs);
  for (;;) {
    std::vector<Json> found = events(name);
    // The log is read before the clock is checked, so even a timeout of 0 looks once. On timeout
    // the caller gets the events found so far and must check their number.
    if (found.size() >= count || std::chrono::steady_clock::now() >= deadline) return found;
    std::this_thread::sleep_for(std::chrono::milliseconds(10));
  }
}

std::vector<Json> HostSim::events(const std::string& name) const {
  std::vector<Json> out;
  for (Json& j : wireLog())
    if (j["event"].str() == name) out.push_back(std::move(j));
  return out;
}

std::vector<Json> HostSim::frames(const std::string& dir, const std::string& request) const {
  std::vector<Json> out;
  for (Json& j : wireLog())
    if (j["dir"].str() == dir && j["request"].str() == request) out.push_back(std::move(j));
  return out;
}

std::string HostSim::control(const std::string& command, bool* ok) const {
  HostSimClient client;
  std::string answer;
  // Patient enough for a sign-on delay that a test has set.
  bool done = client.connect(port_, 15000);
  if (done && !caFile_.empty()) done = client.startTls(caFile_);
  // Each step runs only if the one before succeeded, so with TLS the password is not sent before
  // the handshake is done.
  done = done && client.signOn(kControlUser, controlPassword_) == 0 && client.control(command, &answer);
  client.signOff();
  if (ok) *ok = done;
  return answer;
}

Json HostSim::query(const std::string& sql, bool* ok, std::string* error) const {
  bool done = false;
  std::string answer = control("query " + sql, &done);
  if (ok) *ok = done;
  if (!done) {
    if (error) *error = answer;
    return Json();
  }
  // `ok` tells only whether the host accepted the command; an answer that is not JSON gives null
  // with the parser's message in `error`.
  return Json::parse(answer, error);
}

}  // namespace zeltest

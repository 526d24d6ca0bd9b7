// A prepared one-row query as an application's lookup runs it:
// SELECT CAST(? AS INTEGER) FROM ONEROW prepared once, the parameter bound
// SQL_C_SLONG / SQL_INTEGER and the column SQL_C_SLONG; each iteration runs
// SQLExecute, SQLFetch (the echoed value is checked) and
// SQLFreeStmt(SQL_CLOSE), through the unixODBC Driver Manager against the
// host simulator on loopback. Beside it, in the same run, the floor: 32-byte
// echo round trips over 127.0.0.1 with a process of its own.
//
// Counters per iteration (per round trip for the floor):
//   user_us, sys_us   CPU of this process (getrusage), apart
//   round_trips       requests the simulator received (the query only)
// At the end the query's user CPU above the floor's is printed.
#include <arpa/inet.h>
#include <benchmark/benchmark.h>
#include <netinet/in.h>
#include <netinet/tcp.h>
#include <signal.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/resource.h>
#include <sys/socket.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstring>
#include <fstream>
#include <string>

#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace {

bool gFailed = false;
double gQueryUserUs = -1, gFloorUserUs = -1;

void fail(benchmark::State& state, const std::string& why) {
  gFailed = true;
  state.SkipWithError(why.c_str());
}

struct Cpu {
  double user, sys;
};
Cpu processCpuUs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {u.ru_utime.tv_sec * 1e6 + u.ru_utime.tv_usec, u.ru_stime.tv_sec * 1e6 + u.ru_stime.tv_usec};
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
SQLWCHAR* sqlw(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// The simulator (its wire log without values), the driver registered, one
// connection with one statement for the whole run.
struct Setup {
  zeltest::HostSim sim{[] {
    zeltest::HostSimOptions o;
    o.extra = "[sql]\nlog_values = 0\n";
    return o;
  }()};
  zeltest::PrivateOdbcIni ini;
  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  bool ok = false;
  Setup() {
    if (!sim.ok()) return;
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::u16string text =
        wide("DRIVER={zelodbc};SYSTEM=127.0.0.1:" + std::to_string(sim.port()) + ";UID=TESTUSER;PWD=test-pass-1");
    ok = SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, sqlw(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    if (ok) ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
  }
};
Setup& setup() {
  static Setup* s = new Setup;
  return *s;
}

// The requests in the wire log, counted from its text: parsing every line
// would cost more than the run.
size_t requestsReceived(const zeltest::HostSim& sim) {
  std::ifstream log(sim.wireLogPath());
  size_t n = 0;
  for (std::string line; std::getline(log, line);)
    if (line.find("\"dir\":\"in\"") != std::string::npos && line.find("\"request\":") != std::string::npos) ++n;
  return n;
}

void PreparedOneRowQuery(benchmark::State& state) {
  Setup& s = setup();
  if (!s.sim.ok()) return fail(state, s.sim.error());
  if (!s.ok) return fail(state, "the connect failed");
  std::u16string query = wide("SELECT CAST(? AS INTEGER) FROM ONEROW");
  if (!SQL_SUCCEEDED(SQLPrepareW(s.stmt, sqlw(query), SQL_NTS))) return fail(state, "prepare failed");
  SQLINTEGER in = 0, out = 0;
  SQLLEN outLength = 0;
  if (!SQL_SUCCEEDED(SQLBindParameter(s.stmt, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &in, 0, nullptr)) ||
      !SQL_SUCCEEDED(SQLBindCol(s.stmt, 1, SQL_C_SLONG, &out, 0, &outLength)))
    return fail(state, "bind failed");
  // The first execution sends the marker descriptor; the counted ones
  // start after it.
  if (SQLExecute(s.stmt) != SQL_SUCCESS || SQLFetch(s.stmt) != SQL_SUCCESS) return fail(state, "execute failed");
  SQLFreeStmt(s.stmt, SQL_CLOSE);
  const size_t requests0 = requestsReceived(s.sim);
  int64_t iterations = 0;
  Cpu cpu0 = processCpuUs();
  for (auto _ : state) {
    in = static_cast<SQLINTEGER>(iterations);
    if (SQLExecute(s.stmt) != SQL_SUCCESS) return fail(state, "an execute failed");
    if (SQLFetch(s.stmt) != SQL_SUCCESS || out != in) return fail(state, "the row is wrong");
    if (SQLFreeStmt(s.stmt, SQL_CLOSE) != SQL_SUCCESS) return fail(state, "the close failed");
    ++iterations;
  }
  Cpu cpu1 = processCpuUs();
  const double n = static_cast<double>(iterations);
  state.counters["user_us"] = (cpu1.user - cpu0.user) / n;
  state.counters["sys_us"] = (cpu1.sys - cpu0.sys) / n;
  state.counters["round_trips"] = static_cast<double>(requestsReceived(s.sim) - requests0) / n;
  gQueryUserUs = (cpu1.user - cpu0.user) / n;
}
BENCHMARK(PreparedOneRowQuery)->Unit(benchmark::kMicrosecond)->UseRealTime();

// The floor: a child process echoes 32-byte messages on a loopback TCP
// connection, as the simulator's session would answer a request.
void LoopbackEchoFloor(benchmark::State& state) {
  int listener = socket(AF_INET, SOCK_STREAM, 0);
  sockaddr_in address{};
  address.sin_family = AF_INET;
  address.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  socklen_t length = sizeof address;
  if (listener < 0 || bind(listener, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0 ||
      listen(listener, 1) != 0 || getsockname(listener, reinterpret_cast<sockaddr*>(&address), &length) != 0)
    return fail(state, "no loopback listener");
  pid_t child = fork();
  if (child < 0) return fail(state, "fork failed");
  if (child == 0) {
    int peer = accept(listener, nullptr, nullptr);
    int one = 1;
    setsockopt(peer, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
    char buffer[32];
    for (;;) {
      size_t got = 0;
      while (got < sizeof buffer) {
        ssize_t r = read(peer, buffer + got, sizeof buffer - got);
        if (r <= 0) _exit(0);
        got += static_cast<size_t>(r);
      }
      if (write(peer, buffer, sizeof buffer) != static_cast<ssize_t>(sizeof buffer)) _exit(1);
    }
  }
  close(listener);
  int socketFd = socket(AF_INET, SOCK_STREAM, 0);
  int one = 1;
  setsockopt(socketFd, IPPROTO_TCP, TCP_NODELAY, &one, sizeof one);
  struct Ending {
    int fd;
    pid_t child;
    ~Ending() {
      close(fd);
      int status = 0;
      waitpid(child, &status, 0);
    }
  } ending{socketFd, child};
  if (connect(socketFd, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0)
    return fail(state, "no loopback connection");
  char message[32], answer[32];
  std::memset(message, 'x', sizeof message);
  int64_t trips = 0;
  Cpu cpu0 = processCpuUs();
  for (auto _ : state) {
    message[0] = static_cast<char>(trips);
    if (write(socketFd, message, sizeof message) != static_cast<ssize_t>(sizeof message))
      return fail(state, "write failed");
    size_t got = 0;
    while (got < sizeof answer) {
      ssize_t r = read(socketFd, answer + got, sizeof answer - got);
      if (r <= 0) return fail(state, "read failed");
      got += static_cast<size_t>(r);
    }
    if (answer[0] != message[0]) return fail(state, "the echo is wrong");
    ++trips;
  }
  Cpu cpu1 = processCpuUs();
  const double n = static_cast<double>(trips);
  state.counters["user_us"] = (cpu1.user - cpu0.user) / n;
  state.counters["sys_us"] = (cpu1.sys - cpu0.sys) / n;
  gFloorUserUs = (cpu1.user - cpu0.user) / n;
}
BENCHMARK(LoopbackEchoFloor)->Unit(benchmark::kMicrosecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  signal(SIGPIPE, SIG_IGN);
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  if (gQueryUserUs >= 0 && gFloorUserUs >= 0)
    std::printf("query user CPU above the loopback floor: %.2f us per iteration\n", gQueryUserUs - gFloorUserUs);
  return gFailed ? 1 : 0;
}

// The cost of a connect as a connection pool sees it: SQLDriverConnectW and
// SQLDisconnect through the unixODBC Driver Manager against the host
// simulator on loopback, and SQLNativeSqlW on a long statement with escapes.
//
// Counters per connect:
//   client_cpu_ms  user + system CPU of this process (getrusage), every
//                  thread: the Driver Manager, the driver and zelcore
//   sim_cpu_ms     CPU of the simulator process over the same connects
//   wall_ms        elapsed time
// "First" connects run with zelcore's sign-on key cache off, so every one
// derives the keys as the first connect of a user does; "Repeated" connects
// sign the same user on again with the cache on.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <memory>
#include <string>

#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace {

// Set by any benchmark that could not run: the run then fails, so that CI's
// brief run catches a connect that no longer works.
bool gFailed = false;

void fail(benchmark::State& state, const std::string& why) {
  gFailed = true;
  state.SkipWithError(why.c_str());
}

double processCpuMs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e3 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec) / 1e3;
}

// User + system CPU of another process, from /proc (clock ticks).
double otherCpuMs(pid_t pid) {
  std::string stat = zeltest::readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long utime = 0, stime = 0;
  // Fields after the command: state ppid pgrp session tty tpgid flags
  // minflt cminflt majflt cmajflt utime stime.
  if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime) != 2)
    return 0;
  return (utime + stime) * 1e3 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
SQLWCHAR* sqlw(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

// One simulator with TLS (it serves plain clients on the same port), the
// private odbcinst.ini that registers the driver, and two zelcore
// configurations that differ only in the key cache.
struct Setup {
  zeltest::HostSim sim{[] {
    zeltest::HostSimOptions o;
    o.tls = true;
    return o;
  }()};
  zeltest::PrivateOdbcIni ini;
  std::string cacheOn, cacheOff;

  Setup() {
    if (!sim.ok()) return;
    std::string section = "[System SIMTLS]\nAddress = 127.0.0.1\nPort = " + std::to_string(sim.port()) +
                          "\nCAFile = " + sim.caFile() + "\n";
    ini.dir().write("odbc.ini", "[SIM]\nDriver = zelodbc\nSystem = 127.0.0.1:" + std::to_string(sim.port()) + "\n");
    ini.dir().write("cache-on.ini", section);
    ini.dir().write("cache-off.ini", section + "[Signon]\nKeyCache = 0\n");
    cacheOn = ini.dir().file("cache-on.ini");
    cacheOff = ini.dir().file("cache-off.ini");
  }
  // DSN-less, or through the data source SIM of odbc.ini (plain TCP).
  std::string connectString(bool tls, bool dsn = false) const {
    if (dsn) return "DSN=SIM;UID=TESTUSER;PWD=test-pass-1";
    std::string system = tls ? "SYSTEM=SIMTLS;SSL=1" : "SYSTEM=127.0.0.1:" + std::to_string(sim.port());
    return "DRIVER={zelodbc};" + system + ";UID=TESTUSER;PWD=test-pass-1";
  }
};

Setup& setup() {
  static Setup* s = new Setup;  // the simulator lives to the end of the run
  return *s;
}

struct Handles {
  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
  Handles() {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
  }
  ~Handles() {
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  bool connect(std::u16string& text) {
    SQLWCHAR out[1024];
    SQLSMALLINT length = 0;
    SQLRETURN rc = SQLDriverConnectW(dbc, nullptr, sqlw(text), SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT);
    return SQL_SUCCEEDED(rc);
  }
};

// state.range(0): 0 plain TCP, 1 TLS; state.range(1): 1 key cache on;
// state.range(2): 1 through a data source of odbc.ini.
void Connect(benchmark::State& state) {
  Setup& s = setup();
  if (!s.sim.ok()) {
    fail(state, s.sim.error());
    return;
  }
  bool tls = state.range(0) != 0;
  bool cache = state.range(1) != 0;
  setenv("ZELCORE_INI", (cache ? s.cacheOn : s.cacheOff).c_str(), 1);
  std::u16string text = wide(s.connectString(tls, state.range(2) != 0));
  Handles h;
  // One connect outside the measure: the driver is loaded, and with the
  // cache on the user's keys are derived.
  if (!h.connect(text)) {
    fail(state, "the connect failed");
    return;
  }
  SQLDisconnect(h.dbc);

  double cpu0 = processCpuMs(), sim0 = otherCpuMs(s.sim.pid());
  auto wall0 = std::chrono::steady_clock::now();
  for (auto _ : state) {
    if (!h.connect(text)) {
      fail(state, "a connect failed");
      break;
    }
    SQLDisconnect(h.dbc);
  }
  double n = static_cast<double>(state.iterations());
  if (n == 0) return;
  state.counters["client_cpu_ms"] = (processCpuMs() - cpu0) / n;
  state.counters["sim_cpu_ms"] = (otherCpuMs(s.sim.pid()) - sim0) / n;
  state.counters["wall_ms"] =
      std::chrono::duration<double, std::milli>(std::chrono::steady_clock::now() - wall0).count() / n;
}
BENCHMARK(Connect)
    ->ArgNames({"tls", "cache", "dsn"})
    ->Args({0, 0, 0})
    ->Args({0, 1, 0})
    ->Args({0, 1, 1})
    ->Args({1, 0, 0})
    ->Args({1, 1, 0})
    ->Unit(benchmark::kMillisecond)
    ->UseRealTime();

// About 10 KB of statement text with date, timestamp, scalar-function and
// outer-join escapes and a quoted literal that holds a brace.
std::u16string escapedStatement() {
  std::string piece =
      "SELECT {fn UCASE(NAME)}, {fn LENGTH(NOTE)}, {d '2001-02-03'}, {ts '2001-02-03 04:05:06.123'} "
      "FROM {oj T1 LEFT OUTER JOIN T2 ON T1.A = T2.A} WHERE T1.B = 'x{y}' AND {fn MONTH(T1.D)} = 5 "
      "AND T1.C = {fn CONCAT(T1.E, T2.F)} UNION ALL\n";
  std::string text;
  while (text.size() + piece.size() < 10 * 1024) text += piece;
  text += "SELECT 1 FROM SYSIBM.SYSDUMMY1";
  return wide(text);
}

void NativeSqlW(benchmark::State& state) {
  Setup& s = setup();
  if (!s.sim.ok()) {
    fail(state, s.sim.error());
    return;
  }
  setenv("ZELCORE_INI", s.cacheOn.c_str(), 1);
  std::u16string text = wide(s.connectString(false));
  Handles h;
  if (!h.connect(text)) {
    fail(state, "the connect failed");
    return;
  }
  std::u16string sql = escapedStatement();
  std::u16string out(sql.size() * 2 + 64, u'\0');
  SQLINTEGER length = 0;
  for (auto _ : state) {
    SQLRETURN rc = SQLNativeSqlW(h.dbc, sqlw(sql), static_cast<SQLINTEGER>(sql.size()), sqlw(out),
                                 static_cast<SQLINTEGER>(out.size()), &length);
    if (rc != SQL_SUCCESS) {
      fail(state, "SQLNativeSqlW failed");
      break;
    }
  }
  state.SetBytesProcessed(static_cast<int64_t>(state.iterations()) * static_cast<int64_t>(sql.size()));
}
BENCHMARK(NativeSqlW)->Unit(benchmark::kMicrosecond);

}  // namespace

int main(int argc, char** argv) {
  benchmark::Initialize(&argc, argv);
  if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return gFailed ? 1 : 0;
}

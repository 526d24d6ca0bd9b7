// What the two execution benchmarks share: a failed leg fails the run, the
// CPU of this process (user and system apart) and of another one, and
// statement text in UTF-16.
#pragma once

#include <benchmark/benchmark.h>
#include <sql.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <string>

#include "tests/support/testenv.h"

namespace execbench {

// Set by a leg that could not run: CI's brief run then fails.
inline bool gFailed = false;

inline void fail(benchmark::State& state, const std::string& why) {
  gFailed = true;
  state.SkipWithError(why.c_str());
}

struct Cpu {
  double user, sys;
};
// Microseconds of CPU this process used so far.
inline Cpu processCpuUs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  return {u.ru_utime.tv_sec * 1e6 + u.ru_utime.tv_usec, u.ru_stime.tv_sec * 1e6 + u.ru_stime.tv_usec};
}
// Microseconds of user and system CPU another process used so far, from
// /proc (clock ticks).
inline double otherCpuUs(pid_t pid) {
  std::string stat = zeltest::readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long utime = 0, stime = 0;
  // Fields after the command: state ppid pgrp session tty tpgid flags
  // minflt cminflt majflt cmajflt utime stime.
  if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime) != 2)
    return 0;
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

inline std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
inline SQLWCHAR* sqlw(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

}  // namespace execbench

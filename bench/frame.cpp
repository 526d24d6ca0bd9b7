// The cost of the call frame: every export looks its handle up, takes its
// references and section and clears the previous call's diagnostics.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

extern "C" SQLRETURN SQLAllocHandle(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
extern "C" SQLRETURN SQLGetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);

static void FrameLookup(benchmark::State& state) {
  static SQLHANDLE env = [] {
    SQLHANDLE h = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &h);
    return h;
  }();
  SQLINTEGER v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr));
  }
}
BENCHMARK(FrameLookup)->Threads(1)->Threads(4);

BENCHMARK_MAIN();

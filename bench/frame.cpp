// The cost of the call frame: every export looks its handle up, takes its
// references and section and clears the previous call's diagnostics.
//   FrameLookup     an environment call (a chain of one reference)
//   StatementFrame  a statement call that does almost nothing, as a fetch
//                   loop's SQLFetch and SQLGetData pay it (a chain of three:
//                   statement, connection, environment)
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdint>

extern "C" SQLRETURN SQLAllocHandle(SQLSMALLINT, SQLHANDLE, SQLHANDLE*);
extern "C" SQLRETURN SQLGetEnvAttr(SQLHENV, SQLINTEGER, SQLPOINTER, SQLINTEGER, SQLINTEGER*);
extern "C" SQLRETURN SQLNumResultCols(SQLHSTMT, SQLSMALLINT*);

static SQLHANDLE environment() {
  static SQLHANDLE env = [] {
    SQLHANDLE h = nullptr;
    SQLAllocHandle(SQL_HANDLE_ENV, nullptr, &h);
    return h;
  }();
  return env;
}

static void FrameLookup(benchmark::State& state) {
  SQLHANDLE env = environment();
  SQLINTEGER v = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SQLGetEnvAttr(env, SQL_ATTR_ODBC_VERSION, &v, 0, nullptr));
  }
}
BENCHMARK(FrameLookup)->Threads(1)->Threads(4);

// One statement per thread, under one connection: the threads share the
// connection's and the environment's reference counts, as statements of one
// connection do.
static void StatementFrame(benchmark::State& state) {
  static SQLHANDLE dbc = [] {
    SQLHANDLE h = nullptr;
    SQLAllocHandle(SQL_HANDLE_DBC, environment(), &h);
    return h;
  }();
  SQLHANDLE stmt = nullptr;
  if (!SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt))) {
    state.SkipWithError("no statement could be allocated");
    return;
  }
  SQLSMALLINT columns = 0;
  for (auto _ : state) {
    benchmark::DoNotOptimize(SQLNumResultCols(stmt, &columns));
  }
}
BENCHMARK(StatementFrame)->Threads(1)->Threads(4);

BENCHMARK_MAIN();

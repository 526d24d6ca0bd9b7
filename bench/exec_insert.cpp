// A parameter-array insert as a loader runs it: a prepared six-column
// INSERT executed with SQL_ATTR_PARAMSET_SIZE 1000, autocommit off, a
// commit at the end, through the unixODBC Driver Manager against the host
// simulator on loopback. The parameters are bound column-wise, or
// row-wise with one struct per row.
//
// Counters per row:
//   user_us, sys_us  CPU of this process (getrusage), the Driver Manager,
//                    the driver and zelcore, apart
//   sim_us           CPU of the simulator process (SQLite's inserts)
// Every status is checked, and the rows the database file holds.
// --rows=N (or ZEL_BENCH_ROWS) sets the rows of an iteration, a multiple of
// the array size; 100,000 without one.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>
#include <sys/resource.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace {

// Length of the parameter arrays and of the status array, and the value given to
// SQL_ATTR_PARAMSET_SIZE. They have to agree: a larger set size would have the driver read and
// write past the ends of these buffers.
constexpr SQLULEN kArray = 1000;
uint64_t gExecutes = 100;  // executes of kArray rows an iteration
// SkipWithError by itself leaves main's exit code at 0, so a failure is remembered here as well.
bool gFailed = false;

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
double otherCpuUs(pid_t pid) {
  // The command name stands in parentheses and may itself hold spaces or ')', so fields are
  // counted from the last ')'. Two characters on is the state letter; eleven fields are discarded
  // and the next two are the user and system ticks. Text that does not parse gives 0.
  std::string stat = zeltest::readFile("/proc/" + std::to_string(pid) + "/stat");
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long utime = 0, stime = 0;
  if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime) != 2)
    return 0;
  // At 100 ticks a second, 250 ticks become 2,500,000 us. One tick is then 10,000 us, so a short
  // run gives only a coarse figure.
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Widens char by char without decoding, which is right for ASCII text only.
std::u16string wide(const std::string& s) { return std::u16string(s.begin(), s.end()); }
SQLWCHAR* sqlw(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

struct Session {
  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  bool ok = false;
  explicit Session(const zeltest::HostSim& sim) {
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    // The version has to be declared before a connection handle can be allocated from the
    // environment.
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    std::u16string text =
        wide("DRIVER={zelodbc};SYSTEM=127.0.0.1:" + std::to_string(sim.port()) + ";UID=TESTUSER;PWD=test-pass-1");
    ok = SQL_SUCCEEDED(SQLDriverConnectW(dbc, nullptr, sqlw(text), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT));
    if (ok) ok = SQL_SUCCEEDED(SQLAllocHandle(SQL_HANDLE_STMT, dbc, &stmt));
  }
  ~Session() {
    SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    SQLDisconnect(dbc);
    SQLFreeHandle(SQL_HANDLE_DBC, dbc);
    SQLFreeHandle(SQL_HANDLE_ENV, env);
  }
  bool exec(const std::string& sql) {
    std::u16string text = wide(sql);
    SQLRETURN rc = SQLExecDirectW(stmt, sqlw(text), SQL_NTS);
    // ODBC 3 answers SQL_NO_DATA for a searched update or delete that touched no rows, which
    // counts as success here.
    return SQL_SUCCEEDED(rc) || rc == SQL_NO_DATA;
  }
};

struct Setup {
  zeltest::TempDir dir;
  // Members are built in declaration order and depend on it: the options name a file inside dir,
  // and db needs the simulator's port, so neither may move above what it uses.
  zeltest::HostSim sim{[this] {
    zeltest::HostSimOptions o;
    o.host = "database = " + dir.file("bench.db") + "\n";
    o.extra = "";
    return o;
  }()};
  zeltest::PrivateOdbcIni ini;
  // One connection for the whole run: a session's end is the host's to
  // finish, and the next one would wait for it.
  Session db{sim};
};
Setup& setup() {
  // Built on first use and not deleted, so the destructors of Setup and Session do not run at
  // exit.
  static Setup* s = new Setup;
  return *s;
}

// One row of the row-wise binding.
struct Row {
  // Each value carries its own length field because row-wise binding steps values and lengths
  // alike by sizeof(Row).
  SQLINTEGER id;
  SQLLEN idLength;
  SQLBIGINT big;
  SQLLEN bigLength;
  char amount[24];
  SQLLEN amountLength;
  char name[33];
  SQLLEN nameLength;
  SQL_DATE_STRUCT date;
  SQLLEN dateLength;
  SQL_TIMESTAMP_STRUCT stamp;
  SQLLEN stampLength;
};

// The values of row i of an execute.
void fillRow(Row& r, int64_t i) {
  r.id = static_cast<SQLINTEGER>(i);
  r.big = i * 1000003;
  // Row 7 gives 7.07 and row 123 gives 123.23, within DECIMAL(15,2).
  std::snprintf(r.amount, sizeof r.amount, "%lld.%02lld", static_cast<long long>(i % 1000000),
                static_cast<long long>(i % 100));
  // snprintf returns the length it wrote, 13 for the rows used here, so the driver gets an exact
  // byte count for the name. The amount takes SQL_NTS instead and has to be scanned for its end.
  r.nameLength = std::snprintf(r.name, sizeof r.name, "name-%08lld", static_cast<long long>(i));
  // Days stop at 28 so that the date exists in whichever month comes up: row 999 is 2024-04-20.
  r.date = {static_cast<SQLSMALLINT>(2000 + i % 25), static_cast<SQLUSMALLINT>(1 + i % 12),
            static_cast<SQLUSMALLINT>(1 + i % 28)};
  // The fraction is in nanoseconds; the factor 1000 keeps it to whole microseconds, which the
  // bound scale of 6 can hold.
  r.stamp = {2024, 3, 5, static_cast<SQLUSMALLINT>(i % 24), static_cast<SQLUSMALLINT>(i % 60),
             static_cast<SQLUSMALLINT>(i % 60), static_cast<SQLUINTEGER>((i % 1000000) * 1000)};
  // The length of a fixed-size type is ignored, but the field is still the NULL indicator: a stray
  // -1 would be read as SQL_NULL_DATA.
  r.idLength = r.bigLength = r.dateLength = r.stampLength = 0;
  r.amountLength = SQL_NTS;
}

// The column-wise arrays of the same values.
struct Columns {
  SQLINTEGER id[kArray];
  SQLBIGINT big[kArray];
  // The widths 24 and 33 are repeated as literals in bindColumns, where they are the distance
  // between rows, and match the fields of Row that are copied in whole. Change them together.
  char amount[kArray][24];
  SQLLEN amountLength[kArray];
  char name[kArray][33];
  SQLLEN nameLength[kArray];
  SQL_DATE_STRUCT date[kArray];
  SQL_TIMESTAMP_STRUCT stamp[kArray];
};

bool bindRows(SQLHSTMT st, Row* rows) {
  // A bind type other than SQL_PARAM_BIND_BY_COLUMN is the stride in bytes. Only row 0 is bound
  // below; the driver finds row k's value and length k * sizeof(Row) bytes further on.
  SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0);
  Row& r = rows[0];
  return SQL_SUCCEEDED(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, &r.id, 0, &r.idLength)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, &r.big, 0, &r.bigLength)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 15, 2, r.amount,
                                        sizeof r.amount, &r.amountLength)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 32, 0, r.name, sizeof r.name,
                                        &r.nameLength)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, &r.date, 0,
                                        &r.dateLength)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 6, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
                                        &r.stamp, 0, &r.stampLength));
}

bool bindColumns(SQLHSTMT st, Columns& c) {
  // The statement is shared by both legs and SQL_RESET_PARAMS leaves this attribute alone, so the
  // stride of a row-wise leg has to be undone here. By column, text steps by its buffer length:
  // the amount of row 2 starts at byte 48. The null length pointers mean that no value is NULL.
  SQLSetStmtAttr(st, SQL_ATTR_PARAM_BIND_TYPE, SQL_PARAM_BIND_BY_COLUMN, 0);
  return SQL_SUCCEEDED(SQLBindParameter(st, 1, SQL_PARAM_INPUT, SQL_C_SLONG, SQL_INTEGER, 0, 0, c.id, 0, nullptr)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 2, SQL_PARAM_INPUT, SQL_C_SBIGINT, SQL_BIGINT, 0, 0, c.big, 0, nullptr)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 3, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_DECIMAL, 15, 2, c.amount, 24,
                                        c.amountLength)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 4, SQL_PARAM_INPUT, SQL_C_CHAR, SQL_VARCHAR, 32, 0, c.name, 33,
                                        c.nameLength)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 5, SQL_PARAM_INPUT, SQL_C_TYPE_DATE, SQL_TYPE_DATE, 10, 0, c.date, 0,
                                        nullptr)) &&
         SQL_SUCCEEDED(SQLBindParameter(st, 6, SQL_PARAM_INPUT, SQL_C_TYPE_TIMESTAMP, SQL_TYPE_TIMESTAMP, 26, 6,
                                        c.stamp, 0, nullptr));
}

// state.range(0): 0 column-wise, 1 row-wise.
void ParameterArrayInsert(benchmark::State& state) {
  Setup& s = setup();
  if (!s.sim.ok()) return fail(state, s.sim.error());
  Session& db = s.db;
  if (!db.ok) return fail(state, "the connect failed");
  // The library may call this function several times, and the statement still holds pointers into
  // the previous call's freed buffers. The bindings, the set size and the status and processed
  // pointers are cleared before the DDL runs on the same statement.
  SQLFreeStmt(db.stmt, SQL_RESET_PARAMS);
  SQLSetStmtAttr(db.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(1), 0);
  SQLSetStmtAttr(db.stmt, SQL_ATTR_PARAM_STATUS_PTR, nullptr, 0);
  SQLSetStmtAttr(db.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, nullptr, 0);
  // An earlier call that failed before its guard existed may have left autocommit off.
  SQLSetConnectAttr(db.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0);
  // The result is ignored because the first call finds no table to drop.
  db.exec("DROP TABLE BENCH");
  if (!db.exec("CREATE TABLE BENCH (ID INTEGER, BIG BIGINT, AMT DECIMAL(15,2), NAME VARCHAR(32), D DATE, "
               "TS TIMESTAMP)"))
    return fail(state, "CREATE TABLE failed");
  SQLSetConnectAttr(db.dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_OFF), 0);
  std::u16string insert = wide("INSERT INTO BENCH (ID, BIG, AMT, NAME, D, TS) VALUES (?, ?, ?, ?, ?, ?)");
  if (!SQL_SUCCEEDED(SQLPrepareW(db.stmt, sqlw(insert), SQL_NTS))) return fail(state, "prepare failed");
  std::vector<SQLUSMALLINT> status(kArray);
  SQLULEN processed = 0;
  SQLSetStmtAttr(db.stmt, SQL_ATTR_PARAMSET_SIZE, reinterpret_cast<SQLPOINTER>(kArray), 0);
  SQLSetStmtAttr(db.stmt, SQL_ATTR_PARAM_STATUS_PTR, status.data(), 0);
  SQLSetStmtAttr(db.stmt, SQL_ATTR_PARAMS_PROCESSED_PTR, &processed, 0);

  const bool rowWise = state.range(0) != 0;
  std::vector<Row> rows(kArray);
  auto columns = std::make_unique<Columns>();
  for (size_t i = 0; i < kArray; ++i) fillRow(rows[i], static_cast<int64_t>(i));
  // Both layouts are filled from the same rows, whichever leg runs, so the legs differ in binding
  // only.
  for (size_t i = 0; i < kArray; ++i) {
    const Row& r = rows[i];
    columns->id[i] = r.id;
    columns->big[i] = r.big;
    std::memcpy(columns->amount[i], r.amount, sizeof r.amount);
    columns->amountLength[i] = SQL_NTS;
    std::memcpy(columns->name[i], r.name, sizeof r.name);
    columns->nameLength[i] = r.nameLength;
    columns->date[i] = r.date;
    columns->stamp[i] = r.stamp;
  }
  if (!(rowWise ? bindRows(db.stmt, rows.data()) : bindColumns(db.stmt, *columns))) return fail(state, "bind failed");

  uint64_t inserted = 0;
  // Runs on each return from here on. Turning autocommit on also commits a transaction still open
  // after a failed execute, so the next call does not start inside it.
  struct AutocommitAgain {
    SQLHDBC dbc;
    ~AutocommitAgain() { SQLSetConnectAttr(dbc, SQL_ATTR_AUTOCOMMIT, reinterpret_cast<SQLPOINTER>(SQL_AUTOCOMMIT_ON), 0); }
  } again{db.dbc};
  // Taken after the prepare, the bind and the filling of the arrays, so none of these counts.
  Cpu cpu0 = processCpuUs();
  double sim0 = otherCpuUs(s.sim.pid());
  for (auto _ : state) {
    for (uint64_t e = 0; e < gExecutes; ++e) {
      SQLRETURN rc = SQLExecute(db.stmt);
      // SQL_SUCCESS_WITH_INFO is refused too, since an array execute can report with it that some
      // rows failed.
      if (rc != SQL_SUCCESS || processed != kArray) return fail(state, "an execute failed");
      for (SQLUSMALLINT st : status)
        if (st != SQL_PARAM_SUCCESS) return fail(state, "a row failed");
      inserted += kArray;
    }
    if (SQLEndTran(SQL_HANDLE_DBC, db.dbc, SQL_COMMIT) != SQL_SUCCESS) return fail(state, "the commit failed");
  }
  // Read before the COUNT query, whose work would otherwise be charged to sim_us.
  Cpu cpu1 = processCpuUs();
  double sim1 = otherCpuUs(s.sim.pid());
  bool ok = false;
  zeltest::Json count = s.sim.query("SELECT COUNT(*) FROM BENCH", &ok);
  // The table is made once per call and not per iteration, so the count covers all iterations:
  // three of 100 executes leave 300,000 rows.
  if (!ok || static_cast<uint64_t>(count[0][0].num()) != inserted) return fail(state, "rows missing");
  const double n = static_cast<double>(inserted);
  state.counters["user_us"] = (cpu1.user - cpu0.user) / n;
  state.counters["sys_us"] = (cpu1.sys - cpu0.sys) / n;
  state.counters["sim_us"] = (sim1 - sim0) / n;
  state.SetItemsProcessed(static_cast<int64_t>(inserted));
}
// Much of the time passes in the simulator, so wall time and not this process's CPU decides the
// number of iterations.
BENCHMARK(ParameterArrayInsert)->ArgName("row_wise")->Arg(0)->Arg(1)->Unit(benchmark::kMillisecond)->UseRealTime();

uint64_t executesFor(const char* rows) {
  // Rounds down to whole arrays, with one as the least: 2500 gives 2 executes, while 500 or text
  // that is no number gives 1.
  const uint64_t n = std::strtoull(rows, nullptr, 10) / kArray;
  return n ? n : 1;
}

}  // namespace

int main(int argc, char** argv) {
  if (const char* rows = std::getenv("ZEL_BENCH_ROWS")) gExecutes = executesFor(rows);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // Read after the environment, so the option wins. It is kept out of args because the library
    // would report it as unrecognized.
    if (std::strncmp(argv[i], "--rows=", 7) == 0) gExecutes = executesFor(argv[i] + 7);
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return gFailed ? 1 : 0;
}

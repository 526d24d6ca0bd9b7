// The fetch path as an application sees it: a query over N rows of
// (INTEGER, BIGINT, DECIMAL(15,2), VARCHAR(32) with one NULL in 64, DATE,
// TIMESTAMP with microseconds) through the unixODBC Driver Manager against
// the host simulator on loopback, read whole in each leg:
//   BoundColumnWise   SQLFetch, rowset 1000 bound column-wise
//   BoundRowWise      the same rowset bound row-wise
//   BoundRowset1      SQLFetch one row at a time into bound columns
//   GetData           SQLFetch and SQLGetData for every cell
//   PyodbcFetchall    bench/fetch_pyodbc.py: cursor.fetchall()
// Every leg sums a checksum over every value it receives, so that nothing
// is skipped.
//
// Counters:
//   client_us_per_row (per_cell for GetData)  user + system CPU of this
//                     process over the timed part (Driver Manager, driver,
//                     zelcore), per row or per cell
//   sim_us_per_row    CPU of the simulator process over the same part
//   client_peak_mb    peak RSS of this process during the leg
//   sim_peak_mb       peak RSS of the simulator during the leg
//
// The rows come from an SQLite file made once per size (cached in the
// build tree) with the host type names the simulator reads from declared
// types. --rows=N (or ZEL_BENCH_ROWS) sets the size; 10,000 without one.
#include <benchmark/benchmark.h>
#include <sql.h>
#include <sqlext.h>
#include <sqlite3.h>
#include <sys/resource.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <memory>
#include <string>
#include <vector>

#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

namespace {

bool gFailed = false;
// Names the database file and is the count each leg must reach, so it has to be final before the
// first call of setup().
uint64_t gRows = 10000;

void fail(benchmark::State& state, const std::string& why) {
  gFailed = true;
  state.SkipWithError(why.c_str());
}

double processCpuUs() {
  rusage u{};
  getrusage(RUSAGE_SELF, &u);
  // User and system time are added up here, since the legs report one client figure.
  return (u.ru_utime.tv_sec + u.ru_stime.tv_sec) * 1e6 + (u.ru_utime.tv_usec + u.ru_stime.tv_usec);
}

double otherCpuUs(pid_t pid) {
  std::string stat = zeltest::readFile("/proc/" + std::to_string(pid) + "/stat");
  // The command name may contain spaces and parentheses, so only the last ')' is a reliable place
  // to start counting fields.
  size_t close = stat.rfind(')');
  if (close == std::string::npos) return 0;
  unsigned long utime = 0, stime = 0;
  if (std::sscanf(stat.c_str() + close + 2, "%*c %*d %*d %*d %*d %*d %*u %*u %*u %*u %*u %lu %lu", &utime,
                  &stime) != 2)
    return 0;
  return (utime + stime) * 1e6 / static_cast<double>(sysconf(_SC_CLK_TCK));
}

// Peak resident memory of a process in MB, and its reset (so that each
// leg shows its own peak).
double peakMb(const std::string& pid) {
  // The kernel gives this line in kB: strtod skips the blanks after the six characters of the
  // label and stops at the unit, so 51200 kB becomes 50. Without the line the result is 0.
  std::string status = zeltest::readFile("/proc/" + pid + "/status");
  size_t at = status.find("VmHWM:");
  return at == std::string::npos ? 0 : std::strtod(status.c_str() + at + 6, nullptr) / 1024.0;
}
void resetPeak(const std::string& pid) {
  // Writing 5 sets the peak back to the present resident size, not to zero, so memory already held
  // still shows in the next leg. If the file cannot be opened, the old peak stays.
  if (FILE* f = std::fopen(("/proc/" + pid + "/clear_refs").c_str(), "w")) {
    std::fputs("5", f);
    std::fclose(f);
  }
}

// The SQLite file of n rows, made once in a child process (SQLite's own
// memory stays out of this process's peak).
std::string databaseFile(uint64_t n) {
  const std::string dir = ZEL_BENCH_DATA_DIR;
  std::filesystem::create_directories(dir);
  // The row count is the whole cache key. After a change to the schema or the values below, the
  // cached files must be deleted by hand or the old data is read again.
  const std::string path = dir + "/fetch_" + std::to_string(n) + ".sqlite";
  if (std::filesystem::exists(path)) return path;
  // The file is built under another name and renamed when complete, so a run broken off midway
  // does not leave a half-filled file that later runs would take for the cache. A leftover is
  // removed first, as CREATE TABLE would fail on it.
  const std::string partial = path + ".part";
  std::filesystem::remove(partial);
  pid_t child = fork();
  // The child leaves through _exit on each path, so it does not run the parent's exit handlers or
  // flush its copied stdio buffers.
  if (child == 0) {
    sqlite3* db = nullptr;
    if (sqlite3_open(partial.c_str(), &db) != SQLITE_OK) _exit(1);
    // Journal and syncing are off because a broken file is simply made again. The closing BEGIN
    // puts all inserts into one transaction instead of one each. TEXT in the decimal's declared
    // type gives the column text affinity; with DECIMAL(15,2) alone SQLite would turn 10.10 into
    // the number 10.1.
    sqlite3_exec(db,
                 "PRAGMA journal_mode = OFF; PRAGMA synchronous = OFF;"
                 "CREATE TABLE BENCH (I \"INTEGER\", B \"BIGINT\", D \"DECIMAL(15,2) TEXT\", V \"VARCHAR(32)\","
                 " DT \"DATE\", TS \"TIMESTAMP\"); BEGIN",
                 nullptr, nullptr, nullptr);
    sqlite3_stmt* insert = nullptr;
    sqlite3_prepare_v2(db, "INSERT INTO BENCH VALUES (?, ?, ?, ?, ?, ?)", -1, &insert, nullptr);
    char text[64];
    for (uint64_t i = 1; i <= n; ++i) {
      sqlite3_bind_int64(insert, 1, static_cast<int64_t>(i % 2000000000));
      // From row 2148 on the product exceeds 32 bits, so the column really needs a BIGINT.
      sqlite3_bind_int64(insert, 2, static_cast<int64_t>(i) * 1000003);
      // The modulus leaves at most 13 digits before the point, which with the two after it fill
      // DECIMAL(15,2). Row 123 gives 123.23.
      std::snprintf(text, sizeof text, "%llu.%02llu", static_cast<unsigned long long>(i % 10000000000000ULL),
                    static_cast<unsigned long long>(i % 100));
      // SQLITE_TRANSIENT makes SQLite copy the text at once; the same buffer is overwritten for
      // the next column before the row is stepped.
      sqlite3_bind_text(insert, 3, text, -1, SQLITE_TRANSIENT);
      if (i % 64 == 0) {
        sqlite3_bind_null(insert, 4);
      } else {
        // The fixed words take 17 characters, so row numbers of up to 15 digits fit VARCHAR(32)
        // and the 33-byte buffers of the legs.
        std::snprintf(text, sizeof text, "row %llu of the bench", static_cast<unsigned long long>(i));
        sqlite3_bind_text(insert, 4, text, -1, SQLITE_TRANSIENT);
      }
      std::snprintf(text, sizeof text, "20%02llu-%02llu-%02llu", static_cast<unsigned long long>(i % 100),
                    static_cast<unsigned long long>(i % 12 + 1), static_cast<unsigned long long>(i % 28 + 1));
      sqlite3_bind_text(insert, 5, text, -1, SQLITE_TRANSIENT);
      // Row 3725 gives 05:05:02.003725: the hour is 3725 % 24, the minute 3725 % 60, the second 62
      // % 60.
      std::snprintf(text, sizeof text, "2024-01-02 %02llu:%02llu:%02llu.%06llu", static_cast<unsigned long long>(i % 24),
                    static_cast<unsigned long long>(i % 60), static_cast<unsigned long long>(i / 60 % 60),
                    static_cast<unsigned long long>(i % 1000000));
      sqlite3_bind_text(insert, 6, text, -1, SQLITE_TRANSIENT);
      if (sqlite3_step(insert) != SQLITE_DONE) _exit(1);
      // Reset keeps the old bindings, which does no harm as all six are bound anew for each row,
      // the NULL included.
      sqlite3_reset(insert);
    }
    // An unfinalized statement would make sqlite3_close answer SQLITE_BUSY, and the child would
    // then report failure.
    sqlite3_finalize(insert);
    sqlite3_exec(db, "COMMIT", nullptr, nullptr, nullptr);
    _exit(sqlite3_close(db) == SQLITE_OK ? 0 : 1);
  }
  int status = 0;
  waitpid(child, &status, 0);
  // The empty path tells Setup that there is no database; a partial file may stay behind until the
  // next attempt removes it.
  if (!WIFEXITED(status) || WEXITSTATUS(status) != 0) return {};
  std::filesystem::rename(partial, path);
  return path;
}

// The legs address the columns by position, 1 to 6, and the pyodbc script gets this same text, so
// a change of order has to be made in each of them.
constexpr const char* kQuery = "SELECT I, B, D, V, DT, TS FROM BENCH";

struct Setup {
  // Declared ahead of sim because the simulator's options are built from this path.
  std::string database = databaseFile(gRows);
  zeltest::HostSim sim{[this] {
    zeltest::HostSimOptions o;
    o.host = "database = " + database + "\n";
    o.extra = "[sql]\nlog_values = 0\n";
    return o;
  }()};
  zeltest::PrivateOdbcIni ini;
  SQLHENV env = SQL_NULL_HANDLE;
  SQLHDBC dbc = SQL_NULL_HANDLE;
  bool connected = false;

  Setup() {
    if (database.empty() || !sim.ok()) return;
    // The DSN carries the port of this run's simulator, so it can be written only once the
    // simulator is up. The connect below and the pyodbc script both use it.
    ini.dir().write("odbc.ini", "[BENCH]\nDriver = zelodbc\nSystem = 127.0.0.1:" + std::to_string(sim.port()) + "\n");
    SQLAllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    SQLSetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    SQLAllocHandle(SQL_HANDLE_DBC, env, &dbc);
    SQLCHAR out[512];
    SQLSMALLINT length = 0;
    std::string text = "DSN=BENCH;UID=TESTUSER;PWD=test-pass-1";
    connected = SQL_SUCCEEDED(SQLDriverConnect(dbc, nullptr, (SQLCHAR*)text.c_str(), SQL_NTS, out, sizeof out,
                                               &length, SQL_DRIVER_NOPROMPT));
  }
  // Meant for a Setup that is not connected; it tests the causes in the order in which the
  // constructor gives up.
  std::string error() const {
    if (database.empty()) return "the database file could not be made";
    if (!sim.ok()) return sim.error();
    return "the connect failed";
  }
};

Setup& setup() {
  static Setup* s = new Setup;  // lives to the end of the run
  return *s;
}

// The part of a leg that is measured.
class Measure {
 public:
  // Construct it right before the query is executed: handles and buffers made earlier stay out of
  // the CPU figures, though their resident pages belong to the peak. The peaks are reset first so
  // that this work is not charged to the client.
  explicit Measure(Setup& s) : s_(s) {
    resetPeak("self");
    resetPeak(std::to_string(s.sim.pid()));
    cpu0_ = processCpuUs();
    sim0_ = otherCpuUs(s.sim.pid());
  }
  void report(benchmark::State& state, uint64_t units, const char* perWhat) {
    // An empty result would otherwise divide by zero.
    const double n = units ? static_cast<double>(units) : 1;
    // Counters are assigned and not summed, so with several iterations the last would win; the
    // legs are registered with one.
    state.counters[std::string("client_us_per_") + perWhat] = (processCpuUs() - cpu0_) / n;
    state.counters[std::string("sim_us_per_") + perWhat] = (otherCpuUs(s_.sim.pid()) - sim0_) / n;
    state.counters["client_peak_mb"] = peakMb("self");
    state.counters["sim_peak_mb"] = peakMb(std::to_string(s_.sim.pid()));
    state.counters["rows"] = static_cast<double>(gRows);
  }

 private:
  Setup& s_;
  double cpu0_ = 0, sim0_ = 0;
};

// Frees the cursor and bindings on early returns too, so the next leg on the shared connection
// starts with a fresh statement.
struct Statement {
  SQLHSTMT h = SQL_NULL_HANDLE;
  explicit Statement(SQLHDBC dbc) { SQLAllocHandle(SQL_HANDLE_STMT, dbc, &h); }
  ~Statement() { SQLFreeHandle(SQL_HANDLE_STMT, h); }
};

// The checksum of one row's values (a NULL adds nothing).
struct Checksum {
  uint64_t sum = 0;
  // Depends on the order of values: 1 then 2 gives 33, 2 then 1 gives 63. Overflow wraps, as the
  // type is unsigned.
  void add(uint64_t v) { sum = sum * 31 + v; }
  void addText(const char* p, SQLLEN n) {
    // The cast keeps bytes above 127 from being sign-extended. A negative length adds nothing.
    for (SQLLEN i = 0; i < n; ++i) add(static_cast<uint8_t>(p[i]));
  }
};

// SQL_C_NUMERIC at the column's own precision and scale (the ARD record's
// precision and scale; its data pointer set last, since writing them
// unbinds the record).
void numericAtScale2(SQLHSTMT h, SQLUSMALLINT column, void* data) {
  // The descriptor belongs to the statement and is not freed here. Call this after SQLBindCol,
  // which sets the record's scale to its default of 0; 123.23 would then arrive as 123.
  SQLHDESC ard = nullptr;
  SQLGetStmtAttr(h, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
  SQLSetDescField(ard, column, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(15), 0);
  SQLSetDescField(ard, column, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(2), 0);
  SQLSetDescField(ard, column, SQL_DESC_DATA_PTR, data, 0);
}

bool execute(benchmark::State& state, SQLHSTMT h) {
  if (!SQL_SUCCEEDED(SQLExecDirect(h, (SQLCHAR*)kQuery, SQL_NTS))) {
    fail(state, "the query failed");
    return false;
  }
  return true;
}

// Sizes the buffers and is the row array size given to the driver, which writes up to this many
// rows per fetch.
constexpr SQLULEN kRowset = 1000;

void BoundColumnWise(benchmark::State& state) {
  Setup& s = setup();
  if (!s.connected) return fail(state, s.error());
  for (auto _ : state) {
    Statement st(s.dbc);
    std::vector<SQLINTEGER> i(kRowset);
    std::vector<SQLBIGINT> b(kRowset);
    std::vector<SQL_NUMERIC_STRUCT> d(kRowset);
    // 32 characters and the terminating NUL for each row; the bind and the checksum step by the
    // same 33.
    std::vector<char> v(kRowset * 33);
    std::vector<SQL_DATE_STRUCT> dt(kRowset);
    std::vector<SQL_TIMESTAMP_STRUCT> ts(kRowset);
    // One run of kRowset indicators per column, one after another: that of column 4 in row 5 is
    // ind[3005].
    std::vector<SQLLEN> ind(kRowset * 6);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(st.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0);
    // The last rowset may be short and leaves old values behind it. With 10,500 rows the eleventh
    // fetch sets this to 500, and only those rows may be read.
    SQLSetStmtAttr(st.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    Measure m(s);
    if (!execute(state, st.h)) return;
    SQLBindCol(st.h, 1, SQL_C_SLONG, i.data(), 0, &ind[0]);
    SQLBindCol(st.h, 2, SQL_C_SBIGINT, b.data(), 0, &ind[kRowset]);
    SQLBindCol(st.h, 3, SQL_C_NUMERIC, d.data(), 0, &ind[2 * kRowset]);
    numericAtScale2(st.h, 3, d.data());
    SQLBindCol(st.h, 4, SQL_C_CHAR, v.data(), 33, &ind[3 * kRowset]);
    SQLBindCol(st.h, 5, SQL_C_TYPE_DATE, dt.data(), 0, &ind[4 * kRowset]);
    SQLBindCol(st.h, 6, SQL_C_TYPE_TIMESTAMP, ts.data(), 0, &ind[5 * kRowset]);
    Checksum c;
    uint64_t rows = 0;
    SQLRETURN rc;
    // The loop ends on SQL_NO_DATA and on an error alike; the row count checked afterwards tells a
    // broken fetch from a complete one.
    while ((rc = SQLFetch(st.h)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      for (SQLULEN r = 0; r < fetched; ++r) {
        c.add(static_cast<uint32_t>(i[r]));
        c.add(static_cast<uint64_t>(b[r]));
        // The magnitude is stored unscaled with the low byte first, so these are its lowest 16
        // bits: 123.23 is 12323, bytes 0x23 and 0x30, joined to 0x3023.
        c.add(d[r].val[0] | d[r].val[1] << 8);
        // For a NULL the driver sets only the indicator, and the buffer still holds text of an
        // earlier rowset.
        if (ind[3 * kRowset + r] != SQL_NULL_DATA) c.addText(&v[r * 33], ind[3 * kRowset + r]);
        c.add(dt[r].day);
        c.add(ts[r].fraction);
      }
      rows += fetched;
    }
    if (rows != gRows) return fail(state, "rows missing: " + std::to_string(rows));
    // Without a visible use of the sum the compiler could drop the checksum work.
    benchmark::DoNotOptimize(c.sum);
    m.report(state, rows, "row");
  }
}

void BoundRowWise(benchmark::State& state) {
  Setup& s = setup();
  if (!s.connected) return fail(state, s.error());
  struct Row {
    SQLINTEGER i;
    SQLLEN iInd;
    SQLBIGINT b;
    SQLLEN bInd;
    SQL_NUMERIC_STRUCT d;
    SQLLEN dInd;
    char v[33];
    SQLLEN vInd;
    SQL_DATE_STRUCT dt;
    SQLLEN dtInd;
    SQL_TIMESTAMP_STRUCT ts;
    SQLLEN tsInd;
  };
  for (auto _ : state) {
    Statement st(s.dbc);
    std::vector<Row> rowset(kRowset);
    SQLULEN fetched = 0;
    SQLSetStmtAttr(st.h, SQL_ATTR_ROW_ARRAY_SIZE, reinterpret_cast<SQLPOINTER>(kRowset), 0);
    // The bind type is the stride in bytes. Only the first row's fields are bound below, and row
    // k's values and indicators lie k * sizeof(Row) further on.
    SQLSetStmtAttr(st.h, SQL_ATTR_ROW_BIND_TYPE, reinterpret_cast<SQLPOINTER>(sizeof(Row)), 0);
    SQLSetStmtAttr(st.h, SQL_ATTR_ROWS_FETCHED_PTR, &fetched, 0);
    Measure m(s);
    if (!execute(state, st.h)) return;
    Row& r0 = rowset[0];
    SQLBindCol(st.h, 1, SQL_C_SLONG, &r0.i, 0, &r0.iInd);
    SQLBindCol(st.h, 2, SQL_C_SBIGINT, &r0.b, 0, &r0.bInd);
    SQLBindCol(st.h, 3, SQL_C_NUMERIC, &r0.d, 0, &r0.dInd);
    numericAtScale2(st.h, 3, &r0.d);
    SQLBindCol(st.h, 4, SQL_C_CHAR, r0.v, 33, &r0.vInd);
    SQLBindCol(st.h, 5, SQL_C_TYPE_DATE, &r0.dt, 0, &r0.dtInd);
    SQLBindCol(st.h, 6, SQL_C_TYPE_TIMESTAMP, &r0.ts, 0, &r0.tsInd);
    Checksum c;
    uint64_t rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st.h)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      for (SQLULEN k = 0; k < fetched; ++k) {
        const Row& r = rowset[k];
        c.add(static_cast<uint32_t>(r.i));
        c.add(static_cast<uint64_t>(r.b));
        c.add(r.d.val[0] | r.d.val[1] << 8);
        if (r.vInd != SQL_NULL_DATA) c.addText(r.v, r.vInd);
        c.add(r.dt.day);
        c.add(r.ts.fraction);
      }
      rows += fetched;
    }
    if (rows != gRows) return fail(state, "rows missing: " + std::to_string(rows));
    benchmark::DoNotOptimize(c.sum);
    m.report(state, rows, "row");
  }
}

void BoundRowset1(benchmark::State& state) {
  Setup& s = setup();
  if (!s.connected) return fail(state, s.error());
  for (auto _ : state) {
    // The row array size stays at its default of 1, so each successful fetch is one row and no
    // fetched count is needed.
    Statement st(s.dbc);
    SQLINTEGER i = 0;
    SQLBIGINT b = 0;
    SQL_NUMERIC_STRUCT d{};
    char v[33];
    SQL_DATE_STRUCT dt{};
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN ind[6];
    Measure m(s);
    if (!execute(state, st.h)) return;
    SQLBindCol(st.h, 1, SQL_C_SLONG, &i, 0, &ind[0]);
    SQLBindCol(st.h, 2, SQL_C_SBIGINT, &b, 0, &ind[1]);
    SQLBindCol(st.h, 3, SQL_C_NUMERIC, &d, 0, &ind[2]);
    numericAtScale2(st.h, 3, &d);
    SQLBindCol(st.h, 4, SQL_C_CHAR, v, 33, &ind[3]);
    SQLBindCol(st.h, 5, SQL_C_TYPE_DATE, &dt, 0, &ind[4]);
    SQLBindCol(st.h, 6, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind[5]);
    Checksum c;
    uint64_t rows = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st.h)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      c.add(static_cast<uint32_t>(i));
      c.add(static_cast<uint64_t>(b));
      c.add(d.val[0] | d.val[1] << 8);
      // The buffer is reused from row to row, so on a NULL it still holds the previous text.
      if (ind[3] != SQL_NULL_DATA) c.addText(v, ind[3]);
      c.add(dt.day);
      c.add(ts.fraction);
      ++rows;
    }
    if (rows != gRows) return fail(state, "rows missing: " + std::to_string(rows));
    benchmark::DoNotOptimize(c.sum);
    m.report(state, rows, "row");
  }
}

void GetData(benchmark::State& state) {
  Setup& s = setup();
  if (!s.connected) return fail(state, s.error());
  for (auto _ : state) {
    Statement st(s.dbc);
    Measure m(s);
    if (!execute(state, st.h)) return;
    // The decimal comes as SQL_ARD_TYPE: SQL_C_NUMERIC(15,2) of the ARD.
    SQLHDESC ard = nullptr;
    SQLGetStmtAttr(st.h, SQL_ATTR_APP_ROW_DESC, &ard, 0, nullptr);
    // The type goes first because setting it puts precision and scale back to defaults. No data
    // pointer is set, so the column stays unbound and is left to SQLGetData.
    SQLSetDescField(ard, 3, SQL_DESC_TYPE, reinterpret_cast<SQLPOINTER>(SQL_C_NUMERIC), 0);
    SQLSetDescField(ard, 3, SQL_DESC_PRECISION, reinterpret_cast<SQLPOINTER>(15), 0);
    SQLSetDescField(ard, 3, SQL_DESC_SCALE, reinterpret_cast<SQLPOINTER>(2), 0);
    Checksum c;
    uint64_t rows = 0;
    SQLINTEGER i = 0;
    SQLBIGINT b = 0;
    SQL_NUMERIC_STRUCT d{};
    char v[33];
    SQL_DATE_STRUCT dt{};
    SQL_TIMESTAMP_STRUCT ts{};
    SQLLEN ind = 0;
    SQLRETURN rc;
    while ((rc = SQLFetch(st.h)) == SQL_SUCCESS || rc == SQL_SUCCESS_WITH_INFO) {
      // The columns are read in ascending order, which is all a driver has to support for
      // SQLGetData.
      SQLGetData(st.h, 1, SQL_C_SLONG, &i, 0, &ind);
      c.add(static_cast<uint32_t>(i));
      SQLGetData(st.h, 2, SQL_C_SBIGINT, &b, 0, &ind);
      c.add(static_cast<uint64_t>(b));
      SQLGetData(st.h, 3, SQL_ARD_TYPE, &d, 0, &ind);
      c.add(d.val[0] | d.val[1] << 8);
      SQLGetData(st.h, 4, SQL_C_CHAR, v, sizeof v, &ind);
      // One indicator serves all six columns, so it has to be tested before the next call
      // overwrites it.
      if (ind != SQL_NULL_DATA) c.addText(v, ind);
      SQLGetData(st.h, 5, SQL_C_TYPE_DATE, &dt, 0, &ind);
      c.add(dt.day);
      SQLGetData(st.h, 6, SQL_C_TYPE_TIMESTAMP, &ts, 0, &ind);
      c.add(ts.fraction);
      ++rows;
    }
    if (rows != gRows) return fail(state, "rows missing: " + std::to_string(rows));
    benchmark::DoNotOptimize(c.sum);
    // Counted in cells: 10,000 rows make 60,000 units, and both CPU counters get names ending in
    // per_cell.
    m.report(state, rows * 6, "cell");
  }
}

// The pyodbc script prints "rows checksum cpu_us peak_mb" of its fetchall.
void PyodbcFetchall(benchmark::State& state) {
  // The script opens a connection of its own, but it needs the simulator and the DSN that Setup
  // provides.
  Setup& s = setup();
  if (!s.connected) return fail(state, s.error());
  for (auto _ : state) {
    const std::string script = std::string(ZEL_BENCH_SOURCE_DIR) + "/fetch_pyodbc.py";
    std::string out;
    // Measure does not fit here, as it reads this process while the client work happens in the
    // script's. Only the simulator is measured from outside.
    resetPeak(std::to_string(s.sim.pid()));
    const double sim0 = otherCpuUs(s.sim.pid());
    if (!zeltest::runProgram({"/usr/bin/python3", script, "DSN=BENCH;UID=TESTUSER;PWD=test-pass-1", kQuery}, "",
                             &out))
      return fail(state, "the pyodbc script failed: " + out);
    unsigned long long rows = 0, checksum = 0;
    double cpu = 0, peak = 0;
    // The checksum is read only to reach the two figures behind it and is not compared.
    if (std::sscanf(out.c_str(), "%llu %llu %lf %lf", &rows, &checksum, &cpu, &peak) != 4 || rows != gRows)
      return fail(state, "the pyodbc script answered: " + out);
    state.counters["client_us_per_row"] = cpu / static_cast<double>(rows);
    state.counters["sim_us_per_row"] = (otherCpuUs(s.sim.pid()) - sim0) / static_cast<double>(rows);
    state.counters["client_peak_mb"] = peak;
    state.counters["sim_peak_mb"] = peakMb(std::to_string(s.sim.pid()));
    state.counters["rows"] = static_cast<double>(rows);
  }
}

// One iteration reads the whole result once; wall time is reported because part of the work is
// done in other processes.
BENCHMARK(BoundColumnWise)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BoundRowWise)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(BoundRowset1)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(GetData)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();
BENCHMARK(PyodbcFetchall)->Iterations(1)->Unit(benchmark::kMillisecond)->UseRealTime();

}  // namespace

int main(int argc, char** argv) {
  if (const char* rows = std::getenv("ZEL_BENCH_ROWS")) gRows = std::strtoull(rows, nullptr, 10);
  std::vector<char*> args;
  for (int i = 0; i < argc; ++i) {
    // Overrides the environment, which was read before. The option is held back from args, since
    // the library would reject it as unrecognized.
    if (std::strncmp(argv[i], "--rows=", 7) == 0) gRows = std::strtoull(argv[i] + 7, nullptr, 10);
    else args.push_back(argv[i]);
  }
  int n = static_cast<int>(args.size());
  benchmark::Initialize(&n, args.data());
  if (benchmark::ReportUnrecognizedArguments(n, args.data())) return 1;
  benchmark::RunSpecifiedBenchmarks();
  benchmark::Shutdown();
  return gFailed ? 1 : 0;
}

// Helpers of the distributed-transaction tests through the Driver Manager:
// two host simulators, each with a database file and a relational database
// name of its own (SQLite takes one writer per file), at host level 7.4 with
// modification digits 0011; connections to them with a table of one
// column; the coordinator stand-in, which the driver loads as XOLEHLP.DLL
// through a zelcore configuration of the test and which the test drives in
// the same process; and the XA verbs each simulator logged.
#pragma once

#include <dlfcn.h>
#include <gtest/gtest.h>

#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "platform/zelcore_system.h"
#include "platform/zelcore_xa.h"
#include "tests/dm/dm_support.h"
#include "tests/dm/exec_support.h"
#include "tests/dtcsim/dtcsim.h"
#include "tests/support/testenv.h"

namespace xatest {

using dtcsim::Coordinator;
using dtcsim::Outcome;

inline Coordinator& coord() { return Coordinator::instance(); }

constexpr const char* kPassword = "test-pass-1";

// The zelcore configuration of the process: XOLEHLP.DLL mapped to the
// stand-in, or left unmapped.
class ZelcoreConfig {
 public:
  explicit ZelcoreConfig(bool mapped = true) { write(mapped); }
  ~ZelcoreConfig() {
    if (previous_.empty()) unsetenv("ZELCORE_INI");
    else setenv("ZELCORE_INI", previous_.c_str(), 1);
  }
  void write(bool mapped) {
    if (const char* old = std::getenv("ZELCORE_INI"); old && previous_.empty() && !set_) previous_ = old;
    dir_.write("zelcore.ini", mapped ? std::string("[Libraries]\nXOLEHLP.DLL = ") + ZEL_DTCSIM + "\n" : "");
    setenv("ZELCORE_INI", dir_.file("zelcore.ini").c_str(), 1);
    set_ = true;
  }
  const zeltest::TempDir& dir() const { return dir_; }

 private:
  zeltest::TempDir dir_;
  std::string previous_;
  bool set_ = false;
};

// A recovering manager signs on with the password that zelcore's prompt
// hook gives; the open strings it reads hold none.
struct RecoveryPassword {
  RecoveryPassword() { zelcore::setPromptHook(&hook, nullptr); }
  ~RecoveryPassword() { zelcore::setPromptHook(nullptr, nullptr); }
  static uint32_t hook(void*, const char*, char*, size_t, char* password, size_t capacity) {
    std::strncpy(password, kPassword, capacity - 1);
    password[capacity - 1] = 0;
    return 0;
  }
};

// One simulator with its database file (the sample; TwoDatabases adds
// table T to its two).
class Database {
 public:
  Database(const std::string& rdbName, const std::string& host = "version = 7\nrelease = 4\nmod_digits = 0011\n",
           const std::string& extra = {})
      : name(rdbName) {
    zeltest::HostSimOptions o;
    o.host = "database = " + dir.file("host.db") + "\nrdb_name = " + rdbName + "\n" + host;
    o.extra = extra;
    sim = std::make_unique<zeltest::HostSim>(o);
  }
  bool ok() const { return sim->ok(); }

  // The IDs of T, committed work only.
  std::vector<int64_t> ids() const {
    std::vector<int64_t> out;
    bool ok = false;
    std::string error;
    zeltest::Json rows = sim->query("SELECT ID FROM T ORDER BY ID", &ok, &error);
    EXPECT_TRUE(ok) << error;
    for (const zeltest::Json& r : rows.elements()) out.push_back(r[0].num());
    return out;
  }
  // The branches the simulator holds, one line each ("xid state ...").
  std::vector<std::string> branches() const {
    bool ok = false;
    std::string answer = sim->control("xa list", &ok);
    EXPECT_TRUE(ok) << answer;
    std::vector<std::string> out;
    size_t at = 0;
    while (at < answer.size()) {
      size_t nl = answer.find('\n', at);
      if (nl == std::string::npos) nl = answer.size();
      if (nl > at) out.push_back(answer.substr(at, nl - at));
      at = nl + 1;
    }
    return out;
  }
  // "verb flags result" of each XA request, from the n-th on ("start
  // 00000000 0"); the flags in hex as the wire log writes them.
  std::vector<std::string> verbs(size_t from = 0) const {
    std::vector<std::string> out;
    for (const zeltest::Json& e : sim->events("xa")) {
      std::string flags = e["flags"].str();
      if (flags.rfind("0x", 0) == 0) flags = flags.substr(2);
      out.push_back(e["verb"].str() + (e.has("flags") ? " " + flags : "") + " " + std::to_string(e["result"].num()));
    }
    return std::vector<std::string>(out.begin() + static_cast<long>(std::min(from, out.size())), out.end());
  }
  // The XIDs of the XA requests of one verb, as the wire log writes them.
  std::vector<std::string> xids(const std::string& verb) const {
    std::vector<std::string> out;
    for (const zeltest::Json& e : sim->events("xa"))
      if (e["verb"].str() == verb) out.push_back(e["xid"].str());
    return out;
  }
  // The autocommit bytes (0x3824) that one session's set-attributes
  // requests carried: "D5", "E8", in order. Sessions are numbered from 1
  // in the order they signed on.
  std::string commitModes(int64_t session) const {
    std::string out;
    for (const zeltest::Json& f : sim->frames("in", "0x1F80")) {
      if (f["session"].num() != session) continue;
      for (const zeltest::Json& item : f["items"].elements()) {
        if (item["cp"].str() != "0x3824") continue;
        if (!out.empty()) out += ' ';
        out += item["value"].num() == 0xD5 ? "D5" : item["value"].num() == 0xE8 ? "E8" : "??";
      }
    }
    return out;
  }
  std::string control(const std::string& command) const {
    bool ok = false;
    std::string answer = sim->control(command, &ok);
    EXPECT_TRUE(ok) << command << ": " << answer;
    return answer;
  }

  std::string name;
  zeltest::TempDir dir;
  std::unique_ptr<zeltest::HostSim> sim;
};

// A connection through the Driver Manager with one statement.
class Link {
 public:
  Link() = default;  // not connected yet: attributes before connecting
  explicit Link(const Database& db, const std::string& more = {}) { connect(db, more); }
  ~Link() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
  }
  Link(const Link&) = delete;
  Link& operator=(const Link&) = delete;

  // Frees the statement first: the Driver Manager frees a connection's
  // statements when it disconnects.
  SQLRETURN disconnect() {
    if (stmt) SQLFreeHandle(SQL_HANDLE_STMT, stmt);
    stmt = SQL_NULL_HANDLE;
    connected = false;
    return SQLDisconnect(c.dbc);
  }
  bool connect(const Database& db, const std::string& more = {}) {
    connected = SQL_SUCCEEDED(c.driverConnect(dmtest::connectString(*db.sim, more)));
    if (connected) SQLAllocHandle(SQL_HANDLE_STMT, c.dbc, &stmt);
    return connected;
  }
  SQLRETURN exec(const std::string& sql) {
    std::u16string text = exectest::wide(sql);
    SQLRETURN rc = SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS);
    if (SQL_SUCCEEDED(rc)) lastState.clear();
    else lastState = dmtest::firstState(SQL_HANDLE_STMT, stmt);
    SQLFreeStmt(stmt, SQL_CLOSE);
    return rc;
  }
  void run(const std::string& sql) {
    SQLRETURN rc = exec(sql);
    EXPECT_TRUE(SQL_SUCCEEDED(rc)) << sql << ": " << rc << " " << lastState;
  }
  // The IDs of T as this connection sees them.
  std::vector<int64_t> ids() {
    std::vector<int64_t> out;
    std::u16string text = exectest::wide("SELECT ID FROM T ORDER BY ID");
    EXPECT_TRUE(SQL_SUCCEEDED(SQLExecDirectW(stmt, reinterpret_cast<SQLWCHAR*>(text.data()), SQL_NTS)))
        << dmtest::firstState(SQL_HANDLE_STMT, stmt);
    SQLBIGINT id = 0;
    SQLLEN ind = 0;
    SQLBindCol(stmt, 1, SQL_C_SBIGINT, &id, 0, &ind);
    while (SQL_SUCCEEDED(SQLFetch(stmt))) out.push_back(id);
    SQLFreeStmt(stmt, SQL_CLOSE);
    SQLFreeStmt(stmt, SQL_UNBIND);
    return out;
  }
  SQLRETURN enlist(coordinator::ITransaction* tx) {
    return SQLSetConnectAttr(c.dbc, SQL_ATTR_ENLIST_IN_DTC, tx, SQL_IS_POINTER);
  }
  SQLRETURN done() {
    return SQLSetConnectAttr(c.dbc, SQL_ATTR_ENLIST_IN_DTC, reinterpret_cast<SQLPOINTER>(SQL_DTC_DONE),
                             SQL_IS_UINTEGER);
  }
  SQLRETURN endTran(SQLSMALLINT completion = SQL_COMMIT) { return SQLEndTran(SQL_HANDLE_DBC, c.dbc, completion); }
  // "SQLSTATE native" of the connection's first record.
  std::string diag() const {
    std::vector<dmtest::Record> r = c.diag();
    return r.empty() ? std::string() : r[0].state + " " + std::to_string(r[0].native);
  }
  std::string diagText() const {
    std::vector<dmtest::Record> r = c.diag();
    return r.empty() ? std::string() : r[0].text;
  }

  dmtest::Connection c;
  SQLHSTMT stmt = SQL_NULL_HANDLE;
  bool connected = false;
  std::string lastState;
};

// The XA switch of the driver that the Driver Manager loaded, found by
// name as an outside transaction manager finds it.
inline zelcore::xa_switch_t* driverXaSwitch() {
  void* driver = dlopen(zeltest::driverPath(), RTLD_NOW | RTLD_NOLOAD);
  EXPECT_NE(driver, nullptr) << "the driver is not loaded";
  if (!driver) return nullptr;
  auto get = reinterpret_cast<zelcore::GetXaSwitchFn>(dlsym(driver, "GetXaSwitch"));
  zelcore::xa_switch_t* sw = nullptr;
  EXPECT_TRUE(get && get(0, &sw) == 0 && sw);
  dlclose(driver);
  return sw;
}

// An XID in the switch's layout.
inline zelcore::XaSwitchXid switchXid(long formatId, const std::string& gtrid, const std::string& bqual) {
  zelcore::XaSwitchXid x{};
  x.formatID = formatId;
  x.gtrid_length = static_cast<long>(gtrid.size());
  x.bqual_length = static_cast<long>(bqual.size());
  std::memcpy(x.data, gtrid.data(), gtrid.size());
  std::memcpy(x.data + gtrid.size(), bqual.data(), bqual.size());
  return x;
}

// An XID as the simulator's wire log writes it: formatID, then gtrid and
// bqual in upper-case hex, separated by ':'.
inline std::string xidText(const zelcore::XaSwitchXid& x) {
  static const char digits[] = "0123456789ABCDEF";
  auto hexOf = [&](const char* p, long n) {
    std::string out;
    for (long i = 0; i < n; ++i) {
      out += digits[static_cast<unsigned char>(p[i]) >> 4];
      out += digits[static_cast<unsigned char>(p[i]) & 15];
    }
    return out;
  };
  return std::to_string(static_cast<int32_t>(x.formatID)) + ":" + hexOf(x.data, x.gtrid_length) + ":" +
         hexOf(x.data + x.gtrid_length, x.bqual_length);
}

// Every XID xa_recover lists, in one scan.
inline std::vector<std::string> recoverAll(zelcore::xa_switch_t* sw, int rmid) {
  std::vector<std::string> out;
  zelcore::XaSwitchXid batch[8];
  int n = sw->xa_recover_entry(batch, 8, rmid, zelcore::TMSTARTRSCAN | zelcore::TMENDRSCAN);
  EXPECT_GE(n, 0);
  for (int i = 0; i < n; ++i) out.push_back(xidText(batch[i]));
  return out;
}

// Two databases and the coordinator, reset for each test.
class TwoDatabases : public ::testing::Test {
 protected:
  void SetUp() override {
    a = std::make_unique<Database>("ZELXA1");
    b = std::make_unique<Database>("ZELXA2");
    ASSERT_TRUE(a->ok() && b->ok());
    coord().crashAt(dtcsim::CrashPoint::None);
    coord().setAvailable(true);
    coord().setVoteDeadline(std::chrono::milliseconds(5000));
    coord().setLogFile(config.dir().file("coordinator.log"));
    coord().clearLog();
    // A coordinator that crashed in an earlier test of the process keeps
    // what it held; a test counts from here.
    heldAtStart = coord().counts();
    for (Database* d : {a.get(), b.get()}) {
      Link setup(*d);
      ASSERT_TRUE(setup.connected) << setup.diag() << " " << setup.diagText();
      setup.run("CREATE TABLE T (ID INTEGER NOT NULL PRIMARY KEY)");
    }
  }
  void TearDown() override {
    for (coordinator::ITransaction* tx : transactions) tx->Release();
    coord().crashAt(dtcsim::CrashPoint::None);
    coord().setLogFile("");
  }
  coordinator::ITransaction* begin() {
    transactions.push_back(coord().begin());
    return transactions.back();
  }
  // The errors of a recovery about this test's simulators: the
  // coordinator of the process also remembers the resource managers of
  // earlier tests, whose simulators are gone.
  std::vector<std::string> recoveryErrors(const dtcsim::RecoveryReport& report) const {
    std::vector<std::string> out;
    for (const std::string& e : report.errors)
      for (const Database* d : {a.get(), b.get()})
        if (e.find("SYS=" + dmtest::systemOf(*d->sim) + "/") != std::string::npos) out.push_back(e);
    return out;
  }
  // The coordinator holds no enlistment and no resource beyond what it
  // held when the test began.
  void expectNothingHeld() const {
    dtcsim::ObjectCounts counts = coord().counts();
    EXPECT_EQ(counts.enlistments, heldAtStart.enlistments);
    EXPECT_EQ(counts.resourceRefs, heldAtStart.resourceRefs);
  }
  bool coordinatorLogHas(const std::string& piece) const {
    for (const std::string& line : coord().log())
      if (line.find(piece) != std::string::npos) return true;
    return false;
  }

  zeltest::PrivateOdbcIni ini;
  ZelcoreConfig config;
  std::unique_ptr<Database> a, b;
  std::vector<coordinator::ITransaction*> transactions;
  dtcsim::ObjectCounts heldAtStart;
};

}  // namespace xatest

// No password byte in memory the process gives back: every block freed
// while a connect and disconnect run is searched for the password (its
// UTF-8 and UTF-16 forms) before it goes. A program of its own, because it
// puts itself in front of the allocator's free: in sanitizer builds through
// the sanitizer's free hook, otherwise by defining free, which the driver,
// zelcore and the C++ library then call.
#include <execinfo.h>
#include <gtest/gtest.h>
#include <malloc.h>
#include <unistd.h>

#include <atomic>
#include <cstdlib>
#include <cstring>
#include <string>

#include "tests/support/driverlib.h"
#include "tests/support/hostsim_fixture.h"
#include "tests/support/testenv.h"

#if defined(__SANITIZE_ADDRESS__) || defined(__SANITIZE_THREAD__)
#define ZEL_SANITIZER_HOOKS 1
#elif defined(__has_feature)
#if __has_feature(address_sanitizer) || __has_feature(thread_sanitizer)
#define ZEL_SANITIZER_HOOKS 1
#endif
#endif

namespace {

// What is searched for, set before the search starts; no allocation may
// happen inside the hook.
constexpr char kPassword[] = "Wipe-Me-7Qz91x";
char gUtf16[sizeof kPassword * 2];
std::atomic<bool> gSearching{false};
std::atomic<int> gFound{0};
void* gFirstStack[32];
int gFirstDepth = 0;

void inspect(const void* block, size_t size) {
  if (!block || !gSearching.load(std::memory_order_acquire)) return;
  const size_t n = sizeof kPassword - 1;
  bool hit = memmem(block, size, kPassword, n) != nullptr || memmem(block, size, gUtf16, n * 2) != nullptr;
  if (hit && gFound.fetch_add(1) == 0) gFirstDepth = backtrace(gFirstStack, 32);
}

}  // namespace

#ifdef ZEL_SANITIZER_HOOKS
extern "C" int __sanitizer_install_malloc_and_free_hooks(void (*)(const volatile void*, size_t),
                                                          void (*)(const volatile void*));
extern "C" size_t __sanitizer_get_allocated_size(const volatile void* p);
namespace {
void onMalloc(const volatile void*, size_t) {}
void onFree(const volatile void* p) { inspect(const_cast<const void*>(p), __sanitizer_get_allocated_size(p)); }
// The sanitizer takes a pair of hooks or none.
void installHook() { ASSERT_NE(__sanitizer_install_malloc_and_free_hooks(onMalloc, onFree), 0); }
}  // namespace
#else
extern "C" void __libc_free(void* p);
extern "C" void free(void* p) noexcept {
  if (p) inspect(p, malloc_usable_size(p));
  __libc_free(p);
}
namespace {
void installHook() {}
}  // namespace
#endif

namespace {

using zeltest::BrowseConnectFn;
using zeltest::ConnectFn;
using zeltest::DisconnectFn;
using zeltest::DriverConnectFn;

SQLWCHAR* w(std::u16string& s) { return reinterpret_cast<SQLWCHAR*>(s.data()); }

class FreedMemory : public ::testing::Test {
 protected:
  static void SetUpTestSuite() {
    for (size_t i = 0; i + 1 < sizeof kPassword; ++i) gUtf16[2 * i] = kPassword[i];
    void* warm[2];
    backtrace(warm, 2);  // loads what backtrace needs before any search
    installHook();
  }

  void SetUp() override {
    zeltest::HostSimOptions o;
    o.users = {{"TESTUSER", kPassword, ""}};
    sim = std::make_unique<zeltest::HostSim>(o);
    ASSERT_TRUE(sim->ok()) << sim->error();
    // (No data source keeps the password: the installer library's own
    // reading of odbc.ini would free copies of it.)
    ini = std::make_unique<zeltest::PrivateOdbcIni>("[SIM]\nDriver = zelodbc\nSystem = 127.0.0.1:" +
                                                    std::to_string(sim->port()) + "\n");
    // The connect's detail trace makes its masked copies too.
    setenv("ZELCORE_TRACE", ini->dir().file("trace.txt").c_str(), 1);
    setenv("ZELCORE_TRACE_DETAIL", "1", 1);
    lib = std::make_unique<zeltest::DriverLib>(zeltest::driverPath());
    connect = lib->fn<ConnectFn>("SQLConnectW");
    driverConnect = lib->fn<DriverConnectFn>("SQLDriverConnectW");
    browseConnect = lib->fn<BrowseConnectFn>("SQLBrowseConnectW");
    disconnect = lib->fn<DisconnectFn>("SQLDisconnect");
    system = zeltest::utf16("SYSTEM=127.0.0.1:" + std::to_string(sim->port()) + ";");
  }

  // Runs `work` on a fresh connection, then disconnects and frees it, all
  // while freed blocks are searched; answers how many held the password.
  int freedBlocksWithThePassword(const std::function<void(SQLHANDLE dbc)>& work) {
    SQLHANDLE env = SQL_NULL_HANDLE, dbc = SQL_NULL_HANDLE;
    gFound = 0;
    gSearching = true;
    lib->AllocHandle(SQL_HANDLE_ENV, SQL_NULL_HANDLE, &env);
    lib->SetEnvAttr(env, SQL_ATTR_ODBC_VERSION, reinterpret_cast<SQLPOINTER>(SQL_OV_ODBC3), 0);
    lib->AllocHandle(SQL_HANDLE_DBC, env, &dbc);
    work(dbc);
    disconnect(dbc);
    lib->FreeHandle(SQL_HANDLE_DBC, dbc);
    lib->FreeHandle(SQL_HANDLE_ENV, env);
    gSearching = false;
    int found = gFound.load();
    if (found) backtrace_symbols_fd(gFirstStack, gFirstDepth, STDERR_FILENO);
    return found;
  }

  std::unique_ptr<zeltest::HostSim> sim;
  std::unique_ptr<zeltest::PrivateOdbcIni> ini;
  std::unique_ptr<zeltest::DriverLib> lib;
  ConnectFn* connect = nullptr;
  DriverConnectFn* driverConnect = nullptr;
  BrowseConnectFn* browseConnect = nullptr;
  DisconnectFn* disconnect = nullptr;
  std::u16string system;
};

TEST_F(FreedMemory, NoPasswordByteAfterConnectAndDisconnect) {
  // Every text that carries the password lives in the test until the
  // search is over.
  std::u16string password = zeltest::utf16(kPassword);
  std::u16string user = u"TESTUSER", dsn = u"SIM";
  std::u16string full = system + u"UID=TESTUSER;PWD=" + password;
  std::u16string braced = system + u"UID=TESTUSER;PWD={" + password + u"};DBQ=A B";
  std::u16string wrong = system + u"UID=TESTUSER;PWD=" + password + u"-wrong";
  std::u16string browseFirst = u"UID=TESTUSER;PWD=" + password;
  SQLWCHAR out[1024];  // the application's own buffer
  SQLSMALLINT length = 0;
  struct Case {
    const char* what;
    SQLRETURN expected;
    std::function<SQLRETURN(SQLHANDLE)> run;
  };
  const Case cases[] = {
      {"SQLDriverConnectW with the output string", SQL_SUCCESS,
       [&](SQLHANDLE dbc) {
         return driverConnect(dbc, nullptr, w(full), SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT);
       }},
      {"SQLDriverConnectW with a braced password", SQL_SUCCESS,
       [&](SQLHANDLE dbc) {
         return driverConnect(dbc, nullptr, w(braced), SQL_NTS, nullptr, 0, nullptr, SQL_DRIVER_NOPROMPT);
       }},
      {"SQLDriverConnectW refused by the host", SQL_ERROR,
       [&](SQLHANDLE dbc) {
         return driverConnect(dbc, nullptr, w(wrong), SQL_NTS, out, 1024, &length, SQL_DRIVER_NOPROMPT);
       }},
      {"SQLConnectW", SQL_SUCCESS,
       [&](SQLHANDLE dbc) { return connect(dbc, w(dsn), SQL_NTS, w(user), SQL_NTS, w(password), SQL_NTS); }},
      {"SQLBrowseConnectW in two steps", SQL_SUCCESS,
       [&](SQLHANDLE dbc) {
         SQLRETURN rc = browseConnect(dbc, w(browseFirst), SQL_NTS, out, 1024, &length);
         if (rc != SQL_NEED_DATA) return rc;
         return browseConnect(dbc, w(system), SQL_NTS, out, 1024, &length);
       }},
  };
  for (const Case& c : cases) {
    SQLRETURN rc = SQL_ERROR;
    EXPECT_EQ(freedBlocksWithThePassword([&](SQLHANDLE dbc) { rc = c.run(dbc); }), 0) << c.what;
    EXPECT_EQ(rc, c.expected) << c.what;
  }
  std::string trace = zeltest::readFile(ini->dir().file("trace.txt"));
  EXPECT_NE(trace.find("connection string: "), std::string::npos);
  EXPECT_EQ(trace.find(kPassword), std::string::npos);
}

}  // namespace

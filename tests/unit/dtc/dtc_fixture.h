// Connections for the distributed-transaction tests: each signed on to a
// scripted XA host of its own (tests/support/xahost.h) at host level 7.4
// with modification 11, and the coordinator stand-in (tests/dtcsim/)
// loaded by the driver as XOLEHLP.DLL through a zelcore configuration of
// the test.
#pragma once

#include <gtest/gtest.h>
#include <sql.h>
#include <sqlext.h>

#include <cstdlib>
#include <memory>
#include <string>
#include <vector>

#include "api/odbcapi.h"
#include "dtc/odbcmts.h"
#include "host/connattr.h"
#include "host/connectinfo.h"
#include "tests/dtcsim/dtcsim.h"
#include "tests/support/testenv.h"
#include "tests/support/xahost.h"
#include "tests/unit/host/host_fixture.h"

namespace dtctest {

// The zelcore configuration that maps XOLEHLP.DLL to the stand-in (or
// leaves it unmapped).
class CoordinatorConfig {
 public:
  explicit CoordinatorConfig(bool mapped = true) {
    if (const char* old = std::getenv("ZELCORE_INI")) previous_ = old;
    std::string text = mapped ? std::string("[Libraries]\nXOLEHLP.DLL = ") + ZEL_DTCSIM + "\n" : "";
    dir_.write("zelcore.ini", text);
    setenv("ZELCORE_INI", dir_.file("zelcore.ini").c_str(), 1);
  }
  ~CoordinatorConfig() {
    if (previous_.empty()) unsetenv("ZELCORE_INI");
    else setenv("ZELCORE_INI", previous_.c_str(), 1);
  }
  const zeltest::TempDir& dir() const { return dir_; }

 private:
  zeltest::TempDir dir_;
  std::string previous_;
};

class XaConnection {
 public:
  XaConnection() {
    zeltest::HostOptions o = hosttest::hostOptions();
    script.attach(o);
    server = std::make_unique<zeltest::SignonTestServer>(o);
    signedOn = k.signOn(*server);
    c().serverLevel = 74;
    c().modLevel = 11;
    c().connectState = kConnConnected;
  }
  CONNECT_INFO& c() { return *k.conn; }

  uint32_t set(int32_t attribute, uint64_t value) {
    return setConnectAttr(c(), odbcapi::connectHooks(), attribute, value, SQL_IS_UINTEGER);
  }
  uint32_t enlist(coordinator::ITransaction* tx) {
    return set(SQL_ATTR_ENLIST_IN_DTC, reinterpret_cast<uintptr_t>(tx));
  }
  uint32_t done() { return set(SQL_ATTR_ENLIST_IN_DTC, SQL_DTC_DONE); }

  // The autocommit values (0x3824) the set-attributes requests carried,
  // 'D5' or 'E8' each, in order.
  std::string commitModes() {
    std::string out;
    for (const auto& f : server->requests()) {
      if (f.size() < 40 || f[18] != 0x1F || f[19] != 0x80) continue;
      for (size_t at = 40; at + 7 <= f.size();) {
        uint32_t ll = uint32_t{f[at]} << 24 | uint32_t{f[at + 1]} << 16 | uint32_t{f[at + 2]} << 8 | f[at + 3];
        if (ll < 6) break;
        if (f[at + 4] == 0x38 && f[at + 5] == 0x24) {
          if (!out.empty()) out += ' ';
          out += f[at + 6] == 0xD5 ? "D5" : f[at + 6] == 0xE8 ? "E8" : "??";
        }
        at += ll;
      }
    }
    return out;
  }
  // SQLSTATE, native error and text of the first record.
  std::string diag() {
    if (c().diag.count() == 0) return "";
    const ERROR_INFO& r = *c().diag.records[0];
    return std::string(r.sqlstate) + " " + std::to_string(r.native) + " " + r.text.text();
  }
  void clearDiag() { clearErrors(&c().diag); }

  zeltest::XaScriptHost script;
  std::unique_ptr<zeltest::SignonTestServer> server;
  hosttest::Connection k;
  bool signedOn = false;
};

}  // namespace dtctest

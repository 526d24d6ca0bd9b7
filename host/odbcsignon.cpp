// Sign-on: the validated options of a connect attempt become a signed-on
// conversation with the host's database service. zelcore owns the
// transport, the sign-on exchange and any prompt; the driver chooses what
// to pass and in which order, and reads the answers.
#include <cstring>

#include "core/globals.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/connoptions.h"
#include "host/odbcconn.h"
#include "host/wire/commerr.h"
#include "host/wire/hostccsid.h"
#include "host/wire/wire.h"
#include "platform/usagepolicy.h"
#include "platform/zelcore.h"

namespace {

constexpr uint32_t kSignonRefused = 8007;  // the driver's own sign-on refusal
constexpr uint32_t kLoginTimeout = 30189;
constexpr uint32_t kPolicyRefused = 30100;

// Runs on every exit of signOn once the system object exists: a failure
// (or a cancelled prompt) is posted while the object still answers for
// its texts, then the object this connection created goes.
class SignOnCleanup {
 public:
  SignOnCleanup(CONNECT_INFO& connection, const uint32_t* result) : connection_(connection), result_(result) {}
  ~SignOnCleanup() {
    bool noData = connection_.diag.has(kDiagNoData);
    if (*result_ == 0 && !noData) return;
    if (*result_ != 0) postCommResult(&connection_.diag, *result_);
    if (connection_.systemObjectCreated) {
      zelcore::releaseServiceHandle(connection_.serviceHandle);
      zelcore::deleteSystemObject(connection_.systemObject);
    }
    connection_.serviceHandle = 0;
    connection_.systemObject = 0;
    connection_.commHandle = nullptr;
  }
  SignOnCleanup(const SignOnCleanup&) = delete;
  SignOnCleanup& operator=(const SignOnCleanup&) = delete;

 private:
  CONNECT_INFO& connection_;
  const uint32_t* result_;
};

const char* orNull(const BoundedStr& text) { return text.empty() ? nullptr : text.text(); }

// Credentials, sign-on mode, prompt mode and secure connection, for a
// system object this connection created.
uint32_t applySignOnSettings(CONNECT_INFO& c, const CONNECT_OPTIONS& o) {
  const BoundedStr& uid = o.field(kRowUid);
  const BoundedStr& pwd = o.field(kRowPwd);
  const BoundedStr& newPwd = o.field(kRowNewPwd);
  uint32_t rc = 0;
  if (!newPwd.empty()) {
    rc = zelcore::setUserIdPassword(c.serviceHandle, uid.text(), pwd.text(), newPwd.text());
  } else {
    if (!uid.empty()) rc = zelcore::setUserId(c.systemObject, uid.text());
    if (rc == 0 && !pwd.empty()) rc = zelcore::setPassword(c.systemObject, pwd.text());
  }
  if (rc) return rc;

  bool canChange = false;
  rc = zelcore::canChangeSignonMode(c.systemObject, &canChange);
  if (rc) return rc;
  if (canChange) {
    int mode = -1;
    switch (c.options.signon) {
      case 0: mode = zelcore::kSignonGivenUser; break;
      case 1: {
        char user[zelcore::kUserIdBytes] = {};
        if (zelcore::getDefaultUser(c.systemObject, user, sizeof user) == 0 && user[0] == 0)
          zelcore::setDefaultUser(c.systemObject, orNull(uid));
        mode = zelcore::kSignonDefaultUser;
        break;
      }
      case 2: mode = zelcore::kSignonPromptAlways; break;
      case 4: mode = zelcore::kSignonSingleSignOn; break;
      default: break;  // 3: as zelcore has it
    }
    if (mode >= 0) {
      rc = zelcore::setSignonMode(c.systemObject, mode);
      if (rc) return rc;
    }
  }

  // zelcore may prompt only when the application allows a prompt at all.
  // (completion mode 0 is SQL_DRIVER_NOPROMPT).
  int promptMode =
      c.driverCompletion != 0 && c.promptingAllowed ? zelcore::kPromptIfNeeded : zelcore::kPromptNever;
  rc = zelcore::setPromptMode(c.systemObject, promptMode);
  if (rc) return rc;

  canChange = false;
  rc = zelcore::canChangeSecureConnection(c.systemObject, &canChange);
  if (rc) return rc;
  if (canChange && c.options.ssl <= 1) rc = zelcore::setSecureConnection(c.systemObject, c.options.ssl);
  return rc;
}

// The database service: login timeout, connect, the conversation and the
// host level the sign-on reported.
uint32_t connectDatabaseService(CONNECT_INFO& c) {
  if (c.loginTimeout) zelcore::setLoginTimeout(c.systemObject, c.loginTimeout);
  uint32_t rc = zelcore::connectService(c.systemObject, zelcore::kDatabaseService, 0);
  if (rc) return rc;
  c.commHandle = zelcore::conversationOf(c.serviceHandle, zelcore::kDatabaseService);
  uint32_t version = zelcore::hostVersion(c.serviceHandle);
  c.serverLevel = static_cast<uint8_t>(((version >> 16) & 0xFF) * 10 + ((version >> 8) & 0xFF));
  c.levelUnset = version == 0 ? 1 : 0;
  return 0;
}

}  // namespace

uint32_t signOn(CONNECT_INFO& c) {
  CONNECT_OPTIONS& o = *c.connectOptions;
  const BoundedStr& uid = o.field(kRowUid);
  const BoundedStr& pwd = o.field(kRowPwd);

  // A desktop database signs on as "Admin" without a password when no user
  // was chosen; that is taken as no user at all.
  BoundedString<40> exe;
  getExeNameShort(exe);
  if (!uid.empty() && exe.length() == 8 && exe.equalsIgnoreCase("MSACCESS") && uid.equalsIgnoreCase("Admin") &&
      pwd.empty())
    return raiseCommResult(&c.diag, kSignonRefused);
  if (c.options.noAdoptAuthority != 0 && (uid.empty() || pwd.empty())) return raiseCommResult(&c.diag, kSignonRefused);

  if (c.systemObject == 0) {
    zelcore::SystemHandle system = 0;
    uint32_t rc = zelcore::createSystemObject(o.field(kRowSystem).text(), &system);
    zelcore::ServiceHandle service = 0;
    if (rc == 0) {
      rc = zelcore::obtainServiceHandle(system, &service);
      if (rc) zelcore::deleteSystemObject(system);
    }
    if (rc) return raiseCommResult(&c.diag, rc);
    c.systemObject = system;
    c.serviceHandle = service;
    c.systemObjectCreated = 1;
  }

  uint32_t result = 0;
  SignOnCleanup cleanup(c, &result);
  if (c.systemObjectCreated) {
    result = applySignOnSettings(c, o);
    if (result) return result;
  }

  result = connectDatabaseService(c);
  if (result == zelcore::kRcPromptCancelled) {
    c.diag.flags |= kDiagNoData | kDiagRecords;
    return result = 0;
  }
  if (result == zelcore::kRcConnectTimeout || result == zelcore::kRcSignonTimeout) return result = kLoginTimeout;
  if (result) return result;

  // The usage policy: may the user who signed on use the driver?
  {
    char user[zelcore::kUserIdBytes] = {};
    zelcore::getSignedOnUser(c.systemObject, user, sizeof user, nullptr, 0);
    std::string reason;
    if (askUsagePolicy(o.field(kRowSystem).text(), user, &reason) == UsagePolicyAnswer::Refused) {
      TRACE_DETAIL("usage policy: user " << user << " " << reason);
      return result = kPolicyRefused;
    }
  }

  // Code pages: the host CCSID of the system until the server attributes
  // give the server job's, and the client's own code page.
  uint16_t hostCcsid = 37;
  zelcore::hostCcsidOf(o.field(kRowSystem).text(), &hostCcsid);
  c.jobCcsid = hostCcsid;
  c.graphicCcsid = wire::swap16(zelcore::graphicCcsidFor(hostCcsid));
  c.clientCodePage = c.options.ccsid != 0 ? c.options.ccsid : zelcore::clientCodePage();
  c.jobCcsidWire = wire::swap16(hostCcsid);
  createConverters(c);

  fetchSignedOnUser(o, c.systemObject);
  return result;
}

void releaseComm(CONNECT_INFO& c) {
  if (c.systemObject) {
    // An XA id registered on the conversation goes with it.
    if (c.xaRmid) zelcore::zelXaForget(static_cast<int32_t>(c.xaRmid), c.systemObject);
    zelcore::disconnectService(c.systemObject, zelcore::kDatabaseService, 0);
    if (c.systemObjectCreated) {
      zelcore::releaseServiceHandle(c.serviceHandle);
      zelcore::deleteSystemObject(c.systemObject);
    }
  }
  // An object the application handed over is forgotten, not deleted.
  c.systemObject = 0;
  c.serviceHandle = 0;
  c.commHandle = nullptr;
}

void fetchSignedOnUser(CONNECT_OPTIONS& options, uint64_t systemObject) {
  char user[zelcore::kUserIdBytes] = {};
  if (zelcore::getSignedOnUser(systemObject, user, sizeof user, nullptr, 0) == 0)
    options.field(kRowUid).assign(user);
}

// zelcore's client side of sign-on and transport against the test host.
#include <arpa/inet.h>
#include <gtest/gtest.h>
#include <netinet/in.h>
#include <sys/socket.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <memory>
#include <string>
#include <thread>
#include <vector>

#include "platform/zelcore.h"
#include "tests/support/signonserver.h"
#include "tests/support/testenv.h"

using namespace zelcore;
using zeltest::HostBehaviour;
using zeltest::HostOptions;
using zeltest::HostUser;
using zeltest::SignonTestServer;

namespace {

// Drives sign-on, TLS and datastream exchanges through the client interface against a test host
// started by the tests that need one. The usual path is to create a system object, set credentials
// and login timeout, connect the database service, then take a service handle and from it the
// conversation that carries requests. Work orders supply the bytes to send and the buffers to
// receive into. The ZELCORE_INI variable and the prompt hook are shared by the whole process, so
// the fixture clears both after each test.
const char* kPassword = "Secret-Pa55word";
const char* kNewPassword = "Fresh-Pa55word";

// A system object that goes with the test.
struct System {
  SystemHandle handle = 0;
  // Handle 0 means there is nothing to delete, either because creation failed or because the test
  // deleted the object itself.
  ~System() {
    if (handle) deleteSystemObject(handle);
  }
};

class SignonTest : public ::testing::Test {
 protected:
  // Without this, a later test would read this test's configuration or call a hook whose context
  // no longer exists.
  void TearDown() override {
    unsetenv("ZELCORE_INI");
    setPromptHook(nullptr, nullptr);
  }

  // May be called repeatedly in a test: it rewrites the same file, and the next connection is
  // expected to follow the new text.
  void useIni(const std::string& text) {
    dir.write("zelcore.ini", text);
    setenv("ZELCORE_INI", dir.file("zelcore.ini").c_str(), 1);
  }

  static HostOptions host(HostBehaviour behaviour = HostBehaviour::Normal) {
    HostOptions o;
    // ALICE is the user who can sign on. DORA carries the code 8004 and is refused as disabled
    // even with the right password.
    o.users = {{"ALICE", kPassword, 0}, {"DORA", "whatever", 8004}};
    o.behaviour = behaviour;
    o.hostCcsid = 273;
    return o;
  }

  // Creates a system object for `name` with the credentials given (null:
  // none) and connects its database service.
  uint32_t connect(System& s, const std::string& name, const char* user, const char* password,
                   uint32_t loginTimeout = 5) {
    uint32_t rc = createSystemObject(name.c_str(), &s.handle);
    if (rc) return rc;
    // A null credential skips the setter altogether, which is how tests reach the
    // missing-credential paths.
    if (user) setUserId(s.handle, user);
    if (password) setPassword(s.handle, password);
    // Set before connecting, because the timeout has to bound the connection and sign-on that
    // follow.
    setLoginTimeout(s.handle, loginTimeout);
    return connectService(s.handle, kDatabaseService, 0);
  }

  bool certificates() {
    // Certificates are made once per fixture object, so once per test that asks for them. A failed
    // attempt leaves the flag false, and another call would try again.
    if (!certsMade) certsMade = zeltest::makeTestCertificates(dir.path());
    return certsMade;
  }

  // Needs certificates() to have succeeded first, since it names files in dir. The certificate
  // called other is the one the wrong-name case presents.
  HostOptions tlsHost(const std::string& cert = "host") {
    HostOptions o = host();
    o.tls = true;
    o.certFile = dir.file(cert + ".pem");
    o.keyFile = dir.file(cert + ".key");
    return o;
  }

  // Builds one section, so several can be joined into a single configuration. The ca argument
  // picks the trust file independently of the certificate the server presents.
  std::string secureSection(const std::string& name, const SignonTestServer& server, const std::string& ca,
                            const std::string& address = "127.0.0.1") {
    return "[System " + name + "]\nAddress = " + address + "\nPort = " + std::to_string(server.port()) +
           "\nSecure = 1   ; TLS by default\nCAFile = " + dir.file(ca + ".pem") + "\n";
  }

  zeltest::TempDir dir;
  bool certsMade = false;
};

TEST_F(SignonTest, RightPasswordSignsOnAndReportsTheHost) {
  SignonTestServer server(host());
  System s;
  // The user goes in as lower-case alice and is expected back below as ALICE.
  ASSERT_EQ(connect(s, server.address(), "alice", kPassword), 0u);

  char user[kUserIdBytes];
  ASSERT_EQ(getSignedOnUser(s.handle, user, sizeof user, nullptr, 0), 0u);
  EXPECT_STREQ(user, "ALICE");
  ServiceHandle service = 0;
  ASSERT_EQ(obtainServiceHandle(s.handle, &service), 0u);
  // The three numbers are packed into one word, 7 above bit 16, 5 above bit 8 and 9 at the bottom,
  // which makes 0x070509.
  EXPECT_EQ(hostVersion(service), (7u << 16) | (5u << 8) | 9u);
  EXPECT_NE(conversationOf(service, kDatabaseService), nullptr);
  uint8_t job[kJobIdentityBytes];
  ASSERT_EQ(jobIdentity(service, job), 0u);
  EXPECT_EQ(job[0], 0xD8);  // EBCDIC 'Q'
  uint16_t ccsid = 0;
  // The return code is not looked at; ccsid starts at 0, so a failed lookup fails the comparison
  // with 273.
  hostCcsidOf(server.address().c_str(), &ccsid);
  EXPECT_EQ(ccsid, 273);
  char ip[kIpAddressBytes];
  ASSERT_EQ(getIpAddress(s.handle, ip, sizeof ip), 0u);
  EXPECT_STREQ(ip, "127.0.0.1");

  bool connected = false;
  ASSERT_EQ(testService(s.handle, kDatabaseService, &connected), 0u);
  EXPECT_TRUE(connected);
  ASSERT_EQ(disconnectService(s.handle, kDatabaseService, 0), 0u);
  ASSERT_EQ(testService(s.handle, kDatabaseService, &connected), 0u);
  EXPECT_FALSE(connected);
  // The service handle outlives the disconnect: it still answers, but with no conversation, and
  // can be released normally afterwards.
  EXPECT_EQ(conversationOf(service, kDatabaseService), nullptr);
  EXPECT_EQ(releaseServiceHandle(service), 0u);
}

TEST_F(SignonTest, RefusalsCarryTheirCodes) {
  struct Case {
    const char* what;
    HostBehaviour behaviour;
    const char* user;
    const char* password;
    uint32_t rc;
  } cases[] = {
      {"wrong password", HostBehaviour::Normal, "ALICE", "not-the-password", kRcWrongPassword},
      {"unknown user", HostBehaviour::Normal, "MALLORY", kPassword, kRcUnknownUser},
      {"disabled user", HostBehaviour::Normal, "DORA", "whatever", kRcUserDisabled},
      {"no database service", HostBehaviour::NoDatabaseService, "ALICE", kPassword, kRcNoDatabaseService},
      {"host without the verifier", HostBehaviour::BadServerSignature, "ALICE", kPassword, kRcHostNotProven},
  };
  for (const Case& c : cases) {
    // Behaviour is given to the host when it is built, so each case gets a host and a system
    // object of its own.
    SignonTestServer server(host(c.behaviour));
    System s;
    EXPECT_EQ(connect(s, server.address(), c.user, c.password), c.rc) << c.what;
    char user[kUserIdBytes];
    // A refused sign-on must not leave a user behind that looks signed on.
    EXPECT_EQ(getSignedOnUser(s.handle, user, sizeof user, nullptr, 0), kRcNotConnected) << c.what;
  }
}

TEST_F(SignonTest, ARefusedConnectionAnswers10061) {
  int fd = ::socket(AF_INET, SOCK_STREAM, 0);
  // The zeroed address leaves the port at 0, so the system picks a free one; getsockname then
  // reads it back. Closing the socket without listening gives a port that refuses connections.
  sockaddr_in a{};
  a.sin_family = AF_INET;
  a.sin_addr.s_addr = htonl(INADDR_LOOPBACK);
  ::bind(fd, reinterpret_cast<sockaddr*>(&a), sizeof a);
  socklen_t len = sizeof a;
  getsockname(fd, reinterpret_cast<sockaddr*>(&a), &len);
  ::close(fd);  // nothing listens there now
  System s;
  EXPECT_EQ(connect(s, "127.0.0.1:" + std::to_string(ntohs(a.sin_port)), "ALICE", kPassword), kRcConnectionRefused);
}

// What the prompt hook saw and answers.
struct Prompt {
  int calls = 0;
  // A nonzero answer is returned at once and leaves both buffers untouched, as when a user
  // cancels.
  uint32_t answer = 0;
  const char* user = "ALICE";
  const char* password = kPassword;
  // Static, so it can be passed as a plain function pointer; the Prompt object itself arrives
  // through context.
  static uint32_t hook(void* context, const char*, char* user, size_t userCap, char* password, size_t pwdCap) {
    auto* p = static_cast<Prompt*>(context);
    ++p->calls;
    if (p->answer) return p->answer;
    std::snprintf(user, userCap, "%s", p->user);
    std::snprintf(password, pwdCap, "%s", p->password);
    return 0;
  }
};

TEST_F(SignonTest, MissingCredentialsArePromptedForOrRefused) {
  SignonTestServer server(host());
  {
    System s;  // no hook: refused before anything is sent
    EXPECT_EQ(connect(s, server.address(), nullptr, kPassword), kRcUserIdMissing);
    System t;
    EXPECT_EQ(connect(t, server.address(), "ALICE", nullptr), kRcPasswordMissing);
    EXPECT_EQ(server.connections(), 0);
  }
  Prompt prompt;
  // The hook keeps a pointer to this local, so prompt has to outlive each connection made while
  // the hook is set.
  setPromptHook(&Prompt::hook, &prompt);
  {
    System s;
    EXPECT_EQ(connect(s, server.address(), nullptr, nullptr), 0u);
    // One call supplies both the user and the password; the hook is not asked once for each.
    EXPECT_EQ(prompt.calls, 1);
  }
  {
    prompt.answer = kRcPromptCancelled;
    System s;
    // The hook's own code comes back unchanged as the result of the connection.
    EXPECT_EQ(connect(s, server.address(), "ALICE", nullptr), kRcPromptCancelled);
  }
  {
    // Prompt mode "never": the hook is not asked.
    prompt = Prompt{};
    System s;
    ASSERT_EQ(createSystemObject(server.address().c_str(), &s.handle), 0u);
    setUserId(s.handle, "ALICE");
    // Set before connecting; together with the fresh Prompt it makes a count of 0 show that the
    // missing password alone did not trigger the hook.
    setPromptMode(s.handle, kPromptNever);
    EXPECT_EQ(connectService(s.handle, kDatabaseService, 0), kRcPasswordMissing);
    EXPECT_EQ(prompt.calls, 0);
  }
}

TEST_F(SignonTest, SignonModesChooseTheUser) {
  SignonTestServer server(host());
  System s;
  ASSERT_EQ(createSystemObject(server.address().c_str(), &s.handle), 0u);
  setPassword(s.handle, kPassword);
  setDefaultUser(s.handle, "alice");
  // No user ID was set on this object, so the sign-on can succeed only through the default user.
  ASSERT_EQ(setSignonMode(s.handle, kSignonDefaultUser), 0u);
  ASSERT_EQ(connectService(s.handle, kDatabaseService, 0), 0u);
  char user[kUserIdBytes];
  getSignedOnUser(s.handle, user, sizeof user, nullptr, 0);
  EXPECT_STREQ(user, "ALICE");

  System t;
  ASSERT_EQ(createSystemObject(server.address().c_str(), &t.handle), 0u);
  setSignonMode(t.handle, kSignonSingleSignOn);
  EXPECT_EQ(connectService(t.handle, kDatabaseService, 0), kRcSingleSignOnUnavailable);
  // An unknown mode is refused by the setter itself, before a connection is tried.
  EXPECT_EQ(setSignonMode(t.handle, 9), kRcInvalidArgument);
}

TEST_F(SignonTest, TheNextSignonOfAUserTakesItsKeysFromTheCache) {
  SignonTestServer first(host());
  SignonTestServer second(host());  // the same users with verifiers of their own (new salts)
  // The system keeps its name while port and verifier change, so a step can move to the second
  // host without looking like another system.
  auto pointAt = [&](const SignonTestServer& server, const std::string& more = {}) {
    useIni("[System POOL]\nAddress = 127.0.0.1\nPort = " + std::to_string(server.port()) + "\n" + more);
  };
  struct Step {
    const char* what;
    const SignonTestServer* server;
    const char* password;
    uint32_t rc;
    uint64_t derivations;  // how many this step runs
    const char* ini = "";
  } steps[] = {
      {"first sign-on of the user", &first, kPassword, 0, 1},
      {"same user again", &first, kPassword, 0, 0},
      {"another password misses and is refused", &first, "Secret-Pa55wore", kRcWrongPassword, 1},
      {"the right one is still kept", &first, kPassword, 0, 0},
      {"a new salt misses", &second, kPassword, 0, 1},
      {"and is kept in turn", &second, kPassword, 0, 0},
      {"the cache switched off", &second, kPassword, 0, 1, "[Signon]\nKeyCache = 0\n"},
      {"and again", &second, kPassword, 0, 1, "[signon]\nkeycache = no\n"},
  };
  // The steps depend on their order. The fourth, for example, runs no derivation only if the
  // refused password of the third did not displace the keys kept since the first.
  for (const Step& step : steps) {
    pointAt(*step.server, step.ini);
    // The counter runs on across connections, so each step compares the difference and not the
    // total.
    uint64_t before = signonKeyDerivations();
    System s;
    EXPECT_EQ(connect(s, "POOL", "alice", step.password), step.rc) << step.what;
    EXPECT_EQ(signonKeyDerivations() - before, step.derivations) << step.what;
  }
}

TEST_F(SignonTest, TlsVerifiesTheHostAgainstTheConfiguredCa) {
  ASSERT_TRUE(certificates());
  SignonTestServer good(tlsHost("host"));
  SignonTestServer other(tlsHost("other"));
  // GOOD and UNTRUSTED reach the same server and differ in the CA they trust. WRONGNAME trusts the
  // right CA, but its server presents the other certificate, so trust and host name are checked
  // apart.
  useIni(secureSection("GOOD", good, "ca") + secureSection("UNTRUSTED", good, "stranger") +
         secureSection("WRONGNAME", other, "ca"));
  struct Case {
    const char* name;
    uint32_t rc;
  } cases[] = {{"good", 0}, {"untrusted", kRcCertificate}, {"wrongname", kRcCertificate}};
  for (const Case& c : cases) {
    System s;
    EXPECT_EQ(connect(s, c.name, "ALICE", kPassword), c.rc) << c.name;
  }
}

TEST_F(SignonTest, AReplacedCaFileCountsFromTheNextConnection) {
  ASSERT_TRUE(certificates());
  SignonTestServer good(tlsHost("host"));
  // A copy under its own name can be replaced and removed while ca.pem stays available for the
  // step that restores it.
  dir.write("trust.pem", dir.read("ca.pem"));
  useIni(secureSection("ROTATED", good, "trust"));
  auto replaceTrust = [&](const std::string& ca) {
    dir.write("trust.new", dir.read(ca + ".pem"));
    // Renaming over the old file swaps it in one step, so a reader sees either the old CA or the
    // new one, not a half-written file. The assertion leaves only this lambda, not the test.
    ASSERT_EQ(std::rename(dir.file("trust.new").c_str(), dir.file("trust.pem").c_str()), 0);
  };
  struct Step {
    const char* what;
    const char* replaceWith;
    uint32_t rc;
  } steps[] = {
      {"trusted", nullptr, 0},
      {"trusted again", nullptr, 0},
      {"another CA now", "stranger", kRcCertificate},
      {"the right one back", "ca", 0},
  };
  for (const Step& step : steps) {
    if (step.replaceWith) replaceTrust(step.replaceWith);
    System s;
    EXPECT_EQ(connect(s, "ROTATED", "ALICE", kPassword), step.rc) << step.what;
  }
  // With the file gone the connection must fail, even though the step before it succeeded with the
  // same CA.
  std::remove(dir.file("trust.pem").c_str());
  System s;
  EXPECT_EQ(connect(s, "ROTATED", "ALICE", kPassword), kRcCertificate) << "the CA file gone";
}

TEST_F(SignonTest, ASecureSystemNeverFallsBackToPlainTcp) {
  ASSERT_TRUE(certificates());
  SignonTestServer plain(host());
  useIni(secureSection("PLAINHOST", plain, "ca"));
  System s;
  // The host speaks no TLS, so the expected result is a failed handshake and not a sign-on over
  // the plain connection.
  EXPECT_EQ(connect(s, "PLAINHOST", "ALICE", kPassword), kRcTlsHandshake);
}

TEST_F(SignonTest, NewPasswordTravelsOnlyInsideTls) {
  ASSERT_TRUE(certificates());
  SignonTestServer plain(host());
  {
    System s;
    ASSERT_EQ(createSystemObject(plain.address().c_str(), &s.handle), 0u);
    ServiceHandle service;
    obtainServiceHandle(s.handle, &service);
    setUserIdPassword(service, "ALICE", kPassword, kNewPassword);
    EXPECT_EQ(connectService(s.handle, kDatabaseService, 0), kRcNewPasswordRefused);
    // No connection was even opened, so the refusal came before anything could travel.
    EXPECT_EQ(plain.connections(), 0);
  }
  SignonTestServer secure(tlsHost());
  useIni(secureSection("SECURE", secure, "ca"));
  System s;
  // The section is called SECURE; the lower-case name has to find it.
  ASSERT_EQ(createSystemObject("secure", &s.handle), 0u);
  ServiceHandle service;
  obtainServiceHandle(s.handle, &service);
  setUserIdPassword(service, "ALICE", kPassword, kNewPassword);
  ASSERT_EQ(connectService(s.handle, kDatabaseService, 0), 0u);
  // Read from the host's side, this shows that the new password arrived intact inside TLS.
  EXPECT_EQ(secure.lastNewPassword(), kNewPassword);
  // From now on the new password is the one this object signs on with.
  char user[kUserIdBytes], password[kPasswordBytes];
  ASSERT_EQ(getSignedOnUser(s.handle, user, sizeof user, password, sizeof password), 0u);
  EXPECT_STREQ(password, kNewPassword);
}

TEST_F(SignonTest, NoPasswordCrossesTheWire) {
  ASSERT_TRUE(certificates());
  // Looks for four forms of the secret: as typed, in upper case, with a zero byte after each
  // character as in little-endian UTF-16, and its first six characters alone. The last catches a
  // password cut or split after its start.
  auto absent = [](const std::string& traffic, const std::string& secret) {
    std::string upper = secret;
    for (char& c : upper) c = static_cast<char>(std::toupper(static_cast<unsigned char>(c)));
    std::string wide;
    for (char c : secret) wide += std::string{c, '\0'};
    return traffic.find(secret) == std::string::npos && traffic.find(upper) == std::string::npos &&
           traffic.find(wide) == std::string::npos && traffic.find(secret.substr(0, 6)) == std::string::npos;
  };
  SignonTestServer plain(host());
  {
    System s;
    ASSERT_EQ(connect(s, plain.address(), "ALICE", kPassword), 0u);
    System wrong;
    EXPECT_EQ(connect(wrong, plain.address(), "ALICE", "Secret-Wrong1"), kRcWrongPassword);
  }
  std::string traffic = plain.captured();
  // An empty capture would pass every search for absence, so the traffic must first be shown to
  // hold something.
  EXPECT_GT(traffic.size(), 100u);
  EXPECT_NE(traffic.find("ALICE"), std::string::npos);  // the capture works: the user ID is there
  EXPECT_TRUE(absent(traffic, kPassword));
  EXPECT_TRUE(absent(traffic, "Secret-Wrong1"));

  SignonTestServer secure(tlsHost());
  useIni(secureSection("SECURE", secure, "ca"));
  {
    System s;
    ASSERT_EQ(createSystemObject("SECURE", &s.handle), 0u);
    ServiceHandle service;
    obtainServiceHandle(s.handle, &service);
    // Changing the password sends the old and the new one, so the encrypted capture is searched
    // for both.
    setUserIdPassword(service, "ALICE", kPassword, kNewPassword);
    ASSERT_EQ(connectService(s.handle, kDatabaseService, 0), 0u);
  }
  traffic = secure.captured();
  EXPECT_GT(traffic.size(), 100u);
  EXPECT_TRUE(absent(traffic, kPassword));
  EXPECT_TRUE(absent(traffic, kNewPassword));
}

TEST_F(SignonTest, ASilentPeerRunsIntoTheLoginTimeout) {
  ASSERT_TRUE(certificates());
  struct Case {
    const char* what;
    HostBehaviour behaviour;
    bool tls;
    uint32_t rc;
  } cases[] = {
      {"silent in the sign-on exchange", HostBehaviour::SilentAfterStart, false, kRcSignonTimeout},
      {"silent in the TLS handshake", HostBehaviour::SilentAfterAccept, true, kRcConnectTimeout},
  };
  for (const Case& c : cases) {
    HostOptions o = c.tls ? tlsHost() : host();
    o.behaviour = c.behaviour;
    SignonTestServer server(o);
    std::string name = server.address();
    if (c.tls) {
      useIni(secureSection("SILENT", server, "ca"));
      name = "SILENT";
    }
    System s;
    auto start = std::chrono::steady_clock::now();
    // The last argument sets a login timeout of one second in place of the default five.
    EXPECT_EQ(connect(s, name, "ALICE", kPassword, 1), c.rc) << c.what;
    auto took = std::chrono::steady_clock::now() - start;
    // The lower bound shows that the silence was really waited out and the code did not come from
    // an early failure; the upper one shows that the timeout was kept.
    EXPECT_GE(took, std::chrono::milliseconds(900)) << c.what;
    EXPECT_LT(took, std::chrono::seconds(4)) << c.what;
  }
}

TEST_F(SignonTest, HandlesAreChecked) {
  EXPECT_EQ(setUserId(0x1234, "X"), kRcInvalidHandle);
  System s;
  // Creating the object contacts nobody, so the address needs no listener.
  ASSERT_EQ(createSystemObject("127.0.0.1:1", &s.handle), 0u);
  SystemHandle gone = s.handle;
  ServiceHandle service = 0;
  ASSERT_EQ(obtainServiceHandle(gone, &service), 0u);
  EXPECT_EQ(releaseServiceHandle(service), 0u);
  EXPECT_EQ(setUserIdPassword(service, "A", "B", nullptr), 0u);  // still names its object
  ASSERT_EQ(deleteSystemObject(gone), 0u);
  // Cleared so that the destructor of s does not delete the same handle again.
  s.handle = 0;
  EXPECT_EQ(setPassword(gone, "x"), kRcInvalidHandle);
  EXPECT_EQ(deleteSystemObject(gone), kRcInvalidHandle);
  EXPECT_EQ(setUserIdPassword(service, "A", "B", nullptr), kRcInvalidHandle);
  EXPECT_EQ(releaseServiceHandle(gone), kRcInvalidHandle);  // a system handle is no service handle
  SystemHandle h = 0;
  // Three malformed names: empty, a port above 65535, and a bracketed address that is not closed.
  EXPECT_EQ(createSystemObject("", &h), kRcInvalidArgument);
  EXPECT_EQ(createSystemObject("host:99999", &h), kRcInvalidArgument);
  EXPECT_EQ(createSystemObject("[::1", &h), kRcInvalidArgument);
}

TEST_F(SignonTest, EveryCodeHasAText) {
  // 12345 stands for a code without a constant of its own here; it must still get a text.
  for (uint32_t rc : {kRcWrongPassword, kRcPromptCancelled, kRcSignonTimeout, kRcNoDatabaseService,
                      kRcConnectionRefused, 12345u}) {
    char text[200];
    EXPECT_GT(rcText(rc, text, sizeof text), 10u) << rc;
  }
  char small[8];
  // The count leaves out the terminating null: an eight-byte buffer takes seven characters of a
  // longer text.
  EXPECT_EQ(rcText(kRcWrongPassword, small, sizeof small), 7u);
}

// --- Datastreams after sign-on ------------------------------------------------

// A work order that receives into one buffer of its own making.
class Order : public KaCoWorkOrder {
 public:
  explicit Order(uint32_t room) : buffer_(room) {}
  // An order that expects no reply is complete from the start, so receive has nothing to wait for.
  bool isComplete() override { return !expectReply || received; }
  DS_BUFFER_LIST* getReplyBuffers(uint32_t* length) override {
    announced = *length;
    // Cleared on each call, since appending would otherwise add to an earlier list. It is a member
    // because the returned pointer is used after this method ends.
    list_ = {};
    appendBufferEntry(&list_, static_cast<uint32_t>(buffer_.size()), buffer_.data());
    // Set when the buffers are handed out, before the reply is in them; the result of receive
    // tells whether it arrived.
    received = true;
    return &list_;
  }
  bool expectReply = true;
  bool received = false;
  uint32_t announced = 0;
  std::vector<uint8_t> buffer_;

 private:
  DsBufferListOf<1> list_{};
};

std::vector<uint8_t> request(uint16_t requestId, uint32_t correlation, size_t bodyBytes) {
  std::vector<uint8_t> r(40 + bodyBytes, 0x5A);
  std::memset(r.data(), 0, 40);
  uint32_t n = static_cast<uint32_t>(r.size());
  // The length word is big-endian and counts the 40-byte header: five body bytes give 45, written
  // as 0, 0, 0, 0x2D.
  r[0] = n >> 24, r[1] = n >> 16, r[2] = n >> 8, r[3] = n;
  r[6] = 0xE0, r[7] = 0x04;
  r[12] = correlation >> 24, r[13] = correlation >> 16, r[14] = correlation >> 8, r[15] = correlation;
  // The request ID goes to bytes 18 and 19, where the hosts' onRequest functions read it back.
  r[18] = requestId >> 8, r[19] = requestId & 0xFF;
  r[20] = 0x80;
  return r;
}

uint32_t exchange(Conversation* c, Order& order, uint16_t requestId, size_t bodyBytes) {
  uint32_t corr = nextCorrelationId(c);
  std::vector<uint8_t> r = request(requestId, corr, bodyBytes);
  DsBufferListOf<1> list{};
  appendBufferEntry(&list, static_cast<uint32_t>(r.size()), r.data());
  order.sendList = &list;
  // The same correlation ID stands in the request bytes and in the order, which is how the reply
  // is matched to the request.
  order.correlationId = corr;
  // Exclusive use spans send and receive, so no other exchange comes between a request and its
  // reply. A failed send skips the receive but still reaches the release.
  beginExclusiveUse(c);
  uint32_t rc = send(c, &order);
  if (rc == 0) rc = receive(c, &order);
  endExclusiveUse(c);
  return rc;
}

TEST_F(SignonTest, DatastreamRepliesComeBackThroughTheWorkOrder) {
  HostOptions o = host();
  o.onRequest = [](const std::vector<uint8_t>& req) -> std::vector<uint8_t> {
    uint16_t id = static_cast<uint16_t>((req[18] << 8) | req[19]);
    if (id == 0x1D02) return {};  // no reply wanted
    // Request 0x1F02 gets a reply far larger than the others, for the case with too small a
    // buffer.
    std::vector<uint8_t> payload(id == 0x1F02 ? 3000 : 10, 0x41);
    return zeltest::ReplyBuilder(0xE004, id).item(0x3801, payload).bytes();
  };
  SignonTestServer server(o);
  System s;
  ASSERT_EQ(connect(s, server.address(), "ALICE", kPassword), 0u);
  ServiceHandle service;
  obtainServiceHandle(s.handle, &service);
  Conversation* c = conversationOf(service, kDatabaseService);
  ASSERT_NE(c, nullptr);

  Order order(200);
  ASSERT_EQ(exchange(c, order, 0x1F00, 5), 0u);
  // The payload starts at offset 46, behind the item code 0x3801 at offset 44, so ten bytes of
  // payload make 56.
  EXPECT_EQ(order.announced, 56u);
  uint32_t native;
  std::memcpy(&native, order.buffer_.data(), 4);
  EXPECT_EQ(native, 56u);  // the length word arrives in native order
  EXPECT_EQ(order.buffer_[44], 0x38);
  EXPECT_EQ(order.buffer_[46], 0x41);

  // A request without reply: nothing is awaited.
  Order none(0);
  none.expectReply = false;
  EXPECT_EQ(exchange(c, none, 0x1D02, 100), 0u);

  // A reply longer than the buffers offered is refused and read past, so
  // the next exchange still works.
  Order small(100);
  // The reply is 46 + 3000 = 3046 bytes, against 100 bytes of buffer.
  EXPECT_EQ(exchange(c, small, 0x1F02, 0), kRcReplyTooLarge);
  Order again(200);
  EXPECT_EQ(exchange(c, again, 0x1F00, 0), 0u);

  // A reply to another request than the one awaited ends the conversation.
  Order stray(200);
  // Sent by hand because exchange would put the same correlation ID in both places; here the order
  // waits for one that is 7 higher.
  uint32_t corr = nextCorrelationId(c);
  std::vector<uint8_t> r = request(0x1F00, corr, 0);
  DsBufferListOf<1> list{};
  appendBufferEntry(&list, static_cast<uint32_t>(r.size()), r.data());
  stray.sendList = &list;
  stray.correlationId = corr + 7;
  ASSERT_EQ(send(c, &stray), 0u);
  EXPECT_EQ(receive(c, &stray), kRcProtocol);
  EXPECT_EQ(send(c, &stray), kRcNotConnected);
  // Four exchanges and the stray request reached the host; the send after the protocol error did
  // not.
  EXPECT_EQ(server.requests().size(), 5u);
}

TEST_F(SignonTest, AHostSilentAfterSignonRunsIntoTheIoDeadline) {
  HostOptions o = host();
  // An empty vector makes the host send nothing, while the order still expects a reply.
  o.onRequest = [](const std::vector<uint8_t>&) { return std::vector<uint8_t>{}; };
  SignonTestServer server(o);
  useIni("[System QUIET]\nAddress = 127.0.0.1\nPort = " + std::to_string(server.port()) + "\nIoTimeout = 1\n");
  System s;
  ASSERT_EQ(connect(s, "QUIET", "ALICE", kPassword), 0u);
  ServiceHandle service;
  obtainServiceHandle(s.handle, &service);
  Conversation* c = conversationOf(service, kDatabaseService);
  Order order(200);
  auto start = std::chrono::steady_clock::now();
  EXPECT_EQ(exchange(c, order, 0x1F00, 0), kRcDeadline);
  EXPECT_LT(std::chrono::steady_clock::now() - start, std::chrono::seconds(4));
  // Starts as true, so the false expected below has to come from testService.
  bool connected = true;
  testService(s.handle, kDatabaseService, &connected);
  EXPECT_FALSE(connected);
}

// A bound set on the conversation ends an exchange before the IoTimeout
// would, answering the caller's code; lifted, the IoTimeout holds again.
TEST_F(SignonTest, ABoundOnTheExchangesEndsThemWithItsOwnCode) {
  HostOptions o = host();
  o.onRequest = [](const std::vector<uint8_t>& req) -> std::vector<uint8_t> {
    uint16_t id = static_cast<uint16_t>((req[18] << 8) | req[19]);
    if (id == 0x1F00) return {};  // never answered
    return zeltest::ReplyBuilder(0xE004, id).bytes();
  };
  SignonTestServer server(o);
  System s;
  ASSERT_EQ(connect(s, server.address(), "ALICE", kPassword), 0u);
  ServiceHandle service;
  obtainServiceHandle(s.handle, &service);
  Conversation* c = conversationOf(service, kDatabaseService);

  // Lifted before it could matter: an answered exchange is untouched.
  boundExchanges(c, 50, kRcSignonTimeout);
  // A zero bound lifts the earlier one.
  boundExchanges(c, 0, 0);
  // Sleeps past the 50 ms first set, so a bound still in force would end the next exchange.
  std::this_thread::sleep_for(std::chrono::milliseconds(80));
  Order answered(200);
  EXPECT_EQ(exchange(c, answered, 0x1F02, 0), 0u);

  boundExchanges(c, 300, kRcSignonTimeout);
  Order order(200);
  auto start = std::chrono::steady_clock::now();
  // The code handed to boundExchanges comes back here, not the kRcDeadline that a run-out
  // IoTimeout gives.
  EXPECT_EQ(exchange(c, order, 0x1F00, 0), kRcSignonTimeout);
  auto took = std::chrono::steady_clock::now() - start;
  // The 50 ms below the bound leave room for timer differences while still ruling out an immediate
  // failure.
  EXPECT_GE(took, std::chrono::milliseconds(250));
  EXPECT_LT(took, std::chrono::seconds(3));
  bool connected = true;
  testService(s.handle, kDatabaseService, &connected);
  EXPECT_FALSE(connected);
}

}  // namespace

// zelcore system objects and sign-on.
//
// A system object stands for one host system as the driver names it: "host",
// "host:port", "[ipv6]:port" or a [System <name>] section of the zelcore
// configuration file (docs/signon.md). It carries the credentials and the
// sign-on settings, and once its database service is connected it owns the
// one TCP (or TLS) connection that carries the sign-on and then the
// datastreams (platform/zelcore_comm.h).
//
// Handles are numbers that zelcore checks on every call, so a handle handed
// over by an application cannot crash the library: an unknown handle is
// answered with kRcInvalidHandle. Every operation answers 0 or a return code
// below 30000 (see the table below); rcText gives the text of a code.
//
// Credentials: a password is kept inside the system object only (wiped when
// it is replaced and when the object goes), never written to a trace and
// never sent to the host: sign-on is a salted challenge-response. A new
// password is sent only inside TLS.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zelcore_export.h"

namespace zelcore {

using SystemHandle = uint64_t;   // 0: none
using ServiceHandle = uint64_t;  // 0: none
class Conversation;

// Return codes. 8000-8299 are sign-on refusals (8007 is left to the driver).
constexpr uint32_t kRcUnknownUser = 8001;
constexpr uint32_t kRcWrongPassword = 8002;
constexpr uint32_t kRcPasswordExpired = 8003;
constexpr uint32_t kRcUserDisabled = 8004;
constexpr uint32_t kRcUserIdMissing = 8005;
constexpr uint32_t kRcPasswordMissing = 8006;
constexpr uint32_t kRcNewPasswordRefused = 8008;
constexpr uint32_t kRcSingleSignOnUnavailable = 8010;
constexpr uint32_t kRcPromptCancelled = 8013;
constexpr uint32_t kRcHostNotFound = 8401;
constexpr uint32_t kRcTlsHandshake = 8402;
constexpr uint32_t kRcCertificate = 8403;
constexpr uint32_t kRcConnectionLost = 8404;
constexpr uint32_t kRcProtocol = 8405;
constexpr uint32_t kRcDeadline = 8406;
constexpr uint32_t kRcHostNotProven = 8407;
constexpr uint32_t kRcReplyTooLarge = 8408;       // a reply longer than the buffers offered for it
constexpr uint32_t kRcConnectTimeout = 8411;      // login timeout in the TCP connect or TLS handshake
constexpr uint32_t kRcSignonTimeout = 8413;       // login timeout in the sign-on exchange
constexpr uint32_t kRcInvalidHandle = 8420;       // an unknown system, service or conversation handle
constexpr uint32_t kRcInvalidArgument = 8421;     // a mode, service or text zelcore does not take
constexpr uint32_t kRcNotConnected = 8422;        // the database service is not connected
constexpr uint32_t kRcCompressNoGain = 8430;      // compressed data does not fit the room given
constexpr uint32_t kRcCompressedMalformed = 8431; // compressed data that cannot be expanded
constexpr uint32_t kRcNoDatabaseService = 8500;
constexpr uint32_t kRcConnectionRefused = 10061;

constexpr int kDatabaseService = 5;

// Capacities of the texts zelcore hands out (terminator included).
constexpr size_t kUserIdBytes = 11;       // 10 characters
constexpr size_t kPasswordBytes = 257;    // 256 bytes
constexpr size_t kSystemNameBytes = 256;  // 255 bytes
constexpr size_t kIpAddressBytes = 46;
constexpr size_t kJobIdentityBytes = 26;  // job name 10, user 10, number 6 (EBCDIC)

// Sign-on modes: which user ID signs on.
enum : int {
  kSignonDefaultUser = 1,  // the default user of the system object when no user ID is set
  kSignonPromptAlways = 2, // ask the prompt hook every time prompting is allowed
  kSignonGivenUser = 3,    // the user ID set on the object (the default mode)
  kSignonSingleSignOn = 4, // the platform's single sign-on: not available here (8010)
};

// Prompt modes: when the prompt hook may be asked for credentials.
enum : int { kPromptIfNeeded = 0, kPromptAlways = 1, kPromptNever = 2 };

// --- System objects --------------------------------------------------------

ZELCORE_API uint32_t createSystemObject(const char* systemName, SystemHandle* out);
// Disconnects the service when connected; wipes the credentials.
ZELCORE_API uint32_t deleteSystemObject(SystemHandle system);
// A service handle names the services of its system object for as long as
// the object lives; releasing it only checks it (a caller that adopts an
// object may obtain a handle, keep its value and release it at once).
ZELCORE_API uint32_t obtainServiceHandle(SystemHandle system, ServiceHandle* out);
ZELCORE_API uint32_t releaseServiceHandle(ServiceHandle service);

// Credentials. Null or empty texts clear the value. A user ID is at most 10
// characters and is upper-cased (ASCII letters) when it is sent.
ZELCORE_API uint32_t setUserIdPassword(ServiceHandle service, const char* userId, const char* password,
                                       const char* newPassword);
ZELCORE_API uint32_t setUserId(SystemHandle system, const char* userId);
ZELCORE_API uint32_t setPassword(SystemHandle system, const char* password);

ZELCORE_API uint32_t canChangeSignonMode(SystemHandle system, bool* out);
ZELCORE_API uint32_t setSignonMode(SystemHandle system, int mode);
// The default user (kUserIdBytes), empty when none.
ZELCORE_API uint32_t getDefaultUser(SystemHandle system, char* out, size_t capacity);
ZELCORE_API uint32_t setDefaultUser(SystemHandle system, const char* userId);
ZELCORE_API uint32_t getPromptMode(SystemHandle system, int* out);
ZELCORE_API uint32_t setPromptMode(SystemHandle system, int mode);
ZELCORE_API uint32_t canChangeSecureConnection(SystemHandle system, bool* out);
// 0 plain TCP, 1 TLS. The default comes from the Secure key of the system's
// configuration section (0 when none).
ZELCORE_API uint32_t setSecureConnection(SystemHandle system, int secure);
// Bounds the TCP connect, the TLS handshake and the sign-on exchange
// together; 0 restores the default of 30 seconds.
ZELCORE_API uint32_t setLoginTimeout(SystemHandle system, uint32_t seconds);

// --- The database service ---------------------------------------------------

// Connects the service: TCP, TLS when secure, sign-on, start of the database
// service. Prompts through the prompt hook first when the modes ask for it.
// Answers 0 at once when the service is already connected.
ZELCORE_API uint32_t connectService(SystemHandle system, int service, int flags);
// Whether the service still answers: an echo exchange when the conversation
// is idle, else the state of its connection. *connected is set in both
// cases; the answer is 0 or kRcInvalidHandle.
ZELCORE_API uint32_t testService(SystemHandle system, int service, bool* connected);
// Signs off (best effort, bounded) and closes the connection.
ZELCORE_API uint32_t disconnectService(SystemHandle system, int service, int flags);

// The conversation of a connected service; null when not connected. It stays
// valid until the system object is deleted (after a disconnect its calls
// answer kRcNotConnected).
ZELCORE_API Conversation* conversationOf(ServiceHandle handle, int service);
// The host version as the sign-on reply gave it: version in bits 16-23,
// release in bits 8-15, modification in bits 0-7; 0 when the host reported
// none or the service is not connected.
ZELCORE_API uint32_t hostVersion(ServiceHandle service);
// The server job's identity from the start of the database service.
ZELCORE_API uint32_t jobIdentity(ServiceHandle service, uint8_t out[kJobIdentityBytes]);

// --- Facts of a system ------------------------------------------------------

// The system name as given at creation (*inOutSize: capacity in, length out).
ZELCORE_API uint32_t getSystemName(SystemHandle system, char* out, size_t* inOutSize);
// The user ID that signed on (upper-cased) and, when `password` is not null,
// the password it signed on with; kRcNotConnected before a sign-on.
ZELCORE_API uint32_t getSignedOnUser(SystemHandle system, char* userId, size_t userIdCapacity, char* password,
                                     size_t passwordCapacity);
// The numeric address of the host the connection reached.
ZELCORE_API uint32_t getIpAddress(SystemHandle system, char* out, size_t capacity);
// The host CCSID reported at the last sign-on to a system of this name in
// this process; 37 when none has signed on yet.
ZELCORE_API uint32_t hostCcsidOf(const char* systemName, uint16_t* out);

// The text of a return code, cut to `capacity` bytes with the terminator;
// answers the bytes written without it.
ZELCORE_API size_t rcText(uint32_t rc, char* out, size_t capacity);

// How many times this process has derived sign-on keys from a password
// (the rest of its sign-ons took them from the key cache of
// docs/signon.md).
ZELCORE_API uint64_t signonKeyDerivations();

// --- Configured systems ------------------------------------------------------

// The systems of the [System <name>] sections of the configuration file,
// in file order, read when the list is opened.
struct SystemList;
constexpr uint32_t kRcNoMoreSystems = 6001;
ZELCORE_API uint32_t openSystemList(SystemList** out);
// The next name into out (capacity bytes with the terminator);
// kRcNoMoreSystems after the last, kRcInvalidArgument for a name that does
// not fit (the walk stays on it).
ZELCORE_API uint32_t nextSystemName(SystemList* list, char* out, size_t capacity);
ZELCORE_API void closeSystemList(SystemList* list);
// The default system: the first configured one; kRcInvalidArgument when
// none is configured or it does not fit.
ZELCORE_API uint32_t defaultSystemName(char* out, size_t capacity);
// Whether the fifth sign-on choice (the platform's single sign-on) can be
// offered: not on this platform.
ZELCORE_API bool singleSignOnChoiceAvailable();

// --- Prompting ----------------------------------------------------------------

// There is no dialog on this platform: when the modes allow a prompt,
// zelcore calls this hook with the user ID it has (userId holds it, at most
// userIdCapacity bytes with the terminator) and room for the password. The
// hook answers 0 when it filled in credentials, or kRcPromptCancelled. zelcore
// wipes the password buffer after use. Without a hook, missing credentials
// are refused (kRcUserIdMissing, kRcPasswordMissing).
using PromptHook = uint32_t (*)(void* context, const char* systemName, char* userId, size_t userIdCapacity,
                                char* password, size_t passwordCapacity);
// Process-wide; null removes the hook. For tests.
ZELCORE_API void setPromptHook(PromptHook hook, void* context);

}  // namespace zelcore

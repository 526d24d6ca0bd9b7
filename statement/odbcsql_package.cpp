// Statement request builders (module odbcsql): the connection's SQL
// package. The package is created on the host once per connection; when
// it exists already its statements are downloaded once, and a statement
// whose text is found among them is opened or executed under the
// package statement's name, without a prepare on the host.
//
// The package-information reply is checked whole before anything is
// kept: the statement table and every area must lie inside the item.
// Texts are converted into storage of the cache, never in place.
#include <sql.h>
#include <sqlext.h>

#include <algorithm>
#include <cstring>
#include <string>

#include "core/bytes.h"
#include "core/trace.h"
#include "host/connectinfo.h"
#include "host/wire/hostccsid.h"
#include "host/wire/hosterr.h"
#include "host/wire/hostreply.h"
#include "host/wire/hostrequest.h"
#include "statement/odbcsql.h"
#include "statement/stmtinfo.h"

namespace {

constexpr uint16_t kCpPackageLibraryItem = 0x3801;
constexpr uint16_t kCpPackageNameItem = 0x3804;
constexpr uint16_t kCpPackageSize = 0x3813;
constexpr uint32_t kPackageHead = 48;
constexpr uint32_t kEntryBytes = 64;
constexpr int32_t kPackageExists = -601;
constexpr int32_t kPackageSystemError = -999999;
constexpr uint32_t kMsgPackageNotCreated = 30129;

void addName(STATEMENT_INFO& s, uint16_t codePoint, const BoundedStr& name) {
  addTextParam(s, codePoint, name.text(), name.length(), false);
}

// An area of the item: inside it, or none when its length is 0.
bool areaOf(const uint8_t* item, uint64_t ll, uint32_t offset, uint32_t length, std::vector<uint8_t>* out) {
  if (length == 0) return true;
  if (offset > ll || length > ll - offset) return false;
  out->assign(item + offset, item + offset + length);
  return true;
}

bool textOf(const uint8_t* item, uint64_t ll, uint32_t offset, uint32_t length, uint16_t ccsid,
            HostTextToWide hostToWide, void* context, std::u16string* out) {
  out->clear();
  if (length == 0) return true;
  if (offset > ll || length > ll - offset) return false;
  const uint8_t* text = item + offset;
  if (ccsid == 1200 || ccsid == 13488) {
    if (length % 2) return false;
    out->resize(length / 2);
    for (uint32_t i = 0; i < length / 2; ++i) (*out)[i] = static_cast<char16_t>(readBE16(text + 2 * i));
    return true;
  }
  return hostToWide && hostToWide(context, text, length, out);
}

bool statementHostToWide(void* context, const uint8_t* text, uint64_t bytes, std::u16string* out) {
  auto& s = *static_cast<STATEMENT_INFO*>(context);
  // A job-CCSID character is at most one UTF-16 unit, a pair at most two
  // for its two bytes.
  out->resize(static_cast<size_t>(bytes) + 1);
  uint64_t length = out->size() * 2;
  if (convertHostToWide(s, text, out->data(), bytes, &length) != 0) return false;
  if (length > out->size() * 2) return false;
  out->resize(static_cast<size_t>(length / 2));
  return true;
}

}  // namespace

bool readPackageInformation(const uint8_t* item, uint64_t available, HostTextToWide hostToWide, void* context,
                            PACKAGE_CACHE* cache, const char** why) {
  *cache = PACKAGE_CACHE{};
  auto refuse = [&](const char* reason) {
    *why = reason;
    *cache = PACKAGE_CACHE{};
    return false;
  };
  if (available < 6) return refuse("item shorter than its head");
  const uint64_t ll = itemLength(item);
  if (ll > available || ll < kPackageHead) return refuse("item shorter than its table head");
  cache->ccsid = readBE16(item + 10);
  const uint32_t count = readBE16(item + 30);
  if (uint64_t{kPackageHead} + uint64_t{kEntryBytes} * count > ll) return refuse("statement table past the item");
  cache->statements.resize(count);
  for (uint32_t i = 0; i < count; ++i) {
    const uint8_t* e = item + kPackageHead + uint64_t{kEntryBytes} * i;
    PACKAGE_STATEMENT& p = cache->statements[i];
    std::memcpy(p.name, e + 3, sizeof p.name);
    if (!areaOf(item, ll, readBE32(e + 40), readBE32(e + 44), &p.dataFormat)) return refuse("data format outside");
    if (!areaOf(item, ll, readBE32(e + 56), readBE32(e + 60), &p.markerFormat))
      return refuse("marker format outside");
    if (!textOf(item, ll, readBE32(e + 48), readBE32(e + 52), cache->ccsid, hostToWide, context, &p.text))
      return refuse("statement text outside or not convertible");
  }
  return true;
}

uint32_t buildCreatePackage(CONNECT_INFO& c, STATEMENT_INFO& s) {
  uint32_t rc = startRequest(s, kServerSql, kReqCreatePackage, kReplyWanted);
  if (rc) return rc;
  addName(s, kCpPackageLibraryItem, c.package.library);
  addName(s, kCpPackageNameItem, c.package.name);
  addShortParam(s, kCpPackageSize, byteSwap16(static_cast<uint16_t>(c.package.sendSize == 1 ? c.package.size : 0)));
  return 0;
}

uint32_t buildReturnPackage(CONNECT_INFO& c, STATEMENT_INFO& s) {
  uint32_t rc = startRequest(s, kServerSql, kReqReturnPackage, kReplyWanted | kReplyPackageInfo);
  if (rc) return rc;
  addName(s, kCpPackageLibraryItem, c.package.library);
  addName(s, kCpPackageNameItem, c.package.name);
  return 0;
}

uint32_t downloadPackage(CONNECT_INFO& c, STATEMENT_INFO& s, HOST_REPLY* reply) {
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.downloadPackage", &rc);
  c.package.downloaded = 1;
  releaseReply(reply);
  if ((rc = buildReturnPackage(c, s)) != 0) return rc;
  if ((rc = sendAndReceive(s, reply)) != 0) return rc;
  s.lastErrorClass = reply->errorClass;
  s.lastReturnCode = reply->returnCode;
  if (reply->errorClass != 0) postHostWarning(&s.diag);
  if (reply->returnCode < 0 || !reply->packageInfo) return rc;
  auto cache = std::make_unique<PACKAGE_CACHE>();
  const char* why = "";
  const uint64_t available = reply->size - static_cast<uint64_t>(reply->packageInfo - reply->replyBuffer);
  if (!readPackageInformation(reply->packageInfo, available, statementHostToWide, &s, cache.get(), &why)) {
    TRACE_DETAIL("package information refused, no statement is taken from the package: " << why);
    return rc;
  }
  TRACE_DETAIL("package downloaded: " << cache->statements.size() << " statements, CCSID " << cache->ccsid);
  c.packageCache = std::move(cache);
  return rc;
}

uint32_t createPackage(CONNECT_INFO& c, STATEMENT_INFO& s) {
  // The mark is read under the conversation's lock only: statements of one
  // connection prepare on several threads at once, and the lock is taken
  // for the prepare's own exchange anyway.
  ExclusiveUseGuard lock(s.commHandle);
  if (c.package.created) return 0;
  uint32_t rc = 0;
  odbcTraceScope scope("odbcsql.createPackage", &rc);
  HOST_REPLY reply;
  struct Release {
    HOST_REPLY* r;
    ~Release() { releaseReply(r); }
  } release{&reply};
  if ((rc = buildCreatePackage(c, s)) != 0 || (rc = sendAndReceive(s, &reply)) != 0) {
    c.package.usage = 0;
    return rc;
  }
  s.lastErrorClass = reply.errorClass;
  s.lastReturnCode = reply.returnCode;
  if (reply.errorClass == 0 || reply.returnCode > 0) {
    // A new package: nothing to download.
    if (reply.errorClass != 0) postHostWarning(&s.diag);
    c.package.downloaded = 1;
  } else if (reply.errorClass == 1 && reply.returnCode == kPackageExists) {
    if (c.package.download == 1 && !c.package.downloaded) rc = downloadPackage(c, s, &reply);
    else c.package.downloaded = 1;
  } else {
    const uint32_t message = reply.returnCode == kPackageSystemError ? kMsgPackageNotCreated : kHostError;
    switch (c.package.errorAction) {
      case 0:
        rc = message == kHostError ? raiseHostError(&s.diag) : raiseError(&s.diag, message);
        break;
      case 1:
        if (message == kHostError) postHostWarning(&s.diag);
        else postWarning(&s.diag, message);
        c.package.usage = 0;
        break;
      default:
        c.package.usage = 0;
        break;
    }
  }
  if (rc) c.package.usage = 0;
  else c.package.created = 1;
  return rc;
}

const PACKAGE_STATEMENT* findPackageStatement(CONNECT_INFO& c, STATEMENT_INFO& s, const char16_t* text,
                                              uint64_t bytes) {
  ExclusiveUseGuard lock(s.commHandle);
  const PACKAGE_CACHE* cache = c.packageCache.get();
  if (!cache || bytes % 2) return nullptr;
  const uint64_t units = bytes / 2;
  for (auto it = cache->statements.rbegin(); it != cache->statements.rend(); ++it)
    if (it->text.size() == units && std::memcmp(it->text.data(), text, bytes) == 0) return &*it;
  return nullptr;
}

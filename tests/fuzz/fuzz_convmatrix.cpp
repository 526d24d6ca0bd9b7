// Both conversion matrices on arbitrary bytes: the first bytes choose the
// direction, the C type, the host type, the host field's CCSID, precision
// and scale, the buffer length and the connection's options; the rest is
// the value (an application value, or a host field with its length
// prefix). Every buffer has exactly the size the call is given (fixed-size
// C types at least their own size, as the callers guarantee), so that any
// read or write outside it is caught. A fetch is repeated as SQLGetData
// repeats it until the field is used up.
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <memory>
#include <vector>

#include "convert/convcontext.h"
#include "convert/convdispatch.h"
#include "convert/convout.h"
#include "convert/convtables.h"
#include "convert/convtypes.h"
#include "core/descinfo.h"
#include "core/odbcerr.h"

namespace {

// Indexed by the input byte modulo kConvCIndexCount, so an array bound larger than the list would
// fill up with type 0 unnoticed, while a smaller one would not compile.
constexpr int32_t kCTypes[kConvCIndexCount] = {99, 1, -8, -7, 2, -26, -28, -6, -15, -17, 5,
                                               -16, -18, 4, -25, -27, 7, 8, -2, 91, 92, 93};
// 500 and 496 each stand twice, so they are drawn twice as often as the other types.
constexpr int32_t kHostTypes[kConvHostIndexCount] = {12,  452, 448, 456, 468, 464, 472, 500, 500, 496, 496,
                                                     492, 484, 488, 480, 404, 960, 408, 964, 412, 968, 384,
                                                     388, 392, 396, 904, 912, 908, 100, 996, 988, 2452};
constexpr uint16_t kCcsids[] = {37, 273, 277, 500, 930, 939, 1200, 13488, 1208, 65535, 835, 819, 0, 1202};

// Bytes of length prefix in front of the value in a host field. A parameter's target grows by this
// much, and a fetched field's data length shrinks by it.
uint64_t prefixOf(int32_t hostType) {
  switch (hostType) {
    case 448:
    case 456:
    case 396:
    case 904:
    case 908:
    case 464:
    case 472:
    case 100:
      return 2;
    case 404:
    case 960:
    case 408:
    case 964:
    case 412:
    case 968:
    case 988:
    case 2452:
      return 4;
    default:
      return 0;
  }
}

// Made once and shared by every input, so whatever one run posts must be cleared before the next.
struct Setup {
  ERROR_LIST* diag = new ERROR_LIST(DiagOwner::Invalid, nullptr);
  ConversionCollectorOwner* collector = new ConversionCollectorOwner;
};

}  // namespace

// Return codes of the conversions are not judged, since a refused value is an ordinary outcome.
// What fails a run is a crash or an access outside the exactly sized buffers.
extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
  static Setup setup;
  constexpr size_t kHead = 12;
  if (size < kHead) return 0;
  CONV_CONTEXT context;
  context.diag = setup.diag;
  context.collector = setup.collector;
  CONNECT_OPTION_BLOCK o;
  context.options = &o;
  clearErrors(setup.diag);

  bool fetch = data[0] & 1;
  bool nts = (data[0] & 2) != 0;
  int32_t cIndex = data[1] % kConvCIndexCount;
  int32_t hostIndex = data[2] % kConvHostIndexCount;
  int32_t cType = kCTypes[cIndex];
  int32_t hostType = kHostTypes[hostIndex];
  // 0 to 1199, high byte first: 0x04 0xB1 is 1201 and gives 1. Zero is kept, so an empty target is
  // tried too.
  uint64_t targetLength = (static_cast<uint64_t>(data[6]) << 8 | data[7]) % 1200;

  uint8_t opt = data[8];
  o.debug = (opt & 1 ? 0x80u : 0) | (opt & 2 ? 0x2000u : 0) | (opt & 4 ? 0x10000u : 0) | (opt & 8 ? 0x20000u : 0) |
            (opt & 16 ? 0x40000u : 0) | (opt & 32 ? 0x80000u : 0);
  o.decimal = (opt >> 6) & 1;
  o.allowUnsupportedChar = opt >> 7;
  // The date format takes the whole byte and the time format its high half, so the two are not
  // independent: 0x7A gives 122 % 9 = 5 and 7 % 6 = 1.
  o.dateFormat = data[9] % 9;
  o.timeFormat = (data[9] >> 4) % 6;
  o.dateSeparator = data[10] % 5;
  o.timeSeparator = (data[10] >> 3) % 4;
  o.timestampFormat = (data[10] >> 5) & 1;
  o.mapDecimalFloatDescribe = static_cast<uint16_t>(1 + ((data[10] >> 6) & 3));
  o.dbcsNoTruncErr = data[0] >> 7;
  context.hostDateFormat = static_cast<uint16_t>((data[0] >> 2) % 9);
  context.hostTimeFormat = static_cast<uint16_t>((data[0] >> 5) % 6);
  context.xmlDeclaration = data[11] & 1;
  context.position.column = 1;

  DESCRIPTOR_RECORD host, app;
  host.hostType = static_cast<uint16_t>(hostType);
  host.ccsid = kCcsids[data[3] % (sizeof kCcsids / sizeof kCcsids[0])];
  host.precision = static_cast<int16_t>(data[4] % 80);
  // The cast makes the byte signed and % keeps the sign, so scales run from -39 to 39: 0xD0 is -48
  // and gives -8 here, but -3 for the application's scale below.
  host.scale = static_cast<int16_t>(static_cast<int8_t>(data[5]) % 40);
  if (data[11] & 2) host.flags = 0x100;
  if (data[11] & 4) host.xmlFlags[(data[11] >> 3) % 8] = 1;
  app.type = static_cast<int16_t>(cType);
  app.ccsid = cType == -8 ? 1202 : cType == 1 ? (data[11] & 0x80 ? 1208 : 37) : 0;
  app.precision = static_cast<int16_t>(data[4] % 45);
  app.scale = static_cast<int16_t>(static_cast<int8_t>(data[5]) % 45);

  const uint8_t* value = data + kHead;
  size_t valueSize = size - kHead;
  uint64_t fixedSize = isFixedSizeCType(cType) ? cTypeOctetSize(cType) : 0;

  if (!fetch) {
    std::vector<uint8_t> source(value, value + valueSize);
    // Taken before any padding below, so a short value for a fixed-size C type is passed with its
    // real length although the buffer is larger.
    uint64_t sourceLength = valueSize;
    if (nts && (cType == 1 || cType == -8)) {
      // A terminated text, in whole units for wide text.
      if (cType == -8 && source.size() % 2) source.push_back(0);
      // Two zero bytes make one whole wide terminator. Five bytes of wide text become 6, then 8;
      // unpadded they would end at 7, with the last unit crossing the end.
      source.push_back(0);
      source.push_back(0);
      sourceLength = static_cast<uint64_t>(-3);  // SQL_NTS
    }
    if (source.size() < fixedSize) source.resize(fixedSize);
    // An array of the exact size, because a vector may have spare capacity in which an overread
    // would go unnoticed.
    std::unique_ptr<uint8_t[]> copy(new uint8_t[source.size()]);
    if (!source.empty()) std::memcpy(copy.get(), source.data(), source.size());
    // The lengths passed on leave the prefix out: type 448 with a length of 10 gets 12 bytes.
    std::unique_ptr<uint8_t[]> target(new uint8_t[prefixOf(hostType) + targetLength]);
    host.hostLength = static_cast<uint32_t>(targetLength);
    uint64_t returned = 0;
    convertParameterValue(&context, cType, hostType, copy.get(), target.get(), sourceLength, targetLength, &app, &host,
                          &returned);
    return 0;
  }

  uint64_t prefix = prefixOf(hostType);
  if (valueSize < prefix) return 0;
  std::unique_ptr<uint8_t[]> field(new uint8_t[valueSize]);
  if (valueSize) std::memcpy(field.get(), value, valueSize);
  // The prefix bytes come straight from the input, so the length they state may disagree with this
  // one.
  uint64_t sourceLength = valueSize - prefix;
  host.hostLength = static_cast<uint32_t>(sourceLength);
  // The call is still told targetLength, even where a fixed-size type made the buffer larger.
  std::unique_ptr<uint8_t[]> target(new uint8_t[targetLength > fixedSize ? targetLength : fixedSize]);
  // Progress is kept in the host record, so each round passes the same field pointer. The first
  // round runs even for an empty field, and the cap of eight ends the loop when calls make no
  // progress.
  for (int piece = 0; piece < 8; ++piece) {
    if (piece && (isDeliveredWhole(&host) || host.bytesReturned >= sourceLength)) break;
    uint64_t returned = 0;
    uint32_t rc = convertFetchedValue(&context, hostType, cType, field.get(), target.get(), sourceLength, targetLength,
                                      &host, &app, &returned);
    clearErrors(setup.diag);
    if (rc) break;
  }
  return 0;
}

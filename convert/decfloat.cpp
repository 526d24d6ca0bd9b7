/*
 * Converts between application values and DECFLOAT host fields through a single call of the
 * platform service, then turns the service's answer into a posted driver message. Two macros stamp
 * out thin routines that fix the value kind and put the descriptor records in their places; the
 * two direction helpers add the connection's options and a scale and make the call. The answer
 * then goes through one table with a column for each direction. The code here keeps no state of
 * its own: options are read from the connection context, and diagnostics are posted to it.
 */
#include "convert/decfloat.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "convert/routines.h"
#include "core/descinfo.h"
#include "platform/decfloat.h"

namespace {

// How an answer of the conversion is reported in one direction.
enum class Insert : uint8_t { None, Number, Code };
// What to post for one answer in one direction. With warning set, the routine still answers 0, so
// its caller goes on as after a success.
struct Report {
  uint32_t message;
  bool warning;
  Insert insert;
};
// One service answer with its two reports, as the same answer can be graver in one direction: text
// truncation is an error for a parameter but a warning on fetch.
struct AnswerMap {
  uint32_t code;
  Report param;
  Report fetch;
};

// Searched from the top, and the first match wins, so a code should have one row. Overflow on
// fetch is mapped to the same report as an unlisted code, 30204 with the code as its insert.
// Insert::Number occurs only in the parameter column.
constexpr AnswerMap kAnswerMap[] = {
    {zelcore::kDecfloatBinaryTruncated, {30002, false, Insert::Number}, {30002, false, Insert::None}},
    {zelcore::kDecfloatUnsupported, {30009, false, Insert::None}, {30009, false, Insert::None}},
    {zelcore::kDecfloatTextTruncated, {30016, false, Insert::Number}, {30016, true, Insert::None}},
    {zelcore::kDecfloatNotANumber, {30019, false, Insert::None}, {30019, false, Insert::None}},
    {zelcore::kDecfloatFractionDropped, {30074, true, Insert::None}, {30074, true, Insert::None}},
    {zelcore::kDecfloatOverflow, {30121, false, Insert::None}, {30204, false, Insert::Code}},
    {31011, {30125, false, Insert::None}, {30125, false, Insert::None}},
    {zelcore::kDecfloatOutOfRange, {30160, false, Insert::Number}, {30160, false, Insert::None}},
    {zelcore::kDecfloatRounded, {30209, true, Insert::None}, {30209, true, Insert::None}},
    {zelcore::kDecfloatUnderflow, {30210, true, Insert::None}, {30210, true, Insert::None}},
    {zelcore::kDecfloatSpecialValue, {30208, true, Insert::None}, {30208, true, Insert::None}},
};

// Every other answer: a general error naming the code, so that nothing
// the library says is lost.
constexpr Report kOtherAnswer{30204, false, Insert::Code};

// Posts at most one message for each answer. Text truncation on fetch, for example, posts 30016
// combined with kWarning and answers 0; for a parameter it posts plain 30016 and answers 30016.
uint32_t report(CONV_CONTEXT* context, uint32_t code, bool param) {
  if (code == 0) return 0;
  // Starting from the general error means that a code the loop does not find is still posted and
  // still fails the routine.
  Report r = kOtherAnswer;
  for (const AnswerMap& m : kAnswerMap) {
    if (m.code == code) {
      r = param ? m.param : m.fetch;
      break;
    }
  }
  // The flag goes only into the posted number; the value answered below never carries it.
  uint32_t number = r.warning ? (r.message | kWarning) : r.message;
  switch (r.insert) {
    case Insert::Number:
      convRaise(context, number, convNumber(context));
      break;
    case Insert::Code:
      // The service's own code is inserted, not the driver's message number, since 30204 alone
      // would not tell which answer came.
      convRaise(context, number, code);
      break;
    case Insert::None:
      convRaise(context, number);
      break;
  }
  return r.warning ? 0 : r.message;
}

// The option passes through a signed 16-bit value before it is widened, so a stored 0xFFFF reaches
// the service as -1.
int32_t roundingMode(const CONV_CONTEXT* context) {
  return static_cast<int16_t>(convOptions(context).decFloatRoundMode);
}

// Parameter direction: the application's value is the source and the host field the target. A null
// host record is accepted and gives scale 0.
uint32_t toDecfloat(CONV_CONTEXT* context, uint32_t kind, const void* source, void* target, uint64_t sourceLength,
                    uint64_t targetLength, DESCRIPTOR_RECORD* hostRecord, uint64_t* returnedLength) {
  uint32_t code = decfloatService().convert(kind, zelcore::kDecfloatField, sourceLength, targetLength, source, target,
                                            returnedLength, roundingMode(context), convOptions(context).decimal,
                                            static_cast<uint16_t>(hostRecord ? hostRecord->scale : 0));
  return mapDecfloatParamError(context, code);
}

// Fetch direction: the host field is the source. Both records may be null; without an application
// record a numeric target gets the host's scale and keeps the precision the service wrote.
uint32_t fromDecfloat(CONV_CONTEXT* context, uint32_t kind, const void* source, void* target,
                      uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* hostRecord,
                      DESCRIPTOR_RECORD* applicationRecord, uint64_t* returnedLength) {
  // An SQL_NUMERIC_STRUCT keeps the places the application asked for; the
  // host field's own scale is 0 for every DECFLOAT.
  int16_t scale = hostRecord ? hostRecord->scale : 0;
  // With an application scale of 2 and a host scale of 0, the service is given 2; any other kind
  // still gets the host's 0.
  if (kind == zelcore::kDecfloatNumeric && applicationRecord) scale = applicationRecord->scale;
  // The scale is signed in the record but passed as 16 unsigned bits, so -2 travels as 65534.
  uint32_t code = decfloatService().convert(zelcore::kDecfloatField, kind, sourceLength, targetLength, source, target,
                                            returnedLength, roundingMode(context), convOptions(context).decimal,
                                            static_cast<uint16_t>(scale));
  uint32_t rc = mapDecfloatFetchError(context, code);
  // Precision is the first byte of an SQL_NUMERIC_STRUCT, which is 19 bytes long, hence the length
  // test. This must follow the conversion, which fills the same target. As rc is also 0 after a
  // warning, a value that lost its fraction still gets the requested precision; after an error the
  // byte is left alone. A precision outside 1-38 is ignored.
  if (rc == 0 && kind == zelcore::kDecfloatNumeric && applicationRecord && applicationRecord->precision > 0 &&
      applicationRecord->precision <= 38 && targetLength >= 19)
    static_cast<uint8_t*>(target)[0] = static_cast<uint8_t>(applicationRecord->precision);
  return rc;
}

}  // namespace

uint32_t decfloatKindForCType(int32_t cType) {
  switch (cType) {
    case SQL_C_CHAR:
      return zelcore::kDecfloatText;
    case SQL_C_WCHAR:
      return zelcore::kDecfloatWideText;
    case SQL_C_BIT:
      return zelcore::kDecfloatBit;
    case SQL_C_NUMERIC:
      return zelcore::kDecfloatNumeric;
    case SQL_C_UTINYINT:
      return zelcore::kDecfloatU8;
    // The C types without a sign in their name share the signed kind, here and for the 16-bit and
    // 32-bit integers below.
    case SQL_C_STINYINT:
    case SQL_C_TINYINT:
      return zelcore::kDecfloatS8;
    case SQL_C_USHORT:
      return zelcore::kDecfloatU16;
    case SQL_C_SSHORT:
    case SQL_C_SHORT:
      return zelcore::kDecfloatS16;
    case SQL_C_ULONG:
      return zelcore::kDecfloatU32;
    case SQL_C_SLONG:
    case SQL_C_LONG:
      return zelcore::kDecfloatS32;
    case SQL_C_SBIGINT:
      return zelcore::kDecfloatS64;
    case SQL_C_UBIGINT:
      return zelcore::kDecfloatU64;
    case SQL_C_FLOAT:
      return zelcore::kDecfloatFloat;
    case SQL_C_DOUBLE:
      return zelcore::kDecfloatDouble;
    case SQL_C_BINARY:
      return zelcore::kDecfloatBinary;
    default:
      return 0;
  }
}

// The two directions differ only in the table column they select.
uint32_t mapDecfloatParamError(CONV_CONTEXT* context, uint32_t code) { return report(context, code, true); }
uint32_t mapDecfloatFetchError(CONV_CONTEXT* context, uint32_t code) { return report(context, code, false); }

// The routines, one per cell.
#define PARAM_TO_DECFLOAT(name, kind)                                                                      \
  CONV_ROUTINE_DECL(name) {                                                                                \
    (void)first;                                                                                           \
    return toDecfloat(context, kind, source, target, sourceLength, targetLength, second, returnedLength); \
  }
// The host record comes first on fetch but second for a parameter, so the two macros pick opposite
// arguments. Swapping them would take the scale from the wrong side.
#define FETCH_FROM_DECFLOAT(name, kind)                                                                   \
  CONV_ROUTINE_DECL(name) {                                                                               \
    return fromDecfloat(context, kind, source, target, sourceLength, targetLength, first, second,       \
                        returnedLength);                                                                 \
  }

// Each line expands to a whole function definition, so no semicolon follows. The kinds repeat the
// pairing in decfloatKindForCType, and a change to one list has to be made in the other.
PARAM_TO_DECFLOAT(paramCharToDecfloat, zelcore::kDecfloatText)
PARAM_TO_DECFLOAT(paramWCharToDecfloat, zelcore::kDecfloatWideText)
PARAM_TO_DECFLOAT(paramBitToDecfloat, zelcore::kDecfloatBit)
PARAM_TO_DECFLOAT(paramNumericToDecfloat, zelcore::kDecfloatNumeric)
PARAM_TO_DECFLOAT(paramUTinyIntToDecfloat, zelcore::kDecfloatU8)
PARAM_TO_DECFLOAT(paramSTinyIntToDecfloat, zelcore::kDecfloatS8)
PARAM_TO_DECFLOAT(paramUShortToDecfloat, zelcore::kDecfloatU16)
PARAM_TO_DECFLOAT(paramSShortToDecfloat, zelcore::kDecfloatS16)
PARAM_TO_DECFLOAT(paramULongToDecfloat, zelcore::kDecfloatU32)
PARAM_TO_DECFLOAT(paramSLongToDecfloat, zelcore::kDecfloatS32)
PARAM_TO_DECFLOAT(paramSBigIntToDecfloat, zelcore::kDecfloatS64)
PARAM_TO_DECFLOAT(paramUBigIntToDecfloat, zelcore::kDecfloatU64)
PARAM_TO_DECFLOAT(paramFloatToDecfloat, zelcore::kDecfloatFloat)
PARAM_TO_DECFLOAT(paramDoubleToDecfloat, zelcore::kDecfloatDouble)
PARAM_TO_DECFLOAT(paramBinaryToDecfloat, zelcore::kDecfloatBinary)

FETCH_FROM_DECFLOAT(fetchDecfloatToChar, zelcore::kDecfloatText)
FETCH_FROM_DECFLOAT(fetchDecfloatToWChar, zelcore::kDecfloatWideText)
FETCH_FROM_DECFLOAT(fetchDecfloatToBit, zelcore::kDecfloatBit)
FETCH_FROM_DECFLOAT(fetchDecfloatToNumeric, zelcore::kDecfloatNumeric)
FETCH_FROM_DECFLOAT(fetchDecfloatToUTinyInt, zelcore::kDecfloatU8)
FETCH_FROM_DECFLOAT(fetchDecfloatToSTinyInt, zelcore::kDecfloatS8)
FETCH_FROM_DECFLOAT(fetchDecfloatToUShort, zelcore::kDecfloatU16)
FETCH_FROM_DECFLOAT(fetchDecfloatToSShort, zelcore::kDecfloatS16)
FETCH_FROM_DECFLOAT(fetchDecfloatToULong, zelcore::kDecfloatU32)
FETCH_FROM_DECFLOAT(fetchDecfloatToSLong, zelcore::kDecfloatS32)
FETCH_FROM_DECFLOAT(fetchDecfloatToSBigInt, zelcore::kDecfloatS64)
FETCH_FROM_DECFLOAT(fetchDecfloatToUBigInt, zelcore::kDecfloatU64)
FETCH_FROM_DECFLOAT(fetchDecfloatToFloat, zelcore::kDecfloatFloat)
FETCH_FROM_DECFLOAT(fetchDecfloatToDouble, zelcore::kDecfloatDouble)
FETCH_FROM_DECFLOAT(fetchDecfloatToBinary, zelcore::kDecfloatBinary)

// The conversion dispatch: the two entry points through which every value
// crosses between an application buffer and a field of a host row, the
// index maps, the matrices of conversion routines with their pre- and
// post-steps, the default C types, and the type predicates that binding
// and descriptor code use.
//
// An entry point turns the C type and the host type into two small
// indexes, runs the pre-step of one index, the routine of the matrix cell,
// the post-step of the other index, and the connection's translation
// library on the application-side data. The tables are constant; nothing
// here keeps state or takes a lock.
#pragma once

#include <cstddef>
#include <cstdint>

struct CONV_CONTEXT;
struct DESCRIPTOR_RECORD;
struct ERROR_LIST;

// Host SQL types (even codes; an odd code is the nullable form).
enum HostSqlType : uint16_t {
  kHostTypeUtf16Vargraphic = 100,  // UTF-16 VARGRAPHIC whose 2-byte length counts bytes
  kHostTypeDate = 384,
  kHostTypeTime = 388,
  kHostTypeTimestamp = 392,
  kHostTypeDatalink = 396,
  kHostTypeBlob = 404,
  kHostTypeClob = 408,
  kHostTypeDbclob = 412,
  kHostTypeVarchar = 448,
  kHostTypeChar = 452,
  kHostTypeLongVarchar = 456,
  kHostTypeVargraphic = 464,
  kHostTypeGraphic = 468,
  kHostTypeLongVargraphic = 472,
  kHostTypeFloat = 480,
  kHostTypeDecimal = 484,
  kHostTypeNumeric = 488,
  kHostTypeBigint = 492,
  kHostTypeInteger = 496,
  kHostTypeSmallint = 500,
  kHostTypeRowid = 904,
  kHostTypeVarbinary = 908,
  kHostTypeBinary = 912,
  kHostTypeBlobLocator = 960,
  kHostTypeClobLocator = 964,
  kHostTypeDbclobLocator = 968,
  kHostTypeXml = 988,
  kHostTypeDecfloat = 996,
  kHostTypeXmlLocator = 2452,
};

// CONV_C_INDEX: the row of a C type in the matrices.
enum ConvCIndex : int32_t {
  kCUnknown = 0,
  kCChar,
  kCWChar,
  kCBit,
  kCNumeric,
  kCSTinyInt,
  kCUTinyInt,
  kCTinyInt,
  kCSShort,
  kCUShort,
  kCShort,
  kCSLong,
  kCULong,
  kCLong,
  kCSBigInt,
  kCUBigInt,
  kCFloat,
  kCDouble,
  kCBinary,
  kCDate,
  kCTime,
  kCTimestamp,
  kConvCIndexCount
};

// CONV_HOST_INDEX: the row of a host type in the matrices.
enum ConvHostIndex : int32_t {
  kHostUnknown = 0,
  kHostChar,
  kHostVarchar,
  kHostLongVarchar,
  kHostGraphic,
  kHostVargraphic,
  kHostLongVargraphic,
  kHostSmallint,
  kHostScaledSmallint,
  kHostInteger,
  kHostScaledInteger,
  kHostBigint,
  kHostDecimal,
  kHostNumeric,
  kHostFloat,
  kHostBlob,
  kHostBlobLocator,
  kHostClob,
  kHostClobLocator,
  kHostDbclob,
  kHostDbclobLocator,
  kHostDate,
  kHostTime,
  kHostTimestamp,
  kHostDatalink,
  kHostRowid,
  kHostBinary,
  kHostVarbinary,
  kHostUtf16Vargraphic,
  kHostDecfloat,
  kHostXml,
  kHostXmlLocator,
  kConvHostIndexCount
};

// The form of every matrix routine. Parameters pass (application record,
// host record) as first and second record, fetch passes (host record,
// application record). The returned length is bytes written or available,
// as each family states. The answer is 0, or the message number already
// posted on the statement's list (a warning is posted with bit 31 and
// answers 0).
using CONV_ROUTINE = uint32_t (*)(CONV_CONTEXT* context, const void* source, void* target, uint64_t sourceLength,
                                  uint64_t targetLength, DESCRIPTOR_RECORD* first, DESCRIPTOR_RECORD* second,
                                  uint64_t* returnedLength);
#define CONV_ROUTINE_DECL(name)                                                                              \
  uint32_t name(CONV_CONTEXT* context, const void* source, void* target, uint64_t sourceLength,         \
                uint64_t targetLength, DESCRIPTOR_RECORD* first, DESCRIPTOR_RECORD* second,                 \
                uint64_t* returnedLength)

// A pre-step may move the source and change its length; it answers 0, or
// a message it posted that stops the conversion (a host length prefix that
// claims more bytes than the field holds). The record is the application
// record for parameters and the host record for fetch.
using CONV_PRE_STEP = uint32_t (*)(CONV_CONTEXT* context, const void** source, uint64_t* sourceLength,
                                   DESCRIPTOR_RECORD* record);
// A post-step finishes the target: length prefixes of host fields, the
// returned length of fixed-size C types. The record is the host record
// for parameters and the application record for fetch.
using CONV_POST_STEP = void (*)(CONV_CONTEXT* context, void* target, uint64_t targetLength,
                                DESCRIPTOR_RECORD* record, uint64_t* returnedLength);

// The two entry points. Answer 0, or the number of the message posted.
//
// convertParameterValue: source is the application's value (sourceLength
// bytes, or SQL_NTS for text), target the start of the host field (its
// data follows a 2- or 4-byte length prefix for varying-length and LOB
// fields), targetLength the field's data length.
//
// convertFetchedValue: source is the host field (starting with its length
// prefix, if it has one) and sourceLength the bytes of data present after
// that prefix; target is the application's buffer of targetLength bytes.
uint32_t convertParameterValue(CONV_CONTEXT* context, int32_t cType, int32_t hostType, const void* source,
                               void* target, uint64_t sourceLength, uint64_t targetLength,
                               DESCRIPTOR_RECORD* applicationRecord, DESCRIPTOR_RECORD* hostRecord,
                               uint64_t* returnedLength);
uint32_t convertFetchedValue(CONV_CONTEXT* context, int32_t hostType, int32_t cType, const void* source,
                             void* target, uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* hostRecord,
                             DESCRIPTOR_RECORD* applicationRecord, uint64_t* returnedLength);

// Index maps and predicates.
int32_t cTypeIndex(int32_t cType);
int32_t hostTypeIndex(int32_t hostType, const DESCRIPTOR_RECORD* hostRecord);
uint32_t sqlTypeIndex(int32_t sqlType);
inline bool isSupportedCType(int32_t cType) { return cTypeIndex(cType) != 0; }
inline bool isSupportedSqlType(int32_t sqlType) { return sqlTypeIndex(sqlType) != 0; }

// SQL_C_DEFAULT (99) and SQL_ARD_TYPE (-99) resolved for a column; other
// C types come back unchanged. odbc3 is the statement list's flag,
// dateTimeBits the connection's ConvertDateTimeToChar.
int16_t defaultCTypeForColumn(int32_t cType, const DESCRIPTOR_RECORD* column, uint8_t odbc3, uint32_t dateTimeBits);
int16_t defaultCTypeForSqlType(int32_t sqlType, uint8_t odbc3, uint32_t dateTimeBits);

bool isFixedSizeCType(int32_t cType);
uint64_t cTypeOctetSize(int32_t cType);  // 2147483647 for the varying types
uint64_t cTypeCharWidth(int32_t cType);  // 2 WCHAR, 1 CHAR, else 0
uint16_t hostTypeForCType(int32_t cType);
int16_t sqlTypeForCType(int32_t cType);
bool isXmlColumn(const DESCRIPTOR_RECORD* record);
bool isUtf16Ccsid(const DESCRIPTOR_RECORD* record);
bool isUtf8Ccsid(const DESCRIPTOR_RECORD* record);

// The two routines of cells without a conversion: 30009 (07006) for a pair
// the driver does not convert, 30039 (HY091) for an unknown type.
CONV_ROUTINE_DECL(convertNotSupported);
CONV_ROUTINE_DECL(convertUnknownType);

// Posts a message number on a list and answers it.
uint32_t postConvError(ERROR_LIST* list, uint32_t number);

// The cells and steps, for the tests of the tables.
CONV_ROUTINE paramConvRoutine(int32_t cIndex, int32_t hostIndex);
CONV_ROUTINE fetchConvRoutine(int32_t hostIndex, int32_t cIndex);
CONV_PRE_STEP paramPreStep(int32_t cIndex);
CONV_POST_STEP paramPostStep(int32_t hostIndex);
CONV_PRE_STEP fetchPreStep(int32_t hostIndex);
CONV_POST_STEP fetchPostStep(int32_t cIndex);

// The message posted when a host field's length prefix claims more bytes
// than the field holds, or a fixed host field is shorter than its type.
constexpr uint32_t kMsgHostDataError = 30400;

// Values delivered whole. Numbers, dates and times are converted in one
// call: the host record's returned-bytes count becomes 9999, as callers
// read it, and its deliveredWhole flag is set with it, so that a count of
// 9999 that the pieces of a long character field reach on their own is
// never taken for a value already delivered. SQLGetData answers
// SQL_NO_DATA for a field delivered whole and for one whose count reached
// its length; a new row resets both.
constexpr uint32_t kDeliveredWhole = 9999;
void markDeliveredWhole(DESCRIPTOR_RECORD* hostRecord);
bool isDeliveredWhole(const DESCRIPTOR_RECORD* hostRecord);
void resetDelivered(DESCRIPTOR_RECORD* hostRecord);

// CONV_SCRATCH: the work text of a routine. Up to 318 characters live in
// the object itself; longer texts take a heap block, freed with the object.
class CONV_SCRATCH {
 public:
  static constexpr uint64_t kInline = 318;
  explicit CONV_SCRATCH(uint64_t wanted);
  ~CONV_SCRATCH();
  CONV_SCRATCH(const CONV_SCRATCH&) = delete;
  CONV_SCRATCH& operator=(const CONV_SCRATCH&) = delete;

  // False when the heap block could not be had (the caller posts 30027).
  bool ok() const { return text_ != nullptr; }
  char* text() { return text_; }
  // Characters it holds; the buffer has one more byte for the NUL.
  uint64_t capacity() const { return capacity_; }
  // Copies up to the capacity and terminates; answers the length copied.
  uint64_t assign(const void* source, uint64_t length);

 private:
  char* text_;
  char inline_[kInline + 1];
  uint64_t capacity_;
};

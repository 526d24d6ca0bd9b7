// The two entry points of conversion: the index maps, the pre- and
// post-steps around a matrix cell, and the translation library on the
// application-side data.
#include "convert/convdispatch.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <memory>
#include <new>

#include "convert/bytes.h"
#include "convert/convout.h"
#include "convert/convpost.h"
#include "convert/convtables.h"
#include "convert/convtypes.h"
#include "core/descinfo.h"
#include "core/odbcerr.h"

namespace {

// Debug option bits that act here.
constexpr uint32_t kDebugDropTrailingNul = 0x80;
// Either this bit, the record flag below or the context's trimTrailingBlanks is enough to make
// fetchPreChar cut trailing blanks; none of them can switch off another.
constexpr uint32_t kDebugTrimChar = 0x2000;
constexpr uint32_t kDebugClampReturnedLength = 0x10000;

// A bit of the descriptor record's flags, not of the debug options above.
constexpr uint32_t kFlagTrimTrailingBlanks = 0x100;

// Lengths travel unsigned, so SQL_NTS (-3) arrives as a huge number and is recognised only after
// the cast back to signed.
bool isNts(uint64_t length) { return static_cast<int64_t>(length) == SQL_NTS; }

// ---------------------------------------------------------------------------
// The steps
// ---------------------------------------------------------------------------

const CONNECT_OPTION_BLOCK& options(const CONV_CONTEXT* context) { return convOptions(context); }

// Answers 0 although it posts, because convertFetchedValue returns at once on a nonzero pre-step
// and the matrix cell would then never run.
uint32_t conversionStepUnknownType(CONV_CONTEXT* context, const void**, uint64_t*, DESCRIPTOR_RECORD*) {
  // The matrix cell posts the same message; the entry points go on.
  convRaise(context, 30039);
  return 0;
}
// A post-step has no answer, so the message reaches the list while the result of the entry point
// stays whatever the cell gave.
void conversionPostStepUnknownType(CONV_CONTEXT* context, void*, uint64_t, DESCRIPTOR_RECORD*, uint64_t*) {
  convRaise(context, 30039);
}
// Fills every table slot that needs no work, so the entry points can call through the tables
// without testing for null.
uint32_t conversionStepNone(CONV_CONTEXT*, const void**, uint64_t*, DESCRIPTOR_RECORD*) { return 0; }
void conversionPostStepNone(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD*, uint64_t*) {}

// A length the application gave that is negative but not SQL_NTS cannot
// describe data; it converts nothing.
uint64_t sanitizeLength(uint64_t length) { return static_cast<int64_t>(length) < 0 ? 0 : length; }

// SQL_NTS has to be tested before sanitizeLength, which would turn it into 0 like any other
// negative length. With an explicit length at most one trailing NUL matters: "AB" plus NUL given
// as 3 bytes becomes 2 under the debug bit; otherwise it stays 3 and the record's trailingNul
// tells the cell about it.
uint32_t paramPreChar(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  const char* text = static_cast<const char*>(*source);
  if (isNts(*length)) {
    *length = text ? std::strlen(text) : 0;
    return 0;
  }
  *length = sanitizeLength(*length);
  if (*length != 0 && text[*length - 1] == 0) {
    if (options(context).debug & kDebugDropTrailingNul)
      --*length;
    else if (record)
      record->trailingNul = 1;
  }
  return 0;
}

// The same steps as paramPreChar for UTF-16 units, with the length counted in bytes throughout:
// two characters before the terminator give 4. Units are loaded unaligned because the
// application's pointer may be odd, and a length below 2 is not searched for a NUL, since that
// read would begin before the buffer.
uint32_t paramPreWChar(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  const uint8_t* text = static_cast<const uint8_t*>(*source);
  if (isNts(*length)) {
    uint64_t n = 0;
    if (text) {
      while (loadUnaligned<char16_t>(text + n) != 0) n += 2;
    }
    *length = n;
    return 0;
  }
  *length = sanitizeLength(*length);
  if (*length > 1 && loadUnaligned<char16_t>(text + *length - 2) == 0) {
    if (options(context).debug & kDebugDropTrailingNul)
      *length -= 2;
    else if (record)
      record->trailingNul = 1;
  }
  return 0;
}

// Skips the bytes of the field already delivered; nothing is left of a
// value delivered whole. A flag that no longer goes with the count 9999 is
// left over from an earlier row and is dropped.
void skipConsumed(const void** source, uint64_t* length, uint64_t available, DESCRIPTOR_RECORD* record) {
  // This test must come before the count is used as an offset, because for a value delivered whole
  // bytesReturned holds a marker and not a number of bytes.
  if (isDeliveredWhole(record)) {
    *length = 0;
    return;
  }
  record->deliveredWhole = 0;
  uint32_t consumed = record->bytesReturned;
  // The count may exceed what is available now, and the clamp keeps the subtraction below from
  // wrapping. With 10 bytes available, a count of 4 leaves 6 bytes from offset 4, and a count of
  // 12 leaves none.
  uint64_t skip = consumed < available ? consumed : available;
  *source = static_cast<const uint8_t*>(*source) + skip;
  *length = available - skip;
}

// Blanks are cut from the whole field before the delivered bytes are skipped. In the other order a
// later piece would be measured from a different start than the first one. The blank looked for is
// that of the host record's CCSID.
uint32_t fetchPreChar(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  bool trim = (record->flags & kFlagTrimTrailingBlanks) || (options(context).debug & kDebugTrimChar) ||
              (context && context->trimTrailingBlanks);
  uint64_t available = *length;
  if (trim) available = trimTrailingBlanks(static_cast<const uint8_t*>(*source), available, hostBlankFor(record->ccsid));
  skipConsumed(source, length, available, record);
  return 0;
}

// These fields carry no length prefix, so the data starts at the source itself and all of its
// length is available.
uint32_t fetchPreFixed(CONV_CONTEXT*, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  skipConsumed(source, length, *length, record);
  return 0;
}

// Varying-length fields: a 2-byte big-endian length in bytes (or, for the
// graphic ones, in characters), clamped to the bytes present.
uint32_t fetchPreVarying(const void** source, uint64_t* length, DESCRIPTOR_RECORD* record, uint64_t unit) {
  // For a graphic field a prefix of 5 means 10 bytes; if only 8 are present, 8 are used and no
  // error is raised. The incoming length does not include the prefix.
  uint64_t prefix = readBE16(*source) * unit;
  uint64_t available = prefix < *length ? prefix : *length;
  *source = static_cast<const uint8_t*>(*source) + 2;
  // The source has already moved past the prefix here, because bytesReturned counts data bytes
  // only.
  skipConsumed(source, length, available, record);
  return 0;
}
uint32_t fetchPreVarchar(CONV_CONTEXT*, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  return fetchPreVarying(source, length, record, 1);
}
uint32_t fetchPreVargraphic(CONV_CONTEXT*, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  return fetchPreVarying(source, length, record, 2);
}

// LOB fields: a 4-byte big-endian length (bytes, or characters for
// DBCLOB) that is the only length the value has; one that claims more than
// the bytes present is broken host data.
uint32_t fetchPreLobAny(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record,
                        uint64_t unit) {
  // Widened before the multiplication: 0x80000000 characters of 2 bytes would wrap to 0 in 32
  // bits.
  uint64_t prefix = static_cast<uint64_t>(readBE32(*source)) * unit;
  // Unlike the varying-length fields, a prefix that is too large is not clamped. The nonzero
  // answer ends convertFetchedValue before the cell and the post-step, so *returnedLength is not
  // written on this path.
  if (prefix > *length) {
    *length = 0;
    return convRaise(context, kMsgHostDataError);
  }
  *source = static_cast<const uint8_t*>(*source) + 4;
  // The prefix, not the number of bytes present, bounds the value, so anything in the field behind
  // it is ignored.
  skipConsumed(source, length, prefix, record);
  return 0;
}
uint32_t fetchPreLob(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  return fetchPreLobAny(context, source, length, record, 1);
}
uint32_t fetchPreDbclob(CONV_CONTEXT* context, const void** source, uint64_t* length, DESCRIPTOR_RECORD* record) {
  return fetchPreLobAny(context, source, length, record, 2);
}

// For values that are not delivered in pieces. The mark is set before the width check and the cell
// run, so it stands even if they fail. Source and length pass through untouched, whether or not
// the value was delivered before.
uint32_t fetchPreMarkConsumed(CONV_CONTEXT*, const void**, uint64_t*, DESCRIPTOR_RECORD* record) {
  markDeliveredWhole(record);
  return 0;
}

// Without the debug bit the length of the whole value is reported even when the buffer is smaller.
// With it, SQL_NO_TOTAL is clamped as well, since as an unsigned number it exceeds any buffer
// length.
void fetchPostChar(CONV_CONTEXT* context, void*, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  if ((options(context).debug & kDebugClampReturnedLength) && *returned > targetLength) *returned = targetLength;
}

// Overwrites whatever the cell reported, and does so even after a failed cell, because the entry
// point runs the post-step before it looks at the result.
template <uint64_t Size>
void fetchPostFixedLength(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD*, uint64_t* returned) {
  *returned = Size;
}

// Binary numbers are read and written at their own width: a host field
// described shorter than its type is broken host data and converts
// nothing. (FLOAT is a REAL of 4 bytes or a DOUBLE of 8.)
uint32_t checkHostFieldWidth(CONV_CONTEXT* context, int32_t hostIndex, uint64_t fieldLength) {
  // A field longer than its type passes; only a shorter one is refused. For FLOAT exactly 4 or at
  // least 8 bytes are accepted, so 6 is refused. Types under default are not checked here.
  switch (hostIndex) {
    case kHostSmallint:
    case kHostScaledSmallint:
      return requireFieldLength(context, fieldLength, 2);
    case kHostInteger:
    case kHostScaledInteger:
      return requireFieldLength(context, fieldLength, 4);
    case kHostBigint:
      return requireFieldLength(context, fieldLength, 8);
    case kHostFloat:
      return fieldLength == 4 ? 0 : requireFieldLength(context, fieldLength, 8);
    default:
      return 0;
  }
}

// A cell may report the length of the whole value although the field took less; a length prefix
// must cover only the bytes in the field.
uint64_t written(uint64_t returned, uint64_t targetLength) { return returned < targetLength ? returned : targetLength; }

// Runs after the cell, since the prefix depends on its result: 12 bytes reported for a field of 10
// give a prefix of 10. Larger counts saturate at 65535 where the cast alone would wrap. *returned
// stays the data length without the prefix, whereas the LOB steps add theirs.
void paramPostVarchar(CONV_CONTEXT*, void* target, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  uint64_t n = written(*returned, targetLength);
  writeBE16(target, static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n));
}
// The prefix counts characters of 2 bytes while *returned stays in bytes: 10 bytes written give a
// prefix of 5.
void paramPostVargraphic(CONV_CONTEXT*, void* target, uint64_t targetLength, DESCRIPTOR_RECORD*,
                         uint64_t* returned) {
  uint64_t n = written(*returned, targetLength) / 2;
  writeBE16(target, static_cast<uint16_t>(n > 0xFFFF ? 0xFFFF : n));
}
// The prefix is computed before the 4 is added, as it must not count itself. The 4 goes onto the
// length the cell reported, not onto the clamped one.
void paramPostLob(CONV_CONTEXT*, void* target, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  uint64_t n = written(*returned, targetLength);
  writeBE32(target, static_cast<uint32_t>(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n));
  *returned += 4;
}
// As for the other LOBs, but the prefix is in characters: 10 bytes written give a prefix of 5 and
// a returned length of 14.
void paramPostDbclob(CONV_CONTEXT*, void* target, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  uint64_t n = written(*returned, targetLength) / 2;
  writeBE32(target, static_cast<uint32_t>(n > 0xFFFFFFFFu ? 0xFFFFFFFFu : n));
  *returned += 4;
}
template <uint64_t Size>
void paramPostFixedLength(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD*, uint64_t* returned) {
  *returned = Size;
}
// Packed decimal holds two digits to a byte with the last half byte for the sign: precision 5
// takes 3 bytes and precision 6 takes 4. A negative precision counts as 0, which gives 1. The host
// record is read without a test, so it must not be null.
void paramPostPackedLength(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD* record, uint64_t* returned) {
  uint64_t precision = record->precision < 0 ? 0 : static_cast<uint64_t>(record->precision);
  *returned = precision / 2 + 1;
}
// Zoned decimal takes one byte for each digit, the sign sharing a byte with a digit, so the length
// is the precision itself.
void paramPostZonedLength(CONV_CONTEXT*, void*, uint64_t, DESCRIPTOR_RECORD* record, uint64_t* returned) {
  *returned = record->precision < 0 ? 0 : static_cast<uint64_t>(record->precision);
}
// The host type alone does not tell a 4-byte REAL from an 8-byte DOUBLE, so the field's own length
// is reported.
void paramPostFloatLength(CONV_CONTEXT*, void*, uint64_t targetLength, DESCRIPTOR_RECORD*, uint64_t* returned) {
  *returned = targetLength;
}

// A pre-step belongs to the side the data comes from and a post-step to the side it goes to. Hence
// paramPre and fetchPost are indexed by the C type, and paramPost and fetchPre by the host type.
struct StepTables {
  std::array<CONV_PRE_STEP, kConvCIndexCount> paramPre;
  std::array<CONV_POST_STEP, kConvHostIndexCount> paramPost;
  std::array<CONV_PRE_STEP, kConvHostIndexCount> fetchPre;
  std::array<CONV_POST_STEP, kConvCIndexCount> fetchPost;
};

// The no-op steps go in first so that no slot is ever null; the assignments after them replace
// single entries, so the order matters. A type added to the indexes without an entry here silently
// gets the no-op.
constexpr StepTables buildSteps() {
  StepTables t{};
  for (auto& s : t.paramPre) s = conversionStepNone;
  for (auto& s : t.fetchPre) s = conversionStepNone;
  for (auto& s : t.paramPost) s = conversionPostStepNone;
  for (auto& s : t.fetchPost) s = conversionPostStepNone;
  t.paramPre[kCUnknown] = conversionStepUnknownType;
  t.fetchPre[kHostUnknown] = conversionStepUnknownType;
  t.paramPost[kHostUnknown] = conversionPostStepUnknownType;
  t.fetchPost[kCUnknown] = conversionPostStepUnknownType;

  t.paramPre[kCChar] = paramPreChar;
  t.paramPre[kCWChar] = paramPreWChar;

  t.fetchPre[kHostChar] = fetchPreChar;
  // kHostUtf16Vargraphic belongs here and not with the graphic types below: its prefix is read as
  // a number of bytes, without doubling.
  for (int32_t h : {kHostVarchar, kHostLongVarchar, kHostDatalink, kHostRowid, kHostVarbinary, kHostUtf16Vargraphic})
    t.fetchPre[static_cast<size_t>(h)] = fetchPreVarchar;
  t.fetchPre[kHostVargraphic] = fetchPreVargraphic;
  t.fetchPre[kHostLongVargraphic] = fetchPreVargraphic;
  for (int32_t h : {kHostBlob, kHostBlobLocator, kHostClob, kHostClobLocator, kHostXml, kHostXmlLocator})
    t.fetchPre[static_cast<size_t>(h)] = fetchPreLob;
  t.fetchPre[kHostDbclob] = fetchPreDbclob;
  t.fetchPre[kHostDbclobLocator] = fetchPreDbclob;
  t.fetchPre[kHostGraphic] = fetchPreFixed;
  t.fetchPre[kHostBinary] = fetchPreFixed;
  for (int32_t h : {kHostSmallint, kHostScaledSmallint, kHostInteger, kHostScaledInteger, kHostBigint, kHostDecimal,
                    kHostNumeric, kHostFloat, kHostDate, kHostTime, kHostTimestamp, kHostDecfloat})
    t.fetchPre[static_cast<size_t>(h)] = fetchPreMarkConsumed;

  t.fetchPost[kCChar] = fetchPostChar;
  t.fetchPost[kCWChar] = fetchPostChar;
  for (int32_t c : {kCBit, kCSTinyInt, kCUTinyInt, kCTinyInt}) t.fetchPost[static_cast<size_t>(c)] = fetchPostFixedLength<1>;
  // SQL_NUMERIC_STRUCT: three one-byte members followed by a 16-byte value.
  t.fetchPost[kCNumeric] = fetchPostFixedLength<19>;
  for (int32_t c : {kCSShort, kCUShort, kCShort}) t.fetchPost[static_cast<size_t>(c)] = fetchPostFixedLength<2>;
  for (int32_t c : {kCSLong, kCULong, kCLong, kCFloat}) t.fetchPost[static_cast<size_t>(c)] = fetchPostFixedLength<4>;
  for (int32_t c : {kCSBigInt, kCUBigInt, kCDouble}) t.fetchPost[static_cast<size_t>(c)] = fetchPostFixedLength<8>;
  t.fetchPost[kCDate] = fetchPostFixedLength<6>;
  t.fetchPost[kCTime] = fetchPostFixedLength<6>;
  // SQL_TIMESTAMP_STRUCT: six 2-byte members and a 4-byte fraction.
  t.fetchPost[kCTimestamp] = fetchPostFixedLength<16>;

  for (int32_t h : {kHostVarchar, kHostLongVarchar, kHostDatalink, kHostRowid, kHostVarbinary})
    t.paramPost[static_cast<size_t>(h)] = paramPostVarchar;
  t.paramPost[kHostVargraphic] = paramPostVargraphic;
  t.paramPost[kHostLongVargraphic] = paramPostVargraphic;
  for (int32_t h : {kHostBlob, kHostBlobLocator, kHostClob, kHostClobLocator, kHostXml, kHostXmlLocator})
    t.paramPost[static_cast<size_t>(h)] = paramPostLob;
  t.paramPost[kHostDbclob] = paramPostDbclob;
  t.paramPost[kHostDbclobLocator] = paramPostDbclob;
  t.paramPost[kHostSmallint] = paramPostFixedLength<2>;
  t.paramPost[kHostScaledSmallint] = paramPostFixedLength<2>;
  t.paramPost[kHostInteger] = paramPostFixedLength<4>;
  t.paramPost[kHostScaledInteger] = paramPostFixedLength<4>;
  t.paramPost[kHostBigint] = paramPostFixedLength<8>;
  t.paramPost[kHostDecimal] = paramPostPackedLength;
  t.paramPost[kHostNumeric] = paramPostZonedLength;
  t.paramPost[kHostFloat] = paramPostFloatLength;
  // Fetched like a varying-length field, but as a parameter target this type ends in the
  // unknown-type message. Host types without an entry in paramPost, such as CHAR, GRAPHIC and
  // DATE, keep the no-op, so the length their cell reports stands.
  t.paramPost[kHostUtf16Vargraphic] = conversionPostStepUnknownType;
  return t;
}

constexpr StepTables kSteps = buildSteps();

// ---------------------------------------------------------------------------
// The translation library (the ODBC translation interface)
// ---------------------------------------------------------------------------

SDWORD toSdword(uint64_t v) { return v > 0x7FFFFFFF ? 0x7FFFFFFF : static_cast<SDWORD>(v); }

// The bytes of a cut character result: the routine ended what it wrote
// with a terminator at most `room` bytes in (a conversion cut on a
// character boundary may write less than the room it had).
uint64_t textBeforeTerminator(const void* target, uint64_t room, uint64_t width) {
  const uint8_t* t = static_cast<const uint8_t*>(target);
  // The condition amounts to i <= room: the caller has already taken the terminator's width off
  // the buffer, so the terminator may start exactly at room. For a 10-byte UTF-16 buffer room is 8
  // and the offsets 0, 2, 4, 6 and 8 are tested.
  for (uint64_t i = 0; i + width <= room + width; i += width) {
    if (t[i] == 0 && (width == 1 || t[i + 1] == 0)) return i;
  }
  return room;
}

// The library is told of 255 bytes, which keeps the last one for the NUL. The length it reports is
// clamped before use: 300 puts the NUL at 255, and a negative length gives an empty message.
struct TranslateMessage {
  UCHAR text[256] = {};
  SWORD length = 0;
  const char* terminated() {
    size_t n = length < 0 ? 0 : (length > 255 ? 255 : static_cast<size_t>(length));
    text[n] = 0;
    return reinterpret_cast<const char*>(text);
  }
};


}  // namespace

// ---------------------------------------------------------------------------
// Entry points
// ---------------------------------------------------------------------------

const CONNECT_OPTION_BLOCK& convOptions(const CONV_CONTEXT* context) {
  // One shared default block, so callers get a valid reference even without a context or before
  // connecting.
  static const CONNECT_OPTION_BLOCK kDefaults{};
  return context && context->options ? *context->options : kDefaults;
}

uint32_t convertParameterValue(CONV_CONTEXT* context, int32_t cType, int32_t hostType, const void* source,
                               void* target, uint64_t sourceLength, uint64_t targetLength,
                               DESCRIPTOR_RECORD* applicationRecord, DESCRIPTOR_RECORD* hostRecord,
                               uint64_t* returnedLength) {
  // Declared at function level because source points into this buffer until the cell has run.
  std::unique_ptr<uint8_t[]> translated;
  TranslationLibrary* library = context ? context->translation.get() : nullptr;
  if (library) {
    // At least one byte is allocated so that the library gets a real buffer even for a field of
    // length 0.
    translated.reset(new (std::nothrow) uint8_t[targetLength ? targetLength : 1]);
    if (!translated) return convRaise(context, 30027);
    TranslateFn translate = library->driverToDataSource();
    SDWORD outLength = 0;
    TranslateMessage message;
    BOOL ok = translate(context->translateOption, hostRecord->type, const_cast<void*>(source),
                        isNts(sourceLength) ? SQL_NTS : toSdword(sanitizeLength(sourceLength)), translated.get(),
                        toSdword(targetLength), &outLength, message.text, 255, &message.length);
    uint64_t length = outLength < 0 ? 0 : static_cast<uint64_t>(outLength);
    *returnedLength = length;
    // A refused translation ends here with the host field untouched and no post-step run;
    // *returnedLength keeps the length the library reported. If that length exceeds the field,
    // 30016 is posted as well and becomes the answer.
    if (!ok) {
      convRaise(context, 30200, context->position.column, message.terminated());
      if (length > targetLength) return convRaise(context, 30016);
      return 30200;
    }
    // The data now lies in the buffer, which holds targetLength bytes.
    source = translated.get();
    // The library may report more than it could store, and reading that far would leave the
    // buffer. From here on the length is explicit even if the application passed SQL_NTS, so the
    // pre-step looks for a trailing NUL instead of measuring.
    sourceLength = length < targetLength ? length : targetLength;
  }
  int32_t c = cTypeIndex(cType);
  int32_t h = hostTypeIndex(hostType, hostRecord);
  // The pre-steps only ever set this flag, so without the reset one value's trailing NUL would be
  // carried over to the next.
  if (applicationRecord) applicationRecord->trailingNul = 0;
  // The answer can be ignored because the pre-steps in the paramPre table all answer 0.
  kSteps.paramPre[static_cast<size_t>(c)](context, &source, &sourceLength, applicationRecord);
  // A refused field skips the cell but not the post-step. The types that can be refused have
  // post-steps that set *returnedLength without reading it, so the value the cell did not write is
  // not used.
  uint32_t rc = checkHostFieldWidth(context, h, targetLength);
  if (rc == 0)
    rc = paramConvMatrix[static_cast<size_t>(c)][static_cast<size_t>(h)](
        context, source, target, sourceLength, targetLength, applicationRecord, hostRecord, returnedLength);
  kSteps.paramPost[static_cast<size_t>(h)](context, target, targetLength, hostRecord, returnedLength);
  return rc;
}

namespace {

// Every value through the entry point: the translation library comes first.
uint32_t translatedParamWriter(const PARAM_CONVERSION& c, CONV_CONTEXT* context, const void* source, void* target,
                               uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* app,
                               DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  // Only cType and hostType are read from the conversion, since chooseParamConversion fills in
  // nothing else but the writer when a library is loaded.
  return convertParameterValue(context, c.cType, c.hostType, source, target, sourceLength, targetLength, app, host,
                               returnedLength);
}

// The general road of a chosen conversion: pre-step, width check, cell,
// post-step, as convertParameterValue runs them without a translation
// library.
uint32_t generalParamWriter(const PARAM_CONVERSION& c, CONV_CONTEXT* context, const void* source, void* target,
                            uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* app,
                            DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  if (app) app->trailingNul = 0;
  c.pre(context, &source, &sourceLength, app);
  // The width was judged once, when the conversion was chosen. The check is repeated only for a
  // field known to be too narrow, to post its message for each value; targetLength must therefore
  // be the one the choice was made with.
  uint32_t rc = c.fieldTooNarrow ? checkHostFieldWidth(context, c.hostIndex, targetLength) : 0;
  if (rc == 0) rc = c.routine(context, source, target, sourceLength, targetLength, app, host, returnedLength);
  c.post(context, target, targetLength, host, returnedLength);
  return rc;
}

}  // namespace

PARAM_CONVERSION chooseParamConversion(CONV_CONTEXT* context, int32_t cType, int32_t hostType,
                                       DESCRIPTOR_RECORD* app, DESCRIPTOR_RECORD* host, uint64_t targetLength) {
  PARAM_CONVERSION c;
  c.cType = cType;
  c.hostType = hostType;
  // Decided before the index maps: with a library the fast writers are not considered, because
  // they would bypass the translation.
  if (context && context->translation) {
    c.write = translatedParamWriter;
    return c;
  }
  c.cIndex = cTypeIndex(cType);
  c.hostIndex = hostTypeIndex(hostType, host);
  c.pre = kSteps.paramPre[static_cast<size_t>(c.cIndex)];
  c.routine = paramConvMatrix[static_cast<size_t>(c.cIndex)][static_cast<size_t>(c.hostIndex)];
  c.post = kSteps.paramPost[static_cast<size_t>(c.hostIndex)];
  // A width check that fails posts; one that passes has nothing to say.
  CONV_CONTEXT quiet;
  // The quiet context has no list, so the verdict is taken without posting; generalParamWriter
  // posts later, when a value really goes through.
  c.fieldTooNarrow = checkHostFieldWidth(&quiet, c.hostIndex, targetLength) != 0;
  c.general = generalParamWriter;
  // The chooser gets the conversion with its indexes, steps, width verdict and general writer
  // already filled in. A null answer means it has no faster writer.
  c.write = chooseFastParamWriter(c, context, app, host, targetLength);
  if (!c.write) c.write = generalParamWriter;
  return c;
}

uint32_t convertFetchedValue(CONV_CONTEXT* context, int32_t hostType, int32_t cType, const void* source,
                             void* target, uint64_t sourceLength, uint64_t targetLength, DESCRIPTOR_RECORD* hostRecord,
                             DESCRIPTOR_RECORD* applicationRecord, uint64_t* returnedLength) {
  int32_t h = hostTypeIndex(hostType, hostRecord);
  int32_t c = cTypeIndex(cType);
  // DECFLOAT described as VARCHAR (1) or DOUBLE (3): its text is fetched
  // with the length of its longest text form.
  if (h == kHostDecfloat && (c == kCChar || c == kCWChar)) {
    // Only the values 1 and 3 act here. With 1, a field length other than 8 or 16 leaves wanted at
    // 0 and the buffer length as the application gave it.
    uint16_t map = options(context).mapDecimalFloatDescribe;
    uint64_t wanted = 0;
    if (map == 1) {
      if (hostRecord->hostLength == 8) {
        wanted = 24;
        if (applicationRecord) applicationRecord->precision = 16;
      } else if (hostRecord->hostLength == 16) {
        wanted = 43;
        if (applicationRecord) applicationRecord->precision = 34;
      }
    } else if (map == 3) {
      wanted = 16;
    }
    if (wanted) {
      // The limits are in characters and targetLength is in bytes, so UTF-16 needs twice as many:
      // 43 becomes 86.
      if (c == kCWChar) wanted *= 2;
      // The limit can only lower targetLength: with 86 wanted, a buffer of 200 bytes is treated as
      // 86 and one of 50 stays 50. Raising it would let the cell write past the application's
      // buffer.
      if (wanted < targetLength) targetLength = wanted;
    }
  }
  // The step moves source and sourceLength to the data still to be delivered, so the width check
  // and the cell below see neither prefix nor earlier pieces.
  uint32_t rc = kSteps.fetchPre[static_cast<size_t>(h)](context, &source, &sourceLength, hostRecord);
  if (rc) return rc;
  rc = checkHostFieldWidth(context, h, sourceLength);
  if (rc == 0)
    rc = fetchConvMatrix[static_cast<size_t>(h)][static_cast<size_t>(c)](context, source, target, sourceLength,
                                                                           targetLength, hostRecord, applicationRecord,
                                                                           returnedLength);
  // Runs before the result is tested, so fixed-size C types report their size even when the cell
  // failed.
  kSteps.fetchPost[static_cast<size_t>(c)](context, target, targetLength, applicationRecord, returnedLength);
  if (rc) return rc;
  TranslationLibrary* library = context ? context->translation.get() : nullptr;
  // Without a known total there is no telling how many bytes to hand over, so such a value is left
  // untranslated.
  if (library && static_cast<int64_t>(*returnedLength) != SQL_NO_TOTAL) {
    // The library sees the bytes that are in the buffer, without the
    // terminator of character data.
    uint64_t width = cTypeCharWidth(cType);
    uint64_t room = targetLength >= width ? targetLength - width : 0;
    bool cut = *returnedLength > room;
    // A cut value's reported length is larger than what the buffer holds, so the real end is
    // searched for. With 25 reported for a 10-byte CHAR buffer, room is 9 and the result is 9, or
    // less if the cell stopped early at a character boundary.
    uint64_t present = cut ? (width ? textBeforeTerminator(target, room, width) : targetLength) : *returnedLength;
    TranslateFn translate = library->dataSourceToDriver();
    SDWORD outLength = 0;
    TranslateMessage message;
    // The translation works in place: the application's buffer is both input and output.
    BOOL ok = translate(context->translateOption, hostRecord->type, target, toSdword(present), target,
                        toSdword(targetLength), &outLength, message.text, 255, &message.length);
    if (!ok) {
      convRaise(context, 30200, context->position.column, message.terminated());
      if (*returnedLength > targetLength) convWarn(context, 30016);
    } else if (!cut) {
      // Only a value that arrived complete takes the translated length. A cut one keeps the total
      // reported before, from which the application can tell that more is left.
      uint64_t length = outLength < 0 ? 0 : static_cast<uint64_t>(outLength);
      *returnedLength = length < targetLength ? length : targetLength;
    }
  }
  return 0;
}

uint32_t postConvError(ERROR_LIST* list, uint32_t number) { return raiseError(list, number); }

// The index must come from cTypeIndex or hostTypeIndex: none of these four accessors checks it,
// and a negative one would turn into a huge subscript through the cast.
CONV_PRE_STEP paramPreStep(int32_t c) { return kSteps.paramPre[static_cast<size_t>(c)]; }
CONV_POST_STEP paramPostStep(int32_t h) { return kSteps.paramPost[static_cast<size_t>(h)]; }
CONV_PRE_STEP fetchPreStep(int32_t h) { return kSteps.fetchPre[static_cast<size_t>(h)]; }
CONV_POST_STEP fetchPostStep(int32_t c) { return kSteps.fetchPost[static_cast<size_t>(c)]; }

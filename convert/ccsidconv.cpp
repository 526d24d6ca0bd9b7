/*
 * Converts character data between the CCSID of the application's buffer and that of the host
 * column, with converters taken from the host descriptor record. Parameters go to the host and may
 * get a second attempt when the target is too small; fetched data goes to the application, by an
 * ASCII shortcut where possible and otherwise by the converter. Both directions read their counts
 * from a status block whose flags must be cleared before it is used again, and turn the
 * converter's answer into diagnostics according to the connection options.
 */
#include "convert/ccsidconv.h"

#include <sql.h>
#include <sqlext.h>
#include <sqlucode.h>

#include <cstring>
#include <memory>
#include <new>

#include "convert/asciitext.h"
#include "convert/convpost.h"
#include "convert/convtypes.h"
#include "convert/shortcuts.h"
#include "core/descinfo.h"
#include "core/trace.h"
#include "platform/ccsid.h"
#include "platform/zelcore_convaux.h"

namespace {

constexpr uint32_t kDebugTotalLength = 0x80000;   // compute lengths instead of SQL_NO_TOTAL
constexpr uint32_t kDebugSubstitutedAlt = 0x40000;  // 6108 counts as a substitution
constexpr uint8_t kShiftIn = 0x0F;

// Saturates, because a plain cast would turn a length of 0x100000005 into 5.
uint32_t clamp32(uint64_t v) { return v > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(v); }

zelcore::ConversionCollector* collectorOf(CONV_CONTEXT* context) {
  return context && context->collector ? context->collector->get() : nullptr;
}

// A converter's count of bytes read or written, or when it did not set it
// the whole length, as the converter is then taken to have done; never
// more than the length it was given.
uint32_t countOr(uint8_t set, uint32_t count, uint32_t whole, const char* what, uint16_t sourceCcsid,
                 uint16_t targetCcsid) {
  // Callers use the count as an offset, so 120 reported for a 100-byte buffer must become 100.
  if (set) return count < whole ? count : whole;
  TRACE_DETAIL("WARNING: " << what << " was not set, assuming " << whole << " scp=" << sourceCcsid
                           << " tcp=" << targetCcsid);
  return whole;
}

// A flag left from an earlier call would make countOr take an old count for a new one. The shift
// state is not touched, as a continued conversion relies on it.
void clearResults(zelcore::CONVERSION_STATUS& status) {
  status.bytesReadSet = 0;
  status.bytesWrittenSet = 0;
  status.totalLengthValid = 0;
}

// Reports the collector's messages (30207 for a truncation, else 30200
// with the message text) and empties it.
void reportMessages(CONV_CONTEXT* context, bool truncation) {
  zelcore::ConversionCollector* collector = collectorOf(context);
  size_t n = zelcore::conversionMessageCount(collector);
  for (size_t i = 0; i < n; ++i) {
    if (truncation)
      convRaise(context, 30207, convNumber(context));
    else
      convRaise(context, 30200, convNumber(context), zelcore::conversionMessageText(collector, i));
  }
  zelcore::clearConversionMessages(collector);
  zelcore::resetConversionMessageState();
}

}  // namespace

// Converts once and, when the target is too small, again in two pieces. The outcome is then
// weighed in a fixed order: trailing NUL, truncation after a successful retry, options that excuse
// truncation or substitution, and last the errors.
uint32_t convertCcsidForParam(CONV_CONTEXT* context, const void* source, void* target, uint64_t sourceLength,
                              uint64_t targetLength, DESCRIPTOR_RECORD* app, DESCRIPTOR_RECORD* host,
                              uint64_t* bytesWritten, int32_t optionIndex, int32_t openFlag) {
  uint16_t sourceCcsid = app->ccsid;
  uint16_t targetCcsid = isXmlColumn(host) ? 1208 : host->ccsid;
  zelcore::CONVERSION_STATUS status{};
  status.requestSecond = 1;
  status.collector = collectorOf(context);
  int32_t flag = openFlag == 1 ? 1 : 0;
  zelcore::Converter* converter = host->converter.forSettings(sourceCcsid, targetCcsid, flag, optionIndex);
  if (!converter) return convRaise(context, 30019);
  ConverterService& service = converterService();
  const uint8_t* in = static_cast<const uint8_t*>(source);
  uint8_t* out = static_cast<uint8_t*>(target);
  uint32_t inLength = clamp32(sourceLength);
  uint32_t outLength = clamp32(targetLength);

  uint32_t r = service.convert(converter, in, inLength, out, outLength, &status);
  *bytesWritten = countOr(status.bytesWrittenSet, status.bytesWritten, outLength, "bytesWritten", sourceCcsid,
                          targetCcsid);
  // Called only for its trace warning; the first attempt's read count is not used.
  if (!status.bytesReadSet) countOr(0, 0, inLength, "bytesRead", sourceCcsid, targetCcsid);

  bool retried = false;
  if (r == zelcore::kConvTargetTooSmall) {
    // Once more on the part of the source that ends on a whole character,
    // then the rest of it into the rest of the field.
    zelcore::resetConversionMessageState();
    uint32_t retryLength = service.retryLength(in, inLength, sourceCcsid);
    if (retryLength > inLength) retryLength = inLength;
    // The failed attempt may have stopped inside a double-byte run, while the retry starts again
    // at the first byte.
    status.shiftState = 0;
    clearResults(status);
    uint32_t again = service.convert(converter, in, retryLength, out, outLength, &status);
    if (again == 0) {
      retried = true;
      *bytesWritten = countOr(status.bytesWrittenSet, status.bytesWritten, outLength, "bytesWritten", sourceCcsid,
                              targetCcsid);
      r = 0;
      // Both counts must be known, as they say where the second piece starts. If the retry read 8
      // of 10 bytes and wrote 8 of 9, the next call gets 2 source bytes and 1 target byte.
      if (status.bytesReadSet && status.bytesWrittenSet) {
        uint32_t position = static_cast<uint32_t>(*bytesWritten);
        uint32_t read = status.bytesRead < inLength ? status.bytesRead : inLength;
        // A mixed field ends a double-byte run with shift-in; the rest goes
        // on inside the run and writes the shift-in again at its end.
        if (optionIndex == 4 && flag == 1 && position > 0 && out[position - 1] == kShiftIn) {
          // With 8 bytes written and the shift-in at out[7], the second piece starts at index 7
          // and the shift-in is not counted twice.
          --position;
          status.shiftState = 1;
        }
        clearResults(status);
        // From here r is the answer for the rest alone; if that is too small again, retried makes
        // it a warning below.
        r = service.convert(converter, in + read, inLength - read, out + position, outLength - position, &status);
        *bytesWritten = position + countOr(status.bytesWrittenSet, status.bytesWritten, outLength - position,
                                           "bytesWritten", sourceCcsid, targetCcsid);
      }
    } else {
      r = again;
    }
  }

  const CONNECT_OPTION_BLOCK& o = convOptions(context);
  bool endsInNul = app->trailingNul != 0;
  // A trailing NUL sends even a successful conversion down the truncation path, unless
  // allowUnsupportedChar is set; without a retry or dbcsNoTruncErr it ends in 30127.
  if (endsInNul) {
    TRACE_DETAIL("Last byte of data for this parameter is a null byte");
    if (r == 0) {
      if (o.allowUnsupportedChar) return 0;
      r = zelcore::kConvTargetTooSmall;
    }
  } else if (r == 0) {
    return 0;
  }
  // Must come before the error handling: the part that fitted is delivered, so the messages are
  // dropped and the caller gets success with a warning.
  if (r == zelcore::kConvTargetTooSmall && retried) {
    zelcore::clearConversionMessages(collectorOf(context));
    zelcore::resetConversionMessageState();
    convWarn(context, 30016);
    return 0;
  }
  if (r == zelcore::kConvTargetTooSmall && o.dbcsNoTruncErr) return 0;
  if (r == zelcore::kConvSubstituted && o.allowUnsupportedChar) return 0;

  bool truncation = r == zelcore::kConvTargetTooSmall;
  reportMessages(context, truncation);
  if (truncation) {
    if (endsInNul) return convRaise(context, 30127);
    return convRaise(context, 30126, convNumber(context));
  }
  return convRaise(context, 30019);
}

namespace {

// Single-byte host text that holds ASCII characters alone and fits the
// buffer with its terminator: each byte is its character, as the
// converter would give it, without a call of the converter. False (and
// nothing written) for anything else, which the converter then takes.
bool asciiShortcut(zelcore::Converter* converter, const void* source, uint64_t sourceLength, void* target,
                   uint64_t targetLength, DESCRIPTOR_RECORD* host, const DESCRIPTOR_RECORD* app,
                   uint64_t* returnedLength) {
  const uint64_t width = app->ccsid == 1202 ? 2 : app->ccsid == 1208 ? 1 : 0;
  // The CCSID and the C type must agree on the unit size: 1202 goes with SQL_C_WCHAR, 1208 with
  // any other type.
  if (width == 0 || (width == 2) != (app->type == SQL_C_WCHAR)) return false;
  if ((sourceLength + 1) * width > targetLength) return false;
  const uint8_t* table = converterAsciiFromBytes(converter);
  return table && asciiTextForFetch(table, source, sourceLength, target, targetLength, width, host, returnedLength);
}

}  // namespace

// Lets a caller look the table up once and use it for many values. Null means the shortcut cannot
// be used; nothing is posted, even when there is no converter.
const uint8_t* fetchAsciiTable(DESCRIPTOR_RECORD* host, uint16_t applicationCcsid, int32_t optionIndex) {
  zelcore::Converter* converter = host->converter.forSettings(host->ccsid, applicationCcsid, 1, optionIndex);
  return converter ? converterAsciiFromBytes(converter) : nullptr;
}

bool asciiTextForFetch(const uint8_t* table, const void* source, uint64_t sourceLength, void* target,
                       uint64_t targetLength, uint64_t width, DESCRIPTOR_RECORD* host, uint64_t* returnedLength) {
  return asciiTextInto(table, source, sourceLength, target, targetLength, width, host, returnedLength);
}

// Delivers text with a terminator and adds the source bytes read to host->bytesReturned. Lack of
// room is a warning with answer 0, not an error as for parameters. A targetLength of 0 only asks
// for the length and leaves bytesReturned alone.
uint32_t convertCcsidForFetch(CONV_CONTEXT* context, const void* source, void* target, uint64_t sourceLength,
                              uint64_t targetLength, DESCRIPTOR_RECORD* host, DESCRIPTOR_RECORD* app,
                              uint64_t* returnedLength, int32_t optionIndex, int32_t openFlag) {
  uint16_t sourceCcsid = host->ccsid;
  uint16_t targetCcsid = app->ccsid;
  int32_t flag = openFlag == 1 ? 1 : 0;
  zelcore::Converter* converter = host->converter.forSettings(sourceCcsid, targetCcsid, flag, optionIndex);
  if (!converter) return convRaise(context, 30009);
  // A refused shortcut changes neither returnedLength nor bytesReturned, so the converter can
  // start over at the same source byte.
  if (targetLength && sourceLength <= 0xFFFFFFFFu && fetchShortcutsOn() &&
      asciiShortcut(converter, source, sourceLength, target, targetLength, host, app, returnedLength))
    return 0;
  // Kept in the host record, and its shift state is not reset here, so that state carries over to
  // the next call.
  if (!host->conversionStatus) {
    host->conversionStatus.reset(new (std::nothrow) zelcore::CONVERSION_STATUS{});
    if (!host->conversionStatus) return convRaise(context, 30027);
    host->conversionStatus->requestSecond = 1;
  }
  zelcore::CONVERSION_STATUS& status = *host->conversionStatus;
  status.collector = collectorOf(context);
  clearResults(status);

  const CONNECT_OPTION_BLOCK& o = convOptions(context);
  uint64_t width = app->type == SQL_C_WCHAR ? 2 : 1;
  bool measuring = targetLength == 0;
  uint64_t usable = 0;
  if (measuring) {
    status.requestSecond = 0;
    status.requestTotalLength = 1;
  } else {
    status.requestSecond = 1;
    status.requestTotalLength = (o.debug & kDebugTotalLength) ? 1 : 0;
    // A 1-byte SQL_C_WCHAR target gets width 1 and usable 0, so just one zero byte. With 10 bytes,
    // 8 are usable and 2 remain for the terminator.
    if (targetLength < width)
      width = targetLength;
    else
      usable = targetLength - width;
  }
  uint32_t inLength = clamp32(sourceLength);
  uint32_t outLength = clamp32(usable);
  uint8_t* out = static_cast<uint8_t*>(target);
  uint32_t r = converterService().convert(converter, source, inLength, out, outLength, &status);

  // The converter's own total comes first. Failing that, the debug bit selects an estimate of four
  // bytes per source byte (10 give 40); otherwise SQL_NO_TOTAL is widened through int64_t, so it
  // still reads as negative in 64 bits.
  if (status.totalLengthValid) {
    *returnedLength = status.totalLength;
  } else if (o.debug & kDebugTotalLength) {
    *returnedLength = 4 * sourceLength;
    TRACE_DETAIL("User does not want SQL_NO_TOTAL, but converter failed to calculate the result length, returning "
                 << *returnedLength << " instead.");
  } else {
    *returnedLength = static_cast<uint64_t>(static_cast<int64_t>(SQL_NO_TOTAL));
  }
  if (measuring) {
    // Nothing was delivered: what the converter had to say about the
    // text is said when the text is read, not on a later value.
    zelcore::clearConversionMessages(collectorOf(context));
    zelcore::resetConversionMessageState();
    convWarn(context, 30016);
    return 0;
  }

  if (r != 0) {
    reportMessages(context, false);
    if (r == zelcore::kConvTargetTooSmall) {
      convWarn(context, 30016);
      r = 0;
    } else if (r == zelcore::kConvSubstituted ||
               (r == zelcore::kConvSubstitutedAlt && (o.debug & kDebugSubstitutedAlt))) {
      if (!o.allowUnsupportedChar) convWarn(context, 30019);
      r = 0;
    } else {
      // kConvSubstitutedAlt without its debug bit lands here too. There is no return yet, so the
      // counts and the terminator are still set.
      r = convRaise(context, 30019);
    }
  }
  uint32_t read = countOr(status.bytesReadSet, status.bytesRead, inLength, "bytesRead", sourceCcsid, targetCcsid);
  uint32_t written =
      countOr(status.bytesWrittenSet, status.bytesWritten, outLength, "bytesWritten", sourceCcsid, targetCcsid);
  TRACE_DETAIL("offset: " << host->bytesReturned << ", bytesRead: " << read << ", bytesWritten: " << written);
  // Added in 64 bits and capped, since a wrapped sum would make a long value look hardly read.
  uint64_t consumed = static_cast<uint64_t>(host->bytesReturned) + read;
  host->bytesReturned = consumed > 0xFFFFFFFFu ? 0xFFFFFFFFu : static_cast<uint32_t>(consumed);
  // countOr keeps written within usable, and usable + width equals targetLength, so the terminator
  // stays inside the buffer.
  std::memset(out + written, 0, static_cast<size_t>(width));
  return r;
}

// zelcore code pages: CCSID converters, the conversion status that travels
// with each conversion, the per-statement collector of conversion
// messages, and the code-page facts of the client and the host.
//
// Results of convert(): 0; 111 the target is too small (what fitted is
// written, whole characters only, and the status holds the total length);
// 6107 characters that the target CCSID cannot represent were substituted;
// 6108 source bytes that are not valid in the source CCSID were
// substituted; other values are failures.
//
// Threads: a converter serialises its own use (it carries state between the
// steps of one conversion), so statements of one connection that share the
// connection's converters may convert at the same time.
#pragma once

#include <cstddef>
#include <cstdint>

#include "platform/zelcore_export.h"

namespace zelcore {

constexpr uint32_t kConvTargetTooSmall = 111;
constexpr uint32_t kConvSubstituted = 6107;
constexpr uint32_t kConvSubstitutedAlt = 6108;
// A converter that could not run (an ICU failure, a null argument).
constexpr uint32_t kConvFailed = 8440;

class ConversionCollector;

// Read and written by convert(); its layout is fixed (48 bytes).
struct CONVERSION_STATUS {
  uint32_t alternateEndFlag;    // 0: set by the converter when alternateEnd applies
  uint32_t alternateEnd;        // 4: bytes
  uint32_t totalLength;         // 8: bytes of the whole converted result, when totalLengthValid
  uint32_t padding1;            // 12
  ConversionCollector* collector;  // 16: where substitution messages go (may be null)
  uint32_t bytesRead;           // 24
  uint32_t bytesWritten;        // 28
  uint32_t shiftState;          // 32: 1 = the target continues inside a shifted double-byte run
                                //     (no shift-out before double-byte text, a shift-in
                                //     before single-byte text)
  uint8_t requestTotalLength;   // 36: first request flag
  uint8_t requestSecond;        // 37: second request flag (stop at a complete character)
  uint8_t bytesReadSet;         // 38
  uint8_t bytesWrittenSet;      // 39
  uint8_t totalLengthValid;     // 40
  uint8_t padding2[7];          // 41
};
static_assert(sizeof(CONVERSION_STATUS) == 48, "CONVERSION_STATUS is 48 bytes");

class Converter;

// The converter option words, exported as data; callers pick one by index.
// Bit kConvOptReportSubstitution: substitutions answer 6107/6108 and put
// one message per substituted character into the status's collector
// (otherwise they are made silently). Every word of the table has it.
constexpr size_t kConverterOptionCount = 8;
constexpr uint32_t kConvOptReportSubstitution = 0x1;
extern ZELCORE_API const uint32_t converterOptionTable[kConverterOptionCount];

// Opens a converter from sourceCcsid to targetCcsid (1202 is UTF-16LE, the
// application's wide text; 1200 and 13488 are UTF-16BE; 1208 is UTF-8;
// 65535 is binary and has no converter; the double-byte graphic CCSIDs
// 300, 834, 835, 837, 1362 and 4396 convert through their mixed CCSIDs).
// `flag` 1 marks the host side of a driver conversion; the shift handling
// is the same either way (a double-byte run always ends with its
// shift-in). Answers null when no converter exists for the pair.
ZELCORE_API Converter* openConverter(uint16_t sourceCcsid, uint16_t targetCcsid, int flag, uint32_t optionWord);
ZELCORE_API void closeConverter(Converter* converter);

ZELCORE_API uint32_t convert(Converter* converter, const void* source, uint32_t sourceLength, void* target,
                             uint32_t targetLength, CONVERSION_STATUS* status);

// For a converter from a single-byte CCSID into UTF-8 (1208) or UTF-16LE
// (1202): the ASCII character each source byte converts to, 0 for a byte
// that converts to anything else; text of such bytes alone converts
// through it one character per byte, as convert would convert it. Null for
// any other converter.
ZELCORE_API const uint8_t* asciiFromBytes(const Converter* converter);

// The target bytes of the 128 ASCII characters when the converter's source
// is UTF-8 or UTF-16 and its target a single-byte CCSID that holds them
// all: text of ASCII characters converts through it byte for byte, as
// convert would convert it. Null for any other converter.
ZELCORE_API const uint8_t* asciiMap(const Converter* converter);

// The source length to convert on a retry after 111: the longest prefix of
// the source that ends on a whole character of sourceCcsid.
ZELCORE_API uint32_t retryLength(const void* source, uint32_t sourceLength, uint16_t sourceCcsid);

// The graphic (double-byte) CCSID that belongs to a host CCSID (0 when none).
ZELCORE_API uint16_t graphicCcsidFor(uint16_t hostCcsid);
// The client code page of this platform: 1208 (UTF-8).
ZELCORE_API uint16_t clientCodePage();
// The client's language feature code, four characters ("2924").
ZELCORE_API const char* clientLanguageFeatureCode();

// The per-statement collector: converters put one message per substituted
// or unconvertible character into it.
constexpr size_t kConversionMessageBytes = 520;
ZELCORE_API ConversionCollector* createConversionCollector();
ZELCORE_API void destroyConversionCollector(ConversionCollector* collector);
ZELCORE_API size_t conversionMessageCount(const ConversionCollector* collector);
// The text of message i (UTF-8, terminated, at most 519 bytes).
ZELCORE_API const char* conversionMessageText(const ConversionCollector* collector, size_t i);
ZELCORE_API void clearConversionMessages(ConversionCollector* collector);
// Resets the thread's conversion message state after a list was emptied.
ZELCORE_API void resetConversionMessageState();

}  // namespace zelcore

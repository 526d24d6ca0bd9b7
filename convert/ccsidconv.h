// Character data crossing between the application's CCSID and the host's:
// a parameter value on its way into a host field, and a host field on its
// way into the application's buffer, piece by piece for SQLGetData. Both
// drive a converter of the core library and turn its outcome into results
// and diagnostics on the statement's list.
#pragma once

#include <cstdint>

struct CONV_CONTEXT;
struct DESCRIPTOR_RECORD;

// Converts application text (the application record's CCSID) into a host
// field (the host record's CCSID, 1208 for XML). The caller positions the
// target past any length prefix; *bytesWritten receives the bytes of the
// field written. Answers 0 (possibly after the warning 30016), or 30019,
// 30126 or 30127 after the messages of the collector.
uint32_t convertCcsidForParam(CONV_CONTEXT* context, const void* source, void* target, uint64_t sourceLength,
                              uint64_t targetLength, DESCRIPTOR_RECORD* applicationRecord,
                              DESCRIPTOR_RECORD* hostRecord, uint64_t* bytesWritten, int32_t optionIndex,
                              int32_t openFlag);

// Converts host text (what the fetch pre-step left of the field) into the
// application's buffer, terminated with the C type's NUL whenever the
// buffer has room for it. *returnedLength receives the length of the whole
// converted value (or SQL_NO_TOTAL); the host record's returned-bytes
// count advances by the source bytes consumed. A target length of 0 only
// measures. Answers 0 (possibly after warnings 30016 or 30019), 30009 or
// 30019.
uint32_t convertCcsidForFetch(CONV_CONTEXT* context, const void* source, void* target, uint64_t sourceLength,
                              uint64_t targetLength, DESCRIPTOR_RECORD* hostRecord,
                              DESCRIPTOR_RECORD* applicationRecord, uint64_t* returnedLength, int32_t optionIndex,
                              int32_t openFlag);

// The table through which single-byte host text of ASCII characters goes
// into the application's CCSID without the converter (null when the
// conversion from the host record's CCSID into `applicationCcsid` has
// none), and that road itself: text whose bytes all have a character in
// the table and that fits `targetLength` with its terminator of `width`
// bytes (1 for UTF-8, 2 for UTF-16) is written as convertCcsidForFetch
// writes it, with the same returned length and count of bytes delivered;
// false for any other text, after writing at most the characters before
// its first byte without one (which the converter then writes the same).
const uint8_t* fetchAsciiTable(DESCRIPTOR_RECORD* hostRecord, uint16_t applicationCcsid, int32_t optionIndex);
bool asciiTextForFetch(const uint8_t* table, const void* source, uint64_t sourceLength, void* target,
                       uint64_t targetLength, uint64_t width, DESCRIPTOR_RECORD* hostRecord,
                       uint64_t* returnedLength);

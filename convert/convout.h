// What the conversion routines share on their way out: text results in the
// application's buffer (narrow and wide), plain host text in a host field,
// and the checks of the lengths of fixed fields.
#pragma once

#include <cstddef>
#include <cstdint>

struct CONV_CONTEXT;
struct DESCRIPTOR_RECORD;

// --- Text results in the application's buffer --------------------------------

// Plain text (digits, signs, dates: one byte per character) into a buffer
// of targetLength bytes. As many characters as leave room for the
// terminator are copied and the terminator follows them; a buffer of 0
// bytes receives nothing, one that holds only the terminator receives it
// alone. Answers true when the text (or its terminator) did not fit.
bool putNarrowText(const char* text, uint64_t length, void* target, uint64_t targetLength);
// The same as UTF-16 units in machine order (one per character) at any
// address; the buffer is used in whole units, so a length of 1 counts as 0.
bool putWideText(const char* text, uint64_t length, void* target, uint64_t targetLength);

// putNarrowText / putWideText with the result of a fetch: the returned
// length is the whole text's (bytes, without the terminator), and a cut
// posts the warning `warning` (30016 unless said otherwise). Answer 0.
uint32_t deliverNarrowText(CONV_CONTEXT* context, const char* text, uint64_t length, void* target,
                           uint64_t targetLength, uint64_t* returnedLength);
uint32_t deliverWideText(CONV_CONTEXT* context, const char* text, uint64_t length, void* target,
                         uint64_t targetLength, uint64_t* returnedLength, uint32_t warning = 30016);

// --- Plain text in host fields ---------------------------------------------------

// The CCSID in which plain characters are written into or read from a host
// field: 1208 for UTF-8 and for the ASCII-based CCSIDs (whose digits and
// letters are the ASCII bytes), the CCSID itself for EBCDIC, which goes
// through the fixed EBCDIC tables.
uint16_t plainTextCcsid(uint16_t ccsid);

// Host text of a field (ccsid as the host record has it) as NUL-terminated
// narrow text in a buffer of `capacity` bytes; answers the characters
// written.
uint64_t hostTextToNarrow(const void* source, uint64_t sourceLength, char* target, uint64_t capacity,
                          uint16_t ccsid);

// --- Fixed fields ------------------------------------------------------------------

// A fixed host field shorter than its type's `width` cannot be read or
// written: posts kMsgHostDataError and answers it; 0 when it is long
// enough.
uint32_t requireFieldLength(CONV_CONTEXT* context, uint64_t fieldLength, uint64_t width);

// --- Values of the host's UTF-16 ------------------------------------------------------

// True for the CCSIDs of big-endian UTF-16 host data (13488, 1200).
bool isUtf16HostCcsid(uint16_t ccsid);
// True for the mixed single- and double-byte EBCDIC CCSIDs, whose text
// switches between the two with shift-out and shift-in.
bool isMixedHostCcsid(uint16_t ccsid);

// What the conversion routines share: text results in the application's
// buffer (narrow and wide), plain host text in a host field, the checks of
// the lengths of fixed fields, the marks of values delivered whole and the
// work text of a routine.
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

// --- What routines share ---------------------------------------------------------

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

/*
 * Fills bounded narrow and wide strings in storage of fixed size, and keeps heap strings that
 * convert between the two forms on demand. The bounded classes count length and capacity in bytes
 * without the terminator, so their storage needs one more character than the capacity; text that
 * does not fit is cut and the call answers false. A DUAL_STRING holds the form it was given,
 * builds the other at the first request and keeps both until it is cleared. Its allocations do not
 * throw: a failed one leaves that form null.
 */
#include "core/strings.h"

#include <cctype>
#include <new>
#include <string>

#include "platform/zelcore.h"

// ---------------------------------------------------------------------------
// BoundedStr
// ---------------------------------------------------------------------------

bool BoundedStr::assign(const char* text, size_t bytes) {
  bool whole = bytes <= capacity_;
  size_t n = whole ? bytes : zelcore::utf8Cut(text, static_cast<size_t>(capacity_));
  // The text may lie inside this string's own buffer, hence memmove; when it starts at the buffer
  // itself, only the length and terminator change.
  if (n && text != text_) std::memmove(text_, text, n);
  length_ = n;
  text_[n] = 0;
  return whole;
}

bool BoundedStr::append(std::string_view text) {
  // Relies on length_ never exceeding capacity_, as the unsigned difference would wrap. With
  // capacity 511 and length 500 the room is 11, so a text of 20 bytes is cut and false answered.
  size_t room = static_cast<size_t>(capacity_ - length_);
  bool whole = text.size() <= room;
  size_t n = whole ? text.size() : zelcore::utf8Cut(text.data(), room);
  std::memmove(text_ + length_, text.data(), n);
  length_ += n;
  text_[length_] = 0;
  return whole;
}

bool BoundedStr::assignWide(const char16_t* text, size_t units) {
  size_t n = text ? zelcore::wideToAnsi(text, units, text_, static_cast<size_t>(capacity_)) : 0;
  length_ = n;
  text_[n] = 0;
  // A cut shows only by measuring the whole conversion again; null text counts as an empty string
  // that fits.
  return !text || zelcore::wideToAnsiLength(text, units) == n;
}

bool BoundedStr::format(const char* fmt, ...) {
  length_ = 0;
  va_list args;
  va_start(args, fmt);
  bool whole = zelcore::formatAppendV(text_, static_cast<size_t>(capacity_), &length_, fmt, args);
  va_end(args);
  return whole;
}

bool BoundedStr::appendFormat(const char* fmt, ...) {
  va_list args;
  va_start(args, fmt);
  bool whole = zelcore::formatAppendV(text_, static_cast<size_t>(capacity_), &length_, fmt, args);
  va_end(args);
  return whole;
}

void BoundedStr::setLength(size_t bytes) {
  // Clamps but fills nothing: a caller that lengthens the string must have written the added bytes
  // already.
  length_ = bytes <= capacity_ ? bytes : capacity_;
  text_[length_] = 0;
}

bool BoundedStr::equalsIgnoreCase(const char* text, size_t bytes) const {
  if (bytes != length_) return false;
  // Compares byte by byte under the C locale; the casts matter because tolower is undefined for
  // negative char values.
  for (size_t i = 0; i < bytes; ++i)
    if (std::tolower(static_cast<unsigned char>(text[i])) != std::tolower(static_cast<unsigned char>(text_[i])))
      return false;
  return true;
}

// Answers the full length in bytes without the terminator, whatever was written, so a null buffer
// serves to ask for the size. With 6 units of text and a capacity of 10 bytes, at most 10 / 2 - 1
// = 4 units and the terminator are written, *cut is set and the answer is 12. A buffer below 2
// bytes stays untouched, and counts as cut unless the text is empty.
uint64_t BoundedStr::toWideBuffer(char16_t* buffer, uint64_t capacityBytes, bool* cut) const {
  size_t units = zelcore::ansiToWideLength(text_, static_cast<size_t>(length_));
  size_t written = 0;
  if (buffer && capacityBytes >= 2) {
    written = zelcore::ansiToWide(text_, static_cast<size_t>(length_), buffer,
                                  static_cast<size_t>(capacityBytes / 2 - 1));
    buffer[written] = 0;
  }
  *cut = buffer && written != units;
  return units * 2;
}

// ---------------------------------------------------------------------------
// BoundedWStr
// ---------------------------------------------------------------------------

bool BoundedWStr::assign(const char16_t* text, size_t units) {
  size_t cap = static_cast<size_t>(capacity_ / 2);
  bool whole = units <= cap;
  size_t n = whole ? units : cap;
  // Never keep the high half of a surrogate pair without its low half.
  if (!whole && n > 0 && text[n - 1] >= 0xD800 && text[n - 1] <= 0xDBFF) --n;
  if (n && text != text_) std::memmove(text_, text, n * 2);
  length_ = n * 2;
  text_[n] = 0;
  return whole;
}

bool BoundedWStr::assignNarrow(const char* text, size_t bytes) {
  size_t n = text ? zelcore::ansiToWide(text, bytes, text_, static_cast<size_t>(capacity_ / 2)) : 0;
  length_ = n * 2;
  text_[n] = 0;
  return !text || zelcore::ansiToWideLength(text, bytes) == n;
}

bool BoundedWStr::format(const char* fmt, ...) {
  char narrow[2048];
  uint64_t len = 0;
  va_list args;
  va_start(args, fmt);
  bool whole = zelcore::formatAppendV(narrow, sizeof narrow - 1, &len, fmt, args);
  va_end(args);
  // The assignment stands first so that it runs even when the narrow text was already cut; either
  // cut makes the answer false.
  return assignNarrow(narrow, static_cast<size_t>(len)) && whole;
}

void BoundedWStr::setUnits(size_t units) {
  size_t cap = static_cast<size_t>(capacity_ / 2);
  if (units > cap) units = cap;
  length_ = units * 2;
  text_[units] = 0;
}

// ---------------------------------------------------------------------------
// DUAL_STRING
// ---------------------------------------------------------------------------

DUAL_STRING::DUAL_STRING(DUAL_STRING&& other) noexcept
    : narrow_(other.narrow_), wide_(other.wide_), narrowLength_(other.narrowLength_), wideLength_(other.wideLength_) {
  // The source gives up both buffers, so that no two objects own the same memory.
  other.narrow_ = nullptr;
  other.wide_ = nullptr;
  other.narrowLength_ = other.wideLength_ = kUncounted;
}

DUAL_STRING DUAL_STRING::fromWide(const char16_t* wide) {
  DUAL_STRING s;
  if (!wide) return s;
  size_t n = zelcore::wideLength(wide);
  s.wide_ = new (std::nothrow) char16_t[n + 1];
  if (s.wide_) {
    std::memcpy(s.wide_, wide, (n + 1) * 2);
    s.wideLength_ = n;
  }
  return s;
}

// Copies counted text that needs no terminator; zero bytes give an empty string, not a null one.
// The stored length is the given count even if the text holds a zero byte, while wide() converts
// only up to the first one.
DUAL_STRING DUAL_STRING::fromNarrowBuffer(const char* text, uint64_t bytes) {
  DUAL_STRING s;
  s.narrow_ = new (std::nothrow) char[bytes + 1];
  if (s.narrow_) {
    if (bytes) std::memcpy(s.narrow_, text, bytes);
    s.narrow_[bytes] = 0;
    s.narrowLength_ = bytes;
  }
  return s;
}

DUAL_STRING DUAL_STRING::fromWideBuffer(const char16_t* text, uint64_t bytes) {
  DUAL_STRING s;
  // An odd last byte is dropped: 7 bytes give 3 units.
  uint64_t units = bytes / 2;
  s.wide_ = new (std::nothrow) char16_t[units + 1];
  if (s.wide_) {
    if (units) std::memcpy(s.wide_, text, units * 2);
    s.wide_[units] = 0;
    s.wideLength_ = units;
  }
  return s;
}

DUAL_STRING DUAL_STRING::withCapacity(uint64_t size) {
  DUAL_STRING s;
  s.narrow_ = new (std::nothrow) char[size + 1];
  if (s.narrow_) {
    std::memset(s.narrow_, 0, size + 1);
    // The length is the size asked for, not that of the text later written into the buffer.
    s.narrowLength_ = size;
  }
  return s;
}

void DUAL_STRING::clear() {
  delete[] narrow_;
  delete[] wide_;
  narrow_ = nullptr;
  wide_ = nullptr;
  narrowLength_ = wideLength_ = kUncounted;
}

void DUAL_STRING::assignNarrow(const char* narrow) {
  // Frees the old buffers before the new text is read, so `narrow` must not point into this
  // object.
  clear();
  if (!narrow) return;
  size_t n = std::strlen(narrow);
  narrow_ = new (std::nothrow) char[n + 1];
  if (narrow_) {
    std::memcpy(narrow_, narrow, n + 1);
    narrowLength_ = n;
  }
}

const char16_t* DUAL_STRING::wide() {
  // An existing wide form is returned as it is, so later writes into the narrow buffer do not
  // reach it.
  if (wide_ || !narrow_) return wide_;
  size_t bytes = std::strlen(narrow_);  // stops at the terminator
  size_t units = zelcore::ansiToWideLength(narrow_, bytes);
  wide_ = new (std::nothrow) char16_t[units + 1];
  if (!wide_) return nullptr;
  size_t n = zelcore::ansiToWide(narrow_, bytes, wide_, units);
  wide_[n] = 0;
  wideLength_ = n;
  return wide_;
}

const char* DUAL_STRING::narrow() {
  if (narrow_ || !wide_) return narrow_;
  size_t units = zelcore::wideLength(wide_);
  size_t bytes = zelcore::narrowBytesFor(units);
  narrow_ = new (std::nothrow) char[bytes];
  if (!narrow_) return nullptr;
  // One byte of the buffer is held back for the terminator.
  size_t n = zelcore::wideToAnsi(wide_, units, narrow_, bytes - 1);
  narrow_[n] = 0;
  narrowLength_ = n;
  return narrow_;
}

uint64_t DUAL_STRING::narrowLength() {
  if (narrowLength_ != kUncounted) return narrowLength_;
  const char* n = narrow();
  // kUncounted here means that there is no text or no memory for it, which differs from an empty
  // string's 0.
  if (!n) return kUncounted;
  narrowLength_ = std::strlen(n);
  return narrowLength_;
}

uint64_t DUAL_STRING::wideLength() {
  if (wideLength_ != kUncounted) return wideLength_;
  const char16_t* w = wide();
  if (!w) return kUncounted;
  wideLength_ = zelcore::wideLength(w);
  return wideLength_;
}

void wipeSecret(void* data, size_t bytes) {
  // Writes through a volatile pointer, so that the compiler cannot drop them as dead stores when
  // the memory is not read again.
  volatile unsigned char* p = static_cast<volatile unsigned char*>(data);
  while (bytes--) *p++ = 0;
}

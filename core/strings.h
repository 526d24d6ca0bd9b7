// Fixed-capacity texts and the narrow/wide text pair.
//
// BoundedString holds narrow (UTF-8) text, BoundedWString UTF-16 text; both
// keep their storage inline, count length and capacity in bytes and cut an
// assignment at the capacity (narrow text on a character boundary, wide
// text on a whole code unit). Nothing here allocates except DUAL_STRING.
#pragma once

#include <cstdarg>
#include <cstddef>
#include <cstdint>
#include <cstring>
#include <string_view>


// Overwrites memory that held a secret (a password, a connection string
// that carries one) with zeros, through stores the compiler cannot drop.
void wipeSecret(void* data, size_t bytes);

// The non-template part of a BoundedString: what routines that work on any
// capacity take.
class BoundedStr {
 public:
  BoundedStr(const BoundedStr&) = delete;
  BoundedStr& operator=(const BoundedStr& other) {
    assign(other.text_, static_cast<size_t>(other.length_));
    return *this;
  }

  uint64_t length() const { return length_; }
  uint64_t capacity() const { return capacity_; }
  const char* text() const { return text_; }
  char* data() { return text_; }
  std::string_view view() const { return {text_, static_cast<size_t>(length_)}; }
  char first() const { return length_ ? text_[0] : 0; }
  bool empty() const { return length_ == 0; }

  void clear() {
    length_ = 0;
    text_[0] = 0;
  }
  // Copies at most the capacity (cut on a UTF-8 character boundary).
  // Answers false when the text was cut.
  bool assign(const char* text, size_t bytes);
  bool assign(std::string_view text) { return assign(text.data(), text.size()); }
  bool assign(const char* text) { return assign(text, text ? std::strlen(text) : 0); }
  bool append(std::string_view text);
  // UTF-16 text converted to narrow, cut at the capacity.
  bool assignWide(const char16_t* text, size_t units);
  // printf into / onto the text, cut at the capacity.
  bool format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  bool appendFormat(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  // After writing into data() directly: sets the length (clamped to the
  // capacity) and the terminator.
  void setLength(size_t bytes);

  bool equals(const BoundedStr& other) const {
    return length_ == other.length_ && std::memcmp(text_, other.text_, length_) == 0;
  }
  bool equalsIgnoreCase(const char* text, size_t bytes) const;
  bool equalsIgnoreCase(std::string_view t) const { return equalsIgnoreCase(t.data(), t.size()); }

  // Converts into an application wide buffer of `capacityBytes` (none: only
  // measures); answers twice the text length in units and sets *cut when a
  // buffer could not take the whole text (the caller posts the warning).
  uint64_t toWideBuffer(char16_t* buffer, uint64_t capacityBytes, bool* cut) const;

 protected:
  BoundedStr(char* storage, uint64_t capacity) : capacity_(capacity), text_(storage) { text_[0] = 0; }
  ~BoundedStr() = default;

 private:
  uint64_t length_ = 0;
  uint64_t capacity_;
  char* text_;
};

template <size_t Capacity>
class BoundedString : public BoundedStr {
 public:
  BoundedString() : BoundedStr(store_, Capacity) {}
  explicit BoundedString(std::string_view text) : BoundedString() { assign(text); }
  BoundedString(const BoundedString& other) : BoundedString() { assign(other.view()); }
  BoundedString& operator=(const BoundedString& other) {
    assign(other.view());
    return *this;
  }
  using BoundedStr::operator=;

 private:
  char store_[Capacity + 1];
};

// UTF-16 text; length and capacity count bytes (capacity 510 holds 255
// code units).
class BoundedWStr {
 public:
  BoundedWStr(const BoundedWStr&) = delete;
  BoundedWStr& operator=(const BoundedWStr& other) {
    assign(other.text_, static_cast<size_t>(other.length_ / 2));
    return *this;
  }

  uint64_t length() const { return length_; }
  uint64_t units() const { return length_ / 2; }
  uint64_t capacity() const { return capacity_; }
  const char16_t* text() const { return text_; }
  char16_t* data() { return text_; }
  std::u16string_view view() const { return {text_, static_cast<size_t>(length_ / 2)}; }
  char16_t first() const { return length_ ? text_[0] : 0; }
  bool empty() const { return length_ == 0; }

  void clear() {
    length_ = 0;
    text_[0] = 0;
  }
  // Copies at most capacity / 2 units, never splitting a surrogate pair.
  bool assign(const char16_t* text, size_t units);
  bool assign(std::u16string_view t) { return assign(t.data(), t.size()); }
  // Narrow (UTF-8) text converted to UTF-16, cut at the capacity.
  bool assignNarrow(const char* text, size_t bytes);
  bool assignNarrow(std::string_view t) { return assignNarrow(t.data(), t.size()); }
  // printf (narrow format, narrow arguments) converted to UTF-16.
  bool format(const char* fmt, ...) __attribute__((format(printf, 2, 3)));
  void setUnits(size_t units);

  bool equals(const BoundedWStr& other) const {
    return length_ == other.length_ && std::memcmp(text_, other.text_, length_) == 0;
  }

 protected:
  BoundedWStr(char16_t* storage, uint64_t capacityBytes) : capacity_(capacityBytes & ~uint64_t{1}), text_(storage) {
    text_[0] = 0;
  }
  ~BoundedWStr() = default;

 private:
  uint64_t length_ = 0;
  uint64_t capacity_;
  char16_t* text_;
};

template <size_t CapacityBytes>
class BoundedWString : public BoundedWStr {
  static_assert(CapacityBytes % 2 == 0, "a wide capacity counts whole code units");

 public:
  BoundedWString() : BoundedWStr(store_, CapacityBytes) {}
  BoundedWString(const BoundedWString& other) : BoundedWString() { assign(other.view()); }
  BoundedWString& operator=(const BoundedWString& other) {
    assign(other.view());
    return *this;
  }
  using BoundedWStr::operator=;

 private:
  char16_t store_[CapacityBytes / 2 + 1];
};

// Text held in narrow and/or wide form; the missing form is made on first
// use. Lengths are cached; -1 means not yet counted (or not obtainable).
class DUAL_STRING {
 public:
  static constexpr uint64_t kUncounted = ~uint64_t{0};

  DUAL_STRING() = default;
  explicit DUAL_STRING(const char* narrow) { assignNarrow(narrow); }
  ~DUAL_STRING() { clear(); }
  DUAL_STRING(const DUAL_STRING&) = delete;
  DUAL_STRING& operator=(const DUAL_STRING&) = delete;

  static DUAL_STRING fromWide(const char16_t* wide);
  static DUAL_STRING fromNarrowBuffer(const char* text, uint64_t bytes);
  static DUAL_STRING fromWideBuffer(const char16_t* text, uint64_t bytes);
  static DUAL_STRING withCapacity(uint64_t size);
  DUAL_STRING(DUAL_STRING&& other) noexcept;

  void clear();
  void assignNarrow(const char* narrow);
  const char16_t* wide();
  const char* narrow();
  // For withCapacity: the buffer to fill.
  char* narrowBuffer() { return narrow_; }
  uint64_t narrowLength();
  uint64_t wideLength();

 private:
  char* narrow_ = nullptr;
  char16_t* wide_ = nullptr;
  uint64_t narrowLength_ = kUncounted;
  uint64_t wideLength_ = kUncounted;
};

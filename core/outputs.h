// How entry points hand workers optional outputs.
#pragma once

#include <cstdint>
#include <cstring>

struct ERROR_LIST;

// The destination of an optional output: the application's buffer, or the
// slot's own zeroed scratch word when the application gave none.
class OutputSlot {
 public:
  explicit OutputSlot(void* target) : target_(target ? target : &scratch_) {}
  OutputSlot(const OutputSlot&) = delete;
  OutputSlot& operator=(const OutputSlot&) = delete;

  void* target() const { return target_; }
  bool hasBuffer() const { return target_ != &scratch_; }
  // Writes a value of the given width (the scratch word holds up to 8).
  template <typename T>
  void write(T value) {
    static_assert(sizeof(T) <= sizeof(uint64_t));
    std::memcpy(target_, &value, sizeof(T));
  }

 private:
  uint64_t scratch_ = 0;
  void* target_;
};

// An output length that the worker fills in `value`; written back through
// the application's pointer (when there is one) whatever the worker
// returned.
template <typename T = uint32_t>
class LengthWriteBack {
 public:
  explicit LengthWriteBack(T* target, bool startFromTarget = true)
      : value(target && startFromTarget ? *target : T{}), target_(target) {}
  ~LengthWriteBack() {
    if (target_) *target_ = value;
  }
  LengthWriteBack(const LengthWriteBack&) = delete;
  LengthWriteBack& operator=(const LengthWriteBack&) = delete;

  T value;

 private:
  T* target_;
};

// Copies what fits of wide text into a buffer of capacityBytes with its
// terminator, on whole code units and never ending inside a surrogate
// pair; nothing into a buffer below 2 bytes. Answers the bytes copied.
uint64_t copyWideText(char16_t* out, uint64_t capacityBytes, const char16_t* text, uint64_t textBytes);

// Answers wide text through an OutputSlot. `capacityBytes` is the
// application's buffer length (never negative: the entry points refuse
// negative lengths). Copies what fits with its terminator, on whole code
// units; posts 30002 (warning) on the list when the text was cut; always
// reports the full byte length through *lengthOut.
void copyWideOut(OutputSlot& slot, const char16_t* text, uint64_t textBytes, uint64_t capacityBytes,
                 uint64_t* lengthOut, ERROR_LIST* list);

// A parameter's conversion chosen once for an execution, and the writers
// of the values applications send most. chooseParamConversion
// (convert/convdispatch.h) fills the record; each writer takes the values
// it can write plainly (ASCII text into a single-byte field, decimal text
// into a packed field, dates and timestamps into host text) and leaves
// every other value (a cut, a conversion that warns or fails, an unusual
// form) to the general road, so what reaches the host and what is posted
// are the same either way.
#pragma once

#include <cstdint>

#include "convert/routines.h"

struct CONV_CONTEXT;
struct DESCRIPTOR_RECORD;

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


struct PARAM_CONVERSION {
  using Writer = uint32_t (*)(const PARAM_CONVERSION& conversion, CONV_CONTEXT* context, const void* source,
                              void* target, uint64_t sourceLength, uint64_t targetLength,
                              DESCRIPTOR_RECORD* applicationRecord, DESCRIPTOR_RECORD* hostRecord,
                              uint64_t* returnedLength);
  Writer write = nullptr;
  // The general road: what every value the writer does not take goes to.
  Writer general = nullptr;
  int32_t cType = 0;
  int32_t hostType = 0;
  int32_t cIndex = 0;
  int32_t hostIndex = 0;
  // The general road's pieces: pre-step, matrix cell, post-step, and
  // whether the field is too narrow for the host type (each value then
  // posts what the width check posts).
  CONV_PRE_STEP pre = nullptr;
  CONV_ROUTINE routine = nullptr;
  CONV_POST_STEP post = nullptr;
  bool fieldTooNarrow = false;
  // What the writers read: the target's bytes of the 128 ASCII
  // characters, its blank, the digit zero and separators of its date and
  // time text, and the host's date format.
  const uint8_t* asciiMap = nullptr;
  uint8_t blank = 0x40;
  uint8_t zero = 0xF0;
  uint8_t dash = 0x60;
  uint8_t dot = 0x4B;
  uint8_t dateSeparator = 0x60;
  uint8_t dateFormat = 5;
};

// The writer of the pair when it has one of its own, else null. Fills the
// record's map and blank.
PARAM_CONVERSION::Writer chooseFastParamWriter(PARAM_CONVERSION& conversion, const CONV_CONTEXT* context,
                                               DESCRIPTOR_RECORD* applicationRecord, DESCRIPTOR_RECORD* hostRecord,
                                               uint64_t targetLength);

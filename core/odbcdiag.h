// The diagnostic getters behind SQLGetDiagRecW and SQLGetDiagFieldW. They
// post nothing and never change the list.
#pragma once

#include <cstdint>

#include "core/outputs.h"

struct ERROR_LIST;

// Record n (1-based, at most the record count). Answers 0, or 1 when the
// text was cut. capacityChars is the application's buffer in characters.
int16_t getDiagRec(ERROR_LIST* list, uint64_t recNumber, char16_t* sqlstate, int32_t* native, char16_t* text,
                   uint64_t capacityChars, int16_t* textLength);

// Answers 0, 30002 (value cut) or 30042 (field not answered).
uint32_t getDiagField(ERROR_LIST* list, uint64_t recNumber, int16_t field, OutputSlot& out, int64_t bufferLength,
                      int16_t* lengthOut);

// Wide text into an application buffer of bufferBytes: what fits with its
// terminator; 30002 when not all fitted. Nothing is written without a
// buffer.
uint32_t copyToWideBuffer(OutputSlot& out, const char16_t* source, int64_t bufferBytes, uint64_t sourceBytes);

// The header fields and record fields of SQLGetDiagFieldW.
bool isDiagRecordField(int16_t field);

// The six CCSID converters of a conversation and the wrappers every
// subsystem converts through.
//
// Text crosses three code pages: the client code page of narrow text, UTF-16
// (little-endian, CCSID 1202) of wide text, and the CCSID of the host server
// job. Each wrapper fixes how its target is filled, terminated and measured.
// All take the conversation, the source, the target, the source length in
// bytes and the target length in bytes (in: room; out: as the wrapper says)
// and answer 0, zelcore's result (111 target too small; 6107/6108
// characters substituted; other failures), or 30027 with nothing posted
// when the converter they need is missing.
//
// Threads: a conversion uses only the converter and the caller's buffers;
// zelcore serialises the use of one converter, so statements that share
// their connection's set may convert at the same time.
#pragma once

#include <cstdint>
#include <memory>

#include "platform/zelcore_conv.h"

class odbcComm;

enum ConverterSlot : unsigned {
  kClientToJob = 0,
  kWideToJob = 1,
  kJobToClient = 2,
  kJobToWide = 3,
  kClientToWide = 4,
  kWideToClient = 5,
  kConverterSlots = 6,
};

constexpr uint16_t kWideCcsid = 1202;  // the application's UTF-16

// One set of six converters, shared by a connection and the statements made
// from it; closed through the converter service when the last holder goes.
struct CcsidConverters {
  CcsidConverters() = default;
  ~CcsidConverters();
  CcsidConverters(const CcsidConverters&) = delete;
  CcsidConverters& operator=(const CcsidConverters&) = delete;

  zelcore::Converter* slot[kConverterSlots] = {};
  uint16_t clientCodePage = 0;
  uint16_t jobCcsid = 0;
};

// Opens the six converters for the object's clientCodePage and jobCcsid and
// puts the new set in place of the old one (statements made earlier keep
// theirs). Answers true when all six could be opened; a missing one makes
// its wrappers answer 30027.
bool createConverters(odbcComm& comm);

// The converter of a slot, or null.
zelcore::Converter* converterOf(const odbcComm& comm, ConverterSlot slot);

// Client text to the job CCSID. Result 0: the target is filled with EBCDIC
// blanks (0x40) from the end of the converted text up to the room and
// *targetLength becomes the converted length; other results leave the
// target length unchanged and fill nothing.
uint32_t convertClientToHost(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                             uint64_t* targetLength);
// UTF-16 to the job CCSID; as convertClientToHost, and 6107 is filled and
// measured the same way before it is answered.
uint32_t convertWideToHost(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                           uint64_t* targetLength);
// Job CCSID to client text / to UTF-16: *targetLength becomes the total
// converted length whatever the result.
uint32_t convertHostToClient(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                             uint64_t* targetLength);
uint32_t convertHostToWide(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                           uint64_t* targetLength);

// Client text <-> UTF-16: *targetLength becomes the bytes written; *count
// the total converted length, or (when the converter could not tell) half
// (client to wide) or twice (wide to client) the source length.
uint32_t convertClientToWide(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                             uint64_t* targetLength, uint64_t* count);
uint32_t convertWideToClient(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                             uint64_t* targetLength, uint64_t* count);
// The same, keeping room for a terminator and writing it after the text
// (when the resulting length is not 0). The target must hold the room plus
// the terminator.
uint32_t convertClientToWideNts(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                uint64_t* targetLength, uint64_t* count);
uint32_t convertWideToClientNts(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                uint64_t* targetLength, uint64_t* count);
uint32_t convertClientToWideNoCount(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                    uint64_t* targetLength);
uint32_t convertWideToClientNoCount(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                    uint64_t* targetLength);
uint32_t convertClientToWideNtsNoCount(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                       uint64_t* targetLength);
uint32_t convertWideToClientNtsNoCount(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                       uint64_t* targetLength);
// Host text terminated: on 0 or 111 a terminator (one byte, or one UTF-16
// unit) at min(room, total length); the target holds room + terminator.
uint32_t convertHostToClientNts(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                                uint64_t* targetLength);
uint32_t convertHostToWideNts(odbcComm& comm, const void* source, void* target, uint64_t sourceLength,
                              uint64_t* targetLength);

// The conversion of the datastream text writers: client text (wide false)
// or UTF-16 (wide true) to the job CCSID into `room` bytes. On 0, 6107 and
// 6108 the rest of the room is filled with EBCDIC blanks and *length is the
// converted length (substituted characters travel as the converter's
// substitution characters, as convertWideToHost has it); 111 and failures
// leave *length alone.
uint32_t convertToHostForItem(odbcComm& comm, bool wide, const void* source, uint64_t sourceLength, void* target,
                              uint64_t room, uint64_t* length);

// UTF-16 sent to the host as Unicode is not converted but byte-swapped;
// *targetLength := n. Answers 0.
uint32_t swapWideBytes(odbcComm& comm, const void* source, void* target, uint64_t n, uint64_t* targetLength);

// Big-endian reads and writes of the datastream modules (request, reply,
// request and reply objects), in the names those modules use; the byte
// work itself is core/bytes.h's. Host numbers
// are big-endian and the buffers they sit in have no alignment.
#pragma once

#include <cstdint>

#include "core/bytes.h"

namespace wire {

inline uint16_t get16(const uint8_t* p) { return readBE16(p); }
inline uint32_t get32(const uint8_t* p) { return readBE32(p); }
inline int32_t getI32(const uint8_t* p) { return static_cast<int32_t>(readBE32(p)); }
inline void put16(uint8_t* p, uint16_t v) { writeBE16(p, v); }
inline void put32(uint8_t* p, uint32_t v) { writeBE32(p, v); }

// Values kept in native order inside a buffer (the native length word of a
// received reply, the item count while a request is being built).
inline uint32_t getNative32(const uint8_t* p) { return loadUnaligned<uint32_t>(p); }
inline void putNative32(uint8_t* p, uint32_t v) { storeUnaligned(p, v); }
inline uint16_t getNative16(const uint8_t* p) { return loadUnaligned<uint16_t>(p); }
inline void putNative16(uint8_t* p, uint16_t v) { storeUnaligned(p, v); }

inline uint16_t swap16(uint16_t v) { return byteSwap16(v); }

}  // namespace wire

// HOST_REPLY: the holder of one received reply, owned by its caller and
// released with releaseReply before reuse.
#pragma once

#include <cstdint>

struct HOST_REPLY {
  uint32_t errorClass = 0;
  int32_t returnCode = 0;
  uint8_t* buffer = nullptr;  // owned
  uint64_t size = 0;
};

// Frees what the holder owns and zeroes it.
void releaseReply(HOST_REPLY* reply);

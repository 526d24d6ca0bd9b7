// The distributed-transaction state of a connection.
#pragma once

#include <cstdint>

struct MTS_XAMAPPER;

struct mtsinfo {
  mtsinfo();
  ~mtsinfo();
  mtsinfo(const mtsinfo&) = delete;
  mtsinfo& operator=(const mtsinfo&) = delete;

  // Ends the enlistment and forgets the transaction and its mapper.
  uint32_t Cleanup();

  uint32_t enlisted = 0;
  void* transaction = nullptr;
  MTS_XAMAPPER* mapper = nullptr;
};

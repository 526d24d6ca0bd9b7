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
  // Enlists the connection's XA branch in a transaction of the coordinator
  // (null: waits for the current one and cleans up). 0 or the number
  // posted on the connection.
  uint32_t enlistInDTC(struct CONNECT_INFO* connection, void* transaction);
  // The state, as one detail trace line.
  void dump() const;

  uint32_t enlisted = 0;
  void* transaction = nullptr;
  MTS_XAMAPPER* mapper = nullptr;
};

struct CONNECT_INFO;

// Registers the connection's XA resource-manager id with the core library
// when it has one; 0 at once when it has none.
uint32_t activateXA(CONNECT_INFO* connection);
uint32_t updateXaOpenOptions(CONNECT_INFO* connection, uint32_t rmid, int32_t attribute, uint32_t value);

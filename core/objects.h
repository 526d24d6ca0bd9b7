// The handle objects of the core: the environment, the statement states
// that the attribute rules read, and (core/descinfo.h) the descriptors.
// The connection is host/connectinfo.h's and the statement
// statement/stmtinfo.h's: each stands on the floor of its conversation
// base.
#pragma once

#include <cstdint>
#include <mutex>
#include <vector>

#include "core/odbcerr.h"
#include "core/odbcobj.h"

// Statement states (STATEMENT_STATE): allocated, prepared without and with
// a result set, executed, cursor open, positioned by SQLFetch, positioned
// by SQLFetchScroll or SQLExtendedFetch.
enum : uint16_t { kStmtAllocated = 1, kStmtPreparedNoResult, kStmtPrepared, kStmtExecuted };
enum : uint16_t { kStmtCursorOpen = 5, kStmtFetched, kStmtScrolled };

struct ENVIRONMENT_INFO : odbcObject {
  ENVIRONMENT_INFO();
  ~ENVIRONMENT_INFO() override;

  ERROR_LIST diag;
  CriticalSection section;
  // The environment's connections in allocation order, under listLock;
  // held as handle objects (the connection code turns them back).
  std::mutex listLock;
  std::vector<odbcObject*> connections;
};

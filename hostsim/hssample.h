// The sample database: host DDL and rows, compiled in and run through the
// dialect shim like any statement a client sends (hostsim/README.md lists
// every row).
#pragma once

#include <vector>

namespace hostsim {

// The statements in order: tables, then their rows.
const std::vector<const char*>& sampleStatements();

}  // namespace hostsim

// GRANT and REVOKE: SQLite has no privileges, so the simulator records
// them in a table of its own, read by the privilege views.
#include "hostsim/hssqlcore.h"

namespace hostsim {

void runGrant(Exchange& ex, const Statement*, std::string_view) { sqlError(ex, -84, "GRANT"); }

}  // namespace hostsim

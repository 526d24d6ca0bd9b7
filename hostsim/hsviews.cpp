// The catalog views of libraries QSYS2 and SYSORV, kept as temporary
// tables of each session's SQLite connection.
#include "hostsim/hssqlcore.h"

namespace hostsim {

bool refreshCatalogViews(Exchange&, const ShimResult&) { return true; }

}  // namespace hostsim

// The built-in catalog procedures of library SYSORV, written in C++: their
// result sets come from the SQLite schema and the procedure registry.
#include "hostsim/hsserver.h"
#include "hostsim/hssqlcore.h"

namespace hostsim {

bool runBuiltin(Exchange& ex, const Procedure& p, std::vector<BindValue>&, std::vector<ResultSet>&) {
  sqlError(ex, -204, p.qualifiedName());
  return false;
}

}  // namespace hostsim

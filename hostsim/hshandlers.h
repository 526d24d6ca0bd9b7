// What the handlers of hshandlers.cpp offer the SQL service.
#pragma once

#include <string_view>

namespace hostsim {

struct Exchange;

// SET TRANSACTION ISOLATION LEVEL and CALL QSYS.QCMDEXC, which the host runs
// itself: true when the text was one of them (with its error, if any, on
// the exchange), false for any other statement.
bool runConnectionCommand(Exchange& ex, std::string_view sql);

}  // namespace hostsim

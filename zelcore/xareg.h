// The registrations of resource-manager ids in this process, as the switch
// (zelcore/xaswitch.cpp) sees them beside the registration operations of
// platform/zelcore_xa.h.
#pragma once

#include <cstdint>
#include <string>

#include "platform/zelcore_system.h"
#include "platform/zelcore_xa.h"

namespace zelcore {

// How the switch stands to a registration.
enum class SwitchUse {
  None,       // the rmid is not registered
  NotOpen,    // registered, not opened through the switch
  Open,       // opened through the switch
};
SwitchUse switchUse(int32_t rmid);

// xa_open of a registered rmid: marks it open. False when it is not
// registered.
bool bindSwitch(int32_t rmid);
// Marks a registration made by xa_open itself: the switch owns its system
// object.
void adoptForSwitch(int32_t rmid);
// xa_close: the system object that xa_open created for the rmid (0 when
// none: a bound registration is only marked closed). The registration of
// a created object is forgotten.
SystemHandle closeSwitch(int32_t rmid);

// The open string of a registration (docs/xa.md), written from its parts.
// False when it would pass kXaOpenStringChars.
bool buildOpenString(int32_t rmid, const std::string& system, const std::string& user,
                     const XA_OPEN_OPTIONS& options, std::string* out);

// Percent-encoding of the open string's values.
std::string encodeOpenValue(const std::string& value);
bool decodeOpenValue(const std::string& text, std::string* out);

}  // namespace zelcore

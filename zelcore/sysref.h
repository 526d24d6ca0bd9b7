// What zelcore's own modules hold of a system object while they work on its
// conversation: the conversation, kept alive with its object even when the
// object is deleted meanwhile.
#pragma once

#include <memory>

#include "platform/zelcore_system.h"
#include "zelcore/conversation.h"

namespace zelcore {

// Null for an unknown handle.
std::shared_ptr<Conversation> heldConversation(SystemHandle system);

}  // namespace zelcore

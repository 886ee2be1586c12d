// A retrieved message handed to callers: a new VELMMessage that owns a parsed message handle.
#pragma once

#include <velm/automation.h>
#include <velm/result.h>

namespace velm::automation {

// Wraps handle (kind 2) into a new VELMMessage in *out, which then owns it. On failure the
// handle is destroyed and *out is null: -1 when memory runs out, -5 when the object offers no
// message interface.
int32_t WrapParsedMessage(EmlHandle* handle, IVELMMessage** out);

} // namespace velm::automation

// The read-only tree of a VELMMessage: its mailboxes, header fields, attachments, encapsulated
// messages and MIME entities, and under each entity its header fields and child entities.
#pragma once

#include <cstdint>

namespace velm::automation {

class Message;

// Fills every collection of root, which holds a parsed message handle and empty collections,
// and those of every message and entity beneath it, as deep as the message nests. The tree is
// built from a list of objects still to fill, not by recursion, so a hostile nesting depth
// costs memory in proportion to the message and never the stack. Result: 1, or the first
// failure (-1 when memory runs out, -5 when an object cannot be made, an engine failure);
// the caller then empties root.
int32_t BuildMessageTree(Message& root);

} // namespace velm::automation

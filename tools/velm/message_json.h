// A parsed message as JSON, every string carrying its bytes as U+0000..U+00FF, written as the
// tree is walked: nothing but the path to the entity being written is held.
#pragma once

#include "message_tree.h"
#include "output_stream.h"

namespace velm::cli {

// An entity with parts has null for "raw_body" and "decoded_body" (its bytes are its parts'),
// unless containerBodies asks for them. Throws EngineFailure and OutputFailure.
void WriteMessageJson(EmlHandle* message, const ReadOptions& options, bool containerBodies,
                      OutputStream& out);

} // namespace velm::cli

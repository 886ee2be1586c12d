// Printing a parsed message on standard output, as `velm dump` and `velm pop3 get` show it.
#pragma once

#include "message_tree.h"

namespace velm::cli {

struct ViewOptions {
    ReadOptions read;
    bool json = false;
    bool containerBodies = false; // JSON: the bodies of entities with parts too
};

// Prints the message as JSON or as readable text, as the tree is walked. False when standard
// output could not be written. Throws EngineFailure when a query fails.
bool PrintMessage(EmlHandle* message, const ViewOptions& options);

} // namespace velm::cli

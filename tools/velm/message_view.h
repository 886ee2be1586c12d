// Printing a parsed message on standard output, as `velm dump` and `velm pop3 get` show it.
#pragma once

#include "message_tree.h"

namespace velm::cli {

// Reads the message whole and prints it as JSON or as readable text. False when standard
// output could not be written. Throws EngineFailure when a query fails.
bool PrintMessage(EmlHandle* message, const ReadOptions& options, bool json);

} // namespace velm::cli

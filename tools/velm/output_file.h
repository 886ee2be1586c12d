// Writing a message file so that a failure never leaves a half-written file behind.
#pragma once

#include <velm/velm.h>

#include <string>

namespace velm::cli {

// Saves message (any kind EmlMsgSave takes) to a temporary file beside path, then moves it to
// path: over an existing file only when overwrite is set, else the move fails and the old file
// stays. Throws EngineFailure (-5 when path exists and overwrite is not set).
void SaveMessageFile(EmlHandle* message, const std::string& path, bool overwrite);

} // namespace velm::cli

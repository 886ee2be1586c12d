// Writing a message file so that a failure never leaves a half-written file behind.
#pragma once

#include <velm/velm.h>

#include <string>

namespace velm::cli {

// Saves message to a temporary file beside path, then moves it to path: over an existing file
// only when overwrite is set, else the move fails and the old file stays. A composed message
// is rendered by EmlMsgSave; a parsed one keeps the bytes it was parsed from (received or
// read), which re-serialising would not. The temporary name is short and independent of
// path's, so any name the folder takes, 255 bytes long included, works. Throws EngineFailure
// (-5 when path exists and overwrite is not set, or a file cannot be written).
void SaveMessageFile(EmlHandle* message, const std::string& path, bool overwrite);

} // namespace velm::cli

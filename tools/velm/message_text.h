// A parsed message as readable text for a terminal, written as the tree is walked.
//
// Bytes that a terminal would take as a command are shown, not sent: the controls other than
// tab and line ends, DEL, and the C1 controls U+0080..U+009F (as UTF-8, or as single bytes
// outside a UTF-8 sequence) appear as \xNN. Indentation stops growing past kMaxTextIndent
// levels; deeper entities and messages show their level instead, "[level 40] 1. text/plain".
#pragma once

#include "message_tree.h"
#include "output_stream.h"

#include <string>
#include <string_view>

namespace velm::cli {

inline constexpr int kMaxTextIndent = 32;

// Throws EngineFailure and OutputFailure.
void WriteMessageText(EmlHandle* message, const ReadOptions& options, OutputStream& out);

// Writes text with what a terminal would obey shown visibly, as described above.
//   "a\x1b[2Jb" -> "a\\x1b[2Jb"     "caf\xC3\xA9" unchanged     "\xC2\x9B" -> "\\xc2\\x9b"
void WriteTerminalSafe(OutputStream& out, std::string_view text);

} // namespace velm::cli

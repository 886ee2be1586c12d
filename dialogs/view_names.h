#pragma once
// The file names the view dialog makes from names found in a message.

#include <string>
#include <string_view>

namespace velm::dialogs {

// The longest name a save chooser is offered, as the dialog has always cut it.
inline constexpr size_t kMaxProposedName = 259;
// The name proposed when an attachment or the message is saved: name cut to 259 bytes (never
// inside a UTF-8 sequence), then made a plain file name of the chosen folder (FileNameInFolder:
// no separator, no NUL, never "." or "..").   "Re: a/b?" -> "Re_ a_b_"
std::string ProposedSaveName(std::string_view name);

// text cut to at most size bytes, shortened further so that no UTF-8 sequence is split.
std::string_view CutAtCharacter(std::string_view text, size_t size);

} // namespace velm::dialogs

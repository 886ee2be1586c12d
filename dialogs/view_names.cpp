#include "view_names.h"

#include "file_names.h"

namespace velm::dialogs {
namespace {

bool IsContinuationByte(char c) noexcept {
    return (static_cast<unsigned char>(c) & 0xC0) == 0x80;
}

} // namespace

std::string_view CutAtCharacter(std::string_view text, size_t size) {
    if (text.size() <= size) return text;
    size_t end = size;
    // Back up over continuation bytes to the start of the sequence the cut would split; a run
    // of stray continuation bytes longer than a sequence is not UTF-8 and is cut where it is.
    for (size_t back = 0; back < 4 && end > 0 && IsContinuationByte(text[end]); ++back)
        --end;
    if (IsContinuationByte(text[end])) end = size;
    return text.substr(0, end);
}

std::string ProposedSaveName(std::string_view name) {
    return FileNameInFolder(CutAtCharacter(name, kMaxProposedName));
}

} // namespace velm::dialogs

#pragma once
// One item of a dialog's attachment list: what it shows and the file behind it.

#include <cstdint>
#include <optional>
#include <string>

namespace velm::dialogs {

enum class EntryKind : int32_t {
    File = 1,    // a file attachment, backed by a temporary copy
    Message = 2, // an encapsulated message
    Entity = 3,  // an attachment that is itself a multipart entity (view dialog only)
};

struct AttachmentEntry {
    EntryKind kind = EntryKind::File;
    // View dialog: position in the message's attachments (File, Entity) or encapsulated
    // messages (Message). Compose dialog: always -1.
    int32_t index = -1;
    std::string display_name;
    // Full path of the temporary copy; absent for the view dialog's Message and Entity items.
    std::optional<std::string> temporary_path;
};

} // namespace velm::dialogs

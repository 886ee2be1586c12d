// Mailboxes given on the command line.
#pragma once

#include <optional>
#include <string>
#include <string_view>

namespace velm::cli {

struct MailboxArgument {
    std::string address;
    std::optional<std::string> displayName;
};

// "ADDRESS", or "DISPLAY NAME <ADDRESS>" when the text ends with '>' and holds " <": the text
// before the last " <" (trimmed of spaces) is the display name, the text inside the brackets
// the address. Nothing else is changed: the engine validates both.
//   "jp@x"                 -> {"jp@x", none}
//   "Joe Public <jp@x>"    -> {"jp@x", "Joe Public"}
//   "<jp@x>"               -> {"<jp@x>", none}     (no " <": an address as written)
MailboxArgument ParseMailboxArgument(std::string_view text);

} // namespace velm::cli

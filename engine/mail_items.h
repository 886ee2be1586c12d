// Small records shared by composed and parsed messages.
#pragma once

#include <optional>
#include <string>

namespace velm {

// A mailbox: the e-mail address, then the display name (absent when there is none).
struct MailboxItem {
    std::string address;
    std::optional<std::string> displayName;

    friend bool operator==(const MailboxItem&, const MailboxItem&) = default;
};

// A header field: its name as written and its body (absent when there is none).
struct HeaderFieldItem {
    std::string name;
    std::optional<std::string> body;

    friend bool operator==(const HeaderFieldItem&, const HeaderFieldItem&) = default;
};

} // namespace velm

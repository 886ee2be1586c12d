// Address fields (From, Sender, Reply-To, To, Cc, Bcc) of a parsed message.
#pragma once

#include "mail_items.h"

#include <cstddef>
#include <optional>
#include <string>
#include <string_view>
#include <vector>

namespace velm {

// A group: its name (empty when it has none) and its members in order.
struct ParsedGroup {
    std::string name;
    std::vector<MailboxItem> members;

    friend bool operator==(const ParsedGroup&, const ParsedGroup&) = default;
};

// One address field: the body as found (absent when the message has no such field), and the
// mailboxes and groups read from it, each list in order of appearance. The order between a
// mailbox and a group is not kept.
struct AddressField {
    std::optional<std::string> sourceText;
    std::vector<MailboxItem> mailboxes;
    std::vector<ParsedGroup> groups;
    // The members of all groups counted in group order: groupStarts[j] is the number of
    // members before group j, memberCount the number in all of them. So member i of the whole
    // list is found by a binary search, not by walking every group before it.
    std::vector<std::size_t> groupStarts;
    std::size_t memberCount = 0;

    // Member i of all groups, in group order; null when there are fewer.
    const MailboxItem* GroupMember(std::size_t i) const noexcept;
};

// A mailbox counts when it has an address or a display name (an empty address means none).
inline bool HasContent(const MailboxItem& mailbox) noexcept {
    return !mailbox.address.empty() || mailbox.displayName.has_value();
}

// Fills field's mailboxes and groups from its source text (comments, line breaks, tabs and
// extra spaces removed first). Never fails; items giving neither address nor name are dropped.
//   "Joe <jp@x>, Team: a@x, b@x;"  ->  mailboxes {jp@x "Joe"}, groups {Team: a@x, b@x}
//   "a, , c"                       ->  mailboxes a, c
//   "jp (Joe Public)"              ->  mailboxes {jp, no name}
void ParseAddressList(AddressField& field);

// One mailbox from item, a normalised item of an address list. The display name is the text
// before the first unquoted "<" with unescaped quotes and backslashes removed, trimmed; the
// address is the text after it up to the next ">" likewise (domain literals copied unchanged).
// Without "<" the whole item is the address.
//   "\"Public, Joe\" <jp>" -> {jp, "Public, Joe"};   "<jp>" -> {jp, none};   "John" -> {John}
MailboxItem ParseMailbox(std::string_view item);

// One group from item: the name before the first unquoted ":", the members up to the next
// unquoted ";", split at unquoted commas; without ":" the name is empty.
//   "Team: a, \"x;y\" <c>; junk" -> {Team: a, {c "x;y"}}
ParsedGroup ParseGroup(std::string_view item);

} // namespace velm

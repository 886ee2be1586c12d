/*
 * Builds display text from parsed mailboxes and groups. One lambda places every separator, so the
 * mailbox loop and the group loop join up without either knowing what came before.
 */
#include "address_list_text.h"

namespace velm::dialogs {
std::string FormatMailbox(const MailboxItem& mailbox) {
    if (!mailbox.displayName || mailbox.displayName->empty()) return mailbox.address;
    std::string text = *mailbox.displayName;
    text += " (";
    text += mailbox.address;
    text += ')';
    return text;
}

std::string FormatAddressList(const AddressField& field, bool mailboxesOnly) {
    std::string text;
    bool first = true;
    const auto add = [&](std::string_view item) {
        // The flag decides, not text.empty(), so an item of no length is still parted from the
        // next one.
        if (!first) text += "; ";
        text += item;
        first = false;
    };
    for (const MailboxItem& mailbox : field.mailboxes)
        add(FormatMailbox(mailbox));
    if (mailboxesOnly) return text;
    for (const ParsedGroup& group : field.groups) {
        if (group.members.empty()) add(group.name);
        for (const MailboxItem& member : group.members)
            add(FormatMailbox(member));
    }
    return text;
}

} // namespace velm::dialogs

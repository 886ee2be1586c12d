/*
 * Empties chosen parts of an outgoing message and looks up its authors and envelope recipients.
 * The three recipient functions share one walk over the lists, so count, index and full vector
 * agree on the order. Returned pointers lead into the message's own vectors and hold only until
 * those change.
 */
#include "composed_message.h"

#include <limits>

namespace velm {
namespace {

// Calls visit for each list of envelope recipients in envelope order until it returns true.
template <class Visit> void ForEachRecipientList(const ComposedMessage& m, Visit&& visit) {
    // Returning here leaves the whole function, so a match in a plain list skips the groups too.
    for (const auto* list : {&m.to, &m.cc, &m.bcc})
        if (visit(*list)) return;
    for (const auto* groups : {&m.toGroups, &m.ccGroups, &m.bccGroups})
        for (const MailboxGroup& group : *groups)
            if (visit(group.mailboxes)) return;
}

} // namespace

// Bits combine: 6 clears reply-to and recipients, groups included.
void ClearContents(ComposedMessage& m, int32_t bits) noexcept {
    if (bits & kClearAuthors) m.authors.clear();
    if (bits & kClearReplyTo) {
        m.replyTo.clear();
        m.replyToGroups.clear();
    }
    if (bits & kClearRecipients) {
        for (auto* list : {&m.to, &m.cc, &m.bcc})
            list->clear();
        for (auto* groups : {&m.toGroups, &m.ccGroups, &m.bccGroups})
            groups->clear();
    }
    if (bits & kClearHeaders) m.headerFields.clear();
    if (bits & kClearAttachments) m.attachments.clear();
    if (bits & kClearMessages) m.encapsulatedMessages.clear();
    if (bits & kClearEntities) m.mimeEntities.clear();
}

const MailboxItem* Author(const ComposedMessage& message, int32_t i) noexcept {
    if (i < 0 || static_cast<std::size_t>(i) >= message.authors.size()) return nullptr;
    return &message.authors[static_cast<std::size_t>(i)];
}

int32_t EnvelopeRecipientCount(const ComposedMessage& message) noexcept {
    std::size_t count = 0;
    ForEachRecipientList(message, [&](const std::vector<MailboxItem>& list) {
        count += list.size();
        return false;
    });
    constexpr auto kMax = static_cast<std::size_t>(std::numeric_limits<int32_t>::max());
    return static_cast<int32_t>(count < kMax ? count : kMax);
}

const MailboxItem* EnvelopeRecipient(const ComposedMessage& message, int32_t i) noexcept {
    if (i < 0) return nullptr;
    auto remaining = static_cast<std::size_t>(i);
    const MailboxItem* found = nullptr;
    ForEachRecipientList(message, [&](const std::vector<MailboxItem>& list) {
        // With to {a, b} and cc {c}, index 2 is not below 2, drops to 0 and finds c. Empty lists
        // subtract nothing.
        if (remaining < list.size()) {
            found = &list[remaining];
            return true;
        }
        remaining -= list.size();
        return false;
    });
    return found;
}

// The caller owns the vector but not the items. A mailbox listed twice appears twice, as it does
// in the count.
std::vector<const MailboxItem*> EnvelopeRecipients(const ComposedMessage& message) {
    std::vector<const MailboxItem*> all;
    ForEachRecipientList(message, [&](const std::vector<MailboxItem>& list) {
        for (const MailboxItem& item : list)
            all.push_back(&item);
        return false;
    });
    return all;
}

} // namespace velm

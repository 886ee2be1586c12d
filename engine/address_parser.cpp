#include "address_parser.h"

#include "header_scanner.h"

#include <algorithm>
#include <cstddef>

namespace velm {

namespace {

constexpr std::size_t npos = std::string_view::npos;

// text with every unescaped double quote removed, then backslashes undone, trimmed: the form
// of a display name or a group name.
std::string NameText(std::string_view text) {
    std::string name;
    name.reserve(text.size());
    bool escaped = false;
    for (const char c : text) {
        if (!(c == '"' && !escaped)) name += c;
        escaped = (c == '\\' && !escaped);
    }
    RemoveBackslashes(name);
    return std::string(TrimSpaces(name));
}

// The address part with unescaped double quotes removed outside domain literals (a literal is
// copied whole, brackets included), then backslashes undone, trimmed.
std::string AddressText(std::string_view part) {
    std::string address;
    address.reserve(part.size());
    bool escaped = false;
    for (std::size_t i = 0; i < part.size(); ++i) {
        const char c = part[i];
        if (!escaped && c == '[') {
            const std::size_t end = std::min(QuotedEnd(part, i) + 1, part.size());
            address.append(part.substr(i, end - i));
            i = end - 1;
            escaped = false;
            continue;
        }
        if (!(c == '"' && !escaped)) address += c;
        escaped = (c == '\\' && !escaped);
    }
    RemoveBackslashes(address);
    return std::string(TrimSpaces(address));
}

// text[from, end of text or the first unquoted stop)
std::string_view UpTo(std::string_view text, std::size_t from, char stop) noexcept {
    const std::size_t end = FindUnquoted(text, stop, from);
    return end == npos ? text.substr(from) : text.substr(from, end - from);
}

// The first character at or after from that the address-list scan acts on.
std::size_t FindSpecial(std::string_view text, std::size_t from) noexcept {
    for (std::size_t i = from; i < text.size(); ++i) {
        switch (text[i]) {
        case ':':
        case ',':
        case '"':
        case '[':
        case '\\':
            return i;
        default:
            break;
        }
    }
    return npos;
}

void AddItem(AddressField& field, std::string_view item, bool group) {
    if (TrimSpaces(item).empty()) return;
    if (group) {
        ParsedGroup parsed = ParseGroup(item);
        if (parsed.name.empty() && parsed.members.empty()) return;
        // Both lists grow together or not at all.
        field.groupStarts.push_back(field.memberCount);
        try {
            field.groups.push_back(std::move(parsed));
        } catch (...) {
            field.groupStarts.pop_back();
            throw;
        }
        field.memberCount += field.groups.back().members.size();
        return;
    }
    MailboxItem mailbox = ParseMailbox(item);
    if (HasContent(mailbox)) field.mailboxes.push_back(std::move(mailbox));
}

} // namespace

const MailboxItem* AddressField::GroupMember(std::size_t i) const noexcept {
    if (i >= memberCount) return nullptr;
    // The last group that starts at or before i holds it (groups before it end at or before
    // its start; an empty group between them starts where the next one does).
    const auto after = std::upper_bound(groupStarts.begin(), groupStarts.end(), i);
    const auto j = static_cast<std::size_t>(after - groupStarts.begin()) - 1;
    const std::size_t offset = i - groupStarts[j];
    return offset < groups[j].members.size() ? &groups[j].members[offset] : nullptr;
}

void ParseAddressList(AddressField& field) {
    field.mailboxes.clear();
    field.groups.clear();
    field.groupStarts.clear();
    field.memberCount = 0;
    if (!field.sourceText) return;
    std::string text = *field.sourceText;
    NormalizeStructured(text);

    // Each item ends at an unquoted comma; a colon makes it a group whose own commas, up to the
    // next unquoted semicolon, do not end it.
    std::size_t begin = 0;
    bool group = false;
    std::size_t i = 0;
    while (i < text.size()) {
        const std::size_t stop = FindSpecial(text, i);
        if (stop == npos) break;
        const char c = text[stop];
        if (c == '\\') {
            i = stop + 2; // the escaped character is plain text
        } else if (c == '"' || c == '[') {
            i = QuotedEnd(text, stop) + 1;
        } else if (c == ':') {
            group = true;
            const std::size_t semicolon = FindUnquoted(text, ';', stop + 1);
            i = semicolon == npos ? text.size() : semicolon + 1;
        } else {
            AddItem(field, std::string_view(text).substr(begin, stop - begin), group);
            begin = stop + 1;
            while (begin < text.size() && text[begin] == ' ')
                ++begin;
            group = false;
            i = begin;
        }
    }
    if (begin < text.size()) AddItem(field, std::string_view(text).substr(begin), group);
}

MailboxItem ParseMailbox(std::string_view item) {
    MailboxItem mailbox;
    std::size_t start = 0;
    const std::size_t open = FindUnquoted(item, '<');
    if (open != npos) {
        if (open > 0) {
            std::string name = NameText(item.substr(0, open));
            if (!name.empty()) mailbox.displayName = std::move(name);
        }
        start = open + 1;
    }
    mailbox.address = AddressText(UpTo(item, start, '>'));
    return mailbox;
}

ParsedGroup ParseGroup(std::string_view item) {
    ParsedGroup group;
    std::size_t start = 0;
    const std::size_t colon = FindUnquoted(item, ':');
    if (colon != npos) {
        group.name = NameText(item.substr(0, colon));
        start = colon + 1;
    }
    const std::string_view members = UpTo(item, start, ';');
    std::size_t from = 0;
    while (true) {
        const std::size_t comma = FindUnquoted(members, ',', from);
        const std::string_view piece = members.substr(from, comma == npos ? npos : comma - from);
        MailboxItem member = ParseMailbox(piece);
        if (HasContent(member)) group.members.push_back(std::move(member));
        if (comma == npos) break;
        from = comma + 1;
    }
    return group;
}

} // namespace velm

// Header fields of a composed message: address lists folded at column 78, the subject, the
// date and identifier, and the caller's own fields.
#include "message_parts.h"
#include "message_writer.h"
#include "validation.h"

#include <algorithm>
#include <cstdint>

namespace velm {
namespace {

constexpr std::string_view kCrlf = "\r\n";

int32_t Length(std::string_view text) noexcept {
    return static_cast<int32_t>(std::min<std::size_t>(text.size(), INT32_MAX / 2));
}

// text without its leading and trailing spaces and without a line break left at its end by
// that trimming: "Joe\r\n " would otherwise end the field with a line that is not folded.
std::string_view TrimmedForField(std::string_view text) noexcept {
    text = TrimSpaces(text);
    while (text.ends_with("\r\n"))
        text = TrimSpaces(text.substr(0, text.size() - 2));
    return text;
}

// A name in double quotes, its own double quotes and backslashes escaped, so that a reader
// gets the same name back; a name that is one complete quoted string already is taken as
// quoted by the caller and left alone. Anything less (no closing quote, an escaped last
// quote, text after the closing quote) would let the name run into the rest of the field.
//   Joe "J" Bloggs  ->  "Joe \"J\" Bloggs";   "Joe"  ->  "Joe";   "a" b  ->  "\"a\" b"
std::string QuotedName(std::string_view name) {
    if (IsCompleteQuotedString(name)) return std::string(name);
    return QuoteEscaped(name);
}

// Appends part, after a fold when it takes the column past the limit. An empty part adds
// nothing: a fold before it would leave a line made only of the indent.
void PutFolded(std::string& out, std::string_view part, int32_t& column, int32_t indent) {
    if (part.empty()) return;
    column += Length(part);
    if (column > kMaxHeaderColumn) {
        column = Length(part) + indent;
        out += kCrlf;
        out.append(static_cast<std::size_t>(indent), ' ');
    }
    out += part;
}

void PutSeparator(std::string& out, int32_t& column) {
    out += ", ";
    column += 2;
}

// Mailboxes, then groups, joined by ", ".
void PutAddressList(std::string& out, const std::vector<MailboxItem>& mailboxes,
                    const std::vector<MailboxGroup>& groups, int32_t indent) {
    int32_t column = indent;
    for (std::size_t i = 0; i < mailboxes.size(); ++i) {
        if (i > 0) PutSeparator(out, column);
        out += RenderMailbox(mailboxes[i], column, indent);
    }
    if (!mailboxes.empty() && !groups.empty()) PutSeparator(out, column);
    for (std::size_t j = 0; j < groups.size(); ++j) {
        if (j > 0) PutSeparator(out, column);
        out += RenderGroup(groups[j], column, indent);
    }
}

void PutAddressField(std::string& out, std::string_view prefix,
                     const std::vector<MailboxItem>& mailboxes,
                     const std::vector<MailboxGroup>& groups, int32_t indent) {
    if (mailboxes.empty() && groups.empty()) return;
    out += prefix;
    PutAddressList(out, mailboxes, groups, indent);
    out += kCrlf;
}

void PutField(std::string& out, std::string_view name, std::string_view body) {
    out += name;
    out += ": ";
    out += body;
    out += kCrlf;
}

} // namespace

std::string RenderMailbox(const MailboxItem& mailbox, int32_t& column, int32_t indent) {
    std::string namePart;
    if (mailbox.displayName) {
        const std::string_view name = TrimmedForField(*mailbox.displayName);
        if (!name.empty()) namePart = QuotedName(name) + ' ';
    }
    const std::string_view address = TrimmedForField(mailbox.address);
    std::string addressPart(address);
    if (address.empty() || address.front() != '<') addressPart.insert(0, 1, '<').push_back('>');
    std::string out;
    PutFolded(out, namePart, column, indent);
    PutFolded(out, addressPart, column, indent);
    return out;
}

std::string RenderGroup(const MailboxGroup& group, int32_t& column, int32_t indent) {
    std::string namePart = QuotedName(TrimmedForField(group.name));
    namePart += group.disclose ? ": " : ":;";
    std::string out;
    PutFolded(out, namePart, column, indent);
    if (!group.disclose) return out;
    for (std::size_t k = 0; k < group.mailboxes.size(); ++k) {
        if (k > 0) PutSeparator(out, column);
        out += RenderMailbox(group.mailboxes[k], column, indent);
    }
    PutFolded(out, ";", column, indent);
    return out;
}

void WriteHeaderFields(std::string& out, const ComposedMessage& m,
                       const std::optional<std::string>& date,
                       const std::optional<std::string>& messageId) {
    PutAddressField(out, "From: ", m.authors, {}, kFromIndent);
    if (m.sender) {
        out += "Sender: ";
        int32_t column = kSenderIndent;
        out += RenderMailbox(*m.sender, column, kSenderIndent);
        out += kCrlf;
    }
    PutAddressField(out, "To: ", m.to, m.toGroups, kToIndent);
    PutAddressField(out, "Cc: ", m.cc, m.ccGroups, kCcIndent);
    PutAddressField(out, "Reply-To: ", m.replyTo, m.replyToGroups, kReplyToIndent);
    if (m.subject) PutField(out, "Subject", *m.subject);
    if (date) PutField(out, "Date", *date);
    if (messageId) {
        constexpr std::string_view kPrefix = "Message-ID: ";
        out += kPrefix;
        if (Length(kPrefix) + Length(*messageId) > kMaxHeaderColumn) out += "\r\n ";
        out += *messageId;
        out += kCrlf;
    }
    for (const HeaderFieldItem& field : m.headerFields)
        PutField(out, field.name, field.body.value_or(""));
}

} // namespace velm

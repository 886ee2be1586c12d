/*
 * Converts between a message's stored form and the plain texts and levels of the compose window.
 * It keeps no state: each function works from its arguments, and ClearForEditing alone changes a
 * message. The ForBox functions simplify for editing and the FromBox functions restore the form
 * for sending, while FillRecipientBox writes the separators that ParseRecipientBox splits at.
 */
#include "compose_rules.h"

#include "ascii_text.h"
#include "base64.h"
#include "composition.h"
#include "encoded_words.h"
#include "validation.h"

#include <algorithm>
#include <optional>

namespace velm::dialogs {
namespace {

const std::vector<MailboxItem>* MailboxesOf(const ComposedMessage& message, int32_t type) {
    switch (type) {
    case kRecipientTo:
        return &message.to;
    case kRecipientCc:
        return &message.cc;
    case kRecipientBcc:
        return &message.bcc;
    default:
        return nullptr;
    }
}

const std::vector<MailboxGroup>* GroupsOf(const ComposedMessage& message, int32_t type) {
    switch (type) {
    case kRecipientTo:
        return &message.toGroups;
    case kRecipientCc:
        return &message.ccGroups;
    case kRecipientBcc:
        return &message.bccGroups;
    default:
        return nullptr;
    }
}

bool IsCSpace(char c) noexcept {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r';
}

// The leading decimal number of text as the C library reads one: white space and one sign
// skipped, digits up to the first other byte, none giving 0. Numbers too large for the levels
// come back as a value that decides nothing.
long LeadingNumber(std::string_view text) noexcept {
    std::size_t i = 0;
    while (i < text.size() && IsCSpace(text[i]))
        ++i;
    bool negative = false;
    if (i < text.size() && (text[i] == '+' || text[i] == '-')) negative = text[i++] == '-';
    // The cap applies at each digit, so the product stays near 10000 and long cannot overflow:
    // "12345" goes 1, 12, 123, 1000, 1000.
    long value = 0;
    for (; i < text.size() && text[i] >= '0' && text[i] <= '9'; ++i)
        value = std::min(value * 10 + (text[i] - '0'), 1000L);
    return negative ? -value : value;
}

std::optional<ImportanceLevel> FromPriority(std::string_view body) noexcept {
    // "1 (Highest)" reads as 1 and gives High. "0", "-1" and "urgent" match no case, and
    // ReadImportance goes on to the next field.
    switch (LeadingNumber(body)) {
    case 1:
    case 2:
        return ImportanceLevel::High;
    case 3:
        return ImportanceLevel::Normal;
    case 4:
    case 5:
        return ImportanceLevel::Low;
    default:
        return std::nullopt;
    }
}

std::optional<ImportanceLevel> FromImportance(std::string_view body) noexcept {
    if (EqualsIgnoringCase(body, "Low")) return ImportanceLevel::Low;
    if (EqualsIgnoringCase(body, "Normal")) return ImportanceLevel::Normal;
    if (EqualsIgnoringCase(body, "High")) return ImportanceLevel::High;
    return std::nullopt;
}

} // namespace

// Only addresses are written: a display name such as "Joe Smith" would be split at its space when
// the box is read back.
std::string FillRecipientBox(const ComposedMessage& message, int32_t type) {
    std::string text;
    const auto* mailboxes = MailboxesOf(message, type);
    const auto* groups = GroupsOf(message, type);
    if (mailboxes == nullptr || groups == nullptr) return text;
    for (const auto& mailbox : *mailboxes)
        text.append(mailbox.address).append("; ");
    for (const auto& group : *groups) {
        // The box holds plain recipients only, so listing these members would disclose them.
        if (!group.disclose) continue;
        for (const auto& member : group.mailboxes)
            text.append(member.address).append("; ");
    }
    return text;
}

// Runs of separators give no empty tokens: " a@x;; b@x" yields "a@x" and "b@x". The tokens are
// views into text, which has to outlive them.
std::vector<std::string_view> ParseRecipientBox(std::string_view text) {
    std::vector<std::string_view> tokens;
    std::size_t i = 0;
    while (i < text.size()) {
        i = text.find_first_not_of("; ", i);
        if (i == std::string_view::npos) break;
        std::size_t end = text.find_first_of("; ", i);
        if (end == std::string_view::npos) end = text.size();
        tokens.push_back(text.substr(i, end - i));
        i = end;
    }
    return tokens;
}

bool IsAcceptableRecipient(std::string_view token) noexcept {
    // A first sieve only: "a" and "a@@x" fail, but "@" passes and is left to AddRecipient.
    return std::count(token.begin(), token.end(), '@') == 1;
}

// The first field that yields a level wins, whichever name it has. X-Priority "9" followed by
// Importance "High" gives High.
ImportanceLevel ReadImportance(std::span<const HeaderFieldItem> fields) noexcept {
    for (const auto& field : fields) {
        if (!field.body) continue;
        std::optional<ImportanceLevel> level;
        if (EqualsIgnoringCase(field.name, "X-Priority"))
            level = FromPriority(*field.body);
        else if (EqualsIgnoringCase(field.name, "Importance"))
            level = FromImportance(*field.body);
        if (level) return *level;
    }
    return ImportanceLevel::Normal;
}

ImportanceLevel NextImportance(ImportanceLevel level) noexcept {
    // Relies on the levels being 0, 1 and 2: High goes to (2 + 1) % 3 = 0, which is Low.
    return static_cast<ImportanceLevel>((static_cast<int32_t>(level) + 1) % 3);
}

// FromPriority reads each of these back as the same level. A message that came with 2 or 5 leaves
// with 1 or 4.
std::string_view PriorityBody(ImportanceLevel level) noexcept {
    switch (level) {
    case ImportanceLevel::Low:
        return "4";
    case ImportanceLevel::High:
        return "1";
    case ImportanceLevel::Normal:
        break;
    }
    return "3";
}

void ClearForEditing(ComposedMessage& message) noexcept {
    ClearContents(message, kClearRecipients | kClearHeaders | kClearAttachments | kClearMessages |
                               kClearEntities);
    SetSubject(message, std::nullopt);
    SetTextualBody(message, std::nullopt, 1, std::nullopt, "US-ASCII", kEncodingAuto);
}

std::string BodyTextForBox(std::string_view text) {
    std::string out;
    out.reserve(text.size());
    for (std::size_t i = 0; i < text.size(); ++i) {
        // Only a CR directly before an LF is dropped; a lone CR stays.
        if (text[i] == '\r' && i + 1 < text.size() && text[i + 1] == '\n') continue;
        out.push_back(text[i]);
    }
    return out;
}

std::string BodyTextFromBox(std::string_view text) {
    std::string out;
    out.reserve(text.size() + text.size() / 16);
    for (std::size_t i = 0; i < text.size(); ++i) {
        // An LF that already follows a CR gets no second one: "a\nb\r\nc" becomes "a\r\nb\r\nc".
        if (text[i] == '\n' && (i == 0 || text[i - 1] != '\r')) out.push_back('\r');
        out.push_back(text[i]);
    }
    return out;
}

// Bytes of UTF-8 text per encoded word: 52 base64 characters, so that "Subject: " and one
// word stay within 78 columns.
constexpr std::size_t kBytesPerEncodedWord = 39;

std::string SubjectFromBox(std::string_view text) {
    if (IsSevenBit(text)) return std::string(text);
    std::string out;
    std::size_t start = 0;
    while (start < text.size()) {
        // If a two-byte character starts at byte 38, end moves from 39 back to 38 and the
        // character goes whole into the next word. The start + 1 limit keeps at least one byte per
        // word, so the loop advances even on malformed text.
        std::size_t end = std::min(start + kBytesPerEncodedWord, text.size());
        // Back to the start of a character: continuation bytes are 10xxxxxx.
        while (end < text.size() && end > start + 1 &&
               (static_cast<unsigned char>(text[end]) & 0xC0) == 0x80)
            --end;
        if (!out.empty()) out += "\r\n ";
        // At most 10 + 52 + 2 = 64 characters, or 73 after "Subject: ".
        out.append("=?UTF-8?B?").append(EncodeBase64(text.substr(start, end - start))).append("?=");
        start = end;
    }
    return out;
}

std::string SubjectForBox(std::string_view subject) {
    std::string unfolded;
    unfolded.reserve(subject.size());
    for (std::size_t i = 0; i < subject.size(); ++i) {
        // Only the line break goes. The space after it stays and parts the words, so unfolding has
        // to come before decoding.
        if (subject[i] == '\r' && i + 1 < subject.size() && subject[i + 1] == '\n') {
            ++i;
            continue;
        }
        unfolded.push_back(subject[i]);
    }
    return DecodeEncodedWords(unfolded);
}

std::string_view BodyCharsetFor(std::string_view text) noexcept {
    return IsSevenBit(text) ? "US-ASCII" : "UTF-8";
}

} // namespace velm::dialogs

/*
 * Turns caller input into the stored state of a ComposedMessage, checking first and storing
 * afterwards. The public operations run their work as a lambda under GuardedRecord, tied to
 * m.lastResult, and the lambda's return value is the operation's code; only the entity count and
 * the reserved-name test do without it. Small helpers shared by the operations check mailboxes,
 * build groups, quote parameter values and map type or format numbers. The message holds its
 * content either as a textual body with attachments and encapsulated messages or as MIME entities,
 * so adding to one side empties the other before the input is checked.
 */
#include "composition.h"

#include "guard.h"
#include "large_buffer.h"

#include <array>

namespace velm {
namespace {

// Stored by SetTextualBody when FormatName yields nothing, as for format 0, or for format 4
// without otherFormat. AddMimeEntity does not use it and leaves the format absent.
constexpr std::string_view kDefaultFormat = "plain";
constexpr std::string_view kDefaultCharset = "US-ASCII";

// Inputs are views into the caller's memory, so whatever the message keeps must be copied into its
// own string. Absent stays absent and is not turned into an empty string.
std::optional<std::string> Copy(OptionalText text) {
    if (!text) return std::nullopt;
    return std::string(*text);
}

// Whether a mailbox's address goes into the SMTP envelope (authors, for MAIL FROM, and
// recipients) or only into a header field (sender, reply-to).
enum class Use { Header, Envelope };

// -12 for a bad display name, then -13 for a bad address, else 1. An envelope address must
// also be fit for the SMTP commands it is sent in.
int32_t CheckMailbox(const MailboxInput& mailbox, Use use) noexcept {
    // The order decides the code: a mailbox with both parts bad reports the display name. The
    // envelope test comes last and shares the address code, so a caller cannot tell the two
    // address failures apart.
    if (!IsValidDisplayName(mailbox.displayName)) return EML_ERROR_INVALID_DISPLAY_NAME;
    if (!IsValidAddress(mailbox.address)) return EML_ERROR_INVALID_EMAIL_ADDRESS;
    if (use == Use::Envelope && !IsEnvelopeAddress(mailbox.address))
        return EML_ERROR_INVALID_EMAIL_ADDRESS;
    return EML_SUCCESS;
}

// Expects a mailbox that CheckMailbox has passed. The stored address is a plain string, so
// value_or supplies a fallback for an absent one, while the display name keeps the difference
// between absent and empty.
MailboxItem ToItem(const MailboxInput& mailbox) {
    return MailboxItem{std::string(mailbox.address.value_or("")), Copy(mailbox.displayName)};
}

int32_t AppendMailbox(std::vector<MailboxItem>& list, const MailboxInput& mailbox, Use use) {
    const int32_t checked = CheckMailbox(mailbox, use);
    if (checked != EML_SUCCESS) return checked;
    // Reached only after the check has passed, so a refused mailbox leaves the list as it was.
    list.push_back(ToItem(mailbox));
    return EML_SUCCESS;
}

// The value itself when it is a token or a quoted string, else the value in double quotes
// when that is one; none when neither is.   utf-8 -> utf-8;  my set -> "my set";  a"b -> none
std::optional<std::string> TokenOrQuoted(std::string_view value) {
    // Text that already is a quoted string is kept as it stands; wrapping it first would put a
    // second pair of quotes around it.
    if (IsTokenOrQuotedString(value)) return std::string(value);
    std::string quoted = WrapInQuotes(value);
    // The wrapped text is tested again because WrapInQuotes is not relied on to give a valid
    // result: a double quote inside the value would end the string early.
    if (IsTokenOrQuotedString(quoted)) return quoted;
    return std::nullopt;
}

// The filename parameter made from a file's own name. A name that needs quoting has its
// double quotes and backslashes escaped, so that a reader gets the same name back; a name
// holding a line break cannot be carried in a header field at all.
std::optional<std::string> FileNameParameter(std::string_view name) {
    if (IsTokenOrQuotedString(name)) return std::string(name);
    // Escaping helps with quotes and backslashes only, so line breaks are refused before
    // QuoteEscaped is reached. AddAttachment then reports -12 although the caller gave no display
    // name. By contrast a"b becomes "a\"b" here, where TokenOrQuoted would refuse it.
    if (name.find_first_of("\r\n") != std::string_view::npos) return std::nullopt;
    return QuoteEscaped(name);
}

// The views returned point at string literals or, for 4, at the caller's own text, so a caller
// copies the result before storing it. The name for 4 is unchecked here; both users pass it to
// IsMimeToken.
std::optional<std::string_view> FormatName(int32_t format, OptionalText otherFormat) noexcept {
    switch (format) {
    case 1:
        return "plain";
    case 2:
        return "html";
    case 3:
        return "enriched";
    case 4:
        return otherFormat;
    default:
        return std::nullopt;
    }
}

// Auto becomes 7bit for text fit for it and base64 otherwise.
int32_t ResolveAuto(int32_t encoding, OptionalText text) noexcept {
    // Every other value passes through untouched, even one out of range, so callers sort those out
    // before calling.
    if (encoding != kEncodingAuto) return encoding;
    return IsShortSevenBitText(text) ? kEncoding7bit : kEncodingBase64;
}

// The pointer leads into m itself, so appending through it changes the message. A null result is
// how an unknown type is reported, and the caller must test for it.
std::vector<MailboxGroup>* GroupsOfType(ComposedMessage& m, int32_t type) noexcept {
    switch (type) {
    case kRecipientTo:
        return &m.toGroups;
    case kRecipientCc:
        return &m.ccGroups;
    case kRecipientBcc:
        return &m.bccGroups;
    default:
        return nullptr;
    }
}

std::vector<MailboxItem>* MailboxesOfType(ComposedMessage& m, int32_t type) noexcept {
    switch (type) {
    case kRecipientTo:
        return &m.to;
    case kRecipientCc:
        return &m.cc;
    case kRecipientBcc:
        return &m.bcc;
    default:
        return nullptr;
    }
}

// Checks a group and builds it; the code of the first failing check otherwise.
int32_t BuildGroup(OptionalText name, std::span<const MailboxInput> mailboxes, bool disclose,
                   Use use, MailboxGroup& group) {
    // Refusing an empty member list here means that a stored group has at least one mailbox.
    if (!name || mailboxes.empty()) return EML_ERROR_INVALID_PARAMETER;
    if (!IsUnstructuredText(name)) return EML_ERROR_INVALID_DISPLAY_NAME;
    // Trimming comes before the emptiness test so that a name of spaces alone is refused, while "
    // Team " is accepted and stored as "Team".
    const std::string_view trimmed = TrimSpaces(*name);
    if (trimmed.empty()) return EML_ERROR_INVALID_DISPLAY_NAME;
    // All members are checked before the first is copied. With three mailboxes of which the second
    // is bad, the second's code is returned and group is still untouched.
    for (const MailboxInput& mailbox : mailboxes) {
        const int32_t checked = CheckMailbox(mailbox, use);
        if (checked != EML_SUCCESS) return checked;
    }
    group.name = trimmed;
    group.disclose = disclose;
    group.mailboxes.reserve(mailboxes.size());
    for (const MailboxInput& mailbox : mailboxes)
        group.mailboxes.push_back(ToItem(mailbox));
    return EML_SUCCESS;
}

} // namespace

int32_t AddAuthor(ComposedMessage& m, const MailboxInput& mailbox) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        return AppendMailbox(m.authors, mailbox, Use::Envelope);
    });
}

int32_t SetSender(ComposedMessage& m, const MailboxInput& mailbox) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        // Clearing comes first, so a refused mailbox removes the earlier sender instead of leaving
        // it in force.
        m.sender.reset();
        // An absent address is the way to remove the sender; a display name passed along with it
        // is then not even checked.
        if (!mailbox.address) return EML_SUCCESS;
        const int32_t checked = CheckMailbox(mailbox, Use::Header);
        if (checked != EML_SUCCESS) return checked;
        m.sender = ToItem(mailbox);
        return EML_SUCCESS;
    });
}

int32_t AddReplyTo(ComposedMessage& m, const MailboxInput& mailbox) noexcept {
    return GuardedRecord(
        m.lastResult, [&]() -> int32_t { return AppendMailbox(m.replyTo, mailbox, Use::Header); });
}

int32_t AddRecipient(ComposedMessage& m, const MailboxInput& mailbox, int32_t type) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        const int32_t checked = CheckMailbox(mailbox, Use::Envelope);
        if (checked != EML_SUCCESS) return checked;
        // The type is looked at after the mailbox, so a bad address together with type 9 reports
        // the address.
        std::vector<MailboxItem>* list = MailboxesOfType(m, type);
        if (list == nullptr) return EML_ERROR_INVALID_PARAMETER;
        list->push_back(ToItem(mailbox));
        return EML_SUCCESS;
    });
}

int32_t AddReplyToGroup(ComposedMessage& m, OptionalText name,
                        std::span<const MailboxInput> mailboxes, bool disclose) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        // The group is built in a local object and moved into the message only when complete, so
        // no failure leaves a partly filled group behind.
        MailboxGroup group;
        const int32_t built = BuildGroup(name, mailboxes, disclose, Use::Header, group);
        if (built != EML_SUCCESS) return built;
        m.replyToGroups.push_back(std::move(group));
        return EML_SUCCESS;
    });
}

int32_t AddRecipientsGroup(ComposedMessage& m, OptionalText name,
                           std::span<const MailboxInput> mailboxes, int32_t type,
                           bool disclose) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        MailboxGroup group;
        const int32_t built = BuildGroup(name, mailboxes, disclose, Use::Envelope, group);
        if (built != EML_SUCCESS) return built;
        std::vector<MailboxGroup>* groups = GroupsOfType(m, type);
        if (groups == nullptr) return EML_ERROR_INVALID_PARAMETER;
        groups->push_back(std::move(group));
        return EML_SUCCESS;
    });
}

int32_t SetSubject(ComposedMessage& m, OptionalText subject) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        // The old subject goes before the check, so after a refusal the message has no subject at
        // all.
        m.subject.reset();
        if (!IsUnstructuredText(subject)) return EML_ERROR_INVALID_HEADER_FIELD_BODY;
        m.subject = Copy(subject);
        return EML_SUCCESS;
    });
}

bool IsReservedFieldName(std::string_view name) noexcept {
    static constexpr std::array<std::string_view, 12> kReserved = {
        "From", "Sender",    "Reply-To",     "To",           "Cc",
        "Bcc",  "Subject",   "MIME-Version", "Content-Type", "Content-Transfer-Encoding",
        "Date", "Message-ID"};
    // Letter case is ignored, so "subject" is caught as well as "Subject". AddMimeEntityHeader
    // does not consult this list.
    for (std::string_view reserved : kReserved)
        if (EqualsIgnoringCase(name, reserved)) return true;
    return false;
}

int32_t AddHeader(ComposedMessage& m, OptionalText name, OptionalText body) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        // This must stay ahead of the next line, which dereferences name. Unlike
        // AddMimeEntityHeader, the name is tested as given, without trimming.
        if (!IsFieldName(name)) return EML_ERROR_INVALID_HEADER_FIELD_NAME;
        if (IsReservedFieldName(*name)) return EML_ERROR_INVALID_PARAMETER;
        if (!IsUnstructuredText(body)) return EML_ERROR_INVALID_HEADER_FIELD_BODY;
        m.headerFields.push_back(HeaderFieldItem{std::string(*name), Copy(body)});
        return EML_SUCCESS;
    });
}

int32_t SetTextualBody(ComposedMessage& m, OptionalText text, int32_t format,
                       OptionalText otherFormat, OptionalText charset, int32_t encoding) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        const OptionalText formatName = FormatName(format, otherFormat);
        // Done before the 7bit test below, so an unknown value such as 9 is treated as auto and
        // cannot lead to -17. AddMimeEntity handles such values differently.
        if (encoding < kEncodingAuto || encoding > kEncodingQuotedPrintable)
            encoding = kEncodingAuto;

        // From here on the earlier body and the entities are gone whatever the outcome.
        // Attachments and encapsulated messages are kept, since they can stand beside a textual
        // body.
        m.textualBody.reset();
        m.mimeEntities.clear();
        if (encoding == kEncoding7bit && !IsShortSevenBitText(text))
            return EML_ERROR_MUST_ENCODE_BODY;
        // Only a format that was actually given is tested; none at all is fine and becomes the
        // default further down.
        if (formatName && !IsMimeToken(formatName)) return EML_ERROR_INVALID_FORMAT;
        std::optional<std::string> charsetValue{std::string(kDefaultCharset)};
        if (charset) {
            charsetValue = TokenOrQuoted(*charset);
            if (!charsetValue) return EML_ERROR_INVALID_CHARSET;
        }
        // A body of many megabytes is copied into huge pages where the system offers them.
        std::optional<std::string> body =
            text ? std::optional<std::string>(LargeCopy(*text)) : std::nullopt;
        std::optional<std::string> formatValue{std::string(formatName.value_or(kDefaultFormat))};

        // All copies that can run out of memory are finished by now and only moves remain, so the
        // body and its three properties change together.
        m.textualBody = std::move(body);
        m.bodyFormat = std::move(formatValue);
        m.bodyCharset = std::move(charsetValue);
        // Judges the caller's text, which is still intact; the local body has been moved from by
        // this point.
        m.bodyEncoding = ResolveAuto(encoding, text);
        return EML_SUCCESS;
    });
}

int32_t AddAttachment(ComposedMessage& m, OptionalText path, int32_t encoding,
                      OptionalText displayName, OptionalText description) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        m.mimeEntities.clear();
        if (!path) return EML_ERROR_ADDING_ATTACHMENT_FAILED;
        // The file is read before the names are checked, so an unreadable file is reported ahead
        // of a bad display name or description.
        std::optional<FileBuffer> file = LoadFileBuffer(std::string(*path));
        if (!file) return EML_ERROR_ADDING_ATTACHMENT_FAILED;

        ComposedAttachment attachment;
        // The file's bytes are not tested for being 7-bit, so a request for 7bit (1) or auto (0)
        // ends as base64 too.
        attachment.encoding =
            encoding == kEncodingQuotedPrintable ? kEncodingQuotedPrintable : kEncodingBase64;
        std::optional<std::string> name =
            displayName ? TokenOrQuoted(*displayName) : FileNameParameter(file->fileName);
        if (!name) return EML_ERROR_INVALID_DISPLAY_NAME;
        if (!IsPlainDescription(description)) return EML_ERROR_INVALID_HEADER_FIELD_BODY;
        attachment.displayName = std::move(*name);
        attachment.description = Copy(description);
        attachment.file = std::move(*file);
        m.attachments.push_back(std::move(attachment));
        return EML_SUCCESS;
    });
}

int32_t AddEncapsulatedMessage(ComposedMessage& m, const ParsedMessage& parsed) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        m.mimeEntities.clear();
        m.encapsulatedMessages.push_back(parsed); // shares the immutable text, owns the rest
        return EML_SUCCESS;
    });
}

int32_t AddMimeEntity(ComposedMessage& m, const EntityInput& input, bool alternative) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        // The other side of the exclusion: this content is dropped even if the entity is refused
        // below. Entities added earlier stay, so repeated calls build up a list.
        m.textualBody.reset();
        m.attachments.clear();
        m.encapsulatedMessages.clear();

        // True for 7bit and for numbers outside 0 to 3, whose bodies are not transformed. Encoding
        // 9 with plain short text is accepted and stored as kEncodingOther; with unfit text it
        // gives -17.
        const bool mustBeSevenBit = input.encoding != kEncodingAuto &&
                                    input.encoding != kEncodingBase64 &&
                                    input.encoding != kEncodingQuotedPrintable;
        if (mustBeSevenBit && !IsShortSevenBitText(input.body)) return EML_ERROR_MUST_ENCODE_BODY;
        const OptionalText format = FormatName(input.format, input.otherFormat);
        if (format && !IsMimeToken(format)) return EML_ERROR_INVALID_FORMAT;

        ComposedEntity entity;
        // No default is filled in, unlike SetTextualBody: an absent charset stays absent in the
        // entity, as do format and display name.
        if (input.charset) {
            entity.charset = TokenOrQuoted(*input.charset);
            if (!entity.charset) return EML_ERROR_INVALID_CHARSET;
        }
        entity.encoding =
            input.encoding >= kEncodingAuto && input.encoding <= kEncodingQuotedPrintable
                ? ResolveAuto(input.encoding, input.body)
                : kEncodingOther;
        if (input.displayName) {
            entity.displayName = TokenOrQuoted(*input.displayName);
            if (!entity.displayName) return EML_ERROR_INVALID_DISPLAY_NAME;
        }
        if (!IsPlainDescription(input.description)) return EML_ERROR_INVALID_HEADER_FIELD_BODY;
        entity.description = Copy(input.description);
        entity.body = Copy(input.body);
        entity.format = Copy(format);
        entity.alternative = alternative;
        m.mimeEntities.push_back(std::move(entity));
        return EML_SUCCESS;
    });
}

int32_t AddMimeEntityHeader(ComposedMessage& m, int32_t index, OptionalText name,
                            OptionalText body) noexcept {
    return GuardedRecord(m.lastResult, [&]() -> int32_t {
        // Ruling out negatives first keeps the cast meaningful. Indexes count from 0 in order of
        // adding, and an operation that empties the entities makes earlier ones useless: after
        // SetTextualBody even index 0 is refused until another entity is added.
        if (index < 0 || static_cast<std::size_t>(index) >= m.mimeEntities.size())
            return EML_ERROR_INVALID_PARAMETER;
        const OptionalText trimmed = name ? OptionalText(TrimSpaces(*name)) : std::nullopt;
        if (!IsFieldName(trimmed)) return EML_ERROR_INVALID_HEADER_FIELD_NAME;
        if (!IsUnstructuredText(body)) return EML_ERROR_INVALID_HEADER_FIELD_BODY;
        m.mimeEntities[static_cast<std::size_t>(index)].headerFields.push_back(
            HeaderFieldItem{std::string(*trimmed), Copy(body)});
        return EML_SUCCESS;
    });
}

int32_t ComposedEntityCount(ComposedMessage& m, int32_t* count) noexcept {
    // Nothing here can throw, so the failure is recorded directly instead of through
    // GuardedRecord.
    if (count == nullptr) return Record(m.lastResult, EML_ERROR_INVALID_PARAMETER);
    *count = static_cast<int32_t>(m.mimeEntities.size());
    return EML_SUCCESS;
}

} // namespace velm

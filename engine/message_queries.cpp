/*
 * Answers queries on a message that AnalyzeMessage has already split and sorted: mailboxes and
 * groups, date, subject, textual bodies, attachments and encapsulated messages. The functions in
 * velm do the lookup on a ParsedMessage; the exported ones resolve a handle, check the output
 * pointers, call them and turn the outcome into a result code. Bodies and attachments are reached
 * in two steps, from a position in one of the message's index lists to an element of its entities.
 * Once a handle has resolved to a message, failures are stored as that message's LastResult, and
 * helpers that signal failure with -1 or null leave the code there for their caller. Mailbox pairs
 * are heap copies that the caller gives back through EmlMsgFreeMailboxes, with the count it
 * received.
 */
#include "message_queries.h"

#include "date_format.h"
#include "date_parse.h"
#include "date_time.h"
#include "entity_index.h"
#include "entity_queries.h"
#include "guard.h"
#include "header_scanner.h"
#include "message_parser.h"
#include "text_rule.h"

#include <cstring>
#include <limits>
#include <memory>

namespace velm {
namespace {

constexpr int32_t kFirstGroupKind = EML_ADDRESS_REPLY_TO; // From and Sender never have groups

// Treats the kinds from Reply-To to Bcc as one unbroken numeric range, as GroupField does, so a
// new address kind must not be numbered into it unless it can hold groups.
bool CountsGroups(int32_t kind, bool withGroups) noexcept {
    return withGroups && kind >= kFirstGroupKind && kind <= EML_ADDRESS_BCC;
}

// The address field of a kind that may hold groups, or null (LastResult -14).
const AddressField* GroupField(ParsedMessage& message, int32_t kind) noexcept {
    if (kind < kFirstGroupKind || kind > EML_ADDRESS_BCC) {
        message.lastResult() = EML_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return message.AddressFieldOf(kind);
}

// The pointer leads into the message's own group list, so it must not be kept past the next
// AnalyzeMessage of that message. On a bad kind or index the cause is already in LastResult and
// callers need only return -1.
const ParsedGroup* GroupAt(ParsedMessage& message, int32_t kind, int32_t index) noexcept {
    const AddressField* field = GroupField(message, kind);
    if (field == nullptr) return nullptr;
    if (index < 0 || static_cast<size_t>(index) >= field->groups.size()) {
        message.lastResult() = EML_ERROR_INVALID_PARAMETER;
        return nullptr;
    }
    return &field->groups[static_cast<size_t>(index)];
}

// Returns a NUL-terminated copy that the caller must release with delete[]. make_unique zero-fills
// the array, so the extra byte is the terminator without being written: "abc" takes 4 bytes, the
// last one 0.
char* NewText(std::string_view text) {
    auto copy = std::make_unique<char[]>(text.size() + 1);
    // An empty view may have a null data pointer, which memcpy must not be given even for zero
    // bytes.
    if (!text.empty()) std::memcpy(copy.get(), text.data(), text.size());
    return copy.release();
}

// The entity at index of one of the message's index lists; null for a bad index.
const MimeNode* ListedEntity(const ParsedMessage& message, const std::vector<int32_t>& list,
                             int32_t index) noexcept {
    if (index < 0 || static_cast<size_t>(index) >= list.size()) return nullptr;
    // The list holds positions in entities, not entities: with attachments {2, 3}, index 1 gives
    // entities[3].
    const int32_t at = list[static_cast<size_t>(index)];
    if (at < 0 || static_cast<size_t>(at) >= message.entities.size()) return nullptr;
    return &message.entities[static_cast<size_t>(at)];
}

} // namespace

// None means that the message has no address field of this kind, which differs from a field with
// no mailboxes, whose count is 0. With 2 direct mailboxes and 3 group members the count is 5 with
// groups and 2 without.
std::optional<int32_t> MailboxCount(const ParsedMessage& message, int32_t kind, bool withGroups) {
    const AddressField* field = message.AddressFieldOf(kind);
    if (field == nullptr) return std::nullopt;
    size_t count = field->mailboxes.size();
    if (CountsGroups(kind, withGroups)) count += field->memberCount;
    return static_cast<int32_t>(count);
}

// Numbers the mailboxes as MailboxCount counts them: the direct ones first, then the group
// members. The two must keep the same rule for when groups count, or callers looping up to the
// count would miss entries or run past them.
const MailboxItem* MailboxAt(const ParsedMessage& message, int32_t kind, bool withGroups,
                             int32_t index) noexcept {
    const AddressField* field = message.AddressFieldOf(kind);
    if (field == nullptr || index < 0) return nullptr;
    auto rest = static_cast<size_t>(index);
    if (rest < field->mailboxes.size()) return &field->mailboxes[rest];
    if (!CountsGroups(kind, withGroups)) return nullptr;
    // The index goes on into the groups less the direct mailboxes: with 2 of those, index 3 is
    // group member 1.
    return field->GroupMember(rest - field->mailboxes.size());
}

int32_t GroupCount(ParsedMessage& message, int32_t kind) noexcept {
    const AddressField* field = GroupField(message, kind);
    return field ? static_cast<int32_t>(field->groups.size()) : -1;
}

int32_t GroupName(ParsedMessage& message, int32_t kind, int32_t index, char* buffer,
                  int32_t capacity) noexcept {
    const ParsedGroup* group = GroupAt(message, kind, index);
    return group ? PutText(group->name, buffer, capacity) : -1;
}

// Returns the number of members, or -1 with the cause in LastResult. The new array goes to the
// caller, who frees it with the returned count.
int32_t GroupMembers(ParsedMessage& message, int32_t kind, int32_t index,
                     EmlMailboxPair** members) noexcept {
    const ParsedGroup* group = GroupAt(message, kind, index);
    if (group == nullptr) return -1;
    // A pointer that is not null on entry is refused, since overwriting it would lose a list the
    // caller may still have to free.
    if (members == nullptr || *members != nullptr) {
        message.lastResult() = EML_ERROR_INVALID_PARAMETER;
        return -1;
    }
    // An empty group is a success without an allocation: *members stays null.
    if (group->members.empty()) return 0;
    const int32_t result = Guarded([&]() -> int32_t {
        *members = NewMailboxPairs(group->members.data(), group->members.size());
        return static_cast<int32_t>(group->members.size());
    });
    // Guarded, unlike GuardedRecord, is not handed LastResult, so its error code is stored here.
    if (result < 0) message.lastResult() = result;
    return result;
}

// Copies count mailboxes into a new array owned by the caller. The address is a text in each pair,
// while displayName stays null for a mailbox without one, so that an absent name can be told from
// an empty one.
EmlMailboxPair* NewMailboxPairs(const MailboxItem* mailboxes, size_t count) {
    // make_unique value-initialises the pairs, so pointers not yet filled are null and the
    // clean-up below can visit all count pairs even when an allocation fails halfway.
    auto pairs = std::make_unique<EmlMailboxPair[]>(count);
    try {
        for (size_t i = 0; i < count; ++i) {
            pairs[i].address = NewText(mailboxes[i].address);
            if (mailboxes[i].displayName) {
                pairs[i].displayName = NewText(*mailboxes[i].displayName);
            }
        }
    } catch (...) {
        // Ownership is released first because FreeMailboxPairs deletes the array too; keeping it
        // in pairs would delete it twice.
        FreeMailboxPairs(pairs.release(), count);
        throw;
    }
    return pairs.release();
}

// The count must be the one the array was made with, as the array does not carry its own length.
// Each text and the array itself came from an array new, so they are deleted as arrays; null texts
// are fine.
void FreeMailboxPairs(EmlMailboxPair* pairs, size_t count) noexcept {
    if (pairs == nullptr) return;
    for (size_t i = 0; i < count; ++i) {
        std::unique_ptr<char[]>(pairs[i].address).reset();
        std::unique_ptr<char[]>(pairs[i].displayName).reset();
    }
    std::unique_ptr<EmlMailboxPair[]>(pairs).reset();
}

// Returns what FormatDateOptions or, without a Date field, PutText gives for the buffer; a date
// that cannot be parsed or formatted gives -1 with the code in LastResult.
int32_t DateText(ParsedMessage& message, char* buffer, int32_t capacity, int32_t options) noexcept {
    const auto body = FindField(message.node, "Date");
    if (!body) return PutText(std::nullopt, buffer, capacity);
    // The formatted length leaves the lambda through this variable, since the lambda's own return
    // value is the result code that GuardedRecord works with.
    int32_t formatted = 0;
    const int32_t result = GuardedRecord(message.lastResult(), [&]() -> int32_t {
        DateTimeValue value;
        GetLocalNow(value);
        ResetDateTime(value);
        if (ParseDateTime(*body, value) == 0) return EML_ERROR_FAILED;
        formatted = FormatDateOptions(value, buffer, capacity, options);
        return formatted < 0 ? EML_ERROR_FAILED : EML_SUCCESS;
    });
    return result < 0 ? -1 : formatted;
}

// None when there is no Subject field, as opposed to an empty text for an empty one. The body is
// copied because FindField returns a view of the message's text, while the line breaks of a folded
// subject are removed in place.
std::optional<std::string> SubjectText(const ParsedMessage& message) {
    const auto body = FindField(message.node, "Subject");
    if (!body) return std::nullopt;
    std::string text(*body);
    RemoveLineBreaks(text);
    return text;
}

// None stands for no preference, which makes ChooseTextualBody take the last body; FORMAT_OTHER
// without otherFormat ends the same way. The returned view of otherFormat is borrowed, so the
// caller's text must outlive its use.
std::optional<std::string_view> PreferredSubtype(int32_t format,
                                                 std::optional<std::string_view> otherFormat) {
    switch (format) {
    case FORMAT_PLAIN:
        return "plain";
    case FORMAT_HTML:
        return "html";
    case FORMAT_ENRICHED:
        return "enriched";
    case FORMAT_OTHER:
        return otherFormat;
    default:
        return std::nullopt;
    }
}

// The first body of the preferred subtype wins; without a match, or without a preference, the last
// one is taken, which in multipart/alternative is by convention the richest form. With bodies
// plain and html, asking for "plain" gives the first and asking for "enriched" gives the html one.
// Null when the message has no textual body.
const MimeNode* ChooseTextualBody(const ParsedMessage& message,
                                  std::optional<std::string_view> preferred) {
    const MimeNode* last = nullptr;
    for (size_t i = 0; i < message.textualBodies.size(); ++i) {
        const MimeNode* node =
            ListedEntity(message, message.textualBodies, static_cast<int32_t>(i));
        if (node == nullptr) continue;
        if (preferred && EqualsIgnoringCase(TextSubtype(*node), *preferred)) return node;
        last = node;
    }
    return last;
}

// Falls back to "plain", the MIME default, when the content type gives no subtype, so a body
// without a Content-Type field matches a request for plain text.
std::string TextSubtype(const MimeNode& node) {
    const MediaValue& field = ParsedContentType(node);
    return field.subtype.value_or("plain");
}

std::string TextCharset(const MimeNode& node) {
    const MediaValue& field = ParsedContentType(node);
    // Without a subtype the field does not name a usable type, so its parameters are passed over
    // and the MIME default charset applies.
    if (!field.subtype) return "us-ascii";
    const auto charset = FindParameter(field.parameters, "charset");
    return charset ? std::string(*charset) : std::string("us-ascii");
}

// Parses the body of an encapsulated entity as a message of its own. An entity without a body
// gives an empty message, not a failure: no fields, no entities and no raw text.
std::unique_ptr<ParsedMessage> EncapsulatedMessageOf(const MimeNode& entity) {
    auto message = std::make_unique<IndexedParsedMessage>();
    // The body is the encapsulated message's text as stored; the new message shares it.
    if (entity.body) SetRawText(message->node, *entity.body);
    // The body is a slice of the text this index was made for, so multiparts inside the new
    // message can look up their delimiter lines in it instead of searching again. It must be set
    // before AnalyzeMessage, which splits the parts; a null index is fine, as splitting then makes
    // one.
    message->node.delimiterLines = entity.delimiterLines;
    AnalyzeMessage(*message, true);
    return message;
}

} // namespace velm

// ---- Exported functions ----------------------------------------------------------------------

using velm::EntityNodeOf;
using velm::HandleAs;
using velm::ParsedMessage;
using velm::Record;

namespace {

// Every failure of a query on a message is kept as its LastResult.
int32_t Fail(ParsedMessage& message, int32_t code) noexcept {
    return Record(message.lastResult(), code);
}

// The textual body that format and otherFormat choose, or null.
const velm::MimeNode* ChosenTextualBody(const ParsedMessage& message, int32_t format,
                                        const char* otherFormat) {
    // A null otherFormat becomes none here, because a string_view must not be built from a null
    // pointer.
    const auto other = otherFormat ? std::optional<std::string_view>(otherFormat) : std::nullopt;
    return velm::ChooseTextualBody(message, velm::PreferredSubtype(format, other));
}

// A text query on the chosen textual body: text(node) gives the text of a chosen body.
template <class Text>
int32_t TextualBodyQuery(EmlHandle* handle, char* buffer, int32_t* size, int32_t format,
                         const char* otherFormat, Text text) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(message->lastResult(), [&]() -> int32_t {
        const velm::MimeNode* node = ChosenTextualBody(*message, format, otherFormat);
        if (node == nullptr) {
            // A message without a textual body is no error: the caller gets an absent text and
            // success.
            velm::ReturnText(std::nullopt, buffer, size);
            return EML_SUCCESS;
        }
        return text(*node, buffer, size);
    });
}

// The entity at index of list as a new handle made by make(entity).
template <class Make>
int32_t HandOutListed(EmlHandle* handle, EmlHandle** out, int32_t index,
                      std::vector<int32_t> ParsedMessage::*list, Make make) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (out == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    // The list is passed as a pointer to member, so attachments and encapsulated messages share
    // the same index checks.
    const velm::MimeNode* entity = velm::ListedEntity(*message, (*message).*list, index);
    if (entity == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    // *out is assigned after both the object and its handle exist, so an exception on the way
    // leaves the caller's pointer as it was.
    return velm::GuardedRecord(message->lastResult(), [&]() -> int32_t {
        *out = velm::NewHandle(make(*entity));
        return EML_SUCCESS;
    });
}

int32_t ListCount(EmlHandle* handle, int32_t* count, std::vector<int32_t> ParsedMessage::*list) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (count == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    *count = static_cast<int32_t>(((*message).*list).size());
    return EML_SUCCESS;
}

} // namespace

VELM_API int32_t EmlMsgGetMailboxCount(EmlHandle* handle, int32_t addressKind, int32_t withGroups,
                                       int32_t* count) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (count == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    const auto number = velm::MailboxCount(*message, addressKind, withGroups != 0);
    // A kind without an address field sets *count to -1 besides returning the error.
    if (!number) {
        *count = -1;
        return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    }
    *count = *number;
    return EML_SUCCESS;
}

VELM_API int32_t EmlMsgGetMailbox(EmlHandle* handle, int32_t addressKind, int32_t withGroups,
                                  int32_t index, EmlMailboxPair** pair) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (pair == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    const velm::MailboxItem* mailbox =
        velm::MailboxAt(*message, addressKind, withGroups != 0, index);
    if (mailbox == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    // The mailbox found lies inside the message; the caller gets a copy as an array of one pair,
    // to be freed with count 1.
    return velm::GuardedRecord(message->lastResult(), [&]() -> int32_t {
        *pair = velm::NewMailboxPairs(mailbox, 1);
        return EML_SUCCESS;
    });
}

// The pointer is set to null afterwards, so a repeated call has nothing to free and the same
// variable meets the demand of EmlMsgGetGroupMembers for a null pointer on entry. A null *pairs is
// accepted.
VELM_API int32_t EmlMsgFreeMailboxes(EmlMailboxPair** pairs, int32_t count) {
    if (pairs == nullptr) return EML_ERROR_INVALID_PARAMETER;
    velm::FreeMailboxPairs(*pairs, count > 0 ? static_cast<size_t>(count) : 0);
    *pairs = nullptr;
    return EML_SUCCESS;
}

VELM_API int32_t EmlMsgGetDate(EmlHandle* handle, char* buffer, int32_t* size,
                               int32_t dateOptions) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    // *size is the capacity of the buffer on entry and receives the result of DateText on success.
    const int32_t result = velm::DateText(*message, buffer, *size, dateOptions);
    if (result < 0) return message->lastResult();
    *size = result;
    return EML_SUCCESS;
}

VELM_API int32_t EmlMsgGetSubject(EmlHandle* handle, char* buffer, int32_t* size) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    return velm::GuardedRecord(message->lastResult(), [&]() -> int32_t {
        velm::ReturnText(velm::SubjectText(*message), buffer, size);
        return EML_SUCCESS;
    });
}

VELM_API int32_t EmlMsgGetTextualBody(EmlHandle* handle, char* buffer, int32_t* size,
                                      int32_t bodyFormat, const char* otherFormat) {
    return TextualBodyQuery(handle, buffer, size, bodyFormat, otherFormat,
                            [](const velm::MimeNode& node, char* out, int32_t* outSize) -> int32_t {
                                std::optional<std::string> text;
                                const int32_t result = velm::DecodedText(node, text);
                                // A body that cannot be decoded returns its code before ReturnText
                                // runs, so the buffer and the size are not written here.
                                if (result < 0) return result;
                                velm::ReturnText(text, out, outSize);
                                return EML_SUCCESS;
                            });
}

// With the same bodyFormat and otherFormat this picks the same body as EmlMsgGetTextualBody. A
// caller can thus learn which subtype it really got when the preferred one was missing and the
// last body stood in for it.
VELM_API int32_t EmlMsgGetTextualBodyFormat(EmlHandle* handle, char* buffer, int32_t* size,
                                            int32_t bodyFormat, const char* otherFormat) {
    return TextualBodyQuery(handle, buffer, size, bodyFormat, otherFormat,
                            [](const velm::MimeNode& node, char* out, int32_t* outSize) -> int32_t {
                                velm::ReturnText(velm::TextSubtype(node), out, outSize);
                                return EML_SUCCESS;
                            });
}

// Reports the charset of the body that EmlMsgGetTextualBody picks for the same format arguments.
VELM_API int32_t EmlMsgGetTextualBodyCharSet(EmlHandle* handle, char* buffer, int32_t* size,
                                             int32_t bodyFormat, const char* otherFormat) {
    return TextualBodyQuery(handle, buffer, size, bodyFormat, otherFormat,
                            [](const velm::MimeNode& node, char* out, int32_t* outSize) -> int32_t {
                                velm::ReturnText(velm::TextCharset(node), out, outSize);
                                return EML_SUCCESS;
                            });
}

VELM_API int32_t EmlMsgGetAttachmentCount(EmlHandle* handle, int32_t* count) {
    return ListCount(handle, count, &ParsedMessage::attachments);
}

VELM_API int32_t EmlMsgGetAttachment(EmlHandle* handle, EmlHandle** attachment, int32_t index) {
    return HandOutListed(handle, attachment, index, &ParsedMessage::attachments,
                         [](const velm::MimeNode& entity) {
                             return std::make_unique<velm::IndexedMimeNode>(entity);
                         });
}

VELM_API int32_t EmlMsgGetEncapsulatedCount(EmlHandle* handle, int32_t* count) {
    return ListCount(handle, count, &ParsedMessage::encapsulatedMessages);
}

// Each call parses the encapsulated message anew and hands out a separate handle, so asking twice
// for one index gives two independent messages.
VELM_API int32_t EmlMsgGetEncapsulatedMessage(EmlHandle* handle, EmlHandle** message,
                                              int32_t index) {
    return HandOutListed(handle, message, index, &ParsedMessage::encapsulatedMessages,
                         velm::EncapsulatedMessageOf);
}

VELM_API int32_t EmlMsgGetGroupCount(EmlHandle* handle, int32_t addressKind, int32_t* count) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (count == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    const int32_t groups = velm::GroupCount(*message, addressKind);
    // A kind that cannot hold groups leaves *count untouched, whereas EmlMsgGetMailboxCount writes
    // -1 for a bad kind.
    if (groups < 0) return message->lastResult();
    *count = groups;
    return EML_SUCCESS;
}

VELM_API int32_t EmlMsgGetGroupName(EmlHandle* handle, int32_t addressKind, int32_t index,
                                    char* buffer, int32_t* size) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (size == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    // *size gives the capacity and, on success only, is replaced by the result of GroupName.
    const int32_t result = velm::GroupName(*message, addressKind, index, buffer, *size);
    if (result < 0) return message->lastResult();
    *size = result;
    return EML_SUCCESS;
}

VELM_API int32_t EmlMsgGetGroupMembers(EmlHandle* handle, int32_t addressKind, int32_t index,
                                       EmlMailboxPair** members, int32_t* count) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    // The count pointer is checked before the members are copied, since a list handed out without
    // its count could not be freed properly.
    if (count == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    const int32_t result = velm::GroupMembers(*message, addressKind, index, members);
    if (result < 0) return message->lastResult();
    *count = result;
    return EML_SUCCESS;
}

// Gives a view, not a copy: the text belongs to the message and must not be freed or used after
// it. For an encapsulated message it is a slice of the enclosing text, so no NUL need follow it
// and the caller must go by the length.
VELM_API int32_t EmlMsgViewRawText(EmlHandle* handle, const char** text, int32_t* length) {
    auto* message = HandleAs<ParsedMessage>(handle);
    if (message == nullptr) return EML_ERROR_INVALID_HANDLE;
    if (text == nullptr || length == nullptr) return Fail(*message, EML_ERROR_INVALID_PARAMETER);
    const std::string_view raw = message->text ? message->text->View() : std::string_view();
    // The length is reported as an int32_t: 2147483647 bytes still fit, one more is refused before
    // either output is written.
    if (raw.size() > static_cast<size_t>(std::numeric_limits<int32_t>::max()))
        return Fail(*message, EML_ERROR_FAILED);
    *text = raw.empty() ? "" : raw.data(); // never null, even for no text
    *length = static_cast<int32_t>(raw.size());
    return EML_SUCCESS;
}

/*
 * Carries a JSON description of a message over to the engine, one call per item. ApplySpec looks
 * up the known keys in a fixed order; a missing key causes no call. Texts pass through Member and
 * OptionalText, which turn them into bytes and tell absent from empty, and CStr then lends them to
 * the engine as C strings. Those pointers borrow from local variables, so the locals must live
 * until the call returns. The first error throws, and whatever was added before it stays in the
 * message.
 */
#include "message_spec.h"

#include "byte_text.h"
#include "engine_failure.h"

#include <optional>
#include <string>
#include <vector>

namespace velm::cli {
namespace {

using Json = nlohmann::json;

// A text value: a JSON string carrying bytes as U+0000..U+00FF, or null for absent text.
std::optional<std::string> OptionalText(const Json& value, const char* what) {
    // Null gives no text, which reaches the engine as a null pointer, while "" gives an empty
    // string.
    if (value.is_null()) return std::nullopt;
    if (!value.is_string()) throw UsageError(std::string(what) + " must be a string or null");
    auto bytes = JsonTextToBytes(value.get_ref<const std::string&>());
    if (!bytes) throw UsageError(std::string(what) + " holds a character above U+00FF");
    // The engine's texts end at their first NUL: what follows would be dropped without a word.
    if (bytes->find('\0') != std::string::npos)
        throw UsageError(std::string(what) + " holds a NUL character (\\u0000)");
    return bytes;
}

// A missing key and a null value both come back as no text. A value that is not an object is
// refused here, so callers need not check before reading the first member.
std::optional<std::string> Member(const Json& object, const char* key) {
    if (!object.is_object()) throw UsageError(std::string("expected an object around ") + key);
    const auto found = object.find(key);
    return found == object.end() ? std::nullopt : OptionalText(*found, key);
}

// The pointer is good only as long as the optional is alive and unchanged. A temporary may be
// passed only when the call using it is in the same expression.
const char* CStr(const std::optional<std::string>& text) {
    return text ? text->c_str() : nullptr;
}

// A mailbox's two texts, kept alive while the engine reads them.
struct MailboxTexts {
    std::optional<std::string> address, displayName;
    // The item points into this object, so it must not outlive it or be used after the object is
    // moved: a short string keeps its characters inside itself.
    EmlMailboxItem Item() const { return {CStr(address), CStr(displayName)}; }
};

MailboxTexts ReadMailbox(const Json& value) {
    return {Member(value, "address"), Member(value, "display_name")};
}

// Callers test for the key first, because at() throws a JSON exception if it is missing. The
// result refers into spec and is not a copy.
const Json& ArrayAt(const Json& spec, const char* key) {
    const Json& list = spec.at(key);
    if (!list.is_array()) throw UsageError(std::string(key) + " must be a list");
    return list;
}

// A missing key means nothing to add, but a null under the key is an error, since it is not a
// list.
template <class Add> void EachMailbox(const Json& spec, const char* key, Add&& add) {
    if (!spec.contains(key)) return;
    for (const auto& value : ArrayAt(spec, key)) {
        const MailboxTexts mailbox = ReadMailbox(value);
        const EmlMailboxItem item = mailbox.Item();
        Check(add(&item));
    }
}

int32_t RecipientType(const std::string& kind) {
    if (kind == "to") return RCPT_TO;
    if (kind == "cc") return RCPT_CC;
    if (kind == "bcc") return RCPT_BCC;
    // 0 is not passed to the engine: AddGroups takes it as the sign to use the Reply-To call,
    // which has no recipient type.
    if (kind == "reply_to") return 0;
    throw UsageError("a group's kind must be to, cc, bcc or reply_to");
}

void AddGroups(EmlHandle* message, const Json& spec) {
    if (!spec.contains("groups")) return;
    for (const auto& group : ArrayAt(spec, "groups")) {
        // A group without a kind, or with a null one, goes to To.
        const int32_t type = RecipientType(Member(group, "kind").value_or("to"));
        const auto name = Member(group, "name");
        std::vector<MailboxTexts> members;
        if (group.contains("members"))
            for (const auto& value : ArrayAt(group, "members"))
                members.push_back(ReadMailbox(value));
        // Items are taken only once members is complete. Growing that vector moves its strings,
        // which could leave pointers taken earlier dangling.
        std::vector<EmlMailboxItem> items;
        for (const auto& member : members)
            items.push_back(member.Item());
        // Disclosed unless told otherwise; a value that is not a boolean makes the JSON library
        // throw.
        const int32_t disclose = group.value("disclose", true) ? 1 : 0;
        const auto count = static_cast<int32_t>(items.size());
        // A group without members is passed as a null pointer and a count of 0.
        const EmlMailboxItem* first = items.empty() ? nullptr : items.data();
        Check(type == 0
                  ? EmlMsgAddReplyToGroup(message, CStr(name), first, count, disclose)
                  : EmlMsgAddRecipientsGroup(message, CStr(name), first, count, type, disclose));
    }
}

// "plain", "html", "enriched" or any other subtype, as a BODYFORMAT and its other-format text.
// Without a format the body is plain, but an entity has none (it is written as
// application/octet-stream, or with its own Content-Type field).
constexpr int32_t kNoFormat = 0;

// "html" gives FORMAT_HTML with no text, and "calendar" gives FORMAT_OTHER with "calendar". The
// comparison is exact, so "HTML" also counts as another subtype and is passed on as written. The
// text is returned by value, so the caller owns what CStr later points to.
std::pair<int32_t, std::optional<std::string>> Format(const std::optional<std::string>& text,
                                                      bool entity) {
    if (!text) return {entity ? kNoFormat : FORMAT_PLAIN, std::nullopt};
    if (*text == "plain") return {FORMAT_PLAIN, std::nullopt};
    if (*text == "html") return {FORMAT_HTML, std::nullopt};
    if (*text == "enriched") return {FORMAT_ENRICHED, std::nullopt};
    return {FORMAT_OTHER, text};
}

// A missing value means the same as "auto". "other" is accepted for entities only; for the message
// body it is an unknown encoding and throws.
int32_t Encoding(const std::optional<std::string>& text, bool entity) {
    if (!text || *text == "auto") return BODY_ENC_AUTO;
    if (*text == "7bit") return BODY_ENC_7BIT;
    if (*text == "base64") return BODY_ENC_BASE64;
    if (*text == "quoted-printable" || *text == "qp") return BODY_ENC_QUOTEDPRINTABLE;
    if (entity && *text == "other") return ENTITY_ENC_OTHER;
    throw UsageError("unknown encoding " + *text);
}

// Serves both the message and its entities: add makes the engine call and returns its code. The
// two strings it gets are valid only during that call.
void AddHeaders(const Json& owner, const char* key, auto&& add) {
    if (!owner.contains(key)) return;
    for (const auto& field : ArrayAt(owner, key)) {
        const auto name = Member(field, "name");
        const auto body = Member(field, "body");
        Check(add(CStr(name), CStr(body)));
    }
}

void SetBody(EmlHandle* message, const Json& body) {
    // The texts are held in named variables because the engine call below takes pointers into
    // them.
    const auto text = Member(body, "text");
    const auto [format, other] = Format(Member(body, "format"), false);
    const auto charset = Member(body, "charset");
    Check(EmlMsgSetTextualBody(message, CStr(text), format, CStr(other), CStr(charset),
                               Encoding(Member(body, "encoding"), false)));
}

void AddAttachments(EmlHandle* message, const Json& spec) {
    if (!spec.contains("attachments")) return;
    for (const auto& attachment : ArrayAt(spec, "attachments")) {
        const auto path = Member(attachment, "path");
        const auto encoding = Member(attachment, "encoding");
        const int32_t code = encoding && (*encoding == "quoted-printable" || *encoding == "qp")
                                 ? ATTACH_ENC_QUOTEDPRINTABLE
                                 : ATTACH_ENC_BASE64;
        const auto displayName = Member(attachment, "display_name");
        const auto description = Member(attachment, "description");
        Check(EmlMsgAddAttachment(message, CStr(path), code, CStr(displayName), CStr(description)));
    }
}

void AddEncapsulated(EmlHandle* message, const Json& spec) {
    if (!spec.contains("encapsulated_messages")) return;
    for (const auto& value : ArrayAt(spec, "encapsulated_messages")) {
        const auto path = OptionalText(value, "encapsulated_messages");
        EmlHandle* parsed = nullptr;
        Check(EmlMsgLoad(&parsed, CStr(path)));
        // The result is checked only after the loaded message has been destroyed; checking first
        // would leak it on failure, because Check throws.
        const int32_t added = EmlMsgAddEncapsulatedMessage(message, parsed);
        EmlHandleDestroy(&parsed);
        Check(added);
    }
}

void AddEntities(EmlHandle* message, const Json& spec) {
    if (!spec.contains("entities")) return;
    // The position in this list, counted from 0 on each call, which ties the extra headers to
    // their entity. BuildMessage describes entities only through the --spec file, so a second
    // count never starts in one message there.
    int32_t index = 0;
    for (const auto& entity : ArrayAt(spec, "entities")) {
        const auto body = Member(entity, "body");
        const auto [format, other] = Format(Member(entity, "format"), true);
        const auto charset = Member(entity, "charset");
        const auto displayName = Member(entity, "display_name");
        const auto description = Member(entity, "description");
        // The structure holds only borrowed pointers. The variables above keep their texts alive
        // until the end of this round of the loop.
        const EmlMimeEntityDescription description_ = {CStr(body),
                                                       format,
                                                       CStr(other),
                                                       CStr(charset),
                                                       Encoding(Member(entity, "encoding"), true),
                                                       CStr(displayName),
                                                       CStr(description)};
        Check(EmlMsgAddMimeEntity(message, &description_, entity.value("alternative", false)));
        // Comes after the entity is added, since the call names it by index, and before index
        // moves on.
        AddHeaders(entity, "headers", [&](const char* name, const char* fieldBody) {
            return EmlMsgAddMimeEntityHeader(message, index, name, fieldBody);
        });
        ++index;
    }
}

} // namespace

void ApplySpec(EmlHandle* message, const Json& spec) {
    if (!spec.is_object()) throw UsageError("the description must be a JSON object");
    EachMailbox(spec, "authors", [&](auto item) { return EmlMsgAddAuthor(message, item); });
    // The key must hold an object: "sender": null is refused by Member, unlike "subject": null,
    // which reaches the engine as a null pointer.
    if (spec.contains("sender")) {
        const MailboxTexts sender = ReadMailbox(spec.at("sender"));
        const EmlMailboxItem item = sender.Item();
        Check(EmlMsgSetSender(message, &item));
    }
    EachMailbox(spec, "reply_to", [&](auto item) { return EmlMsgAddReplyTo(message, item); });
    EachMailbox(spec, "to", [&](auto item) { return EmlMsgAddRecipient(message, item, RCPT_TO); });
    EachMailbox(spec, "cc", [&](auto item) { return EmlMsgAddRecipient(message, item, RCPT_CC); });
    EachMailbox(spec, "bcc",
                [&](auto item) { return EmlMsgAddRecipient(message, item, RCPT_BCC); });
    AddGroups(message, spec);
    // The temporary text lasts until the end of the whole expression, so the pointer is still good
    // inside the engine call.
    if (spec.contains("subject")) Check(EmlMsgSetSubject(message, CStr(Member(spec, "subject"))));
    AddHeaders(spec, "headers", [&](const char* name, const char* body) {
        return EmlMsgAddHeader(message, name, body);
    });
    if (spec.contains("body")) SetBody(message, spec.at("body"));
    AddAttachments(message, spec);
    AddEncapsulated(message, spec);
    AddEntities(message, spec);
}

} // namespace velm::cli

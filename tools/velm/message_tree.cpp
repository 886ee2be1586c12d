/*
 * Reads a message or entity through the engine's C queries into plain structs of strings that
 * outlive the query buffers. Text passes through FetchText, which sizes its own buffer, and Check
 * stands around the engine calls, so a failure leaves as an exception unless a reader turns it
 * into an absent value. ReadMessage fills a Message first; DecodeMessage then overwrites its
 * names, subject, date and textual body with decoded ones. Bodies from ViewBody and ViewUtf8Text
 * are not copied: they stay in engine memory and need their handle kept open.
 */
#include "message_tree.h"

#include "engine_failure.h"

#include <utility>

namespace velm::cli {
namespace {

// Runs a text query twice: once for the size needed, once into a buffer of that size.
template <class Query> std::string FetchText(Query&& query) {
    int32_t size = 0;
    Check(query(nullptr, &size));
    for (;;) {
        std::string buffer(static_cast<size_t>(size), '\0');
        int32_t capacity = size;
        Check(query(buffer.data(), &capacity));
        // A value below the size offered means the text fitted and is its final length: with 6
        // offered and 5 reported, the buffer is cut to 5 characters, dropping the spare one at the
        // end.
        if (capacity < size) {
            buffer.resize(static_cast<size_t>(capacity));
            return buffer;
        }
        size = capacity; // grew meanwhile: ask again with the new size
    }
}

int32_t FetchCount(int32_t (*get)(EmlHandle*, int32_t*), EmlHandle* handle) {
    int32_t count = 0;
    Check(get(handle, &count));
    return count;
}

Mailbox ToMailbox(const EmlMailboxPair& pair) {
    // A null pointer becomes an empty string, since constructing a std::string from null is
    // undefined.
    return {pair.displayName ? pair.displayName : "", pair.address ? pair.address : ""};
}

std::vector<Mailbox> ReadMailboxes(EmlHandle* message, int32_t kind, bool withGroups) {
    int32_t count = 0;
    // withGroups makes the engine count and index group members among the mailboxes too; the count
    // and the item query must get the same value, or the indexes would not match.
    Check(EmlMsgGetMailboxCount(message, kind, withGroups, &count));
    std::vector<Mailbox> mailboxes;
    mailboxes.reserve(static_cast<size_t>(count));
    for (int32_t i = 0; i < count; ++i) {
        EmlMailboxPair* pair = nullptr;
        Check(EmlMsgGetMailbox(message, kind, withGroups, i, &pair));
        // ToMailbox copies both strings, so the pair can be freed right after, one at a time.
        mailboxes.push_back(ToMailbox(*pair));
        EmlMsgFreeMailboxes(&pair, 1);
    }
    return mailboxes;
}

std::vector<Group> ReadGroups(EmlHandle* message, int32_t kind) {
    int32_t count = 0;
    Check(EmlMsgGetGroupCount(message, kind, &count));
    std::vector<Group> groups;
    for (int32_t j = 0; j < count; ++j) {
        Group group;
        group.name = FetchText([&](char* buffer, int32_t* size) {
            return EmlMsgGetGroupName(message, kind, j, buffer, size);
        });
        EmlMailboxPair* pairs = nullptr;
        int32_t members = 0;
        Check(EmlMsgGetGroupMembers(message, kind, j, &pairs, &members));
        for (int32_t i = 0; i < members; ++i)
            group.members.push_back(ToMailbox(pairs[i]));
        EmlMsgFreeMailboxes(&pairs, members);
        groups.push_back(std::move(group));
    }
    return groups;
}

// Fields grouped by distinct name in order of first appearance, each name's fields in order.
std::vector<Field> ReadHeaderFields(EmlHandle* node) {
    std::vector<Field> fields;
    const int32_t names = FetchCount(EmlMsgGetHeaderFieldCount, node);
    for (int32_t i = 0; i < names; ++i) {
        int32_t occurrences = 0;
        Check(EmlMsgGetHeaderFieldOccurrenceCount(node, i, &occurrences));
        for (int32_t n = 0; n < occurrences; ++n) {
            Field field;
            // One query returns both name and body, but FetchText grows one buffer. The other half
            // is passed as null with a throwaway size, set to 0 again on each call.
            field.name = FetchText([&](char* buffer, int32_t* size) {
                int32_t bodySize = 0;
                return EmlMsgGetHeaderField(node, i, buffer, size, nullptr, &bodySize, n);
            });
            field.body = FetchText([&](char* buffer, int32_t* size) {
                int32_t nameSize = 0;
                return EmlMsgGetHeaderField(node, i, nullptr, &nameSize, buffer, size, n);
            });
            fields.push_back(std::move(field));
        }
    }
    return fields;
}

using EntityText = int32_t (*)(EmlHandle*, char*, int32_t*);

std::string EntityField(EntityText get, EmlHandle* node) {
    return FetchText([&](char* buffer, int32_t* size) { return get(node, buffer, size); });
}

std::string ContentParameter(EmlHandle* node, const char* name) {
    return FetchText([&](char* buffer, int32_t* size) {
        return EmlEntityGetContentParameter(node, name, buffer, size);
    });
}

TextualBody ReadTextualBody(EmlHandle* message, const BodyPreference& prefer) {
    // The subtype goes along only with FORMAT_OTHER; the pointer borrows from prefer, which
    // outlives the three queries below.
    const char* other = prefer.format == FORMAT_OTHER ? prefer.otherFormat.c_str() : nullptr;
    auto text = [&](auto get) {
        return FetchText([&](char* buffer, int32_t* size) {
            return get(message, buffer, size, prefer.format, other);
        });
    };
    TextualBody body;
    body.format = text(EmlMsgGetTextualBodyFormat);
    body.charset = text(EmlMsgGetTextualBodyCharSet);
    body.text = text(EmlMsgGetTextualBody);
    return body;
}

// EML_ERROR_FAILED alone becomes nullopt, so one bad date does not stop the rest of the message
// from being read; other failures pass on.
std::optional<std::string> ReadDate(EmlHandle* message, int32_t options) {
    try {
        return FetchText([&](char* buffer, int32_t* size) {
            return EmlMsgGetDate(message, buffer, size, options);
        });
    } catch (const EngineFailure& failure) {
        if (failure.code == EML_ERROR_FAILED) return std::nullopt; // an unreadable date
        throw;
    }
}

std::optional<std::string> ReadDateWithZoneNames(EmlHandle* message, int32_t options) {
    try {
        return FetchText([&](char* buffer, int32_t* size) {
            return EmlMsgGetDateWithZoneNames(message, buffer, size, options);
        });
    } catch (const EngineFailure& failure) {
        if (failure.code == EML_ERROR_FAILED) return std::nullopt;
        throw;
    }
}

std::string DecodeHeaderText(const std::string& text) {
    // Text outside encoded words stays as it is: without the start of one, nothing to ask.
    if (text.find("=?") == std::string::npos) return text;
    return FetchText([&](char* buffer, int32_t* size) {
        return EmlHeaderDecodeText(text.c_str(), buffer, size);
    });
}

void DecodeNames(std::vector<Mailbox>& mailboxes) {
    for (auto& mailbox : mailboxes)
        mailbox.displayName = DecodeHeaderText(mailbox.displayName);
}

} // namespace

BodyPreference ParseBodyPreference(const std::string& prefer) {
    if (prefer == "plain") return {FORMAT_PLAIN, ""};
    if (prefer == "html") return {FORMAT_HTML, ""};
    if (prefer == "enriched") return {FORMAT_ENRICHED, ""};
    // rfind from position 0 matches only a prefix, and substr(6) skips "other:", so
    // "other:calendar" gives the subtype "calendar".
    if (prefer.rfind("other:", 0) == 0) return {FORMAT_OTHER, prefer.substr(6)};
    return {0, ""};
}

Entity ReadEntity(EmlHandle* entity) {
    Entity e;
    e.contentType = EntityField(EmlEntityGetContentType, entity);
    e.contentSubtype = EntityField(EmlEntityGetContentSubtype, entity);
    e.description = EntityField(EmlEntityGetDescription, entity);
    e.encoding = EntityField(EmlEntityGetEncoding, entity);
    e.dispositionType = EntityField(EmlEntityGetDispositionType, entity);
    e.contentId = EntityField(EmlEntityGetContentId, entity);
    e.charset = ContentParameter(entity, "charset");
    e.filename = FetchText([&](char* buffer, int32_t* size) {
        return EmlEntityGetDispositionParameter(entity, "filename", buffer, size);
    });
    e.headerFields = ReadHeaderFields(entity);
    return e;
}

std::string_view ViewBody(int32_t (*view)(EmlHandle*, const char**, int32_t*), EmlHandle* entity) {
    const char* bytes = nullptr;
    int32_t length = 0;
    // The pointer and length are the engine's own, with no copy made; the explicit length keeps
    // NUL bytes inside a body.
    Check(view(entity, &bytes, &length));
    return {bytes, static_cast<size_t>(length)};
}

Message ReadMessage(EmlHandle* message, const ReadOptions& options, bool withBody) {
    Message m;
    const auto senders = ReadMailboxes(message, EML_ADDRESS_SENDER, false);
    if (!senders.empty()) m.sender = senders.front();
    m.authors = ReadMailboxes(message, EML_ADDRESS_FROM, false);
    // Group members are included in these four lists and read again below by group. The text view
    // relies on plain mailboxes coming first: 3 entries in to with one group of 2 members leave 1
    // plain.
    m.replyTo = ReadMailboxes(message, EML_ADDRESS_REPLY_TO, true);
    m.to = ReadMailboxes(message, EML_ADDRESS_TO, true);
    m.cc = ReadMailboxes(message, EML_ADDRESS_CC, true);
    m.bcc = ReadMailboxes(message, EML_ADDRESS_BCC, true);
    // The order must follow GroupField, since g indexes both this array and m.groups.
    const int32_t groupKinds[4] = {EML_ADDRESS_REPLY_TO, EML_ADDRESS_TO, EML_ADDRESS_CC,
                                   EML_ADDRESS_BCC};
    for (int g = 0; g < 4; ++g)
        m.groups[g] = ReadGroups(message, groupKinds[g]);
    m.date = ReadDate(message, options.dateOptions);
    m.subject = FetchText(
        [&](char* buffer, int32_t* size) { return EmlMsgGetSubject(message, buffer, size); });
    m.contentType = EntityField(EmlEntityGetContentType, message);
    m.contentSubtype = EntityField(EmlEntityGetContentSubtype, message);
    m.encoding = EntityField(EmlEntityGetEncoding, message);
    if (withBody) m.textualBody = ReadTextualBody(message, options.prefer);
    m.headerFields = ReadHeaderFields(message);
    return m;
}

// Expects m already filled by ReadMessage from the same handle. Names and subject are decoded from
// the strings in m, while date and body are asked of the engine again, so ReadMessage can be told
// to leave the body out.
bool DecodeMessage(EmlHandle* message, const ReadOptions& options, Message& m) {
    m.sender.displayName = DecodeHeaderText(m.sender.displayName);
    for (auto* list : {&m.authors, &m.replyTo, &m.to, &m.cc, &m.bcc})
        DecodeNames(*list);
    // Group members are stored twice, in the flat lists above and here, so both copies are decoded
    // to keep them alike.
    for (auto& groups : m.groups) {
        for (auto& group : groups) {
            group.name = DecodeHeaderText(group.name);
            DecodeNames(group.members);
        }
    }
    m.date = ReadDateWithZoneNames(message, options.dateOptions);
    m.subject = DecodeHeaderText(m.subject);
    // Cleared before the search, so that a message without a text body returns false with all body
    // fields empty.
    m.textualBody = {};
    EmlHandle* found = nullptr;
    const BodyPreference& prefer = options.prefer;
    Check(EmlMsgGetBestTextBody(message, &found, prefer.format,
                                prefer.format == FORMAT_OTHER ? prefer.otherFormat.c_str()
                                                              : nullptr));
    if (!found) return false;
    OwnedHandle body(found);
    // A part without Content-Type is text/plain; charset=us-ascii (RFC 2045), as it is for
    // the textual body; the charset is the one the text was converted from.
    m.textualBody.format = EntityField(EmlEntityGetContentSubtype, body.get());
    if (m.textualBody.format.empty()) m.textualBody.format = "plain";
    m.textualBody.charset = ContentParameter(body.get(), "charset");
    if (m.textualBody.charset.empty()) m.textualBody.charset = "us-ascii";
    // A body whose transfer encoding is not known shows as empty, as the textual body does.
    m.textualBody.lent = ViewUtf8Text(body.get()).value_or("");
    // With lender set, Text() returns lent instead of text. The view points into memory of this
    // entity, so the handle moves into m and must live as long as the body is shown.
    m.textualBody.lender = std::move(body);
    return true;
}

std::string ReadFileName(EmlHandle* entity) {
    return FetchText(
        [&](char* buffer, int32_t* size) { return EmlEntityGetFileName(entity, buffer, size); });
}

std::optional<std::string_view> ViewUtf8Text(EmlHandle* entity) {
    try {
        return ViewBody(EmlEntityViewUtf8Text, entity);
    } catch (const EngineFailure& failure) {
        // Only this code means no readable text; DecodeMessage then shows an empty body. Other
        // failures reach the caller.
        if (failure.code == EML_ERROR_FAILED) return std::nullopt;
        throw;
    }
}

} // namespace velm::cli
